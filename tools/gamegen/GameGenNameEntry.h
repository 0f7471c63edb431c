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
// The prompt above the entry (a text picture) and the entry's place, in
// screen pixels: both inside the message window's picture (x 8, y 292,
// 624 x 180).
inline constexpr int32_t kNamePromptPicture = 3;
inline constexpr int32_t kNamePromptX = 32, kNamePromptY = 312;
inline constexpr int32_t kNameEntryX = 48, kNameEntryY = 360;

// Adds the event in the bush of the village: each message shows between the
// two window commands (the sample's message window picture). On a screen of
// another size than 640 x 480 the prompt and the entry keep their places in
// proportion to the screen, inside the window's picture.
void AddNameEntryEvent(GameDescription& game, MapData& village, const EventCommand& showWindow,
                       const EventCommand& eraseWindow, int width = 640, int height = 480);

}  // namespace gamegen
