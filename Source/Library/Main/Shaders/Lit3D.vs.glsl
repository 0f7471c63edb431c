// Three-dimensional vertices (the VERTEX3D layout) with lighting. PER_PIXEL 1
// hands view-space position and normal to the pixel stage, which lights with
// up to six lights; PER_PIXEL 0 lights here with the three lights of
// COMBINATION (a number of the three-light table: the types of slots 0-2).
// FOG: 0 none, 1 exponential, 2 squared exponential, 3 linear. SHADOW 1
// passes the position in the space of each of the three shadow maps.
#include "VertexCommon.glsl"
#include "VertexTransform.glsl"

#include "Vertex3DLayout.glsl"
layout(location = 5) out vec3 vViewPosition;
layout(location = 6) out vec3 vViewNormal;
layout(location = 7) out vec4 vShadow0;
layout(location = 8) out vec4 vShadow1;
layout(location = 9) out vec4 vShadow2;

#if !PER_PIXEL
// The light types of slots 0-2 for each number of the three-light table.
const int combinations[60] = int[](0,0,0,1,0,0,1,1,0,1,1,1,2,0,0,2,1,0,2,1,1,2,2,0,2,2,1,2,2,2,
                                   3,0,0,3,1,0,3,1,1,3,2,0,3,2,1,3,2,2,3,3,0,3,3,1,3,3,2,3,3,3);

#include "Light.glsl"
#endif

void main() {
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(p, worldRows[0]), dot(p, worldRows[1]), dot(p, worldRows[2]), 1.0);
    vec4 view = vec4(dot(world, viewRows[0]), dot(world, viewRows[1]), dot(world, viewRows[2]), 1.0);
    gl_Position = view * projectionMatrix;
    vec4 n4 = vec4(normal, 0.0);
    vec4 worldNormal = vec4(dot(n4, worldRows[0]), dot(n4, worldRows[1]), dot(n4, worldRows[2]), 0.0);
    vec3 viewNormal = normalize(vec3(dot(worldNormal, viewRows[0]), dot(worldNormal, viewRows[1]),
                                     dot(worldNormal, viewRows[2])) + vec3(1e-12));
    vec4 diffuseColour = mix(materialDiffuse, colour, useVertexDiffuse);
    vec4 specularColour = mix(materialSpecular, colour1, useVertexSpecular);
    vViewPosition = view.xyz;
    vViewNormal = viewNormal;
#if PER_PIXEL
    vColour = diffuseColour;
    vSpecular = specularColour * specularEnable;
#else
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0), intensity = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        int type = combinations[COMBINATION * 3 + i];
        if (type != 0)
            Light(i, type, view.xyz, viewNormal, diffuseColour, specularColour, 1.0, diffuse, specular, ambient,
                  intensity);
    }
    vColour = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), diffuseColour.a);
    vSpecular = vec4(clamp(specular, 0.0, 1.0), 0.0) * specularEnable;
#endif
    vec4 t = vec4(uv0, 1.0, 0.0);
    vUv0 = vec2(dot(t, textureRows[0]), dot(t, textureRows[1]));
    vUv1 = uv1;
#include "ShadowCoordinates.glsl"
    float z = view.z;
#include "Fog.glsl"
}
