// The sample game as a player starts it, once per back end: the hardware
// libraries are there by default, so a machine with OpenGL 4.5 on a graphics
// processor starts on Direct3D 11 (Direct3D 9 with "Old_DirectX_Use=1"), one
// whose only OpenGL is a software rasteriser (Mesa's llvmpipe here) starts on
// software drawing unless VODOV_GPU=1 or that setting asks for the device, one
// without OpenGL (SDL's dummy driver) falls back to software drawing, and
// VODOV_GPU=0 asks for software drawing. A replayed input record takes every run to the same frames, whose
// screenshots the hardware back ends must draw as the software renderer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DrawFixture.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "tools/gamegen/GameGen.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using D3D11DrawTest::Compare;
using D3D11DrawTest::Tolerance;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The record: the confirm button takes the title choice's new game; the
// welcome message with its banner is shown (the first shot), then closed
// with the confirm button; the player walks right and down; the second shot
// follows a few frames later (the record runs on past it, as its end would
// stop the game). The random seed fixes the villager's wandering.
const std::vector<std::string> Record = {"0:40", "16:6", "0:44", "16:6", "0:30", "8:40", "2:24", "0:70"};
constexpr const char* ShotFrames = "80,200";
enum { BannerShot, WalkedShot, ShotCount };
constexpr const char* Seed = "12345";

struct RunCase {
    const char* name;
    const char* videoDriver;
    const char* gpuSetting;  // null: not set
    const char* gameIni;     // null: none (every setting at its default)
    // Another input record and its shot frames than the suite's own, and a
    // change to the sample game; null: none.
    const std::vector<std::string>* record = nullptr;
    const char* shotFrames = nullptr;
    void (*changeGame)(gamegen::GameDescription&) = nullptr;
};

struct Shot {
    std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
    int width = 0;
    int height = 0;
};

struct Result {
    int exitCode = -1;
    int backEnd = -1;
    std::string output;
    std::string log;
    std::vector<Shot> shots;
};

std::vector<uint32_t> ReadPng(const fs::path& path, int& width, int& height) {
    std::vector<uint32_t> pixels;
    VoDov::BASEIMAGE image = {};
    const std::string narrow = path.string();
    if (VoDov::LoadBaseImageWithDefaults(std::u16string(narrow.begin(), narrow.end()).c_str(), nullptr, 0, 0, 0, 0, 1,
                                         &image, nullptr, nullptr) != 0)
        return pixels;
    width = image.Width;
    height = image.Height;
    pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            VoDov::GetBaseImagePixelChannels(&image, x, y, &r, &g, &b, &a);
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(r << 16 | g << 8 | b);
        }
    VoDov::FreeImageBuffer(&image);
    return pixels;
}

// A game folder of its own: the player program (linked, else copied, so that
// its folder is the game folder), the sample game's data and the settings.
class RunFolder {
public:
    explicit RunFolder(const RunCase& run) : run_(run) {
        fs::create_directories(fs::path(VODOV_TEST_BINARY_DIR) / "runs");
        std::string pattern = (fs::path(VODOV_TEST_BINARY_DIR) / "runs" / (std::string(run.name) + "_XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        std::error_code error;
        fs::create_hard_link(REPLAY_PLAYER, root_ / "Game", error);
        if (error) fs::copy_file(REPLAY_PLAYER, root_ / "Game", error);
        gamegen::GameDescription game = gamegen::SampleGame();
        if (run.changeGame != nullptr) run.changeGame(game);
        if (error || !game.Write((root_ / "Data").string())) {
            root_.clear();
            return;
        }
        if (run.gameIni != nullptr) std::ofstream(root_ / "Game.ini", std::ios::binary) << run.gameIni;
    }
    ~RunFolder() {
        if (!root_.empty() && !keep_) fs::remove_all(root_);
    }
    void Keep() { keep_ = true; }
    bool Ready() const { return !root_.empty(); }
    const fs::path& Root() const { return root_; }

    // Starts the player; Finish waits for it (a generous bound: the machine
    // may be loaded) and reads what it left.
    bool Start() {
        std::vector<std::string> argv = {(root_ / "Game").string(), run_.shotFrames ? run_.shotFrames : ShotFrames, Seed};
        const std::vector<std::string>& record = run_.record ? *run_.record : Record;
        argv.insert(argv.end(), record.begin(), record.end());
        argv.insert(argv.end(), {"--", "Test_Of_Main"});
        std::vector<char*> argvPointers;
        for (std::string& a : argv) argvPointers.push_back(a.data());
        argvPointers.push_back(nullptr);

        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string v = *variable;
            if (v.rfind("SDL_VIDEODRIVER=", 0) == 0 || v.rfind("VODOV_GPU=", 0) == 0 ||
                v.rfind("XDG_RUNTIME_DIR=", 0) == 0)
                continue;
            environment.push_back(v);
        }
        environment.push_back(std::string("SDL_VIDEODRIVER=") + run_.videoDriver);
        if (run_.gpuSetting != nullptr) environment.push_back(std::string("VODOV_GPU=") + run_.gpuSetting);
        // The second-instance lock lives in the game folder.
        environment.push_back("XDG_RUNTIME_DIR=" + root_.string());
        std::vector<char*> environmentPointers;
        for (std::string& e : environment) environmentPointers.push_back(e.data());
        environmentPointers.push_back(nullptr);

        const std::string outputPath = (root_ / "output.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                        environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0;
    }

    Result Finish() {
        Result result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        int status = 0;
        for (;;) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                result.output = "(killed after 240 s)\n";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.output += ReadText(root_ / "output.txt");
        result.log = ReadText(root_ / "Log.txt");
        const std::string shotLine = "Screenshot: ", backEndLine = "Back end: ";
        const size_t backEnd = result.output.find(backEndLine);
        if (backEnd != std::string::npos) result.backEnd = std::atoi(result.output.c_str() + backEnd + backEndLine.size());
        for (size_t shot = result.output.find(shotLine); shot != std::string::npos;
             shot = result.output.find(shotLine, shot + 1)) {
            const size_t start = shot + shotLine.size();
            const std::string name = result.output.substr(start, result.output.find('\n', start) - start);
            Shot read;
            if (!name.empty()) read.pixels = ReadPng(root_ / name, read.width, read.height);
            result.shots.push_back(std::move(read));
        }
        return result;
    }

private:
    RunCase run_;
    fs::path root_;
    bool keep_ = false;
    pid_t pid_ = -1;
};

// The run ended in order after its shots, on the expected back end.
void ExpectShots(const Result& r, int backEnd) {
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.backEnd, backEnd) << r.output;
    ASSERT_EQ(r.shots.size(), size_t(ShotCount)) << r.output;
    for (const Shot& shot : r.shots) {
        ASSERT_EQ(shot.pixels.size(), size_t(shot.width) * size_t(shot.height)) << r.output;
        ASSERT_GT(shot.pixels.size(), 0u) << r.output;
    }
}

const char* const ShotNames[ShotCount] = {"banner", "walked"};

// The sample game played through its menu: the new game, then two talks with
// the villager (each adds 1 to variable 1), then the cancel key and the
// menu's third answer, which ends the game (a replayed game writes no save).
// The villager stands still here, one tile above the hero's start.
void StillVillagerAboveTheHero(gamegen::GameDescription& game) {
    MapEventData& villager = game.maps.at(0).second.events.at(0);
    villager.pages[0].route.moveType = 0;
    villager.pages[0].route.commands.clear();
    DatabaseType& start = game.systemDatabase.types.at(7);
    start.entries.at(0).numbers = {0, villager.x, villager.y + 1};
}
// Each confirm comes once the text before it is shown whole.
const std::vector<std::string> MenuRecord = {
    "0:40", "16:6", "0:44", "16:6", "0:30",  // the title's new game, the welcome message
    "1:2",  "0:20",                          // the hero turns to the villager
    "16:4", "0:90", "16:4", "0:60", "16:4", "0:40", "16:4", "0:40",  // a talk: message, key wait, choice, answer
    "16:4", "0:90", "16:4", "0:60", "16:4", "0:40", "16:4", "0:40",  // and another
    "32:4", "0:40", "2:4",  "0:10", "2:4",  "0:10", "16:4", "0:100",  // the menu: down twice to the end, chosen
};
// Past the menu's end of the game: a game that goes on takes this shot.
constexpr const char* MenuShots = "800";

// The runs go at the same time (each is a process of its own), once for
// the whole suite; each test checks one of them.
class GpuRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const RunCase runs[] = {
            {"software", "offscreen", "0", nullptr},
            {"dummy", "dummy", nullptr, nullptr},
            {"default", "offscreen", nullptr, nullptr},
            {"direct3d11", "offscreen", "1", nullptr},
            {"direct3d9", "offscreen", nullptr, "Old_DirectX_Use=1\r\n"},
            {"menu", "offscreen", "0", nullptr, &MenuRecord, MenuShots, StillVillagerAboveTheHero},
        };
        for (const RunCase& run : runs) {
            auto folder = std::make_unique<RunFolder>(run);
            if (folder->Ready() && folder->Start()) folders_[run.name] = std::move(folder);
        }
        for (auto& [name, folder] : folders_) results_[name] = folder->Finish();
    }
    static void TearDownTestSuite() {
        folders_.clear();
        results_.clear();
    }

    // The result of a run; a failed test keeps the folders of the runs it read.
    const Result* Of(const std::string& name) {
        names_.push_back(name);
        auto found = results_.find(name);
        return found != results_.end() ? &found->second : nullptr;
    }
    void TearDown() override {
        for (const std::string& name : names_) {
            auto found = folders_.find(name);
            if (found != folders_.end() && HasFailure()) found->second->Keep();
        }
    }

    static std::map<std::string, std::unique_ptr<RunFolder>> folders_;
    static std::map<std::string, Result> results_;
    std::vector<std::string> names_;
};
std::map<std::string, std::unique_ptr<RunFolder>> GpuRun::folders_;
std::map<std::string, Result> GpuRun::results_;

const char* const LibraryEnd = "ＶｏＤｏｖライブラリの初期化処理終了";

// The part of the log written while the library started.
std::string StartLog(const Result& r) { return r.log.substr(0, r.log.find(LibraryEnd)); }

TEST_F(GpuRun, TheSettingZeroStartsOnSoftwareDrawing) {
    const Result* r = Of("software");
    ASSERT_NE(r, nullptr);
    ExpectShots(*r, 0);
    const std::string start = StartLog(*r);
    EXPECT_NE(r->log.find(LibraryEnd), std::string::npos);
    // The libraries are missing: neither hardware back end gets a device.
    EXPECT_NE(start.find("d3d11.dll の読み込み.... 失敗"), std::string::npos) << start;
    EXPECT_EQ(start.find("ID3D11Device"), std::string::npos) << start;
    EXPECT_EQ(start.find("IDirect3DDevice9"), std::string::npos) << start;
}

// Every run gives all of the library's memory back before it ends: the
// memory dump at the end of the log lists no block.
TEST_F(GpuRun, EveryBackEndEndsWithNoLibraryBlockLeft) {
    for (const char* name : {"software", "dummy", "direct3d11", "direct3d9"}) {
        SCOPED_TRACE(name);
        const Result* r = Of(name);
        ASSERT_NE(r, nullptr);
        const size_t dump = r->log.rfind("Alloc memory dump");
        ASSERT_NE(dump, std::string::npos) << r->log.substr(r->log.size() > 2000 ? r->log.size() - 2000 : 0);
        const std::string tail = r->log.substr(dump);
        EXPECT_NE(tail.find("Alloc num:0\r\n"), std::string::npos) << tail;
    }
}

// The welcome message lies on the sample's window picture: dark blue over
// the grass while the message is open, the grass again once it is closed.
TEST_F(GpuRun, TheWelcomeMessageLiesOnItsWindowPicture) {
    const Result* r = Of("software");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->shots.size(), size_t(ShotCount));
    for (const auto& [x, y] : {std::pair{600, 460}, std::pair{20, 300}, std::pair{400, 440}}) {
        const Shot& banner = r->shots[BannerShot];
        const uint32_t open = banner.pixels[size_t(y) * size_t(banner.width) + size_t(x)];
        EXPECT_GT(open & 0xFF, open >> 8 & 0xFF) << x << ", " << y << std::hex << ": 0x" << open;
        const Shot& walked = r->shots[WalkedShot];
        const uint32_t closed = walked.pixels[size_t(y) * size_t(walked.width) + size_t(x)];
        EXPECT_LT(closed & 0xFF, closed >> 8 & 0xFF) << x << ", " << y << std::hex << ": 0x" << closed;
    }
}

// Talks with the villager leave the menu within reach: after two, the cancel
// key still opens it, and its end-the-game answer ends the game in order
// before the shot that a game going on would take.
TEST_F(GpuRun, TheSamplesMenuOpensAfterTalks) {
    const Result* r = Of("menu");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->exitCode, 0) << r->output;
    EXPECT_TRUE(r->shots.empty()) << "the menu did not open: the game went on\n" << r->output;
}

// The welcome banner is a picture without an alpha channel; the black lining
// inside its gold frame is part of the picture: black over the grass on every
// back end, never a hole showing the grass.
TEST_F(GpuRun, ABannerWithoutAlphaKeepsItsBlackOnEveryBackEnd) {
    const struct {
        const char* run;
        int backEnd;
        const char* noContext;  // the log's line when the machine has no device for it
    } runs[] = {
        {"software", 0, nullptr},
        {"direct3d11", 2, "ID3D11Device オブジェクトを取得します.... 失敗"},
        {"direct3d9", 1, "IDirect3D9 オブジェクトの取得に失敗しました"},
    };
    // The banner lies at (240, 96)-(400, 144); its lining is 3 pixels wide.
    const std::pair<int, int> lining[] = {{244, 120}, {320, 100}, {396, 130}, {300, 139}};
    int checked = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.run);
        const Result* r = Of(run.run);
        ASSERT_NE(r, nullptr);
        if (run.noContext != nullptr && r->backEnd == 0 && StartLog(*r).find(run.noContext) != std::string::npos)
            continue;  // no OpenGL 4.5 core context here
        ExpectShots(*r, run.backEnd);
        ASSERT_EQ(r->shots.size(), size_t(ShotCount));
        const Shot& banner = r->shots[BannerShot];
        for (const auto& [x, y] : lining) {
            const uint32_t p = banner.pixels[size_t(y) * size_t(banner.width) + size_t(x)];
            EXPECT_LE(std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}), 1u) << x << ", " << y << std::hex << ": 0x" << p;
        }
        // Beside the banner the grass shows.
        const uint32_t grass = banner.pixels[size_t(120) * size_t(banner.width) + size_t(230)];
        EXPECT_GT(grass >> 8 & 0xFF, 100u) << std::hex << "0x" << grass;
        ++checked;
    }
    EXPECT_GE(checked, 1);
}

TEST_F(GpuRun, WithoutOpenGLTheDefaultFallsBackToSoftwareDrawing) {
    const Result* r = Of("dummy");
    const Result* software = Of("software");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(software, nullptr);
    ExpectShots(*r, 0);
    const std::string start = StartLog(*r);
    EXPECT_NE(start.find("d3d11.dll の読み込み.... 成功"), std::string::npos) << start;
    EXPECT_NE(start.find("ID3D11Device オブジェクトを取得します.... 失敗"), std::string::npos) << start;
    EXPECT_NE(start.find("IDirect3D9 オブジェクトの取得に失敗しました"), std::string::npos) << start;
    // The same renderer draws the same frame.
    ASSERT_EQ(software->shots.size(), r->shots.size());
    for (int i = 0; i < ShotCount; ++i) {
        const Shot &a = software->shots[i], &b = r->shots[i];
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_EQ(Compare(std::string("dummy_vs_software_") + ShotNames[i], a.pixels, b.pixels, b.width, b.height,
                          Tolerance{0, 0}),
                  "");
    }
}

TEST_F(GpuRun, OnASoftwareRasterizerTheDefaultStartsOnSoftwareDrawing) {
    const Result* r = Of("default");
    const Result* software = Of("software");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(software, nullptr);
    const Result* forced = Of("direct3d11");
    ASSERT_NE(forced, nullptr);
    const std::string start = StartLog(*r);
    // What this machine's OpenGL is: the device the forced run drew on.
    const std::string deviceLine = "Graphics Device:";
    const size_t device = forced->log.find(deviceLine);
    if (forced->backEnd != 2 || device == std::string::npos) GTEST_SKIP() << "no OpenGL 4.5 core context here";
    const size_t from = device + deviceLine.size();
    std::string renderer = forced->log.substr(from, forced->log.find_first_of("\r\n", from) - from);
    if (renderer.find("llvmpipe") == std::string::npos) {
        // A graphics processor keeps the device.
        ExpectShots(*r, 2);
        return;
    }
    ExpectShots(*r, 0);
    EXPECT_NE(start.find("The only OpenGL device is a software rasteriser (" + renderer + ")"), std::string::npos)
        << start;
    // Neither Direct3D back end is tried.
    EXPECT_EQ(start.find("d3d11.dll"), std::string::npos) << start;
    EXPECT_EQ(start.find("IDirect3D9"), std::string::npos) << start;
    ASSERT_EQ(software->shots.size(), r->shots.size());
    for (int i = 0; i < ShotCount; ++i) {
        const Shot &a = software->shots[i], &b = r->shots[i];
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        EXPECT_EQ(Compare(std::string("default_vs_software_") + ShotNames[i], a.pixels, b.pixels, b.width, b.height,
                          Tolerance{0, 0}),
                  "");
    }
}

// The hardware runs: the device's frames match the software renderer's within
// what the Direct3D 11 drawing comparisons allow for geometry-dependent draws.
// Text is anti-aliased differently by design: software drawing keeps 16
// levels per glyph pixel, a device's 32-bit glyph cache 64, so glyph edge
// pixels differ by up to a sixteenth of the text's contrast (each still
// matches a neighbour). In the walked frame the one text is the replay's
// running time at (530, 460); everything else there - tiles, far view,
// characters, shadows - is held to the blended draws' tolerance: within 1.
constexpr Tolerance FrameTolerance = {1, 64, true};
constexpr Tolerance BesideTextTolerance = {1, 0};
constexpr int ReplayTimeLeft = 525, ReplayTimeTop = 455;

std::vector<uint32_t> WithoutReplayTime(std::vector<uint32_t> pixels, int width, int height) {
    for (int y = ReplayTimeTop; y < height; ++y)
        for (int x = ReplayTimeLeft; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = 0;
    return pixels;
}

// `device` is the log's line of the device creation, `noContext` what the
// log says when the machine has no OpenGL 4.5 core context (the test then
// has nothing to compare).
void ExpectLikeSoftware(const char* name, const Result& r, const Result& software, int backEnd, const char* device,
                        const char* noContext) {
    const std::string start = StartLog(r);
    if (r.backEnd == 0 && start.find(noContext) != std::string::npos)
        GTEST_SKIP() << "no OpenGL 4.5 core context here";
    ExpectShots(r, backEnd);
    EXPECT_NE(start.find(device), std::string::npos) << start;
    EXPECT_EQ(start.find("シェーダーコードを展開するメモリ領域の確保に失敗しました"), std::string::npos) << start;
    ASSERT_EQ(software.shots.size(), r.shots.size());
    for (int i = 0; i < ShotCount; ++i) {
        const Shot &soft = software.shots[i], &hard = r.shots[i];
        const std::string shotName = std::string(name) + "_vs_software_" + ShotNames[i];
        ASSERT_EQ(soft.pixels.size(), hard.pixels.size());
        EXPECT_EQ(Compare(shotName, soft.pixels, hard.pixels, hard.width, hard.height, FrameTolerance), "");
    }
    // Text: wherever the device drew solid white (the fully covered pixels of
    // the white message text's glyphs), software drawing drew it white too,
    // within the blended draws' 1.
    int solid = 0, differing = 0;
    std::string first;
    for (int i = 0; i < ShotCount; ++i) {
        const Shot &soft = software.shots[i], &hard = r.shots[i];
        for (int y = 0; y < hard.height; ++y)
            for (int x = 0; x < hard.width; ++x) {
                if (hard.pixels[size_t(y) * size_t(hard.width) + size_t(x)] != 0xFFFFFF) continue;
                ++solid;
                const uint32_t p = soft.pixels[size_t(y) * size_t(hard.width) + size_t(x)];
                if ((p >> 16 & 0xFF) >= 254 && (p >> 8 & 0xFF) >= 254 && (p & 0xFF) >= 254) continue;
                if (differing++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "%s (%d, %d): 0x%06X", ShotNames[i], x, y, p);
                    first = text;
                }
            }
    }
    EXPECT_GT(solid, 0);
    EXPECT_EQ(differing, 0) << "of " << solid << " solid white pixels; first at " << first;
    const Shot &soft = software.shots[WalkedShot], &hard = r.shots[WalkedShot];
    EXPECT_EQ(Compare(std::string(name) + "_vs_software_walked_beside_text",
                      WithoutReplayTime(soft.pixels, hard.width, hard.height),
                      WithoutReplayTime(hard.pixels, hard.width, hard.height), hard.width, hard.height,
                      BesideTextTolerance),
              "");
}

TEST_F(GpuRun, Direct3D11DrawsTheFramesAsSoftwareDoes) {
    const Result* r = Of("direct3d11");
    const Result* software = Of("software");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(software, nullptr);
    ASSERT_EQ(software->backEnd, 0);
    ExpectLikeSoftware("direct3d11", *r, *software, 2, "ID3D11Device オブジェクトを取得します.... 成功",
                       "ID3D11Device オブジェクトを取得します.... 失敗");
}

TEST_F(GpuRun, Direct3D9WithTheOldSettingDrawsTheFramesAsSoftwareDoes) {
    const Result* r = Of("direct3d9");
    const Result* software = Of("software");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(software, nullptr);
    ASSERT_EQ(software->backEnd, 0);
    // Direct3D 11 is not tried at all.
    EXPECT_EQ(StartLog(*r).find("d3d11.dll"), std::string::npos);
    ExpectLikeSoftware("direct3d9", *r, *software, 1, "IDirect3DDevice9", "IDirect3D9 オブジェクトの取得に失敗しました");
}

}  // namespace
