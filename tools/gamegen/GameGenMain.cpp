// Writes the default sample game into a data folder:
//   gamegen <data folder> [--form plain|seeded|scrambled|protected] [--cp932]
//           [--db-version 192|193|194] [--db-layout 0|1|2] [--zero-seeds]
// --zero-seeds keeps every header's seed bytes 0, so that the bodies stay
// plain whatever the form (seed corpora for the fuzz targets).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <data folder> [--form plain|seeded|scrambled|protected] [--cp932]"
                     " [--db-version 192|193|194] [--db-layout 0|1|2] [--zero-seeds]\n",
                     argv[0]);
        return 2;
    }
    gamegen::GameDescription game = gamegen::SampleGame();
    gamegen::NameLoadingImages(game);
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cp932") == 0) {
            game.encoding = gamegen::TextEncoding::CodePage932;
        } else if (std::strcmp(argv[i], "--form") == 0 && i + 1 < argc) {
            std::string form = argv[++i];
            if (form == "plain") game.form = gamegen::FileForm::Plain;
            else if (form == "seeded") game.form = gamegen::FileForm::SeededPlain;
            else if (form == "scrambled") game.form = gamegen::FileForm::Scrambled;
            else if (form == "protected") game.form = gamegen::FileForm::Protected;
            else {
                std::fprintf(stderr, "gamegen: unknown form %s\n", form.c_str());
                return 2;
            }
        } else if (std::strcmp(argv[i], "--zero-seeds") == 0) {
            game.seeds = gamegen::Seeds{{0, 0, 0}};
        } else if (std::strcmp(argv[i], "--db-version") == 0 && i + 1 < argc) {
            int version = std::atoi(argv[++i]);
            if (version < 0xC0 || version > 0xC2) {
                std::fprintf(stderr, "gamegen: database version must be 192, 193 or 194\n");
                return 2;
            }
            game.databaseVersion = static_cast<uint8_t>(version);
        } else if (std::strcmp(argv[i], "--db-layout") == 0 && i + 1 < argc) {
            int layout = std::atoi(argv[++i]);
            if (layout < 0 || layout > 2) {
                std::fprintf(stderr, "gamegen: database layout must be 0, 1 or 2\n");
                return 2;
            }
            game.databaseLayout = layout;
        } else {
            std::fprintf(stderr, "gamegen: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    // A folder that cannot be made or written ends with one line that says why.
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "gamegen: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    if (!game.Write(argv[1]) || !gamegen::WriteLoadingImages(argv[1])) {
        const int why = access(argv[1], W_OK) != 0 ? errno : 0;
        std::fprintf(stderr, "gamegen: cannot write the sample game into %s%s%s\n", argv[1], why != 0 ? ": " : "",
                     why != 0 ? std::strerror(why) : "");
        return 1;
    }
    return 0;
}
