// imagefix: writes every image fixture into the given folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "ImageFixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: imagefix <output folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    for (const ImageFix::Fixture& f : ImageFix::MakeAllFixtures(folder)) {
        std::ofstream out(folder + "/" + f.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "imagefix: cannot write %s\n", f.name.c_str());
            return 1;
        }
    }
    return 0;
}
