// Bytes into texture-stage, render and sampler states of the Direct3D 9
// stand-in, then one textured quad: every fixed-function program the states
// make must compile and draw. Input: records of six bytes: what (0-2 stage,
// render or sampler state), stage or sampler, state, then the value's low
// three bytes.
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "tests/d3d9/FuzzMesa.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

using namespace Platform;

namespace {

// The render states the draws of this program use, with their value ranges
// and Direct3D 9's starting values.
const struct {
    D3DRENDERSTATETYPE State;
    DWORD Range;  // values are taken modulo this; 0: any value
    DWORD Start;
} renderStates[] = {
    {D3DRS_ALPHATESTENABLE, 2, 0},   {D3DRS_ALPHAFUNC, 9, D3DCMP_ALWAYS},
    {D3DRS_ALPHAREF, 256, 0},        {D3DRS_ALPHABLENDENABLE, 2, 0},
    {D3DRS_SRCBLEND, 18, D3DBLEND_ONE}, {D3DRS_DESTBLEND, 18, D3DBLEND_ZERO},
    {D3DRS_BLENDOP, 6, D3DBLENDOP_ADD}, {D3DRS_SEPARATEALPHABLENDENABLE, 2, 0},
    {D3DRS_SRCBLENDALPHA, 18, D3DBLEND_ONE}, {D3DRS_DESTBLENDALPHA, 18, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, 6, D3DBLENDOP_ADD}, {D3DRS_TEXTUREFACTOR, 0, 0xFFFFFFFFu},
    {D3DRS_FOGENABLE, 2, 0},         {D3DRS_FOGCOLOR, 0, 0},
    {D3DRS_FOGVERTEXMODE, 4, 0},     {D3DRS_SHADEMODE, 4, D3DSHADE_GOURAUD},
    {D3DRS_SPECULARENABLE, 2, 0},
};
constexpr size_t renderStateCount = sizeof renderStates / sizeof renderStates[0];

// Direct3D 9's starting value of a texture-stage state (0 for the types it
// does not name) and of a sampler state.
DWORD StageStart(DWORD stage, DWORD type) {
    switch (type) {
    case D3DTSS_COLOROP: return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP: return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1: return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG: return D3DTA_CURRENT;
    case D3DTSS_TEXCOORDINDEX: return stage;
    default: return 0;
    }
}
DWORD SamplerStart(DWORD type) {
    switch (type) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW: return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
    case D3DSAMP_MAXANISOTROPY: return 1;
    default: return 0;
    }
}

struct Device {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DTexture9* texture = nullptr;
};

Device* Start() {
    dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    SetLibraryHidden("d3d9.dll", false);
    static Device d;
    d.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d.d3d == nullptr) return nullptr;
    WNDCLASSEXW c = {};
    c.cbSize = sizeof c;
    c.lpfnWndProc = DefWindowProcW;
    c.lpszClassName = u"D3D9StageFuzz";
    RegisterClassExW(&c);
    HWND window =
        CreateWindowExW(0, u"D3D9StageFuzz", u"stages", WS_POPUP, 0, 0, 16, 16, nullptr, nullptr, nullptr, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.hDeviceWindow = window;
    p.Windowed = TRUE;
    if (d.d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &d.device) != S_OK)
        return nullptr;
    d.device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &d.texture, nullptr);
    D3DLOCKED_RECT l{};
    if (d.texture != nullptr && d.texture->LockRect(0, &l, nullptr, 0) == S_OK) {
        const uint32_t texels[4] = {0xFF336699, 0x80FFFFFF, 0x00FF0000, 0xC0102030};
        std::memcpy(l.pBits, texels, sizeof texels);
        d.texture->UnlockRect(0);
    }
    return &d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Device* d = Start();
    if (d == nullptr || d->texture == nullptr) return 0;
    IDirect3DDevice9* device = d->device;
    for (DWORD s = 0; s < 8; ++s) device->SetTexture(s, s < 3 ? d->texture : nullptr);
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint8_t* r = data + at;
        const DWORD value = DWORD(r[3]) | DWORD(r[4]) << 8 | DWORD(r[5]) << 16;
        switch (r[0] % 3) {
        case 0: device->SetTextureStageState(r[1] % 8, r[2] % 33, value); break;
        case 1: {
            const auto& s = renderStates[r[2] % renderStateCount];
            device->SetRenderState(s.State, s.Range != 0 ? value % s.Range : value);
            break;
        }
        default: device->SetSamplerState(r[1] % 8, 1 + r[2] % 13, value % 16); break;
        }
    }
    struct Vertex {
        float x, y, z, rhw;
        uint32_t diffuse, specular;
        float u, v;
    };
    const Vertex quad[4] = {{0, 0, 0, 1, 0xFF808080, 0x40204080, 0, 0},
                            {8, 0, 0, 1, 0x80FF0000, 0x40204080, 1, 0},
                            {0, 8, 0, 1, 0xFF00FF00, 0x40204080, 0, 1},
                            {8, 8, 0, 1, 0x400000FF, 0x40204080, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1);
    device->BeginScene();
    // A program that did not compile fails the draw.
    if (device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)) != S_OK) std::abort();
    device->EndScene();
    // Every input starts from Direct3D 9's starting states: the states this
    // one set go back. Otherwise what an input draws would hang on the inputs
    // before it (a finding would not draw the same alone), and libFuzzer's
    // second run of an input that kept memory would draw other states.
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint8_t* r = data + at;
        switch (r[0] % 3) {
        case 0: device->SetTextureStageState(r[1] % 8, r[2] % 33, StageStart(r[1] % 8, r[2] % 33)); break;
        case 1: {
            const auto& s = renderStates[r[2] % renderStateCount];
            device->SetRenderState(s.State, s.Start);
            break;
        }
        default: device->SetSamplerState(r[1] % 8, 1 + r[2] % 13, SamplerStart(1 + r[2] % 13)); break;
        }
    }
    // What the software rasteriser keeps for the draw in flight goes with
    // it: otherwise it is freed during a later input, and every input looks
    // as though it kept memory and gets a leak scan.
    FinishD3D9Work();
    return 0;
}

// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    DrawOnTheCallingThread();
    KeepNoShaderCacheOnDisk();
    // The device keeps every program the corpus draws. Past the game's 256
    // the fuzzer's return to older corpus entries dropped and made programs
    // again, each a GLSL compile and a rasteriser build: about one in five.
    Platform::SetD3D9FixedProgramCap(1024);
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    return 0;
}
