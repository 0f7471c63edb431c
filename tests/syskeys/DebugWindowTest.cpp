// The debug window of test play: F3, its text, its close box, its save
// button and the frame-rate count beside it.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "SyskeysSupport.h"
#include "Source/Platform/Shell.h"
#include "Source/Platform/Window.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/shell/DebugWindow.h"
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

}  // namespace
}  // namespace SyskeysTest
