// Any bytes as a mask image file: loaded as a mask handle and stamped into
// the mask screen. Input: x, y (signed bytes) and the stamp mode, then the
// image file.
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        VoDov::StoreWindowModeFlag(1);
        VoDov::SetUseHardwareRendering(0);
        VoDov::SetScreenMode(64, 48, 32, 0);
        const bool up = VoDov::StartGraphicsSystem() == 0 && VoDov::CreateMaskLayer() == 0;
        VoDov::ReinitializeFonts(1);
        // A few MiB of pixels reach every path of the readers.
        VoDov::SetImageLoadMaxPixelBytes(4u << 20);
        return up;
    }();
    // Written for every input: in memory-backed storage where there is one.
    static const std::string path = fuzz::ScratchFolder() + "/input.img";
    if (!started || size < 3) return 0;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data + 3, 1, size - 3, file);
    std::fclose(file);
    const int mask = VoDov::LoadMaskImage(path.c_str());
    std::remove(path.c_str());
    if (mask == -1) return 0;
    int width = 0, height = 0;
    if (VoDov::GetMaskSize(&width, &height, mask) != 0 || width <= 0 || height <= 0) __builtin_trap();
    VoDov::DrawMaskHandle(static_cast<int8_t>(data[0]), static_cast<int8_t>(data[1]), mask, data[2] % 3);
    VoDov::DeleteHandle(mask);
    return 0;
}
