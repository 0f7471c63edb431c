// Simple transfer: the texture at the first coordinate, as it is.
layout(location = 0) in vec2 vUv;
layout(binding = 0) uniform sampler2D image;
layout(location = 0) out vec4 colour;
void main() { colour = texture(image, vUv); }
