// Base images and colour formats: format records, presets, packing and
// splitting, pixel access, half floats, data sizes and the start-up tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"

using namespace VoDov;

namespace {

// Frees the pixels at the end of the scope, also when a failed ASSERT leaves the test early.
struct ImageHolder {
    BASEIMAGE image{};
    // Tests may free the image themselves and go on with the holder; the release clears the pixel
    // pointer, so this one then finds nothing to free.
    ~ImageHolder() { FreeImageBuffer(&image); }
};

TEST(ColorFormat, InitColorFormatWidthsShiftsAndUnusedMask) {
    ColorFormatRecord f;
    // Widths and shifts come from the masks: 0x7C00 covers bits 10 to 14, so red has width 5 and
    // shift 10. Alpha 0x8000 is the single bit 15.
    InitColorFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    EXPECT_EQ(f.BytesPerPixel, 2);
    EXPECT_EQ(f.ColorBits, 16);
    EXPECT_EQ((std::array<int, 4>{f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits}), (std::array<int, 4>{5, 5, 5, 1}));
    EXPECT_EQ((std::array<int, 4>{f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift}),
              (std::array<int, 4>{10, 5, 0, 15}));
    // The four masks claim all 16 bits, so nothing is left over.
    EXPECT_EQ(f.UnusedMask, 0u);
    EXPECT_EQ(f.UnusedBits, 0);

    InitColorFormat(&f, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
    // Without alpha, bit 15 belongs to no channel and becomes the unused mask, with shift 15 and
    // width 1.
    EXPECT_EQ(f.UnusedMask, 0x8000u);
    EXPECT_EQ(f.UnusedShift, 15);
    EXPECT_EQ(f.UnusedBits, 1);
    // An absent channel has a zero mask, and both its width and its shift are 0.
    EXPECT_EQ(f.AlphaBits, 0);
    EXPECT_EQ(f.AlphaShift, 0);

    InitColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    EXPECT_EQ(f.UnusedMask, 0xFF000000u);
    EXPECT_EQ(f.UnusedShift, 24);
    EXPECT_EQ(f.UnusedBits, 8);

    // With 0 colour bits the pixel size comes from the channels: 4 channels of 16 bits make 8
    // bytes.
    InitColorFormat(&f, 0, 0, 0, 0, 0, 4, 16, 1);
    EXPECT_EQ(f.ChannelCount, 4);
    EXPECT_EQ(f.IsFloat, 1);
    EXPECT_EQ(f.BytesPerPixel, 8);
    EXPECT_EQ(f.ColorBits, 0);
}

TEST(ColorFormat, PresetsFillTheirFieldsOnly) {
    ColorFormatRecord f;
    // A known filler in every byte shows afterwards which fields a preset wrote and which it left
    // alone.
    std::memset(&f, 0xEE, sizeof(f));
    InitColorFormatRGB24(&f);
    EXPECT_EQ(f.BytesPerPixel, 3);
    EXPECT_EQ(f.RedMask, 0xFF0000u);
    EXPECT_EQ(f.AlphaMask, 0u);
    EXPECT_EQ(f.UnusedMask, 0u);
    EXPECT_EQ(f.UnusedShift, 0xEE);  // not written by this preset
    // The palette is left alone as well, while the highest index is set to 0.
    EXPECT_EQ(f.Palette[9].Red, 0xEE);
    EXPECT_EQ(f.HighestPaletteIndex, 0);

    InitColorFormatXRGB1555(&f);
    EXPECT_EQ(f.UnusedMask, 0x8000u);
    EXPECT_EQ(f.RedShift, 10);

    // With 1 as the second argument the palette's top byte counts as alpha, so no bits are unused.
    InitColorFormatPalette8(&f, 1);
    EXPECT_EQ(f.HighestPaletteIndex, 255);
    EXPECT_EQ(f.AlphaMask, 0xFF000000u);
    EXPECT_EQ(f.UnusedMask, 0u);
    // The ramp: red from bits 0-2, green from bits 3-5, blue from bits 5-6.
    EXPECT_EQ(f.Palette[7].Red, 255);
    // Three bits give steps of 255 / 7: level 3 is 765 / 7 = 109.28, cut to 109.
    EXPECT_EQ(f.Palette[3].Red, 109);
    // Index 8 is green level 1: 255 / 7 = 36.4, cut to 36.
    EXPECT_EQ(f.Palette[8].Green, 36);
    // Blue has two bits and steps of 85: 0x60 is level 3, or 255, and 0x20 is level 1. Bit 5 feeds
    // green too, so the two ramps are not independent.
    EXPECT_EQ(f.Palette[0x60].Blue, 255);
    EXPECT_EQ(f.Palette[0x20].Blue, 85);
    // Palette alpha is 0 even though the format has an alpha mask.
    EXPECT_EQ(f.Palette[255].Alpha, 0);

    InitColorFormatGray8(&f);
    EXPECT_EQ(f.Palette[77].Red, 77);
    EXPECT_EQ(f.Palette[77].Blue, 77);
    EXPECT_EQ(f.Palette[77].Alpha, 0);
    // Here the palette's top byte is unused, unlike in the palette format above.
    EXPECT_EQ(f.UnusedMask, 0xFF000000u);
}

TEST(ColorFormat, UpdateUnusedMask) {
    ColorFormatRecord f;
    InitColorFormatRGB565(&f);
    // A wrong mask is put in first: the result must be worked out from the channel masks, not
    // added to the old value. The masks of RGB565 fill all 16 bits, so it is 0.
    f.UnusedMask = 0x1234;
    UpdateColorFormatUnusedMask(&f);
    EXPECT_EQ(f.UnusedMask, 0u);
    InitColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
    f.UnusedMask = 0;
    UpdateColorFormatUnusedMask(&f);
    EXPECT_EQ(f.UnusedMask, 0xFF000000u);
}

TEST(Colors, PackColorByFormat) {
    ColorFormatRecord f;
    InitColorFormatPalette8Xrgb(&f);
    std::memset(f.Palette, 0, sizeof(f.Palette));
    // Blue comes first in an entry and red third, so entries 3 and 7 are both pure red and equally
    // near.
    f.Palette[3] = ColorPaletteEntry{0, 0, 255, 0};
    f.Palette[7] = ColorPaletteEntry{0, 0, 255, 0};
    EXPECT_EQ(PackColorByFormat(&f, 255, 0, 0, 255), 3u);  // the lowest index wins the tie
    EXPECT_EQ(PackColorByFormat(&f, 0, 0, 0, 0), 0u);

    InitColorFormatRGB565(&f);
    EXPECT_EQ(PackColorByFormat(&f, 255, 255, 255, 0), 0xFFFFu);
    // Red keeps its upper five bits, placed at bit 11: 0xF8 << 8.
    EXPECT_EQ(PackColorByFormat(&f, 255, 0, 0, 0), 0xF800u);
    InitColorFormatXRGB1555(&f);
    EXPECT_EQ(PackColorByFormat(&f, 255, 255, 255, 0), 0xFFFFu);  // the unused bit is added
    EXPECT_EQ(PackColorByFormat(&f, 0, 0, 0, 0), 0x8000u);
    InitColorFormatARGB8(&f);
    // ARGB8 stores the alpha it is given, where XRGB8 below ignores the 0x78 and sets its unused
    // top byte to ones.
    EXPECT_EQ(PackColorByFormat(&f, 0x12, 0x34, 0x56, 0x78), 0x78123456u);
    InitColorFormatXRGB8(&f);
    EXPECT_EQ(PackColorByFormat(&f, 0x12, 0x34, 0x56, 0x78), 0xFF123456u);
    InitColorFormat(&f, 0, 0, 0, 0, 0, 2, 8, 0);
    // With channels instead of masks, red takes the lowest byte and green the next. Blue and alpha
    // have no channel and are dropped.
    EXPECT_EQ(PackColorByFormat(&f, 0x12, 0x34, 0x56, 0x78), 0x3412u);
    // Shift counts of 32 and more (records read from files) shift everything out.
    InitColorFormatARGB8(&f);
    // In C++ a shift by the operand's width or more is undefined, so the packer has to handle such
    // counts itself. The mask in the check leaves out the top byte.
    f.RedShift = 200;
    EXPECT_EQ(PackColorByFormat(&f, 255, 0, 0, 0) & 0x00FFFFFF, 0u);
    // A 10-bit channel widens instead of shifting by a negative count.
    InitColorFormat(&f, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u, 0, 0, 0);
    // 255 becomes 255 << 2 = 0x3FC, not the full 0x3FF, so white falls a little short in a 10-bit
    // channel. Alpha 255 fills its two bits.
    EXPECT_EQ(PackColorByFormat(&f, 255, 0, 0, 255), (0x3FCu << 20) | 0xC0000000u);
}

TEST(Colors, SplitColorByFormat) {
    ColorFormatRecord f;
    int r = -1, g = -1, b = -1, a = -1;
    InitColorFormatRGB565(&f);
    SplitColorByFormat(&f, 0xFFFF, &r, &g, &b, &a);
    // Alpha is written as 0 for this format, which has no alpha bits.
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 255, 255, 0}));
    InitColorFormatXRGB8(&f);
    // A marker value: a caller that needs a defined alpha for XRGB8 must set it before the call.
    a = 77;
    SplitColorByFormat(&f, 0xFF102030, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0x10, 0x20, 0x30, 77}));  // alpha untouched
    InitColorFormat(&f, 32, 0xFF0000, 0xFF00, 0xFF, 0x3000000, 0, 0, 0);
    // Null outputs are skipped. The two alpha bits hold 2 of at most 3, and 2 * 255 / 3 = 170.
    SplitColorByFormat(&f, 0x02000000, nullptr, nullptr, nullptr, &a);
    EXPECT_EQ(a, 170);
    // Only a red channel: green and blue read 0 instead of dividing by zero.
    InitColorFormat(&f, 16, 0xFFFF, 0, 0, 0, 0, 0, 0);
    SplitColorByFormat(&f, 0xFFFF, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 0, 0, 0}));
}

TEST(Colors, SmallHelpers) {
    // Arguments are cut to their low byte: 0x112 counts as 0x12 and does not spill into the
    // neighbouring channel.
    EXPECT_EQ(PackArgbBytes(0x112, 0x134, 0x156, 0x178), 0x78123456u);
    float c[4];
    EXPECT_EQ(MakeFloatColor4(c, 0.1f, 0.2f, 0.3f, 0.4f), c);
    EXPECT_FLOAT_EQ(c[3], 0.4f);
}

TEST(Colors, ScreenColorValue) {
    // The packed layout follows the hardware switch: 16-bit 5-6-5 when it is off, 32-bit with a
    // top byte of 0xFF when it is on. Colour values made in one mode do not fit the other.
    SetUseHardwareRendering(0);
    EXPECT_EQ(MakeScreenColorValue(255, 0, 0), 0xF800u);  // 16-bit software screen
    EXPECT_EQ(MakeScreenColorValue(255, 255, 255), 0xFFFFu);
    int r, g, b;
    SplitScreenColorValue(0xF800, &r, &g, &b);
    // The five red bits, all set, widen to the full 255 rather than to 248.
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{255, 0, 0}));
    SetUseHardwareRendering(1);
    EXPECT_EQ(MakeScreenColorValue(255, 0, 0), 0xFFFF0000u);
    // 0x1FF is cut to 0xFF and does not run into the top byte.
    EXPECT_EQ(MakeScreenColorValue(0x1FF, 0x12, 0x34), 0xFFFF1234u);
    SplitScreenColorValue(0xFF123456, &r, &g, &b);
    EXPECT_EQ((std::array<int, 3>{r, g, b}), (std::array<int, 3>{0x12, 0x34, 0x56}));
}

TEST(HalfFloat, AsWritten) {
    EXPECT_EQ(FloatToHalf(1.0f), 0x3C00);
    // About 2 to the power -20, too small for the half's exponent, so the whole value becomes 0;
    // no subnormal is made.
    EXPECT_EQ(FloatToHalf(1.0e-6f), 0);
    EXPECT_EQ(FloatToHalf(-0.0f), 0);  // the sign is lost with the exponent
    EXPECT_EQ(FloatToHalf(-2.0f), 0xC000);
    // The added 1/2048 lies one place below the ten mantissa bits and is cut off.
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 2048), 0x3C00);  // the mantissa is truncated
    // The mantissa bits are still copied, so the result is 0x7CA8 and not the infinity pattern
    // 0x7C00.
    EXPECT_EQ(FloatToHalf(1.0e10f), 0x7C00 | ((0x501502F9u & 0x7FE000) >> 13));  // exponent held at 31
    EXPECT_EQ(HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(HalfToFloat(0), 0.0f);
    // The exponent field 0 gives 2 to the power -15 with an implied leading 1. Standard half
    // floats would read this pattern as minus zero.
    EXPECT_EQ(HalfToFloat(0x8000), -1.0f / 32768);  // exponent 0 read like any other
    EXPECT_EQ(HalfToFloat(0xC000), -2.0f);
    // Exponent 31 is read as a plain 2 to the power 16, where standard half floats have infinity.
    EXPECT_EQ(HalfToFloat(0x7C00), 65536.0f);
}

TEST(BaseImage, ConstructorsAndRelease) {
    ImageHolder h;
    ASSERT_EQ(CreateRgb24BaseImage(5, 3, &h.image), 0);
    // Five pixels of 3 bytes take 15 bytes, and rows are rounded up to a multiple of 4.
    EXPECT_EQ(h.image.Pitch, 16);
    EXPECT_EQ(h.image.MipCount, 0);
    EXPECT_EQ(h.image.ImageCount, 0);
    EXPECT_NE(h.image.Pixels, nullptr);
    FreeImageBuffer(&h.image);
    EXPECT_EQ(h.image.Pixels, nullptr);
    // The release resets the size as well as the pointer, which lets the same holder take the next
    // image.
    EXPECT_EQ(h.image.Width, 0);

    ASSERT_EQ(CreateFloatRgbaBaseImage(3, 2, &h.image), 0);
    // Four 32-bit floats make 16 bytes per pixel, times 3 pixels.
    EXPECT_EQ(h.image.Pitch, 48);
    EXPECT_EQ(h.image.Format.ColorBits, 0);
    FreeImageBuffer(&h.image);

    ColorFormatRecord f;
    InitColorFormatPalette8(&f, 0);
    // A changed entry shows that the image takes over the caller's palette, not a fresh preset.
    f.Palette[200].Red = 42;
    ASSERT_EQ(CreateBaseImageWithColorFormat(7, 1, &f, &h.image), 0);
    EXPECT_EQ(h.image.Pitch, 8);
    EXPECT_EQ(h.image.Format.Palette[200].Red, 42);
}

TEST(BaseImage, SubView) {
    ImageHolder h;
    ASSERT_EQ(CreateARGB8BaseImage(8, 8, &h.image), 0);
    BASEIMAGE view;
    // A sub-view needs at least one level recorded, but the constructors leave MipCount at 0, so a
    // caller has to set it first.
    EXPECT_EQ(MakeBaseImageSubView(&h.image, 1, 2, 4, 6, &view), -1);  // MipCount 0 as constructed
    h.image.MipCount = 1;
    ASSERT_EQ(MakeBaseImageSubView(&h.image, 1, 2, 4, 6, &view), 0);
    // The numbers are left, top, right and bottom, with the last two outside the view: 4 - 1 = 3
    // wide and 6 - 2 = 4 high.
    EXPECT_EQ(view.Width, 3);
    EXPECT_EQ(view.Height, 4);
    // The view points into the parent's pixels, one pixel of 4 bytes and two rows of 32 bytes in.
    // It has no buffer of its own, so it is not put in a holder and must not outlive the parent.
    EXPECT_EQ(static_cast<uint8_t*>(view.Pixels), static_cast<uint8_t*>(h.image.Pixels) + 4 + 2 * 32);
    EXPECT_EQ(MakeBaseImageSubView(&h.image, 0, 0, 9, 1, &view), -1);
    // Left equal to right would be an empty view, which is refused like one that leaves the image.
    EXPECT_EQ(MakeBaseImageSubView(&h.image, 2, 0, 2, 1, &view), -1);
    EXPECT_EQ(MakeBaseImageSubView(&h.image, -1, 0, 2, 1, &view), -1);
}

TEST(BaseImage, DataSizeCountsWholeBlocksLevelsAndFaces) {
    struct Case {
        int type, width, height, pitch, mips, images, expected;
    };
    // For the block types, sides round up to whole 4 x 4 blocks: type 1 at 6 x 6 has 2 x 2 blocks
    // of 8 bytes, or 32. Types 3 and 5 use 16 bytes a block. Level and image counts of 0 count as
    // one. Type 0 uses the pitch for the first level and the bare width after it, so a padded 10 x
    // 4 picture adds 5 * 4 * 2 and then 2 * 4 * 1.
    const Case cases[] = {
        {5, 64, 64, 0, 3, 0, 4096 + 1024 + 256},
        {1, 6, 6, 0, 0, 0, 32},  // partial blocks count whole
        {1, 6, 6, 0, 1, 6, 6 * 32},
        {1, 256, 256, 0, 9, 0, 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8},
        {3, 8, 4, 0, 0, 6, 6 * 32},
        {0, 10, 4, 40, 0, 0, 160},
        {0, 10, 4, 48, 3, 0, 48 * 4 + 5 * 4 * 2 + 2 * 4 * 1},
        {0, 2, 2, 8, 0, 6, 6 * 16},
        {9, 4, 4, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        BASEIMAGE image{};
        InitColorFormatARGB8(&image.Format);
        // Set after the preset, which writes 0 into Type.
        image.Format.Type = static_cast<uint8_t>(c.type);
        image.Width = c.width;
        image.Height = c.height;
        image.Pitch = c.pitch;
        image.MipCount = c.mips;
        image.ImageCount = c.images;
        EXPECT_EQ(CalcBaseImageDataSize(&image), c.expected) << "type " << c.type << " " << c.width << "x" << c.height;
    }
}

TEST(BaseImage, HighestUsedPaletteIndex) {
    ImageHolder h;
    // Three pixels in a row of 4 bytes leave one byte of padding, which the test fills with a
    // higher index below.
    ASSERT_EQ(CreatePalette8BaseImage(3, 2, &h.image, 0), 0);
    std::memset(h.image.Pixels, 0, static_cast<size_t>(h.image.Pitch) * 2);
    // The last pixel of the last row, so a scan that stops early would miss it.
    static_cast<uint8_t*>(h.image.Pixels)[h.image.Pitch + 2] = 9;
    static_cast<uint8_t*>(h.image.Pixels)[3] = 200;  // row padding is not a pixel
    EXPECT_EQ(GetHighestUsedPaletteIndex(&h.image), 9);
    static_cast<uint8_t*>(h.image.Pixels)[1] = 255;
    EXPECT_EQ(GetHighestUsedPaletteIndex(&h.image), 255);
    ImageHolder argb;
    ASSERT_EQ(CreateARGB8BaseImage(1, 1, &argb.image), 0);
    // An image without a palette has no index to report and gives -1.
    EXPECT_EQ(GetHighestUsedPaletteIndex(&argb.image), -1);
}

TEST(Pixels, PutAndGetAcrossFormats) {
    ImageHolder h;
    ASSERT_EQ(CreateARGB8BaseImage(4, 4, &h.image), 0);
    ASSERT_EQ(PutImagePixel(&h.image, 3, 2, 10, 20, 30, 40), 0);
    int r, g, b, a;
    ASSERT_EQ(GetBaseImagePixelChannels(&h.image, 3, 2, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{10, 20, 30, 40}));
    // The packed order is alpha, red, green, blue: 40, 10, 20, 30 are 28, 0A, 14, 1E.
    EXPECT_EQ(GetBaseImagePixelARGB(&h.image, 3, 2), 0x280A141Eu);
    // Coordinates run from 0 to the size minus 1, so x = 4 is already outside a width of 4.
    EXPECT_EQ(PutImagePixel(&h.image, 4, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(PutImagePixel(&h.image, -1, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(GetBaseImagePixelChannels(&h.image, 0, -1, &r, &g, &b, &a), -1);

    ImageHolder rgb565;
    ColorFormatRecord f;
    InitColorFormatRGB565(&f);
    ASSERT_EQ(CreateBaseImageWithColorFormat(2, 1, &f, &rgb565.image), 0);
    PutImagePixel(&rgb565.image, 1, 0, 255, 255, 255, 255);
    // Channels are shifted up with zeros below: five bits give 0xF8 and six give 0xFC.
    // SplitColorByFormat scales the same colour to 255, so the two readers do not agree on narrow
    // formats.
    EXPECT_EQ(GetBaseImagePixelARGB(&rgb565.image, 1, 0), 0x00F8FCF8u);  // narrow channels, no replication

    ImageHolder rgb24;
    ASSERT_EQ(CreateRgb24BaseImage(3, 1, &rgb24.image), 0);
    PutImagePixel(&rgb24.image, 2, 0, 1, 2, 3, 0);
    // Pixel 2 begins at byte 6, and its bytes lie in the order blue, green, red.
    const uint8_t* p = static_cast<uint8_t*>(rgb24.image.Pixels) + 6;
    EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{3, 2, 1}));

    ImageHolder pal;
    ASSERT_EQ(CreatePalette8BaseImage(2, 1, &pal.image, 0), 0);
    PutImagePixel(&pal.image, 0, 0, 255, 0, 0, 0);
    // The write picks the nearest palette entry. In the ramp, index 7 has full red with no green
    // or blue, an exact match.
    EXPECT_EQ(static_cast<uint8_t*>(pal.image.Pixels)[0], 7);
    GetBaseImagePixelChannels(&pal.image, 0, 0, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 0, 0, 0}));
}

TEST(Pixels, FloatImages) {
    ImageHolder h;
    ASSERT_EQ(CreateFloatRgbaBaseImage(2, 2, &h.image), 0);
    // Bytes are stored as fractions of 255, 51 as 0.2 for example, and come back unchanged.
    ASSERT_EQ(PutImagePixel(&h.image, 1, 1, 255, 51, 0, 128), 0);
    int r, g, b, a;
    ASSERT_EQ(GetBaseImagePixelChannels(&h.image, 1, 1, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 51, 0, 128}));

    // Two half-float channels: pixels are 4 bytes apart, and the last pixel of
    // a row is read inside the row.
    ColorFormatRecord f;
    InitColorFormat(&f, 0, 0, 0, 0, 0, 2, 16, 1);
    ImageHolder half;
    ASSERT_EQ(CreateBaseImageWithColorFormat(3, 1, &f, &half.image), 0);
    ASSERT_EQ(half.image.Pitch, 12);
    ASSERT_EQ(PutImagePixel(&half.image, 2, 0, 255, 0, 9, 9), 0);
    // The markers show that the reader leaves outputs alone when the image has no channel for
    // them.
    r = g = b = a = -1;
    ASSERT_EQ(GetBaseImagePixelChannels(&half.image, 2, 0, &r, &g, &b, &a), 0);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{255, 0, -1, -1}));
    const uint8_t* p = static_cast<uint8_t*>(half.image.Pixels) + 8;
    // Red 255 is stored as 1.0, which is 0x3C00 in half form, low byte first.
    EXPECT_EQ(p[0] | (p[1] << 8), 0x3C00);
    // More channels than the pixel holds: refused instead of read past it.
    half.image.Format.ChannelCount = 4;
    EXPECT_EQ(GetBaseImagePixelChannels(&half.image, 2, 0, &r, &g, &b, &a), -1);
    EXPECT_EQ(PutImagePixel(&half.image, 2, 0, 1, 2, 3, 4), -1);
    half.image.Format.ChannelCount = 2;
}

TEST(Tables, StartUpTables) {
    // The table accepts negative indexes: it clamps sums from -512 to 767 into a byte without a
    // branch.
    EXPECT_EQ(ClampByteTable[-512], 0);
    EXPECT_EQ(ClampByteTable[-1], 0);
    EXPECT_EQ(ClampByteTable[100], 100);
    EXPECT_EQ(ClampByteTable[767], 255);
    // The chroma tables are centred on 128: index 0 stands for -128, and index 255 below for 127.
    EXPECT_EQ(YuvToRgbTables.RedFromV[0], 26148 * -128);
    EXPECT_EQ(YuvToRgbTables.Luma[16], 0);
    EXPECT_EQ(YuvToRgbTables.BlueFromU[255], 33062 * 127);
    // An entry is a * b / 255, so 255 leaves the other factor unchanged; 64 * 128 / 255 = 32.1 is
    // cut to 32.
    EXPECT_EQ(ProductTable[255][128], 128);
    EXPECT_EQ(ProductTable[128][255], 128);
    EXPECT_EQ(ProductTable[64][128], 32);
    // Dividing by 0 gives 0, so callers need no check of their own.
    EXPECT_EQ(QuotientTable[10][0], 0);
    EXPECT_EQ(QuotientTable[128][255], 128);
    // An entry is a * 255 / b held at 255: 200 * 255 / 100 would be 510.
    EXPECT_EQ(QuotientTable[200][100], 255);
    EXPECT_EQ(StartBaseImageSystem(), -1);  // started by the test environment
}

// Steps of the unit that only a library caller takes, one row each.
TEST(BaseImage, StepsOnlyALibraryCallerTakes) {
    // ASSERT returns from the function it stands in, so a failure ends its own row and the later
    // rows still run.
    const std::function<void()> rows[] = {
        // The unit stops once and starts once; stopping keeps the tables and
        // a start builds them again.
        [] {
            EXPECT_EQ(EndBaseImageSystem(), 0);
            EXPECT_EQ(EndBaseImageSystem(), -1);
            EXPECT_EQ(ProductTable[255][128], 128);
            // Spoils one entry, so the value checked after the start must have been built again.
            ProductTable[255][128] = 0;
            // Also leaves the unit running, as the other tests expect it.
            EXPECT_EQ(StartBaseImageSystem(), 0);
            EXPECT_EQ(ProductTable[255][128], 128);
            EXPECT_EQ(StartBaseImageSystem(), -1);
        },
        // A constructor whose area cannot be had keeps the format and size,
        // with no pixels.
        [] {
            BASEIMAGE image{};
            image.MipCount = 7;
            // The pixels would take 160000 * 40000 = 6.4 billion bytes, more than a 32-bit size
            // can hold.
            EXPECT_EQ(CreateARGB8BaseImage(40000, 40000, &image), -1);
            EXPECT_EQ(image.Pixels, nullptr);
            EXPECT_EQ(image.Width, 40000);
            EXPECT_EQ(image.Height, 40000);
            EXPECT_EQ(image.Pitch, 160000);
            EXPECT_EQ(image.Format.AlphaMask, 0xFF000000u);
            // The level count is not written, so a caller's old value stays in the record.
            EXPECT_EQ(image.MipCount, 7);
        },
        // The unused bits' shift and width: written by ARGB8 and XRGB8, left
        // as they were by the other presets.
        [] {
            // The presets share one signature, so a table can call them; 0xEE as the expected
            // value means that the field was not written.
            const struct {
                int (*preset)(ColorFormatRecord*);
                int shift, width;
            } presets[] = {{InitColorFormatARGB8, 0, 0},           {InitColorFormatXRGB8, 24, 8},
                           {InitColorFormatRGB565, 0xEE, 0xEE},    {InitColorFormatXRGB1555, 0xEE, 0xEE},
                           {InitColorFormatPalette8Xrgb, 0xEE, 0xEE}, {InitColorFormatGray8, 0xEE, 0xEE}};
            for (const auto& p : presets) {
                ColorFormatRecord f;
                std::memset(&f, 0xEE, sizeof(f));
                EXPECT_EQ(p.preset(&f), 0);
                EXPECT_EQ(f.UnusedShift, p.shift);
                EXPECT_EQ(f.UnusedBits, p.width);
                EXPECT_EQ(f.Type, 0);
                EXPECT_EQ(f.ChannelCount, 0);
                EXPECT_EQ(f.IsFloat, 0);
            }
        },
        // The packed reader reads 2-, 3- and 4-byte pixels; palette pixels
        // are not looked up.
        [] {
            ImageHolder rgb24, pal;
            ASSERT_EQ(CreateRgb24BaseImage(2, 1, &rgb24.image), 0);
            PutImagePixel(&rgb24.image, 1, 0, 0x12, 0x34, 0x56, 0);
            EXPECT_EQ(GetBaseImagePixelARGB(&rgb24.image, 1, 0), 0x123456u);
            ASSERT_EQ(CreatePalette8BaseImage(2, 1, &pal.image, 1), 0);
            // Entry 7 of the ramp is full red, so a lookup would give a colour and not 0.
            static_cast<uint8_t*>(pal.image.Pixels)[0] = 7;
            EXPECT_EQ(GetBaseImagePixelARGB(&pal.image, 0, 0), 0u);
        },
        // Integer channels wider than a packed pixel: nothing is stored and
        // the write still succeeds; the channel reader refuses the size.
        [] {
            ColorFormatRecord f;
            // Two integer channels of 32 bits make pixels of 8 bytes.
            InitColorFormat(&f, 0, 0, 0, 0, 0, 2, 32, 0);
            ImageHolder h;
            ASSERT_EQ(CreateBaseImageWithColorFormat(1, 1, &f, &h.image), 0);
            // A filler that the write must leave in all 8 bytes, although it reports success.
            std::memset(h.image.Pixels, 0x11, 8);
            EXPECT_EQ(PutImagePixel(&h.image, 0, 0, 255, 255, 255, 255), 0);
            const uint8_t* p = static_cast<uint8_t*>(h.image.Pixels);
            EXPECT_EQ(std::count(p, p + 8, 0x11), 8);
            int r = -1;
            EXPECT_EQ(GetBaseImagePixelChannels(&h.image, 0, 0, &r, nullptr, nullptr, nullptr), -1);
        },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        rows[i]();
    }
}

TEST(AlphaImageName, SuffixGoesBeforeTheExtensionOfTheFileName) {
    struct Case {
        const char16_t* path;
        const char16_t* expected;
    };
    // The suffix goes before the last dot after the last slash or backslash, so the dot in dir.old
    // does not count. Without such a dot it goes to the end.
    const Case cases[] = {
        {u"face.png", u"face_a.png"},
        {u"face", u"face_a"},
        {u"dir.old/pic", u"dir.old/pic_a"},
        {u"dir.old\\pic.bmp", u"dir.old\\pic_a.bmp"},
        {u"a.b.c", u"a.b_a.c"},
        {u"\U0001F600.png", u"\U0001F600_a.png"},
    };
    for (const Case& c : cases) {
        char16_t out[64];
        // The size is given in bytes, not in characters: 128 for these 64 units.
        EXPECT_EQ(MakeAlphaImageFileName(c.path, out, sizeof(out)), 0);
        EXPECT_EQ(std::u16string(out), std::u16string(c.expected));
    }
    // Bounded by the output size, terminated, never splitting a pair.
    char16_t small[5];
    // A filler without zeros, so the terminator found below was written by the call.
    std::fill(std::begin(small), std::end(small), u'#');
    // Five units hold four characters and the terminator, so the name is cut before the suffix.
    MakeAlphaImageFileName(u"abcdef.png", small, sizeof(small));
    EXPECT_EQ(std::u16string(small), u"abcd");
    // After x, one unit is left beside the terminator. The emoji needs two, so it is left out
    // whole.
    char16_t pairRoom[3];
    MakeAlphaImageFileName(u"x\U0001F600.png", pairRoom, sizeof(pairRoom));
    EXPECT_EQ(std::u16string(pairRoom), u"x");
}

}  // namespace
