// The message window and the choice window. The interpreter's commands leave
// texts in the message exchange of the system state; each frame the windows
// pick them up, reveal and draw them, take the player's keys and release the
// waiting interpreter when they close.
#pragma once

#include <cstdint>
#include <vector>

#include "game/screen/TextContext.h"

struct MessageWindow {
    MessageWindow() = default;
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;
    ~MessageWindow();

    TextContext text;
    bool open = false;
    bool pauseSignVisible = false;
    int32_t pauseSignGraph = -1;
    bool pauseSignLoaded = false;
    int32_t pauseSignWidth = 0, pauseSignHeight = 0;
    int32_t pauseSignFrames = 1;
    int32_t pauseSignCounter = 0;
    int32_t openDelay = 0;
    bool positioned = false;

    // (Re)loads the pause sign named by window graphic 0 of the system data.
    void LoadPauseSign();
    void Update();
    void Draw();
    // Closes the window and releases the interpreter that waits for it.
    void Reset();

private:
    void Place();
};

struct ChoiceWindow {
    ChoiceWindow();
    ChoiceWindow(const ChoiceWindow&) = delete;
    ChoiceWindow& operator=(const ChoiceWindow&) = delete;
    ~ChoiceWindow();

    TextContext text;  // its choiceMode is set
    bool open = false;
    int32_t visible = 0;
    int32_t fadeEnabled = 0;
    int32_t fadeAlpha = 0;
    int32_t openDelay = 0;
    std::vector<int32_t> skinGraphs;  // whole image, then 9 cells
    bool skinLoaded = false;
    int32_t skinCellWidth = 0, skinCellHeight = 0;
    std::vector<int32_t> cursorGraphs;  // whole image, then 9 cells per frame
    int32_t cursorImage = -1;
    bool cursorLoaded = false;
    int32_t cursorCellWidth = 0, cursorCellHeight = 0;
    int32_t cursorFrames = 1;
    int32_t cursorCounter = 0;
    int32_t blinkPhase = 0;
    int32_t blinkBrightness = 255;
    int32_t chosen = 0;
    int32_t boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;

    // (Re)loads the skin (window graphic 1) and the cursor (window graphic 2).
    void LoadWindowSkin();
    void DeleteWindowSkin();
    // Lays the pending choices out and sizes the box.
    void StartChoices();
    void Update();
    void Draw();
    // Closes the window and delivers chosen + 2 to the waiting interpreter.
    void Reset();

private:
    // The line index that both line lists have, else 0.
    size_t LineIndex(int32_t line) const;
};

extern MessageWindow GameMessageWindow;
extern ChoiceWindow GameChoiceWindow;
