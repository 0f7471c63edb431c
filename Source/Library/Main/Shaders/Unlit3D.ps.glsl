// Three-dimensional pixels without lighting: texture times colour plus the
// specular colour, fogged, shaped by the blend row's VARIANT (as the 2-D
// shaders do) and tested against the alpha reference (ALPHA_CHECK: with the
// stored function). SHADOW_MAP 1 writes the depth instead.
layout(std140, binding = 14) uniform Common {
    vec4 lights[42];
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;
    vec4 fogColour;
};
layout(std140, binding = 15) uniform Pixel {
    vec4 blendFactor;
    float multiplyAlpha;
    float alphaReference;
    float unused6;
    float unused7;
    int alphaFunction;
    int option9;
    float unused10;
    float unused11;
    vec3 ignoreColour;
    float option15;
    vec4 addedColour;
};
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv0;
layout(location = 2) in vec2 vUv1;
layout(location = 3) in vec4 vSpecular;
layout(location = 4) in float vFog;
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;

bool Passes(float a, float reference, int function) {
    switch (function) {
    case 1: return false;
    case 2: return a < reference;
    case 3: return a == reference;
    case 4: return a <= reference;
    case 5: return a > reference;
    case 6: return a != reference;
    case 7: return a >= reference;
    default: return true;
    }
}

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
#if VARIANT == 1
    c.rgb = mix(vec3(1.0), c.rgb, c.a);
#elif VARIANT == 2
    c.rgb = vec3(1.0) - c.rgb;
#elif VARIANT == 3
    c.rgb = min(c.rgb * 4.0, vec3(1.0));
#elif VARIANT == 4
    c.rgb *= c.a;
#elif VARIANT == 5
    c.rgb = (vec3(1.0) - c.rgb) * c.a;
#elif VARIANT == 6
    c.rgb = min(c.rgb * 4.0, vec3(1.0)) * c.a;
#endif
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
#endif
}
