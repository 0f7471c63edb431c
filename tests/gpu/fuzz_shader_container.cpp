// Feeds bytes to CreatePixelShader, the one public reader of shader code;
// without a GL device it feeds the container parser alone.
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/ShaderContainer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

namespace {
// Shared by all inputs of the run and released by Close at exit, which is registered only when
// creation succeeded.
Platform::ID3D11Device* device = nullptr;
void Close() {
    if (device != nullptr) device->Release();
}
Platform::ID3D11Device* Device() {
    static bool tried = false;
    if (!tried) {
        // Set before the attempt, so a failed creation is not repeated for each input; the device
        // then stays null and only the parser runs.
        tried = true;
        // RTLD_NODELETE keeps these libraries mapped even after they are closed. The results are
        // ignored, so a missing one does not stop the run.
        dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        if (Platform::D3D11CreateDevice(nullptr, Platform::D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0,
                                        Platform::D3D11_SDK_VERSION, &device, nullptr, nullptr) == Platform::S_OK)
            std::atexit(Close);
    }
    return device;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Platform::ShaderContainer container;
    const bool parsed = Platform::ParseShaderContainer(data, size, &container);
    if (Platform::ID3D11Device* d = Device()) {
        Platform::ID3D11PixelShader* shader = nullptr;
        const Platform::HRESULT result = d->CreatePixelShader(data, size, nullptr, &shader);
        if (result == Platform::S_OK) {
            // A shader the device accepts must also parse, and as a pixel shader. The reverse is
            // not demanded: the device may refuse code that parses.
            if (!parsed || container.Stage != Platform::ShaderStage::Pixel) std::abort();
            shader->Release();
        }
    }
    return 0;
}
