// Fuzz target: the escape scanner in both modes over any bytes.
#include <vector>

#include "game/base/CodedText.h"
#include "tests/codedtext/FuzzText.h"

// Scans each input with valuesOnly off and on, and traps unless both output vectors have equal
// length and the positions rise strictly and lie inside the text, which for an empty text means no
// positions at all.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    for (bool valuesOnly : {false, true}) {
        std::vector<int32_t> kinds, positions;
        TokeniseTextCodes(text, kinds, positions, valuesOnly);
        if (kinds.size() != positions.size()) __builtin_trap();
        for (size_t k = 0; k < positions.size(); ++k)
            if (positions[k] < 0 || static_cast<size_t>(positions[k]) >= text.size() ||
                (k > 0 && positions[k] <= positions[k - 1]))
                __builtin_trap();
    }
    return 0;
}
