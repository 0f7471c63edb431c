// Minimal stand-in until the full text escapes land.
#include "game/screen/TextEscapes.h"

#include <cstdlib>

#include "game/interpreter/Game_Variables.h"

namespace {

// Reads "[digits]" at text[i]; the number and the index after "]", or false.
bool ReadIndex(const std::string& text, size_t i, int32_t& value, size_t& next) {
    if (i >= text.size() || text[i] != '[') return false;
    size_t close = text.find(']', i + 1);
    // At most nine digits pass: "[12]" has a distance of 3, ten digits one of 11. The value
    // therefore fits 32 bits, even with the bases ExpandTextEscapes adds.
    if (close == std::string::npos || close == i + 1 || close - i > 10) return false;
    int64_t v = 0;
    for (size_t k = i + 1; k < close; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        v = v * 10 + (text[k] - '0');
    }
    value = static_cast<int32_t>(v);
    next = close + 1;
    return true;
}

}  // namespace

std::string ExpandTextEscapes(const std::string& text, int32_t, int32_t, int32_t mapId, int32_t, int32_t messageFlag,
                              const std::string& prefix, const std::string& suffix) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int32_t n = 0;
        size_t next = 0;
        // If the index is malformed or no variable store exists, the backslash is copied like any
        // other character and the rest follows byte by byte.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'v' || text[i + 1] == 's') &&
            ReadIndex(text, i + 2, n, next) && GameVariables) {
            // The store gets the caller's map before the read and keeps it afterwards.
            GameVariables->mapContext = mapId;
            if (text[i + 1] == 'v')
                out += std::to_string(GameVariables->GetVariable(2000000 + n));
            else
                out += GameVariables->GetStringVariable(3000000 + n);
            // Scanning goes on in the source text, so an escape inside an inserted value is not
            // expanded.
            i = next;
            continue;
        }
        out += text[i++];
    }
    if (messageFlag) return prefix + out + suffix;
    return out;
}

std::string CodedTextToPlain(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x01' && i + 1 < text.size()) {
            // The length byte counts itself but not the 0x01 before it: length 2 skips three
            // bytes. It is read as unsigned so that lengths above 127 still move forward.
            i += static_cast<unsigned char>(text[i + 1]) + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string RestoreTextEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x01' && i + 1 < text.size()) {
            // The block 01 02 01 becomes one backslash; other blocks vanish.
            if (text.compare(i, 3, "\x01\x02\x01") == 0) out += '\\';
            i += static_cast<unsigned char>(text[i + 1]) + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}
