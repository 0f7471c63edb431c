// The vertex batch, the common buffers, constant-buffer records and grid strips.
#include "StateFixture.h"

#include "GpuTestSupport.h"

#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxThread.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace StateTest {
namespace {

using Batches = BackEndState;

// A reservation flushes first when it would bring the count to the 2340 limit, not only past it:
// 2333 + 6 = 2339 still fits, while 2334 + 6 = 2340 empties the batch and leaves just the new 6.
TEST_F(Batches, AQuadThatReachesTheLimitFlushesFirst) {
    S.batchTextureKind = 1;  // VERTEX2D: 2340 vertices
    S.skipDraw = 1;
    const struct {
        int Count;
        int After;
    } cases[] = {{2333, 2339}, {2334, 6}};
    for (const auto& c : cases) {
        // Each case starts from an empty, mapped batch of type 0, so the type of the reservation
        // below matches and only the count can force a flush.
        FlushD3D11Vertices(0, nullptr);
        S.batchCount = c.Count;
        // The write pointer has to move with the faked count, at 28 bytes a vertex.
        S.batchWrite = S.batchMapped + size_t(c.Count) * 28;
        ASSERT_NE(ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6), nullptr);
        EXPECT_EQ(S.batchCount, c.After) << c.Count;
    }
    // Another type or topology flushes too.
    ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 4);
    // Without a flush the 6 vertices left by the last case would make this 10.
    EXPECT_EQ(S.batchCount, 4);
    EXPECT_EQ(S.batchTopology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
}

// With nothing batched a flush issues no draw, but it still has to leave the buffer mapped and the
// write pointer at its start. A type of -1 means keep the current one, which is why the type stays
// 1 after the second call.
TEST_F(Batches, AnEmptyFlushMapsAgainAndTakesTheType) {
    D3D11_Unmap(S.batchBuffer, 0);
    S.batchMapped = S.batchWrite = nullptr;
    EXPECT_EQ(FlushD3D11Vertices(1, nullptr), 0);
    EXPECT_NE(S.batchMapped, nullptr);
    EXPECT_EQ(S.batchWrite, S.batchMapped);
    EXPECT_EQ(S.batchType, 1);
    EXPECT_EQ(Calls("Draw"), 0u);
    EXPECT_EQ(FlushD3D11Vertices(-1, nullptr), 0);
    EXPECT_EQ(S.batchType, 1);
}

// Sizes go up in steps of 16400 bytes: a request for 1 gives 16400, and 16401 gives 2 * 16400 =
// 32800. A request that already fits, even a much smaller one, keeps the same buffer, so it never
// shrinks here.
TEST_F(Batches, CommonBuffersGrowBySixteenKilobytes) {
    const struct {
        int64_t Request;
        int64_t Size;
        bool Same;
    } cases[] = {{1, 16400, false}, {16400, 16400, true}, {100, 16400, true}, {16401, 32800, false}};
    ID3D11Buffer* last = nullptr;
    for (const auto& c : cases) {
        EXPECT_EQ(G_D3D11_EnsureCommonVertexBuffer(c.Request), 0);
        EXPECT_EQ(S.commonVertexBufferSize, c.Size) << c.Request;
        if (c.Same) {
            EXPECT_EQ(S.commonVertexBuffer, last) << c.Request;
        }
        last = S.commonVertexBuffer;
    }
    // One common buffer is counted after two were created, so growing must release the old one.
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_Buffer), 7 + 1 + 1);  // constants, batch, common
    EXPECT_EQ(G_D3D11_EnsureCommonIndexBuffer(int64_t(1) << 40), -1);  // far above what a buffer may take
    EXPECT_EQ(S.commonIndexBuffer, nullptr);
}

TEST_F(Batches, ConstantBufferSizesMustBePositiveMultiplesOfSixteen) {
    // Counts are compared with this starting value because the fixture already holds records of
    // its own.
    const int before = GetD3D11ConstantBufferRecordCount();
    // 100 fails because it lies between 6 * 16 and 7 * 16; 8 is positive but below one 16-byte
    // unit. The refused sizes must add no record, which the before + 1 check proves.
    for (int size : {100, 0, -16, 8}) EXPECT_EQ(G_D3D11_CreateConstantBufferRecord(size, nullptr), nullptr) << size;
    D3D11ConstantBuffer* record = G_D3D11_CreateConstantBufferRecord(80, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetD3D11ConstantBufferRecordCount(), before + 1);
    // Sent only when changed, and a bound slot forgets the buffer when it goes.
    EXPECT_EQ(UploadConstantBufferIfChanged(record), 0);
    EXPECT_EQ(Calls("UpdateSubresource"), 0u);
    // The first upload clears the flag, so the second call sends nothing and the total stays at
    // one.
    record->changed = 1;
    UploadConstantBufferIfChanged(record);
    UploadConstantBufferIfChanged(record);
    EXPECT_EQ(Calls("UpdateSubresource"), 1u);
    // The record is released while still bound to slot 5; the cached slot must become null, or it
    // would keep pointing at a buffer that is gone.
    G_D3D11_State_SetVSConstantBuffers(5, 1, &record->buffer);
    EXPECT_EQ(G_D3D11_ReleaseConstantBufferRecord(record), 0);
    EXPECT_EQ(S.vsConstantBuffers[5], nullptr);
    EXPECT_EQ(GetD3D11ConstantBufferRecordCount(), before);
}

TEST_F(Batches, AGridOfThreeByThreeIsOneStrip) {
    float vertices[9 * 7] = {};
    EXPECT_EQ(G_D3D11_DrawGridStrip(vertices, 3, 3), 0);
    EXPECT_EQ(Calls("DrawIndexed"), 1u);
    // The common index buffer's memory holds the strip.
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_EQ(D3D11_Map(S.commonIndexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    // Vertices are numbered row by row, 0 to 8. The first band zigzags 3, 0, 4, 1, 5, 2; the
    // repeated 2 and 6 make triangles of no area that carry the strip to the second band. The pair
    // adds an even number of indices, so the winding stays the same: 6 + 2 + 6 = 14.
    const uint16_t expected[14] = {3, 0, 4, 1, 5, 2, 2, 6, 6, 3, 7, 4, 8, 5};
    EXPECT_EQ(std::memcmp(mapped.pData, expected, sizeof expected), 0);
    D3D11_Unmap(S.commonIndexBuffer, 0);
    EXPECT_EQ(S.indexFormat, DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(S.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);

    std::vector<float> wide(size_t(500) * 2 * 7);
    // The first dimension may be at most 499 here. A dimension of 1 is refused either way round,
    // since a single line of points encloses no triangle.
    EXPECT_EQ(G_D3D11_DrawGridStrip(wide.data(), 500, 2), -1);
    EXPECT_EQ(G_D3D11_DrawGridStrip(wide.data(), 499, 2), 0);
    EXPECT_EQ(G_D3D11_DrawGridStrip(wide.data(), 1, 5), -1);
    EXPECT_EQ(G_D3D11_DrawGridStrip(wide.data(), 5, 1), -1);
    // Tall grids are drawn in several strips.
    std::vector<float> tall(size_t(100) * 20 * 7);
    // The two successful draws above are already counted and would satisfy the check below by
    // themselves.
    ResetD3D11MethodCounts();
    EXPECT_EQ(G_D3D11_DrawGridStrip(tall.data(), 100, 20), 0);
    EXPECT_GT(Calls("DrawIndexed"), 1u);
}

TEST_F(Batches, IndexFormatsOtherThanSixteenAndThirtyTwoBitsAreRefused) {
    float vertices[3 * 7] = {};
    const uint16_t indices[3] = {0, 1, 2};
    // The same arrays are drawn with a 16-bit format afterwards, so the format alone explains this
    // refusal, and it must come before any draw is issued.
    EXPECT_EQ(G_D3D11_DrawIndexedArray(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3, indices, 3,
                                       DXGI_FORMAT_R8_UNORM, 1),
              -1);
    EXPECT_EQ(Calls("DrawIndexed"), 0u);
    EXPECT_EQ(G_D3D11_DrawIndexedArray(1, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, vertices, 3, indices, 3,
                                       DXGI_FORMAT_R16_UINT, 1),
              0);
    EXPECT_EQ(Calls("DrawIndexed"), 1u);
}

TEST_F(Batches, VertexColourTakesBrightnessAndBlendParameter) {
    // The draw state is global, so it is put back at the end for the tests that follow.
    const DrawState saved = GraphicsDrawState;
    const struct {
        int BlendMode, BlendParam;
        int Bgra;
        // Alpha is 0xFF in blend mode 0 whatever the parameter; in mode 1 it is the parameter, 128
        // = 0x80. With Bgra at 0 the outer colour bytes swap, 0x102030 becoming 0x302010.
        uint32_t Colour;
    } cases[] = {
        {0, 128, 1, 0xFF102030u},
        {1, 128, 1, 0x80102030u},
        {1, 128, 0, 0x80302010u},
    };
    for (const auto& c : cases) {
        GraphicsDrawState.blendMode = c.BlendMode;
        GraphicsDrawState.blendParam = c.BlendParam;
        GraphicsDrawState.drawBright = 0x102030;
        D3D11VertexColorBgra = c.Bgra;
        EXPECT_EQ(G_D3D11_ComputeVertexColor(), c.Colour);
    }
    D3D11VertexColorBgra = 0;
    GraphicsDrawState = saved;
}

// ---- The queued flush: a loader thread has the main thread draw the batch.
std::atomic<bool> loaderDone{false};
// Starts at a value that is neither success (0) nor failure (-1), so a flush that never ran can be
// told apart.
int loaderResult = -2;

// The result is stored before the atomic flag is set, so a thread that sees the flag true also
// sees the result.
void FlushFromLoader(ASyncLoadRecord* record) {
    loaderResult = FlushD3D11Vertices(1, record);
    loaderDone = true;
}

TEST_F(Batches, AQueuedFlushRunsOnTheMainThread) {
    Batch();
    loaderDone = false;
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    ASyncLoadRecord* record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = FlushFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // This thread has to keep running the queued calls, because the loader's flush is carried out
    // here. The loop also waits for the record to be given back, and the deadline turns a hang
    // into a failure.
    while ((!loaderDone || GetASyncLoadRecordCount() != 0) && std::chrono::steady_clock::now() < deadline) {
        RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The threads are stopped before the ASSERT below, which would otherwise leave the test with
    // them still running.
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
    LimitLoaderThreads(0);
    ASSERT_TRUE(loaderDone);
    EXPECT_EQ(loaderResult, 0);
    EXPECT_EQ(S.batchCount, 0);
    EXPECT_EQ(S.batchType, 1);
    EXPECT_EQ(Calls("Draw"), 1u);
}

// ---- Pixels: batched quads against the same quads one by one.
struct Vertex2D {
    // The quads are copied into the batch as raw bytes, so order and size matter: 16 bytes of
    // position, 4 of colour and 8 of texture coordinates make the 28-byte vertex.
    float X, Y, Z, Rhw;
    uint32_t Colour;
    float U, V;
};

// Draws a fixed set of overlapping quads into a 64 by 64 target and reads the pixels back. Begin
// sets the state and clears the target, DrawFrame fills it, and Pixels returns the result for
// comparison.
class BatchPixels : public BackEndState {
protected:
    void SetUp() override {
        BackEndState::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it must be checked
        // before the device is used.
        if (HasFatalFailure()) return;
        target = GpuTest::MakeTarget(device, Size, Size);
        pixel = LoadStandard2DShaders(0);
        ASSERT_NE(pixel, nullptr);
        // Four different texels, so swapped or shifted texture coordinates change the picture. The
        // row pitch below is 2 texels * 4 bytes = 8.
        const uint32_t texels[4] = {0xFFFFFFFF, 0xFF8080FF, 0xFF80FF80, 0xFFFF8080};
        D3D11_TEXTURE2D_DESC d = {2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {texels, 8, 0};
        ASSERT_EQ(device->CreateTexture2D(&d, &data, &texture), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    }
    // Bindings are dropped before the objects are released, and the base class goes last because
    // the device comes from it. The null checks cover a SetUp that stopped halfway.
    void TearDown() override {
        ID3D11ShaderResourceView* none = nullptr;
        G_D3D11_State_SetPSShaderResources(0, 1, &none);
        G_D3D11_State_SetRenderTarget(nullptr, nullptr, 0);
        if (view != nullptr) view->Release();
        if (texture != nullptr) texture->Release();
        if (pixel != nullptr) D3D11_ReleasePixelShader(pixel);
        target.Release();
        BackEndState::TearDown();
    }
    // The state a frame starts from: target, viewport, shaders, texture.
    void Begin() {
        G_D3D11_State_SetRenderTarget(target.Texture, target.View, 0);
        G_D3D11_State_SetViewportRect(0, 0, float(Size), float(Size));
        // Turns pixel positions into clip space with y pointing down, the offset being in the last
        // row: (0, 0) becomes (-1, 1), (32, 32) the centre, (64, 64) becomes (1, -1).
        const float toClip[4][4] = {{2.0f / Size, 0, 0, 0}, {0, -2.0f / Size, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
        G_D3D11_State_SetViewportMatrix(toClip);
        ID3D11Buffer* vertexSlots[2] = {S.commonConstants->buffer, S.transformConstants->buffer};
        ID3D11Buffer* pixelSlots[2] = {S.commonConstants->buffer, S.pixelConstants->buffer};
        G_D3D11_State_SetVSConstantBuffers(0, 2, vertexSlots);
        G_D3D11_State_SetPSConstantBuffers(0, 2, pixelSlots);
        G_D3D11_State_SetPixelShader(pixel, 1);
        G_D3D11_State_SetPSShaderResources(0, 1, &view);
        S.batchTextureKind = 1;
        // As after start-up: every state object is applied at the first draw.
        S.samplersDirty = S.rasterizerDirty = S.depthStencilDirty = S.blendDirty = 1;
        for (int32_t& dirty : S.samplerDirty) dirty = 1;
        const float black[4] = {0, 0, 0, 1};
        D3D11_ClearRenderTargetView(target.View, black);
    }
    // 200 quads in four blend rows, 25 quads a run.
    void DrawFrame(bool oneByOne) {
        static const int rows[4] = {0, 1, 2, 15};
        for (int i = 0; i < 200; ++i) {
            // Quads 0 to 24 use row 0, 25 to 49 row 1, 75 to 99 row 15, and quad 100 starts over
            // with row 0, giving eight runs. Changing the row has to flush what is batched, or
            // earlier quads would be drawn with the wrong blending.
            G_D3D11_State_SetBlendMode(rows[(i / 25) % 4], 0);
            // Positions stay below 56, so with a side of 8 each quad lies wholly inside the
            // target. They overlap, which makes the drawing order visible.
            const float x = float((i * 7) % 56), y = float((i * 13) % 56), s = 8;
            const uint32_t colour = 0x80000000u | (uint32_t(i * 0x010305) & 0xFFFFFFu);
            // Two triangles sharing the diagonal from top right to bottom left, both wound
            // clockwise on screen.
            const Vertex2D quad[6] = {{x, y, 0, 1, colour, 0, 0},         {x + s, y, 0, 1, colour, 1, 0},
                                      {x, y + s, 0, 1, colour, 0, 1},     {x + s, y, 0, 1, colour, 1, 0},
                                      {x + s, y + s, 0, 1, colour, 1, 1}, {x, y + s, 0, 1, colour, 0, 1}};
            uint8_t* at = ReserveD3D11Vertices(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, 6);
            ASSERT_NE(at, nullptr);
            std::memcpy(at, quad, sizeof quad);
            if (oneByOne) FlushD3D11Vertices(-1, nullptr);
        }
        // Sends the last run; when drawing one by one the batch is already empty and this adds no
        // draw.
        FlushD3D11Vertices(-1, nullptr);
    }
    std::vector<uint32_t> Pixels() { return GpuTest::ReadPixels(device, context, target.Texture); }
    static constexpr UINT Size = 64;
    GpuTest::Target target;
    ID3D11PixelShader* pixel = nullptr;
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
};

TEST_F(BatchPixels, BatchedQuadsDrawAsTheSameQuadsOneByOne) {
    Begin();
    DrawFrame(false);
    // A run holds 25 * 6 = 150 vertices, far below the batch limit, so only changes of blend row
    // cause draws.
    EXPECT_EQ(Calls("Draw"), 8u);  // one draw per run of one blend row
    const std::vector<uint32_t> batched = Pixels();
    size_t lit = 0;
    for (uint32_t p : batched) lit += (p & 0xFFFFFF) != 0;
    // Guards against two equally black frames passing as equal.
    EXPECT_GT(lit, Size * Size / 2);

    Begin();
    ResetD3D11MethodCounts();
    DrawFrame(true);
    EXPECT_EQ(Calls("Draw"), 200u);
    EXPECT_EQ(Pixels(), batched);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_BlendState), 4);  // one per row, made once

    // The context forgets everything; reapplying the cached state restores it.
    ID3D11RenderTargetView* noTargets[8] = {};
    D3D11_OMSetRenderTargets(8, noTargets, nullptr);
    D3D11_PSSetShader(nullptr, nullptr, 0);
    D3D11_VSSetShader(nullptr, nullptr, 0);
    D3D11_IASetInputLayout(nullptr);
    D3D11_OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
    ID3D11SamplerState* noSamplers[16] = {};
    D3D11_PSSetSamplers(0, 16, noSamplers);
    ID3D11Buffer* noBuffers[14] = {};
    D3D11_VSSetConstantBuffers(0, 14, noBuffers);
    D3D11_PSSetConstantBuffers(0, 14, noBuffers);
    EXPECT_EQ(G_D3D11_State_ReapplyAll(), 0);
    // The reapply ends in the 2-D shader choice, which binds a standard
    // pixel shader: this test's own shader and texture go back on.
    G_D3D11_State_SetPixelShader(pixel, 1);
    G_D3D11_State_SetPSShaderResources(0, 1, &view);
    S.batchTextureKind = 1;
    const float black[4] = {0, 0, 0, 1};
    // Begin is not called here, since it would set the target, matrix and buffers itself and hide
    // anything the reapply failed to restore. The clear is still needed because the quads blend
    // with what is already there.
    D3D11_ClearRenderTargetView(target.View, black);
    DrawFrame(false);
    EXPECT_EQ(Pixels(), batched);
}

}  // namespace
}  // namespace StateTest
