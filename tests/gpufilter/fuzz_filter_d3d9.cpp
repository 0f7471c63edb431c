// Filter and blend codes with their parameters from the input bytes with
// Direct3D 9 and its shaders active (the stand-in, offscreen).
#include "FilterFuzz.h"
#include "Source/Platform/D3D9.h"
#include "tests/d3d9/FuzzDevice.h"
#include "tests/d3d9/FuzzMesa.h"

#include <cstdlib>
#include <cstring>

bool FilterFuzz::StartBackEnd() {
    DrawOnTheCallingThread();
    // The device needs SDL's offscreen driver: the dummy one makes no GL
    // context, and the target would then reach none of the filter code.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return StartFuzzD3D9Graphics(u"FilterD3D9Fuzz");
}

void FilterFuzz::FinishBackEnd() {
    Platform::FinishD3D9Work();
}
