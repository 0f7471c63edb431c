// Fuzz target: the database CSV reader, counting and storing, over a type of
// number and string items.
#include <string_view>

#include "FuzzSupport.h"
#include "game/data/DatabaseCsv.h"
#include "game/data/Database.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Database db;
    db.types.resize(1);
    db.types[0].itemKinds = {1000, 2000, 1001, 7};
    db.typeInfos.resize(1);
    db.EnsureDatabaseType(0, 4);
    int32_t rows = ParseDatabaseCsv(db, text, 0, 1, 100, false);
    ParseDatabaseCsv(db, text, 0, 1, rows, true);
    BuildDatabaseCsvText(db, 0, 0, 4);
    return 0;
}
