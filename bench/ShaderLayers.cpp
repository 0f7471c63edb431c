// Switching the shader-constant layers' masks 1, 3 and 9 with 64 pixel float
// registers in each of layers 0, 1 and 3, against copying the same register
// runs out of the same values and uploading them with one device call per run.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace Platform;
using namespace VoDov;

bool Start() {
    static bool started = [] {
        SetLogEnabled(0);
        SetLibraryHidden("d3d9.dll", false);
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"ShaderLayersBench";
        RegisterClassExW(&c);
        WinData.MainWindow = CreateWindowExW(0, u"ShaderLayersBench", u"bench", WS_POPUP, 0, 0, 64, 64, nullptr,
                                             nullptr, nullptr, nullptr);
        StoreWindowModeFlag(1);
        GraphicsSystem.screenWidth = 64;
        GraphicsSystem.screenHeight = 64;
        if (G_D3D9_SetupGraphics() != 0) return false;
        GraphicsSystem.shadersUsable = 1;
        return true;
    }();
    return started;
}

// Layer l's values of register r: (l, r, l, r).
float values[4][256][4];
void FillValues() {
    for (int l = 0; l < 4; ++l)
        for (int r = 0; r < 256; ++r)
            values[l][r][0] = values[l][r][2] = float(l), values[l][r][1] = values[l][r][3] = float(r);
}
// The layers' registers: layer 0 c0-c63, layer 1 c16-c79, layer 3 c32-c95.
constexpr int firstOf[4] = {0, 16, 0, 32};

void LayerMasks(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    FillValues();
    ShaderConstantLayers& L = D3D9ShaderConstants;
    G_D3D9_ShaderConst_Initialize(&L);
    G_D3D9_ShaderConst_SetUseMask(&L, 0xF);
    for (int l : {0, 1, 3}) G_D3D9_ShaderConst_Set(&L, 3, l, firstOf[l], values[l][firstOf[l]], 64, 1);
    G_D3D9_ShaderConst_SetUseMask(&L, 1);
    static const uint32_t masks[3] = {3, 9, 1};
    for (auto _ : state)
        for (uint32_t m : masks) G_D3D9_ShaderConst_SetUseMask(&L, m);
}
BENCHMARK(LayerMasks);

// The same runs the mask changes send: 1 -> 3 c16-c79 from layer 1;
// 3 -> 9 c16-c31 from layer 0 and c32-c95 from layer 3; 9 -> 1 c32-c63 from
// layer 0.
void DirectRuns(benchmark::State& state) {
    if (!Start()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    FillValues();
    struct Piece {
        int Layer, First, Count;
    };
    struct Run {
        int First;
        Piece Pieces[2];
        int PieceCount;
    };
    static const Run runs[3] = {{16, {{1, 16, 64}}, 1}, {16, {{0, 16, 16}, {3, 32, 64}}, 2}, {32, {{0, 32, 32}}, 1}};
    float gathered[256][4];
    for (auto _ : state)
        for (const Run& run : runs) {
            int count = 0;
            for (int p = 0; p < run.PieceCount; ++p) {
                const Piece& piece = run.Pieces[p];
                std::memcpy(gathered[count], values[piece.Layer][piece.First], size_t(piece.Count) * 16);
                count += piece.Count;
            }
            D3D9.Device->SetPixelShaderConstantF(UINT(run.First), &gathered[0][0], UINT(count));
            benchmark::ClobberMemory();
        }
}
BENCHMARK(DirectRuns);

}  // namespace
