#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"

namespace VoDov {

Platform::ID3D11VertexShader* D3D11StandardVertexShaders[7] = {};

int Graphics_D3D11_Shader_Normal3DDraw_Setup() { return 0; }

}  // namespace VoDov
