// The Direct3D 11 mesh draw on the stand-in (llvmpipe, offscreen): a lit
// model of 1000 triangles drawn 1,000 times as one pack draw against 1,000
// single model draws, and the model shader choice with every shader made
// against a plain table lookup of the same entries. Run with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "BenchScreen.h"
#include "ModelScene.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"

namespace {

using namespace VoDov;
using namespace ModelScene;

constexpr int kCopies = 1000;
constexpr int kTriangles = 1000;

// A strip of 1000 small triangles (1002 vertices) in the middle of the screen.
ListSpec Strip() {
    ListSpec ls;
    ls.vertexCount = kTriangles + 2;
    ls.indices.clear();
    for (int i = 0; i < kTriangles; ++i) {
        const uint16_t a = uint16_t(i), b = uint16_t(i + 1), c = uint16_t(i + 2);
        ls.indices.insert(ls.indices.end(), {a, b, c});
    }
    for (int v = 0; v < ls.vertexCount; ++v) {
        const Vector3D p = ScreenToWorldPosition(200 + 240.0 * (v / 2) / (kTriangles / 2), 200 + 40.0 * (v % 2), 0.5);
        ls.positions.insert(ls.positions.end(), {float(p.x), float(p.y), float(p.z)});
    }
    return ls;
}

struct Session {
    bool ok = false;
    Session() {
        bench_screen::Prepare(true);
        ok = StartGraphicsSystem() == 0 && GraphicsApiType == 2 && InitializeModelHandles() == 0;
        if (ok) {
            SetDrawTargetScreen(-2);
            const CameraState camera = Camera;
            SetCameraLookAtD(&camera.position, &camera.target, &camera.up);
            NewDirectionalLight(0.0f, 0.0f, 1.0f);
            SetLightingEnabled(1);
        }
    }
    ~Session() {
        TerminateModelSystem();
        EndGraphicsSystem();
    }
};

void Material(Model* model) {
    ModelMaterial& m = *model->meshes[0].material;
    m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = m.diffuse[3] = 1.0f;
    m.blendParam = 255;
    m.sphereTexture = -1;
    model->meshes[0].values.drawOpacity = 1.0f;
}

void Draw(Model* model) {
    BeginModelDrawD3D11(model);
    DrawModelMeshD3D11(&model->meshes[0], -1);
    EndModelDrawD3D11();
}

void BM_SingleDraws(benchmark::State& state) {
    Session session;
    if (!session.ok) return state.SkipWithError("no Direct3D 11 start");
    SceneSpec spec;
    spec.meshes[0].vertexCount = kTriangles + 2;
    spec.meshes[0].lists[0] = Strip();
    Scene scene(spec);
    if (!scene.Make() || SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0) != 0)
        return state.SkipWithError("no model");
    Model* model = scene.ModelOf(0);
    Material(model);
    for (auto _ : state) {
        for (int k = 0; k < kCopies; ++k) {
            model->frames[0].localToWorld.m[0][3] = float(k % 10) * 0.01f;
            Draw(model);
        }
        benchmark::DoNotOptimize(GetDrawScreenPixel(1, 1));
    }
    state.SetItemsProcessed(state.iterations() * kCopies);
}

void BM_PackDraw(benchmark::State& state) {
    Session session;
    if (!session.ok) return state.SkipWithError("no Direct3D 11 start");
    SceneSpec spec;
    spec.packDraw = 1;
    spec.meshes[0].vertexCount = kTriangles + 2;
    spec.meshes[0].lists[0] = Strip();
    // The bone block holds 54 copies a batch (and 54 x 1002 vertices stay
    // within the 16-bit indices).
    spec.meshes[0].lists[0].packCopies = 54;
    Scene scene(spec);
    if (!scene.Make() || SetupModelBaseVertexBuffersOnBackEnd(scene.baseHandle, 1, 0) != 0)
        return state.SkipWithError("no model");
    Model* model = scene.ModelOf(0);
    Material(model);
    std::vector<Matrix3x4F> copies(kCopies);
    for (int k = 0; k < kCopies; ++k) {
        copies[size_t(k)] = {};
        for (int r = 0; r < 3; ++r) copies[size_t(k)].m[r][r] = 1.0f;
        copies[size_t(k)].m[0][3] = float(k % 10) * 0.01f;
    }
    scene.base->matricesPerCopy = 1;
    model->queuedCopyCount = kCopies;
    model->queuedCopyMatrices = copies.data();
    for (auto _ : state) {
        Draw(model);
        benchmark::DoNotOptimize(GetDrawScreenPixel(1, 1));
    }
    model->queuedCopyMatrices = nullptr;
    model->queuedCopyCount = 0;
    state.SetItemsProcessed(state.iterations() * kCopies);
}

// The shader choice: every pair made once, then the set-up per call against
// a lookup of the same two entries in a table.
void BM_ShaderSetup(benchmark::State& state) {
    Session session;
    if (!session.ok) return state.SkipWithError("no Direct3D 11 start");
    ModelMeshBase meshBase{};
    ModelMaterialBase materialBase{};
    ModelMaterial material{};
    ModelMesh mesh{};
    meshBase.material = &materialBase;
    material.diffuseLayerCount = 1;
    material.sphereTexture = -1;
    mesh.base = &meshBase;
    mesh.material = &material;
    for (int type = 0; type < 3; ++type) MV1_D3D11_ShaderSetup(&mesh, type, 0);
    int type = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MV1_D3D11_ShaderSetup(&mesh, type, 0));
        type = type == 2 ? 0 : type + 1;
    }
}

void BM_TableLookup(benchmark::State& state) {
    // The peer: the same two entries from a flat table by one index.
    std::vector<std::pair<int, int>> table(64);
    for (size_t i = 0; i < table.size(); ++i) table[i] = {int(i) * 3, int(i) * 5};
    volatile int index = 0;
    int type = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table[size_t(index + type)]);
        type = type == 2 ? 0 : type + 1;
    }
}

BENCHMARK(BM_SingleDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PackDraw)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ShaderSetup);
BENCHMARK(BM_TableLookup);

}  // namespace
