// Minimal stand-in until the full message-window area lands.
#include "game/screen/GameFontCache.h"

GameFontCache GameFonts;
