/*
 * Checks what the loading screen draws, pixel by pixel, and which captions the window gets during
 * start-up. A canvas held by the fixture takes the place of the shell's graphics calls, and its
 * file table stands in for the disk. The drawing tests first set image names and fade bits in the
 * basic data, then call DrawLoadingScreen with -1000, and only then with the progress values whose
 * pixels they read. The caption tests go through UpdateStartupTitle alone and share its gauge
 * flag, which outlives a single call.
 */
#include <gtest/gtest.h>

#include "game/data/BasicData.h"
#include "game/shell/LoadingScreen.h"
#include "game/base/ShellState.h"
#include "tests/frame/Canvas.h"

namespace {

// These tests read the messages in their Japanese source form.
const bool kJapaneseMessages = [] {
    MessageLanguage = 0;
    return true;
}();

constexpr uint32_t kBlue = 0x0000FF;   // loading image
constexpr uint32_t kGreen = 0x00FF00;  // progress image

class LoadingScreenTest : public testing::Test {
protected:
    void SetUp() override {
        ConstructBasicDataDefaults();
        DataFolderPath = "/game/Data/";
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        TheCanvas = &canvas;
        ShellGraphics = CanvasCalls();
        // Keys are the data folder joined with the name, so a test sets just "Load.png". This
        // image covers the whole screen, and the bar spans x 100 to 299 and y 300 to 319, which
        // puts row 310 inside it.
        canvas.files["/game/Data/Load.png"] = {640, 480, kBlue};
        canvas.files["/game/Data/Bar.png"] = {200, 20, kGreen};
        GameBasicData.numberSettings[19] = 100;  // progress image at (100, 300)
        GameBasicData.numberSettings[20] = 300;
    }
    void TearDown() override {
        // Has to come before the graphics calls are restored, so that it still runs against the
        // canvas.
        DrawLoadingScreen(-999);
        ShellGraphics = DefaultShellGraphics();
        TheCanvas = nullptr;
        GameBasicData.customTitle = -1;
        // SetUp leaves this flag alone, so it would carry over into the next test.
        TitleGaugeFlag = 0;
    }
    Canvas canvas;
};

TEST_F(LoadingScreenTest, ProgressAndFadePixels) {
    GameBasicData.texts[9] = "Load.png";
    GameBasicData.texts[10] = "Bar.png";
    GameBasicData.settingBytes[33] = 3;  // fade in and out
    DrawLoadingScreen(-1000);
    struct Case {
        int n;
        // The bar starts at 100 and grows 2 pixels per step: 50 gives 100 + 200 * 50 / 100 = 200.
        // A value of 100 means no bar is visible.
        int barEnd;          // first x of the bar row that shows the loading image again
        uint32_t background; // a pixel of the loading image away from the bar
    };
    const Case cases[] = {
        {-100, 100, 0x000000},  // black, the bar is not drawn before 0
        {-1, 100, 0x0000FD},    // alpha 2 of black over blue
        {0, 100, kBlue},
        {50, 200, kBlue},
        {100, 300, kBlue},
        {150, 300, 0x000080},   // full bar under a half fade-out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        const int flips = canvas.flips;
        DrawLoadingScreen(c.n);
        EXPECT_EQ(canvas.flips, flips + 1);
        EXPECT_EQ(canvas.At(50, 50), c.background);
        // Without a bar, barEnd - 1 would be 99, left of where the bar starts.
        if (c.barEnd > 100) {
            const uint32_t bar = c.n > 100 ? 0x008000 : kGreen;
            EXPECT_EQ(canvas.At(100, 310), bar);
            EXPECT_EQ(canvas.At(c.barEnd - 1, 310), bar);
        }
        EXPECT_EQ(canvas.At(c.barEnd, 310), c.background);
    }
    EXPECT_TRUE(canvas.texts.empty());
}

TEST_F(LoadingScreenTest, LightDrawsTheBarAdditively) {
    GameBasicData.texts[9] = "Load.png";
    GameBasicData.texts[10] = "<LIGHT>Bar.png";
    DrawLoadingScreen(-1000);
    DrawLoadingScreen(100);
    // The file is found without the tag in its name. Opaque drawing would leave green alone here;
    // adding keeps the blue under it.
    EXPECT_EQ(canvas.At(150, 310), kBlue | kGreen);
}

TEST_F(LoadingScreenTest, WithoutImagesOnlyTheFadeShows) {
    // Bit 1 alone fades in; the fade-out needs bit 2.
    GameBasicData.settingBytes[33] = 1;
    DrawLoadingScreen(-1000);
    DrawLoadingScreen(-50);
    EXPECT_EQ(canvas.At(10, 10), 0u);
    DrawLoadingScreen(150);  // no fade-out bit
    EXPECT_EQ(canvas.At(10, 10), 0u);
    const int flips = canvas.flips;
    DrawLoadingScreen(200);
    DrawLoadingScreen(-101);
    EXPECT_EQ(canvas.flips, flips);  // other values draw nothing
}

TEST_F(LoadingScreenTest, MissingOrUnsafeNamesAreReportedAndSkipped) {
    GameBasicData.texts[9] = "../outside.png";
    GameBasicData.texts[10] = "<LIGHT>Missing.png";
    // The file exists under the joined path, so the report below comes from the name being
    // refused, not from a missing file.
    canvas.files["/game/Data/../outside.png"] = {640, 480, kBlue};
    DrawLoadingScreen(-1000);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0], "../outside.png が見つかりません\r\n\r\n<LIGHT>Missing.png が見つかりません\r\n\r\n");
    DrawLoadingScreen(50);
    EXPECT_EQ(canvas.At(50, 50), 0u);
}

// Overlong forms of "." and "/" are the levels the path rule refuses once
// decoded: such a name is never handed to the image loader.
TEST_F(LoadingScreenTest, OverlongNamesAreRefused) {
    // The \xAF escape ends at the x, which is no hex digit; a letter from a to f there would be
    // read into it.
    const std::string name = "\xC0.\xC0.\xC0\xAFx.png";
    GameBasicData.texts[9] = name;
    canvas.files["/game/Data/" + name] = {640, 480, kBlue};
    DrawLoadingScreen(-1000);
    ASSERT_EQ(canvas.texts.size(), 1u);
    EXPECT_EQ(canvas.texts[0], name + " が見つかりません\r\n\r\n");
    DrawLoadingScreen(50);
    EXPECT_EQ(canvas.At(50, 50), 0u);
}

TEST_F(LoadingScreenTest, TitleCaptions) {
    GameBasicData.texts[0] = "Quest";
    GameBasicData.texts[8] = " II";
    struct Case {
        int32_t custom;
        const char* loadingTemplate;  // text 11
        const char* windowTemplate;   // text 12
        // -1 asks for the running window's caption, 0 to 4 for a loading caption with that many
        // filled squares.
        int stage;
        const char* caption;
    };
    const Case cases[] = {
        {-1, "", "", -1, "Quest II 　　　　 F4:画面変更 / F8:情報変更"},
        {-1, "", "", 0, "起動中です、初期化処理を行っています □ □ □ □ "},
        {-1, "", "", 4, "起動中です、初期化処理を行っています ■ ■ ■ ■ "},
        {1, "", "<TITLE> by me", -1, "Quest by me"},
        {1, "", "", -1, "Quest II 　　　　 F4:画面変更 / F8:情報変更"},
        {1, "<TITLE> loading", "", 2, "Quest loading"},
        {1, "<TITLE><TITLE_PLUS> <GUAGE>", "", 2, "Quest II ■ ■ □ □ "},
        {1, "", "", 1, "起動中です、初期化処理を行っています ■ □ □ □ "},
    };
    for (const Case& c : cases) {
        // Each case starts without a gauge remembered from the one before.
        TitleGaugeFlag = 0;
        GameBasicData.customTitle = c.custom;
        GameBasicData.texts[11] = c.loadingTemplate;
        GameBasicData.texts[12] = c.windowTemplate;
        UpdateStartupTitle(c.stage);
        EXPECT_STREQ(LastStartupTitle(), c.caption) << c.custom << " " << c.stage;
    }
}

TEST_F(LoadingScreenTest, TheGaugeStaysOnceUsed) {
    GameBasicData.customTitle = 1;
    GameBasicData.texts[11] = "Loading <GUAGE>";
    UpdateStartupTitle(1);
    GameBasicData.texts[11] = "Still <GUAGE>";
    // The flag is deliberately not cleared between the calls: the second one must pick up the new
    // template and fill three of the four squares.
    UpdateStartupTitle(3);
    EXPECT_STREQ(LastStartupTitle(), "Still ■ ■ ■ □ ");
}

}  // namespace
