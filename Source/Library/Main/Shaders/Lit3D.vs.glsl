// Three-dimensional vertices (the VERTEX3D layout) with lighting. PER_PIXEL 1
// hands view-space position and normal to the pixel stage, which lights with
// up to six lights; PER_PIXEL 0 lights here with the three lights of
// COMBINATION (a number of the three-light table: the types of slots 0-2).
// FOG: 0 none, 1 exponential, 2 squared exponential, 3 linear. SHADOW 1
// passes the position in the space of each of the three shadow maps.
layout(std140, binding = 0) uniform Common {
    vec4 lights[42];  // six lights of seven vectors
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;  // end / (end - start), -1 / (end - start), density, e
    vec4 fogColour;
};
layout(std140, binding = 1) uniform Transform {
    mat4 viewportMatrix;
    mat4 projectionMatrix;
    vec4 viewRows[3];
    vec4 worldRows[3];
    vec4 modelParameter;
    float useVertexDiffuse;
    float useVertexSpecular;
    float specularEnable;
};
layout(std140, binding = 2) uniform TextureAndShadow {
    vec4 shadowRows[12];  // three maps of four rows
    vec4 textureRows[2];
};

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
layout(location = 5) out vec3 vViewPosition;
layout(location = 6) out vec3 vViewNormal;
layout(location = 7) out vec4 vShadow0;
layout(location = 8) out vec4 vShadow1;
layout(location = 9) out vec4 vShadow2;

#if !PER_PIXEL
// The light types of slots 0-2 for each number of the three-light table.
const int combinations[60] = int[](0,0,0,1,0,0,1,1,0,1,1,1,2,0,0,2,1,0,2,1,1,2,2,0,2,2,1,2,2,2,
                                   3,0,0,3,1,0,3,1,1,3,2,0,3,2,1,3,2,2,3,3,0,3,3,1,3,3,2,3,3,3);

// One light's diffuse and specular share at a view-space point.
void Light(int slot, int type, vec3 p, vec3 n, vec4 diffuseColour, vec4 specularColour, inout vec3 diffuse,
           inout vec3 specular, inout vec3 ambient) {
    vec4 placement = lights[slot * 7 + 1];
    vec4 aim = lights[slot * 7 + 2];
    vec4 diffuseLight = lights[slot * 7 + 3];
    vec4 specularLight = lights[slot * 7 + 4];
    vec3 attenuation = lights[slot * 7 + 6].xyz;
    vec3 toLight;
    float strength = 1.0;
    if (type == 3) {
        toLight = normalize(-aim.xyz);
    } else {
        vec3 d = placement.xyz - p;
        float squared = dot(d, d);
        if (squared > placement.w) return;
        float distance = sqrt(squared);
        toLight = d / max(distance, 1e-6);
        strength = 1.0 / max(attenuation.x + attenuation.y * distance + attenuation.z * squared, 1e-6);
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
    vec4 p = vec4(position, 1.0);
    vec4 world = vec4(dot(p, worldRows[0]), dot(p, worldRows[1]), dot(p, worldRows[2]), 1.0);
    vec4 view = vec4(dot(world, viewRows[0]), dot(world, viewRows[1]), dot(world, viewRows[2]), 1.0);
    gl_Position = view * projectionMatrix;
    vec4 n4 = vec4(normal, 0.0);
    vec4 worldNormal = vec4(dot(n4, worldRows[0]), dot(n4, worldRows[1]), dot(n4, worldRows[2]), 0.0);
    vec3 viewNormal = normalize(vec3(dot(worldNormal, viewRows[0]), dot(worldNormal, viewRows[1]),
                                     dot(worldNormal, viewRows[2])) + vec3(1e-12));
    vec4 diffuseColour = mix(materialDiffuse, colour, useVertexDiffuse);
    vec4 specularColour = mix(materialSpecular, colour1, useVertexSpecular);
    vViewPosition = view.xyz;
    vViewNormal = viewNormal;
#if PER_PIXEL
    vColour = diffuseColour;
    vSpecular = specularColour * specularEnable;
#else
    vec3 diffuse = vec3(0.0), specular = vec3(0.0), ambient = vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        int type = combinations[COMBINATION * 3 + i];
        if (type != 0) Light(i, type, view.xyz, viewNormal, diffuseColour, specularColour, diffuse, specular, ambient);
    }
    vColour = vec4(clamp(ambientEmissive.rgb + ambient + diffuse, 0.0, 1.0), diffuseColour.a);
    vSpecular = vec4(clamp(specular, 0.0, 1.0), 0.0) * specularEnable;
#endif
    vec4 t = vec4(uv0, 1.0, 0.0);
    vUv0 = vec2(dot(t, textureRows[0]), dot(t, textureRows[1]));
    vUv1 = uv1;
#if SHADOW
    vShadow0 = vec4(dot(world, shadowRows[0]), dot(world, shadowRows[1]), dot(world, shadowRows[2]),
                    dot(world, shadowRows[3]));
    vShadow1 = vec4(dot(world, shadowRows[4]), dot(world, shadowRows[5]), dot(world, shadowRows[6]),
                    dot(world, shadowRows[7]));
    vShadow2 = vec4(dot(world, shadowRows[8]), dot(world, shadowRows[9]), dot(world, shadowRows[10]),
                    dot(world, shadowRows[11]));
#else
    vShadow0 = vShadow1 = vShadow2 = vec4(0.0, 0.0, 0.0, 1.0);
#endif
    float z = view.z;
#if FOG == 1
    vFog = clamp(pow(fogParameters.w, -z * fogParameters.z), 0.0, 1.0);
#elif FOG == 2
    vFog = clamp(pow(fogParameters.w, -(z * fogParameters.z) * (z * fogParameters.z)), 0.0, 1.0);
#elif FOG == 3
    vFog = clamp(fogParameters.x + z * fogParameters.y, 0.0, 1.0);
#else
    vFog = 1.0;
#endif
}
