/*
 * Turns ".dat" and ".project" images into databases and carries the variable database in and out
 * of saves. A ".project" must be parsed straight after its own ".dat", because that parse leaves
 * behind the format version, text flag, protection flag and key byte the second one needs.
 * LoadAllDatabases then records the variable database's shape and key byte, and
 * ReloadVariableDatabase relies on both to reread the ".project" and to extend a save with types
 * and items the game has gained. The save writers produce one of the layouts ReadDatabaseType
 * accepts, so the two sides must change together.
 */
#include "game/data/DatabaseFile.h"

#include <algorithm>
#include <cstdlib>

#include "Source/Library/Main/DxSystem.h"
#include "Source/Platform/Window.h"
#include "game/base/ErrorReport.h"
#include "game/base/CodedText.h"
#include "game/data/DataImage.h"
#include "game/data/DataSettings.h"
#include "game/base/SaveBuffer.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

uint8_t DatabaseFormatVersion = 0xC1;
int8_t VariableProjectKeyByte = 0;
VariableDatabaseShapeInfo VariableDatabaseShape;

namespace {

// Fewest bytes of a type record (first field and data count) and of a type
// info (name, item names, data names, memo).
constexpr size_t kMinTypeBytes = 8;
constexpr size_t kMinTypeInfoBytes = 16;
// The per-item table of setting bytes.
constexpr size_t kItemSettingBytes = 100;

bool IsKnownVersion(uint8_t v) { return v >= 0xC0 && v <= 0xC2; }

void ShowBox(const std::string& text, const std::string& caption) {
    std::u16string wideText = Utf8ToWide(text), wideCaption = Utf8ToWide(caption);
    ShowPlayerBox(nullptr, wideText.c_str(), wideCaption.c_str(), Platform::MB_OK);
}

// The base name has no extension, so the same box serves a broken ".dat" and a broken ".project".
void ReportBrokenDatabase(const std::string& base) {
    ShowBox(FormatDataMessage(
                GetMessageText("データベースファイル\n%sが\n破損しているか、バージョンが古い可能性があります。"), base),
            "MsgBox");
}

// Counts of number and string items; false when a kind points past them.
bool CountItems(const std::vector<int32_t>& kinds, size_t& numbers, size_t& strings) {
    numbers = strings = 0;
    for (int32_t kind : kinds) {
        if (kind >= 1000 && kind <= 1999) ++numbers;
        if (kind >= 2000 && kind <= 2999) ++strings;
    }
    // Needs a second pass, since a kind may point at a slot that only a later item brings into the
    // count. Kinds 1001, 1000 pass: two numbers, and offsets 1 and 0 are both below 2. A lone 1001
    // fails, as offset 1 is not below a count of 1. Kinds outside both ranges take no storage and
    // are accepted.
    for (int32_t kind : kinds) {
        if (kind >= 1000 && kind <= 1999 && static_cast<size_t>(kind - 1000) >= numbers) return false;
        if (kind >= 2000 && kind <= 2999 && static_cast<size_t>(kind - 2000) >= strings) return false;
    }
    return true;
}

// The count is tested against the image before the list is sized, so a damaged count fails here
// instead of asking for a huge allocation. Four bytes per entry is the least a string takes, its
// length field.
bool ReadStrings(DataReader& r, int32_t count, std::vector<std::string>& list) {
    if (!r.CanHold(count, 4)) return r.Fail();
    list.assign(static_cast<size_t>(count), std::string());
    for (std::string& s : list)
        if (!r.ReadDataString(s)) return false;
    return true;
}

bool ReadInts(DataReader& r, int32_t count, std::vector<int32_t>& list) {
    if (!r.CanHold(count, 4)) return r.Fail();
    list.assign(static_cast<size_t>(count), 0);
    // The results can be ignored because CanHold has already covered all count * 4 bytes.
    for (int32_t& v : list) r.ReadInt32(v);
    return true;
}

// Descrambles a protected database's ".project" image with its key byte (a
// key byte of 0 leaves it as stored).
void DescrambleProject(std::vector<uint8_t>& image, int8_t keyByte) {
    uint8_t seed = static_cast<uint8_t>(keyByte), unused = 0;
    DescrambleDataFile(image.data(), image.size(), 0, image.size(), 1, &seed, 0, unused, {});
}

// Reads a ".project" image into infos; false when it is broken.
bool ReadProject(const std::vector<uint8_t>& image, bool utf8, uint8_t version, std::vector<DatabaseTypeInfo>& infos) {
    DataReader r(image.data(), image.size());
    r.utf8 = utf8;
    int32_t count;
    if (!r.ReadInt32(count) || !r.CanHold(count, kMinTypeInfoBytes)) return false;
    infos.assign(static_cast<size_t>(count), DatabaseTypeInfo());
    for (DatabaseTypeInfo& info : infos)
        if (!ReadDatabaseTypeInfo(r, info, version)) return false;
    return true;
}


// Must run while DatabaseFormatVersion still describes the variable ".dat", so directly after that
// load. Only the class of each kind is kept (1003 gives 1, 2001 gives 2), because the slot numbers
// are assigned anew when items are added to an older save. An item without a default in the
// ".project" gets 0.
void RebuildVariableShape(const Database& db, bool utf8) {
    VariableDatabaseShape.types.assign(db.types.size(), {});
    VariableDatabaseShape.formatVersion = DatabaseFormatVersion;
    VariableDatabaseShape.utf8 = utf8;
    for (size_t t = 0; t < db.types.size(); ++t) {
        VariableDatabaseShapeType& shape = VariableDatabaseShape.types[t];
        shape.dataCount = db.GetDataCount(static_cast<int32_t>(t));
        const std::vector<int32_t>* defaults = t < db.typeInfos.size() ? &db.typeInfos[t].itemDefaultNumbers : nullptr;
        for (size_t i = 0; i < db.types[t].itemKinds.size(); ++i) {
            shape.kindClasses.push_back(db.types[t].itemKinds[i] / 1000);
            shape.defaults.push_back(defaults != nullptr && i < defaults->size() ? (*defaults)[i] : 0);
        }
    }
}

// UTF-8 flag and protected form of the ".dat" file read last, for its
// ".project".
bool LastDatUtf8 = true;
bool LastDatProtected = false;

}  // namespace

void ReportMissingDatabaseFile(const std::string& path) {
    const char* format =
        GetMessageText("データベースファイル読み込みに失敗、強制終了します。\n\r\n\r%s\r\nのファイルがあるか確認してください");
    ShowBox(FormatDataMessage(format, path), GetMessageText("読み込みエラー"));
    // Does nothing when the library never started (tools, early start-up).
    VoDov::ShutDownLibrary();
    std::exit(1);
}

// The first integer selects the layout. A value of 0 or more is itself the item count; -1 is a
// marker followed by the count; -2 or less is a marker followed by dataNameMode and then the
// count. So "3", "-1 3" and "-2 m 3" all describe three items, and the first two leave
// dataNameMode at 0.
bool ReadDatabaseType(DataReader& r, DatabaseType& t) {
    int32_t first, itemCount;
    if (!r.ReadInt32(first)) return false;
    t.recordMarker = -2;
    t.dataNameMode = 0;
    if (first >= 0) {
        itemCount = first;
    } else {
        t.recordMarker = first;
        if (first <= -2 && !r.ReadInt32(t.dataNameMode)) return false;
        if (!r.ReadInt32(itemCount)) return false;
    }
    if (!ReadInts(r, itemCount, t.itemKinds)) return false;
    size_t numbers, strings;
    if (!CountItems(t.itemKinds, numbers, strings)) return r.Fail();
    int32_t dataCount;
    if (!r.ReadInt32(dataCount)) return false;
    // Least size of a row: four bytes per number and four for each string's length. Two numbers
    // and one string make 12, so 100 rows need at least 1200 bytes left in the image.
    size_t entryBytes = 4 * (numbers + strings);
    // Rows without items take no bytes, so the image size cannot bound their count; a configured
    // limit does it instead.
    bool fits = entryBytes > 0 ? r.CanHold(dataCount, entryBytes)
                               : dataCount >= 0 && dataCount <= GetDataFormatLimits().maxEmptyDatabaseEntries;
    if (!fits) return r.Fail();
    // Every row starts with exactly the storage the kinds call for, which is what makes the
    // offsets checked by CountItems valid in each row.
    t.entries.assign(static_cast<size_t>(dataCount), DatabaseData{std::vector<int32_t>(numbers),
                                                                  std::vector<std::string>(strings)});
    // A row stores all its numbers first and then all its strings, whatever order the items have.
    for (DatabaseData& d : t.entries) {
        for (int32_t& v : d.numbers)
            if (!r.ReadInt32(v)) return false;
        for (std::string& s : d.strings)
            if (!r.ReadDataString(s)) return false;
    }
    return true;
}

// Fields are read strictly in stored order with no way to skip ahead, so each list must be
// consumed in full even when its content is not kept. A false return can leave info partly filled;
// callers read into their own list for that reason.
bool ReadDatabaseTypeInfo(DataReader& r, DatabaseTypeInfo& info, uint8_t version) {
    int32_t n, m, k;
    if (!r.ReadDataString(info.name) || !r.ReadInt32(n) || !ReadStrings(r, n, info.itemNames)) return false;
    if (!r.ReadInt32(m) || !ReadStrings(r, m, info.dataNames) || !r.ReadDataString(info.memo)) return false;
    size_t items = static_cast<size_t>(n);
    // Sized by the item count up front, so every per-item table can be indexed by item even when
    // the file stores shorter lists or, in version 0xC0, none.
    info.itemTexts.resize(items);
    info.itemTextLists.resize(items);
    info.itemNumberLists.resize(items);
    info.itemDefaultNumbers.resize(items, 0);
    if (version == 0xC0) return true;

    // Lists longer than their tables are read to stay in step, and the part
    // beyond the table is dropped.
    std::vector<uint8_t> settings;
    if (!r.ReadByteList(settings)) return false;
    // A shorter list overwrites only the start of the table, and the remaining setting bytes keep
    // their initial values.
    std::copy_n(settings.begin(), std::min(settings.size(), kItemSettingBytes), info.itemSettingBytes.begin());

    std::vector<std::string> texts;
    if (!r.ReadInt32(k) || !ReadStrings(r, k, texts)) return false;
    for (size_t i = 0; i < texts.size() && i < items; ++i) info.itemTexts[i] = std::move(texts[i]);

    // Each inner list begins with its own int32 count, hence at least four bytes per list.
    if (!r.ReadInt32(k) || !r.CanHold(k, 4)) return r.Fail();
    for (int32_t i = 0; i < k; ++i) {
        int32_t c;
        std::vector<std::string> list;
        if (!r.ReadInt32(c) || !ReadStrings(r, c, list)) return false;
        // The list has been read by now, so a surplus one is simply let go. With three items and
        // five stored lists, lists 3 and 4 are read and discarded.
        if (static_cast<size_t>(i) < items) info.itemTextLists[static_cast<size_t>(i)] = std::move(list);
    }
    if (!r.ReadInt32(k) || !r.CanHold(k, 4)) return r.Fail();
    for (int32_t i = 0; i < k; ++i) {
        int32_t c;
        std::vector<int32_t> list;
        if (!r.ReadInt32(c) || !ReadInts(r, c, list)) return false;
        if (static_cast<size_t>(i) < items) info.itemNumberLists[static_cast<size_t>(i)] = std::move(list);
    }
    std::vector<int32_t> defaults;
    if (!r.ReadInt32(k) || !ReadInts(r, k, defaults)) return false;
    std::copy_n(defaults.begin(), std::min(defaults.size(), items), info.itemDefaultNumbers.begin());
    return true;
}

// Sets the state that ParseDatabaseProject uses next: db.keyByte, DatabaseFormatVersion and the
// two LastDat flags. If the header is rejected, the flags keep the values of the file before. The
// types are collected apart from the database, so a record that breaks off leaves db.types as it
// was.
bool ParseDatabaseDat(Database& db, std::vector<uint8_t>& image, const std::string& base,
                      const std::string& datPath) {
    bool isProtected = image.size() >= 10 && image[1] == 'P' && image[5] == 'T' && image[7] == 'K';
    DataFileHeader header;
    DataReader r;
    db.keyByte = 0;
    DatabaseFormatVersion = 0xC0;
    if (!OpenCommonHeader(image, 'M', 6, header, r)) {
        ReportBrokenDatabase(base);
        return false;
    }
    LastDatUtf8 = r.utf8;
    LastDatProtected = isProtected;
    // The key block's first byte of key material keys the ".project" file.
    if (isProtected) {
        int32_t keyBytes = 0;
        // The length of the key block is an int32 at offset 15, filling bytes 15 to 18, so the key
        // material starts at byte 19. With a length of 0 the key byte stays 0 and the ".project"
        // is read as stored.
        DataReader(image.data(), image.size(), 15).PeekInt32(keyBytes);
        if (keyBytes > 0) db.keyByte = static_cast<int8_t>(image[19]);
    }
    uint8_t version;
    if (!r.ReadByte(version) || !IsKnownVersion(version)) {
        ReportBrokenDatabase(base);
        return false;
    }
    DatabaseFormatVersion = version;
    int32_t count;
    std::vector<DatabaseType> types;
    // Eight bytes per type bound the count before the list is sized: an image with 80 bytes left
    // can hold ten types at most.
    bool ok = r.ReadInt32(count) && r.CanHold(count, kMinTypeBytes);
    if (ok) types.resize(static_cast<size_t>(count));
    for (size_t t = 0; ok && t < types.size(); ++t) ok = ReadDatabaseType(r, types[t]);
    uint8_t closing = 0;
    if (!ok || !r.ReadByte(closing)) {
        ReportBrokenDatabase(base);
        return false;
    }
    // The types are handed over before the closing byte is judged, so a wrong closing byte returns
    // false with the new types already in place.
    db.types = std::move(types);
    // The closing byte has to be a known version too, but it is not compared with the opening one.
    if (!IsKnownVersion(closing)) {
        ReportBrokenDatabase(base);
        return false;
    }
    // The reader now stands just behind the closing byte, which gives the check the end of the
    // body. Its outcome does not change the result here.
    CheckDataBody(image, 10, r.Position(), header, datPath);
    return true;
}

// Works on the image in place, so the caller's bytes are no longer the stored ones after a
// protected file. The type infos are replaced only after a complete parse; a broken file leaves
// the old ones.
bool ParseDatabaseProject(Database& db, std::vector<uint8_t>& image, const std::string& base) {
    if (LastDatProtected && db.keyByte != 0) DescrambleProject(image, db.keyByte);
    std::vector<DatabaseTypeInfo> infos;
    if (!ReadProject(image, LastDatUtf8, DatabaseFormatVersion, infos)) {
        ReportBrokenDatabase(base);
        return false;
    }
    db.typeInfos = std::move(infos);
    return true;
}

// The ".dat" goes first, and its failure ends the load before the ".project" is opened. The
// message function for a missing file does not return, so the parsers only see images that were
// loaded.
bool LoadDatabaseFiles(Database& db, const std::string& base) {
    std::string datPath = DataFolder + base + ".dat";
    std::vector<uint8_t> image;
    if (!LoadDataImage(datPath, image)) ReportMissingDatabaseFile(datPath);
    if (!ParseDatabaseDat(db, image, base, datPath)) return false;
    image.clear();
    std::string projectPath = DataFolder + base + ".project";
    if (!LoadDataImage(projectPath, image)) ReportMissingDatabaseFile(projectPath);
    return ParseDatabaseProject(db, image, base);
}

// The results of the loads are not looked at: a broken file shows its message and the remaining
// databases are still loaded.
void LoadAllDatabases(bool skipVariable) {
    SystemDatabase = Database();
    SystemDatabase.kind = 2;
    UserDatabase = Database();
    UserDatabase.kind = 0;
    DatabaseFormatVersion = 0xC1;
    LoadDatabaseFiles(SystemDatabase, "BasicData/SysDataBase");
    LoadDatabaseFiles(UserDatabase, "BasicData/DataBase");
    // Taken before the early return below, so it follows the user database even when the variable
    // database is skipped.
    VariableProjectKeyByte = UserDatabase.keyByte;
    // The sound tables carry ten more entries than authored: the slots that
    // sounds played by file name take in turn.
    for (int32_t t = 1; t <= 3; ++t) SystemDatabase.EnsureDatabaseType(t, SystemDatabase.GetDataCount(t) + 10);
    // Leaves both the variable database and its recorded shape from an earlier load untouched.
    if (skipVariable) return;
    VariableDatabase = Database();
    VariableDatabase.kind = 1;
    DatabaseFormatVersion = 0xC1;
    LoadDatabaseFiles(VariableDatabase, "BasicData/CDataBase");
    RebuildVariableShape(VariableDatabase, LastDatUtf8);
}

namespace {

// The variable ".project" as the last load of a save read and parsed it. Every
// load reads the file again, as it may have been edited since the game
// started; but the same bytes parsed with the same key byte, text flag and
// format version give the same settings, so bytes that read back unchanged
// take the kept settings instead of a fresh parse.
struct ParsedVariableProject {
    bool valid = false;
    std::vector<uint8_t> stored;  // the file's bytes as read, still scrambled
    int8_t keyByte = 0;
    bool utf8 = false;
    uint8_t formatVersion = 0;
    std::vector<DatabaseTypeInfo> infos;

    // The byte comparison stands last, so a changed key byte, flag or version is noticed without
    // going through the whole file.
    bool Holds(const std::vector<uint8_t>& image) const {
        return valid && keyByte == VariableProjectKeyByte && utf8 == VariableDatabaseShape.utf8 &&
               formatVersion == VariableDatabaseShape.formatVersion && stored == image;
    }
    // The image must be the bytes from before descrambling, since Holds compares them with a fresh
    // read of the file. The infos are copied because the caller still hands its own list to the
    // database.
    void Keep(std::vector<uint8_t> image, const std::vector<DatabaseTypeInfo>& parsed) {
        valid = true;
        stored = std::move(image);
        keyByte = VariableProjectKeyByte;
        utf8 = VariableDatabaseShape.utf8;
        formatVersion = VariableDatabaseShape.formatVersion;
        infos = parsed;
    }
};

ParsedVariableProject& LastVariableProject() {
    static ParsedVariableProject kept;
    return kept;
}

}  // namespace

// Takes the rows from the save but the item names and settings from the current ".project".
// LoadAllDatabases must have loaded the variable database before, as the shape, text flag, format
// version and key byte come from there.
bool ReloadVariableDatabase(Database& db, SaveBuffer& save) {
    if (save.position > save.bytes.size()) {
        save.overrun = true;
        return false;
    }
    DataReader r(save.bytes.data(), save.bytes.size(), save.position);
    r.utf8 = save.utf8;
    int32_t n;
    bool ok = r.Skip(1) && r.ReadInt32(n) && r.CanHold(n, kMinTypeBytes);
    if (ok) db.types.assign(static_cast<size_t>(n), DatabaseType());
    for (size_t t = 0; ok && t < db.types.size(); ++t) ok = ReadDatabaseType(r, db.types[t]);
    // Moved on even after a failure, so the position shows where reading stopped.
    save.position = r.Position();
    if (!ok) {
        save.overrun = true;
        return false;
    }
    // Saves before version 125 stored the older two-byte code marks.
    if (save.version < 125)
        for (DatabaseType& type : db.types)
            for (DatabaseData& row : type.entries)
                for (std::string& text : row.strings) text = UpgradeTextCodes(std::move(text));

    std::string projectPath = DataFolder + "BasicData/CDataBase.project";
    std::vector<uint8_t> project;
    const bool loaded = LoadDataImage(projectPath, project);
    if (!loaded) ReportMissingDatabaseFile(projectPath);
    ParsedVariableProject& kept = LastVariableProject();
    if (loaded && kept.Holds(project)) {
        db.typeInfos = kept.infos;
    } else {
        std::vector<uint8_t> stored;
        // The copy has to be made before DescrambleProject changes the buffer in place; otherwise
        // Keep would store descrambled bytes and the next load would find no match.
        if (loaded) stored = project;
        if (VariableProjectKeyByte != 0) DescrambleProject(project, VariableProjectKeyByte);
        std::vector<DatabaseTypeInfo> infos;
        if (!ReadProject(project, VariableDatabaseShape.utf8, VariableDatabaseShape.formatVersion, infos)) {
            ReportBrokenDatabase("BasicData/CDataBase");
            // Drops the kept settings, so the next load parses the file again.
            kept = ParsedVariableProject();
        } else if (loaded) {
            kept.Keep(std::move(stored), infos);
        }
        db.typeInfos = std::move(infos);
    }
    int32_t m = static_cast<int32_t>(db.typeInfos.size());

    // A save whose section holds no types at all is not extended.
    if (n >= 1) {
        // Types added to the game after the save was written.
        for (int32_t t = n; t < m; ++t) {
            db.types.emplace_back();
            db.EnsureDatabaseType(t, 1);
        }
        // Items added to a type after the save was written.
        int32_t shaped = std::min<int32_t>(m, static_cast<int32_t>(VariableDatabaseShape.types.size()));
        for (int32_t t = 0; t < shaped && t < static_cast<int32_t>(db.types.size()); ++t) {
            const VariableDatabaseShapeType& shape = VariableDatabaseShape.types[static_cast<size_t>(t)];
            int32_t items = static_cast<int32_t>(shape.kindClasses.size());
            // Types are only ever extended: one that has as many items as the shape or more keeps
            // its saved layout.
            if (items <= db.GetItemCount(t)) continue;
            db.ExtendDatabaseTypeItems(t, shape.kindClasses, items, shape.defaults);
            // Renumbered kinds may no longer match a row's storage (a type
            // made above starts with a string item where the shape may want a
            // number): a new type gets one fresh row of its final items, and
            // every other row exactly the storage of its items.
            std::vector<DatabaseData>& entries = db.types[static_cast<size_t>(t)].entries;
            if (t >= n) entries.clear();
            db.EnsureDatabaseType(t, t >= n ? 1 : static_cast<int32_t>(entries.size()));
        }
    }
    return true;
}

// Pads a short row with zeros and empty strings first, changing the row itself, so that each row
// has exactly the fields a reader derives from the kinds. A string is stored as its length with
// the NUL, its bytes and the NUL: "abc" gives 4, the three letters and 0, eight bytes in all.
void DatabaseData::WriteToSave(SaveBuffer& save, size_t numberItems, size_t stringItems) {
    if (numbers.size() < numberItems) numbers.resize(numberItems, 0);
    if (strings.size() < stringItems) strings.resize(stringItems);
    for (size_t i = 0; i < numberItems; ++i) save.WriteInt32(numbers[i]);
    for (size_t i = 0; i < stringItems; ++i) {
        const std::string& s = strings[i];
        save.WriteInt32(static_cast<int32_t>(s.size() + 1));
        save.WriteBytes(s.data(), s.size());
        save.WriteByte(0);
    }
}

// Writes the layout with marker and dataNameMode whatever layout the type was read from, and
// updates recordMarker to agree. The counts follow the same ranges as CountItems, so
// ReadDatabaseType expects rows of the same width.
void DatabaseType::WriteToSave(SaveBuffer& save) {
    recordMarker = -2;
    size_t numbers = 0, strings = 0;
    for (int32_t kind : itemKinds) {
        if (kind >= 1000 && kind <= 1999) ++numbers;
        if (kind >= 2000 && kind <= 2999) ++strings;
    }
    save.WriteInt32(-2);
    save.WriteInt32(dataNameMode);
    save.WriteInt32(static_cast<int32_t>(itemKinds.size()));
    for (int32_t kind : itemKinds) save.WriteInt32(kind);
    save.WriteInt32(static_cast<int32_t>(entries.size()));
    for (DatabaseData& d : entries) d.WriteToSave(save, numbers, strings);
}
