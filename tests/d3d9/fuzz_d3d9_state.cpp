// Drives the Direct3D 9 device-state cache, the shader-constant layers and
// the draw settings with arbitrary indices and values: each input is a list
// of calls, one operation byte and its argument bytes each. Without a GL
// device the layers and the draw settings' flags are fed alone.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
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

void Close() { G_D3D9_TerminateDevice(); }

bool Device() {
    static bool tried = false, made = false;
    if (!tried) {
        tried = true;
        made = StartFuzzD3D9Device(u"D3D9StateFuzzWindow");
        if (made) std::atexit(Close);
    }
    return made;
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
    int32_t Index() {
        const uint8_t b = Byte();
        return b < 0xF0 ? int32_t(b) - 8 : Int();
    }
    float Float() {
        const int32_t v = Int();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    void Bytes(void* out, size_t n) {
        auto* o = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i) o[i] = Byte();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool device = Device();
    if (!device) G_D3D9_ShaderConst_Initialize(&D3D9ShaderConstants);
    Reader r(data, size);
    for (int calls = 0; r.More() && calls < 256; ++calls) {
        const uint8_t op = r.Byte();
        switch (op % 24) {
        case 0: {
            float values[4 * 8];
            const int kind = r.Index(), layer = r.Index(), first = r.Index(), count = r.Index() & 7;
            r.Bytes(values, sizeof values);
            G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, kind, layer, first, values, count, r.Byte() & 1);
            break;
        }
        case 1: {
            const int kind = r.Index(), layer = r.Index(), first = r.Index();
            G_D3D9_ShaderConst_Reset(&D3D9ShaderConstants, kind, layer, first, r.Index());
            break;
        }
        case 2: G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, uint32_t(r.Int())); break;
        case 3: {
            float values[4 * 8];
            const int kind = r.Index(), first = r.Index(), count = r.Index() & 7;
            r.Bytes(values, sizeof values);
            G_D3D9_ShaderConst_Upload(&D3D9ShaderConstants, kind, first, values, count);
            break;
        }
        case 4: G_D3D9_SetDrawBlendMode(r.Index(), r.Index(), r.Index()); break;
        case 5: {
            int params[2] = {r.Int(), r.Int()};
            G_D3D9_SetDrawBlendImageParam(r.Index(), params);
            break;
        }
        case 6: G_D3D9_SetDrawAlphaTest(r.Index(), r.Int()); break;
        case 7:
            G_D3D9_SetDrawIgnoreTextureColor(r.Index());
            G_D3D9_SetDrawVertexAlphaUse(r.Index());
            G_D3D9_SetDrawVertexColorUse(r.Index());
            G_D3D9_SetDrawKeepTargetAlpha(r.Index());
            break;
        default:
            if (!device) break;
            switch (op % 24) {
            case 8: G_D3D9_State_SetCullMode(r.Index()); break;
            case 9:
                G_D3D9_State_SetZEnable(r.Index());
                G_D3D9_State_SetZFunc(r.Index());
                G_D3D9_State_SetFillMode(r.Index());
                break;
            case 10: G_D3D9_State_SetSamplingMode(r.Index()); break;
            case 11: {
                // Small values moved past the plain filter types; the edges wrap.
                const int sampler = r.Index(), filter = int32_t(uint32_t(r.Index()) + 16u);
                G_D3D9_State_SetSamplerFilter(sampler, filter, r.Index());
                break;
            }
            case 12: G_D3D9_State_SetMaxAnisotropy(r.Int(), r.Index()); break;
            case 13: G_D3D9_State_SetTextureAddressUVW(r.Index(), r.Index(), r.Index(), r.Index()); break;
            case 14: G_D3D9_State_SetLightEnable(r.Index(), r.Index()); break;
            case 15: {
                D3DLIGHT9 light;
                r.Bytes(&light, sizeof light);
                G_D3D9_State_SetLightState(r.Index(), &light);
                break;
            }
            case 16: {
                D3DMATERIAL9 material;
                r.Bytes(&material, sizeof material);
                G_D3D9_State_SetMaterial(&material);
                break;
            }
            case 17:
                G_D3D9_State_SetFogStartEnd(r.Float(), r.Float());
                G_D3D9_State_SetFogDensity(r.Float());
                G_D3D9_State_SetFogVertexMode(r.Index());
                G_D3D9_State_SetFogEnable(r.Index());
                break;
            case 18: {
                Matrix4x4F m;
                r.Bytes(&m, sizeof m);
                G_D3D9_State_SetTextureTransform(r.Index(), &m, r.Index());
                break;
            }
            case 19: {
                Matrix4x4F m;
                r.Bytes(&m, sizeof m);
                if (r.Byte() & 1)
                    G_D3D9_State_ViewMatrix(&m);
                else
                    G_D3D9_State_SetWorldMatrix(&m);
                break;
            }
            case 20: G_D3D9_State_SetVertexDeclaration(r.Index(), r.Index(), r.Index()); break;
            case 21: {
                const int index = r.Index();
                // Only surfaces the device knows are bound; any index is tried.
                G_D3D9_State_SetRenderTarget(index == 0 || (r.Byte() & 1) ? D3D9Info.BackBuffer : nullptr, index);
                break;
            }
            case 22: G_D3D9_State_SetViewportRect(r.Index(), r.Index(), r.Int(), r.Int()); break;
            default:
                G_D3D9_State_SetAmbient(uint32_t(r.Int()));
                G_D3D9_State_SetUseVertexDiffuseColor(r.Index());
                G_D3D9_State_ResetTexCoordIndex();
                if (r.Byte() & 1) G_D3D9_State_ReapplyAll();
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
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    return 0;
}
