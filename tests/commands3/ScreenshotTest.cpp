// Screenshots of the file operation (1000) and tool (10001) commands on a
// running software screen: the files decode to the screen, and pictures
// showing the file are reloaded under the command's naming rule.
#include <filesystem>
#include <string>

#include "../interpreter/Harness.h"
#include "../syskeys/SyskeysSupport.h"
#include "Source/Platform/File.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/screen/Pictures.h"

namespace {

// The screen fixture driven from inside an interpreter test.
class RunningScreen : public SyskeysTest::ScreenFixture {
public:
    void Start() { SetUp(); }
    void Stop() { TearDown(); }
    void TestBody() override {}
    void Paint() { PaintPattern(); }
    void ExpectShows(const std::string& file, int tolerance) const {
        ExpectFileShowsScreen(file, 0, 0, kWidth, kHeight, tolerance);
    }
    static constexpr int kScreenWidth = kWidth, kScreenHeight = kHeight;
};

class Screenshot : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        width_ = ScreenWidth;
        height_ = ScreenHeight;
        screen_.Start();  // a fresh current folder: the game folder here
        screen_.Paint();
        ScreenWidth = RunningScreen::kScreenWidth;
        ScreenHeight = RunningScreen::kScreenHeight;
        ASSERT_TRUE(SetGameFolderRoot(std::filesystem::current_path().string()));
        std::filesystem::create_directories("Data/shots");
        GamePictures.Clear(false);
    }
    void TearDown() override {
        GamePictures.Clear(false);
        Platform::SetConfinementRootA(nullptr);
        ScreenWidth = width_;
        ScreenHeight = height_;
        screen_.Stop();
        InterpreterTest::TearDown();
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build());
        RunFrame();
    }
    // A picture showing `name`, marked with a filtered copy that a reload drops.
    static constexpr int32_t kMark = 0x7FFF0001;
    PictureRecord& Showing(const std::string& name) {
        PictureRecord r;
        r.number = static_cast<int32_t>(GamePictures.size());
        r.sourceName = name;
        r.filteredGraph = kMark;
        GamePictures.records.push_back(r);
        GamePictures.RebuildPictureIndex();
        return GamePictures.records.back();
    }

    RunningScreen screen_;
    int32_t width_ = 0, height_ = 0;
};

TEST_F(Screenshot, FilesDecodeToTheScreen) {
    Run({1000, 4}, {"Data\\shots\\a.png"});
    Run({1000, 0}, {"b.jpg"});
    Run({10001, 17}, {"c.jpg"});
    EXPECT_TRUE(Errors().empty());
    screen_.ExpectShows("Data/shots/a.png", 0);
    screen_.ExpectShows("b.jpg", 16);
    screen_.ExpectShows("c.jpg", 12);
    // An empty name names no file: the writer fails, and the command says
    // so (the tool form silently).
    Run({1000, 4}, {""});
    Run({10001, 17}, {""});
    EXPECT_EQ(Errors(), std::vector<std::string>{"スクリーンショットの保存に失敗しました."});
}

TEST_F(Screenshot, PicturesShowingTheFileAreReloaded) {
    Showing("Data/shots/a.png");
    Showing("Data\\shots\\a.png");
    Showing("../b.png");
    Showing("b.png");
    Run({1000, 4}, {"Data\\shots\\a.png"});
    Run({1000, 4}, {"b.png"});
    // The data-folder name is reloaded with slashes; any other under "../".
    // A reload drops the picture's filtered copy (marked on every picture).
    EXPECT_EQ(GamePictures[0].filteredGraph, -1);
    EXPECT_EQ(GamePictures[1].filteredGraph, kMark);
    EXPECT_EQ(GamePictures[2].filteredGraph, -1);
    EXPECT_EQ(GamePictures[3].filteredGraph, kMark);
}

}  // namespace
