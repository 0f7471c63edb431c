// 10,000 small textured quads on the Direct3D 9 stand-in, each drawn with the
// next of eight texture-stage configurations, against the same quads all in
// one configuration. The fixed-function programs are generated on first use
// and cached by their states: the counter "programs" is how many the timed
// runs generated after the warm-up (0 expected).
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <dlfcn.h>

namespace {

using namespace Platform;

// Measures what changing texture-stage state between draws costs. Run opens a Scene, sets one
// configuration, draws all the quads once untimed, and then times the same Quads call while
// watching the count of generated programs. Scene owns the device, texture and window, and its
// destructor gives them back, also after an Open that stopped halfway. Vertex has to match the
// format that Open sets, field for field: position with rhw, two colours and one texture
// coordinate pair, 32 bytes in all.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

struct Scene {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
    HWND window = nullptr;

    // On false the members made so far stay set and the rest stay null, which is what the
    // destructor's null checks rely on.
    bool Open() {
        dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        SetLibraryHidden("d3d9.dll", false);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d == nullptr) return false;
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D9StagesBench";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, u"D3D9StagesBench", u"bench", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 640, p.BackBufferHeight = 480;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device) != S_OK)
            return false;
        device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
        D3DLOCKED_RECT l{};
        texture->LockRect(0, &l, nullptr, 0);
        // 4 x 4 texels of 4 bytes are 64 bytes, so every channel, alpha included, is 0x9C.
        std::memset(l.pBits, 0x9C, 64);
        texture->UnlockRect(0);
        device->SetTexture(0, texture);
        device->SetTexture(1, texture);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        return true;
    }
    // The stages are unbound first because a bound texture is held by the device; the window goes
    // last, since the device was created on it.
    ~Scene() {
        if (device != nullptr) {
            device->SetTexture(0, nullptr);
            device->SetTexture(1, nullptr);
        }
        if (texture != nullptr) texture->Release();
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
    }
    // Configuration k of eight: the colour operation of stage 0 and, for odd
    // k, a second stage that reads the temporary register.
    void Configure(int k) {
        // k must be 0 to 7. For k = 1, stage 0 adds into the temporary register and stage 1 adds
        // the diffuse colour to that; for k = 2, stage 0 writes MODULATE2X straight to the current
        // register and stage 1 is off. Device state persists between draws, so both cases set the
        // same five states and nothing is left from the previous k.
        static const DWORD ops[8] = {D3DTOP_MODULATE, D3DTOP_ADD, D3DTOP_MODULATE2X, D3DTOP_LERP,
                                     D3DTOP_SUBTRACT, D3DTOP_ADDSMOOTH, D3DTOP_DOTPRODUCT3, D3DTOP_MULTIPLYADD};
        device->SetTextureStageState(0, D3DTSS_COLOROP, ops[k]);
        device->SetTextureStageState(0, D3DTSS_RESULTARG, (k & 1) != 0 ? D3DTA_TEMP : D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_COLOROP, (k & 1) != 0 ? D3DTOP_ADD : D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEMP);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
    void Quads(bool cycle) {
        device->BeginScene();
        for (int i = 0; i < 10000; ++i) {
            if (cycle) Configure(i & 7);
            // A grid of 200 columns and 50 rows, 3 pixels apart with quads 2 pixels wide, so that
            // none overlap. Quad 201 lies at (3, 3) and, when cycling, uses configuration 1.
            const float x = float(i % 200) * 3, y = float(i / 200) * 3;
            const Vertex q[4] = {{x, y, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                                 {x + 2, y, 0, 1, 0xFFFFFFFF, 0, 1, 0},
                                 {x, y + 2, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                                 {x + 2, y + 2, 0, 1, 0xFFFFFFFF, 0, 1, 1}};
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex));
        }
        device->EndScene();
    }
};

void Run(benchmark::State& state, bool cycle) {
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no Direct3D 9 device");
        return;
    }
    // Without cycling, Quads sets no stage state, so this call picks the configuration for the
    // whole run.
    scene.Configure(0);
    scene.Quads(cycle);  // the warm-up makes every program
    const int before = GetD3D9FixedProgramCount();
    for (auto _ : state) scene.Quads(cycle);
    state.counters["programs"] = double(GetD3D9FixedProgramCount() - before);
}

void EightStageConfigurations(benchmark::State& state) { Run(state, true); }
void OneStageConfiguration(benchmark::State& state) { Run(state, false); }
BENCHMARK(EightStageConfigurations)->Unit(benchmark::kMillisecond);
BENCHMARK(OneStageConfiguration)->Unit(benchmark::kMillisecond);

}  // namespace
