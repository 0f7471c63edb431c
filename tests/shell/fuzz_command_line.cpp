// Splits and examines any bytes as the program's command line: at most 50
// tokens of at most 255 bytes, none holding a separator, and a data folder
// that ends with "/".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "game/shell/GameStart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> tokens = SplitCommandLine(line);
    if (tokens.size() > 50) __builtin_trap();
    for (const std::string& token : tokens) {
        if (token.empty() || token.size() > 255) __builtin_trap();
        for (char c : token)
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') __builtin_trap();
    }
    const CommandLineOptions options = ParseCommandLine(line);
    if (options.dataFolder.empty() || options.dataFolder.back() != '/') __builtin_trap();
    return 0;
}
