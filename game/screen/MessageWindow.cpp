// Minimal stand-in until the full message window lands.
#include "game/screen/MessageWindow.h"

#include "game/interpreter/Game_Interpreter.h"

MessageWindow GameMessageWindow;
ChoiceWindow GameChoiceWindow;
uint8_t MessageWindowOpenFlag = 0;

void MessageWindow::Close() {
    text.clear();
    secondText.clear();
    openMark = 0;
    closeFlag = false;
    if (owner != nullptr) owner->waitingForMessage = false;
    owner = nullptr;
    MessageWindowOpenFlag = GameChoiceWindow.text.empty() ? 0 : 1;
}

void MessageWindow::Update() {
    if (!text.empty()) MessageWindowOpenFlag = 1;
    if (closeFlag && !text.empty()) Close();
}

void MessageWindow::Reset() { *this = MessageWindow(); }

void ChoiceWindow::Pick(int32_t index) {
    if (owner != nullptr) {
        owner->branchState[static_cast<uint8_t>(indent)] = index + 2;
        owner->waitingForMessage = false;
    }
    text.clear();
    owner = nullptr;
    forceClose = false;
    // A message shown with the choices closes with them.
    if (GameMessageWindow.withChoicesFlags[1]) GameMessageWindow.Close();
    GameMessageWindow.withChoicesFlags[1] = 0;
    MessageWindowOpenFlag = GameMessageWindow.text.empty() ? 0 : 1;
}

void ChoiceWindow::Update() {
    if (forceClose && !text.empty()) Pick(cancelSetting);
    forceClose = false;
}

void ChoiceWindow::Reset() { *this = ChoiceWindow(); }
