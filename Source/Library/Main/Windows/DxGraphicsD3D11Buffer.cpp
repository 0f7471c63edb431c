/*
 * Gathers vertices and constants in memory and hands them to the Direct3D 11 context. Vertices
 * reach a draw in two ways: ReserveD3D11Vertices gives out room in a mapped batch that
 * FlushD3D11Vertices later draws, or a finished array is copied into a growable common buffer and
 * drawn at once. Both ways go through the cached bindings in D3D11DeviceState, so a buffer that is
 * replaced or released is also dropped from that cache. Constant-buffer records work on a memory
 * copy, and their changed flag decides whether an upload sends it. Reservations yield null until
 * the standard buffer has been created and mapped.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

int32_t D3D11VertexColorBgra = 0;

namespace {

D3D11DeviceStateData& S = D3D11DeviceState;

// ---- Constant-buffer records: one list, guarded by the lock of the
// ShaderConstantBuffer handle type (handles are made on loader threads too).
D3D11ConstantBuffer* recordHead = nullptr;
int recordCount = 0;

// Scope guard for the record list. While the handle type is not registered there is no lock to
// enter, and the guard does nothing.
struct RecordLock {
    RecordLock() {
        HandleTypeRecord& type = HandleKindTable[HANDLEKIND_SHADER_CONSTANT_BUFFER];
        if (type.registered != 0) lock = &type.lock, EnterLock(lock, __FILE__, __LINE__);
    }
    // Tests the pointer kept by the constructor, not the registered flag, so leaving stays paired
    // with entering even if the registration changes in between.
    ~RecordLock() {
        if (lock != nullptr) LeaveLock(lock);
    }
    TracedCriticalSection* lock = nullptr;
};

// Takes the pointer by reference and nulls it, so a second release of the same slot does nothing.
int Release(ID3D11Buffer*& buffer) {
    if (buffer != nullptr) D3D11_ReleaseBuffer(buffer);
    buffer = nullptr;
    return 0;
}

// Creates a dynamic buffer the processor writes (vertex or index binding).
int GrowCommonBuffer(int64_t bytes, ID3D11Buffer*& buffer, int64_t& size, UINT binding, const char16_t* failure) {
    // The buffer grows and does not shrink here, and growing loses its contents, so callers fill
    // it after this call. A request of 100 bytes becomes (100 + 16399) / 16 * 16 = 16496 bytes,
    // which leaves slack for somewhat larger arrays to come.
    if (size >= bytes) return 0;
    // The request plus 16 KiB, rounded up to 16 bytes; a request near the
    // 64-bit limit is refused below and must not wrap on the way.
    const int64_t grown = bytes > INT64_MAX - 16399 ? INT64_MAX : (bytes + 16399) / 16 * 16;
    // Requests above 128 MiB are refused before the old buffer is touched, so that one stays
    // usable. The logged size is the grown one, cut to what an int can show.
    if (bytes < 0 || bytes > int64_t(128) << 20) {
        LogFormatWide(failure, static_cast<int>(grown > INT32_MAX ? INT32_MAX : grown));
        return -1;
    }
    // The size drops to 0 together with the buffer. If the creation below fails, the next request
    // then cannot pass the size test at the top with a null buffer.
    Release(buffer);
    size = 0;
    const D3D11_BUFFER_DESC desc = {UINT(grown), D3D11_USAGE_DYNAMIC, binding, D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (D3D11_CreateBuffer(&desc, nullptr, &buffer) != S_OK) {
        buffer = nullptr;
        LogFormatWide(failure, static_cast<int>(grown));
        return -1;
    }
    size = grown;
    return 0;
}

// Writes the bytes into a dynamic buffer through a discard map.
int Fill(ID3D11Buffer* buffer, const void* data, size_t bytes) {
    // Discard gives fresh memory while earlier draws may still read the old contents, so the data
    // is written from offset 0 and nothing of the previous fill survives. The caller has already
    // made the buffer at least this large.
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11_Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
    std::memcpy(mapped.pData, data, bytes);
    D3D11_Unmap(buffer, 0);
    return 0;
}

// The lit 3-D format has a set-up of its own that reports success as nonzero, so its result is
// turned round into the 0 or -1 used here. The other formats take their shader from the standard
// table, and it is set only when the cache holds a different one.
int SetVertexShaderForFormat(int format) {
    if (format == D3D11Vertex_Lit3D) return Graphics_D3D11_Shader_Normal3DDraw_Setup() != 0 ? 0 : -1;
    ID3D11VertexShader* shader = D3D11StandardVertexShaders[format];
    if (S.vertexShader != shader) G_D3D11_State_SetVertexShader(shader, 1);
    return 0;
}

void CountDrawCall() { ++GraphicsDrawCallCount; }

}  // namespace

// The result picks the stride, input layout, shader and batch limit together, and lies between 0
// and 4. Type 1 with kind 1 gives format 4, whose vertices are 24 bytes and whose limit is 2730.
// Combinations without a format of their own fall back to 0.
int GetD3D11BatchFormat(int batchType, int textureKind) {
    if (batchType == 0) return textureKind == 1 ? 1 : textureKind == 2 ? 2 : 0;
    return textureKind == 0 ? 3 : textureKind == 1 ? 4 : 0;
}

// ---- Constant buffers.
D3D11ConstantBuffer* G_D3D11_CreateConstantBufferRecord(int size, void* async) {
    // Held until the return, so the insertion into the list cannot interleave with another
    // thread's.
    RecordLock guard;
    // A size of 0 or below makes no buffer either.
    if (size <= 0 || size % 16 != 0) {
        LogWideText(u"定数バッファのサイズは１６の倍数である必要があります\n");
        return nullptr;
    }
    // One block holds the record and, right behind it, the memory copy, so freeing the record
    // frees both. The zeroed memory also gives null links and a changed flag of 0.
    auto* record = static_cast<D3D11ConstantBuffer*>(ALLOC_TAGGED_ZEROED(sizeof(D3D11ConstantBuffer) + size_t(size)));
    if (record == nullptr) {
        LogWideText(u"定数バッファ情報を格納するメモリ領域の確保に失敗しました\n");
        return nullptr;
    }
    record->size = size;
    record->data = record + 1;
    // The device buffer starts without initial data, and changed is still 0. Nothing is sent until
    // a writer has filled the copy and set the flag.
    const D3D11_BUFFER_DESC desc = {UINT(size), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    if (D3D11_CreateBufferQueued(&desc, nullptr, &record->buffer, async) != S_OK) {
        LogWideText(u"定数バッファ用の ID3D11Buffer の作成に失敗しました\n");
        if (record->buffer != nullptr) D3D11_ReleaseBuffer(record->buffer);
        FREE_TAGGED(record);
        return nullptr;
    }
    // New records go to the front, so the head is the one record whose previous link is null.
    record->next = recordHead;
    if (recordHead != nullptr) recordHead->previous = record;
    recordHead = record;
    ++recordCount;
    return record;
}

int G_D3D11_ReleaseConstantBufferRecord(D3D11ConstantBuffer* record) {
    if (record == nullptr) return 0;
    RecordLock guard;
    // The cached slots are cleared while record->buffer still holds the pointer to compare with;
    // the release below nulls it. Left in place, the cache would name a buffer that is gone.
    for (int i = 0; i < D3D11ConstantSlots; ++i) {
        if (S.vsConstantBuffers[i] == record->buffer) S.vsConstantBuffers[i] = nullptr;
        if (S.psConstantBuffers[i] == record->buffer) S.psConstantBuffers[i] = nullptr;
    }
    Release(record->buffer);
    // Neighbours are joined first, then the head moves on if this record was the head. The
    // record's own links are read here, so the memory is freed last.
    if (record->previous != nullptr) record->previous->next = record->next;
    if (record->next != nullptr) record->next->previous = record->previous;
    if (recordHead == record) recordHead = record->next;
    FREE_TAGGED(record);
    --recordCount;
    return 0;
}

int GetD3D11ConstantBufferRecordCount() { return recordCount; }

// Writers edit record->data and set changed; this sends the whole copy, since the box is null, and
// clears the flag. A null record or an unchanged one counts as success.
int UploadConstantBufferIfChanged(D3D11ConstantBuffer* record) {
    if (record == nullptr || record->changed == 0) return 0;
    QueueOrUpdateSubresource(record->buffer, 0, nullptr, record->data, 0, 0);
    record->changed = 0;
    return 0;
}

int G_D3D11_CreateConstantBuffers() {
    LogWideText(u"各種シェーダー用定数バッファの作成.... ");
    // The slots must be empty on entry, because a record already in one would be overwritten
    // without being released. This order matches the sizes below, index by index.
    D3D11ConstantBuffer** const slots[7] = {&S.commonConstants, &S.transformConstants, &S.textureConstants,
                                            &S.modelConstants,  &S.pixelConstants,     &S.shadowConstants,
                                            &S.pixelModelConstants};
    // Bytes, each a multiple of 16 as the record creation demands. The shadow entry, 96 bytes, is
    // 24 floats: three groups of 8, as G_D3D11_SetShadowMapParams writes them.
    static const int sizes[7] = {768, 256, 288, 2592, 80, 96, 1280};
    for (int i = 0; i < 7; ++i) {
        *slots[i] = G_D3D11_CreateConstantBufferRecord(sizes[i], nullptr);
        // One failure undoes the whole set: the release below frees the records made so far and
        // skips the slots that are still null.
        if (*slots[i] == nullptr) {
            LogWideText(u"失敗\n");
            G_D3D11_ReleaseConstantBuffers();
            return -1;
        }
    }
    LogWideText(u"成功\n");
    return 0;
}

int G_D3D11_ReleaseConstantBuffers() {
    D3D11ConstantBuffer** const slots[7] = {&S.commonConstants, &S.transformConstants, &S.textureConstants,
                                            &S.modelConstants,  &S.pixelConstants,     &S.shadowConstants,
                                            &S.pixelModelConstants};
    // Empty slots are skipped, so this also serves a half-finished creation and a repeated call.
    for (D3D11ConstantBuffer** slot : slots) {
        if (*slot == nullptr) continue;
        G_D3D11_ReleaseConstantBufferRecord(*slot);
        *slot = nullptr;
    }
    return 0;
}

// ---- Common buffers.
int G_D3D11_EnsureCommonVertexBuffer(int64_t bytes) {
    // Growing releases the present buffer, so a cached binding to it is forgotten first. The size
    // test stands ahead of that, as a buffer that is already large enough keeps its binding.
    if (S.commonVertexBufferSize >= bytes) return 0;
    if (S.commonVertexBuffer != nullptr && S.vertexBuffer == S.commonVertexBuffer) {
        S.vertexBuffer = nullptr;
        S.vertexStride = 0;
    }
    return GrowCommonBuffer(bytes, S.commonVertexBuffer, S.commonVertexBufferSize, D3D11_BIND_VERTEX_BUFFER,
                            u"汎用描画用の頂点バッファの作成に失敗しました( サイズ %d byte )\n");
}

int G_D3D11_EnsureCommonIndexBuffer(int64_t bytes) {
    if (S.commonIndexBufferSize >= bytes) return 0;
    // The same rule as for the vertex buffer: the cache must not go on naming a buffer that is
    // about to be released.
    if (S.commonIndexBuffer != nullptr && S.indexBuffer == S.commonIndexBuffer) {
        S.indexBuffer = nullptr;
        S.indexFormat = DXGI_FORMAT_R16_UINT;
    }
    return GrowCommonBuffer(bytes, S.commonIndexBuffer, S.commonIndexBufferSize, D3D11_BIND_INDEX_BUFFER,
                            u"汎用描画用のインデックスバッファの作成に失敗しました( サイズ %d byte )\n");
}

int G_D3D11_ReleaseCommonIndexBuffer() {
    if (S.commonIndexBuffer != nullptr && S.indexBuffer == S.commonIndexBuffer) S.indexBuffer = nullptr;
    S.commonIndexBufferSize = 0;
    return Release(S.commonIndexBuffer);
}

int G_D3D11_ReleaseCommonVertexBuffer() {
    // Here the binding itself is taken off through the state setter, while the index buffer's
    // release only forgets its cached pointer.
    if (S.commonVertexBuffer != nullptr && S.vertexBuffer == S.commonVertexBuffer) {
        G_D3D11_State_SetVertexBuffer(nullptr, 0);
        S.vertexBuffer = nullptr;
    }
    S.commonVertexBufferSize = 0;
    return Release(S.commonVertexBuffer);
}

// ---- One-off arrays.
int G_D3D11_DrawVertexArray(int format, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count,
                            int setShader) {
    // Draws at once and does not flush the batch. A caller that wants vertices waiting there to
    // appear first calls FlushD3D11Vertices beforehand, as G_D3D11_DrawGridStrip does.
    if (GD3D11.Context == nullptr || format < 0 || format >= D3D11Vertex_FormatCount || vertices == nullptr ||
        count <= 0)
        return -1;
    const uint32_t stride = D3D11VertexStrides[format];
    // Multiplied in 64 bits: 50 million vertices of 88 bytes are 4.4 billion bytes, which would
    // wrap in 32 bits and slip past the size limit of the common buffer.
    const int64_t bytes = int64_t(count) * stride;
    if (G_D3D11_EnsureCommonVertexBuffer(bytes) != 0) return -1;
    if (Fill(S.commonVertexBuffer, vertices, size_t(bytes)) != 0) return -1;
    if (S.topology != topology) G_D3D11_State_SetPrimitiveTopology(topology);
    if (S.inputLayout != S.inputLayouts[format]) G_D3D11_State_SetInputLayout(S.inputLayouts[format]);
    // With setShader at 0 the vertex shader the caller has set stays in use.
    if (setShader != 0 && SetVertexShaderForFormat(format) != 0) return -1;
    G_D3D11_State_SetVertexBuffer(S.commonVertexBuffer, stride);
    // Comes after the state changes above and right before the draw, so that the draw sees them.
    G_D3D11_ApplyPendingStates();
    D3D11_Draw(UINT(count), 0);
    CountDrawCall();
    return 0;
}

int G_D3D11_DrawIndexedArray(int format, D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int vertexCount,
                             const void* indices, int indexCount, DXGI_FORMAT indexFormat, int setShader) {
    if (GD3D11.Context == nullptr || format < 0 || format >= D3D11Vertex_FormatCount || vertices == nullptr ||
        indices == nullptr || vertexCount <= 0 || indexCount <= 0)
        return -1;
    // Only 16- and 32-bit indices exist; any other format has no index bytes to draw from.
    int indexSize = 0;
    if (indexFormat == DXGI_FORMAT_R32_UINT) indexSize = 4;
    if (indexFormat == DXGI_FORMAT_R16_UINT) indexSize = 2;
    if (indexSize == 0) return -1;
    const uint32_t stride = D3D11VertexStrides[format];
    const int64_t vertexBytes = int64_t(vertexCount) * stride;
    const int64_t indexBytes = int64_t(indexCount) * indexSize;
    // Each buffer is made large enough before it is filled, since growing would throw away what
    // was written.
    if (G_D3D11_EnsureCommonVertexBuffer(vertexBytes) != 0) return -1;
    if (Fill(S.commonVertexBuffer, vertices, size_t(vertexBytes)) != 0) return -1;
    if (G_D3D11_EnsureCommonIndexBuffer(indexBytes) != 0) return -1;
    if (Fill(S.commonIndexBuffer, indices, size_t(indexBytes)) != 0) return -1;
    if (S.indexBuffer != S.commonIndexBuffer || S.indexFormat != indexFormat) {
        S.indexBuffer = nullptr;  // the format may differ with the same buffer
        G_D3D11_State_SetIndexBuffer(S.commonIndexBuffer, indexFormat);
    }
    if (S.topology != topology) G_D3D11_State_SetPrimitiveTopology(topology);
    if (S.inputLayout != S.inputLayouts[format]) G_D3D11_State_SetInputLayout(S.inputLayouts[format]);
    // Replaces the caller's shaders only on request. The geometry shader goes too, so one left
    // from an earlier draw does not process these vertices.
    if (setShader != 0) {
        if (SetVertexShaderForFormat(format) != 0) return -1;
        G_D3D11_State_ResetGeometryShader();
    }
    G_D3D11_State_SetVertexBuffer(S.commonVertexBuffer, stride);
    G_D3D11_ApplyPendingStates();
    D3D11_DrawIndexed(UINT(indexCount), 0, 0);
    CountDrawCall();
    return 0;
}

// Expects columns x rows vertices, row after row, and joins the rows into one strip. For 3 x 3 the
// list is 3 0 4 1 5 2, then 2 6 as the join, then 6 3 7 4 8 5. The two extra indices give
// triangles without area and keep each pair starting at an even place, so the winding stays the
// same.
int G_D3D11_DrawGridStrip(const void* vertices, int columns, int rows) {
    if (GD3D11.Context == nullptr) return 0;
    if (columns < 2 || rows < 2) return -1;
    // One row pair takes (columns + 1) x 2 indices; 1000 of them hold 499 columns.
    constexpr int ListSize = 1000;
    if ((int64_t(columns) + 1) * 2 > ListSize) return -1;
    // The indices are 16-bit: a grid of more vertices than they can name is
    // refused (and its vertex count stays inside an int).
    if (int64_t(columns) * rows > 65536) return -1;
    // Vertices already waiting in the batch are drawn before the grid, which keeps the drawing
    // order.
    FlushD3D11Vertices(-1, nullptr);
    uint16_t list[ListSize];
    int used = 0;
    const int vertexCount = columns * rows;
    auto draw = [&]() {
        if (used == 0) return 0;
        const int result = G_D3D11_DrawIndexedArray(D3D11Vertex_2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, vertices,
                                                    vertexCount, list, used, DXGI_FORMAT_R16_UINT, 1);
        used = 0;
        return result;
    };
    for (int r = 0; r + 1 < rows; ++r) {
        // A pair needs 2 x columns indices plus one for the join before it and one for the repeat
        // after it. When that no longer fits, the list so far is drawn and the new pair starts a
        // strip of its own, without a join.
        if (ListSize - used < (columns + 1) * 2) {
            if (draw() != 0) return -1;
        } else if (used != 0) {
            list[used++] = uint16_t((r + 1) * columns);  // a degenerate join to the coming pair
        }
        for (int c = 0; c < columns; ++c) {
            list[used++] = uint16_t((r + 1) * columns + c);
            list[used++] = uint16_t(r * columns + c);
        }
        // Repeats the last index as the first half of the join. If the list is drawn before the
        // next pair, the repeat adds only a triangle without area.
        if (r + 2 < rows) list[used] = list[used - 1], ++used;
    }
    return draw() != 0 ? -1 : 0;
}

// ---- The vertex batch.
int FlushD3D11Vertices(int vertexType, void* async) {
    // The routine calls back with async null, so the main thread takes the direct path below.
    if (async != nullptr) {
        struct Request : MainThreadRequest {
            int Type;
        };
        Request request{};
        request.Routine = [](MainThreadRequest* r) { return FlushD3D11Vertices(static_cast<Request*>(r)->Type, nullptr); };
        request.Type = vertexType;
        return RequestMainThreadCall(&request);
    }
    if (GD3D11.Context == nullptr) return -1;
    // While the library is ending or drawing is skipped, the gathered vertices are dropped: the
    // buffer stays mapped, and the write pointer goes back to its start below.
    if (S.batchCount != 0 && IsLibraryEndRequested() == 0 && S.skipDraw == 0) {
        // Taken from the old batch type, which the waiting vertices were written in; the new type
        // is stored only after the draw.
        const int format = GetD3D11BatchFormat(S.batchType, S.batchTextureKind);
        // Direct3D 11 does not draw from a mapped buffer. Nulling the pointer also makes the code
        // below map it again.
        if (S.batchMapped != nullptr) {
            D3D11_Unmap(S.batchBuffer, 0);
            S.batchMapped = S.batchWrite = nullptr;
        }
        if (S.topology != S.batchTopology) G_D3D11_State_SetPrimitiveTopology(S.batchTopology);
        if (S.inputLayout != S.inputLayouts[format]) G_D3D11_State_SetInputLayout(S.inputLayouts[format]);
        if (format == D3D11Vertex_Lit3D) {
            if (Graphics_D3D11_Shader_Normal3DDraw_Setup() == 0) return -1;
        } else {
            if (S.vertexShader != D3D11StandardVertexShaders[format])
                G_D3D11_State_SetVertexShader(D3D11StandardVertexShaders[format], 1);
            if (S.geometryShader != nullptr) G_D3D11_State_ResetGeometryShader();
        }
        // The stride is compared as well, because batches of different formats share this one
        // buffer.
        if (S.vertexBuffer != S.batchBuffer || S.vertexStride != D3D11VertexStrides[format])
            G_D3D11_State_SetVertexBuffer(S.batchBuffer, D3D11VertexStrides[format]);
        G_D3D11_ApplyPendingStates();
        D3D11_Draw(UINT(S.batchCount), 0);
        CountDrawCall();
    }
    S.batchCount = 0;
    if (vertexType >= 0) S.batchType = vertexType;
    // Discard leaves the vertices just drawn to the device and gives the new batch other memory.
    // If the map fails, the write pointer becomes null and reservations return null.
    if (S.batchBuffer != nullptr && S.batchMapped == nullptr) {
        D3D11_MAPPED_SUBRESOURCE mapped = {};
        if (D3D11_Map(S.batchBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
            S.batchMapped = static_cast<uint8_t*>(mapped.pData);
    }
    S.batchWrite = S.batchMapped;
    return 0;
}

uint8_t* ReserveD3D11Vertices(int vertexType, D3D11_PRIMITIVE_TOPOLOGY topology, int count) {
    FlushPendingModelData();
    const int format = GetD3D11BatchFormat(S.batchType, S.batchTextureKind);
    const size_t bytes = size_t(count < 0 ? 0 : count) * D3D11VertexStrides[format];
    if (count < 0 || bytes > D3D11StandardVertexBufferSize) return nullptr;
    // The byte test guards a batch whose texture kind changed without a flush:
    // its vertices were written at another stride.
    const size_t used = S.batchWrite != nullptr ? size_t(S.batchWrite - S.batchMapped) : 0;
    // Reaching the limit already flushes: in format 1, 2300 waiting vertices and 40 more make
    // 2340, so the 2300 are drawn first. Another type or topology also ends the batch, as one draw
    // can have just one of each.
    if (S.batchType != vertexType || S.batchTopology != topology || S.batchCount + count >= D3D11BatchLimits[format] ||
        used + bytes > D3D11StandardVertexBufferSize) {
        FlushD3D11Vertices(vertexType, nullptr);
        S.batchTopology = topology;
    }
    if (S.batchWrite == nullptr) return nullptr;
    uint8_t* at = S.batchWrite;
    // The format is looked up again because the flush may have switched the batch type, and with
    // it the stride.
    S.batchWrite += size_t(count) * D3D11VertexStrides[GetD3D11BatchFormat(S.batchType, S.batchTextureKind)];
    S.batchCount += count;
    // The caller fills all count vertices before the next flush, which draws them as counted and
    // unmaps this memory.
    return at;
}

int G_D3D11_CreateStandardVertexBuffer() {
    if (S.batchBuffer != nullptr) return 0;
    const D3D11_BUFFER_DESC desc = {D3D11StandardVertexBufferSize, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                                    D3D11_CPU_ACCESS_WRITE, 0, 0};
    if (D3D11_CreateBuffer(&desc, nullptr, &S.batchBuffer) != S_OK) {
        S.batchBuffer = nullptr;
        return -1;
    }
    // A failed map is not an error here; a later FlushD3D11Vertices tries again while the buffer
    // has no mapping.
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (D3D11_Map(S.batchBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK)
        S.batchMapped = S.batchWrite = static_cast<uint8_t*>(mapped.pData);
    return 0;
}

int G_D3D11_ReleaseStandardVertexBuffer() {
    if (S.batchBuffer == nullptr) return 0;
    // Waiting vertices are discarded, not drawn. The unmap comes before the release, and the
    // cached binding is dropped with it.
    if (S.batchMapped != nullptr) D3D11_Unmap(S.batchBuffer, 0);
    if (S.vertexBuffer == S.batchBuffer) S.vertexBuffer = nullptr;
    S.batchMapped = S.batchWrite = nullptr;
    S.batchCount = 0;
    return Release(S.batchBuffer);
}

// The blend parameter becomes alpha only under a blend mode; otherwise the vertex is opaque. With
// brightness 0xFF8040 and parameter 128, the B, G, R, A order gives 0x80FF8040 and the other order
// 0x804080FF, read as little-endian words.
uint32_t G_D3D11_ComputeVertexColor() {
    const DrawState& d = GraphicsDrawState;
    const uint32_t alpha = d.blendMode != 0 ? uint32_t(d.blendParam) & 0xFF : 255;
    const uint32_t red = (d.drawBright >> 16) & 0xFF, green = (d.drawBright >> 8) & 0xFF, blue = d.drawBright & 0xFF;
    if (D3D11VertexColorBgra != 0) return alpha << 24 | red << 16 | green << 8 | blue;
    return alpha << 24 | blue << 16 | green << 8 | red;
}

}  // namespace VoDov
