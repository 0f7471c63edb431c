// Simple transfer: positions arrive in clip space; COORDS texture coordinates
// pass through unchanged.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv[COORDS];
layout(location = 0) out vec2 vUv[COORDS];
void main() {
    gl_Position = vec4(position, 0.0, 1.0);
    for (int i = 0; i < COORDS; ++i) vUv[i] = uv[i];
}
