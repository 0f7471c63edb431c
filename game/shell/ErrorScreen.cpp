#include "game/shell/ErrorScreen.h"

#include <cstdio>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/shell/DebugWindow.h"
#include "game/screen/SystemState.h"
#include "game/base/DebugWindow.h"
#include "game/shell/Input.h"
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
    if (input.FunctionHeld[11] || input.FunctionHeld[12]) return true;
    if (input.ConfirmPressed || input.MouseLeftPressed) return true;
    if (input.Confirm || input.MouseLeft) {
        if (++holdCount > 10) return true;
    } else {
        holdCount = 0;
    }
    return false;
}

void EndAfterThisFrame() {
    EventStepCounter = kEventStepLimit;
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
        int scale = WindowMagnification > 0 ? WindowMagnification : 1;
        int width = ScreenWidth / scale * scale;
        VoDov::SetDrawTargetScreen(-2);
        VoDov::SetDrawBlendState(1, 240);
        VoDov::DrawRectangle(0, 192, width, 288, VoDov::MakeScreenColorValue(0, 50, 0), 1);
        VoDov::SetDrawBlendState(0, 255);
        VoDov::SetDrawBrightRGB(255, 255, 255);
        VoDov::FlipScreen();
    }

    std::string location = " -->[";
    if (LastEventLocation.eventId != -1) location += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
    if (LastEventLocation.commonEventId != -1) location += FormatMessageText("ｺﾓﾝ%d/", LastEventLocation.commonEventId);
    location += FormatMessageText("%d行]", LastEventLocation.line);
    DebugWindowText += Utf8ToCodePage(line1 + "\r\n" + line2 + "\r\n" + line3 + location + "\r\n", DataLocaleName());
    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
    DebugWindowChanged = true;
    FillDebugList();
    if (!shown) return;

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
