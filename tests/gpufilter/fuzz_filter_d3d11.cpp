// Filter and blend codes with their parameters from the input bytes with
// Direct3D 11 active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "tests/fuzz/D3D11FuzzStart.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartFuzzD3D11Graphics(u"FilterD3D11Fuzz") && FilterFuzz::MakeGraphs();
    if (started) FilterFuzz::Run(data, size);
    return 0;
}
