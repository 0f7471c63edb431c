/*
 * Brings the graphics and model systems up before a test and down after it, and keeps two logs the
 * tests read. Calls is filled by a hook on the device while Record is on; bufferCalls is filled by
 * a table of functions that sits between the model code and the default buffer calls. Those
 * functions note a call first, may then refuse it, and otherwise pass it on. Both logs outlive a
 * single test, so SetUp empties them.
 */
#include "ModelFixture.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <cstring>

namespace d3d9model {

std::vector<std::string> Calls;
std::vector<BufferCall> D3D9Model::bufferCalls;
int D3D9Model::failAt_ = 0;
int D3D9Model::callNumber_ = 0;

namespace {

// The entry is method, index, type and value with single spaces, as in "SetSamplerState 1 10 2".
// Tests compare this text exactly, so a change of format breaks them.
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}

// The counter moves before it is compared, so the first call is number 1 and a failAt_ of 0
// matches none. Unlock and release do not come here and take no number: with failAt_ 2, a vertex
// creation, an unlock and a lock end with the lock refused.
bool Fails() { return ++D3D9Model::callNumber_ == D3D9Model::failAt_; }

int WatchedVertex(uint32_t length, uint32_t usage, uint32_t fvf, IDirect3DVertexBuffer9** buffer, int queue) {
    D3D9Model::bufferCalls.push_back({"vertex", length, usage, fvf, 0});
    if (Fails()) return -1;
    return GetModelD3D9DefaultDeviceCalls().createVertexBuffer(length, usage, fvf, buffer, queue);
}
int WatchedIndex(uint32_t length, uint32_t usage, IDirect3DIndexBuffer9** buffer, int queue) {
    D3D9Model::bufferCalls.push_back({"index", length, usage, 0, 0});
    if (Fails()) return -1;
    return GetModelD3D9DefaultDeviceCalls().createIndexBuffer(length, usage, buffer, queue);
}
int WatchedLock(IDirect3DBuffer9* buffer, void** data, uint32_t flags, int queue) {
    D3D9Model::bufferCalls.push_back({"lock", 0, 0, 0, flags});
    if (Fails()) return -1;
    return GetModelD3D9DefaultDeviceCalls().lock(buffer, data, flags, queue);
}
int WatchedUnlock(IDirect3DBuffer9* buffer, int queue) {
    D3D9Model::bufferCalls.push_back({"unlock", 0, 0, 0, 0});
    return GetModelD3D9DefaultDeviceCalls().unlock(buffer, queue);
}
void WatchedRelease(IUnknownLike* object, int queue) {
    D3D9Model::bufferCalls.push_back({"release", 0, 0, 0, 0});
    GetModelD3D9DefaultDeviceCalls().release(object, queue);
}

const ModelD3D9DeviceCalls watched = {&WatchedVertex, &WatchedIndex, &WatchedLock, &WatchedUnlock, &WatchedRelease};

}  // namespace

int CountCalls(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : Calls)
        if (c.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

float FloatAt(const uint8_t* vertex, int offset) {
    float f;
    std::memcpy(&f, vertex + offset, 4);
    return f;
}

void D3D9Model::SetUp() {
    D3D9Back::SetUp();
    // A skip or fatal failure in the base only returns from the base, so it has to be checked
    // before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    BeforeStart();
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    savedType_ = GraphicsApiType;
    ASSERT_EQ(InitializeModelHandles(), 0);
    ASSERT_EQ(ModelSystem.started, 1);
    // Emptied last, so that nothing logged during the start-up reaches a test's counts.
    bufferCalls.clear();
    failAt_ = callNumber_ = 0;
    Calls.clear();
}

void D3D9Model::TearDown() {
    if (IsSkipped()) return;
    SetD3D9CallHook(nullptr);
    TerminateModelSystem();
    SetModelD3D9DeviceCallsForTest(nullptr);
    SetModelD3D9AllocateForTest(nullptr);
    ShadowMapIsDrawTarget = 0;
    if (D3D9.Device != nullptr) G_D3D9_UnbindStageTextures();
    D3D9Back::TearDown();
}

void D3D9Model::Record(bool on) {
    if (on) Calls.clear();
    SetD3D9CallHook(on ? &RecordCall : nullptr);
}

void D3D9Model::WatchBufferCalls(int failAt) {
    bufferCalls.clear();
    failAt_ = failAt;
    callNumber_ = 0;
    SetModelD3D9DeviceCallsForTest(&watched);
}

std::vector<uint8_t> D3D9Model::Bytes(void* word) {
    auto* buffer = static_cast<IDirect3DBuffer9*>(static_cast<IUnknownLike*>(word));
    std::vector<uint8_t> out;
    if (buffer == nullptr) return out;
    void* data = nullptr;
    // The stand-in keeps each buffer's bytes; a read-only lock hands them.
    if (buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != S_OK) return out;
    // The lock's size is the whole buffer: find it from the vertex or index
    // buffer's creation through a second lock of one byte past the end.
    size_t size = 0;
    void* probe = nullptr;
    buffer->Unlock();
    // Builds the size from its highest bit down: a step is kept when the byte at size + step - 1
    // can still be locked. For 96 bytes, 64 is kept (byte 63), then 32 (byte 95), and 16 fails at
    // byte 111, as do the smaller steps.
    for (size_t step = size_t(1) << 30; step > 0; step >>= 1)
        if (buffer->Lock(UINT(size + step - 1), 1, &probe, D3DLOCK_READONLY) == S_OK) {
            buffer->Unlock();
            size += step;
        }
    if (buffer->Lock(0, 0, &data, D3DLOCK_READONLY) != S_OK) return out;
    out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    buffer->Unlock();
    return out;
}

}  // namespace d3d9model
