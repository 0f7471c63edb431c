#include "game/interpreter/Game_Variables.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/EventLocation.h"
#include "game/map/Game_Map.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/base/ErrorReport.h"
#include "game/base/Random.h"
#include "game/texts/MessageTable.h"

std::unique_ptr<Game_Variables> GameVariables;

namespace {

constexpr const char* kError = "<<ERROR>>";

template <typename T>
bool InRange(int32_t i, const std::vector<T>& list) {
    return i >= 0 && static_cast<size_t>(i) < list.size();
}

// A database cell ID: the database, type, data and item.
struct Cell {
    Database* database = nullptr;
    int32_t type = 0;
    int32_t data = 0;
    int32_t item = 0;
    bool variable = false;  // the variable database range
};

bool DecodeCell(int32_t id, Database* variableDatabase, Cell& cell) {
    int32_t base;
    if (id >= 1000000000 && id <= 1099999999) {
        base = 1000000000;
        cell.database = &UserDatabase;
    } else if (id >= 1100000000 && id <= 1199999999) {
        base = 1100000000;
        cell.database = variableDatabase != nullptr ? variableDatabase : &VariableDatabase;
        cell.variable = true;
    } else if (id >= 1300000000 && id <= 1399999999) {
        base = 1300000000;
        cell.database = &SystemDatabase;
    } else {
        return false;
    }
    cell.type = (id - base) / 1000000;
    cell.data = (id % 1000000) / 100;
    cell.item = id % 100;
    return true;
}

// Grows a type that has no row data yet (reporting a missing type).
void GrowToData(const Cell& cell) {
    if (cell.database->GetDataCount(cell.type) <= cell.data) cell.database->EnsureDatabaseType(cell.type, cell.data + 1);
}

bool HasItem(const Cell& cell) {
    return InRange(cell.type, cell.database->types) &&
           InRange(cell.data, cell.database->types[static_cast<size_t>(cell.type)].entries) &&
           InRange(cell.item, cell.database->types[static_cast<size_t>(cell.type)].itemKinds);
}

const char* NumberIntoStringMessage(const Database& db) {
    switch (db.kind) {
    case 0: return "ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    case 2: return "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    default: return "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました";
    }
}

const char* StringIntoNumberMessage(const Database& db) {
    switch (db.kind) {
    case 0: return "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    case 2: return "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    default: return "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました";
    }
}

bool IsCommonSelfString(int32_t s) { return s >= 5 && s <= 9; }

// Characters named by the field ranges.
int32_t CurrentMapId() { return CurrentMap.mapId; }

Game_Character* FindMapEventCharacter(int32_t id) { return CurrentMap.EventById(id); }

// A save's map holds its events' records without the map's data: each
// record carries its own ID.
Game_Character* FindSavedMapEventCharacter(int32_t id, Game_Map& map) {
    for (Game_Event& e : map.events)
        if (e.id == id) return &e;
    return nullptr;
}

// 0 the player, 1-5 the followers.
Game_Character* FindPartyCharacter(int32_t member, Game_Player& party = GamePlayer) {
    if (member == 0) return &party;
    if (member >= 1 && static_cast<size_t>(member) <= party.followers.size())
        return &party.followers[static_cast<size_t>(member - 1)];
    return nullptr;
}

// Field 4 is the character's height: the pixels by which it is drawn higher,
// which a route's lift command sets and the character query reads as its
// height. Field 5 is the first page byte, the graphic's height byte. Reading
// both fields as that one byte would leave field 4 nothing of its own, and an
// author who writes a height expects the character to rise on the screen and
// to read back what a route lifted it by.
int32_t ReadCharacterField(const Game_Character* c, int32_t field) {
    if (c == nullptr) return 0;
    switch (field) {
    case 0: return c->x / 2;
    case 1: return c->y / 2;
    case 2: return c->x;
    case 3: return c->y;
    case 4: return c->lift;
    case 5: return c->heightByte.empty() ? 0 : c->heightByte[0];
    case 6: return c->facing;
    case 7: return c->pixelOffsetX;
    case 8: return c->pixelOffsetY;
    default: return 0;
    }
}

// Directions 1-9. Without eight directions an odd value becomes down (map
// events) or down / up (the party); with them only 5 becomes down.
int16_t WrittenDirection(const Game_Character& c, int32_t value, bool party) {
    int32_t d = value < 1 ? 1 : value > 9 ? 9 : value;
    if (c.eightDirections) return static_cast<int16_t>(d == 5 ? 2 : d);
    if (d % 2 == 0) return static_cast<int16_t>(d);
    return static_cast<int16_t>(party && d >= 7 ? 8 : 2);
}

// The pixel distance from the current offset to value, held to int32.
int32_t SlideDistance(int32_t value, int32_t offset) {
    int64_t d = static_cast<int64_t>(value) - offset;
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : static_cast<int32_t>(d);
}

void WriteCharacterField(Game_Character* c, int32_t field, int32_t value, bool party) {
    if (c == nullptr) return;
    switch (field) {
    case 0: c->x = static_cast<int32_t>(2LL * value); break;
    case 1: c->y = static_cast<int32_t>(2LL * value); break;
    case 2: c->x = value; break;
    case 3: c->y = value; break;
    case 4: c->lift = value; break;
    case 5:
        // A character without page bytes has no place for it.
        if (c->heightByte.empty()) break;
        c->heightByte[0] = static_cast<uint8_t>(value & 0xFF);
        if (party) c->storedPageByte = c->heightByte[0];
        break;
    case 6: c->facing = WrittenDirection(*c, value, party); break;
    case 7: c->SlideByPixels(SlideDistance(value, c->pixelOffsetX), 0); break;
    case 8: c->SlideByPixels(0, SlideDistance(value, c->pixelOffsetY)); break;
    default: break;
    }
}

// A field written into a save's character: what the save keeps of it. The
// position, height, facing and graphic go into the save; a pixel slide is a
// move that the running map's passage decides, and the page bytes are not
// kept with the character (the player's page byte is system value 36), so a
// save takes neither.
void WriteSavedCharacterField(Game_Character* c, int32_t field, int32_t value, bool party) {
    if (c == nullptr) return;
    switch (field) {
    case 0: case 1: case 2: case 3: case 4: case 6: WriteCharacterField(c, field, value, party); break;
    default: break;
    }
}

// The character a write of a field ID (9100000-9189999) reaches: in a save's
// store the save's own map event or party member, else the running game's.
Game_Character* WrittenCharacter(int32_t id, Game_Map* savedMap, Game_Player* savedParty) {
    if (id <= 9179999) {
        const int32_t event = (id - 9100000) / 10;
        return savedMap != nullptr ? FindSavedMapEventCharacter(event, *savedMap) : FindMapEventCharacter(event);
    }
    const int32_t member = (id - 9180000) / 10;
    return savedParty != nullptr ? FindPartyCharacter(member, *savedParty) : FindPartyCharacter(member);
}

// The graphic file name (field 9).
std::string CharacterGraphicName(const Game_Character* c) { return c->graphicName; }

void SetCharacterGraphicName(Game_Character* c, const std::string& name) {
    c->SetGraphic(name);
    // Every sprite loads its graphic again at the next frame, also when the
    // name stayed the same.
    GameSystemState.spriteReloadRequest = 1;
}

}  // namespace

Game_Variables::Game_Variables(ScreenState* screen) : screenState(screen) { Reset(); }

void Game_Variables::Reset() {
    mapContext = -1;
    mapSelfVariables.clear();
    variableSets.assign(10, {});
    stringVariables.clear();
    commonSelfNumbers.assign(CommonEventTable.size(), std::vector<int32_t>(100, 0));
    commonSelfStrings.assign(CommonEventTable.size(), std::vector<std::string>(5));
    // Types 14-23 of the variable database size the ten sets; a missing or
    // empty type leaves its set empty.
    if (VariableDatabase.types.size() < 16) return;
    for (int32_t k = 0; k < 10; ++k) {
        int32_t count = VariableDatabase.GetDataCount(14 + k);
        if (count > 0) variableSets[static_cast<size_t>(k)].assign(static_cast<size_t>(count), 0);
    }
}

int32_t Game_Variables::CurrentMapContext() {
    int32_t map = mapContext;
    mapContext = -1;
    return map >= 0 ? map : CurrentMapId();
}

int32_t Game_Variables::GetVariable(int32_t id, Database* variableDatabase) {
    int32_t map = CurrentMapContext();
    if (id < 1000000) return id;
    if (id <= 1499999) {
        int32_t e = (id % 100000) / 10, s = id % 10;
        if (!InRange(map, mapSelfVariables)) return 0;
        return mapSelfVariables[static_cast<size_t>(map)].Get(static_cast<size_t>(e), static_cast<size_t>(s));
    }
    if (id <= 1599999) {
        ShowErrorMessage(GetMessageText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                         FormatCurrentEventLocation(), "");
        return 0;
    }
    if (id <= 1999999) return 0;
    if (id <= 2999999) {
        const int32_t k = (id - 2000000) / 100000, i = id % 100000;
        if (!InRange(k, variableSets)) return 0;
        const auto& set = variableSets[static_cast<size_t>(k)];
        return InRange(i, set) ? set[static_cast<size_t>(i)] : 0;
    }
    if (id <= 3999999) {
        ShowErrorMessage(FormatMessageText("「変数」呼び出し時の呼び出しIDが不適切です => ID %d", id), FormatCurrentEventLocation(),
                         "");
        return -1;
    }
    if (id <= 7999999) return 0;
    if (id <= 8999999) return static_cast<int32_t>(Random(0, 0) % static_cast<uint32_t>(id - 8000000 + 1));
    if (id <= 9099999) return GetSystemValue(id - 9000000);
    if (id <= 9179999) return ReadCharacterField(FindMapEventCharacter((id - 9100000) / 10), id % 10);
    if (id <= 9189999) {
        int32_t m = (id - 9180000) / 10;
        Game_Character* member = FindPartyCharacter(m);
        return member != nullptr ? ReadCharacterField(member, id % 10) : -1;
    }
    if (id >= 15000000 && id <= 15999999) {
        int32_t c = (id % 1000000) / 100, s = id % 100;
        if (IsCommonSelfString(s) || !InRange(c, commonSelfNumbers)) return 0;
        const auto& numbers = commonSelfNumbers[static_cast<size_t>(c)];
        return InRange(s, numbers) ? numbers[static_cast<size_t>(s)] : 0;
    }
    Cell cell;
    if (!DecodeCell(id, variableDatabase, cell)) return 0;
    if (cell.variable && variableDatabase == nullptr) GrowToData(cell);
    return GetDatabaseNumber(*cell.database, cell.type, cell.data, cell.item);
}

std::string Game_Variables::GetStringVariable(int32_t id, Database* variableDatabase) {
    CurrentMapContext();
    if (id >= 1500000 && id <= 1599999) {
        ShowErrorMessage(GetMessageText("読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"),
                         FormatCurrentEventLocation(), "");
        return kError;
    }
    if (id >= 3000000 && id <= 3999999) {
        // Read through the constant view: a read makes no place.
        const StringVariableList& texts = stringVariables;
        return texts[static_cast<size_t>(id - 3000000)];
    }
    if (id >= 9100000 && id <= 9189999) {
        if (id % 10 != 9) return kError;
        Game_Character* character = id <= 9179999 ? FindMapEventCharacter((id - 9100000) / 10)
                                                  : FindPartyCharacter((id - 9180000) / 10);
        return character != nullptr ? CharacterGraphicName(character) : kError;
    }
    if (id >= 9900000 && id <= 9999999) return GetSystemString(id - 9900000);
    if (id >= 15000000 && id <= 15999999) {
        int32_t c = (id % 1000000) / 100, s = id % 100;
        if (!IsCommonSelfString(s)) return kError;
        if (!InRange(c, commonSelfStrings)) return {};
        const auto& strings = commonSelfStrings[static_cast<size_t>(c)];
        return InRange(s - 5, strings) ? strings[static_cast<size_t>(s - 5)] : std::string();
    }
    Cell cell;
    if (!DecodeCell(id, variableDatabase, cell)) return kError;
    if (cell.variable && variableDatabase == nullptr) GrowToData(cell);
    return GetDatabaseString(*cell.database, cell.type, cell.data, cell.item);
}

void Game_Variables::SetVariable(int32_t id, int32_t value, Database* variableDatabase) {
    int32_t map = CurrentMapContext();
    if (id >= 1000000 && id <= 1499999) {
        // No map loaded and none given: there is no place to write.
        if (map < 0) return;
        size_t e = static_cast<size_t>((id % 100000) / 10), s = static_cast<size_t>(id % 10);
        if (mapSelfVariables.size() <= static_cast<size_t>(map)) mapSelfVariables.resize(static_cast<size_t>(map) + 1);
        mapSelfVariables[static_cast<size_t>(map)].Set(e, s, value);
        return;
    }
    if (id >= 2000000 && id <= 2999999) {
        int32_t k = (id - 2000000) / 100000, i = id % 100000;
        if (InRange(k, variableSets) && InRange(i, variableSets[static_cast<size_t>(k)])) {
            variableSets[static_cast<size_t>(k)][static_cast<size_t>(i)] = value;
            return;
        }
        std::string message =
            k == 0 ? FormatMessageText("エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを%d個に増やしてください", i + 1)
                   : FormatMessageText("エラー：以下の変数の保存領域が確保されていません、予備変数%dのサイズを%d個に増やしてください", k,
                            i + 1);
        ShowErrorMessage(FormatCurrentEventLocation(), message, std::to_string(id));
        return;
    }
    if (id >= 9000000 && id <= 9099999) {
        SetSystemValue(id - 9000000, value);
        return;
    }
    if (id >= 9100000 && id <= 9189999) {
        Game_Character* character = WrittenCharacter(id, savedMap, savedParty);
        const bool party = id >= 9180000;
        if (SavesStore())
            WriteSavedCharacterField(character, id % 10, value, party);
        else
            WriteCharacterField(character, id % 10, value, party);
        // The player's character byte is also kept in the screen state
        // (system value 36), which a save carries and a load gives back.
        if (id == 9180005 && screenState != nullptr) screenState->WriteStoredValue(36, value);
        return;
    }
    if (id >= 15000000 && id <= 15999999) {
        int32_t c = (id % 1000000) / 100, s = id % 100;
        if (IsCommonSelfString(s)) {
            ShowErrorMessage(GetMessageText("整数をコモンセルフの文字列域に代入しようとしました"),
                             FormatCurrentEventLocation(), std::to_string(id));
            return;
        }
        if (InRange(c, commonSelfNumbers) && InRange(s, commonSelfNumbers[static_cast<size_t>(c)]))
            commonSelfNumbers[static_cast<size_t>(c)][static_cast<size_t>(s)] = value;
        return;
    }
    Cell cell;
    if (DecodeCell(id, variableDatabase, cell)) {
        if (!cell.variable && SavesStore()) return;  // a save holds no user or system database
        GrowToData(cell);
        if (!InRange(cell.type, cell.database->types)) return;  // reported by the growth
        if (int32_t* place = cell.database->GetNumberCellAddress(cell.type, cell.data, cell.item)) {
            *place = value;
            return;
        }
        ShowErrorMessage(GetMessageText(NumberIntoStringMessage(*cell.database)), FormatCurrentEventLocation(),
                         FormatMessageText("格納先 %d", id));
        return;
    }
    if ((id >= 1200000000 && id <= 1299999999) || id >= 1400000000) {
        ShowErrorMessage(FormatMessageText("格納先 %d 代入値 %d  変数処理:エラー、代入できません", id, value),
                         FormatCurrentEventLocation(), "");
    }
}

void Game_Variables::SetStringVariable(int32_t id, const std::string& text, Database* variableDatabase) {
    CurrentMapContext();
    if (id >= 1500000 && id <= 1599999) {
        ShowErrorMessage(GetMessageText("格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"),
                         FormatCurrentEventLocation(), "");
        return;
    }
    if (id >= 15000000 && id <= 15999999) {
        int32_t c = (id % 1000000) / 100, s = id % 100;
        if (!IsCommonSelfString(s)) {
            ShowErrorMessage(GetMessageText("文字列をコモンセルフの整数域に代入しようとしました"),
                             FormatCurrentEventLocation(), FormatMessageText("格納先 %d", id));
            return;
        }
        if (commonSelfStrings.size() <= static_cast<size_t>(c))
            commonSelfStrings.resize(static_cast<size_t>(c) + 1, std::vector<std::string>(5));
        auto& strings = commonSelfStrings[static_cast<size_t>(c)];
        if (strings.size() < 5) strings.resize(5);
        strings[static_cast<size_t>(s - 5)] = text;
        return;
    }
    if (id >= 3000000 && id <= 3999999) {
        // Writing a place lengthens the list to it.
        stringVariables[static_cast<size_t>(id - 3000000)] = text;
        return;
    }
    if (id >= 9900000 && id <= 9999999) {
        SetSystemString(id - 9900000, text);
        return;
    }
    if (id >= 9100000 && id <= 9189999) {
        if (id % 10 != 9) return;
        Game_Character* character = WrittenCharacter(id, savedMap, savedParty);
        if (character == nullptr) return;
        // A save's own character takes the name alone: the running game's
        // sprites are not asked to load again.
        if (SavesStore())
            character->SetGraphic(text);
        else
            SetCharacterGraphicName(character, text);
        return;
    }
    Cell cell;
    if (DecodeCell(id, variableDatabase, cell)) {
        if (!cell.variable && SavesStore()) return;  // a save holds no user or system database
        GrowToData(cell);
        if (!InRange(cell.type, cell.database->types)) return;  // reported by the growth
        if (HasItem(cell) && cell.database->SetStringItem(cell.type, cell.data, cell.item, text)) return;
        ShowErrorMessage(GetMessageText(StringIntoNumberMessage(*cell.database)), FormatCurrentEventLocation(),
                         FormatMessageText("格納先 %d", id));
        return;
    }
    ShowErrorMessage(
        FormatMessageText("格納先 %d 代入値「%s」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました", id, text.c_str()),
        FormatCurrentEventLocation(), "");
}

int32_t* Game_Variables::ResolveAddress(int32_t id, int32_t commonIndex) {
    if (id >= 2000000 && id <= 2999999) {
        const int32_t k = (id - 2000000) / 100000, i = id % 100000;
        if (!InRange(k, variableSets)) return nullptr;
        auto& set = variableSets[static_cast<size_t>(k)];
        return InRange(i, set) ? &set[static_cast<size_t>(i)] : nullptr;
    }
    if (id >= 1600000 && id <= 1600099) {
        int32_t s = id % 100;
        if (commonIndex < 0 || IsCommonSelfString(s) || !InRange(commonIndex, commonSelfNumbers)) return nullptr;
        auto& numbers = commonSelfNumbers[static_cast<size_t>(commonIndex)];
        return InRange(s, numbers) ? &numbers[static_cast<size_t>(s)] : nullptr;
    }
    Cell cell;
    if (!DecodeCell(id, nullptr, cell)) return nullptr;
    return cell.database->GetNumberCellAddress(cell.type, cell.data, cell.item);
}

int32_t ReadOwnCharacterField(const Game_Character& c, int32_t field) { return ReadCharacterField(&c, field); }

void WriteOwnCharacterField(Game_Character& c, int32_t field, int32_t value) {
    const bool party = c.isPlayer || c.isFollower;
    WriteCharacterField(&c, field, value, party);
    // As a write of 9180005: the player's character byte is kept with the screen state too.
    if (c.isPlayer && field == 5) GameScreenState.WriteStoredValue(36, value);
}

bool IsNumericVariableId(int32_t id) {
    if (id >= 1600005 && id <= 1600009) return false;
    if (id >= 3000000 && id <= 3999999) return false;
    if (id >= 15000000 && id <= 15999999) return !IsCommonSelfString(id % 100);
    if (id >= 9100000 && id <= 9199999) return id % 10 != 9;
    if (id >= 9900000 && id <= 9999999) return false;
    Cell cell;
    if (!DecodeCell(id, nullptr, cell)) return true;
    const Database& db = *cell.database;
    if (!InRange(cell.type, db.types)) return false;
    const auto& kinds = db.types[static_cast<size_t>(cell.type)].itemKinds;
    if (!InRange(cell.item, kinds)) return false;
    int32_t kind = kinds[static_cast<size_t>(cell.item)];
    return kind >= 1000 && kind <= 1999;
}
