#include "game/shell/ErrorScreen.h"

#include <cstdio>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/File.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/SystemState.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/Input.h"
#include "game/shell/ShellState.h"
#include "game/shell/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::string LastErrorText;

namespace {

bool AppendOnce(const std::string& line) {
    Platform::HANDLE file = Platform::CreateFileW(u"Game_ErrorLog.txt", Platform::GENERIC_WRITE, 0,
                                                  Platform::OPEN_ALWAYS, Platform::FILE_ATTRIBUTE_NORMAL);
    if (file == Platform::INVALID_HANDLE_VALUE) return false;
    Platform::DWORD written = 0;
    if (Platform::SetFilePointerEx(file, 0, nullptr, Platform::FILE_END))
        Platform::WriteFile(file, line.data(), static_cast<Platform::DWORD>(line.size()), &written);
    Platform::CloseHandle(file);
    return true;
}

std::string LocationPiece(const Game_Interpreter& in) {
    bool map = in.eventId != -1, common = in.commonEventId != -1;
    std::string piece;
    if (map) piece += "Ev" + std::to_string(in.eventId);
    piece += map ? " " : "";
    if (common) piece += "Common" + std::to_string(in.commonEventId);
    piece += " line" + std::to_string(in.child ? in.currentLine - 1 : in.currentLine);
    return piece;
}

}  // namespace

std::string FormatEventLocation(const Game_Interpreter* interpreter, bool outward) {
    std::string text;
    if (interpreter == nullptr) return text;
    if (outward) {
        for (const Game_Interpreter* in = interpreter; in; in = in->parent) {
            if (in != interpreter) text += " <- \r\n";
            text += LocationPiece(*in);
        }
        return text;
    }
    const Game_Interpreter* in = interpreter;
    while (in->parent) in = in->parent;
    for (bool first = true;; first = false) {
        if (!first) text += " -> \r\n";
        text += LocationPiece(*in);
        if (!in->child) break;
        in = in->child.get();
    }
    return text;
}

bool AppendErrorLog(const std::string& text) {
    std::string line = text + "\r\n";
    if (AppendOnce(line)) return true;
    AppendOnce(line);
    return false;
}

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

// The text after the game folder: anywhere in line 1, at the start only in
// lines 2 and 3.
std::string WithoutGameFolder(const std::string& line, bool anywhere) {
    if (GameFolder.empty()) return line;
    size_t at = line.find(GameFolder);
    if (at == std::string::npos || (!anywhere && at != 0)) return line;
    return line.substr(at + GameFolder.size());
}

}  // namespace

void SetErrorScreenInputPoll(void (*poll)()) { inputPoll = poll; }

void ShowErrorMessage(const std::string& text1, const std::string& text2, const std::string& text3) {
    if (RestartFlag || GameSystemState.sceneState <= 0) return;
    std::string line1 = WithoutGameFolder(text1, true);
    std::string line2 = WithoutGameFolder(text2, false);
    std::string line3 = WithoutGameFolder(text3, false);
    AppendErrorLog(line1);
    AppendErrorLog(line2);
    AppendErrorLog(line3);
    AppendErrorLog("--------------------");
    std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());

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
        VoDov::DrawRectangle(0, 192, width, 288, VoDov::SoftScreenColour(0x003200), 1);
        VoDov::SetDrawBlendState(0, 255);
        VoDov::SetDrawBrightRGB(255, 255, 255);
        VoDov::FlipScreen();
    }

    std::string location = " -->[";
    if (LastEventLocation.eventId != -1) location += "MapEv" + std::to_string(LastEventLocation.eventId) + "/";
    char piece[64];
    if (LastEventLocation.commonEventId != -1) {
        std::snprintf(piece, sizeof piece, GetMessageText("ｺﾓﾝ%d/"), LastEventLocation.commonEventId);
        location += piece;
    }
    std::snprintf(piece, sizeof piece, GetMessageText("%d行]"), LastEventLocation.line);
    location += piece;
    DebugWindowText += Utf8ToCodePage(line1 + "\r\n" + line2 + "\r\n" + line3 + location + "\r\n", DataLocaleName());
    LastErrorText = line1 + "\n" + line2 + "\n" + line3;
    DebugWindowChanged = true;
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
