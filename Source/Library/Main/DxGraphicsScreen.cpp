#include "Source/Library/Main/DxGraphicsScreen.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Window.h"

#include <vector>

namespace VoDov {

// Minimal stand-in until the graphics core lands: settings are stored and
// the display list comes from the platform.
int32_t Emulate320x240 = 0;
int32_t ScreenModeChanging = 0;

namespace {
int32_t screenWidth = 0;
int32_t screenHeight = 0;
int32_t screenBits = 0;
int32_t waitForVSync = 1;
int32_t chosenDisplay = -1;
bool displaysEnumerated = false;
std::vector<Platform::DisplayInfo> displays;
}  // namespace

int SetScreenMode(int32_t width, int32_t height, int32_t colourBits, int32_t) {
    screenWidth = width;
    screenHeight = height;
    screenBits = colourBits;
    return 0;
}

int GetMainScreenSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = screenWidth > 0 ? screenWidth : 640;
    if (height != nullptr) *height = screenHeight > 0 ? screenHeight : 480;
    return 0;
}

int GetScreenModeSettings(int32_t* width, int32_t* height, int32_t* colourBits) {
    GetMainScreenSize(width, height);
    if (colourBits != nullptr) *colourBits = GetScreenColorBitDepth();
    return 0;
}

int GetScreenColorBitDepth() { return screenBits != 0 ? screenBits : 16; }

int SelectDisplayModeForScreen() { return 0; }

int ChangeScreenModeCore(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

int EnumerateDisplays() {
    if (displaysEnumerated) return 0;
    displays.clear();
    int count = Platform::GetDisplayCount();
    for (int i = 0; i < count; ++i) {
        Platform::DisplayInfo info;
        if (Platform::GetDisplayInfo(i, &info)) displays.push_back(info);
    }
    displaysEnumerated = true;
    return 0;
}

int GetDisplayListCount() {
    EnumerateDisplays();
    return static_cast<int>(displays.size());
}

const Platform::DisplayInfo* GetDisplayRecord(int index) {
    EnumerateDisplays();
    if (index < 0 || index >= static_cast<int>(displays.size())) return nullptr;
    return &displays[index];
}

int SelectDisplayIndex(int index) {
    chosenDisplay = index;
    return 0;
}

int GetChosenDisplayIndex() {
    EnumerateDisplays();
    return chosenDisplay >= 0 && chosenDisplay < static_cast<int>(displays.size()) ? chosenDisplay : 0;
}

void ClearDisplayList() {
    displays.clear();
    displaysEnumerated = false;
}

int RefreshScreen() { return 0; }
int GetWaitForVSync() { return waitForVSync; }
int SetWaitForVSync(int flag) {
    waitForVSync = flag;
    return 0;
}
int ConvertDisplayToScreenPoint(int, int, int*, int*) { return -1; }

// Minimal stand-in until the screen flip lands: nothing is shown yet.
int PresentBackBuffer() { return PresentScreenCore(); }
int PresentScreenCore() { return 0; }

void FrontScreenRefreshTimerProc(Platform::HWND__* window, uint32_t, uintptr_t, uint32_t) {
    Platform::KillTimer(window, 32767);
    if (GetDrawTargetScreen() != -4 || GraphicsDrawState.surfaceIndex[0] != 0) return;
    if (IsWindowActive()) RefreshScreen();
    Platform::SetTimer(window, 32767, 32, &FrontScreenRefreshTimerProc);
}

int StartFrontScreenRefreshTimer(int target) {
    if (target == -4) Platform::SetTimer(GetLibraryWindowHandle(), 32767, 32, &FrontScreenRefreshTimerProc);
    return 0;
}

int ClearTargetScreenWhole() {
    if (GraphicsSystem.hardwareActive) return ClearDrawTargetOnBackEnd(nullptr);
    MEMIMG* image = GetSoftDrawDestination();
    if (IsMemImgValid(image)) ClearSoftImage(image, nullptr, 0);
    return 0;
}

int ChangeDisplayMode() { return 0; }
void FreeDrawWorkBuffers() {}

}  // namespace VoDov
