// Writes the movie fixtures into the folder given, made when it is not there:
// the Ogg ones, and the other containers when the ffmpeg program is installed.
// Each file written is named on stdout with its size, and nothing else is.
//   moviefix FOLDER
// A wrong command line or a folder that cannot be made or written ends with
// one line on stderr and a non-zero exit code (2 for the command line).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MovieFixtures.h"
#include "tools/ToolUsage.h"

namespace {

namespace fs = std::filesystem;

constexpr const char UsageText[] =
    "usage: moviefix FOLDER\n"
    "\n"
    "Writes the movie fixtures the tests use into FOLDER (made when it is not\n"
    "there): the Ogg Theora ones, the FLAC streams whose last frame states an odd\n"
    "rate (odd_2.flac, odd_10.flac, odd_48000.flac), and clip.mpg, clip.avi,\n"
    "clip.asf and clip.mp4 with the movies whose streams change midway\n"
    "(channels.mpg, resize.mpg, resize.mp4, channels.mp3) and the odd-rate\n"
    "streams beside pictures (odd_*.mp4, odd_*.avi) when the ffmpeg program is\n"
    "installed. Prints each file written and its size.\n";

int Fail(int code, const std::string& line) {
    std::fprintf(stderr, "moviefix: %s\n", line.c_str());
    return code;
}

// Whether a program of that name can be started from PATH.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string list = path;
    size_t from = 0;
    while (from <= list.size()) {
        size_t end = list.find(':', from);
        if (end == std::string::npos) end = list.size();
        const std::string folder = end > from ? list.substr(from, end - from) : ".";
        if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        from = end + 1;
    }
    return false;
}

void Written(const std::string& path) {
    std::error_code error;
    std::printf("%s %ju bytes\n", path.c_str(), static_cast<uintmax_t>(fs::file_size(path, error)));
}

}  // namespace

int main(int argc, char** argv) {
    if (tools::AsksForHelp(argc, argv)) {
        std::fputs(UsageText, stdout);
        return 0;
    }
    if (argc < 2) {
        std::fputs(UsageText, stderr);
        return 2;
    }
    // A mistyped option is named as one wherever it stands, never taken for
    // a second folder.
    for (int i = 1; i < argc; ++i)
        if (tools::LooksLikeOption(argv[i]))
            return Fail(2, std::string("unknown option ") + argv[i] + " (moviefix --help shows the usage)");
    const std::string folder = argv[1];
    if (argc > 2) return Fail(2, std::string("one folder at a time: ") + argv[2] + " (moviefix --help shows the usage)");
    if (const std::string link = tools::DanglingLinkIn(folder); !link.empty())
        return Fail(1, "cannot create " + folder + ": " + link);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        const std::string why = error ? error.message() : "it is not a folder";
        return Fail(1, "cannot create " + folder + ": " + why);
    }

    for (const MovieFix::Fixture& f : MovieFix::MakeAllFixtures("")) {
        const std::string path = folder + "/" + f.name + ".ogv";
        FILE* file = std::fopen(path.c_str(), "wb");
        const bool wrote = file != nullptr && std::fwrite(f.bytes.data(), 1, f.bytes.size(), file) == f.bytes.size();
        if (file != nullptr && std::fclose(file) != 0) return Fail(1, "cannot write " + path);
        if (!wrote) return Fail(1, "cannot write " + path);
        Written(path);
    }
    const int oddRates[] = {2, 10, 48000};
    for (const int rate : oddRates) {
        const std::string path = MovieFix::MakeOddRateFile(folder, "odd_" + std::to_string(rate) + ".flac", rate);
        if (path.empty()) return Fail(1, "cannot write " + folder + "/odd_" + std::to_string(rate) + ".flac");
        Written(path);
    }
    std::fflush(stdout);
    // The other containers, made by ffmpeg when it is there.
    if (!OnPath("ffmpeg")) {
        std::fprintf(stderr, "moviefix: the ffmpeg program is not installed: the clip.* containers are not made\n");
        return 0;
    }
    for (const std::string& name : MovieFix::ContainerMovieNames()) {
        const std::string path = MovieFix::MakeContainerMovie(folder, name, MovieFix::MovieRecipe{});
        if (path.empty()) return Fail(1, "ffmpeg could not make " + folder + "/" + name);
        Written(path);
    }
    // And the ones whose streams change midway.
    MovieFix::MovieRecipe recipe;
    recipe.codedWidth = recipe.pictureWidth = 128;
    recipe.codedHeight = recipe.pictureHeight = 96;
    recipe.frames = 50;
    recipe.fpsNumerator = 25;
    for (const std::string& name : MovieFix::SwitchingMovieNames()) {
        const std::string path = MovieFix::MakeSwitchingMovie(folder, name, recipe);
        if (path.empty()) return Fail(1, "ffmpeg could not make " + folder + "/" + name);
        Written(path);
    }
    for (const int rate : oddRates)
        for (const char* extension : {".mp4", ".avi"}) {
            const std::string name = "odd_" + std::to_string(rate) + extension;
            const std::string path = MovieFix::MakeOddRateFile(folder, name, rate);
            if (path.empty()) return Fail(1, "ffmpeg could not make " + folder + "/" + name);
            Written(path);
        }
    return 0;
}
