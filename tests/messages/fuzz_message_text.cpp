// Lays out and draws coded texts from bytes on the software screen: the
// first byte picks the window kind and the reveal, the rest is the text.
#include "Graphics2Support.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/screen/MessageText.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextContext.h"
#include "game/screen/TextResources.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool StartScreen() {
    // Every text error would open the error log and add to it: kept here.
    ErrorLogHook = [](const std::string&) {};
    static Platform::DisplayEnvironment environment;
    environment.Displays = {Graphics2Test::MakeDisplay(1920, 1080, 32, 60, {{640, 480, 32, 60}})};
    Platform::SetDisplayEnvironment(&environment);
    VoDov::ClearDisplayList();
    VoDov::StoreWindowModeFlag(1);
    VoDov::SetUseHardwareRendering(0);
    VoDov::SelectCharCodeFormat(VoDov::CharFormatUtf8);
    if (VoDov::SetScreenMode(640, 480, 32, 0) != 0 || VoDov::StartGraphicsSystem() != 0) return false;
    ConstructBasicDataDefaults();
    GameScreenState = ScreenState();
    GameTextResources.defaultFace = "IPAexGothic";
    GameTextResources.slotFaces = {"IPAexGothic", "IPAexGothic", "IPAexGothic", "IPAexGothic"};
    GameTextResources.defaultKinds = {0, 1};
    GameTextResources.defaultKindIndex = 0;
    ClearFontHandleCache();
    return true;
}

// The colours every input's text is drawn with. A window builds its palette
// when its graphic loads, not for every text it shows; building it for each
// input would also cut slot 0's font lists back to 80 sizes each time, so
// every larger font would be made again by each input and its rerun and
// left behind for libFuzzer's leak check.
const std::vector<uint32_t>& WindowPalette() {
    static const std::vector<uint32_t> palette = [] {
        TextContext window;
        window.text = "A";
        DrawMessageText(window, false, 0.0, 1.0, 1.0);
        return window.palette;
    }();
    return palette;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartScreen();
    if (!started || size == 0) return 0;
    const uint8_t mode = data[0];
    TextContext c;
    c.palette = WindowPalette();
    c.paletteDirty = false;
    c.choiceMode = (mode & 1) != 0;
    c.showAll = (mode & 2) != 0;
    c.originX = static_cast<float>((mode >> 2 & 3) * 100);
    c.originY = 200.0f;
    GameScreenState.textValue2 = mode >> 4;  // ruby sizes 0 to 15
    c.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    DrawMessageText(c, false, 0.0, 1.0, 1.0);
    for (double shown : {3.0, 1000000.0}) {
        c.shown = shown;
        c.keyWaitPending = false;
        c.waitFrames = 0;
        DrawMessageText(c, true, 0.0, 1.0, 1.0);
    }
    int32_t w = 0, h = 0;
    c.layoutKey.clear();
    MeasureMessageText(c, w, h);
    return 0;
}

// The screen and the font catalogue start before the first input, where no
// input time limit runs yet: the catalogue opens every face of the font
// folders, seconds on a busy machine. An empty input makes them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    WindowPalette();
    return 0;
}
