#include "tools/gamegen/GameGen.h"

#include "tools/gamegen/CommandListBuilder.h"
#include "tools/gamegen/GameGenImages.h"
#include "tools/gamegen/GameGenNameEntry.h"
#include "tools/gamegen/GameGenSounds.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "game/data/DataImage.h"
#include "game/data/GameDataList.h"
#include "game/base/TextHelpers.h"

namespace gamegen {

void DataWriter::Int16(int16_t v) {
    Byte(static_cast<uint8_t>(v));
    Byte(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}

void DataWriter::Int32(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) Byte(static_cast<uint8_t>(u >> (8 * i)));
}

void DataWriter::Raw(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
}

void DataWriter::ByteList(const std::vector<uint8_t>& list) {
    Int32(static_cast<int32_t>(list.size()));
    Raw(list.data(), list.size());
}

void DataWriter::String(const std::string& text) {
    std::string stored = encoding_ == TextEncoding::Utf8 ? text : Utf8ToCodePage(text, "jpn_jpn.932");
    Int32(static_cast<int32_t>(stored.size() + 1));
    Raw(stored.data(), stored.size());
    Byte(0);
}

void DataWriter::ShortText(const std::string& text) {
    size_t n = text.size() < 254 ? text.size() : 254;
    Byte(static_cast<uint8_t>(n + 1));
    Raw(text.data(), n);
    Byte(0);
}

void DataWriter::PatchInt32(size_t at, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

void WriteMoveCommand(DataWriter& w, const MoveCommand& step) {
    w.Byte(step.code);
    w.Byte(static_cast<uint8_t>(step.args.size()));
    for (int32_t a : step.args) w.Int32(a);
    w.ShortText(step.text);
}

void WriteMoveRoute(DataWriter& w, const MoveRoute& route) {
    w.Byte(route.speed);
    w.Byte(route.animationSpeed);
    w.Byte(route.frequency);
    w.Byte(route.moveType);
    w.Byte(route.optionBits);
    w.Byte(route.extraSetting);
    w.Int32(static_cast<int32_t>(route.commands.size()));
    for (const MoveCommand& step : route.commands) WriteMoveCommand(w, step);
}

void WriteEventCommand(DataWriter& w, const EventCommand& c) {
    w.Byte(static_cast<uint8_t>(c.args.size()));
    for (int32_t a : c.args) w.Int32(a);
    w.Byte(static_cast<uint8_t>(c.indent));
    w.Byte(static_cast<uint8_t>(c.strings.size()));
    for (const std::string& s : c.strings) w.String(s);
    w.Byte(static_cast<uint8_t>(c.moveRoutes.size()));
    if (!c.moveRoutes.empty()) WriteMoveRoute(w, c.moveRoutes[0]);
}

void WriteCommandList(DataWriter& w, const std::vector<EventCommand>& commands) {
    w.Int32(static_cast<int32_t>(commands.size()));
    for (const EventCommand& c : commands) WriteEventCommand(w, c);
}

namespace {

void WriteStrings(DataWriter& w, const std::vector<std::string>& list) {
    w.Int32(static_cast<int32_t>(list.size()));
    for (const std::string& s : list) w.String(s);
}

void WriteInts(DataWriter& w, const std::vector<int32_t>& list) {
    w.Int32(static_cast<int32_t>(list.size()));
    for (int32_t v : list) w.Int32(v);
}

// Header letters of the common 10-byte header for a form.
void WriteCommonHeader(DataWriter& w, FileForm form, char typeLetter, bool utf8Mark, Seeds seeds) {
    bool seeded = form != FileForm::Plain;
    uint8_t h[10] = {0, 'Y', 0, 0, 'E', 'L', 0, 'T', static_cast<uint8_t>(typeLetter), 0};
    if (seeded) {
        h[0] = seeds.s[0];
        h[3] = seeds.s[1];
        h[9] = seeds.s[2];
    }
    if (form == FileForm::Scrambled) h[1] = 'Z';
    if (form == FileForm::Protected) {
        h[1] = 'P';
        h[5] = 'T';
        h[7] = 'K';
    }
    h[6] = utf8Mark ? 'U' : 0;
    w.Raw(h, 10);
    if (form == FileForm::Protected) {
        // Key block: 5 bytes, int32 n and n bytes, skipped by the readers.
        const uint8_t key[5] = {1, 2, 3, 4, 5};
        w.Raw(key, 5);
        w.Int32(3);
        const uint8_t extra[3] = {0x11, 0x22, 0x33};
        w.Raw(extra, 3);
    }
}

// Stores the check byte at checkAt and scrambles the body from start on, as
// the form asks.
void FinishBody(std::vector<uint8_t>& bytes, FileForm form, size_t start, size_t checkAt, const uint8_t* seeds) {
    if (form == FileForm::Plain) return;
    bytes[checkAt] = DataBodySum(bytes.data(), start, bytes.size());
    if (form == FileForm::Scrambled || form == FileForm::Protected) {
        uint8_t unused = 0;
        DescrambleDataFile(bytes.data(), bytes.size(), start, bytes.size(), 3, seeds, 0, unused, {});
    }
}

}  // namespace

void WriteCommonEvent(DataWriter& w, const CommonEvent& e, int lastBlock) {
    w.Byte(1);
    w.Int32(e.id);
    w.Byte(e.startByte);
    w.Int32(e.conditionVariable);
    w.Int32(e.conditionValue);
    w.Byte(e.settingByte1);
    w.Byte(e.settingByte2);
    w.String(e.name);
    WriteCommandList(w, e.commands);
    w.ByteList(e.byteList);
    if (!e.byteList.empty()) w.String(e.note);
    if (lastBlock <= 0) return w.Byte(0x8E);
    w.Byte(0x90);
    WriteStrings(w, e.nameList);
    w.ByteList(e.settingBytes);
    w.Int32(static_cast<int32_t>(e.stringTables.size()));
    for (const auto& table : e.stringTables) WriteStrings(w, table);
    w.Int32(static_cast<int32_t>(e.intTables.size()));
    for (const auto& table : e.intTables) WriteInts(w, table);
    WriteInts(w, e.intList);
    if (lastBlock == 1) return w.Byte(0x8F);
    w.Byte(0x90);
    w.Int32(e.extraNumber);
    for (size_t i = 0; i < 100; ++i) w.String(i < e.selfNames.size() ? e.selfNames[i] : std::string());
    if (lastBlock == 2) return w.Byte(0x90);
    w.Byte(0x91);
    w.String(e.text3);
    if (lastBlock == 3) return w.Byte(0x91);
    w.Byte(0x92);
    w.String(e.text4);
    w.Int32(e.returnSelfIndex);
    w.Byte(0x92);
}

std::vector<uint8_t> BuildBasicDataFile(const BasicData& d, FileForm form, TextEncoding encoding, Seeds seeds) {
    bool utf8 = encoding == TextEncoding::Utf8;
    // Header byte 9 is both seed byte 3 and the UTF-8 mark of Game.dat.
    seeds.s[2] = utf8 ? 'U' : 0;
    DataWriter w(encoding);
    WriteCommonHeader(w, form, 'M', false, seeds);
    w.bytes[9] = seeds.s[2];
    w.Int32(static_cast<int32_t>(d.settingBytes.size()));
    for (int8_t b : d.settingBytes) w.Byte(static_cast<uint8_t>(b));
    w.Int32(static_cast<int32_t>(d.texts.size()));
    for (size_t i = 0; i < d.texts.size(); ++i) w.String(i == 2 ? std::string() : d.texts[i]);
    size_t closingAt = w.Size();
    w.Int32(0);  // closing mark position, patched below
    const std::string text2 = d.texts.size() > 2 ? d.texts[2] : std::string();
    w.Int32(static_cast<int32_t>(text2.size()));
    w.Int32(static_cast<int32_t>(d.numberSettings.size()));
    for (int16_t v : d.numberSettings) w.Int16(v);
    size_t tableP = w.Size() + 8;
    size_t tableQ = tableP + 2 * text2.size();
    w.Int32(static_cast<int32_t>(tableP));
    w.Int32(static_cast<int32_t>(tableQ));
    // Text 2 byte i = a header byte XOR table Q entry i; the header bytes
    // taken are known now (the check byte 2 is filled in last).
    auto headerByte = [](size_t i) { return i % 9 < 2 ? i % 9 : i % 9 + 1; };
    for (size_t i = 0; i < text2.size(); ++i) w.Int16(static_cast<int16_t>(headerByte(i)));
    for (size_t i = 0; i < text2.size(); ++i)
        w.Int16(static_cast<int16_t>(static_cast<uint8_t>(text2[i]) ^ w.bytes[headerByte(i)]));
    w.PatchInt32(closingAt, static_cast<int32_t>(w.Size()));
    w.Byte(0xC2);
    // Game.dat has no body check, but the check byte is kept like the others.
    FinishBody(w.bytes, form, 10, 2, seeds.s);
    return w.bytes;
}

std::vector<uint8_t> BuildCommonEventFile(const std::vector<CommonEvent>& events, FileForm form,
                                          TextEncoding encoding, Seeds seeds, uint8_t version, int lastBlock) {
    DataWriter w(encoding);
    WriteCommonHeader(w, form, 'C', encoding == TextEncoding::Utf8, seeds);
    w.Byte(version);
    w.Int32(static_cast<int32_t>(events.size()));
    for (const CommonEvent& e : events) WriteCommonEvent(w, e, lastBlock);
    w.Byte(0x90);
    FinishBody(w.bytes, form, 10, 2, seeds.s);
    return w.bytes;
}

std::vector<uint8_t> BuildTilesetFile(const std::vector<Tileset>& tilesets, int format, FileForm form,
                                      TextEncoding encoding, Seeds seeds, uint8_t closing) {
    DataWriter w(encoding);
    WriteCommonHeader(w, form, 'M', encoding == TextEncoding::Utf8, seeds);
    w.Byte(static_cast<uint8_t>(0xCE + format));
    w.Int32(static_cast<int32_t>(tilesets.size()));
    size_t names = format == 4 ? 32 : format == 3 ? 16 : 8;
    for (const Tileset& t : tilesets) {
        w.String(t.name);
        for (size_t i = 0; i < names; ++i) w.String(i < t.imageNames.size() ? t.imageNames[i] : std::string());
        w.Byte(0xFF);
        // Leave out the autotile entries the format does not store.
        auto stored = [&](size_t i) { return i < names || i >= 32; };
        std::vector<uint8_t> tags;
        for (size_t i = 0; i < t.chipTags.size(); ++i)
            if (stored(i)) tags.push_back(t.chipTags[i]);
        w.ByteList(tags);
        w.Byte(0);
        std::vector<int32_t> flags;
        for (size_t i = 0; i < t.chipFlags.size(); ++i)
            if (stored(i)) flags.push_back(t.chipFlags[i]);
        w.Int32(static_cast<int32_t>(flags.size()));
        for (int32_t f : flags) {
            if (format == 1)
                w.Byte(static_cast<uint8_t>(f));
            else
                w.Int32(f);
        }
    }
    w.Byte(closing);
    FinishBody(w.bytes, form, 10, 2, seeds.s);
    return w.bytes;
}

std::vector<uint8_t> BuildCommonImportFile(const std::vector<CommonEvent>& events, TextEncoding encoding) {
    DataWriter w(encoding);
    w.Int32(encoding == TextEncoding::Utf8 ? kCommonFileMagicUtf8 : kCommonFileMagicCodePage);
    w.Int32(static_cast<int32_t>(events.size()));
    for (const CommonEvent& e : events) WriteCommonEvent(w, e);
    return w.bytes;
}

std::vector<uint8_t> BuildMapFile(const MapData& map, FileForm form, TextEncoding encoding, Seeds seeds) {
    DataWriter w(encoding);
    uint8_t h[20] = {};
    if (form != FileForm::Plain) {
        h[0] = seeds.s[0];
        h[3] = seeds.s[1];
        h[9] = seeds.s[2];
    }
    if (form == FileForm::Plain || form == FileForm::SeededPlain) {
        const char letters[5] = {'Y', 'E', 'L', 'T', 'M'};
        for (int i = 0; i < 5; ++i) h[10 + i] = static_cast<uint8_t>(letters[i]);
    }
    h[16] = encoding == TextEncoding::Utf8 ? 'U' : 0;
    w.Raw(h, 20);
    w.Int32(0);
    w.Byte(0x66);
    const MapHeader& mh = map.header;
    w.String(mh.text);
    w.Int32(mh.tilesetNumber);
    w.Int32(mh.width);
    w.Int32(mh.height);
    w.Int32(static_cast<int32_t>(map.events.size()));
    bool anyTile = false;
    for (const TileLayer& layer : map.layers)
        for (const auto& column : layer)
            for (int32_t v : column) anyTile = anyTile || v != kEmptyTile;
    if (!anyTile) {
        w.Int32(-1);
    } else {
        for (const TileLayer& layer : map.layers)
            for (int32_t x = 0; x < mh.width; ++x)
                for (int32_t y = 0; y < mh.height; ++y)
                    w.Int32(static_cast<size_t>(x) < layer.size() && static_cast<size_t>(y) < layer[x].size()
                                ? layer[x][y]
                                : kEmptyTile);
    }
    for (const MapEventData& e : map.events) {
        w.Byte(0x6F);
        w.Int32(0x1414);
        w.Int32(e.id);
        w.String(e.name);
        w.Int32(e.x);
        w.Int32(e.y);
        w.Int32(e.pageCount);
        w.ByteList(e.eventBytes);
        for (int32_t p = 0; p < e.pageCount && static_cast<size_t>(p) < e.pages.size(); ++p) {
            const EventPage& page = e.pages[static_cast<size_t>(p)];
            w.Byte(0x79);
            w.Int32(page.graphicNumber);
            w.String(page.graphicName);
            w.Byte(page.direction);
            w.Byte(page.pattern);
            w.Byte(page.opacity);
            w.Byte(page.blend);
            w.Byte(page.triggerType);
            for (uint8_t op : page.conditionOps) w.Byte(op);
            for (int32_t v : page.conditionLeft) w.Int32(v);
            for (int32_t v : page.conditionRight) w.Int32(v);
            WriteMoveRoute(w, page.route);
            WriteCommandList(w, page.commands);
            w.ByteList(page.pageBytes);
            w.Byte(0x7A);
        }
        w.Byte(0x70);
    }
    w.Byte(0x66);
    FinishBody(w.bytes, form, 20, 2, seeds.s);
    return w.bytes;
}

namespace {

void WriteDatabaseType(DataWriter& w, const DatabaseType& t, int layout) {
    if (layout == 1) w.Int32(-1);
    if (layout == 2) {
        w.Int32(-2);
        w.Int32(t.dataNameMode);
    }
    WriteInts(w, t.itemKinds);
    size_t numbers = 0, strings = 0;
    for (int32_t kind : t.itemKinds) {
        if (kind >= 1000 && kind <= 1999) ++numbers;
        if (kind >= 2000 && kind <= 2999) ++strings;
    }
    w.Int32(static_cast<int32_t>(t.entries.size()));
    for (const DatabaseData& d : t.entries) {
        for (size_t i = 0; i < numbers; ++i) w.Int32(i < d.numbers.size() ? d.numbers[i] : 0);
        for (size_t i = 0; i < strings; ++i) w.String(i < d.strings.size() ? d.strings[i] : std::string());
    }
}

void WriteDatabaseTypeInfo(DataWriter& w, const DatabaseTypeInfo& info, uint8_t version) {
    w.String(info.name);
    WriteStrings(w, info.itemNames);
    WriteStrings(w, info.dataNames);
    w.String(info.memo);
    if (version == 0xC0) return;
    w.ByteList(info.itemSettingBytes);
    WriteStrings(w, info.itemTexts);
    w.Int32(static_cast<int32_t>(info.itemTextLists.size()));
    for (const auto& list : info.itemTextLists) WriteStrings(w, list);
    w.Int32(static_cast<int32_t>(info.itemNumberLists.size()));
    for (const auto& list : info.itemNumberLists) WriteInts(w, list);
    WriteInts(w, info.itemDefaultNumbers);
}

}  // namespace

std::vector<uint8_t> BuildDatabaseDatFile(const Database& db, uint8_t version, int layout, FileForm form,
                                          TextEncoding encoding, Seeds seeds, int closing) {
    DataWriter w(encoding);
    WriteCommonHeader(w, form, 'M', encoding == TextEncoding::Utf8, seeds);
    w.Byte(version);
    w.Int32(static_cast<int32_t>(db.types.size()));
    for (const DatabaseType& t : db.types) WriteDatabaseType(w, t, layout);
    w.Byte(static_cast<uint8_t>(closing < 0 ? version : closing));
    FinishBody(w.bytes, form, 10, 2, seeds.s);
    return w.bytes;
}

std::vector<uint8_t> BuildDatabaseProjectFile(const Database& db, uint8_t version, TextEncoding encoding,
                                              int8_t keyByte) {
    DataWriter w(encoding);
    w.Int32(static_cast<int32_t>(db.typeInfos.size()));
    for (const DatabaseTypeInfo& info : db.typeInfos) WriteDatabaseTypeInfo(w, info, version);
    uint8_t seed = static_cast<uint8_t>(keyByte), unused = 0;
    DescrambleDataFile(w.bytes.data(), w.bytes.size(), 0, w.bytes.size(), 1, &seed, 0, unused, {});
    return w.bytes;
}

std::vector<uint8_t> BuildGameDataListFile(int extensionIndex, const std::string& keyText, uint8_t seed) {
    std::vector<uint8_t> bytes(GameDataListMagic, GameDataListMagic + 4);
    bytes.push_back(seed);
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(extensionIndex));
    bytes.push_back(static_cast<uint8_t>(keyText.size()));
    bytes.insert(bytes.end(), keyText.begin(), keyText.end());
    bytes[5] = DataBodySum(bytes.data(), GameDataListBodyStart, bytes.size());
    uint8_t unused = 0;
    DescrambleDataFile(bytes.data(), bytes.size(), GameDataListBodyStart, bytes.size(), 1, &seed, 0, unused, {});
    return bytes;
}

int32_t AddDatabaseType(Database& db, const std::string& name, const std::vector<std::pair<std::string, int>>& items) {
    DatabaseType& t = db.types.emplace_back();
    DatabaseTypeInfo& info = db.typeInfos.emplace_back();
    t.itemKinds.clear();
    t.entries.clear();
    info.name = name;
    info.dataNames.clear();
    info.itemNames.clear();
    int32_t numbers = 0, strings = 0;
    for (const auto& [itemName, kindClass] : items) {
        t.itemKinds.push_back(kindClass == 1 ? 1000 + numbers++ : 2000 + strings++);
        info.itemNames.push_back(itemName);
    }
    info.itemTexts.assign(items.size(), std::string());
    info.itemTextLists.assign(items.size(), {});
    info.itemNumberLists.assign(items.size(), {});
    info.itemDefaultNumbers.assign(items.size(), 0);
    return static_cast<int32_t>(db.types.size() - 1);
}

int32_t AddDatabaseRow(Database& db, int32_t type, const std::string& name, std::vector<int32_t> numbers,
                       std::vector<std::string> strings) {
    DatabaseType& t = db.types[static_cast<size_t>(type)];
    size_t numberItems = 0, stringItems = 0;
    for (int32_t kind : t.itemKinds) {
        if (kind >= 1000 && kind <= 1999) ++numberItems;
        if (kind >= 2000 && kind <= 2999) ++stringItems;
    }
    numbers.resize(numberItems, 0);
    strings.resize(stringItems);
    t.entries.push_back(DatabaseData{std::move(numbers), std::move(strings)});
    db.typeInfos[static_cast<size_t>(type)].dataNames.push_back(name);
    return static_cast<int32_t>(t.entries.size() - 1);
}

EventCommand Command(std::vector<int32_t> args, std::vector<std::string> strings, int8_t indent) {
    EventCommand c;
    c.args = std::move(args);
    c.strings = std::move(strings);
    c.indent = indent;
    return c;
}

EventCommand ShowMessage(const std::string& text, int8_t indent) { return Command({101}, {text}, indent); }

EventCommand MoveRouteCommand(int32_t characterId, MoveRoute route, int8_t indent) {
    EventCommand c = Command({201, characterId}, {}, indent);
    c.moveRoutes.push_back(std::move(route));
    return c;
}

MoveCommand Step(uint8_t code, std::vector<int32_t> args, std::string text) {
    MoveCommand s;
    s.code = code;
    s.args = std::move(args);
    s.text = std::move(text);
    return s;
}

std::vector<EventCommand> CommandList(std::initializer_list<EventCommand> commands) {
    std::vector<EventCommand> list(commands);
    list.push_back(Command({-1}));
    return list;
}

GameDescription::GameDescription() { ConstructBasicDataDefaults(basic); }

CommonEvent& GameDescription::AddCommonEvent(const std::string& name, std::initializer_list<EventCommand> commands) {
    CommonEvent& e = commonEvents.emplace_back();
    e.id = static_cast<int32_t>(commonEvents.size() - 1);
    e.name = name;
    e.commands = CommandList(commands);
    return e;
}

MapData& GameDescription::AddMap(const std::string& fileName, int32_t width, int32_t height, int32_t tilesetNumber) {
    MapData& map = maps.emplace_back(fileName, MapData()).second;
    map.header.width = width;
    map.header.height = height;
    map.header.tilesetNumber = tilesetNumber;
    for (TileLayer& layer : map.layers)
        layer.assign(static_cast<size_t>(width), std::vector<int32_t>(static_cast<size_t>(height), kEmptyTile));
    return map;
}

MapEventData& GameDescription::AddEvent(MapData& map, int32_t id, const std::string& name, int32_t x, int32_t y) {
    MapEventData& e = map.events.emplace_back();
    e.id = id;
    e.name = name;
    e.x = x;
    e.y = y;
    e.pages[0].commands = CommandList({});
    e.pages[0].commandCount = 1;
    map.header.eventCount = static_cast<int32_t>(map.events.size());
    return e;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

bool GameDescription::Write(const std::string& dataFolder) const {
    std::string base = dataFolder;
    if (!base.empty() && base.back() != '/') base += '/';
    bool ok = WriteFileBytes(base + "BasicData/Game.dat", BuildBasicDataFile(basic, form, encoding, seeds));
    ok = WriteFileBytes(base + "BasicData/CommonEvent.dat", BuildCommonEventFile(commonEvents, form, encoding, seeds)) &&
         ok;
    ok = WriteFileBytes(base + "BasicData/TileSetData.dat",
                        BuildTilesetFile(tilesets, tilesetFormat, form, encoding, seeds)) &&
         ok;
    for (const auto& [name, map] : maps) ok = WriteFileBytes(base + name, BuildMapFile(map, form, encoding, seeds)) && ok;
    int8_t keyByte = form == FileForm::Protected ? kProtectedKeyByte : 0;
    const std::pair<const char*, const Database*> databases[] = {
        {"BasicData/SysDataBase", &systemDatabase}, {"BasicData/DataBase", &userDatabase},
        {"BasicData/CDataBase", &variableDatabase}};
    for (const auto& [name, db] : databases) {
        ok = WriteFileBytes(base + name + ".dat",
                            BuildDatabaseDatFile(*db, databaseVersion, databaseLayout, form, encoding, seeds)) &&
             ok;
        ok = WriteFileBytes(base + name + ".project",
                            BuildDatabaseProjectFile(*db, databaseVersion, encoding, keyByte)) &&
             ok;
    }
    if (!dataListName.empty())
        ok = WriteFileBytes(base + dataListName, BuildGameDataListFile(dataListExtension, dataListKey)) && ok;
    for (const Image& image : images)
        ok = WritePngImage(base + image.name, image.width, image.height, image.rgb, image.clearBlack) && ok;
    for (const File& sound : sounds) ok = WriteFileBytes(base + sound.name, sound.bytes) && ok;
    return ok;
}

void SetScreenShape(GameDescription& game, const ScreenShape& shape) {
    std::vector<int8_t>& bytes = game.basic.settingBytes;
    std::vector<int16_t>& numbers = game.basic.numberSettings;
    if (bytes.size() < 35) bytes.resize(35);
    if (numbers.size() < 21) numbers.resize(21);
    numbers[16] = shape.width;
    numbers[17] = shape.height;
    bytes[4] = shape.frameRate;
    bytes[18] = shape.smoothScaling ? 1 : 0;
    bytes[21] = shape.sizeFromNumbers ? 1 : 0;
    bytes[32] = shape.magnification;
}

int GameWidth(const ScreenShape& shape) { return shape.sizeFromNumbers ? shape.width : 640; }
int GameHeight(const ScreenShape& shape) { return shape.sizeFromNumbers ? shape.height : 480; }

GameDescription SampleGame() { return SampleGame(ScreenShape{}); }

namespace {

// The game's own text size on a 640 x 480 screen, the size the sample's
// texts are written against.
constexpr int32_t kSampleTextSize = 22;

// A text size written for 640 x 480, kept in proportion on a screen of
// another size by the smaller of the two ratios, so that lines written for
// the 640 x 480 window fit the window laid out for the screen in both
// directions.
int32_t ScaledTextSize(int32_t size, int32_t width, int32_t height) { return ScaledLength(size, width, height); }

// The sample's texts name their sizes ("\f[N]") for 640 x 480; on a screen of
// another size each is scaled as the game's own text size is (the welcome
// sets it), so that a message's sizes keep their relation to the rest of the
// game's text.
std::string ScaleTextSizes(const std::string& text, int32_t width, int32_t height) {
    std::string scaled;
    size_t from = 0;
    for (size_t at = text.find("\\f[", from); at != std::string::npos; at = text.find("\\f[", from)) {
        const size_t digits = at + 3;
        size_t end = digits;
        while (end < text.size() && end - digits < 4 && text[end] >= '0' && text[end] <= '9') ++end;
        if (end == digits || end >= text.size() || text[end] != ']') {
            scaled.append(text, from, digits - from);
            from = digits;
            continue;
        }
        const int32_t size = std::stoi(text.substr(digits, end - digits));
        const int32_t kept = ScaledTextSize(size, width, height);
        scaled.append(text, from, digits - from);
        scaled += std::to_string(kept);
        from = end;
    }
    scaled.append(text, from, std::string::npos);
    return scaled;
}

void ScaleTextSizes(std::vector<EventCommand>& commands, int32_t width, int32_t height) {
    for (EventCommand& command : commands)
        for (std::string& text : command.strings) text = ScaleTextSizes(text, width, height);
}

}  // namespace

GameDescription SampleGame(const ScreenShape& shape) {
    // Everything placed on the screen is laid out for 640 x 480 and kept in
    // proportion on a screen of another size; the maps cover the screen.
    const int32_t width = GameWidth(shape), height = GameHeight(shape);
    const bool sampleSize = width == 640 && height == 480;
    const int32_t mapWidth = std::max<int32_t>(20, (width + 31) / 32);
    const int32_t mapHeight = std::max<int32_t>(15, (height + 31) / 32);
    GameDescription game;
    game.basic.texts[0] = "サンプルゲーム";
    game.basic.texts[7] = "CharaChip/Hero.png";
    game.basic.texts[12] = "<TITLE>";
    // The forest plays MIDI music: the game asks for the MIDI library.
    if (game.basic.settingBytes.size() > 3) game.basic.settingBytes[3] = 1;
    // Characters walk in half tiles with bodies a tile high: the upper half
    // of the hero's body collides too.
    if (game.basic.settingBytes.size() > 9) game.basic.settingBytes[9] = 1;

    // Shown once at the start: the condition "variable 1 == 0" holds until
    // the event sets variable 1 to 1. Picture 1, a banner, stays over the
    // map while the message is open.
    // The message window draws no frame of its own: picture 2, a window,
    // lies behind every message while it is open (pictures below 100000 are
    // drawn under the messages).
    const Box box = MessageWindowBox(width, height);
    const std::vector<int32_t> windowShow = {150, 0, 2, 0, 1, 1, 1, 208, box.x, box.y, 100, 0};
    const std::vector<int32_t> windowErase = {150, 2, 2, 0};
    const std::string windowPicture = "Picture/MessageWindow.png";
    // The title choice first: a new game, or the game saved in slot 1 (a
    // load that finds no save goes on with a new game). A successful load
    // leaves the main interpreter idle, with the save's variable 1 at 1.
    // The cursor, decide and cancel sounds of every choice (system values
    // 18, 17 and 19 name SE rows 2, 0 and 1) are set before the title choice,
    // so that the title and the menu sound from the start.
    // On a screen of another size the choices are centred on it (system
    // value 3; the game's own centre is that of 640 x 480) and the messages
    // begin inside the window's picture (system values 1 and 2, where the
    // game's own place is that of 640 x 480: 8 and 12 pixels in), and the
    // game's text size (system value 8, whose own value steps with the
    // screen's width alone) is that of 640 x 480 in proportion, as are the
    // sizes the messages name. The pause sign is centred below the text as on
    // 640 x 480 (system values 5 and 6: its centre, and its top below the
    // messages' top, where the game's own place is that of 32-pixel tiles).
    CommonEvent& welcome = game.AddCommonEvent("Welcome");
    CommandListBuilder welcomeCommands;
    welcomeCommands.Add({121, 9000017, 0, 0, 0x0C}).Add({121, 9000018, 2, 0, 0x0C}).Add({121, 9000019, 1, 0, 0x0C});
    if (!sampleSize) {
        welcomeCommands.Add({121, 9000008, ScaledTextSize(kSampleTextSize, width, height), 0, 0x0C});
        welcomeCommands.Add({121, 9000003, width / 2, 0, 0x0C});
        welcomeCommands.Add({121, 9000001, box.x + 8 * width / 640, 0, 0x0C});
        welcomeCommands.Add({121, 9000002, box.y + 12 * height / 480, 0, 0x0C});
        welcomeCommands.Add({121, 9000005, width / 2, 0, 0x0C});
        welcomeCommands.Add({121, 9000006, 454 * height / 480 - (box.y + 12 * height / 480), 0, 0x0C});
    }
    // The banner, as large beside the welcome's text as on 640 x 480.
    const Box banner = BannerSize(width, height);
    welcome.commands =
        welcomeCommands
            .Branch({102, 2 | 1 << 4}, {"はじめから", "つづきから"})  // cancel refused
            .Case(2)
            .Case(3)
            .Add({220, 1, 1})
            .Add(windowShow, {windowPicture})
            .Add({101}, {"セーブデータがありません。はじめから遊びます。"})
            .EndBranch()
            .Add(windowShow, {windowPicture})
            .Add({150, 0, 1, 0, 1, 1, 1, 255, (width - banner.width) / 2, 96 * height / 480, 100, 0},
                 {"Picture/Welcome.png"})
            .Add({101}, {"ようこそ、サンプルゲームへ。\n矢印キーで歩き、決定キーで話しかけます。\nキャンセルキーでメニューを開きます。"})
            .Add({150, 2, 1, 0})
            .Add(windowErase)
            .Add({121, 2000001, 1, 0, 0x0C})
            .Build();
    welcome.startByte = 0x21;
    welcome.conditionVariable = 2000001;
    welcome.conditionValue = 0;

    // The menu: a parallel event waits for a new press of the cancel key
    // once the game has begun (variable 1 is 1 or more: each talk with the
    // villager adds 1) and puts 11 into variable 4;
    // the menu then runs on the main interpreter: save to slot 1, load it,
    // end the game, or close (the cancel key closes it too). Variable 4 is 0
    // again before a save, so that neither a save nor a load reopens it.
    CommonEvent& menuKey = game.AddCommonEvent("MenuKey", {Command({123, 2000004, 0x20 | 0x80})});
    menuKey.startByte = 0x12;  // parallel, while variable 1 >= 1
    menuKey.conditionVariable = 2000001;
    menuKey.conditionValue = 1;
    CommonEvent& menu = game.AddCommonEvent("Menu");
    menu.commands = CommandListBuilder()
                        .Branch({102, 4 | 5 << 4}, {"セーブ", "ロード", "ゲーム終了", "閉じる"})
                        .Case(2)
                        .Add({121, 2000004, 0, 0, 0x0C})
                        .Add({220, 0, 1})
                        .Add(windowShow, {windowPicture})
                        .Add({101}, {"セーブしました。"})
                        .Add(windowErase)
                        .Case(3)
                        .Add({121, 2000004, 0, 0, 0x0C})
                        .Add({220, 1, 1})
                        .Add(windowShow, {windowPicture})
                        .Add({101}, {"セーブデータがありません。"})
                        .Add(windowErase)
                        .Case(4)
                        .Add({175})
                        .EndBranch()
                        .Add({180, 15})  // the key is let go before the next press can count
                        .Add({121, 2000004, 0, 0, 0x0C})
                        .Build();
    menu.startByte = 0x21;
    menu.conditionVariable = 2000004;
    menu.conditionValue = 11;

    MapData& map = game.AddMap("MapData/Map000.mps", mapWidth, mapHeight);
    map.header.text = "はじまりの村";
    for (int32_t x = 0; x < mapWidth; ++x)
        for (int32_t y = 0; y < mapHeight; ++y) map.layers[0][static_cast<size_t>(x)][static_cast<size_t>(y)] = 1;
    auto cell = [&](int32_t layer, int32_t x, int32_t y) -> int32_t& {
        return map.layers[static_cast<size_t>(layer)][static_cast<size_t>(x)][static_cast<size_t>(y)];
    };
    // The sky (the far view) shows above the village's two empty top rows; a
    // path crosses it, a pond lies to the right and flowers to the left.
    for (int32_t x = 0; x < mapWidth; ++x) {
        cell(0, x, 0) = cell(0, x, 1) = 100000;
        cell(0, x, 2) = 3;
        cell(0, x, 8) = 2;
    }
    for (int32_t x = 14; x < 18; ++x)
        for (int32_t y = 4; y < 7; ++y) cell(0, x, y) = 204444;
    for (int32_t x = 2; x < 6; ++x)
        for (int32_t y = 10; y < 13; ++y) cell(1, x, y) = 304444;
    cell(1, 11, 4) = 4;

    MapEventData& villager = game.AddEvent(map, 0, "村人", 8, 6);
    EventPage& talk = villager.pages[0];
    talk.graphicName = "CharaChip/Villager.png";
    talk.triggerType = 0;
    talk.route.moveType = 1;
    talk.route.optionBits = 0x03 | 0x20;  // a tile high, as the hero and the sign post
    talk.route.extraSetting = 0x01;  // repeat
    talk.route.commands = {Step(3), Step(47, {60}), Step(0), Step(47, {60})};
    // A message in colour, a large size, a variable, an icon and a key wait,
    // then a choice whose second answer takes the second branch.
    talk.commands = CommandListBuilder()
                        .Add(windowShow, {windowPicture})
                        .Add({101}, {"こんにちは！\\c[2]緑の字\\c[0]と\\f[28]大きな字\\f[22]。\n"
                                     "変数1の値は \\v[1] です。\\i[1]\\!\nお話ししますか？"})
                        .Branch({102, 2}, {"はい", "いいえ"})
                        .Case(2)
                        .Add({101}, {"はい、ですね。"})
                        .Case(3)
                        .Add({121, 2000002, 1, 0, 0x0C})
                        .Add({101}, {"いいえ、ですね。"})
                        .EndBranch()
                        .Add(windowErase)
                        .Add({121, 2000001, 1, 0, 0x0C | 0x100})
                        .Build();
    talk.commandCount = static_cast<int32_t>(talk.commands.size());

    // The sign post stands a whole tile high: its page has tall collision,
    // and the hero (tall collision in the basic data above) tests its upper
    // half too, so that neither stands half a tile inside the other.
    MapEventData& sign = game.AddEvent(map, 1, "看板", 4, 4);
    sign.pages[0].graphicNumber = 5;
    sign.pages[0].route.optionBits |= 0x20;
    sign.pages[0].commands =
        CommandList({Command(windowShow, {windowPicture}), ShowMessage("ここは はじまりの村。"), Command(windowErase)});
    sign.pages[0].commandCount = static_cast<int32_t>(sign.pages[0].commands.size());
    // East along the hero's row lies the way to the forest (map 1), whose
    // west end leads back: touch events on a stone chip, a transfer of the
    // party each.
    MapEventData& toForest = game.AddEvent(map, 2, "森へ", mapWidth - 1, 7);
    toForest.pages[0].graphicNumber = 3;
    toForest.pages[0].triggerType = 3;
    toForest.pages[0].commands = CommandList({Command({130, -1, 1, 7, 1})});
    toForest.pages[0].commandCount = static_cast<int32_t>(toForest.pages[0].commands.size());
    // A voice in the bush asks the player's name.
    AddNameEntryEvent(game, map, Command(windowShow, {windowPicture}), Command(windowErase), width, height);

    // The forest: grass with bushes, the path from the village, MIDI music
    // and the wind (its map settings below).
    MapData& forest = game.AddMap("MapData/Map001.mps", mapWidth, mapHeight);
    forest.header.text = "森の小道";
    for (int32_t x = 0; x < mapWidth; ++x)
        for (int32_t y = 0; y < mapHeight; ++y) {
            forest.layers[0][static_cast<size_t>(x)][static_cast<size_t>(y)] = y == 7 ? 2 : 1;
            if (y != 7 && (x * 7 + y * 5) % 6 == 0) forest.layers[1][static_cast<size_t>(x)][static_cast<size_t>(y)] = 4;
        }
    MapEventData& toVillage = game.AddEvent(forest, 0, "村へ", 0, 7);
    toVillage.pages[0].graphicNumber = 3;
    toVillage.pages[0].triggerType = 3;
    toVillage.pages[0].commands = CommandList({Command({130, -1, mapWidth - 2, 7, 0})});
    toVillage.pages[0].commandCount = static_cast<int32_t>(toVillage.pages[0].commands.size());

    // One tileset: a base image of 16 chips and two autotiles.
    Tileset& tiles = game.tilesets[0];
    tiles.name = "基本";
    tiles.imageNames[0] = "MapChip/Base.png";
    tiles.imageNames[1] = "MapChip/Water.png";
    tiles.imageNames[2] = "MapChip/Flower.png";
    // Blocked on all four sides: base chips 12-15, the stone wall (base
    // chip 3), the pond (autotile 1) and the empty chip (autotile 0) where
    // the far view shows through every layer, so that the hero stays in the
    // village below its wall.
    for (uint8_t c = 0; c < 16; ++c) {
        tiles.chipTags.push_back(c % 4);
        tiles.chipFlags.push_back(c >= 12 || c == 3 ? 0x0F : 0);
    }
    tiles.chipFlags[0] = 0x0F;
    tiles.chipFlags[1] = 0x0F;

    // System database: the map list (type 0), the sound tables (types 1-3),
    // the start position (type 7) and the text colours (type 12); the other
    // types hold one unused row.
    Database& sys = game.systemDatabase;
    const std::vector<std::pair<std::string, int>> soundItems = {
        {"ファイル名", 2}, {"音量", 1}, {"テンポ", 1}, {"ループ位置", 1}};
    const char* const systemTypes[13] = {"マップ設定", "BGM", "BGS", "SE", "ｷｬﾗ", "画像", "アイテム",
                                         "初期位置", "予備8", "予備9", "ウィンドウ", "トランジション", "文字色"};
    for (int32_t t = 0; t < 13; ++t) {
        std::vector<std::pair<std::string, int>> items = {{"名前", 2}};
        if (t == 0)
            items = {{"マップファイル", 2}, {"BGM番号", 1}, {"BGS番号", 1}, {"ループ", 1},
                     {"遠景番号", 1},       {"BGM名", 2},   {"BGS名", 2},   {"遠景", 2}};
        if (t >= 1 && t <= 3) items = soundItems;
        if (t == 7) items = {{"マップID", 1}, {"X", 1}, {"Y", 1}};
        if (t == 10) items = {{"ファイル名", 2}, {"分割数", 1}};
        if (t == 12) items = {{"R", 1}, {"G", 1}, {"B", 1}};
        AddDatabaseType(sys, systemTypes[t], items);
    }
    // The village plays its field music by name and the wind (BGS entry 0)
    // as its ambient sound.
    AddDatabaseRow(sys, 0, "はじまりの村", {-3, 0, 0, -3},
                   {"MapData/Map000.mps", "BGM/Field.ogg", "", "Picture/Sky.png\n1\n0\n2"});
    AddDatabaseRow(sys, 0, "森の小道", {-3, 0, 0, -1}, {"MapData/Map001.mps", "BGM/Forest.mid", "", ""});
    AddDatabaseRow(sys, 1, "フィールド", {100, 100, 0}, {"BGM/Field.ogg"});
    AddDatabaseRow(sys, 2, "風", {80, 100, 0}, {"BGS/Wind.ogg"});
    AddDatabaseRow(sys, 3, "決定", {100, 100, 0}, {"SE/Decide.ogg"});
    AddDatabaseRow(sys, 3, "キャンセル", {100, 100, 0}, {"SE/Cancel.ogg"});
    AddDatabaseRow(sys, 3, "カーソル", {90, 100, 0}, {"SE/Cursor.ogg"});
    AddDatabaseRow(sys, 7, "主人公初期位置", {0, 10, 7});
    AddDatabaseRow(sys, 10, "ポーズサイン", {2}, {"SystemFile/Pause.png"});
    AddDatabaseRow(sys, 10, "ウィンドウ", {1}, {"SystemFile/Window.png"});
    AddDatabaseRow(sys, 10, "選択肢カーソル", {1}, {"SystemFile/Cursor.png"});
    // Fourteen text colours; colours 10 to 12 are the name entry's (its
    // text and cursor, the back and the line of a composition), light on
    // the dark message window it is typed in; colour 13 is the ruby's.
    const std::pair<const char*, std::vector<int32_t>> colours[14] = {
        {"白", {255, 255, 255}},      {"赤", {255, 64, 64}},        {"緑", {96, 224, 96}},
        {"青", {96, 128, 255}},       {"黄", {255, 224, 64}},       {"水色", {96, 224, 255}},
        {"紫", {208, 112, 255}},      {"橙", {255, 160, 64}},       {"灰", {160, 160, 160}},
        {"桃", {255, 144, 192}},      {"入力文字", {255, 240, 160}}, {"入力変換背景", {72, 104, 176}},
        {"入力線", {255, 200, 64}},   {"ルビ", {224, 224, 176}}};
    for (const auto& [name, rgb] : colours) AddDatabaseRow(sys, 12, name, rgb);
    for (int32_t t : {4, 5, 6, 8, 11}) AddDatabaseRow(sys, t, "-", {}, {""});
    AddDatabaseRow(sys, 9, "影", {}, {"CharaChip/Shadow.png"});
    sys.typeInfos[1].itemDefaultNumbers = {0, 100, 100, 0};
    sys.typeInfos[2].itemDefaultNumbers = {0, 100, 100, 0};
    sys.typeInfos[3].itemDefaultNumbers = {0, 100, 100, 0};

    // User database: a hero table named by its first string.
    Database& user = game.userDatabase;
    int32_t heroes = AddDatabaseType(user, "主人公", {{"名前", 2}, {"HP", 1}, {"説明", 2}});
    user.types[static_cast<size_t>(heroes)].dataNameMode = 1;
    user.typeInfos[static_cast<size_t>(heroes)].memo = "主人公の能力";
    user.typeInfos[static_cast<size_t>(heroes)].itemDefaultNumbers = {0, 50, 0};
    AddDatabaseRow(user, heroes, "", {120}, {"ユウ", "村の若者。\"勇者\"と呼ばれる。"});
    AddDatabaseRow(user, heroes, "", {90}, {"ミナ", "薬師"});

    // Variable database: 24 types; types 14-23 size the normal variables and
    // the nine reserve variable sets.
    Database& vars = game.variableDatabase;
    for (int32_t t = 0; t < 24; ++t) {
        std::string name = t == 14 ? "通常変数" : t > 14 ? "予備変数" + std::to_string(t - 14) : "可変" + std::to_string(t);
        AddDatabaseType(vars, name, {{"値", 1}});
        int32_t rows = t == 14 ? 100 : t > 14 ? 10 : 1;
        for (int32_t d = 0; d < rows; ++d) AddDatabaseRow(vars, t, "", {0});
    }
    AddWindowImages(game, width, height);
    AddMapImages(game, width, height);
    AddPictureImages(game, width, height);
    AddSampleSounds(game);
    game.dataListName = "Game.yelt";
    game.dataListExtension = 0;
    game.dataListKey = "SampleGameKey";
    if (!sampleSize) {
        for (CommonEvent& event : game.commonEvents) ScaleTextSizes(event.commands, width, height);
        for (auto& [name, data] : game.maps)
            for (MapEventData& event : data.events)
                for (EventPage& page : event.pages) ScaleTextSizes(page.commands, width, height);
    }
    SetScreenShape(game, shape);
    return game;
}

}  // namespace gamegen
