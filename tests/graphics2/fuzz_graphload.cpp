// Image bytes, cell counts and cell sizes through the graph loaders.
// Input: count, across, down, cell width, cell height, mirror (one byte
// each), then the image file.
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        VoDov::StoreWindowModeFlag(1);
        VoDov::SetUseHardwareRendering(0);
        VoDov::SetScreenMode(64, 48, 32, 0);
        const bool up = VoDov::StartGraphicsSystem() == 0;
        // Graph loads need no fonts: the default font the start made goes,
        // so that nothing of it is left at exit.
        VoDov::ReinitializeFonts(1);
        return up;
    }();
    if (!started || size < 6) return 0;
    const int count = data[0] % 17, across = data[1] % 9, down = data[2] % 9;
    const int cellWidth = data[3], cellHeight = data[4], mirror = data[5] & 1;
    const uint8_t* image = data + 6;
    const size_t imageSize = size - 6;
    const int graph = VoDov::GraphFromImageMemory(image, imageSize, nullptr, 0, 1, mirror);
    if (graph != -1) {
        VoDov::ReloadGraphFromMemory(image, imageSize, graph, nullptr, 0, 1, !mirror);
        VoDov::DeleteGraphHandle(graph);
    }
    int handles[16];
    if (VoDov::CreateDivGraphsFromImageMemory(image, imageSize, count, across, down, cellWidth, cellHeight, handles, 1,
                                              mirror, nullptr, 0) == 0)
        for (int i = 0; i < count; ++i) VoDov::DeleteGraphHandle(handles[i]);
    return 0;
}
