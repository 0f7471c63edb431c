// The libFuzzer entry points shared by the filter targets of both back ends;
// each target's own source starts its back end and waits for its work.
#include "FilterFuzz.h"

namespace {
bool Started() {
    static const bool started = FilterFuzz::StartBackEnd() && FilterFuzz::MakeGraphs();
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
    FilterFuzz::FinishBackEnd();
    return 0;
}
