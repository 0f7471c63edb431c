/*
 * Checks how a map entry turns into running map state: loop flags, far view, events, parallel
 * common events, and sound. The tests write a map file, store an entry in the map database and
 * pass its id to CurrentMap.SetupEvents, or put the id in mapId before StartMapSound. The outcome
 * is read from globals such as GameScreenState, GameSystemState and GameSoundManager, so a value
 * left by one set-up is still there for the next. The sound tests also compare the requests
 * collected through SoundRequestLog.
 */
#include "game/interpreter/Game_Variables.h"
#include "tests/map/MapSupport.h"

namespace {

using MapSetup = MapTest;

TEST_F(MapSetup, LoopItem) {
    WriteMap("MapData/a.mps", FilledMap(5, 5));
    struct Case {
        int32_t loop;
        bool x, y;
    };
    // The cases share one CurrentMap, so their order matters: 2 after 1 shows that the horizontal
    // flag is taken back, and 4 after 3 that an unlisted value clears both flags instead of
    // leaving them.
    for (const Case& c : {Case{0, false, false}, Case{1, true, false}, Case{2, false, true}, Case{3, true, true},
                          Case{4, false, false}}) {
        MapEntry e;
        e.loop = c.loop;
        int32_t id = AddEntry(e);
        CurrentMap.SetupEvents(id);
        EXPECT_EQ(CurrentMap.loopHorizontal, c.x) << c.loop;
        EXPECT_EQ(CurrentMap.loopVertical, c.y) << c.loop;
    }
}

TEST_F(MapSetup, FarViewItems) {
    WriteMap("MapData/a.mps", FilledMap(5, 5));
    // Seeded so that a numbered far view can be seen to leave the image name alone.
    GameScreenState.farViewImage = "kept";
    MapEntry number;
    number.farView = 5;
    CurrentMap.SetupEvents(AddEntry(number));
    EXPECT_EQ(GameScreenState.farViewGraph, 5);
    EXPECT_EQ(GameScreenState.farViewImage, "kept");

    MapEntry text;
    // -3 hands over to the text, which is read line by line: image name, horizontal scroll,
    // vertical scroll, value.
    text.farView = -3;
    text.farViewText = "sky\r\n1\r\n2\r\n3\r\n";
    CurrentMap.SetupEvents(AddEntry(text));
    EXPECT_EQ(GameScreenState.farViewImage, "sky");
    EXPECT_TRUE(GameScreenState.farViewImageReload);
    EXPECT_EQ(GameScreenState.farViewScrollX, 1);
    EXPECT_EQ(GameScreenState.farViewScrollY, 2);
    EXPECT_EQ(GameScreenState.farViewValue, 3);

    // The numbers take a sign, as the same text written by an event does:
    // a sky that drifts left and moves against the map.
    MapEntry signed_;
    signed_.farView = -3;
    // Unlike the text above, this one has no line break at its end, so the last number must also
    // be read when the text simply stops.
    signed_.farViewText = "sky\r\n-2\r\n0\r\n-1";
    CurrentMap.SetupEvents(AddEntry(signed_));
    EXPECT_EQ(GameScreenState.farViewScrollX, -2);
    EXPECT_EQ(GameScreenState.farViewScrollY, 0);
    EXPECT_EQ(GameScreenState.farViewValue, -1);

    MapEntry empty;
    empty.farView = -3;
    // The texts above raised this flag. It is lowered here so that the last check shows whether an
    // entry without text asks for a reload.
    GameScreenState.farViewImageReload = false;
    CurrentMap.SetupEvents(AddEntry(empty));
    EXPECT_EQ(GameScreenState.farViewGraph, -1);
    EXPECT_EQ(GameScreenState.farViewImage, "");
    EXPECT_FALSE(GameScreenState.farViewImageReload);
}

TEST_F(MapSetup, EventsNamesTilesetAndParallelCommonEvents) {
    MapData map = FilledMap(6, 4);
    map.header.tilesetNumber = 9;  // outside the list: its first entry
    MapEventData a, b;
    a.id = 0;
    a.name = "twin";
    b.id = 1;
    b.name = "twin";
    map.events = {a, b};
    WriteMap("MapData/a.mps", map);
    WriteMap("MapData/b.mps", FilledMap(3, 3));
    // The odd count of 40 marks this tileset: finding 40 chip attributes after set-up proves that
    // tileset number 9 fell back to entry 0.
    CurrentMap.tilesets[0].chipFlags.assign(40, 0x80);
    CommonEventTable.resize(3);
    CommonEventTable[1].startByte = 0x12;  // parallel while variable >= 0
    CommonEventTable[2].startByte = 0x03;
    GameVariables = std::make_unique<Game_Variables>(nullptr);

    const int32_t first = AddEntry(MapEntry{});
    MapEntry second;
    second.file = "MapData/b.mps";
    const int32_t other = AddEntry(second);
    CurrentMap.SetupEvents(first);
    ASSERT_EQ(CurrentMap.events.size(), 2u);
    // Both events carry the same name; the index holds 1, which is the position as well as the id
    // of the second.
    EXPECT_EQ(CurrentMap.eventNameIndex.at("twin"), 1);  // the later one wins
    EXPECT_EQ(CurrentMap.chipAttributes.size(), 40u);
    EXPECT_EQ(CurrentMap.initialChipAttributes, CurrentMap.chipAttributes);
    // Common event 0, whose start byte the test leaves alone, is not listed. List position 0
    // therefore stands for common event 1: positions and common event numbers are not
    // interchangeable.
    ASSERT_EQ(CurrentMap.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(CurrentMap.parallelCommonEvents[0].index, 1);
    EXPECT_EQ(CurrentMap.scrollStepX, 4);

    // A mark on the running interpreter. If the next set-up rebuilt the list, the line would no
    // longer be 7.
    CurrentMap.parallelCommonEvents[0].interpreter->currentLine = 7;
    CurrentMap.SetupEvents(other);  // the list is kept across maps
    ASSERT_EQ(CurrentMap.parallelCommonEvents.size(), 2u);
    EXPECT_EQ(CurrentMap.parallelCommonEvents[0].interpreter->currentLine, 7);
    // Width 3 belongs to b.mps, so the list survived a real change of map and not a set-up that
    // did nothing.
    EXPECT_EQ(CurrentMap.Width(), 3);

    Game_Map copy = CurrentMap;  // copies are whole: interpreters too
    // Different addresses mean separate interpreters; with a shared one, running the copy would
    // move the original along too.
    EXPECT_NE(copy.parallelCommonEvents[0].interpreter.get(), CurrentMap.parallelCommonEvents[0].interpreter.get());

    // Clear drops the list that a change of map keeps, and mapId goes to -1 for no map.
    CurrentMap.Clear();
    EXPECT_TRUE(CurrentMap.parallelCommonEvents.empty());
    EXPECT_EQ(CurrentMap.mapId, -1);
    GameVariables.reset();
}

TEST_F(MapSetup, MissingOrRefusedMapFileEndsTheGame) {
    // One name is missing inside the data folder, one climbs out of it and one is absolute; they
    // end the same way.
    for (const char* file : {"MapData/none.mps", "../outside.mps", "/abs.mps"}) {
        // Set back on each pass, since the previous file left -1 here and the check would then
        // pass on the old value.
        GameSystemState.sceneState = 1;
        MapEntry e;
        e.file = file;
        CurrentMap.SetupEvents(AddEntry(e));
        EXPECT_EQ(GameSystemState.sceneState, -1) << file;
    }
}

TEST_F(MapSetup, StartMapSound) {
    std::vector<std::string> calls;
    // The log is a plain pointer to a local vector, so it must go back to null before the test
    // returns and the vector is destroyed.
    SoundRequestLog = &calls;
    WriteMap("MapData/a.mps", FilledMap(2, 2));
    MapEntry e;
    e.bgm = -3;
    e.bgmName = "BGM/Field.ogg";
    e.bgs = 4;
    // StartMapSound finds its entry through mapId, so no SetupEvents call is needed here.
    CurrentMap.mapId = AddEntry(e);
    GameScreenState.bgmMasterVolume = 50;
    CurrentMap.StartMapSound();
    // No sound types here: the by-name slot is entry 0.
    EXPECT_EQ(calls, (std::vector<std::string>{"PlayByName 0 5 0 100 100 0 BGM/Field.ogg", "Play 0 0 5 0 -1",
                                               "Play 1 4 5 0 -1"}));
    // The map's volume at once: no fade, the master volume applied.
    EXPECT_EQ(GameSoundManager.bgmVolume, 50);
    EXPECT_EQ(GameSoundManager.bgmFadeLeft, 0);
    EXPECT_EQ(GameSoundManager.bgmFadeTotal, 1);

    calls.clear();
    e.bgmName = "INITIALIZE";  // answers -10: no Play of a slot follows
    // The stored row does not follow later changes to e, so a new entry is added and mapId moved
    // to it.
    CurrentMap.mapId = AddEntry(e);
    CurrentMap.StartMapSound();
    EXPECT_EQ(calls, (std::vector<std::string>{"PlayByName 0 5 0 100 100 0 INITIALIZE", "Play 1 4 5 0 -1"}));
    SoundRequestLog = nullptr;
}

// Entries that start nothing still take the channel back to the map's
// remembered volume from one an event set: below -1 other than -3, and -3
// where the map type lacks the name item.
TEST_F(MapSetup, StartMapSoundRestoresTheMapVolumeForEveryEntry) {
    std::vector<std::string> calls;
    SoundRequestLog = &calls;
    WriteMap("MapData/a.mps", FilledMap(2, 2));
    struct Case {
        const char* what;
        int32_t items, bgm, bgs;
    } cases[] = {
        {"-2 and -5", 8, -2, -5},
        {"-3 without the name items", 5, -3, -3},
        {"-3 without the sound name item only", 6, -1, -3},
    };
    for (const Case& c : cases) {
        SystemDatabase = Database();
        // The order of the items matters, because a case keeps only the first c.items of them. 1
        // is a number item, 2 a text item.
        const std::vector<std::pair<std::string, int>> items = {{"file", 2}, {"bgm", 1},     {"bgs", 1},
                                                                {"loop", 1}, {"far", 1},     {"bgmName", 2},
                                                                {"bgsName", 2}, {"farText", 2}};
        gamegen::AddDatabaseType(SystemDatabase, "maps", {items.begin(), items.begin() + c.items});
        std::vector<int32_t> numbers = {c.bgm, c.bgs, 0, -1};
        std::vector<std::string> texts = {"MapData/a.mps", "BGM/Field.ogg", "BGS/Wind.ogg", ""};
        // The row must match the shortened type. With 6 items that is min(5, 4) = 4 numbers and
        // max(2, 1) = 2 texts, the file and the BGM name; with 5 items, 4 numbers and only the
        // file.
        numbers.resize(static_cast<size_t>(std::min(c.items - 1, 4)));
        texts.resize(static_cast<size_t>(std::max(c.items - 4, 1)));
        CurrentMap.mapId = gamegen::AddDatabaseRow(SystemDatabase, 0, "", numbers, texts);
        GameScreenState.bgmMasterVolume = 50;
        GameScreenState.bgsMasterVolume = 100;
        GameSystemState.bgmEntryVolume = 80;
        GameSystemState.bgsEntryVolume = 60;
        // An event turned both channels down on the old map.
        GameSoundManager.SetVolumeAtOnce(0, 10);
        GameSoundManager.SetVolumeAtOnce(1, 10);
        // Leaves in the log only what StartMapSound itself asks for.
        calls.clear();
        CurrentMap.StartMapSound();
        // Entry volume times master volume: 80 * 50 / 100 = 40 for BGM and 60 * 100 / 100 = 60 for
        // BGS, not the 10 set above.
        EXPECT_EQ(GameSoundManager.bgmVolume, 40) << c.what;
        EXPECT_EQ(GameSoundManager.bgsVolume, 60) << c.what;
        // rfind from position 0 can only match at the start, so npos means that the request is not
        // a PlayByName.
        for (const std::string& call : calls) EXPECT_EQ(call.rfind("PlayByName", 0), std::string::npos) << c.what;
    }
    SoundRequestLog = nullptr;
}

}  // namespace
