// Least form of the draw preparation's 2-D shader choice until it is built:
// it lowers its flags and asks for the preparation again.
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

namespace VoDov {

int G_D3D11_Choose2DShader() {
    if (GD3D11.Context == nullptr) return -1;
    D3D11DeviceState.textureChanged = 0;
    D3D11DeviceState.shaderChoiceDirty = 0;
    D3D11DeviceState.prepareNeeded = 1;
    return 0;
}

}  // namespace VoDov
