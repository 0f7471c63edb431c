// Rows of a database type as CSV text: UTF-8 with a byte-order mark, a header
// line of item names, one line per row, every field followed by a comma and
// every line ended by CR LF. Texts are quoted, with quotes doubled.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Database;

// The CSV text of count rows from firstData; cells outside the database give
// the messages of the cell reads.
std::string BuildDatabaseCsvText(const Database& database, int32_t type, int32_t firstData, int32_t count);
// Reads CSV text (up to its end or a NUL) into rows firstData, firstData + 1,
// ... of the type; with store false it only counts. Stops after rowLimit rows
// (at least one). Returns the number of rows read.
int32_t ParseDatabaseCsv(Database& database, std::string_view text, int32_t type, int32_t firstData, int32_t rowLimit,
                         bool store);
// Reads a CSV file through the file layer; 0 after a message when it is
// missing.
int32_t LoadDataFile(Database& database, const std::string& path, int32_t type, int32_t firstData, int32_t rowLimit,
                     bool store);
// Writes count rows as CSV through a temporary file beside the target that
// replaces it once written whole; false when that fails (the old file stays
// as it was) or the name is a symbolic link (left alone).
bool SaveDatabaseFile(const Database& database, const std::string& path, int32_t type, int32_t firstData,
                      int32_t count);
