#include "game/shell/MainLoop.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"
#include "game/shell/Input.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/shell/SystemKeys.h"

int32_t MeasuredFrameRate = 0;
int64_t UpdateTimeHistory[5] = {};

namespace {

// Below this measured rate the loop paces on the millisecond clock.
constexpr int32_t MicrosecondModeRate = 54;
constexpr int64_t MicrosecondFrameLength = 16650;

MainLoopCalls loopCalls;

int Pump() { return loopCalls.pump != nullptr ? loopCalls.pump() : VoDov::ProcessWindowMessages(); }

// Pad 1's first hat as it reads now; centred when there is no pad.
uint32_t PadOneHat() {
    VoDov::JoypadAnalogState pad{};
    for (uint32_t& pov : pad.Pov) pov = VoDov::PovCentred;
    if (loopCalls.padState != nullptr) loopCalls.padState(&pad);
    else VoDov::GetJoypadExtendedState(1, &pad);
    return pad.Pov[0];
}

// The frame length while a replay plays: the player's own confirm key
// fast-forwards, with the sub key even faster.
int32_t ReplayFrameLength(int32_t base) {
    if (!ReplayPlayback || CurrentInput.LiveConfirm == 0) return base;
    return CurrentInput.LiveSub != 0 ? 1 : 5;
}

// What a return to the title or the end leaves behind: no window waits for a
// key, no music or sound effect of the old scene plays on.
void LeaveScene() {
    GameMessageWindow.Reset();
    GameChoiceWindow.Reset();
    if (MidiLibrary.stop != nullptr) {
        EnsureMidiPlayer();
        MidiLibrary.stop(0);
    }
    GameSoundManager.StopSE(0);
    GameSoundManager.FreeIdleSounds(true);
}

int32_t RoundLength(double length) { return static_cast<int32_t>(length + 0.5); }

void PushFrameTime(GameScene& scene, int32_t elapsed) {
    scene.frameTimes[2] = scene.frameTimes[1];
    scene.frameTimes[1] = scene.frameTimes[0];
    scene.frameTimes[0] = elapsed;
}

int32_t frameCount = 0;
int32_t previousWindowCount = 0;
int32_t windowStart = 0;
bool windowStarted = false;

}  // namespace

void SetMainLoopCalls(const MainLoopCalls& calls) { loopCalls = calls; }

void CountFramesPerSecond(int32_t frames) {
    int32_t now = VoDov::GetTickCountMs();
    if (!windowStarted) {
        windowStarted = true;
        windowStart = now;
        FrameMarkMs = now;
    }
    // The frame mark is the start of the current whole second.
    if (now - FrameMarkMs >= 1000) FrameMarkMs += 1000 * ((now - FrameMarkMs) / 1000);
    frameCount += frames;
    if (now - windowStart >= 500) {
        MeasuredFrameRate = previousWindowCount + frameCount;
        previousWindowCount = frameCount;
        frameCount = 0;
        windowStart = now;
    }
    // Events read the measured rate as system value 32, beside the drawn
    // rate (31) of the window title.
    GameScreenState.titleValue = MeasuredFrameRate;
}

void ResetFrameRateCount() {
    MeasuredFrameRate = 0;
    frameCount = previousWindowCount = 0;
    windowStarted = false;
}

void RunMainLoop(GameScene& scene) {
    scene.drawAccumulator = 0.0f;
    scene.lastFrameStart = VoDov::GetTickCountMs();
    ResetGameScene(scene);
    scene.baseFrameLength = RoundLength(FrameStep * 16.6);
    scene.threeFrameLength = RoundLength(FrameStep * 16.6 * 3);
    scene.frameLength = scene.baseFrameLength;
    for (int32_t& time : scene.frameTimes) time = scene.baseFrameLength;
    int32_t lateCount = 0;
    int32_t carry = 0;

    Pump();
    // A hat that reads off-centre before anyone touched it (a worn or
    // uncalibrated pad) would walk the player forever: such a hat counts only
    // once it has read centred.
    CurrentInput.HatTrusted = 1;
    Pump();
    if (PadOneHat() != VoDov::PovCentred) CurrentInput.HatTrusted = 0;
    if (Pump() != 0) return;

    for (;;) {
        // The microsecond mode paces 60 frames a second. A game at a lower
        // rate stays on the millisecond clock even when a fast-forwarded
        // replay has measured more, or it would keep running at 60.
        if (MeasuredFrameRate < MicrosecondModeRate || FrameStep > 1) {
            int32_t now = VoDov::GetTickCountMs();
            int32_t late = now - scene.frameLength - scene.lastFrameStart;
            carry += late > 0 ? late : 0;
            // After an undrawn frame the carry restarts from this frame's own lateness.
            if (scene.drawMark == 0) carry = late;
            PushFrameTime(scene, VoDov::GetTickCountMs() - scene.lastFrameStart);
            if (carry <= 0) {
                if (scene.drawMark == 1) {
                    int32_t wait = scene.threeFrameLength - scene.frameTimes[0] - scene.frameTimes[1] -
                                   scene.frameTimes[2];
                    if (wait < 0) wait = 0;
                    VoDov::WaitMilliseconds(wait);
                    scene.frameTimes[0] += wait;
                    PendingWait -= wait;
                }
                scene.drawMark = 1;
                lateCount = 0;
                if (PendingWait >= 1) {
                    VoDov::WaitMilliseconds(PendingWait);
                    PendingWait = 0;
                }
            } else {
                ++lateCount;
                scene.drawMark = 0;
                if (lateCount > 1) {
                    scene.drawMark = 1;
                    lateCount = 0;
                    carry = 0;
                }
                if (PendingWait >= 1) {
                    if (PendingWait >= carry) {
                        PendingWait -= carry;
                        carry = 0;
                        VoDov::WaitMilliseconds(PendingWait);
                    } else {
                        carry -= PendingWait;
                    }
                    PendingWait = 0;
                }
            }
        } else {
            PushFrameTime(scene, VoDov::GetTickCountMs() - scene.lastFrameStart);
            carry = 0;
            int32_t wait = PendingWait - scene.frameTimes[0] + 16;
            VoDov::WaitMilliseconds(wait > 0 ? wait : 0);
            while (Pump() == 0 && VoDov::GetMicrosecondCount() - scene.frameStartStamp <= MicrosecondFrameLength) {
            }
            PendingWait = 0;
            // The accumulator decides every frame here, so that "FrameSkip"
            // thins the drawn frames in this mode as well.
            scene.drawMark = scene.drawAccumulator + static_cast<float>(FrameSkipDrawFactor) >= 1.0f ? 1 : 0;
        }

        scene.drawAccumulator += static_cast<float>(FrameSkipDrawFactor);
        scene.lastFrameStart = VoDov::GetTickCountMs();
        scene.frameStartStamp = VoDov::GetMicrosecondCount();
        FrameStartTime = scene.frameStartStamp;
        if (scene.flipPending == 1) {
            VoDov::FlipScreen();
            scene.flipPending = 0;
        }

        if (loopCalls.input != nullptr) {
            loopCalls.input();
        } else {
            UpdateInput();
        }
        if (ReplayPlayback && ReplayPlaybackStopped) {
            ReplayPlayback = false;
            ReplayPlaybackStopped = false;
            GameSystemState.sceneState = 0;
            GameMessageWindow.Reset();
            GameChoiceWindow.Reset();
            return;
        }

        for (int i = 4; i > 0; --i) UpdateTimeHistory[i] = UpdateTimeHistory[i - 1];
        UpdateTimeHistory[0] = VoDov::GetMicrosecondCount();
        if (loopCalls.frame != nullptr) {
            loopCalls.frame(scene);
        } else {
            UpdateAndDrawFrame(scene);
        }
        // A frame that ended the game handles no system key any more.
        if (GameSystemState.sceneState == -1) return;
        HandleSystemKeys();
        CountFramesPerSecond(1);

        if (GameSystemState.sceneState != 1) {
            LeaveScene();
            return;
        }
        scene.frameLength = ReplayFrameLength(scene.baseFrameLength);
        if (ReplayPlayback && CurrentInput.LiveCancel != 0) ReplayPlaybackStopped = true;
        if (Pump() != 0) return;
    }
}

void MainLoopEntry(GameScene& scene) { RunMainLoop(scene); }
