// The command-line rules every tool shares: --help (or -h) anywhere prints
// the tool's usage on standard output and ends with 0; a word that begins
// with '-' where a tool takes only files and folders is refused as an
// unknown option, so that a mistyped option never becomes a file's name.
// Only the one place where a tool takes a number lets a negative number
// through; a negative number anywhere else would name a file. An output
// named through a symbolic link to nothing is refused, not followed.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace tools {

inline bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// Whether a number may stand where a word is looked at.
enum class Numbers { Refused, Taken };

// A word that reads as an option: any word that begins with '-' ("-" alone
// included), but where numbers are taken, not a negative number.
inline bool LooksLikeOption(const char* word, Numbers numbers = Numbers::Refused) {
    if (word[0] != '-') return false;
    return numbers == Numbers::Refused || std::isdigit(static_cast<unsigned char>(word[1])) == 0;
}

// No place of the command line takes a number.
constexpr int NoNumberPlace = 0;

// For a tool whose arguments are all files and folders, except perhaps the
// argument at numberPlace (its index in argv), which is a number: -1 to go
// on, else the exit code (0 after --help, 2 after an unknown option).
inline int CheckPlainArguments(const char* tool, const char* usage, int argc, char** argv,
                               int numberPlace = NoNumberPlace) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i)
        if (LooksLikeOption(argv[i], i == numberPlace ? Numbers::Taken : Numbers::Refused)) {
            std::fprintf(stderr, "%s: unknown option %s (%s --help shows the usage)\n", tool, argv[i], tool);
            return 2;
        }
    return -1;
}

// Why an output cannot be written where a symbolic link to nothing stands
// in its way: the name itself, or the nearest folder above it that is not
// there yet. Writing would follow the link and make the file or folder
// wherever it points, out of sight. Empty when there is none.
inline std::string DanglingLinkIn(const std::string& path) {
    std::string at = path;
    while (!at.empty()) {
        struct stat seen = {};
        if (lstat(at.c_str(), &seen) == 0) {
            if (!S_ISLNK(seen.st_mode) || stat(at.c_str(), &seen) == 0 || errno != ENOENT) return {};
            std::string target(4096, '\0');
            const ssize_t length = readlink(at.c_str(), target.data(), target.size());
            target.resize(length > 0 ? static_cast<size_t>(length) : 0);
            return (at == path ? std::string("it is") : at + " is") + " a symbolic link to " + target +
                   ", which does not exist";
        }
        if (errno != ENOENT) return {};
        while (!at.empty() && at.back() == '/') at.pop_back();
        const size_t slash = at.rfind('/');
        at = slash == std::string::npos ? std::string() : at.substr(0, slash);
    }
    return {};
}

}  // namespace tools
