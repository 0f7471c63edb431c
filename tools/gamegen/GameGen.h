// The sample-game generator: field writers that mirror the game's readers,
// file builders for every data file kind and form, and a compact game
// description that tests use to write a small game in a few lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/data/EventCommand.h"
#include "game/data/MapData.h"
#include "game/data/Tileset.h"

namespace gamegen {

// How a file with a header is stored.
enum class FileForm {
    Plain,        // seeds zero, plain header letters, no body check
    SeededPlain,  // plain header letters, seeds set: body plain but checked
    Scrambled,    // other header letters: body scrambled and checked
    Protected,    // 'P' 'T' 'K' letters and a key block: scrambled and checked
};

enum class TextEncoding { Utf8, CodePage932 };

// Appends fields in the data files' encodings.
class DataWriter {
public:
    explicit DataWriter(TextEncoding encoding = TextEncoding::Utf8) : encoding_(encoding) {}

    void Byte(uint8_t v) { bytes.push_back(v); }
    void Int16(int16_t v);
    void Int32(int32_t v);
    void Raw(const void* data, size_t n);
    void ByteList(const std::vector<uint8_t>& list);
    // A UTF-8 text as a data string, in the file's encoding.
    void String(const std::string& text);
    void ShortText(const std::string& text);
    void PatchInt32(size_t at, int32_t v);
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes;

private:
    TextEncoding encoding_;
};

void WriteMoveCommand(DataWriter& w, const MoveCommand& step);
void WriteMoveRoute(DataWriter& w, const MoveRoute& route);
void WriteEventCommand(DataWriter& w, const EventCommand& command);
void WriteCommandList(DataWriter& w, const std::vector<EventCommand>& commands);
// lastBlock: 0 ends after the note (0x8E), 1 after block A (0x8F), 2 after
// B (0x90), 3 after C (0x91), 4 after D (0x92).
void WriteCommonEvent(DataWriter& w, const CommonEvent& event, int lastBlock = 4);

struct Seeds {
    uint8_t s[3] = {0x5A, 0x13, 0xC4};
};

std::vector<uint8_t> BuildBasicDataFile(const BasicData& data, FileForm form, TextEncoding encoding,
                                        Seeds seeds = {});
std::vector<uint8_t> BuildCommonEventFile(const std::vector<CommonEvent>& events, FileForm form,
                                          TextEncoding encoding, Seeds seeds = {}, uint8_t version = 0xC9,
                                          int lastBlock = 4);
std::vector<uint8_t> BuildCommonImportFile(const std::vector<CommonEvent>& events, TextEncoding encoding);
// Writes the tilesets in format 1 to 4 (version byte 0xCE + format). Older
// formats store fewer autotile entries: entries 16-31 (formats 1-3) and 8-15
// (formats 1-2) are left out, and format 1 stores each flag as one byte.
std::vector<uint8_t> BuildTilesetFile(const std::vector<Tileset>& tilesets, int format, FileForm form,
                                      TextEncoding encoding, Seeds seeds = {}, uint8_t closing = 0xCF);
std::vector<uint8_t> BuildMapFile(const MapData& map, FileForm form, TextEncoding encoding, Seeds seeds = {});

// Key byte of the protected form's key block (its first byte of key
// material), which also keys the ".project" files.
inline constexpr int8_t kProtectedKeyByte = 0x11;

// A database ".dat" file. version is 0xC0-0xC2 (closing byte the same unless
// given); layout 0 writes type records without marker (item count first),
// 1 with marker -1 and no data-name mode, 2 with marker -2 and the mode.
std::vector<uint8_t> BuildDatabaseDatFile(const Database& database, uint8_t version, int layout, FileForm form,
                                          TextEncoding encoding, Seeds seeds = {}, int closing = -1);
// A database ".project" file; version 0xC0 leaves out the item settings,
// texts, lists and defaults. keyByte != 0 scrambles it as a protected
// database's file.
std::vector<uint8_t> BuildDatabaseProjectFile(const Database& database, uint8_t version, TextEncoding encoding,
                                              int8_t keyByte = 0);
// The data list file: archive extension index 0-7 and key text, scrambled
// with seed (0 stores it plain).
std::vector<uint8_t> BuildGameDataListFile(int extensionIndex, const std::string& keyText, uint8_t seed = 0x3C);

// Database helpers: a type with items given as (name, kind class 1 number /
// 2 string) and no rows; a row with its name, numbers and strings in item
// order of each class. Both return the new index.
int32_t AddDatabaseType(Database& database, const std::string& name,
                        const std::vector<std::pair<std::string, int>>& items);
int32_t AddDatabaseRow(Database& database, int32_t type, const std::string& name, std::vector<int32_t> numbers,
                       std::vector<std::string> strings = {});

// Command helpers.
EventCommand Command(std::vector<int32_t> args, std::vector<std::string> strings = {}, int8_t indent = 0);
EventCommand ShowMessage(const std::string& text, int8_t indent = 0);
EventCommand MoveRouteCommand(int32_t characterId, MoveRoute route, int8_t indent = 0);
MoveCommand Step(uint8_t code, std::vector<int32_t> args = {}, std::string text = {});
// A list as the readers leave it: the commands, then the end-of-list command.
std::vector<EventCommand> CommandList(std::initializer_list<EventCommand> commands);

// A whole game: the description a test fills, written as a data folder.
struct GameDescription {
    GameDescription();

    BasicData basic;
    std::vector<CommonEvent> commonEvents;
    std::vector<std::pair<std::string, MapData>> maps;  // file names relative to the data folder
    std::vector<Tileset> tilesets{1};
    int tilesetFormat = 4;
    FileForm form = FileForm::Plain;
    TextEncoding encoding = TextEncoding::Utf8;
    Seeds seeds;
    Database systemDatabase;
    Database userDatabase;
    Database variableDatabase;
    uint8_t databaseVersion = 0xC2;
    int databaseLayout = 2;
    // The data list file, written below the data folder when its name is set.
    std::string dataListName;
    int dataListExtension = 0;
    std::string dataListKey;
    // Images written as PNG files below the data folder (RGB rows, 3 bytes a
    // pixel). With clearBlack the file carries an alpha channel that makes
    // its pure black pixels clear; without, it has no alpha channel at all.
    struct Image {
        std::string name;
        int width = 0, height = 0;
        std::vector<uint8_t> rgb;
        bool clearBlack = false;
    };
    std::vector<Image> images;
    // Other files written below the data folder as they are (the sounds).
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<File> sounds;

    CommonEvent& AddCommonEvent(const std::string& name, std::initializer_list<EventCommand> commands = {});
    MapData& AddMap(const std::string& fileName, int32_t width, int32_t height, int32_t tilesetNumber = 0);
    MapEventData& AddEvent(MapData& map, int32_t id, const std::string& name, int32_t x, int32_t y);

    // Writes "BasicData/Game.dat", "BasicData/CommonEvent.dat",
    // "BasicData/TileSetData.dat", the three databases, the data list file
    // and the maps
    // below dataFolder (created when missing). False when a file cannot be written.
    bool Write(const std::string& dataFolder) const;
};

// The shape of a game's screen, as its basic data gives it: the game's size
// (number settings 16 and 17, which count only with byte 21 set; without it
// the size follows the tile size, and a 320 x 240 screen with it is shown
// doubled), the window magnification (byte 32), the frame rate (byte 4) and
// smooth scaling (byte 18). The defaults are the sample game's own.
struct ScreenShape {
    int16_t width = 640, height = 480;
    bool sizeFromNumbers = false;
    int8_t magnification = 1;
    int8_t frameRate = 60;
    bool smoothScaling = false;
};
void SetScreenShape(GameDescription& game, const ScreenShape& shape);

// The game's own size in its pixels: the size the shape gives with byte 21
// set, else the sample's 640 x 480.
int GameWidth(const ScreenShape& shape);
int GameHeight(const ScreenShape& shape);

// The default sample game that ./run.sh plays.
GameDescription SampleGame();
// The sample game laid out for a shape: the far view and the loading screen
// at the game's size, maps at least a screen large, and the message window,
// the banner, the title choices and the name entry placed in proportion to
// the screen. The sample's own shape gives the sample as it is.
GameDescription SampleGame(const ScreenShape& shape);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace gamegen
