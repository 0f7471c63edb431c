#include "tools/gamegen/GameGenNameEntry.h"

#include "tools/gamegen/GameGen.h"

namespace gamegen {

void AddNameEntryEvent(GameDescription& game, MapData& village, const EventCommand& showWindow,
                       const EventCommand& eraseWindow) {
    // On the bush, with no graphic of its own: the decide key in the bush
    // starts it. The entry begins with the name given last time; the player
    // cannot cancel it.
    MapEventData& voice = game.AddEvent(village, kNameEntryEventId, "茂みの声", 11, 4);
    EventPage& page = voice.pages[0];
    page.triggerType = 0;
    page.commands = CommandList({
        showWindow,
        ShowMessage("茂みの奥から声がする……\n「旅のお方、お名前を教えてくださいな。」"),
        eraseWindow,
        Command({122, kNameVariable, 3 | 0x2000, kNameBytes}),
        showWindow,
        ShowMessage("「\\s[0]さん、ですね。よい旅を！」"),
        eraseWindow,
    });
    page.commandCount = static_cast<int32_t>(page.commands.size());
}

}  // namespace gamegen
