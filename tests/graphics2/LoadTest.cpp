// Graph loads: files of three formats, images in memory, reloads, divided
// loads, the transparent-edge fix and mirrored caller images.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "tests/system/HeldLoaderThreads.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace VoDov;
using namespace Graphics2Test;

namespace {

class Load2 : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(64, 48, 32);
    }
    // A w x h picture: red rises to the right, green downwards, blue 0x40.
    static BASEIMAGE Picture(int w, int h) {
        BASEIMAGE image = {};
        CreateXRGB8BaseImage(w, h, &image);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) PutImagePixel(&image, x, y, x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1), 0x40, 255);
        return image;
    }
    static std::string PathOf(const std::string& name) { return std::string(VODOV_TEST_BINARY_DIR) + "/" + name; }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
    static std::vector<char> Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    }
    static uint32_t GraphPixel(int handle, int x, int y) {
        GraphHandleData* g = GetGraphEntry(handle);
        return g != nullptr ? PixelAt(g->softView, x, y) : 0xDEADBEEF;
    }
    static uint32_t ImagePixel(BASEIMAGE& image, int x, int y) {
        int r, g, b, a;
        GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a);
        return static_cast<uint32_t>(r << 16 | g << 8 | b);
    }
};

TEST_F(Load2, FilesOfEachFormat) {
    BASEIMAGE picture = Picture(20, 10);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("p.png")).c_str(), &picture, 6), 0);
    ASSERT_EQ(WriteBmpFromBaseImage(Wide(PathOf("p.bmp")).c_str(), &picture), 0);
    ASSERT_EQ(WriteJpegFromBaseImage(Wide(PathOf("p.jpg")).c_str(), &picture, 100, 0), 0);
    for (const char* name : {"p.png", "p.bmp", "p.jpg"}) {
        const int graph = LoadGraphFromFile(PathOf(name).c_str(), 0);
        ASSERT_NE(graph, -1) << name;
        int w = 0, h = 0;
        GetGraphDimensions(graph, &w, &h);
        EXPECT_EQ(w, 20) << name;
        EXPECT_EQ(h, 10) << name;
        const bool lossy = std::string(name) == "p.jpg";
        for (auto [x, y] : {std::pair{0, 0}, {19, 9}, {10, 5}}) {
            const uint32_t got = GraphPixel(graph, x, y), want = ImagePixel(picture, x, y);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), lossy ? 12 : 0)
                    << name << " (" << x << ", " << y << ")";
        }
        DeleteGraphHandle(graph);
    }
    // The same bytes from memory, mirrored.
    const std::vector<char> png = Bytes(PathOf("p.png"));
    const int mirrored = GraphFromImageMemory(png.data(), png.size(), nullptr, 0, 1, 1);
    ASSERT_NE(mirrored, -1);
    EXPECT_EQ(GraphPixel(mirrored, 0, 3), ImagePixel(picture, 19, 3));
    FreeImageBuffer(&picture);
}

TEST_F(Load2, MissingFileIsLogged) {
    LogMark mark;
    EXPECT_EQ(LoadGraphFromFile(PathOf("none.png").c_str(), 0), -1);
    EXPECT_NE(mark.Since().find("画像ファイル " + PathOf("none.png") + " がありません"), std::string::npos);
    // Bytes that are no image are no graph either.
    const char junk[] = "not an image at all";
    EXPECT_EQ(GraphFromImageMemory(junk, sizeof junk, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(Load2, ReloadOfAnotherSizeKeepsThePixels) {
    BASEIMAGE small = Picture(8, 8), big = Picture(16, 8);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("big.png")).c_str(), &big, 6), 0);
    const int graph = GraphFromBaseImage(&small);
    ASSERT_NE(graph, -1);
    const uint32_t before = GraphPixel(graph, 7, 7);
    EXPECT_EQ(ReloadGraphFromFile(PathOf("big.png").c_str(), graph, 0), -1);
    EXPECT_EQ(GraphPixel(graph, 7, 7), before);
    // The same size reloads.
    BASEIMAGE other = Picture(8, 8);
    FillImageSolid(&other, 1, 2, 3, 255);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("same.png")).c_str(), &other, 6), 0);
    EXPECT_EQ(ReloadGraphFromFile(PathOf("same.png").c_str(), graph, 0), 0);
    EXPECT_EQ(GraphPixel(graph, 7, 7), 0x010203u);
    FreeImageBuffer(&small);
    FreeImageBuffer(&big);
    FreeImageBuffer(&other);
}

// A narrow path is read in the narrow code format the caller chose, by the
// loaders as by the savers: a name given in Shift-JIS names the file whose
// name it spells, so a picture saved under a name loads under that name.
TEST_F(Load2, NarrowPathsAreReadInTheNarrowFormat) {
    const CharCodeFormat before = GetCharCodeFormat();
    SelectCharCodeFormat(CharFormatShiftJis);
    // "テスト" on disk (UTF-8) and as the caller spells it (Shift-JIS).
    const std::string onDisk = PathOf("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88");
    const std::string spelt = PathOf("\x83\x65\x83\x58\x83\x67");
    BASEIMAGE picture = Picture(8, 8);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("p8.png")).c_str(), &picture, 6), 0);
    std::filesystem::copy_file(PathOf("p8.png"), onDisk + ".png", std::filesystem::copy_options::overwrite_existing);
    const int source = GraphFromBaseImage(&picture);
    ASSERT_NE(source, -1);
    const uint32_t corner = GraphPixel(source, 7, 7);
    // Each row: the call with the Shift-JIS name, then whether it reached the
    // file named on disk.
    struct Row {
        const char* name;
        std::function<bool()> reaches;
    } rows[] = {
        {"LoadGraphFromFile",
         [&] {
             const int graph = LoadGraphFromFile((spelt + ".png").c_str(), 0);
             const bool loaded = graph != -1 && GraphPixel(graph, 7, 7) == corner;
             DeleteGraphHandle(graph);
             return loaded;
         }},
        {"LoadBlendImageGraph",
         [&] {
             const int graph = LoadBlendImageGraph((spelt + ".png").c_str());
             int w = 0, h = 0;
             const bool loaded = graph != -1 && GetGraphDimensions(graph, &w, &h) == 0 && w == 8 && h == 8;
             DeleteGraphHandle(graph);
             return loaded;
         }},
        {"ReloadGraphFromFile",
         [&] {
             BASEIMAGE blank = Picture(8, 8);
             FillImageSolid(&blank, 0, 0, 0, 255);
             const int graph = GraphFromBaseImage(&blank);
             FreeImageBuffer(&blank);
             const bool loaded =
                 ReloadGraphFromFile((spelt + ".png").c_str(), graph, 0) == 0 && GraphPixel(graph, 7, 7) == corner;
             DeleteGraphHandle(graph);
             return loaded;
         }},
        {"LoadMaskImage",
         [&] {
             const int mask = LoadMaskImage((spelt + ".png").c_str());
             int w = 0, h = 0;
             const bool loaded = mask != -1 && GetMaskSize(&w, &h, mask) == 0 && w == 8 && h == 8;
             DeleteAllMaskHandles();
             return loaded;
         }},
        {"SaveGraphRectAsPng",
         [&] {
             std::filesystem::remove(onDisk + "-graph.png");
             return SaveGraphRectAsPng(source, 0, 0, 8, 8, (spelt + "-graph.png").c_str(), 6) == 0 &&
                    Bytes(onDisk + "-graph.png").size() > 8;
         }},
        {"SaveDrawScreenRectAsPng",
         [&] {
             std::filesystem::remove(onDisk + "-screen.png");
             return SaveDrawScreenRectAsPng(0, 0, 8, 8, (spelt + "-screen.png").c_str(), 6) == 0 &&
                    Bytes(onDisk + "-screen.png").size() > 8;
         }},
        {"ImgSave_Png",
         [&] {
             std::filesystem::remove(onDisk + "-image.png");
             return ImgSave_Png(nullptr, (spelt + "-image.png").c_str(), &picture, 6) == 0 &&
                    Bytes(onDisk + "-image.png").size() > 8;
         }},
    };
    for (const Row& row : rows) EXPECT_TRUE(row.reaches()) << row.name;
    // What a save wrote under the name loads under the same name.
    ASSERT_EQ(SaveGraphRectAsPng(source, 0, 0, 8, 8, (spelt + "-again.png").c_str(), 6), 0);
    const int again = LoadGraphFromFile((spelt + "-again.png").c_str(), 0);
    EXPECT_NE(again, -1);
    EXPECT_EQ(GraphPixel(again, 7, 7), corner);
    DeleteGraphHandle(again);
    DeleteGraphHandle(source);
    FreeImageBuffer(&picture);
    SelectCharCodeFormat(before);
}

// A narrow path that does not read whole in the narrow format names no file:
// the part before its first unreadable or unmapped character names another
// one, which a load must not read and a save must not overwrite.
TEST_F(Load2, NarrowPathsThatDoNotReadWholeNameNoFile) {
    const CharCodeFormat before = GetCharCodeFormat();
    BASEIMAGE picture = Picture(8, 8);
    const std::string cut = PathOf("cut");
    ASSERT_EQ(WritePngFromBaseImage(Wide(cut).c_str(), &picture, 6), 0);
    const std::vector<char> kept = Bytes(cut);
    const int source = GraphFromBaseImage(&picture);
    ASSERT_NE(source, -1);
    const struct Row {
        CharCodeFormat format;
        const char* rest;  // what follows the existing name
    } rows[] = {
        {CharFormatUtf8, "\xFF" "x.png"},      // no UTF-8 byte
        {CharFormatUtf8, "\x80" "x.png"},      // a trail byte alone
        {CharFormatShiftJis, "\x82 x.png"},    // a lead byte without its trail
        {CharFormatShiftJis, "\x85\x40x.png"}, // a pair with no character
        {CharFormatGbk, "\xFF" "x.png"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.format) + " " + row.rest);
        SelectCharCodeFormat(row.format);
        const std::string path = cut + row.rest;
        const int graph = LoadGraphFromFile(path.c_str(), 0);
        EXPECT_EQ(graph, -1);
        DeleteGraphHandle(graph);
        EXPECT_EQ(LoadMaskImage(path.c_str()), -1);
        DeleteAllMaskHandles();
        EXPECT_EQ(GetFileSizeByName(path.c_str()), -1);
        BASEIMAGE blank = Picture(4, 4);
        FillImageSolid(&blank, 0, 0, 0, 255);
        const int other = GraphFromBaseImage(&blank);
        FreeImageBuffer(&blank);
        EXPECT_EQ(SaveGraphRectAsPng(other, 0, 0, 4, 4, path.c_str(), 6), -1);
        DeleteGraphHandle(other);
        EXPECT_EQ(Bytes(cut), kept);
        SelectCharCodeFormat(before);
    }
    DeleteGraphHandle(source);
    FreeImageBuffer(&picture);
}

TEST_F(Load2, DividedLoads) {
    BASEIMAGE picture = Picture(32, 16);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("div.png")).c_str(), &picture, 6), 0);
    const std::vector<char> png = Bytes(PathOf("div.png"));
    int cells[8];
    ASSERT_EQ(CreateDivGraphsFromImageMemory(png.data(), png.size(), 8, 4, 2, 8, 8, cells, 1, 0, nullptr, 0), 0);
    EXPECT_EQ(GraphPixel(cells[5], 0, 0), ImagePixel(picture, 8, 8));
    EXPECT_EQ(GraphPixel(cells[3], 7, 7), ImagePixel(picture, 31, 7));
    // Cells past the image are refused, and nothing is left behind.
    const int before = GetGraphHandleCount();
    LogMark mark;
    int tooMany[12];
    EXPECT_EQ(CreateDivGraphsFromImageMemory(png.data(), png.size(), 12, 4, 3, 8, 8, tooMany, 1, 0, nullptr, 0), -1);
    EXPECT_EQ(CreateDivGraphsFromImageMemory(png.data(), png.size(), 4, 4, 1, 9, 8, tooMany, 1, 0, nullptr, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), before);
    EXPECT_NE(mark.Since().find("グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。"),
              std::string::npos);
    FreeImageBuffer(&picture);
}

// A divided reload puts the new image into the cells the caller holds: the
// handles stay, the pixels change; an image too small for the cells, or a
// cell no longer live, is refused and the cells keep their pixels.
TEST_F(Load2, DividedReloadGoesIntoTheCells) {
    BASEIMAGE picture = Picture(32, 16), other = Picture(32, 16), small = Picture(16, 16);
    FillImageSolid(&other, 9, 8, 7, 255);
    PutImagePixel(&other, 13, 10, 200, 100, 50, 255);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("div1.png")).c_str(), &picture, 6), 0);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("div2.png")).c_str(), &other, 6), 0);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("div3.png")).c_str(), &small, 6), 0);
    const std::vector<char> first = Bytes(PathOf("div1.png")), second = Bytes(PathOf("div2.png")),
                            tooSmall = Bytes(PathOf("div3.png"));
    int cells[8];
    ASSERT_EQ(LoadDivGraphWithParams(nullptr, 0, first.data(), first.size(), 8, 4, 2, 0, 8, 8.0f, 8, 8.0f, cells, 1, 0,
                                     nullptr, 0),
              0);
    const std::vector<int> held(cells, cells + 8);
    const int count = GetGraphHandleCount();
    ASSERT_EQ(LoadDivGraphWithParams(nullptr, 1, second.data(), second.size(), 8, 4, 2, 0, 8, 8.0f, 8, 8.0f, cells, 1,
                                     0, nullptr, 0),
              0);
    EXPECT_EQ(std::vector<int>(cells, cells + 8), held);
    EXPECT_EQ(GetGraphHandleCount(), count);
    EXPECT_EQ(GraphPixel(cells[5], 5, 2), 0xC86432u);
    EXPECT_EQ(GraphPixel(cells[0], 0, 0), 0x090807u);
    EXPECT_EQ(GraphPixel(cells[7], 7, 7), 0x090807u);

    EXPECT_EQ(LoadDivGraphWithParams(nullptr, 1, tooSmall.data(), tooSmall.size(), 8, 4, 2, 0, 8, 8.0f, 8, 8.0f, cells,
                                     1, 0, nullptr, 0),
              -1);
    EXPECT_EQ(GraphPixel(cells[0], 0, 0), 0x090807u);
    DeleteGraphHandle(cells[3]);
    EXPECT_EQ(LoadDivGraphWithParams(nullptr, 1, first.data(), first.size(), 8, 4, 2, 0, 8, 8.0f, 8, 8.0f, cells, 1, 0,
                                     nullptr, 0),
              -1);
    EXPECT_EQ(GraphPixel(cells[0], 0, 0), 0x090807u);
    EXPECT_EQ(GetGraphHandleCount(), count - 1);
    FreeImageBuffer(&picture);
    FreeImageBuffer(&other);
    FreeImageBuffer(&small);
}

TEST_F(Load2, TransparentEdgeFixTakesTheNeighboursColour) {
    // Row 0: opaque red, transparent (magenta), transparent. Row 1: -, blue, -.
    BASEIMAGE image = {};
    ASSERT_EQ(CreateXRGB8BaseImage(3, 2, &image), 0);
    FillImageSolid(&image, 255, 0, 255, 255);
    PutImagePixel(&image, 0, 0, 255, 0, 0, 255);
    PutImagePixel(&image, 1, 1, 0, 0, 255, 255);
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    params.createParams.transparentColour = 0xFF00FF;
    params.createParams.alphaChannel = 1;
    params.transparentEdgeFix = 1;
    const int graph = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
    ASSERT_NE(graph, -1);
    // (1, 0) lies right of red and above blue: the later write, below, wins.
    EXPECT_EQ(GraphPixel(graph, 1, 0), 0x0000FFu);
    EXPECT_EQ(GraphPixel(graph, 0, 0), 0xFF0000u);
    FreeImageBuffer(&image);
}

// With the asynchronous flag a loader job makes or loads each graph: the
// handle comes back at once and reports loading while the loader threads are
// busy, and the graph draws its pixels once its job has run. The jobs read
// their own copies of the caller's bytes and images, and a path made whole
// when the call was made. A failed job takes the graphs it made away; a
// failed reload keeps the graph and its pixels.
TEST_F(Load2, AsynchronousLoadsAreLoaderJobs) {
    BASEIMAGE picture = Picture(20, 10);
    ASSERT_EQ(WritePngFromBaseImage(Wide(PathOf("async.png")).c_str(), &picture, 6), 0);
    const std::vector<char> png = Bytes(PathOf("async.png"));
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    HeldLoaderThreads::HoldAll();
    const int before = GetASyncLoadRecordCount();
    SetAsyncLoadEnabled(1);

    const std::filesystem::path folder = std::filesystem::current_path();
    std::filesystem::current_path(VODOV_TEST_BINARY_DIR);
    const int fromFile = LoadGraphFromFile("async.png", 0);
    std::filesystem::current_path(folder);
    auto bytes = std::make_unique<std::vector<char>>(png);
    const int fromMemory = GraphFromImageMemory(bytes->data(), bytes->size(), nullptr, 0, 1, 0);
    bytes.reset();
    BASEIMAGE copy = Picture(20, 10);
    const int fromImage = GraphFromBaseImage(&copy);
    FreeImageBuffer(&copy);
    GraphCreateParams create;
    InitGraphCreateParams(&create);
    const int empty = MakeGraphWithParams(&create, 8, 6, 0, 0, 0, 1, nullptr);
    int cells[4] = {-1, -1, -1, -1}, tooMany[9] = {};
    ASSERT_EQ(CreateDivGraphsFromImageMemory(png.data(), png.size(), 4, 2, 2, 10, 5, cells, 1, 0, nullptr, 0), 0);
    ASSERT_EQ(CreateDivGraphsFromImageMemory(png.data(), png.size(), 9, 3, 3, 10, 5, tooMany, 1, 0, nullptr, 0), 0);
    const std::vector<char> damaged(40, 0);
    const int broken = GraphFromImageMemory(damaged.data(), damaged.size(), nullptr, 0, 1, 0);
    // A graph still loading takes no other image.
    EXPECT_EQ(ReloadGraphFromMemory(png.data(), png.size(), fromImage, nullptr, 0, 1, 0), -1);

    std::vector<int> queued = {fromFile, fromMemory, fromImage, empty, broken};
    queued.insert(queued.end(), cells, cells + 4);
    queued.insert(queued.end(), tooMany, tooMany + 9);
    for (int handle : queued) {
        ASSERT_NE(handle, -1);
        EXPECT_EQ(IsHandleASyncLoading(handle), 1) << handle;
    }
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 7);  // all wait for a free thread
    // Deleting a graph whose job has not started drops the job.
    const int dropped = GraphFromImageMemory(png.data(), png.size(), nullptr, 0, 1, 0);
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 8);
    EXPECT_EQ(DeleteGraphHandle(dropped), 0);
    EXPECT_EQ(GetASyncLoadRecordCount(), before + 7);
    HeldLoaderThreads::Release();

    // Drawn at (0, 0) over a cleared screen: the screen pixel at (x, y).
    auto drawn = [](int graph, int x, int y) {
        ClearSoftImage(&SoftwareScreens.main, nullptr, 0);
        return DrawGraphAt(0, 0, graph, 0) == 0 ? PixelAt(SoftwareScreens.main, x, y) : 0xDEADBEEF;
    };
    for (int graph : {fromFile, fromMemory, fromImage})
        for (auto [x, y] : {std::pair{0, 0}, {19, 9}, {10, 5}})
            EXPECT_EQ(drawn(graph, x, y), ImagePixel(picture, x, y)) << graph << " (" << x << ", " << y << ")";
    EXPECT_EQ(drawn(cells[3], 9, 4), ImagePixel(picture, 19, 9));
    EXPECT_EQ(drawn(cells[1], 0, 0), ImagePixel(picture, 10, 0));
    int width = 0, height = 0;
    EXPECT_EQ(GetGraphDimensions(empty, &width, &height), 0);
    EXPECT_EQ(width, 8);
    EXPECT_EQ(height, 6);
    EXPECT_EQ(IsGraphHandleValid(broken), 0);
    for (int cell : tooMany) EXPECT_EQ(IsGraphHandleValid(cell), 0);
    // Three loads, the empty graph and four cells: the divisions' whole
    // images live on in their cells only.
    EXPECT_EQ(GetGraphHandleCount(), 8);

    // Reloads are jobs too: into the same graph, or (a broken image) not at all.
    BASEIMAGE other = Picture(20, 10);
    FillImageSolid(&other, 9, 8, 7, 255);
    EXPECT_EQ(ReloadGraphFromMemory(damaged.data(), damaged.size(), fromMemory, nullptr, 0, 1, 0), 0);
    EXPECT_EQ(CreateGraphFromBaseImagesWithParams(nullptr, 1, fromImage, &other, nullptr, 1, 0, 1), 0);
    FreeImageBuffer(&other);
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(drawn(fromImage, 4, 4), 0x090807u);
    EXPECT_EQ(drawn(fromMemory, 4, 4), ImagePixel(picture, 4, 4));
    FreeImageBuffer(&picture);
    StopASyncLoadThreads();
    StopASyncLoad();
}

// A view into a larger image (its bottom-right corner) loads its own pixels,
// and its restore copy reads only the view's rows.
TEST_F(Load2, ViewIntoALargerImageLoadsItsOwnPixels) {
    BASEIMAGE picture = Picture(20, 10), view = {};
    picture.MipCount = 1;  // views are taken of single-level images
    ASSERT_EQ(MakeBaseImageSubView(&picture, 12, 6, 20, 10, &view), 0);
    const int graph = GraphFromBaseImage(&view);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GraphPixel(graph, 0, 0), ImagePixel(picture, 12, 6));
    EXPECT_EQ(GraphPixel(graph, 7, 3), ImagePixel(picture, 19, 9));
    FreeImageBuffer(&picture);
}

TEST_F(Load2, CallerImageIsMirroredBack) {
    BASEIMAGE picture = Picture(6, 4);
    const uint32_t left = ImagePixel(picture, 0, 2);
    const int graph = GraphFromBaseImageWithAlpha(&picture, nullptr, 1, 1);
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GraphPixel(graph, 5, 2), left);
    EXPECT_EQ(ImagePixel(picture, 0, 2), left);
    FreeImageBuffer(&picture);
}

}  // namespace
