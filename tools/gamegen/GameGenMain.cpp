// Writes the default sample game into a data folder:
//   gamegen <data folder> [--form plain|seeded|scrambled|protected] [--cp932]
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/gamegen/GameGen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [--form plain|seeded|scrambled|protected] [--cp932]\n", argv[0]);
        return 2;
    }
    gamegen::GameDescription game = gamegen::SampleGame();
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
                std::fprintf(stderr, "unknown form %s\n", form.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (!game.Write(argv[1])) {
        std::fprintf(stderr, "cannot write the sample game into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
