#include "Source/Library/Main/DxGraphicsBackEnd.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Platform/Display.h"

namespace VoDov {

namespace {

// Index 1 Direct3D 9, 2 Direct3D 11; index 0 stays empty (software renderer).
const GraphicsBackEndSide* installedSides[3] = {nullptr, nullptr, nullptr};

const GraphicsBackEndSide* ActiveSide() {
    switch (GraphicsApiType) {
    case 1: return installedSides[1] != nullptr ? installedSides[1] : &GetD3D9BackEndSide();
    case 2: return installedSides[2] != nullptr ? installedSides[2] : &GetD3D11BackEndSide();
    default: return nullptr;
    }
}

}  // namespace

GraphicsBackEndSide MakeDoNothingBackEndSide() {
    GraphicsBackEndSide side{};
#define VODOV_SIDE_ZERO(result, name, parameters, arguments) side.name = ReturnsZeroFor(side.name);
    VODOV_BACKEND_OPERATIONS(VODOV_SIDE_ZERO)
    VODOV_BACKEND_SPECIAL_OPERATIONS(VODOV_SIDE_ZERO)
#undef VODOV_SIDE_ZERO
    return side;
}

void SetGraphicsBackEndSide(int type, const GraphicsBackEndSide* side) {
    if (type == 1 || type == 2) installedSides[type] = side;
}

const GraphicsBackEndSide* GetGraphicsBackEndSide(int type) {
    if (type == 1) return installedSides[1] != nullptr ? installedSides[1] : &GetD3D9BackEndSide();
    if (type == 2) return installedSides[2] != nullptr ? installedSides[2] : &GetD3D11BackEndSide();
    return nullptr;
}

#define VODOV_DISPATCHER(result, name, parameters, arguments)                                                          \
    result name parameters {                                                                                           \
        if (const GraphicsBackEndSide* side = ActiveSide()) return side->name arguments;                              \
        return result();                                                                                               \
    }
VODOV_BACKEND_OPERATIONS(VODOV_DISPATCHER)
#undef VODOV_DISPATCHER

// The software renderer shares the front-screen refresh timer with Direct3D 11.
int SetFrontScreenPresentOnBackEnd(int target) {
    if (const GraphicsBackEndSide* side = ActiveSide()) return side->SetFrontScreenPresentOnBackEnd(target);
    return StartFrontScreenRefreshTimer(target);
}

// The display records are freed here for every type, the software renderer's too.
int TerminateDeviceOnBackEnd() {
    int result = 0;
    if (const GraphicsBackEndSide* side = ActiveSide()) result = side->TerminateDeviceOnBackEnd();
    // The software renderer's full screen is a display mode of its own: the
    // desktop's mode comes back when its device ends, or a window made
    // afterwards would still cover the whole display.
    if (Screen.displayModeChanged) {
        Screen.displayModeChanged = 0;
        Platform::ChangeDisplaySettingsA(nullptr, 0);
    }
    ClearDisplayList();
    return result;
}

int GetShaderModelLevelOnBackEnd() {
    if (const GraphicsBackEndSide* side = ActiveSide()) return side->GetShaderModelLevelOnBackEnd();
    return 0;
}

}  // namespace VoDov
