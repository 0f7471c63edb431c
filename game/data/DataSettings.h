// Settings of the game data format that are ours to choose: the limits of
// the readers. (The scrambler is fixed by the format; see DescrambleDataFile.)
#pragma once

#include <cstdint>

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
    // Most columns of a map: each column of each layer is a list of its own,
    // so a wide map of one row would cost far more than its cells.
    int32_t maxMapColumns;
};

const DataFormatLimits& GetDataFormatLimits();
// Replaces the limits (fuzz programs keep their inputs small with it); the
// defaults stay until it is called.
void SetDataFormatLimits(const DataFormatLimits& limits);
