// imagefix: writes every image fixture into the given folder, made when it
// is not there. A failure ends with one line on stderr that names the file or
// folder with its path and says why, and exit code 1; a wrong command line
// with the usage line and exit code 2.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <tiffio.h>

#include "ImageFixtures.h"
#include "tools/ToolUsage.h"

namespace {

// The first thing the TIFF library said, kept for the one line instead of
// its own lines on stderr.
std::string tiffSaid;

void KeepTiffMessage(const char* module, const char* format, va_list args) {
    if (!tiffSaid.empty()) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffSaid = module != nullptr ? std::string(module) + ": " + text : text;
}

int Fail(const std::string& line) {
    std::fprintf(stderr, "imagefix: %s\n", line.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char usage[] = "usage: imagefix <output folder>\n";
    if (const int code = tools::CheckPlainArguments("imagefix", usage, argc, argv); code >= 0) return code;
    if (argc != 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string folder = argv[1];
    if (const std::string link = tools::DanglingLinkIn(folder); !link.empty())
        return Fail("cannot create " + folder + ": " + link);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Fail("cannot create " + folder + ": " + error.message());
    TIFFSetErrorHandler(KeepTiffMessage);
    TIFFSetWarningHandler(KeepTiffMessage);
    for (const ImageFix::Fixture& f : ImageFix::MakeAllFixtures(folder)) {
        const std::string path = folder + "/" + f.name;
        // Only a fixture the TIFF library could not write comes back empty.
        if (f.bytes.empty())
            return Fail("cannot make " + path + ": " + (tiffSaid.empty() ? "the TIFF library wrote nothing" : tiffSaid));
        errno = 0;
        std::ofstream out(path, std::ios::binary);
        const int opened = errno;
        out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
        out.close();
        if (!out) return Fail("cannot write " + path + ": " + std::strerror(opened != 0 ? opened : EIO));
    }
    return 0;
}
