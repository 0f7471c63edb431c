// The variable operation plus command (code 124): one value about a
// character, a map position, the running system or a picture, combined into
// a variable.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "Source/Platform/System.h"
#include "game/base/ErrorReport.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/CommandVariable.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/texts/MessageTable.h"

namespace {

// Bound for results when option bit 0 is set, tighter than the general event limit.
constexpr int32_t kDisplayLimit = 999999;

// Settings with no entry 15 count as version 0, which every version test below treats as old data.
int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

int32_t Clamp64(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kEventValueLimit, kEventValueLimit));
}

// Operators 0-8 in 64 bits: a quotient or magnitude that leaves 32 bits
// (-2147483648 / -1, abs(-2147483648)) takes the general clamp.
bool Combine(int32_t op, int32_t cur, int32_t v, int32_t& result) {
    // Widened so that sums and products of two int32 values are exact before the clamp: 100000
    // times 100000 is 10000000000 and stores 2000000000.
    const int64_t a = cur, b = v;
    switch (op) {
    case 0: result = v; return true;
    case 1: result = Clamp64(a + b); return true;
    case 2: result = Clamp64(a - b); return true;
    case 3: result = Clamp64(a * b); return true;
    // Quotients go through the clamp as well, so 2100000000 / 1 gives 2000000000. Set, larger and
    // smaller pass their values unclamped.
    case 4: result = Clamp64(a / (b == 0 ? 1 : b)); return true;
    case 5: result = Clamp64(a % (b == 0 ? 1 : b)); return true;
    case 6: result = std::max(cur, v); return true;
    case 7: result = std::min(cur, v); return true;
    // Takes the magnitude of the new value; the old content of the variable plays no part.
    case 8: result = Clamp64(std::llabs(b)); return true;
    default: return false;
    }
}

// Wraps a position back into 0 .. size - 1; -1 for a map without size.
int32_t WrapInto(int32_t value, int32_t size) {
    if (size < 1) return -1;
    // The remainder keeps the sign of value, hence the second step: -1 on size 20 gives -1, then
    // 19. 64 bits keep the addition from overflowing.
    return static_cast<int32_t>(((static_cast<int64_t>(value) % size) + size) % size);
}

// Rounds down, where plain division would round toward zero: -1 gives -1, -3 gives -2 and 5 gives
// 2.
int32_t FloorHalf(int32_t v) { return static_cast<int32_t>((static_cast<int64_t>(v) - (v < 0 ? 1 : 0)) / 2); }

// The cast at the end relies on every character that is neither the player nor a follower being a
// Game_Event. Another kind of character would have to be ruled out here first.
Game_Event* AsMapEvent(Game_Character* c) {
    if (c == nullptr || c == &GamePlayer) return nullptr;
    // Followers are recognised by address, so the loop must go by reference; a copy would never
    // match.
    for (Game_Character& follower : GamePlayer.followers)
        if (c == &follower) return nullptr;
    return static_cast<Game_Event*>(c);
}

// A setting that the data does not contain reads as 0.
int32_t SettingByte(size_t i) {
    return i < GameBasicData.settingBytes.size() ? GameBasicData.settingBytes[i] : 0;
}

// On the screen with a tile's margin on each side and two below.
int32_t OnScreen(const Game_Character& c) {
    const int64_t tile = GameTileSize;
    const int64_t mapW = int64_t{CurrentMap.Width()} * tile, mapH = int64_t{CurrentMap.Height()} * tile;
    // The position is reduced by the map size, and the remainder keeps its sign. A map without
    // size skips this, as it would divide by zero.
    int64_t sx = c.ScreenX(true), sy = c.ScreenY(true);
    if (mapW != 0) sx %= mapW;
    if (mapH != 0) sy %= mapH;
    // Held to at least 1 because the screen size is divided by it.
    const int32_t magnification = std::max(1, WindowMagnification);
    const int64_t width = ScreenWidth / magnification, height = ScreenHeight / magnification;
    // The bounds themselves are outside: with a tile of 32 and a width of 320, sx from -31 to 351
    // counts as on the screen.
    return -tile < sx && sx < width + tile && -tile < sy && sy < height + 2 * tile ? 1 : 0;
}

bool MovedLately(const Game_Character& c) { return c.moving || c.movingOneFrameAgo || c.movingTwoFramesAgo; }

// The column of the graphic the animation shows, by the chip kind.
int32_t AnimationColumn(const Game_Character& c) {
    // For pattern 2 while moving, kind 0 gives 2, kind 1 gives 3 and kind 2 gives 2 plus setting
    // byte 7. At rest kind 1 falls back to column 0, while kind 2 keeps the pattern.
    switch (c.chipKind) {
    case 0: return c.pattern;
    case 1: return MovedLately(c) ? c.pattern + 1 : 0;
    case 2: return MovedLately(c) ? c.pattern + SettingByte(7) : c.pattern;
    default: return 0;
    }
}

int32_t MovingNow(Game_Character& c) {
    // The player also counts as moving for recent movement and for both pairs of slide fields;
    // other characters ask IsMoving and use the first pair only.
    if (&c == &GamePlayer)
        return MovedLately(c) || c.slideDoneX1 || c.slideDoneY1 || c.slideDoneX2 || c.slideDoneY2 ? 1 : 0;
    return c.IsMoving() || c.slideDoneX1 || c.slideDoneY1 ? 1 : 0;
}

// Argument 3 selects the character. A missing one gives -1, and the caller combines that into the
// variable like any other value.
int32_t CharacterValue(Game_Interpreter& in, int32_t item) {
    Game_Character* c = in.GetCharacter(in.Argument(3));
    if (c == nullptr) return -1;
    const int32_t w = CurrentMap.Width(), h = CurrentMap.Height();
    Game_Event* event = AsMapEvent(c);
    const EventPage* page = nullptr;
    // The index is checked at both ends, so an event without an active page leaves page null and
    // the items below must allow for that.
    if (event != nullptr && event->activePage >= 0 && static_cast<size_t>(event->activePage) < event->pages.size())
        page = &event->pages[static_cast<size_t>(event->activePage)];
    // A map event shows no animation and does not move without a page.
    const bool pageless = event != nullptr && page == nullptr;
    // Without sprite columns there is no graphic, and items 19 to 22 give 0 instead of leftover
    // cell and offset values.
    const bool drawn = c->spriteColumns != 0;
    switch (item) {
    // Floor halves: half-tile -1 on a looping map is the last tile.
    case 0: return WrapInto(FloorHalf(c->x), w);
    case 1: return WrapInto(FloorHalf(c->y), h);
    // Positions are kept in half tiles, so the range is twice the map size. On a map 20 wide, x =
    // 41 gives 1 here and tile 0 for item 0.
    case 2: return w < 1 ? -1 : WrapInto(c->x, 2 * w);
    case 3: return h < 1 ? -1 : WrapInto(c->y, 2 * h);
    // The height that move-route command 58 gives; the page byte is item 8.
    case 4: return c->lift;
    case 5: return c->facing;
    case 6: return c->ScreenX(CurrentMap.loopHorizontal);
    case 7: return c->ScreenY(CurrentMap.loopVertical);
    case 8: return c->heightByte.empty() ? -1 : c->heightByte[0];
    case 9: return CurrentMap.TerrainTag(c->x, c->y);
    case 10: return c->id;
    case 11: return OnScreen(*c);
    // Pages count from 1 here; an active page of -1 gives 0, the same answer as for the player and
    // followers.
    case 12: return event != nullptr ? event->activePage + 1 : 0;
    case 13:
        if (event == nullptr) return 0;
        // Data from version 230 on can tell a missing page by -1; older data gets 0.
        if (page == nullptr) return DataVersion() >= 230 ? -1 : 0;
        return page->triggerType;
    case 14:
    case 15:
        if (page == nullptr || page->pageBytes.size() < 3) return 0;
        // Items 14 and 15 read bytes 1 and 2, which is why three bytes are required above.
        return page->pageBytes[static_cast<size_t>(item - 13)];
    case 16: return pageless ? 0 : AnimationColumn(*c);
    case 17: return pageless ? 0 : MovingNow(*c);
    case 18: return c->spriteColumns;
    // Reports 0 without a graphic, 1 for a single column and 4 for any other column count.
    case 19: return !drawn ? 0 : c->spriteColumns == 1 ? 1 : 4;
    case 20: return drawn ? c->spriteCell : 0;
    case 21: return drawn ? c->pixelOffsetX : 0;
    case 22: return drawn ? c->pixelOffsetY : 0;
    default: return 0;
    }
}

// Positions far outside any map are held where a step or a row below them
// still fits in 32 bits.
int32_t HalfTile(int64_t v) {
    // The margin of 8 leaves room for the neighbours asked for later, such as hy + 1 or hy - 1. A
    // tile x of 2000000000 doubles to 4000000000 and is held at 2147483639.
    constexpr int64_t kLimit = INT32_MAX - 8;
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kLimit, kLimit));
}

// Old data numbered the base chips from 16 and had no autotiles 16-31.
int32_t ConvertTileNumber(int32_t t) {
    // For older data 40 becomes 24, 20 becomes -1 and 5 stays 5.
    if (DataVersion() >= 230) return t;
    if (t >= 16 && t <= 31) return -1;
    return t >= 32 ? t - 16 : t;
}

int32_t ChipTag(int32_t chip) {
    const auto& tags = CurrentMap.terrainTags;
    // A chip outside the tag list, negative numbers included, has tag 0.
    return chip >= 0 && static_cast<size_t>(chip) < tags.size() ? tags[static_cast<size_t>(chip)] : 0;
}

// Shown once in a test play run, at the first position off the map.
void WarnOffMapPosition(int32_t x, int32_t y, bool half) {
    // Does nothing outside test play, after the first hit, or when bit 0 of the option turns
    // position errors off.
    if (!TestPlayFlag || VariablePlusPositionWarned || (PositionErrorStopOption & 1)) return;
    // Limits are in the unit the command uses: a map 20 wide ends at 19 in tiles and at 39 in half
    // tiles.
    const int64_t unit = half ? 2 : 1;
    const int64_t limitX = unit * CurrentMap.Width() - 1, limitY = unit * CurrentMap.Height() - 1;
    if (x >= 0 && x <= limitX && y >= 0 && y <= limitY) return;
    // Raised before the version test, so older data shows no message and later calls leave at the
    // first check.
    VariablePlusPositionWarned = true;
    if (DataVersion() < 230) return;
    ShowErrorMessage(
        GetMessageText("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
        FormatMessageText("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）", x, y, static_cast<int32_t>(limitX),
                          static_cast<int32_t>(limitY)),
        FormatCurrentEventLocation());
}

// Blocked for a character standing there, 0 or 1.
int32_t Blocked(int32_t hx, int32_t hy, bool half) {
    const Game_Map& map = CurrentMap;
    // A half-tile position is asked about alone; a whole tile goes by setting byte 9.
    if (half) return map.IsTilePassable(hx, hy) ? 0 : 1;
    // 0 tests the position itself, 1 also the half-tile row above it, and both must be passable.
    // Any other value reports blocked.
    switch (SettingByte(9)) {
    case 0: return map.IsPassable(hx, hy, 0, 0) ? 0 : 1;
    case 1: return map.IsPassable(hx, hy, 0, 0) && map.IsPassable(hx, hy - 1, 0, 0) ? 0 : 1;
    default: return 1;
    }
}

// The item sits in option bits 16 to 23, as arguments 3 and 4 are taken by the position.
int32_t MapPositionValue(Game_Interpreter& in, int32_t options) {
    const int32_t item = (options >> 16) & 0xFF;
    const bool half = (options & 0x20) != 0;
    const int32_t x = in.ReadVariable(in.Argument(3)), y = in.ReadVariable(in.Argument(4));
    // The warning does not stop the command; the lookups below still run for a position off the
    // map.
    WarnOffMapPosition(x, y, half);
    const Game_Map& map = CurrentMap;
    // The position in half tiles, for the map's queries.
    const int32_t hx = HalfTile(half ? x : 2 * int64_t{x}), hy = HalfTile(half ? y : 2 * int64_t{y});
    switch (item) {
    case 0:
        // Half-tile positions in data up to version 202 take the first tag other than 0, searching
        // from layer 2 down, instead of asking the map.
        if (half && DataVersion() <= 202) {
            for (int32_t layer = 2; layer >= 0; --layer)
                if (const int32_t tag = ChipTag(map.TileAt(hx, hy, layer))) return tag;
            return 0;
        }
        return map.TerrainTag(hx, hy);
    case 1:
        for (const Game_Event& event : map.events) {
            // Erased events, and those with an erase under way, do not count as standing here. The
            // first match in list order wins, and -1 means nobody.
            if (event.eraseDuration != -1 || event.erased) continue;
            bool here = half ? (event.x == x && event.y == y) : (event.x / 2 == x && event.y / 2 == y);
            if (here) return event.id;
        }
        return -1;
    case 2: return Blocked(hx, hy, half);
    case 3: return !IsPositionFreeOfEvents(hx, hy) ? 1 : Blocked(hx, hy, half);
    // An event on the spot is enough to block it; the passability of the ground is only asked when
    // no event stands there.
    case 4: {
        // Searches from the top layer down, taking 0 as empty, so the result is 0 only if all
        // three layers are empty.
        int32_t t = map.TileAt(hx, hy, 2);
        if (t == 0) t = map.TileAt(hx, hy, 1);
        if (t == 0) t = map.TileAt(hx, hy, 0);
        return ConvertTileNumber(t);
    }
    case 5:
    case 6:
    case 7: return ConvertTileNumber(map.TileAt(hx, hy, item - 5));
    case 8:
    case 9:
    case 10: {
        const int32_t layer = item - 8;
        if (half) return ChipTag(map.TileAt(hx, hy, layer));
        // A whole tile is judged by its lower two half tiles, and the larger tag wins: 2 on the
        // left and 5 on the right give 5.
        return std::max(ChipTag(map.TileAt(hx, hy + 1, layer)), ChipTag(map.TileAt(hx + 1, hy + 1, layer)));
    }
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        // Codes 1 to 31 are the ones wanted here. The search goes down from layer 2 and ends at
        // layer 0 even if that does not match, so the range is tested once more below.
        int32_t layer = 2, code = map.TileAt(hx, hy, 2);
        while (layer > 0 && (code < 1 || code > 31)) code = map.TileAt(hx, hy, --layer);
        if (code < 1 || code > 31 || CurrentTilesetGraphics == nullptr) return -1;
        const int32_t v = CurrentTilesetGraphics->GetTileInfo(item - 11, code, hx, hy, layer, half ? 1 : 0);
        // Only item 16 yields a tile number, so only it needs the conversion for old data.
        return item == 16 ? ConvertTileNumber(v) : v;
    }
    case 17:
    case 18:
    case 19: {
        const int64_t unit = half ? 2 : 1;
        // Tests x and y in the unit they were given in, before any layer is read, so positions off
        // the map give -1.
        if (x < 0 || y < 0 || x >= unit * map.Width() || y >= unit * map.Height()) return -1;
        const int32_t chip = map.TileAt(hx, hy, item - 17);
        if (chip < 0 || static_cast<size_t>(chip) >= map.chipAttributes.size()) return -1;
        const int32_t a = map.chipAttributes[static_cast<size_t>(chip)];
        // Repacks scattered attribute bits into a number from 0 to 31: 0x110 gives 1 + 2 = 3, and
        // 0x240 gives 4 + 8 = 12.
        return (a & 0x10 ? 1 : 0) + (a & 0x100 ? 2 : 0) + (a & 0x200 ? 4 : 0) + (a & 0x40 ? 8 : 0) +
               (a & 0x80 ? 16 : 0);
    }
    default: return 0;
    }
}

// The lowest ID among the events whose tile holds the mouse: its lower half,
// or the whole of it for an event standing half a tile off the grid.
int32_t EventUnderMouse() {
    const int64_t tile = GameTileSize;
    const int64_t mapW = int64_t{CurrentMap.Width()} * tile, mapH = int64_t{CurrentMap.Height()} * tile;
    // Needed before wrap, which would otherwise divide by zero.
    if (mapW <= 0 || mapH <= 0) return -1;
    auto wrap = [](int64_t v, int64_t n) { return ((v % n) + n) % n; };
    // The scroll position is divided by 4 to match the mouse's pixels, and the sum is wrapped so
    // that it stays on the map.
    const int64_t mx = wrap(int64_t{CurrentInput.MouseX} + CurrentMap.displayX / 4, mapW);
    const int64_t my = wrap(int64_t{CurrentInput.MouseY} + CurrentMap.displayY / 4, mapH);
    int32_t found = -1;
    for (const Game_Event& e : CurrentMap.events) {
        const int64_t left = int64_t{e.x} * tile / 2, top = int64_t{e.y} * tile / 2;
        if (mx < left || mx >= left + tile) continue;
        // With a tile of 32, y = 4 has its top at 64 and answers in rows 80 to 95; y = 5 has its
        // top at 80 and answers in 80 to 111.
        const int64_t from = (e.y & 1) ? top : top + tile / 2;
        if (my < from || my >= top + tile) continue;
        // Compares IDs instead of stopping at the first hit, so the order of the event list does
        // not matter.
        if (found == -1 || e.id < found) found = e.id;
    }
    return found;
}

int32_t PictureValue(Game_Interpreter& in) {
    const int32_t info = in.Argument(4);
    PictureRecord* picture = GamePictures.Find(in.ReadVariable(in.Argument(3)));
    // For a missing picture, item 9 answers 0; the other items answer -1.
    if (picture == nullptr) return info == 9 ? 0 : -1;
    return GetPictureInfo(*picture, info);
}

int32_t SystemValue(Game_Interpreter& in, int32_t item) {
    // 2 in the frame of the press, 1 while held, 0 when up. The press is tested first, because the
    // button is normally held in that frame too.
    auto button = [](uint8_t pressed, uint8_t held) { return pressed ? 2 : (held ? 1 : 0); };
    switch (item) {
    // While a transfer is pending, the destination is reported rather than the map still loaded.
    case 0: return GameSystemState.pendingTransfer ? GameSystemState.transferMapId : CurrentMap.mapId;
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
    case 13: return EventUnderMouse();
    case 14: return in.eventId;
    case 15: return CurrentMap.Width();
    case 16: return CurrentMap.Height();
    case 17: return in.commonEventId;
    case 18:
    case 19: {
        Game_Interpreter* main = &GameScreenState.systemInterpreter;
        // No command list or a negative line means that the system interpreter is idle.
        if (main->commands == nullptr || main->currentLine < 0) return -1;
        Game_Interpreter* inner = main;
        while (inner->child) inner = inner->child.get();
        // Common events are moved up by 500000 to keep them apart from map events: common event 12
        // gives 500012.
        if (item == 18) return inner->commonEventId == -1 ? inner->eventId : 500000 + inner->commonEventId;
        if (inner->eventId == -1 && inner->commonEventId == -1) return -1;
        return inner->currentLine;
    }
    case 20: return CurrentInput.MouseX;
    case 21: return CurrentInput.MouseY;
    case 22: {
        Platform::PROCESS_MEMORY_COUNTERS counters{};
        // The structure's size has to be filled in before the call, which uses it to know the
        // layout.
        counters.cb = sizeof counters;
        if (!Platform::GetProcessMemoryInfo(&counters, sizeof counters)) return 0;
        // Shifting by 20 turns bytes into mebibytes: 157286400 gives 150.
        return static_cast<int32_t>(counters.WorkingSetSize >> 20);
    }
    case 23: {
        Platform::MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof memory;
        if (!Platform::GlobalMemoryStatusEx(&memory)) return 0;
        // Capped before the cast so that a huge amount cannot turn negative.
        return static_cast<int32_t>(std::min<uint64_t>(memory.ullAvailPhys >> 20, INT32_MAX));
    }
    case 24: {
        static const int32_t kSets[7] = {1, 1, 6, 5, 4, 2, 3};
        // Only the last two decimal digits count: 102 is taken as 2 and gives 6. A missing byte
        // acts as 0 and gives 1, and anything above 6 gives 0.
        int32_t set = GameBasicData.settingBytes.size() > 17 ? GameBasicData.settingBytes[17] % 100 : 0;
        return set >= 0 && set < 7 ? kSets[set] : 0;
    }
    case 25: return CurrentMap.data.header.tilesetNumber;
    case 26: return static_cast<int32_t>(CurrentMap.events.size());
    default: return 0;
    }
}

}  // namespace

// Stands outside the unnamed namespace so that other code can reach it through the header.
bool VariablePlusPositionWarned = false;

// Finds the target, gets one value from the function for its kind, combines it with the old
// content and writes it back. A failed lookup is not an error: its -1 or 0 is combined like any
// other value.
bool Game_Interpreter::CommandVariablePlus() {
    const int32_t options = Argument(2);
    const int32_t kind = (options >> 12) & 0xF;
    if (kind < 1 || kind > 4) return true;
    int32_t target = Argument(1);
    int32_t cur = ReadVariable(target);
    if (options & 0x10) {
        // With 0x10 the first variable holds the destination. A small number is taken as a
        // variable number, so 15 becomes ID 2000015, while 1000000 and above is used as an ID
        // directly.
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
    // Raised before the operator is checked, so the map is asked to refresh even when nothing gets
    // written.
    CurrentMap.refreshFlag = true;
    int32_t result;
    // Operator codes 9 to 15 leave the variable untouched, and result has no value then.
    if (!Combine((options >> 8) & 0xF, cur, v, result)) return true;
    if (options & 0x1) result = std::clamp(result, -kDisplayLimit, kDisplayLimit);
    WriteVariable(target, result);
    return true;
}

void RegisterVariablePlusCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::VariableOperationPlus),
                           &Game_Interpreter::CommandVariablePlus, CommandAfter::Next);
}
