// Image names of the far view and the fog, with a reload mark each.
// Minimal stand-in until the map layers land.
#pragma once

#include <string>

struct FarViewFogSettings {
    std::string farViewFile;
    std::string fogFile;
    bool farViewReload = false;
    bool fogReload = false;
};

extern FarViewFogSettings FarViewAndFog;
