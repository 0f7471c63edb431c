#include "Source/Library/Main/DxGraphics.h"

#include "Source/Platform/Display.h"

#include <vector>

namespace VoDov {

// Minimal stand-in until the graphics core lands: settings are stored, the
// display list comes from the platform, and the back-end operations do
// nothing because no back end exists yet.
int32_t Emulate320x240 = 0;
int32_t ScreenModeChanging = 0;
int32_t HardwareRendererActive = 0;
int32_t GraphicsApiType = 0;

namespace {
int softwareRequested = 0;
int32_t screenWidth = 0;
int32_t screenHeight = 0;
int32_t screenBits = 0;
int32_t waitForVSync = 1;
int32_t maskScreenEnabled = 0;
int32_t chosenDisplay = -1;
bool displaysEnumerated = false;
std::vector<Platform::DisplayInfo> displays;
}  // namespace

int IsHardwareRendering() { return softwareRequested ? 0 : 1; }

int SetUseHardwareRendering(int flag) {
    softwareRequested = !flag;
    return 0;
}

int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](Platform::LONG& v, Platform::LONG low, Platform::LONG high) {
        if (v > high) v = high;
        else if (v < low) v = low;
    };
    clamp(rect->bottom, bounds->top, bounds->bottom);
    clamp(rect->top, bounds->top, bounds->bottom);
    clamp(rect->right, bounds->left, bounds->right);
    clamp(rect->left, bounds->left, bounds->right);
    return 0;
}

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
int CheckDeviceLostOnBackEnd() { return 0; }
int ResetGraphicsDevice() { return 0; }
int ReleaseDeviceObjectsOnBackEnd() { return 0; }
int TrimTexturePoolsOnBackEnd() { return 0; }
int HasGraphicsRestoreCallback() { return 0; }
int GetDrawTargetScreen() { return -2; }
int GetMaskScreenEnabled() { return maskScreenEnabled; }
int SetMaskScreenEnabled(int flag) {
    maskScreenEnabled = flag;
    return 0;
}
int ConvertDisplayToScreenPoint(int, int, int*, int*) { return -1; }
void* GetDirectDraw7Object() { return nullptr; }

}  // namespace VoDov

namespace VoDov {

// Minimal stand-in until the graphics core lands: no device exists, so the
// start succeeds without one and the draws and flips do nothing.
namespace {
int drawTarget = -2;
void (*restoreRoutine)() = nullptr;
int graphicsFlagA = 0, direct3D11Allowed = 1, paletteGraphsAllowed = 1, backendType = 0;
int scaleFilter = 1, scaleParameter = 0;
}  // namespace

int StartGraphicsSystem() {
    drawTarget = -2;
    return 0;
}
int EndGraphicsSystem() { return 0; }
int SetGraphicsRestoreCallback(void (*routine)()) {
    restoreRoutine = routine;
    return 0;
}
int SetDrawTargetScreen(int screen) {
    if (screen != -2 && screen != -4) return -1;
    drawTarget = screen;
    return 0;
}
int FlipScreen() { return 0; }
int DeleteAllGraphs(int) { return 0; }
int DeleteMaskLayer() { return 0; }
int ClearTargetScreenWhole() { return 0; }
int SetDrawBlendState(int, int) { return 0; }
int SetDrawBrightRGB(int, int, int) { return 0; }
int DrawRectangle(int, int, int, int, uint32_t, int) { return 0; }
uint32_t GetColourValue(int red, int green, int blue) {
    return 0xFF000000u | static_cast<uint32_t>(red & 0xFF) << 16 | static_cast<uint32_t>(green & 0xFF) << 8 |
           static_cast<uint32_t>(blue & 0xFF);
}
int SetGraphicsFlagA(int flag) {
    graphicsFlagA = flag ? 0 : 1;
    return 0;
}
int AllowDirect3D11(int flag) {
    direct3D11Allowed = flag;
    return 0;
}
int AllowPaletteGraphs(int flag) {
    paletteGraphsAllowed = flag;
    return 0;
}
int SelectGraphicsBackend(int type) {
    backendType = type;
    return 0;
}
int SetFullScreenScaleFilter(int filter, int parameter) {
    scaleFilter = filter;
    scaleParameter = parameter;
    return 0;
}
int GetDisplayModeCount() {
    int count = 0;
    for (int i = 0; i < GetDisplayListCount(); ++i) {
        const Platform::DisplayInfo* display = GetDisplayRecord(i);
        if (display != nullptr) count += static_cast<int>(display->Modes.size());
    }
    return count;
}

}  // namespace VoDov
