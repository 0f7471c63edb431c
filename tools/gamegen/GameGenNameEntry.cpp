#include "tools/gamegen/GameGenNameEntry.h"

#include "tools/gamegen/GameGen.h"

namespace gamegen {

void AddNameEntryEvent(GameDescription& game, MapData& village, const EventCommand& showWindow,
                       const EventCommand& eraseWindow, int width, int height) {
    const int32_t promptX = kNamePromptX * width / 640, promptY = kNamePromptY * height / 480;
    const int32_t entryX = kNameEntryX * width / 640, entryY = kNameEntryY * height / 480;
    // On the bush, with no graphic of its own: the decide key in the bush
    // starts it. The entry begins with the name given last time; the player
    // cannot cancel it.
    MapEventData& voice = game.AddEvent(village, kNameEntryEventId, "茂みの声", 11, 4);
    EventPage& page = voice.pages[0];
    page.triggerType = 0;
    // While the player types, the message window's picture stays up with a
    // prompt in it (a text picture above the window), and the entry itself
    // sits in the window below the prompt (system values 40 and 41 place
    // it); its colours (system data type 12, entries 10 to 12) are chosen to
    // read on the window.
    page.commands = CommandList({
        showWindow,
        ShowMessage("茂みの奥から声がする……\n「旅のお方、お名前を教えてくださいな。」"),
        Command({150, 2 << 4, kNamePromptPicture, 0, 1, 1, 1, 255, promptX, promptY, 100, 0},
                {"お名前を入力して、Enterキーで決定してください。"}),
        Command({121, 9000040, entryX, 0, 0x0C}),
        Command({121, 9000041, entryY, 0, 0x0C}),
        Command({122, kNameVariable, 3 | 0x2000, kNameBytes}),
        Command({150, 2, kNamePromptPicture, 0}),
        ShowMessage("「\\s[0]さん、ですね。よい旅を！」"),
        eraseWindow,
    });
    page.commandCount = static_cast<int32_t>(page.commands.size());
}

}  // namespace gamegen
