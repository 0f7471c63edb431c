layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec4 colour1;
layout(location = 4) in vec2 uv0;
layout(location = 5) in vec2 uv1;

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv0;
layout(location = 2) out vec2 vUv1;
layout(location = 3) out vec4 vSpecular;
layout(location = 4) out float vFog;
