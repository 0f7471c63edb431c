#include "game/shell/ErrorScreen.h"

#include <cstdio>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/EventSteps.h"
#include "game/screen/ScreenState.h"
#include "game/shell/DebugWindow.h"
#include "game/screen/SystemState.h"
#include "game/base/DebugWindow.h"
#include "game/shell/Input.h"
#include "game/shell/SystemKeys.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

void (*inputPoll)() = nullptr;

// The player's acknowledgement: the end of the wait loop.
bool AcknowledgedOrEnded(int& holdCount) {
    if (inputPoll != nullptr) {
        inputPoll();
    } else {
        UpdateInput();
    }
    const GameInputState& input = CurrentInput;
    if (input.FunctionHeld[11] || input.FunctionHeld[12]) {
        // A new press acts as in the game (window mode, back to the title).
        // A key held since before the screen came up is not seen here at
        // all (see ShowErrorScreen); one the record shows held without a
        // press only closes the screen.
        HandleSystemKeys();
        return true;
    }
    if (input.ConfirmPressed || input.MouseLeftPressed) return true;
    if (input.Confirm || input.MouseLeft) {
        if (++holdCount > 10) return true;
    } else {
        holdCount = 0;
    }
    return false;
}

// A line as wide as the screen or wider is drawn as two rows 10 pixels apart,
// cut at half its bytes (moved back to the start of a UTF-8 character).
void DrawErrorLine(const std::string& line, int y, bool mayHalve, uint32_t white) {
    if (mayHalve && VoDov::MeasureTextWidthDefault(line.c_str(), -1) >= ScreenWidth) {
        size_t cut = line.size() / 2;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        VoDov::DrawTextDefaultFont(10, y, line.substr(0, cut).c_str(), white, 0);
        VoDov::DrawTextDefaultFont(10, y + 10, line.substr(cut).c_str(), white, 0);
        return;
    }
    VoDov::DrawTextDefaultFont(10, y, line.c_str(), white, 0);
}

// The error screen changes the default font; on leaving only the size goes
// back to the game's current text size.
struct DefaultFontSizeRestore {
    ~DefaultFontSizeRestore() { VoDov::SetDefaultFontSize(GameScreenState.defaultTextSize); }
};

void EndAfterThisFrame() {
    EventStepCounter = EventStepLimit;
    GameSystemState.sceneState = -1;
}

}  // namespace

void SetErrorScreenInputPoll(void (*poll)()) { inputPoll = poll; }

bool ErrorScreenSuppressed() { return GameSystemState.sceneState <= 0; }

void ShowErrorScreen(const std::string& line1, const std::string& line2, const std::string& line3) {
    bool shown = VoDov::LibraryStarted != 0;
    if (shown && VoDov::IsLibraryEndRequested()) {
        EndAfterThisFrame();
        return;
    }
    if (shown) {
        VoDov::SetDefaultFontName(GetMessageText("Meiryo"), -1);
        VoDov::SetDefaultFontSize(11);
        VoDov::SetDefaultFontKind(2);
        VoDov::SetDefaultFontThickness(5);
        int scale = WindowMagnification > 0 ? WindowMagnification : 1;
        int width = ScreenWidth / scale * scale;
        VoDov::SetDrawTargetScreen(-2);
        VoDov::SetDrawBlendState(1, 240);
        VoDov::DrawRectangle(0, 192, width, 288, VoDov::MakeScreenColorValue(0, 50, 0), 1);
        VoDov::SetDrawBlendState(0, 255);
        VoDov::SetDrawBrightRGB(255, 255, 255);
        const uint32_t white = VoDov::MakeScreenColorValue(255, 255, 255);
        DrawErrorLine(line1, 200, true, white);
        DrawErrorLine(line2, 234, true, white);
        DrawErrorLine(line3, 260, false, white);
        VoDov::FlipScreen();
    }

    std::string location = " -->[";
    if (LastEventLocation.eventId != -1) location += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
    if (LastEventLocation.commonEventId != -1) location += FormatMessageText("ｺﾓﾝ%d/", LastEventLocation.commonEventId);
    location += FormatMessageText("%d行]", LastEventLocation.line);
    AppendDebugText(Utf8ToCodePage(line1 + "\r\n" + line2 + "\r\n" + line3 + location + "\r\n", DataLocaleName()));
    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
    DebugWindowChanged = true;
    FillDebugList();
    if (!shown) return;

    const DefaultFontSizeRestore restoreSize;
    // The band comes up in the middle of whatever the frame was doing, and
    // the windows and interpreters after it read the record in the same
    // frame: the input the band polls is its own. The decide key that led to
    // the error (a choice, a load from the title) still held does not count
    // as the answer until it is let go and pressed again, and the press that
    // answers acts nowhere in the game, in this frame or the next.
    const InputOwnedByWait input;
    VoDov::ProcessWindowMessages();
    if (VoDov::ProcessWindowMessages() != 0) {
        EndAfterThisFrame();
        return;
    }
    int holdCount = 0;
    while (!AcknowledgedOrEnded(holdCount)) {
        VoDov::WaitMilliseconds(16);
        VoDov::ProcessWindowMessages();
        if (VoDov::ProcessWindowMessages() != 0) {
            EndAfterThisFrame();
            return;
        }
    }
}
