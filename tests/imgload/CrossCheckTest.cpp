// Files written by Debian's own encoders (ImageMagick, libtiff-tools,
// libjpeg-turbo-progs) and the icon theme's PNGs must load to the pixels
// ImageMagick decodes from them. Each case is skipped when its tool or file is
// missing (scripts/deps.sh installs the tools).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"

namespace CrossCheckTest {

using namespace VoDov;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 23;
const char* const kConvert = "/usr/bin/convert";

std::string Folder() {
    static const std::string folder = [] {
        const std::string f = std::string(VODOV_TEST_BINARY_DIR) + "/imgload_crosscheck";
        fs::create_directories(f);
        return f;
    }();
    return folder;
}

bool Executable(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a program with its arguments (no shell), stdin/stdout redirected to the
// given files when not empty. Returns true when it exits with 0. posix_spawn,
// not fork: copying a sanitizer-sized process for each run is slow.
bool RunTool(const std::vector<std::string>& args, const std::string& in = {}, const std::string& out = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!in.empty()) posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    if (!out.empty()) posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A gradient with varying alpha, every channel taking many values.
uint8_t Channel(int x, int y, int c) {
    switch (c) {
    case 0: return static_cast<uint8_t>(x * 7);                  // red
    case 1: return static_cast<uint8_t>(y * 11);                 // green
    case 2: return static_cast<uint8_t>((x + y) * 4 + 13);       // blue
    default: return static_cast<uint8_t>(255 - (x * 3 + y * 5));  // alpha
    }
}

// Writes the source picture once as PAM (with alpha) and PPM (opaque).
void WriteSources() {
    static const bool done = [] {
        std::ofstream pam(Folder() + "/source.pam", std::ios::binary);
        pam << "P7\nWIDTH " << kWidth << "\nHEIGHT " << kHeight
            << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        std::ofstream ppm(Folder() + "/source.ppm", std::ios::binary);
        ppm << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 4; ++c) pam.put(static_cast<char>(Channel(x, y, c)));
                for (int c = 0; c < 3; ++c) ppm.put(static_cast<char>(Channel(x, y, c)));
            }
        return true;
    }();
    (void)done;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // 0xAARRGGBB, rows top-down
};

// ImageMagick's decoding, as 8-bit RGBA.
bool DecodeWithImageMagick(const std::string& file, Picture* out) {
    const std::string size = Folder() + "/size.txt";
    const std::string raw = Folder() + "/decoded.raw";
    if (!RunTool({kConvert, file + "[0]", "-depth", "8", "-write", "rgba:" + raw, "-format", "%w %h", "info:"}, {},
                 size))
        return false;
    std::ifstream in(size);
    if (!(in >> out->width >> out->height) || out->width <= 0 || out->height <= 0) return false;
    const Bytes b = ReadFile(raw);
    if (b.size() != static_cast<size_t>(out->width) * out->height * 4) return false;
    out->argb.resize(b.size() / 4);
    for (size_t i = 0; i < out->argb.size(); ++i)
        out->argb[i] = static_cast<uint32_t>(b[i * 4 + 3]) << 24 | static_cast<uint32_t>(b[i * 4]) << 16 |
                       static_cast<uint32_t>(b[i * 4 + 1]) << 8 | b[i * 4 + 2];
    return true;
}

// Our loader's result, converted to ARGB8.
bool LoadWithLibrary(const std::string& file, Picture* out) {
    const Bytes bytes = ReadFile(file);
    ImageLoadParams p;
    InitLoadImageParams(&p, 0);
    BASEIMAGE image{};
    if (LoadBaseImageFromSource(&p, nullptr, bytes.data(), bytes.size(), 1, 0, 0, 0, &image, nullptr, nullptr) != 0)
        return false;
    bool ok = DecodeCompressedBaseImage(&image, 1) == 0;
    BASEIMAGE argb{};
    ok = ok && CreateARGB8BaseImage(image.Width, image.Height, &argb) == 0;
    if (ok) {
        ok = BlitWholeBaseImage(0, 0, &image, &argb) == 0;
        out->width = argb.Width;
        out->height = argb.Height;
        out->argb.resize(static_cast<size_t>(argb.Width) * argb.Height);
        for (int y = 0; y < argb.Height; ++y)
            for (int x = 0; x < argb.Width; ++x) {
                uint32_t v = static_cast<const uint32_t*>(
                    static_cast<const void*>(static_cast<const uint8_t*>(argb.Pixels) + y * argb.Pitch))[x];
                if (image.Format.AlphaBits == 0) v |= 0xFF000000u;
                out->argb[static_cast<size_t>(y) * argb.Width + x] = v;
            }
        FreeImageBuffer(&argb);
    }
    FreeImageBuffer(&image);
    return ok;
}

int ChannelDiff(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int s = 0; s < 32; s += 8) {
        const int d = std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
        worst = d > worst ? d : worst;
    }
    return worst;
}

// Where the loader departs from ImageMagick on purpose.
enum class Departure {
    None,
    NoAlpha,        // alpha is not read: compare the colours only
    Premultiplied,  // colours come premultiplied by alpha (rounded)
    Refused,        // a compression the player does not decode: the loader refuses the file
};

uint32_t Premultiply(uint32_t argb) {
    const uint32_t a = argb >> 24;
    uint32_t v = argb & 0xFF000000u;
    for (int s = 0; s < 24; s += 8) v |= ((((argb >> s) & 0xFF) * a + 127) / 255) << s;
    return v;
}

// Loads the file both ways and compares every pixel within the tolerance.
void Compare(const std::string& file, int tolerance, Departure departure = Departure::None) {
    Picture want, got;
    ASSERT_TRUE(DecodeWithImageMagick(file, &want)) << "ImageMagick cannot decode " << file;
    if (departure == Departure::Refused) {
        EXPECT_FALSE(LoadWithLibrary(file, &got)) << "the loader takes " << file;
        return;
    }
    ASSERT_TRUE(LoadWithLibrary(file, &got)) << "the loader refuses " << file;
    ASSERT_EQ(got.width, want.width) << file;
    ASSERT_EQ(got.height, want.height) << file;
    const bool rgbOnly = departure == Departure::NoAlpha;
    if (departure == Departure::Premultiplied)
        for (uint32_t& v : want.argb) v = Premultiply(v);
    int bad = 0;
    for (size_t i = 0; i < want.argb.size() && bad < 5; ++i)
        if (ChannelDiff(got.argb[i] | (rgbOnly ? 0xFF000000u : 0), want.argb[i] | (rgbOnly ? 0xFF000000u : 0)) >
            tolerance) {
            ++bad;
            ADD_FAILURE() << file << " at " << i % want.width << "," << i / want.width << std::hex << ": got "
                          << got.argb[i] << " want " << want.argb[i];
        }
}

struct EncoderCase {
    const char* name;     // output file name; also the test name
    const char* tool;     // absolute path of the encoder
    const char* source;   // "pam" or "ppm"
    std::vector<std::string> options;  // between source and output (convert) or before source (others)
    int tolerance;
    Departure departure = Departure::None;
};

// libjpeg-turbo on both sides, but ImageMagick and the loader may pick other
// IDCT or upsampling settings: allow a small rounding difference.
constexpr int kJpegTolerance = 3;
// ImageMagick and the loader both use the standard DXT interpolation; allow
// one step of rounding.
constexpr int kDxtTolerance = 1;

class EncoderTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderTest, LoadsToTheImageMagickPixels) {
    const EncoderCase& c = GetParam();
    if (!Executable(kConvert)) GTEST_SKIP() << kConvert << " missing";
    if (!Executable(c.tool)) GTEST_SKIP() << c.tool << " missing";
    WriteSources();
    const std::string source = Folder() + "/source." + c.source;
    const std::string out = Folder() + "/" + c.name;
    fs::remove(out);
    std::vector<std::string> args{c.tool};
    bool ok;
    if (std::string(c.tool) == kConvert) {
        args.push_back(source);
        args.insert(args.end(), c.options.begin(), c.options.end());
        // A trailing "BMP3:"-style option names the output coder.
        if (!args.empty() && args.back().back() == ':') {
            const std::string coder = args.back();
            args.pop_back();
            args.push_back(coder + out);
        } else {
            args.push_back(out);
        }
        ok = RunTool(args);
    } else if (std::string(c.tool) == "/usr/bin/cjpeg") {
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(source);
        ok = RunTool(args, {}, out);
    } else {  // tiffcp and friends: input and output files after the options
        const std::string tif = Folder() + "/magick_" + c.name;
        ok = RunTool({kConvert, source, "-compress", "none", tif});
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(tif);
        args.push_back(out);
        ok = ok && RunTool(args);
    }
    if (!ok || !fs::exists(out)) GTEST_SKIP() << c.name << ": the encoder could not write this variant";
    Compare(out, c.tolerance, c.departure);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, EncoderTest,
    ::testing::Values(
        EncoderCase{"bmp24.bmp", kConvert, "ppm", {"-type", "TrueColor", "BMP3:"}, 0},
        // ImageMagick writes a 124-byte header with four bit-field masks; the
        // reader takes the 40-byte header and three masks, so this loads as
        // XRGB8 on purpose and only the colours are compared.
        EncoderCase{"bmp32.bmp", kConvert, "pam", {"-type", "TrueColorAlpha"}, 0, Departure::NoAlpha},
        EncoderCase{"bmp8.bmp", kConvert, "ppm", {"-colors", "200", "-type", "Palette", "BMP3:"}, 0},
        // ImageMagick stores the top row first whatever the origin; it only
        // says so (descriptor bit 5) when the image is marked top-left.
        EncoderCase{"tga24.tga", kConvert, "ppm", {"-orient", "TopLeft", "-compress", "none"}, 0},
        EncoderCase{"tga32.tga", kConvert, "pam", {"-orient", "TopLeft", "-compress", "none"}, 0},
        EncoderCase{"tga32_rle.tga", kConvert, "pam", {"-orient", "TopLeft", "-compress", "RLE"}, 0},
        EncoderCase{"dds_plain.dds", kConvert, "pam", {"-define", "dds:compression=none"}, 0},
        EncoderCase{"dds_mips.dds", kConvert, "pam", {"-define", "dds:compression=none", "-define", "dds:mipmaps=3"},
                    0},
        EncoderCase{"dds_dxt1.dds", kConvert, "ppm", {"-define", "dds:compression=dxt1"}, kDxtTolerance},
        EncoderCase{"dds_dxt5.dds", kConvert, "pam", {"-define", "dds:compression=dxt5"}, kDxtTolerance},
        // TIFF pixels come from libtiff's RGBA strips, which premultiply an
        // unassociated alpha; the rounding may differ by one.
        EncoderCase{"tiff_magick.tif", kConvert, "pam", {"-compress", "none"}, 1, Departure::Premultiplied},
        EncoderCase{"tiff_rgb.tif", kConvert, "ppm", {"-compress", "none"}, 0},
        EncoderCase{"tiffcp_strips.tif", "/usr/bin/tiffcp", "pam", {"-c", "none", "-r", "5"}, 1,
                    Departure::Premultiplied},
        EncoderCase{"tiffcp_lzw.tif", "/usr/bin/tiffcp", "ppm", {"-c", "lzw", "-r", "8"}, 0},
        // The player's TIFF support has no Deflate and no JPEG codec.
        EncoderCase{"tiffcp_zip.tif", "/usr/bin/tiffcp", "pam", {"-c", "zip"}, 1, Departure::Refused},
        EncoderCase{"tiffcp_jpeg.tif", "/usr/bin/tiffcp", "ppm", {"-c", "jpeg"}, 0, Departure::Refused},
        EncoderCase{"cjpeg_q90.jpg", "/usr/bin/cjpeg", "ppm", {"-quality", "90"}, kJpegTolerance},
        EncoderCase{"cjpeg_q75_444.jpg", "/usr/bin/cjpeg", "ppm", {"-quality", "75", "-sample", "1x1"},
                    kJpegTolerance},
        EncoderCase{"cjpeg_progressive.jpg", "/usr/bin/cjpeg", "ppm", {"-progressive", "-optimize"}, kJpegTolerance},
        EncoderCase{"cjpeg_grey.jpg", "/usr/bin/cjpeg", "ppm", {"-grayscale"}, kJpegTolerance}),
    [](const ::testing::TestParamInfo<EncoderCase>& info) {
        std::string n = info.param.name;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A handful of the icon theme's PNGs: palette, grey and RGBA ones in a few
// sizes, whichever are installed.
TEST(IconThemePngs, LoadToTheImageMagickPixels) {
    if (!Executable(kConvert)) GTEST_SKIP() << kConvert << " missing";
    const fs::path root = "/usr/share/icons";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) GTEST_SKIP() << "no icon themes installed";
    std::vector<std::string> all;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() == ".png" && it->is_regular_file(ec)) all.push_back(it->path().string());
    }
    std::sort(all.begin(), all.end());
    // Eight spread over the sorted list: different themes, sizes and kinds.
    std::vector<std::string> picked;
    for (size_t i = 0; i < 8 && !all.empty(); ++i) picked.push_back(all[i * all.size() / 8]);
    if (picked.empty()) GTEST_SKIP() << "no PNG icons installed";
    for (const std::string& file : picked) Compare(file, 0);
}

}  // namespace

}  // namespace CrossCheckTest
