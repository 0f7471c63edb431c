// Base-image editing and whole-image transforms.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

using namespace VoDov;

namespace {

// These tests edit, draw on and transform small images, then check single pixels, return codes and
// who owns the resulting buffers. Image holds one BASEIMAGE and frees its pixels when it goes out
// of scope, while Make and the format helpers supply images of a chosen layout. Most tests first
// Fill an image with a known byte, because a stray write or a missed pixel only shows against a
// known background. Px32, Px16 and Row read the raw memory, so the reader used must match the
// bytes per pixel of the format.
struct Image {
    BASEIMAGE image{};
    Image() = default;
    // The source is emptied so that its destructor does not free the buffer that now belongs to
    // this object.
    Image(Image&& other) noexcept : image(other.image) { other.image = BASEIMAGE{}; }
    Image& operator=(Image&& other) noexcept {
        // After the swap, the old buffer of this image is freed together with the other object.
        std::swap(image, other.image);
        return *this;
    }
    ~Image() { FreeImageBuffer(&image); }
    uint8_t* Row(int y) const { return static_cast<uint8_t*>(image.Pixels) + y * image.Pitch; }
    uint32_t Px32(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, Row(y) + 4 * x, 4);
        return v;
    }
    uint16_t Px16(int x, int y) const {
        uint16_t v;
        std::memcpy(&v, Row(y) + 2 * x, 2);
        return v;
    }
    // Covers the whole pitch, padding included, so writes past the last pixel of a row can be seen
    // as well.
    void Fill(uint8_t value) { std::memset(image.Pixels, value, static_cast<size_t>(image.Pitch) * image.Height); }
};

// A failed creation is reported with EXPECT, since ASSERT returns without a value and so cannot be
// used here.
Image Make(int width, int height, const ColorFormatRecord& f) {
    Image i;
    EXPECT_EQ(CreateBaseImageWithColorFormat(width, height, &f, &i.image), 0);
    return i;
}
ColorFormatRecord Rgb565() {
    ColorFormatRecord f;
    InitColorFormatRGB565(&f);
    return f;
}
ColorFormatRecord Argb8() {
    ColorFormatRecord f;
    InitColorFormatARGB8(&f);
    return f;
}

TEST(Edit, BlitClipsNegativeSourceAndDestination) {
    Image src, dst;
    ASSERT_EQ(CreateARGB8BaseImage(6, 2, &src.image), 0);
    ASSERT_EQ(CreateARGB8BaseImage(6, 2, &dst.image), 0);
    // Red holds the column number, so a copied pixel tells which source column it came from:
    // 0xFF020000 is column 2.
    for (int x = 0; x < 6; ++x) PutImagePixel(&src.image, x, 0, x, 0, 0, 255);
    dst.Fill(0);
    // The arguments are source position, size, then destination position. Cutting three columns
    // off the left of the source moves the destination start by the same three, so columns 0 to 2
    // land on 3 to 5.
    EXPECT_EQ(BlitBaseImageRect(-3, 0, 6, 1, 0, 0, &src.image, &dst.image), 0);
    EXPECT_EQ(dst.Px32(2, 0), 0u);
    EXPECT_EQ(dst.Px32(3, 0), 0xFF000000u);  // source column 0
    EXPECT_EQ(dst.Px32(5, 0), 0xFF020000u);  // the width shrank by 3
    dst.Fill(0);
    // Here the destination is cut by two columns, so the source starts at column 2 and columns 2
    // to 5 land on 0 to 3. Only one of the two rows fits below y = 1.
    EXPECT_EQ(BlitBaseImageRect(0, 0, 6, 2, -2, 1, &src.image, &dst.image), 0);
    EXPECT_EQ(dst.Px32(0, 1), 0xFF020000u);
    EXPECT_EQ(dst.Px32(3, 1), 0xFF050000u);
    EXPECT_EQ(dst.Px32(4, 1), 0u);
    EXPECT_EQ(dst.Px32(0, 0), 0u);
    EXPECT_EQ(BlitBaseImageRect(0, 0, 6, 2, 6, 0, &src.image, &dst.image), 0);  // nothing left to copy
    dst.Fill(0);
    EXPECT_EQ(BlitWholeBaseImage(4, 0, &src.image, &dst.image), 0);
    EXPECT_EQ(dst.Px32(5, 0), 0xFF010000u);
}

TEST(Edit, BlitRemapsPalettesAndExpandsBlocks) {
    Image src, dst;
    ASSERT_EQ(CreatePalette8BaseImage(1, 1, &src.image, 0), 0);
    ColorFormatRecord gray;
    InitColorFormatGray8(&gray);
    dst = Make(1, 1, gray);
    src.Row(0)[0] = 7;  // pure red in the ramp
    BlitWholeBaseImage(0, 0, &src.image, &dst.image);
    // The index must be turned into its colour before it is packed as gray; copying the byte would
    // leave 7.
    EXPECT_EQ(dst.Row(0)[0], PackColorByFormat(&gray, 255, 0, 0, 0));

    Image dxt;
    InitColorFormat(&dxt.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u, 0, 0, 0);
    dxt.image.Format.Type = BASEIMAGE_TYPE_DXT1;
    dxt.image.Width = dxt.image.Height = 4;
    // Colour 0 is 0xF800, low byte first, and all indices are 0, so the block is solid red.
    uint8_t block[8] = {0x00, 0xF8, 0, 0, 0, 0, 0, 0};
    dxt.image.Pixels = AllocTagged(8, "test", __LINE__);
    std::memcpy(dxt.image.Pixels, block, 8);
    Image out;
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &out.image), 0);
    // The blit expands its source in place, so the source record is changed too and reads as plain
    // afterwards.
    EXPECT_EQ(BlitWholeBaseImage(0, 0, &dxt.image, &out.image), 0);
    EXPECT_EQ(dxt.image.Format.Type, 0);
    EXPECT_EQ(out.Px32(3, 3) & 0xFFFFFF, 0xFF0000u);
}

TEST(Edit, ClearAndFillClipOrRefuse) {
    Image i = Make(4, 3, Rgb565());
    i.Fill(0xEE);
    // The area runs from -5 up to 5 and is cut to the four columns of the image.
    EXPECT_EQ(ClearBaseImageArea(&i.image, -5, 1, 10, 1), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(i.Px16(x, 1), 0) << x;
    EXPECT_EQ(i.Px16(0, 0), 0xEEEE);
    EXPECT_EQ(i.Row(1)[8], 0xEE);  // row padding
    // An area that starts at or past the right or bottom edge, or has no size, is refused with -1.
    // One that starts before the image and ends before it too, such as -9 to -4 below, counts as a
    // success that clears nothing.
    EXPECT_EQ(ClearBaseImageArea(&i.image, 4, 0, 1, 1), -1);
    EXPECT_EQ(ClearBaseImageArea(&i.image, 0, 3, 1, 1), -1);
    EXPECT_EQ(ClearBaseImageArea(&i.image, 0, 0, 0, 1), -1);
    EXPECT_EQ(ClearBaseImageArea(&i.image, -9, 0, 5, 1), 0);  // clips to nothing
    EXPECT_EQ(i.Px16(0, 0), 0xEEEE);

    // Height 2 from y = -1 leaves row 0 only, and width 5 from x = 1 leaves columns 1 to 3. Row 1
    // therefore keeps the 0 from the earlier clear.
    EXPECT_EQ(FillBaseImageArea(&i.image, 1, -1, 5, 2, 255, 0, 0, 0), 0);
    EXPECT_EQ(i.Px16(0, 0), 0xEEEE);
    EXPECT_EQ(i.Px16(1, 0), 0xF800);
    EXPECT_EQ(i.Px16(3, 0), 0xF800);
    EXPECT_EQ(i.Px16(1, 1), 0);
    EXPECT_EQ(FillBaseImageArea(&i.image, 0, 0, 1, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(FillBaseImageArea(&i.image, 9, 0, 1, 1, 0, 0, 0, 0), -1);

    Image rgb;
    ASSERT_EQ(CreateRgb24BaseImage(3, 2, &rgb.image), 0);
    rgb.Fill(0xEE);
    FillImageSolid(&rgb.image, 1, 2, 3, 0);
    // Pixels of this format are stored blue, green, red, so the last pixel of the row, at bytes 6
    // to 8, reads 3, 2, 1.
    EXPECT_EQ((std::array<int, 3>{rgb.Row(1)[6], rgb.Row(1)[7], rgb.Row(1)[8]}), (std::array<int, 3>{3, 2, 1}));
    EXPECT_EQ(rgb.Row(0)[9], 0xEE);  // bytes after the last pixel stay

    Image pal;
    ASSERT_EQ(CreatePalette8BaseImage(5, 1, &pal.image, 0), 0);
    FillImageSolid(&pal.image, 0x1A7, 0, 0, 0);  // the low byte of r is the index
    EXPECT_EQ(pal.Row(0)[4], 0xA7);
}

// Lists every nonzero pixel of a 32-bit image, row by row and left to right. Expected lists must
// be written in that same order, and the image must be cleared to 0 before drawing.
std::vector<std::pair<int, int>> SetPixels(const Image& i) {
    std::vector<std::pair<int, int>> set;
    for (int y = 0; y < i.image.Height; ++y)
        for (int x = 0; x < i.image.Width; ++x)
            if (i.Px32(x, y) != 0) set.emplace_back(x, y);
    return set;
}

TEST(Edit, SmallCircles) {
    using Points = std::vector<std::pair<int, int>>;
    for (int filled = 0; filled < 2; ++filled) {
        Image i = Make(11, 11, Argb8());
        i.Fill(0);
        // Radius 0 is the centre pixel alone, filled or not.
        ASSERT_EQ(DrawCircleIntoBaseImage(&i.image, 5, 5, 0, 255, 255, 255, 255, filled), 0);
        EXPECT_EQ(SetPixels(i), (Points{{5, 5}})) << filled;

        i.Fill(0);
        ASSERT_EQ(DrawCircleIntoBaseImage(&i.image, 5, 5, 1, 255, 255, 255, 255, filled), 0);
        // Radius 1 gives the four direct neighbours; filling adds the centre but no corners.
        const Points expected = filled ? Points{{5, 4}, {4, 5}, {5, 5}, {6, 5}, {5, 6}}
                                       : Points{{5, 4}, {4, 5}, {6, 5}, {5, 6}};
        EXPECT_EQ(SetPixels(i), expected);
    }
}

TEST(Edit, FilledCircleCoversItsOutlineRowByRow) {
    for (int radius : {2, 5, 9, 14}) {
        Image outline = Make(40, 40, Argb8());
        Image disc = Make(40, 40, Argb8());
        outline.Fill(0);
        disc.Fill(0);
        DrawCircleIntoBaseImage(&outline.image, 20, 20, radius, 0, 0, 255, 255, 0);
        DrawCircleIntoBaseImage(&disc.image, 20, 20, radius, 0, 0, 255, 255, 1);
        for (int y = 0; y < 40; ++y) {
            int left = -1, right = -1, count = 0;
            for (int x = 0; x < 40; ++x) {
                if (disc.Px32(x, y) == 0) continue;
                if (left < 0) left = x;
                right = x;
                ++count;
            }
            if (count) {
                // Left and right are the outermost set pixels, so any hole between them makes the
                // count too small: 18 to 22 must hold exactly 5.
                EXPECT_EQ(count, right - left + 1) << "row " << y << " is one span";
                EXPECT_EQ(20 - left, right - 20) << "row " << y << " is symmetric";
            }
            for (int x = 0; x < 40; ++x) {
                // The test goes one way only: each outline pixel must lie in the disc, so both
                // forms agree on how far the circle reaches.
                if (outline.Px32(x, y)) {
                    EXPECT_NE(disc.Px32(x, y), 0u) << radius << ": " << x << "," << y;
                }
            }
        }
        // The top pixel is exactly one radius above the centre, and the pixel above that stays
        // clear.
        EXPECT_EQ(disc.Px32(20, 20 - radius), 0xFF0000FFu);
        EXPECT_EQ(disc.Px32(20, 20 - radius - 1), 0u);
    }
}

TEST(Edit, CirclesClipAtTheEdges) {
    Image i = Make(8, 8, Argb8());
    i.Fill(0);
    // The centre is above the image, at y = -2, so radius 4 reaches down to row 2 and no further.
    // In row 0 the circle is already narrower than its full radius, so column 7 stays clear.
    ASSERT_EQ(DrawCircleIntoBaseImage(&i.image, 3, -2, 4, 255, 0, 0, 255, 1), 0);
    EXPECT_NE(i.Px32(3, 0), 0u);
    EXPECT_NE(i.Px32(3, 2), 0u);
    EXPECT_EQ(i.Px32(3, 3), 0u);
    EXPECT_EQ(i.Px32(7, 0), 0u);
    // Circles wholly outside the image succeed and draw nothing; the next one reaches no further
    // left than x = 90.
    ASSERT_EQ(DrawCircleIntoBaseImage(&i.image, -50, 50, 3, 255, 0, 0, 255, 1), 0);
    ASSERT_EQ(DrawCircleIntoBaseImage(&i.image, 100, 3, 10, 255, 0, 0, 255, 0), 0);
    Image pal;
    ASSERT_EQ(CreatePalette8BaseImage(4, 4, &pal.image, 0), 0);
    pal.Fill(0);
    DrawCircleIntoBaseImage(&pal.image, 1, 1, 0, 255, 0, 0, 0, 0);
    EXPECT_EQ(pal.Row(1)[1], 7);  // nearest palette index
}

TEST(Transform, PremultiplyThroughTheProductTable) {
    Image i;
    ASSERT_EQ(CreateARGB8BaseImage(1, 1, &i.image), 0);
    PutImagePixel(&i.image, 0, 0, 255, 128, 64, 128);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&i.image), 0);
    // Each colour is multiplied by alpha and divided by 255: 255 gives 128 (0x80), 128 gives 64
    // (0x40) and 64 gives 32 (0x20).
    EXPECT_EQ(i.Px32(0, 0), 0x80804020u);

    Image rgb;
    ASSERT_EQ(CreateRgb24BaseImage(1, 1, &rgb.image), 0);
    PutImagePixel(&rgb.image, 0, 0, 1, 2, 3, 0);
    void* pixels = rgb.image.Pixels;
    // A format without alpha has nothing to multiply, so the call succeeds and keeps both the
    // buffer and the format.
    EXPECT_EQ(PremultiplyBaseImageAlpha(&rgb.image), 0);
    EXPECT_EQ(rgb.image.Pixels, pixels);
    EXPECT_EQ(rgb.image.Format.BytesPerPixel, 3);

    ColorFormatRecord a1;
    InitColorFormat(&a1, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0);
    Image one = Make(2, 1, a1);
    // Both pixels are full red, but only the first has its alpha bit set. One bit widens to 255 or
    // 0, so the first stays red and the second becomes 0 in every channel.
    const uint16_t px[2] = {0xFC00, 0x7C00};
    std::memcpy(one.image.Pixels, px, 4);
    ASSERT_EQ(PremultiplyBaseImageAlpha(&one.image), 0);
    // The image is converted to 32 bits on the way, so its earlier format and pixel pointer no
    // longer hold.
    EXPECT_EQ(one.image.Format.BytesPerPixel, 4);
    EXPECT_EQ(one.Px32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(one.Px32(1, 0), 0x00000000u);
}

TEST(Transform, DownscaleByHalf) {
    const ColorFormatRecord f = Rgb565();
    const uint16_t block[4] = {0x001F, 0x001F, 0x0000, 0x0000};
    uint16_t out[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    // The arguments after the two buffers and their pitches are destination position, source
    // position and source size. Blue averages to (31 + 31 + 0 + 0) / 4 = 15, with the fraction cut
    // off.
    EXPECT_EQ(DownscaleImageByHalf(&f, out, 4, block, 4, 0, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(out[0], 0x000F);
    EXPECT_EQ(out[1], 0xEEEE);
    const uint16_t column[2] = {0x001F, 0x0000};
    // One column wide, the area is halved in height only, averaging two pixels: 31 / 2 = 15.
    EXPECT_EQ(DownscaleImageByHalf(&f, out, 4, column, 2, 1, 0, 0, 0, 1, 2), 0);
    EXPECT_EQ(out[1], 0x000F);
    const uint16_t row[4] = {0xF800, 0x0800, 0x07E0, 0x07E0};
    // One row high, it is halved in width only. Red gives (31 + 1) / 2 = 16, which is 0x8000 in
    // place, and the equal green pair stays as it is.
    EXPECT_EQ(DownscaleImageByHalf(&f, out, 4, row, 8, 0, 1, 0, 0, 4, 1), 0);
    EXPECT_EQ(out[2], 0x8000);
    EXPECT_EQ(out[3], 0x07E0);

    out[0] = 0xEEEE;
    // An odd size other than 1 is refused before anything is written.
    EXPECT_EQ(DownscaleImageByHalf(&f, out, 4, block, 4, 0, 0, 0, 0, 3, 2), -1);
    EXPECT_EQ(out[0], 0xEEEE);
    ColorFormatRecord rgb24;
    InitColorFormatRGB24(&rgb24);
    EXPECT_EQ(DownscaleImageByHalf(&rgb24, out, 4, block, 4, 0, 0, 0, 0, 2, 2), -1);
    // A single pixel passes even in a format whose averaging is refused just above, and the output
    // is left as it was.
    EXPECT_EQ(DownscaleImageByHalf(&rgb24, out, 4, block, 4, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(out[0], 0xEEEE);

    ColorFormatRecord mismatched = f;
    mismatched.BytesPerPixel = 1;  // a record that disagrees with its depth
    EXPECT_EQ(DownscaleImageByHalf(&mismatched, out, 4, block, 4, 0, 0, 0, 0, 2, 2), -1);

    ColorFormatRecord xrgb;
    InitColorFormatXRGB8(&xrgb);
    // Blue adds up to 255 + 1 and red likewise, so each averages to 256 / 4 = 64 (0x40). Sums need
    // more than eight bits, or they would wrap to 0.
    const uint32_t quad[4] = {0xFF0000FF, 0xFF000001, 0x00FF0000, 0x00010000};
    uint32_t half = 0;
    EXPECT_EQ(DownscaleImageByHalf(&xrgb, &half, 4, quad, 8, 0, 0, 0, 0, 2, 2), 0);
    EXPECT_EQ(half, 0x00400040u);  // unused bits come out 0
    const uint32_t single = 0x12345678;
    // A single pixel is copied as it stands, so here the unused top byte 0x12 survives.
    EXPECT_EQ(DownscaleImageByHalf(&xrgb, &half, 4, &single, 4, 0, 0, 0, 0, 1, 1), 0);
    EXPECT_EQ(half, single);

    // An empty area halves to nothing; a negative size is refused.
    for (const auto& [w, h, result] : {std::tuple{0, 2, 0}, {2, 0, 0}, {0, 0, 0}, {-2, 2, -1}, {2, -2, -1}}) {
        uint16_t untouched[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
        EXPECT_EQ(DownscaleImageByHalf(&f, untouched, 4, block, 4, 0, 0, 0, 0, w, h), result) << w << " x " << h;
        for (const uint16_t v : untouched) EXPECT_EQ(v, 0xEEEE) << w << " x " << h;
    }
}

// BITMAPINFO has room for one palette colour, and the 255 behind it make up the 256 that an 8-bit
// image needs. Palette entry n is therefore more[n - 1].
struct BitmapInfo256 {
    Platform::BITMAPINFO info;
    Platform::RGBQUAD more[255];
};

struct BitmapInfo256Holder {
    BitmapInfo256 bi;
};

TEST(Transform, FlipAndMirror) {
    Image i;
    ASSERT_EQ(CreateRgb24BaseImage(3, 3, &i.image), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) PutImagePixel(&i.image, x, y, x, y, 0, 0);
    // Red holds x and green holds y, so each pixel tells where it started. After the flip, the top
    // row must show green 2.
    ASSERT_EQ(FlipBaseImageVertically(&i.image), 0);
    int r, g, b;
    GetBaseImagePixelChannels(&i.image, 2, 0, &r, &g, &b, nullptr);
    EXPECT_EQ((std::array<int, 2>{r, g}), (std::array<int, 2>{2, 2}));
    GetBaseImagePixelChannels(&i.image, 1, 1, &r, &g, &b, nullptr);
    EXPECT_EQ(g, 1);  // the middle row stays
    ASSERT_EQ(MirrorBaseImageHorizontally(&i.image), 0);
    GetBaseImagePixelChannels(&i.image, 0, 2, &r, &g, &b, nullptr);
    // Both changes add up: bottom left now holds what was top right, red 2 and green 0.
    EXPECT_EQ((std::array<int, 2>{r, g}), (std::array<int, 2>{2, 0}));
    GetBaseImagePixelChannels(&i.image, 1, 2, &r, &g, &b, nullptr);
    EXPECT_EQ(r, 1);

    Image empty;
    ASSERT_EQ(CreateARGB8BaseImage(0, 2, &empty.image), 0);
    // An image without columns can be created, but mirroring it is an error and not an empty
    // success.
    EXPECT_EQ(MirrorBaseImageHorizontally(&empty.image), -1);
    // Block data that could not be expanded is not taken for rows.
    i.image.Format.Type = BASEIMAGE_TYPE_BC7;
    EXPECT_EQ(FlipBaseImageVertically(&i.image), -1);
    EXPECT_EQ(MirrorBaseImageHorizontally(&i.image), -1);
    BitmapInfo256Holder holder;
    void* out = nullptr;
    EXPECT_EQ(BaseImageToDibData(&i.image, &holder.bi.info, &out, 0, 0), -1);
    // Only the type was altered and the pixels remained plain rows, so the record is made to match
    // them again.
    i.image.Format.Type = BASEIMAGE_TYPE_PLAIN;
}

TEST(Transform, BaseImageToDibData) {
    BitmapInfo256 bi;
    // The return value tells who owns this pointer. 0 means it is the image's own pixel buffer and
    // must not be freed here; 1 means a new buffer that the caller releases with FreeTagged.
    void* out = nullptr;

    Image rgb;
    ASSERT_EQ(CreateRgb24BaseImage(4, 2, &rgb.image), 0);
    // Four pixels of 3 bytes make 12, already the multiple of four that DIB rows need, so the
    // pixels can be used without a copy.
    EXPECT_EQ(BaseImageToDibData(&rgb.image, &bi.info, &out, 0, 0), 0);
    EXPECT_EQ(out, rgb.image.Pixels);
    EXPECT_EQ(bi.info.bmiHeader.biSize, 40u);
    EXPECT_EQ(bi.info.bmiHeader.biWidth, 4);
    // A negative height marks the rows as running from top to bottom, which is the order they have
    // in the image.
    EXPECT_EQ(bi.info.bmiHeader.biHeight, -2);
    EXPECT_EQ(bi.info.bmiHeader.biPlanes, 1);
    EXPECT_EQ(bi.info.bmiHeader.biBitCount, 24);
    // The fourth argument asks for a copy even where the pixels would do as they are.
    EXPECT_EQ(BaseImageToDibData(&rgb.image, &bi.info, &out, 1, 0), 1);
    EXPECT_NE(out, rgb.image.Pixels);
    FreeTagged(out);

    // RGB24 with a wider pitch: rows repacked.
    Image rgb5;
    ASSERT_EQ(CreateRgb24BaseImage(5, 2, &rgb5.image), 0);
    // This is a second record over the same pixels. It stays a bare BASEIMAGE so that only rgb5
    // frees them.
    BASEIMAGE narrow = rgb5.image;
    narrow.Width = 4;
    PutImagePixel(&narrow, 3, 1, 9, 8, 7, 0);
    EXPECT_EQ(BaseImageToDibData(&narrow, &bi.info, &out, 0, 0), 1);
    // Repacked rows are 12 bytes long, so pixel (3, 1) starts at 12 + 3 * 3 = 21 with its blue
    // byte.
    EXPECT_EQ(static_cast<uint8_t*>(out)[12 + 9], 7);
    FreeTagged(out);

    Image argb;
    ASSERT_EQ(CreateARGB8BaseImage(3, 1, &argb.image), 0);
    PutImagePixel(&argb.image, 1, 0, 1, 2, 3, 4);
    // 32-bit pixels are turned into 24-bit ones, losing alpha, so pixel 1 sits at bytes 3 to 5.
    EXPECT_EQ(BaseImageToDibData(&argb.image, &bi.info, &out, 0, 0), 1);
    const uint8_t* p = static_cast<uint8_t*>(out);
    EXPECT_EQ((std::array<int, 3>{p[3], p[4], p[5]}), (std::array<int, 3>{3, 2, 1}));
    FreeTagged(out);

    Image pal;
    ASSERT_EQ(CreatePalette8BaseImage(4, 1, &pal.image, 0), 0);
    pal.Row(0)[2] = 7;
    EXPECT_EQ(BaseImageToDibData(&pal.image, &bi.info, &out, 0, 0), 0);
    EXPECT_EQ(out, pal.image.Pixels);
    EXPECT_EQ(bi.info.bmiHeader.biBitCount, 8);
    EXPECT_EQ(bi.more[6].rgbRed, pal.image.Format.Palette[7].Red);
    // The fifth argument asks for 24 bits in place of a palette. Pixel 2 starts at byte 6, which
    // puts its red at byte 8.
    EXPECT_EQ(BaseImageToDibData(&pal.image, &bi.info, &out, 0, 1), 1);
    EXPECT_EQ(bi.info.bmiHeader.biBitCount, 24);
    EXPECT_EQ(static_cast<uint8_t*>(out)[8], 255);  // red of the ramp's entry 7
    FreeTagged(out);
    Image oddPal;
    ASSERT_EQ(CreatePalette8BaseImage(3, 2, &oddPal.image, 0), 0);
    EXPECT_EQ(BaseImageToDibData(&oddPal.image, &bi.info, &out, 0, 0), 0);  // pitch 4 is the row size
    Image widePal;
    ASSERT_EQ(CreatePalette8BaseImage(8, 2, &widePal.image, 0), 0);
    BASEIMAGE palView = widePal.image;
    palView.Width = 3;
    // Width 3 needs rows of 4 bytes but the pitch belongs to 8 pixels, so the rows are copied
    // closer together. As above, the view does not own its pixels.
    EXPECT_EQ(BaseImageToDibData(&palView, &bi.info, &out, 0, 0), 1);
    FreeTagged(out);
}

}  // namespace
