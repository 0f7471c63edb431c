// The variable store: every value an event command can name by a variable ID,
// its own variables and the routing of the other IDs to their owners.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/interpreter/MapSelfVariables.h"
#include "game/interpreter/StringVariableList.h"

class Database;
struct Game_Map;
struct Game_Player;
struct SaveBuffer;
struct ScreenState;

class Game_Variables {
public:
    // Empty areas, the screen state, then Reset.
    explicit Game_Variables(ScreenState* screen = nullptr);

    // Empties every area and sizes the variable sets and the common-event
    // self areas from the variable database and the common-event table.
    void Reset();

    // Reads and writes by variable ID. variableDatabase, when given, replaces
    // the game's variable database for the 1100000000 range (no growth on
    // reads then). Each access uses mapContext once and clears it.
    int32_t GetVariable(int32_t id, Database* variableDatabase = nullptr);
    std::string GetStringVariable(int32_t id, Database* variableDatabase = nullptr);
    void SetVariable(int32_t id, int32_t value, Database* variableDatabase = nullptr);
    void SetStringVariable(int32_t id, const std::string& text, Database* variableDatabase = nullptr);

    // The storage of a number that the ID names for good (normal and reserve
    // variables, this common event's self numbers 1600000-1600099 of common
    // event commonIndex, number cells of the databases); nullptr otherwise.
    int32_t* ResolveAddress(int32_t id, int32_t commonIndex);

    // System values (9000000 + index) and system strings (9900000 + index).
    int32_t GetSystemValue(int32_t index);
    void SetSystemValue(int32_t index, int32_t value);
    std::string GetSystemString(int32_t index);
    void SetSystemString(int32_t index, const std::string& text);

    // Rewrites the common events' commands into their fast forms
    // (FastForms.cpp).
    void PrepareCommonEventCache();

    // The variable-store section of a save: the random seed given, then the
    // five areas (game/save/VariableSave.cpp, on the save floor).
    bool WriteVariableStoreToSave(SaveBuffer& save, uint32_t seed) const;
    // Reads the section into this store, which is fresh from its reset. The
    // seed read goes to the game's generator when restoreSeed is set, and to
    // seedOut when given. False when a read passed the end (the buffer's
    // overrun flag is raised) or a count was refused.
    bool ReadVariableStoreFromSave(SaveBuffer& save, bool restoreSeed, uint32_t* seedOut = nullptr);

    ScreenState* screenState = nullptr;
    // Set for a save's store: the save's own map and party, which writes of
    // the character fields reach; the running game's store has neither and
    // reaches the running map and party. A save's store never changes the
    // running game: the user and system databases, which no save holds, are
    // left alone, and reads of these fields give the running game's values.
    Game_Map* savedMap = nullptr;
    Game_Player* savedParty = nullptr;
    // The map whose self variables the 1000000 range names, for the next
    // access only; -1 (or any negative value) uses the current map.
    int32_t mapContext = -1;
    // [map][event][slot] self variables 0-9 of map events, grown on write.
    std::vector<MapSelfVariables> mapSelfVariables;
    // Set 0 the normal variables, sets 1-9 the reserve variables: ten after
    // a reset, as many as a save held after a read of one.
    std::vector<std::vector<int32_t>> variableSets = std::vector<std::vector<int32_t>>(10);
    // String variables 3000000-3999999, by place.
    StringVariableList stringVariables;
    // Per common event: 100 numbers (entries 5-9 unused) and 5 strings.
    // Inner lists keep their storage when the outer list grows.
    std::vector<std::vector<int32_t>> commonSelfNumbers;
    std::vector<std::vector<std::string>> commonSelfStrings;

private:
    int32_t CurrentMapContext();
    bool SavesStore() const { return savedMap != nullptr || savedParty != nullptr; }
};

// The live store, replaced by a new one at start-up and whenever the game
// state is reset or restored.
extern std::unique_ptr<Game_Variables> GameVariables;

// Whether a variable ID names an integer place rather than a text.
bool IsNumericVariableId(int32_t id);

// Whether an ID is the "this character's information" form (9190000-9199999):
// field ID mod 10 of the event or character that runs.
inline bool IsThisFieldForm(int32_t id) { return id >= 9190000 && id <= 9199999; }

// Field 0-9 of a character as the information IDs (9100000 + 10 x event + field,
// 9180000 + 10 x member + field) read and write it, taken on the character
// itself: a route's "this character" names its runner whatever its ID.
int32_t ReadOwnCharacterField(const struct Game_Character& c, int32_t field);
void WriteOwnCharacterField(struct Game_Character& c, int32_t field, int32_t value);

// Number of slots of the system values (0-143) and strings (0-67).
inline constexpr int32_t kSystemValueCount = 144;
inline constexpr int32_t kSystemStringCount = 68;
