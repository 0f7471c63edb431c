// The free-quadrangle draw against the 1:1 blit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"

using namespace RenderTest;
using Platform::RECT;
using VoDov::MemImgQuadCorners;

namespace {

// Width and height differ, so swapped axes cannot go unnoticed.
constexpr int kW = 7, kH = 5;

// Holds the destination, a random source and a copy of the source that is already mirrored. The
// quadrangle draw flips the source through its corners, while the plain blit uses the mirrored
// copy, so both should give the same picture.
struct Scene {
    Image dst, src, mirrored;
    std::vector<uint8_t> start;
    Scene(int ct, int kind, std::mt19937* rng, bool flipX, bool flipY) {
        dst.Make(20, 16, ct, 0, 0, 2, 2);
        src.Make(kW, kH, ct, kind == RenderRef::Palette, kind == RenderRef::Alpha, 0, 1);
        mirrored.Make(kW, kH, ct, kind == RenderRef::Palette, kind == RenderRef::Alpha);
        for (Image* img : {&dst, &src}) {
            std::vector<uint8_t> b = img->Bytes();
            for (uint8_t& x : b) x = static_cast<uint8_t>((*rng)());
            std::memcpy(img->whole.Pixels, b.data(), b.size());
        }
        // The mirrored image stores the same indices, so it needs the same palette to give the
        // same colours.
        if (kind == RenderRef::Palette) {
            for (int i = 0; i < 512; ++i) src.Palette()[i] = (*rng)();
            std::memcpy(mirrored.Palette(), src.Palette(), 2048);
        }
        // Both images share one key, taken from the source's pixel (2, 2), so the transparent flag
        // skips matching pixels in both and at least one texel matches.
        for (Image* img : {&src, &mirrored}) {
            img->base()->UseTransColor = 1;
            img->base()->TransColor = src.Get(2, 2);
        }
        // With flipX, texel 0 goes to column 7 - 1 - 0 = 6.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) mirrored.Set(flipX ? kW - 1 - x : x, flipY ? kH - 1 - y : y, src.Get(x, y));
        start = dst.Bytes();
    }
    void Reset() { std::memcpy(dst.whole.Pixels, start.data(), start.size()); }
};

// Corners are numbered top left, top right, bottom left, bottom right, with the right and bottom
// ones at x + kW and y + kH.
MemImgQuadCorners Corners(int x, int y, bool flipX, bool flipY) {
    int px[4] = {x, x + kW, x, x + kW}, py[4] = {y, y, y + kH, y + kH};
    MemImgQuadCorners q;
    for (int i = 0; i < 4; ++i) {
        // Bit 0 of the index selects left or right and bit 1 top or bottom. With flipX, corner 0
        // takes position 1, which is (x + kW, y); with both flips it takes position 3.
        const int j = (flipX ? i ^ 1 : i) ^ (flipY ? 2 : 0);
        q.xy[2 * i] = px[j];
        q.xy[2 * i + 1] = py[j];
    }
    return q;
}

// Opaque sources only: both triangles draw the diagonal, so a translucent
// pixel there is blended twice.
TEST(Transform, AxisAlignedEqualsTheBlitAndSwapsMirror) {
    std::mt19937 rng(21102);
    for (int ct = 0; ct < 2; ++ct)
        for (int kind : {RenderRef::Plain, RenderRef::Palette})
            for (int flip = 0; flip < 4; ++flip)
                for (int trans = 0; trans < 2; ++trans) {
                    const bool fx = flip & 1, fy = flip & 2;
                    SCOPED_TRACE(testing::Message() << "ct " << ct << " kind " << kind << " flip " << flip);
                    Scene s(ct, kind, &rng, fx, fy);
                    // Non-negative corners: int(.) truncates toward zero, which moves
                    // the texel plane of a corner left of or above row 0.
                    const int x = static_cast<int>(rng() % 15), y = static_cast<int>(rng() % 13);
                    // With x up to 14 and y up to 12 the image can cross each side of this
                    // rectangle, so clipping is compared as well.
                    const RECT clip{2, 1, 18, 15};
                    SetState(0, 0, 0xFFFFFF, clip);
                    const MemImgQuadCorners q = Corners(x, y, fx, fy);
                    EXPECT_EQ(VoDov::MemImg_DrawTransform(s.dst.get(), s.src.get(), &q, trans, nullptr), 0);
                    // The same destination serves both draws, so the result is copied out before
                    // Reset.
                    const std::vector<uint8_t> got = s.dst.Bytes();
                    s.Reset();
                    // A mirrored axis starts one pixel further on: the corner that
                    // carries texel 0 lies on the far edge. Mirrored top to bottom,
                    // the image's last line falls on the bottom vertex's line, which
                    // no triangle draws.
                    RECT basicClip = clip;
                    if (fy) basicClip.bottom = std::min(clip.bottom, y + kH);
                    SetState(0, 0, 0xFFFFFF, basicClip);
                    VoDov::MemImg_DrawBasic(s.dst.get(), s.mirrored.get(), x + (fx ? 1 : 0), y + (fy ? 1 : 0), trans,
                                            nullptr);
                    const std::vector<uint8_t> want = s.dst.Bytes();
                    size_t i = 0;
                    while (i < got.size() && got[i] == want[i]) ++i;
                    // The streamed message is evaluated only on failure, so got[i] is not read
                    // when i equals the size.
                    EXPECT_EQ(i, got.size()) << "trans " << trans << " first difference at byte " << i << " got "
                                             << int(got[i]) << " want " << int(want[i]);
                }
}

TEST(Transform, DegenerateOrOutsideDrawsNothing) {
    std::mt19937 rng(5);
    Scene s(1, RenderRef::Plain, &rng, false, false);
    SetState(0, 0, 0xFFFFFF, RECT{0, 0, 20, 16});
    const MemImgQuadCorners point{{5, 5, 5, 5, 5, 5, 5, 5}};
    VoDov::MemImg_DrawTransform(s.dst.get(), s.src.get(), &point, 0, nullptr);
    EXPECT_EQ(s.dst.Bytes(), s.start);
    // These lie right of, left of, above and below the 20 x 16 view. Nothing may be drawn, so no
    // Reset is needed in between.
    for (const MemImgQuadCorners& q : {Corners(30, 2, false, false), Corners(-15, 3, true, false),
                                       Corners(2, -12, false, true), Corners(4, 21, false, false)}) {
        VoDov::MemImg_DrawTransform(s.dst.get(), s.src.get(), &q, 0, nullptr);
        EXPECT_EQ(s.dst.Bytes(), s.start);
    }
    // The corner record is left as it was.
    const MemImgQuadCorners q = Corners(3, 3, true, true), copy = q;
    VoDov::MemImg_DrawTransform(s.dst.get(), s.src.get(), &q, 0, nullptr);
    EXPECT_EQ(std::memcmp(&q, &copy, sizeof q), 0);
    EXPECT_NE(s.dst.Bytes(), s.start);
}

}  // namespace
