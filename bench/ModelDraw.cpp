// The pending-model draw of a model with 200 frames and 1,000 meshes, half of
// them translucent, on a model side that does nothing, against a plain loop
// that visits the same frames and meshes and fills the same three lists; and
// the flush with nothing pending against an empty call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxModelRecords.h"

namespace {

using namespace VoDov;

constexpr int kFrames = 200;
constexpr int kMeshesPerFrame = 5;
constexpr int kMeshes = kFrames * kMeshesPerFrame;

// Owns the arrays that the library's model records point into. The vectors get their full size
// here and must not be resized later, since raw pointers to their elements are stored across the
// records.
struct BenchModel {
    int baseHandle = -1, modelHandle = -1;
    std::vector<ModelFrameBase> frameBases = std::vector<ModelFrameBase>(kFrames);
    std::vector<ModelMeshBase> meshBases = std::vector<ModelMeshBase>(kMeshes);
    std::vector<ModelMaterialBase> materialBases = std::vector<ModelMaterialBase>(1);
    std::vector<ModelFrame> frames = std::vector<ModelFrame>(kFrames);
    std::vector<ModelMesh> meshes = std::vector<ModelMesh>(kMeshes);
    std::vector<ModelMaterial> materials = std::vector<ModelMaterial>(2);
    // Comes to 1232 / 32 + 1 = 39 words. TheModel hands out bits 1 to 1200, the last of them in
    // word 37, so one word is left over at the end.
    std::vector<uint32_t> bits = std::vector<uint32_t>((1 + kFrames + kMeshes + 31) / 32 + 1);
    std::vector<ModelChangeBitsBase> bitBases = std::vector<ModelChangeBitsBase>(kFrames + kMeshes);
    Model* model = nullptr;
};

// Built at the first call and shared by the benchmarks from then on. It is not freed, so the
// library's records keep valid pointers until the process ends.
BenchModel& TheModel() {
    static BenchModel* made = [] {
        auto* b = new BenchModel;
        // The flag is 1 only while the model handles are initialised, and is back at 0 before the
        // model is filled in and first drawn.
        GraphicsSystem.hardwareActive = 1;
        InitializeModelHandles();
        GraphicsSystem.hardwareActive = 0;
        b->baseHandle = CreateHandle(HANDLEKIND_MODELBASE, 0, -1);
        b->modelHandle = CreateHandle(HANDLEKIND_MODEL, 0, -1);
        auto* base = reinterpret_cast<ModelBase*>(LookupHandle(b->baseHandle));
        auto* model = reinterpret_cast<Model*>(LookupHandle(b->modelHandle));
        b->model = model;
        base->referenceCount = 2;
        base->frameCount = kFrames;
        base->frames = b->frameBases.data();
        base->meshCount = kMeshes;
        base->meshes = b->meshBases.data();
        base->materialCount = 1;
        base->materials = b->materialBases.data();
        model->base = base;
        model->baseHandle = b->baseHandle;
        model->frames = b->frames.data();
        model->meshes = b->meshes.data();
        model->changeBits = b->bits.data();
        // Counted in bytes, not words: 39 * 4 = 156.
        model->changeBitsSize = static_cast<int32_t>(b->bits.size() * 4);
        model->visible = 1;
        model->opacity = 1.0f;
        // Both materials are fully opaque in their diffuse alpha and have the same blend
        // parameter, so the blend mode alone tells them apart.
        for (int m = 0; m < 2; ++m) {
            b->materials[m].base = &b->materialBases[0];
            b->materials[m].diffuse[3] = 1.0f;
            b->materials[m].blendMode = m == 0 ? 1 : 0;  // material 1 is translucent
            b->materials[m].blendParam = 255;
        }
        int bit = 1;
        // Gives each node the next free bit, while index only picks its entry in bitBases. A
        // frame's bit is followed by those of its five meshes, so frame f has bit 1 + 6f. Frame 10
        // has bit 61, which is word 1, mask 1 << 29; its third mesh has bit 64, which is word 2,
        // mask 1.
        auto node = [&](int index) {
            ModelChangeBitsBase& cb = b->bitBases[static_cast<size_t>(index)];
            cb = {nullptr, 0, 1u << (bit % 32)};
            ModelChangeBits bits = {&cb, &b->bits[static_cast<size_t>(bit / 32)]};
            ++bit;
            return bits;
        };
        for (int f = 0; f < kFrames; ++f) {
            ModelFrameBase& fb = b->frameBases[f];
            fb.meshCount = kMeshesPerFrame;
            fb.meshes = &b->meshBases[static_cast<size_t>(f * kMeshesPerFrame)];
            fb.noCulling = 1;
            ModelFrame& frame = b->frames[f];
            frame.model = model;
            frame.base = &fb;
            frame.firstMesh = &b->meshes[static_cast<size_t>(f * kMeshesPerFrame)];
            // All frames form one flat chain of siblings, ended by null at the last one.
            frame.nextSibling = f + 1 < kFrames ? &b->frames[static_cast<size_t>(f + 1)] : nullptr;
            frame.values.visible = 1;
            frame.values.opacity = 1.0f;
            frame.drawMaterialBits = node(f);
            // The frame's two change marks share one bit, so setting or clearing either does the
            // same to the other.
            frame.transformBits = frame.drawMaterialBits;
            for (int i = 0; i < kMeshesPerFrame; ++i) {
                const int m = f * kMeshesPerFrame + i;
                ModelMesh& mesh = b->meshes[static_cast<size_t>(m)];
                mesh.frame = &frame;
                mesh.base = &b->meshBases[static_cast<size_t>(m)];
                // Hits meshes 3, 7, 11 and so on. These are all odd and so have the translucent
                // material, which gives 500 opaque, 250 translucent and 250 late translucent
                // meshes.
                mesh.base->lateTranslucent = static_cast<uint8_t>(m % 4 == 3);
                mesh.material = &b->materials[static_cast<size_t>(m % 2)];
                mesh.blendMode = mesh.blendParam = -1;
                mesh.values.visible = 1;
                mesh.values.opacity = 1.0f;
                mesh.changeBits = node(kFrames + m);
            }
        }
        // Marks every value as out of date, so that the flush below works all of them out.
        // BM_PlainLoopSameLists depends on that having happened, as it skips any frame or mesh
        // whose bit is still set.
        for (uint32_t& w : b->bits) w = ~0u;
        PendingModelDraw = model;
        FlushPendingModelData();  // the first draw works out every value
        return b;
    }();
    return *made;
}

void BM_DrawPendingModel(benchmark::State& state) {
    BenchModel& b = TheModel();
    for (auto _ : state) {
        // Set again in each round, so that every timed flush has a model to draw whatever the one
        // before left here.
        PendingModelDraw = b.model;
        benchmark::DoNotOptimize(FlushPendingModelData());
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_DrawPendingModel);

// Kept out of line so that the plain loop pays for a real call per mesh.
__attribute__((noinline)) int DrawNothing(ModelMesh* mesh, int list) {
    benchmark::DoNotOptimize(mesh);
    return list;
}

void BM_PlainLoopSameLists(benchmark::State& state) {
    BenchModel& b = TheModel();
    // One block in three parts, each with room for all 1,000 meshes, so no split between the lists
    // can overflow its part.
    std::vector<ModelMesh*> lists(3 * kMeshes);
    // The pointer is volatile, so it is read again for each call and the compiler cannot tell
    // which function it will reach.
    int (*volatile draw)(ModelMesh*, int) = &DrawNothing;
    for (auto _ : state) {
        ModelMesh** opaque = lists.data();
        ModelMesh** translucent = opaque + kMeshes;
        ModelMesh** late = opaque + 2 * kMeshes;
        int o = 0, t = 0, l = 0;
        for (ModelFrame& frame : b.frames) {
            // Relies on the flags and visibilities that the first flush in TheModel worked out;
            // the loop reads them and does not update them.
            if (frame.base->meshCount == 0 || IsModelChangeBitSet(frame.drawMaterialBits)) continue;
            if (!frame.values.drawVisible) continue;
            for (int i = 0; i < frame.base->meshCount; ++i) {
                ModelMesh* mesh = &frame.firstMesh[i];
                if (IsModelChangeBitSet(mesh->changeBits) || !mesh->values.drawVisible) continue;
                // Of the first four meshes, 0 and 2 go to the opaque list, 1 to the translucent
                // and 3 to the late one.
                if (!mesh->translucent) opaque[o++] = mesh;
                else if (!mesh->base->lateTranslucent) translucent[t++] = mesh;
                else late[l++] = mesh;
            }
        }
        // Drawing waits until all frames are sorted, so that every opaque mesh comes before the
        // first translucent one, and the late ones come last.
        for (int i = 0; i < o; ++i) draw(opaque[i], -1);
        for (int i = 0; i < t; ++i) draw(translucent[i], -1);
        for (int i = 0; i < l; ++i) draw(late[i], -1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMeshes);
}
BENCHMARK(BM_PlainLoopSameLists);

void BM_FlushNothingPending(benchmark::State& state) {
    // Called for its set-up only, so that this benchmark also runs with the model system
    // initialised when it is run alone.
    TheModel();
    PendingModelDraw = nullptr;
    for (auto _ : state) benchmark::DoNotOptimize(FlushPendingModelData());
}
BENCHMARK(BM_FlushNothingPending);

__attribute__((noinline)) int EmptyCall() {
    // Gives the function a side effect; without it the compiler could see that the result is
    // constant and drop the calls, even though they are not inlined.
    benchmark::ClobberMemory();
    return 0;
}

void BM_EmptyCall(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(EmptyCall());
}
BENCHMARK(BM_EmptyCall);

}  // namespace
