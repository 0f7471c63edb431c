// The message tests' stage: the software renderer at 640 x 480, the tests'
// own font list, a data folder of generated images, a colour palette and the
// window graphics of the system data.
#pragma once

#include "Graphics2Support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MessagesTest {

// Writes a w x h PNG of one colour (0xRRGGBB) beneath the data folder.
void WriteImage(const std::string& name, int w, int h, uint32_t colour);
// Writes bytes beneath the data folder.
void WriteDataFile(const std::string& name, const std::string& bytes);
// The data folder of this test run (ends in "/").
std::string DataFolderOfTests();

// A coded block of a numeric code (as the escapes make it).
std::string Block(int code, int value);
std::string Block(int code);

class Stage : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    // Palette colour n of the system data (type 12).
    void SetPalette(const std::vector<uint32_t>& colours);
    // Window graphics: 0 pause sign, 1 skin, 2 cursor (name, frames).
    void SetWindowGraphic(int data, const std::string& name, int frames);
    // Pixels of the software screen that are not black inside the box.
    int Inked(int left, int top, int right, int bottom) const;
    void ClearScreen();
};

}  // namespace MessagesTest
