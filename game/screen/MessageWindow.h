// The shared message and choice window state that event commands fill.
// Minimal stand-in until the full message window lands: no drawing; a window
// closes when asked (close flag, Close, Pick).
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct Game_Interpreter;

struct MessageWindow {
    std::string text;        // empty when no message is shown or waiting
    std::string lastText;
    std::string secondText;
    int32_t openMark = 0;
    Game_Interpreter* owner = nullptr;
    bool closeFlag = false;
    int32_t displayMode = 0;
    int32_t stateCounter = 0;
    // [0] choices shown by a message, [1] the choices-with-message mark.
    std::array<uint8_t, 2> withChoicesFlags{};

    // Closes at once: empties the text and lowers the owner's message wait.
    void Close();
    // Per frame: closes when the close flag is up.
    void Update();
    void Reset();
    void Draw() {}
    void LoadPauseSign() {}
};

struct ChoiceWindow {
    std::string text;
    std::array<std::string, 10> choiceTexts;
    int32_t count = 0;
    int32_t cancelSetting = 0;
    int32_t option = 0;
    int32_t indent = 0;
    Game_Interpreter* owner = nullptr;
    bool choiceFlag = false;
    bool forceClose = false;

    // The player picks choice index (0-based; cancel passes cancelSetting):
    // writes index + 2 into the owner's branch state at the choice indent,
    // lowers its message wait and closes.
    void Pick(int32_t index);
    // Per frame: an open window closes when the force-close flag is up.
    void Update();
    void Reset();
    void Draw() {}
    void LoadWindowSkin() {}
};

extern MessageWindow GameMessageWindow;
extern ChoiceWindow GameChoiceWindow;
// Up while a message or choice window is shown.
extern uint8_t MessageWindowOpenFlag;
