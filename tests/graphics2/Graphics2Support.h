// Shared pieces of the screen, draw and mask tests: a fake clock, a display
// list, the library log and a fixture that starts the software renderer.
#pragma once

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Window.h"
#include "Source/Platform/Time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Graphics2Test {

// Sleeps jump by whole milliseconds; a yield moves 10 us so that spins end.
class FakeClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now_; }
    void Sleep(Platform::DWORD milliseconds) override { now_ += milliseconds == 0 ? 100 : int64_t{milliseconds} * 10000; }
    int64_t now_ = int64_t{1} << 36;
};

Platform::DisplayInfo MakeDisplay(int width, int height, int bits, int rate,
                                  std::vector<Platform::DisplayMode> modes);

// The library log since construction (UTF-8).
class LogMark {
public:
    LogMark();
    std::string Since() const;

private:
    size_t start_;
};

class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // One 1920 x 1080 display with a few modes.
    void UseDisplays(std::vector<Platform::DisplayInfo> displays);
    // Starts the software renderer at width x height x depth in window mode.
    void Start(int width, int height, int depth);

    FakeClock clock_;
    Platform::DisplayEnvironment environment_;
};

// Pixel (x, y) of a software image as 0xRRGGBB (16-bit: the 565 fields
// widened by shifting).
uint32_t PixelAt(const VoDov::MEMIMG& image, int x, int y);
// Writes a software image as a PNG.
bool WritePng(const VoDov::MEMIMG& image, const std::string& path);
// Compares the image with tests/graphics2/golden/<name>.png; a missing golden
// is written into the build folder for review and fails the test.
void ExpectGolden(const VoDov::MEMIMG& image, const std::string& name);

// A top-down 32-bit bitmap of width x height with the red, green and blue
// masks of XRGB, its pixels (width per row, no padding) through *pixels;
// null when the platform cannot make it.
Platform::HBITMAP MakeXrgbBitmap(int width, int height, uint32_t** pixels);

}  // namespace Graphics2Test
