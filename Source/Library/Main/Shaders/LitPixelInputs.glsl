// Per shadow map: x on (1) or off, y the depth allowance, z the width of
// the soft edge; three vectors unused.
layout(std140, binding = 16) uniform ShadowParameters {
    vec4 shadowParameters[3];
    vec4 shadowUnused[3];
};
layout(location = 0) in vec4 vColour;
layout(location = 1) in vec2 vUv0;
layout(location = 2) in vec2 vUv1;
layout(location = 3) in vec4 vSpecular;
layout(location = 4) in float vFog;
layout(location = 5) in vec3 vViewPosition;
layout(location = 6) in vec3 vViewNormal;
layout(location = 7) in vec4 vShadow0;
layout(location = 8) in vec4 vShadow1;
layout(location = 9) in vec4 vShadow2;
