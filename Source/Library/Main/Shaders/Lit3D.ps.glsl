// Three-dimensional pixels with lighting. PER_PIXEL 1 lights here with the
// six lights of COMBINATION (a number of the six-light table: the types of
// slots 0-5); PER_PIXEL 0 takes the colours the vertex stage lit (REDUCED
// names its light set by kind; the sum is the same for every set). SHADOW 1
// darkens the light by the three shadow maps; VARIANT shapes the colour by
// the blend row as the 2-D shaders do; ALPHA_CHECK tests with the stored
// function.
#include "Pixel3DConstants.glsl"
#include "LitPixelInputs.glsl"
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;
#if SHADOW
#include "ShadowLookup.glsl"
#endif

#include "AlphaTest.glsl"

#if PER_PIXEL
// The light types of slots 0-5 for each number of the six-light table.
const int combinations[504] = int[](
    0,0,0,0,0,0,1,0,0,0,0,0,1,1,0,0,0,0,1,1,1,0,0,0,1,1,1,1,0,0,1,1,1,1,1,0,1,1,1,1,1,1,2,0,0,0,0,0,2,1,0,0,0,0,
    2,1,1,0,0,0,2,1,1,1,0,0,2,1,1,1,1,0,2,1,1,1,1,1,2,2,0,0,0,0,2,2,1,0,0,0,2,2,1,1,0,0,2,2,1,1,1,0,2,2,1,1,1,1,
    2,2,2,0,0,0,2,2,2,1,0,0,2,2,2,1,1,0,2,2,2,1,1,1,2,2,2,2,0,0,2,2,2,2,1,0,2,2,2,2,1,1,2,2,2,2,2,0,2,2,2,2,2,1,
    2,2,2,2,2,2,3,0,0,0,0,0,3,1,0,0,0,0,3,1,1,0,0,0,3,1,1,1,0,0,3,1,1,1,1,0,3,1,1,1,1,1,3,2,0,0,0,0,3,2,1,0,0,0,
    3,2,1,1,0,0,3,2,1,1,1,0,3,2,1,1,1,1,3,2,2,0,0,0,3,2,2,1,0,0,3,2,2,1,1,0,3,2,2,1,1,1,3,2,2,2,0,0,3,2,2,2,1,0,
    3,2,2,2,1,1,3,2,2,2,2,0,3,2,2,2,2,1,3,2,2,2,2,2,3,3,0,0,0,0,3,3,1,0,0,0,3,3,1,1,0,0,3,3,1,1,1,0,3,3,1,1,1,1,
    3,3,2,0,0,0,3,3,2,1,0,0,3,3,2,1,1,0,3,3,2,1,1,1,3,3,2,2,0,0,3,3,2,2,1,0,3,3,2,2,1,1,3,3,2,2,2,0,3,3,2,2,2,1,
    3,3,2,2,2,2,3,3,3,0,0,0,3,3,3,1,0,0,3,3,3,1,1,0,3,3,3,1,1,1,3,3,3,2,0,0,3,3,3,2,1,0,3,3,3,2,1,1,3,3,3,2,2,0,
    3,3,3,2,2,1,3,3,3,2,2,2,3,3,3,3,0,0,3,3,3,3,1,0,3,3,3,3,1,1,3,3,3,3,2,0,3,3,3,3,2,1,3,3,3,3,2,2,3,3,3,3,3,0,
    3,3,3,3,3,1,3,3,3,3,3,2,3,3,3,3,3,3);

#include "Light.glsl"
#endif

void main() {
    float shade = 1.0;
#if SHADOW
    shade = Lit(shadowMap0, vShadow0, shadowParameters[0]) * Lit(shadowMap1, vShadow1, shadowParameters[1]) *
            Lit(shadowMap2, vShadow2, shadowParameters[2]);
#endif
#if PER_PIXEL
    vec3 n = normalize(vViewNormal + vec3(1e-12));
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0), intensity = vec3(0.0);
    for (int i = 0; i < 6; ++i) {
        int type = combinations[COMBINATION * 6 + i];
        if (type != 0)
            Light(i, type, vViewPosition, n, vColour, vSpecular, shade, diffuse, specular, ambient, intensity);
    }
    vec4 lit = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), vColour.a);
    vec3 shine = clamp(specular, 0.0, 1.0);
#else
    vec4 lit = vec4(vColour.rgb * mix(0.5, 1.0, shade), vColour.a);
    vec3 shine = vSpecular.rgb * shade;
#endif
    vec4 c = texture(image, vUv0) * lit;
#if ALPHA_CHECK
    if (!Passes(c.a, alphaReference, alphaFunction)) discard;
#else
    if (!(c.a > alphaReference)) discard;
#endif
    c.rgb = clamp(c.rgb + shine + addedColour.rgb, 0.0, 1.0);
    c.rgb = mix(fogColour.rgb, c.rgb, vFog);
#include "BlendVariant.glsl"
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
}
