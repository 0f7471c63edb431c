// Filter and blend codes with their parameters from the input bytes with
// Direct3D 11 active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "Source/Platform/D3D11.h"
#include "tests/fuzz/D3D11FuzzStart.h"

bool FilterFuzz::StartBackEnd() {
    PrepareFuzzD3D11Environment();
    return StartFuzzD3D11Graphics(u"FilterD3D11Fuzz");
}

void FilterFuzz::FinishBackEnd() {
    Platform::FinishD3D11Work();
}
