// Minimal stand-in until the graphic cache lands: no picture keeps a name yet.
#include "game/screen/GraphicCache.h"

std::string GetPictureFileName(int32_t) { return "<<NotFound>>"; }
