layout(std140, binding = 0) uniform Common {
    vec4 lights[42];
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;  // end / (end - start), -1 / (end - start), density, e
    vec4 fogColour;
};
