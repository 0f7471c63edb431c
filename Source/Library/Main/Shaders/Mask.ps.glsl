// Mask shaders: the image at the first coordinate, kept where the mask at the
// second coordinate is set (INVERSE: where it is not). CHANNEL picks the
// mask's channel (0 red ... 3 alpha).
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv0;
layout(location = 2) in vec2 vUv1;
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D mask;

void main() {
    float m = texture(mask, vUv1)[CHANNEL];
#if INVERSE
    m = 1.0 - m;
#endif
    vec4 c = texture(image, vUv0) * vColour;
    c.a *= m;
    if (c.a <= 0.0) discard;
    result = c;
}
