// Writes the movie fixtures into the folder given (default: the current one).
#include <cstdio>

#include "MovieFixtures.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    for (const MovieFix::Fixture& f : MovieFix::MakeAllFixtures(folder))
        std::printf("%s.ogv %zu bytes\n", f.name.c_str(), f.bytes.size());
    return 0;
}
