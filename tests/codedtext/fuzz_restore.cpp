// Fuzz target: restoring the escapes of any bytes.
#include "game/base/CodedText.h"
#include "tests/codedtext/FuzzText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RestoreTextEscapes(FuzzText(data, size));
    return 0;
}
