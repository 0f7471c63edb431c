// Three-dimensional pixels without lighting: texture times colour plus the
// specular colour, fogged, shaped by the blend row's VARIANT (as the 2-D
// shaders do) and tested against the alpha reference (ALPHA_CHECK: with the
// stored function). SHADOW_MAP 1 writes the depth instead.
#include "Pixel3DConstants.glsl"
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv0;
layout(location = 2) in vec2 vUv1;
layout(location = 3) in vec4 vSpecular;
layout(location = 4) in float vFog;
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;

#include "AlphaTest.glsl"

void main() {
    vec4 c = texture(image, vUv0) * vColour;
#if ALPHA_CHECK
    if (!Passes(c.a, alphaReference, alphaFunction)) discard;
#else
    if (!(c.a > alphaReference)) discard;
#endif
#if SHADOW_MAP
    result = vec4(vUv1.x / vUv1.y, 0.0, 0.0, 1.0);
#else
    c.rgb = clamp(c.rgb + vSpecular.rgb + addedColour.rgb, 0.0, 1.0);
    c.rgb = mix(fogColour.rgb, c.rgb, vFog);
#include "BlendVariant.glsl"
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
#endif
}
