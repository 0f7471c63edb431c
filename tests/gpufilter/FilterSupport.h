// Graphs of random pixels, their contents read back, and one filter or blend
// call over a graph layout, the same on the software renderer and on
// Direct3D 11 so that the two results can be compared.
#pragma once

#include "DrawFixture.h"

#include "Source/Library/Main/DxGraphicsFilter.h"

#include <cstdint>
#include <functional>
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

// Checks shared by the back ends' single cases, run on the active back end.
// Down-scaling a 256 x 256 graph by four into a 128 x 128 one at (10, 10)
// writes the 64 x 64 quarter there and nothing else.
void ExpectDownScaleByFourWritesAQuarterAtTheDestination();
// A channel mix of the blend image's colours and the source's alpha.
void ExpectBlendColoursWithSourceAlpha(const std::vector<uint32_t>& out, uint32_t sourceSeed, uint32_t blendSeed,
                                       int width, int height);
// Level over the empty input range 100-100 of the graph of seed 3: at or
// below 100 black, above it 254 ((255 x 255) >> 8).
void ExpectLevelOfAnEmptyRangeSplitsAtItsMinimum(const std::vector<uint32_t>& out, int width, int height);
// Bicubic or Lanczos-3 resampling of a 160 x 120 graph to 640 x 480 into an
// 800 x 600 graph at (100, 100) fills its top left and leaves the rest;
// afterDraw(source) checks what the back end set for the pass.
void ExpectResamplingFillsTheTopLeftWhateverTheDestination(bool lanczos,
                                                           const std::function<void(int source)>& afterDraw);

}  // namespace GpuFilterTest
