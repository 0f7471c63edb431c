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
    if (!utf8 && d.basic.numberSettings[15] >= 10000) d.basic.numberSettings[15] = 229;
    d.commonEvents = game.commonEvents;
    d.maps = game.maps;
    return d;
}

using RoundTrip = DataTest;

TEST_F(RoundTrip, TheSampleGameLoadsAsDescribedInEveryFormAndEncoding) {
    for (FileForm form : {FileForm::Plain, FileForm::SeededPlain, FileForm::Scrambled, FileForm::Protected}) {
        for (TextEncoding enc : {TextEncoding::Utf8, TextEncoding::CodePage932}) {
            gamegen::GameDescription game = gamegen::SampleGame();
            game.form = form;
            game.encoding = enc;
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(game.Write(folder));
            datadump::GameDump read = datadump::LoadDataFolder(folder);
            datadump::GameDump want = Expected(game);
            EXPECT_EQ(read.basic, want.basic);
            EXPECT_EQ(read.commonEvents, want.commonEvents);
            EXPECT_EQ(read.maps, want.maps);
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
    game.maps[0].second.events[0].pages[0].commandCount = 2;
    ASSERT_TRUE(game.Write(folder));
    gamegen::WriteFileBytes(folder + "Extra/a.common",
                            gamegen::BuildCommonImportFile(game.commonEvents, TextEncoding::CodePage932));
    datadump::GameDump read = datadump::LoadDataFolder(folder);
    datadump::GameDump want = Expected(game);
    want.commonFiles.emplace_back("Extra/a.common", game.commonEvents);
    EXPECT_EQ(datadump::ToJson(read), datadump::ToJson(want));
    EXPECT_NE(datadump::ToJson(read).find("\"Hi \\\\v[1]\""), std::string::npos);
}

using BrokenFileDeathTest = DataTest;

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
        ASSERT_TRUE(LoadDataImage(path, bytes));
        // A byte inside a text: a change there leaves the structure readable.
        size_t at = c.file.ends_with(".dat") ? 40 : 30;
        bytes[at] ^= 0x01;
        gamegen::WriteFileBytes(path, bytes);
        gamegen::WriteFileBytes(path + ".broken", {1});
        bool isMap = c.file.ends_with(".mps");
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
