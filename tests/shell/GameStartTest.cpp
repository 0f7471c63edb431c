#include "game/shell/GameStart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Source/Platform/Window.h"
#include "game/data/CommonEvent.h"
#include "game/screen/TextResources.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/base/ShellState.h"
#include "tools/gamegen/GameGen.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandLine, Tokens) {
    struct Case {
        const char* line;
        bool testPlay;
        const char* dataFolder;
    };
    const Case cases[] = {
        {"", false, "Data/"},
        {"Test_Of_Main", true, "Data/"},
        {"  -f   Other\tTest_Of_Main ", true, "Other/"},
        {"-f", false, "/"},                      // "-f" last: the folder is "/"
        {"-f Test_Of_Main", false, "Test_Of_Main/"},  // the folder token is skipped
        {"test_of_main", false, "Data/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLineOptions options = ParseCommandLine(c.line);
        EXPECT_EQ(options.testPlay, c.testPlay);
        EXPECT_EQ(options.dataFolder, c.dataFolder);
    }
}

TEST(CommandLine, OnlyFortyTokensAreExaminedAndFiftyKept) {
    std::string line;
    for (int i = 0; i < 40; ++i) line += "x ";
    line += "Test_Of_Main Use_Debug_Window";
    EXPECT_FALSE(ParseCommandLine(line).testPlay);
    EXPECT_FALSE(ParseCommandLine(line).debugWindow);
    for (int i = 0; i < 20; ++i) line += " y";
    EXPECT_EQ(SplitCommandLine(line).size(), 50u);
    EXPECT_EQ(SplitCommandLine(std::string(300, 'a'))[0].size(), 255u);
}

TEST(ArchiveFormatVersion, Codes) {
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "archive_version";
    fs::remove_all(folder);
    fs::create_directories(folder / "OnlyFolder");
    auto write = [&](const char* name, std::vector<uint8_t> bytes) {
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (folder / name).string();
    };
    auto header = [](uint16_t signature, uint16_t version, uint16_t scheme) {
        std::vector<uint8_t> bytes(64, 0);
        bytes[0] = static_cast<uint8_t>(signature), bytes[1] = static_cast<uint8_t>(signature >> 8);
        bytes[2] = static_cast<uint8_t>(version), bytes[3] = static_cast<uint8_t>(version >> 8);
        bytes[44] = 1;  // low flag bits do not matter
        bytes[46] = static_cast<uint8_t>(scheme), bytes[47] = static_cast<uint8_t>(scheme >> 8);
        return bytes;
    };
    EXPECT_EQ(GetArchiveFormatVersion((folder / "Missing.yelt").string()), -1);
    EXPECT_EQ(GetArchiveFormatVersion((folder / "OnlyFolder.yelt").string()), 0);
    EXPECT_EQ(GetArchiveFormatVersion(write("short.yelt", std::vector<uint8_t>(63, 0))), -2);
    EXPECT_EQ(GetArchiveFormatVersion(write("other.yelt", header(0x4B50, 8, 0))), -2);
    EXPECT_EQ(GetArchiveFormatVersion(write("old.yelt", header(0x5844, 6, 0))), 9);
    EXPECT_EQ(GetArchiveFormatVersion(write("current.yelt", header(0x5844, 8, 0))), 10);
    EXPECT_EQ(GetArchiveFormatVersion(write("second.yelt", header(0x5844, 8, 300))), 11);
    EXPECT_EQ(GetArchiveFormatVersion(write("unknown.yelt", header(0x5844, 8, 301))), -3);
}

int passes = 0;
int QuietBox(const char16_t*, const char16_t*, Platform::UINT) { return Platform::IDOK; }

TEST(ResetLoop, TitleReturnRunsAFullPassAndEndOnMinusOne) {
    Platform::SetMessageBoxHandler(QuietBox);
    GameFolder = std::string(VODOV_TEST_BINARY_DIR) + "/reset_loop/";
    DataFolder = "Data/";
    fs::remove_all(GameFolder);
    gamegen::GameDescription game = gamegen::SampleGame();
    // Two comments in a row: the fast-form pass marks the first to skip both.
    game.AddCommonEvent("Notes", {gamegen::Command({103}, {"a"}), gamegen::Command({103}, {"b"}),
                                  gamegen::Command({0})});
    game.basic.texts[3] = "Slot Face";
    ASSERT_TRUE(game.Write(GameFolder + DataFolder));
    fs::path previousFolder = fs::current_path();
    fs::current_path(GameFolder);
    FrameSkipSetting = 7;
    passes = 0;
    GameScene* scene = CreateGameScene();
    scene->sceneTable[1] = [](GameScene&) {
        ++passes;
        // The fresh state of each pass starts the game running.
        EXPECT_EQ(GameSystemState.sceneState, 1);
        // Each pass reads the common events again and prepares them.
        ASSERT_GE(CommonEventTable.size(), 2u);
        EXPECT_EQ(CommonEventTable.back().commands.at(0).args.at(0), 103000);
        EXPECT_EQ(GameTextResources.slotFaces[0], "Slot Face");
        GameSystemState.sceneState = passes == 1 ? 0 : -1;
    };
    RunResetAndSceneLoop(true);
    fs::current_path(previousFolder);
    Platform::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(CurrentGameScene, nullptr);
    EXPECT_EQ(FrameSkipSetting, 2);
    EXPECT_EQ(FrameSkipDrawFactor, 0.25);
}

}  // namespace

namespace {

TEST(ArchivePreload, SizeRule) {
    constexpr int64_t MiB = 1024 * 1024;
    constexpr uint64_t plenty = 3145728000ull;
    struct Case {
        int64_t size;
        uint64_t budget;
        bool preloaded;
    };
    const Case cases[] = {
        {MiB, plenty, true},
        {0, plenty, false},
        {-1, plenty, false},                  // size unknown
        {128 * MiB, plenty, false},           // exactly 128 MiB
        {128 * MiB - 1, plenty, true},
        {5 * MiB, 5 * MiB, false},            // the size equals the budget
        {5 * MiB, 5 * MiB + 1, true},
        {3 * 1024 * MiB, plenty, false},      // negative as a 32-bit size
        {(int64_t{1} << 32) + MiB, plenty, false},  // 1 MiB as a 32-bit size
    };
    for (const Case& c : cases) EXPECT_EQ(ArchiveFitsPreload(c.size, c.budget), c.preloaded) << c.size;
}

}  // namespace

#include "Source/Platform/Font.h"

namespace {

TEST(PrivateFonts, AddAndRemoveForThisProcess) {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(source)) GTEST_SKIP() << "no font file to add";
    fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "private_fonts";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(source, folder / "Custom.ttf");
    std::ofstream(folder / "Broken.ttf") << "not a font";
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    EXPECT_EQ(Platform::AddFontResourceExW(u"Broken.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::AddFontResourceExW(u"Missing.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::AddFontResourceExW(u"custom.TTF", Platform::FR_PRIVATE, nullptr), 1);
    EXPECT_NE(Platform::RemoveFontResourceExW(u"Custom.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::RemoveFontResourceExW(u"Custom.ttf", Platform::FR_PRIVATE, nullptr), 0);
    EXPECT_EQ(Platform::RemoveFontResourceExW(u"Broken.ttf", Platform::FR_PRIVATE, nullptr), 0);
    fs::current_path(previous);
}

// A font is opened like any game file: a link to a font elsewhere is
// refused, and so, at once, is a FIFO named like a font.
TEST(PrivateFonts, LinksAndPipesAreRefused) {
    const fs::path source = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!fs::exists(source)) GTEST_SKIP() << "no font file to add";
    const fs::path folder = fs::path(VODOV_TEST_BINARY_DIR) / "private_font_links";
    fs::remove_all(folder);
    fs::create_directories(folder / "Data");
    fs::create_directories(folder / "elsewhere");
    fs::copy_file(source, folder / "Data" / "Real.ttf");
    fs::copy_file(source, folder / "elsewhere" / "Other.ttf");
    fs::create_symlink(source, folder / "Link.ttf");
    fs::create_directory_symlink(folder / "elsewhere", folder / "Up");
    ASSERT_EQ(::mkfifo((folder / "Pipe.ttf").c_str(), 0600), 0);
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const struct {
        std::u16string name;
        int added;
    } cases[] = {
        {u"Link.ttf", 0},
        {u"Up/Other.ttf", 0},
        {u"Pipe.ttf", 0},
        {(folder / "Link.ttf").u16string(), 0},
        {(folder / "Pipe.ttf").u16string(), 0},
        {u"Data\\real.TTF", 1},
        {(folder / "elsewhere" / "Other.ttf").u16string(), 1},
    };
    for (const auto& c : cases) {
        const std::string what(c.name.begin(), c.name.end());
        auto adding = std::async(std::launch::async, [&] {
            return Platform::AddFontResourceExW(c.name.c_str(), Platform::FR_PRIVATE, nullptr);
        });
        const bool waited = adding.wait_for(std::chrono::seconds(3)) != std::future_status::ready;
        // Both ends at once free an open that waits for a writer.
        const int peer = waited ? ::open((folder / "Pipe.ttf").c_str(), O_RDWR | O_NONBLOCK) : -1;
        EXPECT_EQ(adding.get(), c.added) << what;
        if (peer >= 0) ::close(peer);
        EXPECT_FALSE(waited) << what;
        if (c.added) {
            EXPECT_NE(Platform::RemoveFontResourceExW(c.name.c_str(), Platform::FR_PRIVATE, nullptr), 0) << what;
        }
    }
    fs::current_path(previous);
}

}  // namespace
