// Fuzz target: the database ".dat" and ".project" readers. The first two
// bytes give the length of the ".dat" part; the rest is its ".project". What
// is read must survive a round through the save layout unchanged.
#include <cstdlib>

#include "FuzzSupport.h"
#include "game/data/DataImage.h"
#include "game/data/DatabaseFile.h"
#include "game/base/SaveBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceMessageBoxes();
    if (size < 2) return 0;
    size_t datBytes = data[0] | static_cast<size_t>(data[1]) << 8;
    if (datBytes > size - 2) datBytes = size - 2;
    const std::vector<uint8_t> project(data + 2 + datBytes, data + size);
    ReadBothForms(data + 2, datBytes, [&project](std::vector<uint8_t>& dat) {
        Database db;
        if (!ParseDatabaseDat(db, dat, "fuzz", "fuzz")) return;
        std::vector<uint8_t> projectImage = project;
        ParseDatabaseProject(db, projectImage, "fuzz");

        SaveBuffer save;
        for (DatabaseType& t : db.types) t.WriteToSave(save);
        DataReader reader(save.bytes.data(), save.bytes.size());
        for (const DatabaseType& t : db.types) {
            DatabaseType back;
            if (!ReadDatabaseType(reader, back) || !(back == t)) std::abort();
        }
    });
    return 0;
}
