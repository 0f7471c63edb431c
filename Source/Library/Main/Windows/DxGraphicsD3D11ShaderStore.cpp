#include "Source/Library/Main/Windows/DxGraphicsD3D11ShaderStore.h"

// Weak: the shader tool links this library before the stores exist; every
// program that draws takes the stores' object file (see tools/shadergen).
namespace VoDov {
extern const char ShaderStoreStandard[] __attribute__((weak));
extern const char ShaderStoreChannelMix[] __attribute__((weak));
extern const char ShaderStoreFilter[] __attribute__((weak));
extern const char ShaderStoreThreeD[] __attribute__((weak));
extern const char ShaderStoreModel[] __attribute__((weak));

const char* GetD3D11ShaderStoreText(D3D11ShaderStore store) {
    switch (store) {
    case D3D11ShaderStore::Standard: return ShaderStoreStandard;
    case D3D11ShaderStore::ChannelMix: return ShaderStoreChannelMix;
    case D3D11ShaderStore::Filter: return ShaderStoreFilter;
    case D3D11ShaderStore::ThreeD: return ShaderStoreThreeD;
    case D3D11ShaderStore::Model: return ShaderStoreModel;
    }
    return nullptr;
}

}  // namespace VoDov
