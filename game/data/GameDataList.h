// Finding the game data: the data list file that names the archive extension
// and carries the archive key text, and the move of files that downloads left
// in the staging folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Base names and extensions of the data list file, in search order; the
// extensions are also the extensions an archive may have.
extern const char* const GameDataListBaseNames[5];
extern const char* const GameDataListExtensions[8];

// The data list file (our own format):
//   bytes 0-3  the letters 'G' 'D' 'L' '1'
//   byte  4    seed; the body (bytes 5 ..) is scrambled with the data files'
//              scrambler, this byte as its only seed (0: stored plain)
//   byte  5    check byte: the 8-bit sum of the plain body
//   body       extension index 0-7, key length n (0-127), n bytes of key text
//              (no NUL)
// The file is exactly 8 + n bytes long.
inline constexpr uint8_t GameDataListMagic[4] = {'G', 'D', 'L', '1'};
inline constexpr size_t GameDataListBodyStart = 6;
inline constexpr size_t GameDataListMaxKey = 127;

// What a valid data list file holds.
struct GameDataListContent {
    int extensionIndex = 0;
    std::string keyText;
};

// Reads a data list image; false when it is not a valid list file.
bool ParseGameDataList(std::vector<uint8_t>& image, GameDataListContent& content);

// Searches ProgramFolder (mode -1) or ProgramFolder + DataFolder (mode 0) for
// the first existing candidate, base names first, and returns its key text,
// writing the archive extension (with its dot) into extensionOut. An empty
// result, extensionOut unchanged, for any other mode, when no candidate
// exists or when the first one found is not a valid list file.
std::string FindGameDataList(int32_t mode, std::string& extensionOut);

// Moves what earlier downloads left in DataFolderPath + "_NetDownloadData"
// into the data folder and removes the staging folder. Symbolic links in it
// are never followed and nothing outside the data folder is touched; failures
// are not reported (what could not be moved stays).
void PrepareNetDownloadFolder();
