// Filter and blend codes with their parameters from the input bytes with
// Direct3D 11 active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "Source/Platform/D3D11.h"
#include "tests/fuzz/D3D11FuzzStart.h"

namespace {
bool Started() {
    static const bool started = StartFuzzD3D11Graphics(u"FilterD3D11Fuzz") && FilterFuzz::MakeGraphs();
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
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    Platform::FinishD3D11Work();
    return 0;
}
