// Graphs refilled from their restore sources after a loss, the restore
// routine choice, and the device rebuild.
#include "../graphics2/Graphics2Support.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace RestoreTest {

using namespace VoDov;
using namespace Graphics2Test;

namespace {

// Opens of files whose name ends in `Watched`.
int Opens = 0;
// Empty means that no open is counted. It is compared with the end of the path, so a directory in
// front of the name does not matter.
std::u16string Watched;

// Counts a matching open and then hands it on to the plain file routines, so loading works as
// usual.
StreamHandle CountingOpen(const char16_t* path, int cache, int block, int async) {
    const std::u16string p = path;
    // The length test must come before the subtraction: sizes are unsigned, and a path shorter
    // than the suffix would wrap to a huge position.
    if (!Watched.empty() && p.size() >= Watched.size() && p.compare(p.size() - Watched.size(), Watched.size(), Watched) == 0)
        ++Opens;
    return GetPlainFileAccessRoutines()->Open(path, cache, block, async);
}

// A w x h picture whose pixel (x, y) is (x * 4, y * 4, seed).
void WriteBmp(const std::u16string& path, int w, int h, int seed) {
    // Position goes into red and green and the seed into blue, so one pixel tells both its place
    // and its file. Pixel (5, 3) with seed 9 is (20, 12, 9). Values fit a byte up to coordinate
    // 63.
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutImagePixel(&image, x, y, x * 4, y * 4, seed, 255);
    ASSERT_EQ(WriteBmpFromBaseImage(path.c_str(), &image), 0);
    FreeImageBuffer(&image);
}

// A 64 x 48 software screen whose file opens pass through CountingOpen. Tests load a graph, blank
// it with Clear, restore, and compare pixels with the WriteBmp pattern.
class Restore : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The result is not checked, because the call gives -1 when the system already runs.
        StartBaseImageSystem();
        Start(64, 48, 32);
        // A copy of the plain table with just Open replaced, so the other file routines stay the
        // plain ones.
        FileAccessRoutines counting = *GetPlainFileAccessRoutines();
        counting.Open = &CountingOpen;
        InstallStreamFunctions(&counting);
        Opens = 0;
    }
    void TearDown() override {
        // The hook and the suffix are dropped before the base fixture shuts down, so neither
        // reaches the next test.
        InstallStreamFunctions(nullptr);
        Watched.clear();
        ScreenFixture::TearDown();
    }
    // Reads the graph's software view, so a cell's coordinates count from its own corner and not
    // from the parent's.
    static uint32_t Pixel(int graph, int x, int y) { return PixelAt(GetGraphEntry(graph)->softView, x, y); }
    static void Clear(int graph) { ASSERT_EQ(FillGraphWithColor(graph, 0, 0, 0, 0), 0); }
};

TEST_F(Restore, CellsOfOneFileLoadItOnceAndGetTheirRectangles) {
    WriteBmp(u"cells.bmp", 40, 8, 7);
    const int whole = LoadGraphFromFile("cells.bmp", 0);
    ASSERT_GE(whole, 0);
    std::vector<int> cells;
    for (int i = 0; i < 10; ++i) cells.push_back(CreateSubGraph(i * 4, 0, 4, 8, whole));
    Clear(whole);
    // Clearing the parent blanked the cell too: cells show the parent's pixels and hold none of
    // their own.
    ASSERT_EQ(Pixel(cells[9], 3, 7), 0u);
    Watched = u"cells.bmp";
    // The first load opened the file as well, so counting starts afresh here.
    Opens = 0;
    ASSERT_EQ(GraphicsSystem.restoreRoutine != nullptr, true);
    RestoreAllGraphs();
    EXPECT_EQ(Opens, 1);
    for (int i = 0; i < 10; ++i) {
        // Cell i begins at x = i * 4, which gives red i * 16: cell 9 begins at x = 36 and has red
        // 144. Blue is the seed 7.
        EXPECT_EQ(Pixel(cells[i], 0, 0), uint32_t((i * 16) << 16 | 7)) << i;
        // The far corner of the cell: for cell 9 it is picture pixel (39, 7), so red is 156 and
        // green 28.
        EXPECT_EQ(Pixel(cells[i], 3, 7), uint32_t(((i * 4 + 3) * 4) << 16 | 28 << 8 | 7)) << i;
    }
}

TEST_F(Restore, MissingFileIsLoggedAndLaterGraphsStillRestore) {
    WriteBmp(u"gone.bmp", 8, 8, 1);
    WriteBmp(u"kept.bmp", 8, 8, 2);
    const int gone = LoadGraphFromFile("gone.bmp", 0), kept = LoadGraphFromFile("kept.bmp", 0);
    ASSERT_GE(gone, 0);
    ASSERT_GE(kept, 0);
    Clear(gone);
    Clear(kept);
    // Deleted after the load, so the failure can come from the restore alone.
    std::remove("gone.bmp");
    LogMark mark;
    RestoreAllGraphs();
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Image File Load Error : "), std::string::npos) << log;
    EXPECT_NE(log.find("gone.bmp"), std::string::npos);
    // The completion message is logged even though one graph failed.
    EXPECT_NE(log.find("グラフィックの復帰が完了しました"), std::string::npos);
    // The graph that could not be refilled keeps its cleared pixels, and its handle stays usable.
    EXPECT_EQ(Pixel(gone, 5, 5), 0u);
    EXPECT_EQ(Pixel(kept, 5, 5), uint32_t(20 << 16 | 20 << 8 | 2));
}

TEST_F(Restore, MemoryAndBaseImageSourcesAreCopies) {
    WriteBmp(u"memory.bmp", 6, 4, 9);
    std::ifstream in("memory.bmp", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int fromMemory = GraphFromImageMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
    ASSERT_GE(fromMemory, 0);
    std::fill(bytes.begin(), bytes.end(), 0);  // the graph keeps its own copy
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(5, 3, &image), 0);
    FillImageSolid(&image, 10, 20, 30, 255);
    const int fromImage = GraphFromBaseImage(&image);
    ASSERT_GE(fromImage, 0);
    // Blackens the caller's image as the bytes were zeroed above; a restore that read it again
    // would give 0 instead of 10, 20, 30.
    FillImageSolid(&image, 0, 0, 0, 255);
    Clear(fromMemory);
    Clear(fromImage);
    RestoreAllGraphs();
    EXPECT_EQ(Pixel(fromMemory, 5, 3), uint32_t(20 << 16 | 12 << 8 | 9));
    // 10, 20, 30 in hexadecimal are 0A, 14, 1E.
    EXPECT_EQ(Pixel(fromImage, 4, 2), 0x0A141Eu);
    FreeImageBuffer(&image);
    // Divided from memory: the cells share the first cell's source.
    WriteBmp(u"div.bmp", 8, 4, 3);
    std::ifstream divIn("div.bmp", std::ios::binary);
    std::vector<char> div((std::istreambuf_iterator<char>(divIn)), std::istreambuf_iterator<char>());
    int cells[4];
    // Four cells in one row, each 2 x 4, cover the 8 x 4 picture.
    ASSERT_EQ(CreateDivGraphsFromImageMemory(div.data(), div.size(), 4, 4, 1, 2, 4, cells, 1, 0, nullptr, 0), 0);
    GraphRestoreSource* shared = GetGraphEntry(cells[0])->restoreSource;
    ASSERT_NE(shared, nullptr);
    // One reference per cell, with none held apart from the cells.
    EXPECT_EQ(shared->referenceCount, 4);
    for (int c : cells) EXPECT_EQ(GetGraphEntry(c)->restoreSource, shared);
    Clear(cells[3]);
    RestoreAllGraphs();
    // Cell 3 begins at x = 6, so its pixel (1, 3) is picture pixel (7, 3): red 28, green 12.
    EXPECT_EQ(Pixel(cells[3], 1, 3), uint32_t(28 << 16 | 12 << 8 | 3));
}

TEST_F(Restore, SharedRecordOutlivesItsParent) {
    WriteBmp(u"parent.bmp", 8, 8, 4);
    const int parent = LoadGraphFromFile("parent.bmp", 0);
    const int child = CreateSubGraph(4, 4, 4, 4, parent);
    ASSERT_GE(child, 0);
    GraphRestoreSource* record = GetGraphEntry(child)->restoreSource;
    ASSERT_NE(record, nullptr);
    // Parent and child hold one reference each. Deleting the parent gives up one, and the record
    // must stay for the child.
    EXPECT_EQ(record->referenceCount, 2);
    ASSERT_EQ(DeleteGraphHandle(parent), 0);
    EXPECT_EQ(record->referenceCount, 1);
    Clear(child);
    RestoreAllGraphs();
    // The child's corner is (4, 4) in the file, so red and green are 16. Its rectangle is still
    // known after the parent's handle is gone.
    EXPECT_EQ(Pixel(child, 0, 0), uint32_t(16 << 16 | 16 << 8 | 4));
    // The last user takes it along (the sanitizer reports a leak otherwise).
    ASSERT_EQ(DeleteGraphHandle(child), 0);
}

int CustomRuns = 0;
// What the switch read inside the restore routine; -1 means that the routine has not run.
int AsyncDuringRestore = -1;
void CustomRestore() {
    ++CustomRuns;
    AsyncDuringRestore = IsAsyncLoadEnabled();
}

TEST_F(Restore, RestoreRoutineChoiceAndRun) {
    WriteBmp(u"routine.bmp", 4, 4, 5);
    const int graph = LoadGraphFromFile("routine.bmp", 0);
    // No routine was set here, yet the answer is 1: the library's own routine counts as one.
    ASSERT_EQ(HasGraphicsRestoreCallback(), 1);
    ASSERT_EQ(SetGraphicsRestoreCallback(&CustomRestore), 0);
    SetAsyncLoadEnabled(1);
    CustomRuns = 0;
    Clear(graph);
    ASSERT_EQ(RunGraphicsRestore(), 0);
    EXPECT_EQ(CustomRuns, 1);
    EXPECT_EQ(AsyncDuringRestore, 0);
    EXPECT_EQ(IsAsyncLoadEnabled(), 1);
    EXPECT_EQ(Pixel(graph, 1, 1), 0u);  // the custom routine restores nothing
    // None brings back the library's own routine.
    ASSERT_EQ(SetGraphicsRestoreCallback(nullptr), 0);
    EXPECT_EQ(HasGraphicsRestoreCallback(), 1);
    ASSERT_EQ(RunGraphicsRestore(), 0);
    // Still 1, so the pixels below were brought back by the library's routine and not by the
    // custom one.
    EXPECT_EQ(CustomRuns, 1);
    EXPECT_EQ(Pixel(graph, 1, 1), uint32_t(4 << 16 | 4 << 8 | 5));
    SetAsyncLoadEnabled(0);
}

TEST_F(Restore, DeleteDeviceLostGraphsTakesOnlyMarkedGraphs) {
    std::vector<int> graphs;
    for (int i = 0; i < 6; ++i) graphs.push_back(CreateGraphOfSize(4, 4, 0));
    // Two neighbours and the last graph are marked, so a walk that skips an entry after a deletion
    // would leave one alive.
    for (int i : {1, 2, 5}) ASSERT_EQ(SetGraphDeleteOnDeviceLost(graphs[i], 1), 0);
    ASSERT_EQ(DeleteDeviceLostGraphs(), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(IsGraphHandleValid(graphs[i]), (i == 1 || i == 2 || i == 5) ? 0 : 1) << i;
}

TEST_F(Restore, SoftwareRebuildInWindowModeSucceeds) {
    EXPECT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), 0);  // window mode
    EXPECT_EQ(ResetGraphicsDevice(), 0);
}

// Adds no SetUp of its own that calls Start, because the test must choose displays and the window
// mode first.
class FullScreenRebuild : public ScreenFixture {};

TEST_F(FullScreenRebuild, RefusedDisplayChangeGivesMinusOne) {
    UseDisplays({MakeDisplay(1920, 1080, 24, 60, {{640, 480, 32, 60}})});
    StoreWindowModeFlag(0);
    ASSERT_EQ(SetFullScreenScaleMode(1), 0);
    Start(640, 480, 32);
    // A global flag, put back to 0 at the end so that later tests do not see a started library.
    LibraryStarted = 1;
    EXPECT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), 0);
    // The same display without a mode in its list: the change to 640 x 480 that worked a moment
    // ago is now refused.
    UseDisplays({MakeDisplay(1920, 1080, 24, 60, {})});
    EXPECT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), -1);
    EXPECT_EQ(ResetGraphicsDevice(), 0);  // the result is not passed on
    LibraryStarted = 0;
}

}  // namespace

}  // namespace RestoreTest
