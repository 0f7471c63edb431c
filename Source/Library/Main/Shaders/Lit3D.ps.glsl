// Three-dimensional pixels with lighting. PER_PIXEL 1 lights here with the
// six lights of COMBINATION (a number of the six-light table: the types of
// slots 0-5); PER_PIXEL 0 takes the colours the vertex stage lit (REDUCED
// names its light set by kind; the sum is the same for every set). SHADOW 1
// darkens the light by the three shadow maps; VARIANT shapes the colour by
// the blend row as the 2-D shaders do; ALPHA_CHECK tests with the stored
// function.
layout(std140, binding = 14) uniform Common {
    vec4 lights[42];
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;
    vec4 fogColour;
};
layout(std140, binding = 15) uniform Pixel {
    vec4 blendFactor;
    float multiplyAlpha;
    float alphaReference;
    float unused6;
    float unused7;
    int alphaFunction;
    int option9;
    float unused10;
    float unused11;
    vec3 ignoreColour;
    float option15;
    vec4 addedColour;
};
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
layout(location = 0) out vec4 result;
layout(binding = 0) uniform sampler2D image;
#if SHADOW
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
#endif

bool Passes(float a, float reference, int function) {
    switch (function) {
    case 1: return false;
    case 2: return a < reference;
    case 3: return a == reference;
    case 4: return a <= reference;
    case 5: return a > reference;
    case 6: return a != reference;
    case 7: return a >= reference;
    default: return true;
    }
}

#if PER_PIXEL
// The light types of slots 0-5 for each number of the six-light table.
const int combinations[504] = int[](
    0,0,0,0,0,0,1,0,0,0,0,0,1,1,0,0,0,0,1,1,1,0,0,0,1,1,1,1,0,0,1,1,1,1,1,0,1,1,1,1,1,1,2,0,0,0,0,0,2,1,0,0,0,0,
    2,1,1,0,0,0,2,1,1,1,0,0,2,1,1,1,1,0,2,1,1,1,1,1,2,2,0,0,0,0,2,2,1,0,0,0,2,2,1,1,0,0,2,2,1,1,1,0,2,2,1,1,1,1,
    2,2,2,0,0,0,2,2,2,1,0,0,2,2,2,1,1,0,2,2,2,1,1,1,2,2,2,2,0,0,2,2,2,2,1,0,2,2,2,2,1,1,2,2,2,2,2,0,2,2,2,2,2,1,
    2,2,2,2,2,2,3,0,0,0,0,0,3,1,0,0,0,0,3,1,1,0,0,0,3,1,1,1,0,0,3,1,1,1,1,0,3,1,1,1,1,1,3,2,0,0,0,0,3,2,1,0,0,0,
    3,2,1,1,0,0,3,2,1,1,1,0,3,2,1,1,1,1,3,2,2,0,0,0,3,2,2,1,0,0,3,2,2,1,1,0,3,2,2,1,1,1,3,2,2,2,0,0,3,2,2,2,1,0,
    3,2,2,2,1,1,3,2,2,2,2,0,3,2,2,2,2,1,3,2,2,2,2,2,3,3,0,0,0,0,3,3,1,0,0,0,3,3,1,1,0,0,3,3,1,1,1,0,3,3,1,1,1,1,
    3,3,2,0,0,0,3,3,2,1,0,0,3,3,2,1,1,0,3,3,2,1,1,1,3,3,2,2,0,0,3,3,2,2,1,0,3,3,2,2,1,1,3,3,2,2,2,0,3,3,2,2,2,1,
    3,3,2,2,2,2,3,3,3,0,0,0,3,3,3,1,0,0,3,3,3,1,1,0,3,3,3,1,1,1,3,3,3,2,0,0,3,3,3,2,1,0,3,3,3,2,1,1,3,3,3,2,2,0,
    3,3,3,2,2,1,3,3,3,2,2,2,3,3,3,3,0,0,3,3,3,3,1,0,3,3,3,3,1,1,3,3,3,3,2,0,3,3,3,3,2,1,3,3,3,3,2,2,3,3,3,3,3,0,
    3,3,3,3,3,1,3,3,3,3,3,2,3,3,3,3,3,3);

void Light(int slot, int type, vec3 p, vec3 n, vec4 diffuseColour, vec4 specularColour, float shade,
           inout vec3 diffuse, inout vec3 specular, inout vec3 ambient) {
    vec4 placement = lights[slot * 7 + 1];
    vec4 aim = lights[slot * 7 + 2];
    vec4 diffuseLight = lights[slot * 7 + 3];
    vec4 specularLight = lights[slot * 7 + 4];
    vec3 attenuation = lights[slot * 7 + 6].xyz;
    vec3 toLight;
    float strength = shade;
    if (type == 3) {
        toLight = normalize(-aim.xyz);
    } else {
        vec3 d = placement.xyz - p;
        float squared = dot(d, d);
        if (squared > placement.w) return;
        float distance = sqrt(squared);
        toLight = d / max(distance, 1e-6);
        strength /= max(attenuation.x + attenuation.y * distance + attenuation.z * squared, 1e-6);
        if (type == 2) {
            float rho = dot(normalize(-aim.xyz), toLight);
            if (rho <= diffuseLight.w) return;
            strength *= pow(clamp((rho - diffuseLight.w) * specularLight.w, 0.0, 1.0), aim.w);
        }
    }
    ambient += lights[slot * 7 + 5].rgb;
    float facing = max(dot(n, toLight), 0.0);
    diffuse += strength * facing * diffuseLight.rgb * diffuseColour.rgb;
    vec3 halfway = normalize(toLight - normalize(p));
    if (facing > 0.0)
        specular += strength * pow(max(dot(n, halfway), 0.0), powerAndColour.x) * specularLight.rgb *
                    specularColour.rgb;
}
#endif

void main() {
    float shade = 1.0;
#if SHADOW
    shade = Lit(shadowMap0, vShadow0, shadowParameters[0]) * Lit(shadowMap1, vShadow1, shadowParameters[1]) *
            Lit(shadowMap2, vShadow2, shadowParameters[2]);
#endif
#if PER_PIXEL
    vec3 n = normalize(vViewNormal + vec3(1e-12));
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0);
    for (int i = 0; i < 6; ++i) {
        int type = combinations[COMBINATION * 6 + i];
        if (type != 0) Light(i, type, vViewPosition, n, vColour, vSpecular, shade, diffuse, specular, ambient);
    }
    vec4 lit = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), vColour.a);
    vec3 shine = clamp(specular, 0.0, 1.0);
#else
    vec4 lit = vec4(vColour.rgb * mix(0.5, 1.0, shade), vColour.a);
    vec3 shine = vSpecular.rgb * shade;
#endif
    vec4 c = texture(image, vUv0) * lit;
#if ALPHA_CHECK
    if (!Passes(c.a, alphaReference, alphaFunction)) discard;
#else
    if (!(c.a > alphaReference)) discard;
#endif
    c.rgb = clamp(c.rgb + shine + addedColour.rgb, 0.0, 1.0);
    c.rgb = mix(fogColour.rgb, c.rgb, vFog);
#if VARIANT == 1
    c.rgb = mix(vec3(1.0), c.rgb, c.a);
#elif VARIANT == 2
    c.rgb = vec3(1.0) - c.rgb;
#elif VARIANT == 3
    c.rgb = min(c.rgb * 4.0, vec3(1.0));
#elif VARIANT == 4
    c.rgb *= c.a;
#elif VARIANT == 5
    c.rgb = (vec3(1.0) - c.rgb) * c.a;
#elif VARIANT == 6
    c.rgb = min(c.rgb * 4.0, vec3(1.0)) * c.a;
#endif
    if (multiplyAlpha != 0.0) c.rgb *= c.a;
    result = c;
}
