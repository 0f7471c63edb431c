// Drives the back end's texture-stage and blend-state choice with arbitrary
// pending settings and caller records, and draws a quad after each: the
// fixed-function programs the stand-in generates must compile and nothing
// may read outside its tables. Without a GL device the input is ignored.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"
#include "tests/d3d9/FuzzDevice.h"
#include "tests/d3d9/FuzzMesa.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace VoDov;
using namespace Platform;

IDirect3DTexture9* Textures[2] = {};

void Close() {
    G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    G_D3D9_UnbindStageTextures();
    for (IDirect3DTexture9*& t : Textures)
        if (t != nullptr) t->Release(), t = nullptr;
    G_D3D9_TerminateDevice();
}

bool Device() {
    static bool tried = false, made = false;
    if (!tried) {
        tried = true;
        made = StartFuzzD3D9Device(u"D3D9BlendFuzzWindow");
        for (IDirect3DTexture9*& t : Textures) {
            if (!made) break;
            made = D3D9.Device->CreateTexture(2, 2, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t,
                                              nullptr) == S_OK;
        }
        if (made) std::atexit(Close);
    }
    return made;
}

// The settings the steps change, as the device's start left them.
struct Start {
    D3D9DrawSettings draw;
    int32_t targetHasAlpha;
    int32_t blendOpSupported;
    int32_t zEnable;
};
Start start;
bool started = false;

// Every input starts from the settings of the device's start, and the next
// draw works its states out from them again. Otherwise what an input draws
// would hang on the inputs before it (a finding would not draw the same
// alone), and the fuzzer would meet far more new programs and state sets
// than its inputs make, each a build of tens of milliseconds.
void BackToStart() {
    if (!started) return;
    G_D3D9_SetDrawTexture(start.draw.Texture);
    G_D3D9_SetDrawBlendTexture(start.draw.BlendTexture, 2, 2);
    D3D9Draw = start.draw;
    D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 1;
    D3D9TargetHasAlpha = start.targetHasAlpha;
    D3D9Info.BlendOpSupported = start.blendOpSupported;
    G_D3D9_State_SetZEnable(start.zEnable);
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t Int() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(Byte()) << (8 * i);
        return int32_t(v);
    }
    // Small values and their edges more often than any 32-bit value.
    int32_t Small() {
        const uint8_t b = Byte();
        return b < 0xF0 ? int32_t(b) - 8 : Int();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void DrawQuad() {
    struct V {
        float x, y, z, rhw;
        uint32_t colour, specular;
        float u0, v0, u1, v1;
    };
    const V quad[4] = {{0, 0, 0, 1, 0x80FF8040, 0xFFFFFFFF, 0, 0, 0, 0},
                       {8, 0, 0, 1, 0x80FF8040, 0xFFFFFFFF, 1, 0, 1, 0},
                       {0, 8, 0, 1, 0x80FF8040, 0xFFFFFFFF, 0, 1, 0, 1},
                       {8, 8, 0, 1, 0x80FF8040, 0xFFFFFFFF, 1, 1, 1, 1}};
    D3D9.Device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
    D3D9.Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Device()) return 0;
    BackToStart();
    Reader r(data, size);
    for (int steps = 0; r.More() && steps < 32; ++steps) {
        switch (r.Byte() % 6) {
        case 0: {
            const uint8_t pick = r.Byte();
            G_D3D9_SetDrawTexture((pick & 3) == 0 ? nullptr : Textures[pick & 1]);
            G_D3D9_SetDrawBlendTexture((pick & 12) == 0 ? nullptr : Textures[(pick >> 2) & 1], 2, 2);
            break;
        }
        case 1: {
            const int mode = r.Small(), transparent = r.Small(), imageAlpha = r.Small();
            G_D3D9_SetDrawBlendMode(mode, transparent, imageAlpha);
            break;
        }
        case 2: {
            const int kind = r.Small();
            const int params[2] = {r.Small(), r.Small()};
            G_D3D9_SetDrawBlendImageParam(kind, params);
            const int function = r.Small();
            G_D3D9_SetDrawAlphaTest(function, r.Small());
            break;
        }
        case 3: {
            const uint8_t flags = r.Byte();
            G_D3D9_SetDrawIgnoreTextureColor(flags & 1);
            G_D3D9_SetDrawVertexAlphaUse((flags >> 1) & 1);
            G_D3D9_SetDrawVertexColorUse((flags >> 2) & 1);
            G_D3D9_SetDrawKeepTargetAlpha((flags >> 3) & 1);
            D3D9TargetHasAlpha = (flags >> 4) & 1;
            D3D9Info.BlendOpSupported = (flags >> 5) & 1;
            G_D3D9_State_SetZEnable((flags >> 6) & 1);
            break;
        }
        case 4: {
            // A caller's record: textures from the two made ones, or handles.
            UserDrawSetting s{};
            const int resolve = r.Byte() & 1;
            s.AlphaTestEnable = r.Small(), s.AlphaRef = r.Small(), s.AlphaFunc = r.Small();
            s.BlendEnable = r.Small(), s.SeparateAlphaEnable = r.Small();
            s.TextureFactor = r.Int();
            s.SrcBlend = r.Small(), s.DestBlend = r.Small(), s.BlendOp = r.Small();
            s.SrcBlendAlpha = r.Small(), s.DestBlendAlpha = r.Small(), s.BlendOpAlpha = r.Small();
            s.StageCount = r.Small();
            for (TextureStageRecord& st : s.Stages) {
                const int32_t word = r.Small();
                st.Texture = resolve != 0 ? word : word < 0 ? 0 : reinterpret_cast<intptr_t>(Textures[word & 1]);
                st.TexCoordIndex = r.Byte() % 9 - 1;
                st.ResultToTemp = r.Small();
                st.AlphaArg1 = int16_t(r.Small()), st.AlphaArg2 = int16_t(r.Small()), st.AlphaOp = int16_t(r.Small());
                st.ColorArg1 = int16_t(r.Small()), st.ColorArg2 = int16_t(r.Small()), st.ColorOp = int16_t(r.Small());
            }
            G_D3D9_State_SetUserDrawSetting(&s, r.Byte() & 1, resolve, r.Byte() & 1);
            DrawQuad();
            break;
        }
        default: {
            const uint8_t how = r.Byte();
            D3D9Draw.BlendDirty = how & 1;
            D3D9Draw.ApplyAll = (how >> 1) & 1;
            G_D3D9_ApplyDrawTextures(nullptr, 0, 1, (how >> 2) & 1);
            D3D9Draw.ApplyAll = 0;
            DrawQuad();
            break;
        }
        }
    }
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    Platform::FinishD3D9Work();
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
    start = {D3D9Draw, D3D9TargetHasAlpha, D3D9Info.BlendOpSupported, D3D9State.ZEnable};
    started = true;
    return 0;
}
