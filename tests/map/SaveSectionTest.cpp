#include <algorithm>
#include <cstring>

#include "game/base/ErrorReport.h"
#include "tests/map/MapSupport.h"
#include "tests/support/AllocationWatch.h"

namespace {

using SaveSection = MapTest;

constexpr int16_t kCurrentVersion = 140;

SaveBuffer Written(const Game_Map& map) {
    SaveBuffer save;
    map.WriteToSave(save);
    save.position = 0;
    save.version = kCurrentVersion;
    return save;
}

// A section as an old save of the given version held it (layers present).
SaveBuffer OldSection(int16_t version, int32_t w, int32_t h, int32_t attributes, int32_t events) {
    SaveBuffer s;
    for (int32_t v : {0, 12, 16}) s.WriteInt32(v);
    if (version >= 105) {
        s.WriteInt32(w);
        s.WriteInt32(h);
        for (int32_t i = 0; i < 3 * w * h; ++i) s.WriteInt32(i);
    }
    const int names = version < 115 ? 7 : version < 138 ? 15 : 31;
    for (int i = 0; i <= names; ++i) {
        s.WriteInt32(2);
        s.WriteBytes("a", 2);
    }
    s.WriteInt32(attributes);
    for (int32_t i = 0; i < attributes; ++i) {
        if (version <= 99)
            s.WriteByte(static_cast<uint8_t>(0x80 | i));
        else
            s.WriteInt32(0x1000 + i);
    }
    s.WriteInt32(events);
    // A character record of that version: the current one cut after the
    // fields the version had.
    SaveBuffer record;
    Game_Character().WriteToSave(record);
    size_t length = kMinCharacterRecordBytes;
    for (auto [since, bytes] : {std::pair{112, 2}, {115, 16}, {120, 4}, {133, 12}})
        if (version >= since) length += static_cast<size_t>(bytes);
    if (version >= 138) length = record.bytes.size();
    for (int32_t i = 0; i < events; ++i) s.WriteBytes(record.bytes.data(), length);
    if (version >= 114)
        for (int i = 0; i < 11; ++i) s.WriteInt32(100 + i);
    s.WriteInt32(0);
    s.position = 0;
    s.version = version;
    return s;
}

// A map without area (a width or height of 0, or below) is read as stored,
// layers and all, and the map code answers it as empty: nothing on it is
// passable, no tile, tag or counter, and its frames run.
TEST_F(SaveSection, AMapWithoutAreaLoadsAndStaysSafe) {
    const int32_t sizes[][2] = {{0, 0}, {0, 3}, {4, 0}, {-2, 5}};
    for (const auto& size : sizes) {
        for (bool layersMissing : {false, true}) {
            SaveBuffer s = OldSection(138, size[0], size[1], 2, 1);
            if (layersMissing) {
                // The tile-saving switch stores -1 in place of the layers.
                s.bytes.insert(s.bytes.begin() + 20, {0xFF, 0xFF, 0xFF, 0xFF});
            }
            CurrentMap = Game_Map();
            ASSERT_TRUE(CurrentMap.RestoreFromSave(s, false)) << size[0] << "x" << size[1];
            EXPECT_FALSE(s.overrun);
            EXPECT_EQ(s.position, s.bytes.size());
            EXPECT_EQ(CurrentMap.Width(), size[0]);
            EXPECT_EQ(CurrentMap.Height(), size[1]);
            EXPECT_EQ(MapLayersMissing, layersMissing ? 1 : 0);
            for (bool loop : {false, true}) {
                CurrentMap.loopHorizontal = CurrentMap.loopVertical = loop;
                for (int32_t at : {-3, 0, 1, 7}) {
                    EXPECT_EQ(CurrentMap.TileAt(at, at, 1), 0);
                    EXPECT_FALSE(CurrentMap.IsPassable(at, at, 2, 1));
                    EXPECT_FALSE(CurrentMap.IsTilePassable(at, at));
                    EXPECT_FALSE(CurrentMap.IsCounter(at, at));
                    EXPECT_EQ(CurrentMap.TerrainTag(at, at), 0);
                }
                for (int frame = 0; frame < 3; ++frame) CurrentMap.Update();
                CurrentMap.events[0].MoveRight(true);
                CurrentMap.events[0].MoveTowardPlayer();
            }
            // Written again, it reads back the same.
            SaveBuffer again;
            CurrentMap.WriteToSave(again);
            again.position = 0;
            Game_Map back;
            ASSERT_TRUE(back.RestoreFromSave(again, false));
            EXPECT_EQ(back.Width(), size[0]);
        }
    }
    MapLayersMissing = 0;
}

// A size whose cells are few or none can still name sides that the map code
// cannot walk: the readers' caps hold for it, with layers stored or left to
// the map file, and nothing is allocated for a side without cells.
TEST_F(SaveSection, SizesWithoutAreaStayWithinTheCapsInBothForms) {
    struct Case {
        int32_t w, h;
        bool read;
    } const cases[] = {
        {0, INT32_MAX, false}, {-5, INT32_MAX, false}, {INT32_MAX, 0, false}, {10000000, 0, false},
        {INT32_MAX, -1, false}, {0, 2000000, true},     {65536, 0, true},      {65536, -5, true},
    };
    for (const Case& c : cases) {
        for (bool layersMissing : {false, true}) {
            const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) +
                                     (layersMissing ? " without layers" : " with layers");
            SaveBuffer s = OldSection(kCurrentVersion, 1, 1, 2, 1);
            // Size at 12 and 16; the one cell per layer is cut out and, for
            // the tile-saving form, -1 stands in its place.
            std::memcpy(s.bytes.data() + 12, &c.w, 4);
            std::memcpy(s.bytes.data() + 16, &c.h, 4);
            s.bytes.erase(s.bytes.begin() + 20, s.bytes.begin() + 32);
            if (layersMissing) s.bytes.insert(s.bytes.begin() + 20, {0xFF, 0xFF, 0xFF, 0xFF});
            Game_Map back;
            bool read;
            size_t bytes;
            {
                allocation_watch::Watch watch;
                read = back.RestoreFromSave(s, false);
                bytes = watch.Bytes();
            }
            EXPECT_EQ(read, c.read) << what;
            EXPECT_EQ(s.overrun, !c.read) << what;
            if (allocation_watch::Available()) {
                EXPECT_LT(bytes, size_t{4} << 20) << what;
            }
            if (!c.read) continue;
            EXPECT_EQ(s.position, s.bytes.size()) << what;
            EXPECT_EQ(back.Width(), c.w) << what;
            EXPECT_EQ(back.Height(), c.h) << what;
            for (const TileLayer& layer : back.data.layers) EXPECT_TRUE(layer.empty()) << what;
        }
    }
    MapLayersMissing = 0;
}

TEST_F(SaveSection, RoundTripsAtTheCurrentVersion) {
    MapData map = FilledMap(3, 2, 5);
    map.layers[2][2][1] = 204444;
    UseMap(std::move(map), 70);
    CurrentMap.displayX = 40;
    CurrentMap.baseImageName = "基本.png";
    CurrentMap.autotileImageNames[30] = "last.png";
    CurrentMap.chipAttributes[69] = 0x204;
    CurrentMap.events.resize(2);
    CurrentMap.events[1].x = 9;
    CurrentMap.events[1].graphicName = "hero.png";
    CurrentMap.zoom.targetZoom = 150;
    CurrentMap.reserved = {4, 5};
    SaveBuffer save = Written(CurrentMap);

    Game_Map back;
    back.events.resize(2);
    ASSERT_TRUE(back.RestoreFromSave(save, false));
    EXPECT_EQ(save.position, save.bytes.size());
    EXPECT_EQ(back.data.layers, CurrentMap.data.layers);
    EXPECT_EQ(back.displayX, 40);
    EXPECT_EQ(back.baseImageName, "基本.png");
    EXPECT_EQ(back.autotileImageNames[30], "last.png");
    EXPECT_EQ(back.chipAttributes, CurrentMap.chipAttributes);
    EXPECT_EQ(back.events[1].x, 9);
    EXPECT_EQ(back.events[1].graphicName, "hero.png");
    EXPECT_EQ(back.zoom.targetZoom, 150);
    EXPECT_EQ(back.reserved, CurrentMap.reserved);
    EXPECT_EQ(MapLayersMissing, 0);

    // The counting pass advances exactly as far as the writing pass.
    SaveBuffer counting;
    counting.counting = true;
    CurrentMap.WriteToSave(counting);
    EXPECT_EQ(counting.position, save.bytes.size());
    EXPECT_TRUE(counting.bytes.empty());
}

// Layers that lack cells (a short column, missing columns, a layer with none)
// save 0 for each, column by column, over whatever the buffer already holds.
TEST_F(SaveSection, LayersShorterThanTheMapSaveZeroesForTheMissingCells) {
    MapData map = FilledMap(3, 4, 7);
    map.layers[0][1].resize(2);
    map.layers[0][2][3] = -5;
    map.layers[1].resize(1);
    map.layers[2].clear();
    UseMap(std::move(map));

    SaveBuffer expected;
    for (int32_t v : {0, 0, 0, 3, 4}) expected.WriteInt32(v);
    for (const TileLayer& layer : CurrentMap.data.layers)
        for (size_t x = 0; x < 3; ++x)
            for (size_t y = 0; y < 4; ++y) expected.WriteInt32(x < layer.size() && y < layer[x].size() ? layer[x][y] : 0);
    const size_t tilesEnd = expected.position;

    // Written over a longer buffer of other bytes, as a save's writing pass
    // writes into a block sized by its counting pass.
    SaveBuffer save;
    save.bytes.assign(tilesEnd + 600, 0xEE);
    CurrentMap.WriteToSave(save);
    ASSERT_GE(save.position, tilesEnd);
    EXPECT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), save.bytes.begin()));
    EXPECT_EQ(save.bytes.size(), std::max<size_t>(tilesEnd + 600, save.position));

    SaveBuffer counting;
    counting.counting = true;
    CurrentMap.WriteToSave(counting);
    EXPECT_EQ(counting.position, save.position);
    EXPECT_TRUE(counting.bytes.empty());
}

TEST_F(SaveSection, OldVersions) {
    struct Case {
        int16_t version;
        int32_t attributes;
        size_t attributesAfter;
        int32_t firstAttribute;
        bool zoomRead;
    };
    for (const Case& c : {Case{99, 20, 36, 0x80, false}, Case{105, 3, 3, 0x1000, false}, Case{114, 3, 3, 0x1000, true},
                          Case{115, 3, 3, 0x1000, true}, Case{137, 48, 64, 0x1000, true},
                          Case{138, 48, 48, 0x1000, true}}) {
        CurrentMap = Game_Map();
        SaveBuffer s = OldSection(c.version, 2, 2, c.attributes, 1);
        ASSERT_TRUE(CurrentMap.RestoreFromSave(s, false)) << c.version;
        EXPECT_EQ(s.position, s.bytes.size()) << c.version;
        if (c.version >= 115) {
            ASSERT_EQ(CurrentMap.chipAttributes.size(), c.attributesAfter) << c.version;
            EXPECT_EQ(CurrentMap.chipAttributes[0], c.firstAttribute) << c.version;
            if (c.attributesAfter > static_cast<size_t>(c.attributes)) {
                EXPECT_EQ(CurrentMap.chipAttributes[16], 0);
            }
        }
        EXPECT_EQ(CurrentMap.zoom.targetX, c.zoomRead ? 100 : 0) << c.version;
    }
    // Before 115 the tileset list supplies the tileset and the attributes.
    CurrentMap = Game_Map();
    CurrentMap.tilesets[0].chipFlags.assign(5, 0x40);
    CurrentMap.data.header.tilesetNumber = 3;  // outside the list: its first entry
    SaveBuffer s = OldSection(110, 2, 2, 3, 0);
    ASSERT_TRUE(CurrentMap.RestoreFromSave(s, false));
    EXPECT_EQ(CurrentMap.chipAttributes, std::vector<int32_t>(5, 0x40));
    EXPECT_EQ(CurrentMap.autotileImageNames[6], "a");
    EXPECT_EQ(CurrentMap.autotileImageNames[7], "");
}

TEST_F(SaveSection, TileSavingSwitchLeavesLayersToTheMapFile) {
    MapData file = FilledMap(4, 3, 6);
    WriteMap("MapData/a.mps", file);
    const int32_t id = AddEntry(MapEntry{});
    CurrentMap.SetupEvents(id);
    GameScreenState.mapValue127 = 1;
    SaveBuffer save = Written(CurrentMap);
    GameScreenState.mapValue127 = 0;

    // The map file was resized since the save.
    WriteMap("MapData/a.mps", FilledMap(5, 6, 8));
    Game_Map back;
    ASSERT_TRUE(back.RestoreFromSave(save, true));
    EXPECT_EQ(MapLayersMissing, 1);
    EXPECT_EQ(back.data.layers[0], TileLayer(4, std::vector<int32_t>(3, 0)));
    back.ReloadTileLayers(back.mapId);
    EXPECT_EQ(back.Width(), 5);
    EXPECT_EQ(back.Height(), 6);
    EXPECT_EQ(back.TileAt(9, 11, 0), 40);
}

TEST_F(SaveSection, MoreSavedEventsThanTheMapHas) {
    WriteMap("MapData/a.mps", FilledMap(2, 2));
    const int32_t id = AddEntry(MapEntry{});
    SaveBuffer s = OldSection(140, 2, 2, 1, 3);
    // The map ID the section names.
    s.bytes[0] = static_cast<uint8_t>(id);
    Game_Map back;
    ASSERT_TRUE(back.RestoreFromSave(s, true));
    EXPECT_EQ(back.events.size(), 3u);
}

TEST_F(SaveSection, FewerMapEventsWarnOnlyWhenSettingUp) {
    const std::string warning =
        "【警告】エディットにより、これから表示しようとしているマップのイベント数が、セーブ時より少なくなっています！\n"
        "安全のため、この後、マップを再移動するなどして、マップの再読み込みを行ってください。\n"
        "このままイベントを起動させると、IDズレや強制終了エラーが発生する可能性があります";
    MapData map = FilledMap(2, 2);
    map.events.resize(1);
    WriteMap("MapData/a.mps", map);
    const int32_t id = AddEntry(MapEntry{});
    const struct {
        bool setUp;
        int32_t saved;
        bool warns;
    } cases[] = {{true, 3, true}, {false, 3, false}, {true, 1, false}, {true, 0, false}};
    // The system's own Japanese text; the log lies in the current folder.
    const int32_t language = MessageLanguage;
    MessageLanguage = 0;
    const std::filesystem::path log = std::filesystem::current_path() / "Game_ErrorLog.txt";
    for (const auto& c : cases) {
        RestartFlag = false;
        LastErrorText.clear();
        std::filesystem::remove(log);
        SaveBuffer s = OldSection(140, 2, 2, 1, c.saved);
        s.bytes[0] = static_cast<uint8_t>(id);
        Game_Map back;
        ASSERT_TRUE(back.RestoreFromSave(s, c.setUp)) << c.setUp << " " << c.saved;
        EXPECT_EQ(back.events.size(), c.setUp ? std::max<size_t>(1, c.saved) : size_t(c.saved));
        EXPECT_EQ(LastErrorText, c.warns ? warning : "") << c.setUp << " " << c.saved;
        EXPECT_EQ(std::filesystem::exists(log), c.warns);
    }
    MessageLanguage = language;
    std::filesystem::remove(log);
    LastErrorText.clear();
}

TEST_F(SaveSection, DamagedSectionsFailBeforeAllocating) {
    struct Case {
        const char* what;
        int32_t w, h, next;
    };
    for (const Case& c : {Case{"zero width", 0, 3, 0}, Case{"layers past the end", 1000, 1000, 0},
                          Case{"missing layers too large", 100000, 100000, -1}, Case{"negative height", 4, -2, 0},
                          // Each column is a list of its own: a map file of these
                          // sizes is refused, so is its save.
                          Case{"missing layers too wide", 2097152, 1, -1},
                          Case{"missing layers above the map file's cells", 4096, 4096, -1}}) {
        SaveBuffer s;
        for (int32_t v : {0, 0, 0, c.w, c.h, c.next}) s.WriteInt32(v);
        s.position = 0;
        s.version = kCurrentVersion;
        Game_Map back;
        EXPECT_FALSE(back.RestoreFromSave(s, false)) << c.what;
        EXPECT_TRUE(s.overrun) << c.what;
    }
    for (int32_t count : {-1, 1 << 30}) {
        SaveBuffer s = OldSection(kCurrentVersion, 1, 1, 0, 0);
        // Patch the event count (after ids, size, layers, 32 names and the attribute count).
        const size_t at = 4 * 5 + 4 * 3 + 32 * 6 + 4;
        std::memcpy(s.bytes.data() + at, &count, 4);
        Game_Map back;
        EXPECT_FALSE(back.RestoreFromSave(s, false)) << count;
        EXPECT_TRUE(s.overrun);
    }
    // Cut anywhere: false and the overrun flag, never a crash.
    SaveBuffer whole = OldSection(kCurrentVersion, 2, 2, 4, 2);
    for (size_t n = 0; n < whole.bytes.size(); n += 7) {
        SaveBuffer cut = whole;
        cut.bytes.resize(n);
        Game_Map back;
        EXPECT_FALSE(back.RestoreFromSave(cut, false)) << n;
        EXPECT_TRUE(cut.overrun) << n;
    }
}

}  // namespace
