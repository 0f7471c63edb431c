// The Direct3D 9 back end's mask shaders: the image at the first coordinate
// times the vertex colour, its alpha multiplied by the mask at the second
// coordinate. CHANNEL picks the mask's channel (0 red ... 3 alpha; the plain
// mask blend takes alpha); INVERSE keeps what the mask does not cover.
layout(location = 0) VOSH_SHADE in vec4 vColour;
layout(location = 2) in vec4 vUv0;
layout(location = 3) in vec4 vUv1;
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D mask;

void main() {
    float m = texture(mask, vUv1.xy)[CHANNEL];
#if INVERSE
    m = 1.0 - m;
#endif
    vec4 colour = texture(image, vUv0.xy) * vColour;
    colour.a *= m;
    oC0 = colour;
}
