// The screen tests' stage: the software renderer at 640 x 480, a data folder
// of generated images and the game globals the records read.
#pragma once

#include "Graphics2Support.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ScreenTest {

// The data folder of this test run (ends in "/").
std::string DataFolderOfTests();
// Writes a w x h PNG beneath the data folder, colour(x, y) as 0xRRGGBB.
void WriteImage(const std::string& name, int w, int h, const std::function<uint32_t(int, int)>& colour);
// Pixel (x, y) of the software back screen as 0xRRGGBB.
uint32_t ScreenPixel(int x, int y);
// Fills the back screen with one colour.
void FillScreen(uint32_t colour);

class Stage : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace ScreenTest
