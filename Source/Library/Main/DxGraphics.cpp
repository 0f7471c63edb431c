#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsState.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxDDraw7.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

// Minimal stand-in until the full graphics core lands: the software renderer
// only; the start makes the software screens, starts the mask system and
// opens the vertical-blank wait, and the back-end operations do nothing.
GraphicsSystemState GraphicsSystem = {};
int32_t HardwareRendererActive = 0;
int32_t GraphicsApiType = 0;
int32_t GraphicsStartFailures = 0;

int StartGraphicsSystem() {
    if (GraphicsSystem.started) return 0;
    if (GraphicsStartFailures > 0) {
        --GraphicsStartFailures;
        return -1;
    }
    if (GraphicsSystem.mainScreenWidth <= 0) SetMainScreenSize(GraphicsSystem.screenWidth, GraphicsSystem.screenHeight);
    SetSoftScreenColorType(GetScreenColorBitDepth() == 32);
    if (CreateSoftwareScreens() != 0) return -1;
    StartMaskSystem();
    if (DDraw7_Open() == 0) DDraw7_InitVBlankWait();
    GraphicsSystem.started = 1;
    ResetDrawState();
    if (!IsWindowedMode() && ChangeDisplayMode() != 0) {
        EndGraphicsSystem();
        return -1;
    }
    return 0;
}

int EndGraphicsSystem() {
    if (!GraphicsSystem.started) return 0;
    GraphicsSystem.ending = 1;
    EndMaskSystem();
    FreeSoftwareScreens();
    FreeDrawWorkBuffers();
    DDraw7_Close();
    ClearDisplayList();
    GraphicsSystem.started = 0;
    GraphicsSystem.ending = 0;
    return 0;
}

int IsHardwareRendering() { return GraphicsSystem.softwareRequested ? 0 : 1; }

int SetUseHardwareRendering(int flag) {
    GraphicsSystem.softwareRequested = !flag;
    return 0;
}

int CheckDeviceLostOnBackEnd() { return 0; }
int ResetGraphicsDevice() { return 0; }
int ReleaseDeviceObjectsOnBackEnd() { return 0; }
int TrimTexturePoolsOnBackEnd() { return 0; }
int HasGraphicsRestoreCallback() { return 0; }
int GetMaskScreenEnabled() { return IsMaskScreenEnabled(); }
void* GetDirectDraw7Object() { return DDraw7VBlankTimer.Object; }

}  // namespace VoDov
