#include "game/interpreter/EventLocation.h"

#include "game/texts/MessageTable.h"

std::string FormatCurrentEventLocation() { return GetMessageText("処理地点:【"); }
