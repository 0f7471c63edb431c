// The Direct3D 9 model buffer set-up on the stand-in device: a base of
// 100,000 four-bone normal-mapped vertices (two lists of 50,000, 150,000
// indices each) made into its shared vertex and index buffers, against a
// plain loop writing the same layout from the same records into locked
// stand-in buffers of the same size. The set-up's timing includes making
// its buffers (the stand-in zero-fills their memory and its GL buffers);
// their release between runs and the peer's buffer creation are outside it.
// Run with SDL_VIDEODRIVER=offscreen.
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <dlfcn.h>
#include <random>
#include <vector>

namespace {

using namespace VoDov;
using namespace Platform;

// A single World, built on first use, holds the device and a hand-made model base whose records
// are filled with pseudo-random data. One benchmark has the library turn that base into buffers
// and releases them after each run. The other writes the vertices and indices itself, reading the
// same records through World's lists and vectors. Both report vertex bytes per second from the
// same vertex count and stride, so their rates compare directly.
constexpr int kLists = 2;
constexpr int kListVertices = 50000;
constexpr int kListIndices = 150000;
constexpr int kMeshVertices = kLists * kListVertices;
// Position 12, bone numbers 4, weights 16, three normal-map vectors 36, colours 8 and two
// coordinate sets 32 add up to 108 bytes.
constexpr int kStride = 108;  // four bones, normal map, two sets

// Owns the device, the window and all the model data. The frame, mesh and list records hold raw
// pointers into the vectors and into each other, so after Build the object must not be copied or
// moved and its vectors must not be resized.
struct World {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    int baseHandle = -1;
    std::vector<float> positions, normals;
    std::vector<uint8_t> meshVertices;
    std::vector<int32_t> numbers[kLists];
    std::vector<uint8_t> records[kLists];
    std::vector<uint16_t> indices[kLists];
    ModelFrameBase frame{};
    ModelMeshBase mesh{};
    ModelMaterialBase material{};
    ModelTriangleListBase lists[kLists]{};

    // Returns false as soon as the Direct3D object or the device cannot be made. In both cases
    // baseHandle is still -1, which is what the set-up benchmark tests.
    bool Open() {
        // RTLD_NODELETE keeps these libraries mapped even after a later dlclose. The results are
        // not looked at, so a library missing here does not stop the start.
        dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        SetLibraryHidden("d3d9.dll", false);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (d3d == nullptr) return false;
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D9ModelBuffersBench";
        RegisterClassExW(&c);
        window = CreateWindowExW(0, u"D3D9ModelBuffersBench", u"bench", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = 64, p.BackBufferHeight = 64;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        // The copy swap effect allows one back buffer and no more.
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &p, &device) != S_OK)
            return false;
        // The back end's device, with programmable shaders, and the model
        // system on it.
        D3D9.Device = device;
        // StartGraphicsSystem does not run in this benchmark, so the state that marks Direct3D 9
        // as the active back end is written by hand.
        GraphicsSystem.hardwareActive = 1;
        GraphicsSystem.shadersUsable = 1;
        GraphicsApiType = 1;
        InitializeModelHandles();
        InstallD3D9ModelSide();
        Build();
        return baseHandle != -1;
    }

    void Build() {
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-1, 1);
        positions.resize(3 * size_t(kMeshVertices));
        // Nine floats a vertex are three vectors. The plain loop writes the first one after the
        // other two.
        normals.resize(9 * size_t(kMeshVertices));
        for (float& f : positions) f = value(random);
        for (float& f : normals) f = value(random);
        meshVertices.resize(36 * size_t(kMeshVertices));
        for (int v = 0; v < kMeshVertices; ++v) {
            // A mesh record is 36 bytes: the vertex number twice, eight colour bytes at 8, four
            // bytes left at zero, and two coordinate pairs at 20 and 28.
            uint8_t* r = meshVertices.data() + 36 * size_t(v);
            std::memcpy(r, &v, 4);
            std::memcpy(r + 4, &v, 4);
            for (int k = 8; k < 16; ++k) r[k] = uint8_t(random());
            const float sets[4] = {value(random), value(random), value(random), value(random)};
            std::memcpy(r + 20, sets, 16);
        }
        material.normalMapLayerCount = 1;
        mesh.material = &material;
        mesh.vertexCount = kMeshVertices;
        mesh.vertexStride = 36;
        mesh.vertices = meshVertices.data();
        mesh.textureSetCount = 2;
        mesh.triangleListCount = kLists;
        mesh.triangleLists = lists;
        frame.meshCount = 1;
        frame.meshes = &mesh;
        frame.positions = positions.data();
        frame.positionStride = 12;
        frame.normals = normals.data();
        for (int l = 0; l < kLists; ++l) {
            ModelTriangleListBase& list = lists[l];
            list.vertexType = MODEL_VERTEX_SKIN4;
            list.vertexCount = kListVertices;
            list.mesh = &mesh;
            list.packCopies = 1;
            list.boneCount = 54;
            numbers[l].resize(kListVertices);
            records[l].resize(48 * size_t(kListVertices));
            for (int v = 0; v < kListVertices; ++v) {
                // The lists split the mesh vertices with no overlap: entry 2 of list 1 is mesh
                // vertex 50002.
                numbers[l][size_t(v)] = l * kListVertices + v;
                // A skin record is 48 bytes: four weights at 0 that sum to 1, the position at 16
                // and four bone numbers at 44. Bytes 28 to 43 stay zero.
                uint8_t* r = records[l].data() + 48 * size_t(v);
                const float weights[4] = {0.25f, 0.25f, 0.25f, 0.25f};
                std::memcpy(r, weights, 16);
                std::memcpy(r + 16, &positions[3 * size_t(numbers[l][size_t(v)])], 12);
                for (int k = 0; k < 4; ++k) r[44 + k] = uint8_t(random() % 54);
            }
            indices[l].resize(kListIndices);
            // Indices count within their own list, so the largest is 49999 and fits 16 bits.
            // Numbers across the whole mesh would reach 99999 and would not.
            for (int i = 0; i < kListIndices; ++i) indices[l][size_t(i)] = uint16_t(random() % kListVertices);
            list.meshVertexNumbers = numbers[l].data();
            list.vertexRecords = records[l].data();
            list.indices = indices[l].data();
            list.indexCount = kListIndices;
        }
        baseHandle = CreateHandle(HANDLEKIND_MODELBASE, 0, -1);
        ModelBase* base = GetModelBaseEntry(baseHandle);
        if (base == nullptr) return;
        base->referenceCount = 1;
        base->frameCount = 1;
        base->frames = &frame;
        base->meshCount = 1;
        base->meshes = &mesh;
        base->triangleListCount = kLists;
        base->triangleLists = lists;
    }

    ~World() {
        // The order matters: the buffers go while their device still exists, the global device
        // pointer is cleared before the device is released so that it does not dangle, and the
        // window outlives the device that was made on it.
        if (baseHandle != -1) ReleaseModelBaseVertexBuffersOnBackEnd(baseHandle);
        TerminateModelSystem();
        D3D9.Device = nullptr;
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
    }
};

World& TheWorld() {
    static World world;
    // A second static makes Open run once, even when it fails. Its result is dropped because the
    // benchmarks look at baseHandle or device instead.
    static const bool open = world.Open();
    (void)open;
    return world;
}

void BM_D3D9ModelBufferSetUp(benchmark::State& state) {
    World& w = TheWorld();
    if (w.baseHandle == -1) {
        state.SkipWithError("no Direct3D 9 stand-in device");
        return;
    }
    for (auto _ : state) {
        if (SetupModelBaseVertexBuffersOnBackEnd(w.baseHandle, 1, 0) != 0) {
            state.SkipWithError("set-up failed");
            break;
        }
        state.PauseTiming();
        // Releasing after each pass makes the next one build its buffers anew.
        ReleaseModelBaseVertexBuffersOnBackEnd(w.baseHandle);
        state.ResumeTiming();
    }
    // This is 10,800,000 bytes a pass. The 600,000 index bytes are written too but not counted,
    // here or in the peer.
    state.SetBytesProcessed(int64_t(state.iterations()) * kMeshVertices * kStride);
}
BENCHMARK(BM_D3D9ModelBufferSetUp)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same layout with no checks, from the same records, into locked
// stand-in buffers of the same sizes.
void BM_D3D9ModelBufferPlainLoopPeer(benchmark::State& state) {
    World& w = TheWorld();
    if (w.device == nullptr) {
        state.SkipWithError("no Direct3D 9 stand-in device");
        return;
    }
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    w.device->CreateVertexBuffer(UINT(kMeshVertices * kStride), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vertices,
                                 nullptr);
    w.device->CreateIndexBuffer(UINT(kLists * kListIndices * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                &indices, nullptr);
    for (auto _ : state) {
        void* vb = nullptr;
        void* ib = nullptr;
        // Zero offset and zero size lock the whole buffer.
        vertices->Lock(0, 0, &vb, 0);
        indices->Lock(0, 0, &ib, 0);
        auto* out = static_cast<uint8_t*>(vb);
        auto* index = static_cast<uint16_t*>(ib);
        for (int l = 0; l < kLists; ++l) {
            const ModelTriangleListBase& list = w.lists[l];
            // The output pointer runs on from list to list, so list 1 starts at byte 5,400,000.
            for (int v = 0; v < kListVertices; ++v, out += kStride) {
                const uint8_t* r = list.vertexRecords + 48 * size_t(v);
                const uint8_t* m = w.meshVertices.data() + 36 * size_t(list.meshVertexNumbers[v]);
                const float* n = w.normals.data() + 9 * size_t(v + l * kListVertices);
                std::memcpy(out, r + 16, 12);
                // Bone numbers are stored times three. The largest, 53, becomes 159 and still fits
                // a byte.
                for (int k = 0; k < 4; ++k) out[12 + k] = uint8_t(r[44 + k] * 3);
                std::memcpy(out + 16, r, 16);
                std::memcpy(out + 32, n + 3, 24);
                std::memcpy(out + 56, n, 12);
                std::memcpy(out + 68, m + 8, 8);
                // Each set is four floats, and the copies below replace just the first two. A set
                // thus ends up as u, v, 1, 1.
                const float sets[8] = {0, 0, 1, 1, 0, 0, 1, 1};
                std::memcpy(out + 76, sets, 32);
                std::memcpy(out + 76, m + 20, 8);
                std::memcpy(out + 92, m + 28, 8);
            }
            std::memcpy(index, list.indices, size_t(kListIndices) * 2);
            index += kListIndices;
        }
        vertices->Unlock();
        indices->Unlock();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kMeshVertices * kStride);
    vertices->Release();
    indices->Release();
}
BENCHMARK(BM_D3D9ModelBufferPlainLoopPeer)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
