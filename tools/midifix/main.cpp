// Writes the MIDI fixtures into the folder given as the argument.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "MidiFixtures.h"
#include "tools/ToolUsage.h"

namespace {

// Returns the exit code, so that main can report and leave in one statement.
int Fail(const std::string& line) {
    std::fprintf(stderr, "midifix: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: midifix <folder>\n";
    // A code of zero or more ends the program here; a negative one lets it go on.
    if (const int code = tools::CheckPlainArguments("midifix", usage, argc, argv); code >= 0) return code;
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (const std::string link = tools::DanglingLinkIn(folder.string()); !link.empty())
        return Fail("cannot create " + folder.string() + ": " + link);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The first error is tested before is_directory can overwrite it.
    if (error || !std::filesystem::is_directory(folder, error))
        return Fail("cannot create " + folder.string() + ": " + (error ? error.message() : "it is not a folder"));
    for (const auto& [name, bytes] : MidiFix::AllFixtures()) {
        const std::filesystem::path path = folder / name;
        // The stream itself gives no reason for a failed open, so errno is cleared before and
        // saved right after, ahead of calls that could change it.
        errno = 0;
        std::ofstream out(path, std::ios::binary);
        const int opened = errno;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing writes out what is still buffered, so the test below sees those errors too.
        out.close();
        if (!out) return Fail("cannot write " + path.string() + ": " + std::strerror(opened != 0 ? opened : EIO));
    }
    return 0;
}
