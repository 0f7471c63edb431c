/*
 * Makes images by calling a function for each pixel, and compares two read-backs under a
 * tolerance. Compare measures each pixel's largest channel difference, counts those beyond the
 * tolerance and accepts the pair while the count stays within its allowance. Otherwise it writes
 * both images and a difference picture through the same image maker and returns a report. An empty
 * string means a match.
 */
#include "PixelCompare.h"

#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxImageLoad.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace RenderTest {

using namespace VoDov;

// The caller owns the pixels and must release them with FreeImageBuffer. Rows are found through
// Pitch, since a row may take more bytes than width * 4.
BASEIMAGE MakeImage(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha) {
    ColorFormatRecord format;
    if (alpha) InitColorFormatARGB8(&format);
    else InitColorFormatXRGB8(&format);
    BASEIMAGE image = {};
    CreateBaseImageWithColorFormat(width, height, &format, &image);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                pixel(x, y);
    return image;
}

// The image is only a step on the way: it is freed once the graph is made, and just the handle
// goes back.
int MakeGraph(int width, int height, const std::function<uint32_t(int, int)>& pixel, bool alpha) {
    BASEIMAGE image = MakeImage(width, height, pixel, alpha);
    const int handle = GraphFromBaseImage(&image);
    FreeImageBuffer(&image);
    return handle;
}

namespace {
void WritePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
    BASEIMAGE image = MakeImage(width, height, [&](int x, int y) { return 0xFF000000u | pixels[size_t(y) * width + x]; },
                                false);
    std::u16string wide(path.begin(), path.end());
    WritePngFromBaseImage(wide.c_str(), &image, 1);
    FreeImageBuffer(&image);
}
}  // namespace

std::string Compare(const std::string& name, const std::vector<uint32_t>& soft, const std::vector<uint32_t>& hard,
                    int width, int height, Tolerance tolerance) {
    // A failed read-back has the wrong size; it is reported here, before any pixel is indexed.
    if (soft.size() != size_t(width) * height || hard.size() != soft.size()) return name + ": no read-back";
    std::vector<uint32_t> diff(soft.size(), 0);
    int beyond = 0, worst = 0, firstX = -1, firstY = -1;
    auto distance = [](uint32_t p, uint32_t q) {
        int most = 0;
        for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)));
        return most;
    };
    for (size_t i = 0; i < soft.size(); ++i) {
        int most = distance(soft[i], hard[i]);
        // Only a pixel that already fails looks around. It takes the smallest distance to a
        // software pixel in its 3 x 3 neighbourhood, cut off at the image's edges, so a detail
        // that moved by one pixel can still match.
        if (tolerance.neighbourhood && most > tolerance.perChannel) {
            const int x = int(i % width), y = int(i / width);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    most = std::min(most, distance(soft[size_t(ny) * width + nx], hard[i]));
                }
        }
        // Matching pixels stay black; others are red with green rising by 8 per step, so a
        // difference of 3 gives 0xFF1800 and one of 32 or more gives yellow.
        diff[i] = most == 0 ? 0 : 0xFF0000u | uint32_t(std::min(255, most * 8)) << 8;
        if (most > tolerance.perChannel) {
            if (beyond == 0) firstX = int(i % width), firstY = int(i / width);
            ++beyond;
        }
        worst = std::max(worst, most);
    }
    const int allowed = tolerance.outlineEvery > 0 ? int(soft.size()) / tolerance.outlineEvery : 0;
    // Past this line at least one pixel was beyond the tolerance, so firstX and firstY are set and
    // can index the images below.
    if (beyond <= allowed) return "";
    WritePng(name + ".soft.png", soft, width, height);
    WritePng(name + ".d3d11.png", hard, width, height);
    WritePng(name + ".diff.png", diff, width, height);
    std::ostringstream out;
    out << name << ": " << beyond << " pixels differ beyond " << tolerance.perChannel << " (allowed " << allowed
        << "), worst " << worst << ", first at (" << firstX << ", " << firstY << ") soft " << std::hex
        << soft[size_t(firstY) * width + firstX] << " d3d11 " << hard[size_t(firstY) * width + firstX];
    return out.str();
}

}  // namespace RenderTest
