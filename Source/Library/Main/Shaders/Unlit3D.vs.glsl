// Three-dimensional vertices (the VERTEX3D layout) without lighting. FOG: 0
// none, 1 exponential, 2 squared exponential, 3 linear, from the common
// constants; SHADOW_MAP 1 draws depth into a shadow map instead.
#include "VertexCommon.glsl"
#include "VertexTransform.glsl"

#include "Vertex3DLayout.glsl"

void main() {
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(p, worldRows[0]), dot(p, worldRows[1]), dot(p, worldRows[2]), 1.0);
    vec4 view = vec4(dot(world, viewRows[0]), dot(world, viewRows[1]), dot(world, viewRows[2]), 1.0);
    gl_Position = view * projectionMatrix;
    vColour = mix(materialDiffuse, colour, useVertexDiffuse);
    vec4 t = vec4(uv0, 1.0, 0.0);
    vUv0 = vec2(dot(t, textureRows[0]), dot(t, textureRows[1]));
    vUv1 = uv1;
    vSpecular = colour1 * useVertexSpecular * specularEnable;
    float z = view.z;
#if SHADOW_MAP
    vUv1 = gl_Position.zw;
#endif
#include "Fog.glsl"
}
