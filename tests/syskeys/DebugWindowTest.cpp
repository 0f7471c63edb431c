// The debug window of test play: F3, its text, its close box, its save
// button and the frame-rate count beside it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Graphics2Support.h"
#include "SyskeysSupport.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Shell.h"
#include "Source/Platform/Window.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/shell/DebugListings.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/GameStart.h"
#include "game/shell/Input.h"
#include "game/shell/MainLoop.h"
#include "game/shell/SystemKeys.h"

namespace SyskeysTest {
namespace {

std::vector<std::string> Opened;
int RecordOpen(const char* target) {
    Opened.push_back(target);
    return 1;
}

class DebugWindow : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        GameFolder = folder_.string() + "/";
        SetGameFolderRoot(GameFolder);
        Platform::SetShellOpenHandler(RecordOpen);
        Opened.clear();
        TestPlayFlag = true;
        WindowModeFlag = 1;
        DebugWindowOpen = 0;
        DebugWindowText.clear();
        LastErrorText.clear();
    }
    void TearDown() override {
        DestroyDebugWindow();
        Platform::SetShellOpenHandler(nullptr);
        TestPlayFlag = false;
        GameFolder.clear();
        ScreenFixture::TearDown();
    }
    void PressF3() {
        ResetGameInputState();
        CurrentInput.FunctionPressed[3] = 1;
        CurrentInput.FunctionHeld[3] = 1;
        HandleSystemKeys();
        ResetGameInputState();
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(DebugWindow, F3OpensASecondWindowAndClosesIt) {
    TestPlayFlag = false;
    PressF3();
    EXPECT_EQ(DebugWindowHandle(), nullptr);
    TestPlayFlag = true;
    DebugWindowText = "old";
    PressF3();
    ASSERT_NE(DebugWindowHandle(), nullptr);
    EXPECT_TRUE(Platform::IsWindow(DebugWindowHandle()));
    EXPECT_EQ(DebugWindowOpen, 1);
    EXPECT_TRUE(DebugWindowText.empty());  // cleared when the window opens
    PressF3();
    EXPECT_EQ(DebugWindowHandle(), nullptr);
    EXPECT_EQ(DebugWindowOpen, 0);

    // The close box lowers the flag, so F3 opens it again.
    PressF3();
    Platform::HWND__* window = DebugWindowHandle();
    ASSERT_NE(window, nullptr);
    Platform::SendMessageW(window, Platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_FALSE(Platform::IsWindow(window));
    PressF3();
    EXPECT_NE(DebugWindowHandle(), nullptr);

    // An event command that lowers the flag closes the window on the next frame.
    DebugWindowOpen = 0;
    UpdateDebugWindow();
    EXPECT_EQ(DebugWindowHandle(), nullptr);
}

TEST_F(DebugWindow, UseDebugWindowOnTheCommandLineOpensItAtStart) {
    OpenRequestedDebugWindow(ParseCommandLine("Test_Of_Main"));
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_EQ(DebugWindowHandle(), nullptr);
    DebugWindowText = "old";
    OpenRequestedDebugWindow(ParseCommandLine("Test_Of_Main Use_Debug_Window"));
    EXPECT_EQ(DebugWindowOpen, 1);
    EXPECT_NE(DebugWindowHandle(), nullptr);
    EXPECT_TRUE(DebugWindowText.empty());  // a fresh window starts with no text
    EXPECT_TRUE(DebugWindowChanged);
}

// A game started in full screen leaves no room beside it: the request opens
// no window there.
TEST_F(DebugWindow, UseDebugWindowOpensNothingInFullScreen) {
    WindowModeFlag = 0;
    OpenRequestedDebugWindow(ParseCommandLine("Test_Of_Main Use_Debug_Window"));
    EXPECT_EQ(DebugWindowOpen, 0);
    EXPECT_EQ(DebugWindowHandle(), nullptr);
}

// The window opens beside the game window, but no closer than 200 pixels to
// the right edge of the monitor chosen at start-up.
TEST_F(DebugWindow, StaysOnTheMonitorBesideTheGameWindow) {
    Platform::DisplayInfo second = environment_.Displays[0];
    second.Bounds = {1920, 0, 3200, 1024};
    second.Primary = false;
    environment_.Displays.push_back(second);
    Platform::SetDisplayEnvironment(&environment_);
    // Game.ini's monitor when it exists; else the one under the cursor.
    StoreStartupMonitor(2);
    EXPECT_EQ(MonitorRect.right, 3200);
    Platform::POINT cursor{0, 0};
    Platform::GetCursorPos(&cursor);
    StoreStartupMonitor(9);
    EXPECT_EQ(MonitorRect.right, cursor.x >= 1920 ? 3200 : 1920);

    Platform::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Platform::DefWindowProcW;
    windowClass.lpszClassName = u"DebugWindowGameTest";
    Platform::RegisterClassExW(&windowClass);
    MonitorRect = {0, 0, 1920, 1080};
    struct Case {
        int gameLeft, debugLeft;
    } cases[] = {{100, 742}, {1200, 1720}};
    for (const Case& c : cases) {
        Platform::HWND game = Platform::CreateWindowExW(0, u"DebugWindowGameTest", u"game", Platform::WS_POPUP,
                                                        c.gameLeft, 40, 640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(game, nullptr);
        VoDov::WinData.MainWindow = game;
        CreateDebugWindow();
        Platform::RECT r{};
        ASSERT_TRUE(Platform::GetWindowRect(DebugWindowHandle(), &r));
        EXPECT_EQ(r.left, c.debugLeft) << c.gameLeft;
        EXPECT_EQ(r.top, 40) << c.gameLeft;
        DestroyDebugWindow();
        VoDov::WinData.MainWindow = nullptr;
        Platform::DestroyWindow(game);
    }
    MonitorRect = {0, 0, 0, 0};
}

TEST_F(DebugWindow, ShowsTheEndOfTheText) {
    CreateDebugWindow();
    struct Case {
        size_t size;
        size_t shown;
    };
    for (const Case c : {Case{100, 100}, Case{5000, 2000}, Case{0, 0}}) {
        std::string text;
        for (size_t i = 0; i < c.size; ++i) text += static_cast<char>('a' + i % 26);
        DebugWindowText = text;
        DebugWindowChanged = true;
        UpdateDebugWindow();
        EXPECT_FALSE(DebugWindowChanged);
        EXPECT_EQ(DebugWindowShownText(), text.substr(c.size - c.shown)) << c.size;
    }
    // Stored backslash codes show as backslashes.
    DebugWindowText = std::string("a\x01\x02\x01") + "b";
    FillDebugList();
    EXPECT_EQ(DebugWindowShownText(), "a\\b");

    // While closed the text is kept but not shown; the flag still drops.
    DestroyDebugWindow();
    DebugWindowText = "later";
    DebugWindowChanged = true;
    FillDebugList();
    EXPECT_FALSE(DebugWindowChanged);
    EXPECT_EQ(DebugWindowShownText(), "a\\b");
}

TEST_F(DebugWindow, DrawsTheLastLinesOfItsTextAndItsControls) {
    Platform::SetPresentCapture(true);
    CreateDebugWindow();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    // Dark pixels in the rows [top, bottom) of the text box.
    auto inkIn = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = 2; x < 196 && x < width; ++x) n += (pixels[static_cast<size_t>(y) * width + x] & 0xFF) < 100;
        return n;
    };
    DebugWindowText = "Line one\r\nLine two\r\n";
    DebugWindowChanged = true;
    UpdateDebugWindow();
    ASSERT_TRUE(Platform::ReadPresentedFrame(DebugWindowHandle(), &pixels, &width, &height));
    ASSERT_GE(height, 439);
    EXPECT_GT(inkIn(2, 16), 10);
    EXPECT_GT(inkIn(16, 30), 10);
    EXPECT_EQ(inkIn(40, 437), 0);
    EXPECT_EQ(pixels[static_cast<size_t>(100) * width + 100], 0xFFFFFFu);  // the box's white ground
    // The key hint beside the save button is drawn whole: its ink ends short
    // of the button, where a hint cut by the button's edge would run on.
    int hintInk = 0, besideButton = 0;
    for (int y = 446; y < 475 && y < height; ++y)
        for (int x = 0; x < 140; ++x) {
            const bool ink = (pixels[static_cast<size_t>(y) * width + x] & 0xFF) < 100;
            hintInk += ink;
            besideButton += ink && x >= 135;
        }
    EXPECT_GT(hintInk, 100);
    EXPECT_EQ(besideButton, 0);
    // It wraps between its words ("F3:デバッグ", then "ウィンドウ切換"), and
    // its second line starts at the first one's margin.
    struct InkLine {
        int left = 1000, right = -1;
    };
    std::vector<InkLine> hintLines;
    bool inLine = false;
    for (int y = 446; y < 475 && y < height; ++y) {
        InkLine row;
        for (int x = 0; x < 135; ++x)
            if ((pixels[static_cast<size_t>(y) * width + x] & 0xFF) < 100) row.left = std::min(row.left, x), row.right = x;
        if (row.right < 0) {
            inLine = false;
            continue;
        }
        if (!inLine) hintLines.emplace_back();
        inLine = true;
        hintLines.back().left = std::min(hintLines.back().left, row.left);
        hintLines.back().right = std::max(hintLines.back().right, row.right);
    }
    ASSERT_EQ(hintLines.size(), 2u);
    // (Within the difference of two glyphs' left edges.)
    EXPECT_NEAR(hintLines[1].left, hintLines[0].left, 2) << "the second line starts without the margin";
    EXPECT_GT(hintLines[1].right - hintLines[1].left, 60) << "the second line holds a word's tail only";
    VoDov::MEMIMG image{};
    ASSERT_EQ(VoDov::SetUpSoftImage(&image, width, height, width * 4, 0, 1, 0, 0, 0, pixels.data()), 0);
    Graphics2Test::ExpectGolden(image, "debug_window_two_lines");
    VoDov::FreeSoftImage(&image);

    // Many lines: scrolled to the end, the last one near the box's bottom.
    DebugWindowText.clear();
    for (int i = 0; i < 100; ++i) DebugWindowText += "Error " + std::to_string(i) + "\r\n";
    DebugWindowChanged = true;
    UpdateDebugWindow();
    ASSERT_TRUE(Platform::ReadPresentedFrame(DebugWindowHandle(), &pixels, &width, &height));
    EXPECT_GT(inkIn(2, 16), 10);
    EXPECT_GT(inkIn(410, 437), 10);
    Platform::SetPresentCapture(false);
}

TEST_F(DebugWindow, AnErrorShownWhileOpenAppearsInIt) {
    CreateDebugWindow();
    ShowErrorMessage("first line", "second", "third");
    EXPECT_NE(DebugWindowShownText().find("first line\r\nsecond\r\nthird"), std::string::npos)
        << DebugWindowShownText();
}

TEST_F(DebugWindow, SaveButtonWritesCrLfAndOpensTheFile) {
    CreateDebugWindow();
    DebugWindowText = "one\r\ntwo\r\nback\x01\x02\x01slash\r\n";
    Platform::HWND__* window = DebugWindowHandle();
    ASSERT_NE(window, nullptr);
    // A click beside the button does nothing; one on it saves.
    Platform::SendMessageW(window, Platform::WM_LBUTTONDOWN, 0, Platform::MakeLParam(20, 20));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "DebugLog.txt"));
    Platform::SendMessageW(window, Platform::WM_LBUTTONDOWN, 0, Platform::MakeLParam(160, 455));
    EXPECT_EQ(Read(folder_ / "DebugLog.txt"), "one\r\ntwo\r\nback\\slash\r\n");
    ASSERT_EQ(Opened.size(), 1u);
    EXPECT_EQ(Opened[0], GameFolder + "DebugLog.txt");
    EXPECT_NE(LastErrorText.find("DebugLog.txt"), std::string::npos) << LastErrorText;
}

TEST_F(DebugWindow, ThirtyFramesInEachHalfSecondCountSixty) {
    ResetFrameRateCount();
    CountFramesPerSecond(0);  // the first call starts the count
    for (int window = 0; window < 3; ++window) {
        // The frame that closes a half second still counts in it.
        for (int frame = 0; frame < 29; ++frame) CountFramesPerSecond(1);
        clock_.now_ += int64_t{500} * 10000;
        CountFramesPerSecond(1);
    }
    EXPECT_EQ(MeasuredFrameRate, 60);
    // A call that counts nothing changes nothing.
    CountFramesPerSecond(0);
    EXPECT_EQ(MeasuredFrameRate, 60);
}

// The variable list's pages for a system database with `normal` variables in
// set 0 and a few of each other kind.
class VariableList : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = SystemDatabase;
        SystemDatabase = Database{};
        SystemDatabase.types.resize(24);
        SystemDatabase.typeInfos.resize(24);
        for (auto& type : SystemDatabase.types) type.entries.clear();
        GameVariables = std::make_unique<Game_Variables>();
        GameVariables->stringVariables.assign(3, "");
        GameVariables->stringVariables[1] = std::string(40, 'x');
    }
    void TearDown() override {
        GameVariables.reset();
        SystemDatabase = saved_;
    }
    static void Fill(int type, int count) {
        SystemDatabase.types[static_cast<size_t>(type)].entries.resize(static_cast<size_t>(count));
        SystemDatabase.typeInfos[static_cast<size_t>(type)].dataNames.assign(static_cast<size_t>(count), "nm");
    }
    static std::vector<int> ColumnsOf(const ListingPage& page) {
        std::vector<int> xs;
        for (const ListingText& t : page.texts)
            if (std::find(xs.begin(), xs.end(), t.x) == xs.end()) xs.push_back(t.x);
        return xs;
    }
    Database saved_;
};

TEST_F(VariableList, ColumnsFollowTheScreenWidth) {
    Fill(14, 250);
    Fill(4, 3);
    Fill(6, 2);
    Fill(5, 1);
    GameVariables->variableSets[0].assign(250, 7);
    struct Case {
        int width, height;
        std::vector<int> firstPageColumns;
        int firstPageEntries;
        int lastY;
    };
    // 640 x 480: two columns a page, entries from y 0 to 450; 960 x 720: three.
    for (const Case& c : {Case{640, 480, {0, 320}, 44 + 46, 450}, Case{960, 720, {0, 320, 640}, 68 + 70 + 70, 690}}) {
        SCOPED_TRACE(c.width);
        const VariableListLayout layout = LayoutVariableList(c.width, c.height, 1, 0);
        ASSERT_GE(layout.pages.size(), 2u);
        const ListingPage& first = layout.pages[0];
        EXPECT_EQ(ColumnsOf(first), c.firstPageColumns);
        int maxY = 0;
        for (const ListingText& t : first.texts) maxY = std::max(maxY, t.y);
        EXPECT_EQ(maxY, c.lastY);
        EXPECT_EQ(first.shownBefore, 0);
        EXPECT_EQ(first.shownAfter, c.firstPageEntries);
        EXPECT_EQ(layout.pages[1].shownBefore, c.firstPageEntries);
        EXPECT_EQ(layout.pages.back().shownAfter, 256);
        EXPECT_EQ(layout.pages[1].texts[0].x, 0);
        EXPECT_EQ(layout.pages[1].texts[0].y, 0);
        // Nine empty variable sets count -1 each in the progress total.
        EXPECT_EQ(layout.total, 256 - 9);
    }
}

TEST_F(VariableList, EntriesShowValuesNamesAndTheFirst32Bytes) {
    Fill(14, 2);
    Fill(4, 2);
    GameVariables->variableSets[0].assign(2, 0);
    GameVariables->variableSets[0][1] = 42;
    const VariableListLayout layout = LayoutVariableList(640, 480, 1, 100);
    ASSERT_EQ(layout.pages.size(), 1u);
    std::vector<std::string> texts;
    for (const ListingText& t : layout.pages[0].texts) texts.push_back(t.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "■V0-01:   42(nm)"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "●S01:" + std::string(32, 'x') + "(nm)"), texts.end());
    // The horizontal offset moves every text left.
    EXPECT_EQ(layout.pages[0].texts[0].x, -100);
}

}  // namespace
}  // namespace SyskeysTest
