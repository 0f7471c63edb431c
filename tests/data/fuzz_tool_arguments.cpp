// Fuzz target: a tool's command line, as NUL-separated words. The shared check
// of the file tools must end after --help with 0, refuse with 2 exactly the
// words that begin with '-' (at the one place where a number is taken, all
// but negative numbers), and let every other command line through. Only the exit codes
// count: run it with -close_fd_mask=3 to keep the usage and refusals quiet.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ToolUsage.h"

namespace {

// words[0] is the tool; numberPlace, as the check's, an index into words.
int Expected(const std::vector<std::string>& words, int numberPlace) {
    for (size_t i = 1; i < words.size(); ++i)
        if (words[i] == "--help" || words[i] == "-h") return 0;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.empty() || w[0] != '-') continue;
        const bool negative = w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])) != 0;
        if (static_cast<int>(i) != numberPlace || !negative) return 2;
    }
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words(1, "tool");
    std::string word;
    for (size_t i = 0; i < size && words.size() < 16; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() < 16) words.push_back(word);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    for (int numberPlace = tools::NoNumberPlace; numberPlace <= 4; ++numberPlace)
        if (tools::CheckPlainArguments("tool", "usage: tool\n", argc, argv.data(), numberPlace) !=
            Expected(words, numberPlace))
            __builtin_trap();
    return 0;
}
