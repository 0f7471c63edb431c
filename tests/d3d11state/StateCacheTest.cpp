// The state cache's setters: compare, flush, store and dirty rules.
#include "StateFixture.h"

#include "Source/Library/Main/DxGraphicsShader.h"

#include <cstring>

namespace StateTest {
namespace {

using StateCache = BackEndState;

// The start-up rasterizer description has no culling, so code 1 is a real change: the six waiting
// vertices are flushed under the old state before the new mode is stored. Clearing the dirty flag
// by hand before the repeat shows that an equal value neither flushes nor marks.
TEST_F(StateCache, TheSameCullModeTwiceFlushesOnce) {
    Batch();
    EXPECT_EQ(G_D3D11_State_SetCullMode(1), 0);
    EXPECT_EQ(S.batchCount, 0);
    EXPECT_EQ(S.rasterizerDirty, 1);
    Batch();
    S.rasterizerDirty = 0;
    EXPECT_EQ(G_D3D11_State_SetCullMode(1), 0);
    EXPECT_EQ(S.batchCount, 6);
    EXPECT_EQ(S.rasterizerDirty, 0);
}

TEST_F(StateCache, CullCodesMapToDirect3DModes) {
    // Codes 7 and -3 fall back to no culling instead of failing. The second 1 puts D3D11_CULL_BACK
    // back first, so that 7 has to change the stored mode and cannot pass on what the 0 left
    // behind.
    const struct {
        int Code;
        D3D11_CULL_MODE Mode;
    } cases[] = {{1, D3D11_CULL_BACK}, {2, D3D11_CULL_FRONT}, {0, D3D11_CULL_NONE}, {1, D3D11_CULL_BACK},
                 {7, D3D11_CULL_NONE}, {-3, D3D11_CULL_NONE}};
    for (const auto& c : cases) {
        EXPECT_EQ(G_D3D11_State_SetCullMode(c.Code), 0);
        EXPECT_EQ(S.rasterizerDesc.CullMode, c.Mode) << c.Code;
    }
}

// The range checks come before the flush, so a refused call returns -1 and leaves the six waiting
// vertices in the batch.
TEST_F(StateCache, IndicesOutsideTheirRangesChangeNothing) {
    Batch();
    EXPECT_EQ(G_D3D11_State_SetLightEnable(6, 1), -1);
    EXPECT_EQ(G_D3D11_State_SetLightEnable(-1, 1), -1);
    LightParams light = {};
    EXPECT_EQ(G_D3D11_State_SetLightState(6, &light), -1);
    EXPECT_EQ(G_D3D11_State_SetLightState(-1, &light), -1);
    ID3D11ShaderResourceView* views[2] = {};
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(-1, 2, views), -1);
    // The start alone is in range, but 127 + 2 = 129 passes the 128 resource slots of a Direct3D
    // 11 stage, so start and count are checked together. The constant buffer call below is the
    // same case: 10 + 5 = 15 against 14 slots.
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(127, 2, views), -1);
    ID3D11Buffer* buffers[5] = {};
    EXPECT_EQ(G_D3D11_State_SetVSConstantBuffers(10, 5, buffers), -1);
    EXPECT_EQ(G_D3D11_State_SetPSConstantBuffers(-1, 2, buffers), -1);
    EXPECT_EQ(G_D3D11_State_SetRenderTarget(nullptr, nullptr, 8), -1);
    EXPECT_EQ(G_D3D11_State_SetRenderTarget(nullptr, nullptr, -1), -1);
    EXPECT_EQ(G_D3D11_State_SetBlendMode(32, 0), -1);
    // The lower bound is tested with -2 because -1 is a valid mode, the one that selects
    // userBlendDesc.
    EXPECT_EQ(G_D3D11_State_SetBlendMode(-2, 0), -1);
    EXPECT_EQ(G_D3D11_State_SetTextureAddressU(3, 16), -1);
    // Sampler -1 means all samplers, so -2 is the first bad index below the range, and 16 is the
    // first one above it.
    EXPECT_EQ(G_D3D11_State_SetTextureAddressU(3, -2), -1);
    EXPECT_EQ(G_D3D11_SetVertexShaderByHandle(-1), -1);
    EXPECT_EQ(G_D3D11_SetPixelShaderByHandle(0x12345), -1);
    EXPECT_EQ(S.batchCount, 6);  // nothing flushed
    for (int i = 0; i < 6; ++i) EXPECT_EQ(S.lightEnable[i], 0);
    EXPECT_EQ(S.blendIndex, 0);
}

// Turning off the highest light searches downwards for the next enabled one. With 1, 2 and 4 on,
// turning off 4 passes the empty slot 3 and stops at 2; turning off 1 while 5 is on leaves 5. The
// result 0 is ambiguous: it stands for light 0 being the highest as well as for no light at all.
TEST_F(StateCache, TheHighestLightWalksDownToTheLastEnabledSlot) {
    const struct {
        std::vector<std::pair<int, int>> Steps;  // index, flag
        int Highest;
    } cases[] = {
        {{{0, 1}, {3, 1}, {3, 0}}, 0},
        {{{3, 1}, {3, 0}}, 0},
        {{{1, 1}, {2, 1}, {4, 1}, {4, 0}}, 2},
        {{{1, 1}, {5, 1}, {1, 0}}, 5},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 6; ++i) G_D3D11_State_SetLightEnable(i, 0);
        // Set by hand so that each case starts from 0, whatever the loop above left behind.
        S.highestLight = 0;
        for (const auto& [index, flag] : c.Steps) EXPECT_EQ(G_D3D11_State_SetLightEnable(index, flag), 0);
        EXPECT_EQ(S.highestLight, c.Highest);
    }
}

TEST_F(StateCache, UnchangedFogRangeStillFlushesButRewritesNothing) {
    EXPECT_EQ(G_D3D11_State_SetFogStartEnd(10.0f, 20.0f), 0);
    // Start 10 and end 20 give 20 / (20 - 10) = 2 here and -1 / (20 - 10) = -0.1 in the next
    // float, so that 2 - 0.1 * distance falls from 1 at the start to 0 at the end.
    EXPECT_FLOAT_EQ(CommonFloats()[184], 2.0f);
    EXPECT_FLOAT_EQ(CommonFloats()[185], -0.1f);
    EXPECT_FLOAT_EQ(CommonFloats()[187], 2.7182817f);
    // A marker written over the stored value: if the repeated call computed the fog floats again,
    // 99 would turn back into 2.
    static_cast<float*>(S.commonConstants->data)[184] = 99.0f;
    S.prepareNeeded = 0;
    Batch();
    EXPECT_EQ(G_D3D11_State_SetFogStartEnd(10.0f, 20.0f), 0);
    EXPECT_EQ(S.batchCount, 0);
    EXPECT_EQ(S.prepareNeeded, 1);
    EXPECT_FLOAT_EQ(CommonFloats()[184], 99.0f);
}

// Unlike the index checks, a bad draw mode is refused after the flush: the call returns -1 but the
// batch is already empty. The filters and drawMode keep the values of mode 1, where 21 is
// D3D11_FILTER_MIN_MAG_MIP_LINEAR.
TEST_F(StateCache, DrawModeOutsideTheThreeFlushesAndFails) {
    EXPECT_EQ(G_D3D11_State_SetDrawMode(1), 0);
    for (const D3D11_SAMPLER_DESC& d : S.samplerDesc) EXPECT_EQ(d.Filter, 21u);
    Batch();
    EXPECT_EQ(G_D3D11_State_SetDrawMode(3), -1);
    EXPECT_EQ(S.batchCount, 0);
    for (const D3D11_SAMPLER_DESC& d : S.samplerDesc) EXPECT_EQ(d.Filter, 21u);
    EXPECT_EQ(S.drawMode, 1);
}

TEST_F(StateCache, RepeatingASettingForAllSamplersCostsNoFlush) {
    // Sampler -1 sets all of them. The start-up mode is clamp, so this first call is a change and
    // the equal call further down is the repeat. Anisotropy 1 and filter 0 need no such first
    // call, because the start-up descriptions already hold them.
    EXPECT_EQ(G_D3D11_State_SetTextureAddress(1, -1), 0);
    Batch();
    S.samplersDirty = 0;
    for (int32_t& dirty : S.samplerDirty) dirty = 0;
    EXPECT_EQ(G_D3D11_State_SetTextureAddress(1, -1), 0);
    EXPECT_EQ(G_D3D11_State_SetMaxAnisotropy(1, -1), 0);
    EXPECT_EQ(G_D3D11_State_SetSampleFilter(0, -1), 0);
    EXPECT_EQ(S.batchCount, 6);
    EXPECT_EQ(S.samplersDirty, 0);
    // One sampler: only it is marked.
    EXPECT_EQ(G_D3D11_State_SetTextureAddressV(2, 5), 0);
    EXPECT_EQ(S.batchCount, 0);
    // Comparing both sides as booleans checks the mark on sampler 5 and the missing marks on the
    // others in one pass.
    for (int i = 0; i < D3D11SamplerSlots; ++i) EXPECT_EQ(S.samplerDirty[i] != 0, i == 5) << i;
    EXPECT_EQ(S.samplerDesc[5].AddressV, D3D11_TEXTURE_ADDRESS_MIRROR);
    EXPECT_EQ(S.samplerDesc[5].AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
}

// The power and the three values after it, elements 16 to 19, go to floats 180 to 183 in the same
// order. A power of 0 is replaced by 1e-11, while other values such as 8 are stored as they are.
TEST_F(StateCache, MaterialPowerZeroIsStoredAsTheSmallestPower) {
    float material[21] = {};
    for (int i = 0; i < 16; ++i) material[i] = 0.5f;
    material[16] = 0.0f;  // power
    material[17] = 0.25f, material[18] = 0.5f, material[19] = 0.75f;
    EXPECT_EQ(G_D3D11_State_SetMaterial(material), 0);
    EXPECT_FLOAT_EQ(CommonFloats()[180], 1e-11f);
    EXPECT_FLOAT_EQ(CommonFloats()[181], 0.25f);
    EXPECT_FLOAT_EQ(CommonFloats()[183], 0.75f);
    material[16] = 8.0f;
    EXPECT_EQ(G_D3D11_State_SetMaterial(material), 0);
    EXPECT_FLOAT_EQ(CommonFloats()[180], 8.0f);
}

// Each element is row * 10 + column, so a stored value tells where it came from: 32 is row 3,
// column 2. The world matrix starts at float 44, and 44 + 11 is the last float of its third stored
// row.
TEST_F(StateCache, MatricesAreStoredTransposed) {
    float m[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = float(r * 10 + c);
    EXPECT_EQ(G_D3D11_State_SetViewportMatrix(m), 0);
    EXPECT_EQ(G_D3D11_State_SetWorldMatrix(m), 0);
    const float* t = TransformFloats();
    EXPECT_FLOAT_EQ(t[1], 10.0f);   // row 1, column 0
    EXPECT_FLOAT_EQ(t[4], 1.0f);    // row 0, column 1
    EXPECT_FLOAT_EQ(t[44 + 11], 32.0f);  // world: third stored row is column 2
    EXPECT_EQ(S.transformConstants->changed, 1);
}

// Slots 0 and 2 change while slot 1 keeps views[1]. They still go out in a single call, so the
// range sent spans the unchanged slot between them.
TEST_F(StateCache, ChangedShaderResourcesGoOutAsOneRange) {
    ID3D11Texture2D* textures[5] = {};
    ID3D11ShaderResourceView* views[5] = {};
    const uint32_t white = 0xFFFFFFFF;
    for (int i = 0; i < 5; ++i) {
        D3D11_TEXTURE2D_DESC d = {1, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE, 0, 0};
        D3D11_SUBRESOURCE_DATA data = {&white, 4, 0};
        ASSERT_EQ(device->CreateTexture2D(&d, &data, &textures[i]), S_OK);
        ASSERT_EQ(device->CreateShaderResourceView(textures[i], nullptr, &views[i]), S_OK);
    }
    ID3D11ShaderResourceView* first[3] = {views[0], views[1], views[2]};
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(0, 3, first), 0);
    // Resetting here keeps the first binding out of the count, which then covers the second set
    // alone.
    ResetD3D11MethodCounts();
    ID3D11ShaderResourceView* second[3] = {views[3], views[1], views[4]};
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(0, 3, second), 0);
    EXPECT_EQ(Calls("PSSetShaderResources"), 1u);
    EXPECT_EQ(S.psResources[0], views[3]);
    EXPECT_EQ(S.psResources[2], views[4]);
    // Neither an identical set nor a count of 0 reaches the device, so the call count stays at 1.
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(0, 3, second), 0);
    EXPECT_EQ(G_D3D11_State_SetPSShaderResources(0, 0, second), 0);
    EXPECT_EQ(Calls("PSSetShaderResources"), 1u);
    // The slots are emptied before the views are released, so that psResources does not keep
    // pointers to them.
    ID3D11ShaderResourceView* none[3] = {};
    G_D3D11_State_SetPSShaderResources(0, 3, none);
    for (int i = 0; i < 5; ++i) views[i]->Release(), textures[i]->Release();
}

// A target whose size differs from the others is accepted and returns 0, but the device keeps its
// earlier targets. Once slot 1 is emptied the remaining set agrees again and is sent, which is the
// second call.
TEST_F(StateCache, TargetsOfAnotherSizeLeaveTheDeviceTargets) {
    ID3D11Texture2D* textures[3] = {};
    ID3D11RenderTargetView* views[3] = {};
    const UINT sizes[3][3] = {{32, 32, 1}, {16, 32, 1}, {32, 32, 2}};  // width, height, mip levels
    for (int i = 0; i < 3; ++i) {
        D3D11_TEXTURE2D_DESC d = {sizes[i][0], sizes[i][1], sizes[i][2], 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0},
                                  D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
        ASSERT_EQ(device->CreateTexture2D(&d, nullptr, &textures[i]), S_OK);
    }
    ASSERT_EQ(device->CreateRenderTargetView(textures[0], nullptr, &views[0]), S_OK);
    ASSERT_EQ(device->CreateRenderTargetView(textures[1], nullptr, &views[1]), S_OK);
    D3D11_RENDER_TARGET_VIEW_DESC level1 = {DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, 1, 0, 1};
    ASSERT_EQ(device->CreateRenderTargetView(textures[2], &level1, &views[2]), S_OK);

    EXPECT_EQ(G_D3D11_State_SetRenderTarget(textures[0], views[0], 0), 0);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 1u);
    EXPECT_EQ(G_D3D11_State_SetRenderTarget(textures[1], views[1], 1), 0);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 1u);  // 16 x 32 beside 32 x 32: not sent
    EXPECT_EQ(G_D3D11_State_SetRenderTarget(nullptr, nullptr, 1), 0);
    EXPECT_EQ(Calls("OMSetRenderTargets"), 2u);
    // Level 1 of a 32 x 32 texture: the viewport takes 16 x 16.
    EXPECT_EQ(G_D3D11_State_SetRenderTarget(textures[2], views[2], 0), 0);
    EXPECT_FLOAT_EQ(S.viewport.Width, 16.0f);
    EXPECT_FLOAT_EQ(S.viewport.Height, 16.0f);
    G_D3D11_State_SetRenderTarget(nullptr, nullptr, 0);
    for (int i = 0; i < 3; ++i) views[i]->Release(), textures[i]->Release();
}

TEST_F(StateCache, ConstantBufferSlotsAreSentOnlyWhenTheyDiffer) {
    ID3D11Buffer* buffers[2] = {S.commonConstants->buffer, S.pixelConstants->buffer};
    EXPECT_EQ(G_D3D11_State_SetPSConstantBuffers(0, 2, buffers), 0);
    EXPECT_EQ(G_D3D11_State_SetPSConstantBuffers(0, 2, buffers), 0);
    EXPECT_EQ(Calls("PSSetConstantBuffers"), 1u);
    D3D11ConstantBuffer* records[1] = {S.shadowConstants};
    EXPECT_EQ(G_D3D11_State_SetPSConstantBufferRecords(2, 1, records), 0);
    EXPECT_EQ(S.psConstantBuffers[2], S.shadowConstants->buffer);
    // 13 + 2 = 15 passes the 14 slots. The array holds a single record, so the range has to be
    // refused before a second one is read.
    EXPECT_EQ(G_D3D11_State_SetPSConstantBufferRecords(13, 2, records), -1);
}

// The two textures are made-up addresses, so binding may compare them but must not dereference
// them. Going from none to a or from b to none marks the shader choice; going from a to b flushes
// and sets textureChanged alone. The last call also removes the made-up address before TearDown
// runs.
TEST_F(StateCache, TextureBindingMarksTheShaderChoiceOnlyBetweenNoneAndSome) {
    auto* a = reinterpret_cast<ID3D11Texture2D*>(std::uintptr_t(0x1000));
    auto* b = reinterpret_cast<ID3D11Texture2D*>(std::uintptr_t(0x2000));
    EXPECT_EQ(BindD3D11Texture(a, nullptr), 0);
    EXPECT_EQ(S.shaderChoiceDirty, 1);
    S.shaderChoiceDirty = S.textureChanged = 0;
    Batch();
    EXPECT_EQ(BindD3D11Texture(b, nullptr), 0);
    EXPECT_EQ(S.shaderChoiceDirty, 0);
    EXPECT_EQ(S.textureChanged, 1);
    EXPECT_EQ(S.batchCount, 0);
    EXPECT_EQ(BindD3D11Texture(nullptr, nullptr), 0);
    EXPECT_EQ(S.shaderChoiceDirty, 1);
}

// Without a context the setters and the flush report -1, but G_D3D11_State_ReapplyAll counts
// having nothing to do as success and returns 0.
TEST_F(StateCache, NothingWithoutADeviceContext) {
    GD3D11.Context = nullptr;
    EXPECT_EQ(G_D3D11_State_SetCullMode(1), -1);
    EXPECT_EQ(G_D3D11_State_SetDrawMode(0), -1);
    EXPECT_EQ(G_D3D11_State_SetFogEnable(1), -1);
    EXPECT_EQ(FlushD3D11Vertices(-1, nullptr), -1);
    EXPECT_EQ(G_D3D11_State_ReapplyAll(), 0);
    // Put back before TearDown, which releases the back end's objects while GD3D11 is still filled
    // in.
    GD3D11.Context = context;
}

}  // namespace
}  // namespace StateTest
