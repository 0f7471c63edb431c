// Drives the mask screen with Direct3D 11 active (the stand-in, offscreen):
// mask-screen sizes, mask stamps at any position and clip, fills, switching
// the mask on and off, and masked draws, all from the input bytes.
#include "MaskSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "tests/fuzz/D3D11FuzzStart.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t U8() { return n > 0 ? (--n, *p++) : 0; }
    int32_t Coord() {
        const uint8_t sel = U8();
        const int32_t v = int32_t(uint32_t(U8()) << 8 | U8());
        if (sel % 8 == 0) return sel & 1 ? -v * 4096 : v * 4096;  // far away
        return v % 120 - 24;
    }
};

int pattern = -1, solid = -1, graph = -1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        const bool up = StartFuzzD3D11Graphics(u"MaskD3D11Fuzz");
        RenderTest::MaskFiles files;
        pattern = VoDov::LoadMaskImage(files.pattern.c_str());
        solid = VoDov::LoadMaskImage(files.solid.c_str());
        graph = VoDov::CreateDrawableGraph(96, 80, 0);
        return up && pattern >= 0 && solid >= 0;
    }();
    if (!started) return 0;
    using namespace VoDov;
    Reader r{data, size};
    SetDrawTargetScreen(-2);
    SetDrawClipRect(0, 0, 64, 48);
    if (CreateMaskLayer() != 0) return 0;
    for (int step = 0; step < 24 && r.n > 0; ++step) {
        switch (r.U8() % 10) {
        case 0: CreateMaskScreenBuffers(1, 1 + r.U8() % 160, 1 + r.U8() % 120); break;
        case 1: DrawMaskHandle(r.Coord(), r.Coord(), r.U8() & 1 ? pattern : solid, r.U8() % 4); break;
        case 2: FillMaskLayer(r.U8() & 1); break;
        case 3: SetMaskScreenEnabled(r.U8() & 1); break;
        case 4: {
            const int left = r.Coord(), top = r.Coord();
            SetDrawClipRect(left, top, left + r.U8(), top + r.U8());
            break;
        }
        case 5: SetDrawTargetScreen(r.U8() & 1 ? graph : -2); break;
        case 6: SetDrawBlendState(r.U8() % 3, r.U8()); break;
        case 7: {
            const int x = r.Coord(), y = r.Coord();
            DrawFilledRect(x, y, x + r.U8(), y + r.U8(), 0x00FF8040);
            break;
        }
        case 8: {
            const int left = r.Coord(), top = r.Coord(), right = r.Coord(), bottom = r.Coord();
            BeginMaskedDraw(left, top, right, bottom);
            DrawCircleShape(r.Coord(), r.Coord(), r.U8() % 40, 0x004080FF, 1);
            EndMaskedDraw(left, top, right, bottom);
            break;
        }
        default: FlushPendingDraws(); break;
        }
    }
    FlushPendingDraws();
    SetDrawBlendState(0, 255);
    DeleteMaskLayer();
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    Platform::FinishD3D11Work();
    return 0;
}

// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it. Then
// inputs that stamp, fill and draw with the mask on and off, on the screen and
// on the graph, in each blend mode, so that the GL driver compiles its
// programs for them here rather than during the first inputs that use them
// (seconds each on the software rasteriser).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzD3D11Environment();
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    for (uint8_t target : {0, 1})
        for (uint8_t mode : {0, 1, 2}) {
            const uint8_t input[] = {
                5, target, 6, mode, 128, 3, 1, 2, 1,                       // target, blend, mask on, fill
                1, 1, 0, 30, 1, 0, 30, 1, mode,                            // a pattern stamp
                1, 1, 0, 40, 1, 0, 40, 0, uint8_t(mode + 1),               // a solid stamp
                7, 1, 0, 30, 1, 0, 30, 20, 20,                             // a rectangle through the mask
                8, 1, 0, 24, 1, 0, 24, 1, 0, 80, 1, 0, 70, 1, 0, 50, 1, 0, 50, 10,  // a masked circle
                3, 0, 7, 1, 0, 30, 1, 0, 30, 20, 20,                       // mask off, a rectangle
                0, 60, 40, 9};                                             // new mask buffers, flush
            LLVMFuzzerTestOneInput(input, sizeof input);
        }
    return 0;
}
