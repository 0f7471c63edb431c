// Minimal stand-in until the full screen state lands.
#include "game/screen/ScreenState.h"

#include <algorithm>

#include "game/base/ShellState.h"

ScreenState GameScreenState;

void ScreenState::UpdateTone() {
    if (toneFramesLeft >= 0) {
        // A total of 0 only comes from damaged saved state.
        const int64_t total = std::max(toneFramesTotal, 1);
        auto channel = [&](int32_t origin, int32_t target) {
            return static_cast<int32_t>(target + int64_t{toneFramesLeft} * (int64_t{origin} - target) / total);
        };
        toneRed = channel(toneOriginRed, toneTargetRed);
        toneGreen = channel(toneOriginGreen, toneTargetGreen);
        toneBlue = channel(toneOriginBlue, toneTargetBlue);
        toneFramesLeft = toneFramesLeft == 0 ? -1 : std::max(0, toneFramesLeft - FrameStep);
    }
    if (flashCounter > 0) flashCounter -= FrameStep;
}
