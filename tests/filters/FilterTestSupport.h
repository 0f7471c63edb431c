// Graphs of 8-bit ARGB pixels for the filter tests, filled from and read into
// the reference model's images.
#pragma once

#include "../graphics2/Graphics2Support.h"
#include "FilterReference.h"

#include <cstdint>
#include <random>

namespace FilterTest {

// A software graph with an alpha channel.
int MakeArgbGraph(int width, int height);
void PutImage(int graph, const FilterRef::Img& image, int x = 0, int y = 0);
FilterRef::Img GetImage(int graph);
FilterRef::Img RandomImage(int width, int height, std::mt19937& random);
FilterRef::Img SolidImage(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a);
// The part (x, y, w, h) of an image.
FilterRef::Img Crop(const FilterRef::Img& image, int x, int y, int w, int h);
// Copies `part` into `image` at (x, y), clipped.
void Paste(FilterRef::Img& image, const FilterRef::Img& part, int x, int y);

class FilterFixture : public Graphics2Test::ScreenFixture {
protected:
    void SetUp() override;
};

}  // namespace FilterTest

// Pixel-exact comparison that names the first differing pixel.
::testing::AssertionResult SameImage(const FilterRef::Img& expected, const FilterRef::Img& actual);
