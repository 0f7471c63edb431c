// Database CSV export and import (251) and the insertion, removal and copy
// of variable database entries (252).
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Source/Platform/File.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/FolderPath.h"
#include "game/base/GameFiles.h"
#include "game/base/TextHelpers.h"
#include "game/data/Database.h"
#include "game/data/DatabaseCsv.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/TextEscapes.h"
#include "game/texts/MessageTable.h"

namespace {

// Type, first data number and flag word of both commands, with the names
// of strings 1 and 2 looked up when asked; nullopt once an error was shown.
struct DatabaseRange {
    int32_t type = 0;
    int32_t data = 0;
};

// Starts from the numbers in arguments 1 and 2 and lets names replace them. A returned range has
// type and data of 0 or above, but no upper limit is checked, which is left to the callers. The
// slot must be a valid index of DatabaseNameIndex.
std::optional<DatabaseRange> ReadRange(Game_Interpreter& in, int32_t slot) {
    DatabaseRange r{in.ReadVariable(in.Argument(1)), in.ReadVariable(in.Argument(2))};
    const int32_t flags = in.Argument(4);
    const std::string location = FormatCurrentEventLocation();
    // With fewer than four strings the by-name bits are ignored and the numbers stand.
    if ((flags & 0x30000) && in.StringCount() >= 4) {
        const DatabaseNames& names = DatabaseNameIndex[slot];
        if (flags & 0x10000) {
            auto found = names.types.find(in.StringArgument(1));
            if (found == names.types.end()) {
                ShowErrorMessage(GetMessageText("【DB操作】 以下のタイプ名は存在しません"), in.StringArgument(1), location);
                return std::nullopt;
            }
            r.type = found->second;
        }
        // Comes after the type lookup because the data names are searched within the type just
        // found.
        if (flags & 0x20000) {
            const bool typeKnown = r.type >= 0 && static_cast<size_t>(r.type) < names.data.size();
            const auto* rows = typeKnown ? &names.data[static_cast<size_t>(r.type)] : nullptr;
            // The empty iterator merely fills the variable when there are no rows; the null test
            // below comes first, so it is not compared.
            auto found = rows ? rows->find(in.StringArgument(2)) : std::map<std::string, int32_t>::const_iterator{};
            if (rows == nullptr || found == rows->end()) {
                ShowErrorMessage(FormatMessageText("【DB操作】 タイプ%d  には以下のデータ名は存在しません", r.type),
                                 in.StringArgument(2), location);
                return std::nullopt;
            }
            r.data = found->second;
        }
    }
    // Both numbers are checked before giving up, so a bad type does not hide a bad data number.
    bool negative = false;
    if (r.type < 0) {
        ShowErrorMessage(GetMessageText("DB操作：タイプ番号がマイナスです！"), location, "");
        negative = true;
    }
    if (r.data < 0) {
        ShowErrorMessage(FormatMessageText("DB操作：データ番号がマイナスです！ => データ %d", r.data), location, "");
        negative = true;
    }
    if (negative) return std::nullopt;
    return r;
}

// A type past the database's types is reported as a missing type.
bool TypeExists(Database& db, int32_t type) {
    // The cast relies on a type of 0 or above, as ReadRange returns it.
    if (static_cast<size_t>(type) < db.types.size()) return true;
    db.EnsureDatabaseType(type, 0);
    return false;
}

// Null for selectors 3 to 15. The CSV command tests for it before ReadRange uses the same selector
// as an index.
Database* DatabaseOf(int32_t selector) {
    switch (selector) {
    case 0: return &VariableDatabase;
    case 1: return &SystemDatabase;
    case 2: return &UserDatabase;
    default: return nullptr;
    }
}

}  // namespace

bool Game_Interpreter::CommandDatabaseCsv() {
    const int32_t flags = Argument(4);
    const int32_t selector = (flags >> 8) & 0xF;
    Database* db = DatabaseOf(selector);
    if (db == nullptr) {
        ShowErrorMessage(GetMessageText("DB操作：CSV読み書き　データベース指定がおかしいです"), FormatCurrentEventLocation(), "");
        return true;
    }
    const std::optional<DatabaseRange> range = ReadRange(*this, selector);
    if (!range) return true;
    int32_t count = ReadVariable(Argument(5));
    if (count <= 0) return true;
    // The path check below sees the name after expansion, so parts that escapes bring in are
    // tested as well.
    const std::string name =
        RestoreTextEscapes(ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId));
    // An empty name goes on: an export then makes no file, an import
    // reports the file missing.
    if (!IsSafeCommandPath(name.c_str())) {
        ShowErrorMessage(GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name,
                         FormatCurrentEventLocation());
        return true;
    }
    // 0 imports and 1 exports; other values end the command before the database or a file is
    // touched.
    const int32_t operation = (flags >> 12) & 0xF;
    if (operation != 0 && operation != 1) return true;
    if (!TypeExists(*db, range->type)) return true;
    const int32_t n = db->GetDataCount(range->type);
    if (operation == 1) {
        // Limits the export to the entries left from the first one on: with 10 entries, first 7
        // and count 5, three are saved. The subtraction is done in 64 bits.
        count = static_cast<int32_t>(std::min<int64_t>(count, int64_t{n} - range->data));
        // A file that cannot be made is skipped without a message, as is one
        // whose folders do not lie beneath the game folder (a level that is
        // a link leading out).
        const std::string base = GameFolderBase();
        // The length of what CreateFolderPath returns is cut from the end of the name: if
        // "Save/a.csv" gives back "a.csv", the folders are "Save/". A name without folders leaves
        // this empty and needs no folder check.
        const std::string folders = name.substr(0, name.size() - CreateFolderPath(name, base).size());
        if (folders.empty() || Platform::FileExistsBeneathA(base.c_str(), folders.c_str()))
            SaveDatabaseFile(*db, name, range->type, range->data, count);
        return true;
    }
    // Only an import that reaches the end of the type can need more entries. The first pass is
    // used for its row count alone, so the type grows by what the file holds and not by what the
    // command asked for.
    if (int64_t{range->data} + count >= n) {
        const int32_t rows = LoadDataFile(*db, name, range->type, range->data, count, false);
        // With 10 entries, first 8, count 5 and a file of 4 rows, the type is brought to 12
        // entries. This must happen before the second pass, which fills them.
        if (int64_t{range->data} + rows >= n) db->EnsureDatabaseType(range->type, range->data + rows);
    }
    LoadDataFile(*db, name, range->type, range->data, count, true);
    return true;
}

// Works on the variable database alone, hence slot 0 for the names. Inserting and removing change
// the numbers of later entries, so both must shift the data name index along with them; otherwise
// lookups by name would reach the wrong entry.
bool Game_Interpreter::CommandDatabaseInsertRemove() {
    const int32_t flags = Argument(4);
    if ((flags >> 8) & 0xF) {
        ShowErrorMessage(GetMessageText("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"),
                         FormatCurrentEventLocation(), "");
        return true;
    }
    const std::optional<DatabaseRange> range = ReadRange(*this, 0);
    if (!range) return true;
    Database& db = VariableDatabase;
    const int32_t type = range->type, data = range->data;
    const int32_t n = db.GetDataCount(type);
    switch ((flags >> 12) & 0xF) {
    case 0: {
        int32_t count = ReadVariable(Argument(5));
        if (count <= 0) return true;
        // A type holds at most 10000 entries: with 9998 present, an insertion of 5 is cut to 2.
        count = static_cast<int32_t>(std::min<int64_t>(count, 10000 - int64_t{n}));
        // The index moves only if the insertion took place, or names would point past their
        // entries.
        if (db.InsertDatabaseData(type, data, count)) ShiftDatabaseDataNameIndex(0, type, data, count);
        return true;
    }
    case 1: {
        int32_t count = ReadVariable(Argument(5));
        if (count <= 0) return true;
        // Cut to the entries that follow: with 10 entries, first 8 and count 5, two are removed.
        count = static_cast<int32_t>(std::min<int64_t>(count, int64_t{n} - data));
        if (static_cast<size_t>(type) >= db.types.size() || count < 0 || n <= 0 || data >= n) return true;
        std::vector<DatabaseData>& entries = db.types[static_cast<size_t>(type)].entries;
        const size_t first = static_cast<size_t>(data), last = first + static_cast<size_t>(count);
        // Checked against the list itself before erasing, since erase needs both iterators within
        // it.
        if (last > entries.size()) return true;
        entries.erase(entries.begin() + static_cast<ptrdiff_t>(first), entries.begin() + static_cast<ptrdiff_t>(last));
        if (static_cast<size_t>(type) < db.typeInfos.size()) {
            std::vector<std::string>& names = db.typeInfos[static_cast<size_t>(type)].dataNames;
            // A name list too short to cover the whole removed range is left as it is.
            if (last <= names.size())
                names.erase(names.begin() + static_cast<ptrdiff_t>(first), names.begin() + static_cast<ptrdiff_t>(last));
        }
        // A negative count moves the index the other way from an insertion.
        ShiftDatabaseDataNameIndex(0, type, data, -count);
        return true;
    }
    case 2: {
        // A negative source number counts as entry 0.
        const int32_t source = std::max(ReadVariable(Argument(5)), 0);
        if (!TypeExists(db, type)) return true;
        // The source must exist, whereas the target may lie past the end, up to entry 9999.
        if (data > 9999 || source >= n) {
            ShowErrorMessage(FormatMessageText("DB操作：データのコピー　番号が範囲外です　タイプ%d データ%d コピー元%d", type,
                                               data, source),
                             FormatCurrentEventLocation(), "");
            return true;
        }
        // Copying to entry 7 of a type with 5 entries first brings it to 8. This comes before the
        // reference to the entries is taken, because growing may move them in memory.
        if (data >= n) db.EnsureDatabaseType(type, data + 1);
        std::vector<DatabaseData>& entries = db.types[static_cast<size_t>(type)].entries;
        if (static_cast<size_t>(data) < entries.size() && static_cast<size_t>(source) < entries.size())
            entries[static_cast<size_t>(data)] = DatabaseData(entries[static_cast<size_t>(source)]);
        // No entry changes its number in a copy, so the name index needs no shift.
        return true;
    }
    default: return true;
    }
}

void RegisterDatabaseCsvCommands() {
    using C = EventCommandCode;
    RegisterCommandHandler(static_cast<int32_t>(C::DatabaseCsv), &Game_Interpreter::CommandDatabaseCsv,
                           CommandAfter::Next);
    RegisterCommandHandler(static_cast<int32_t>(C::DatabaseInsertRemove),
                           &Game_Interpreter::CommandDatabaseInsertRemove, CommandAfter::Next);
}
