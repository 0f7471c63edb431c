#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"
#include "game/data/BasicData.h"
#include "game/data/DataSettings.h"
#include "game/map/Game_Map.h"
#include "game/interpreter/SystemValues.h"
#include "game/screen/KeySettings.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"
#include "game/screen/SoundManager.h"
#include "game/shell/ErrorScreen.h"
#include "game/base/GameIni.h"
#include "game/shell/Input.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "tests/startup/Desktop.h"
#include "tests/startup/TopLevelWindows.h"
#include "tests/startup/VideoOnX11.h"
#include "tests/window/WindowTestSupport.h"

extern char** environ;

namespace {

// These tests read the messages in their Japanese source form.
const bool kJapaneseMessages = [] {
    MessageLanguage = 0;
    return true;
}();

class SystemValues : public ::testing::Test {
protected:
    void SetUp() override {
        // A test writes the language value (141): each starts in Japanese.
        MessageLanguage = 0;
        ConstructBasicDataDefaults();
        GameBasicData.settingBytes[0] = 32;
        GameBasicData.numberSettings[15] = 230;
        ScreenWidth = 640;
        ScreenHeight = 480;
        WindowMagnification = 1;
        TestPlayFlag = false;
        ResetSystemStrings();
        GameScreenState.requestedFaces.assign(5, std::string());
        LastErrorText.clear();
    }
    void TearDown() override { Platform::SetMessageBoxHandler(nullptr); }

    int32_t WriteRead(int32_t index, int32_t value) {
        WriteSystemValue(&slots, index, value, true);
        return ReadSystemValue(&slots, index);
    }

    ScreenState slots;
};

TEST_F(SystemValues, WritesAreClampedAndDefaultedAsTheTableSays) {
    struct Case {
        int32_t index, write, read;
    };
    const Case cases[] = {
        {1, -1, 16},       {2, -1, 304},        {3, -1, 320},       {4, -1, 170},      {1, 7, 7},
        {5, 70000, 4464},  {36, -40000, 25536}, {14, 300, 44},      {15, 0, 1},        {16, -3, 1},
        {22, 9, 3},        {42, -2, 0},         {23, -5, 0},        {33, 5, 2},        {33, -1, 0},
        {120, 7, 2},       {122, 5, 1},         {139, 0, 0},        {125, 20, 10},     {125, -3, 1},
        {129, 20000, 10000}, {131, 200000, 99999}, {132, -200000, -99999}, {134, 5, 1}, {135, -1, 0},
        {100, -5, 0},      {0, 12, 12},         {89, 44, 44},       {141, 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteRead(c.index, c.write), c.read) << "index " << c.index;
}

// -1 gives back the language the game data chose at the start, as the loader
// takes it: English for a character set of 2 or more, else the language byte
// as it stands, also one that selects no texts.
TEST_F(SystemValues, MinusOneReturnsToTheLanguageTheLoaderTook) {
    struct Case {
        int8_t charset, language;
        int32_t want;
    };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {3, 0, 1}, {1, 2, 2}, {0, -1, -1}};
    for (const Case& c : cases) {
        GameBasicData.settingBytes[17] = c.charset;
        GameBasicData.settingBytes[20] = c.language;
        WriteSystemValue(&slots, 141, c.want == 1 ? 0 : 1, true);
        WriteSystemValue(&slots, 141, -1, true);
        EXPECT_EQ(MessageLanguage, c.want) << int(c.charset) << " " << int(c.language);
        EXPECT_EQ(MessageLanguage, GameDataMessageLanguage(GameBasicData));
    }
    MessageLanguage = 0;
}

TEST_F(SystemValues, ReadOnlyAndMissingEntries) {
    struct Case {
        int32_t index, read;
    };
    const Case cases[] = {{115, 306}, {142, -1}, {200, -1}, {-1, -1}, {143, 1}, {113, 0}, {34, -1}, {118, 32}};
    for (const Case& c : cases) {
        WriteSystemValue(&slots, c.index, 77, true);
        EXPECT_EQ(ReadSystemValue(&slots, c.index), c.read) << "index " << c.index;
    }
    // Slot 24 is stored but scripts cannot change it.
    slots.systemValue24 = 9;
    EXPECT_EQ(WriteRead(24, 5), 9);
    // Without a screen state stored slots read 0 and writes vanish.
    WriteSystemValue(nullptr, 0, 5, true);
    EXPECT_EQ(ReadSystemValue(nullptr, 0), 0);
    EXPECT_EQ(ReadSystemValue(nullptr, 115), 306);
}

TEST_F(SystemValues, MessageLayoutSlotsFollowTheDataVersion) {
    GameBasicData.numberSettings[15] = 229;
    const int32_t before = ReadSystemValue(&slots, 26);
    EXPECT_EQ(WriteRead(26, 5), before);
    GameBasicData.numberSettings[15] = 230;
    EXPECT_EQ(WriteRead(26, 5), 5);
}

TEST_F(SystemValues, TileSizeIsReadAsASignedByte) {
    GameBasicData.settingBytes[0] = static_cast<int8_t>(-56);
    EXPECT_EQ(ReadSystemValue(&slots, 118), -56);
}

// A write of the view (104, 105) on the largest map the map and save
// readers take, with the largest tile size the data holds, leaves a view of
// quarter pixels within 32 bits: at the map's last screen, or at its first.
TEST_F(SystemValues, TheViewWrittenOnTheLargestMapStaysWithinItsRange) {
    const DataFormatLimits& limits = GetDataFormatLimits();
    const int32_t widest = limits.maxMapColumns, tallest = static_cast<int32_t>(limits.maxMapCells);
    ASSERT_EQ(widest, 65536);
    ASSERT_EQ(tallest, 2097152);
    GameBasicData.settingBytes[0] = 127;
    const struct {
        int32_t width, height;
        bool loops;
        int32_t index, written, display;
    } cases[] = {
        {widest, tallest / widest, false, 104, INT32_MAX, (65536 - 20) * 127 * 4},
        {widest, tallest / widest, true, 104, INT32_MAX, (65536 * 127 - 1270) * 4},
        {widest, tallest / widest, true, 104, INT32_MIN, (1 - 1270) * 4},
        {1, tallest, false, 105, INT32_MAX, (2097152 - 15) * 127 * 4},
        {1, tallest, true, 105, INT32_MAX, (2097152 * 127 - 952) * 4},
        {1, tallest, true, 105, INT32_MIN, (1 - 952) * 4},
    };
    const Game_Map kept = CurrentMap;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + (c.loops ? ", looping" : ""));
        CurrentMap.data.header.width = c.width;
        CurrentMap.data.header.height = c.height;
        CurrentMap.loopHorizontal = CurrentMap.loopVertical = c.loops;
        WriteSystemValue(&slots, c.index, c.written, true);
        EXPECT_EQ(c.index == 104 ? CurrentMap.displayX : CurrentMap.displayY, c.display);
    }
    CurrentMap = kept;
}

TEST_F(SystemValues, FrameSkipSetsTheDrawFactor) {
    WriteSystemValue(&slots, 33, 5, true);
    EXPECT_EQ(FrameSkipSetting, 2);
    EXPECT_DOUBLE_EQ(FrameSkipDrawFactor, 0.25);
    EXPECT_FLOAT_EQ(slots.screenScale, 0.25f);
    WriteSystemValue(&slots, 33, 1, true);
    EXPECT_DOUBLE_EQ(FrameSkipDrawFactor, 0.5);
}

// The window scale (137) stays within 25 percent and what the desktop's work
// area holds of the game screen, whatever is written and however large the
// screen: a screen larger than the work area gets 25, one of unknown size
// its own size at most.
TEST_F(SystemValues, WindowScaleIsCappedInEveryCase) {
    ASSERT_EQ(VoDov::ChangeWindowMode(1), 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    VoDov::GetDisplayWorkArea(nullptr, nullptr, nullptr, nullptr, &left, &top, &right, &bottom, nullptr, nullptr);
    const struct {
        int32_t width, height, write, read;
    } cases[] = {
        {5760, 4320, INT32_MAX, 25}, {5760, 4320, 100, 25},   {5760, 4320, INT32_MIN, 25},
        {0, 0, INT32_MAX, 100},      {320, 240, 10, 25},      {320, 240, 50, 50},
        {320, 240, INT32_MAX, std::min((right - left) * 100 / 320, (bottom - top) * 100 / 240)},
    };
    for (const auto& c : cases) {
        ScreenWidth = c.width;
        ScreenHeight = c.height;
        EXPECT_EQ(WriteRead(137, c.write), c.read) << c.width << " " << c.write;
    }
    // The library refuses a rate whose window would not fit its numbers.
    ASSERT_EQ(WriteRead(137, 50), 50);
    double x = 0, y = 0;
    EXPECT_EQ(VoDov::SetWindowScaleRate(1e12, 1e12), -1);
    VoDov::GetWindowScaleRate(&x, &y);
    EXPECT_DOUBLE_EQ(x, 0.5);
    VoDov::SetWindowScaleRate(1.0, 1.0);
    VoDov::ChangeWindowMode(0);
}

TEST_F(SystemValues, PlayTimeOriginRestartsAtTheClock) {
    int32_t before = VoDov::GetTickCountMs();
    int32_t origin = WriteRead(110, 0);
    EXPECT_GE(origin, before);
    EXPECT_LE(origin, VoDov::GetTickCountMs());
    EXPECT_EQ(WriteRead(110, 1234), 1234);
}

TEST_F(SystemValues, KeySettingsSwapWithTheSettingThatHeldTheKey) {
    // Decide is 144, cancel 145: giving decide 145 moves 144 to cancel.
    EXPECT_EQ(WriteRead(52, 145), 145);
    EXPECT_EQ(ReadSystemValue(&slots, 53), 144);
    EXPECT_EQ(ReadSystemValue(&slots, 54), 146);
    // A new key swaps nothing.
    EXPECT_EQ(WriteRead(54, 200), 200);
    EXPECT_EQ(ReadSystemValue(&slots, 52), 145);
}

TEST_F(SystemValues, KeySettingsOutsideTheRangeChangeNothing) {
    TestPlayFlag = true;
    for (int32_t bad : {0, 99, 356}) {
        LastErrorText.clear();
        EXPECT_EQ(WriteRead(52, bad), 144);
        EXPECT_NE(LastErrorText.find("ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), std::string::npos);
    }
    TestPlayFlag = false;
    LastErrorText.clear();
    WriteSystemValue(&slots, 52, 5, true);
    EXPECT_TRUE(LastErrorText.empty());
}

TEST_F(SystemValues, VolumeScalesReachThePlayingChannelOfTheLiveState) {
    GameSoundManager = SoundManager();
    WriteSystemValue(&slots, 95, 80, true);
    EXPECT_EQ(GameSoundManager.bgmVolume, 80);
    EXPECT_EQ(GameSoundManager.bgmFadeLeft, 3);  // a three-frame glide
    WriteSystemValue(&slots, 100, 50, true);
    EXPECT_EQ(ReadSystemValue(&slots, 95), 80);
    EXPECT_EQ(GameSoundManager.bgmVolume, 40);
    WriteSystemValue(&slots, 100, 25, false);
    EXPECT_EQ(GameSoundManager.bgmVolume, 40);
    WriteSystemValue(&slots, 100, -5, true);
    EXPECT_EQ(ReadSystemValue(&slots, 100), 0);
    WriteSystemValue(&slots, 96, 150, true);
    EXPECT_EQ(GameSoundManager.bgmTempo, 150);
}

TEST_F(SystemValues, FontThicknessChangeClearsTheFontCache) {
    int before = GameTextResources.clearCount;
    WriteSystemValue(&slots, 125, 4, true);
    WriteSystemValue(&slots, 125, 4, true);
    EXPECT_EQ(GameTextResources.clearCount, before + 1);
}

TEST_F(SystemValues, ClockValuesArePlausible) {
    int32_t month = ReadSystemValue(&slots, 78);
    EXPECT_GE(month, 1);
    EXPECT_LE(month, 12);
    WriteSystemValue(&slots, 75, 1, true);
    EXPECT_GE(ReadSystemValue(&slots, 77), 2000);
    int32_t dst = ReadSystemValue(&slots, 76);
    EXPECT_TRUE(dst == 0 || dst == 1);
}

TEST_F(SystemValues, StringsRouteToTheirServices) {
    EXPECT_EQ(ReadSystemString(62), "<<NotFound>>");
    WriteSystemString(62, "Face A");
    WriteSystemString(67, "Face E");
    EXPECT_EQ(ReadSystemString(62), "Face A");
    EXPECT_EQ(ReadSystemString(67), "Face E");
    EXPECT_EQ(GameScreenState.requestedFaces[4], "Face E");
    EXPECT_EQ(GameScreenState.faceFound[4], -1);  // not installed: the default face stands in
    WriteSystemString(51, "kept");
    EXPECT_EQ(ReadSystemString(51), "kept");
    WriteSystemString(7, "ignored");
    EXPECT_EQ(ReadSystemString(7), "");
    WriteSystemString(25, "ignored");
    EXPECT_EQ(ReadSystemString(25), "");
    EXPECT_EQ(ReadSystemString(0), "");
    EXPECT_EQ(ReadSystemString(68), "");
    EXPECT_EQ(ReadSystemString(1), GetKeyAssignName(0, 1));
    DataFolder = "Data/";
    EXPECT_EQ(ReadSystemString(52), "Data/");
}

TEST_F(SystemValues, GraphicNamesTurnCodedBackslashesIntoSlashes) {
    WriteSystemString(10, std::string("CharaChip\x01\x02\x01" "a//b.png", 20));
    EXPECT_EQ(ReadSystemString(10), "CharaChip/a/b.png");
}

int yesNoAnswer = Platform::IDNO;
int questionsAsked = 0;
int AnswerQuestion(const char16_t*, const char16_t*, Platform::UINT type) {
    ++questionsAsked;
    EXPECT_EQ(type & 0xF, Platform::MB_YESNO);
    return yesNoAnswer;
}

class ClipboardString : public SystemValues {
protected:
    void SetUp() override {
        SystemValues::SetUp();
        ClipBoardUse = 1;
        questionsAsked = 0;
        Platform::SetMessageBoxHandler(AnswerQuestion);
        ASSERT_TRUE(Platform::WriteClipboardText(u"start text"));
        StartupClipboardText = "start text";
    }
    void TearDown() override {
        ClipBoardUse = 0;
        TestPlayFlag = false;
        StartupClipboardText.clear();
        SystemValues::TearDown();
    }
};

TEST_F(ClipboardString, UnchangedClipboardReadsAsTheStartMarkerUntilTheGameWrites) {
    yesNoAnswer = Platform::IDYES;
    EXPECT_EQ(ReadSystemString(57), "<<StartClipBoard>>");
    EXPECT_EQ(ReadSystemString(57), "<<StartClipBoard>>");
    EXPECT_EQ(questionsAsked, 1);
    WriteSystemString(57, "game");
    EXPECT_EQ(ReadSystemString(57), "game");
    // The start-up text is forgotten once the real text was handed out.
    ASSERT_TRUE(Platform::WriteClipboardText(u"新しい"));
    EXPECT_EQ(ReadSystemString(57), "新しい");
}

std::u16string ClipboardNow() {
    std::u16string text;
    EXPECT_TRUE(Platform::ReadClipboardText(text, 1024));
    return text;
}

// The game's write reaches the player's clipboard only where the game may
// use it; a write into a save never does.
TEST_F(ClipboardString, AWriteReachesTheClipboardOnlyWhenTheGameMayUseIt) {
    yesNoAnswer = Platform::IDYES;
    struct Case {
        int use;
        const char16_t* clipboard;
    } cases[] = {{1, u"ゲームの文"}, {3, u"ゲームの文"}, {0, u"start text"}, {-1, u"start text"}};
    for (const Case& k : cases) {
        ASSERT_TRUE(Platform::WriteClipboardText(u"start text"));
        ClipBoardUse = k.use;
        WriteSystemString(57, "ゲームの文");
        EXPECT_EQ(ClipboardNow(), k.clipboard) << k.use;
        EXPECT_EQ(ReadSystemString(57), "ゲームの文") << k.use;
    }
    ClipBoardUse = 1;
    ASSERT_TRUE(Platform::WriteClipboardText(u"start text"));
    WriteSystemString(&slots, 57, "into a save", false);
    EXPECT_EQ(ClipboardNow(), u"start text");
}

// A private X server (Xvfb) for as long as the object lives: on the display
// it picks itself (no number given), or on the one given, with the options
// given. No name when the server cannot be started.
class XServer {
public:
    explicit XServer(const std::string& display, const std::vector<std::string>& options = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<const char*> argv = {"/usr/bin/Xvfb"};
        if (display.empty()) argv.insert(argv.end(), {"-displayfd", fd.c_str()});
        else argv.push_back(display.c_str());
        argv.insert(argv.end(), {"-noreset", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
        for (const std::string& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Nothing of the test's output stays open in the server: a test
        // program that dies leaves no reader waiting for its end.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) pid_ = 0;
        char number[16] = {};
        if (pid_ > 0 && display.empty() && read(fds[0], number, sizeof number - 1) > 0)
            name_ = ":" + std::string(number, std::strcspn(number, "\n"));
        else if (pid_ > 0)
            name_ = display;
        close(fds[0]);
    }
    ~XServer() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& Name() const { return name_; }
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// Starts an X server with the options given and the video system on it: on
// the display the server picks, else on one of a few fixed ones (a server of
// another program can hold a number that looked free). False when none runs.
bool StartVideoOnX11(const std::vector<std::string>& options, std::unique_ptr<XServer>& server,
                     std::unique_ptr<VideoOnX11>& video) {
    for (int attempt = 0; attempt < 10 && !(video != nullptr && video->Ready()); ++attempt) {
        video.reset();
        server = std::make_unique<XServer>(attempt == 0 ? std::string() : ":" + std::to_string(170 + attempt), options);
        if (!server->Name().empty())
            video = std::make_unique<VideoOnX11>(server->Name(), [&server] { return server->Alive(); });
    }
    return video != nullptr && video->Ready();
}

// On X11 the clipboard's text goes to the server in one request, and a
// request larger than the server takes ends the program. A larger text is
// cut between two characters below that bound; the game goes on, and its
// own copy of the text stays whole. The bound is that of the server the
// text goes to, whatever DISPLAY says by then: nothing, or another server.
TEST_F(ClipboardString, ATextLargerThanTheDisplayServerTakesIsCutBetweenCharacters) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    // Three-byte characters with a line break now and then: a cut at a byte
    // count that is not a multiple of three would split one.
    const auto threeByteText = [](size_t bytes) {
        std::string text;
        for (size_t i = 0; text.size() < bytes; ++i) text += i % 1000 == 999 ? "末\n" : "あ";
        return text;
    };
    const std::string large = threeByteText(size_t{17} << 20), five = threeByteText(size_t{5} << 20);
    // A server with the smallest big requests takes 1,048,575 units of four
    // bytes at once, the 28 bytes of a property change's header among them.
    constexpr size_t smallest = size_t{1048575} * 4 - 28;
    struct Case {
        std::string text;
        size_t least, most;  // the clipboard's size in bytes
    };
    enum DisplayAfterStart { Kept, Unset, Another };
    const struct {
        const char* what;
        std::vector<std::string> options;
        DisplayAfterStart display;
        std::vector<Case> cases;
    } rows[] = {
        {"a server with the usual requests",
         {},
         Kept,
         {{"合言葉 1234", 14, 14}, {large, 16000000, (size_t{16} << 20) - 1}}},
        {"the smallest big requests, DISPLAY unset after the start",
         {"-maxbigreqsize", "1"},
         Unset,
         {{five, smallest - 2, smallest}}},
        {"the smallest big requests, DISPLAY naming another server after the start",
         {"-maxbigreqsize", "1"},
         Another,
         {{five, smallest - 2, smallest}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::unique_ptr<XServer> server, other;
        std::unique_ptr<VideoOnX11> video;
        ASSERT_TRUE(StartVideoOnX11(row.options, server, video)) << "no X server could be started";
        if (row.display == Unset) unsetenv("DISPLAY");
        if (row.display == Another) {
            other = std::make_unique<XServer>(std::string());
            ASSERT_FALSE(other->Name().empty()) << "no second X server could be started";
            setenv("DISPLAY", other->Name().c_str(), 1);
        }
        for (const Case& c : row.cases) {
            SCOPED_TRACE(c.text.size());
            ClipBoardUse = 1;
            WriteSystemString(57, c.text);
            std::u16string now;
            ASSERT_TRUE(Platform::ReadClipboardText(now, c.text.size() + 1));
            const std::string pasted = WideToUtf8(now);
            EXPECT_GE(pasted.size(), c.least);
            EXPECT_LE(pasted.size(), c.most);
            // What the player pastes is the text's beginning, with no character
            // cut in two (a split one would come back as U+FFFD).
            EXPECT_EQ(c.text.compare(0, pasted.size(), pasted), 0);
            EXPECT_EQ(pasted.find("\xEF\xBF\xBD"), std::string::npos);
            ClipBoardUse = 0;
            EXPECT_EQ(ReadSystemString(57), c.text);
        }
    }
}

// With no window of its own, the program asks the display server about the
// clipboard through a hidden window: one kept for all writes, not one made and
// dropped for each (a round of requests and a little memory every time).
TEST_F(ClipboardString, WritesWithoutAWindowDropNoWindowOfTheDisplay) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    std::unique_ptr<XServer> server;
    std::unique_ptr<VideoOnX11> video;
    ASSERT_TRUE(StartVideoOnX11({}, server, video)) << "no X server could be started";
    TopLevelWindows windows(server->Name());
    ASSERT_TRUE(windows.Connected());
    for (int i = 0; i < 40; ++i) {
        const std::u16string text = u"write " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        ASSERT_TRUE(Platform::WriteClipboardText(text.c_str()));
    }
    std::u16string pasted;
    ASSERT_TRUE(Platform::ReadClipboardText(pasted, 64));
    EXPECT_EQ(pasted, u"write h");
    windows.Poll();
    EXPECT_TRUE(windows.Removed().empty()) << windows.Removed().size() << " windows made and dropped";
}

TEST_F(ClipboardString, ANoRefusesForTheRestOfThePlay) {
    yesNoAnswer = Platform::IDNO;
    EXPECT_EQ(ReadSystemString(57), "<<AccessDenied>>");
    ASSERT_TRUE(Platform::WriteClipboardText(u"other"));
    EXPECT_EQ(ReadSystemString(57), "<<AccessDenied>>");
    EXPECT_EQ(questionsAsked, 1);
}

TEST_F(ClipboardString, TestPlayAsksNothingAndUseOffReturnsTheGameText) {
    TestPlayFlag = true;
    ASSERT_TRUE(Platform::WriteClipboardText(u"changed"));
    EXPECT_EQ(ReadSystemString(57), "changed");
    EXPECT_EQ(questionsAsked, 0);
    ClipBoardUse = 0;
    WriteSystemString(57, "own");
    EXPECT_EQ(ReadSystemString(57), "own");
}

TEST_F(SystemValues, MouseConfinementNeedsAWindow) {
    Platform::RECT area{10, 10, 50, 50};
    EXPECT_FALSE(Platform::ClipCursor(&area));
    EXPECT_TRUE(Platform::ClipCursor(nullptr));
    // Value 70 is the wanted state (0 or 1); without a window nothing is
    // confined whatever it says.
    EXPECT_EQ(WriteRead(70, 0), 0);
    EXPECT_EQ(WriteRead(70, 5), 1);
    EXPECT_EQ(WriteRead(69, 1), 1);
    EXPECT_EQ(ReadSystemValue(&slots, 70), 1);
}

TEST(YesNoBox, ABoxThatCannotShowAnswersNo) {
    Platform::SetMessageBoxHandler(nullptr);
    // The dummy video driver has no message boxes.
    EXPECT_EQ(Platform::MessageBoxW(nullptr, u"?", u"確認", Platform::MB_YESNO), Platform::IDNO);
}

// The window scale (137) is held to what the display that holds the window
// shows, the one the player sees it on: beside a 1920 x 1200 first display,
// a 1024 x 768 one holds at most 160 percent of a 640 x 480 screen, where
// the first holds 250. The window then has that size.
class WindowScaleOnTwoDisplays : public WindowTest::WindowFixture {
protected:
    ~WindowScaleOnTwoDisplays() override {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    // A 1920 x 1200 display with a 1024 x 768 one to its right, under
    // openbox, with the video system on them; the reason in skipped_ when
    // they cannot be had.
    bool StartDesktop() {
        if (!startuptest::WindowManager::Installed()) {
            skipped_ = "no openbox (scripts/deps.sh installs it)";
            return false;
        }
        folder_ = std::filesystem::temp_directory_path() / ("twoheads_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        twoHeads_.emplace(folder_, true);
        if (twoHeads_->Name().empty()) {
            skipped_ = "no X server with two heads (as administrator, with xserver-xorg-core, "
                       "xserver-xorg-video-dummy and x11-xserver-utils)";
            return false;
        }
        windows_.emplace(twoHeads_->Name());
        manager_.emplace(twoHeads_->Name(), *windows_);
        EXPECT_TRUE(manager_->Running()) << "openbox did not take the display";
        video_ = std::make_unique<VideoOnX11>(twoHeads_->Name(), [this] { return twoHeads_->Alive(); });
        EXPECT_TRUE(video_->Ready());
        return manager_->Running() && video_->Ready();
    }
    // A window's client area on the screen and the frame around it, as the
    // window manager shows them: the window the manager maps under the
    // window's title.
    struct Seen {
        TopLevelWindows::Geometry client;
        TopLevelWindows::Extents frame;
    };
    Seen Look(Platform::HWND window) {
        Seen seen;
        char16_t title[256] = {};
        Platform::GetWindowTextW(window, title, 256);
        const std::string name = WideToUtf8(title);
        windows_->Poll();
        for (unsigned long topLevel : windows_->Mapped()) {
            const unsigned long client = windows_->ClientOf(topLevel);
            if (windows_->NameOf(client) != name) continue;
            seen.client = windows_->GeometryOf(client);
            seen.frame = windows_->FrameExtents(client);
        }
        return seen;
    }
    // Whether the program sees the window where, as large and as framed as
    // the window manager shows it.
    bool SeenAlike(Platform::HWND window, const Seen& seen) {
        Platform::RECT rect = {0, 0, 0, 0}, client = {0, 0, 0, 0};
        Platform::GetWindowRect(window, &rect);
        Platform::GetClientRect(window, &client);
        const TopLevelWindows::Extents& e = seen.frame;
        return seen.client.viewable && e.top > 0 && seen.client.width == client.right &&
               seen.client.height == client.bottom && rect.left == seen.client.x - e.left &&
               rect.top == seen.client.y - e.top && rect.right == seen.client.x + seen.client.width + e.right &&
               rect.bottom == seen.client.y + seen.client.height + e.bottom;
    }
    // Runs the windows' messages until the program sees the game's window
    // and the other window given as the window manager shows them, for a few
    // passes in a row; the game window as the manager shows it.
    Seen Settle(Platform::HWND other = nullptr) {
        Seen seen;
        int steady = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (steady < 5 && std::chrono::steady_clock::now() < until) {
            Platform::MSG message;
            while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE))
                Platform::DispatchMessageW(&message);
            seen = Look(Window());
            const bool alike = SeenAlike(Window(), seen) && (other == nullptr || SeenAlike(other, Look(other)));
            steady = alike ? steady + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return seen;
    }

    std::string skipped_;
    std::filesystem::path folder_;
    std::optional<startuptest::TwoHeadDisplay> twoHeads_;
    std::optional<TopLevelWindows> windows_;
    std::optional<startuptest::WindowManager> manager_;
    std::unique_ptr<VideoOnX11> video_;
};

TEST_F(WindowScaleOnTwoDisplays, TheLargestScaleIsThatOfTheDisplayTheWindowIsOn) {
    Platform::DisplayEnvironment environment =
        WindowTest::MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {0, 0, 0, 0});
    environment.Displays[0].Primary = true;
    Platform::DisplayInfo second = environment.Displays[0];
    second.Bounds = second.WorkArea = {1920, 0, 2944, 768};
    second.Primary = false;
    second.Modes = {{1024, 768, 32, 60}};
    environment.Displays.push_back(second);
    UseEnvironment(environment);
    ASSERT_EQ(Start(), 0);
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenState slots;
    const struct {
        const char* where;
        int x, y;
        int32_t scale;
    } cases[] = {
        {"on the first display", 100, 100, 250},
        {"on the second display", 2100, 100, 160},
        {"back on the first", 300, 50, 250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        VoDov::SetWindowScaleRate(1, 1);
        ASSERT_EQ(VoDov::SetWindowPosition(c.x, c.y), 0);
        WriteSystemValue(&slots, 137, INT32_MAX, true);
        EXPECT_EQ(ReadSystemValue(&slots, 137), c.scale);
        Platform::RECT client = {0, 0, 0, 0};
        Platform::GetClientRect(Window(), &client);
        EXPECT_EQ(client.right, 640 * c.scale / 100);
        EXPECT_EQ(client.bottom, 480 * c.scale / 100);
    }
    VoDov::SetWindowScaleRate(1, 1);
}

// A window that may not be resized, maximised as the size key does it, has
// the style without a title bar; the scale brings the titled window back, so
// the largest scale is measured with that window's frame: the titled window
// fits its display whole.
TEST_F(WindowScaleOnTwoDisplays, TheLargestScaleFromAMaximisedWindowCountsTheTitleBar) {
    UseEnvironment(WindowTest::MakeEnvironment(1920, 1200, {0, 0, 1920, 1200}, {4, 30, 4, 4}));
    ASSERT_EQ(Start(), 0);
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenState slots;
    ASSERT_EQ(VoDov::SetWindowPosition(100, 100), 0);
    VoDov::SetWindowStyleKind(2);
    Platform::SendMessageW(Window(), Platform::WM_SYSCOMMAND, Platform::SC_MAXIMIZE, 0);
    ASSERT_TRUE(Platform::IsZoomed(Window()));
    WriteSystemValue(&slots, 137, INT32_MAX, true);
    // 1920 - 8 and 1200 - 34 hold 298 and 242 percent of 640 x 480.
    EXPECT_EQ(ReadSystemValue(&slots, 137), 242);
    Platform::RECT outer = {0, 0, 0, 0};
    Platform::GetWindowRect(Window(), &outer);
    EXPECT_EQ(outer.right - outer.left, 640 * 242 / 100 + 8);
    EXPECT_EQ(outer.bottom - outer.top, 480 * 242 / 100 + 34);
    VoDov::SetWindowScaleRate(1, 1);
}

Platform::LRESULT PlainWindowProc(Platform::HWND window, Platform::UINT message, Platform::WPARAM wParam,
                                  Platform::LPARAM lParam) {
    return Platform::DefWindowProcW(window, message, wParam, lParam);
}

// Under a window manager the largest scale is the largest whose window, title
// bar and borders with it, fits the work area of the display that holds it,
// and the window lies there whole: on the first display and on the smaller
// second one, as the size key measures it; and with a window of the debug
// window's style open beside it, framed without the sizing handle.
TEST_F(WindowScaleOnTwoDisplays, TheLargestScaleKeepsTheFramedWindowOnItsDisplay) {
    if (!StartDesktop()) {
        if (!skipped_.empty()) GTEST_SKIP() << skipped_;
        return;
    }
    Platform::SetDisplayEnvironment(nullptr);
    VoDov::ClearDisplayList();
    // The game's window: the player may resize it.
    VoDov::SetWindowSizeChangeMode(1, 1);
    ASSERT_EQ(Start(), 0);
    ScreenWidth = 640;
    ScreenHeight = 480;
    ScreenState slots;
    const std::u16string besideClass = WindowTest::TestClassName() + u"Beside";
    Platform::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.lpszClassName = besideClass.c_str();
    ASSERT_NE(Platform::RegisterClassExW(&windowClass), 0);
    const struct {
        const char* where;
        int x, y;
        bool besideWindow;
    } cases[] = {{"on the first display", 100, 100, false},
                 {"on the second display", 2100, 100, false},
                 {"on the first display, beside a window without the sizing frame", 100, 100, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        Platform::HWND beside = nullptr;
        if (c.besideWindow) {
            beside = Platform::CreateWindowExW(0, besideClass.c_str(), u"beside",
                                               Platform::WS_POPUP | Platform::WS_CAPTION | Platform::WS_SYSMENU |
                                                   Platform::WS_MINIMIZEBOX,
                                               1700, 100, 198, 480, Window(), nullptr, nullptr, nullptr);
            ASSERT_NE(beside, nullptr);
            Platform::ShowWindow(beside, Platform::SW_SHOW);
        }
        VoDov::SetWindowScaleRate(1, 1);
        ASSERT_EQ(VoDov::SetWindowPosition(c.x, c.y), 0);
        Settle(beside);
        WriteSystemValue(&slots, 137, INT32_MAX, true);
        const Seen seen = Settle(beside);
        if (beside != nullptr) Platform::DestroyWindow(beside);
        const TopLevelWindows::Extents& e = seen.frame;
        ASSERT_GT(e.top, 0) << "the window manager named no frame";
        Platform::DisplayInfo display;
        ASSERT_TRUE(Platform::GetDisplayInfo(Platform::GetDisplayIndexOfPoint(c.x, c.y), &display));
        const Platform::RECT& work = display.WorkArea;
        // The one largest scale: the client area the frame leaves on the area.
        const int fit = std::min((work.right - work.left - e.left - e.right) * 100 / 640,
                                 (work.bottom - work.top - e.top - e.bottom) * 100 / 480);
        EXPECT_EQ(ReadSystemValue(&slots, 137), fit);
        EXPECT_EQ(seen.client.width, 640 * fit / 100);
        EXPECT_EQ(seen.client.height, 480 * fit / 100);
        EXPECT_GE(seen.client.x - e.left, work.left);
        EXPECT_GE(seen.client.y - e.top, work.top);
        EXPECT_LE(seen.client.x + seen.client.width + e.right, work.right);
        EXPECT_LE(seen.client.y + seen.client.height + e.bottom, work.bottom);
    }
    VoDov::SetWindowScaleRate(1, 1);
    Platform::UnregisterClassW(besideClass.c_str(), nullptr);
}

}  // namespace
