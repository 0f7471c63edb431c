// Video frame conversion against the model, and the plane splits.
#include "FilterReference.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace VoDov;
using FilterRef::Img;
using FilterRef::Layout;

namespace {

// The halves are rounded down before multiplying, which matters for odd sizes. At 13x7, Nv12 needs
// 91 + 13 * 3 = 130 bytes and Yv12 needs 91 + 2 * 6 * 3 = 127. At 22x1 both have no chroma bytes
// at all.
size_t FrameBytes(Layout layout, int w, int h) {
    switch (layout) {
    case Layout::Nv11: return size_t(w) * h + size_t(w / 2) * h;
    case Layout::Nv12: return size_t(w) * h + size_t(w) * (h / 2);
    case Layout::Yv12: return size_t(w) * h + 2 * size_t(w / 2) * (h / 2);
    default: return size_t(w) * 2 * h;
    }
}

using Decoder = int (*)(const uint8_t*, int, int, BASEIMAGE*);

TEST(Video, EveryLayoutMatchesTheModelOnOddSizes) {
    struct Case {
        Layout layout;
        Decoder decode;
    } cases[] = {{Layout::Nv11, DecodeNv11FrameToXrgb}, {Layout::Nv12, DecodeNv12FrameToXrgb},
                 {Layout::Yv12, DecodeYv12FrameToXrgb}, {Layout::Yuy2, DecodeYuy2FrameToXrgb},
                 {Layout::Uyvy, DecodeUyvyFrameToXrgb}, {Layout::Yvyu, DecodeYvyuFrameToXrgb}};
    std::mt19937 random(21);
    StartBaseImageSystem();
    for (const Case& c : cases)
        for (auto [w, h] : {std::pair{16, 8}, std::pair{13, 7}, std::pair{3, 5}, std::pair{22, 1}}) {
            // The frame exactly as large as its layout needs: an overrun is a sanitizer report.
            std::vector<uint8_t> frame(FrameBytes(c.layout, w, h));
            for (auto& b : frame) b = uint8_t(random());
            BASEIMAGE image{};
            ASSERT_EQ(CreateXRGB8BaseImage(w, h, &image), 0);
            Img expected(w, h);
            // Both images get the same fill, so a pixel the model leaves alone must also be left
            // alone by the decoder.
            for (auto& b : expected.p) b = 0x5A;
            for (int y = 0; y < h; ++y) std::memset(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, 0x5A, w * 4);
            ASSERT_EQ(c.decode(frame.data(), w, h, &image), 0);
            FilterRef::DecodeFrame(c.layout, frame, w, h, expected);
            // Rows are compared one at a time and only over their w * 4 pixel bytes; padding up to
            // the pitch is not checked.
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, expected.at(0, y), w * 4), 0)
                    << int(c.layout) << " " << w << "x" << h << " row " << y;
            FreeImageBuffer(&image);
        }
}

// Fixed results that do not rest on the model. Chroma 128 is neutral and gives plain grey levels.
// In the last case v = 255 pushes red past 255, where it is clamped, lowers green to 37 and leaves
// blue at 128.
TEST(Video, KnownColours) {
    struct Case {
        uint8_t y, u, v;
        uint8_t b, g, r;
    } cases[] = {{255, 128, 128, 255, 255, 255}, {0, 128, 128, 0, 0, 0}, {128, 128, 255, 128, 37, 255}};
    for (const Case& c : cases) {
        // One YUY2 group, Y0 U Y1 V: two pixels sharing one chroma pair, so both must come out the
        // same.
        const uint8_t frame[4] = {c.y, c.u, c.y, c.v};
        uint8_t pixels[8] = {};
        BASEIMAGE image{};
        InitColorFormatXRGB8(&image.Format);
        // The image borrows the stack array, so it must not go to FreeImageBuffer.
        image.Width = 2, image.Height = 1, image.Pitch = 8, image.Pixels = pixels;
        DecodeYuy2FrameToXrgb(frame, 2, 1, &image);
        const uint8_t want[8] = {c.b, c.g, c.r, 255, c.b, c.g, c.r, 255};
        EXPECT_EQ(std::memcmp(pixels, want, 8), 0) << int(c.y) << "," << int(c.u) << "," << int(c.v);
    }
}

TEST(Video, PlaneSplits) {
    const int w = 6, h = 4;
    std::vector<uint8_t> packed(w * 2 * h);
    // Each byte equals its index. The 48 values stay below the 0xEE fill, so an output byte never
    // written cannot pass for a copied one.
    for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i);
    std::vector<uint8_t> y(w * h, 0xEE), uv(w * h, 0xEE);
    ASSERT_EQ(SplitUyvyFramePlanes(packed.data(), w, h, y.data(), uv.data()), 0);
    // UYVY groups: U, Y0, V, Y1.
    EXPECT_EQ(y[0], 1);
    EXPECT_EQ(y[1], 3);
    EXPECT_EQ(uv[0], 0);
    EXPECT_EQ(uv[1], 2);
    // The last luma sample: y[23] must come from packed[47], the final byte of the frame.
    EXPECT_EQ(y[w * 3 + 5], packed[w * 2 * 3 + 11]);

    std::vector<uint8_t> yv12(w * h + 2 * (w / 2) * (h / 2));
    for (size_t i = 0; i < yv12.size(); ++i) yv12[i] = uint8_t(i);
    std::vector<uint8_t> uv2(w * (h / 2), 0xEE);
    ASSERT_EQ(SplitYv12FramePlanes(yv12.data(), w, h, y.data(), uv2.data()), 0);
    // V comes before U in the frame: V starts at 24 and U at 24 + 3 * 2 = 30.
    const size_t vAt = w * h, uAt = vAt + (w / 2) * (h / 2);
    EXPECT_EQ(uv2[0], yv12[uAt]);  // U first
    EXPECT_EQ(uv2[1], yv12[vAt]);
    // The last U sample, in the second chroma row: uv2[10] must equal yv12[35], the frame's final
    // byte.
    EXPECT_EQ(uv2[w + 4], yv12[uAt + w / 2 + 2]);
    EXPECT_EQ(y[w * h - 1], yv12[w * h - 1]);
}

}  // namespace
