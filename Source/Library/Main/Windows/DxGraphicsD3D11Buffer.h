// The buffers that feed geometry and constants to the device: the vertex
// batch in the standard dynamic vertex buffer, the growable common vertex and
// index buffers for one-off arrays, and constant-buffer records that keep a
// memory copy and send it only when it changed.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct D3D11ConstantBuffer {
    int32_t size;  // bytes, a multiple of 16
    Platform::ID3D11Buffer* buffer;
    void* data;  // the record's own tail
    int32_t changed;
    D3D11ConstantBuffer* next;
    D3D11ConstantBuffer* previous;
};

inline constexpr uint32_t D3D11VertexStrides[7] = {20, 28, 40, 16, 24, 48, 88};
// 65536 / stride: a batch stays inside the 64 KiB standard buffer.
inline constexpr int32_t D3D11BatchLimits[7] = {3276, 2340, 1638, 4096, 2730, 1365, 744};
inline constexpr uint32_t D3D11StandardVertexBufferSize = 65536;
// The standard vertex format of a batch type (0 2-D, 1 3-D) and texture kind (0-2).
int GetD3D11BatchFormat(int batchType, int textureKind);

D3D11ConstantBuffer* G_D3D11_CreateConstantBufferRecord(int size, void* async);
int G_D3D11_ReleaseConstantBufferRecord(D3D11ConstantBuffer* record);
int UploadConstantBufferIfChanged(D3D11ConstantBuffer* record);
int G_D3D11_CreateConstantBuffers();
int G_D3D11_ReleaseConstantBuffers();
// Records that exist now (the list under the ShaderConstantBuffer lock).
int GetD3D11ConstantBufferRecordCount();

int G_D3D11_EnsureCommonVertexBuffer(int64_t bytes);
int G_D3D11_EnsureCommonIndexBuffer(int64_t bytes);
int G_D3D11_ReleaseCommonIndexBuffer();
int G_D3D11_ReleaseCommonVertexBuffer();

int G_D3D11_DrawVertexArray(int format, Platform::D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices, int count,
                            int setShader);
int G_D3D11_DrawIndexedArray(int format, Platform::D3D11_PRIMITIVE_TOPOLOGY topology, const void* vertices,
                             int vertexCount, const void* indices, int indexCount, Platform::DXGI_FORMAT indexFormat,
                             int setShader);
int G_D3D11_DrawGridStrip(const void* vertices, int columns, int rows);

// Draws the batch and starts a new one of the given type (negative: keep).
// With async set, the main thread does it and the result comes back.
int FlushD3D11Vertices(int vertexType, void* async);
// The batch protocol: room for count vertices of the type and topology,
// flushing first when the batch cannot take them. The write pointer, or null
// when the batch buffer is not mapped.
uint8_t* ReserveD3D11Vertices(int vertexType, Platform::D3D11_PRIMITIVE_TOPOLOGY topology, int count);

uint32_t G_D3D11_ComputeVertexColor();
// Set at device start-up: vertex colours are written B, G, R, A in memory.
extern int32_t D3D11VertexColorBgra;

// Creates and maps the standard dynamic vertex buffer (device start-up does
// this); releases it.
int G_D3D11_CreateStandardVertexBuffer();
int G_D3D11_ReleaseStandardVertexBuffer();

}  // namespace VoDov
