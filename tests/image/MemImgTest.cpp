// Software images: set-up, views, copies with the premultiplied copy and the
// transparent-run table, clearing, and the renderer's state and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemImg.h"

using namespace VoDov;

namespace {

// Exercises software images end to end: two small owners free whatever a test sets up, even when
// an ASSERT leaves the test early. The copy tests fill a base image by hand, convert it with
// CopyImageToSoftImage, then read back pixels, palettes, the premultiplied copy or the run codes,
// so one copy call is checked through its separate results. Others cover set-up, shared views,
// clearing and refused areas. The MemImgState tests read global tables and settings, which
// StartMemImgSystem must have built first and which keep their values from one test to the next.
struct Soft {
    MEMIMG image{};
    ~Soft() { FreeSoftImage(&image); }
    uint8_t* Row(int y) const { return image.Pixels + y * image.Base->Pitch; }
    uint32_t Px32(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, Row(y) + 4 * x, 4);
        return v;
    }
    // Walks the table row by row from its start, as rows have different lengths and follow one
    // another without an index. The end codes are kept in the result, so a test also sees where
    // each row stops. Needs an image set up with a run table and filled by a whole copy; otherwise
    // the walk has no end code to stop at.
    std::vector<uint8_t> Runs() const {
        std::vector<uint8_t> codes;
        const uint8_t* p = image.Base->RunTable;
        for (int y = 0; y < image.Base->Height; ++y) {
            // The code is stored before it is tested, and p steps past the end code as well, so
            // the next row starts right behind it.
            do codes.push_back(*p);
            while (*p++ != MEMIMG_RUN_END);
        }
        return codes;
    }
};

struct Base {
    BASEIMAGE image{};
    ~Base() { FreeImageBuffer(&image); }
    // For formats of four bytes per pixel only; x and y are not checked.
    void Set32(int x, int y, uint32_t v) {
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch + 4 * x, &v, 4);
    }
};

TEST(MemImg, PitchAndPitchShift) {
    struct Case {
        int width, colorType, alpha, pitch, expectedPitch, expectedShift;
    };
    // Pitch -1 asks for the default: the row's bytes rounded up to a multiple of 16. Ten 4-byte
    // pixels take 40 bytes, so 48, which is no power of two and gives shift -1; 32 pixels take
    // 128, which is 1 << 7. A given pitch is kept as it is. Type 2 expects -1 even at pitch 16,
    // where type 0 expects 4, so the shift does not follow from the pitch alone.
    const Case cases[] = {
        {10, 1, 0, -1, 48, -1}, {32, 1, 0, -1, 128, 7}, {8, 0, 0, -1, 16, 4},  {8, 0, 1, -1, 32, 5},
        {3, 2, 0, -1, 16, -1},  {10, 1, 0, 64, 64, 6},  {10, 1, 0, 48, 48, -1}, {16, 3, 0, -1, 32, 5},
    };
    for (const Case& c : cases) {
        Soft s;
        ASSERT_EQ(SetUpSoftImage(&s.image, c.width, 2, c.pitch, 0, c.colorType, 0, c.alpha, 0, nullptr), 0);
        EXPECT_EQ(s.image.Base->Pitch, c.expectedPitch) << c.width << " type " << c.colorType;
        EXPECT_EQ(s.image.Base->PitchShift, c.expectedShift) << c.width << " type " << c.colorType;
        EXPECT_EQ(IsMemImgValid(&s.image), 1);
        // A record already set up is refused, not replaced, so it has to be freed before it can be
        // used again.
        EXPECT_EQ(SetUpSoftImage(&s.image, c.width, 2, c.pitch, 0, c.colorType, 0, c.alpha, 0, nullptr), -1);
    }
}

TEST(MemImg, FixedFormats) {
    // The arguments are colour type, alpha and palette. Type 0 with alpha grows from two to four
    // bytes to make room for the alpha byte above the 565 colour.
    const ColorFormatRecord* f = GetMemImgColorFormat(0, 1, 0);
    EXPECT_EQ(f->BytesPerPixel, 4);
    EXPECT_EQ(f->AlphaMask, 0xFF0000u);
    EXPECT_EQ(f->RedMask, 0xF800u);
    f = GetMemImgColorFormat(1, 0, 0);
    EXPECT_EQ(f->UnusedMask, 0xFF000000u);
    // A palette pixel is a one-byte index, while the masks describe the 32-bit colour of a palette
    // entry.
    f = GetMemImgColorFormat(1, 0, 1);
    EXPECT_EQ(f->BytesPerPixel, 1);
    EXPECT_EQ(f->RedMask, 0xFF0000u);
    // Type 2 keeps its one-byte format even when alpha and palette are both asked for.
    f = GetMemImgColorFormat(2, 1, 1);
    EXPECT_EQ(f->BytesPerPixel, 1);
    EXPECT_EQ(f->AlphaMask, 0xFFu);
    EXPECT_EQ(f->GreenShift, 0);
    f = GetMemImgColorFormat(3, 0, 0);
    EXPECT_EQ(f->BytesPerPixel, 2);
    EXPECT_EQ(f->BlueMask, 0xFFFFu);
    // Equal arguments give the same record, not a fresh one, so formats can be compared by
    // pointer.
    EXPECT_EQ(GetMemImgColorFormat(1, 0, 0), GetMemImgColorFormat(1, 0, 0));
    EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetMemImgColorFormat(-1, 0, 0), nullptr);
}

TEST(MemImg, SetUpFlagsBlocksAndPlanes) {
    Soft pal;
    ASSERT_EQ(SetUpSoftImage(&pal.image, 4, 4, -1, 3, 1, 1, 1, 1, nullptr), 0);
    const MemImgBase* b = pal.image.Base;
    EXPECT_EQ(b->UseAlpha, 0);  // a palette image has no alpha
    EXPECT_EQ(b->UseCount, 1);
    EXPECT_EQ(b->UseTransColor, 1);
    EXPECT_EQ(b->TransColor, 3u);
    ASSERT_NE(b->Palette32, nullptr);
    // Both palettes lie in one block, 256 entries of 4 bytes each. The second starts at byte 1024,
    // and 2047 is the last byte, which must be zeroed too.
    EXPECT_EQ(static_cast<uint8_t*>(b->Palette16), static_cast<uint8_t*>(b->Palette32) + 1024);
    EXPECT_EQ(static_cast<uint8_t*>(b->Palette32)[2047], 0);
    EXPECT_EQ(b->PremultipliedArea, nullptr);
    EXPECT_NE(b->RunTable, nullptr);

    Soft blend;
    // Type 2 drops the palette, the alpha and the run table although all three are requested.
    ASSERT_EQ(SetUpSoftImage(&blend.image, 4, 4, -1, 0, 2, 1, 1, 1, nullptr), 0);
    EXPECT_EQ(blend.image.Base->UsePalette, 0);
    EXPECT_EQ(blend.image.Base->UseAlpha, 0);
    EXPECT_EQ(blend.image.Base->RunTable, nullptr);
    EXPECT_EQ(blend.image.Base->Palette32, nullptr);

    Soft alpha;
    ASSERT_EQ(SetUpSoftImage(&alpha.image, 4, 4, -1, 0, 1, 0, 1, 1, nullptr), 0);
    EXPECT_NE(alpha.image.PremultipliedPixels, nullptr);
    EXPECT_EQ(alpha.image.PremultipliedPixels, alpha.image.Base->PremultipliedArea);

    // Declared before the image that borrows it, so it is destroyed after it. PixelsBorrowed marks
    // that the memory belongs to the vector, which would otherwise be freed twice.
    std::vector<uint8_t> mine(64 * 4);
    Soft borrowed;
    ASSERT_EQ(SetUpSoftImage(&borrowed.image, 16, 4, 64, 0, 1, 0, 0, 0, mine.data()), 0);
    EXPECT_EQ(borrowed.image.Pixels, mine.data());
    EXPECT_EQ(borrowed.image.Base->PixelsBorrowed, 1);

    Soft invalid;
    EXPECT_EQ(SetUpSoftImage(&invalid.image, 4, 4, -1, 0, 5, 0, 0, 0, nullptr), -1);
    EXPECT_EQ(IsMemImgValid(&invalid.image), 0);

    // Colour type -1 takes the screen's type, a global. It is set back to 1 below because the
    // setting would outlast this test.
    SetSoftScreenColorType(0);
    Soft screen;
    ASSERT_EQ(CreateMemImgOfSize(&screen.image, 5, 5, -1), 0);
    EXPECT_EQ(screen.image.Base->ColorType, 0);
    EXPECT_EQ(screen.image.Base->Format->BytesPerPixel, 2);
    SetSoftScreenColorType(1);
}

TEST(MemImg, SubViewsShareTheBase) {
    MEMIMG source{};
    ASSERT_EQ(SetUpSoftImage(&source, 8, 8, -1, 0, 1, 0, 1, 1, nullptr), 0);
    MEMIMG view{};
    MakeMemImgSubView(&view, &source, 2, 3, 4, 5);
    ASSERT_EQ(IsMemImgValid(&view), 1);
    EXPECT_EQ(view.Base, source.Base);
    EXPECT_EQ(source.Base->UseCount, 2);
    // Two pixels of 4 bytes plus three rows of 32 bytes: the view starts 104 bytes into the source
    // and keeps its pitch. The premultiplied pointer moves by the same amount.
    EXPECT_EQ(view.Pixels, source.Pixels + 2 * 4 + 3 * 32);
    EXPECT_EQ(view.PremultipliedPixels, source.PremultipliedPixels + 2 * 4 + 3 * 32);
    MEMIMG outside{};
    // Columns 5 to 8 leave an image 8 wide. The view is not made, and the use count must not rise,
    // or the base could not be released later.
    MakeMemImgSubView(&outside, &source, 5, 0, 4, 1);
    EXPECT_EQ(IsMemImgValid(&outside), 0);
    EXPECT_EQ(source.Base->UseCount, 2);

    // Freeing a view only gives up its share of the base; the pixels stay until the last user is
    // freed.
    FreeSoftImage(&view);
    EXPECT_EQ(view.Base, nullptr);
    EXPECT_EQ(view.Marker, 0u);
    source.Pixels[0] = 1;  // still the source's
    EXPECT_EQ(source.Base->UseCount, 1);
    FreeSoftImage(&source);
    EXPECT_EQ(IsMemImgValid(&source), 0);
    FreeSoftImage(&source);  // nothing for a record not set up
}

TEST(MemImg, RunCodesForColourKey) {
    Base base;
    ASSERT_EQ(CreateXRGB8BaseImage(73, 1, &base.image), 0);
    for (int x = 0; x < 73; ++x) base.Set32(x, 0, x < 70 ? 0x00FF00FF : 0x00123456);
    Soft soft;
    // The key has 0xFF in its top byte because converted pixels get 0xFF there, as 0xFF123456
    // below shows. A key of 0x00FF00FF would match none of them.
    ASSERT_EQ(SetUpSoftImage(&soft.image, 73, 1, -1, 0xFFFF00FF, 1, 0, 0, 1, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft.image, 0, 0, 73, 1, 0, 0, 1), 0);
    EXPECT_EQ(soft.image.Base->RunTableValid, 1);
    // The top two bits give the kind, the low six the length less one. The 70 key pixels need two
    // codes, as one holds at most 64: 0x3F is 64 and 0x05 is 6. Then 0x42 is 3 opaque pixels and
    // 0xC0 ends the row.
    EXPECT_EQ(soft.Runs(), (std::vector<uint8_t>{0x3F, 0x05, 0x42, 0xC0}));
    EXPECT_EQ(soft.Px32(72, 0), 0xFF123456u);
    EXPECT_EQ(soft.image.Base->UseTransColor, 1);

    // A partial copy leaves the table invalid.
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft.image, 0, 0, 72, 1, 0, 0, 0), 0);
    EXPECT_EQ(soft.image.Base->RunTableValid, 0);
    // UseTransColor follows the last argument of the latest copy, even a partial one.
    EXPECT_EQ(soft.image.Base->UseTransColor, 0);
}

TEST(MemImg, RunCodesAndPremultipliedCopyForAlpha) {
    Base base;
    ASSERT_EQ(CreateARGB8BaseImage(4, 2, &base.image), 0);
    const uint32_t row[4] = {0x00FFFFFF, 0x00000000, 0x80C86432, 0xFF102030};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) base.Set32(x, y, row[x]);
    Soft soft;
    ASSERT_EQ(SetUpSoftImage(&soft.image, 4, 2, -1, 0, 1, 0, 1, 1, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft.image, 0, 0, 4, 2, 0, 0, 0), 0);
    // With alpha, the alpha value decides the kind, not the colour: white and black at alpha 0
    // join into one run of two (0x01). Then 0x80 is one blended pixel and 0x40 one opaque pixel.
    EXPECT_EQ(soft.Runs(), (std::vector<uint8_t>{0x01, 0x80, 0x40, 0xC0, 0x01, 0x80, 0x40, 0xC0}));
    ASSERT_EQ(soft.image.Base->PremultipliedValid, 1);
    uint32_t pm;
    std::memcpy(&pm, soft.image.PremultipliedPixels + 8, 4);
    EXPECT_EQ(pm, 0x80643219u);  // 200, 100, 50 x 128 >> 8
    std::memcpy(&pm, soft.image.PremultipliedPixels + 12, 4);
    // The shift by 8 darkens even opaque pixels by one: 0x10 x 255 >> 8 is 0x0F.
    EXPECT_EQ(pm, 0xFF0F1F2Fu);

    // 16-bit with alpha: RGB565 in the low half, alpha in the third byte.
    Soft soft16;
    ASSERT_EQ(SetUpSoftImage(&soft16.image, 4, 2, -1, 0, 0, 0, 1, 1, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft16.image, 0, 0, 4, 2, 0, 0, 0), 0);
    EXPECT_EQ(soft16.Runs(), (std::vector<uint8_t>{0x01, 0x80, 0x40, 0xC0, 0x01, 0x80, 0x40, 0xC0}));
    uint32_t px;
    std::memcpy(&px, soft16.image.Pixels + 8, 4);
    // 200, 100, 50 become 25, 25, 6 in 5, 6 and 5 bits, which packs to 0xCB26. The fourth byte is
    // masked off, as its value is not part of the check.
    EXPECT_EQ(px & 0xFFFFFF, 0x80CB26u);
    std::memcpy(&pm, soft16.image.PremultipliedPixels + 8, 4);
    // Each channel is scaled in place and masked again, so bits shifted below its field do not
    // leak into the next one. Here the result is 0x6183.
    const uint32_t expect = (((0xCB26u & 0xF800) * 0x80 >> 8) & 0xF800) | (((0xCB26u & 0x7E0) * 0x80 >> 8) & 0x7E0) |
                            (((0xCB26u & 0x1F) * 0x80 >> 8) & 0x1F);
    EXPECT_EQ(pm & 0xFFFFFF, 0x800000u | expect);
}

TEST(MemImg, SixteenBitImagesMatchTheirKeyOnA32BitScreen) {
    Base base;
    ColorFormatRecord f;
    InitColorFormatRGB565(&f);
    ASSERT_EQ(CreateBaseImageWithColorFormat(2, 1, &f, &base.image), 0);
    const uint16_t px[2] = {0xF81F, 0x1234};
    std::memcpy(base.image.Pixels, px, 4);
    // A 5-bit channel at its maximum of 31 widens to 248, not 255, so the key has to be packed
    // from 248 to match the converted 0xF81F. The top byte comes out as 0xFF although alpha is
    // given as 0.
    const uint32_t key = PackColorByFormat(GetMemImgColorFormat(1, 0, 0), 248, 0, 248, 0);
    EXPECT_EQ(key, 0xFFF800F8u);
    Soft soft;
    ASSERT_EQ(SetUpSoftImage(&soft.image, 2, 1, -1, key, 1, 0, 0, 1, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft.image, 0, 0, 2, 1, 0, 0, 1), 0);
    EXPECT_EQ(soft.Px32(0, 0), key);
    EXPECT_EQ(soft.Runs(), (std::vector<uint8_t>{0x00, 0x40, 0xC0}));
}

TEST(MemImg, PaletteImages) {
    Base base;
    ASSERT_EQ(CreatePalette8BaseImage(3, 1, &base.image, 0), 0);
    const uint8_t indices[3] = {7, 2, 7};
    std::memcpy(base.image.Pixels, indices, 3);
    Soft soft;
    ASSERT_EQ(SetUpSoftImage(&soft.image, 3, 1, -1, 2, 1, 1, 0, 1, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft.image, 0, 0, 3, 1, 0, 0, 1), 0);
    // One more than the highest index in the pixels, 7.
    EXPECT_EQ(soft.image.Base->PaletteCount, 8);
    const uint32_t* p32 = static_cast<uint32_t*>(soft.image.Base->Palette32);
    EXPECT_EQ(p32[7], 0x00FF0000u);
    EXPECT_EQ(std::memcmp(soft.image.Base->Palette32, soft.image.Base->Palette16, 1024), 0);
    // The key of a palette image is an index, here 2, not a colour.
    EXPECT_EQ(soft.Runs(), (std::vector<uint8_t>{0x40, 0x00, 0x40, 0xC0}));

    Soft soft16;
    ASSERT_EQ(SetUpSoftImage(&soft16.image, 3, 1, -1, 2, 0, 1, 0, 0, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &soft16.image, 0, 0, 3, 1, 0, 0, 1), 0);
    // For a 16-bit type, Palette32 holds 16-bit entries despite its name, so 256 of them fill 512
    // bytes.
    const uint16_t* p16 = static_cast<uint16_t*>(soft16.image.Base->Palette32);
    EXPECT_EQ(p16[7], 0xF800);
    EXPECT_EQ(std::memcmp(soft16.image.Base->Palette32, soft16.image.Base->Palette16, 512), 0);
}

TEST(MemImg, SingleValueImagesTakeTheRedChannel) {
    Base base;
    ASSERT_EQ(CreateXRGB8BaseImage(2, 1, &base.image), 0);
    // The three channels differ, so taking another channel or an average would not give 0x80.
    base.Set32(0, 0, 0x00804020);
    base.Set32(1, 0, 0x00FF0000);
    Soft blend;
    ASSERT_EQ(SetUpSoftImage(&blend.image, 2, 1, -1, 0, 2, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(CopyImageToSoftImage(&base.image, nullptr, &blend.image, 0, 0, 2, 1, 0, 0, 0), 0);
    EXPECT_EQ(blend.image.Pixels[0], 0x80);
    EXPECT_EQ(blend.image.Pixels[1], 0xFF);
}

TEST(MemImg, CopyAndClear) {
    Soft a, b;
    ASSERT_EQ(CreateMemImgOfSize(&a.image, 4, 4, 1), 0);
    ASSERT_EQ(CreateMemImgOfSize(&b.image, 4, 4, 0), 0);
    ClearSoftImage(&a.image, nullptr, 0xFFFF0000);
    // The clear colour is a raw pixel value in the image's own format and is not converted.
    ClearSoftImage(&b.image, nullptr, 0x1234);
    // Right and bottom are exclusive: two pixels of row 1 go to columns 0 and 1 of row 3,
    // converted from 32 to 16 bits. Byte 4 of that row is column 2, which must keep its old value.
    const Platform::RECT rect{1, 1, 3, 2};
    EXPECT_EQ(CopyMemImgRect(&b.image, &a.image, &rect, 0, 3), 0);
    uint16_t v;
    std::memcpy(&v, b.Row(3), 2);
    EXPECT_EQ(v, 0xF800);
    std::memcpy(&v, b.Row(3) + 4, 2);
    EXPECT_EQ(v, 0x1234);

    const Platform::RECT outside{10, 10, 20, 20};
    ClearSoftImage(&a.image, &outside, 0);
    EXPECT_EQ(a.Px32(3, 3), 0xFFFF0000u);
    // Clipped to columns 0 and 1 of rows 2 and 3, so the pixels right of it and above it stay red.
    const Platform::RECT partial{-2, 2, 2, 9};
    ClearSoftImage(&a.image, &partial, 7);
    EXPECT_EQ(a.Px32(1, 3), 7u);
    EXPECT_EQ(a.Px32(2, 3), 0xFFFF0000u);
    EXPECT_EQ(a.Px32(1, 1), 0xFFFF0000u);
}

// The copies reach the pixels by address without clipping: an area that
// leaves the source, the destination (a view counts by its own size) or the
// alpha image is refused, and nothing of the destination's base changes.
TEST(MemImg, CopiesRefuseAnAreaThatLeavesAnImage) {
    Soft from, to;
    ASSERT_EQ(CreateMemImgOfSize(&from.image, 4, 4, 1), 0);
    ASSERT_EQ(CreateMemImgOfSize(&to.image, 4, 4, 1), 0);
    ClearSoftImage(&from.image, nullptr, 0xFFFF0000);
    // The view covers the middle 2 x 2 pixels. A 2 x 2 copy to its (1, 1) would still fit inside
    // the parent, but leaves the view and must be refused.
    Soft view;
    MakeMemImgSubView(&view.image, &to.image, 1, 1, 2, 2);
    ASSERT_EQ(IsMemImgValid(&view.image), 1);
    Base image, alpha, narrowAlpha;
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image.image), 0);
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &alpha.image), 0);
    ASSERT_EQ(CreateXRGB8BaseImage(3, 4, &narrowAlpha.image), 0);
    FillImageSolid(&image.image, 0, 0xFF, 0, 255);
    FillImageSolid(&alpha.image, 0x80, 0x80, 0x80, 255);
    struct Case {
        int sx, sy, w, h, x, y;
        bool intoView;
        const BASEIMAGE* alpha;
        int result;
    } cases[] = {
        {0, 0, 4, 4, 0, 0, false, nullptr, 0},         {0, 0, 4, 4, -5, -3, false, nullptr, -1},
        {0, 0, 2, 2, 3, 0, false, nullptr, -1},        {0, 0, 2, 2, 0, 3, false, nullptr, -1},
        {-1, 0, 2, 2, 0, 0, false, nullptr, -1},       {3, 3, 2, 2, 0, 0, false, nullptr, -1},
        {0, 0, 2, 2, 0, 0, true, nullptr, 0},          {0, 0, 2, 2, 1, 1, true, nullptr, -1},
        {0, 0, 4, 4, 0, 0, false, &alpha.image, 0},    {0, 0, 4, 4, 0, 0, false, &narrowAlpha.image, -1},
    };
    for (const bool soft : {true, false}) {
        for (const Case& c : cases) {
            // CopyMemImgRect has no alpha image, so those cases apply to the base image copy only.
            if (soft && c.alpha != nullptr) continue;
            ClearSoftImage(&to.image, nullptr, 0x12345678);
            MEMIMG* destination = c.intoView ? &view.image : &to.image;
            const Platform::RECT rect{c.sx, c.sy, c.sx + c.w, c.sy + c.h};
            const int result = soft ? CopyMemImgRect(destination, &from.image, &rect, c.x, c.y)
                                    : CopyImageToSoftImage(&image.image, c.alpha, destination, c.sx, c.sy, c.w, c.h,
                                                           c.x, c.y, 0);
            EXPECT_EQ(result, c.result) << (soft ? "soft" : "image") << ": (" << c.sx << ", " << c.sy << ") "
                                        << c.w << " x " << c.h << " at " << c.x << "," << c.y;
            if (c.result == 0) continue;
            // The whole parent is checked even for the view, as a stray write would land outside
            // it.
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(to.Px32(x, y), 0x12345678u) << (soft ? "soft" : "image") << ": pixel " << x << "," << y;
        }
    }
}

TEST(MemImgState, Tables) {
    EXPECT_EQ(ScaleTable[255][200], 200);
    EXPECT_EQ(ScaleTable[0][200], 0);
    // Division by 255, not a shift by 8, which would give 127.
    EXPECT_EQ(ScaleTable[128][255], 128);
    // The second index is the value plus 255, so -255 to 255 fits; index 0 stands for -255.
    EXPECT_EQ(SignedScaleTable[255][255 + 77], 77);
    EXPECT_EQ(SignedScaleTable[255][255 - 77], -77);
    EXPECT_EQ(SignedScaleTable[128][0], -128);
    EXPECT_EQ(SignedScaleTable[100][255 - 3], -1);  // truncated toward zero
    EXPECT_EQ(SignedScaleTable[100][255], 0);
    EXPECT_EQ(Mix6Table[63][40][10], 40);
    EXPECT_EQ(Mix6Table[0][40][10], 10);
    // The first index weighs the second value against the third out of 63: 63 x 21 / 63 is 21.
    EXPECT_EQ(Mix6Table[21][63][0], 21);
    EXPECT_EQ(StartMemImgSystem(), 0);  // may run again
    EXPECT_EQ(ScaleTable[255][200], 200);
}

TEST(MemImgState, BlendImageTable) {
    SetMemImgBlendImageParams(0, 255);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(BlendImageTable[i], 255) << i;
    SetMemImgBlendImageParams(255, 255);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(BlendImageTable[i], 0) << i;
    EXPECT_EQ(BlendImageTable[255], 1);
    SetMemImgBlendImageParams(128, 63);
    // k is 1280 x 128 / 256 = 640, so an entry is 4 x i - 384: 0 up to i = 96, 4 at 97, and cut to
    // 255 from i = 160.
    const int k = ((65536 / 64) + 256) * 128 / 256;
    for (int i = 0; i < 256; ++i) {
        const int want = std::min(255, std::max(0, 256 * i / 64 + 256 - k));
        EXPECT_EQ(BlendImageTable[i], want) << i;
    }
    SetMemImgBlendImageParams(128, -1);  // held to range 0: no division by zero
    SetMemImgBlendImageParams(-4, 999);
    EXPECT_EQ(BlendImageTable[0], 255);
}

TEST(MemImgState, Setters) {
    const Platform::RECT clip{1, 2, 30, 40};
    EXPECT_EQ(SetMemImgClipRect(&clip), 0);
    EXPECT_EQ(MemImgClipRect.right, 30);
    EXPECT_EQ(SetMemImgBlendMode(1, 300), 0);
    EXPECT_EQ(MemImgBlendMode, 1);
    // The blend parameter is held to 0..255 instead of being refused; the call still returns 0.
    EXPECT_EQ(MemImgBlendParam, 255);
    SetMemImgBlendMode(2, -5);
    EXPECT_EQ(MemImgBlendParam, 0);
    SetMemImgBlendMode(0, 128);
    EXPECT_EQ(MemImgBlendParam, 128);
    EXPECT_EQ(SetMemImgDrawBright(0xFFFFFF), 0);
    EXPECT_EQ(MemImgDrawBright, 0xFFFFFFu);
    EXPECT_EQ(SetSoftScreenColorType(1), 0);
    EXPECT_EQ(MemImgScreenColorType, 1);
}

}  // namespace
