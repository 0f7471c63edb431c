// Graphs of random pixels, their contents read back, and one filter or blend
// call over a graph layout, the same on the software renderer and on
// Direct3D 11 so that the two results can be compared.
#pragma once

#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphicsFilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GpuFilterTest {

// Stand-ins for handles inside a case's parameters, replaced at run time.
inline constexpr int GradientArg = -1000001, UvArg = -1000002;

struct Case {
    std::string name;
    int blend;
    int code;
    std::vector<VoDov::GraphFilterArg> args;
    int tolerance;
};

enum class Layout { InPlace, Other, SubImage, Offset };
inline constexpr Layout Layouts[] = {Layout::InPlace, Layout::Other, Layout::SubImage, Layout::Offset};
const char* LayoutName(Layout layout);

// Random bytes (every fifth pixel a fixed colour, so that replacement finds
// something) from a seed; 0xAARRGGBB.
uint32_t RandomPixel(uint32_t seed, int x, int y);
// A drawable graph holding the image of the seed.
int UploadGraph(int width, int height, uint32_t seed);
// A graph's pixels as 0xAARRGGBB, top row first.
std::vector<uint32_t> ReadGraph(int graph);
// Runs the case over the layout and returns the destination's pixels
// (empty when a step failed). software: the processor gauss runs once, as
// one gauss request does on the graphics processor.
std::vector<uint32_t> RunCase(const Case& c, Layout layout, bool software, int* width, int* height);
// Resampling references: the bicubic (Catmull-Rom) or normalised Lanczos-3
// kernel and the seed's w x h image resampled with it in double precision
// (edges repeat).
double Kernel(double t, bool lanczos);
std::vector<uint32_t> Resampled(uint32_t seed, int sw, int sh, int w, int h, bool lanczos);
// A description of the first differences beyond the tolerance, empty when
// none.
std::string Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int height,
                        int tolerance);

}  // namespace GpuFilterTest
