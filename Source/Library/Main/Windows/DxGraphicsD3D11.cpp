#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"

#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Platform/Module.h"

namespace VoDov {

namespace {

Platform::HMODULE d3d11Module = nullptr;
Platform::HMODULE dxgiModule = nullptr;

int LoadD3D11Dll() {
    LogWideText(u"d3d11.dll の読み込み.... ");
    d3d11Module = Platform::LoadLibraryA("d3d11.dll");
    if (d3d11Module == nullptr) {
        LogWideText(u"失敗\n");
        return -1;
    }
    LogWideText(u"成功\n");
    return 0;
}

int FreeD3D11Dll() {
    if (d3d11Module != nullptr) {
        LogWideText(u"d3d11.dll の解放 1\n");
        Platform::FreeLibrary(d3d11Module);
        d3d11Module = nullptr;
    }
    return 0;
}

int FreeDxgiDll() {
    if (dxgiModule != nullptr) {
        LogWideText(u"dxgi.dll の解放 1\n");
        Platform::FreeLibrary(dxgiModule);
        dxgiModule = nullptr;
    }
    return 0;
}

// A missing dxgi.dll also gives d3d11.dll back.
int LoadDxgiDll() {
    LogWideText(u"dxgi.dll の読み込み.... ");
    dxgiModule = Platform::LoadLibraryA("dxgi.dll");
    if (dxgiModule == nullptr) {
        LogWideText(u"失敗\n");
        FreeD3D11Dll();
        return -1;
    }
    LogWideText(u"成功\n");
    return 0;
}

GraphicsBackEndSide MakeD3D11Side() {
    GraphicsBackEndSide side = MakeDoNothingBackEndSide();
    side.SetFrontScreenPresentOnBackEnd = &StartFrontScreenRefreshTimer;
    return side;
}

}  // namespace

int G_D3D11_Initialize() {
    if (LoadD3D11Dll() != 0) return -1;
    if (LoadDxgiDll() != 0) return -1;
    // The device itself is made over these modules' entry points; without a
    // device the back end cannot start.
    FreeDxgiDll();
    FreeD3D11Dll();
    return -1;
}

const GraphicsBackEndSide& GetD3D11BackEndSide() {
    static const GraphicsBackEndSide side = MakeD3D11Side();
    return side;
}

}  // namespace VoDov
