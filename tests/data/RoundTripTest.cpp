/*
 * Writes whole described games to the scratch folder, loads them back and compares the result with
 * the description. Expected turns a GameDescription into the dump the readers should give, adding
 * the changes that reading makes, and the tests compare that with LoadDataFolder's result by parts
 * and as JSON. The later tests damage files instead: one changes a byte in checked files and
 * expects the process to end, the other overwrites bytes of unchecked images and only needs the
 * readers to survive. Folder contents carry over between turns of a loop, so these tests empty the
 * folder before writing the next game.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "game/data/DataImage.h"
#include "tools/datadump/DataDump.h"
#include "tools/gamegen/GameGen.h"

using gamegen::FileForm;
using gamegen::TextEncoding;

namespace {

// What the readers must give for a described game.
datadump::GameDump Expected(const gamegen::GameDescription& game) {
    datadump::GameDump d;
    d.basic = game.basic;
    bool utf8 = game.encoding == TextEncoding::Utf8;
    d.basic.utf8Flag = utf8 ? 1 : 0;
    // Outside UTF-8, a numberSettings[15] of 10000 or more is expected back as 229, while 9999
    // would stay. It is changed in the copy, so the description still holds what was written.
    if (!utf8 && d.basic.numberSettings[15] >= 10000) d.basic.numberSettings[15] = 229;
    d.commonEvents = game.commonEvents;
    d.maps = game.maps;
    d.tilesets = game.tilesets;
    // The databases as written, with the sound tables' ten by-name rows.
    d.hasDatabases = true;
    d.systemDatabase = game.systemDatabase;
    d.userDatabase = game.userDatabase;
    d.variableDatabase = game.variableDatabase;
    int8_t key = game.form == FileForm::Protected ? gamegen::kProtectedKeyByte : 0;
    const std::pair<Database*, int32_t> kinds[] = {{&d.systemDatabase, 2}, {&d.userDatabase, 0}, {&d.variableDatabase, 1}};
    // The pairs are copied, but their pointers lead to the databases inside d, so kind and key
    // byte are set there. This has to follow the assignments above, which would overwrite both.
    for (auto [db, kind] : kinds) {
        db->kind = kind;
        db->keyByte = key;
    }
    // Each of system types 1 to 3 is expected with ten rows more than described: one with 5 rows
    // grows to 15. The count is taken from the copy in d, so game itself is not extended.
    for (int32_t t = 1; t <= 3; ++t) d.systemDatabase.EnsureDatabaseType(t, d.systemDatabase.GetDataCount(t) + 10);
    return d;
}

using RoundTrip = DataTest;

TEST_F(RoundTrip, TheSampleGameLoadsAsDescribedInEveryFormAndEncoding) {
    for (FileForm form : {FileForm::Plain, FileForm::SeededPlain, FileForm::Scrambled, FileForm::Protected}) {
        for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
            gamegen::GameDescription game = gamegen::SampleGame();
            game.form = form;
            game.encoding = enc;
            // Clears out the previous turn's game, so a file that Write failed to produce cannot
            // be hidden by an older one.
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(game.Write(folder));
            datadump::GameDump read = datadump::LoadDataFolder(folder);
            datadump::GameDump want = Expected(game);
            // The parts are compared separately first, so a failure points to the kind of data
            // that differs. The databases have no comparison of their own here and are left to the
            // JSON line.
            EXPECT_EQ(read.basic, want.basic);
            EXPECT_EQ(read.commonEvents, want.commonEvents);
            EXPECT_EQ(read.maps, want.maps);
            EXPECT_EQ(read.tilesets, want.tilesets);
            EXPECT_EQ(datadump::ToJson(read), datadump::ToJson(want));
        }
    }
    EXPECT_TRUE(CapturedBoxes().empty());
}

TEST_F(RoundTrip, ASmallGameTakesAFewLines) {
    gamegen::GameDescription game;
    game.basic.texts[0] = "Test";
    game.AddCommonEvent("Hello", {gamegen::ShowMessage("Hi \\v[1]")});
    MapData& map = game.AddMap("MapData/Field.mps", 4, 3);
    game.AddEvent(map, 0, "npc", 1, 1).pages[0].commands = gamegen::CommandList({gamegen::ShowMessage("Yo")});
    // Replacing the commands does not touch their count, so it is set by hand to 2: the message
    // and the closing command.
    game.maps[0].second.events[0].pages[0].commandCount = 2;
    ASSERT_TRUE(game.Write(folder));
    // The extra file goes in after Write and uses code page 932 whatever the game's own encoding
    // is. The loader lists it under its path relative to the folder, as the expected entry below
    // shows.
    gamegen::WriteFileBytes(folder + "Extra/a.common",
                            gamegen::BuildCommonImportFile(game.commonEvents, TextEncoding::CodePage932));
    datadump::GameDump read = datadump::LoadDataFolder(folder);
    datadump::GameDump want = Expected(game);
    want.commonFiles.emplace_back("Extra/a.common", game.commonEvents);
    EXPECT_EQ(datadump::ToJson(read), datadump::ToJson(want));
    // The text holds one backslash, which JSON writes as two; the four in this literal stand for
    // those two.
    EXPECT_NE(datadump::ToJson(read).find("\"Hi \\\\v[1]\""), std::string::npos);
}

using BrokenFileDeathTest = DataTest;

// A suite name ending in DeathTest makes GoogleTest run it before the ordinary suites, as its
// guide advises for tests that start child processes.
TEST_F(BrokenFileDeathTest, AOneByteChangeInACheckedFileEndsWithCode1AndABrokenCopy) {
    struct Case {
        std::string file;
        FileForm form;
    } cases[] = {
        {"BasicData/CommonEvent.dat", FileForm::Scrambled},
        {"BasicData/CommonEvent.dat", FileForm::SeededPlain},
        {"MapData/Map000.mps", FileForm::Protected},
        {"MapData/Map000.mps", FileForm::SeededPlain},
    };
    for (const Case& c : cases) {
        gamegen::GameDescription game = gamegen::SampleGame();
        game.form = c.form;
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(game.Write(folder));
        std::string path = folder + c.file;
        std::vector<uint8_t> bytes;
        // The byte is changed in the image as LoadDataImage returns it, not in the stored file,
        // and that image is then written back in its place.
        ASSERT_TRUE(LoadDataImage(path, bytes));
        // A byte inside a text: a change there leaves the structure readable.
        size_t at = c.file.ends_with(".dat") ? 40 : 30;
        bytes[at] ^= 0x01;
        gamegen::WriteFileBytes(path, bytes);
        // Occupies the first name for the broken copy. The reader must leave this one-byte file
        // alone and take .brokenx instead, which the checks after the exit confirm.
        gamegen::WriteFileBytes(path + ".broken", {1});
        bool isMap = c.file.ends_with(".mps");
        // The block runs in a child process, so its exit does not end the test, but what it does
        // to the files is visible here afterwards. If the reader returns normally, exit code 0
        // fails the expectation of 1. The text must appear on the child's stderr.
        EXPECT_EXIT(
            {
                if (isMap) {
                    MapData map;
                    LoadMapFile(map, c.file);
                } else {
                    LoadCommonEvents(c.file);
                }
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "改竄");
        EXPECT_FALSE(std::filesystem::exists(path)) << c.file;
        EXPECT_EQ(std::filesystem::file_size(path + ".broken"), 1u) << c.file;
        EXPECT_TRUE(std::filesystem::exists(path + ".brokenx")) << c.file;
    }
}

}  // namespace

namespace {

using CorruptFiles = DataTest;

// Every byte of a file of each kind set to a few values: each reader either
// reads the file or refuses it, never crashes (the sanitizers watch).
TEST_F(CorruptFiles, EveryByteChangedIsReadOrRefused) {
    gamegen::GameDescription game = gamegen::SampleGame();
    // Gives the event a name list, a string table and an integer table, so the bytes of these
    // lists are among those changed below.
    CommonEvent& e = game.commonEvents[0];
    e.nameList = {"a"};
    e.stringTables = {{"x", "y"}};
    e.intTables = {{1}};
    auto basic = gamegen::BuildBasicDataFile(game.basic, FileForm::Plain, TextEncoding::CodePage932);
    auto common = gamegen::BuildCommonEventFile(game.commonEvents, FileForm::Plain, TextEncoding::Utf8);
    auto import = gamegen::BuildCommonImportFile(game.commonEvents, TextEncoding::CodePage932);
    // Every byte changed means parsing the whole file again, so the work grows with the square of
    // the file's size. Header and layers are cut down together, since the layers must match the
    // width and height.
    MapData small = game.maps[0].second;
    small.header.width = 2;
    small.header.height = 2;
    for (TileLayer& layer : small.layers) layer.assign(2, std::vector<int32_t>(2, 7));
    auto map = gamegen::BuildMapFile(small, FileForm::Plain, TextEncoding::Utf8);
    // In the top byte of a 32-bit count, 0x7F makes a huge positive number and 0xFF a negative
    // one; 0x00 empties small counts and shortens texts.
    for (uint8_t value : {0x00, 0x7F, 0xFF}) {
        for (size_t at = 0; at < basic.size(); ++at) {
            auto copy = basic;
            copy[at] = value;
            BasicData d;
            // Each damaged copy is parsed into a fresh object holding the defaults, so nothing
            // read from the previous copy carries over.
            ConstructBasicDataDefaults(d);
            ParseBasicData(copy, d, false);
        }
        // Seed bytes stay zero: a checked file would end the program.
        for (size_t at = 0; at < common.size(); ++at) {
            if (at == 0 || at == 3 || at == 9) continue;
            auto copy = common;
            copy[at] = value;
            ParseCommonEvents(copy, "corrupt");
        }
        for (size_t at = 0; at < import.size(); ++at) {
            auto copy = import;
            copy[at] = value;
            ImportCommonEventImage(copy, 0);
        }
        for (size_t at = 0; at < map.size(); ++at) {
            if (at == 0 || at == 3 || at == 9) continue;
            auto copy = map;
            copy[at] = value;
            MapData read;
            ParseMapFile(copy, read, "corrupt.mps", "corrupt.mps");
        }
    }
}

}  // namespace
