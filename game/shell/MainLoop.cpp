#include "game/shell/MainLoop.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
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
    Pump();
    if (Pump() != 0) return;

    for (;;) {
        if (MeasuredFrameRate < MicrosecondModeRate) {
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
            return;
        }

        for (int i = 4; i > 0; --i) UpdateTimeHistory[i] = UpdateTimeHistory[i - 1];
        UpdateTimeHistory[0] = VoDov::GetMicrosecondCount();
        if (loopCalls.frame != nullptr) {
            loopCalls.frame(scene);
        } else {
            UpdateAndDrawFrame(scene);
        }
        HandleSystemKeys();

        if (GameSystemState.sceneState == -1) return;
        CountFramesPerSecond(1);
        if (GameSystemState.sceneState != 1) return;
        scene.frameLength = scene.baseFrameLength;
        if (Pump() != 0) return;
    }
}

void MainLoopEntry(GameScene& scene) { RunMainLoop(scene); }
