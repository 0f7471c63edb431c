layout(std140, binding = 14) uniform Common {
    vec4 lights[42];
    vec4 materialDiffuse;
    vec4 materialSpecular;
    vec4 ambientEmissive;
    vec4 powerAndColour;
    vec4 fogParameters;
    vec4 fogColour;
};
#include "PixelConstants.glsl"
