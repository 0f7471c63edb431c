#include <gtest/gtest.h>

#include <cstdint>

#include "VariablesFixture.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/SystemState.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/interpreter/StringVariableList.h"

namespace {

// These tests read the messages in their Japanese source form.
const bool kJapaneseMessages = [] {
    MessageLanguage = 0;
    return true;
}();

using StoreTest = VariablesFixture;

TEST_F(StoreTest, ResetSizesSetsFromVariableDatabaseTypes) {
    EXPECT_EQ(store().variableSets[0].size(), 100u);
    EXPECT_EQ(store().variableSets[1].size(), 20u);
    // Type 16 (set 2) has no entries and sets 3 to 9 have no type: they stay empty.
    for (size_t k = 2; k < 10; ++k) EXPECT_TRUE(store().variableSets[k].empty()) << k;
    EXPECT_EQ(store().commonSelfNumbers.size(), CommonEventTable.size());
    EXPECT_EQ(store().commonSelfNumbers[3].size(), 100u);
    EXPECT_EQ(store().commonSelfStrings[3].size(), 5u);

    // With 15 types or fewer every set stays empty.
    VariableDatabase.types.resize(15);
    Game_Variables small;
    for (const auto& set : small.variableSets) EXPECT_TRUE(set.empty());
}

TEST_F(StoreTest, NormalVariableBeyondItsSetIsRefusedWithTheSizeMessage) {
    store().SetVariable(2000150, 7);
    EXPECT_NE(LastErrorText.find("通常変数のサイズを151個に"), std::string::npos) << LastErrorText;
    EXPECT_NE(LastErrorText.find("\n2000150"), std::string::npos);
    EXPECT_EQ(store().variableSets[0].size(), 100u);
    EXPECT_EQ(store().GetVariable(2000150), 0);

    LastErrorText.clear();
    store().SetVariable(2100025, 1);  // reserve set 1 has 20 entries
    EXPECT_NE(LastErrorText.find("予備変数1のサイズを26個に"), std::string::npos) << LastErrorText;

    store().SetVariable(2000099, 42);
    store().SetVariable(2100019, 43);
    EXPECT_EQ(store().GetVariable(2000099), 42);
    EXPECT_EQ(store().GetVariable(2100019), 43);
}

TEST_F(StoreTest, MapSelfVariablesWrapAndGrowOnWrite) {
    CurrentMap.mapId = 3;
    EXPECT_EQ(store().GetVariable(1000123), 0);  // event 12 slot 3 never written
    EXPECT_TRUE(store().mapSelfVariables.empty());
    store().SetVariable(1000005, 9);
    EXPECT_EQ(store().GetVariable(1200005), 9);  // the same slot
    EXPECT_EQ(store().GetVariable(1400005), 9);
    store().SetVariable(1000123, 4);
    EXPECT_EQ(store().GetVariable(1000123), 4);
    ASSERT_EQ(store().mapSelfVariables.size(), 4u);
    EXPECT_EQ(store().mapSelfVariables[3][12].size(), 4u);

    // The map context names another map for one access only.
    store().mapContext = 5;
    EXPECT_EQ(store().GetVariable(1000005), 0);
    EXPECT_EQ(store().GetVariable(1000005), 9);
    store().mapContext = 5;
    store().SetVariable(1000005, 1);
    EXPECT_EQ(store().GetVariable(1000005), 9);

    // Without a loaded map and without a context there is nowhere to write.
    CurrentMap.mapId = -1;
    store().SetVariable(1000007, 1);
    EXPECT_EQ(store().GetVariable(1000007), 0);
}

TEST_F(StoreTest, RandomRangeAndLiterals) {
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(store().GetVariable(8000000), 0);
        int32_t v = store().GetVariable(8000010);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
    }
    EXPECT_EQ(store().GetVariable(999999), 999999);
    EXPECT_EQ(store().GetVariable(-5), -5);
    EXPECT_EQ(store().GetVariable(5000000), 0);
}

TEST_F(StoreTest, StringVariablesReadAsNumbersAreRefused) {
    store().SetStringVariable(3000002, "two");
    EXPECT_EQ(store().stringVariables.size(), 3u);
    EXPECT_EQ(store().GetStringVariable(3000002), "two");
    EXPECT_EQ(store().GetStringVariable(3000001), "");
    EXPECT_EQ(store().GetStringVariable(3000900), "");
    LastErrorText.clear();
    EXPECT_EQ(store().GetVariable(3000002), -1);
    EXPECT_NE(LastErrorText.find("呼び出しIDが不適切です => ID 3000002"), std::string::npos) << LastErrorText;
    // A number written to a string variable is dropped without a message.
    LastErrorText.clear();
    store().SetVariable(3000002, 5);
    EXPECT_EQ(LastErrorText, "");
    EXPECT_EQ(store().GetStringVariable(3000002), "two");
}

// The string list against a plain list of texts under the same steps: writes
// near its end and far past it, reads, shortening, lengthening and clearing a
// tail. Length, order and every place must agree after each step.
TEST(StringVariableListTest, KeepsWhatAPlainListKeeps) {
    struct Step {
        char op;  // w write, r resize, c clear from, a assign
        size_t index;
        const char* text;
    };
    const Step steps[] = {{'w', 2, "two"},      {'w', 900000, "far"}, {'w', 5, "five"},    {'w', 600, "mid"},
                          {'w', 899999, "next"}, {'w', 3, ""},         {'r', 900001, ""},    {'w', 700, "row"},
                          {'c', 4, ""},          {'w', 999999, "top"}, {'r', 601, ""},       {'w', 800000, "again"},
                          {'r', 0, ""},          {'w', 1000, "x"},     {'a', 10, "kept"},    {'w', 500000, "y"},
                          {'c', 11, ""},         {'w', 0, "zero"},     {'a', 300000, ""},    {'w', 299999, "last"}};
    StringVariableList list;
    std::vector<std::string> plain;
    for (size_t n = 0; n < sizeof steps / sizeof steps[0]; ++n) {
        const Step& step = steps[n];
        switch (step.op) {
        case 'w':
            if (plain.size() <= step.index) plain.resize(step.index + 1);
            plain[step.index] = step.text;
            list[step.index] = step.text;
            break;
        case 'r':
            plain.resize(step.index);
            list.resize(step.index);
            break;
        case 'c':
            for (size_t i = step.index; i < plain.size(); ++i) plain[i].clear();
            list.ClearFrom(step.index);
            break;
        default:
            plain.assign(step.index, step.text);
            list.assign(step.index, step.text);
            break;
        }
        ASSERT_EQ(list.size(), plain.size()) << n;
        ASSERT_TRUE(list == plain) << n;
        const StringVariableList& view = list;
        for (size_t i : {size_t{0}, size_t{2}, size_t{5}, size_t{600}, size_t{899999}, size_t{999999}})
            EXPECT_EQ(view[i], i < plain.size() ? plain[i] : std::string()) << n << " " << i;
    }
}

// A write far up the range makes the list that long and a save holds each
// place, as when every place below was written empty; the save reads back
// into an equal list.
TEST_F(StoreTest, AStringVariableFarUpSavesEveryPlaceBelowIt) {
    store().SetStringVariable(3000001, "one");
    store().SetStringVariable(3200000, "top");
    EXPECT_EQ(store().stringVariables.size(), 200001u);
    EXPECT_EQ(store().GetStringVariable(3200000), "top");
    EXPECT_EQ(store().GetStringVariable(3100000), "");
    EXPECT_EQ(store().GetStringVariable(3999999), "");
    EXPECT_EQ(store().stringVariables.size(), 200001u);  // a read makes no place

    Game_Variables dense;
    for (int32_t id = 3000000; id <= 3200000; ++id)
        dense.SetStringVariable(id, id == 3000001 ? "one" : id == 3200000 ? "top" : "");
    SaveBuffer far, every;
    ASSERT_TRUE(store().WriteVariableStoreToSave(far, 7));
    ASSERT_TRUE(dense.WriteVariableStoreToSave(every, 7));
    EXPECT_TRUE(far.bytes == every.bytes);

    far.position = 0;
    Game_Variables back;
    ASSERT_TRUE(back.ReadVariableStoreFromSave(far, false));
    EXPECT_TRUE(back.stringVariables == store().stringVariables);
    EXPECT_EQ(back.GetStringVariable(3200000), "top");
}

TEST_F(StoreTest, CommonSelfVariablesSplitIntoNumbersAndStrings) {
    store().SetStringVariable(15000305, "self");
    EXPECT_EQ(store().commonSelfStrings[3][0], "self");
    EXPECT_EQ(store().GetStringVariable(15000305), "self");
    EXPECT_EQ(store().GetVariable(15000305), 0);

    LastErrorText.clear();
    store().SetVariable(15000305, 1);
    EXPECT_NE(LastErrorText.find("整数をコモンセルフの文字列域に"), std::string::npos) << LastErrorText;
    EXPECT_NE(LastErrorText.find("\n15000305"), std::string::npos);

    LastErrorText.clear();
    store().SetStringVariable(15000304, "x");
    EXPECT_NE(LastErrorText.find("文字列をコモンセルフの整数域に"), std::string::npos) << LastErrorText;

    store().SetVariable(15000399, 77);
    EXPECT_EQ(store().GetVariable(15000399), 77);
    // Beyond the table: numbers are dropped, strings grow the list.
    store().SetVariable(15009901, 5);
    EXPECT_EQ(store().GetVariable(15009901), 0);
    store().SetStringVariable(15009909, "far");
    EXPECT_EQ(store().commonSelfStrings.size(), 100u);
    EXPECT_EQ(store().GetStringVariable(15009909), "far");
    EXPECT_EQ(store().GetStringVariable(15009809), "");
}

TEST_F(StoreTest, RefusedRangesShowTheirMessages) {
    struct Case {
        const char* what;
        void (*run)(Game_Variables&);
        const char* expected;
    };
    const Case cases[] = {
        {"number write to an unassignable range", [](Game_Variables& s) { s.SetVariable(1250000000, 3); },
         "格納先 1250000000 代入値 3  変数処理:エラー、代入できません"},
        {"number write above the databases", [](Game_Variables& s) { s.SetVariable(1400000000, 4); },
         "格納先 1400000000 代入値 4"},
        {"old common self read", [](Game_Variables& s) { EXPECT_EQ(s.GetVariable(1500001), 0); },
         "[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"old common self string read", [](Game_Variables& s) { EXPECT_EQ(s.GetStringVariable(1500001), "<<ERROR>>"); },
         "[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"old common self string write", [](Game_Variables& s) { s.SetStringVariable(1500001, "a"); },
         "[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"},
        {"string to a number place", [](Game_Variables& s) { s.SetStringVariable(2000001, "t"); },
         "格納先 2000001 代入値「t」  文字列操作"},
    };
    for (const Case& c : cases) {
        LastErrorText.clear();
        c.run(store());
        EXPECT_NE(LastErrorText.find(c.expected), std::string::npos) << c.what << ": " << LastErrorText;
    }
    // Quiet drops.
    LastErrorText.clear();
    for (int32_t id : {5, 1600000, 1999999, 5000000, 8000005, 9195000, 16000000, 999999999})
        store().SetVariable(id, 1);
    EXPECT_EQ(LastErrorText, "");
    EXPECT_EQ(store().GetStringVariable(2000001), "<<ERROR>>");
    EXPECT_EQ(store().GetStringVariable(12), "<<ERROR>>");
}

TEST_F(StoreTest, VariableDatabaseReadGrowsTheType) {
    // Type 2 of the variable database has 10 rows; reading row 20 grows it to 21.
    int32_t id = 1100000000 + 2 * 1000000 + 20 * 100;
    EXPECT_EQ(store().GetVariable(id), 55);  // the item's default
    EXPECT_EQ(VariableDatabase.GetDataCount(2), 21);
    EXPECT_EQ(DatabaseReadErrorFlag, 0);

    // A replacement database is read as it stands.
    Database snapshot = VariableDatabase;
    int32_t far = 1100000000 + 2 * 1000000 + 30 * 100;
    store().GetVariable(far, &snapshot);
    EXPECT_EQ(snapshot.GetDataCount(2), 21);
    EXPECT_EQ(DatabaseReadErrorFlag, 1);  // reported by the cell read
    DatabaseReadErrorFlag = 0;

    store().SetVariable(far, 8, &snapshot);
    EXPECT_EQ(snapshot.GetDataCount(2), 31);
    EXPECT_EQ(store().GetVariable(far, &snapshot), 8);
    EXPECT_EQ(VariableDatabase.GetDataCount(2), 21);
}

TEST_F(StoreTest, DatabaseCellsByKind) {
    int32_t number = 1000000000 + 0 * 1000000 + 1 * 100 + 0;  // user type 0, data 1, item 0 (number)
    int32_t text = number + 1;                                 // item 1 (string)
    store().SetVariable(number, 12);
    EXPECT_EQ(store().GetVariable(number), 12);
    store().SetStringVariable(text, "name");
    EXPECT_EQ(store().GetStringVariable(text), "name");

    LastErrorText.clear();
    store().SetVariable(text, 1);
    EXPECT_NE(LastErrorText.find("ユーザDBの「変数」を格納すべき場所に「文字列変数」"), std::string::npos) << LastErrorText;
    EXPECT_NE(LastErrorText.find("格納先 1000000101"), std::string::npos);
    LastErrorText.clear();
    store().SetStringVariable(1300000000 + 100, "x");  // system type 0, data 1, item 0 (number)
    EXPECT_NE(LastErrorText.find("システムDBの「変数」を格納すべき場所に「文字列」"), std::string::npos) << LastErrorText;
    // An item beyond the type's items touches nothing.
    LastErrorText.clear();
    store().SetStringVariable(number + 50, "x");
    EXPECT_NE(LastErrorText.find("ユーザDBの「変数」を格納すべき場所に「文字列」"), std::string::npos);
    // A missing type is reported by the growth and nothing is written.
    size_t types = UserDatabase.types.size();
    store().SetVariable(1000000000 + 90 * 1000000, 1);
    EXPECT_EQ(UserDatabase.types.size(), types);
}

TEST_F(StoreTest, NumericIds) {
    struct Case {
        int32_t id;
        bool numeric;
    };
    const Case cases[] = {
        {-7, true},          {0, true},           {1600004, true},      {1600005, false},    {1600009, false},
        {1600105, true},     {2000000, true},     {3000000, false},     {3999999, false},    {15000305, false},
        {15000310, true},    {9100009, false},    {9190009, false},     {9100008, true},     {9900001, false},
        {5000000, true},     {1000000100, true},  {1000000101, false},  {1000000102, false}, {1099000000, false},
        {1102000000, true},   {1102000001, false},  {1300000100, true},  {1250000000, true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsNumericVariableId(c.id), c.numeric) << c.id;
}

TEST_F(StoreTest, ResolvedAddressesAreTheStorage) {
    int32_t* normal = store().ResolveAddress(2000010, -1);
    ASSERT_NE(normal, nullptr);
    *normal = 31;
    EXPECT_EQ(store().GetVariable(2000010), 31);
    EXPECT_EQ(store().ResolveAddress(2000100, -1), nullptr);

    int32_t* self = store().ResolveAddress(1600012, 4);
    ASSERT_NE(self, nullptr);
    *self = 6;
    EXPECT_EQ(store().GetVariable(15000412), 6);
    EXPECT_EQ(store().ResolveAddress(1600005, 4), nullptr);
    EXPECT_EQ(store().ResolveAddress(1600012, -1), nullptr);
    EXPECT_EQ(store().ResolveAddress(1600112, 4), nullptr);
    EXPECT_EQ(store().ResolveAddress(15000412, 4), nullptr);
    EXPECT_EQ(store().ResolveAddress(1600012, 999), nullptr);

    int32_t* cell = store().ResolveAddress(1000000100, -1);
    ASSERT_NE(cell, nullptr);
    *cell = 19;
    EXPECT_EQ(store().GetVariable(1000000100), 19);
    EXPECT_EQ(store().ResolveAddress(1000000101, -1), nullptr);
    EXPECT_EQ(store().ResolveAddress(3000000, -1), nullptr);
}

TEST_F(StoreTest, CharacterFields) {
    MapData data;
    MapEventData e;
    e.id = 7;
    e.x = 10;
    e.y = 5;
    // The page bytes reach the character when its page is set up.
    e.pages[0].pageBytes = {0x21, 1, 1};
    data.events = {e};
    CurrentMap.data = data;
    CurrentMap.mapId = 3;
    CurrentMap.SetupLoadedMap();
    Game_Event& event = *CurrentMap.EventById(7);
    // Half tiles (the set-up placed the event by whole tiles).
    event.x = 10;
    event.y = 5;
    ASSERT_EQ(event.activePage, 0);
    event.pixelOffsetX = 3;
    event.lift = 12;  // the height, apart from the page bytes
    event.graphicName = "Chara.png";
    GamePlayer.x = 9;
    GamePlayer.y = -3;
    GamePlayer.followers[4].x = 6;

    struct Read {
        int32_t id, expected;
    };
    const Read reads[] = {
        {9100070, 5},  {9100071, 2},  {9100072, 10}, {9100073, 5}, {9100074, 12},  // event 7
        {9100075, 33}, {9100076, 2},  {9100077, 3},  {9100078, 0}, {9100079, 0},   //
        {9180000, 4},  {9180001, -1}, {9180002, 9},  {9180003, -3}, {9180005, 0},  // the player
        {9180052, 6},                                                               // follower 5
        {9100080, 0},  {9180060, -1},                                               // none
    };
    for (const Read& r : reads) EXPECT_EQ(store().GetVariable(r.id), r.expected) << r.id;
    EXPECT_EQ(store().GetStringVariable(9100079), "Chara.png");
    EXPECT_EQ(store().GetStringVariable(9100071), "<<ERROR>>");
    EXPECT_EQ(store().GetStringVariable(9100089), "<<ERROR>>");
    EXPECT_EQ(store().GetStringVariable(9180069), "<<ERROR>>");

    struct Write {
        int32_t id, value, read, expected;
    };
    const Write writes[] = {
        {9100070, 3, 9100072, 6},          {9100073, 11, 9100071, 5},      {9100074, -2, 9100074, -2},
        {9100075, 0x1FF, 9100075, 0xFF},   {9100077, -5, 9100077, 11},     {9100078, 7, 9100078, 7},
        // Slides keep the offset inside half a tile (16 pixels at tile size 32):
        // -5 is one half tile left and 11 pixels; the far slide stops at the edge.
        {9100077, INT32_MIN, 9100077, 0},
        {9100076, 8, 9100076, 8},          {9100076, 7, 9100076, 2},       {9100076, 12, 9100076, 2},
        {9100076, -4, 9100076, 2},         {9100076, 4, 9100076, 4},       {9180006, 1, 9180006, 2},
        {9180006, 5, 9180006, 2},          {9180006, 7, 9180006, 8},       {9180006, 9, 9180006, 8},
        {9180006, 6, 9180006, 6},          {9180005, 9, 9180005, 9},
    };
    for (const Write& w : writes) {
        store().SetVariable(w.id, w.value);
        EXPECT_EQ(store().GetVariable(w.read), w.expected) << w.id << " " << w.value;
    }
    // With eight directions only 5 is turned down.
    event.eightDirections = true;
    store().SetVariable(9100076, 7);
    EXPECT_EQ(event.facing, 7);
    store().SetVariable(9100076, 5);
    EXPECT_EQ(event.facing, 2);
    // The party keeps its own copy of the first page byte.
    store().SetVariable(9180015, 0x102);
    EXPECT_EQ(store().GetVariable(9180015), 2);
    EXPECT_EQ(GamePlayer.followers[0].storedPageByte, 2);

    // Field 9 takes texts: the graphic, and the sprites reload.
    GameSystemState.spriteReloadRequest = 0;
    store().SetStringVariable(9180009, "Hero.png");
    EXPECT_EQ(GamePlayer.graphicName, "Hero.png");
    EXPECT_EQ(GameSystemState.spriteReloadRequest, 1);
    store().SetStringVariable(9100074, "ignored");
    EXPECT_EQ(event.heightByte[0], 0xFF);

    // Writes to missing characters are dropped.
    store().SetVariable(9100080, 1);
    store().SetVariable(9180060, 1);
    store().SetStringVariable(9180069, "x");
}

}  // namespace
