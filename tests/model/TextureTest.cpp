// The built-in model textures, made on the software renderer.
#include "ModelTestSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMemImg.h"

#include <cstring>

namespace ModelTest {
namespace {

using namespace VoDov;

// Checks the textures that the model code carries with it, from the stored image data to finished
// graphs. The stored images are decoded and compared pixel by pixel, then the functions that turn
// them into graphs are asked for handles. Those functions keep the handle they made and must
// notice when the graph behind it has been deleted. The software renderer is enough here, as its
// pixels can be read straight from memory.
class ModelTextureTest : public ModelFixture {};

// Copies only the pixel's own bytes into a zeroed word, so a 24-bit pixel has 0 in its top byte.
uint32_t PixelAt(const BASEIMAGE& image, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * image.Format.BytesPerPixel;
    uint32_t value = 0;
    std::memcpy(&value, p, image.Format.BytesPerPixel);
    return value;
}

TEST_F(ModelTextureTest, BuiltInImagesDecodeToTheirColours) {
    Start();
    struct Case {
        int which, size, width, bits;
    };
    const Case cases[] = {{0, 84, 8, 32}, {1, 76, 8, 24}, {2, 172, 256, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        int size = 0;
        const uint8_t* data = GetModelBuiltInImage(c.which, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, c.size);
        // The signature that closes a TGA file is 17 characters long, and the terminating zero
        // makes it 18 bytes.
        EXPECT_EQ(std::memcmp(data + size - 18, "TRUEVISION-XFILE.", 18), 0);
        EXPECT_EQ(data[2], 10);  // run-length coded true colour
        BASEIMAGE image{};
        ASSERT_EQ(LoadBaseImageWithDefaults(nullptr, data, static_cast<size_t>(size), 1, 0, 0, 1, &image, nullptr,
                                            nullptr),
                  0);
        EXPECT_EQ(image.Width, c.width);
        EXPECT_EQ(image.Height, 8);
        EXPECT_EQ(image.Format.ColorBits, c.bits);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < image.Width; ++x) {
                uint32_t expected = 0;
                if (c.which == 0) expected = 0xFFFFFFFFu;
                // Four bands of 64 columns: column 130 is in band 2 and gives 0xAAAAAA.
                if (c.which == 2) expected = static_cast<uint32_t>(x / 64) * 0x555555u;
                ASSERT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
            }
        }
        FreeImageBuffer(&image);
    }
    // Starts at 1, so the 0 expected below proves that the size is written even for an unknown
    // image.
    int size = 1;
    EXPECT_EQ(GetModelBuiltInImage(3, &size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST_F(ModelTextureTest, DefaultTexturesAreEightByEight) {
    Start();
    EXPECT_EQ(CreateModelDefaultTextures(), 0);
    for (int graph : {GetModelWhiteTexture(), GetModelBlackTexture()}) {
        ASSERT_NE(graph, -1);
        int w = 0, h = 0;
        GetGraphDimensions(graph, &w, &h);
        EXPECT_EQ(w, 8);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(GetGraphEntry(graph)->deleteOnDeviceLost, 1);
    }
    const int white = GetModelWhiteTexture();
    // Deleting the graph directly must reset the kept handle, so the getter gives -1 and not a
    // handle to nothing.
    DeleteGraphHandle(white);
    EXPECT_EQ(GetModelWhiteTexture(), -1);  // the lost flag
}

// Unlike the white and black textures, a ramp is made on request, so asking after a deletion gives
// a new graph under a new handle.
TEST_F(ModelTextureTest, RampsAreMadeOnceAndAgainAfterDeletion) {
    Start();
    for (int which : {-1, -2}) {
        SCOPED_TRACE(which);
        const int first = GetModelRampTexture(which);
        ASSERT_NE(first, -1);
        EXPECT_EQ(GetModelRampTexture(which), first);
        int w = 0, h = 0;
        GetGraphDimensions(first, &w, &h);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 8);
        EXPECT_EQ(GetGraphEntry(first)->deleteOnDeviceLost, 1);
        DeleteGraphHandle(first);
        const int second = GetModelRampTexture(which);
        EXPECT_NE(second, -1);
        EXPECT_NE(second, first);
        EXPECT_EQ(IsGraphHandleValid(second), 1);
    }
    // Only -1 and -2 name a ramp; the values on either side are refused.
    EXPECT_EQ(GetModelRampTexture(0), -1);
    EXPECT_EQ(GetModelRampTexture(-3), -1);
}

TEST_F(ModelTextureTest, SmoothRampColumnsAreGreyLevels) {
    Start();
    const int graph = GetModelRampTexture(-2);
    ASSERT_NE(graph, -1);
    const GraphHandleData* entry = GetGraphEntry(graph);
    ASSERT_NE(entry, nullptr);
    const MEMIMG& image = entry->image->softImage;
    ASSERT_NE(image.Base, nullptr);
    // The first and last rows are enough to show a wrong pitch or an image cut short.
    for (int y : {0, 7}) {
        for (int x = 0; x < 256; ++x) {
            const uint8_t* row = image.Pixels + y * image.Base->Pitch;
            if (image.Base->ColorType == 1) {
                uint32_t value;
                std::memcpy(&value, row + x * 4, 4);
                ASSERT_EQ(value & 0xFFFFFFu, static_cast<uint32_t>(x) * 0x010101u) << x;
            } else {
                uint16_t value;
                std::memcpy(&value, row + x * 2, 2);
                const uint32_t v = static_cast<uint32_t>(x);
                // Packed as 5, 6 and 5 bits: column 200 gives 25, 50 and 25, which is 0xCE59.
                ASSERT_EQ(value, ((v >> 3) << 11) | ((v >> 2) << 5) | (v >> 3)) << x;
            }
        }
    }
}

}  // namespace
}  // namespace ModelTest
