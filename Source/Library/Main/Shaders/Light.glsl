// One light's share at the view-space point p with normal n, for slot `slot`
// of the common block's lights (six lights of seven vectors) and its type (1
// point, 2 spot, 3 directional): the ambient, the diffuse and specular colours
// it adds, and the diffuse intensity alone (strength times facing, without the
// material). shade scales the strength: 1 where nothing shadows.
void Light(int slot, int type, vec3 p, vec3 n, vec4 diffuseColour, vec4 specularColour, float shade,
           inout vec3 diffuse, inout vec3 specular, inout vec3 ambient, inout vec3 intensity) {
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
    intensity += strength * facing * diffuseLight.rgb;
    vec3 halfway = normalize(toLight - normalize(p));
    if (facing > 0.0)
        specular += strength * pow(max(dot(n, halfway), 0.0), powerAndColour.x) * specularLight.rgb *
                    specularColour.rgb;
}
