// The vertex batch and the draw preparation of the Direct3D 9 back end.
#include "D3D9Fixture.h"

#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"

#include <algorithm>
#include <cstring>

namespace BatchTest {
namespace {

using namespace d3d9test;

// Filled by RecordCall while the hook is installed. The hook is a plain function with no context
// argument, so the record lives at namespace scope; a test clears it just before the step it is
// about to check.
std::vector<std::string> Calls;
// Each call becomes one line of decimal text: "DrawPrimitiveUP 4 2 40" is primitive type 4 (a
// triangle list), two primitives, 40-byte vertices. The expectations compare these strings
// exactly.
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}
// rfind at position 0 tests for a prefix. The order is kept, so comparing the whole vector checks
// the number of draws as well as their arguments.
std::vector<std::string> Draws() {
    std::vector<std::string> d;
    for (const std::string& c : Calls)
        if (c.rfind("DrawPrimitiveUP", 0) == 0) d.push_back(c);
    return d;
}

// Puts a device and a known draw state under every batch test. The hook goes in last, so a test
// sees only the calls it causes itself, though the point batched by the set-up is still waiting.
class D3D9Batch : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        // A skip or a failed assertion returns only from the base SetUp, so without this line the
        // set-up would go on with no device.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
        // The draw state is a global and the base fixture resets only its background colour, so
        // values such as cullMode from an earlier test would otherwise carry over. It must be in
        // place before the initial device state, which prepares a draw from it.
        GraphicsDrawState = DrawState{};
        GraphicsDrawState.drawBright = 0xFFFFFF;
        GraphicsDrawState.alphaTestMode = -1;
        ASSERT_EQ(G_D3D9_SetInitialDeviceState(), 0);
        Calls.clear();
        SetD3D9CallHook(&RecordCall);
    }
    void TearDown() override {
        // Removed before the base class ends the device, so that the closing calls are not
        // recorded.
        SetD3D9CallHook(nullptr);
        D3D9Back::TearDown();
    }
};

TEST_F(D3D9Batch, TheSetUpLeavesOnePointAndTheLimitsFollowTheBuffers) {
    // With the strides drawn below, the first three rows take 3225 x 20 = 64500, 2340 x 28 = 65520
    // and 1638 x 40 = 65520 bytes, each just under 64 KB.
    const int limits[6] = {3225, 2340, 1638, 4096, 2730, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(D3D9BatchRows[i].MaxVertices, limits[i]) << "row " << i;
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 1);
    EXPECT_EQ(D3D9VertexBatch.PrimitiveType, int(D3DPT_POINTLIST));
    EXPECT_EQ(D3D9VertexBatch.TextureKind, 0) << "the preparation had no texture";
    // The first flush sends the point left by the set-up and empties the batch; the second one,
    // further down, therefore has nothing to draw.
    EXPECT_EQ(G_D3D9_FlushVertices(0), 0);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP 1 1 20"}) << "one point of 20-byte vertices";
    // The fixed fields the set-up wrote: rhw 1 everywhere, the blend
    // format's specular colour white.
    float rhw = 0;
    // Index 3224 is the last vertex of row 0, and 12 bytes skip x, y and z. Looking at the last
    // vertex shows that the fill reached the end of the row, not just its start.
    std::memcpy(&rhw, D3D9VertexBatch.Buffers[0] + 3224 * 20 + 12, 4);
    EXPECT_EQ(rhw, 1.0f);
    uint32_t specular = 0;
    // Again the last vertex, 1637 of 1638; the 20 bytes skip the four position floats and the
    // diffuse colour.
    std::memcpy(&specular, D3D9VertexBatch.Buffers[2] + 1637 * 40 + 20, 4);
    EXPECT_EQ(specular, 0xFFFFFFFFu);

    Calls.clear();
    EXPECT_EQ(G_D3D9_FlushVertices(0), 0);
    EXPECT_TRUE(Draws().empty()) << "an empty batch draws nothing";
}

// Quads of six vertices: the flush comes before the quad that would make the
// count reach the row's maximum.
TEST_F(D3D9Batch, QuadsFillABatchUpToTheRowsLimit) {
    // Quads is the largest number whose vertices stay below the row's maximum: 537 x 6 = 3222 of
    // 3225, and 389 x 6 = 2334 of 2340. A 390th quad would make exactly 2340, and reaching the
    // maximum already flushes, so row 1 stops at 389 and row 2 at 272 rather than 273.
    const struct {
        int Kind, Quads, Stride;
    } rows[] = {{0, 537, 20}, {1, 389, 28}, {2, 272, 40}};
    for (const auto& r : rows) {
        // Draws what the previous row left, so that changing the kind starts from an empty batch
        // and the clear below drops that draw from the record.
        G_D3D9_FlushVertices(0);
        G_D3D9_SetBatchTextureKind(r.Kind);
        Calls.clear();
        // One quad more than fits: the last reservation flushes the full batch, 537 quads giving
        // 1074 triangles, and then leaves its own six vertices waiting.
        for (int q = 0; q <= r.Quads; ++q) ASSERT_NE(G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST), nullptr);
        EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP 4 " + std::to_string(r.Quads * 2) + " " +
                                                    std::to_string(r.Stride)})
            << "kind " << r.Kind;
        EXPECT_EQ(D3D9VertexBatch.VertexCount, 6);
    }
    // Another primitive type flushes although there is room.
    Calls.clear();
    // The batch still holds the last row's single quad, so the change to lines sends two triangles
    // of 40-byte vertices.
    G_D3D9_ReserveVertices(2, D3DPT_LINELIST);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP 4 2 40"});
    // A count that is no multiple of the primitive's size is truncated.
    Calls.clear();
    // These join the two line vertices already waiting: 5 / 2 gives two whole lines, and the fifth
    // vertex is not drawn.
    G_D3D9_ReserveVertices(3, D3DPT_LINELIST);
    G_D3D9_FlushVertices(0);
    EXPECT_EQ(Draws(), std::vector<std::string>{"DrawPrimitiveUP 2 2 40"});
}

// The flush still succeeds and empties the batch while suppressed, so vertices collected in that
// time do not turn up once drawing is allowed again.
TEST_F(D3D9Batch, SuppressedDrawingDiscardsTheBatch) {
    G_D3D9_FlushVertices(0);
    Calls.clear();
    D3D9VertexBatch.DrawingSuppressed = 1;
    G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
    EXPECT_EQ(G_D3D9_FlushVertices(0), 0);
    EXPECT_TRUE(Draws().empty());
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0);
    // The batch is a global, so the flag is put down here instead of being left for the next test.
    D3D9VertexBatch.DrawingSuppressed = 0;
}

// Which alpha handling a transparent textured draw gets.
TEST_F(D3D9Batch, ThePreparationChoosesAlphaTestOrImageAlpha) {
    // In the flags 0x8000 marks a textured draw, 0x1 a transparent one, 0x20000 a colour key and
    // 0x10000 an alpha channel. The last two rows take away one of the first two bits each, and
    // neither alpha handling is then chosen.
    const struct {
        uint32_t Flags;
        int BlendMode, Sampling;
        int Transparent, ImageAlpha;
    } cases[] = {
        {0x8001 | 0x20000, 0, 0, 1, 0},            // colour key, nearest: the alpha test
        {0x8001 | 0x20000, 0, 1, 0, 1},            // colour key, linear: image alpha
        {0x8001 | 0x20000 | 0x2, 0, 1, 1, 0},      // ... unless flag 0x2 keeps the test
        {0x8001 | 0x10000, 0, 0, 0, 1},            // alpha channel
        {0x8001 | 0x30000, 8, 0, 1, 1},            // both, blend mode 8
        {0x8001 | 0x20000, 1, 0, 0, 1},            // alpha blending
        {0x8000 | 0x20000, 0, 0, 0, 0},            // not transparent
        {0x0001 | 0x20000, 0, 0, 0, 0},            // not textured
    };
    for (const auto& c : cases) {
        GraphicsDrawState.blendMode = c.BlendMode;
        GraphicsDrawState.samplingMode = c.Sampling;
        // Called directly and not through the "if needed" form, so each case is prepared whatever
        // the one before it left.
        G_D3D9_PrepareDraw(c.Flags);
        EXPECT_EQ(D3D9Draw.TransparentColour, c.Transparent) << std::hex << c.Flags << " mode " << c.BlendMode;
        EXPECT_EQ(D3D9Draw.ImageAlpha, c.ImageAlpha) << std::hex << c.Flags << " mode " << c.BlendMode;
        EXPECT_EQ(D3D9Draw.BlendMode, c.BlendMode);
        // Any blend mode other than 0 makes the vertex alpha count, whichever alpha handling was
        // chosen above.
        EXPECT_EQ(D3D9Draw.VertexAlphaUse, c.BlendMode != 0 ? 1 : 0);
    }
}

TEST_F(D3D9Batch, VertexColourCullingAndAddressingFollowTheFlags) {
    G_D3D9_PrepareDraw(0x8000);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 0);
    GraphicsDrawState.drawBright = 0xFF80FF;
    G_D3D9_PrepareDraw(0x8000);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 1) << "the brightness is not white";
    // White again, so that only flag 0x20 can account for the next result.
    GraphicsDrawState.drawBright = 0xFFFFFF;
    G_D3D9_PrepareDraw(0x8020);
    EXPECT_EQ(D3D9Draw.VertexColourUse, 1) << "asked for by the draw";

    // The core's cull mode reaches the device state only for draws with flag 0x4000; a draw
    // without it gets mode 0, whatever the core holds.
    GraphicsDrawState.cullMode = 2;
    G_D3D9_PrepareDraw(0x4000);
    EXPECT_EQ(D3D9State.CullMode, 2);
    Calls.clear();
    G_D3D9_PrepareDraw(0);
    EXPECT_EQ(D3D9State.CullMode, 0);
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "SetRenderState 0 22 1"), Calls.end()) << "D3DCULL_NONE sent";
    Calls.clear();
    // This draw lacks 0x4000 too, but the cached mode is already 0, so the setter has nothing to
    // send.
    G_D3D9_PrepareDraw(0x8000);
    EXPECT_EQ(std::find(Calls.begin(), Calls.end(), "SetRenderState 0 22 1"), Calls.end()) << "not sent again";

    for (int k = 0; k < 8; ++k) GraphicsDrawState.addressModeU[k] = GraphicsDrawState.addressModeV[k] = D3DTADDRESS_WRAP;
    // With flag 0x1000 all eight samplers take the core's address modes. Without it only samplers
    // 0 to 3 are set to clamp, which is why sampler 5 still wraps below.
    G_D3D9_PrepareDraw(0x1000);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(D3D9State.AddressU[k], uint32_t(D3DTADDRESS_WRAP)) << k;
    G_D3D9_PrepareDraw(0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(D3D9State.AddressV[k], uint32_t(D3DTADDRESS_CLAMP)) << k;
    EXPECT_EQ(D3D9State.AddressV[5], uint32_t(D3DTADDRESS_WRAP)) << "samplers 4-7 keep theirs";

    G_D3D9_PrepareDraw(0x8);
    EXPECT_EQ(D3D9State.ShadeMode, int(D3DSHADE_GOURAUD));
    G_D3D9_PrepareDraw(0);
    EXPECT_EQ(D3D9State.ShadeMode, int(D3DSHADE_FLAT));
}

// A preparation leaves preparation-needed down: what its own steps change
// (culling turned off here) is in place when it ends, so unchanged draws
// after it do not prepare again.
TEST_F(D3D9Batch, AnUnchangedDrawPreparesOnce) {
    const uint32_t flags = 0x8021 | 0x20000;
    GraphicsDrawState.changed = 1;
    // The raised change flag makes the first call prepare; by the end of the second the state has
    // settled, and counting starts from there.
    G_D3D9_PrepareDrawIfNeeded(flags);
    G_D3D9_PrepareDrawIfNeeded(flags);
    int before = D3D9PrepareCount;
    for (int i = 0; i < 3; ++i) G_D3D9_PrepareDrawIfNeeded(flags);
    EXPECT_EQ(D3D9PrepareCount, before) << "nothing changed";

    // Changing the cull mode outside a preparation must make the next draw prepare again, although
    // its flags are the same.
    ASSERT_EQ(G_D3D9_State_SetCullMode(2), 0);
    before = D3D9PrepareCount;
    G_D3D9_PrepareDrawIfNeeded(flags);
    EXPECT_EQ(D3D9State.CullMode, 0) << "a draw without its culling flag turns culling off";
    G_D3D9_PrepareDrawIfNeeded(flags);
    EXPECT_EQ(D3D9PrepareCount, before + 1) << "the step that turned it off left it in place";
    G_D3D9_PrepareDrawIfNeeded(flags);
    EXPECT_EQ(D3D9PrepareCount, before + 1);

    // Drops 0x20 and 0x20000 from the flags used so far; the difference alone is enough for a new
    // preparation.
    G_D3D9_PrepareDrawIfNeeded(0x8001);
    EXPECT_EQ(D3D9PrepareCount, before + 2) << "other flags";
    G_D3D9_PrepareDrawIfNeeded(0x8001);
    const int settled = D3D9PrepareCount;
    GraphicsDrawState.changed = 1;
    G_D3D9_PrepareDrawIfNeeded(0x8001);
    EXPECT_EQ(D3D9PrepareCount, settled + 1) << "the core's settings changed";
}

// After a device re-creation the cached state goes to the device again,
// unchanged values included.
TEST_F(D3D9Batch, RestoringTheDeviceStateSendsTheCachedValues) {
    // Both values reach the cache before the record is cleared, so finding them afterwards shows
    // that the restore sent them itself.
    G_D3D9_State_SetCullMode(2);
    G_D3D9_State_SetFogColor(0x00112233);
    // Six vertices are left waiting, to show that the restore throws them away instead of drawing
    // them.
    G_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST);
    Calls.clear();
    EXPECT_EQ(G_D3D9_RestoreDeviceState(), 0);
    auto sent = [&](const std::string& call) { return std::find(Calls.begin(), Calls.end(), call) != Calls.end(); };
    EXPECT_TRUE(sent("SetRenderState 0 22 2")) << "cull mode 2 as D3DCULL_CW";
    // RecordCall writes decimal, so the colour is looked up as 1122867. State 34 is
    // D3DRS_FOGCOLOR.
    EXPECT_TRUE(sent("SetRenderState 0 34 " + std::to_string(0x00112233))) << "fog colour";
    EXPECT_TRUE(sent("SetRenderState 0 26 0")) << "dithering off";
    EXPECT_TRUE(sent("SetTextureStageState 7 11 7")) << "texture coordinate index of stage 7";
    EXPECT_EQ(D3D9VertexBatch.VertexCount, 0) << "the batch is emptied";
    EXPECT_TRUE(Draws().empty()) << "and not drawn";
    EXPECT_EQ(D3D9Draw.ApplyAll, 0);
    EXPECT_EQ(D3D9State.CullMode, 2);
}

}  // namespace
}  // namespace BatchTest
