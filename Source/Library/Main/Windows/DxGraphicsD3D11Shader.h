// The standard shader objects of the Direct3D 11 back end and the 3-D shader
// set-up. Least form until the shader store is unpacked by the back end: no
// standing shader exists and the 3-D set-up fails.
#pragma once

#include "Source/Platform/D3D11.h"

namespace VoDov {

// One per standard vertex format; null until created.
extern Platform::ID3D11VertexShader* D3D11StandardVertexShaders[7];

// Selects, creates and binds the shaders of a standard 3-D draw: 1, or 0 on failure.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

}  // namespace VoDov
