/*
 * Builds graphs whose pixels follow from a seed, runs one filter or blend call over them and reads
 * the result back for comparison. The pixels are a pure function of seed and position, so a check
 * recomputes what a graph held instead of keeping a copy. RunCase uploads its graphs, makes the
 * call on the active back end and returns the destination's pixels, which Differences can then set
 * against another run or a computed reference. The Expect functions either do their own drawing or
 * judge pixels handed to them. Helpers that return a value report trouble with ADD_FAILURE and an
 * empty or negative result, as ASSERT macros need a void function.
 */
#include "FilterSupport.h"

#include <gtest/gtest.h>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace GpuFilterTest {

using namespace VoDov;

const char* LayoutName(Layout layout) {
    switch (layout) {
    case Layout::InPlace: return "in place";
    case Layout::Other: return "into another graph";
    case Layout::SubImage: return "from a sub-image";
    default: return "to an offset";
    }
}

// Integer mixing only, so a seed gives the same image on every back end. The fixed colour does not
// depend on the seed: two images of different seeds still agree wherever (x + 3y) % 5 is 0, for
// example at (0, 0), (2, 1) and (5, 0).
uint32_t RandomPixel(uint32_t seed, int x, int y) {
    if ((x + 3 * y) % 5 == 0) return 0x281E140Au;
    uint32_t v = seed * 2654435761u ^ uint32_t(x) * 40503u ^ uint32_t(y) * 2246822519u;
    v ^= v >> 15;
    v *= 2246822519u;
    v ^= v >> 13;
    v *= 3266489917u;
    v ^= v >> 16;
    return v;
}

int UploadGraph(int width, int height, uint32_t seed) {
    // The software renderer draws into no graph with alpha: there a graph
    // made from the image is the destination.
    if (!GraphicsSystem.hardwareActive) {
        const int graph = D3D11DrawTest::MakeGraph(width, height, [&](int x, int y) { return RandomPixel(seed, x, y); });
        if (graph < 0) ADD_FAILURE() << "no graph of " << width << " x " << height;
        return graph;
    }
    const int graph = CreateDrawableGraph(width, height, 1);
    if (graph < 0) {
        ADD_FAILURE() << "no drawable graph of " << width << " x " << height;
        return -1;
    }
    BASEIMAGE image = D3D11DrawTest::MakeImage(width, height, [&](int x, int y) { return RandomPixel(seed, x, y); });
    // The transfer only reads from the image, whose buffer is freed here whether or not it
    // succeeded.
    const int result = BitmapPairToGraph(&image.Format, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
    FreeImageBuffer(&image);
    if (result != 0) ADD_FAILURE() << "the pixels did not reach the graph";
    return result == 0 ? graph : -1;
}

std::vector<uint32_t> ReadGraph(int graph) {
    BASEIMAGE image{};
    std::vector<uint32_t> pixels;
    if (ReadGraphRectToImage(graph, &image, nullptr) != 0) {
        ADD_FAILURE() << "the graph could not be read";
        return pixels;
    }
    // Rows are stepped by Pitch in bytes, as a row may be longer than Width * 4; the result is
    // packed without such gaps, so pixel (x, y) is at y * Width + x.
    pixels.resize(size_t(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            pixels[size_t(y) * image.Width + x] =
                reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x];
    FreeImageBuffer(&image);
    return pixels;
}

// The caller must not read width and height after an empty result from a failed step: they are
// written only once the call has succeeded.
std::vector<uint32_t> RunCase(const Case& c, Layout layout, bool software, int* width, int* height) {
    constexpr int W = 37, H = 23, DW = 41, DH = 29;
    // Depends on the case and layout alone, so the software and the device run start from equal
    // pixels. Code 2 without blend in the Offset layout gives 262 + 0 + 3 + 1 = 266. The other
    // graphs add their own offsets to it, which keeps their contents apart from the source's.
    const uint32_t seed = uint32_t(c.code * 131 + c.blend * 17 + int(layout) + 1);
    int source = -1, destination = -1;
    int x1 = 0, y1 = 0, x2 = W, y2 = H, destX = 0, destY = 0;
    switch (layout) {
    case Layout::InPlace: source = destination = UploadGraph(W, H, seed); break;
    case Layout::Other:
        source = UploadGraph(W, H, seed);
        destination = UploadGraph(DW, DH, seed + 1000);
        break;
    case Layout::SubImage: {
        // The parent is 53 x 41 and the part starts at (5, 7), so other random pixels surround it
        // on every side. A filter that samples past the sub-image's edge picks those up and shows
        // as a difference.
        const int big = UploadGraph(W + 16, H + 18, seed);
        source = CreateSubGraph(5, 7, W, H, big);
        destination = UploadGraph(DW, DH, seed + 1000);
        break;
    }
    case Layout::Offset:
        source = UploadGraph(W, H, seed);
        destination = UploadGraph(DW, DH, seed + 1000);
        // Takes the 32 x 20 rectangle (2, 1)-(34, 21) to (5, 3)-(37, 23), inside the 41 x 29
        // destination, so there is a border on all sides that should keep its old pixels.
        x1 = 2, y1 = 1, x2 = W - 3, y2 = H - 2, destX = 5, destY = 3;
        break;
    }
    if (source < 0 || destination < 0) return {};
    // Alpha from the right half: the rectangle is the whole graph's left half.
    if (!c.blend && (c.code == 15 || c.code == 16)) x1 = 0, y1 = 0, x2 = W / 2, y2 = H;
    // Handles named by the parameters.
    std::vector<GraphFilterArg> args = c.args;
    // Works on a copy, so the case can be run again with its placeholders intact. The argument
    // list is made from args afterwards, when the real handles are in it.
    for (GraphFilterArg& a : args) {
        if (a.intValue == GradientArg) a = GraphFilterArg(UploadGraph(19, 3, seed + 7));
        if (a.intValue == UvArg) a = GraphFilterArg(UploadGraph(W / 2, H / 2, seed + 9));
    }
    const GraphFilterArgs list(args.data(), int(args.size()));
    int result = 0;
    if (c.blend) {
        // As large as the whole source, so every source rectangle used here also lies inside it.
        const int blendGraph = UploadGraph(W, H, seed + 500);
        result = RunGraphFilterOrBlend(1, source, blendGraph, destination, 200, c.code, x1, y1, x2, y2, x1, y1, 1, 0,
                                       0, 0, destX, destY, list);
    } else if (software && c.code == int(GraphFilterType::Gauss)) {
        // Reached only without blend, since blend codes are numbered separately and could equal
        // the gauss code. The case must bring at least two parameters; the second is in
        // hundredths, so 140 is passed on as 1.4.
        GraphFilterOperation op{};
        op.frameSwitch = 1;
        op.code = c.code;
        op.source = source;
        op.destination = destination;
        op.blendGraph = -1;
        op.x1 = x1, op.y1 = y1, op.x2 = x2, op.y2 = y2;
        op.divisor = 1;
        op.destX = destX, op.destY = destY;
        op.passCount = 1;
        result = GaussFilterSoft(&op, args[0].intValue, float(args[1].intValue) / 100.0f);
    } else {
        result = RunGraphFilterOrBlend(0, source, -1, destination, 0, c.code, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0,
                                       destX, destY, list);
    }
    if (result != 0) {
        ADD_FAILURE() << "the call failed";
        return {};
    }
    GetGraphDimensions(destination, width, height);
    std::vector<uint32_t> pixels = ReadGraph(destination);
    // What the right half receives is each side's own (the processor writes
    // its empty half, the graphics processor only the rectangle): not compared.
    if (!c.blend && (c.code == 15 || c.code == 16) && pixels.size() == size_t(*width) * *height)
        for (int y = 0; y < *height; ++y)
            for (int x = destX + W / 2; x < *width; ++x) pixels[size_t(y) * *width + x] = 0;
    return pixels;
}

double Kernel(double t, bool lanczos) {
    t = std::fabs(t);
    if (lanczos) {
        // At zero the formula below would divide zero by zero; its limit there is 1.
        if (t < 1e-5) return 1.0;
        if (t >= 3.0) return 0.0;
        const double x = M_PI * t;
        return 3.0 * std::sin(x) * std::sin(x / 3.0) / (x * x);
    }
    // The two cubic pieces meet at zero for t = 1. Halfway between pixels the four weights are
    // -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
    if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
    if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
    return 0.0;
}

std::vector<uint32_t> Resampled(uint32_t seed, int sw, int sh, int w, int h, bool lanczos) {
    std::vector<uint32_t> out(size_t(w) * h);
    const int n = lanczos ? 6 : 4;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Maps pixel centres to pixel centres. From 160 to 640 wide, x = 0 lands on 0.5 * 0.25
            // - 0.5 = -0.375, so bx is -1 and the first taps lie outside the image.
            const double sx = (x + 0.5) * sw / w - 0.5, sy = (y + 0.5) * sh / h - 0.5;
            const double bx = std::floor(sx), by = std::floor(sy);
            double sum[4] = {}, total = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    // Offsets run from -1 to 2 for four taps and from -2 to 3 for six, which
                    // centres them around the sample point.
                    const int dx = i - n / 2 + 1, dy = j - n / 2 + 1;
                    const double wgt = Kernel(sx - bx - dx, lanczos) * Kernel(sy - by - dy, lanczos);
                    // Only the pixel fetched is clamped, not the weight: bicubic taps at -2, -1, 0
                    // and 1 read pixels 0, 0, 0 and 1 with their own weights.
                    const int px = std::clamp(int(bx) + dx, 0, sw - 1), py = std::clamp(int(by) + dy, 0, sh - 1);
                    const uint32_t p = RandomPixel(seed, px, py);
                    for (int c = 0; c < 4; ++c) sum[c] += wgt * double((p >> (8 * c)) & 255);
                    total += wgt;
                }
            // Dividing by the total is needed for Lanczos, whose weights do not add up to exactly
            // 1. The negative lobes can push a channel below 0 or above 255, hence the clamp
            // before packing.
            uint32_t v = 0;
            for (int c = 0; c < 4; ++c)
                v |= uint32_t(std::clamp(int(std::lround(sum[c] / total)), 0, 255)) << (8 * c);
            out[size_t(y) * w + x] = v;
        }
    return out;
}

std::string Differences(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width, int height,
                        int tolerance) {
    // Also catches the empty vector of a failed read, even when both sides are empty, as long as
    // the expected size is not zero.
    if (a.size() != b.size() || a.size() != size_t(width) * height) return "sizes differ";
    std::ostringstream out;
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = a[size_t(y) * width + x], q = b[size_t(y) * width + x];
            // A pixel counts once however many of its channels differ, and a difference equal to
            // the tolerance passes. The first six are spelled out, the rest only counted.
            for (int s = 0; s < 32; s += 8) {
                if (std::abs(int((p >> s) & 255) - int((q >> s) & 255)) <= tolerance) continue;
                if (count++ < 6)
                    out << "(" << x << "," << y << ") software " << std::hex << p << " device " << q << std::dec
                        << "; ";
                break;
            }
        }
    if (count > 0) out << count << " pixels differ";
    // Setting the variable to anything adds a map with one character per pixel: a dot within the
    // tolerance, the largest channel difference as a digit up to 9, and # from 10 on.
    if (count > 0 && std::getenv("GPUFILTER_MAP") != nullptr) {
        out << "\n";
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = a[size_t(y) * width + x], q = b[size_t(y) * width + x];
                int worst = 0;
                for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((p >> s) & 255) - int((q >> s) & 255)));
                out << (worst <= tolerance ? '.' : worst < 10 ? char('0' + worst) : '#');
            }
            out << "\n";
        }
    }
    return out.str();
}

namespace {
// Does no bounds check, so callers assert the vector's size first.
uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) {
    return pixels[size_t(y) * width + x];
}
}  // namespace

void ExpectDownScaleByFourWritesAQuarterAtTheDestination() {
    const int source = UploadGraph(256, 256, 11);
    const int target = CreateDrawableGraph(128, 128, 1);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(FillGraphWithColor(target, 1, 2, 3, 4), 0);
    // The fill colour as this back end reads it back, which is what an untouched pixel must equal
    // later.
    const uint32_t before = ReadGraph(target)[0];
    ASSERT_EQ(ApplyGraphFilterRectToOther(source, target, 0, 0, 256, 256, 10, 10, 2, {4}), 0);
    const std::vector<uint32_t> p = ReadGraph(target);
    ASSERT_EQ(p.size(), 128u * 128u);
    int inside = 0, outside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool in = x >= 10 && x < 74 && y >= 10 && y < 74;
            const bool untouched = At(p, 128, x, y) == before;
            if (in && !untouched) ++inside;
            if (!in && !untouched) ++outside;
        }
    // A written pixel that happens to match the fill colour counts as untouched, so up to 7 of the
    // 4096 may be missing. Outside the square no change is allowed.
    EXPECT_GT(inside, 64 * 64 - 8) << "(10, 10)-(74, 74) written";
    EXPECT_EQ(outside, 0);
}

void ExpectBlendColoursWithSourceAlpha(const std::vector<uint32_t>& out, uint32_t sourceSeed, uint32_t blendSeed,
                                       int width, int height) {
    ASSERT_EQ(out.size(), size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t s = RandomPixel(sourceSeed, x, y), b = RandomPixel(blendSeed, x, y);
            // Where both images hold the fixed colour this cannot tell source from blend; the
            // random pixels around them do.
            EXPECT_EQ(At(out, width, x, y), (s & 0xFF000000u) | (b & 0xFFFFFFu)) << x << "," << y;
        }
}

void ExpectLevelOfAnEmptyRangeSplitsAtItsMinimum(const std::vector<uint32_t>& out, int width, int height) {
    ASSERT_EQ(out.size(), size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t s = RandomPixel(3, x, y);
            // Stops before bits 24 to 31, so alpha is not checked. A channel of 100 must become 0
            // and one of 101 must become 254.
            for (int shift = 0; shift < 24; shift += 8) {
                const int expected = int((s >> shift) & 255) <= 100 ? 0 : 254;
                EXPECT_EQ(int((At(out, width, x, y) >> shift) & 255), expected) << x << "," << y;
            }
        }
}

void ExpectResamplingFillsTheTopLeftWhateverTheDestination(bool lanczos,
                                                           const std::function<void(int source)>& afterDraw) {
    const int source = UploadGraph(160, 120, 21);
    const int target = CreateDrawableGraph(800, 600, 1);
    ASSERT_GE(source, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(FillGraphWithColor(target, 1, 2, 3, 4), 0);
    const uint32_t before = ReadGraph(target)[0];
    ASSERT_EQ(ApplyGraphFilterRectToOther(source, target, 0, 0, 160, 120, 100, 100, lanczos ? 18 : 17, {640, 480}),
              0);
    // Runs ahead of the read-back and its graphics calls, so it sees the state as the filter left
    // it. An empty function is skipped.
    if (afterDraw) afterDraw(source);
    const std::vector<uint32_t> p = ReadGraph(target);
    ASSERT_EQ(p.size(), 800u * 600u);
    // The seed and size must match the source uploaded above, as the reference is computed from
    // them and not read from the graph.
    const std::vector<uint32_t> expected = Resampled(21, 160, 120, 640, 480, lanczos);
    std::vector<uint32_t> part(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) part[size_t(y) * 640 + x] = At(p, 800, x, y);
    EXPECT_EQ(Differences(expected, part, 640, 480, 2), "") << (lanczos ? "Lanczos-3" : "bicubic");
    // Both probes lie outside the 640 x 480 output but inside (100, 100)-(740, 580), where it
    // would land if the destination position were applied.
    EXPECT_EQ(At(p, 800, 700, 300), before) << "right of the output untouched";
    EXPECT_EQ(At(p, 800, 100, 500), before) << "below the output untouched";
    DeleteGraphHandle(source);
    DeleteGraphHandle(target);
}

}  // namespace GpuFilterTest
