// Transfer (130), sound (140), screen colour (151) and the transition run
// (162): requests handed to the map scene, the sound manager and the screen.
#include "game/interpreter/CommandTransfer.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "game/base/CodedText.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextEscapes.h"

// A message or choice window on the screen keeps transitions from starting,
// as the windows' own flag tells it: they raise it when they take a text, in
// their update after the events of the frame, and lower it when they close.
// A text set up in this frame is not on the screen yet, so a transfer later
// in the same frame (a parallel event's) still fades from the screen as it is.
static bool MessageShowing() { return GameSystemState.messages.windowShown; }

namespace {

// Half tiles of a tile coordinate, kept inside 32 bits.
int32_t Doubled(int32_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * 2, INT32_MIN, INT32_MAX));
}

// A percentage as a channel offset: (p - 100) x 255 / 100 in 64 bits, kept
// inside the channel's range (the fields are 16-bit in saves).
int32_t ChannelOf(int32_t percent) {
    int64_t c = (int64_t{percent} - 100) * 255 / 100;
    return static_cast<int32_t>(std::clamp<int64_t>(c, -255, 255));
}

// read + 1 frames; the screen update divides by it, so at least 1.
int32_t DurationOf(int32_t read) { return static_cast<int32_t>(std::clamp<int64_t>(int64_t{read} + 1, 1, 32767)); }

}  // namespace

void CaptureTransitionScreen() {
    // The game screen into the first work image.
    VoDov::CaptureScreenToGraph(0, 0, ScreenWidth, ScreenHeight, GameSystemState.transitionScreen);
}

void StartChosenTransition() {
    SystemState& s = GameSystemState;
    s.transitionStartFlag = false;
    s.transitionActive = true;
    s.transitionKind = s.transitionPlainFade;
    // A finished transition leaves its rule image running, and the settings
    // command keeps the running image when it loads another: this start holds
    // the last reference to it.
    if (s.transitionRunningRule > 0 && s.transitionRunningRule != s.transitionRuleGraph)
        VoDov::DeleteGraphHandle(s.transitionRunningRule);
    s.transitionRunningRule = s.transitionRuleGraph;
    s.transitionFramesTotal = s.transitionFrames;
    // The command has just captured the old screen: the count starts now.
    // Left for the first drawn frame, the capture would take the new screen
    // and the transition would fade from it to itself.
    s.transitionCounter = s.transitionFramesLeft = s.transitionFrames;
}

bool Game_Interpreter::CommandTransfer() {
    const int32_t stored = Argument(1);
    const size_t count = ArgumentCount();
    const int32_t options = count >= 6 ? Argument(5) : 0;
    const bool halfTiles = (options & 1) != 0;
    bool party = false, partyByVariable = false;
    Game_Character* character = nullptr;
    if (stored == -1 || stored == -10001) {
        party = true;
    } else if (stored == -2) {
        character = GetCharacter(-1);
    } else {
        const int32_t value = ReadVariable(stored);
        if (value <= -1000) return true;
        if (value == -2) {
            party = partyByVariable = true;
        } else {
            character = GetCharacter(value);
        }
    }
    if (!party) {
        if (character == nullptr) return true;
        character->MoveTo(ReadVariable(Argument(2)), ReadVariable(Argument(3)), halfTiles ? 1 : 0);
    } else {
        SystemState& s = GameSystemState;
        if (s.pendingTransfer || s.transitionActive) return false;
        s.pendingTransfer = 1;
        if (stored == -10001) {
            const int32_t entry = ReadVariable(Argument(2));
            s.transferMapId = ReadVariable(GetDatabaseNumber(SystemDatabase, 7, entry, 0));
            s.transferX = Doubled(ReadVariable(GetDatabaseNumber(SystemDatabase, 7, entry, 1)));
            s.transferY = Doubled(ReadVariable(GetDatabaseNumber(SystemDatabase, 7, entry, 2)));
        } else {
            s.transferMapId = (Argument(4) == -1 || partyByVariable) ? CurrentMap.mapId : ReadVariable(Argument(4));
            const int32_t x = ReadVariable(Argument(2)), y = ReadVariable(Argument(3));
            s.transferX = halfTiles ? x : Doubled(x);
            s.transferY = halfTiles ? y : Doubled(y);
        }
        s.transferDirection = GamePlayer.facing;
        waitFrames = 1;
    }
    if (count >= 6) {
        const int32_t mode = (options >> 4) & 0xF;
        if (mode == 2) GameSystemState.transferWaitsForTransition = true;
        if ((mode == 1 || mode == 2) && !MessageShowing() && !GameSystemState.transitionActive) {
            CaptureTransitionScreen();
            StartChosenTransition();
        }
    }
    return true;
}

bool Game_Interpreter::CommandSound() {
    const int32_t word = Argument(1);
    const int32_t operation = word & 0xF;
    const int32_t kind = (word >> 4) & 0xF;
    const int32_t source = (word >> 24) & 0xF;
    const size_t count = ArgumentCount();
    int32_t entry = source == 0 ? (word >> 8) & 0xFFFF : -1;
    const int32_t start = count >= 5 ? ReadVariable(Argument(4)) : 0;
    if (source == 1) {
        entry = ReadVariable(Argument(3));
        if (operation == 2 && entry == -1) return true;
    } else if (source == 2) {
        const std::string name =
            RestoreTextEscapes(ExpandTextEscapes(StringArgument(0), eventId, CurrentMap.mapId, commonEventId, true));
        const int32_t fade = ReadVariable(Argument(2));
        int32_t volume = ReadVariable(Argument(5));
        int32_t speed = ReadVariable(Argument(6));
        if (volume == 0) volume = 100;
        if (speed == 0) speed = 100;
        const int32_t loop = kind == 2 ? 0 : ReadVariable(Argument(7));
        const int32_t r = GameSoundManager.PlayByName(kind, fade, loop, volume, speed, start, name);
        if (r == -10) return true;
        entry = r;
    }
    switch (operation) {
    case 0:
        if (entry != -2) {
            const int32_t overlap = count >= 8 && kind == 2 ? ReadVariable(Argument(7)) : -1;
            GameSoundManager.Play(kind, entry, ReadVariable(Argument(2)), start, overlap);
        }
        break;
    case 1:
        if (entry != -2) GameSoundManager.LoadSystemSound(kind, entry);
        break;
    case 2: GameSoundManager.ReleaseSound(kind, entry); break;
    case 3: GameSoundManager.FreeIdleSounds(0); break;
    default: break;
    }
    return true;
}

bool Game_Interpreter::CommandScreenColor() {
    const int32_t word = Argument(1);
    const int32_t frames = DurationOf(ReadVariable(Argument(2)));
    int32_t percent[3];
    if (ArgumentCount() >= 4) {
        for (int i = 0; i < 3; ++i) percent[i] = ReadVariable(Argument(3 + static_cast<size_t>(i)));
    } else {
        for (int i = 0; i < 3; ++i) percent[i] = (word >> (8 * i)) & 0xFF;
    }
    ScreenState& s = GameScreenState;
    if (word & 0x1000000) {
        s.flashColor[0] = ChannelOf(percent[0]) + 255;
        s.flashColor[1] = ChannelOf(percent[1]) + 255;
        s.flashColor[2] = ChannelOf(percent[2]) + 255;
        s.flashFramesTotal = frames;
        s.flashFramesLeft = frames;
        return true;
    }
    s.toneTarget[0] = ChannelOf(percent[0]);
    s.toneTarget[1] = ChannelOf(percent[1]);
    s.toneTarget[2] = ChannelOf(percent[2]);
    s.toneOrigin[0] = s.toneCurrent[0];
    s.toneOrigin[1] = s.toneCurrent[1];
    s.toneOrigin[2] = s.toneCurrent[2];
    s.toneFramesTotal = frames;
    s.toneFramesLeft = frames;
    return true;
}

bool Game_Interpreter::CommandScreenTransition() {
    SystemState& s = GameSystemState;
    if (!s.transitionStartFlag && !MessageShowing()) {
        if (s.transitionActive) return false;
        CaptureTransitionScreen();
        s.transitionStartFlag = true;
    }
    if (s.transitionActive) return false;
    StartChosenTransition();
    return true;
}

void RegisterTransferCommands() {
    using C = EventCommandCode;
    RegisterCommandHandler(static_cast<int32_t>(C::Transfer), &Game_Interpreter::CommandTransfer,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::PlaySound), &Game_Interpreter::CommandSound, CommandAfter::Next);
    RegisterCommandHandler(static_cast<int32_t>(C::ScreenColor), &Game_Interpreter::CommandScreenColor,
                           CommandAfter::ReturnResult);
    RegisterCommandHandler(static_cast<int32_t>(C::ExecuteTransition), &Game_Interpreter::CommandScreenTransition,
                           CommandAfter::ReturnResult);
}
