/*
 * Keeps the three game databases and gives checked access to their cells. The kind of an item says
 * which vector of a row holds its value and at which index. The global cell reads go through
 * CheckCell, which reports a bad reference and sets DatabaseReadErrorFlag; the members that return
 * a cell pointer or store a string fail silently. Functions that resize a type have to keep rows,
 * item kinds and names in step. Row names may come from other types or linked databases, so
 * BuildDatabaseNameIndex sets the links before it collects names.
 */
#include "game/data/Database.h"

#include <algorithm>
#include <cstdio>

#include "Source/Library/Main/DxNoCoverage.h"
#include "game/base/ErrorReport.h"
#include "game/texts/MessageTable.h"

// CheckCell sets this to 1 and nothing in this file sets it back, so it stays raised through later
// reads that succeed.
int32_t DatabaseReadErrorFlag = 0;
Database SystemDatabase;
Database UserDatabase;
Database VariableDatabase;
DatabaseNames DatabaseNameIndex[3];

namespace {

// The running event's location, so that a report says where it happened.
std::string Location() { return FormatCurrentEventLocation(); }

bool InRange(int32_t i, size_t count) { return i >= 0 && static_cast<size_t>(i) < count; }

// Checks a cell reference and reports one outside the database. The result
// is the missing part: 0 none, 1 type, 2 data, 3 item.
int CheckCell(const Database& db, int32_t type, int32_t data, int32_t item) {
    // The order type, data, item matters: each step indexes with the number that the step before
    // has checked. With several bad numbers only the first is reported.
    if (!InRange(type, db.types.size())) {
        ShowErrorMessage(FormatMessageText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています", DatabaseLabel(db).c_str(), type),
                         Location(), "");
        DatabaseReadErrorFlag = 1;
        return 1;
    }
    const DatabaseType& t = db.types[static_cast<size_t>(type)];
    if (!InRange(data, t.entries.size())) {
        ShowErrorMessage(FormatMessageText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています",
                                DatabaseLabel(db).c_str(), type, data),
                         Location(), "");
        DatabaseReadErrorFlag = 1;
        return 2;
    }
    if (!InRange(item, t.itemKinds.size())) {
        ShowErrorMessage(GetMessageText("エラー：存在しない内容番号を読みに行っています"),
                         FormatMessageText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)", DatabaseLabel(db).c_str(), type, data,
                                item, static_cast<int>(t.itemKinds.size())),
                         Location());
        DatabaseReadErrorFlag = 1;
        return 3;
    }
    return 0;
}

const char* NoData() { return GetMessageText("×NoData"); }

// Gives every entry numberItems numbers and stringItems strings (new ones 0
// and empty). Mostly they have them already: a pass over thousands of
// entries that tells the fuzzer nothing, so it stays out of its coverage.
DX_NO_COVERAGE void ReshapeEntries(std::vector<DatabaseData>& entries, size_t numberItems, size_t stringItems) {
    for (DatabaseData& d : entries) {
        d.numbers.resize(numberItems);
        d.strings.resize(stringItems);
    }
}

}  // namespace

int32_t Database::GetDataCount(int32_t type) const {
    if (!InRange(type, types.size()) || types[static_cast<size_t>(type)].entries.empty()) return -1;
    return static_cast<int32_t>(types[static_cast<size_t>(type)].entries.size());
}

int32_t Database::GetItemCount(int32_t type) const {
    if (!InRange(type, types.size())) return 0;
    return static_cast<int32_t>(types[static_cast<size_t>(type)].itemKinds.size());
}

// The kind gives the storage index: an item of kind 1002 lives in numbers[2], wherever the item
// stands in the row. The pointer leads straight into the vector, so it must not be kept across a
// resize of the entries or of that row.
int32_t* Database::GetNumberCellAddress(int32_t type, int32_t data, int32_t item) {
    if (!InRange(type, types.size())) return nullptr;
    DatabaseType& t = types[static_cast<size_t>(type)];
    if (!InRange(data, t.entries.size()) || !InRange(item, t.itemKinds.size())) return nullptr;
    int32_t kind = t.itemKinds[static_cast<size_t>(item)];
    if (kind < 1000 || kind > 1999) return nullptr;
    std::vector<int32_t>& numbers = t.entries[static_cast<size_t>(data)].numbers;
    // An item kind that points past the entry's numbers has no storage.
    if (!InRange(kind - 1000, numbers.size())) return nullptr;
    return &numbers[static_cast<size_t>(kind - 1000)];
}

bool Database::SetStringItem(int32_t type, int32_t data, int32_t item, const std::string& text) {
    if (!InRange(type, types.size())) return false;
    DatabaseType& t = types[static_cast<size_t>(type)];
    if (!InRange(data, t.entries.size()) || !InRange(item, t.itemKinds.size())) return false;
    int32_t kind = t.itemKinds[static_cast<size_t>(item)];
    if (kind < 2000 || kind > 2999) return false;
    std::vector<std::string>& strings = t.entries[static_cast<size_t>(data)].strings;
    if (!InRange(kind - 2000, strings.size())) return false;
    strings[static_cast<size_t>(kind - 2000)] = text;
    return true;
}

void Database::EnsureDatabaseType(int32_t type, int32_t count) {
    if (!InRange(type, types.size())) {
        ShowErrorMessage(FormatMessageText("このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい", type), Location(),
                         "");
        return;
    }
    if (count < 0) count = 0;
    DatabaseType& t = types[static_cast<size_t>(type)];
    size_t n = static_cast<size_t>(count);
    if (InRange(type, typeInfos.size())) typeInfos[static_cast<size_t>(type)].dataNames.resize(n);
    size_t numberItems = 0, stringItems = 0;
    // Storage is sized by counting the items of each class, not by the highest kind: kinds 2000,
    // 1000 and 1001 give two numbers and one string.
    for (int32_t kind : t.itemKinds) {
        if (kind >= 1000 && kind <= 1999) ++numberItems;
        if (kind >= 2000 && kind <= 2999) ++stringItems;
    }
    // The entries kept take the type's shape; appended ones are copies of one
    // fresh entry. Reads may grow a type by thousands of entries at a time.
    if (n < t.entries.size()) t.entries.resize(n);
    // Cells that a kept entry gains here are 0 or empty; the default numbers go only to the
    // entries appended below.
    ReshapeEntries(t.entries, numberItems, stringItems);
    if (n > t.entries.size()) {
        const std::vector<int32_t>* defaults =
            InRange(type, typeInfos.size()) ? &typeInfos[static_cast<size_t>(type)].itemDefaultNumbers : nullptr;
        DatabaseData fresh{std::vector<int32_t>(numberItems), std::vector<std::string>(stringItems)};
        for (size_t i = 0; i < t.itemKinds.size(); ++i) {
            int32_t kind = t.itemKinds[i];
            // A kind beyond the counted cells has no place: kinds 1000 and 1005 make two numbers,
            // so index 5 is skipped.
            if (kind < 1000 || kind > 1999 || static_cast<size_t>(kind - 1000) >= numberItems) continue;
            // Defaults go by item number, storage by kind: item 2 of kind 1001 puts default 2 into
            // numbers[1].
            fresh.numbers[static_cast<size_t>(kind - 1000)] =
                defaults != nullptr && i < defaults->size() ? (*defaults)[i] : 0;
        }
        t.entries.resize(n, fresh);
    }
}

void Database::InitialiseDatabaseData(int32_t type, int32_t data) {
    bool typeMissing = !InRange(type, types.size());
    // A negative type number gets no message of its own, and neither does a data number past the
    // last entry.
    if (typeMissing && type >= 0)
        ShowErrorMessage(FormatMessageText("DB初期化:初期化しようとしたタイプ番号%dがありません", type), Location(), "");
    if (!typeMissing && InRange(data, types[static_cast<size_t>(type)].entries.size())) {
        DatabaseType& t = types[static_cast<size_t>(type)];
        DatabaseData& d = t.entries[static_cast<size_t>(data)];
        std::fill(d.numbers.begin(), d.numbers.end(), 0);
        std::fill(d.strings.begin(), d.strings.end(), std::string());
        const std::vector<int32_t>* defaults =
            InRange(type, typeInfos.size()) ? &typeInfos[static_cast<size_t>(type)].itemDefaultNumbers : nullptr;
        size_t limit = std::min(t.itemKinds.size(), d.numbers.size() + d.strings.size());
        for (size_t i = 0; i < limit; ++i) {
            int32_t kind = t.itemKinds[i];
            if (kind < 1000 || kind > 1999 || defaults == nullptr || i >= defaults->size()) continue;
            if (static_cast<size_t>(kind - 1000) < d.numbers.size())
                d.numbers[static_cast<size_t>(kind - 1000)] = (*defaults)[i];
        }
        return;
    }
    if (data < 0) ShowErrorMessage(FormatMessageText("DB初期化:初期化しようとしたデータ番号 %d はマイナスです", data), Location(), "");
}

bool Database::InsertDatabaseData(int32_t type, int32_t position, int32_t count) {
    if (type < 0 || position < 0 || count < 0) return false;
    if (!InRange(type, types.size())) {
        EnsureDatabaseType(type, 0);  // reports the missing type
        return false;
    }
    DatabaseType& t = types[static_cast<size_t>(type)];
    // The sum is taken in 64 bits so that a large count cannot overflow before the comparison.
    // Exactly 10000 passes: 9998 entries accept 2 more, but not 3.
    if (static_cast<int64_t>(t.entries.size()) + count > 10000) return false;
    // Growing to position fills the gap with default entries and gives the names the same length.
    // With 3 entries, position 5 and count 2, the type first grows to 5 entries and ends with 7.
    if (t.entries.empty() || static_cast<size_t>(position) >= t.entries.size()) EnsureDatabaseType(type, position);
    size_t numberItems = 0, stringItems = 0;
    for (int32_t kind : t.itemKinds) {
        if (kind >= 1000 && kind <= 1999) ++numberItems;
        if (kind >= 2000 && kind <= 2999) ++stringItems;
    }
    DatabaseData fresh{std::vector<int32_t>(numberItems), std::vector<std::string>(stringItems)};
    const std::vector<int32_t>* defaults =
        InRange(type, typeInfos.size()) ? &typeInfos[static_cast<size_t>(type)].itemDefaultNumbers : nullptr;
    for (size_t i = 0; i < t.itemKinds.size(); ++i) {
        int32_t kind = t.itemKinds[i];
        if (kind < 1000 || kind > 1999 || static_cast<size_t>(kind - 1000) >= numberItems) continue;
        fresh.numbers[static_cast<size_t>(kind - 1000)] = defaults != nullptr && i < defaults->size() ? (*defaults)[i] : 0;
    }
    size_t at = std::min(static_cast<size_t>(position), t.entries.size());
    t.entries.insert(t.entries.begin() + static_cast<std::ptrdiff_t>(at), static_cast<size_t>(count), fresh);
    if (InRange(type, typeInfos.size())) {
        auto& names = typeInfos[static_cast<size_t>(type)].dataNames;
        // The names get their own limit, because their list may differ in length from the entries
        // when position lies inside the type and EnsureDatabaseType did not run.
        size_t nameAt = std::min(static_cast<size_t>(position), names.size());
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(nameAt), static_cast<size_t>(count), std::string());
    }
    return true;
}

// Expects kindClasses to cover the old items too, with the classes they have now, because the
// kinds are numbered anew: classes 1, 2, 1 become 1000, 2000, 1001. Values in existing rows do not
// move, so another class for an old item would make kinds point at the wrong cells. An item of any
// other class keeps its kind, or gets 0 if it is new.
void Database::ExtendDatabaseTypeItems(int32_t type, const std::vector<int32_t>& kindClasses, int32_t count,
                                       const std::vector<int32_t>& defaults) {
    if (!InRange(type, types.size()) || count < 0) return;
    DatabaseType& t = types[static_cast<size_t>(type)];
    size_t old = t.itemKinds.size(), n = static_cast<size_t>(count);
    t.itemKinds.resize(n, 0);
    if (InRange(type, typeInfos.size())) {
        DatabaseTypeInfo& info = typeInfos[static_cast<size_t>(type)];
        info.itemNames.resize(n);
        info.itemTextLists.resize(n);
        info.itemNumberLists.resize(n);
        info.itemTexts.resize(n);
        info.itemDefaultNumbers.resize(n, 0);
    }
    int32_t numbers = 0, strings = 0;
    for (size_t i = 0; i < n; ++i) {
        int32_t kindClass = i < kindClasses.size() ? kindClasses[i] : 0;
        if (kindClass == 1) t.itemKinds[i] = 1000 + numbers++;
        if (kindClass == 2) t.itemKinds[i] = 2000 + strings++;
    }
    // Appending fits the new numbering only if the row already had a cell for each old item. With
    // one old number item and a new one of default 7, the new kind 1001 finds the 7 at numbers[1].
    // Unlike in EnsureDatabaseType, existing rows receive the default.
    for (DatabaseData& d : t.entries) {
        for (size_t i = old; i < n; ++i) {
            int32_t kindClass = i < kindClasses.size() ? kindClasses[i] : 0;
            if (kindClass == 1) d.numbers.push_back(i < defaults.size() ? defaults[i] : 0);
            if (kindClass == 2) d.strings.emplace_back();
        }
    }
}

Database& Database::operator=(Database&& other) noexcept {
    // Without this test, a move onto itself would end in Clear and lose the contents.
    if (this == &other) return *this;
    kind = other.kind;
    linkedSystem = other.linkedSystem;
    linkedUser = other.linkedUser;
    linkedVariable = other.linkedVariable;
    types = std::move(other.types);
    typeInfos = std::move(other.typeInfos);
    keyByte = other.keyByte;
    // Moving the vectors leaves the source's links and key byte alone, so Clear resets them; its
    // kind stays as it was.
    other.Clear();
    return *this;
}

void MoveDatabase(Database& target, Database& source) { target = std::move(source); }

void Database::Clear() {
    types.clear();
    types.shrink_to_fit();
    typeInfos.clear();
    typeInfos.shrink_to_fit();
    linkedSystem = linkedUser = linkedVariable = nullptr;
    keyByte = 0;
}

std::string DatabaseLabel(const Database& db) {
    // These numbers are not the slots of DatabaseNameIndex, where 0 is the variable database and 2
    // the user database.
    switch (db.kind) {
    case 0: return GetMessageText("ユーザDB");
    case 1: return GetMessageText("可変DB");
    case 2: return GetMessageText("システムDB");
    default: return "Error DB";
    }
}

int32_t GetDatabaseNumber(const Database& db, int32_t type, int32_t data, int32_t item) {
    switch (CheckCell(db, type, data, item)) {
    case 0: break;
    case 2: {
        // CheckCell stopped at the data number, so item is still unchecked and is tested against
        // the defaults here. The message and the flag have been raised all the same.
        if (!InRange(type, db.typeInfos.size())) return 0;
        const std::vector<int32_t>& defaults = db.typeInfos[static_cast<size_t>(type)].itemDefaultNumbers;
        return InRange(item, defaults.size()) ? defaults[static_cast<size_t>(item)] : 0;
    }
    default: return 0;
    }
    const DatabaseType& t = db.types[static_cast<size_t>(type)];
    int32_t kind = t.itemKinds[static_cast<size_t>(item)];
    const std::vector<int32_t>& numbers = t.entries[static_cast<size_t>(data)].numbers;
    // A string item read as a number gives 0 without a message or the flag, since the cell itself
    // exists.
    if (kind < 1000 || kind > 1999 || !InRange(kind - 1000, numbers.size())) return 0;
    return numbers[static_cast<size_t>(kind - 1000)];
}

std::string GetDatabaseString(const Database& db, int32_t type, int32_t data, int32_t item, std::string* copy) {
    const std::string error = "<<ERROR>>";
    if (CheckCell(db, type, data, item) != 0) return error;
    const DatabaseType& t = db.types[static_cast<size_t>(type)];
    int32_t kind = t.itemKinds[static_cast<size_t>(item)];
    const std::vector<std::string>& strings = t.entries[static_cast<size_t>(data)].strings;
    // A number item gives the error text too, but without a message. The caller's copy is written
    // only after this test, so on failure it keeps what it held.
    if (kind < 2000 || kind > 2999 || !InRange(kind - 2000, strings.size())) return error;
    const std::string& value = strings[static_cast<size_t>(kind - 2000)];
    if (copy != nullptr) *copy = value;
    return value;
}

std::string GetDatabaseTypeName(const Database& db, int32_t type) {
    if (!InRange(type, db.typeInfos.size())) return NoData();
    return db.typeInfos[static_cast<size_t>(type)].name;
}

std::string GetDatabaseItemName(const Database& db, int32_t type, int32_t item) {
    if (!InRange(type, db.typeInfos.size())) return NoData();
    const std::vector<std::string>& names = db.typeInfos[static_cast<size_t>(type)].itemNames;
    if (!InRange(item, names.size())) return NoData();
    return names[static_cast<size_t>(item)];
}

namespace {

// Rows named by a type of a linked database (modes 10000-39999).
bool LinkedName(const Database* linked, int32_t mode, int32_t base, int32_t data, int32_t depth, std::string& out) {
    // False sends the caller on to the next base; true means that out holds the answer, even if
    // that is the missing-data text. Mode 20003 with base 20000 selects type 3 of the linked user
    // database.
    if (linked == nullptr || mode < base || mode > base + 9999) return false;
    int32_t t = mode - base;
    // The last test stops a linked type that names its rows by this same mode, which would lead
    // back to itself. Longer circles are left to the depth limit in GetDatabaseDataName.
    if (!InRange(t, linked->typeInfos.size()) ||
        !InRange(data, linked->typeInfos[static_cast<size_t>(t)].dataNames.size()) ||
        !InRange(t, linked->types.size()) || linked->types[static_cast<size_t>(t)].dataNameMode == mode) {
        out = NoData();
        return true;
    }
    out = GetDatabaseDataName(*linked, t, data, depth + 1);
    return true;
}

}  // namespace

std::string GetDatabaseDataName(const Database& db, int32_t type, int32_t data, int32_t depth) {
    // Each redirection passes depth + 1, so two types that take their names from each other end
    // here and do not recurse forever.
    if (depth > 50) return GetMessageText("×LoopError");
    if (!InRange(type, db.typeInfos.size()) || !InRange(data, db.typeInfos[static_cast<size_t>(type)].dataNames.size()))
        return NoData();
    int32_t mode = InRange(type, db.types.size()) ? db.types[static_cast<size_t>(type)].dataNameMode : 0;
    if (mode == 0) return db.typeInfos[static_cast<size_t>(type)].dataNames[static_cast<size_t>(data)];
    if (mode == 1) {
        if (!InRange(type, db.types.size())) return {};
        const auto& entries = db.types[static_cast<size_t>(type)].entries;
        if (!InRange(data, entries.size()) || entries[static_cast<size_t>(data)].strings.empty()) return {};
        return entries[static_cast<size_t>(data)].strings[0];
    }
    if (mode == 2) {
        // Mode 2 borrows from the nearest lower type that is not itself mode 2: if types 4 and 5
        // have mode 2 and type 3 has mode 0, both use the names of type 3. The type found applies
        // its own mode.
        int32_t r = type - 1;
        while (r >= 0 && InRange(r, db.types.size()) && db.types[static_cast<size_t>(r)].dataNameMode == 2) --r;
        if (r < 0 || !InRange(r, db.typeInfos.size()) ||
            !InRange(data, db.typeInfos[static_cast<size_t>(r)].dataNames.size()))
            return NoData();
        return GetDatabaseDataName(db, r, data, depth + 1);
    }
    std::string out;
    if (LinkedName(db.linkedSystem, mode, 10000, data, depth, out)) return out;
    if (LinkedName(db.linkedUser, mode, 20000, data, depth, out)) return out;
    if (LinkedName(db.linkedVariable, mode, 30000, data, depth, out)) return out;
    return {};
}

void BuildDatabaseNameIndex() {
    Database* const all[3] = {&VariableDatabase, &SystemDatabase, &UserDatabase};
    // The links must be set before the names are collected, because GetDatabaseDataName follows
    // them for modes from 10000 up and gives an empty name without them.
    for (Database* db : all) {
        db->linkedSystem = &SystemDatabase;
        db->linkedUser = &UserDatabase;
        db->linkedVariable = &VariableDatabase;
    }
    for (int slot = 0; slot < 3; ++slot) {
        const Database& db = *all[slot];
        DatabaseNames& names = DatabaseNameIndex[slot];
        size_t typeCount = db.types.size();
        names.types.clear();
        names.data.assign(typeCount, {});
        names.items.assign(typeCount, {});
        // Counting down writes the smallest number last, so it wins: for rows 2 and 7 of one name,
        // 7 is stored first and then replaced by 2.
        for (int32_t t = static_cast<int32_t>(typeCount) - 1; t >= 0; --t) {
            const DatabaseType& type = db.types[static_cast<size_t>(t)];
            names.types[GetDatabaseTypeName(db, t)] = t;
            for (int32_t d = static_cast<int32_t>(type.entries.size()) - 1; d >= 0; --d)
                names.data[static_cast<size_t>(t)][GetDatabaseDataName(db, t, d, 0)] = d;
            for (int32_t i = static_cast<int32_t>(type.itemKinds.size()) - 1; i >= 0; --i)
                names.items[static_cast<size_t>(t)][GetDatabaseItemName(db, t, i)] = i;
        }
    }
}

void ShiftDatabaseDataNameIndex(int32_t slot, int32_t type, int32_t position, int32_t delta) {
    if (slot < 0 || slot > 2 || delta == 0) return;
    auto& maps = DatabaseNameIndex[slot].data;
    if (!InRange(type, maps.size())) return;
    // Widened before the sign change, because the smallest int32 has no positive counterpart.
    int64_t removed = -static_cast<int64_t>(delta);
    // Only the numbers change; inserted rows gain no name here. With position 3, a delta of 2
    // turns 3 into 5, while a delta of -2 turns 3 and 4 into -1 and 5 into 3. Numbers below
    // position stay as they are.
    for (auto& [name, number] : maps[static_cast<size_t>(type)]) {
        if (delta > 0) {
            if (number >= position) number += delta;
        } else if (number >= position + removed) {
            number = static_cast<int32_t>(number - removed);
        } else if (number >= position) {
            number = -1;
        }
    }
}
