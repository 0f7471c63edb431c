// Filter and blend codes with their parameters from the input bytes with
// Direct3D 9 and its shaders active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "Source/Platform/D3D9.h"
#include "tests/d3d9/FuzzDevice.h"
#include "tests/d3d9/FuzzMesa.h"

bool FilterFuzz::StartBackEnd() {
    DrawOnTheCallingThread();
    UseOffscreenVideo();
    return StartFuzzD3D9Graphics(u"FilterD3D9Fuzz");
}

void FilterFuzz::FinishBackEnd() {
    Platform::FinishD3D9Work();
}
