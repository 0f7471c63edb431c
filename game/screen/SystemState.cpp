/*
 * Builds, draws and ends the picture that fades out over a new scene, and confines the mouse to
 * the game window. One rule image may be loaded for the next transition while another is still
 * being drawn, so the two handles are kept apart and freed only when neither use needs them.
 * Drawing takes the old screen first, then fades it by the frames left, which it reads but does
 * not count down itself.
 */
#include "game/screen/SystemState.h"

#include <algorithm>

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"

SystemState GameSystemState;

namespace {

int PlatformClipCursor(const Platform::RECT* area) { return Platform::ClipCursor(area) ? 1 : 0; }

// False without a window, in which case ClipMouseCursor releases the cursor.
bool WindowClientOrigin(Platform::POINT* origin) {
    VoDov::WindowHandle window = VoDov::GetOutputWindowHandle();
    return window != nullptr && Platform::ClientToScreen(window, origin);
}

// The file name of item 0 of a transition-image entry (system-database
// type 11); empty when the entry or its name is missing.
std::string TransitionImageName(int32_t entry) {
    if (SystemDatabase.types.size() <= 11) return {};
    const DatabaseType& type = SystemDatabase.types[11];
    if (entry < 0 || static_cast<size_t>(entry) >= type.entries.size() || type.itemKinds.empty()) return {};
    const int32_t kind = type.itemKinds[0];
    const DatabaseData& row = type.entries[static_cast<size_t>(entry)];
    // Kinds 2000 to 2999 point into the row's strings: 2003 is strings[3].
    if (kind < 2000 || kind >= 3000 || static_cast<size_t>(kind - 2000) >= row.strings.size()) return {};
    return row.strings[static_cast<size_t>(kind - 2000)];
}


}  // namespace

ClipCursorFn ClipCursorCall = PlatformClipCursor;
ClientOriginFn ClientOriginCall = WindowClientOrigin;

SystemState::SystemState() {
    // The call fails unless the structure's size is set beforehand.
    osVersion.dwOSVersionInfoSize = sizeof(osVersion);
    Platform::GetVersionExA(&osVersion);
    const int32_t version =
        GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
    // Empty settings give 0, while a list too short to hold the version counts as version 0 and
    // gives 1.
    oldDataFlag = !GameBasicData.numberSettings.empty() && version <= 202 ? 1 : 0;
}

void SystemState::RemakeTransitionScreens() {
    if (transitionScreen > 0) VoDov::DeleteGraphHandle(transitionScreen);
    if (secondWorkScreen > 0) VoDov::DeleteGraphHandle(secondWorkScreen);
    transitionScreen = secondWorkScreen = 0;
    // A common event reserved before a restore or a load must not run after it.
    ReservedCommonEvent = -1;
    // At least 1, as it divides below. The sizes round down to a multiple of it: width 641 at
    // magnification 2 gives 640.
    const int32_t m = std::max(WindowMagnification, 1);
    const int32_t w = m * (ScreenWidth / m), h = m * (ScreenHeight / m);
    transitionScreen = VoDov::CreateGraphOfSize(w, h, 0);
    secondWorkScreen = VoDov::CreateGraphOfSize(w, h, 0);
}

void SystemState::LoadTransitionGraphic(int32_t entry, int32_t frames, int32_t flag) {
    // A rule that the running transition still draws with is left alone here; DrawTransition
    // deletes it at the end.
    if (transitionRuleGraph > 0 && transitionRuleGraph != transitionRunningRule)
        VoDov::DeleteGraphHandle(transitionRuleGraph);
    transitionRuleGraph = 0;
    // Loads the last rule file again and keeps the frames, the wait flag and the fade type; after
    // a plain fade the name is empty and no rule is loaded.
    if (entry == -2) {
        if (!transitionRuleFile.empty()) transitionRuleGraph = VoDov::LoadBlendImageGraph(transitionRuleFile.c_str());
        return;
    }
    if (entry < 0) {
        transitionRuleFile.clear();
        transitionPlainFade = 1;
    } else {
        // A name that leaves the game folder is refused and fails like a
        // missing file.
        const std::string name = TransitionImageName(entry);
        const bool safe = IsSafeGamePath(name.c_str());
        transitionRuleFile = safe ? DataFolderPath + name : std::string();
        transitionRuleGraph = safe ? VoDov::LoadBlendImageGraph(transitionRuleFile.c_str()) : -1;
        transitionPlainFade = 0;
    }
    transitionFrames = frames;
    transitionWaitFlag = static_cast<uint8_t>(flag);
}

void SystemState::DrawTransition() {
    if (transitionActive == 0) return;
    VoDov::SetDrawBrightRGB(255, 255, 255);
    if (transitionFramesLeft >= 0 && transitionFramesTotal > 0) {
        // Falls from 255 to 0: 15 frames left of 60 give 63. The 64-bit product cannot overflow.
        const int32_t ratio = static_cast<int32_t>(int64_t{transitionFramesLeft} * 255 / transitionFramesTotal);
        if (transitionKind != 0) {
            VoDov::SetDrawBlendState(1, ratio);
            VoDov::DrawGraphAt(0, 0, transitionScreen, 0);
        } else {
            VoDov::SetDrawBlendState(1, 255);
            VoDov::DrawGraphWithBlendImage(0, 0, transitionScreen, 0, transitionRunningRule, 255 - ratio, 64);
        }
        // The draws after the transition (the text entries, and the filter
        // screen's copy onto the back screen) must not take its fade.
        VoDov::SetDrawBlendState(0, 255);
        return;
    }
    // Reached only once no frames are left to draw, so a new capture waits for the running fade.
    // The next call then starts at full strength, or ends at once when the total is 0.
    if (transitionCapturePending != 0) {
        transitionCapturePending = 0;
        VoDov::CaptureScreenToGraph(0, 0, ScreenWidth, ScreenHeight, transitionScreen);
        transitionStartFlag = 0;
        transitionActive = 1;
        transitionCounter = transitionFramesLeft = transitionFramesTotal;
        return;
    }
    transitionActive = 0;
    transitionKind = -1;
    // A transfer's wait covers the transition it asked for, not every later one.
    transferWaitsForTransition = false;
    // When both handles are equal, the rule stays loaded for the next transition.
    if (transitionRunningRule != transitionRuleGraph) {
        if (transitionRunningRule > 0) VoDov::DeleteGraphHandle(transitionRunningRule);
        transitionRunningRule = -1;
    }
}

void SystemState::ClipMouseCursor(int32_t mode) {
    // -1 applies the stored setting again; other values are clamped, so 5 turns confinement on.
    if (mode != -1) mouseConfineOn = std::clamp(mode, 0, 1);
    Platform::POINT origin{0, 0};
    if (WindowModeFlag != 0 && mouseConfineOn == 1 && mouseConfinePermitted != 0 && ClientOriginCall(&origin)) {
        double sx = 1.0, sy = 1.0;
        VoDov::GetWindowScaleRate(&sx, &sy);
        // Screen coordinates, fixed when set: a moved or resized window needs another call. A
        // width of 640 at scale 1.5 reaches 960 pixels right of the origin.
        const Platform::RECT area{origin.x, origin.y, origin.x + static_cast<int32_t>(ScreenWidth * sx),
                                  origin.y + static_cast<int32_t>(ScreenHeight * sy)};
        ClipCursorCall(&area);
        return;
    }
    ClipCursorCall(nullptr);
}
