// Writes the MIDI fixtures into the folder given as the argument.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "MidiFixtures.h"
#include "tools/ToolUsage.h"

int main(int argc, char** argv) {
    const char usage[] = "usage: midifix <folder>\n";
    if (const int code = tools::CheckPlainArguments("midifix", usage, argc, argv); code >= 0) return code;
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const auto& [name, bytes] : MidiFix::AllFixtures()) {
        std::ofstream out(std::filesystem::path(argv[1]) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return 1;
        }
    }
    return 0;
}
