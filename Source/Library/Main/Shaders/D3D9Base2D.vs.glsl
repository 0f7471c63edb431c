// The Direct3D 9 back end's 2-D vertex shader: vertices in target pixels
// (x, y, z, 1 / w), the same as the fixed-function pre-transformed path.
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec4 aUv0;
layout(location = 3) in vec4 aUv1;
layout(location = 0) out vec4 vColour;
layout(location = 2) out vec4 vUv0;
layout(location = 3) out vec4 vUv1;

void main() {
    vec2 ndc = (aPosition.xy - voshViewport.xy) / voshViewport.zw * 2.0 - 1.0;
    float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
    // Direct3D clip space: y upwards.
    gl_Position = vec4(ndc.x, -ndc.y, aPosition.z, 1.0) * w;
    vColour = aColour;
    vUv0 = aUv0;
    vUv1 = aUv1;
}
