// Graph handles: texture sizes and formats, sub-graphs, deletion and the
// keep rules, in software and on a recording device.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoftImage.h"

#include <cstring>
#include <vector>

namespace GraphicsTest {
namespace {

using namespace VoDov;

class Graphs : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
    }
};

// The count comes back unchanged, so a refusal (-1) can be told from a real list. Only a positive
// count fills sizes. After a refusal the vector is empty, because the entries of out were never
// set.
int Split(int side, int max, std::vector<int>* sizes, int blockMin = 0) {
    int32_t out[GRAPH_MAX_SIDE_SIZES];
    const int count = SplitSideIntoTextureSizes(side, out, max, blockMin);
    sizes->assign(out, out + (count > 0 ? count : 0));
    return count;
}

TEST_F(Graphs, SideSplitsIntoTextureSizes) {
    struct Case {
        int side, max, pow2;
        std::vector<int> sizes;
        int blockMin = 0;
    };
    // Power-of-two sizes need not add up to the side: 700 at 256 is covered by 256 + 256 + 128 +
    // 64 = 704, while 300 is met exactly by 256 + 32 + 8 + 4. Without the power-of-two rule 640
    // stays one size of 640. Block sides are rounded up first, so 10 becomes 12 and 263 becomes
    // 264 = 256 + 8.
    const Case cases[] = {
        {700, 256, 1, {256, 256, 128, 64}}, {300, 256, 1, {256, 32, 8, 4}},
        {1000, 256, 1, {256, 256, 256, 256}}, {513, 256, 1, {256, 256, 1}},
        {2000, 1024, 1, {1024, 1024}},      {640, 2048, 1, {1024}},
        {480, 2048, 1, {512}},              {640, 2048, 0, {640}},
        {480, 2048, 0, {480}},              {1, 256, 1, {1}},
        // Block-compressed sides: multiples of 4, and two last sizes of 4 merge.
        {10, 256, 0, {12}, 1},              {263, 256, 1, {256, 8}, 1},
        {3, 256, 1, {4}, 1},
    };
    for (const Case& c : cases) {
        // The split takes this rule from the shared GraphicsSystem and not from an argument, so it
        // has to be set before each call.
        GraphicsSystem.pow2TexturesRequired = c.pow2;
        std::vector<int> sizes;
        Split(c.side, c.max, &sizes, c.blockMin);
        EXPECT_EQ(sizes, c.sizes) << c.side << " at " << c.max;
    }
}

TEST_F(Graphs, SideNeedingMoreThan32SizesIsRefused) {
    GraphicsSystem.pow2TexturesRequired = 1;
    std::vector<int> sizes;
    // 128 / 4 gives exactly 32 sizes, the most that is accepted. 200 / 4 would need 50, and the
    // whole side is refused instead of being cut to the first 32.
    EXPECT_EQ(Split(128, 4, &sizes), 32);
    EXPECT_EQ(Split(200, 4, &sizes), -1);
}

TEST_F(Graphs, TextureFormatIndexes) {
    struct Case {
        int depth, alpha, colourKey, drawable, channels, bpc, isFloat, block;
        int index;
    };
    // Plain formats go in pairs of 16 and 32 bits: opaque 6 and 7, alpha 8 and 9, colour key 10
    // and 11. A block type outweighs the depth: 32 bits with block 1 gives 12, not 7. Drawable
    // graphs have indexes of their own, so 32 bits gives 36 instead of 7.
    const Case cases[] = {
        {16, 0, 0, 0, 0, 0, 0, 0, 6},  {32, 0, 0, 0, 0, 0, 0, 0, 7},  {16, 1, 0, 0, 0, 0, 0, 0, 8},
        {32, 1, 0, 0, 0, 0, 0, 0, 9},  {16, 0, 1, 0, 0, 0, 0, 0, 10}, {32, 0, 1, 0, 0, 0, 0, 0, 11},
        {32, 0, 0, 0, 0, 0, 0, 1, 12}, {32, 0, 0, 0, 0, 0, 0, 11, 22}, {8, 1, 0, 0, 0, 0, 0, 0, 3},
        {4, 0, 1, 0, 0, 0, 0, 0, 4},   {32, 0, 0, 0, 1, 8, 0, 0, 27},  {32, 0, 0, 1, 1, 16, 1, 0, 43},
        {32, 0, 0, 0, 2, 0, 0, 0, 32}, {64, 0, 0, 0, 0, 16, 1, 0, 25}, {32, 0, 0, 1, 0, 0, 0, 0, 36},
        {16, 0, 0, 1, 0, 0, 0, 0, 35}, {32, 1, 0, 1, 0, 0, 0, 0, 37},  {64, 0, 0, 1, 0, 16, 0, 0, 38},
    };
    for (const Case& c : cases) {
        // Value initialisation zeroes the whole description, so a field that the table does not
        // set cannot sway the choice.
        GraphFormatDesc desc{};
        desc.bitDepth = uint8_t(c.depth);
        desc.alphaChannel = uint8_t(c.alpha);
        desc.colourKeyAlpha = uint8_t(c.colourKey);
        desc.drawable = uint8_t(c.drawable);
        desc.channelCount = uint8_t(c.channels);
        desc.bitsPerChannel = uint8_t(c.bpc);
        desc.floatChannels = uint8_t(c.isFloat);
        desc.blockType = uint8_t(c.block);
        EXPECT_EQ(SelectTextureFormatIndex(&desc), c.index) << "expected " << c.index;
    }
    // The records must agree with the indexes chosen above: 9 is 32-bit with alpha in the top
    // byte, and 6 is 16-bit with six green bits, 0x07E0. An index outside the table gives a null
    // pointer, so a caller with an unchecked index must test for it.
    EXPECT_EQ(GetTextureFormatRecord(9)->AlphaMask, 0xFF000000u);
    EXPECT_EQ(GetTextureFormatRecord(6)->GreenMask, 0x07E0u);
    EXPECT_EQ(GetTextureFormatRecord(12)->Type, 1);
    EXPECT_EQ(GetTextureFormatRecord(12)->ColorBits, 4);
    EXPECT_EQ(GetTextureFormatRecord(13)->ColorBits, 8);
    EXPECT_EQ(GetTextureFormatRecord(44)->ChannelCount, 1);
    EXPECT_EQ(GetTextureFormatRecord(49), nullptr);
    EXPECT_EQ(GetTextureFormatRecord(-1), nullptr);
}

TEST_F(Graphs, SubGraphIsCutToItsParent) {
    const int parent = CreateGraphOfSize(100, 80, 0);
    ASSERT_NE(parent, -1);
    // Asked for 100 x 100 at (60, 50) in a 100 x 80 parent, the sub-graph keeps what is left: 100
    // - 60 = 40 wide and 80 - 50 = 30 high.
    const int sub = CreateSubGraph(60, 50, 100, 100, parent);
    ASSERT_NE(sub, -1);
    int w = 0, h = 0;
    ASSERT_EQ(GetGraphDimensions(sub, &w, &h), 0);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
    // The next three origins lie outside the parent: x = 100 and y = 80 are one past its last
    // pixel, and -1 is refused, not clipped to 0. The unchanged count shows that a refusal leaves
    // no handle behind.
    const int count = GetGraphHandleCount();
    EXPECT_EQ(CreateSubGraph(100, 0, 10, 10, parent), -1);
    EXPECT_EQ(CreateSubGraph(0, 80, 10, 10, parent), -1);
    EXPECT_EQ(CreateSubGraph(-1, 0, 10, 10, parent), -1);
    EXPECT_EQ(GetGraphHandleCount(), count);
    const int corner = CreateSubGraph(99, 79, 10, 10, parent);
    ASSERT_NE(corner, -1);
    ASSERT_EQ(GetGraphDimensions(corner, &w, &h), 0);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

TEST_F(Graphs, SubGraphOutlivesItsParentAndTheLastDeletionFreesTheImage) {
    // Taken before the parent exists, so that the comparison at the end covers the handles as well
    // as the shared image.
    const int32_t blocks = GetAllocationCount();
    const int parent = CreateGraphOfSize(64, 32, 0);
    ASSERT_NE(parent, -1);
    GraphHandleData* entry = GetGraphEntry(parent);
    ASSERT_NE(entry, nullptr);
    // Mark one pixel of the shared image through the parent's view (16-bit screen).
    uint8_t* pixel = entry->softView.Pixels + 10 * entry->image->softImage.Base->Pitch + 20 * 2;
    // Low byte first, the 16-bit pixel at (20, 10) becomes 0x1234. The two bytes differ, so
    // swapped or shifted bytes would show.
    pixel[0] = 0x34;
    pixel[1] = 0x12;
    const int sub = CreateSubGraph(16, 8, 32, 16, parent);
    ASSERT_NE(sub, -1);
    ASSERT_EQ(DeleteGraphHandle(parent), 0);
    EXPECT_EQ(IsGraphHandleValid(parent), 0);
    GraphHandleData* subEntry = GetGraphEntry(sub);
    ASSERT_NE(subEntry, nullptr);
    // Both handles held the image. Deleting the parent gave up one reference, and the sub-graph's
    // own keeps the pixels alive.
    EXPECT_EQ(subEntry->image->referenceCount, 1);
    // The sub-graph starts at (16, 8) of the parent, so the parent's pixel (20, 10) is its (4, 2).
    // Rows are still stepped by the pitch of the shared image, not by the sub-graph's width.
    const uint8_t* seen = subEntry->softView.Pixels + 2 * subEntry->image->softImage.Base->Pitch + 4 * 2;
    EXPECT_EQ(seen[0], 0x34);
    EXPECT_EQ(seen[1], 0x12);
    // A draw target may still be the sub-graph.
    EXPECT_EQ(SetDrawTargetScreen(sub), 0);
    // Deleting the graph that is being drawn to must also end its use as target. The target goes
    // back to -4, the screen, instead of naming a dead handle.
    ASSERT_EQ(DeleteGraphHandle(sub), 0);
    EXPECT_EQ(GetDrawTargetScreen(), -4);
    EXPECT_EQ(GetAllocationCount(), blocks);
}

TEST_F(Graphs, DeleteAllFollowsTheKeepRules) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.keepOnDeleteAll = 1;
    const int kept = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    // The same parameters serve both graphs. Were this flag not cleared, the second graph would
    // survive for the first one's reason and prove nothing about keepUntilEnd.
    params.keepOnDeleteAll = 0;
    params.keepUntilEnd = 1;
    const int untilEnd = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    const int plain = CreateGraphOfSize(8, 8, 0);
    // No keep flag is passed for the cell. That it survives below shows that it follows the graph
    // it was cut from.
    const int keptCell = CreateSubGraph(0, 0, 4, 4, kept);
    // Starting at -1 lets the test see both writes: registration sets 0, and deletion of the graph
    // sets 1. The flag is written through its address, so it must live as long as the graph or its
    // registration.
    int lost = -1;
    ASSERT_EQ(RegisterGraphLostFlag(plain, &lost), 0);
    EXPECT_EQ(lost, 0);
    DeleteAllGraphs();
    EXPECT_EQ(IsGraphHandleValid(kept), 1);
    EXPECT_EQ(IsGraphHandleValid(keptCell), 1);
    EXPECT_EQ(IsGraphHandleValid(untilEnd), 1);
    EXPECT_EQ(IsGraphHandleValid(plain), 0);
    EXPECT_EQ(lost, 1);
    // While the graphics layer ends, keep-until-end no longer holds.
    GraphicsSystem.ending = 1;
    DeleteAllGraphs();
    // Put back before the checks, so that a failing check cannot leave the layer marked as ending.
    // keepOnDeleteAll still holds in that state; only keepUntilEnd gives way.
    GraphicsSystem.ending = 0;
    EXPECT_EQ(IsGraphHandleValid(untilEnd), 0);
    EXPECT_EQ(IsGraphHandleValid(kept), 1);
}

TEST_F(Graphs, InvalidHandlesAndSizes) {
    EXPECT_EQ(GetGraphDimensions(12345, nullptr, nullptr), -1);
    EXPECT_EQ(DeleteGraphHandle(-1), -1);
    // Any kind of handle is deleted, once.
    const bool started = StartSoftImageSystem() == 0;
    const int soft = CreateSoftImage(8, 8);
    ASSERT_NE(soft, -1);
    EXPECT_EQ(DeleteGraphHandle(soft), 0);
    EXPECT_EQ(DeleteGraphHandle(soft), -1);
    EXPECT_EQ(DeleteSoftImage(soft), -1);
    // Ended only if the start above returned 0; otherwise the test did not start the system and
    // leaves it alone.
    if (started) EndSoftImageSystem();
    EXPECT_EQ(CreateGraphOfSize(0, 10, 0), -1);
    EXPECT_EQ(CreateGraphOfSize(10, -3, 0), -1);
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphDimensions(-4, &w, &h), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    // The software renderer has no drawable graphs with alpha.
    EXPECT_EQ(CreateDrawableGraph(16, 16, 1), -1);
}

TEST_F(Graphs, DeviceRefusesDrawableGraphWiderThanOneTexture) {
    UseRecordingDevice(2, 256, 1);
    const int count = GetGraphHandleCount();
    // A width of 300 would need more than one texture of at most 256. The refusal comes before the
    // device is asked for a texture, and the handle is given back. 256 is the widest that fits.
    EXPECT_EQ(CreateDrawableGraph(300, 16, 0), -1);
    EXPECT_EQ(GetGraphHandleCount(), count);
    EXPECT_EQ(CountCalls("CreateImageTexture"), 0);
    const int fits = CreateDrawableGraph(256, 16, 1);
    ASSERT_NE(fits, -1);
    EXPECT_EQ(GetGraphEntry(fits)->image->tileCount, 1);
    EXPECT_EQ(GetGraphEntry(fits)->image->format.drawable, 1);
}

TEST_F(Graphs, DeviceImageTilesAndDrawPieces) {
    UseRecordingDevice(2, 256, 1);
    const int graph = CreateGraphOfSize(700, 300, 0);
    ASSERT_NE(graph, -1);
    const GraphImageData* image = GetGraphEntry(graph)->image;
    // Each side is split by itself: 700 into 256, 256, 128, 64 and 300 into 256, 32, 8, 4, hence 4
    // x 4 tiles. The last starts at x = 256 + 256 + 128 = 640 and y = 256 + 32 + 8 = 296, and only
    // 700 - 640 = 60 of its 64 columns hold image.
    ASSERT_EQ(image->tileCount, 16);
    EXPECT_EQ(CountCalls("CreateImageTexture"), 1);
    const GraphTextureTile& last = image->tiles[15];
    EXPECT_EQ(last.x, 640);
    EXPECT_EQ(last.y, 296);
    EXPECT_EQ(last.textureWidth, 64);
    EXPECT_EQ(last.usedWidth, 60);
    EXPECT_EQ(last.usedHeight, 4);
    EXPECT_EQ(GetGraphEntry(graph)->pieceCount, 16);

    // A cell across the first tile border: two pieces.
    const int cell = CreateSubGraph(250, 0, 20, 10, graph);
    ASSERT_NE(cell, -1);
    const GraphHandleData* entry = GetGraphEntry(cell);
    ASSERT_EQ(entry->pieceCount, 2);
    // The cell covers columns 250 to 269 and the border is at 256, so the pieces are 6 and 14
    // wide. x counts from the cell's left edge, sourceX from the left edge of the piece's own
    // texture, which is why it starts again at 0.
    const GraphDrawPiece& left = entry->pieces[0];
    const GraphDrawPiece& right = entry->pieces[1];
    EXPECT_EQ(left.x, 0);
    EXPECT_EQ(left.sourceX, 250);
    EXPECT_EQ(left.width, 6);
    EXPECT_EQ(right.x, 6);
    EXPECT_EQ(right.sourceX, 0);
    EXPECT_EQ(right.width, 14);
    EXPECT_FLOAT_EQ(left.vertices[1].u, 256.0f / 256.0f);
    EXPECT_FLOAT_EQ(right.vertices[3].x, 20.0f);
    EXPECT_FLOAT_EQ(right.vertices[3].v, 10.0f / 256.0f);
    // Top-left lies above the anti-diagonal, bottom-right below it.
    EXPECT_EQ(left.cornerFlags[0], 1);
    EXPECT_EQ(right.cornerFlags[3], 0);

    // The cell still refers to the image, so the textures must outlive the graph's handle. They
    // are released once, with the last handle.
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
    EXPECT_EQ(CountCalls("ReleaseImageTexture"), 0);
    ASSERT_EQ(DeleteGraphHandle(cell), 0);
    EXPECT_EQ(CountCalls("ReleaseImageTexture"), 1);
}

TEST_F(Graphs, DeviceImagePastTheTileLimitIsRefused) {
    UseRecordingDevice(2, 128, 1);
    // 4096 / 128 = 32 sizes per side: 1024 tiles.
    EXPECT_EQ(CreateGraphOfSize(4096, 4096, 0), -1);
    // Here one side alone is too much: 4096 / 64 = 64 sizes, over the 32 that a split may give,
    // although the image is only 8 high.
    UseRecordingDevice(2, 64, 1);
    EXPECT_EQ(CreateGraphOfSize(4096, 8, 0), -1);
    EXPECT_EQ(CountCalls("CreateImageTexture"), 0);
    EXPECT_EQ(GetGraphHandleCount(), 0);
}

TEST_F(Graphs, SquareTexturesAddTilesBelowOrBeside) {
    UseRecordingDevice(2, 1024, 1);
    GraphicsSystem.squareTexturesRequired = 1;
    const int graph = CreateGraphOfSize(100, 20, 0);
    ASSERT_NE(graph, -1);
    const GraphImageData* image = GetGraphEntry(graph)->image;
    // 128 x 32 becomes four 32 x 32 tiles side by side.
    ASSERT_EQ(image->tileCount, 4);
    // The fourth tile starts at 3 * 32 = 96, which leaves 100 - 96 = 4 used columns.
    EXPECT_EQ(image->tiles[3].x, 96);
    EXPECT_EQ(image->tiles[3].textureWidth, 32);
    EXPECT_EQ(image->tiles[3].usedWidth, 4);
    EXPECT_EQ(GetGraphEntry(graph)->pieceCount, 4);
}

}  // namespace
}  // namespace GraphicsTest

namespace GraphicsTest {
namespace {

using namespace VoDov;

class Division : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        // 4 x 2 cells of 16 x 16, each one colour exact on a 16-bit screen.
        ASSERT_EQ(CreateXRGB8BaseImage(64, 32, &image_), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                static_cast<uint32_t*>(image_.Pixels)[y * image_.Pitch / 4 + x] = CellColour(x / 16, y / 16);
        InitModelGraphParams(&params_);
    }
    // The image is freed before the fixture is taken down, the reverse of the order in SetUp.
    void TearDown() override {
        FreeImageBuffer(&image_);
        GraphicsFixture::TearDown();
    }
    // Red steps by 64 and green by 128, multiples of 8 and 4, so five and six bits hold them
    // without loss. Column 3, row 1 is 0x00C08000 and reads back the same through FirstPixel.
    static uint32_t CellColour(int column, int row) { return uint32_t(column * 64) << 16 | uint32_t(row * 128) << 8; }
    // The first pixel of a 16-bit graph as 0x00RRGGBB.
    static uint32_t FirstPixel(int handle) {
        const GraphHandleData* entry = GetGraphEntry(handle);
        const uint16_t v = *reinterpret_cast<const uint16_t*>(entry->softView.Pixels);
        return uint32_t((v >> 11) << 3) << 16 | uint32_t(((v >> 5) & 63) << 2) << 8 | uint32_t((v & 31) << 3);
    }
    // Cells must have room for total handles. They stay with the caller, even after a failure,
    // while the handle of the whole image is deleted here either way. The zero steps after the
    // cell size place the cells edge to edge, 16 apart.
    int Divide(int total, int across, int down, int mirror, int* cells) {
        const int whole = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
        for (int i = 0; i < total; ++i) cells[i] = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
        const int result = CreateDivGraphFromGraphImage(&params_, 0, whole, &image_, nullptr, total, across, down, 0,
                                                        16, 16.0f, 16, 16.0f, 0, 0.0f, 0, 0.0f, cells, 0, mirror,
                                                        nullptr);
        DeleteGraphHandle(whole);
        return result;
    }

    BASEIMAGE image_{};
    GraphLoadParams params_{};
};

TEST_F(Division, CellsShareTheImageInOrder) {
    for (int mirror : {0, 1}) {
        int cells[8];
        ASSERT_EQ(Divide(8, 4, 2, mirror, cells), 0);
        for (int j = 0; j < 8; ++j) {
            // Mirroring turns the order of the columns within a row and leaves the rows alone:
            // cell 0 shows column 3, and cell 4 shows column 3 of row 1.
            const int column = mirror ? 3 - j % 4 : j % 4;
            EXPECT_EQ(FirstPixel(cells[j]), CellColour(column, j / 4)) << "cell " << j << " mirror " << mirror;
            int w = 0, h = 0;
            GetGraphDimensions(cells[j], &w, &h);
            EXPECT_EQ(w, 16);
            EXPECT_EQ(h, 16);
        }
        // The whole-image handle is gone; the cells hold the image.
        EXPECT_EQ(GetGraphEntry(cells[0])->image->referenceCount, 8);
        // Clears the cells of this pass, so that the mirrored pass starts without them.
        DeleteAllGraphs();
    }
}

TEST_F(Division, CellsPastTheImageAreRefused) {
    SetLogEnabled(1);
    // Set after logging is on and before the call, so that the search covers only what the refused
    // division writes.
    LogMark mark;
    int cells[12];
    // Three rows of 16 need 48 lines, and the image has 32.
    EXPECT_EQ(Divide(12, 4, 3, 0, cells), -1);
    EXPECT_NE(mark.Since().find("分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in "
                                "CreateDivGraphFromGraphImage"),
              std::string::npos);
    int none[1] = {-1};
    EXPECT_EQ(CreateDivGraphFromGraphImage(&params_, 0, -1, &image_, nullptr, 1, 0, 1, 0, 16, 16.0f, 16, 16.0f, 0,
                                           0.0f, 0, 0.0f, none, 0, 0, nullptr),
              -1);
}

// With the second argument 1 the pixels go into the graphs already named in cells. The grid is
// checked as a whole, not just the cells asked for: a third column at step 32 would start at x =
// 64, past the 64-pixel image, so it is refused although total is 2.
TEST_F(Division, ReuseTransfersCellsIntoExistingGraphs) {
    int cells[2] = {CreateGraphOfSize(16, 16, 0), CreateGraphOfSize(16, 16, 0)};
    ASSERT_EQ(CreateDivGraphFromGraphImage(&params_, 1, -1, &image_, nullptr, 2, 2, 1, 0, 16, 16.0f, 16, 16.0f, 32,
                                           32.0f, 0, 0.0f, cells, 0, 0, nullptr),
              0);
    EXPECT_EQ(FirstPixel(cells[0]), CellColour(0, 0));
    // A step of 32 with cells 16 wide skips every other column: the second cell starts at x = 32,
    // which is column 2.
    EXPECT_EQ(FirstPixel(cells[1]), CellColour(2, 0));
    // The image must hold every step.
    EXPECT_EQ(CreateDivGraphFromGraphImage(&params_, 1, -1, &image_, nullptr, 2, 3, 1, 0, 16, 16.0f, 16, 16.0f, 32,
                                           32.0f, 0, 0.0f, cells, 0, 0, nullptr),
              -1);
}

}  // namespace
}  // namespace GraphicsTest
