// Filter and blend codes with their parameters from the input bytes with
// Direct3D 9 and its shaders active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "Source/Platform/D3D9.h"
#include "tests/d3d9/FuzzDevice.h"

namespace {
bool Started() {
    static const bool started = StartFuzzD3D9Graphics(u"FilterD3D9Fuzz") && FilterFuzz::MakeGraphs();
    return started;
}
}  // namespace

// Before the first input, where no input time limit runs yet.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Started()) return 0;
    FilterFuzz::Run(data, size);
    // As on Direct3D 11: the rasteriser's memory for the draws in flight goes
    // within the input, so no input looks as though it kept memory.
    Platform::FinishD3D9Work();
    return 0;
}
