// Filter and blend codes with their parameters from the input bytes with
// Direct3D 9 and its shaders active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "tests/d3d9/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartFuzzD3D9Graphics(u"FilterD3D9Fuzz") && FilterFuzz::MakeGraphs();
    if (started) FilterFuzz::Run(data, size);
    return 0;
}
