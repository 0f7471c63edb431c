// Model pixels. MODE: 0 lighting off (the vertex colour), 1 lit by the
// vertex stage (COMBINATION names the light classes; the sum is the same for
// every set), 2 lit here by the first LIGHTS light slots (their types read
// from the light block), 3 the special material types: the material's
// diffuse colour unlit, times the diffuse texture (nothing in the system
// gives a material these types; this is our choice), 4 drawing into a
// shadow map (the depth), 5 the toon outline (the outline colour).
// TOON 1 and 2 turn the light's strength into a colour through the diffuse
// gradation (slot 3); TOON 1 adds the specular gradation (slot 4), DIFF_GRAD
// 1 adds the gradation instead of multiplying, SPEC_GRAD 1 multiplies the
// specular gradation instead of adding it; TOON 2 applies the sphere map
// (slot 5): SPHERE 2 multiplies, 1 adds. LAYER 1-4 blends the second diffuse
// layer (slot 7): alpha blend, add, multiply, multiply twice. BUMP 1 bends
// the normal by the normal map (slot 1). SHADOW 1 darkens by the three
// shadow maps (slots 8-10). ALPHA_TEST 1 tests with the stored function,
// else alpha must be above the reference.
#ifndef MODE
#define MODE 0
#endif
#ifndef TOON
#define TOON 0
#endif
#ifndef ALPHA_TEST
#define ALPHA_TEST 0
#endif
#ifndef SHADOW
#define SHADOW 0
#endif
#ifndef BUMP
#define BUMP 0
#endif
#ifndef DIFF_GRAD
#define DIFF_GRAD 0
#endif
#ifndef SPEC_GRAD
#define SPEC_GRAD 0
#endif
#ifndef SPHERE
#define SPHERE 0
#endif
#ifndef LAYER
#define LAYER 0
#endif
#ifndef LIGHT_INDEX
#define LIGHT_INDEX 0
#endif
#ifndef COMBINATION
#define COMBINATION 0
#endif
#ifndef MATERIAL_TYPE
#define MATERIAL_TYPE 0
#endif
#define LIGHTS (LIGHT_INDEX + 1)

#include "Pixel3DConstants.glsl"
#include "LitPixelInputs.glsl"
layout(location = 10) in vec3 vViewTangent;
layout(location = 11) in vec3 vViewBinormal;
layout(location = 12) in vec2 vDepth;
layout(location = 13) in vec3 vLight;
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;
#if BUMP && (MODE == 1 || MODE == 2)
layout(binding = 1) uniform sampler2D normalMap;
#endif
#if MODE == 1 || MODE == 2
layout(binding = 2) uniform sampler2D specularMap;
#endif
#if TOON && (MODE == 0 || MODE == 1 || MODE == 2)
layout(binding = 3) uniform sampler2D diffuseGradation;
#endif
#if TOON == 1 && (MODE == 1 || MODE == 2)
layout(binding = 4) uniform sampler2D specularGradation;
#endif
#if TOON == 2 && SPHERE
layout(binding = 5) uniform sampler2D sphereMap;
#endif
#if LAYER
layout(binding = 7) uniform sampler2D secondLayer;
#endif
#if SHADOW
#include "ShadowLookup.glsl"
#endif

#include "AlphaTest.glsl"

#if MODE == 2
#include "Light.glsl"
#endif

void main() {
    vec4 texel = texture(image, vUv0);
#if MODE == 4
    vec4 c = texel * vColour;
#elif MODE == 5
    vec4 c = vec4(vColour.rgb, 1.0);
#elif MODE == 3
    vec4 c = texel * materialDiffuse;
#else
    float shade = 1.0;
#if SHADOW
    shade = Lit(shadowMap0, vShadow0, shadowParameters[0]) * Lit(shadowMap1, vShadow1, shadowParameters[1]) *
            Lit(shadowMap2, vShadow2, shadowParameters[2]);
#endif
    vec3 n = normalize(vViewNormal + vec3(1e-12));
#if BUMP && (MODE == 1 || MODE == 2)
    vec3 bent = texture(normalMap, vUv0).xyz * 2.0 - 1.0;
    n = normalize(vViewTangent * bent.x + vViewBinormal * bent.y + n * bent.z + vec3(1e-12));
#endif
#if MODE == 2
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0), intensity = vec3(0.0);
    for (int i = 0; i < LIGHTS; ++i)
        Light(i, floatBitsToInt(lights[i * 7].x), vViewPosition, n, vColour, vSpecular, shade, diffuse, specular,
              ambient, intensity);
    vec4 lit = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), vColour.a);
    vec3 shine = clamp(specular, 0.0, 1.0);
    float strength = max(max(intensity.r, intensity.g), intensity.b);
#elif MODE == 1
    vec4 lit = vec4(vColour.rgb * mix(0.5, 1.0, shade), vColour.a);
    vec3 shine = vSpecular.rgb * shade;
    float strength = max(max(vLight.r, vLight.g), vLight.b) * shade;
#else
    vec4 lit = vColour;
    vec3 shine = vec3(0.0);
    float strength = 1.0;
#endif
#if MODE == 1 || MODE == 2
    shine *= texture(specularMap, vUv0).rgb;
#endif
#if TOON
    // The gradation by the light's strength replaces the lit diffuse share.
    vec4 gradation = texture(diffuseGradation, vec2(clamp(strength, 0.0, 1.0), 0.5));
#if DIFF_GRAD
    lit = vec4(clamp(materialDiffuse.rgb + gradation.rgb, 0.0, 1.0), lit.a);
#else
    lit = vec4(materialDiffuse.rgb * gradation.rgb, lit.a);
#endif
#if TOON == 1 && (MODE == 1 || MODE == 2)
    vec3 shineGradation = texture(specularGradation, vec2(clamp(max(max(shine.r, shine.g), shine.b), 0.0, 1.0), 0.5)).rgb;
#if SPEC_GRAD
    shine *= shineGradation;
#else
    shine = clamp(shine + shineGradation * step(1e-5, max(max(shine.r, shine.g), shine.b)), 0.0, 1.0);
#endif
#endif
#endif
    vec4 c = texel * lit;
#if LAYER
    vec4 second = texture(secondLayer, vUv1);
#if LAYER == 1
    c.rgb = mix(c.rgb, second.rgb, second.a);
#elif LAYER == 2
    c.rgb = clamp(c.rgb + second.rgb * second.a, 0.0, 1.0);
#elif LAYER == 3
    c.rgb *= mix(vec3(1.0), second.rgb, second.a);
#else
    c.rgb = clamp(c.rgb * mix(vec3(1.0), second.rgb * 2.0, second.a), 0.0, 1.0);
#endif
#endif
#if TOON == 2 && SPHERE
    vec2 sphereAt = vec2(n.x * 0.5 + 0.5, 0.5 - n.y * 0.5);
    vec4 sphere = texture(sphereMap, sphereAt);
#if SPHERE == 2
    c.rgb *= sphere.rgb;
#else
    c.rgb = clamp(c.rgb + sphere.rgb, 0.0, 1.0);
#endif
#endif
#endif
    // The mesh's blend parameter times its opacity, as the blend factor's
    // alpha: a translucent mesh or outline fades before the alpha test.
    c.a *= blendFactor.a;
#if ALPHA_TEST
    if (!Passes(c.a, alphaReference, alphaFunction)) discard;
#else
    if (!(c.a > alphaReference)) discard;
#endif
#if MODE == 4
    result = vec4(vDepth.x / vDepth.y, 0.0, 0.0, 1.0);
#else
#if MODE != 5 && MODE != 3
    c.rgb = clamp(c.rgb + shine + addedColour.rgb, 0.0, 1.0);
#else
    c.rgb = clamp(c.rgb + addedColour.rgb, 0.0, 1.0);
#endif
    c.rgb = mix(fogColour.rgb, c.rgb, vFog);
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
#endif
}
