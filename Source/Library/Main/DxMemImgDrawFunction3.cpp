// Solid-colour kernels of the software renderer: the colour preparation shared
// by every solid-colour kernel, and the filled box.
#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxNoCoverage.h"

namespace VoDov {

namespace MemImgDrawCore {

int PrepareSolid(SolidState* st, int colorType, uint32_t colour, SolidTint tintRule) {
    if (colorType != 0 && colorType != 1) return -1;
    int mode = MemImgBlendMode;
    const uint32_t p = static_cast<uint32_t>(MemImgBlendParam) & 0xFF;
    if (mode == 1 && p == 255) mode = 0;
    if (BlendModeIndex(mode) < 0) return -1;
    if (p == 0 && (mode == 1 || mode == 2 || mode == 3)) return -1;

    // A 16-bit colour is one R5G6B5 word; its red field indexes a 256-entry row.
    if (colorType == 0) colour &= 0xFFFF;
    const int* shift = colorType == 1 ? Layout<1>::Shift : Layout<0>::Shift;
    const uint32_t* max = colorType == 1 ? Layout<1>::Max : Layout<0>::Max;
    const uint32_t bright[3] = {(MemImgDrawBright >> 16) & 0xFF, (MemImgDrawBright >> 8) & 0xFF,
                                MemImgDrawBright & 0xFF};
    const bool tint = !IsDrawBrightWhite();
    uint32_t prepared = colorType == 1 ? colour & 0xFF000000u : 0;
    uint32_t term = 0;
    for (int i = 0; i < 3; ++i) {
        uint32_t c = (colour >> shift[i]) & max[i];
        // The shift rule is not a division by 255: 255 under 255 gives 254.
        if (tintRule == SolidTint::ScaleTable) c = ScaleTable[bright[i]][c];
        else if (tint) c = c * bright[i] >> 8;
        st->C[i] = c;
        prepared |= c << shift[i];
        term |= static_cast<uint32_t>(ScaleTable[p][c]) << shift[i];
    }
    st->Colour = prepared;
    st->Term = term;
    st->Param = p;
    st->SignedRow = SignedScaleTable[p] + 255;
    return mode;
}

}  // namespace MemImgDrawCore

using namespace MemImgDrawCore;

namespace {

struct BoxArgs {
    SolidState State;
    uint8_t* Dest;
    ptrdiff_t Pitch;
    int Width;
    int Height;
};

using BoxFn = void (*)(const BoxArgs&);

template <int ColorType, int Mode>
DX_NO_COVERAGE void FillBoxLoop(const BoxArgs& a) {
    constexpr int db = Layout<ColorType>::PixelBytes;
    uint8_t* row = a.Dest;
    for (int y = 0; y < a.Height; ++y, row += a.Pitch) {
        uint8_t* dp = row;
        for (int x = 0; x < a.Width; ++x, dp += db) SolidPixel<ColorType, Mode>(dp, a.State);
    }
}

// Index = colour type x 7 + mode index.
template <size_t... I>
constexpr std::array<BoxFn, sizeof...(I)> MakeBoxTable(std::index_sequence<I...>) {
    return {&FillBoxLoop<static_cast<int>(I / 7), kBlendModes[I % 7]>...};
}
constexpr auto kFillBoxLoops = MakeBoxTable(std::make_index_sequence<14>());

}  // namespace

void MemImg_DrawFillBox(MEMIMG* destination, const Platform::RECT* rect, uint32_t colour) {
    if (destination == nullptr || destination->Base == nullptr) return;
    const MemImgBase* base = destination->Base;
    if (base->UsePalette == 1 || base->UseAlpha == 1) return;
    Platform::RECT r = rect == nullptr
                           ? Platform::RECT{0, 0, destination->Width, destination->Height}
                           : Platform::RECT{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom),
                                            std::max(rect->left, rect->right), std::max(rect->top, rect->bottom)};
    // Every write stays inside the destination, whatever the clip rectangle holds.
    Platform::RECT clip = MemImgClipRect;
    const Platform::RECT bounds{0, 0, destination->Width, destination->Height};
    ClipRectByRect(&clip, &bounds);
    ClipRectByRect(&r, &clip);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    const int colorType = base->ColorType;
    if (colorType != 0 && colorType != 1) return;
    if (base->Format == nullptr || base->Format->BytesPerPixel != (colorType == 1 ? 4 : 2)) return;
    BoxArgs a{};
    const int mode = PrepareSolid(&a.State, colorType, colour);
    if (mode < 0) return;
    const int db = colorType == 1 ? 4 : 2;
    a.Dest = destination->Pixels + static_cast<ptrdiff_t>(r.top) * base->Pitch + static_cast<ptrdiff_t>(r.left) * db;
    a.Pitch = base->Pitch;
    a.Width = w;
    a.Height = h;
    kFillBoxLoops[static_cast<size_t>(colorType) * 7 + BlendModeIndex(mode)](a);
}

}  // namespace VoDov
