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
    vec4 shadowRows[12];
    vec4 textureRows[2];
};
