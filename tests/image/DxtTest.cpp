// Block-compressed images: DXT1 to DXT5 expansion, partial edge blocks, mip
// chains and cube maps.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemory.h"

using namespace VoDov;

namespace {

// These tests write compressed blocks byte by byte, decode them and compare the resulting 32-bit
// pixels with values worked out by hand. Put16 and Put32 store the low byte first, and the block
// builders on top of them fill a vector that Compressed copies into a BASEIMAGE. Decoding works on
// that same record, replacing its pixels, type and pitch, so At gives real colours only after a
// decode has succeeded. The destructor frees whatever buffer the record holds by then.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A colour block whose pixel i takes palette entry i & 3.
void ColorBlock(std::vector<uint8_t>& v, size_t at, uint32_t c0, uint32_t c1) {
    Put16(v, at, c0);
    Put16(v, at + 2, c1);
    uint32_t indices = 0;
    // Each pixel takes two bits, pixel 0 lowest, so every row reads 0, 1, 2, 3 and its byte is
    // 0xE4. In the tests, x therefore names the palette entry being looked at.
    for (int i = 0; i < 16; ++i) indices |= static_cast<uint32_t>(i & 3) << (2 * i);
    Put32(v, at + 4, indices);
}
// A colour block of one colour (every index 0).
void SolidBlock(std::vector<uint8_t>& v, size_t at, uint32_t c) {
    Put16(v, at, c);
    // Index 0 picks colour 0 in both DXT1 forms, so the second colour never shows, even when c is
    // 0 and the two are equal.
    Put16(v, at + 2, 0);
    Put32(v, at + 4, 0);
}

struct Compressed {
    BASEIMAGE image{};
    Compressed(int type, int width, int height, const std::vector<uint8_t>& data, int mips = 0, int images = 0) {
        InitColorFormat(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0);
        image.Format.Type = static_cast<uint8_t>(type);
        // DXT1 packs 16 pixels into 8 bytes, which is 4 bits each; the other types use 16 bytes,
        // which is 8 bits each.
        image.Format.ColorBits = type == 1 ? 4 : 8;
        image.Width = width;
        image.Height = height;
        image.MipCount = mips;
        image.ImageCount = images;
        // The library's own size must match the test data, levels and faces included: 6 x 6 DXT1
        // needs 2 x 2 blocks of 8 bytes, 32 in all. It is EXPECT because the fatal ASSERT macros
        // cannot be used in a constructor.
        EXPECT_EQ(CalcBaseImageDataSize(&image), static_cast<int>(data.size()));
        image.Pixels = AllocTagged(data.size(), "test", __LINE__);
        std::memcpy(image.Pixels, data.data(), data.size());
    }
    ~Compressed() { FreeImageBuffer(&image); }
    uint32_t At(int x, int y, int face = 0) const {
        uint32_t v;
        // Faces lie one after another, each Height rows of Pitch bytes, so face 2 of a 4 x 4 image
        // starts at byte 2 * 4 * 16 = 128.
        std::memcpy(&v, static_cast<uint8_t*>(image.Pixels) + (face * image.Height + y) * image.Pitch + x * 4, 4);
        return v;
    }
};

TEST(Dxt, Dxt1FourColourForm) {
    std::vector<uint8_t> data(8);
    ColorBlock(data, 0, 0xF800, 0x001F);
    Compressed c(1, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 1), 0);
    EXPECT_EQ(c.image.Format.Type, 0);
    EXPECT_EQ(c.image.Format.AlphaMask, 0xFF000000u);
    EXPECT_EQ(c.image.Pitch, 16);
    EXPECT_EQ(c.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(c.At(1, 0), 0xFF0000FFu);
    // 0xF800 is above 0x001F, which selects four colours. Entry 2 is two thirds red and one third
    // blue: 510 / 3 = 170 (0xAA) and 255 / 3 = 85 (0x55).
    EXPECT_EQ(c.At(2, 0), 0xFFAA0055u);
    EXPECT_EQ(c.At(3, 0), 0xFF5500AAu);
}

TEST(Dxt, Dxt1ThreeColourFormKeepsTheMidpointInEntryThree) {
    std::vector<uint8_t> data(8);
    ColorBlock(data, 0, 0x001F, 0xF800);
    Compressed c(1, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 1), 0);
    // With colour 0 below colour 1, entry 2 is the plain average, 255 / 2 = 127 (0x7F). Entry 3 is
    // transparent but carries the same colour rather than black.
    EXPECT_EQ(c.At(2, 0), 0xFF7F007Fu);
    EXPECT_EQ(c.At(3, 0), 0x007F007Fu);
}

TEST(Dxt, Dxt5InterpolatedAlpha) {
    std::vector<uint8_t> data(16);
    data[0] = 0;
    data[1] = 255;
    uint64_t bits = 0;
    // Alpha indices take three bits each, 48 bits for the block, and start again at 0 with pixel
    // 8.
    for (int i = 0; i < 16; ++i) bits |= static_cast<uint64_t>(i & 7) << (3 * i);
    for (int i = 0; i < 6; ++i) data[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    SolidBlock(data, 8, 0xFFFF);
    Compressed c(5, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 1), 0);
    // The first alpha is not above the second, so there are only four steps between them, (4 * 0 +
    // 255) / 5 = 51 and so on, and entries 6 and 7 are fixed at 0 and 255.
    const uint32_t expected[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.At(i % 4, i / 4) >> 24, expected[i & 7]) << i;
    EXPECT_EQ(c.At(1, 0) & 0xFFFFFF, 0xFFFFFFu);

    data[0] = 200;
    data[1] = 60;  // a0 > a1: eight interpolated steps
    Compressed d(5, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&d.image, 1), 0);
    // The steps fall by 20 from 180 to 80, and each division by 7 is exact, so rounding plays no
    // part here.
    const uint32_t steps[8] = {200, 60, (6 * 200 + 60) / 7, (5 * 200 + 2 * 60) / 7, (4 * 200 + 3 * 60) / 7,
                               (3 * 200 + 4 * 60) / 7, (2 * 200 + 5 * 60) / 7, (200 + 6 * 60) / 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.At(i % 4, i / 4) >> 24, steps[i]) << i;
}

TEST(Dxt, ExplicitAlphaAndPremultipliedTypes) {
    std::vector<uint8_t> data(16);
    // Alphas: pixel 0 = 0, pixel 1 = 8 (136), pixel 2 = 15, others 0.
    data[0] = 0x80;
    data[1] = 0x0F;
    // Channels are scaled with truncation, 8 * 255 / 31 = 65 and 16 * 255 / 63 = 64; repeating the
    // high bits instead would give 66 and 65.
    ColorBlock(data, 8, 0x4208, 0x4208);  // every entry (65, 64, 65)
    Compressed dxt3(3, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&dxt3.image, 1), 0);
    EXPECT_EQ(dxt3.At(0, 0), 0x00414041u);
    EXPECT_EQ(dxt3.At(1, 0), 0x88414041u);
    EXPECT_EQ(dxt3.At(2, 0), 0xFF414041u);

    Compressed dxt2(2, 4, 4, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&dxt2.image, 1), 0);
    EXPECT_EQ(dxt2.At(0, 0), 0x00000000u);  // alpha 0 clears the colour
    // DXT2 colours are stored multiplied by alpha, and decoding divides it out again: 65 * 255 /
    // 136 = 121 and 64 * 255 / 136 = 120.
    EXPECT_EQ(dxt2.At(1, 0), 0x88000000u | ((65 * 255 / 136) << 16) | ((64 * 255 / 136) << 8) | (65 * 255 / 136));
    EXPECT_EQ(dxt2.At(2, 0), 0xFF414041u);

    // DXT4: interpolated alpha, alpha 0 keeps the decoded colour; a colour
    // above its alpha is held at 255.
    std::vector<uint8_t> d4(16);
    d4[0] = 0;
    d4[1] = 16;
    uint64_t bits = (uint64_t{0} << 0) | (uint64_t{1} << 3);  // pixel 0: 0, pixel 1: 16
    for (int i = 0; i < 6; ++i) d4[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    SolidBlock(d4, 8, 0x4208);
    Compressed dxt4(4, 4, 4, d4);
    ASSERT_EQ(DecodeCompressedBaseImage(&dxt4.image, 1), 0);
    EXPECT_EQ(dxt4.At(0, 0), 0x00414041u);
    // 65 * 255 / 16 is 1035, far above a byte, so without the limit it would spill into the
    // neighbouring channel.
    EXPECT_EQ(dxt4.At(1, 0), 0x10FFFFFFu);

    // Types with an alpha block take the four-colour form whatever the order
    // of their two colours, colour 0 below colour 1 too.
    std::vector<uint8_t> ordered(16, 0xFF);
    ColorBlock(ordered, 8, 0x001F, 0xF800);
    Compressed dxt3b(3, 4, 4, ordered);
    ASSERT_EQ(DecodeCompressedBaseImage(&dxt3b.image, 1), 0);
    // Entry 2 is still two thirds of colour 0, here blue, giving 0x55 red and 0xAA blue. The 0xFF
    // filling makes every explicit alpha 15, hence opaque.
    EXPECT_EQ(dxt3b.At(2, 0), 0xFF5500AAu);
    EXPECT_EQ(dxt3b.At(3, 0), 0xFFAA0055u);
}

TEST(Dxt, PlainAndUndecodableTypes) {
    BASEIMAGE plain{};
    ASSERT_EQ(CreateARGB8BaseImage(2, 2, &plain), 0);
    void* pixels = plain.Pixels;
    EXPECT_EQ(DecodeCompressedBaseImage(&plain, 1), 0);
    EXPECT_EQ(plain.Pixels, pixels);
    FreeImageBuffer(&plain);

    std::vector<uint8_t> data(16);
    Compressed bc7(6, 4, 4, data);
    void* blocks = bc7.image.Pixels;
    // A refused type leaves both the record and its blocks as they were, so the image still owns
    // its buffer.
    EXPECT_EQ(DecodeCompressedBaseImage(&bc7.image, 1), -1);
    EXPECT_EQ(bc7.image.Format.Type, 6);
    EXPECT_EQ(bc7.image.Pixels, blocks);
}

TEST(Dxt, PartialEdgeBlocksAreDecodedWhole) {
    // 6 x 6: 2 x 2 blocks, each one colour.
    const uint32_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    std::vector<uint8_t> data(32);
    for (int i = 0; i < 4; ++i) SolidBlock(data, 8 * i, colours[i]);
    Compressed c(1, 6, 6, data);
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 1), 0);
    ASSERT_EQ(c.image.Pitch, 24);
    const uint32_t argb[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    // Pixel (5, 4) lies in block 1 * 2 + 1 = 3, the white one. The columns and rows of a block
    // beyond the image are dropped.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(x, y), argb[(y / 4) * 2 + x / 4]) << x << "," << y;
}

TEST(Dxt, CubeMapFacesFollowTheirLevelChains) {
    // 4 x 4 DXT1 with two levels: each face is two 8-byte blocks.
    std::vector<uint8_t> data(6 * 16);
    const uint32_t faceColours[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, 0xF81F};
    for (int f = 0; f < 6; ++f) {
        // The 2 x 2 level still fills a whole 8-byte block, so faces are 16 bytes apart. Stepping
        // by 8 would make face 1 come out black.
        SolidBlock(data, f * 16, faceColours[f]);
        SolidBlock(data, f * 16 + 8, 0x0000);  // the small level, dropped
    }
    Compressed c(1, 4, 4, data, 2, 6);
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 1), 0);
    EXPECT_EQ(c.image.MipCount, 1);  // only the top levels are left
    EXPECT_EQ(c.image.ImageCount, 6);
    EXPECT_EQ(CalcBaseImageDataSize(&c.image), 6 * 4 * 4 * 4);
    const uint32_t argb[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (int f = 0; f < 6; ++f) {
        EXPECT_EQ(c.At(0, 0, f), argb[f]) << f;
        EXPECT_EQ(c.At(3, 3, f), argb[f]) << f;
    }
}

TEST(Dxt, OldBlocksStayWithTheCallerWhenAsked) {
    std::vector<uint8_t> data(8);
    SolidBlock(data, 0, 0xF800);
    Compressed c(1, 4, 4, data);
    void* blocks = c.image.Pixels;
    // With 0 as the second argument the image gets a new buffer and the old one is left to the
    // caller, who must free it separately.
    ASSERT_EQ(DecodeCompressedBaseImage(&c.image, 0), 0);
    EXPECT_NE(c.image.Pixels, blocks);
    FreeTagged(blocks);
}

TEST(Dxt, PixelAccessExpandsInPlace) {
    std::vector<uint8_t> data(8);
    SolidBlock(data, 0, 0x001F);
    Compressed c(1, 4, 4, data);
    int r, g, b, a;
    // Reading a single pixel converts the whole image, so the record has to be writable and is
    // plain afterwards.
    ASSERT_EQ(GetBaseImagePixelChannels(&c.image, 3, 3, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(c.image.Format.Type, 0);
}

}  // namespace
