// Solid-colour pixel operations and the filled box.
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImgDraw.h"

using namespace RenderTest;

namespace {

// One solid-colour pixel over d.
uint32_t Solid(int ct, uint32_t d, uint32_t colour, int mode, int p, uint32_t bright = 0xFFFFFF) {
    Image img;
    // The border of 1 makes this pixel the middle of a 3 x 3 image, and the default clip rectangle
    // of SetState leaves it in reach. The null rectangle passed below stands for the whole view.
    img.Make(1, 1, ct, 0, 0, 0, 1);
    img.Set(0, 0, d);
    SetState(mode, p, bright);
    VoDov::MemImg_DrawFillBox(img.get(), nullptr, colour);
    return img.Get(0, 0);
}

}  // namespace

TEST(SolidPixel, Cases) {
    struct Case {
        const char* what;
        int ct;
        // The pixel is written and read back with all its bytes, so for 32-bit rows the fate of
        // byte 3 is part of the expectation.
        uint32_t d, colour;
        int mode, p;
        uint32_t bright, expected;
    };
    // The alpha rows divide by 256 and drop the fraction: 255 at 254 over 0 gives 255 * 254 / 256
    // = 253, and 31 gives 30. Add and subtract let channels affect each other. Red 200 + 100
    // saturates at 255 and leaves 1 in byte 3, while 10 + 10 leaves 0 there; the destination's own
    // 9 is lost in both rows. Green 5 - 4 is expected as 0 when blue 10 - 20 borrows, and as 1
    // when blue 30 - 20 does not.
    const Case cases[] = {
        {"alpha at 255 stores the whole colour", 1, 0x11223344, 0xAB010203, 1, 255, 0xFFFFFF, 0xAB010203},
        {"alpha at 0 draws nothing", 1, 0x11223344, 0xAB010203, 1, 0, 0xFFFFFF, 0x11223344},
        {"add at 0 draws nothing", 1, 0x11223344, 0x00FFFFFF, 2, 0, 0xFFFFFF, 0x11223344},
        {"subtract at 0 draws nothing", 1, 0x11223344, 0x00FFFFFF, 3, 0, 0xFFFFFF, 0x11223344},
        {"inverted at 0 keeps the pixel", 1, 0x11223344, 0x00FFFFFF, 10, 0, 0xFFFFFF, 0x11223344},
        {"weighted multiply at 0 keeps the pixel", 0, 0x1234, 0x0000, 11, 0, 0xFFFFFF, 0x1234},
        {"32-bit alpha 255 over 0 at 254", 1, 0, Rgb32(255, 0, 0), 1, 254, 0xFFFFFF, Rgb32(253, 0, 0)},
        {"16-bit alpha 31 over 0 at 254", 0, 0, Rgb16(31, 0, 0), 1, 254, 0xFFFFFF, Rgb16(30, 0, 0)},
        {"32-bit inverted 0 over 0 at 255", 1, 0, 0, 10, 255, 0xFFFFFF, Rgb32(254, 254, 254)},
        {"16-bit inverted 0 over 0 at 255", 0, 0, 0, 10, 255, 0xFFFFFF, Rgb16(31, 63, 31)},
        {"32-bit multiply by white", 1, Rgb32(255, 255, 255, 7), 0xFFFFFF, 4, 0, 0xFFFFFF, Rgb32(254, 254, 254, 7)},
        {"16-bit multiply by white", 0, 0xFFFF, 0xFFFF, 4, 99, 0xFFFFFF, Rgb16(30, 62, 30)},
        {"32-bit add carries", 1, Rgb32(200, 1, 200, 9), Rgb32(100, 1, 100), 2, 255, 0xFFFFFF, Rgb32(255, 1, 255, 1)},
        {"32-bit add without red carry", 1, Rgb32(10, 1, 200, 9), Rgb32(10, 1, 100), 2, 255, 0xFFFFFF,
         Rgb32(20, 1, 255, 0)},
        {"32-bit subtract, blue borrows", 1, Rgb32(0, 5, 10, 9), Rgb32(0, 4, 20), 3, 255, 0xFFFFFF, Rgb32(1, 0, 0)},
        {"32-bit subtract, blue kept", 1, Rgb32(0, 5, 30, 9), Rgb32(0, 4, 20), 3, 255, 0xFFFFFF, Rgb32(1, 1, 10)},
        // Green's carry sets red's lowest bit.
        {"16-bit add green even", 0, Rgb16(0, 40, 0), Rgb16(0, 40, 0), 2, 255, 0xFFFFFF, Rgb16(1, 62, 0)},
        {"16-bit add green odd", 0, Rgb16(0, 41, 0), Rgb16(0, 40, 0), 2, 255, 0xFFFFFF, Rgb16(1, 63, 0)},
        {"16-bit add green by blue carry", 0, Rgb16(0, 40, 20), Rgb16(0, 40, 20), 2, 255, 0xFFFFFF, Rgb16(1, 63, 31)},
        {"16-bit add red", 0, Rgb16(20, 0, 0), Rgb16(20, 0, 0), 2, 255, 0xFFFFFF, Rgb16(31, 0, 0)},
        {"16-bit subtract green is even", 0, Rgb16(3, 41, 5), Rgb16(1, 2, 1), 3, 255, 0xFFFFFF, Rgb16(3, 38, 4)},
        {"tint changes every channel", 1, 0, Rgb32(255, 255, 255), 0, 0, 0xFFFFFE, Rgb32(254, 254, 253)},
        {"white changes nothing", 1, 0, Rgb32(255, 255, 255, 3), 0, 0, 0x12FFFFFF, Rgb32(255, 255, 255, 3)},
        {"mode 5 draws nothing", 1, 0x11223344, 0, 5, 128, 0xFFFFFF, 0x11223344},
        {"mode 9 draws nothing", 0, 0x1234, 0, 9, 128, 0xFFFFFF, 0x1234},
        {"mode 12 draws nothing", 1, 0x11223344, 0, 12, 128, 0xFFFFFF, 0x11223344},
        {"16-bit colour bits above the word are ignored", 0, 0, 0xFFFF0000u | Rgb16(1, 2, 3), 0, 0, 0x808080,
         Rgb16(0, 1, 1)},
    };
    // In the tint rows one channel below 255 is enough to scale all three: 0xFFFFFE turns 255 into
    // 254 in red and green and 253 in blue. The top byte of the brightness does not count, so
    // 0x12FFFFFF still copies the colour whole.
    for (const Case& c : cases) EXPECT_EQ(Solid(c.ct, c.d, c.colour, c.mode, c.p, c.bright), c.expected) << c.what;
}

TEST(SolidPixel, MultiplyIgnoresTheParameter) {
    // Parameter 0 is in the list because the alpha, add and subtract modes draw nothing there. The
    // channels work out as 100 * 128 / 256 = 50, 200 * 64 / 256 = 50 and 50 * 255 / 256 = 49, and
    // byte 3 keeps the destination's 4.
    for (int p : {0, 1, 128, 255})
        EXPECT_EQ(Solid(1, Rgb32(100, 200, 50, 4), Rgb32(128, 64, 255), 4, p), Rgb32(50, 50, 49, 4)) << p;
}

namespace {

struct BoxFixture : ::testing::Test {
    Image img;
    void SetUp() override {
        // The border of 2 and the 3 extra bytes ask for a pitch of 12 * 4 + 3 = 51, so rows do not
        // start on multiples of the pixel size.
        img.Make(8, 6, 1, 0, 0, 3, 2);
        // Black with byte 3 set differs both from the fill colour and from the zeroed border.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) img.Set(x, y, 0x01000000);
    }
    // Rows of '#' for filled pixels.
    std::string Map() const {
        std::string s;
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) s += img.Get(x, y) == 0x01000000 ? '.' : '#';
            s += '\n';
        }
        return s;
    }
};

}  // namespace

TEST_F(BoxFixture, CoversExclusiveEdgesInEitherOrder) {
    SetState(0, 0, 0xFFFFFF, {0, 0, 8, 6});
    // Left and right are reversed. The fill covers columns 2 to 5 and rows 1 to 3, so after
    // ordering, the right and bottom edges stay exclusive.
    const Platform::RECT r{6, 1, 2, 4};
    const std::vector<uint8_t> guard = img.Bytes();
    VoDov::MemImg_DrawFillBox(img.get(), &r, 0x00FF0000);
    EXPECT_EQ(Map(), "........\n..####..\n..####..\n..####..\n........\n........\n");
    EXPECT_EQ(r.left, 6);  // the caller's rectangle is not changed
}

TEST_F(BoxFixture, ClipsAndNull) {
    // The box is larger than the view on all sides, so the clip rectangle alone decides the
    // result: columns 1 to 4 and rows 2 and 3.
    SetState(0, 0, 0xFFFFFF, {1, 2, 5, 4});
    const Platform::RECT big{-50, -50, 50, 50};
    VoDov::MemImg_DrawFillBox(img.get(), &big, 0x00FF0000);
    EXPECT_EQ(Map(), "........\n........\n.####...\n.####...\n........\n........\n");
    SetState(0, 0, 0xFFFFFF, {-10, -10, 100, 100});  // reaches outside the view
    const std::vector<uint8_t> before = img.Bytes();
    VoDov::MemImg_DrawFillBox(img.get(), nullptr, 0x00FF0000);
    EXPECT_EQ(Map(), "########\n########\n########\n########\n########\n########\n");
    // The border around the view is untouched.
    std::vector<uint8_t> after = img.Bytes();
    // Putting the old pixels back into the copy leaves only border and pitch padding bytes able to
    // differ from the earlier state.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) std::memcpy(after.data() + img.Offset(x, y), before.data() + img.Offset(x, y), 4);
    EXPECT_EQ(after, before);
}

TEST_F(BoxFixture, DrawsNothing) {
    SetState(0, 0, 0xFFFFFF, {0, 0, 4, 4});
    const std::vector<uint8_t> before = img.Bytes();
    // The first box starts right of the clip edge at 4, the second has no width and the third has
    // no height.
    for (const Platform::RECT& r : {Platform::RECT{5, 0, 8, 3}, Platform::RECT{2, 1, 2, 3}, Platform::RECT{1, 3, 3, 3}})
        VoDov::MemImg_DrawFillBox(img.get(), &r, 0x00FF0000);
    EXPECT_EQ(img.Bytes(), before);
}

TEST(FillBox, RefusesAlphaAndPaletteDestinations) {
    for (int palette = 0; palette < 2; ++palette) {
        Image img;
        // Exactly one of the two flags is set in each round: alpha first, then palette. The image
        // starts zeroed, so a write of the all-ones colour would show.
        img.Make(4, 4, 1, palette, !palette);
        const std::vector<uint8_t> before = img.Bytes();
        SetState(0, 0, 0xFFFFFF, {0, 0, 4, 4});
        VoDov::MemImg_DrawFillBox(img.get(), nullptr, 0xFFFFFFFF);
        EXPECT_EQ(img.Bytes(), before) << palette;
    }
}
