// Minimal stand-in until the full screen state lands.
#include "game/screen/ScreenState.h"

#include <algorithm>

#include "game/base/ShellState.h"
#include "game/data/BasicData.h"

ScreenState GameScreenState;

ScreenState::ScreenState() {
    const int32_t m = std::max(WindowMagnification, 1);
    const int32_t w = ScreenWidth / m;
    const int32_t t = GameTileSize;
    int32_t* v = systemValues;
    v[1] = v[2] = v[3] = v[4] = v[17] = v[18] = v[19] = -1;
    v[5] = t * 10;                            // pause-sign centre x
    v[6] = static_cast<int32_t>(t * 4.3);     // pause sign below the window
    v[8] = w < 640 ? 12 : w < 800 ? 22 : 28;  // default text size
    v[9] = 120;                               // message speed
    v[10] = 1;                                // message open delay
    v[11] = 1000000;                          // default text speed
    v[14] = 1;                                // choice skin fades in
    v[23] = w < 640 ? 5 : 10;                 // ruby size
    v[SystemSlot::FontThickness] = 5;
    v[61] = v[66] = -1;  // no fog, no far view
    v[65] = 255;         // fog opacity
    const int32_t version =
        GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
    v[26] = v[27] = version < 230 ? -999 : 14 / m;  // choice skin margins
}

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
