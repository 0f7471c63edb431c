// The sample game's name entry: a voice in the village's bush asks the
// player's name, shows the text as it is typed and greets the player by it.
#pragma once

#include <cstdint>

#include "game/data/EventCommand.h"

struct MapData;

namespace gamegen {

struct GameDescription;

// The event's ID on the village map, and the string variable that keeps the
// name (string variable 0).
inline constexpr int32_t kNameEntryEventId = 3;
inline constexpr int32_t kNameVariable = 3000000;
// The longest name, in bytes of UTF-8: eight Japanese characters.
inline constexpr int32_t kNameBytes = 24;

// Adds the event in the bush of the village: each message shows between the
// two window commands (the sample's message window picture).
void AddNameEntryEvent(GameDescription& game, MapData& village, const EventCommand& showWindow,
                       const EventCommand& eraseWindow);

}  // namespace gamegen
