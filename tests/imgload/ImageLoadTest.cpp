// Image loading, the built-in and library readers, the DIB bridges and the
// writers, run on the fixtures that tools/imagefix writes.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

using namespace VoDov;
using ImageFix::kHeight;
using ImageFix::kWidth;
using ImageFix::PaletteAt;
using ImageFix::PixelAt;
using Bytes = std::vector<uint8_t>;

namespace {

class ImageLoadEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        StartBaseImageSystem();
        StartFileSystem();
        liveBlocks_ = GetAllocationCount();
    }
    void TearDown() override {
        EXPECT_EQ(GetAllocationCount(), liveBlocks_) << "tracked blocks left behind";
        EndBaseImageSystem();
    }

private:
    int32_t liveBlocks_ = 0;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ImageLoadEnvironment);

std::string Scratch() {
    static const std::string folder = [] {
        const std::string f = std::string(VODOV_TEST_BINARY_DIR) + "/imgload_scratch";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

const std::map<std::string, Bytes>& Fixtures() {
    static const std::map<std::string, Bytes> all = [] {
        std::map<std::string, Bytes> m;
        for (auto& f : ImageFix::MakeAllFixtures(Scratch())) m[f.name] = f.bytes;
        return m;
    }();
    return all;
}

const Bytes& Fixture(const std::string& name) {
    auto it = Fixtures().find(name);
    EXPECT_NE(it, Fixtures().end()) << name;
    static const Bytes empty;
    return it == Fixtures().end() ? empty : it->second;
}

ImageLoadParams Params() {
    ImageLoadParams p;
    InitLoadImageParams(&p, 0);
    return p;
}

int LoadBytes(const Bytes& bytes, BASEIMAGE* image, int mirror = 0, const ImageLoadParams* params = nullptr,
              int noColourKey = 0) {
    const ImageLoadParams p = params != nullptr ? *params : Params();
    return LoadBaseImageFromSource(&p, nullptr, bytes.data(), bytes.size(), 1, 0, mirror, noColourKey, image, nullptr,
                                   nullptr);
}

// Calls one reader directly on the bytes.
int ReadWith(ImageReader reader, const Bytes& bytes, BASEIMAGE* image, int headerOnly = 0) {
    MemoryStreamRecord* m = CreateMemoryStream(bytes.data(), static_cast<int32_t>(bytes.size()));
    ImageReaderStream s{*GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(m)};
    std::memset(image, 0, sizeof(*image));
    const int r = reader(&s, image, headerOnly);
    s.Routines.Close(s.Handle);
    return r;
}

// The pixel as 0xAARRGGBB; formats without alpha read as opaque.
uint32_t Argb(const BASEIMAGE& image, int x, int y) {
    int r = 0, g = 0, b = 0, a = 0;
    GetBaseImagePixelChannels(const_cast<BASEIMAGE*>(&image), x, y, &r, &g, &b, &a);
    if (image.Format.AlphaBits == 0) a = 255;
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 |
           static_cast<uint32_t>(b);
}

int ChannelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) {
        const int d = std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

void SaveFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// ---- Every fixture loads to its picture.

struct PictureCase {
    const char* name;
    int width, height;
    std::function<uint32_t(int, int)> expected;
    int tolerance;
};

uint32_t Opaque(int x, int y) { return PixelAt(x, y, false); }
uint32_t WithAlpha(int x, int y) { return PixelAt(x, y, true); }
uint32_t Mirrored(int x, int y) { return PixelAt(kWidth - 1 - x, y, false); }

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, LoadsToItsPicture) {
    const PictureCase& c = GetParam();
    BASEIMAGE image{};
    ASSERT_EQ(LoadBytes(Fixture(c.name), &image), 0) << c.name;
    EXPECT_EQ(image.Width, c.width);
    EXPECT_EQ(image.Height, c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            EXPECT_LE(ChannelDiff(Argb(image, x, y), c.expected(x, y)), c.tolerance)
                << c.name << " at " << x << "," << y << std::hex << " got " << Argb(image, x, y)
                << " want " << c.expected(x, y);
    FreeImageBuffer(&image);
}

uint32_t JpegPixel(int x, int y) { return PixelAt(x / ImageFix::kJpegScale, y / ImageFix::kJpegScale, false); }
uint32_t JpegGrey(int x, int y) {
    const uint32_t g = (PixelAt(x / ImageFix::kJpegScale, y / ImageFix::kJpegScale, false) >> 8) & 0xFF;
    return 0xFF000000u | g << 16 | g << 8 | g;
}
uint32_t TiffPixel(int x, int y) {
    return 0xFF000000u | static_cast<uint32_t>(y * 6) << 16 | static_cast<uint32_t>(x * 40) << 8 | 7;
}
uint32_t OneBit(int x, int y) { return PaletteAt((x + y) & 1); }

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PictureTest,
    ::testing::Values(
        PictureCase{"bmp24_bottomup.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp24_topdown.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp8.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp8_v5.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp4.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp1.bmp", kWidth, kHeight, OneBit, 0},
        PictureCase{"bmp16_plain.bmp", kWidth, kHeight, Opaque, 8},
        PictureCase{"bmp16_565.bmp", kWidth, kHeight, Opaque, 8},
        PictureCase{"bmp16_444.bmp", kWidth, kHeight, Opaque, 16},
        PictureCase{"bmp32_xrgb.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"bmp32_argb.bmp", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"bmp32_masks_high.bmp", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga2_bottomup.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga2_topdown.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga2_righttoleft.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga2_32.tga", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"tga2_16.tga", kWidth, kHeight, Opaque, 8},
        PictureCase{"tga1_mapped.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga9_mapped_rle.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"tga10_rle.tga", kWidth, kHeight, Opaque, 0},
        PictureCase{"dds_code21.dds", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"dds_masks.dds", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"raw8.bgra", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"raw16.bgra", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"dump.dbim", kWidth, kHeight, Opaque, 0},
        PictureCase{"png_rgb.png", kWidth, kHeight, Opaque, 0},
        PictureCase{"png_rgba.png", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"png_rgba16.png", kWidth, kHeight, WithAlpha, 0},
        PictureCase{"jpeg_rgb.jpg", kWidth * ImageFix::kJpegScale, kHeight * ImageFix::kJpegScale, JpegPixel, 8},
        PictureCase{"jpeg_cmyk.jpg", kWidth * ImageFix::kJpegScale, kHeight * ImageFix::kJpegScale, JpegPixel, 8},
        PictureCase{"jpeg_grey.jpg", kWidth * ImageFix::kJpegScale, kHeight * ImageFix::kJpegScale, JpegGrey, 4},
        PictureCase{"tiff_strips.tif", kWidth, 40, TiffPixel, 0}),
    [](const ::testing::TestParamInfo<PictureCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// ---- Formats the readers report.

TEST(BmpReader, FormatsFollowTheMasks) {
    struct Case {
        const char* name;
        int colorBits, redShift, greenBits, alphaBits;
    } cases[] = {
        {"bmp16_plain.bmp", 16, 10, 5, 0}, {"bmp16_565.bmp", 16, 11, 6, 0}, {"bmp16_444.bmp", 24, 16, 8, 0},
        {"bmp32_xrgb.bmp", 32, 16, 8, 0},  {"bmp32_argb.bmp", 32, 16, 8, 8}, {"bmp32_masks_high.bmp", 32, 24, 8, 0},
    };
    for (const Case& c : cases) {
        BASEIMAGE image{};
        ASSERT_EQ(ReadWith(ReadBmpImage, Fixture(c.name), &image), 0) << c.name;
        EXPECT_EQ(image.Format.ColorBits, c.colorBits) << c.name;
        EXPECT_EQ(image.Format.RedShift, c.redShift) << c.name;
        EXPECT_EQ(image.Format.GreenBits, c.greenBits) << c.name;
        EXPECT_EQ(image.Format.AlphaBits, c.alphaBits) << c.name;
        FreeImageBuffer(&image);
    }
}

TEST(BmpReader, RunLengthCodesWithDeltaAndAbsoluteRuns) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadBmpImage, Fixture("bmp_rle8.bmp"), &image), 0);
    auto at = [&](int x, int y) { return static_cast<const uint8_t*>(image.Pixels)[y * image.Pitch + x]; };
    // Bottom-up: the first codes fill image row 2, the delta moves to column 1 of row 0.
    const uint8_t row2[5] = {10, 10, 11, 12, 13};
    const uint8_t row0[5] = {0, 5, 5, 5, 0};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(at(x, 2), row2[x]) << x;
        EXPECT_EQ(at(x, 1), 0) << x;
        EXPECT_EQ(at(x, 0), row0[x]) << x;
    }
    FreeImageBuffer(&image);
    ASSERT_EQ(ReadWith(ReadBmpImage, Fixture("bmp_rle4.bmp"), &image), 0);
    const uint8_t r2[5] = {1, 2, 1, 2, 1}, r1[5] = {3, 4, 5, 0, 0};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(at(x, 2), r2[x]) << x;
        EXPECT_EQ(at(x, 1), r1[x]) << x;
    }
    EXPECT_EQ(image.Format.Palette[3].Alpha, 0);
    FreeImageBuffer(&image);
}

TEST(BmpReader, RunsLeavingTheImageAreClipped) {
    Bytes b = Fixture("bmp_rle8.bmp");
    const size_t pixels = b[10];
    // A run of 255 pixels, then a delta far below and right of the image.
    const uint8_t codes[] = {255, 9, 0, 2, 100, 100, 255, 7, 0, 0, 4, 1, 0, 1};
    b.resize(pixels);
    b.insert(b.end(), std::begin(codes), std::end(codes));
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadBmpImage, b, &image), 0);
    EXPECT_EQ(static_cast<const uint8_t*>(image.Pixels)[2 * image.Pitch + 4], 9);
    FreeImageBuffer(&image);
}

// A few bytes of RLE claim a picture taller than any a game shows, and run
// lengths are only counted in 8-bit or 4-bit pixels.
TEST(BmpReader, RunLengthBombsAndMismatchedBitCountsAreRefused) {
    EXPECT_EQ(GetImageLoadMaxPixelSide(), 16384);
    EXPECT_EQ(GetImageLoadMaxPixelBytes(), uint64_t{8192} * 8192 * 4);
    const Bytes rle8 = Fixture("bmp_rle8.bmp");
    const Bytes rle4 = Fixture("bmp_rle4.bmp");
    auto with = [](Bytes b, int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
        std::memcpy(b.data() + 18, &width, 4);
        std::memcpy(b.data() + 22, &height, 4);
        std::memcpy(b.data() + 28, &bits, 2);
        std::memcpy(b.data() + 30, &compression, 4);
        return b;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
    };
    const Case cases[] = {
        {"RLE8 of 6 x 16777222", with(rle8, 6, 16777222, 8, 1), -1},
        {"RLE8 one pixel taller than the cap", with(rle8, 5, 16385, 8, 1), -1},
        {"RLE8 one pixel wider than the cap", with(rle8, 16385, 3, 8, 1), -1},
        {"RLE8 at the cap", with(rle8, 16384, 3, 8, 1), 0},
        // 1,080 bytes that would decode to 16384 x 16384: over the default
        // decoded size of 8192 x 8192 pixels; that size itself loads.
        {"RLE8 of 16384 x 16384", with(rle8, 16384, 16384, 8, 1), -1},
        {"RLE8 of 16384 x 8193", with(rle8, 16384, 8193, 8, 1), -1},
        {"RLE8 of 8192 x 8192", with(rle8, 8192, 8192, 8, 1), 0},
        {"RLE4 code with 24 bits", with(rle4, 5, 3, 24, 2), -1},
        {"RLE4 code with 8 bits", with(rle4, 5, 3, 8, 2), -1},
        {"RLE8 code with 4 bits", with(rle8, 5, 3, 4, 1), -1},
        {"RLE8 code with 1 bit", with(rle8, 5, 3, 1, 1), -1},
    };
    for (const Case& c : cases) {
        for (int headerOnly = 0; headerOnly <= 1; ++headerOnly) {
            BASEIMAGE image{};
            EXPECT_EQ(ReadWith(ReadBmpImage, c.bytes, &image, headerOnly), c.result) << c.what << " " << headerOnly;
            if (image.Pixels != nullptr) FreeImageBuffer(&image);
        }
    }
}

TEST(TgaReader, SixteenBitsNeverCarryAlpha) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadTgaImage, Fixture("tga2_16.tga"), &image), 0);
    EXPECT_EQ(image.Format.AlphaBits, 0);
    EXPECT_EQ(image.Format.UnusedMask, 0x8000u);
    FreeImageBuffer(&image);
}

TEST(TgaReader, RefusesOriginsAndColourMapsAreCappedAt256) {
    Bytes b = Fixture("tga2_bottomup.tga");
    b[10] = 1;  // y origin
    BASEIMAGE image{};
    EXPECT_EQ(ReadWith(ReadTgaImage, b, &image), -1);
    // A map from entry 250 with 16 entries: entries 250-255 are kept.
    Bytes m = Fixture("tga1_mapped.tga");
    m[3] = 250;
    m[4] = 0;
    for (size_t i = 18 + 3 + 16 * 3; i < m.size(); ++i) m[i] = static_cast<uint8_t>(250 + (m[i] % 6));
    ASSERT_EQ(ReadWith(ReadTgaImage, m, &image), 0);
    EXPECT_EQ(Argb(image, 0, 0), PaletteAt(0));  // index 250: the map's first entry
    EXPECT_EQ(Argb(image, 1, 0), PaletteAt(1));
    FreeImageBuffer(&image);
}

TEST(DdsReader, LegacyCodeAndMasksGiveTheSameFormat) {
    BASEIMAGE a{}, b{};
    ASSERT_EQ(ReadWith(ReadDdsImage, Fixture("dds_code21.dds"), &a), 0);
    ASSERT_EQ(ReadWith(ReadDdsImage, Fixture("dds_masks.dds"), &b), 0);
    EXPECT_EQ(std::memcmp(&a.Format, &b.Format, offsetof(ColorFormatRecord, Palette)), 0);
    EXPECT_EQ(a.Format.AlphaMask, 0xFF000000u);
    FreeImageBuffer(&a);
    FreeImageBuffer(&b);
}

TEST(DdsReader, Dxt1WithNineLevelsReadsOneBlockForEachSmallLevel) {
    const Bytes& full = Fixture("dds_dxt1_mips.dds");
    ASSERT_EQ(full.size(), 128u + 32768 + 8192 + 2048 + 512 + 128 + 32 + 8 + 8 + 8);
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadDdsImage, full, &image), 0);
    EXPECT_EQ(image.Format.Type, BASEIMAGE_TYPE_DXT1);
    EXPECT_EQ(image.MipCount, 9);
    FreeImageBuffer(&image);
    Bytes cut(full.begin(), full.end() - 1);
    EXPECT_EQ(ReadWith(ReadDdsImage, cut, &image), -1);
}

TEST(DdsReader, BadHeaderValuesAreRefused) {
    const Bytes& good = Fixture("dds_masks.dds");
    struct Patch {
        size_t offset;
        uint32_t value;
    } patches[] = {
        {4, 100},                                 // header size
        {88, 12},                                 // bit count
        {20, 4},                                  // pitch below width x 4
        {16, 0},                                  // width 0
        {12, 0x7FFFFFFF},                         // huge height
    };
    for (const Patch& p : patches) {
        Bytes b = good;
        std::memcpy(b.data() + p.offset, &p.value, 4);
        BASEIMAGE image{};
        EXPECT_EQ(ReadWith(ReadDdsImage, b, &image), -1) << p.offset;
    }
    Bytes mips = Fixture("dds_cube.dds");
    const uint32_t tooMany = 4;  // 4 x 4 has 3 levels at most
    std::memcpy(mips.data() + 28, &tooMany, 4);
    BASEIMAGE image{};
    EXPECT_EQ(ReadWith(ReadDdsImage, mips, &image), -1);
}

TEST(DdsReader, ShortLastLevelsKeepTheLevelsRead) {
    Bytes b = Fixture("dds_cube.dds");
    // Levels are read faces x level at a time: drop the last level's bytes.
    b.resize(b.size() - 6 * 4);
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadDdsImage, b, &image), 0);
    EXPECT_EQ(image.MipCount, 2);
    EXPECT_EQ(image.ImageCount, 6);
    FreeImageBuffer(&image);
}

namespace {

// An uncompressed ARGB8 DDS with the pitch flag set: the header's pitch is
// given freely, the pixel bytes are laid out with rowPitch (levels below the
// first are tightly packed). Pixel (x, y) of level l is 0xFF000000 | l << 16 |
// y << 8 | x.
Bytes PitchedDds(int width, int height, uint32_t headerPitch, uint32_t levels, uint32_t rowPitch) {
    Bytes b = {'D', 'D', 'S', ' '};
    auto put = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(124);
    put(levels > 1 ? 0x2100F : 0x100F);
    put(static_cast<uint32_t>(height));
    put(static_cast<uint32_t>(width));
    put(headerPitch);
    put(0);
    put(levels);
    for (int i = 0; i < 11; ++i) put(0);
    for (uint32_t v : {32u, 0x41u, 0u, 32u, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) put(v);
    put(levels > 1 ? 0x401008 : 0x1000);
    for (int i = 0; i < 4; ++i) put(0);
    for (uint32_t l = 0, w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height); l < std::max(levels, 1u);
         ++l, w = std::max(w / 2, 1u), h = std::max(h / 2, 1u)) {
        const uint32_t rowBytes = l == 0 ? rowPitch : w * 4;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < rowBytes / 4; ++x) put(0xFF000000u | l << 16 | (y & 0xFF) << 8 | (x & 0xFF));
    }
    return b;
}

}  // namespace

// The image's pitch is the pitch of the bytes read: every pass that walks rows
// (pixel reads, premultiply, colour key, mirror) then stays inside the pixels.
TEST(DdsReader, HeaderPitchIsKeptOnlyWhereTheBytesBackIt) {
    const struct {
        const char* what;
        int width, height;
        uint32_t headerPitch, levels, rowPitch;
        int result;
        int32_t pitch;
    } cases[] = {
        {"padded single level", 6, 5, 40, 0, 40, 0, 40},
        {"padded pitch over tight levels", 64, 64, 1280, 7, 256, 0, 256},
        {"huge pitch over tight levels", 16, 16, 0x7FFFFF00, 5, 64, 0, 64},
        {"huge pitch, one level", 16, 16, 0x7FFFFF00, 0, 64, -1, 0},
        {"negative pitch", 16, 16, 0x80000000u, 0, 64, -1, 0},
        {"negative pitch over levels", 16, 16, 0xFFFFFFC0u, 5, 64, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes file = PitchedDds(c.width, c.height, c.headerPitch, c.levels, c.rowPitch);
        BASEIMAGE image{};
        ASSERT_EQ(ReadWith(ReadDdsImage, file, &image), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(image.Pitch, c.pitch);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(Argb(image, x, y), 0xFF000000u | static_cast<uint32_t>(y << 8 | x)) << x << "," << y;
        FreeImageBuffer(&image);
        // The whole load: premultiplied, colour-keyed and mirrored.
        ImageLoadParams p = Params();
        p.PremultiplyOnLoad = 1;
        p.TransColorFlag = 1;
        p.TransColor = 0x000000;
        BASEIMAGE loaded{};
        ASSERT_EQ(LoadBytes(file, &loaded, 1, &p), 0);
        EXPECT_EQ(Argb(loaded, 0, c.height - 1), 0xFF000000u | static_cast<uint32_t>((c.height - 1) << 8 | (c.width - 1)));
        FreeImageBuffer(&loaded);
    }
}

TEST(BgraReader, SixteenBitChannelsKeepTheHighBytes) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadBgraRawImage, Fixture("raw16.bgra"), &image), 0);
    EXPECT_EQ(Argb(image, 1, 1), PixelAt(1, 1, true));
    FreeImageBuffer(&image);
}

TEST(DbimReader, RecordsThatDisagreeAreRefused) {
    const Bytes& good = Fixture("dump.dbim");
    struct Patch {
        size_t offset;
        uint8_t value;
    } patches[] = {{41 + 8, 4}, {40, 3}, {12, 8}, {28, 10}, {36, 9}};
    for (const Patch& p : patches) {
        Bytes b = good;
        b[p.offset] = p.value;
        BASEIMAGE image{};
        EXPECT_EQ(ReadWith(ReadDbimImage, b, &image), -1) << p.offset;
    }
}

namespace {

// A dump of an image of the given shape, record and data: the five format
// bytes, then (packed records only) the rest of the record up to the unused
// mask, and for depths up to 8 the highest palette index and the palette.
Bytes DbimDump(int width, int height, int pitch, int mips, int images, const ColorFormatRecord& f, const Bytes& data) {
    Bytes b = {'D', 'B', 'I', 'M'};
    auto put = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (int v : {width, height, pitch, mips, images, 0}) put(static_cast<uint32_t>(v));
    put(static_cast<uint32_t>(data.size()));
    put(0);
    const auto* record = reinterpret_cast<const uint8_t*>(&f);
    b.insert(b.end(), record, record + 5);
    if (f.Type == 0 && (f.ChannelBits == 0 || f.ChannelCount == 0)) {
        b.insert(b.end(), record + 5, record + offsetof(ColorFormatRecord, HighestPaletteIndex));
        if (f.ColorBits <= 8) {
            put(static_cast<uint32_t>(f.HighestPaletteIndex));
            const auto* palette = reinterpret_cast<const uint8_t*>(f.Palette);
            b.insert(b.end(), palette, palette + (size_t{4} << f.ColorBits));
        }
    }
    const uint32_t offset = static_cast<uint32_t>(b.size());
    std::memcpy(b.data() + 24, &offset, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

}  // namespace

// Dumps of block-compressed images (five format bytes) and of records made
// by the presets (which leave the unused bits' shift and width as they were)
// load; the pixels are checked through the channel reader, which expands
// blocks. Block dumps are described as the DDS reader describes blocks, so a
// premultiplying load premultiplies their alpha.
TEST(DbimReader, DumpsOfPresetAndBlockFormatsLoad) {
    ColorFormatRecord dxt1{}, dxt5{}, x1555{}, palette{}, bad{};
    dxt1.Type = BASEIMAGE_TYPE_DXT1;
    dxt1.BytesPerPixel = 4;
    dxt5.Type = BASEIMAGE_TYPE_DXT5;
    dxt5.BytesPerPixel = 4;
    InitColorFormatXRGB1555(&x1555);
    InitColorFormatPalette8(&palette, 0);
    bad.Type = 8;
    // Colour 0 red, colour 1 blue; block column x takes index x: red, blue,
    // then the two thirds between them.
    const Bytes dxt1Block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    const uint32_t dxt1Colours[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
    // Alpha 0x80 everywhere (a0 = a1 = 0x80, indices 0), colour as above.
    Bytes dxt5Block = {0x80, 0x80, 0, 0, 0, 0, 0, 0};
    dxt5Block.insert(dxt5Block.end(), dxt1Block.begin(), dxt1Block.end());
    const uint32_t dxt5Premultiplied[4] = {0x80800000u, 0x80000080u, 0x8055002Au, 0x802A0055u};
    const Bytes x1555Pixels = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F};  // red, green, blue, white
    const uint32_t x1555Colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const Bytes indices = {0x07, 0x18, 0, 0, 0x60, 0xFF, 0, 0};
    uint32_t paletteColours[4];
    for (int i = 0; i < 4; ++i) {
        const ColorPaletteEntry& e = palette.Palette[indices[i / 2 * 4 + i % 2]];
        paletteColours[i] =
            0xFF000000u | static_cast<uint32_t>(e.Red) << 16 | static_cast<uint32_t>(e.Green) << 8 | e.Blue;
    }
    const struct {
        const char* what;
        Bytes file;
        int premultiply;
        int result;
        int type, width, height;
        const uint32_t* colours;  // (x, y) of the 2 x 2 top-left corner, row by row
        bool byColumn;            // block images: the colour depends on the column only
    } cases[] = {
        {"DXT1 block dump", DbimDump(4, 4, 0, 0, 0, dxt1, dxt1Block), 0, 0, 1, 4, 4, dxt1Colours, true},
        {"DXT5 block dump, premultiplied on load", DbimDump(4, 4, 0, 0, 0, dxt5, dxt5Block), 1, 0, 5, 4, 4,
         dxt5Premultiplied, true},
        {"X1R5G5B5 from the preset", DbimDump(2, 2, 4, 0, 0, x1555, x1555Pixels), 0, 0, 0, 2, 2, x1555Colours, false},
        {"8-bit palette from the preset", DbimDump(2, 2, 4, 0, 0, palette, indices), 0, 0, 0, 2, 2, paletteColours,
         false},
        {"DXT1 blocks one byte short", DbimDump(4, 4, 0, 0, 0, dxt1, Bytes(dxt1Block.begin(), dxt1Block.end() - 1)), 0,
         -1, 0, 0, 0, nullptr, false},
        {"type 8", DbimDump(4, 4, 0, 0, 0, bad, dxt1Block), 0, -1, 0, 0, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BASEIMAGE read{};
        const int result = ReadWith(ReadDbimImage, c.file, &read);
        EXPECT_EQ(result, c.result);
        if (result != 0 || c.result != 0) {
            if (result == 0) FreeImageBuffer(&read);
            continue;
        }
        EXPECT_EQ(read.Format.Type, c.type);
        EXPECT_EQ(read.Width, c.width);
        EXPECT_EQ(read.Height, c.height);
        if (c.type == 0) {
            // The record's defining fields are the preset's.
            const ColorFormatRecord& preset = c.colours == x1555Colours ? x1555 : palette;
            EXPECT_EQ(std::memcmp(&read.Format, &preset, offsetof(ColorFormatRecord, HighestPaletteIndex)), 0);
        }
        FreeImageBuffer(&read);
        ImageLoadParams p = Params();
        p.PremultiplyOnLoad = c.premultiply;
        p.TransColor = 0x000000;
        BASEIMAGE image{};
        ASSERT_EQ(LoadBytes(c.file, &image, 0, &p), 0);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint32_t want = c.byColumn ? c.colours[x] : c.colours[y * 2 + x];
                int r = 0, g = 0, b = 0, a = 255;
                ASSERT_EQ(GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a), 0);
                if (image.Format.AlphaBits == 0) a = 255;
                EXPECT_EQ(static_cast<uint32_t>(a << 24 | r << 16 | g << 8 | b), want) << x << "," << y;
            }
        FreeImageBuffer(&image);
    }
}

TEST(PngReader, PaletteTransparencyAndTransparentColours) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture("png_palette_trns.png"), &image), 0);
    const uint8_t alphas[5] = {10, 20, 30, 255, 255};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(image.Format.Palette[i].Alpha, alphas[i]) << i;
    EXPECT_EQ(image.Format.AlphaBits, 8);
    FreeImageBuffer(&image);
    for (const char* name : {"png_rgb_trns.png", "png_rgb16_trns.png"}) {
        ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture(name), &image), 0) << name;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool magenta = (PixelAt(x, y, false) & 0xFFFFFF) == 0xFF00FF;
                EXPECT_EQ(Argb(image, x, y) >> 24, magenta ? 0u : 255u) << name << x << y;
            }
        FreeImageBuffer(&image);
    }
    ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture("png_grey2_trns.png"), &image), 0);
    const uint32_t grey[5] = {0xFF000000, 0xFF555555, 0x00AAAAAA, 0xFFFFFFFF, 0xFF000000};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Argb(image, x, 1), grey[x]) << x;
    FreeImageBuffer(&image);
}

// Grey with alpha becomes blue, green, red, alpha; interlaced files (read in
// passes over all rows) decode to the same image as their plain twins, for
// layouts kept as stored and layouts converted to 32 bits.
TEST(PngReader, GreyAlphaAndInterlacedTwins) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture("png_grey_alpha.png"), &image), 0);
    EXPECT_EQ(image.Pitch, kWidth * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t v = static_cast<uint32_t>(x * 50 + y) & 0xFF, a = static_cast<uint32_t>(255 - x * 30 - y) & 0xFF;
            EXPECT_EQ(Argb(image, x, y), a << 24 | v << 16 | v << 8 | v) << x << "," << y;
        }
    FreeImageBuffer(&image);
    const struct {
        const char* plain;
        const char* interlaced;
    } twins[] = {{"png_grey_alpha.png", "png_grey_alpha_adam7.png"},
                 {"png_rgba.png", "png_rgba_adam7.png"},
                 {"png_rgb_trns.png", "png_rgb_trns_adam7.png"}};
    for (const auto& t : twins) {
        BASEIMAGE a{}, b{};
        ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture(t.plain), &a), 0) << t.plain;
        ASSERT_EQ(ReadWith(ImgLoad_Png, Fixture(t.interlaced), &b), 0) << t.interlaced;
        EXPECT_EQ(a.Width, b.Width);
        EXPECT_EQ(a.Height, b.Height);
        EXPECT_EQ(a.Pitch, b.Pitch) << t.interlaced;
        EXPECT_EQ(std::memcmp(&a.Format, &b.Format, sizeof a.Format), 0) << t.interlaced;
        EXPECT_EQ(std::memcmp(a.Pixels, b.Pixels, static_cast<size_t>(a.Pitch) * a.Height), 0) << t.interlaced;
        FreeImageBuffer(&a);
        FreeImageBuffer(&b);
    }
}

TEST(PngReader, ShortStreamIsRefused) {
    const Bytes& full = Fixture("png_rgb.png");
    Bytes cut(full.begin(), full.begin() + static_cast<ptrdiff_t>(full.size() / 2));
    BASEIMAGE image{};
    EXPECT_EQ(ReadWith(ImgLoad_Png, cut, &image), -1);
}

TEST(JpegReader, ShortStreamLoadsAndALoneMarkerByteIsRefused) {
    BASEIMAGE image{};
    ASSERT_EQ(ReadWith(ReadJpegImage, Fixture("jpeg_truncated.jpg"), &image), 0);
    EXPECT_EQ(image.Width, kWidth * ImageFix::kJpegScale);
    FreeImageBuffer(&image);
    EXPECT_EQ(ReadWith(ReadJpegImage, Bytes{0xFF}, &image), -1);
    EXPECT_EQ(ReadWith(ReadJpegImage, Bytes{}, &image), -1);
}

// A comment marker in place of the end marker, claiming up to 64 KiB more
// than is left: the skip runs on through the end markers put in past the
// data, and the picture is the intact file's. The same marker before the
// frame header leaves no picture.
TEST(JpegReader, AMarkerClaimingMoreThanIsLeftEndsTheStream) {
    const Bytes& full = Fixture("jpeg_rgb.jpg");
    ASSERT_GE(full.size(), 4u);
    ASSERT_EQ(full[full.size() - 2], 0xFF);
    ASSERT_EQ(full[full.size() - 1], 0xD9);
    BASEIMAGE intact{};
    ASSERT_EQ(ReadWith(ReadJpegImage, full, &intact), 0);
    const size_t bytes = static_cast<size_t>(intact.Pitch) * intact.Height;
    for (uint8_t low : {0xFF, 0xFE, 0x05, 0x04}) {
        Bytes cut(full.begin(), full.end() - 2);
        cut.insert(cut.end(), {0xFF, 0xFE, low == 0x05 || low == 0x04 ? uint8_t{0x00} : uint8_t{0xFF}, low});
        BASEIMAGE image{};
        ASSERT_EQ(ReadWith(ReadJpegImage, cut, &image), 0) << int(low);
        ASSERT_EQ(image.Width, intact.Width);
        ASSERT_EQ(image.Height, intact.Height);
        EXPECT_EQ(std::memcmp(image.Pixels, intact.Pixels, bytes), 0) << int(low);
        FreeImageBuffer(&image);
        Bytes early{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, low};
        early.insert(early.end(), full.begin() + 2, full.begin() + 40);
        EXPECT_EQ(ReadWith(ReadJpegImage, early, &image), -1) << int(low);
    }
    FreeImageBuffer(&intact);
}

TEST(JpegReader, ExifRequestReturnsTheApp1Block) {
    MemoryStreamRecord* m = CreateMemoryStream(Fixture("jpeg_exif.jpg").data(),
                                               static_cast<int32_t>(Fixture("jpeg_exif.jpg").size()));
    ImageReaderStream s{*GetMemoryStreamFunctions(), reinterpret_cast<StreamHandle>(m)};
    BASEIMAGE image{};
    EXPECT_EQ(ImgLoad_Jpeg(&s, &image, 0, 1, nullptr, 0), 16);
    s.Routines.Seek(s.Handle, 0, 0);
    uint8_t small[8];
    EXPECT_EQ(ImgLoad_Jpeg(&s, &image, 0, 1, small, sizeof(small)), -1);
    s.Routines.Seek(s.Handle, 0, 0);
    uint8_t block[16] = {};
    EXPECT_EQ(ImgLoad_Jpeg(&s, &image, 0, 1, block, sizeof(block)), 16);
    EXPECT_EQ(std::memcmp(block, "Exif\0\0II", 8), 0);
    s.Routines.Close(s.Handle);
    EXPECT_EQ(ReadWith([](ImageReaderStream* st, BASEIMAGE* im, int) { return ImgLoad_Jpeg(st, im, 0, 1, nullptr, 0); },
                       Fixture("jpeg_rgb.jpg"), &image),
              -1);
}

TEST(Loader, HeaderOnlyFillsSizesWithoutPixels) {
    ImageLoadParams p;
    InitLoadImageParams(&p, 1);
    for (const char* name : {"bmp24_bottomup.bmp", "png_rgba.png", "tga10_rle.tga", "dds_masks.dds", "raw8.bgra",
                             "dump.dbim", "tiff_strips.tif", "jpeg_rgb.jpg"}) {
        BASEIMAGE image{};
        const Bytes& b = Fixture(name);
        ASSERT_EQ(LoadBaseImageFromSource(&p, nullptr, b.data(), b.size(), 1, 0, 0, 0, &image, nullptr, nullptr), 0)
            << name;
        EXPECT_EQ(image.Pixels, nullptr) << name;
        EXPECT_GT(image.Width, 0) << name;
        EXPECT_GT(image.Height, 0) << name;
    }
}

// A header-only load tells what the full load of the same file gives: size,
// pitch, the whole record (palette included), levels and faces, and no
// pixels. Where the pitch or the record can only come from the pixels, the
// header tells what the header knows.
TEST(Loader, HeaderOnlyTellsTheRecordAndPitchOfTheFullLoad) {
    const struct {
        const char* name;
        int32_t headerPitch;  // -1: the full load's
        bool sameFormat;
    } exceptions[] = {
        {"bmp16_444.bmp", 0, true},     // drawn through a section whose pitch only the drawing knows
        {"bmp32_xrgb.bmp", -1, false},  // the fourth bytes decide between ARGB8 and XRGB8
        {"jpeg_rgb.jpg", 0, true}, {"jpeg_grey.jpg", 0, true}, {"jpeg_cmyk.jpg", 0, true},
        {"jpeg_exif.jpg", 0, true}, {"jpeg_truncated.jpg", 0, true},
    };
    ImageLoadParams headerOnly;
    InitLoadImageParams(&headerOnly, 1);
    int compared = 0;
    for (const auto& [name, bytes] : Fixtures()) {
        SCOPED_TRACE(name);
        BASEIMAGE full{};
        if (LoadBytes(bytes, &full) != 0) continue;  // files refused whole are checked by their readers' tests
        int32_t headerPitch = full.Pitch;
        bool sameFormat = true;
        for (const auto& e : exceptions) {
            if (name != e.name) continue;
            if (e.headerPitch >= 0) headerPitch = e.headerPitch;
            sameFormat = e.sameFormat;
        }
        BASEIMAGE header{};
        ASSERT_EQ(LoadBaseImageFromSource(&headerOnly, nullptr, bytes.data(), bytes.size(), 1, 0, 0, 0, &header,
                                          nullptr, nullptr),
                  0);
        EXPECT_EQ(header.Pixels, nullptr);
        EXPECT_EQ(header.Width, full.Width);
        EXPECT_EQ(header.Height, full.Height);
        EXPECT_EQ(header.Pitch, headerPitch);
        EXPECT_EQ(header.MipCount, full.MipCount);
        EXPECT_EQ(header.ImageCount, full.ImageCount);
        EXPECT_EQ(std::memcmp(&header.Format, &full.Format, sizeof(ColorFormatRecord)) == 0, sameFormat);
        FreeImageBuffer(&full);
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

TEST(TiffReader, TiledOrBrokenFilesAreRefused) {
    Bytes b = Fixture("tiff_strips.tif");
    b.resize(12);
    BASEIMAGE image{};
    EXPECT_EQ(ReadWith(ImgLoad_Tiff, b, &image), -1);
    ASSERT_GT(Fixture("tiff_tiled.tif").size(), 8u);
    EXPECT_EQ(ReadWith(ImgLoad_Tiff, Fixture("tiff_tiled.tif"), &image), -1);
}

// JPEG and Deflate are codecs the player's TIFF support lacks: those files
// tell their size but their pixels are refused, by the reader and by the
// loader (no other reader takes them). LZW, which it has, loads.
TEST(TiffReader, JpegAndDeflateFilesGiveTheirSizeButAreRefused) {
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"tiff_lzw.tif", true}, {"tiff_deflate.tif", false}, {"tiff_jpeg.tif", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes& b = Fixture(c.name);
        ASSERT_GT(b.size(), 8u) << "the TIFF library could not write it";
        BASEIMAGE image{};
        ASSERT_EQ(ReadWith(ImgLoad_Tiff, b, &image, 1), 0);
        EXPECT_EQ(image.Width, kWidth);
        EXPECT_EQ(image.Height, kHeight);
        EXPECT_EQ(ReadWith(ImgLoad_Tiff, b, &image), c.loads ? 0 : -1);
        if (c.loads) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) EXPECT_EQ(Argb(image, x, y), PixelAt(x, y, false)) << x << "," << y;
            FreeImageBuffer(&image);
        } else {
            EXPECT_EQ(image.Pixels, nullptr);
        }
        BASEIMAGE loaded{};
        loaded.Width = 77;
        EXPECT_EQ(LoadBytes(b, &loaded), c.loads ? 0 : -1);
        if (c.loads) FreeImageBuffer(&loaded);
        else EXPECT_EQ(loaded.Width, 77) << "a refused load leaves the destination";
    }
}

// ---- Every reader survives every truncation and byte flips.

TEST(Readers, EveryTruncationIsRefused) {
    for (const auto& [name, bytes] : Fixtures()) {
        if (bytes.size() > 4096) continue;
        // Loaded on purpose when cut: JPEG (the source supplies an end marker),
        // BMP run-length data (the codes end early) and DDS short of its last
        // levels; those must only stay sanitizer-clean.
        const bool mayLoad = name.find("jpeg") == 0 || name.find("rle") != std::string::npos ||
                             name == "dds_cube.dds" || name.find("tiff") == 0;
        for (size_t n = 0; n < bytes.size(); ++n) {
            Bytes cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
            BASEIMAGE image{};
            const int result = LoadBytes(cut, &image);
            // A Targa cut inside its optional footer is a whole file without one.
            const bool footerCut = name.find("tga") == 0 && n + 26 >= bytes.size();
            if (!mayLoad && !footerCut) {
                EXPECT_EQ(result, -1) << name << " cut at " << n;
            }
            if (result == 0) FreeImageBuffer(&image);
        }
    }
}

TEST(Readers, HugeSizesAreRefusedBeforeAllocating) {
    Bytes bmp = Fixture("bmp24_bottomup.bmp");
    const uint32_t huge = 0x7FFFFFFF;
    std::memcpy(bmp.data() + 18, &huge, 4);
    std::memcpy(bmp.data() + 22, &huge, 4);
    Bytes raw = Fixture("raw8.bgra");
    std::memcpy(raw.data() + 8, &huge, 4);
    std::memcpy(raw.data() + 12, &huge, 4);
    Bytes dbim = Fixture("dump.dbim");
    std::memcpy(dbim.data() + 4, &huge, 4);
    for (const Bytes* b : {&bmp, &raw, &dbim}) {
        BASEIMAGE image{};
        EXPECT_EQ(LoadBytes(*b, &image), -1);
    }
}

// ---- The loader.

TEST(Loader, UnknownDataFailsAndLeavesTheDestination) {
    BASEIMAGE image{};
    image.Width = 77;
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(LoadBytes(junk, &image), -1);
    EXPECT_EQ(image.Width, 77);
}

TEST(Loader, MirrorReversesRows) {
    BASEIMAGE image{};
    ASSERT_EQ(LoadBytes(Fixture("bmp24_bottomup.bmp"), &image, 1), 0);
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(Argb(image, x, 1), Mirrored(x, 1));
    FreeImageBuffer(&image);
}

TEST(Loader, ColourKeyOrPremultiplyOnLoad) {
    ImageLoadParams p = Params();
    p.PremultiplyOnLoad = 1;
    p.TransColorFlag = 1;
    p.TransColor = 0x00FF00FF;
    BASEIMAGE image{};
    ASSERT_EQ(LoadBytes(Fixture("bmp24_bottomup.bmp"), &image, 0, &p), 0);
    EXPECT_EQ(image.Format.AlphaBits, 8);
    EXPECT_EQ(Argb(image, 0, 2), 0u);  // the magenta pixel
    EXPECT_EQ(Argb(image, 1, 2), PixelAt(1, 2, false));
    FreeImageBuffer(&image);
    ASSERT_EQ(LoadBytes(Fixture("bmp24_bottomup.bmp"), &image, 0, &p, 1), 0);
    EXPECT_EQ(Argb(image, 0, 2) & 0xFFFFFF, 0xFF00FFu);
    FreeImageBuffer(&image);
}

TEST(Loader, PairLoadLooksForTheAlphaFile) {
    const std::string face = Scratch() + "/face.png";
    SaveFile(face, Fixture("png_rgb.png"));
    std::remove((Scratch() + "/face_a.png").c_str());
    const ImageLoadParams p = Params();
    BASEIMAGE image{}, alpha{};
    const std::u16string path = Wide(face);
    EXPECT_EQ(LoadImagesWithAlphaToBaseImages(&p, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0, 0), 1);
    FreeImageBuffer(&image);
    SaveFile(Scratch() + "/face_a.png", Fixture("png_grey8.png"));
    EXPECT_EQ(LoadImagesWithAlphaToBaseImages(&p, path.c_str(), nullptr, 0, 0, nullptr, 0, 0, &image, &alpha, 0, 0), 0);
    EXPECT_EQ(alpha.Format.ColorBits, 8);
    FreeImageBuffer(&image);
    FreeImageBuffer(&alpha);
}

namespace {

// Registered readers of the load block: each notes its call; the second
// accepts with a 1 x 1 image that no file gives.
std::string registeredCalls;
bool registeredSawRewoundClearedInput = true;
int RegisteredRefuses(ImageReaderStream* stream, BASEIMAGE* image) {
    registeredCalls += "a";
    registeredSawRewoundClearedInput &= stream->Routines.Tell(stream->Handle) == 0 && image->Width == 0;
    stream->Routines.Seek(stream->Handle, 5, 0);  // a reader that leaves the stream moved
    image->Width = 99;                            // and the image written
    return -1;
}
int RegisteredAccepts(ImageReaderStream* stream, BASEIMAGE* image) {
    registeredCalls += "b";
    registeredSawRewoundClearedInput &= stream->Routines.Tell(stream->Handle) == 0 && image->Width == 0;
    if (CreateARGB8BaseImage(1, 1, image) != 0) return -1;
    *static_cast<uint32_t*>(image->Pixels) = 0x12345678u;
    return 0;
}
int RegisteredNeverCalled(ImageReaderStream*, BASEIMAGE*) {
    registeredCalls += "c";
    return -1;
}

}  // namespace

// The load's modes and arguments that a caller of the library may use, and
// the bridges to DIB sections, each read as the caller sees it.
TEST(Loader, ModesACallerCanAskFor) {
    const Bytes& bmp8 = Fixture("bmp8.bmp");
    const Bytes& bmp24 = Fixture("bmp24_bottomup.bmp");
    const Bytes& png = Fixture("png_rgba.png");
    // Bits a pixel and the pixel's value in a DIB section.
    auto sectionPixel = [](Platform::HBITMAP dib, int x, int y) {
        Platform::BITMAP bm{};
        EXPECT_NE(Platform::GetObjectA(dib, sizeof(bm), &bm), 0);
        const uint8_t* p = static_cast<const uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes + x * (bm.bmBitsPixel / 8);
        uint32_t v = 0;
        std::memcpy(&v, p, static_cast<size_t>(bm.bmBitsPixel / 8));
        return std::pair<int, uint32_t>(bm.bmBitsPixel, v);
    };
    const std::function<void()> rows[] = {
        // The reader list copied into a block: empty, with the count and the
        // header-only flag after it; the rest of the block is not touched.
        [] {
            ImageLoadParams p;
            std::memset(&p, 0xAB, sizeof(p));
            InitImageLoadReaderList(&p, 1);
            for (RegisteredImageReader r : p.RegisteredReaders) EXPECT_EQ(r, nullptr);
            EXPECT_EQ(p.RegisteredReaderCount, 0);
            EXPECT_EQ(p.HeaderOnly, 1);
            EXPECT_EQ(static_cast<uint32_t>(p.PremultiplyOnLoad), 0xABABABABu);
        },
        // Registered readers come first, in list order, only `count` of them,
        // each on a rewound stream and a cleared image.
        [&png] {
            ImageLoadParams p = Params();
            p.RegisteredReaders[0] = RegisteredRefuses;
            p.RegisteredReaders[1] = RegisteredAccepts;
            p.RegisteredReaders[2] = RegisteredNeverCalled;
            p.RegisteredReaderCount = 2;
            registeredCalls.clear();
            BASEIMAGE image{};
            ASSERT_EQ(LoadBytes(png, &image, 0, &p), 0);
            EXPECT_EQ(registeredCalls, "ab");
            EXPECT_TRUE(registeredSawRewoundClearedInput);
            EXPECT_EQ(image.Width, 1);
            EXPECT_EQ(Argb(image, 0, 0), 0x12345678u);
            FreeImageBuffer(&image);
            // Refused by every registered reader: the built-in ones follow.
            p.RegisteredReaders[1] = RegisteredNeverCalled;
            registeredCalls.clear();
            ASSERT_EQ(LoadBytes(png, &image, 0, &p), 0);
            EXPECT_EQ(registeredCalls, "ac");
            EXPECT_EQ(image.Width, kWidth);
            FreeImageBuffer(&image);
        },
        // Bitmap output: an 8-bit palette image stays 8-bit with its palette,
        // anything else becomes 24-bit blue, green, red; rows top down, padded
        // to 4 bytes; the destination is not written.
        [&bmp8, &png] {
            for (const Bytes* file : {&bmp8, &png}) {
                const ImageLoadParams p = Params();
                BASEIMAGE untouched{};
                untouched.Width = 77;
                Platform::BITMAPINFO* info = nullptr;
                void* bits = nullptr;
                ASSERT_EQ(LoadBaseImageFromSource(&p, nullptr, file->data(), file->size(), 1, 1, 0, 0, &untouched,
                                                  &info, &bits),
                          0);
                EXPECT_EQ(untouched.Width, 77);
                const Platform::BITMAPINFOHEADER& h = info->bmiHeader;
                EXPECT_EQ(h.biWidth, kWidth);
                EXPECT_EQ(h.biHeight, -kHeight);
                const bool palette = file == &bmp8;
                EXPECT_EQ(h.biBitCount, palette ? 8 : 24);
                const int row = palette ? (kWidth + 3) / 4 * 4 : (kWidth * 3 + 3) / 4 * 4;
                const auto* entries = reinterpret_cast<const uint8_t*>(info) + 40;
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const uint8_t* px = static_cast<const uint8_t*>(bits) + y * row + (palette ? x : 3 * x);
                        const uint8_t* bgr = palette ? entries + 4 * px[0] : px;
                        const uint32_t seen = 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0];
                        EXPECT_EQ(seen, PixelAt(x, y, false)) << x << "," << y;
                    }
                FreeTagged(bits);
                FreeTagged(info);
            }
        },
        // Header-only with bitmap output: there is no destination to tell the
        // size to, and nothing is handed out.
        [&png] {
            ImageLoadParams p;
            InitLoadImageParams(&p, 1);
            Platform::BITMAPINFO* info = nullptr;
            void* bits = nullptr;
            EXPECT_EQ(LoadBaseImageFromSource(&p, nullptr, png.data(), png.size(), 1, 1, 0, 0, nullptr, &info, &bits),
                      0);
            EXPECT_EQ(info, nullptr);
            EXPECT_EQ(bits, nullptr);
        },
        // The pair load by its alpha source: 1 reads the alpha image from
        // memory (0); a broken one, another source or no alpha destination
        // give 1 with the alpha destination unwritten.
        [&png, &bmp8] {
            const ImageLoadParams p = Params();
            const Bytes junk = {'j', 'u', 'n', 'k'};
            const struct {
                const Bytes* alpha;
                int source;
                bool destination;
                int result;
            } pairs[] = {{&bmp8, 1, true, 0}, {&junk, 1, true, 1}, {&bmp8, 2, true, 1}, {&bmp8, 1, false, 1}};
            for (const auto& pair : pairs) {
                BASEIMAGE image{}, alpha{};
                alpha.Width = 77;
                EXPECT_EQ(LoadImagesWithAlphaToBaseImages(&p, nullptr, png.data(), png.size(), 1, pair.alpha->data(),
                                                          pair.alpha->size(), pair.source, &image,
                                                          pair.destination ? &alpha : nullptr, 0, 0),
                          pair.result);
                EXPECT_EQ(Argb(image, 1, 1), PixelAt(1, 1, true));
                FreeImageBuffer(&image);
                if (pair.result == 0) {
                    EXPECT_EQ(Argb(alpha, 2, 1), PixelAt(2, 1, false));
                    FreeImageBuffer(&alpha);
                } else {
                    EXPECT_EQ(alpha.Width, 77);
                }
            }
        },
        // A palette image under the colour key becomes ARGB8 with the key's
        // pixels cleared and every other pixel opaque.
        [&bmp8] {
            ImageLoadParams p = Params();
            p.PremultiplyOnLoad = 1;
            p.TransColorFlag = 1;
            p.TransColor = PixelAt(3, 1, false) & 0xFFFFFF;
            BASEIMAGE image{};
            ASSERT_EQ(LoadBytes(bmp8, &image, 0, &p), 0);
            EXPECT_EQ(image.Format.ColorBits, 32);
            EXPECT_EQ(image.Format.AlphaBits, 8);
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    EXPECT_EQ(Argb(image, x, y), x == 3 && y == 1 ? 0u : PixelAt(x, y, false)) << x << "," << y;
            FreeImageBuffer(&image);
        },
        // The transparent colour the graphics settings hold is the one a
        // load keys out, through each change of it and back to black.
        [&bmp24] {
            ASSERT_EQ(SetImageLoadPremultiply(1), 0);
            for (const uint32_t key : {PixelAt(1, 2, false) & 0xFFFFFFu, 0xFF00FFu, 0u}) {
                ASSERT_EQ(SetTransparentColor(int(key >> 16), int(key >> 8 & 255), int(key & 255)), 0);
                BASEIMAGE image{};
                ASSERT_EQ(LoadBaseImageWithDefaults(nullptr, bmp24.data(), bmp24.size(), 1, 0, 0, 0, &image, nullptr,
                                                    nullptr),
                          0);
                for (int y = 0; y < kHeight; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const uint32_t pixel = PixelAt(x, y, false);
                        EXPECT_EQ(Argb(image, x, y), (pixel & 0xFFFFFFu) == key ? 0u : pixel) << key << " " << x;
                    }
                FreeImageBuffer(&image);
            }
            SetImageLoadPremultiply(0);
        },
        // A mirrored load of block data expands the blocks first.
        [] {
            ColorFormatRecord dxt1{};
            dxt1.Type = BASEIMAGE_TYPE_DXT1;
            const Bytes file = DbimDump(4, 4, 0, 0, 0, dxt1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4});
            const uint32_t columns[4] = {0xFF5500AAu, 0xFFAA0055u, 0xFF0000FFu, 0xFFFF0000u};
            BASEIMAGE image{};
            ASSERT_EQ(LoadBytes(file, &image, 1), 0);
            EXPECT_EQ(image.Format.Type, BASEIMAGE_TYPE_PLAIN);
            for (int x = 0; x < 4; ++x) EXPECT_EQ(Argb(image, x, 3), columns[x]) << x;
            FreeImageBuffer(&image);
        },
        // A top-down direct bitmap with copyPixels other than 1: the image
        // points at the caller's pixels and the result is copyPixels.
        [] {
            Platform::BITMAPINFOHEADER h{40, 2, -2, 1, 24, Platform::BI_RGB, 0, 0, 0, 0, 0};
            std::vector<uint8_t> info(40 + 1024, 0);
            std::memcpy(info.data(), &h, 40);
            uint8_t px[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
            for (int copy : {0, 2}) {
                BASEIMAGE image{};
                const auto* header = reinterpret_cast<Platform::BITMAPINFO*>(info.data());
                EXPECT_EQ(ConvertDibToRgb24BaseImage(header, px, &image, copy), copy);
                EXPECT_EQ(image.Pixels, static_cast<void*>(px));
                EXPECT_EQ(image.Pitch, 8);
                EXPECT_EQ(Argb(image, 1, 1), 0xFF0C0B0Au);
            }
        },
        // A wanted 16-bit format: a 16-bit section with the wanted masks,
        // the pixels converted into it.
        [&] {
            ColorFormatRecord wanted{};
            InitColorFormatRGB565(&wanted);
            std::vector<uint32_t> header(11 + 256, 0);
            std::memcpy(header.data(), bmp24.data() + 14, 40);
            const auto* info = reinterpret_cast<const Platform::BITMAPINFO*>(header.data());
            Platform::HBITMAP dib = CreateDibFromImageData(info, bmp24.data() + 54, 0, &wanted);
            ASSERT_NE(dib, nullptr);
            const uint32_t c = PixelAt(2, 1, false);
            const uint32_t packed = ((c >> 19) & 0x1F) << 11 | ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F);
            EXPECT_EQ(sectionPixel(dib, 2, 1), std::make_pair(16, packed));
            Platform::DeleteObject(dib);
        },
        // From a file, by its path.
        [&] {
            const std::string path = Scratch() + "/dib.bmp";
            SaveFile(path, bmp24);
            Platform::HBITMAP dib = LoadDibFromImageFile(Wide(path).c_str(), 0, nullptr);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(sectionPixel(dib, 4, 2), std::make_pair(24, PixelAt(4, 2, false) & 0xFFFFFF));
            Platform::DeleteObject(dib);
            EXPECT_EQ(LoadDibFromImageFile(Wide(Scratch() + "/no such file.bmp").c_str(), 0, nullptr), nullptr);
        },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        rows[i]();
    }
}

// ---- DIB bridges.

TEST(Dib, ConvertToRgb24Paths) {
    // Bottom-up 8-bit: general path, rows come out top down.
    const Bytes& bmp8 = Fixture("bmp8.bmp");
    std::vector<uint8_t> info(40 + 1024 + 4, 0);  // vector storage is suitably aligned
    std::memcpy(info.data(), bmp8.data() + 14, 40 + 64);
    BASEIMAGE image{};
    ASSERT_EQ(ConvertDibToRgb24BaseImage(reinterpret_cast<Platform::BITMAPINFO*>(info.data()), bmp8.data() + bmp8[10],
                                         &image, 1),
              1);
    EXPECT_EQ(image.Format.ColorBits, 24);
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(Argb(image, x, 0), PixelAt(x, 0, false));
    FreeImageBuffer(&image);
    // Run-length data goes through GDI's decoder, bounded by the image size.
    const Bytes& rle4 = Fixture("bmp_rle4.bmp");
    std::fill(info.begin(), info.end(), 0);
    std::memcpy(info.data(), rle4.data() + 14, 40 + 64);
    ASSERT_EQ(ConvertDibToRgb24BaseImage(reinterpret_cast<Platform::BITMAPINFO*>(info.data()), rle4.data() + rle4[10],
                                         &image, 1),
              1);
    const int row2[5] = {1, 2, 1, 2, 1}, row1[3] = {3, 4, 5};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(Argb(image, x, 2), PaletteAt(row2[x])) << x;
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Argb(image, x, 1), PaletteAt(row1[x])) << x;
    FreeImageBuffer(&image);
    // Top-down 32-bit plain is refused; 16-bit bit fields 5-6-5 keep their layout.
    Platform::BITMAPINFOHEADER h{40, 2, -2, 1, 32, 0, 0, 0, 0, 0, 0};
    uint8_t px[64] = {};
    std::memcpy(info.data(), &h, 40);
    EXPECT_EQ(ConvertDibToRgb24BaseImage(reinterpret_cast<Platform::BITMAPINFO*>(info.data()), px, &image, 1), -1);
    h.biBitCount = 16;
    h.biCompression = Platform::BI_BITFIELDS;
    const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(info.data(), &h, 40);
    std::memcpy(info.data() + 40, masks, 12);
    ASSERT_EQ(ConvertDibToRgb24BaseImage(reinterpret_cast<Platform::BITMAPINFO*>(info.data()), px, &image, 1), 1);
    EXPECT_EQ(image.Format.RedBits, 5);
    EXPECT_EQ(image.Format.GreenBits, 6);
    EXPECT_EQ(image.Format.RedShift, 11);
    EXPECT_EQ(image.Format.GreenShift, 5);
    FreeImageBuffer(&image);
}

namespace {

// The colours of a section's pixels, top row first, as 0x00RRGGBB: a 24-bit
// section's own, an 8-bit section's through the colour table it was made
// with (0xFFFFFFFF for an index past it).
std::vector<uint32_t> SectionColours(Platform::HBITMAP dib, const std::vector<uint32_t>& table) {
    Platform::BITMAP bm{};
    EXPECT_NE(Platform::GetObjectA(dib, sizeof(bm), &bm), 0);
    std::vector<uint32_t> out;
    for (int y = 0; y < bm.bmHeight; ++y)
        for (int x = 0; x < bm.bmWidth; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(bm.bmBits) + y * bm.bmWidthBytes;
            if (bm.bmBitsPixel == 24)
                out.push_back(uint32_t{p[x * 3 + 2]} << 16 | uint32_t{p[x * 3 + 1]} << 8 | p[x * 3]);
            else if (bm.bmBitsPixel == 8)
                out.push_back(p[x] < table.size() ? table[p[x]] : 0xFFFFFFFFu);
            else
                ADD_FAILURE() << bm.bmBitsPixel << " bits a pixel";
        }
    return out;
}

// The fixture picture's colours, top row first, without alpha.
std::vector<uint32_t> PictureColours(bool mirrored = false) {
    std::vector<uint32_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) out.push_back(PixelAt(mirrored ? kWidth - 1 - x : x, y, false) & 0xFFFFFF);
    return out;
}

// A wanted 8-bit format whose palette holds the given colours.
ColorFormatRecord WantedPalette(const std::vector<uint32_t>& colours) {
    ColorFormatRecord f{};
    InitColorFormatPalette8Xrgb(&f);
    for (size_t i = 0; i < colours.size(); ++i)
        f.Palette[i] = ColorPaletteEntry{static_cast<uint8_t>(colours[i]), static_cast<uint8_t>(colours[i] >> 8),
                                         static_cast<uint8_t>(colours[i] >> 16), 0};
    return f;
}

// A bitmap block exactly as long as its header says: the header of biSize
// bytes (a BITMAPINFOHEADER, zeros after it), then the colour table.
Bytes DibBlock(const Platform::BITMAPINFOHEADER& h, const std::vector<uint32_t>& table) {
    Bytes b(std::max<size_t>(h.biSize, 4) + table.size() * 4, 0);
    std::memcpy(b.data(), &h, std::min<size_t>(h.biSize, sizeof(h)));
    for (size_t i = 0; i < table.size(); ++i) {
        const uint8_t entry[4] = {static_cast<uint8_t>(table[i]), static_cast<uint8_t>(table[i] >> 8),
                                  static_cast<uint8_t>(table[i] >> 16), 0};
        std::memcpy(b.data() + h.biSize + i * 4, entry, 4);
    }
    return b;
}

}  // namespace

TEST(Dib, SectionsFromImages) {
    const std::vector<uint32_t> palette = [] {
        std::vector<uint32_t> p;
        for (int i = 0; i < 16; ++i) p.push_back(PaletteAt(i) & 0xFFFFFF);
        return p;
    }();
    const Bytes& bmp8 = Fixture("bmp8.bmp");
    const Bytes& bmp4 = Fixture("bmp4.bmp");
    const Bytes& png = Fixture("png_rgba.png");
    auto bits = [](Platform::HBITMAP dib) {
        Platform::BITMAP bm{};
        EXPECT_NE(Platform::GetObjectA(dib, sizeof(bm), &bm), 0);
        return bm.bmBitsPixel;
    };
    const std::function<void()> rows[] = {
        // An 8-bit palette image gives an 8-bit section with the image's
        // palette and its indices: each pixel shows the image's colour.
        [&] {
            Platform::HBITMAP dib = LoadDibFromImage(nullptr, bmp8.data(), bmp8.size(), 1, 0, nullptr);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(bits(dib), 8);
            EXPECT_EQ(SectionColours(dib, palette), PictureColours());
            Platform::DeleteObject(dib);
        },
        // A PNG with alpha and no wanted format: 24 bits, the alpha dropped.
        [&] {
            Platform::HBITMAP dib = LoadDibFromImage(nullptr, png.data(), png.size(), 1, 0, nullptr);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(bits(dib), 24);
            EXPECT_EQ(SectionColours(dib, {}), PictureColours());
            Platform::DeleteObject(dib);
        },
        // A wanted 32-bit format with a 24-bit source gives a 24-bit section
        // and is rewritten.
        [&] {
            ColorFormatRecord wanted{};
            InitColorFormatXRGB8(&wanted);
            const Bytes& bmp = Fixture("bmp24_bottomup.bmp");
            std::vector<uint32_t> header(11 + 256, 0);
            std::memcpy(header.data(), bmp.data() + 14, 40);
            Platform::HBITMAP dib = CreateDibFromImageData(
                reinterpret_cast<const Platform::BITMAPINFO*>(header.data()), bmp.data() + 54, 1, &wanted);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(wanted.ColorBits, 24);
            EXPECT_EQ(bits(dib), 24);
            EXPECT_EQ(SectionColours(dib, {}), PictureColours(true));
            Platform::DeleteObject(dib);
        },
        // A wanted 8-bit format: the section holds the wanted format's
        // palette, and a deeper source's pixels take its entries of their
        // colours, from a PNG and mirrored too.
        [&] {
            for (int mirror = 0; mirror <= 1; ++mirror) {
                ColorFormatRecord wanted = WantedPalette(palette);
                Platform::HBITMAP dib = LoadDibFromImage(nullptr, png.data(), png.size(), 1, mirror, &wanted);
                ASSERT_NE(dib, nullptr);
                EXPECT_EQ(bits(dib), 8);
                EXPECT_EQ(SectionColours(dib, palette), PictureColours(mirror == 1)) << mirror;
                Platform::DeleteObject(dib);
            }
        },
        // ... from a 4-bit source of sixteen entries ...
        [&] {
            ColorFormatRecord wanted = WantedPalette(palette);
            Platform::BITMAPINFOHEADER h{};
            std::memcpy(&h, bmp4.data() + 14, sizeof(h));
            const Bytes block = DibBlock(h, palette);
            Platform::HBITMAP dib = CreateDibFromImageData(reinterpret_cast<const Platform::BITMAPINFO*>(block.data()),
                                                           bmp4.data() + bmp4[10], 0, &wanted);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(bits(dib), 8);
            EXPECT_EQ(SectionColours(dib, palette), PictureColours());
            Platform::DeleteObject(dib);
        },
        // ... and from an 8-bit source, whose own table it does not take:
        // the wanted palette in reverse order reverses the indices. Only the
        // entries up to the highest palette index are the section's.
        [&] {
            const std::vector<uint32_t> reversed(palette.rbegin(), palette.rend());
            ColorFormatRecord wanted = WantedPalette(reversed);
            Platform::HBITMAP dib = LoadDibFromImage(nullptr, bmp8.data(), bmp8.size(), 1, 0, &wanted);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(bits(dib), 8);
            EXPECT_EQ(SectionColours(dib, reversed), PictureColours());
            Platform::DeleteObject(dib);
            // Entry 0 of sixteen black ones, entry 16 white: white pixels
            // take entry 0 when the highest index is 15.
            ColorFormatRecord few{};
            InitColorFormatPalette8Xrgb(&few);
            few.Palette[16] = ColorPaletteEntry{255, 255, 255, 0};
            few.HighestPaletteIndex = 15;
            const Bytes white = [] {
                Platform::BITMAPINFOHEADER h{40, 2, -1, 1, 24, Platform::BI_RGB, 0, 0, 0, 0, 0};
                Bytes b = DibBlock(h, {});
                b.insert(b.end(), 8, 0xFF);
                return b;
            }();
            dib = CreateDibFromImageData(reinterpret_cast<const Platform::BITMAPINFO*>(white.data()),
                                         white.data() + 40, 0, &few);
            ASSERT_NE(dib, nullptr);
            Platform::BITMAP bm{};
            Platform::GetObjectA(dib, sizeof(bm), &bm);
            EXPECT_EQ(static_cast<const uint8_t*>(bm.bmBits)[1], 0);
            Platform::DeleteObject(dib);
        },
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        rows[i]();
    }

    // Colour tables as long as their headers say, into an 8-bit section
    // (no wanted format, 8-bit sources) or a 24-bit one, and through the
    // conversion to a 24-bit image. A table holds biClrUsed entries, or all
    // the bit count can index when it is 0 or more than that; an index past
    // them shows entry 0; the table starts where a longer header ends; a
    // header shorter than BITMAPINFOHEADER, or longer than the longest
    // version (124 bytes), is refused.
    struct TableCase {
        const char* what;
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t clrUsed;
        size_t entries;            // in the block
        std::vector<uint8_t> row;  // one top-down row of pixel bytes, padded to 4
        std::vector<uint32_t> shown;
        size_t block = 0;  // when not 0: the bytes handed over, table after 40
    };
    const uint32_t red = 0xFF0000, blue = 0x0000FF;
    const TableCase tables[] = {
        {"8 bits, two entries", 40, 8, 2, 2, {0, 1, 5, 0}, {red, blue, red}},
        {"8 bits, two entries, 255 past them", 40, 8, 2, 2, {255, 1, 0, 0}, {red, blue, red}},
        {"4 bits, three entries", 40, 4, 3, 3, {0x07, 0x10, 0, 0}, {red, red, blue}},
        {"1 bit, one entry", 40, 1, 1, 1, {0xA0, 0, 0, 0}, {red, red, red}},
        {"4 bits, 300 said, sixteen there", 40, 4, 300, 16, {0x0F, 0x10, 0, 0}, {red, 0x00000F, blue}},
        {"8 bits after a fifth-version header", 124, 8, 2, 2, {1, 0, 1, 0}, {blue, red, blue}},
        {"4 bits after a header of 64 bytes", 64, 4, 0, 16, {0x01, 0xF0, 0, 0}, {red, blue, 0x00000F}},
        {"a core header", 12, 8, 0, 2, {0, 1, 0, 0}, {}},
        // A header said to be longer than the longest version the format has
        // is refused, not read as long as it claims.
        {"a header of 8192 bytes said, 1,064 handed over", 8192, 8, 0, 256, {0, 1, 0, 0}, {}, 1064},
        {"a header of 2^31 - 1 bytes said", 0x7FFFFFFF, 8, 0, 256, {0, 1, 0, 0}, {}, 1064},
        {"a header of 2^32 - 1 bytes said", 0xFFFFFFFF, 8, 0, 256, {0, 1, 0, 0}, {}, 1064},
        {"a header of 125 bytes said", 125, 24, 0, 0, {0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 40},
        // A header of 124 bytes in a block laid out for one of 40 and a whole
        // table: the table is read where the header ends, and no further
        // than the entries the pixels index (21 and 22 of the block's).
        {"a header of 124 bytes said, 1,064 handed over", 124, 8, 0, 256, {0, 1, 0, 0}, {21, 22, 21}, 1064},
    };
    for (const TableCase& c : tables) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> table(c.entries, 0);
        for (size_t i = 0; i < c.entries; ++i) table[i] = i == 0 ? red : i == 1 ? blue : static_cast<uint32_t>(i);
        Platform::BITMAPINFOHEADER h{c.headerSize, 3, -1, 1, c.bitCount, Platform::BI_RGB, 0, 0, 0, c.clrUsed, 0};
        const Bytes block = c.block == 0 ? DibBlock(h, table) : [&] {
            Bytes b(c.block, 0);
            std::memcpy(b.data(), &h, sizeof(h));
            for (size_t i = 0; i < table.size() && 40 + i * 4 + 4 <= b.size(); ++i)
                std::memcpy(b.data() + 40 + i * 4, &table[i], 3);
            return b;
        }();
        const auto* info = reinterpret_cast<const Platform::BITMAPINFO*>(block.data());
        const Bytes pixels(c.row.begin(), c.row.end());
        Platform::HBITMAP dib = CreateDibFromImageData(info, pixels.data(), 0, nullptr);
        BASEIMAGE image{};
        const int converted = ConvertDibToRgb24BaseImage(info, pixels.data(), &image, 1);
        if (c.shown.empty()) {
            EXPECT_EQ(dib, nullptr);
            EXPECT_EQ(converted, -1);
            continue;
        }
        ASSERT_NE(dib, nullptr);
        EXPECT_EQ(bits(dib), c.bitCount == 8 ? 8 : 24);
        // The entries as the block holds them where the header ends.
        std::vector<uint32_t> read;
        for (size_t at = c.headerSize; at + 4 <= block.size(); at += 4)
            read.push_back(uint32_t{block[at + 2]} << 16 | uint32_t{block[at + 1]} << 8 | block[at]);
        EXPECT_EQ(SectionColours(dib, read), c.shown);
        Platform::DeleteObject(dib);
        ASSERT_EQ(converted, 1);
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Argb(image, x, 0) & 0xFFFFFF, c.shown[static_cast<size_t>(x)]) << x;
        FreeImageBuffer(&image);
    }

    // Very wide top-down bit-field headers through the direct conversion:
    // a pitch and an area the image's 32-bit fields hold are taken (with the
    // caller's pixels), wider ones are refused, whether the pixels would be
    // copied or not, and leave the image empty.
    struct WideCase {
        uint16_t bitCount;
        int32_t width;
        int32_t rows;
        int copyPixels;
        int result;
        int32_t pitch;
    };
    const WideCase wide[] = {
        {16, 1 << 29, 1, 0, 0, 1 << 30},  {24, 1 << 29, 1, 0, 0, 3 << 29},  {32, 1 << 29, 1, 0, -1, 0},
        {32, 1 << 29, 1, 1, -1, 0},       {16, 1 << 29, 2, 0, -1, 0},       {16, 1 << 29, 2, 1, -1, 0},
        {16, 1 << 30, 1, 0, -1, 0},       {16, 1 << 30, 1, 1, -1, 0},       {24, 1 << 30, 1, 0, -1, 0},
        {24, 1 << 30, 1, 1, -1, 0},       {32, 1 << 30, 1, 0, -1, 0},       {32, 1 << 30, 1, 1, -1, 0},
        {16, INT32_MAX, 1, 0, -1, 0},     {16, INT32_MAX, 1, 1, -1, 0},     {24, INT32_MAX, 1, 0, -1, 0},
        {24, INT32_MAX, 1, 1, -1, 0},     {32, INT32_MAX, 1, 0, -1, 0},     {32, INT32_MAX, 1, 1, -1, 0},
    };
    uint8_t pixels[16] = {};
    for (const WideCase& c : wide) {
        SCOPED_TRACE(std::to_string(c.bitCount) + " bits, " + std::to_string(c.width) + " x " +
                     std::to_string(c.rows) + ", copyPixels " + std::to_string(c.copyPixels));
        Platform::BITMAPINFOHEADER h{40, c.width, -c.rows, 1, c.bitCount, Platform::BI_BITFIELDS, 0, 0, 0, 0, 0};
        const uint32_t masks[3] = {c.bitCount == 16 ? 0xF800u : 0xFF0000u, c.bitCount == 16 ? 0x07E0u : 0xFF00u,
                                   c.bitCount == 16 ? 0x001Fu : 0xFFu};
        std::vector<uint32_t> block(13, 0);
        std::memcpy(block.data(), &h, 40);
        std::memcpy(block.data() + 10, masks, 12);
        BASEIMAGE image{};
        EXPECT_EQ(ConvertDibToRgb24BaseImage(reinterpret_cast<const Platform::BITMAPINFO*>(block.data()), pixels,
                                             &image, c.copyPixels),
                  c.result);
        EXPECT_EQ(image.Pitch, c.pitch);
        EXPECT_EQ(image.Pixels, c.result == -1 ? nullptr : static_cast<void*>(pixels));
        EXPECT_EQ(image.Width, c.result == -1 ? 0 : c.width);
        EXPECT_EQ(image.Format.ColorBits, c.result == -1 ? 0 : c.bitCount);
    }
}

// A colour table shorter than the bit count can index: the library's own
// picture of the file and the DIB roads on its header and pixels show the
// same colours, entry 0 for an index past the table (never the bytes that
// follow the table in the file).
TEST(Dib, AShortColourTableShowsEntryZeroOnEveryRoad) {
    const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;
    struct Case {
        const char* what;
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t compression;
        std::vector<uint32_t> table;
        Bytes pixels;  // one row of four pixels
        std::vector<uint32_t> shown;
    };
    const Case cases[] = {
        {"8 bits, two entries", 40, 8, Platform::BI_RGB, {red, blue}, {0, 1, 5, 200}, {red, blue, red, red}},
        {"8 bits, two entries, run-length", 40, 8, Platform::BI_RLE8, {red, blue},
         {1, 0, 1, 1, 1, 5, 1, 200, 0, 1}, {red, blue, red, red}},
        {"4 bits, three entries", 40, 4, Platform::BI_RGB, {red, blue, green}, {0x01, 0x29, 0, 0},
         {red, blue, green, red}},
        {"1 bit, one entry", 40, 1, Platform::BI_RGB, {blue}, {0x60, 0, 0, 0}, {blue, blue, blue, blue}},
        {"8 bits after a fifth-version header", 124, 8, Platform::BI_RGB, {red, blue}, {1, 0, 7, 3},
         {blue, red, red, red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool rle = c.compression != Platform::BI_RGB;
        Platform::BITMAPINFOHEADER h{c.headerSize, 4, 1, 1, c.bitCount, c.compression,
                                     rle ? static_cast<Platform::DWORD>(c.pixels.size()) : 0u, 0, 0,
                                     static_cast<Platform::DWORD>(c.table.size()), 0};
        const Bytes block = DibBlock(h, c.table);
        Bytes file = {'B', 'M'};
        auto put = [&file](size_t v) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(14 + block.size() + c.pixels.size());
        put(0);
        put(14 + block.size());
        file.insert(file.end(), block.begin(), block.end());
        file.insert(file.end(), c.pixels.begin(), c.pixels.end());

        BASEIMAGE picture{};
        ASSERT_EQ(LoadBytes(file, &picture), 0);
        const auto* info = reinterpret_cast<const Platform::BITMAPINFO*>(block.data());
        BASEIMAGE converted{};
        ASSERT_EQ(ConvertDibToRgb24BaseImage(info, c.pixels.data(), &converted, 1), 1);
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(Argb(picture, x, 0) & 0xFFFFFF, c.shown[static_cast<size_t>(x)]) << x;
            EXPECT_EQ(Argb(converted, x, 0) & 0xFFFFFF, c.shown[static_cast<size_t>(x)]) << x;
        }
        FreeImageBuffer(&picture);
        FreeImageBuffer(&converted);
        if (!rle) {  // a section is made of plain pixels only
            Platform::HBITMAP dib = CreateDibFromImageData(info, c.pixels.data(), 0, nullptr);
            ASSERT_NE(dib, nullptr);
            EXPECT_EQ(SectionColours(dib, c.table), c.shown);
            Platform::DeleteObject(dib);
        }
    }
}

// ---- Writers.

TEST(Writers, BmpOfArgb8Is78BytesBottomRowFirst) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateARGB8BaseImage(3, 2, &image), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) PutImagePixel(&image, x, y, 10 * x, 100 + y, 200, 50);
    const std::string path = Scratch() + "/w.bmp";
    ASSERT_EQ(WriteBmpFromBaseImage(Wide(path).c_str(), &image), 0);
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 78u);
    EXPECT_EQ(file[54 + 1], 101);  // first stored row is image row 1 (green 101)
    BASEIMAGE back{};
    ASSERT_EQ(LoadBytes(file, &back), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Argb(back, x, y), Argb(image, x, y) | 0xFF000000u);
    FreeImageBuffer(&back);
    FreeImageBuffer(&image);
}

TEST(Writers, BmpShiftsSixteenBitChannelsAndRefusesOtherLayouts) {
    BASEIMAGE image{};
    ColorFormatRecord f{};
    InitColorFormatRGB565(&f);
    ASSERT_EQ(CreateBaseImageWithColorFormat(1, 1, &f, &image), 0);
    *static_cast<uint16_t*>(image.Pixels) = 0xFFFF;
    const std::string path = Scratch() + "/w565.bmp";
    ASSERT_EQ(WriteBmpFromBaseImage(Wide(path).c_str(), &image), 0);
    const Bytes file = ReadFile(path);
    ASSERT_GE(file.size(), 57u);
    EXPECT_EQ(file[54], 248);
    EXPECT_EQ(file[55], 252);
    EXPECT_EQ(file[56], 248);
    FreeImageBuffer(&image);
    ASSERT_EQ(CreateFloatRgbaBaseImage(1, 1, &image), 0);
    const std::string none = Scratch() + "/none.bmp";
    std::remove(none.c_str());
    EXPECT_EQ(WriteBmpFromBaseImage(Wide(none).c_str(), &image), -1);
    EXPECT_FALSE(std::filesystem::exists(none));
    FreeImageBuffer(&image);
}

TEST(Writers, DdsCubeRoundTripsAndFloatRgbIsRefused) {
    BASEIMAGE cube{};
    ASSERT_EQ(ReadWith(ReadDdsImage, Fixture("dds_cube.dds"), &cube), 0);
    std::vector<BASEIMAGE> levels;
    auto* p = static_cast<uint8_t*>(cube.Pixels);
    for (int face = 0; face < 6; ++face)
        for (int level = 0, s = 4; level < 3; ++level, s /= 2) {
            BASEIMAGE l{};
            l.Format = cube.Format;
            l.Width = l.Height = s;
            l.Pitch = s * 4;
            l.Pixels = p;
            p += s * s * 4;
            levels.push_back(l);
        }
    const std::string path = Scratch() + "/cube.dds";
    ASSERT_EQ(WriteDdsFromBaseImage(Wide(path).c_str(), levels.data(), 1, 3), 0);
    const Bytes file = ReadFile(path);
    BASEIMAGE back{};
    ASSERT_EQ(ReadWith(ReadDdsImage, file, &back), 0);
    EXPECT_EQ(back.MipCount, 3);
    EXPECT_EQ(back.ImageCount, 6);
    EXPECT_EQ(std::memcmp(back.Pixels, cube.Pixels, 6 * (16 + 4 + 1) * 4), 0);
    FreeImageBuffer(&back);
    FreeImageBuffer(&cube);

    ColorFormatRecord rgbFloat{};
    InitColorFormat(&rgbFloat, 0, 0, 0, 0, 0, 3, 32, 1);
    BASEIMAGE image{};
    ASSERT_EQ(CreateBaseImageWithColorFormat(1, 1, &rgbFloat, &image), 0);
    const std::string none = Scratch() + "/none.dds";
    std::remove(none.c_str());
    EXPECT_EQ(WriteDdsFromBaseImage(Wide(none).c_str(), &image, 0, 0), -1);
    EXPECT_FALSE(std::filesystem::exists(none));
    FreeImageBuffer(&image);
}

TEST(Writers, PngAndJpegRoundTrip) {
    for (bool alpha : {false, true}) {
        BASEIMAGE image{};
        ASSERT_EQ(alpha ? CreateARGB8BaseImage(kWidth, kHeight, &image) : CreateXRGB8BaseImage(kWidth, kHeight, &image),
                  0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t c = PixelAt(x, y, alpha);
                PutImagePixel(&image, x, y, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
            }
        const std::string path = Scratch() + "/w.png";
        ASSERT_EQ(WritePngFromBaseImage(Wide(path).c_str(), &image, 6), 0);
        const Bytes file = ReadFile(path);
        ASSERT_GT(file.size(), 26u);
        EXPECT_EQ(file[25], alpha ? 6 : 2);
        BASEIMAGE back{};
        ASSERT_EQ(LoadBytes(file, &back), 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) EXPECT_EQ(Argb(back, x, y), PixelAt(x, y, alpha));
        FreeImageBuffer(&back);
        // JPEG of a solid picture: the colour survives within rounding.
        FillImageSolid(&image, 0x40, 0x80, 0xC0, 255);
        const std::string jpeg = Scratch() + "/w.jpg";
        ASSERT_EQ(WriteJpegFromBaseImage(Wide(jpeg).c_str(), &image, 95, 0), 0);
        ASSERT_EQ(LoadBytes(ReadFile(jpeg), &back), 0);
        EXPECT_EQ(back.Width, kWidth);
        EXPECT_LE(ChannelDiff(Argb(back, 2, 1), 0xFF4080C0u), 4);
        FreeImageBuffer(&back);
        FreeImageBuffer(&image);
    }
}

// What the writers put in the file for the layouts and paths a caller may
// give: the BMP palette and byte-order rules, the DDS pixel-format table, and
// the narrow path of the library writers.
TEST(Writers, LayoutsAndPathsACallerCanGive) {
    auto le32 = [](const Bytes& b, size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
    };
    // An 8-bit palette image whose palette has alpha: 1078-byte header, the
    // palette's fourth bytes 0, rows bottom up and padded.
    {
        BASEIMAGE image{};
        ASSERT_EQ(CreatePalette8BaseImage(3, 2, &image, 1), 0);
        image.Format.Palette[5] = ColorPaletteEntry{10, 20, 30, 200};
        const uint8_t rows[2][3] = {{5, 1, 2}, {3, 4, 5}};
        for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch, rows[y], 3);
        const std::string path = Scratch() + "/w8.bmp";
        ASSERT_EQ(WriteBmpFromBaseImage(Wide(path).c_str(), &image), 0);
        const Bytes file = ReadFile(path);
        ASSERT_EQ(file.size(), 1078u + 2 * 4);
        EXPECT_EQ(le32(file, 2), 1078u + 8);
        EXPECT_EQ(le32(file, 10), 1078u);
        EXPECT_EQ(file[28], 8);
        EXPECT_EQ(le32(file, 54 + 5 * 4), 0x001E140Au);  // blue, green, red, 0
        EXPECT_EQ(file[54 + 255 * 4 + 3], 0);
        EXPECT_EQ(Bytes(file.begin() + 1078, file.end()), (Bytes{3, 4, 5, 0, 5, 1, 2, 0}));
        FreeImageBuffer(&image);
    }
    // 32 bits with red in the low byte: written blue, green, red.
    {
        ColorFormatRecord abgr{};
        InitColorFormat(&abgr, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u, 0, 0, 0);
        BASEIMAGE image{};
        ASSERT_EQ(CreateBaseImageWithColorFormat(1, 1, &abgr, &image), 0);
        *static_cast<uint32_t*>(image.Pixels) = 0x80332211u;  // red 0x11, green 0x22, blue 0x33
        const std::string path = Scratch() + "/wabgr.bmp";
        ASSERT_EQ(WriteBmpFromBaseImage(Wide(path).c_str(), &image), 0);
        const Bytes file = ReadFile(path);
        ASSERT_EQ(file.size(), 58u);
        EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57), (Bytes{0x33, 0x22, 0x11}));
        FreeImageBuffer(&image);
    }
    // The DDS pixel format by the first image's record.
    {
        struct Case {
            const char* what;
            ColorFormatRecord format;
            uint32_t flags, code, bitCount, masks[4], caps;
        };
        auto record = [](int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a, int count, int channelBits,
                         int isFloat) {
            ColorFormatRecord f{};
            InitColorFormat(&f, bits, r, g, b, a, count, channelBits, isFloat);
            return f;
        };
        const Case cases[] = {
            {"half float, 1 channel", record(0, 0, 0, 0, 0, 1, 16, 1), 4, 111, 0, {0, 0, 0, 0}, 0x1000},
            {"half float, 4 channels", record(0, 0, 0, 0, 0, 4, 16, 1), 4, 113, 0, {0, 0, 0, 0}, 0x1000},
            {"float, 2 channels", record(0, 0, 0, 0, 0, 2, 32, 1), 4, 115, 0, {0, 0, 0, 0}, 0x1000},
            {"16-bit integer, 1 channel", record(0, 0, 0, 0, 0, 1, 16, 0), 4, 81, 0, {0, 0, 0, 0}, 0x1000},
            {"16-bit integer, 2 channels", record(0, 0, 0, 0, 0, 2, 16, 0), 4, 34, 0, {0, 0, 0, 0}, 0x1000},
            {"8-bit, 1 channel", record(0, 0, 0, 0, 0, 1, 8, 0), 0x40, 0, 8, {0xFF, 0, 0, 0}, 0x1000},
            {"8-bit, 2 channels", record(0, 0, 0, 0, 0, 2, 8, 0), 0x40, 0, 16, {0xFF00, 0xFF, 0, 0}, 0x1000},
            {"8-bit, 4 channels", record(0, 0, 0, 0, 0, 4, 8, 0), 0x40, 0, 32,
             {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 0x1000},
            {"packed 5-6-5", record(16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0), 0x40, 0, 16, {0xF800, 0x07E0, 0x001F, 0},
             0x1000},
            {"packed with alpha", record(16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0), 0x41, 0, 16,
             {0x0F00, 0x00F0, 0x000F, 0xF000}, 0x1002},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            BASEIMAGE image{};
            ASSERT_EQ(CreateBaseImageWithColorFormat(3, 2, &c.format, &image), 0);
            std::memset(image.Pixels, 0x5A, static_cast<size_t>(image.Pitch) * 2);
            const std::string path = Scratch() + "/w.dds";
            ASSERT_EQ(WriteDdsFromBaseImage(Wide(path).c_str(), &image, 0, 0), 0);
            const Bytes file = ReadFile(path);
            const uint32_t rowBytes = 3u * c.format.BytesPerPixel;
            ASSERT_EQ(file.size(), 128u + 2 * rowBytes);  // rows without the pitch's padding
            EXPECT_EQ(le32(file, 8), 0x100Fu);
            EXPECT_EQ(le32(file, 20), rowBytes);
            EXPECT_EQ(le32(file, 28), 0u);
            EXPECT_EQ(le32(file, 80), c.flags);
            EXPECT_EQ(le32(file, 84), c.code);
            EXPECT_EQ(le32(file, 88), c.bitCount);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(le32(file, 92 + 4 * static_cast<size_t>(i)), c.masks[i]) << i;
            EXPECT_EQ(le32(file, 108), c.caps);
            EXPECT_EQ(le32(file, 112), 0u);
            FreeImageBuffer(&image);
        }
    }
    // No wide path: the narrow one, in the library's character format.
    {
        BASEIMAGE image{};
        ASSERT_EQ(CreateXRGB8BaseImage(kWidth, kHeight, &image), 0);
        FillImageSolid(&image, 0x40, 0x80, 0xC0, 255);
        for (const bool png : {true, false}) {
            const std::string path = Scratch() + (png ? "/narrow.png" : "/narrow.jpg");
            std::remove(path.c_str());
            const char* name = path.c_str();
            ASSERT_EQ(png ? ImgSave_Png(nullptr, name, &image, 6) : ImgSave_Jpeg(nullptr, name, &image, 95, 0), 0)
                << name;
            BASEIMAGE back{};
            ASSERT_EQ(LoadBytes(ReadFile(path), &back), 0) << name;
            EXPECT_LE(ChannelDiff(Argb(back, 2, 1), 0xFF4080C0u), png ? 0 : 4) << name;
            FreeImageBuffer(&back);
        }
        FreeImageBuffer(&image);
    }
}

TEST(Writers, FailedCreationWritesNothing) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateARGB8BaseImage(2, 2, &image), 0);
    const std::u16string bad = Wide(Scratch() + "/no/such/folder/x.png");
    EXPECT_EQ(WritePngFromBaseImage(bad.c_str(), &image, 6), -1);
    EXPECT_EQ(WriteJpegFromBaseImage(bad.c_str(), &image, 80, 0), -1);
    EXPECT_EQ(WriteBmpFromBaseImage(bad.c_str(), &image), -1);
    FreeImageBuffer(&image);
}

// A write that fails part-way (here: the file size limit, as on a full disk)
// leaves the old file whole and no temporary file beside it; a target that
// is a link is replaced, never written through.
TEST(Writers, FailedWritesKeepTheOldFileAndLinksAreNotFollowed) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(256, 256, &image), 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) PutImagePixel(&image, x, y, x, y, (x * y) & 0xFF, 255);
    const std::string folder = Scratch() + "/failed_writes";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string old = "the old file";
    struct Case {
        const char* name;
        std::function<int(const char16_t*)> write;
    };
    const Case cases[] = {
        {"a.bmp", [&](const char16_t* p) { return WriteBmpFromBaseImage(p, &image); }},
        {"a.dds", [&](const char16_t* p) { return WriteDdsFromBaseImage(p, &image, 0, 1); }},
        {"a.png", [&](const char16_t* p) { return WritePngFromBaseImage(p, &image, 0); }},
        {"a.jpg", [&](const char16_t* p) { return WriteJpegFromBaseImage(p, &image, 100, 0); }},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        std::ofstream(path, std::ios::binary) << old;
        {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit saved{};
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit limited = saved;
            limited.rlim_cur = 4096;
            setrlimit(RLIMIT_FSIZE, &limited);
            const int result = c.write(Wide(path).c_str());
            setrlimit(RLIMIT_FSIZE, &saved);
            EXPECT_EQ(result, -1) << c.name;
        }
        const Bytes kept = ReadFile(path);
        EXPECT_EQ(std::string(kept.begin(), kept.end()), old) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << c.name;

        // Through a link: the link is replaced by the new file, its target stays.
        const std::string target = folder + "/target";
        std::ofstream(target, std::ios::binary) << old;
        std::filesystem::remove(path);
        std::filesystem::create_symlink(target, path);
        EXPECT_EQ(c.write(Wide(path).c_str()), 0) << c.name;
        const Bytes still = ReadFile(target);
        EXPECT_EQ(std::string(still.begin(), still.end()), old) << c.name;
        EXPECT_FALSE(std::filesystem::is_symlink(path)) << c.name;
        BASEIMAGE back{};
        EXPECT_EQ(LoadBytes(ReadFile(path), &back), 0) << c.name;
        FreeImageBuffer(&back);
        std::filesystem::remove(path);
        std::filesystem::remove(target);
    }
    FreeImageBuffer(&image);
}

}  // namespace
