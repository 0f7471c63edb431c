// The database files: ".dat" (item kinds and rows) and ".project" (names and
// item descriptions) of the system, user and variable databases, and the
// variable database's section of a save file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/Database.h"

class DataReader;
struct SaveBuffer;

// Format version of the ".dat" file read last: 0xC0, 0xC1 or 0xC2. The
// ".project" reader reads the extended part of a type info only after 0xC0.
extern uint8_t DatabaseFormatVersion;
// Key byte that unscrambles the variable ".project" when a save is loaded
// (the user database's key byte).
extern int8_t VariableProjectKeyByte;

// The variable database as its files define it: older saves are brought up
// to it and the database command resets types to its data counts.
struct VariableDatabaseShapeType {
    int32_t dataCount = -1;             // -1 when the type has no entries
    std::vector<int32_t> kindClasses;   // item kind / 1000 per item
    std::vector<int32_t> defaults;      // default number per item
};
struct VariableDatabaseShapeInfo {
    std::vector<VariableDatabaseShapeType> types;
    uint8_t formatVersion = 0xC1;  // of its ".dat", for rereading its ".project"
    bool utf8 = true;              // of its ".dat", for the texts of its ".project"
};
extern VariableDatabaseShapeInfo VariableDatabaseShape;

// One type record of a ".dat" file or a save (all three layouts). False when
// it runs past the end or an item kind points past the row's numbers or
// strings.
bool ReadDatabaseType(DataReader& reader, DatabaseType& type);
// One type-info record of a ".project" file in the given format version.
bool ReadDatabaseTypeInfo(DataReader& reader, DatabaseTypeInfo& info, uint8_t formatVersion);

// Loads the system and user databases and, unless skipVariable, the variable
// database, and grows system types 1-3 by ten entries.
void LoadAllDatabases(bool skipVariable);
// Reads DataFolder + base + ".dat" and ".project" into the database. False for
// an unknown version byte or a broken file (after a message); a missing file
// ends the program with exit code 1.
bool LoadDatabaseFiles(Database& database, const std::string& base);
// The two halves of LoadDatabaseFiles over images in memory: the ".dat"
// (datPath names it when the body check fails) and then its ".project".
bool ParseDatabaseDat(Database& database, std::vector<uint8_t>& image, const std::string& base,
                      const std::string& datPath);
bool ParseDatabaseProject(Database& database, std::vector<uint8_t>& image, const std::string& base);
// Reads the variable database section at the save's position into database,
// rereads the variable ".project" and brings older saves up to
// VariableDatabaseShape. False (overrun raised) when the save ends early or is
// broken.
bool ReloadVariableDatabase(Database& database, SaveBuffer& save);
// Shows the "database file missing" box, shuts down and exits with code 1.
[[noreturn]] void ReportMissingDatabaseFile(const std::string& path);
