// The three shadow maps and the lookup that darkens by them.
layout(binding = 8) uniform sampler2D shadowMap0;
layout(binding = 9) uniform sampler2D shadowMap1;
layout(binding = 10) uniform sampler2D shadowMap2;

// 1 lit, 0 in shadow, soft across the edge width.
float Lit(sampler2D map, vec4 at, vec4 parameters) {
    if (parameters.x == 0.0 || at.w <= 0.0) return 1.0;
    vec3 p = at.xyz / at.w;
    vec2 uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return 1.0;
    float stored = texture(map, uv).r;
    float depth = p.z - parameters.y;
    return 1.0 - clamp((depth - stored) / max(parameters.z, 1e-5), 0.0, 1.0);
}
