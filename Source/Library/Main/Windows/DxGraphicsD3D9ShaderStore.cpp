#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderStore.h"

// Weak, as for the Direct3D 11 stores: the shader tool links this library
// before the stores exist.
namespace VoDov {
extern const char ShaderStoreD3D9Base[] __attribute__((weak));
extern const char ShaderStoreD3D9Mix[] __attribute__((weak));
extern const char ShaderStoreD3D9Filter[] __attribute__((weak));

const char* GetD3D9ShaderStoreText(int text) {
    switch (text) {
    case 0: return ShaderStoreD3D9Base;
    case 1: return ShaderStoreD3D9Mix;
    case 2: return ShaderStoreD3D9Filter;
    default: return nullptr;
    }
}

}  // namespace VoDov
