/*
 * Keeps the entries behind shader, constant buffer, vertex and index buffer and shadow map
 * handles, and a separate table of lights. The init and delete routines work on entries of the
 * general handle table, while the Get functions check a handle's kind before casting its entry.
 * Creation and writes are checked here and then passed to the back end, shader creation optionally
 * through a loader job. Light changes only raise flags in the file's shared state;
 * RefreshActiveLightList later turns them into device calls, so a new or released light reaches
 * the device only at that refresh.
 */
#include "Source/Library/Main/DxGraphicsShader.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace VoDov {

int32_t DefaultLightHandle = -1;

namespace {

constexpr int LightTableSize = LIGHT_TABLE_SIZE;

// One light of the table. deviceSlot is the device index given at the last refresh that listed the
// light, -1 before the first; changed asks the next refresh to send params again even if that
// index stays the same.
struct LightRecord {
    int32_t handle;
    LightParams params;
    int32_t deviceSlot;
    int32_t enabled;
    int32_t changed;
};

// Indexed by the slot bits of a light handle; the table owns its records, and a null entry is a
// free slot.
LightRecord* lights[LightTableSize];
int32_t lightCount = 0;
int32_t lightHighest = 0;  // one past the highest used slot
int32_t lightCounter = 0;
// lightsChanged makes the next refresh run and send what differs, while lightsFullRefresh makes it
// send every enabled light, whatever its record says.
int32_t lightsChanged = 0;
int32_t lightsFullRefresh = 0;
int32_t activeLights[MAX_ACTIVE_LIGHTS];
int32_t activeLightCount = 0;
// Highest index enabled by the last refresh, kept so that the next one can switch off indices that
// are no longer used; -1 means none.
int32_t highestDeviceIndex = -1;

// Checks the kind bits before the lookup, because the cast at the end relies on them. Unless
// noWait is set, an entry still used by a loader job is waited for; with noWait the caller may get
// one that is still being filled.
template <class T>
T* EntryOfKind(int handle, int kind, int noWait) {
    if (handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != kind) return nullptr;
    HandleRecordHeader* entry = LookupHandle(handle);
    if (entry != nullptr && !noWait && entry->asyncUseCount != 0) {
        WaitHandleASyncDone(handle);
        // The entry is looked up again because the job may have ended by deleting the handle,
        // which leaves the first pointer stale.
        entry = LookupHandle(handle);
    }
    return reinterpret_cast<T*>(entry);
}

// Table slot of a live light handle, or -1. Comparing the whole handle with the stored one, not
// just the slot bits, rejects an old handle whose slot has since been given to another light.
int LightSlotOf(int handle) {
    if (handle < 0 || ((handle >> HANDLE_KIND_SHIFT) & HANDLE_KIND_MASK) != HANDLEKIND_LIGHT) return -1;
    const int slot = handle & HANDLE_SLOT_MASK;
    if (slot >= LightTableSize || lights[slot] == nullptr || lights[slot]->handle != handle) return -1;
    return slot;
}

}  // namespace

// New lights go to the end of the used range; holes left by released lights are searched only once
// that range reaches the end of the table. ReleaseLight pulls the range back, so the search is
// rare.
int AllocateLightEntry() {
    int slot = lightHighest;
    if (slot == LightTableSize) {
        slot = 0;
        while (slot < LightTableSize && lights[slot] != nullptr) ++slot;
        if (slot == LightTableSize) return -1;
    }
    auto* record = static_cast<LightRecord*>(ALLOC_TAGGED_ZEROED(sizeof(LightRecord)));
    if (record == nullptr) {
        LogWideText(u"ライト用のメモリの確保に失敗しました");
        return -1;
    }
    lightCounter = lightCounter >= 254 ? 0 : lightCounter + 1;
    // The counter runs from 0 to 254 and so stays within the low eight bits, clear of the 0xB that
    // marks the light kind. The first light gets counter 1 and check value 0xB01; a later light in
    // the same slot normally gets another value, which is how LightSlotOf tells them apart.
    record->handle = slot | ((lightCounter | 0xB00) << HANDLE_CHECK_SHIFT);
    LightParams& p = record->params;
    for (int i = 0; i < 4; ++i) {
        p.diffuse[i] = p.specular[i] = 1.0f;
        p.ambient[i] = 0.33f;
    }
    p.range = 2000.0f;
    p.falloff = 1.0f;
    p.attenuation0 = 0.1f;
    p.theta = p.phi = 2.0f;
    record->deviceSlot = -1;
    record->enabled = 1;
    record->changed = 1;
    lights[slot] = record;
    ++lightCount;
    if (slot >= lightHighest) lightHighest = slot + 1;
    lightsChanged = 1;
    GraphicsDrawState.changed = 1;
    return record->handle;
}

// backEndData points into the entry itself, at the room reserved for the back end, so it holds
// only as long as the entry stays at its address.
void InitShaderHandle(HandleRecordHeader* entry) {
    auto* shader = reinterpret_cast<ShaderHandleData*>(entry);
    shader->backEndData = shader->backEnd;
}

int DeleteShaderCallback(HandleRecordHeader* entry) {
    auto* shader = reinterpret_cast<ShaderHandleData*>(entry);
    DrawState& state = GraphicsDrawState;
    // A deleted shader must not stay selected for drawing, so each selection that names it goes
    // back to 0, the value for none.
    for (int32_t* selection : {&state.userVertexShader, &state.userMiddleShader, &state.userPixelShader})
        if (*selection == entry->handle) *selection = 0;
    if (shader->code != nullptr) FREE_TAGGED(shader->code);
    shader->code = nullptr;
    ReleaseShaderOnBackEnd(shader);
    return 0;
}

void InitConstantBufferHandle(HandleRecordHeader* entry) {
    auto* buffer = reinterpret_cast<ConstantBufferHandleData*>(entry);
    buffer->backEndData = buffer->backEnd;
}

int DeleteConstantBufferCallback(HandleRecordHeader* entry) {
    ReleaseConstantBufferOnBackEnd(reinterpret_cast<ConstantBufferHandleData*>(entry));
    return 0;
}

void InitVertexBufferHandle(HandleRecordHeader* entry) {
    auto* buffer = reinterpret_cast<VertexBufferHandleData*>(entry);
    buffer->backEndData = buffer->backEnd;
}

int DeleteVertexBufferCallback(HandleRecordHeader* entry) {
    auto* buffer = reinterpret_cast<VertexBufferHandleData*>(entry);
    ReleaseVertexBufferOnBackEnd(buffer);
    if (buffer->elements != nullptr) FREE_TAGGED(buffer->elements);
    buffer->elements = nullptr;
    return 0;
}

void InitShadowMapHandle(HandleRecordHeader* entry) {
    auto* shadowMap = reinterpret_cast<ShadowMapHandleData*>(entry);
    // The size stays -1 until the map is set up. Both matrices start as identity so that their
    // product is valid before the first UpdateShadowMapMatrices.
    shadowMap->width = shadowMap->height = -1;
    shadowMap->backEndData = shadowMap->backEnd;
    shadowMap->params[0] = 0.002f;
    shadowMap->params[1] = 0.0f;
    shadowMap->params[2] = 0.0007f;
    shadowMap->further[0] = shadowMap->further[1] = 1.0f;
    CreateIdentityMatrix(&shadowMap->view);
    CreateIdentityMatrix(&shadowMap->projection);
    MultiplyMatrix(&shadowMap->viewProjection, &shadowMap->view, &shadowMap->projection);
    // The handle is not yet live while its entry is made: the direction and
    // its light rotation go into the entry directly.
    const Vector3F down{0, -1, 0};
    StoreShadowMapLightDirection(shadowMap, &down);
}

int DeleteShadowMapCallback(HandleRecordHeader* entry) {
    auto* shadowMap = reinterpret_cast<ShadowMapHandleData*>(entry);
    DrawState& state = GraphicsDrawState;
    // The map may sit in more than one of the three slots, so the loop does not stop at the first
    // match. Each slot is emptied before the back end is told, so that the calls that follow see
    // the state without this map.
    for (int slot = 0; slot < 3; ++slot) {
        if (state.shadowMaps[slot] != entry->handle) continue;
        --state.shadowMapCount;
        state.shadowMaps[slot] = 0;
        ResetShaderStateOnBackEnd(slot, 0);
        SetShadowMapMatricesOnBackEnd();
        RefreshActiveLightList();
        SetShadowMapParamsOnBackEnd();
    }
    // A drawing into the map that is still open is ended while the back end's resources exist;
    // they are released right after.
    if (shadowMap->drawPending) EndShadowMapDraw();
    ReleaseShadowMapOnBackEnd(shadowMap);
    if (shadowMap->lostFlag != nullptr) *shadowMap->lostFlag = 1;
    return 0;
}

ShaderHandleData* GetShaderEntry(int handle, int noWait) {
    return EntryOfKind<ShaderHandleData>(handle, HANDLEKIND_SHADER, noWait);
}

ShadowMapHandleData* GetShadowMapEntry(int handle, int noWait) {
    return EntryOfKind<ShadowMapHandleData>(handle, HANDLEKIND_SHADOWMAP, noWait);
}

// Turns the eight corners of the chosen area into light space, takes the box around them and
// builds an orthographic projection that maps the box to -1..1 in x and y and 0..1 in z. It also
// replaces the current view and projection of the drawing, so a caller that needs the old ones
// must save them first.
int UpdateShadowMapMatrices(ShadowMapHandleData* entry) {
    if (entry == nullptr) return -1;
    const int set = entry->areaSet ? 1 : 0;
    // The bounds start inverted, so the first corner sets both ends.
    float lo[3] = {1e8f, 1e8f, 1e8f}, hi[3] = {-1e8f, -1e8f, -1e8f};
    for (const Vector3F& corner : entry->areaCorners[set]) {
        Vector3F v;
        TransformVector(&v, &corner, &entry->lightRotation[set]);
        const float c[3] = {v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }
    Matrix4x4F& view = entry->view;
    view = entry->lightRotation[set];
    // The translation centres the box in x and y and moves its nearest depth to 0. With x from -10
    // to 30 the offset is -10 and the scale 2/40, so 30 becomes 1 and -10 becomes -1; with z from
    // 5 to 105, 5 becomes 0 and 105 becomes 1.
    view.m[3][0] = -(hi[0] + lo[0]) / 2;
    view.m[3][1] = -(hi[1] + lo[1]) / 2;
    view.m[3][2] = -lo[2];
    view.m[3][3] = 1.0f;
    Matrix4x4F& projection = entry->projection;
    CreateIdentityMatrix(&projection);
    projection.m[0][0] = 2.0f / (hi[0] - lo[0]);
    projection.m[1][1] = 2.0f / (hi[1] - lo[1]);
    projection.m[2][2] = 1.0f / (hi[2] - lo[2]);
    MultiplyMatrix(&entry->viewProjection, &view, &projection);
    SetViewMatrix(&view);
    Matrix4x4D projectionD;
    MatrixFloatToDouble(&projectionD, &projection);
    SetProjectionMatrixD(&projectionD);
    return 0;
}

VertexBufferHandleData* GetVertexBufferEntry(int handle, int noWait) {
    return EntryOfKind<VertexBufferHandleData>(handle, HANDLEKIND_VERTEX_BUFFER, noWait);
}

VertexBufferHandleData* GetIndexBufferEntry(int handle, int noWait) {
    return EntryOfKind<VertexBufferHandleData>(handle, HANDLEKIND_INDEX_BUFFER, noWait);
}

namespace {

// The arguments of a shader creation packed for a loader job. Code the
// caller keeps (extra 0) is copied, so that the caller may free it at once;
// code handed over with `extra` is passed on as it is, for the back end.
size_t PackShaderCreation(uint8_t* block, int handle, int kind, const void* code, int size, int extra) {
    size_t offset = 0;
    // CreateShaderAsyncJob takes the values back in this same order, so the two must change
    // together.
    for (int value : {handle, kind, size, extra}) PutLoaderParamInt(block, &offset, value);
    if (extra != 0) PutLoaderParamInt64(block, &offset, static_cast<int64_t>(reinterpret_cast<uintptr_t>(code)));
    else PutLoaderParamBytes(block, &offset, code, size > 0 ? static_cast<size_t>(size) : 0);
    return offset;
}

void CreateShaderAsyncJob(ASyncLoadRecord* job) {
    size_t offset = 0;
    int values[4];
    for (int& value : values) value = TakeLoaderParamInt(job->Param, &offset);
    const auto [handle, kind, size, extra] = values;
    const void* code = nullptr;
    if (extra != 0) code = reinterpret_cast<const void*>(TakeLoaderParamInt64(job->Param, &offset));
    else code = TakeLoaderParamBytes(job->Param, &offset, nullptr);
    // The result is reduced to 0 or -1 for FinishHandleASyncJob, which has to be called on failure
    // too, as it ends the job for the handle.
    const int result = CreateShaderOnBackEnd(handle, kind, code, size, extra, job) < 0 ? -1 : 0;
    FinishHandleASyncJob(HANDLEKIND_SHADER, handle, result);
}

}  // namespace

int CreateShaderHandle(int kind, const void* code, int size, int extra, int async, void* loaderContext) {
    if (!GraphicsSystem.started || !HasGraphicsDeviceOnBackEnd() || !GraphicsSystem.shadersUsable) return -1;
    const int handle = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    if (handle == -1) return -1;
    if (async && loaderContext == nullptr) {
        // The handle comes back at once; a loader job makes the shader. A
        // job that owns the caller's code always runs, so that the code is
        // freed: deleting the handle first waits for it.
        ASyncLoadRecord* job = AllocASyncLoadData(PackShaderCreation(nullptr, handle, kind, code, size, extra));
        if (job != nullptr) {
            PackShaderCreation(job->Param, handle, kind, code, size, extra);
            job->Routine = CreateShaderAsyncJob;
        }
        // When the job cannot be made or queued the handle is destroyed here, so the caller gets
        // either a usable handle or -1 and has nothing to clean up.
        if (job == nullptr || QueueHandleASyncJob(job, &handle, 1, extra == 0 ? 1 : 0) != 0) {
            DestroyHandle(handle);
            return -1;
        }
        return handle;
    }
    if (CreateShaderOnBackEnd(handle, kind, code, size, extra, loaderContext) < 0) {
        DestroyHandle(handle);
        return -1;
    }
    return handle;
}

int CreatePixelShaderFromMemory(const void* code, int size) {
    return CreateShaderHandle(1, code, size, 0, IsAsyncLoadEnabled(), nullptr);
}

namespace {

int WriteBufferData(VertexBufferHandleData* buffer, int first, const void* data, int count, bool index) {
    if (buffer == nullptr || data == nullptr) return -1;
    // A negative count would pass the end test and copy a huge size.
    if (first < 0 || count < 0 || int64_t{first} + count > buffer->elementCount) return -1;
    // The copy in memory is written before the device's, so both hold the same elements; a buffer
    // without such a copy updates only the device.
    if (buffer->elements != nullptr && count > 0)
        std::memcpy(static_cast<uint8_t*>(buffer->elements) + static_cast<size_t>(first) * buffer->elementSize, data,
                    static_cast<size_t>(count) * buffer->elementSize);
    const int result = index ? UpdateIndexBufferOnBackEnd(buffer, first, data, count)
                             : UpdateVertexBufferOnBackEnd(buffer, first, data, count);
    return result < 0 ? -1 : 0;
}

}  // namespace

int WriteVertexBufferData(int first, const void* data, int count, int handle) {
    return WriteBufferData(GetVertexBufferEntry(handle), first, data, count, false);
}

int WriteIndexBufferData(int first, const void* data, int count, int handle) {
    return WriteBufferData(GetIndexBufferEntry(handle), first, data, count, true);
}

// Stores the direction with length 1: (1, -1, 1) becomes about (0.577, -0.577, 0.577). A zero or
// non-finite direction is kept as given, since it cannot be scaled.
int NewDirectionalLight(float x, float y, float z) {
    const int handle = AllocateLightEntry();
    if (handle == -1) return -1;
    LightParams& p = lights[handle & HANDLE_SLOT_MASK]->params;
    p.type = 3;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0 && std::isfinite(length)) {
        p.direction = Vector3F{x / length, y / length, z / length};
    } else {
        // The float square of a long (or very short) direction passes the
        // float range: divided by an infinite length it would point nowhere.
        const double wide = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
        p.direction = wide > 0 && std::isfinite(wide) ? Vector3F{float(x / wide), float(y / wide), float(z / wide)}
                                                      : Vector3F{x, y, z};
    }
    return handle;
}

int ReleaseLight(int handle) {
    const int slot = LightSlotOf(handle);
    if (slot < 0) return -1;
    --lightCount;
    FREE_TAGGED(lights[slot]);
    lights[slot] = nullptr;
    // Only the release of the last used slot shortens the range, and it then skips the holes
    // below: with slots 0 and 2 in use, releasing 2 brings the end from 3 to 1.
    if (slot + 1 == lightHighest) {
        while (lightHighest > 0 && lights[lightHighest - 1] == nullptr) --lightHighest;
    }
    if (handle == DefaultLightHandle) DefaultLightHandle = -1;
    lightsChanged = 1;
    GraphicsDrawState.changed = 1;
    return 0;
}

// Numbers the enabled lights from 0 and sends only those whose index or parameters changed. With
// two directional lights and a point light at 0, 1 and 2, releasing the first moves the others to
// 0 and 1, sends both again and switches index 2 off.
int RefreshActiveLightList() {
    SetLightingOnBackEnd(GraphicsDrawState.lightingDisabled ? 0 : 1);
    if (!lightsChanged && !lightsFullRefresh) return 0;
    const int previousHighest = highestDeviceIndex;
    int next = 0;
    activeLightCount = 0;
    for (int type : {3, 2, 1}) {
        for (int slot = 0; slot < lightHighest; ++slot) {
            LightRecord* light = lights[slot];
            if (light == nullptr || !light->enabled || light->params.type != type) continue;
            const int index = next++;
            // Only the active list is limited to MAX_ACTIVE_LIGHTS; lights beyond it still get an
            // index and are sent to the back end.
            if (activeLightCount < MAX_ACTIVE_LIGHTS) activeLights[activeLightCount++] = slot;
            if (light->deviceSlot != index || light->changed || lightsFullRefresh) {
                light->deviceSlot = index;
                light->changed = 0;
                SetLightStateOnBackEnd(index, &light->params);
                SetLightEnableOnBackEnd(index, 1);
            }
        }
    }
    highestDeviceIndex = next - 1;
    for (int index = next; index <= previousHighest; ++index) SetLightEnableOnBackEnd(index, 0);
    lightsChanged = 0;
    lightsFullRefresh = 0;
    GraphicsDrawState.changed = 1;
    SetLightingOnBackEnd(GraphicsDrawState.lightingDisabled ? 0 : 1);
    SetShadowMapParamsOnBackEnd();
    return 0;
}

void RequestFullLightRefresh() { lightsFullRefresh = 1; }

int LightListNeedsRefresh() { return lightsChanged != 0 || lightsFullRefresh != 0 ? 1 : 0; }

LightTableView GetLightTableView() { return LightTableView{lightCount, lightHighest, activeLightCount, activeLights}; }

int GetLightDeviceIndex(int handle) {
    const int slot = LightSlotOf(handle);
    return slot < 0 ? -1 : lights[slot]->deviceSlot;
}

int ReleaseAllLights() {
    for (int slot = 0; slot < lightHighest; ++slot) {
        // ReleaseLight may lower lightHighest during the loop, which is harmless because the slots
        // it drops are already empty.
        if (lights[slot] != nullptr && lights[slot]->handle != DefaultLightHandle) ReleaseLight(lights[slot]->handle);
    }
    return 0;
}

}  // namespace VoDov
