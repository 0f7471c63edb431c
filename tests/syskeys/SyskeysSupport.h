// A started software renderer on a fake clock and a fake display, a pattern on
// the screen, and image decoding for the save and screenshot tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Source/Platform/Display.h"
#include "Source/Platform/Time.h"

namespace SyskeysTest {

class FakeClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now_; }
    void Sleep(Platform::DWORD milliseconds) override { now_ += int64_t{milliseconds} * 10000 + 100; }
    int64_t now_ = int64_t{1} << 36;
};

// The software renderer started at width x height x 32 in a fresh temporary
// current folder.
class ScreenFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Fills the screen with a pattern no two neighbouring pixels share.
    void PaintPattern();
    // 0x00RRGGBB of a screen pixel.
    uint32_t ScreenPixel(int x, int y) const;
    // Decodes an image file and compares its rectangle (x1, y1)-(x2, y2) of
    // the screen as it was painted; tolerance per channel.
    void ExpectFileShowsScreen(const std::string& file, int x1, int y1, int x2, int y2, int tolerance) const;

    static constexpr int kWidth = 64, kHeight = 48;
    // The screen started; a test that looks at whole notices sets a larger
    // one in its constructor (the pattern still covers kWidth x kHeight).
    int screenWidth_ = kWidth, screenHeight_ = kHeight;
    FakeClock clock_;
    Platform::DisplayEnvironment environment_;
    std::filesystem::path previousFolder_, folder_;
};

}  // namespace SyskeysTest
