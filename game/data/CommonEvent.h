// Common events: the game-wide command lists, read from
// "BasicData/CommonEvent.dat" and imported from ".common" files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

class DataReader;

struct CommonEvent {
    int32_t id = 0;
    std::string name;
    std::u16string wideName;
    uint8_t startByte = 0x20;  // low nibble start type, high nibble comparison
    int32_t conditionVariable = 2000000;
    int32_t conditionValue = 0;
    uint8_t settingByte1 = 0;
    uint8_t settingByte2 = 0;
    std::vector<EventCommand> commands{1};
    std::vector<uint8_t> byteList{0};
    std::string note;
    std::u16string wideNote;
    std::vector<std::string> nameList = std::vector<std::string>(11);
    std::vector<std::u16string> wideNameList = std::vector<std::u16string>(11);
    std::vector<uint8_t> settingBytes = std::vector<uint8_t>(10);
    std::vector<std::vector<std::string>> stringTables = std::vector<std::vector<std::string>>(10);
    std::vector<std::vector<std::u16string>> wideStringTables = std::vector<std::vector<std::u16string>>(10);
    std::vector<std::vector<int32_t>> intTables = std::vector<std::vector<int32_t>>(10);
    std::vector<int32_t> intList = std::vector<int32_t>(5);
    std::vector<std::string> selfNames = std::vector<std::string>(100);
    std::vector<std::u16string> wideSelfNames = std::vector<std::u16string>(100);
    int32_t extraNumber = 0;
    std::string text3;
    std::u16string wideText3;
    int32_t returnSelfIndex = -1;  // common self variable a call returns; -1 none
    std::string text4;
    std::u16string wideText4;

    bool operator==(const CommonEvent&) const = default;
};

// The common-event table.
extern std::vector<CommonEvent> CommonEventTable;

// Magic numbers of ".common" files: texts in the data code page, or UTF-8.
inline constexpr int32_t kCommonFileMagicCodePage = 0x030C386C;
inline constexpr int32_t kCommonFileMagicUtf8 = 0x030C386D;

// Grows (default records) or shrinks the table, then renumbers every id.
void ResizeCommonEventList(size_t n);
// Reads one record; false when it is broken.
bool ReadCommonEvent(DataReader& reader, CommonEvent& event);
// Reads DataFolder + fileName into the table; problems are shown in message
// boxes. False when the file could not be read at all (the table is as it was).
bool LoadCommonEvents(const std::string& fileName);
// The same over an image in memory; fullPath names the file in messages and
// is renamed when the body check fails. True when the file was read whole
// (a format version it does not know is passed over without a message, and
// gives false).
bool ParseCommonEvents(std::vector<uint8_t>& image, const std::string& fullPath);
// Reads a ".common" file into the table from firstSlot on; the number of
// events read, or -1 when the file is missing, has a wrong magic number or is
// broken (the table is then unchanged).
int32_t ImportCommonEventFile(const std::string& path, int32_t firstSlot);
int32_t ImportCommonEventImage(const std::vector<uint8_t>& image, int32_t firstSlot);
