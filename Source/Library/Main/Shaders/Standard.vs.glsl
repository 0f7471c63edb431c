// The standard vertex shaders, one per standard vertex format (FORMAT 0-6:
// two-dimensional without texture, with texture, with blend texture; three-
// dimensional without texture, with texture, lit, and the full shader form).
// Matrices arrive as the state cache stores them: a mat4 read column by
// column is the caller's row-major matrix, so a row vector times it gives the
// caller's product; world and view keep their first three columns as rows.
#include "VertexTransform.glsl"

layout(location = 0) out vec4 vColour;
layout(location = 1) out vec2 vUv0;
layout(location = 2) out vec2 vUv1;
layout(location = 3) out vec4 vSpecular;

#if FORMAT <= 2
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
#if FORMAT == 1
layout(location = 2) in vec2 uv0;
#elif FORMAT == 2
layout(location = 2) in vec4 colour1;
layout(location = 3) in vec2 uv0;
layout(location = 4) in vec2 uv1;
#endif
#else
layout(location = 0) in vec3 position;
#if FORMAT == 3
layout(location = 1) in vec4 colour;
#elif FORMAT == 4
layout(location = 1) in vec4 colour;
layout(location = 2) in vec2 uv0;
#elif FORMAT == 5
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
layout(location = 3) in vec4 colour1;
layout(location = 4) in vec2 uv0;
layout(location = 5) in vec2 uv1;
#else
layout(location = 1) in vec4 position1;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec3 tangent;
layout(location = 4) in vec3 binormal;
layout(location = 5) in vec4 colour;
layout(location = 6) in vec4 colour1;
layout(location = 7) in vec2 uv0;
layout(location = 8) in vec2 uv1;
#endif
#endif

vec2 TransformUv(vec2 uv) {
    vec4 v = vec4(uv, 1.0, 0.0);
    return vec2(dot(v, textureRows[0]), dot(v, textureRows[1]));
}

void main() {
    vUv0 = vec2(0.0);
    vUv1 = vec2(0.0);
    vSpecular = vec4(0.0);
#if FORMAT <= 2
    // Screen positions in pixels; the viewport matrix takes them to clip space.
    gl_Position = vec4(position.xyz, 1.0) * viewportMatrix;
    vColour = colour;
#if FORMAT == 1
    vUv0 = uv0;
#elif FORMAT == 2
    vUv0 = uv0;
    vUv1 = uv1;
    vSpecular = colour1;
#endif
#else
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(p, worldRows[0]), dot(p, worldRows[1]), dot(p, worldRows[2]), 1.0);
    vec4 view = vec4(dot(world, viewRows[0]), dot(world, viewRows[1]), dot(world, viewRows[2]), 1.0);
    gl_Position = view * projectionMatrix;
    vColour = colour;
#if FORMAT == 4 || FORMAT == 5 || FORMAT == 6
    vUv0 = TransformUv(uv0);
#endif
#if FORMAT == 5 || FORMAT == 6
    vUv1 = uv1;
    vSpecular = colour1 * useVertexSpecular * specularEnable;
    vColour = mix(vec4(1.0), colour, useVertexDiffuse);
#endif
#endif
}
