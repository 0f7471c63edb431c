/*
 * Stamps small generated images into the library's mask layer through DrawMaskImage and checks
 * both the mask bytes and the list of recorded operations. GameMaskScreen holds the records, their
 * image names and the image handles, while VoDov::MaskScreen holds the pixels. The rebuild test
 * ties the two together: it deletes the layer and expects the records alone to bring the same
 * bytes back.
 */
#include "ScreenSupport.h"

#include <array>
#include <vector>

#include "Source/Library/Main/DxMask.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/screen/MaskScreen.h"

namespace {

using Op = std::array<int32_t, 3>;

class MaskScreenTest : public ScreenTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        ScreenTest::WriteImage("mask.png", 64, 32, [](int, int) { return 0xFFFFFFu; });
        ScreenTest::WriteImage("dots.png", 8, 8, [](int x, int y) { return (x + y) % 2 != 0 ? 0xFFFFFFu : 0u; });
    }
    void TearDown() override {
        // The mask and its handles are library-wide state that would outlive the fixture object,
        // so they go before Stage takes down the rest.
        VoDov::DeleteMaskLayer();
        VoDov::DeleteAllMaskHandles();
        Stage::TearDown();
    }
    static uint8_t MaskAt(int x, int y) {
        // Rows lie pitch bytes apart, which need not equal the width.
        return VoDov::MaskScreen.buffer[static_cast<size_t>(y) * VoDov::MaskScreen.pitch + x];
    }
    static std::vector<uint8_t> MaskBytes() {
        const VoDov::MaskScreenRecord& m = VoDov::MaskScreen;
        // Returns a copy, so the bytes taken before DeleteMaskLayer can still be compared after
        // it.
        return {m.buffer, m.buffer + static_cast<size_t>(m.pitch) * m.height};
    }
};

TEST_F(MaskScreenTest, TheFirstStampCreatesTheMaskAndRecordsAFillFirst) {
    DrawMaskImage(5, 6, 0, 0, "mask.png");
    EXPECT_EQ(GameMaskScreen.maskScreenOn, 1);
    EXPECT_EQ(VoDov::MaskScreen.exists, 1);
    EXPECT_EQ(GameMaskScreen.maskOperations, (std::vector<Op>{{-9999, -1, 0}, {5, 6, 0}}));
    EXPECT_EQ(GameMaskScreen.maskOperationNames, (std::vector<std::string>{"", "mask.png"}));
}

TEST_F(MaskScreenTest, PlacementClampsScalesAndCentres) {
    struct Case {
        int magnification;
        int32_t x, y, mode, centre;
        Op recorded;
    } cases[] = {{1, -20000, 10, 0, 0, {-9998, 10, 0}}, {2, 10, 20, 1, 1, {-12, 24, 1}}, {1, 100, 50, 1, 1, {68, 34, 1}}};
    for (const Case& c : cases) {
        WindowMagnification = c.magnification;
        // The image is 64 by 32, so centring takes off 32 and 16 after the magnification: 10 * 2 -
        // 32 = -12 and 20 * 2 - 16 = 24. An x of -20000 stops at -9998, one above the -9999 that
        // marks a fill record.
        DrawMaskImage(c.x, c.y, c.mode, c.centre, "mask.png");
        EXPECT_EQ(GameMaskScreen.maskOperations.back(), c.recorded) << c.x;
    }
    // Mode 2 loads and keeps the image but neither stamps nor records.
    const size_t records = GameMaskScreen.maskOperations.size();
    DrawMaskImage(0, 0, 2, 0, "dots.png");
    EXPECT_EQ(GameMaskScreen.maskOperations.size(), records);
    // Checked before the lookup below, because operator[] would insert a missing name with 0,
    // which also differs from -1.
    ASSERT_EQ(GameMaskScreen.maskImages.count("dots.png"), 1u);
    EXPECT_NE(GameMaskScreen.maskImages["dots.png"], -1);
}

TEST_F(MaskScreenTest, ARebuildAfterADeviceLossRestoresTheMaskByteForByte) {
    WindowMagnification = 2;
    DrawMaskImage(10, 20, 1, 1, "mask.png");
    // The stamp starts at (-12, 24) and is 64 by 32, so it covers x up to 51 and y from 24 to 55.
    // The four probes sit on and just outside those edges.
    EXPECT_NE(MaskAt(0, 24), 0);
    EXPECT_NE(MaskAt(51, 55), 0);
    EXPECT_EQ(MaskAt(52, 24), 0);
    EXPECT_EQ(MaskAt(0, 23), 0);
    DrawMaskImage(100, 100, 1, 0, "dots.png");
    DrawMaskImage(101, 100, 0, 0, "dots.png");
    const std::vector<uint8_t> before = MaskBytes();
    const std::vector<Op> records = GameMaskScreen.maskOperations;
    // The device goes, and the mask with it.
    VoDov::DeleteMaskLayer();
    VoDov::DeleteAllMaskHandles();
    RebuildMaskScreen();
    EXPECT_EQ(MaskBytes(), before);
    // Equal records show that the replay did not append its own stamps to the list.
    EXPECT_EQ(GameMaskScreen.maskOperations, records);
    EXPECT_EQ(GameMaskScreen.maskRecording, 1);
    // A fill restarts the records.
    VoDov::FillMaskLayer(1);
    RecordMaskOperation(-1, -1, -1, 1, "");
    EXPECT_EQ(GameMaskScreen.maskOperations, (std::vector<Op>{{-9999, -1, 1}}));
}

TEST_F(MaskScreenTest, ClearingForgetsImagesAndRecordsOnlyWhenTheMaskIsOn) {
    DrawMaskImage(0, 0, 2, 0, "mask.png");  // loads without creating records beyond the fill
    GameMaskScreen.maskScreenOn = 0;
    // Emptied by hand, so a record found after the clear could only come from ClearMaskScreen.
    // With the mask off the images still go, but no fill is recorded.
    GameMaskScreen.maskOperations.clear();
    ClearMaskScreen();
    EXPECT_TRUE(GameMaskScreen.maskImages.empty());
    EXPECT_TRUE(GameMaskScreen.maskOperations.empty());
    DrawMaskImage(3, 4, 1, 0, "mask.png");
    ClearMaskScreen();
    EXPECT_TRUE(GameMaskScreen.maskImages.empty());
    EXPECT_EQ(GameMaskScreen.maskOperations, (std::vector<Op>{{-9999, -1, 0}}));
    EXPECT_EQ(MaskAt(3, 4), 0);
}

TEST_F(MaskScreenTest, MissingAndOutsideNamesAreReportedOnce) {
    for (const char* name : {"none.png", "../mask.png"}) {
        LastErrorText.clear();
        DrawMaskImage(0, 0, 1, 0, name);
        EXPECT_NE(LastErrorText.find(name), std::string::npos) << name;
        // The -1 stays stored under the name, and the second draw finds it and reports nothing.
        EXPECT_EQ(GameMaskScreen.maskImages[name], -1);
        LastErrorText.clear();
        DrawMaskImage(0, 0, 1, 0, name);
        EXPECT_TRUE(LastErrorText.empty()) << name;
    }
}

}  // namespace
