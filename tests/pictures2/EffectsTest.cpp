// Picture effects and the effect command over ranges: effect starts and
// their counters, filters on private copies, copies, moves and mask modes.
#include "PicturesSupport.h"

#include "Graphics2Support.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "game/base/ShellState.h"
#include "game/screen/GraphicCache.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using PicturesTest::WriteCoordinateImage;

// Starts numbered effects on pictures in the shared GamePictures list and checks the counters,
// graphs and pixels they leave. A test shows a picture by number, then applies an effect to its
// record with StartPictureEffect or to a span of numbers with ApplyPictureEffectRange. Timed
// effects advance with ProcessPictureQueue on one record, while UpdatePictures settles the list
// after copies and moves. Filters are judged by drawing a graph at the origin and sampling the
// screen, so the drawing must come before the pixel reads.
class Effects : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        WriteCoordinateImage("Picture/a.png", 32, 32);
        WriteCoordinateImage("Picture/skin.png", 48, 48);
    }
    // Shows picture `number` of the game's list.
    static PictureRecord& ShowNumber(int32_t number, const std::string& name = "Picture/a.png", int32_t across = 1,
                                     int32_t down = 1, uint8_t window = 0) {
        // Passing the number as both ends makes a range of one. For a window, across and down are
        // its size in pixels rather than a division into cells.
        ShowPictureRange(number, number, across, down, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0,
                         name, window);
        // The record must exist by now, since the result of Find is dereferenced unchecked. Tests
        // that add further pictures look the earlier ones up again by number instead of reusing
        // this reference.
        return *GamePictures.Find(number);
    }
    // Pixels of a graph drawn at the origin.
    std::vector<uint32_t> PixelsOf(int32_t graph) {
        DrawAtOrigin(graph);
        std::vector<uint32_t> out;
        // Steps of 7 visit 0, 7, 14, 21 and 28 on both axes, giving 25 samples that stay inside a
        // 32 x 32 image.
        for (int y = 0; y < 32; y += 7)
            for (int x = 0; x < 32; x += 7) out.push_back(Pixel(x, y));
        return out;
    }
    // Compares red, green and blue separately and allows a difference of 2 in each, so rounding in
    // repeated filters does not count as a change. The top byte is ignored, and the size check
    // first keeps the indexing of b in range.
    static bool Near(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : {16, 8, 0})
                if (std::abs(static_cast<int>(a[i] >> shift & 255) - static_cast<int>(b[i] >> shift & 255)) > 2)
                    return false;
        return true;
    }
};

TEST_F(Effects, AFlashStartsFullAndRunsOutInItsFrames) {
    PictureRecord& p = ShowNumber(1);
    StartPictureEffect(p, 0, 100, 0, 0, 30);
    // A channel of 100 is neutral. The expected colours fit 100 + value / 2 limited to 0 to 200:
    // here 100 gives 150, and further down 500 gives 200 and -500 gives 0.
    EXPECT_EQ(p.flashColour, 150 * 65536 + 100 * 256 + 100);
    EXPECT_EQ(p.flashTotal, 30);
    for (int i = 0; i < 30; ++i) ProcessPictureQueue(p);
    EXPECT_EQ(p.flashRemaining, 0);
    // At 30 frames a second the frames halve; a single frame stays.
    FrameStep = 2;
    StartPictureEffect(p, 0, 500, -500, 0, 30);
    EXPECT_EQ(p.flashTotal, 15);
    EXPECT_EQ(p.flashColour, 200 * 65536 + 0 * 256 + 100);
    StartPictureEffect(p, 17, 0, 0, 0, 1);
    EXPECT_EQ(p.pulseTotal, 1);
}

TEST_F(Effects, AShakeOfThreeSwingsEnds) {
    PictureRecord& p = ShowNumber(1);
    StartPictureEffect(p, 3, 10, 0, 3, 4);
    EXPECT_EQ(p.shakePeriod, 4);
    // The counter starts at twice the period, so a swing takes 8 frames and three take 24. After
    // 23 frames one swing is still counted, and the next frame ends the shake.
    EXPECT_EQ(p.shakeCounter, 8);
    for (int i = 0; i < 3 * 8 - 1; ++i) ProcessPictureQueue(p);
    EXPECT_EQ(p.shakeCount, 1);
    ProcessPictureQueue(p);
    EXPECT_EQ(p.shakeCount, 0);
}

TEST_F(Effects, PatternAnimationsOverFourCells) {
    // Divided 4 x 1, the image gives cells of 16 x 16. Kind 8 plays once and stays on the last
    // cell, kind 9 starts over at cell 1, and kind 10 runs back and forth.
    WriteCoordinateImage("Picture/four.png", 64, 16);
    struct Case {
        int32_t kind;
        std::vector<int32_t> cells;
    } cases[] = {
        {8, {2, 3, 4, 4, 4, 4, 4, 4}},
        {9, {2, 3, 4, 1, 2, 3, 4, 1}},
        {10, {2, 3, 4, 3, 2, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        PictureRecord& p = ShowNumber(1, "Picture/four.png", 4, 1);
        StartPictureEffect(p, c.kind, 1, 4, 0, 5);
        std::vector<int32_t> cells;
        for (int step = 0; step < 8; ++step) {
            // Five frames are one interval, so the first sample already shows cell 2, not the
            // starting cell 1.
            for (int i = 0; i < 5; ++i) ProcessPictureQueue(p);
            cells.push_back(p.animCurrent);
        }
        EXPECT_EQ(cells, c.cells) << c.kind;
        if (c.kind == 8) {
            // Once kind 8 has finished, an interval of 0 marks the animation as over and the
            // pattern itself holds the last cell.
            EXPECT_EQ(p.pattern, 4);
            EXPECT_EQ(p.animInterval, 0);
        }
    }
}

TEST_F(Effects, ARestartedShiftGoesOnFromWhereItStands) {
    PictureRecord& p = ShowNumber(1);
    StartPictureEffect(p, 2, 100, -40, 0, 10);
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(p);
    StartPictureEffect(p, 2, 0, 0, 0, 10);
    // After 5 of 10 frames the shift stands halfway to 100 and -40. The restart takes that
    // position as its origin, while shiftX holds the new target at once.
    EXPECT_EQ(p.shiftXFrom, 50);
    EXPECT_EQ(p.shiftYFrom, -20);
    EXPECT_EQ(p.shiftX, 0);
    // The same for the tone, channel by channel.
    StartPictureEffect(p, 1, 200, -200, 0, 10);
    for (int i = 0; i < 5; ++i) ProcessPictureQueue(p);
    StartPictureEffect(p, 1, 0, 0, 0, 10);
    // Halfway from the neutral 100, red has risen towards 200 and reached 150, green has fallen
    // towards 0 and reached 50, and blue has not moved.
    EXPECT_EQ(p.toneFrom, 150 * 65536 + 50 * 256 + 100);
}

TEST_F(Effects, RestLeavesFiltersAndRemovingFiltersLeavesEffects) {
    PictureRecord& p = ShowNumber(1);
    // Kept before any filter runs, because a filter replaces p.graph with the private copy;
    // removing the filters must bring this same graph back.
    const int32_t source = p.graph;
    StartPictureEffect(p, 0, 100, 0, 0, 30);
    StartPictureEffect(p, 24, 0, 0, 0, 0);  // invert
    ASSERT_NE(p.filteredGraph, -1);
    EXPECT_EQ(p.graph, p.filteredGraph);
    EXPECT_EQ(p.originalGraph, source);
    StartPictureEffect(p, 25, 0, 0, 0, 0);
    EXPECT_EQ(p.flashRemaining, 0);
    EXPECT_EQ(p.flashColour, kPictureNeutralColour);
    EXPECT_EQ(p.appliedFilters.size(), 1u);
    StartPictureEffect(p, 0, 100, 0, 0, 30);
    // Kind 25 above ended the flash but kept the filter; kind 27 does the reverse, so the flash
    // restarted just before still has its full 30 frames.
    StartPictureEffect(p, 27, 0, 0, 0, 0);
    EXPECT_EQ(p.filteredGraph, -1);
    EXPECT_EQ(p.graph, source);
    EXPECT_TRUE(p.appliedFilters.empty());
    EXPECT_EQ(p.flashRemaining, 30);
    // Strings and shapes take no filter.
    PictureRecord& shape = ShowNumber(2, "<SQUARE>", 50, 50, 1);
    StartPictureEffect(shape, 24, 0, 0, 0, 0);
    EXPECT_TRUE(shape.appliedFilters.empty());
}

TEST_F(Effects, TwoHuesOfNinetyMakeOneOfAHundredEighty) {
    PictureRecord& twice = ShowNumber(1);
    StartPictureEffect(twice, 21, 90, 0, 0, 0);
    StartPictureEffect(twice, 21, 90, 0, 0, 0);
    PictureRecord& once = ShowNumber(2);
    StartPictureEffect(once, 21, 180, 0, 0, 0);
    // The unfiltered pixels guard against an empty success: if the hue filter did nothing, both
    // pictures would still match each other.
    const std::vector<uint32_t> plain = PixelsOf(GamePictures.Find(1)->originalGraph);
    const std::vector<uint32_t> a = PixelsOf(GamePictures.Find(1)->patternGraphs[0]);
    const std::vector<uint32_t> b = PixelsOf(GamePictures.Find(2)->patternGraphs[0]);
    EXPECT_FALSE(Near(a, plain));
    EXPECT_TRUE(Near(a, b));
    // A reload applies the list again to a fresh image; a copy owns its own.
    ReloadAllPictures(1);
    EXPECT_TRUE(Near(PixelsOf(GamePictures.Find(1)->patternGraphs[0]), b));
    // For kind 15 the first value is the number of the source picture, so picture 5 becomes a copy
    // of picture 1, filters included.
    ApplyPictureEffectRange(5, 5, 15, 1, 0, 0, 0);
    const PictureRecord* copy = GamePictures.Find(5);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->filteredGraph, GamePictures.Find(1)->filteredGraph);
    EXPECT_TRUE(Near(PixelsOf(copy->patternGraphs[0]), b));
}

TEST_F(Effects, FilterValuesFollowTheFrameStepAndStayInRange) {
    PictureRecord& p = ShowNumber(1);
    FrameStep = 2;
    StartPictureEffect(p, 26, 0, 255, 0, 200);  // level: the output maximum rides on the frames
    ASSERT_EQ(p.appliedFilters.size(), 1u);
    // With a frame step of 2, the 200 passed as frames is stored as 100, while the 255 among the
    // ordinary values is kept as it is.
    EXPECT_EQ(p.appliedFilters[0], (std::vector<int32_t>{5, 0, 255, 0, 100}));
    // Blurs far past 16, up to where the strength leaves the int range, and
    // below 0: each applies and stays defined.
    for (int32_t value : {100000, 13421772, INT32_MAX, -5, INT32_MIN}) StartPictureEffect(p, 23, value, 0, 0, 0);
    // The level entry and five blurs: values out of the usual range are still recorded, not
    // dropped.
    EXPECT_EQ(p.appliedFilters.size(), 6u);
}

// A blur past 16 keeps spreading: across the edge between black and white,
// the stronger the value the darker the white side and the brighter the
// black side a few pixels from the edge.
TEST_F(Effects, ABlurPastSixteenSpreadsFarther) {
    VoDov::BASEIMAGE image = {};
    ASSERT_EQ(VoDov::CreateXRGB8BaseImage(128, 64, &image), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const uint32_t colour = x >= 64 ? 0xFFFFFFu : 0u;
            // Rows are found through Pitch, which may be larger than width x 4 when rows are
            // padded.
            std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch + x * 4, &colour, 4);
        }
    const std::string path = MessagesTest::DataFolderOfTests() + "Picture/edge.png";
    ASSERT_EQ(VoDov::WritePngFromBaseImage(std::u16string(path.begin(), path.end()).c_str(), &image, 1), 0);
    VoDov::FreeImageBuffer(&image);
    // Both start just outside the channel range, so the first strength passes unless it leaves the
    // pixel fully white or black beyond those limits.
    int previousWhite = 256, previousBlack = -1;
    for (int32_t value : {16, 17, 30, 60}) {
        PictureRecord& p = ShowNumber(1, "Picture/edge.png");
        StartPictureEffect(p, 23, value, 0, 0, 0);
        DrawAtOrigin(p.graph);
        // The two columns mirror each other: 72 lies 8 past the first white column 64, and 55 lies
        // 8 before the last black column 63.
        const int white = static_cast<int>(Pixel(72, 32) & 255), black = static_cast<int>(Pixel(55, 32) & 255);
        EXPECT_LT(white, previousWhite) << value;
        EXPECT_GT(black, previousBlack) << value;
        previousWhite = white, previousBlack = black;
    }
}

TEST_F(Effects, AWindowSkinCopyKeepsItsLayoutAndACutCopyTheWholeImage) {
    PictureRecord& window = ShowNumber(1, "Picture/skin.png", 400, 300, 1);
    StartPictureEffect(window, 24, 0, 0, 0, 0);
    int w = 0, h = 0;
    VoDov::GetGraphDimensions(window.filteredGraph, &w, &h);
    // The private copy has the size of the skin, not of the 400 x 300 window, so it can still be
    // split into the nine cells of the frame.
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(window.patternGraphs.size(), 9u);
    EXPECT_EQ(window.divisionX, 400);
    PictureRecord& cut = ShowNumber(2, "<CUT/X8-24/Y0-16>Picture/a.png");
    StartPictureEffect(cut, 24, 0, 0, 0, 0);
    VoDov::GetGraphDimensions(cut.filteredGraph, &w, &h);
    // The copy covers the full 32 x 32 image, so the cut offset of 8 and the width of 24 - 8 = 16
    // stay valid on it.
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    EXPECT_EQ(cut.cellWidth, 16);
    EXPECT_EQ(cut.cutX, 8);
}

TEST_F(Effects, CopiesAndMovesInsertInOrder) {
    ShowNumber(2, "Picture/skin.png");
    ShowNumber(5);
    ShowNumber(7);
    ApplyPictureEffectRange(5, 7, 15, 2, 0, 0, 0);
    std::vector<int32_t> numbers;
    for (const PictureRecord& p : GamePictures) numbers.push_back(p.number);
    // Copies go in beside the records they replace, so a number can appear twice until
    // UpdatePictures removes the old one. Number 6 had no record and appears once.
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 5, 5, 6, 7, 7}));
    UpdatePictures();
    numbers.clear();
    for (const PictureRecord& p : GamePictures) {
        numbers.push_back(p.number);
        EXPECT_EQ(p.sourceName, "Picture/skin.png") << p.number;
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{2, 5, 6, 7}));
    // Moving 2 onto 2 leaves the copy.
    ApplyPictureEffectRange(2, 2, 16, 2, 0, 0, 0);
    UpdatePictures();
    ASSERT_NE(GamePictures.Find(2), nullptr);
    EXPECT_FALSE(GamePictures.Find(2)->removed);
    // The count stays at four because the moved picture replaces its own old record.
    EXPECT_EQ(GamePictures.size(), 4u);
    // A move takes the source away.
    ApplyPictureEffectRange(9, 9, 16, 6, 0, 0, 0);
    UpdatePictures();
    EXPECT_EQ(GamePictures.Find(6), nullptr);
    ASSERT_NE(GamePictures.Find(9), nullptr);
    EXPECT_FALSE(GamePictures.Find(9)->blank);
    // Nothing to copy: nothing happens.
    ApplyPictureEffectRange(20, 22, 15, 100, 0, 0, 0);
    EXPECT_EQ(GamePictures.Find(20), nullptr);
}

TEST_F(Effects, MaskModesAndEffectsCoverTheirRangeOnly) {
    // The numbers sit on and just outside both ends of the ranges used below, which include their
    // end numbers.
    for (int32_t n : {-1, 0, 50, 99999, 100000}) ShowNumber(n);
    ApplyPictureEffectRange(0, 99999, 1001, 0, 0, 0, 0);
    for (const PictureRecord& p : GamePictures)
        EXPECT_EQ(p.maskMode, p.number >= 0 && p.number <= 99999 ? 1 : 0) << p.number;
    ApplyPictureEffectRange(50, 100000, 1002, 0, 0, 0, 0);
    // Kind 1002 puts the mode back to 0 from number 50 upwards; picture 0 lies below that range
    // and keeps the 1 it was given.
    EXPECT_EQ(GamePictures.Find(50)->maskMode, 0);
    EXPECT_EQ(GamePictures.Find(0)->maskMode, 1);
    // This range starts at 1, so picture 0 gets no flash although the mask command above reached
    // it.
    ApplyPictureEffectRange(1, 99999, 0, 100, 0, 0, 10);
    for (const PictureRecord& p : GamePictures)
        EXPECT_EQ(p.flashRemaining, p.number >= 1 && p.number <= 99999 ? 10 : 0) << p.number;
}

}  // namespace
