// The standard two-dimensional pixel shaders. Defines: VARIANT (the blend
// row's shader variant, 0-6), TEXTURED (0/1), BLEND_KIND (-1 none, 0 cross-
// fade, 1 threshold wipe, 2 multiply by the blend texture), IGNORE_COLOUR
// (texture colour taken as white), IGNORE_ALPHA (texture alpha not used),
// ALPHA_CHECK (test with the stored function instead of greater-than).
//
// Variants shape the colour for their blend rows: 0 as it is, 1 towards white
// by the inverse alpha (multiply rows), 2 inverted colour, 3 four times the
// colour, 4 premultiplied by alpha, 5 inverted and premultiplied, 6 four times
// and premultiplied.
#include "PixelConstants.glsl"

layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv0;
layout(location = 2) in vec2 vUv1;
layout(location = 0) out vec4 result;

#if TEXTURED
layout(binding = 0) uniform sampler2D image;
#endif
#if BLEND_KIND >= 0
layout(binding = 1) uniform sampler2D blendImage;
#endif

// D3D11_COMPARISON_FUNC numbering: 1 never ... 8 always.
#include "AlphaTest.glsl"

void main() {
    vec4 c = vColour;
#if TEXTURED
#if BLEND_KIND >= 0
    // With a blend texture the vertex carries the blend coordinates first.
    vec4 t = texture(image, vUv1);
#else
    vec4 t = texture(image, vUv0);
#endif
#if IGNORE_COLOUR
    t.rgb = mix(t.rgb, vec3(1.0), ignoreColour);
#endif
#if IGNORE_ALPHA
    t.a = 1.0;
#endif
    c *= t;
#endif
#if BLEND_KIND == 0
    // Cross-fade: the blend texture's red channel against the factor's alpha.
    c.a *= clamp(texture(blendImage, vUv0).r + blendFactor.a * 2.0 - 1.0, 0.0, 1.0);
#elif BLEND_KIND == 1
    // Threshold wipe: the blend texture's red channel moved by the offset
    // around the border, then scaled, so that the soft edge spans the range
    // of values the caller gave (a quarter of the scale's 1.0 at range 64)
    // and moves with the border from wholly drawn to not drawn at all.
    c.a *= clamp((texture(blendImage, vUv0).r + blendFactor.a) * blendFactor.b, 0.0, 1.0);
#elif BLEND_KIND == 2
    c *= texture(blendImage, vUv0);
#endif
#if ALPHA_CHECK
    if (!Passes(c.a, alphaReference, alphaFunction)) discard;
#else
    if (!(c.a > alphaReference)) discard;
#endif
    c.rgb = clamp(c.rgb + addedColour.rgb, 0.0, 1.0);
#include "BlendVariant.glsl"
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
}
