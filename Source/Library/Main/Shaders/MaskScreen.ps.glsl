// Composes a masked draw: the mask screen's pixel at the first coordinate is
// written only where the mask byte (first channel) at the second is 0;
// everywhere else the target keeps its pixel.
layout(location = 0) in vec2 vUv[2];
layout(binding = 0) uniform sampler2D image;
layout(binding = 1) uniform sampler2D mask;
layout(location = 0) out vec4 result;

void main() {
    if (texture(mask, vUv[1]).r != 0.0) discard;
    result = texture(image, vUv[0]);
}
