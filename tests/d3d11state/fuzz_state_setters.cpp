// Setter calls with values from the bytes, through the state cache, the state
// objects and the batch, on the stand-in device; each input ends with a flush
// and a release of everything it made.
#include "StateSupport.h"

#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Platform/D3D11.h"
#include "tests/fuzz/D3D11FuzzStart.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace VoDov;
using namespace Platform;

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    int Byte() { return at < size ? data[at++] : 0; }
    int Small() { return static_cast<int8_t>(Byte()); }
    int Wide() { return static_cast<int16_t>(Byte() | Byte() << 8); }
    float Float() { return float(Wide()) / 16.0f; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ID3D11Device* device = nullptr;
    static ID3D11DeviceContext* context = nullptr;
    static bool opened = [] {
        // The log file is opened, written and closed for every line, and the
        // state made afresh for each input logs its constant buffers.
        SetLogEnabled(0);
        return StateTest::OpenBackEndState(&device, &context);
    }();
    if (!opened) return 0;
    Reader r{data, size};
    ID3D11ShaderResourceView* views[128] = {};
    ID3D11Buffer* buffers[14] = {};
    std::vector<D3D11ConstantBuffer*> records;
    for (int steps = 0; r.More() && steps < 200; ++steps) {
        switch (r.Byte() % 30) {
        case 0: G_D3D11_State_SetCullMode(r.Small()); break;
        case 1: G_D3D11_State_SetFillMode(r.Small()); break;
        case 2: G_D3D11_State_SetDepthBias(r.Wide()); break;
        case 3: G_D3D11_State_SetDepthEnable(r.Small()); break;
        case 4: G_D3D11_State_SetDepthWriteEnable(r.Small()); break;
        case 5: G_D3D11_State_SetDepthFunc(r.Small()); break;
        case 6: G_D3D11_State_SetSampleFilter(r.Wide(), r.Small()); break;
        case 7: G_D3D11_State_SetTextureAddressUVW(r.Small(), r.Small(), r.Small(), r.Small()); break;
        case 8: G_D3D11_State_SetTextureAddress(r.Small(), r.Small()); break;
        case 9: G_D3D11_State_SetMaxAnisotropy(r.Small(), r.Small()); break;
        case 10: G_D3D11_State_SetDrawMode(r.Small()); break;
        case 11: G_D3D11_State_SetBlendMode(r.Small(), r.Small()); break;
        case 12: G_D3D11_State_SetPSShaderResources(r.Wide(), r.Wide() % 129, views); break;
        case 13: G_D3D11_State_SetVSConstantBuffers(r.Small(), r.Small() % 15, buffers); break;
        case 14: G_D3D11_State_SetPSConstantBuffers(r.Small(), r.Small() % 15, buffers); break;
        case 15: G_D3D11_State_SetViewportRect(r.Float(), r.Float(), r.Float(), r.Float()); break;
        case 16: G_D3D11_State_SetLightEnable(r.Small(), r.Small()); break;
        case 17: {
            LightParams light = {};
            light.type = r.Small();
            light.range = r.Float();
            light.theta = r.Float();
            light.phi = r.Float();
            light.ambient[0] = r.Float();
            G_D3D11_State_SetLightState(r.Small(), &light);
            break;
        }
        case 18: {
            float material[21] = {};
            for (float& f : material) f = r.Float();
            G_D3D11_State_SetMaterial(material);
            break;
        }
        case 19: G_D3D11_State_SetFogStartEnd(r.Float(), r.Float()); break;
        case 20: G_D3D11_State_SetAlphaTestRef(r.Wide()); break;
        case 21: G_D3D11_State_SetAlphaTestFunc(r.Small()); break;
        case 22: {
            const int count = r.Byte() + 1;
            D3D11DeviceState.batchTextureKind = r.Byte() % 3;
            uint8_t* at = ReserveD3D11Vertices(r.Byte() % 2, D3D11_PRIMITIVE_TOPOLOGY(r.Byte() % 6), count);
            // All that was reserved, not only the first 20 bytes of each
            // vertex: the kept batch buffer holds what earlier inputs wrote.
            if (at != nullptr) std::memset(at, 0, size_t(D3D11DeviceState.batchWrite - at));
            break;
        }
        case 23: FlushD3D11Vertices(r.Small() % 3, nullptr); break;
        case 24: G_D3D11_ApplyPendingStates(); break;
        case 25: {
            const int columns = r.Byte() % 16, rows = r.Byte() % 16;
            std::vector<uint8_t> grid(size_t(columns) * size_t(rows) * 28 + 28);
            G_D3D11_DrawGridStrip(grid.data(), columns, rows);
            break;
        }
        case 26: G_D3D11_EnsureCommonVertexBuffer(int64_t(r.Wide()) * 64); break;
        case 27:
            if (D3D11ConstantBuffer* made = G_D3D11_CreateConstantBufferRecord(r.Wide(), nullptr)) records.push_back(made);
            break;
        case 28: G_D3D11_State_SetRenderTarget(nullptr, nullptr, r.Small()); break;
        default: G_D3D11_State_ReapplyAll(); break;
        }
    }
    FlushD3D11Vertices(-1, nullptr);
    G_D3D11_ApplyPendingStates();
    for (D3D11ConstantBuffer* record : records) G_D3D11_ReleaseConstantBufferRecord(record);
    // The common buffers and the batch buffer stay from one input to the
    // next, as the device keeps them from one frame to the next: made afresh
    // per input, each was zero-filled (the batch buffer 64 KB, a grown common
    // one up to 2 MB), which took much of the time.
    const StateTest::KeptBuffers kept = StateTest::TakeKeptBuffers();
    StateTest::ReleaseBackEndState();
    StateTest::PrepareBackEndState(kept);
    // What the software rasteriser keeps for the draws in flight goes with
    // them: otherwise it is freed during a later input, and every input
    // looks as though it kept memory and gets a leak scan.
    FinishD3D11Work();
    return 0;
}

// The graphics start before the first input, where no input time limit runs
// yet (under load it takes longer than one): an empty input makes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    PrepareFuzzD3D11Environment();
    static const uint8_t none[1] = {};
    LLVMFuzzerTestOneInput(none, 0);
    return 0;
}
