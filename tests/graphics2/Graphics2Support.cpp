/*
 * Support code that gives the graphics tests a repeatable environment and ways to judge what was
 * drawn. The fixture swaps in a fake clock and a display list, resets the library's global state,
 * and undoes this after each test; a test calls Start once SetUp has run. Software images are all
 * read through PixelAt, so PNG writing and golden comparison see the same 0xRRGGBB values. LogMark
 * works by remembering the log's length and later returning what lies beyond it.
 */
#include "Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace Graphics2Test {

using namespace VoDov;

namespace {

// The path is relative to the current directory, so a mark and its later read need the same one. A
// file that cannot be opened reads as an empty string.
std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Widens byte by byte without decoding, so it is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

Platform::DisplayInfo MakeDisplay(int width, int height, int bits, int rate,
                                  std::vector<Platform::DisplayMode> modes) {
    Platform::DisplayInfo d;
    d.Bounds = {0, 0, width, height};
    d.WorkArea = d.Bounds;
    d.DpiX = d.DpiY = 96;
    d.BitsPerPixel = bits;
    d.Modes = std::move(modes);
    d.RefreshRate = rate;
    d.Primary = true;
    d.Name = u"TEST";
    return d;
}

LogMark::LogMark() { start_ = ReadLog().size(); }

std::string LogMark::Since() const {
    const std::string all = ReadLog();
    // A log now shorter than the mark cannot be cut there, so the whole text is returned.
    return all.size() >= start_ ? all.substr(start_) : all;
}

void ScreenFixture::SetUp() {
    Platform::SetClockSource(&clock_);
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    Screen = ScreenSettings{0, 0, 0, {-1, -1, -1, -1}, {0, 0, 0, 0}, 0, 0, -1, 0, 0, 0, 0, 0, 0};
    Emulate320x240 = 0;
    StoreWindowModeFlag(1);
    SetUseHardwareRendering(0);
    UseDisplays({MakeDisplay(1920, 1080, 32, 60,
                             {{640, 480, 32, 60}, {1280, 960, 32, 60}, {1920, 1080, 32, 60}, {800, 600, 16, 60}})});
}

void ScreenFixture::TearDown() {
    // Runs while the fake clock and display environment are still installed. Both are fixture
    // members, so their pointers must be withdrawn below before the fixture is destroyed.
    EndGraphicsSystem();
    Platform::KillTimer(nullptr, 32767);
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    Emulate320x240 = 0;
    StoreWindowModeFlag(1);
    Platform::SetDisplayEnvironment(nullptr);
    ClearDisplayList();
    Platform::SetClockSource(nullptr);
}

void ScreenFixture::UseDisplays(std::vector<Platform::DisplayInfo> displays) {
    environment_.Displays = std::move(displays);
    environment_.Frame = {0, 0, 0, 0};
    Platform::SetDisplayEnvironment(&environment_);
    ClearDisplayList();
}

void ScreenFixture::Start(int width, int height, int depth) {
    // A failed ASSERT leaves only Start; the calling test or SetUp runs on unless it checks for
    // the failure.
    ASSERT_EQ(SetScreenMode(width, height, depth, 0), 0);
    ASSERT_EQ(StartGraphicsSystem(), 0);
}

uint32_t PixelAt(const MEMIMG& image, int x, int y) {
    const uint8_t* row = image.Pixels + static_cast<size_t>(y) * image.Base->Pitch;
    if (image.Base->Format->BytesPerPixel == 2) {
        uint16_t v;
        std::memcpy(&v, row + x * 2, 2);
        // Low bits stay zero: white 0xFFFF becomes 0xF8FCF8, not 0xFFFFFF.
        return ((v >> 11) & 0x1F) << 19 | ((v >> 5) & 0x3F) << 10 | (v & 0x1F) << 3;
    }
    uint32_t v;
    std::memcpy(&v, row + x * 4, 4);
    return v & 0xFFFFFF;
}

bool WritePng(const MEMIMG& image, const std::string& path) {
    BASEIMAGE out = {};
    if (CreateXRGB8BaseImage(image.Width, image.Height, &out) != 0) return false;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            uint32_t v = PixelAt(image, x, y);
            std::memcpy(static_cast<uint8_t*>(out.Pixels) + static_cast<size_t>(y) * out.Pitch + x * 4, &v, 4);
        }
    const bool ok = WritePngFromBaseImage(Wide(path).c_str(), &out, 6) == 0;
    FreeImageBuffer(&out);
    return ok;
}

void ExpectGolden(const MEMIMG& image, const std::string& name) {
    const std::string golden = std::string(VODOV_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
    BASEIMAGE expected = {};
    // Any load failure lands here, an unreadable golden as well as an absent one.
    if (LoadBaseImageWithDefaults(Wide(golden).c_str(), nullptr, 0, 0, 0, 0, 1, &expected, nullptr, nullptr) != 0) {
        const std::string fresh = std::string(VODOV_TEST_BINARY_DIR) + "/" + name + ".png";
        WritePng(image, fresh);
        ADD_FAILURE() << "no golden image " << golden << "; this run's picture is " << fresh;
        return;
    }
    // Unequal sizes end the comparison here, so the loop stays inside both images.
    ASSERT_EQ(expected.Width, image.Width);
    ASSERT_EQ(expected.Height, image.Height);
    int wrong = 0;
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            GetBaseImagePixelChannels(&expected, x, y, &r, &g, &b, &a);
            const uint32_t want = static_cast<uint32_t>(r << 16 | g << 8 | b);
            // The count rises only on a mismatch, because && skips it otherwise. All mismatches
            // are counted but only the first five are printed.
            if (PixelAt(image, x, y) != want && wrong++ < 5)
                ADD_FAILURE() << name << " differs at (" << x << ", " << y << "): " << std::hex << PixelAt(image, x, y)
                              << " instead of " << want;
        }
    FreeImageBuffer(&expected);
    if (wrong > 0) WritePng(image, std::string(VODOV_TEST_BINARY_DIR) + "/" + name + ".actual.png");
    EXPECT_EQ(wrong, 0) << name;
}

Platform::HBITMAP MakeXrgbBitmap(int width, int height, uint32_t** pixels) {
    // With BI_BITFIELDS the three colour masks must follow the header directly, and BITMAPINFO
    // itself declares room for only one entry.
    struct {
        Platform::BITMAPINFOHEADER header;
        uint32_t masks[3];
    } info{};
    info.header.biSize = sizeof info.header;
    // The negative height makes row 0 the top row.
    info.header.biWidth = width, info.header.biHeight = -height;
    info.header.biPlanes = 1, info.header.biBitCount = 32, info.header.biCompression = Platform::BI_BITFIELDS;
    info.masks[0] = 0xFF0000, info.masks[1] = 0xFF00, info.masks[2] = 0xFF;
    void* bits = nullptr;
    Platform::HBITMAP bitmap = Platform::CreateDIBSection(nullptr, reinterpret_cast<const Platform::BITMAPINFO*>(&info),
                                                          Platform::DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<uint32_t*>(bits);
    return bitmap;
}

}  // namespace Graphics2Test
