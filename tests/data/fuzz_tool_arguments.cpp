// Fuzz target: a tool's command line, as NUL-separated words. The shared check
// of the file tools must end after --help with 0, refuse with 2 exactly the
// words that begin with '-' (where numbers are taken, all but negative
// numbers), and let every other command line through. Only the exit codes
// count: run it with -close_fd_mask=3 to keep the usage and refusals quiet.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/ToolUsage.h"

namespace {

int Expected(const std::vector<std::string>& words, tools::Numbers numbers) {
    for (const std::string& w : words)
        if (w == "--help" || w == "-h") return 0;
    for (const std::string& w : words) {
        if (w.empty() || w[0] != '-') continue;
        const bool negative = w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])) != 0;
        if (numbers == tools::Numbers::Refused || !negative) return 2;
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
    const std::vector<std::string> given(words.begin() + 1, words.end());
    for (const tools::Numbers numbers : {tools::Numbers::Refused, tools::Numbers::Taken})
        if (tools::CheckPlainArguments("tool", "usage: tool\n", argc, argv.data(), numbers) != Expected(given, numbers))
            __builtin_trap();
    return 0;
}
