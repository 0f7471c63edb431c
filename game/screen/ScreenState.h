// The screen-state object, which carries the main interpreter (copied with
// it into and out of save snapshots).
// Minimal stand-in until the full screen state lands.
#pragma once

#include <array>
#include <string>

#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/ScreenStateSlots.h"

// The system-value slots are part of it (and of every saved state).
struct ScreenState : ScreenStateSlots {
    // The defaults of the window and text settings, from the screen and tile
    // size of the running game.
    ScreenState();
    Game_Interpreter mainInterpreter;
    // Screen tone (-255 to 255 per component) and the flash.
    int32_t toneRed = 0, toneGreen = 0, toneBlue = 0;
    // A tone change: from the origin tone to the target as the frames left
    // run down (-1 once it has arrived).
    int32_t toneOriginRed = 0, toneOriginGreen = 0, toneOriginBlue = 0;
    int32_t toneTargetRed = 0, toneTargetGreen = 0, toneTargetBlue = 0;
    int32_t toneFramesTotal = 0, toneFramesLeft = -1;
    int32_t flashCounter = 0, flashLength = 0;
    int32_t flashRed = 0, flashGreen = 0, flashBlue = 0;
    // Parallax divisor of the far view (-999 to 999, 0 fixed to the screen).
    int32_t farViewValue = 0;
    // The BGM and BGS entries now selected, -1 none, -3 by name.
    int32_t currentBgmEntry = -1;
    int32_t currentBgsEntry = -1;
    // Face of font slot 4, the face each slot was last asked for, whether it
    // was asked for, and per slot 1 found, -1 fallen back, 0 asked for none.
    std::string slotFourFace;
    std::array<std::string, 5> requestedFaces;
    std::array<bool, 5> faceRequested{};
    std::array<int32_t, 5> faceFound{};
    // One frame of the tone change and the flash, by the frame step.
    void UpdateTone();
    void SetToneDrawMode(int32_t, int32_t, int32_t) {}
    void ApplyScreenFilter(int32_t) {}
    // 1 when the map screenshot was refreshed.
    int32_t CaptureScreen(int32_t) { return 0; }
};

extern ScreenState GameScreenState;
