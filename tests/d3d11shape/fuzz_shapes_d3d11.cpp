// Drives the shape draws of the graphics core with Direct3D 11 active (the
// stand-in, offscreen): arbitrary geometry up to 2^30, radii up to 2^20,
// clip rectangles, blend modes and draw brightness. No call may run long.
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "tests/fuzz/D3D11FuzzStart.h"
#include "tests/fuzz/ShapeFuzzReader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using ShapeFuzz::Reader;
using ShapeFuzz::kModes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        const bool up = StartFuzzD3D11Graphics(u"ShapesD3D11Fuzz");
        VoDov::ReinitializeFonts(1);
        return up;
    }();
    if (!started) return 0;
    Reader r{data, size};
    using namespace VoDov;
    const int left = r.U8() % 40, top = r.U8() % 30;
    SetDrawClipRect(left, top, left + 1 + r.U8() % 64, top + 1 + r.U8() % 48);
    SetDrawBlendState(kModes[r.U8() % 8], r.U8());
    SetDrawBrightRGB(r.U8(), r.U8(), r.U8());
    const int calls = 1 + r.U8() % 4;
    for (int i = 0; i < calls; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const uint8_t kind = r.U8() % 8;
        const uint32_t colour = r.U32() & 0xFFFFFF;
        switch (kind) {
        case 0: DrawLineSegment(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour, 1); break;
        case 1: DrawFilledRect(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour); break;
        case 2: DrawRectOutline(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour); break;
        case 3: {
            const int x1 = r.Coord(1 << 30), y1 = r.Coord(1 << 30), x2 = r.Coord(1 << 30), y2 = r.Coord(1 << 30);
            const int x3 = r.Coord(1 << 30), y3 = r.Coord(1 << 30);
            GraphicsDrawState.cullMode = r.U8() % 3;
            DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, r.U8() & 1);
            GraphicsDrawState.cullMode = 0;
            break;
        }
        case 4: {
            const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), radius = r.Coord(1 << 20);
            const uint8_t flags = r.U8();
            DrawCircleShape(x, y, radius, colour, flags & 1, 1 + (flags >> 1) % 10);
            break;
        }
        case 5: {
            const int x = r.Coord(1 << 30), y = r.Coord(1 << 30), rx = r.Coord(1 << 20), ry = r.Coord(1 << 20);
            const uint8_t flags = r.U8();
            DrawEllipse(x, y, rx, ry, colour, flags & 1, 1 + (flags >> 1) % 10);
            break;
        }
        case 6: DrawThickLine(r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), r.Coord(1 << 30), colour, 2 + r.U8() % 6); break;
        default: FlushPendingDraws(); break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
            std::fprintf(stderr, "shape %d ran longer than 5 s\n", kind);
            std::abort();
        }
    }
    FlushPendingDraws();
    SetDrawClipRect(0, 0, 64, 48);
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    Platform::FinishD3D11Work();
    return 0;
}

// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it. Then
// each kind of shape is drawn once in each blend mode, so that the GL driver
// compiles its programs for them here rather than during the first inputs
// that use them (seconds each on the software rasteriser).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzD3D11Environment();
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    using namespace VoDov;
    for (int mode : kModes) {
        SetDrawBlendState(mode, 128);
        DrawLineSegment(1, 1, 20, 9, 0x808080, 1);
        DrawFilledRect(2, 2, 9, 9, 0x808080);
        DrawRectOutline(2, 2, 9, 9, 0x808080);
        DrawTriangleShape(1, 1, 20, 3, 5, 20, 0x808080, 1);
        DrawTriangleShape(1, 1, 20, 3, 5, 20, 0x808080, 0);
        DrawCircleShape(20, 20, 6, 0x808080, 1, 1);
        DrawCircleShape(20, 20, 6, 0x808080, 0, 1);
        DrawCircleShape(20, 20, 6, 0x808080, 0, 3);
        DrawEllipse(20, 20, 8, 5, 0x808080, 1, 1);
        DrawEllipse(20, 20, 8, 5, 0x808080, 0, 1);
        DrawEllipse(20, 20, 8, 5, 0x808080, 0, 4);
        DrawThickLine(1, 1, 30, 20, 0x808080, 4);
        FlushPendingDraws();
    }
    SetDrawBlendState(0, 255);
    Platform::FinishD3D11Work();
    return 0;
}
