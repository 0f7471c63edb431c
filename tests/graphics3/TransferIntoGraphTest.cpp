// Transfers into existing graphs: colour/alpha bitmap pairs and base images,
// whole or by rectangle, and images into existing divided graphs.
#include "../graphics2/Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Platform/Gdi.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace VoDov;
using namespace Graphics2Test;
using Platform::RECT;

namespace {

// Every pixel differs from every other one (up to 64 x 64).
uint32_t Pattern(int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x40; }

class TransferInto : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, 32);
        ASSERT_EQ(CreateXRGB8BaseImage(20, 16, &image_), 0);
        for (int y = 0; y < image_.Height; ++y)
            for (int x = 0; x < image_.Width; ++x) {
                const uint32_t c = Pattern(x, y);
                PutImagePixel(&image_, x, y, c >> 16, c >> 8 & 0xFF, c & 0xFF, 255);
            }
    }
    void TearDown() override {
        FreeImageBuffer(&image_);
        ScreenFixture::TearDown();
    }
    static uint32_t GraphPixel(int handle, int x, int y) { return PixelAt(GetGraphEntry(handle)->softView, x, y); }
    // A graph whose pixels are all one colour, to see what a transfer leaves.
    static int PaintedGraph(int width, int height) {
        const int graph = CreateGraphOfSize(width, height, 0);
        EXPECT_GE(graph, 0);
        EXPECT_EQ(FillGraphWithColor(graph, 0x11, 0x22, 0x33, 255), 0);
        return graph;
    }

    BASEIMAGE image_{};
};

// A 32-bit DIB section holding the pattern; the section is returned.
Platform::HBITMAP PatternBitmap(int width, int height) {
    uint32_t* bits = nullptr;
    Platform::HBITMAP bitmap = Graphics2Test::MakeXrgbBitmap(width, height, &bits);
    if (bitmap == nullptr) return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bits[y * width + x] = Pattern(x, y);
    return bitmap;
}

TEST_F(TransferInto, PairFromImagesOrBitmapsFillsTheGraphFromItsSourcePosition) {
    Platform::HBITMAP bitmap = PatternBitmap(20, 16);
    ASSERT_NE(bitmap, nullptr);
    ColorFormatRecord format;
    InitColorFormatXRGB8(&format);
    for (const int useBitmaps : {0, 1}) {
        const int graph = PaintedGraph(8, 6);
        ASSERT_EQ(BitmapPairToGraph(&format, bitmap, nullptr, useBitmaps, &image_, nullptr, 5, 3, graph), 0);
        const GraphHandleData* entry = GetGraphEntry(graph);
        EXPECT_EQ(entry->sourceX, 5);
        EXPECT_EQ(entry->sourceY, 3);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(GraphPixel(graph, x, y), Pattern(5 + x, 3 + y)) << useBitmaps << ": " << x << "," << y;
    }
    // Past the image's right edge only what the image holds is copied.
    const int edge = PaintedGraph(8, 6);
    ASSERT_EQ(BitmapPairToGraph(&format, bitmap, nullptr, 1, nullptr, nullptr, 16, 0, edge), 0);
    EXPECT_EQ(GraphPixel(edge, 3, 0), Pattern(19, 0));
    EXPECT_EQ(GraphPixel(edge, 4, 0), 0x112233u);
    Platform::DeleteObject(bitmap);
}

TEST_F(TransferInto, PairRefusesWhatItCannotReadAndLeavesTheGraph) {
    Platform::HBITMAP bitmap = PatternBitmap(20, 16);
    ASSERT_NE(bitmap, nullptr);
    ColorFormatRecord xrgb, rgb565;
    InitColorFormatXRGB8(&xrgb);
    InitColorFormatRGB565(&rgb565);
    const int graph = PaintedGraph(8, 6);
    const RECT rect{0, 0, 4, 4};
    struct Case {
        const ColorFormatRecord* format;
        Platform::HBITMAP colour;
        int useBitmaps;
        const BASEIMAGE* image;
        int handle;
    } cases[] = {
        {&rgb565, bitmap, 1, nullptr, graph},   // 16-bit format over a 32-bit bitmap
        {nullptr, bitmap, 1, nullptr, graph},   // no format
        {&xrgb, nullptr, 1, nullptr, graph},    // no bitmap
        {&xrgb, bitmap, 0, nullptr, graph},     // no image
        {&xrgb, bitmap, 1, nullptr, -5},        // no graph
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BitmapPairToGraph(c.format, c.colour, nullptr, c.useBitmaps, c.image, nullptr, 0, 0, c.handle), -1);
        EXPECT_EQ(BitmapPairToGraphRaw(c.format, c.colour, nullptr, c.useBitmaps, c.image, nullptr, &rect, 0, 0,
                                       c.handle),
                  -1);
    }
    // A bad alpha bitmap fails the pair as well.
    EXPECT_EQ(BitmapPairToGraph(&rgb565, bitmap, bitmap, 1, nullptr, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(GraphPixel(graph, 0, 0), 0x112233u);
    EXPECT_EQ(GraphPixel(graph, 7, 5), 0x112233u);
    Platform::DeleteObject(bitmap);
}

// Only the part of the rectangle that lies on the image and inside the graph
// takes the image, wherever the rectangle is placed: a rectangle reaching
// left of the image moves its place right by as much. Every other pixel of
// the graph (and of the image it shares) keeps its own.
TEST_F(TransferInto, RawPairPlacesTheRectangleAndNothingElse) {
    struct Case {
        RECT rect;
        int x, y;
        bool part;  // into a 4 x 3 graph at (3, 2) of the whole one
        int wholeW = 8, wholeH = 6;
        int imageSide = 0;  // the image's top-left square of this side; 0: the whole 20 x 16 image
    } cases[] = {
        {{10, 4, 13, 6}, 2, 1, false},
        {{10, 4, 16, 8}, -1, 1, false},
        {{10, 4, 16, 8}, 2, -2, false},
        {{10, 4, 16, 8}, -5, -3, false},
        {{10, 4, 16, 8}, -2, -1, true},
        {{10, 4, 16, 8}, 2, 1, true},
        {{-2, 0, 6, 4}, 0, 0, false, 8, 8, 8},
        {{0, 0, 10, 4}, 0, 0, false, 16, 8, 8},
        {{0, -3, 4, 5}, 1, 1, false, 8, 8, 8},
    };
    for (const Case& c : cases) {
        BASEIMAGE image = image_;
        if (c.imageSide != 0) image.Width = image.Height = c.imageSide;
        const int whole = PaintedGraph(c.wholeW, c.wholeH);
        const int graph = c.part ? CreateSubGraph(3, 2, 4, 3, whole) : whole;
        ASSERT_GE(graph, 0);
        const int limitW = c.part ? 4 : c.wholeW, limitH = c.part ? 3 : c.wholeH, ox = c.part ? 3 : 0,
                  oy = c.part ? 2 : 0;
        ASSERT_EQ(BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, &image, nullptr, &c.rect, c.x, c.y, graph), 0);
        EXPECT_EQ(GetGraphEntry(graph)->sourceX, c.rect.left - c.x);
        EXPECT_EQ(GetGraphEntry(graph)->sourceY, c.rect.top - c.y);
        // The rectangle cut to the image, the place moved with it.
        const int left = std::max(int(c.rect.left), 0), top = std::max(int(c.rect.top), 0);
        const int right = std::min(int(c.rect.right), image.Width), bottom = std::min(int(c.rect.bottom), image.Height);
        const int x = c.x + left - c.rect.left, y = c.y + top - c.rect.top;
        for (int wy = 0; wy < c.wholeH; ++wy)
            for (int wx = 0; wx < c.wholeW; ++wx) {
                const int gx = wx - ox, gy = wy - oy;  // in the graph the call names
                const bool inside = gx >= 0 && gx < limitW && gy >= 0 && gy < limitH && gx >= x &&
                                    gx < x + (right - left) && gy >= y && gy < y + (bottom - top);
                ASSERT_EQ(GraphPixel(whole, wx, wy), inside ? Pattern(left + gx - x, top + gy - y) : 0x112233u)
                    << "(" << c.rect.left << ", " << c.rect.top << ", " << c.rect.right << ", " << c.rect.bottom
                    << ") at (" << c.x << ", " << c.y << ")" << (c.part ? " of the part" : "") << ": pixel " << wx
                    << "," << wy;
            }
        if (graph != whole) DeleteGraphHandle(graph);
        DeleteGraphHandle(whole);
    }
}

TEST_F(TransferInto, PairFailsWhileGraphicsAreStopped) {
    const int graph = PaintedGraph(8, 6);
    const RECT rect{0, 0, 4, 4};
    GraphicsSystem.started = 0;
    EXPECT_EQ(BitmapPairToGraph(nullptr, nullptr, nullptr, 0, &image_, nullptr, 0, 0, graph), -1);
    EXPECT_EQ(BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, &image_, nullptr, &rect, 0, 0, graph), -1);
    GraphicsSystem.started = 1;
    EXPECT_EQ(GraphPixel(graph, 0, 0), 0x112233u);
}

// Cells of one shared graph: the whole image lands once, and each cell shows
// the pixels at its place.
TEST_F(TransferInto, DivisionIntoCellsOfOneImageCopiesTheWholeImage) {
    const int parent = PaintedGraph(20, 16);
    int cells[6];
    for (int j = 0; j < 6; ++j) {
        cells[j] = CreateSubGraph(j % 3 * 6, j / 3 * 5, 6, 5, parent);
        ASSERT_GE(cells[j], 0);
    }
    ASSERT_EQ(TransferImageToDivGraphs(&image_, nullptr, 6, 3, 6, 6.0f, 5, 5.0f, cells, 0, 0, nullptr), 0);
    // Pixels outside every cell are replaced too: the image went in whole.
    EXPECT_EQ(GraphPixel(parent, 19, 15), Pattern(19, 15));
    for (int j = 0; j < 6; ++j) {
        const GraphHandleData* entry = GetGraphEntry(cells[j]);
        EXPECT_EQ(entry->sourceX, j % 3 * 6);
        EXPECT_EQ(entry->sourceY, j / 3 * 5);
        EXPECT_EQ(entry->fSourceX, float(j % 3 * 6));
        EXPECT_EQ(GraphPixel(cells[j], 1, 2), Pattern(j % 3 * 6 + 1, j / 3 * 5 + 2)) << j;
    }
}

// Separate graphs: each receives the rectangle of its own size at its place;
// mirrored, the columns are counted from the right.
TEST_F(TransferInto, DivisionIntoSeparateGraphsCopiesEachCell) {
    for (const int mirror : {0, 1}) {
        int cells[5];
        for (int& cell : cells) cell = PaintedGraph(4, 3);
        ASSERT_EQ(TransferImageToDivGraphs(&image_, nullptr, 5, 3, 6, 6.0f, 7, 7.0f, cells, mirror, 0, nullptr), 0);
        for (int j = 0; j < 5; ++j) {
            const int column = mirror ? 2 - j % 3 : j % 3;
            const int sx = column * 6, sy = j / 3 * 7;
            EXPECT_EQ(GetGraphEntry(cells[j])->sourceX, sx) << mirror << ": " << j;
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(GraphPixel(cells[j], x, y), Pattern(sx + x, sy + y))
                        << mirror << ": cell " << j << " at " << x << "," << y;
        }
    }
    int cells[2] = {PaintedGraph(4, 3), -7};
    EXPECT_EQ(TransferImageToDivGraphs(&image_, nullptr, 2, 2, 6, 6.0f, 7, 7.0f, cells, 0, 0, nullptr), -1);
    EXPECT_EQ(TransferImageToDivGraphs(&image_, nullptr, 0, 2, 6, 6.0f, 7, 7.0f, cells, 0, 0, nullptr), -1);
}

// An 8-bit image whose palette holds red (entry 0) and the transparent
// colour (black, entry 1), left half black, right half red: a palette graph
// of it drawn with transparency shows only its red half, as a full-colour
// graph of it does. (Black is not entry 0, which is also what a search that
// finds nothing gives.)
TEST_F(TransferInto, APaletteGraphsTransparentColourIsTheEntryThatHoldsIt) {
    constexpr int w = 8, h = 4;
    std::vector<uint8_t> bmp(14 + 40 + 2 * 4 + w * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bmp[at], &v, 4); };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 14 + 40 + 8);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    bmp[26] = 1;   // planes
    bmp[28] = 8;   // bits a pixel
    put32(46, 2);  // colours used
    put32(54, 0x00FF0000);  // entry 0: red (entry 1 stays black)
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bmp[14 + 40 + 8 + y * w + x] = x < w / 2 ? 1 : 0;

    for (const int depth : {32, 16}) {
        ASSERT_EQ(SetScreenMode(64, 48, depth, 0), 0);
        const uint32_t white = depth == 32 ? 0xFFFFFFu : 0xF8FCF8u, red = depth == 32 ? 0xFF0000u : 0xF80000u;
        for (const bool palette : {true, false}) {
            AllowPaletteGraphs(palette ? 1 : 0);
            const int graph = GraphFromImageMemory(bmp.data(), bmp.size(), nullptr, 0, 1, 0);
            ASSERT_GE(graph, 0);
            ASSERT_EQ(GetGraphEntry(graph)->image->softImage.Base->UsePalette, palette ? 1 : 0);
            ClearSoftImage(&SoftwareScreens.main, nullptr, SoftScreenColour(0xFFFFFF));
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(PixelAt(SoftwareScreens.main, x, y), x < w / 2 ? white : red)
                        << depth << " bits, " << (palette ? "palette" : "full colour") << ": " << x << "," << y;
            DeleteGraphHandle(graph);
        }
    }
    AllowPaletteGraphs(1);
}

}  // namespace

namespace {

// A device that cannot draw into plain graphs: fills come back as "not
// drawable", and each texture transfer is noted.
struct Transfer {
    RECT rect;
    int x, y, graph;
    uint32_t firstPixel;
    int width, height;
};
std::vector<Transfer> Transfers;
int DeviceFills = 0;

class TransferIntoDeviceGraph : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, 32);
        Transfers.clear();
        DeviceFills = 0;
        side_ = MakeDoNothingBackEndSide();
        side_.FillGraphOnBackEnd = [](GraphHandleData*, int, int, int, int, void*) {
            ++DeviceFills;
            return 2;
        };
        side_.TransferImageToTextureOnBackEnd = [](const RECT* rect, int x, int y, int graph, const BASEIMAGE* colour,
                                                   const BASEIMAGE*, int, int, int, void*) {
            Transfers.push_back({*rect, x, y, graph, GetBaseImagePixelARGB(colour, 0, 0), colour->Width,
                                 colour->Height});
            return 0;
        };
        SetGraphicsBackEndSide(2, &side_);
        GraphicsApiType = 2;
        GraphicsSystem.hardwareActive = 1;
        GraphicsSystem.maxTextureWidth = GraphicsSystem.maxTextureHeight = GraphicsSystem.maxTextureSize = 256;
    }
    void TearDown() override {
        GraphicsSystem.hardwareActive = 0;
        GraphicsApiType = 0;
        ScreenFixture::TearDown();
        SetGraphicsBackEndSide(2, nullptr);
    }
    GraphicsBackEndSide side_{};
};

TEST_F(TransferIntoDeviceGraph, FillsTheDeviceCannotDoGoThroughAnImageOfTheColour) {
    const int graph = CreateGraphOfSize(8, 6, 0);
    ASSERT_GE(graph, 0);
    ASSERT_FALSE(GetGraphEntry(graph)->image->format.softwareImage);

    // The whole graph: the device is asked first, then the image goes in at (0, 0).
    ASSERT_EQ(FillGraphWithColor(graph, 300, 0x40, -5, 255), 0);
    EXPECT_EQ(DeviceFills, 1);
    ASSERT_EQ(Transfers.size(), 1u);
    EXPECT_EQ(Transfers[0].graph, graph);
    EXPECT_EQ(Transfers[0].firstPixel, 0xFFFF4000u);
    EXPECT_EQ(Transfers[0].width, 8);
    EXPECT_EQ(Transfers[0].height, 6);
    EXPECT_EQ(Transfers[0].x, 0);
    EXPECT_EQ(Transfers[0].y, 0);

    // A part of it: an image of the rectangle's size placed there, the rest untouched.
    ASSERT_EQ(FillGraphRectWithColor(graph, 2, 1, 3, 4, 1, 2, 3, 255), 0);
    EXPECT_EQ(DeviceFills, 1);
    ASSERT_EQ(Transfers.size(), 2u);
    EXPECT_EQ(Transfers[1].firstPixel, 0xFF010203u);
    EXPECT_EQ(Transfers[1].width, 3);
    EXPECT_EQ(Transfers[1].height, 4);
    EXPECT_EQ(Transfers[1].rect.right, 3);
    EXPECT_EQ(Transfers[1].rect.bottom, 4);
    EXPECT_EQ(Transfers[1].x, 2);
    EXPECT_EQ(Transfers[1].y, 1);
    DeleteGraphHandle(graph);
}

}  // namespace
