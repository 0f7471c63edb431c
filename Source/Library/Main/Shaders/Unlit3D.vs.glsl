// Three-dimensional vertices (the VERTEX3D layout) without lighting. FOG: 0
// none, 1 exponential, 2 squared exponential, 3 linear, from the common
// constants; SHADOW_MAP 1 draws depth into a shadow map instead.
layout(std140, binding = 0) uniform Common {
    vec4 lights[42];
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;  // end / (end - start), -1 / (end - start), density, e
    vec4 fogColour;
};
layout(std140, binding = 1) uniform Transform {
    mat4 viewportMatrix;
    mat4 projectionMatrix;
    vec4 viewRows[3];
    vec4 worldRows[3];
    vec4 modelParameter;
    float useVertexDiffuse;
    float useVertexSpecular;
    float specularEnable;
};
layout(std140, binding = 2) uniform TextureAndShadow {
    vec4 shadowRows[12];
    vec4 textureRows[2];
};

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec4 colour1;
layout(location = 4) in vec2 uv0;
layout(location = 5) in vec2 uv1;

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv0;
layout(location = 2) out vec2 vUv1;
layout(location = 3) out vec4 vSpecular;
layout(location = 4) out float vFog;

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
#if FOG == 1
    vFog = clamp(pow(fogParameters.w, -z * fogParameters.z), 0.0, 1.0);
#elif FOG == 2
    vFog = clamp(pow(fogParameters.w, -(z * fogParameters.z) * (z * fogParameters.z)), 0.0, 1.0);
#elif FOG == 3
    vFog = clamp(fogParameters.x + z * fogParameters.y, 0.0, 1.0);
#else
    vFog = 1.0;
#endif
}
