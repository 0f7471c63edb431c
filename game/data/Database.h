// The databases: tables of number and string cells (user, variable and
// system database), their cell reads with error messages and the names of
// types, rows and items.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SaveBuffer;

// One row: one number per number item and one string per string item.
struct DatabaseData {
    std::vector<int32_t> numbers;
    std::vector<std::string> strings{1};

    // Appends the row to a save: numberItems numbers, then stringItems texts
    // (length with the NUL, bytes, NUL); a shorter row is lengthened first.
    void WriteToSave(SaveBuffer& save, size_t numberItems, size_t stringItems);

    bool operator==(const DatabaseData&) const = default;
};

// One table. Item kinds 1000-1999 are number items (stored at kind - 1000),
// 2000-2999 string items (stored at kind - 2000); other kinds store nothing.
struct DatabaseType {
    std::vector<int32_t> itemKinds{2000};
    std::vector<DatabaseData> entries{1};
    int32_t recordMarker = -2;
    int32_t dataNameMode = 0;

    // Appends the type to a save in the marked layout (marker -2, which the
    // type takes on).
    void WriteToSave(SaveBuffer& save);

    bool operator==(const DatabaseType&) const = default;
};

// The names and item descriptions of one type.
struct DatabaseTypeInfo {
    std::string name;
    std::string memo;
    std::vector<std::string> dataNames{1};
    std::vector<std::string> itemNames{1};
    std::vector<uint8_t> itemSettingBytes = std::vector<uint8_t>(100);
    std::vector<std::string> itemTexts{1};
    std::vector<std::vector<std::string>> itemTextLists{1};
    std::vector<std::vector<int32_t>> itemNumberLists{1};
    std::vector<int32_t> itemDefaultNumbers{0};

    bool operator==(const DatabaseTypeInfo&) const = default;
};

class Database {
public:
    Database() = default;
    Database(const Database&) = default;
    Database& operator=(const Database&) = default;
    // A move takes every field and leaves the source empty.
    Database(Database&& other) noexcept { *this = std::move(other); }
    Database& operator=(Database&& other) noexcept;

    int32_t kind = 1;  // 0 user, 1 variable, 2 system
    Database* linkedSystem = nullptr;
    Database* linkedUser = nullptr;
    Database* linkedVariable = nullptr;
    std::vector<DatabaseType> types;
    std::vector<DatabaseTypeInfo> typeInfos;
    int8_t keyByte = 0;

    // Entries of the type; -1 for a missing type or one without entries.
    int32_t GetDataCount(int32_t type) const;
    // Items of an existing type.
    int32_t GetItemCount(int32_t type) const;
    // The storage of a number cell, or nullptr when the cell does not exist
    // or is not a number item.
    int32_t* GetNumberCellAddress(int32_t type, int32_t data, int32_t item);
    // Stores text into a string item; false (nothing changed) for any other
    // kind. The cell's type, data and item must exist.
    bool SetStringItem(int32_t type, int32_t data, int32_t item, const std::string& text);
    // Sets the number of entries of an existing type (a negative count is 0)
    // and reshapes every entry to the type's items; appended entries get the
    // items' default numbers. A missing type is reported and nothing changes.
    void EnsureDatabaseType(int32_t type, int32_t count);
    // Resets one entry: numbers to the items' defaults, strings empty. A
    // missing type and a negative data number are reported.
    void InitialiseDatabaseData(int32_t type, int32_t data);
    // Inserts count default entries (and empty names) before position,
    // growing the type to position first; false for negative arguments, a
    // missing type or more than 10000 entries (nothing changes then).
    bool InsertDatabaseData(int32_t type, int32_t position, int32_t count);
    // Grows a type's items to count items of the given kind classes (1
    // number, 2 string), renumbers the kinds in item order and gives every
    // entry storage for the new items (defaults, or empty strings).
    void ExtendDatabaseTypeItems(int32_t type, const std::vector<int32_t>& kindClasses, int32_t count,
                                 const std::vector<int32_t>& defaults);
    // Releases everything the database holds.
    void Clear();
};

// Move-assigns source into target, leaving source empty.
void MoveDatabase(Database& target, Database& source);

// The three databases of the game.
extern Database SystemDatabase;
extern Database UserDatabase;
extern Database VariableDatabase;

// Name to number maps of one database: types, and per type rows and items.
struct DatabaseNames {
    std::map<std::string, int32_t> types;
    std::vector<std::map<std::string, int32_t>> data;
    std::vector<std::map<std::string, int32_t>> items;
};
// Slot 0 the variable database, 1 the system database, 2 the user database.
extern DatabaseNames DatabaseNameIndex[3];

// Links the three databases to each other and rebuilds DatabaseNameIndex;
// among equal names the smallest number wins.
void BuildDatabaseNameIndex();
// Corrects one type's row-name map after delta rows were inserted (delta > 0)
// or removed (delta < 0) at position; names of removed rows map to -1.
void ShiftDatabaseDataNameIndex(int32_t slot, int32_t type, int32_t position, int32_t delta);

// Set to 1 when a cell read reports a reference outside the database.
extern int32_t DatabaseReadErrorFlag;

// The label of a database in messages ("ユーザDB", "可変DB", "システムDB").
std::string DatabaseLabel(const Database& database);
// A number cell; out-of-range references are reported and give 0 (or the
// item's default number for a missing entry).
int32_t GetDatabaseNumber(const Database& database, int32_t type, int32_t data, int32_t item);
// A string cell; "<<ERROR>>" for a reference outside the database or a cell
// that is not a string item. copy, when given, receives the value on success.
std::string GetDatabaseString(const Database& database, int32_t type, int32_t data, int32_t item,
                              std::string* copy = nullptr);
std::string GetDatabaseTypeName(const Database& database, int32_t type);
// The name of a row by the type's data-name mode; callers pass depth 0.
std::string GetDatabaseDataName(const Database& database, int32_t type, int32_t data, int32_t depth);
std::string GetDatabaseItemName(const Database& database, int32_t type, int32_t item);
