/*
 * Makes the Direct3D 11 resources that belong to the device as a whole and gives existing handles
 * their device objects back. The adapter list, the lookup volume and the screen depth buffer each
 * live in one global record. The volume and the depth buffer are refused while GD3D11.Context is
 * null, but adapters can be listed before that through a temporary DXGI factory. Handle
 * re-creation walks the handle tables and rebuilds buffers and shaders from the sizes, contents
 * and code the handles still hold in memory. Creation functions return -1 on failure, while the
 * handle walk carries on past a failed object and returns 0.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Platform/Module.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

// Filled by the first successful enumeration and then kept. A failed attempt leaves enumerated at
// 0, so a later call tries again.
D3D11AdapterList D3D11Adapters = {};
D3D11LookupVolume D3D11MaxValueVolume = {};
// The size and bit depth stay in the record after a release; only the two pointers are cleared.
D3D11ScreenDepth D3D11ScreenDepthBuffer = {};

namespace {

constexpr UINT SrvTexture3D = 8;
constexpr UINT DsvTexture2D = 3, DsvTexture2DMS = 4;

// Handle records keep device pointers in a plain byte area, so they are copied in and out with
// memcpy, which needs no alignment and breaks no aliasing rule.
template <class T>
T* BackEndPointer(uint8_t* area) {
    T* p = nullptr;
    std::memcpy(&p, area, sizeof p);
    return p;
}
template <class T>
void SetBackEndPointer(uint8_t* area, T* p) {
    std::memcpy(area, &p, sizeof p);
}

}  // namespace

// Scales a colour so that its largest channel becomes 255 while hue and saturation stay. Inputs
// outside 0 to 255 are clamped first. Black and greys have no hue and come out as white. The
// result is always 0.
int RGBToMaxValueRGB(int r, int g, int b, uint8_t* outR, uint8_t* outG, uint8_t* outB) {
    int c[3] = {r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b};
    for (int& v : c)
        if (v < 0) v = 0;
    int out[3] = {255, 255, 255};
    const int most = std::max(c[0], std::max(c[1], c[2])), least = std::min(c[0], std::min(c[1], c[2]));
    if (most != 0 && most != least) {
        // The saturation on a 0 to 255 scale. The test above keeps both this division and the one
        // by most - least away from zero.
        const int s = (most - least) * 255 / most;
        for (int i = 0; i < 3; ++i) {
            if (c[i] == most) out[i] = 255;
            else if (c[i] == least) out[i] = 255 - s;
            else out[i] = 255 - s * (255 - (c[i] - least) * 255 / (most - least)) / 255;
        }
    }
    *outR = uint8_t(out[0]), *outG = uint8_t(out[1]), *outB = uint8_t(out[2]);
    return 0;
}

// Each axis has 128 steps of 2, so channel values run from 0 to 254; x is red, y green and z blue.
// The caller must provide 128 * 128 * 128 * 4 = 8388608 bytes.
void FillLookupVolumeTexels(uint8_t* texels) {
    uint8_t* p = texels;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x, p += 4) {
                const int r = 2 * x, g = 2 * y, b = 2 * z;
                // The darkest 8 x 8 x 8 corner is stored as white, since scaling up such small
                // values would turn tiny differences into strong colours: (2, 0, 0) would become
                // pure red.
                if (r < 16 && g < 16 && b < 16) {
                    p[0] = p[1] = p[2] = p[3] = 255;
                    continue;
                }
                RGBToMaxValueRGB(r, g, b, &p[2], &p[1], &p[0]);
                p[3] = 255;
            }
}

// Uses the device's own factory when there is one and otherwise loads dxgi.dll just for this call.
// A second call after a success returns at once.
int G_D3D11_EnumerateAdapters() {
    D3D11AdapterList& list = D3D11Adapters;
    if (list.enumerated) return 0;
    IDXGIFactory* factory = GD3D11.Factory;
    HMODULE library = nullptr;
    if (factory == nullptr) {
        library = LoadLibraryA("dxgi.dll");
        using Create = HRESULT (*)(const IID&, void**);
        auto create = library != nullptr ? reinterpret_cast<Create>(GetProcAddress(library, "CreateDXGIFactory1"))
                                         : nullptr;
        if (create == nullptr || create(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)) != S_OK) {
            if (library != nullptr) FreeLibrary(library);
            return -1;
        }
    }
    LogWideText(u"IDXGIAdapter を列挙\n");
    list.count = 0;
    IDXGIAdapter* adapter = nullptr;
    // The running count is also the index asked for, and the enumeration call fails past the last
    // adapter, which ends the loop. The limits of 16 adapters and 32 outputs are the sizes of the
    // arrays in the record.
    while (list.count < 16 && factory->EnumAdapters(UINT(list.count), &adapter) == S_OK) {
        D3D11AdapterRecord& record = list.adapters[list.count];
        record = {};
        adapter->GetDesc(&record.desc);
        LogFormatWide(u"\tAdapter No.%d Desc:%s", list.count, record.desc.Description);
        IDXGIOutput* output = nullptr;
        while (record.outputCount < 32 && adapter->EnumOutputs(UINT(record.outputCount), &output) == S_OK) {
            output->GetDesc(&record.outputs[record.outputCount]);
            LogFormatWide(u"\t\tOutput Device No.%d Name:%s", record.outputCount,
                          record.outputs[record.outputCount].DeviceName);
            output->Release();
            ++record.outputCount;
        }
        adapter->Release();
        ++list.count;
    }
    // A loaded library means the factory was made here and must be released here; the device's
    // factory is only borrowed. The release has to come before FreeLibrary, because the factory's
    // code lives in that library.
    if (library != nullptr) {
        factory->Release();
        FreeLibrary(library);
    }
    list.enumerated = 1;
    return 0;
}

// Accepts a half-made volume and may be called repeatedly, because null pointers are skipped and
// the record is cleared at the end.
int G_D3D11_ReleaseLookupVolume() {
    if (D3D11MaxValueVolume.view != nullptr) D3D11_ReleaseShaderResourceView(D3D11MaxValueVolume.view);
    if (D3D11MaxValueVolume.texture != nullptr) D3D11_ReleaseTexture3D(D3D11MaxValueVolume.texture);
    D3D11MaxValueVolume = {};
    return 0;
}

int G_D3D11_CreateLookupVolume() {
    if (GD3D11.Context == nullptr) return -1;
    D3D11MaxValueVolume = {};
    // Shared exit for the failures below: it logs, releases whatever has been made so far and
    // gives the -1 to return. A failed creation sets its pointer to null first, so that this
    // release does not touch it.
    auto fail = [](const char16_t* message) {
        LogWideText(message);
        G_D3D11_ReleaseLookupVolume();
        return -1;
    };
    D3D11_TEXTURE3D_DESC desc = {};
    desc.Width = desc.Height = desc.Depth = 128;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    if (D3D11_CreateTexture3D(&desc, nullptr, &D3D11MaxValueVolume.texture, nullptr) != S_OK) {
        D3D11MaxValueVolume.texture = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    const D3D11_SHADER_RESOURCE_VIEW_DESC view = {DXGI_FORMAT_R8G8B8A8_UNORM, SrvTexture3D, 0, 1};
    if (D3D11_CreateShaderResourceView(D3D11MaxValueVolume.texture, &view, &D3D11MaxValueVolume.view) != S_OK) {
        D3D11MaxValueVolume.view = nullptr;
        return fail(
            u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
    }
    // 8 MiB is exactly the volume's 128 * 128 * 128 texels of four bytes.
    auto* texels = static_cast<uint8_t*>(ALLOC_TAGGED(size_t(8) << 20));
    if (texels == nullptr)
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
    FillLookupVolumeTexels(texels);
    const D3D11_BOX box = {0, 0, 0, 128, 128, 128};
    // The last two numbers are the pitches: 128 texels * 4 bytes = 512 per row, and 512 * 128 rows
    // = 65536 per slice.
    QueueOrUpdateSubresource(D3D11MaxValueVolume.texture, 0, &box, texels, 512, 65536);
    FREE_TAGGED(texels);
    return 0;
}

int G_D3D11_ReleaseScreenDepthBuffer() {
    D3D11ScreenDepth& d = D3D11ScreenDepthBuffer;
    // The view is taken out of the state cache before its release, so that the cache does not go
    // on naming a released object. Another depth view that is bound stays bound.
    if (d.view != nullptr && D3D11DeviceState.depthView == d.view) G_D3D11_State_SetDepthTarget(nullptr, nullptr);
    if (d.view != nullptr) D3D11_ReleaseDepthStencilView(d.view);
    if (d.texture != nullptr) D3D11_ReleaseTexture2D(d.texture);
    d.view = nullptr;
    d.texture = nullptr;
    return 0;
}

// Replaces an existing buffer, binds the new one as the depth target and clears it. When only the
// view fails, the texture stays in the record and the next release or create call frees it.
int G_D3D11_CreateScreenDepthBuffer() {
    if (GD3D11.Context == nullptr) return -1;
    G_D3D11_ReleaseScreenDepthBuffer();
    LogWideText(u"深度バッファを作成します.... ");
    D3D11ScreenDepth& d = D3D11ScreenDepthBuffer;
    // A screen size that is not set yet, or is not positive, falls back to 640 x 480, since a
    // texture cannot have a zero side.
    d.width = GraphicsSystem.screenWidth > 0 ? GraphicsSystem.screenWidth : 640;
    d.height = GraphicsSystem.screenHeight > 0 ? GraphicsSystem.screenHeight : 480;
    d.bitDepth = 16;
    const int samples = GraphicsSystem.screenMultiSampleCount > 1 ? GraphicsSystem.screenMultiSampleCount : 1;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(d.width);
    desc.Height = UINT(d.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // The first row of the format table decides the format; a row still at UNKNOWN falls back to
    // 16-bit depth.
    desc.Format = DepthFormatTable[0].texture != DXGI_FORMAT_UNKNOWN ? DepthFormatTable[0].texture
                                                                      : DXGI_FORMAT_D16_UNORM;
    desc.SampleDesc = {UINT(samples), samples > 1 ? UINT(GraphicsSystem.screenMultiSampleQuality) : 0u};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (D3D11_CreateTexture2D(&desc, nullptr, &d.texture) != S_OK) {
        d.texture = nullptr;
        LogWideText(u"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    const D3D11_DEPTH_STENCIL_VIEW_DESC view = {
        DepthFormatTable[0].depthView != DXGI_FORMAT_UNKNOWN ? DepthFormatTable[0].depthView : DXGI_FORMAT_D16_UNORM,
        samples > 1 ? DsvTexture2DMS : DsvTexture2D, 0, 0};
    if (D3D11_CreateDepthStencilView(d.texture, &view, &d.view) != S_OK) {
        d.view = nullptr;
        LogWideText(u"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    G_D3D11_State_SetDepthTarget(d.texture, d.view);
    // 1.0 is the far end of the depth range, so the first draw passes a less-than test everywhere.
    D3D11_ClearDepthStencilView(d.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
    LogWideText(u"成功\n");
    return 0;
}

int G_D3D11_RecreateHandleObjects() {
    // Calls visit for each occupied slot of one handle kind. An unregistered or empty kind is
    // skipped, and the index is checked against both ends of the table, so a negative lowestUsed
    // ends the walk at once.
    auto walk = [](int kind, auto visit) {
        HandleTypeRecord& type = HandleKindTable[kind];
        if (!type.registered || type.slots == nullptr || type.liveCount == 0) return;
        for (int i = type.lowestUsed; i <= type.highestUsed && i >= 0 && i < type.maximum; ++i)
            if (type.slots[i] != nullptr) visit(type.slots[i]);
    };
    walk(HANDLEKIND_GRAPH, [](HandleRecordHeader* entry) {
        auto* graph = reinterpret_cast<GraphHandleData*>(entry);
        if (graph->image != nullptr) CreateImageTextureOnBackEnd(graph->image, nullptr);
    });
    // A map whose size was never set up has nothing to make: its failure is
    // the only result, as for any other map that cannot be made.
    walk(HANDLEKIND_SHADOWMAP, [](HandleRecordHeader* entry) {
        CreateShadowMapD3D11(reinterpret_cast<ShadowMapHandleData*>(entry), nullptr);
    });
    for (int kind : {HANDLEKIND_VERTEX_BUFFER, HANDLEKIND_INDEX_BUFFER}) {
        const bool index = kind == HANDLEKIND_INDEX_BUFFER;
        walk(kind, [index](HandleRecordHeader* entry) {
            auto* buffer = reinterpret_cast<VertexBufferHandleData*>(entry);
            if (BackEndPointer<void>(buffer->backEnd) != nullptr) return;  // still has its buffer
            // Multiplied in 64 bits so that a large buffer cannot wrap around: 100000000 elements
            // of 64 bytes give 6400000000, which the check below refuses.
            const int64_t bytes = int64_t(buffer->elementCount) * int64_t(buffer->elementSize);
            ID3D11Buffer* made = nullptr;
            // The size is narrowed here before it is checked, but the description is only used
            // once the range test below has passed.
            const D3D11_BUFFER_DESC desc = {UINT(bytes), D3D11_USAGE_DEFAULT,
                                            index ? D3D11_BIND_INDEX_BUFFER : D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
            // A size that does not fit the description is a failed creation.
            if (bytes <= 0 || bytes > int64_t(UINT32_MAX) || D3D11_CreateBuffer(&desc, nullptr, &made) != S_OK) {
                LogWideText(index ? u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n"
                                  : u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n");
                return;
            }
            // Stored before the contents are written, because the write functions are given the
            // handle and not the new buffer.
            SetBackEndPointer(buffer->backEnd, made);
            // The handle's copy in memory refills the new buffer; without one the buffer stays
            // with undefined contents.
            if (buffer->elements != nullptr) {
                if (index)
                    WriteIndexBufferData(0, buffer->elements, buffer->elementCount, buffer->header.handle);
                else
                    WriteVertexBufferData(0, buffer->elements, buffer->elementCount, buffer->header.handle);
            }
        });
    }
    if (HandleKindTable[HANDLEKIND_SHADER].registered) {
        walk(HANDLEKIND_SHADER, [](HandleRecordHeader* entry) {
            auto* shader = reinterpret_cast<ShaderHandleData*>(entry);
            // The back-end area: the device shader, then the code's size.
            int64_t size = 0;
            std::memcpy(&size, shader->backEnd + sizeof(void*), sizeof size);
            // Handles without code, without a recorded size or with a live shader object are left
            // as they are.
            if (shader->code == nullptr || size <= 0 || BackEndPointer<void>(shader->backEnd) != nullptr) return;
            void* made = nullptr;
            HRESULT result = E_FAIL;
            if (shader->kind == 0)
                result = D3D11_CreateVertexShader(shader->code, size_t(size), nullptr,
                                                  reinterpret_cast<ID3D11VertexShader**>(&made));
            else if (shader->kind == 1)
                result = D3D11_CreatePixelShader(shader->code, size_t(size), nullptr,
                                                 reinterpret_cast<ID3D11PixelShader**>(&made));
            else
                result = D3D11_CreateGeometryShader(shader->code, size_t(size), nullptr,
                                                    reinterpret_cast<ID3D11GeometryShader**>(&made));
            if (result == S_OK) SetBackEndPointer(shader->backEnd, made);
        });
    }
    return 0;
}

}  // namespace VoDov
