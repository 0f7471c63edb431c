/*
 * Loads a game's data folder through the game's own readers and turns the result into JSON text.
 * LoadDataFolder points the readers at the folder through global variables, runs them one after
 * another through ReadOne, and copies what they leave in the global tables into a GameDump. While
 * problems are collected, hooks lead the readers' messages to Hear, which appends them to the list
 * Heard points at for the file being read. The ToJson overloads then build the text from the
 * inside out with small helpers. Since these globals are shared, one load must end before another
 * begins.
 */
#include "tools/datadump/DataDump.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "Source/Platform/Utf.h"
#include "Source/Platform/Window.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ShellState.h"
#include "game/data/DataImage.h"
#include "game/data/DatabaseFile.h"
#include "game/texts/MessageTable.h"

namespace datadump {

std::string Quote(const std::string& s) {
    std::string out = "\"";
    // The unsigned type matters: where plain char is signed, a UTF-8 byte such as 0xE3 would be
    // negative, pass the test against 0x20 and be written as a control byte. As it stands, bytes
    // from 0x80 up go through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

// Joins the elements with commas; `item` must return finished JSON for one element. An empty list
// gives [], and 1, 2, 3 through Ints gives [1,2,3].
template <class T, class F>
std::string List(const std::vector<T>& list, F item) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) {
        // The comma goes before an element rather than after it, because JSON allows none behind
        // the last one.
        if (i != 0) out += ',';
        out += item(list[i]);
    }
    return out + "]";
}

// The wide parameter takes the signed and unsigned fields alike, and makes a byte come out as a
// number: 65, not the letter A.
std::string Num(long long v) { return std::to_string(v); }
std::string Ints(const std::vector<int32_t>& v) { return List(v, [](int32_t x) { return Num(x); }); }
std::string Bytes(const std::vector<uint8_t>& v) { return List(v, [](uint8_t x) { return Num(x); }); }
std::string Texts(const std::vector<std::string>& v) { return List(v, Quote); }

std::string Commands(const std::vector<EventCommand>& list) {
    // The lambda is needed to choose among the ToJson overloads; the bare name is ambiguous as a
    // template argument.
    return List(list, [](const EventCommand& c) { return ToJson(c); });
}

std::string CommonEvents(const std::vector<CommonEvent>& list) {
    return List(list, [](const CommonEvent& e) { return ToJson(e); });
}

// What the readers say while one file is read, when the dump collects it.
std::vector<std::string>* Heard = nullptr;

// One line: the readers' line ends become spaces.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r' || c == '\n') c = ' ';
        // Drops a space at the start or after another space, so "a", two line ends and "b" give "a
        // b". Hear depends on this to match messages whatever their line breaks.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Both ways of reporting meet here: HearBox forwards message boxes, and ErrorLogHook calls it
// directly. What is heard between two reads, while Heard is null, is dropped.
void Hear(const std::string& text) {
    std::string line = OneLine(text);
    // The dump speaks English, as the other tools do. The readers are asked
    // in English; a text that the basic data's own language setting turned
    // Japanese halfway through its read is put back into English.
    for (const MessageRow& row : GetMessageRows())
        if (line == OneLine(std::string(row.key))) {
            // The first row that matches decides; a text that matches no row stays as it came.
            line = OneLine(std::string(row.english));
            break;
        }
    // The error log closes each report with a line of dashes.
    if (Heard != nullptr && !line.empty() && line.find_first_not_of('-') != std::string::npos) Heard->push_back(line);
}

// Answers a message box with IDOK at once, so that a reader that asks goes on without a window or
// a click.
int HearBox(const Platform::WCHAR* text, const Platform::WCHAR*, Platform::UINT) {
    Hear(Platform::Utf16ToUtf8(text));
    return Platform::IDOK;
}

// A body that fails its check: the game renames the file and ends; the dump
// leaves the file as it is and goes on to report it.
struct BrokenBody {};
// Throwing leaves the reader before it can go on with its own handling. The hook is installed just
// when problems are collected, the mode in which ReadOne catches this exception.
void RefuseBrokenBody(const std::string&) { throw BrokenBody{}; }

// Runs one reader over `file`; with `collect`, a reader that fails or says
// anything adds the file to the problems.
template <class Read>
void ReadOne(GameDump& dump, bool collect, const std::string& file, Read read) {
    // Without collection the reader's result is ignored, as the game's own reporting has already
    // told the user.
    if (!collect) {
        read();
        return;
    }
    std::vector<std::string> heard;
    // Points the hooks at a local list, so Heard has to be cleared again after the read; a later
    // message must not reach a list that is gone.
    Heard = &heard;
    // Set before each collected read, not once, because a read may switch the language: the basic
    // data brings a setting of its own.
    MessageLanguage = 1;
    bool ok = false;
    try {
        ok = read();
    } catch (const BrokenBody&) {
        heard.push_back("its body does not match its check byte: the file is damaged or was changed");
    }
    Heard = nullptr;
    if (ok && heard.empty()) return;
    std::string what;
    // Several messages make one entry: "a" and "b" become "a; b".
    for (const std::string& line : heard) what += (what.empty() ? "" : "; ") + line;
    // Reached when the reader returns false without a word, so that the entry still gives a
    // reason.
    if (what.empty()) what = "the game's reader does not accept it";
    dump.problems.push_back({file, what});
}

}  // namespace

std::string ToJson(const MoveRoute& r) {
    // Keys are fixed words and go in as they are; text that comes from the data has to pass
    // through Quote.
    return "{\"moveType\":" + Num(r.moveType) + ",\"speed\":" + Num(r.speed) +
           ",\"animationSpeed\":" + Num(r.animationSpeed) + ",\"frequency\":" + Num(r.frequency) +
           ",\"optionBits\":" + Num(r.optionBits) + ",\"extraSetting\":" + Num(r.extraSetting) + ",\"commands\":" +
           List(r.commands,
                [](const MoveCommand& s) {
                    return "{\"code\":" + Num(s.code) + ",\"args\":" + Ints(s.args) + ",\"text\":" + Quote(s.text) +
                           "}";
                }) +
           "}";
}

std::string ToJson(const EventCommand& c) {
    std::string out = "{\"args\":" + Ints(c.args) + ",\"indent\":" + Num(c.indent);
    // Strings and route are left out when the command has none, so whoever reads the JSON must
    // take a missing key as empty.
    if (!c.strings.empty()) out += ",\"strings\":" + Texts(c.strings);
    // Writes the first route, under a singular key; the test keeps the index in range.
    if (!c.moveRoutes.empty()) out += ",\"route\":" + ToJson(c.moveRoutes[0]);
    return out + "}";
}

std::string ToJson(const BasicData& d) {
    // Ints takes a vector of int32_t, so both settings lists are copied into that type first.
    std::vector<int32_t> settingBytes(d.settingBytes.begin(), d.settingBytes.end());
    std::vector<int32_t> numbers(d.numberSettings.begin(), d.numberSettings.end());
    return "{\"settingBytes\":" + Ints(settingBytes) + ",\"numberSettings\":" + Ints(numbers) +
           ",\"texts\":" + Texts(d.texts) + ",\"utf8\":" + Num(d.utf8Flag) + "}";
}

std::string ToJson(const CommonEvent& e) {
    // Nested tables need no code of their own: with Texts as the item function, List turns two
    // string tables into, say, [["a","b"],[]].
    return "{\"id\":" + Num(e.id) + ",\"name\":" + Quote(e.name) + ",\"startByte\":" + Num(e.startByte) +
           ",\"conditionVariable\":" + Num(e.conditionVariable) + ",\"conditionValue\":" + Num(e.conditionValue) +
           ",\"settingByte1\":" + Num(e.settingByte1) + ",\"settingByte2\":" + Num(e.settingByte2) +
           ",\"commands\":" + Commands(e.commands) + ",\"byteList\":" + Bytes(e.byteList) +
           ",\"note\":" + Quote(e.note) + ",\"nameList\":" + Texts(e.nameList) +
           ",\"settingBytes\":" + Bytes(e.settingBytes) + ",\"stringTables\":" + List(e.stringTables, Texts) +
           ",\"intTables\":" + List(e.intTables, Ints) + ",\"intList\":" + Ints(e.intList) +
           ",\"selfNames\":" + Texts(e.selfNames) + ",\"extraNumber\":" + Num(e.extraNumber) +
           ",\"text3\":" + Quote(e.text3) + ",\"returnSelfIndex\":" + Num(e.returnSelfIndex) +
           ",\"text4\":" + Quote(e.text4) + "}";
}

std::string ToJson(const MapData& m) {
    const MapHeader& h = m.header;
    // The header's counts are written as read, beside the lists themselves, so eventCount can be
    // compared with the length of the events array.
    std::string out = "{\"text\":" + Quote(h.text) + ",\"tilesetNumber\":" + Num(h.tilesetNumber) +
                      ",\"width\":" + Num(h.width) + ",\"height\":" + Num(h.height) +
                      ",\"eventCount\":" + Num(h.eventCount) + ",\"layers\":[";
    // The array is three deep: layers, the inner lists of a layer, then numbers. Two layers of two
    // lists give [[[1,2],[3,4]],[[0,0],[0,0]]].
    for (size_t l = 0; l < m.layers.size(); ++l) out += (l ? "," : "") + List(m.layers[l], Ints);
    out += "],\"events\":";
    out += List(m.events, [](const MapEventData& e) {
        return "{\"id\":" + Num(e.id) + ",\"name\":" + Quote(e.name) + ",\"x\":" + Num(e.x) + ",\"y\":" + Num(e.y) +
               ",\"pageCount\":" + Num(e.pageCount) + ",\"eventBytes\":" + Bytes(e.eventBytes) + ",\"pages\":" +
               List(e.pages, [](const EventPage& p) {
                   std::vector<int32_t> ops(p.conditionOps.begin(), p.conditionOps.end());
                   std::vector<int32_t> left(p.conditionLeft.begin(), p.conditionLeft.end());
                   std::vector<int32_t> right(p.conditionRight.begin(), p.conditionRight.end());
                   return "{\"graphicNumber\":" + Num(p.graphicNumber) + ",\"graphicName\":" +
                          Quote(p.graphicName) + ",\"direction\":" + Num(p.direction) +
                          ",\"pattern\":" + Num(p.pattern) + ",\"opacity\":" + Num(p.opacity) +
                          ",\"blend\":" + Num(p.blend) + ",\"triggerType\":" + Num(p.triggerType) +
                          ",\"conditionOps\":" + Ints(ops) + ",\"conditionLeft\":" + Ints(left) +
                          ",\"conditionRight\":" + Ints(right) + ",\"route\":" + ToJson(p.route) +
                          ",\"commandCount\":" + Num(p.commandCount) + ",\"commands\":" + Commands(p.commands) +
                          ",\"pageBytes\":" + Bytes(p.pageBytes) + "}";
               }) +
               "}";
    });
    return out + "}";
}

std::string ToJson(const Tileset& t) {
    return "{\"name\":" + Quote(t.name) + ",\"imageNames\":" + Texts(t.imageNames) +
           ",\"chipTags\":" + Bytes(t.chipTags) + ",\"chipFlags\":" + Ints(t.chipFlags) + "}";
}

// Joins two parallel lists by index: types holds the values, and typeInfos the names and item
// settings of the type at the same place.
std::string ToJson(const Database& db) {
    std::string out = "{\"kind\":" + Num(db.kind) + ",\"keyByte\":" + Num(db.keyByte) + ",\"types\":[";
    for (size_t t = 0; t < db.types.size(); ++t) {
        const DatabaseType& type = db.types[t];
        // The explicit std::string makes the first plus a string operation; two literals cannot be
        // added. The line end before it puts each type on its own line.
        out += (t ? ",\n" : "\n") + std::string("{\"recordMarker\":") + Num(type.recordMarker) +
               ",\"dataNameMode\":" + Num(type.dataNameMode) + ",\"itemKinds\":" + Ints(type.itemKinds) +
               ",\"entries\":" + List(type.entries, [](const DatabaseData& d) {
                   return "{\"numbers\":" + Ints(d.numbers) + ",\"strings\":" + Texts(d.strings) + "}";
               });
        // The two lists may differ in length. With three types and two infos, the third object
        // simply ends after its entries and has no name.
        if (t < db.typeInfos.size()) {
            const DatabaseTypeInfo& info = db.typeInfos[t];
            out += ",\"name\":" + Quote(info.name) + ",\"memo\":" + Quote(info.memo) +
                   ",\"itemNames\":" + Texts(info.itemNames) + ",\"dataNames\":" + Texts(info.dataNames) +
                   ",\"itemSettingBytes\":" + Bytes(info.itemSettingBytes) + ",\"itemTexts\":" +
                   Texts(info.itemTexts) + ",\"itemTextLists\":" + List(info.itemTextLists, Texts) +
                   ",\"itemNumberLists\":" + List(info.itemNumberLists, Ints) +
                   ",\"itemDefaultNumbers\":" + Ints(info.itemDefaultNumbers);
        }
        out += "}";
    }
    // Type infos beyond the types (a ".project" may list more).
    out += "],\"typeInfoCount\":" + Num(static_cast<long long>(db.typeInfos.size()));
    return out + "}";
}

std::string ToJson(const GameDump& d) {
    std::string out = "{\"basicData\":" + ToJson(d.basic) + ",\n\"commonEvents\":" + CommonEvents(d.commonEvents) +
                      ",\n\"maps\":{";
    // The maps form an object keyed by relative path; as paths are unique in the folder, no key
    // comes twice.
    for (size_t i = 0; i < d.maps.size(); ++i)
        out += (i ? ",\n" : "\n") + Quote(d.maps[i].first) + ":" + ToJson(d.maps[i].second);
    out += "},\n\"tilesets\":" + List(d.tilesets, [](const Tileset& t) { return ToJson(t); });
    // Without databases the three keys are missing altogether, which tells "not there" from "there
    // but empty".
    if (d.hasDatabases)
        out += ",\n\"systemDatabase\":" + ToJson(d.systemDatabase) + ",\n\"userDatabase\":" +
               ToJson(d.userDatabase) + ",\n\"variableDatabase\":" + ToJson(d.variableDatabase);
    out += ",\n\"commonFiles\":{";
    for (size_t i = 0; i < d.commonFiles.size(); ++i)
        out += (i ? ",\n" : "\n") + Quote(d.commonFiles[i].first) + ":" + CommonEvents(d.commonFiles[i].second);
    return out + "}}\n";
}

// Works through side effects: the readers fill global tables, and each table is copied into `dump`
// before a later step reuses it.
GameDump LoadDataFolder(const std::string& dataFolder, bool collectProblems) {
    std::string base = dataFolder;
    // "game" becomes "game/", while an empty name stays empty and so means the current folder.
    if (!base.empty() && base.back() != '/') base += '/';
    // Must be set before the first read, since LoadTilesets, LoadAllDatabases and LoadMapFile are
    // called below without the full path.
    DataFolder = base;
    DataFolderPath = base;
    if (collectProblems) {
        Platform::SetMessageBoxHandler(HearBox);
        ErrorLogHook = Hear;
        BrokenDataFileHook = RefuseBrokenBody;
    }
    const bool c = collectProblems;

    GameDump dump;
    ConstructBasicDataDefaults();
    // A newer data version only warns in the game; the dump reads on.
    ReadOne(dump, c, "BasicData/Game.dat", [&] { return LoadBasicData(base + "BasicData/Game.dat", !c); });
    dump.basic = GameBasicData;
    // The language the basic data chose, which the dump's English reads set aside.
    const int32_t dataLanguage = MessageLanguage;

    // Emptied first, so that a failed read does not leave the events of an earlier load in the
    // dump.
    CommonEventTable.clear();
    ReadOne(dump, c, "BasicData/CommonEvent.dat", [&] {
        std::vector<uint8_t> image;
        // The game's own report of a file that cannot be had.
        if (!LoadDataImage(base + "BasicData/CommonEvent.dat", image))
            return LoadCommonEvents("BasicData/CommonEvent.dat");
        // Taken before ParseCommonEvents gets the image, so that the version test below works on
        // the bytes as they were loaded.
        const std::vector<uint8_t> original = image;
        if (ParseCommonEvents(image, base + "BasicData/CommonEvent.dat")) return true;
        // The reader turns a version it does not know away without a word.
        std::vector<uint8_t> copy = original;
        DataFileHeader header;
        DataReader reader;
        uint8_t version = 0;
        // Heard is null unless problems are collected. The order counts: the version byte is read
        // only after the header has opened, and if either step fails no version line is added.
        if (Heard != nullptr && OpenCommonHeader(copy, 'C', 6, header, reader) && reader.ReadByte(version) &&
            version != 0x8F && version != 0x90 && version != 0xC9) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "its version byte is 0x%02X; the game reads only versions 0x8F, 0x90 and 0xC9", version);
            Heard->push_back(line);
        }
        return false;
    });
    dump.commonEvents = CommonEventTable;

    // Replaces whatever an earlier load left with one default entry.
    TilesetList.assign(1, Tileset());
    ReadOne(dump, c, "BasicData/TileSetData.dat", [&] {
        LoadTilesets(TilesetList);
        // Always true: trouble with this file shows through a heard message or the broken-body
        // exception, not through the result.
        return true;
    });
    dump.tilesets = TilesetList;

    if (std::filesystem::exists(base + "BasicData/SysDataBase.dat")) {
        ReadOne(dump, c, "BasicData (databases)", [&] {
            LoadAllDatabases(false);
            return true;
        });
        dump.systemDatabase = SystemDatabase;
        dump.userDatabase = UserDatabase;
        dump.variableDatabase = VariableDatabase;
        dump.hasDatabases = true;
    }

    std::vector<std::string> maps, commons;
    std::error_code ec;
    // The error-code forms end the walk when a folder cannot be opened or advanced through,
    // instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(base, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        // Forward slashes on every platform: the name serves as map file name, JSON key and label
        // in the problem list.
        std::string rel = std::filesystem::relative(it->path(), base).generic_string();
        std::string ext = it->path().extension().string();
        // Makes ".MPS" count as ".mps". The unsigned parameter is required, as tolower is
        // undefined for negative values other than EOF.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (ext == ".mps") maps.push_back(rel);
        if (ext == ".common") commons.push_back(rel);
    }
    // A directory walk has no fixed order; sorting gives the same dump, and the same first
    // problem, on each run.
    std::sort(maps.begin(), maps.end());
    std::sort(commons.begin(), commons.end());
    for (const std::string& name : maps) {
        ReadOne(dump, c, name, [&] {
            // A fresh object per file, so nothing carries over from the map before. A map that
            // fails stays out of the dump.
            MapData map;
            if (!LoadMapFile(map, name)) return false;
            dump.maps.emplace_back(name, std::move(map));
            return true;
        });
    }
    for (const std::string& name : commons) {
        ReadOne(dump, c, name, [&] {
            // Cleared per file, so that the copy stored below holds the events of this file alone.
            CommonEventTable.clear();
            if (ImportCommonEventFile(base + name, 0) < 0) {
                if (Heard != nullptr)
                    Heard->push_back("the game cannot import it: its header, its event count or one of its events is "
                                     "broken");
                return false;
            }
            dump.commonFiles.emplace_back(name, CommonEventTable);
            return true;
        });
    }
    // The imports above reused the table; this gives it back the events of CommonEvent.dat.
    CommonEventTable = dump.commonEvents;
    if (collectProblems) {
        // Undoes the English that ReadOne set, and therefore has to come after the last read.
        MessageLanguage = dataLanguage;
        Platform::SetMessageBoxHandler(nullptr);
        ErrorLogHook = nullptr;
        BrokenDataFileHook = nullptr;
    }
    return dump;
}

}  // namespace datadump
