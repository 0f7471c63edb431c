/*
 * Tests the search for the game data list with its parser, and the move of staged downloads into
 * the data folder. The search tests write list files into the program or data folder and ask
 * FindGameDataList, which returns the key text and hands back an extension through its second
 * argument. The staging tests reuse the same fixture: they lay out files under _NetDownloadData,
 * call PrepareNetDownloadFolder and compare what has moved with what stayed. Both groups depend on
 * the global folder paths, which SetUp must point into the scratch folder before a test body runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "game/data/GameDataList.h"
#include "game/base/GameIni.h"
#include "tools/gamegen/GameGen.h"

namespace fs = std::filesystem;

namespace {

class GameDataList : public DataTest {
protected:
    // The base SetUp has to run first: it works out folder and sets both data paths to it, and
    // these lines then move the data paths one level down. Program and data folder thus differ, so
    // a test can tell which of them was searched.
    void SetUp() override {
        DataTest::SetUp();
        ProgramFolder = folder;
        DataFolder = "Data/";
        DataFolderPath = folder + "Data/";
        fs::create_directories(DataFolderPath);
    }
    // ProgramFolder is put back here because DataTest::SetUp does not set it; a later test of
    // another fixture would otherwise keep this test's scratch path.
    void TearDown() override {
        ProgramFolder = "./";
        DataTest::TearDown();
    }
    // The extension is passed as an index, which is stored in the file and need not agree with the
    // extension in path. A failed ASSERT_TRUE leaves only this helper, so the calling test still
    // runs on.
    void WriteList(const std::string& path, int extension, const std::string& key, uint8_t seed = 0x3C) {
        ASSERT_TRUE(gamegen::WriteFileBytes(path, gamegen::BuildGameDataListFile(extension, key, seed)));
    }
};

TEST_F(GameDataList, BaseNamesComeBeforeExtensions) {
    WriteList(folder + "List.yelt", 0, "from list");
    WriteList(folder + "Game.pak", 5, "from game");
    std::string extension = "unchanged";
    EXPECT_EQ(FindGameDataList(-1, extension), "from game");
    // The result follows the index stored in the file, not the file's own name: Game.pak holds
    // index 5, which gives .content.
    EXPECT_EQ(extension, ".content");
    fs::remove(folder + "Game.pak");
    EXPECT_EQ(FindGameDataList(-1, extension), "from list");
    EXPECT_EQ(extension, ".yelt");
    // Mode 0 looks in the data folder only; names match in any case.
    WriteList(DataFolderPath + "basicdata2.RESOURCE", 7, "in data", 0);
    // List.yelt still lies in the program folder at this point, so a mode 0 search that looked
    // there too could return its key instead.
    EXPECT_EQ(FindGameDataList(0, extension), "in data");
    EXPECT_EQ(extension, ".resource");
}

TEST_F(GameDataList, NoFileAnotherModeOrABrokenFileGiveNothing) {
    std::string extension = "unchanged";
    EXPECT_EQ(FindGameDataList(-1, extension), "");
    WriteList(folder + "Game.yelt", 1, "key");
    // Game.yelt is valid and would be found with mode -1; modes 1 and -2 must still give nothing
    // and leave extension as it was.
    EXPECT_EQ(FindGameDataList(1, extension), "");
    EXPECT_EQ(FindGameDataList(-2, extension), "");
    EXPECT_EQ(extension, "unchanged");

    // The first candidate found decides, even when it is broken.
    std::vector<uint8_t> good = gamegen::BuildGameDataListFile(2, "key");
    std::vector<std::vector<uint8_t>> broken = {
        {},
        std::vector<uint8_t>(good.begin(), good.end() - 1),
        good,
        good,
        good,
        std::vector<uint8_t>(300, 'G'),
    };
    broken[2][0] = 'X';          // wrong magic
    broken[3].back() ^= 0x01;    // check byte mismatch
    broken[4].push_back(0);      // length disagrees with the key length
    WriteList(folder + "List.yelt", 3, "second");
    // List.yelt stays valid throughout, so falling back to the next candidate would show up as
    // "second" instead of the empty key.
    for (const auto& bytes : broken) {
        ASSERT_TRUE(gamegen::WriteFileBytes(folder + "Game.yelt", bytes));
        EXPECT_EQ(FindGameDataList(-1, extension), "");
        EXPECT_EQ(extension, "unchanged");
    }
}

TEST_F(GameDataList, TheParserChecksEveryField) {
    GameDataListContent content;
    // The upper limits of both fields together: index 7 and a key of 127 bytes are accepted, while
    // 8 and 128 are refused below.
    std::vector<uint8_t> longest = gamegen::BuildGameDataListFile(7, std::string(127, 'k'));
    EXPECT_TRUE(ParseGameDataList(longest, content));
    EXPECT_EQ(content.keyText, std::string(127, 'k'));
    // The explicit length 3 keeps the zero byte inside the key; without it the string would end at
    // "a" and be a valid key.
    const std::pair<int, std::string> refused[] = {{8, "k"}, {0, std::string(128, 'k')}, {0, std::string("a\0b", 3)}};
    for (const auto& [index, key] : refused) {
        std::vector<uint8_t> bytes = gamegen::BuildGameDataListFile(index, key);
        EXPECT_FALSE(ParseGameDataList(bytes, content)) << index << " " << key.size();
    }
}

class StagingFolder : public GameDataList {
protected:
    void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file is there.
    std::string Read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string staging() const { return DataFolderPath + "_NetDownloadData/"; }
};

// A staged file replaces one of the same name, and a staged folder is merged into the existing
// one: Map/Field.mps ends up in map, beside other.mps, which is kept.
TEST_F(StagingFolder, FilesAndFoldersMoveIntoTheDataFolder) {
    Write(staging() + "new.txt", "new");
    Write(staging() + "Map/Field.mps", "field");
    Write(staging() + "Map/Deep/a.png", "a");
    Write(DataFolderPath + "new.txt", "old");
    Write(DataFolderPath + "map/other.mps", "other");  // an existing folder in another case
    PrepareNetDownloadFolder();
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(Read(DataFolderPath + "new.txt"), "new");
    EXPECT_EQ(Read(DataFolderPath + "map/Field.mps"), "field");
    EXPECT_EQ(Read(DataFolderPath + "map/Deep/a.png"), "a");
    EXPECT_EQ(Read(DataFolderPath + "map/other.mps"), "other");
    PrepareNetDownloadFolder();  // nothing staged: nothing happens
}

TEST_F(StagingFolder, LinksAreNeverFollowedAndHiddenNamesStay) {
    Write(folder + "outside/secret.txt", "secret");
    Write(staging() + "file.txt", "file");
    Write(staging() + ".hidden", "h");
    Write(staging() + "sub/inner.txt", "inner");
    fs::create_directory_symlink(folder + "outside", staging() + "linkdir");
    fs::create_symlink(folder + "outside/secret.txt", staging() + "sub/link.txt");
    // A folder in the data folder that is a link elsewhere is not entered.
    // (Named to come last: the walk stops at the first entry it cannot move.)
    fs::create_directory_symlink(folder + "outside", DataFolderPath + "zone");
    Write(staging() + "zone/planted.txt", "x");
    PrepareNetDownloadFolder();
    EXPECT_EQ(Read(DataFolderPath + "file.txt"), "file");
    EXPECT_EQ(Read(DataFolderPath + "sub/inner.txt"), "inner");
    EXPECT_FALSE(fs::exists(folder + "outside/planted.txt"));
    EXPECT_EQ(Read(folder + "outside/secret.txt"), "secret");
    // symlink_status looks at the entry itself. A plain exists would follow a link and report a
    // moved link with no target as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(DataFolderPath + "linkdir")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(DataFolderPath + "sub/link.txt")));
    // What could not move stays, so the staging folder stays too.
    EXPECT_TRUE(fs::exists(staging() + ".hidden"));
    EXPECT_TRUE(fs::is_symlink(staging() + "linkdir"));
    EXPECT_TRUE(fs::is_symlink(staging() + "sub/link.txt"));
    EXPECT_TRUE(fs::exists(staging() + "zone/planted.txt"));
}

}  // namespace
