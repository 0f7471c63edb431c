// 2-D draw operations and the software screens that software drawing targets.
// Minimal stand-in until the full 2-D draws land.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxMemImg.h"

namespace VoDov {

// The four software screens of the screen size and colour type.
struct SoftwareScreenSet {
    MEMIMG main;       // what the present shows
    MEMIMG secondary;  // the present needs both
    MEMIMG plain;
    MEMIMG withAlpha;
};
extern SoftwareScreenSet SoftwareScreens;

int CreateSoftwareScreens();
int FreeSoftwareScreens();
// The software image draws land in: the mask draw image while a mask is in
// effect, else the draw target's image.
MEMIMG* GetSoftDrawDestination();

}  // namespace VoDov
