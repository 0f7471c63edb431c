// The paced frame loop: frames of 16.65 ms on the microsecond clock while the
// machine keeps up, else millisecond pacing that leaves a late frame
// undrawn, never two in a row.
#pragma once

#include <cstdint>

#include "game/interpreter/FrameWait.h"

struct GameScene;
namespace VoDov {
struct JoypadAnalogState;
}

// Frames counted in the last two 500 ms windows; 0 until the first measurement.
extern int32_t MeasuredFrameRate;
// Microsecond stamps of the latest frame updates, newest first.
extern int64_t UpdateTimeHistory[5];

// Runs frames until the scene state leaves 1 or the window asks to close.
void RunMainLoop(GameScene& scene);
// Entry 1 of the scene table.
void MainLoopEntry(GameScene& scene);
// Counts `frames` into the current 500 ms window.
void CountFramesPerSecond(int32_t frames);
// Starts the count afresh: no measurement yet (the measured rate becomes 0).
void ResetFrameRateCount();

// Test seam: the calls the loop makes each frame besides the pacing (null
// members keep the real ones): the message pump, the input poll, the frame and
// the reading of pad 1 when the loop starts.
struct MainLoopCalls {
    int (*pump)() = nullptr;
    void (*input)() = nullptr;
    void (*frame)(GameScene& scene) = nullptr;
    void (*padState)(VoDov::JoypadAnalogState* state) = nullptr;
};
void SetMainLoopCalls(const MainLoopCalls& calls);
