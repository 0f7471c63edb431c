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
