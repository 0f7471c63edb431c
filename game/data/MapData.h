// Map files: header, three tile layers and the map's events with their pages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

class DataReader;

struct MapHeader {
    std::string text = DefaultText();
    std::u16string wideText;
    int32_t tilesetNumber = 0;
    int32_t width = 20;
    int32_t height = 15;
    int32_t eventCount = 0;

    static std::string DefaultText();
    bool operator==(const MapHeader&) const = default;
};

struct EventPage {
    int32_t graphicNumber = -1;
    std::string graphicName;
    std::u16string wideGraphicName;
    uint8_t direction = 2;
    uint8_t pattern = 1;
    uint8_t opacity = 255;
    uint8_t blend = 0;
    uint8_t triggerType = 0;
    std::array<uint8_t, 4> conditionOps{0x20, 0x20, 0x20, 0x20};
    std::array<int32_t, 4> conditionLeft{};
    std::array<int32_t, 4> conditionRight{};
    MoveRoute route;
    int32_t commandCount = 0;
    std::vector<EventCommand> commands{1};
    std::vector<uint8_t> pageBytes{0, 0, 0};

    bool operator==(const EventPage&) const = default;
};

struct MapEventData {
    int32_t id = -1;
    std::string name;
    std::u16string wideName;
    int32_t x = 0;
    int32_t y = 0;
    int32_t pageCount = 1;
    std::vector<uint8_t> eventBytes;
    std::vector<EventPage> pages{1};

    bool operator==(const MapEventData&) const = default;
};

// Tile values of one layer, indexed [x][y].
using TileLayer = std::vector<std::vector<int32_t>>;

struct MapData {
    MapHeader header;
    std::array<TileLayer, 3> layers;
    std::vector<MapEventData> events;  // sorted by ascending id

    bool operator==(const MapData&) const = default;
};

// Value of a cell before the file's tiles are read.
inline constexpr int32_t kEmptyTile = 100000;

// Reads DataFolderPath + fileName into map; false (after a message box) when
// the file is missing, of another format or broken.
bool LoadMapFile(MapData& map, const std::string& fileName);
// The same over an image in memory; fileName names the map in messages and
// fullPath is renamed when the body check fails.
bool ParseMapFile(std::vector<uint8_t>& image, MapData& map, const std::string& fileName,
                  const std::string& fullPath);
// Index of the first event with the id, -1 when none.
int32_t FindEventIndexById(const MapData& map, int32_t id);

bool ReadMapHeader(DataReader& reader, MapHeader& header);
bool ReadEvent(DataReader& reader, MapEventData& event);
bool ReadEventPage(DataReader& reader, EventPage& page);
bool ReadPageGraphic(DataReader& reader, EventPage& page);
