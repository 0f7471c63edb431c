// Scroll (281) and effect (290) commands: both only set state that the map,
// character, picture and screen code animate and draw.
#include <algorithm>
#include <cstdint>
#include <string>

#include "Source/Library/Main/DxMask.h"
#include "game/base/DebugWindow.h"
#include "game/base/ShellState.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/CommandPicture.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/PictureServices.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/screen/MaskScreen.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextEscapes.h"
#include "game/texts/MessageTable.h"

namespace {

// Saturates instead of wrapping: scroll distances and doubled frame counts are worked out in 64
// bits and held at the int32 limits here.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// R, G, B each held to -100 .. 100 and packed with +100 per channel.
int32_t PackTone(int32_t r, int32_t g, int32_t b) {
    // Each channel becomes 0 to 200 and so fits one byte without carrying into the next. Tone
    // (-100, 0, 100) gives 0 * 65536 + 100 * 256 + 200 = 25800.
    auto c = [](int32_t v) { return std::clamp(v, -100, 100) + 100; };
    return c(r) * 65536 + c(g) * 256 + c(b);
}

// The eased value between start and target with `remaining` of `total` frames left.
int32_t Eased(int32_t target, int32_t start, int32_t remaining, int32_t total) {
    // The distance still to go is taken off the target, so remaining 0 gives the target exactly.
    // From 100 to 200 with 15 of 60 frames left, the step is 100 * 15 / 60 = 25 and the result
    // 175. A total of 0 counts as 1 to avoid a division by zero.
    const __int128 step = static_cast<__int128>(int64_t{target} - start) * remaining / std::max(total, 1);
    return Clamp32(static_cast<int64_t>(std::clamp<__int128>(int64_t{target} - step, INT32_MIN, INT32_MAX)));
}

int32_t Slot(int32_t index) { return ReadSystemValue(&GameScreenState, index); }

// The scroll-back target of one axis in quarter pixels: the player at the
// view's centre less the camera offset, held to the map unless it loops.
int64_t BackTarget(int32_t half, int32_t screen, int32_t camera, int32_t mapTiles, int32_t visibleTiles, bool loops) {
    const int64_t t = GameTileSize, divisor = std::max(1, WindowMagnification);
    // The sum is in half pixels and doubled at the end. With 16-pixel tiles, player position 20,
    // screen 320, magnification 1 and no camera offset: (21 * 16 - 320) * 2 = 32 quarter pixels,
    // that is 8 pixels.
    int64_t target = ((int64_t{half} + 1) * t - screen / divisor - 2 * int64_t{camera}) * 2;
    // A map of 30 tiles with 20 visible at 16 pixels ends at 10 * 16 * 4 = 640. The inner max
    // keeps the upper bound from falling below 0 on a map smaller than the view, which std::clamp
    // does not allow.
    if (!loops)
        target = std::clamp<int64_t>(target, 0, std::max<int64_t>(0, (int64_t{mapTiles} - visibleTiles) * t * 4));
    return target;
}

// Takes null so that the result of an event lookup can be handed over unchecked.
void MarkMasked(Game_Character* c, uint8_t flag) {
    if (c != nullptr) c->maskFlag = flag;
}

}  // namespace

bool Game_Interpreter::CommandScrollScreen() {
    // One argument packs everything: bits 0-3 the mode, bits 4-7 the speed, 0x100 waiting for the
    // scroll, 0x200 distances in pixels instead of tiles. 0x120 is mode 0 at speed 2 with waiting.
    const int32_t flags = Argument(1);
    const int32_t mode = flags & 15, speed = (flags >> 4) & 15;
    if (mode == 2 || mode == 3) {
        // The lock is part of the screen state: saved and reset with it.
        GameScreenState.scrollValue = mode == 2 ? 1 : 0;
        return true;
    }
    // Modes 4 to 15 change nothing, not even the wait flag.
    if (mode > 1) return true;
    Game_Map& map = CurrentMap;
    int64_t dx = 0, dy = 0;
    if (mode == 0) {
        const int64_t t = GameTileSize;
        // Distances end up in quarter pixels, the unit of the map's display position. With
        // 16-pixel tiles a value of 3 becomes 3 * 16 * 2 * 2 = 192; under 0x200 the tile size is
        // divided out again and 3 pixels become 12.
        dx = int64_t{ReadVariable(Argument(2))} * t * 2;
        dy = int64_t{ReadVariable(Argument(3))} * t * 2;
        if (flags & 0x200) {
            dx /= t;
            dy /= t;
        }
        dx *= 2;
        dy *= 2;
    } else {
        const int64_t tx = BackTarget(GamePlayer.x, ScreenWidth, Slot(131), map.Width(), 20, map.loopHorizontal);
        const int64_t ty = BackTarget(GamePlayer.y, ScreenHeight, Slot(132), map.Height(), 15, map.loopVertical);
        // StartScroll takes a distance, not a position, so the present display position is
        // subtracted from the target.
        dx = tx - map.displayX;
        dy = ty - map.displayY;
    }
    map.StartScroll(Clamp32(dx), Clamp32(dy), speed);
    // Assigned in both cases, so a scroll without the bit also clears a wait left by an earlier
    // one.
    waitingForScroll = (flags & 0x100) != 0;
    return true;
}

bool Game_Interpreter::CommandEffect() {
    // Bits 0-3 choose what is affected (0 pictures, 1 a character, 2 the map zoom or screen
    // filter, 3 picture ranges and masks) and bits 4-11 the kind. 0x0F0 is therefore kind 15 on
    // pictures.
    const int32_t flags = Argument(1);
    const int32_t target = flags & 15, kind = (flags >> 4) & 0xFF;
    auto value = [this](size_t i) { return ReadVariable(Argument(i)); };
    if (target == 0) {
        const int32_t a = value(3), b = value(4);
        // The two numbers may come in either order; the range calls below need the lower one
        // first.
        const int32_t first = std::min(a, b), last = std::max(a, b);
        if (DebugWindowOpen != 0) LogPictureWatch(first, last, GetMessageText("Effect"));
        // Copies and moves create one picture per number.
        if ((kind == 15 || kind == 16) && WarnHugePictureRange(first, last)) return true;
        picture_command::ApplyPictureEffectRange(first, last, kind, value(5), value(6), value(7), value(2));
        return true;
    }
    if (target == 1) {
        Game_Character* c = GetCharacter(Argument(3));
        if (c == nullptr) return true;
        switch (kind) {
        case 0:
            // A colour tone runs on the first colour timer: shown at full
            // strength, it fades out over its frames.
            c->flashColour = PackTone(value(5), value(6), value(7));
            c->flashRemaining = c->flashDuration = value(2);
            break;
        case 1: {
            // Unlike PackTone, the channels are not held to a range: blue 300 adds 400, which is
            // 256 + 144 and so raises green by one. The sum is made in 64 bits and cut to its low
            // 32 bits through the unsigned cast.
            const int64_t packed = (int64_t{value(5)} + 100) * 65536 + (int64_t{value(6)} + 100) * 256 + value(7) + 100;
            c->flashColour = static_cast<int32_t>(static_cast<uint32_t>(packed));
            c->flashDuration = std::max(value(2), 1);
            // The count starts at twice the duration, where kind 0 starts it at the duration
            // itself: 30 frames give 60. The duration is raised to at least 1 first, so the count
            // is never 0 here.
            c->flashRemaining = Clamp32(2 * int64_t{c->flashDuration});
            break;
        }
        case 2:
        case 3:
            c->pulseColour = PackTone(value(5), value(6), value(7));
            c->pulsePeriod = value(2);
            // Restarting the counter makes a new pulse begin at its start, even when one was
            // already running.
            c->pulseCounter = 0;
            c->pulseMode = kind - 2;
            break;
        case 4:
            // Must come before the target and frame counts are replaced, so that a new fade starts
            // from the offset the running one has reached.
            c->fadeStart = c->FadeOffset();
            c->fadeTarget = value(5);
            c->fadeRemaining = c->fadeDuration = value(2);
            break;
        case 5: c->overlayIndex = value(5); break;  // the pattern the sprite shows fixed
        // The height a route's lift command sets, the character's field 4
        // and the character query's item 4 read: the pixels by which the
        // character stands higher. The page byte (the graphic's variant) is
        // field 5, not this.
        case 6: c->lift = value(5); break;
        case 7: c->SlideByPixels(value(5), value(6)); break;
        case 50: c->SetGraphic(ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId)); break;
        case 51:
            c->SetOverlayGraphics(ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId), value(5));
            break;
        default: break;
        }
        return true;
    }
    if (target == 2) {
        if (kind == 0) {
            ZoomState& z = CurrentMap.zoom;
            // A running zoom is frozen at its present value, which becomes the start of the new
            // one. The old remaining and duration are needed for this and for the centre below, so
            // they are replaced last.
            const int32_t current = Eased(z.targetZoom, z.startZoom, z.remaining, z.duration);
            z.startZoom = current;
            // At 100 the start centre equals the new centre, so only the zoom changes over the
            // frames; otherwise the centre glides from where it is now.
            if (current == 100) {
                z.startX = value(5);
                z.startY = value(6);
            } else {
                z.startX = Eased(z.targetX, z.startX, z.remaining, z.duration);
                z.startY = Eased(z.targetY, z.startY, z.remaining, z.duration);
            }
            // Keeps the zoom above zero. A frame count of 0 is allowed below, since Eased then
            // returns the target at once.
            z.targetZoom = std::max(value(7), 1);
            z.targetX = value(5);
            z.targetY = value(6);
            z.remaining = z.duration = value(2);
        } else if (kind == 10) {
            GameScreenState.SetScreenFilter(-1, 0, 0, 0, 0);
        } else if ((kind >= 11 && kind <= 13) || (kind >= 16 && kind <= 18)) {
            // Kinds 11-13 become filters 1-3 and kinds 16-18 filters 6-8; 14 and 15 fall through
            // without effect.
            GameScreenState.SetScreenFilter(kind - 10, value(5), value(6), value(7), value(2));
        }
        return true;
    }
    if (target != 3) return true;
    switch (kind) {
    case 0:
        // The range takes in every 32-bit number but the lowest and the highest. It is the same
        // operation as kind 2, without a chosen range, and the mask screen is cleared with it.
        picture_command::ApplyPictureEffectRange(-2147483647, 2147483646, 1002, value(5), value(6), value(7), value(2));
        ClearMaskScreen();
        break;
    case 1:
    case 2: {
        const int32_t a = value(3), b = value(4);
        picture_command::ApplyPictureEffectRange(std::min(a, b), std::max(a, b), kind == 1 ? 1001 : 1002, value(5),
                                                 value(6), value(7), value(2));
        break;
    }
    case 3:
    case 4: {
        MaskScreenState& m = GameMaskScreen;
        // The layer is created on first use only; the flag must be set with it, or the next fill
        // would create it again.
        if (m.maskScreenOn == 0) {
            VoDov::CreateMaskLayer();
            m.maskScreenOn = 1;
        }
        VoDov::FillMaskLayer(kind - 3);
        RecordMaskOperation(-1, -1, -1, kind - 3, std::string());
        break;
    }
    case 5:
    case 6:
        DrawMaskImage(value(5), value(6), Argument(7), kind == 6 ? 1 : 0,
                      ExpandTextEscapes(StringArgument(0), eventId, mapId, commonEventId, true));
        break;
    case 7:
    case 8: {
        const int32_t a = value(3), b = value(4);
        const int32_t low = std::min(a, b), high = std::max(a, b);
        const uint8_t flag = kind == 7 ? 1 : 0;
        // IDs -3 to -7 stand for followers 0 to 4 (-3 - id), -2 for the player and -1 for the
        // event running this command. A range of -2 to 3 marks the player, this event and map
        // events 0 to 3.
        for (int32_t id = -7; id <= -3; ++id)
            if (id >= low && id <= high) MarkMasked(&GamePlayer.followers[static_cast<size_t>(-3 - id)], flag);
        if (-2 >= low && -2 <= high) MarkMasked(&GamePlayer, flag);
        if (-1 >= low && -1 <= high && eventId >= 0) MarkMasked(CurrentMap.EventById(eventId), flag);
        // Walks the events rather than the numbers, so a huge range costs no more than the map has
        // events.
        for (Game_Event& e : CurrentMap.events)
            if (e.id >= low && e.id <= high) e.maskFlag = flag;
        break;
    }
    case 9: MapLayersMasked = 1; break;
    case 10: MapLayersMasked = 0; break;
    default: break;
    }
    return true;
}

void RegisterEffectCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::ScrollScreen), &Game_Interpreter::CommandScrollScreen,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::Effect), &Game_Interpreter::CommandEffect,
                           CommandAfter::ReturnResult);
}
