#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/Module.h"

namespace VoDov {

int32_t D3D9NoEx = 0;

namespace {

Platform::HMODULE d3d9Module = nullptr;

int D3D9_LoadDll() {
    d3d9Module = Platform::LoadLibraryA("d3d9.dll");
    if (d3d9Module == nullptr) {
        LogWideText(u"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

int D3D9_FreeDll() {
    if (d3d9Module != nullptr) {
        LogWideText(u"d3d9.dll の解放 1\n");
        Platform::FreeLibrary(d3d9Module);
        d3d9Module = nullptr;
    }
    return 0;
}

GraphicsBackEndSide MakeD3D9Side() {
    GraphicsBackEndSide side = MakeDoNothingBackEndSide();
    // Constant buffers are a Direct3D 11 object.
    side.ReleaseConstantBufferOnBackEnd = ReturnsMinusOneFor(side.ReleaseConstantBufferOnBackEnd);
    return side;
}

}  // namespace

int G_D3D9_Initialize() {
    if (D3D9_LoadDll() != 0) return -1;
    // The Direct3D 9 object and its device come from this module's entry
    // points; without them the back end cannot start.
    D3D9_FreeDll();
    return -1;
}

int SetUseDirect3D9Ex(int flag) {
    if (LibraryStarted) return -1;
    SetGraphicsBackendFlag(1);
    AllowDirect3D11(0);
    D3D9NoEx = flag != 0 ? 0 : 1;
    return 0;
}

const GraphicsBackEndSide& GetD3D9BackEndSide() {
    static const GraphicsBackEndSide side = MakeD3D9Side();
    return side;
}

}  // namespace VoDov
