// The variable operation plus command (code 124): one value about a
// character, a map position, the running system or a picture, combined into
// a variable.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Source/Platform/System.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/CommandVariable.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"

namespace {

constexpr int32_t kDisplayLimit = 999999;

int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

int32_t Clamp64(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kEventValueLimit, kEventValueLimit));
}

// Operators 0-8 in 64 bits: a quotient or magnitude that leaves 32 bits
// (-2147483648 / -1, abs(-2147483648)) takes the general clamp.
bool Combine(int32_t op, int32_t cur, int32_t v, int32_t& result) {
    const int64_t a = cur, b = v;
    switch (op) {
    case 0: result = v; return true;
    case 1: result = Clamp64(a + b); return true;
    case 2: result = Clamp64(a - b); return true;
    case 3: result = Clamp64(a * b); return true;
    case 4: result = Clamp64(a / (b == 0 ? 1 : b)); return true;
    case 5: result = Clamp64(a % (b == 0 ? 1 : b)); return true;
    case 6: result = std::max(cur, v); return true;
    case 7: result = std::min(cur, v); return true;
    case 8: result = Clamp64(std::llabs(b)); return true;
    default: return false;
    }
}

// Wraps a position back into 0 .. size - 1; -1 for a map without size.
int32_t WrapInto(int32_t value, int32_t size) {
    if (size < 1) return -1;
    return static_cast<int32_t>(((static_cast<int64_t>(value) % size) + size) % size);
}

int32_t FloorHalf(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) - (v < 0 ? 1 : 0)) / 2); }

Game_Event* AsMapEvent(Game_Character* c) {
    if (c == nullptr || c == &GamePlayer) return nullptr;
    for (Game_Character& follower : GamePlayer.followers)
        if (c == &follower) return nullptr;
    return static_cast<Game_Event*>(c);
}

int32_t CharacterValue(Game_Interpreter& in, int32_t item) {
    Game_Character* c = in.GetCharacter(in.Argument(3));
    if (c == nullptr) return -1;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height();
    Game_Event* event = AsMapEvent(c);
    const EventPage* page = nullptr;
    if (event != nullptr && event->activePage >= 0 && static_cast<size_t>(event->activePage) < event->pages.size())
        page = &event->pages[static_cast<size_t>(event->activePage)];
    switch (item) {
    // Floor halves: half-tile -1 on a looping map is the last tile.
    case 0: return WrapInto(FloorHalf(c->x), w);
    case 1: return WrapInto(FloorHalf(c->y), h);
    case 2: return w < 1 ? -1 : WrapInto(c->x, 2 * w);
    case 3: return h < 1 ? -1 : WrapInto(c->y, 2 * h);
    case 4: return c->heightByte.empty() ? 0 : c->heightByte[0];
    case 5: return c->facing;
    case 8: return c->pageBytes.empty() ? -1 : c->pageBytes[0];
    case 10: return c->id;
    case 12: return event != nullptr ? event->activePage + 1 : 0;
    case 13:
        if (event == nullptr) return 0;
        if (page == nullptr) return DataVersion() >= 230 ? -1 : 0;
        return page->triggerType;
    case 14:
    case 15:
        if (page == nullptr || page->pageBytes.size() < 3) return 0;
        return page->pageBytes[static_cast<size_t>(item - 13)];
    default: return 0;
    }
}

// Information argument 4 of the picture whose number argument 3 reads; a
// picture not in the list gives 0 for information 9 (shown) and -1 for the
// others.
int32_t PictureValue(Game_Interpreter& in) {
    const int32_t number = in.ReadVariable(in.Argument(3)), info = in.Argument(4);
    const size_t position = static_cast<size_t>(GamePictures.FindPictureIndex(number));
    if (position < GamePictures.size() && GamePictures[position].number == number)
        return GetPictureInfo(GamePictures[position], info);
    return info == 9 ? 0 : -1;
}

int32_t MapPositionValue(Game_Interpreter& in, int32_t options) {
    const int32_t item = (options >> 16) & 0xFF;
    const bool half = (options & 0x20) != 0;
    const int32_t x = in.ReadVariable(in.Argument(3)), y = in.ReadVariable(in.Argument(4));
    if (item == 1) {
        for (const Game_Event& event : CurrentMap.events) {
            if (event.eraseDuration != -1 || event.erased) continue;
            bool here = half ? (event.x == x && event.y == y) : (event.x / 2 == x && event.y / 2 == y);
            if (here) return event.id;
        }
        return -1;
    }
    return 0;
}

int32_t SystemValue(Game_Interpreter& in, int32_t item) {
    auto button = [](uint8_t pressed, uint8_t held) { return pressed ? 2 : (held ? 1 : 0); };
    switch (item) {
    case 0: return CurrentMap.mapId;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: return SoundInformation(item);
    case 7: return button(CurrentInput.MouseLeftPressed, CurrentInput.MouseLeft);
    case 8: return button(CurrentInput.MouseRightPressed, CurrentInput.MouseRight);
    case 9: return button(CurrentInput.MouseMiddlePressed, CurrentInput.MouseMiddle);
    case 10: return CurrentInput.Wheel;
    case 11: return CurrentInput.MouseMoveX;
    case 12: return CurrentInput.MouseMoveY;
    case 14: return in.eventId;
    case 15: return CurrentMap.Width();
    case 16: return CurrentMap.Height();
    case 17: return in.commonEventId;
    case 18:
    case 19: {
        Game_Interpreter* main = &GameScreenState.systemInterpreter;
        if (main->commands == nullptr || main->currentLine < 0) return -1;
        Game_Interpreter* inner = main;
        while (inner->child) inner = inner->child.get();
        if (item == 18) return inner->commonEventId == -1 ? inner->eventId : 500000 + inner->commonEventId;
        if (inner->eventId == -1 && inner->commonEventId == -1) return -1;
        return inner->currentLine;
    }
    case 20: return CurrentInput.MouseX;
    case 21: return CurrentInput.MouseY;
    case 22: {
        Platform::PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        if (!Platform::GetProcessMemoryInfo(&counters, sizeof counters)) return 0;
        return static_cast<int32_t>(counters.WorkingSetSize >> 20);
    }
    case 23: {
        Platform::MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        if (!Platform::GlobalMemoryStatusEx(&memory)) return 0;
        return static_cast<int32_t>(std::min<uint64_t>(memory.ullAvailPhys >> 20, INT32_MAX));
    }
    case 24: {
        static const int32_t kSets[7] = {1, 1, 6, 5, 4, 2, 3};
        int32_t set = GameBasicData.settingBytes.size() > 17 ? GameBasicData.settingBytes[17] % 100 : 0;
        return set >= 0 && set < 7 ? kSets[set] : 0;
    }
    case 25: return CurrentMap.data.header.tilesetNumber;
    case 26: return static_cast<int32_t>(CurrentMap.events.size());
    default: return 0;
    }
}

}  // namespace

bool Game_Interpreter::CommandVariablePlus() {
    const int32_t options = Argument(2);
    const int32_t kind = (options >> 12) & 0xF;
    if (kind < 1 || kind > 4) return true;
    int32_t target = Argument(1);
    int32_t cur = ReadVariable(target);
    if (options & 0x10) {
        target = cur < 1000000 ? cur + 2000000 : cur;
        cur = ReadVariable(target);
    }
    int32_t v = 0;
    switch (kind) {
    case 1: v = CharacterValue(*this, Argument(4)); break;
    case 2: v = MapPositionValue(*this, options); break;
    case 3: v = SystemValue(*this, Argument(3)); break;
    case 4: v = PictureValue(*this); break;
    }
    CurrentMap.refreshFlag = true;
    int32_t result;
    if (!Combine((options >> 8) & 0xF, cur, v, result)) return true;
    if (options & 0x1) result = std::clamp(result, -kDisplayLimit, kDisplayLimit);
    WriteVariable(target, result);
    return true;
}

void RegisterVariablePlusCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::VariableOperationPlus),
                           &Game_Interpreter::CommandVariablePlus, CommandAfter::Next);
}
