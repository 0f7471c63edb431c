// Screen-space ambient occlusion, STEP 0-2. The second image is the scene's
// depth (steps 0 and 1) or colour (step 2).
// Step 0: floats 0-3 = (radius, bias, strength, unused); 4-5 near and far;
// 6-7 the texture size; c2-c5 the projection, c6-c9 its inverse (columns);
// c10-c73 the sample kernel. Writes the unoccluded share as grey.
// Step 1: c0.x the depth difference that stops the 3 x 3 blur.
// Step 2: c0.rgb the occlusion colour, c1.x how strongly it is mixed in.
#ifndef COORDS
#define COORDS 2
#endif
#include "FilterCommon.glsl"
layout(binding = 1) uniform sampler2D second;
#if STEP == 0
layout(binding = 2) uniform sampler2D noise;

vec3 ViewAt(vec2 uv) {
    vec4 ndc = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texture(second, uv).r, 1.0);
    vec4 v = vec4(dot(ndc, c[6]), dot(ndc, c[7]), dot(ndc, c[8]), dot(ndc, c[9]));
    return v.xyz / v.w;
}

void main() {
    vec3 P = ViewAt(vUv[1].xy);
    vec3 N = cross(dFdy(P), dFdx(P));
    N = length(N) > 0.0 ? normalize(N) : vec3(0.0, 0.0, -1.0);
    if (dot(N, P) > 0.0) N = -N;
    float angle = texture(noise, vUv[0].xy * c[1].zw / 4.0).r * 3.14159265;
    vec3 r = vec3(cos(angle), sin(angle), 0.0);
    vec3 T = r - N * dot(r, N);
    T = length(T) > 1e-4 ? normalize(T) : normalize(cross(N, vec3(0.0, 1.0, 0.0)));
    vec3 B = cross(N, T);
    float radius = c[0].x > 0.0 ? c[0].x : 1.0;
    float occluded = 0.0;
    for (int i = 0; i < 64; ++i) {
        vec3 k = c[10 + i].xyz;
        vec3 S = P + (T * k.x + B * k.y + N * k.z) * radius;
        vec4 h = vec4(dot(vec4(S, 1.0), c[2]), dot(vec4(S, 1.0), c[3]), dot(vec4(S, 1.0), c[4]), dot(vec4(S, 1.0), c[5]));
        vec2 at = vec2(h.x / h.w * 0.5 + 0.5, 0.5 - h.y / h.w * 0.5);
        vec3 Q = ViewAt(at);
        float reach = smoothstep(0.0, 1.0, radius / max(abs(P.z - Q.z), 1e-6));
        occluded += (Q.z <= S.z - c[0].y ? 1.0 : 0.0) * reach;
    }
    float ao = clamp(1.0 - occluded / 64.0 * c[0].z, 0.0, 1.0);
    result = vec4(ao, ao, ao, 1.0);
}
#elif STEP == 1
void main() {
    ivec2 p = TexelOf(image, vUv[0]);
    vec2 step = 1.0 / vec2(textureSize(second, 0));
    float d0 = texture(second, vUv[1].xy).r;
    float sum = 0.0, n = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            float d = texture(second, vUv[1].xy + vec2(x, y) * step).r;
            if (abs(d - d0) > c[0].x) continue;
            sum += texelFetch(image, clamp(p + ivec2(x, y), ivec2(0), textureSize(image, 0) - 1), 0).r;
            n += 1.0;
        }
    float ao = n > 0.0 ? sum / n : 1.0;
    result = vec4(ao, ao, ao, 1.0);
}
#else
void main() {
    float ao = texelFetch(image, TexelOf(image, vUv[0]), 0).r;
    vec4 scene = texelFetch(second, TexelOf(second, vUv[1]), 0);
    float amount = clamp((1.0 - ao) * c[1].x, 0.0, 1.0);
    result = vec4(mix(scene.rgb, c[0].rgb, amount), scene.a);
}
#endif
