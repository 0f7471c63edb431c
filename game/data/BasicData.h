// Basic data of the game ("Game.dat"): setting bytes, number settings and texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BasicData {
    std::vector<int8_t> settingBytes;     // 35 after the defaults
    std::vector<int16_t> numberSettings;  // 21 after the defaults
    std::vector<std::string> texts;       // 13 after the defaults
    int32_t utf8Flag = -1;                // -1 until a file is loaded, then 1 or 0
    int32_t customTitle = -1;             // 1 switches texts 11 and 12 on; no file sets it

    bool operator==(const BasicData&) const = default;
};

// The game's one instance.
extern BasicData GameBasicData;

// Version of this program times 100, compared with number setting 18.
inline constexpr int kProgramDataVersion = 306;
// Tile sizes the rest of the program can work with (it divides by the tile
// size, and 96 x 20 by 96 x 15 is the largest screen).
inline constexpr int kMinTileSize = 8;
inline constexpr int kMaxTileSize = 96;
// The game sizes (number settings 16 and 17) the game takes as written: a
// size outside them is taken as the nearest bound.
inline constexpr int16_t kMinScreenSide = 100;
inline constexpr int16_t kMaxScreenWidth = 1920, kMaxScreenHeight = 1440;

// The game's sampling setting (setting byte 18), the mode the frame draws its
// picture layers with: a draw that samples its own way hands it back.
int32_t UsualSamplingMode();

// The message language the game data chooses: English (1) for a character
// set (setting byte 17) of 2 or more, else the language byte (setting byte
// 20) as it stands. The loader sets it, and a return to the data's language
// sets it again, so both give the game the same texts.
int32_t GameDataMessageLanguage(const BasicData& data);

// Gives data its defaults.
void ConstructBasicDataDefaults(BasicData& data);
void ConstructBasicDataDefaults();

// Reads "Game.dat" at path into GameBasicData. report allows the not-found box
// and the newer-version warning. False when the file is missing or broken.
bool LoadBasicData(const std::string& path, bool report);
// The same over a data image already in memory (unscrambled in place).
bool ParseBasicData(std::vector<uint8_t>& image, BasicData& data, bool report);
