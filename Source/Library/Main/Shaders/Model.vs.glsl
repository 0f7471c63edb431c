// Model vertices (the model vertex layouts: rigid, four-bone and eight-bone
// skins, each with or without tangent and binormal). SKIN: 0 the world rows
// of the transform block, 1 four bones, 2 eight bones of the bone block (a
// stored blend index is already the bone's first row). BUMP 1 hands the
// tangent frame to the pixel stage. FOG: 0 none, 1 exponential, 2 squared
// exponential, 3 linear. SHADOW 1 passes the position in the space of each
// of the three shadow maps. MODE: 0 unlit (and the special material
// types), 1 lit here by the three lights of COMBINATION (a number of the
// three-light table), 2 lit per pixel (the pixel stage lights), 3 the toon
// outline (pushed out along the normal by the transform block's width), 4
// drawing into a shadow map, 5 the outline into a shadow map.
#ifndef MODE
#define MODE 0
#endif
#ifndef SKIN
#define SKIN 0
#endif
#ifndef BUMP
#define BUMP 0
#endif
#ifndef FOG
#define FOG 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef COMBINATION
#define COMBINATION 0
#endif

#include "VertexCommon.glsl"
#include "VertexTransform.glsl"
layout(std140, binding = 3) uniform Bones {
    vec4 boneRows[162];  // 54 matrices of three rows
};

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec4 colour1;
layout(location = 4) in vec4 uv0;
layout(location = 5) in vec4 uv1;
#if BUMP
layout(location = 6) in vec3 tangent;
layout(location = 7) in vec3 binormal;
#endif
#if SKIN >= 1
layout(location = 8) in uvec4 blendIndices0;
layout(location = 9) in vec4 blendWeights0;
#endif
#if SKIN == 2
layout(location = 10) in uvec4 blendIndices1;
layout(location = 11) in vec4 blendWeights1;
#endif

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv0;
layout(location = 2) out vec2 vUv1;
layout(location = 3) out vec4 vSpecular;
layout(location = 4) out float vFog;
layout(location = 5) out vec3 vViewPosition;
layout(location = 6) out vec3 vViewNormal;
layout(location = 7) out vec4 vShadow0;
layout(location = 8) out vec4 vShadow1;
layout(location = 9) out vec4 vShadow2;
layout(location = 10) out vec3 vViewTangent;
layout(location = 11) out vec3 vViewBinormal;
layout(location = 12) out vec2 vDepth;  // z and w of the projected position
layout(location = 13) out vec3 vLight;  // vertex lighting: the diffuse share alone

#if MODE == 1
// The light types of slots 0-2 for each number of the three-light table.
const int combinations[60] = int[](0,0,0,1,0,0,1,1,0,1,1,1,2,0,0,2,1,0,2,1,1,2,2,0,2,2,1,2,2,2,
                                   3,0,0,3,1,0,3,1,1,3,2,0,3,2,1,3,2,2,3,3,0,3,3,1,3,3,2,3,3,3);

#include "Light.glsl"
#endif

vec3 Row3(vec4 r0, vec4 r1, vec4 r2, vec4 v) { return vec3(dot(v, r0), dot(v, r1), dot(v, r2)); }

void main() {
    vec4 p = vec4(position, 1.0);
    vec4 n4 = vec4(normal, 0.0);
#if SKIN == 0
    vec4 rows[3] = vec4[](worldRows[0], worldRows[1], worldRows[2]);
#else
    vec4 rows[3] = vec4[](vec4(0.0), vec4(0.0), vec4(0.0));
    for (int i = 0; i < 4; ++i) {
        int b = int(blendIndices0[i]);
        float w = blendWeights0[i];
        if (w == 0.0) continue;
        rows[0] += w * boneRows[b];
        rows[1] += w * boneRows[b + 1];
        rows[2] += w * boneRows[b + 2];
    }
#if SKIN == 2
    for (int i = 0; i < 4; ++i) {
        int b = int(blendIndices1[i]);
        float w = blendWeights1[i];
        if (w == 0.0) continue;
        rows[0] += w * boneRows[b];
        rows[1] += w * boneRows[b + 1];
        rows[2] += w * boneRows[b + 2];
    }
#endif
#endif
    vec3 worldNormal3 = Row3(rows[0], rows[1], rows[2], n4);
    vec4 world = vec4(Row3(rows[0], rows[1], rows[2], p), 1.0);
#if MODE == 3 || MODE == 5
    // The transform block's model parameter carries the outline's width in x.
    world.xyz += normalize(worldNormal3 + vec3(1e-12)) * modelParameter.x;
#endif
    vec4 worldNormal = vec4(worldNormal3, 0.0);
    vec4 view = vec4(dot(world, viewRows[0]), dot(world, viewRows[1]), dot(world, viewRows[2]), 1.0);
    gl_Position = view * projectionMatrix;
    vDepth = gl_Position.zw;
    vec3 viewNormal = normalize(Row3(viewRows[0], viewRows[1], viewRows[2], worldNormal) + vec3(1e-12));
    vViewPosition = view.xyz;
    vViewNormal = viewNormal;
#if BUMP
    vec4 worldTangent = vec4(Row3(rows[0], rows[1], rows[2], vec4(tangent, 0.0)), 0.0);
    vec4 worldBinormal = vec4(Row3(rows[0], rows[1], rows[2], vec4(binormal, 0.0)), 0.0);
    vViewTangent = normalize(Row3(viewRows[0], viewRows[1], viewRows[2], worldTangent) + vec3(1e-12));
    vViewBinormal = normalize(Row3(viewRows[0], viewRows[1], viewRows[2], worldBinormal) + vec3(1e-12));
#else
    vViewTangent = vec3(1.0, 0.0, 0.0);
    vViewBinormal = vec3(0.0, 1.0, 0.0);
#endif
    vec4 diffuseColour = mix(materialDiffuse, colour, useVertexDiffuse);
    vec4 specularColour = mix(materialSpecular, colour1, useVertexSpecular);
    vLight = vec3(1.0);
#if MODE == 1
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0), intensity = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        int type = combinations[COMBINATION * 3 + i];
        if (type != 0)
            Light(i, floatBitsToInt(lights[i * 7].x), view.xyz, viewNormal, diffuseColour, specularColour, 1.0,
                  diffuse, specular, ambient, intensity);
    }
    vColour = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), diffuseColour.a);
    vSpecular = vec4(clamp(specular, 0.0, 1.0), 0.0) * specularEnable;
    vLight = intensity;
#elif MODE == 2
    vColour = diffuseColour;
    vSpecular = specularColour * specularEnable;
#elif MODE == 0
    vColour = diffuseColour;
    vSpecular = vec4(0.0);
#else
    vColour = materialDiffuse;
    vSpecular = vec4(0.0);
#endif
    vec4 t = vec4(uv0.xy, 1.0, 0.0);
    vUv0 = vec2(dot(t, textureRows[0]), dot(t, textureRows[1]));
    vUv1 = uv1.xy;
#include "ShadowCoordinates.glsl"
    float z = view.z;
#include "Fog.glsl"
}
