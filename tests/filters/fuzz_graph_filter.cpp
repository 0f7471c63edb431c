// Filter codes, rectangles and parameters from bytes through the filter
// entries on small graphs. Input: code, x1, y1, x2, y2, destination x, y
// (signed bytes), then parameters of three bytes each: a kind (0 an
// integer, 1 a real, 2 one of the graphs) and a 16-bit value.
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Turns one fuzzer input into a filter code, a rectangle, a destination and a parameter list, and
// hands that same set to three filter entries in turn. The graphs are made on the first call and
// kept for the whole run, so the pixels an input meets can depend on the inputs before it.
int graphs[4] = {-1, -1, -1, -1};

int MakeGraph(int width, int height) {
    VoDov::GraphCreateParams params;
    VoDov::InitGraphParamsExplicit(&params, 32, 1, 0);
    return VoDov::MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs once. If the graphics system does not start, started stays false
    // and later inputs return at once.
    static const bool started = [] {
        VoDov::StartBaseImageSystem();
        VoDov::StoreWindowModeFlag(1);
        VoDov::SetUseHardwareRendering(0);
        VoDov::SetScreenMode(64, 48, 32, 0);
        if (VoDov::StartGraphicsSystem() != 0) return false;
        const int sizes[4][2] = {{12, 9}, {7, 5}, {6, 9}, {3, 9}};
        for (int i = 0; i < 4; ++i) {
            graphs[i] = MakeGraph(sizes[i][0], sizes[i][1]);
            VoDov::FillGraphWithColor(graphs[i], 40 * i, 255 - 30 * i, 90, 200);
        }
        return true;
    }();
    if (!started || size < 7) return 0;
    const int code = static_cast<int8_t>(data[0]);
    const int x1 = static_cast<int8_t>(data[1]), y1 = static_cast<int8_t>(data[2]);
    const int x2 = static_cast<int8_t>(data[3]), y2 = static_cast<int8_t>(data[4]);
    const int destX = static_cast<int8_t>(data[5]), destY = static_cast<int8_t>(data[6]);
    std::vector<VoDov::GraphFilterArg> args;
    for (size_t at = 7; at + 3 <= size && args.size() < 16; at += 3) {
        // Low byte first, then the sign is taken from bit 15: 40 00 gives 64 and, as a real, 1.0;
        // FF FF gives -1.
        const int value = static_cast<int16_t>(data[at + 1] | data[at + 2] << 8);
        switch (data[at] % 3) {
        case 0: args.emplace_back(value); break;
        case 1: args.emplace_back(value / 64.0); break;
        // The mask keeps the remainder from going negative: -1 becomes 32767 and picks graph 3.
        default: args.emplace_back(graphs[(value & 0x7FFF) % 4]); break;
        }
    }
    const VoDov::GraphFilterArgs list(args.data(), static_cast<int>(args.size()));
    VoDov::ApplyGraphFilter(graphs[0], code, list);
    VoDov::ApplyGraphFilterRectToOther(graphs[0], graphs[1], x1, y1, x2, y2, destX, destY, code, list);
    VoDov::ApplyGraphFilterRectToOther(graphs[1], -2, x1, y1, x2, y2, destX, destY, code, list);
    // The byte behind x1 serves here unsigned as well: 0xF0 is 240 in this place and -16 as x1.
    VoDov::RunGraphFilterOrBlend(1, graphs[0], graphs[1], graphs[0], data[1], code, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0,
                                 destX, destY, list);
    return 0;
}
