// Fuzz target: plain copies of any bytes.
#include "game/base/CodedText.h"
#include "tests/codedtext/FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text = FuzzText(data, size);
    if (CodedTextToPlain(text).size() > text.size()) __builtin_trap();
    return 0;
}
