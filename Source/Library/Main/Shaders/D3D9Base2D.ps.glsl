// The Direct3D 9 back end's 2-D pixel shaders. Defines: TEXTURED (0 for the
// no-texture set), TYPE (the blend class 0-6), ACH (1: the colour leaves
// premultiplied by its alpha), BLEND (0 none, 1 cross-fade, 2 threshold
// wipe, 3 multiply by the blend texture), IGCOLOR (texture colour taken as
// white), IGTALPHA (texture alpha not used).
//
// Classes (T texture colour, D vertex colour, Da vertex alpha): 0 T x D;
// 1 T x D, then towards the factor c5 by the current alpha; 2 (1 - T) x D;
// 3 4 x T x D; 4-6 as 0, 2, 3 with Da multiplied in. Without a texture T
// is white, and classes 2 and 5 invert D instead.
// Registers: c0 (0, 0.5, 1, 2); c5 the factor (blend-image parameters in its
// blue and alpha); c22 the added colour.
layout(location = 0) VOSH_SHADE in vec4 vColour;
layout(location = 2) in vec4 vUv0;
layout(location = 3) in vec4 vUv1;
#if TEXTURED
layout(binding = 0) uniform sampler2D image;
#endif
#if BLEND > 0
layout(binding = 1) uniform sampler2D blendImage;
#endif

void main() {
    vec4 d = vColour;
    vec4 t = vec4(1.0);
#if TEXTURED
    t = texture(image, vUv0.xy);
#if IGCOLOR
    t.rgb = vec3(1.0);
#endif
#if IGTALPHA
    t.a = 1.0;
#endif
#endif
    vec3 rgb;
#if TYPE == 2 || TYPE == 5
#if TEXTURED
    rgb = (vec3(1.0) - t.rgb) * d.rgb;
#else
    rgb = vec3(1.0) - d.rgb;
#endif
#elif TYPE == 3 || TYPE == 6
    rgb = min(t.rgb * d.rgb * 4.0, vec3(1.0));
#else
    rgb = t.rgb * d.rgb;
#endif
    float a = t.a * d.a;
#if TYPE >= 4
    rgb *= d.a;
#endif
#if TYPE == 1
    rgb = mix(c[5].rgb, rgb, a);
#endif
#if BLEND == 1
    a *= clamp(texture(blendImage, vUv1.xy).r + c[5].a * 2.0 - 1.0, 0.0, 1.0);
#elif BLEND == 2
    a *= clamp(texture(blendImage, vUv1.xy).r * c[5].b + c[5].a, 0.0, 1.0);
#elif BLEND == 3
    vec4 b = texture(blendImage, vUv1.xy);
    rgb *= b.rgb;
    a *= b.a;
#endif
    rgb = clamp(rgb + c[22].rgb, 0.0, 1.0);
#if ACH
    rgb *= a;
#endif
    oC0 = vec4(rgb, a);
}
