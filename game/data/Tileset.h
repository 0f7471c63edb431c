// Tilesets: the images a map is drawn from and the terrain tag and attribute
// bits of every chip, read from "BasicData/TileSetData.dat".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataReader;

struct Tileset {
    std::string name;
    // Slot 0 is the base tile image, slots 1-31 the autotile images.
    std::vector<std::string> imageNames = std::vector<std::string>(32);
    std::u16string wideName;
    std::vector<std::u16string> wideImageNames = std::vector<std::u16string>(32);
    // Entries 0-31 belong to autotiles 0-31, entry 32 + c to chip c of the
    // base tile image (see ConvertChipNumber).
    std::vector<uint8_t> chipTags = DefaultChipTags();
    std::vector<int32_t> chipFlags = std::vector<int32_t>(32);

    bool operator==(const Tileset&) const = default;

    static std::vector<uint8_t> DefaultChipTags() {
        std::vector<uint8_t> tags(32);
        for (size_t i = 0; i < tags.size(); ++i) tags[i] = static_cast<uint8_t>(i);
        return tags;
    }
};

// The game's tilesets; one default record until the file is read.
extern std::vector<Tileset> TilesetList;
// Format of the tileset file read last: 1 to 4 (version bytes 0xCF to 0xD2).
extern int32_t TilesetFormat;

// Reads DataFolderPath + "BasicData/TileSetData.dat" into list. A missing file
// or an unknown version leaves the list as it is.
void LoadTilesets(std::vector<Tileset>& list);
// The same over an image in memory; fullPath names the file when the body
// check fails.
void ParseTilesets(std::vector<uint8_t>& image, const std::string& fullPath, std::vector<Tileset>& list);
// Reads one record in TilesetFormat and brings it up to the format-4 layout.
// False only when the record runs past the end of the data.
bool ReadTileset(DataReader& reader, Tileset& tileset);
// Index into chipTags / chipFlags of a chip number as the chip commands give
// it; 0 after an error message for a number outside the known ranges.
int32_t ConvertChipNumber(int32_t n);
