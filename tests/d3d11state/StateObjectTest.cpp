// State objects: caches, one-off objects, grouped sampler binding, release.
#include "StateFixture.h"

#include "Source/Library/Main/DxLog.h"

#include <cfloat>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace StateTest {
namespace {

using StateObjects = BackEndState;

// Mode 1 without kept destination alpha lands in cache slot 1 * 2 + 0 = 2. Setting blendDirty by
// hand forces a second apply, which binds again, hence two OMSetBlendState calls, but takes the
// object from the cache.
TEST_F(StateObjects, ARepeatedBlendIndexIsCreatedOnce) {
    EXPECT_EQ(G_D3D11_State_SetBlendMode(1, 0), 0);
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_BlendState), 1);
    ID3D11BlendState* first = S.blend;
    S.blendDirty = 1;
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_BlendState), 1);
    EXPECT_EQ(S.blend, first);
    EXPECT_EQ(S.blendCache[2], first);
    EXPECT_EQ(Calls("OMSetBlendState"), 2u);
}

// Keeping destination alpha adds 1 to the slot, so mode 1 uses slot 3 and does not share an object
// with slot 2. The factors ZERO and ONE give source * 0 + destination * 1, which leaves the
// target's alpha as it was.
TEST_F(StateObjects, KeepingDestinationAlphaUsesItsOwnSlotAndLeavesAlpha) {
    EXPECT_EQ(G_D3D11_State_SetBlendMode(1, 1), 0);
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_NE(S.blendCache[3], nullptr);
    EXPECT_EQ(S.blend, S.blendCache[3]);
    const D3D11_BLEND_DESC d = MakeD3D11BlendDesc(1, 1);
    for (const D3D11_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        EXPECT_EQ(t.SrcBlend, D3D11_BLEND_SRC_ALPHA);
        EXPECT_EQ(t.DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
        EXPECT_EQ(t.SrcBlendAlpha, D3D11_BLEND_ZERO);
        EXPECT_EQ(t.DestBlendAlpha, D3D11_BLEND_ONE);
        EXPECT_EQ(t.BlendOpAlpha, D3D11_BLEND_OP_ADD);
    }
    EXPECT_FALSE(d.AlphaToCoverageEnable);
    EXPECT_FALSE(d.IndependentBlendEnable);
}

// The description here equals that of mode 0, yet mode -1 bypasses the cache, because
// userBlendDesc can be changed between two applies. Each apply therefore releases the previous
// object and creates a new one.
TEST_F(StateObjects, TheUserBlendDescriptionIsAlwaysAOneOff) {
    S.userBlendDesc = MakeD3D11BlendDesc(0, 0);
    EXPECT_EQ(G_D3D11_State_SetBlendMode(-1, 0), 0);
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(S.blendOneOff, 1);
    S.blendDirty = 1;
    EXPECT_EQ(G_D3D11_ApplyBlendState(), 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_BlendState), 1);  // the first one was released
}

TEST_F(StateObjects, ADepthBiasedRasterizerIsMadeAgainAtEachApply) {
    EXPECT_EQ(G_D3D11_State_SetDepthBias(1), 0);
    EXPECT_EQ(G_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(S.rasterizerOneOff, 1);
    S.rasterizerDirty = 1;
    EXPECT_EQ(G_D3D11_ApplyRasterizerState(), 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_RasterizerState), 1);
    // Each apply creates: a refused creation shows it.
    SetD3D11RefusedCreation("RasterizerState");
    S.rasterizerDirty = 1;
    EXPECT_EQ(G_D3D11_ApplyRasterizerState(), -1);
    EXPECT_EQ(S.rasterizer, nullptr);
    // The flag is cleared even though the creation failed, and the old one-off object is already
    // released. No rasterizer is held until something marks the state dirty again.
    EXPECT_EQ(S.rasterizerDirty, 0);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_RasterizerState), 0);
}

// Slots 0 and 1 are neighbours and go out together, and slot 5 follows on its own, which makes two
// calls. Slot 2 is not dirty, so it is passed over and stays null.
TEST_F(StateObjects, DirtySamplersAreBoundInRuns) {
    for (int i : {0, 1, 5}) S.samplerDirty[i] = 1;
    S.samplersDirty = 1;
    EXPECT_EQ(G_D3D11_ApplySamplerStates(), 0);
    EXPECT_EQ(Calls("PSSetSamplers"), 2u);
    EXPECT_EQ(GetD3D11ObjectCount(D3D11Object_SamplerState), 1);  // three slots, one cached description
    EXPECT_EQ(S.sampler[0], S.sampler[5]);
    EXPECT_EQ(S.sampler[2], nullptr);
}

TEST_F(StateObjects, AnisotropyOneTwoAndSixteenAreCachedOthersAreOneOff) {
    const struct {
        int Anisotropy;
        int OneOff;
    } cases[] = {{4, 1}, {16, 0}, {2, 0}, {1, 0}, {3, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(G_D3D11_State_SetMaxAnisotropy(c.Anisotropy, 0), 0);
        EXPECT_EQ(G_D3D11_ApplySamplerStates(), 0);
        EXPECT_EQ(S.samplerOneOff[0], c.OneOff) << c.Anisotropy;
    }
    // The sets above named sampler 0 alone, which now holds 3 while the others still have 1. The
    // shared value becomes -1, so that a later set for all samplers is not mistaken for a repeat.
    EXPECT_EQ(S.maxAnisotropy, -1);
}

// The slot functions work on descriptions alone, so this test needs no device and no fixture. A
// result of -1 means that the description has no cache slot.
TEST(StateObjectSlots, DescriptionsFindTheirCacheSlots) {
    D3D11_SAMPLER_DESC s = {};
    s.Filter = static_cast<D3D11_FILTER>(213);
    s.AddressU = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
    s.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.MaxAnisotropy = 16;
    s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    s.MinLOD = -FLT_MAX;
    s.MaxLOD = FLT_MAX;
    // The slot is a mixed-base number: filter index, then three address modes with six values
    // each, then three anisotropy levels. Hence the weights 3, 3 * 6 = 18, 18 * 6 = 108 and 108 *
    // 6 = 648. Here it is 11016 + 540 + 18 + 9 + 2 = 11585.
    EXPECT_EQ(GetD3D11SamplerCacheSlot(s), 17 * 648 + 5 * 108 + 1 * 18 + 3 * 3 + 2);
    D3D11_SAMPLER_DESC odd = s;
    odd.Filter = static_cast<D3D11_FILTER>(2);  // not one of the eighteen
    EXPECT_EQ(GetD3D11SamplerCacheSlot(odd), -1);
    odd = s, odd.BorderColor[3] = 1.0f;
    EXPECT_EQ(GetD3D11SamplerCacheSlot(odd), -1);
    // With six values per address mode, a 6 would spill over into the slots of the next filter, so
    // it is refused.
    odd = s, odd.AddressU = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(6);
    EXPECT_EQ(GetD3D11SamplerCacheSlot(odd), -1);

    // The slot is cull mode * 16 + fill mode * 4 + two flag bits. Solid is 3 and back is 3, so the
    // first row gives 48 + 12 + 2 + 1 = 63; wireframe is 2 and none is 1, which gives 16 + 8 = 24.
    // A flag of 2 does not fit into one bit, so the last row gets no slot.
    const struct {
        D3D11_RASTERIZER_DESC Desc;
        int Slot;
    } rasterizers[] = {
        {{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, TRUE, FALSE}, 12 + 48 + 2 + 1},
        {{D3D11_FILL_WIREFRAME, D3D11_CULL_NONE, FALSE, 0, 0, 0, FALSE, FALSE, FALSE, FALSE}, 8 + 16},
        {{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE}, -1},  // scissor
        {{D3D11_FILL_SOLID, static_cast<D3D11_CULL_MODE>(4), FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE}, -1},
        {{static_cast<D3D11_FILL_MODE>(1), D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE}, -1},
        {{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, 2, FALSE, FALSE, FALSE}, -1},
    };
    for (const auto& r : rasterizers) EXPECT_EQ(GetD3D11RasterizerCacheSlot(r.Desc), r.Slot);

    D3D11_DEPTH_STENCIL_DESC d = {};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D11_COMPARISON_ALWAYS;
    d.StencilReadMask = d.StencilWriteMask = 255;
    d.FrontFace = d.BackFace = {1, 1, 1, D3D11_COMPARISON_ALWAYS};
    EXPECT_EQ(GetD3D11DepthStencilCacheSlot(d), 35);
    D3D11_DEPTH_STENCIL_DESC other = d;
    // D3D11_COMPARISON_ALWAYS is 8, the last comparison value, so 9 is just outside. An enabled
    // stencil or a changed stencil operation also leaves the description without a slot.
    other.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(9);
    EXPECT_EQ(GetD3D11DepthStencilCacheSlot(other), -1);
    other = d, other.StencilEnable = TRUE;
    EXPECT_EQ(GetD3D11DepthStencilCacheSlot(other), -1);
    other = d, other.BackFace.StencilPassOp = 3;
    EXPECT_EQ(GetD3D11DepthStencilCacheSlot(other), -1);
}

TEST_F(StateObjects, ReleaseEmptiesEverySlotAndCanRunTwice) {
    G_D3D11_State_SetBlendMode(2, 0);
    G_D3D11_State_SetDepthEnable(1);
    G_D3D11_State_SetCullMode(1);
    G_D3D11_State_SetDrawMode(1);
    // Anisotropy 4 gives sampler 3 a one-off object beside the cached ones, so the release has to
    // deal with both kinds. The second round then runs on empty slots and must still return 0.
    G_D3D11_State_SetMaxAnisotropy(4, 3);
    EXPECT_EQ(G_D3D11_ApplyPendingStates(), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(G_D3D11_ReleaseBlendStates(), 0);
        EXPECT_EQ(G_D3D11_ReleaseDepthStencilStates(), 0);
        EXPECT_EQ(G_D3D11_ReleaseRasterizerStates(), 0);
        EXPECT_EQ(G_D3D11_ReleaseSamplerStates(), 0);
        EXPECT_EQ(S.blend, nullptr);
        EXPECT_EQ(S.rasterizer, nullptr);
        EXPECT_EQ(S.depthStencil, nullptr);
        for (auto* p : S.sampler) EXPECT_EQ(p, nullptr);
        // The sampler cache has thousands of slots, so the check stops at the first failure and
        // does not report each one.
        for (auto* p : S.samplerCache) ASSERT_EQ(p, nullptr);
        for (auto* p : S.blendCache) EXPECT_EQ(p, nullptr);
        for (auto* p : S.rasterizerCache) EXPECT_EQ(p, nullptr);
        for (auto* p : S.depthStencilCache) EXPECT_EQ(p, nullptr);
    }
    for (int k : {D3D11Object_BlendState, D3D11Object_DepthStencilState, D3D11Object_RasterizerState,
                  D3D11Object_SamplerState})
        EXPECT_EQ(GetD3D11ObjectCount(D3D11ObjectKind(k)), 0);
}

TEST_F(StateObjects, FailedCreationsLogTheirPlace) {
    SetLogEnabled(1);
    // The log is closed before the file is removed, so that the messages below go into a new file,
    // and closed again further down before it is read.
    EndLogFile();
    std::remove("Log.txt");
    SetD3D11RefusedCreation("BlendState");
    G_D3D11_State_SetBlendMode(5, 0);
    EXPECT_EQ(G_D3D11_ApplyBlendState(), -1);
    S.userBlendDesc = MakeD3D11BlendDesc(0, 0);
    G_D3D11_State_SetBlendMode(-1, 0);
    EXPECT_EQ(G_D3D11_ApplyBlendState(), -1);
    SetD3D11RefusedCreation("SamplerState");
    // Slot 2 needs a one-off object and slot 7 a cached one. The pass stops when slot 2 fails, so
    // slot 7 is not reached.
    G_D3D11_State_SetMaxAnisotropy(4, 2);
    G_D3D11_State_SetMaxAnisotropy(16, 7);
    EXPECT_EQ(G_D3D11_ApplySamplerStates(), -1);
    EXPECT_EQ(S.samplerDirty[7], 1);  // after the failed slot: still marked
    // The common flag drops although slot 7 keeps its own mark, so after a failure the two can
    // disagree.
    EXPECT_EQ(S.samplersDirty, 0);
    SetD3D11RefusedCreation(nullptr);
    EndLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    EXPECT_NE(log.find("ID3D11BlendState の作成に失敗しました　箇所２"), std::string::npos);
    EXPECT_NE(log.find("ID3D11BlendState の作成に失敗しました　箇所１"), std::string::npos);
    EXPECT_NE(log.find("ID3D11SamplerState の作成に失敗しました　箇所１"), std::string::npos);
}

}  // namespace
}  // namespace StateTest
