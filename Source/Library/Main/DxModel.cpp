/*
 * Keeps the device-independent half of the 3D model library: it registers model and model-base
 * records as handles, draws a queued model, and deletes what the records own. Calls for the
 * graphics device go through a table of functions chosen by GraphicsApiType, so the code here
 * names operations and the installed side carries them out. Setters elsewhere only need to mark
 * change bits; colour scales, opacity, visibility and translucency are worked out again when a
 * draw or a query finds the bits set. A queued model waits in PendingModelDraw, and buffer
 * rebuilds flush it before they touch the device. InitializeModelHandles has to run first, and
 * models must be deleted before the bases they share. The rest makes the small built-in textures
 * and converts or multiplies matrices.
 */
#include "Source/Library/Main/DxModel.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/DxMovie.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace VoDov {

// The -1 entries stand for textures that have not been made. GetModelRampTexture relies on that
// value to decide whether it must create one.
ModelSystemState ModelSystem = {0, nullptr, 0, {0, 0, 0}, -1, -1, -1, -1};
// Null when nothing is queued. The pointer is borrowed: the handle system owns the record.
Model* PendingModelDraw = nullptr;

namespace {

// ---- the model sides

ModelBackEndSide MakeIdleModelSide() {
    ModelBackEndSide side{};
#define VODOV_MODEL_SIDE_ZERO(name, parameters, arguments) side.name = ReturnsZeroFor(side.name);
    VODOV_MODEL_BACKEND_OPERATIONS(VODOV_MODEL_SIDE_ZERO)
#undef VODOV_MODEL_SIDE_ZERO
    return side;
}

const ModelBackEndSide idleModelSide = MakeIdleModelSide();
// Index = GraphicsApiType; the Direct3D model bodies are not in yet, so every
// type does nothing until a side is installed.
const ModelBackEndSide* modelSides[3] = {&idleModelSide, &idleModelSide, &idleModelSide};

// A type outside 0 to 2 gives null, which the dispatchers turn into a result of 0.
const ModelBackEndSide* ActiveModelSide() {
    if (GraphicsApiType < 0 || GraphicsApiType > 2) return nullptr;
    return modelSides[GraphicsApiType];
}

// ---- handles

bool KindRegistered(int kind) { return HandleKindTable[kind].registered != 0; }

// Turns a handle into its record, or null. The kind is stored in the handle's own bits, so a
// handle of another kind is refused before the lookup. With wait set, the main thread first lets a
// running load of the record finish; on other threads the record comes back while the load may
// still be going on.
HandleRecordHeader* CheckEntry(int handle, int kind, bool wait) {
    if (!KindRegistered(kind) || handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != kind)
        return nullptr;
    HandleRecordHeader* entry = LookupHandle(handle);
    if (entry == nullptr) return nullptr;
    if (wait && entry->asyncUseCount != 0 && entry->asyncRecordIndex >= 0 && IsMainThread()) {
        if (WaitASyncLoadOnMainThread(entry->asyncRecordIndex) < 0) return nullptr;
        // Looked up again because the entry may have been changed or removed while the wait ran;
        // the old pointer must not be used after it.
        entry = LookupHandle(handle);
    }
    return entry;
}

// The cast works because the record starts with its handle header; header must remain the first
// member of Model.
Model* CheckModel(int handle, bool wait) { return reinterpret_cast<Model*>(CheckEntry(handle, HANDLEKIND_MODEL, wait)); }

void InitModelEntry(HandleRecordHeader*) {}

// Takes the pointer by reference and leaves it null, so a second release of the same field does
// nothing. The deletion code below visits some fields twice and depends on this.
template <class T>
void FreeAndClear(T*& block) {
    if (block != nullptr) FREE_TAGGED(block);
    block = nullptr;
}

// ---- the draw-material update

struct DrawSource {
    uint8_t valid;
    const float* scales;
    float opacity;
    uint8_t visible;
};

// Combines a level's own settings with those it inherits. Scales and opacity multiply and
// visibility needs both sides: opacity 0.5 under a parent of 0.5 draws at 0.25, and a hidden
// parent hides everything below it.
void ApplyDrawRules(ModelDrawValues& target, const DrawSource& source) {
    if (source.valid) {
        for (int i = 0; i < 16; ++i)
            target.drawColourScales[i] =
                target.colourScalesSet ? source.scales[i] * target.colourScales[i] : source.scales[i];
        target.drawColourScalesValid = 1;
    } else if (target.colourScalesSet) {
        std::memcpy(target.drawColourScales, target.colourScales, sizeof(target.drawColourScales));
        target.drawColourScalesValid = 1;
    } else {
        // The array keeps its old numbers here, so readers have to test drawColourScalesValid
        // before they use it.
        target.drawColourScalesValid = 0;
    }
    target.drawOpacity = target.opacity * source.opacity;
    target.drawVisible = target.visible != 0 && source.visible != 0 ? 1 : 0;
}

DrawSource SourceOf(const ModelDrawValues& values) {
    return {values.drawColourScalesValid, values.drawColourScales, values.drawOpacity, values.drawVisible};
}

// Reads the parent's finished draw values, so a parent must be processed before its children. A
// root frame inherits from the model itself.
void ProcessFrame(ModelFrame* frame) {
    DrawSource source;
    if (frame->parent != nullptr) {
        source = SourceOf(frame->parent->values);
    } else {
        const Model* model = frame->model;
        source = {model->colourScalesSet, model->colourScales, model->opacity, model->visible};
    }
    ApplyDrawRules(frame->values, source);
    const DrawSource own = SourceOf(frame->values);
    for (int i = 0; i < frame->base->meshCount; ++i) {
        ModelMesh& mesh = frame->firstMesh[i];
        ApplyDrawRules(mesh.values, own);
        // Translucency depends on the opacity and scales just written, so the cached answer is
        // dropped and worked out at the next query.
        mesh.translucencyKnown = 0;
    }
}

struct WalkEntry {
    ModelFrame* frame;
    bool followSiblings;
};

// Depth first: a frame's subtree before its next sibling. The stack starts in
// place and moves to a larger tracked block when a frame tree is deeper.
void WalkFrames(ModelFrame* start, bool followSiblings) {
    constexpr int inPlace = 1024;
    WalkEntry local[inPlace];
    WalkEntry* stack = local;
    int capacity = inPlace;
    int depth = 0;
    stack[depth++] = {start, followSiblings};
    while (depth > 0) {
        WalkEntry& top = stack[depth - 1];
        // Copied out because the entry is overwritten by the sibling or popped, and the stack may
        // move, before the first child is read from the frame.
        ModelFrame* frame = top.frame;
        ProcessFrame(frame);
        // The sibling takes over this entry and the child is pushed above it, so the whole subtree
        // is finished first. Long rows of siblings thus cost no stack depth; only nesting does.
        if (top.followSiblings && frame->nextSibling != nullptr) top.frame = frame->nextSibling;
        else --depth;
        if (frame->firstChild != nullptr) {
            // Doubles the stack, 1024 entries to 2048 and so on. The in-place array is not tracked
            // memory and must not reach FREE_TAGGED. If the allocation fails, the walk ends early
            // and the block in use is still released below.
            if (depth == capacity) {
                const int grown = capacity * 2;
                auto* bigger = static_cast<WalkEntry*>(ALLOC_TAGGED(sizeof(WalkEntry) * static_cast<size_t>(grown)));
                if (bigger == nullptr) break;
                std::memcpy(bigger, stack, sizeof(WalkEntry) * static_cast<size_t>(depth));
                if (stack != local) FREE_TAGGED(stack);
                stack = bigger;
                capacity = grown;
            }
            stack[depth++] = {frame->firstChild, true};
        }
    }
    if (stack != local) FREE_TAGGED(stack);
}

// ---- translucency

bool FirstLayerHasAlpha(const Model* model, const ModelMaterial* material) {
    // Finds the image that really supplies the first layer, in order of precedence: a graph set by
    // the user, a loaded replacement, the base's alternative, then the base's own image. A texture
    // number out of range counts as having no alpha.
    const int number = material->firstLayerTexture;
    if (number < 0 || number >= model->base->textureCount) return false;
    const ModelTexture& texture = model->textures[number];
    if (texture.userGraphSet) return texture.userGraphHasAlpha != 0;
    if (texture.replacementLoaded) return texture.replacementHasAlpha != 0;
    const ModelTextureBase* base = texture.base;
    if (base->alternative) return base->alternativeHasAlpha != 0;
    return base->hasAlpha != 0;
}

// Returns 0 only if every test finds the mesh opaque. A mesh setting of -1 means that the
// material's value applies.
int ComputeTranslucent(const Model* model, const ModelMesh& mesh) {
    const ModelMaterial* material = mesh.material;
    const int blendMode = mesh.blendMode != -1 ? mesh.blendMode : material->blendMode;
    const int blendParam = mesh.blendParam != -1 ? mesh.blendParam : material->blendParam;
    if (blendMode != 1 || blendParam != 255) return 1;
    // With vertex colours in use, the material's alpha and the colour scales are left out of the
    // decision, and the vertex data alone answers for the diffuse colour.
    if (mesh.base->useVertexDiffuseColour) {
        if (mesh.base->vertexColoursNotOpaque) return 1;
    } else {
        // Written as a negated equality so that anything but exactly 1, NaN included, counts as
        // translucent.
        if (!(material->diffuse[3] == 1.0f)) return 1;
        if (mesh.values.drawColourScalesValid && !(mesh.values.drawColourScales[3] == 1.0f)) return 1;
    }
    if (!(mesh.values.drawOpacity == 1.0f)) return 1;
    if (material->diffuseLayerCount > 0 && FirstLayerHasAlpha(model, material)) return 1;
    return 0;
}

// ---- culling

void TransformCorner(Vector3F* out, const ModelFrame& frame, float x, float y, float z) {
    float* result[3] = {&out->x, &out->y, &out->z};
    if (MatrixDoublePrecision) {
        const Matrix3x4D& m = frame.localToWorldD;
        const double dx = x, dy = y, dz = z;
        for (int r = 0; r < 3; ++r) {
            // The double path rounds once, after the translation is added, so large offsets that
            // cancel keep their precision. The order of the sums affects the last bits of the
            // result, in both paths.
            double sum = m.m[r][1] * dy + m.m[r][0] * dx;
            sum = sum + m.m[r][2] * dz;
            sum = sum + m.m[r][3];
            *result[r] = ConvertDoubleToFloat(sum);
        }
    } else {
        const Matrix3x4F& m = frame.localToWorld;
        for (int r = 0; r < 3; ++r) {
            float sum = m.m[r][1] * y + m.m[r][0] * x;
            sum = sum + m.m[r][2] * z;
            sum = sum + m.m[r][3];
            *result[r] = sum;
        }
    }
}

// Transforms the eight corners of the frame's local box and asks for one verdict on them. Only a
// result of exactly 1 culls; any other answer keeps the frame.
bool FrameOutsideView(const ModelFrame& frame) {
    const float* lo = frame.base->boxMin;
    const float* hi = frame.base->boxMax;
    const float corners[8][3] = {{lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]},
                                 {lo[0], hi[1], lo[2]}, {lo[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]},
                                 {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]}};
    Vector3F points[8];
    for (int i = 0; i < 8; ++i) TransformCorner(&points[i], frame, corners[i][0], corners[i][1], corners[i][2]);
    return IsBoxOutsideView(points) == 1;
}

// Selection shared by the derived- and chained-block releases: the model
// (frame and mesh below 0), frame f, or mesh m of frame f or of the model.
struct BlockOwner {
    enum Kind { None, OfModel, OfFrame, OfMesh } kind;
    ModelFrame* frame;
    ModelMesh* mesh;
};

// The meaning of mesh depends on frame. Frame 2 with mesh 0 is the first mesh of frame 2, while
// frame -1 with mesh 5 is entry 5 of the model's whole mesh array. With mesh below 0, a frame
// number past the end selects nothing.
BlockOwner SelectBlockOwner(Model* model, int frame, int mesh) {
    const ModelBase* base = model->base;
    const bool frameInRange = frame >= 0 && frame < base->frameCount;
    if (mesh < 0) {
        if (frame < 0) return {BlockOwner::OfModel, nullptr, nullptr};
        if (!frameInRange) return {BlockOwner::None, nullptr, nullptr};
        return {BlockOwner::OfFrame, &model->frames[frame], nullptr};
    }
    if (frameInRange) {
        ModelFrame& f = model->frames[frame];
        if (mesh >= f.base->meshCount) return {BlockOwner::None, nullptr, nullptr};
        return {BlockOwner::OfMesh, nullptr, &f.firstMesh[mesh]};
    }
    if (mesh >= base->meshCount) return {BlockOwner::None, nullptr, nullptr};
    return {BlockOwner::OfMesh, nullptr, &model->meshes[mesh]};
}

// The owner's pointer is cleared first, then the sub-blocks go before the block that holds the
// head of their chain. Each next link is read before its node is freed.
void FreeChainedBlock(ModelChainedBlock*& block) {
    ModelChainedBlock* taken = block;
    block = nullptr;
    if (taken == nullptr) return;
    for (ModelChainSubBlock* sub = taken->chain.first; sub != nullptr;) {
        ModelChainSubBlock* next = sub->next;
        FREE_TAGGED(sub);
        sub = next;
    }
    FREE_TAGGED(taken);
}

// The pending-model flush as the device-buffer steps run it inline.
void FlushPendingModelInline() {
    if (PendingModelDraw != nullptr) FlushPendingModelData();
}

// ---- built-in textures

// Run-length coded true-colour images with the new-style footer; made once
// into these arrays.
constexpr int TgaHeaderSize = 18;

// Appends bytes without a bounds check, so the destination must have the exact size worked out
// beforehand. An 18-byte header and a 26-byte footer surround the runs.
struct TgaBuilder {
    uint8_t* out;
    int size = 0;
    void Byte(uint8_t b) { out[size++] = b; }
    // Width and height are stored low byte first: 256 becomes 0, 1. In the descriptor the low four
    // bits count the alpha bits and 0x20 puts the first row at the top.
    void Header(int width, int height, int bits, int descriptor) {
        const uint8_t h[TgaHeaderSize] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          static_cast<uint8_t>(width & 0xFF), static_cast<uint8_t>(width >> 8),
                                          static_cast<uint8_t>(height & 0xFF), static_cast<uint8_t>(height >> 8),
                                          static_cast<uint8_t>(bits), static_cast<uint8_t>(descriptor)};
        for (uint8_t b : h) Byte(b);
    }
    // The top bit of the packet byte marks a run and the low seven bits hold count - 1, so count
    // must lie within 1 to 128. A run of 64 writes 0xBF, then the pixel once, lowest byte first.
    void Run(int count, uint32_t pixel, int bytes) {
        Byte(static_cast<uint8_t>(0x80 | (count - 1)));
        for (int i = 0; i < bytes; ++i) Byte(static_cast<uint8_t>(pixel >> (8 * i)));
    }
    void Footer() {
        // These eight bytes are the two offsets to optional areas of the format; zero says that
        // neither is present.
        for (int i = 0; i < 8; ++i) Byte(0);
        for (const char* s = "TRUEVISION-XFILE."; *s != 0; ++s) Byte(static_cast<uint8_t>(*s));
        Byte(0);
    }
};

// The array sizes follow from the runs: white is 18 + 8 * 5 + 26 = 84 bytes, black 18 + 8 * 4 + 26
// = 76, ramp 18 + 8 * 4 * 4 + 26 = 172. A change to a picture's size, depth or number of runs must
// change its array as well.
struct BuiltInImages {
    uint8_t white[84];
    uint8_t black[76];
    uint8_t ramp[172];
    BuiltInImages() {
        TgaBuilder w{white};
        w.Header(8, 8, 32, 8 | 0x20);
        for (int row = 0; row < 8; ++row) w.Run(8, 0xFFFFFFFFu, 4);
        w.Footer();
        TgaBuilder b{black};
        b.Header(8, 8, 24, 0x20);
        for (int row = 0; row < 8; ++row) b.Run(8, 0x000000u, 3);
        b.Footer();
        TgaBuilder r{ramp};
        r.Header(256, 8, 24, 0x20);
        // Four bands of 64 pixels fill the 256-pixel row with the grey levels 0, 85, 170 and 255.
        for (int row = 0; row < 8; ++row)
            for (uint32_t level : {0x000000u, 0x555555u, 0xAAAAAAu, 0xFFFFFFu}) r.Run(64, level, 3);
        r.Footer();
    }
};

// Built at the first call and kept until the program ends, so pointers into the arrays may be
// handed out.
const BuiltInImages& Images() {
    static const BuiltInImages images;
    return images;
}

void InitBuiltInParams(GraphLoadParams* params) {
    InitModelGraphParams(params);
    InitGraphParamsExplicit(&params->createParams, 32, 1, 0);
}

// Registers the handle variable as the graph's lost flag and has the graph
// deleted, not restored, on a device loss.
int KeepBuiltIn(int* variable, int graph) {
    *variable = graph;
    // A failed creation stores -1 in the variable, the same as never made, so a later request for
    // a ramp tries again.
    if (graph == -1) return -1;
    // The address is handed over, not the value, so the variable has to live as long as the graph.
    // The callers here pass fields of the global ModelSystem.
    SetHandleLostFlagAddress(graph, variable);
    SetGraphDeleteOnDeviceLost(graph, 1);
    return graph;
}

}  // namespace

// ---- sides

void SetModelBackEndSide(int type, const ModelBackEndSide* side) {
    // A null side puts the idle one back, so the table holds no null pointers. The side itself is
    // not copied and must stay alive while it is installed.
    if (type >= 0 && type <= 2) modelSides[type] = side != nullptr ? side : &idleModelSide;
}

// Generates one forwarding function for each listed operation. A result of 0 may come from the
// side or from an API type out of range, so it does not prove that any device work was done.
#define VODOV_MODEL_DISPATCHER(name, parameters, arguments)                                                            \
    int name parameters {                                                                                              \
        if (const ModelBackEndSide* side = ActiveModelSide()) return side->name arguments;                            \
        return 0;                                                                                                      \
    }
VODOV_MODEL_BACKEND_OPERATIONS(VODOV_MODEL_DISPATCHER)
#undef VODOV_MODEL_DISPATCHER

ModelBase* GetModelBaseEntry(int handle) {
    return reinterpret_cast<ModelBase*>(CheckEntry(handle, HANDLEKIND_MODELBASE, true));
}

Model* GetModelEntry(int handle) { return CheckModel(handle, true); }
// For callers that must not block: the record may still be loading when it is returned.
Model* GetModelEntryNoWait(int handle) { return CheckModel(handle, false); }

// ---- start and end

int InitializeModelHandles() {
    // Returns 0 here as well, so success does not mean that models are available. Without active
    // hardware started stays 0 and later calls such as DrawPendingModel answer -1.
    if (ModelSystem.started || !GraphicsSystem.hardwareActive) return 0;
    RegisterHandleType(HANDLEKIND_MODELBASE, sizeof(ModelBase), 32768, &InitModelEntry, &DeleteModelBaseRecord,
                       u"ModelBase");
    RegisterHandleType(HANDLEKIND_MODEL, sizeof(Model), 32768, &InitModelEntry, &DeleteModelRecord, u"Model");
    ModelSystem.whiteTexture = -1;
    ModelSystem.steppedRamp = -1;
    ModelSystem.smoothRamp = -1;
    ModelSystem.started = 1;
    return 0;
}

// The order matters. Deleting a model reads its base and gives up its reference, so models go
// first. Both deletions call the back end, so that ends after them, and started is cleared last
// because DetachModelAnimation refuses to work without it.
int TerminateModelSystem() {
    if (!ModelSystem.started) return 0;
    DeleteHandlesOfType(HANDLEKIND_MODEL, nullptr);
    DeleteHandlesOfType(HANDLEKIND_MODELBASE, nullptr);
    FreeAndClear(ModelSystem.sortScratch);
    ModelSystem.sortCapacity = 0;
    TerminateModelSystemOnBackEnd();
    UnregisterHandleType(HANDLEKIND_MODEL);
    UnregisterHandleType(HANDLEKIND_MODELBASE);
    ModelSystem.started = 0;
    return 0;
}

int DeleteAllModelHandles() { return DeleteHandlesOfType(HANDLEKIND_MODEL, nullptr); }
int DeleteAllModelBaseHandles() { return DeleteHandlesOfType(HANDLEKIND_MODELBASE, nullptr); }

// ---- the pending draw

int FlushPendingModelData() {
    Model* model = PendingModelDraw;
    if (model == nullptr) return 0;
    // Cleared before the draw, so a flush reached from inside the draw finds nothing pending and
    // returns.
    PendingModelDraw = nullptr;
    return DrawPendingModel(model);
}

// Sorts the visible meshes of one model into lists and hands them to the back end. The result is
// -1 if the system is not started or the lists cannot be allocated, in which case nothing is
// drawn.
int DrawPendingModel(Model* model) {
    if (!ModelSystem.started) return -1;
    ModelBase* base = model->base;

    // User graphs that show a movie are updated before any mesh is drawn with them. A movie number
    // of -1 means that the image has none.
    for (int t = 0; t < base->textureCount; ++t) {
        const ModelTexture& texture = model->textures[t];
        if (!texture.userGraphSet) continue;
        const GraphHandleData* graph = GetGraphEntry(texture.userGraph);
        if (graph != nullptr && graph->image != nullptr && graph->image->movie != -1) UpdateMovie(graph->image->movie, 0);
    }

    const int n = base->meshCount;
    // One block holds three lists of n pointers and is kept between draws, growing only when a
    // model has more meshes than any before. Capacity counts meshes, not pointers: 10 meshes need
    // room for 30.
    if (ModelSystem.sortCapacity < n) {
        FreeAndClear(ModelSystem.sortScratch);
        // Set to 0 before the allocation, so that after a failure the capacity still matches the
        // null pointer.
        ModelSystem.sortCapacity = 0;
        auto* scratch = static_cast<ModelMesh**>(ALLOC_TAGGED(sizeof(ModelMesh*) * 3 * static_cast<size_t>(n)));
        if (scratch == nullptr) return -1;
        ModelSystem.sortScratch = scratch;
        ModelSystem.sortCapacity = n;
    }
    ModelMesh** opaque = ModelSystem.sortScratch;
    // The scratch block can be null here only when the model has no meshes and none was ever
    // allocated; the test avoids arithmetic on a null pointer. The lists are spaced by this
    // model's n, so with 10 meshes they start at 0, 10 and 20.
    ModelMesh** translucent = opaque != nullptr ? opaque + n : nullptr;
    ModelMesh** late = opaque != nullptr ? opaque + 2 * n : nullptr;
    int opaqueCount = 0, translucentCount = 0, lateCount = 0;

    if (base->shapeCount != 0) UpdateModelShapesOnBackEnd(model->header.handle);
    // Read before the back end begins and put back after it ends, so a change made during the draw
    // does not carry over to later drawing.
    GetAddedDrawColor(&ModelSystem.savedAddedColour[0], &ModelSystem.savedAddedColour[1],
                      &ModelSystem.savedAddedColour[2]);
    BeginModelDrawOnBackEnd(model);

    // Decided once for the whole model. With either condition set, frames outside the view are
    // still submitted.
    const bool mayCull = !base->packDraw && !ShadowMapIsDrawTarget;
    for (int f = 0; f < base->frameCount; ++f) {
        ModelFrame& frame = model->frames[f];
        if (frame.base->meshCount == 0) continue;
        // Must come before the visibility test, since drawVisible is stale while the bit is set.
        // The frame is also brought up to date before its meshes, which inherit from it.
        if (IsModelChangeBitSet(frame.drawMaterialBits)) UpdateModelDrawMaterial(&frame, nullptr);
        if (!frame.values.drawVisible) continue;
        // Tested after visibility, so hidden frames do not cost eight corner transforms.
        if (mayCull && !frame.base->noCulling && FrameOutsideView(frame)) continue;
        for (int i = 0; i < frame.base->meshCount; ++i) {
            ModelMesh* mesh = &frame.firstMesh[i];
            if (IsModelChangeBitSet(mesh->changeBits)) UpdateModelDrawMaterial(nullptr, mesh);
            if (!mesh->values.drawVisible) continue;
            // In material order each mesh goes into the first list, whether translucent or not,
            // and the other two stay empty. This is an insertion sort by material index: into 1,
            // 3, 3 a new 2 goes to position 1, while a new 3 goes to the end, so equal materials
            // keep their frame order.
            if (base->materialOrder) {
                const auto number = mesh->material->base - base->materials;
                int at = opaqueCount;
                while (at > 0 && opaque[at - 1]->material->base - base->materials > number) --at;
                // The ranges overlap, so this has to be memmove. With the new mesh at the end the
                // length is 0.
                std::memmove(opaque + at + 1, opaque + at, sizeof(ModelMesh*) * static_cast<size_t>(opaqueCount - at));
                opaque[at] = mesh;
                ++opaqueCount;
                continue;
            }
            if (!mesh->translucencyKnown)
                GetModelMeshTranslucency(model->header.handle, static_cast<int>(mesh - model->meshes));
            if (!mesh->translucent) opaque[opaqueCount++] = mesh;
            else if (!mesh->base->lateTranslucent) translucent[translucentCount++] = mesh;
            else late[lateCount++] = mesh;
        }
    }

    // Opaque meshes go first so that the translucent ones blend over them, and the late ones
    // follow last. Within a list the meshes keep the order in which they were collected; there is
    // no sorting by depth.
    for (int i = 0; i < opaqueCount; ++i) DrawModelMeshOnBackEnd(opaque[i], -1);
    for (int i = 0; i < translucentCount; ++i) DrawModelMeshOnBackEnd(translucent[i], -1);
    for (int i = 0; i < lateCount; ++i) DrawModelMeshOnBackEnd(late[i], -1);
    EndModelDrawOnBackEnd();
    SetAddedDrawColor(ModelSystem.savedAddedColour[0], ModelSystem.savedAddedColour[1],
                      ModelSystem.savedAddedColour[2]);
    // Reached only after a full draw; the early returns with -1 leave the count untouched.
    model->queuedCopyCount = 0;
    return 0;
}

// ---- change bits and draw materials

void SetModelChangeBits(const ModelChangeBits* bits) {
    // A set check bit is taken to mean that the remaining fill bits are set too, which makes
    // repeated marking cheap. Code that clears bits has to respect this, or a later change would
    // be lost here.
    if ((*bits->word & bits->base->checkBit) != 0) return;
    if (bits->base->fillWords == nullptr) {
        *bits->word |= bits->base->checkBit;
        return;
    }
    // The mask may span several words, so one call can mark everything that depends on the changed
    // item.
    for (int i = 0; i < bits->base->fillWordCount; ++i) bits->word[i] |= bits->base->fillWords[i];
}

// Undoes the whole mask, not just the check bit, so the caller must bring everything covered by it
// up to date.
void ClearModelChangeBits(const ModelChangeBits* bits) {
    if (bits->base->fillWords == nullptr) {
        *bits->word &= ~bits->base->checkBit;
        return;
    }
    for (int i = 0; i < bits->base->fillWordCount; ++i) bits->word[i] &= ~bits->base->fillWords[i];
}

// Brings the draw values of a frame, or of a mesh with its frame, up to date. A stale frame is
// handled through its subtree, which includes its meshes; if only the mesh is stale, only the mesh
// is redone. With frame null, the mesh's own frame is used.
void UpdateModelDrawMaterial(ModelFrame* frame, ModelMesh* mesh) {
    if (frame == nullptr) {
        if (mesh == nullptr) return;
        frame = mesh->frame;
    }
    Model* model = frame->model;
    if (IsModelChangeBitSet(frame->drawMaterialBits)) {
        // Bit 0 of the first word stands for the whole model: all words are cleared together and
        // every root frame is walked.
        if ((model->changeBits[0] & 1u) != 0) {
            std::memset(model->changeBits, 0, static_cast<size_t>(model->changeBitsSize));
            WalkFrames(&model->frames[0], true);
            return;
        }
        // Climbs to the highest stale ancestor in an unbroken line. If A holds B and B holds C,
        // and all three are stale, a request for C starts at A; starting at C would read B's
        // outdated values. The first parent that is not stale supplies current ones.
        ModelFrame* top = frame;
        while (top->parent != nullptr && IsModelChangeBitSet(top->parent->drawMaterialBits)) top = top->parent;
        ClearModelChangeBits(&top->drawMaterialBits);
        WalkFrames(top, false);
        return;
    }
    if (mesh == nullptr) return;
    // The frame is known to be current at this point, so its values can be used as the source
    // directly.
    ApplyDrawRules(mesh->values, SourceOf(frame->values));
    *mesh->changeBits.word &= ~mesh->changeBits.base->checkBit;
    mesh->translucencyKnown = 0;
}

// Returns 1 or 0, or -1 for a bad handle or number. The answer is cached until the mesh's draw
// values are computed again.
int GetModelMeshTranslucency(int modelHandle, int meshNumber) {
    if (!ModelSystem.started) return -1;
    Model* model = CheckModel(modelHandle, true);
    if (model == nullptr || model->base == nullptr || meshNumber < 0 || meshNumber >= model->base->meshCount)
        return -1;
    ModelMesh& mesh = model->meshes[meshNumber];
    // Has to precede the cache test, because the update is what marks an outdated answer as
    // unknown.
    if (IsModelChangeBitSet(mesh.changeBits)) UpdateModelDrawMaterial(nullptr, &mesh);
    if (mesh.translucencyKnown) return mesh.translucent;
    mesh.translucent = static_cast<uint8_t>(ComputeTranslucent(model, mesh));
    mesh.translucencyKnown = 1;
    return mesh.translucent;
}

// ---- device loss and restore

int BuildModelVertexBuffers(int argument) {
    if (!KindRegistered(HANDLEKIND_MODELBASE)) return -1;
    // Queued vertices and the queued model may still refer to the present buffers, so both are
    // drawn before the buffers change.
    FlushPendingVertices(0);
    FlushPendingModelInline();
    const HandleTypeRecord& record = HandleKindTable[HANDLEKIND_MODELBASE];
    // The range includes highestUsed and may contain empty slots. The slot table is tested on each
    // turn because the calls in the loop work on handles.
    for (int slot = record.lowestUsed; slot <= record.highestUsed && record.slots != nullptr; ++slot) {
        if (HandleRecordHeader* entry = record.slots[slot])
            SetupModelBaseVertexBuffersOnBackEnd(entry->handle, 1, argument);
    }
    return 0;
}

int DropModelVertexBuffers() {
    FlushPendingVertices(0);
    FlushPendingModelInline();
    // Releasing a base's buffers also releases those of its models. The second pass then covers
    // the models that this did not reach, such as those whose base had nothing built.
    for (int kind : {HANDLEKIND_MODELBASE, HANDLEKIND_MODEL}) {
        if (!KindRegistered(kind)) continue;
        const HandleTypeRecord& record = HandleKindTable[kind];
        for (int slot = record.lowestUsed; slot <= record.highestUsed && record.slots != nullptr; ++slot) {
            HandleRecordHeader* entry = record.slots[slot];
            if (entry == nullptr) continue;
            // The number is taken before the wait, because the entry must not be read after it;
            // the release looks the handle up afresh.
            const int handle = entry->handle;
            WaitHandleASyncDone(handle);
            if (kind == HANDLEKIND_MODELBASE) ReleaseModelBaseVertexBuffersOnBackEnd(handle);
            else ReleaseModelVertexBuffersOnBackEnd(handle);
        }
    }
    return 0;
}

// Shared body for the back ends, which pass in their own way of releasing a device buffer. The
// nodes are tracked memory and are freed here. A base with nothing built returns 0, so calling
// twice does no harm.
int ReleaseModelBaseVertexBuffersWith(int baseHandle, ModelDeviceBufferRelease release) {
    ModelBase* base = GetModelBaseEntry(baseHandle);
    if (base == nullptr) return -1;
    if (!base->vertexBuffersBuilt) return 0;
    for (int list = 0; list < MODEL_VERTEX_BUFFER_LISTS; ++list) {
        for (ModelVertexBuffer* node = base->firstVertexBuffer[list]; node != nullptr;) {
            for (void*& buffer : node->buffers) {
                if (buffer != nullptr) release(buffer);
                buffer = nullptr;
            }
            ModelVertexBuffer* next = node->next;
            FREE_TAGGED(node);
            node = next;
        }
        base->firstVertexBuffer[list] = nullptr;
        base->lastVertexBuffer[list] = nullptr;
        base->vertexBufferNodeCount[list] = 0;
    }
    base->vertexBufferCount = 0;
    // The triangle lists pointed into the nodes just freed, so the links and offsets are reset
    // along with them.
    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        list.vertexBuffer = nullptr;
        list.baseVertex = 0;
        list.firstIndex = 0;
    }
    base->vertexBuffersBuilt = 0;
    // Models of this base hold device buffers of their own, so they are released too. Empty slots,
    // models still loading and models of other bases are passed over.
    if (KindRegistered(HANDLEKIND_MODEL)) {
        const HandleTypeRecord& record = HandleKindTable[HANDLEKIND_MODEL];
        for (int slot = record.lowestUsed; slot <= record.highestUsed && record.slots != nullptr; ++slot) {
            auto* model = reinterpret_cast<Model*>(record.slots[slot]);
            if (model == nullptr || model->header.asyncUseCount != 0 || model->base != base) continue;
            ReleaseModelVertexBuffersOnBackEnd(model->header.handle);
        }
    }
    return 0;
}

// Does not wait for a load. A model without a base or triangle lists has nothing to release and
// gives 0; -1 means that the handle is not valid.
int ReleaseModelVertexBuffersWith(int modelHandle, ModelDeviceBufferRelease release) {
    Model* model = CheckModel(modelHandle, false);
    if (model == nullptr) return -1;
    if (model->base == nullptr || model->triangleLists == nullptr) return 0;
    for (int i = 0; i < model->base->triangleListCount; ++i) {
        ModelTriangleList& list = model->triangleLists[i];
        FreeAndClear(list.systemMemory);
        if (list.deviceBuffer != nullptr) release(list.deviceBuffer);
        list.deviceBuffer = nullptr;
    }
    return 0;
}

// ---- deletion

int DeleteModelBaseRecord(HandleRecordHeader* entry) {
    auto* base = reinterpret_cast<ModelBase*>(entry);
    // While other holders remain, only the count drops and the result is 1. With a count of 2 the
    // first call returns 1 with everything intact, and the second releases the contents and
    // returns 0.
    if (--base->referenceCount > 0) return 1;
    // Device objects go first, while the handle still resolves and the triangle lists that refer
    // to them exist.
    ReleaseModelBaseVertexBuffersOnBackEnd(base->header.handle);
    TerminateModelBaseOnBackEnd(base);

    FreeAndClear(base->vertexBlock);
    // The views are only set to null: they are not blocks of their own to free.
    for (void*& view : base->vertexViews) view = nullptr;

    for (int i = 0; i < base->textureCount && base->textures != nullptr; ++i) {
        ModelTextureBase& texture = base->textures[i];
        // Ownership is flagged for each pair. An unflagged pair is left alone, since freeing it
        // here would release memory that this record does not own.
        if (texture.pairOwned[0]) {
            FreeAndClear(texture.pairs[0][0]);
            FreeAndClear(texture.pairs[0][1]);
        }
        DeleteGraphHandle(texture.graph);
        if (texture.pairOwned[2]) {
            FreeAndClear(texture.pairs[2][0]);
            FreeAndClear(texture.pairs[2][1]);
        }
        if (texture.pairOwned[1]) {
            FreeAndClear(texture.pairs[1][0]);
            FreeAndClear(texture.pairs[1][1]);
        }
        FreeAndClear(texture.singles[0]);
        FreeAndClear(texture.singles[1]);
    }
    if (base->texturesOwned) FreeAndClear(base->textures);

    for (int i = 0; i < base->shapeCount; ++i)
        if (base->shapes[i].blockOwned) FreeAndClear(base->shapes[i].block);
    for (int i = 0; i < base->frameCount; ++i)
        if (base->frames[i].blockOwned) FreeAndClear(base->frames[i].block);
    for (int i = 0; i < base->meshCount; ++i)
        if (base->meshes[i].blockOwned) FreeAndClear(base->meshes[i].block);

    for (int i = 0; i < base->triangleListCount; ++i) {
        ModelTriangleListBase& list = base->triangleLists[i];
        for (int b = 0; b < 2; ++b)
            if (list.blockOwned[b]) FreeAndClear(list.blocks[b]);
        ReleaseTriangleListBaseOnBackEnd(&list);
    }

    for (int i = 0; i < base->extraCount; ++i) {
        if (!base->extras[i].owned) continue;
        FreeAndClear(base->extras[i].blocks[0]);
        FreeAndClear(base->extras[i].blocks[1]);
    }

    for (ModelBlockChainLink* link = base->blockChain; link != nullptr;) {
        ModelBlockChainLink* next = link->next;
        FREE_TAGGED(link);
        link = next;
    }
    base->blockChain = nullptr;
    // Frames, meshes, shapes and triangle lists are not freed as arrays of their own above, so
    // this block goes last, after the final read of them.
    FreeAndClear(base->dataBlock);
    return 0;
}

int DeleteModelRecord(HandleRecordHeader* entry) {
    auto* model = reinterpret_cast<Model*>(entry);
    const int handle = model->header.handle;
    ModelBase* base = model->base;
    // A model that never received a base has no instance links, textures or animations to undo,
    // only its data block.
    if (base == nullptr) {
        FreeAndClear(model->dataBlock);
        return 0;
    }
    // Detaching comes before anything is freed, because it writes to the frames and to the slot
    // table.
    for (int s = 0; s < model->attachSlotCount; ++s) DetachModelAnimation(handle, s);
    ReleaseModelVertexBuffersOnBackEnd(handle);
    FreeAndClear(model->attachSlots);

    if (CheckModel(handle, false) != nullptr) {
        for (int i = 0; i < 4; ++i) {
            FreeAndClear(model->derived[i]);
            model->derivedBuilt[i] = 0;
        }
    }
    // Option pairs (0, 0), (1, 0), (0, 1), (1, 1).
    for (int f = 0; f < base->frameCount; ++f)
        for (int second = 0; second < 2; ++second)
            for (int first = 0; first < 2; ++first) ReleaseModelDerivedBlock(handle, f, first, second, -1);
    // A mesh has only two derived blocks, picked by the first option. The pass with second = 1
    // therefore meets the same two again, already null.
    for (int m = 0; m < base->meshCount; ++m)
        for (int second = 0; second < 2; ++second)
            for (int first = 0; first < 2; ++first) ReleaseModelDerivedBlock(handle, -1, first, second, m);

    FreeChainedBlock(model->chained);
    for (int f = 0; f < base->frameCount; ++f) ReleaseModelChainedBlock(handle, f, -1);
    for (int m = 0; m < base->meshCount; ++m) ReleaseModelChainedBlock(handle, -1, m);

    if (base->rigidBodyCount != 0) DestroyModelPhysics(model);

    for (int t = 0; t < base->textureCount && model->textures != nullptr; ++t) {
        ModelTexture& texture = model->textures[t];
        // Only replacements loaded for this model are deleted. A graph set by the user is not
        // touched here.
        if (!texture.replacementLoaded) continue;
        for (void*& block : texture.replacementBlocks) FreeAndClear(block);
        DeleteGraphHandle(texture.replacementGraph);
    }
    if (model->texturesOwned) FreeAndClear(model->textures);

    // Takes the model out of its base's instance list: the neighbours are joined, then the ends
    // are moved if the model was first or last. For a sole instance both ends become null.
    if (model->next != nullptr) model->next->previous = model->previous;
    if (model->previous != nullptr) model->previous->next = model->next;
    if (base->firstInstance == model) base->firstInstance = model->next;
    if (base->lastInstance == model) base->lastInstance = model->previous;
    --base->instanceCount;

    // Gives up the model's hold on the base, which may delete it. The base pointer must not be
    // used from here on, so the unlinking and all counts taken from the base come earlier.
    DestroyHandle(model->baseHandle);
    FreeAndClear(model->dataBlock);
    return 0;
}

// Empties one animation slot; the slot array itself keeps its size. An unused slot is not an
// error: the matrices are still marked for recalculation and the result is 0.
int DetachModelAnimation(int modelHandle, int slot) {
    if (!ModelSystem.started) return -1;
    Model* model = CheckModel(modelHandle, true);
    if (model == nullptr || slot < 0 || slot >= model->attachSlotCount) return -1;
    ModelAttachSlot& attach = model->attachSlots[slot];
    if (attach.inUse) {
        if (ModelAttachBlock* block = attach.block) {
            const int tracks = block->desc != nullptr ? block->desc->trackCount : 0;
            for (int t = 0; t < tracks; ++t) {
                ModelFrame* frame = block->tracks[t].frame;
                // A track may have no frame, in which case there is nothing to mark. The other
                // frames lose the pose this animation gave them and need new matrices.
                if (frame == nullptr) continue;
                frame->model->matricesCurrent = 0;
                SetModelChangeBits(&frame->transformBits);
            }
            FREE_TAGGED(block);
        }
        attach.block = nullptr;
        attach.inUse = 0;
        const int frames = model->base != nullptr ? model->base->frameCount : 0;
        if (model->frameSlotEntries != nullptr) {
            for (int f = 0; f < frames; ++f) {
                // The table holds one row per frame with a column per slot: with 4 slots, frame 2
                // and slot 1 are entry 2 * 4 + 1 = 9.
                ModelFrameSlotEntry& e = model->frameSlotEntries[f * model->attachSlotCount + slot];
                e.flag = 0;
                e.value = 0;
            }
        }
        // Animations can drive shapes as well, so the model and those of its frames that have
        // shapes are flagged for an update.
        model->shapesChanged = 1;
        for (int f = 0; f < frames; ++f)
            if (model->frames[f].base->shapeCount != 0) model->frames[f].shapeChanged = 1;
        --model->attachedAnimationCount;
    }
    model->matricesCurrent = 0;
    model->attachmentsCurrent = 0;
    return 0;
}

// Releases one derived block and clears its built flag. Any nonzero option counts as 1. Models and
// frames keep four blocks at 2 * first + second, so options (1, 0) select entry 2; a mesh keeps
// two, chosen by the first option alone. Releasing an absent block still returns 0.
int ReleaseModelDerivedBlock(int modelHandle, int frame, int firstOption, int secondOption, int mesh) {
    Model* model = CheckModel(modelHandle, true);
    if (model == nullptr || model->base == nullptr) return -1;
    const int a = firstOption != 0 ? 1 : 0;
    const int b = secondOption != 0 ? 1 : 0;
    const BlockOwner owner = SelectBlockOwner(model, frame, mesh);
    void** block = nullptr;
    uint8_t* built = nullptr;
    switch (owner.kind) {
    case BlockOwner::None: return -1;
    case BlockOwner::OfModel:
        block = &model->derived[2 * a + b];
        built = &model->derivedBuilt[2 * a + b];
        break;
    case BlockOwner::OfFrame:
        block = &owner.frame->derived[2 * a + b];
        built = &owner.frame->derivedBuilt[2 * a + b];
        break;
    case BlockOwner::OfMesh:
        block = &owner.mesh->derived[a];
        built = &owner.mesh->derivedBuilt[a];
        break;
    }
    FreeAndClear(*block);
    *built = 0;
    return 0;
}

int ReleaseModelChainedBlock(int modelHandle, int frame, int mesh) {
    Model* model = CheckModel(modelHandle, true);
    if (model == nullptr || model->base == nullptr) return -1;
    const BlockOwner owner = SelectBlockOwner(model, frame, mesh);
    switch (owner.kind) {
    case BlockOwner::None: return -1;
    case BlockOwner::OfModel: FreeChainedBlock(model->chained); break;
    case BlockOwner::OfFrame: FreeChainedBlock(owner.frame->chained); break;
    case BlockOwner::OfMesh: FreeChainedBlock(owner.mesh->chained); break;
    }
    return 0;
}

// ---- built-in textures

int CreateModelDefaultTextures() {
    GraphLoadParams params;
    InitBuiltInParams(&params);
    params.colourKeyOff = 0;
    params.transparentFromTopLeft = 0;
    // Neither picture contains this colour, so no pixel can match the key.
    params.createParams.transparentColour = 0xFF00FF;
    const BuiltInImages& images = Images();
    const int white = CreateGraphFromImageMemoryWithParams(&params, 0, -1, images.white, sizeof(images.white),
                                                           nullptr, 0, 1, 0);
    KeepBuiltIn(&ModelSystem.whiteTexture, white);
    const int black = CreateGraphFromImageMemoryWithParams(&params, 0, -1, images.black, sizeof(images.black),
                                                           nullptr, 0, 1, 0);
    KeepBuiltIn(&ModelSystem.blackTexture, black);
    return white == -1 || black == -1 ? -1 : 0;
}

// The result points into the shared arrays, so the caller must not free it. Size is written in
// every case and must not be null.
const uint8_t* GetModelBuiltInImage(int which, int* size) {
    const BuiltInImages& images = Images();
    switch (which) {
    case 0: *size = static_cast<int>(sizeof(images.white)); return images.white;
    case 1: *size = static_cast<int>(sizeof(images.black)); return images.black;
    case 2: *size = static_cast<int>(sizeof(images.ramp)); return images.ramp;
    default: *size = 0; return nullptr;
    }
}

int GetModelWhiteTexture() { return ModelSystem.whiteTexture; }
int GetModelBlackTexture() { return ModelSystem.blackTexture; }

// Takes -1 for the stepped ramp and -2 for the smooth one and creates each at its first request;
// any other number gives -1. After a device loss the registered variable allows the ramp to be
// made anew.
int GetModelRampTexture(int which) {
    if (which == -1) {
        if (ModelSystem.steppedRamp != -1) return ModelSystem.steppedRamp;
        GraphLoadParams params;
        InitBuiltInParams(&params);
        params.colourKeyOff = 1;
        const BuiltInImages& images = Images();
        const int graph = CreateGraphFromImageMemoryWithParams(&params, 0, -1, images.ramp, sizeof(images.ramp),
                                                               nullptr, 0, 1, 0);
        return KeepBuiltIn(&ModelSystem.steppedRamp, graph);
    }
    if (which == -2) {
        if (ModelSystem.smoothRamp != -1) return ModelSystem.smoothRamp;
        return KeepBuiltIn(&ModelSystem.smoothRamp, CreateSmoothRampGraph());
    }
    return -1;
}

int CreateSmoothRampGraph() {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(256, 8, &image) != 0) return -1;
    for (int y = 0; y < 8; ++y) {
        // Pitch counts bytes and may exceed 256 * 4, so the row is located in bytes before the
        // cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch);
        // The multiplication copies x into all three colour bytes: 0x80 becomes 0x808080.
        for (uint32_t x = 0; x < 256; ++x) row[x] = x * 0x010101u;
    }
    GraphLoadParams params;
    InitBuiltInParams(&params);
    params.colourKeyOff = 1;
    const int graph = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
    // Released whether or not the graph was created; the failure above returns before there is an
    // image to free.
    FreeImageBuffer(&image);
    return graph;
}

// ---- matrices

float ConvertDoubleToFloat(double value) {
    // Rounded to nearest: a value above the largest float by less than half
    // its last step still rounds to it; from half a step on (a tie goes to
    // the even neighbour, the infinity) it is infinite. The edge is decided
    // here, as a cast of a value beyond the range is not defined.
    constexpr double overflow = 0x1.ffffffp127;  // FLT_MAX + 2^103
    // The order of the tests matters: infinities are settled first, then the narrow band between
    // FLT_MAX and the edge. 3.5e38 becomes infinite, while FLT_MAX plus a quarter of its last step
    // gives FLT_MAX.
    if (value >= overflow) return HUGE_VALF;
    if (value <= -overflow) return -HUGE_VALF;
    if (value > static_cast<double>(FLT_MAX)) return FLT_MAX;
    if (value < -static_cast<double>(FLT_MAX)) return -FLT_MAX;
    // NaN fails every comparison above and arrives here, where the cast keeps it NaN.
    return static_cast<float>(value);
}

Matrix3x4F* ConvertMatrix3x4DToMatrix3x4F(Matrix3x4F* out, const Matrix3x4D* in) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) out->m[r][k] = ConvertDoubleToFloat(in->m[r][k]);
    return out;
}

// Transposes: the 3x4 form keeps the translation in column 3, the 4x4 form in row 3, so in[0][3]
// lands in out[3][0]. The last column is filled with 0, 0, 0, 1.
void ConvertMatrix3x4FToMatrix4x4F(Matrix4x4F* out, const Matrix3x4F* in) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) out->m[i][j] = in->m[j][i];
        out->m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

// The untyped pointer must refer to the matrix type that MatrixDoublePrecision currently selects;
// nothing here can check it.
void ConvertModelMatrixToMatrix4x4F(Matrix4x4F* out, const void* in) {
    if (!MatrixDoublePrecision) {
        ConvertMatrix3x4FToMatrix4x4F(out, static_cast<const Matrix3x4F*>(in));
        return;
    }
    const auto* d = static_cast<const Matrix3x4D*>(in);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 3; ++j) out->m[i][j] = ConvertDoubleToFloat(d->m[j][i]);
        out->m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

// Transposes and drops the last column of the input, so nothing is lost only if that column is 0,
// 0, 0, 1.
Matrix3x4D* ConvertMatrix4x4DToMatrix3x4D(Matrix3x4D* out, const Matrix4x4D* in) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 4; ++k) out->m[r][k] = in->m[k][r];
    return out;
}

// The result applies first, then second. If first moves x by 1 and second scales by 2, the x
// translation is 2 * 1 + 0 = 2. The output is written while the inputs are still being read, so
// out must be a separate matrix from both.
Matrix3x4D* MultiplyMatrix3x4D(Matrix3x4D* out, const Matrix3x4D* first, const Matrix3x4D* second) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = second->m[r][0] * first->m[0][c] + second->m[r][1] * first->m[1][c] +
                           second->m[r][2] * first->m[2][c];
        out->m[r][3] = second->m[r][0] * first->m[0][3] + second->m[r][1] * first->m[1][3] +
                       second->m[r][2] * first->m[2][3] + second->m[r][3];
    }
    return out;
}

}  // namespace VoDov
