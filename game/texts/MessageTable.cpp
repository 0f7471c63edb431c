// Minimal stand-in until the full texts lands.
#include "game/texts/MessageTable.h"

const char* GetMessageText(const char* japanese) { return japanese; }
