// The picture tests' stage: the message tests' software screen and data
// folder, an empty picture list and cache, plain movie calls, and images
// whose pixels tell where they were taken from.
#pragma once

#include "MessagesSupport.h"

#include <cstdint>
#include <string>
#include <vector>

#include "game/base/SaveBuffer.h"
#include "game/screen/Pictures.h"

namespace PicturesTest {

// Writes a w x h PNG beneath the data folder whose pixel (x, y) is
// 0xRRGGBB = (x << 16) | (y << 8) | 0x40.
void WriteCoordinateImage(const std::string& name, int w, int h);
// The colour a coordinate image has at (x, y).
uint32_t CoordinateColour(int x, int y);

class Stage : public MessagesTest::Stage {
protected:
    void SetUp() override;
    void TearDown() override;
    // Pixel (x, y) of the software screen as 0xRRGGBB.
    uint32_t Pixel(int x, int y) const;
    // Draws graph at (0, 0) on a cleared screen.
    void DrawAtOrigin(int32_t graph);
    // The latest error text, then forgets it.
    std::string TakeError();
};

// A record's save section alone, as the given version would hold it.
std::vector<uint8_t> Section(const PictureRecord& record);
// Reads one section of `version` from bytes into record.
bool ReadSection(const std::vector<uint8_t>& bytes, int16_t version, PictureRecord& record, bool reload,
                 SaveBuffer* out = nullptr);
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at);

}  // namespace PicturesTest
