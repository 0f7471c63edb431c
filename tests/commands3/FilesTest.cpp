// Download (260), file operation (1000) and tool (10001) commands in a
// temporary game folder with a sentinel folder beside it.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../interpreter/Harness.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Shell.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/CommandFiles.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/FrameWait.h"
#include "game/map/MapDrawing.h"
#include "game/save/SaveManager.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "tools/gamegen/GameGen.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOutside = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

void WriteDisk(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Every entry below a folder with its content, for "nothing changed" checks.
std::string Snapshot(const fs::path& folder) {
    std::string out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder)) {
        out += fs::relative(e.path(), folder).string();
        if (e.is_regular_file()) out += "=" + ReadDisk(e.path());
        out += "\n";
    }
    return out;
}

std::vector<DownloadRequest> Started;
std::vector<int32_t*> StartedTokens;
bool StarterAnswer = true;
bool RecordStart(const DownloadRequest& request, int32_t* token) {
    if (!StarterAnswer) return false;
    Started.push_back(request);
    StartedTokens.push_back(token);
    if (token != nullptr) *token = 77;
    return true;
}

std::vector<std::string> Opened;
int RecordOpen(const char* target) {
    Opened.emplace_back(target);
    return 1;
}

class Files : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        previous_ = fs::current_path();
        root_ = fs::path(VODOV_TEST_BINARY_DIR) / "commands3-files";
        fs::remove_all(root_);
        fs::create_directories(root_ / "game" / "Data");
        fs::create_directories(root_ / "outside");
        WriteDisk(root_ / "outside" / "keep.txt", "sentinel");
        WriteDisk(root_ / "outside" / "x", "outside x");
        fs::create_directory_symlink(root_ / "outside", root_ / "game" / "link");
        fs::current_path(root_ / "game");
        ASSERT_TRUE(SetGameFolderRoot((root_ / "game").string()));
        std::remove("Game_ErrorLog.txt");  // the error log now lives in the game folder
        outsideBefore_ = Snapshot(root_ / "outside");
        Started.clear();
        StartedTokens.clear();
        Opened.clear();
        StarterAnswer = true;
        DownloadStarter = RecordStart;
        Platform::SetShellOpenHandler(RecordOpen);
        GameScreenState.mapImageTiles.clear();
        PendingWait = 0;
    }
    void TearDown() override {
        EXPECT_EQ(Snapshot(root_ / "outside"), outsideBefore_);
        DownloadStarter = StartDownload;
        Platform::SetShellOpenHandler(nullptr);
        Platform::SetConfinementRootA(nullptr);
        GameScreenState.mapImageTiles.clear();
        PendingWait = 0;
        fs::current_path(previous_);
        fs::remove_all(root_);
        InterpreterTest::TearDown();
    }
    void Run(std::vector<int32_t> args, std::vector<std::string> strings = {}, int32_t commonEventId = -1) {
        StartMain(CommandListBuilder().Add(std::move(args), std::move(strings)).Build(), -1, commonEventId);
        RunFrame();
    }
    fs::path Game(const std::string& name) const { return root_ / "game" / name; }

    fs::path previous_, root_;
    std::string outsideBefore_;
};

TEST_F(Files, CopyReplacesOnlyWithACompleteCopy) {
    WriteDisk(Game("a.txt"), "new text");
    WriteDisk(Game("b.txt"), "old text");
    Run({1000, 2}, {"a.txt", "b.txt"});
    EXPECT_EQ(ReadDisk(Game("b.txt")), "new text");
    EXPECT_TRUE(ErrorEntries().empty());
    // A missing source keeps the destination and reports the failure.
    WriteDisk(Game("b.txt"), "old text");
    Run({1000, 2}, {"none.txt", "b.txt"});
    EXPECT_EQ(ReadDisk(Game("b.txt")), "old text");
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_EQ(ErrorEntries()[0].substr(0, ErrorEntries()[0].rfind('|')),
              "ファイルのコピーに失敗しました。|none.txt => b.txt");
    // A link leading out is neither read nor written.
    Run({1000, 2}, {"link/keep.txt", "c.txt"});
    Run({1000, 2}, {"a.txt", "link/keep.txt"});
    EXPECT_FALSE(fs::exists(Game("c.txt")));
    EXPECT_EQ(ErrorEntries().size(), 3u);
}

TEST_F(Files, RefusedPathsTouchNothing) {
    WriteDisk(Game("a.txt"), "a");
    const std::vector<std::pair<std::vector<int32_t>, std::vector<std::string>>> commands = {
        {{1000, 2}, {"/tmp/x", "b.txt"}},       {{1000, 2}, {"a.txt", "../outside/x"}},
        {{1000, 3}, {"../outside/x"}},          {{1000, 3}, {"./a.txt"}},
        {{1000, 1}, {"../outside/new"}},        {{1000, 0}, {"../shot.jpg"}},
        {{1000, 4}, {"C:/shot.png"}},           {{10001, 16}, {"/tmp/x"}},
        {{10001, 16}, {"../outside/new"}},      {{10001, 17}, {"../shot.jpg"}},
        {{10001, 18}, {"a.txt>>../outside/x"}}, {{10001, 18}, {"/tmp/x>>b.txt"}},
    };
    for (const auto& [args, strings] : commands) Run(args, strings);
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), commands.size());
    for (const std::string& e : errors) EXPECT_EQ(e, kOutside);
    EXPECT_FALSE(fs::exists(Game("b.txt")));
    // Through a link inside the game folder: refused by the file layer, silently.
    Run({10001, 16}, {"link/new"});
    Run({10001, 18}, {"a.txt>>link/x"});
    Run({1000, 1}, {"link/new"});
    Run({1000, 3}, {"link/x"});
    EXPECT_EQ(ErrorEntries().size(), commands.size());
}

// An empty name names no file: it passes the path rule and each command's
// own step fails on it, silently or with the command's own message. Nothing
// in the game folder changes; no road takes the empty name for the folder.
TEST_F(Files, AnEmptyNameFailsInEachCommandsOwnStep) {
    constexpr int32_t kVar = 2000000, kStr = 3000000, kValue25 = 9000025;
    constexpr int32_t kExport = 1 << 12;  // 251: the variable database, operation 1
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        std::vector<std::string> boxes;  // first and second line of each box shown
        int32_t value25 = 7;             // the marker before the command
        int32_t var2 = 5;
    };
    const std::string copyFailed = "ファイルのコピーに失敗しました。|";
    const std::string shotFailed = "スクリーンショットの保存に失敗しました.|";
    const Case cases[] = {
        {"1000 folder", {1000, 1}, {""}, {}},
        {"1000 delete", {1000, 3}, {""}, {}},
        {"1000 copy from nothing", {1000, 2}, {"", "b.txt"}, {copyFailed + " => b.txt"}},
        {"1000 copy onto nothing", {1000, 2}, {"a.txt", ""}, {copyFailed + "a.txt => "}},
        {"1000 JPEG screenshot", {1000, 0}, {""}, {shotFailed}},
        {"1000 PNG screenshot", {1000, 4}, {""}, {shotFailed}},
        {"10001 folder", {10001, 16}, {""}, {}},
        {"10001 screenshot", {10001, 17}, {""}, {}},
        {"10001 copy from nothing", {10001, 18}, {">>b.txt"}, {}},
        {"10001 copy onto nothing", {10001, 18}, {"a.txt>>"}, {}},
        {"251 export", {251, 0, 0, 0, kExport, 1}, {""}, {}},
        {"251 import", {251, 0, 0, 0, 0, 1}, {""}, {"読み込みエラー|データファイル  がありません"}},
        {"220 save", {220, 0, kStr + 1}, {}, {"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください|"}, 0},
        {"220 load", {220, 1, kStr + 1}, {}, {}, 0},
        {"220 replay", {220, 2, kStr + 1}, {}, {}, 0},
        {"221 read", {221, kVar + 2, kStr + 1, 1}, {}, {}, 7, 0},
        {"222 write", {222, kVar + 2, kStr + 1, 1}, {}, {"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください|"}},
    };
    WriteDisk(Game("a.txt"), "a");
    WriteDisk(Game("b.txt"), "b");
    // The game folder as it stands, its two logs left out: the game's error
    // log, and the library's log, which its first file access in this
    // process starts in the current folder (whichever test comes first).
    const auto folder = [this] {
        std::string listed;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_ / "game")) {
            if (e.path().filename() == "Game_ErrorLog.txt") continue;
            if (e.path() == root_ / "game" / "Log.txt") continue;
            listed += e.path().string();
            if (e.is_regular_file()) listed += "=" + ReadDisk(e.path());
            listed += "\n";
        }
        return listed;
    };
    const std::string before = folder();
    VariableDatabase = Database();
    gamegen::AddDatabaseType(VariableDatabase, "t", {{"n", 1}});
    // Two rows, so that an import of one row reads its file once.
    for (int32_t n : {3, 4}) gamegen::AddDatabaseRow(VariableDatabase, 0, "", {n}, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove("Game_ErrorLog.txt");
        ResetSaveManager();
        GameVariables->screenState = &GameScreenState;
        GameScreenState.saveValue25 = 7;
        SetVar(2, 5);
        GameVariables->stringVariables[1].clear();
        Run(c.args, c.strings);
        std::vector<std::string> boxes;
        for (const std::string& e : ErrorEntries()) boxes.push_back(e.substr(0, e.rfind('|')));
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(GameVariables->GetVariable(kValue25), c.value25);
        EXPECT_EQ(Var(2), c.var2);
        EXPECT_EQ(VariableDatabase.types[0].entries.size(), 2u);
        EXPECT_EQ(folder(), before);
    }
    VariableDatabase = Database();
    ResetSaveManager();
}

// A name that ends in a separator names a folder: no file operation takes
// it for the file before the separator. Each fails as for a file that cannot
// be opened or made, with that operation's own message (or none); no file in
// the game folder changes and none appears.
TEST_F(Files, ANameEndingInASeparatorIsNoFile) {
    constexpr int32_t kVar = 2000000, kStr = 3000000, kValue25 = 9000025;
    constexpr int32_t kExport = 1 << 12;  // 251: the variable database, operation 1
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        std::vector<std::string> boxes;  // first and second line of each box shown
        std::string str1Before = "";     // string variable 1: a save name, or a read's target
        std::string str1After = "";
        int32_t value25 = 7;  // the marker before the command
        int32_t var2 = 5;
    };
    const std::string copyFailed = "ファイルのコピーに失敗しました。|";
    const std::string writeFailed =
        "【テキスト出力】 ファイルを出力できませんでした。|フォルダが存在しないか、アクセス制限されている可能性があります";
    const std::string saveFailed = "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください|";
    const Case cases[] = {
        {"1000 delete", {1000, 3}, {"a.txt/"}, {}},
        {"1000 delete, backslash", {1000, 3}, {"a.txt\\"}, {}},
        {"1000 copy from", {1000, 2}, {"a.txt/", "c.txt"}, {copyFailed + "a.txt/ => c.txt"}},
        {"1000 copy onto", {1000, 2}, {"a.txt", "b.txt\\"}, {copyFailed + "a.txt => b.txt\\"}},
        {"10001 copy from", {10001, 18}, {"a.txt/>>c.txt"}, {}},
        {"10001 copy onto", {10001, 18}, {"a.txt>>b.txt/"}, {}},
        {"122 text read", {122, kStr + 1, 0x500}, {"a.txt/"}, {}, "before", "<NoFile>"},
        {"122 Base64 read", {122, kStr + 1, 0xE00}, {"a.txt\\"}, {}, "before", "<NoFile>"},
        {"122 file search", {122, kStr + 1, 0x500}, {"<<GET_FILE_EXIST>>a.txt/"}, {}, "before", "0"},
        {"122 sound length", {122, kStr + 1, 0x500}, {"<<GET_SOUNDTIME>>a.txt/"}, {}, "before", "-1"},
        {"122 text write", {122, kStr + 1, 0x600}, {"b.txt/"}, {writeFailed}, "new", "new"},
        {"251 export", {251, 0, 0, 0, kExport, 1}, {"b.txt/"}, {}},
        {"251 import", {251, 0, 0, 0, 0, 1}, {"n.csv/"}, {"読み込みエラー|データファイル n.csv/ がありません"}},
        {"220 save", {220, 0, kStr + 1}, {}, {saveFailed + "b.txt/"}, "b.txt/", "b.txt/", 0},
        {"220 load", {220, 1, kStr + 1}, {}, {}, "s.sav/", "s.sav/", 0},
        {"221 read", {221, kVar + 2, kStr + 1, 1}, {}, {}, "s.sav\\", "s.sav\\", 7, 0},
        {"222 write", {222, kVar + 2, kStr + 1, 1}, {}, {saveFailed + "s.sav/"}, "s.sav/", "s.sav/", 7},
    };
    // Game data, which a read of the save would reload its databases from.
    ASSERT_TRUE(gamegen::SampleGame().Write(Game("Data/").string()));
    VariableDatabase = Database();
    gamegen::AddDatabaseType(VariableDatabase, "t", {{"n", 1}});
    for (int32_t n : {3, 4}) gamegen::AddDatabaseRow(VariableDatabase, 0, "", {n}, {});
    // The files of the game folder, its two logs left out (folders that a
    // write makes on its path are made by the rule, and not listed).
    const auto files = [this] {
        std::string listed;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_ / "game")) {
            if (!e.is_regular_file() || e.path().filename() == "Game_ErrorLog.txt" ||
                e.path() == root_ / "game" / "Log.txt")
                continue;
            // The save's bytes as a digest: a difference reads as a name.
            listed += e.path().filename().string() + "=" + std::to_string(std::hash<std::string>{}(ReadDisk(e.path()))) + "\n";
        }
        return listed;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The game folder itself stays: it is the current folder and the
        // file layer's root.
        for (const fs::directory_entry& e : fs::directory_iterator(root_ / "game"))
            if (e.path().filename() != "Data" && e.path().filename() != "link") fs::remove_all(e.path());
        WriteDisk(Game("a.txt"), "a");
        WriteDisk(Game("b.txt"), "b");
        WriteDisk(Game("n.csv"), "9\n9\n");
        // A save in the slot's file, which a read of the name with the
        // separator must not take.
        GameVariables->screenState = &GameScreenState;
        ResetSaveManager();
        SetVar(2, 42);
        ASSERT_TRUE(GameSaveManager.WriteSaveFile(0, true, "s.sav"));
        ResetSaveManager();
        const std::string before = files();
        std::remove("Game_ErrorLog.txt");
        GameScreenState.saveValue25 = 7;
        SetVar(2, 5);
        GameVariables->stringVariables[1] = c.str1Before;
        Run(c.args, c.strings);
        std::vector<std::string> boxes;
        for (const std::string& e : ErrorEntries()) boxes.push_back(e.substr(0, e.rfind('|')));
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(Str(1), c.str1After);
        EXPECT_EQ(GameVariables->GetVariable(kValue25), c.value25);
        EXPECT_EQ(Var(2), c.var2);
        ASSERT_EQ(VariableDatabase.types[0].entries.size(), 2u);
        EXPECT_EQ(GetDatabaseNumber(VariableDatabase, 0, 0, 0), 3);
        EXPECT_EQ(files(), before);
    }
    VariableDatabase = Database();
    ResetSaveManager();
}

TEST_F(Files, DeleteRefusesTheDataFolderInAnyCase) {
    WriteDisk(Game("Data/x"), "data");
    WriteDisk(Game("gone.txt"), "g");
    Run({1000, 3}, {"data/x"});
    Run({1000, 3}, {"DATA/x"});
    EXPECT_TRUE(fs::exists(Game("Data/x")));
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。");
    Run({1000, 3}, {"gone.txt"});
    EXPECT_FALSE(fs::exists(Game("gone.txt")));
    // A folder is never deleted; a missing file is silent.
    fs::create_directory(Game("folder"));
    Run({1000, 3}, {"folder"});
    Run({1000, 3}, {"missing.txt"});
    EXPECT_TRUE(fs::is_directory(Game("folder")));
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(Files, FoldersOneLevelAtATime) {
    Run({1000, 1}, {"new"});
    Run({1000, 1}, {"a/b"});
    Run({10001, 16}, {"made"});
    Run({10001, 16}, {"made\\v[1]"});  // the tool form does not expand its text
    EXPECT_TRUE(fs::is_directory(Game("new")));
    EXPECT_FALSE(fs::exists(Game("a")));
    EXPECT_TRUE(fs::is_directory(Game("made/v[1]")));
    Run({1000, 1}, {"new/inner"});
    EXPECT_TRUE(fs::is_directory(Game("new/inner")));
}

TEST_F(Files, DelayNeverBelowZero) {
    const struct {
        int32_t add, want;
    } cases[] = {{30, 30}, {-100000, 0}, {5, 5}, {999999, 1000004}};
    for (const auto& c : cases) {
        Run({1000, 5, c.add});
        EXPECT_EQ(PendingWait, c.want) << c.add;
    }
    Run({1000, 6, 40});  // operation 6 does nothing
    EXPECT_EQ(PendingWait, 1000004);
}

TEST_F(Files, ScreenshotFailureIsReported) {
    // No screen is running here: the writer fails and the command says so.
    Run({1000, 4}, {"shot.png"});
    Run({10001, 17}, {"shot.jpg"});  // the tool form stays silent
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "スクリーンショットの保存に失敗しました.");
}

TEST_F(Files, ToolCopy) {
    WriteDisk(Game("a.txt"), "a text");
    WriteDisk(Game("b.txt"), "b text");
    Run({10001, 18}, {"a.txt>>b.txt"});
    EXPECT_EQ(ReadDisk(Game("b.txt")), "a text");
    Run({10001, 18}, {"none.txt>>b.txt"});
    EXPECT_EQ(ReadDisk(Game("b.txt")), "a text");
    Run({10001, 18}, {"a.txt=>b.txt"});
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_EQ(ErrorEntries()[0].substr(0, ErrorEntries()[0].find('|')), "[Copy Error] Not found \">>\"");
    // Sub-code 19 and undefined ones change nothing.
    Run({10001, 19}, {"a.txt>>c.txt"});
    Run({10001, 99}, {"a.txt>>c.txt"});
    EXPECT_FALSE(fs::exists(Game("c.txt")));
}

TEST_F(Files, MapSettings) {
    struct Entry {
        std::string name;
        int32_t first, second, third, fourth;
    };
    auto at = [](size_t i) {
        const ImageTileEntry& e = GameScreenState.mapImageTiles.at(i);
        return Entry{e.name, e.offsetX, e.offsetY, e.frames, e.framesPerStep};
    };
    Run({10001, 20}, {"5=>3,10,20/2,0"});
    ASSERT_EQ(GameScreenState.mapImageTiles.size(), 5u);
    Entry e = at(4);
    EXPECT_EQ(e.name, "5");
    EXPECT_EQ(std::vector<int32_t>({e.first, e.second, e.third, e.fourth}), std::vector<int32_t>({10, 20, 2, 1}));
    EXPECT_EQ(GameSystemState.passageRebuildRequest, 1);
    Run({10001, 20}, {"7=>3"});
    e = at(4);
    EXPECT_EQ(e.name, "7");
    EXPECT_EQ(std::vector<int32_t>({e.first, e.second, e.third, e.fourth}), std::vector<int32_t>({3, 3, 1, 1}));
    GameSystemState.passageRebuildRequest = 0;
    for (const char* ignored : {"k=>0,1,2/3,4", "k=>-4", "k=>2000000000=>1", "k=>100001", "k=>2147483647"}) {
        Run({10001, 20}, {ignored});
        EXPECT_EQ(GameScreenState.mapImageTiles.size(), 5u) << ignored;
    }
    EXPECT_EQ(GameSystemState.passageRebuildRequest, 0);
    // The key is only a name: the number follows the arrow.
    Run({10001, 20}, {"2000000000=>1"});
    EXPECT_EQ(at(2).name, "2000000000");
    EXPECT_EQ(GameScreenState.mapImageTiles.size(), 5u);
    Run({10001, 20}, {"k=>100000,1"});
    EXPECT_EQ(GameScreenState.mapImageTiles.size(), 100002u);
    Run({10001, 20}, {"RESET"});
    EXPECT_TRUE(GameScreenState.mapImageTiles.empty());
    Run({10001, 20}, {"x=>2,9"});
    ASSERT_EQ(GameScreenState.mapImageTiles.size(), 4u);
    EXPECT_EQ(at(3).name, "x");
    EXPECT_EQ(at(3).first, 9);
    Run({10001, 20}, {"no arrow"});
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_EQ(ErrorEntries()[0].substr(0, ErrorEntries()[0].find('|')), "[MapSetting Error] Not found \"=>\"");
}

TEST(MapSettingText, Fields) {
    struct Case {
        const char* text;
        int32_t number, first, second, third, fourth;
    };
    const Case cases[] = {
        {"a=>3,10,20/2,0", 3, 10, 20, 2, 0},
        {"a=>7", 7, 7, 7, 0, 0},
        {"a=>1,2/3", 1, 2, 2, 3, 0},  // no "," left: the first field reads "2/3" as 2
        {"a=> -5,x,9/8,7,6", -5, 0, 9, 8, 7},
        {"a=>99999999999,1", INT32_MAX, 1, 1, 0, 0},
        {"=>", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        MapSettingText s;
        ASSERT_TRUE(ParseMapSetting(c.text, s)) << c.text;
        EXPECT_EQ(std::vector<int32_t>({s.number, s.first, s.second, s.third, s.fourth}),
                  std::vector<int32_t>({c.number, c.first, c.second, c.third, c.fourth}))
            << c.text;
    }
    MapSettingText s;
    EXPECT_FALSE(ParseMapSetting("a=3", s));
}

TEST(DownloadText, UrlEncode) {
    EXPECT_EQ(UrlEncode("aZ09*.-_&= /?%\x80\xff"), "aZ09*.-_&=+%2F%3F%25%80%FF");
}

TEST_F(Files, DownloadRequests) {
    DataCharacterSet = 1;  // Shift_JIS data: "あ" is 82 A0
    struct Case {
        const char* what;
        std::vector<int32_t> args;
        std::vector<std::string> strings;
        std::string url, target, body;
        bool post;
    };
    const Case cases[] = {
        {"UTF-8, encoded after ?", {260, 0, 5, 0x02 | 0x04}, {"https://x/a b?c d/é", "f.txt"},
         "https://x/a b?c+d%2F%C3%A9", "f.txt", "", false},
        {"no ? stays", {260, 0, 5, 0x02 | 0x04}, {"https://x/a b", ""}, "https://x/a b", "", "", false},
        {"converted, then encoded", {260, 0, 5, 0x04}, {"https://x/?あ", "dir/"}, "https://x/?%82%A0", "dir/", "", false},
        {"post converted and encoded", {260, 0, 5, 0x10 | 0x40}, {"https://x", "", "あ b"}, "https://x", "",
         "%82%A0+b", true},
        {"post as UTF-8", {260, 0, 5, 0x10 | 0x20}, {"https://x", "", "あ b"}, "https://x", "", "あ b", true},
        {"post needs three strings", {260, 0, 5, 0x10}, {"https://x", ""}, "https://x", "", "", false},
    };
    for (const Case& c : cases) {
        Started.clear();
        Run(c.args, c.strings);
        ASSERT_EQ(Started.size(), 1u) << c.what;
        EXPECT_EQ(Started[0].url, c.url) << c.what;
        EXPECT_EQ(Started[0].target, c.target) << c.what;
        EXPECT_EQ(Started[0].postBody, c.body) << c.what;
        EXPECT_EQ(Started[0].post, c.post) << c.what;
        EXPECT_EQ(Started[0].variableId, 5) << c.what;
        EXPECT_TRUE(Started[0].convert) << c.what;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Files, DownloadFlagsTokenAndTarget) {
    Run({260, 3, 1600005, 0x100}, {"https://x", ""}, 3);
    ASSERT_EQ(Started.size(), 1u);
    EXPECT_TRUE(Started[0].noFile);
    EXPECT_FALSE(Started[0].convert);
    EXPECT_EQ(Started[0].variableId, 15000305);
    EXPECT_NE(StartedTokens[0], nullptr);  // bit 1: the command waits on a token
    Run({260, 1, 5}, {"https://x", ""});
    EXPECT_EQ(StartedTokens[1], nullptr);
    // A busy worker: the command's own URL text, the wait token untouched.
    StarterAnswer = false;
    Main().downloadPending = 0;
    Run({260, 2, 0}, {"https://x/\\v[5]", ""});
    EXPECT_EQ(Main().downloadPending, 0);
    ASSERT_EQ(ErrorEntries().size(), 1u);
    EXPECT_EQ(ErrorEntries()[0],
              "前のインターネット接続が未終了です、以下のURLに接続できませんでした|https://x/\\v[5]|");
}

TEST_F(Files, DownloadNamesAndBrowser) {
    for (const char* name : {"../x", "/tmp/x", "a/../../x", "C:x"}) Run({260, 0, 5, 0}, {"https://x", name});
    EXPECT_TRUE(Started.empty());
    ASSERT_EQ(Errors().size(), 4u);
    for (const std::string& e : Errors()) EXPECT_EQ(e, kOutside);
    Run({260, 0, -1, 2}, {"https://x", "../ignored"});
    Run({260, 0, -4, 2}, {"http://y -z", ""});
    EXPECT_EQ(Opened, (std::vector<std::string>{"https://x", "http://y -z"}));
    for (const char* refused : {" https://x", "ftp://x", "HTTPS://x", "https://x\n--help"})
        Run({260, 0, -1, 2}, {refused, ""});
    EXPECT_EQ(Opened.size(), 2u);
    EXPECT_EQ(Errors().size(), 8u);
    EXPECT_EQ(Errors().back(), "【ダウンロード】「http://」または「https://」から始まるURL以外を開くことはできません。");
    EXPECT_TRUE(Started.empty());
}

}  // namespace
