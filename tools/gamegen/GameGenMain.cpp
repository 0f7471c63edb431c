// Writes the default sample game into a data folder:
//   gamegen <data folder> [--form plain|seeded|scrambled|protected] [--cp932]
//           [--db-version 192|193|194] [--db-layout 0|1|2] [--zero-seeds]
//           [--size WIDTHxHEIGHT] [--magnify N] [--fps N] [--smooth]
// --zero-seeds keeps every header's seed bytes 0, so that the bodies stay
// plain whatever the form (seed corpora for the fuzz targets). The screen
// options give the game another shape: its own size (a 320 x 240 game is
// shown doubled), the window magnification, the frame rate and smooth
// scaling; the sample is laid out for that shape (SampleGame(shape)).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "game/data/BasicData.h"
#include "tools/gamegen/GameGen.h"
#include "tools/gamegen/GameGenImages.h"
#include "tools/ToolUsage.h"

namespace {

constexpr int kUsageError = 2;

constexpr const char kUsage[] =
    "usage: gamegen <data folder> [--form plain|seeded|scrambled|protected] [--cp932]\n"
    "               [--db-version 192|193|194] [--db-layout 0|1|2] [--zero-seeds]\n"
    "               [--size WIDTHxHEIGHT] [--magnify N] [--fps N] [--smooth]\n"
    "\n"
    "Writes the sample game into the data folder. The screen options give it\n"
    "another shape: --size its own size in pixels (320x240 to 1920x1440, the\n"
    "sizes the game takes as written; a 320 x 240 game is shown doubled),\n"
    "--magnify the window magnification (1 to 127), --fps its frame rate\n"
    "(1 to 127), --smooth smooth scaling. The game's window (its size times the\n"
    "magnification) must stay within 16384 pixels a side. A game of another\n"
    "size gets its far view, loading screen, message window, banner, choices,\n"
    "text sizes, pause sign and name entry laid out for that size, the banner,\n"
    "the message icon and the pause sign drawn at its text's scale, and maps\n"
    "that cover its screen.\n";

// The largest window side a game can open (the window system's own limit).
constexpr long kLargestWindowSide = 16384;
// The smallest game the sample's messages fit in.
constexpr long kSmallestWidth = 320, kSmallestHeight = 240;
// The largest game: the game takes a larger size as this one, and a sample
// laid out for the size asked would not fit the screen it opens.
constexpr long kLargestWidth = kMaxScreenWidth, kLargestHeight = kMaxScreenHeight;

// A whole decimal number from low to high, else false.
bool ReadNumber(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// WIDTHxHEIGHT, from the smallest to the largest game.
bool ReadSize(const std::string& text, int16_t& width, int16_t& height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    long w = 0, h = 0;
    if (!ReadNumber(text.substr(0, x).c_str(), kSmallestWidth, kLargestWidth, w) ||
        !ReadNumber(text.substr(x + 1).c_str(), kSmallestHeight, kLargestHeight, h))
        return false;
    width = static_cast<int16_t>(w);
    height = static_cast<int16_t>(h);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kUsageError;
    }
    // A folder name that looks like an option is taken for a mistyped option.
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "gamegen: unknown option %s (gamegen --help shows the usage)\n", argv[1]);
        return kUsageError;
    }
    gamegen::GameDescription game;
    gamegen::ScreenShape shape;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // The options that take a value name it in the next argument.
        const bool takesValue = option == "--form" || option == "--db-version" || option == "--db-layout" ||
                                option == "--size" || option == "--magnify" || option == "--fps";
        if (takesValue && i + 1 >= argc) {
            std::fprintf(stderr, "gamegen: missing value for %s\n", option.c_str());
            return kUsageError;
        }
        long number = 0;
        if (option == "--cp932") {
            game.encoding = gamegen::TextEncoding::CodePage932;
        } else if (option == "--form") {
            std::string form = argv[++i];
            if (form == "plain") game.form = gamegen::FileForm::Plain;
            else if (form == "seeded") game.form = gamegen::FileForm::SeededPlain;
            else if (form == "scrambled") game.form = gamegen::FileForm::Scrambled;
            else if (form == "protected") game.form = gamegen::FileForm::Protected;
            else {
                std::fprintf(stderr, "gamegen: unknown form %s\n", form.c_str());
                return kUsageError;
            }
        } else if (option == "--zero-seeds") {
            game.seeds = gamegen::Seeds{{0, 0, 0}};
        } else if (option == "--db-version") {
            int version = std::atoi(argv[++i]);
            if (version < 0xC0 || version > 0xC2) {
                std::fprintf(stderr, "gamegen: database version must be 192, 193 or 194\n");
                return kUsageError;
            }
            game.databaseVersion = static_cast<uint8_t>(version);
        } else if (option == "--db-layout") {
            int layout = std::atoi(argv[++i]);
            if (layout < 0 || layout > 2) {
                std::fprintf(stderr, "gamegen: database layout must be 0, 1 or 2\n");
                return kUsageError;
            }
            game.databaseLayout = layout;
        } else if (option == "--size") {
            if (!ReadSize(argv[++i], shape.width, shape.height)) {
                std::fprintf(stderr, "gamegen: size must be WIDTHxHEIGHT, from %ldx%ld to %ldx%ld: %s\n",
                             kSmallestWidth, kSmallestHeight, kLargestWidth, kLargestHeight, argv[i]);
                return kUsageError;
            }
            // The size counts only with byte 21 set.
            shape.sizeFromNumbers = true;
        } else if (option == "--magnify" || option == "--fps") {
            const char* what = option == "--fps" ? "frame rate" : "magnification";
            if (!ReadNumber(argv[++i], 1, 127, number)) {
                std::fprintf(stderr, "gamegen: %s must be 1 to 127: %s\n", what, argv[i]);
                return kUsageError;
            }
            (option == "--fps" ? shape.frameRate : shape.magnification) = static_cast<int8_t>(number);
        } else if (option == "--smooth") {
            shape.smoothScaling = true;
        } else {
            std::fprintf(stderr, "gamegen: unknown option %s\n", argv[i]);
            return kUsageError;
        }
    }
    // The window is the game's size times its magnification (a 320 x 240
    // game is doubled): a window the window system cannot make would leave
    // the game unable to start.
    const long width = gamegen::GameWidth(shape), height = gamegen::GameHeight(shape);
    const long magnification =
        shape.sizeFromNumbers && width == 320 && height == 240 ? 2 : std::max<long>(1, shape.magnification);
    if (width * magnification > kLargestWindowSide || height * magnification > kLargestWindowSide) {
        std::fprintf(stderr,
                     "gamegen: a window of %ldx%ld (%ldx%ld magnified %ld times) is more than %ld pixels a side\n",
                     width * magnification, height * magnification, width, height, magnification, kLargestWindowSide);
        return kUsageError;
    }
    // The game's data sets the fields it holds; the image, data-list and
    // form options below are applied to the sample laid out for the shape.
    {
        gamegen::GameDescription shaped = gamegen::SampleGame(shape);
        shaped.form = game.form;
        shaped.encoding = game.encoding;
        shaped.seeds = game.seeds;
        shaped.databaseVersion = game.databaseVersion;
        shaped.databaseLayout = game.databaseLayout;
        game = std::move(shaped);
    }
    gamegen::NameLoadingImages(game, width, height);
    // A folder that cannot be made or written ends with one line that says why.
    if (const std::string link = tools::DanglingLinkIn(argv[1]); !link.empty()) {
        std::fprintf(stderr, "gamegen: cannot create %s: %s\n", argv[1], link.c_str());
        return 1;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "gamegen: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    if (!game.Write(argv[1]) || !gamegen::WriteLoadingImages(argv[1], width, height)) {
        const int why = access(argv[1], W_OK) != 0 ? errno : 0;
        std::fprintf(stderr, "gamegen: cannot write the sample game into %s%s%s\n", argv[1], why != 0 ? ": " : "",
                     why != 0 ? std::strerror(why) : "");
        return 1;
    }
    return 0;
}
