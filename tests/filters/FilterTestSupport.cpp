/*
 * Carries pixels between the reference model's packed images and library graphs, and builds and
 * compares such images. Both directions pass through a temporary base image whose rows are copied
 * one by one, because its pitch may differ from the packed row length. A test fills a graph, runs
 * a filter on it, reads the graph back and compares the result with the model's image.
 */
#include "FilterTestSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"

#include <cstring>

using namespace VoDov;

namespace FilterTest {

int MakeArgbGraph(int width, int height) {
    GraphCreateParams params;
    InitGraphParamsExplicit(&params, 32, 1, 0);
    return MakeGraphWithParams(&params, width, height, 0, 0, 0, 0, nullptr);
}

// A failed ASSERT leaves only this function, so the calling test goes on with a graph that was not
// filled.
void PutImage(int graph, const FilterRef::Img& image, int x, int y) {
    BASEIMAGE base{};
    ASSERT_EQ(CreateARGB8BaseImage(image.w, image.h, &base), 0);
    for (int row = 0; row < image.h; ++row)
        std::memcpy(static_cast<uint8_t*>(base.Pixels) + row * base.Pitch, image.at(0, row), size_t(image.w) * 4);
    const Platform::RECT rect{0, 0, image.w, image.h};
    EXPECT_EQ(TransferImageToGraphTextures(&rect, x, y, graph, &base, nullptr, 0, 0, 0, nullptr), 0);
    FreeImageBuffer(&base);
}

// A failed read gives a 0x0 image, which SameImage then reports as a size mismatch.
FilterRef::Img GetImage(int graph) {
    BASEIMAGE base{};
    if (ReadGraphRectToImage(graph, &base, nullptr) != 0) return {};
    FilterRef::Img out(base.Width, base.Height);
    for (int row = 0; row < base.Height; ++row)
        std::memcpy(out.at(0, row), static_cast<uint8_t*>(base.Pixels) + row * base.Pitch, size_t(base.Width) * 4);
    FreeImageBuffer(&base);
    return out;
}

// Every seventh pixel gets a fixed alpha, starting with 0 and alternating: pixel 0 gets 0, pixel 7
// gets 255, pixel 14 gets 0. Each byte takes one draw, so the image size decides where the
// generator stands afterwards.
FilterRef::Img RandomImage(int width, int height, std::mt19937& random) {
    FilterRef::Img image(width, height);
    for (auto& byte : image.p) byte = static_cast<uint8_t>(random());
    // Some pixels with edge values, where the formulas switch branches.
    for (size_t i = 0; i < image.p.size(); i += 4 * 7) image.p[i + 3] = (i / 28) % 2 ? 255 : 0;
    return image;
}

FilterRef::Img SolidImage(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    FilterRef::Img image(width, height);
    for (size_t i = 0; i < image.p.size(); i += 4) {
        image.p[i] = b;
        image.p[i + 1] = g;
        image.p[i + 2] = r;
        image.p[i + 3] = a;
    }
    return image;
}

// Nothing is clipped here, unlike in Paste: the rectangle must lie wholly inside the image.
FilterRef::Img Crop(const FilterRef::Img& image, int x, int y, int w, int h) {
    FilterRef::Img out(w, h);
    for (int row = 0; row < h; ++row) std::memcpy(out.at(0, row), image.at(x, y + row), size_t(w) * 4);
    return out;
}

void Paste(FilterRef::Img& image, const FilterRef::Img& part, int x, int y) {
    for (int row = 0; row < part.h; ++row)
        for (int col = 0; col < part.w; ++col)
            if (x + col >= 0 && x + col < image.w && y + row >= 0 && y + row < image.h)
                std::memcpy(image.at(x + col, y + row), part.at(col, row), 4);
}

void FilterFixture::SetUp() {
    ScreenFixture::SetUp();
    StartBaseImageSystem();
    Start(64, 48, 32);
}

}  // namespace FilterTest

::testing::AssertionResult SameImage(const FilterRef::Img& expected, const FilterRef::Img& actual) {
    // The sizes must agree first, since the loops index both images by the expected one's
    // dimensions.
    if (expected.w != actual.w || expected.h != actual.h)
        return ::testing::AssertionFailure() << "size " << actual.w << "x" << actual.h << ", expected " << expected.w
                                             << "x" << expected.h;
    for (int y = 0; y < expected.h; ++y)
        for (int x = 0; x < expected.w; ++x)
            for (int c = 0; c < 4; ++c)
                if (expected.at(x, y)[c] != actual.at(x, y)[c])
                    return ::testing::AssertionFailure()
                           << "pixel " << x << "," << y << " byte " << c << ": " << int(actual.at(x, y)[c])
                           << ", expected " << int(expected.at(x, y)[c]);
    return ::testing::AssertionSuccess();
}
