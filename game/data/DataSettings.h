// Settings of the game data format that are ours to choose: the constants of
// the scrambler and the limits of the readers. They are compatibility
// constants of an obfuscation format, not secrets, and are never logged.
//
// Scrambled body (data files from byte 10 or 20 on, and save bodies):
// for each seed byte k (k = 0, 1, 2 while k < seed count) one pass runs:
//   state = (seed + 1) * seedMultiplier[k] (32-bit, wrapping)
//   for (i = start; i < end; i += stride[k]):
//       state = state * lcgMultiplier + lcgIncrement     (32-bit, wrapping)
//       buffer[i] ^= (state >> byteShift) & 0xFF
// Each pass is a pure XOR, so running the same passes again restores the body.
// A body whose seeds are all zero is never scrambled. The check byte is the
// 8-bit sum of the plain body.
#pragma once

#include <cstdint>

struct ScramblerSettings {
    uint32_t seedMultiplier[3];
    uint32_t lcgMultiplier;
    uint32_t lcgIncrement;
    uint32_t stride[3];
    uint32_t byteShift;
};

// The scrambler constants (defaults of this program).
const ScramblerSettings& GetScramblerSettings();

// Reader limits that no byte count can check.
struct DataFormatLimits {
    // Most cells of one map layer, width x height with each counted as at
    // least 1 (a map without a tile block has no stored bytes behind its
    // cells, and empty columns still cost memory).
    int64_t maxMapCells;
    // Attempts of the ".broken" rename before the program gives up renaming.
    int brokenRenameAttempts;
    // Most rows of a database type whose items store nothing (such rows take
    // no bytes in the file).
    int32_t maxEmptyDatabaseEntries;
};

const DataFormatLimits& GetDataFormatLimits();
