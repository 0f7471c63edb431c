// Minimal stand-in until the map layers land.
#include "game/screen/FarViewFog.h"

FarViewFogSettings FarViewAndFog;
