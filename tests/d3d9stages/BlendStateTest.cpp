// The back end's texture stages and blend state: the blend row chosen from
// the pending settings, the alpha test, the stage table, the caches, and the
// same quads drawn by the built-in pixel shaders and by the fixed-function
// stages.
#include "../d3d9/D3D9Fixture.h"

#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

using namespace d3d9test;

// Device calls seen since the last clear, each as "method index type value" with single spaces.
// Tests match a whole entry, or compare its beginning through rfind(x, 0), so a change to this
// format silently changes what those checks find.
std::vector<std::string> Calls;
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    Calls.push_back(std::string(method) + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                    std::to_string(value));
}

// Fixture with a bare D3D9 device, two textures of one texel and the call hook. Tests change the
// pending settings through the G_D3D9_SetDraw functions, call Apply, and then read the caches, the
// recorded calls or a drawn pixel. The settings and caches are globals, so a setting made early in
// a test stays in force until that test changes it.
class D3D9Blend : public D3D9Back {
protected:
    void SetUp() override {
        D3D9Back::SetUp();
        // A skip or a failed ASSERT in the base set-up leaves just that function, so it has to be
        // asked for here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
        // As the start does: the built-in shaders' constants in layer 0.
        G_D3D9_ShaderConst_Initialize(&D3D9ShaderConstants);
        G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
        // The value-initialised state has zeros everywhere. The brightness is then set to white
        // and the alpha test mode to -1, which zero would not express.
        GraphicsDrawState = DrawState{};
        GraphicsDrawState.drawBright = 0xFFFFFF;
        GraphicsDrawState.alphaTestMode = -1;
        ASSERT_EQ(G_D3D9_SetInitialDeviceState(), 0);
        // This flag takes part in choosing the blend row: with mode 0 and no texture, a target
        // with alpha turns blending on. It therefore starts from a known value and is put back in
        // TearDown.
        D3D9TargetHasAlpha = 0;
        // Dynamic usage is what lets Fill lock the texture, since an ordinary texture in the
        // default pool cannot be locked.
        ASSERT_EQ(D3D9.Device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                             nullptr),
                  S_OK);
        ASSERT_EQ(D3D9.Device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &blendTexture,
                                             nullptr),
                  S_OK);
        // Recording starts last, so the calls made by the set-up do not show up in a test's list.
        Calls.clear();
        SetD3D9CallHook(&RecordCall);
    }
    void TearDown() override {
        SetD3D9CallHook(nullptr);
        // The device is missing when the set-up was skipped or failed early, and the texture
        // pointers below can be null for the same reason.
        if (D3D9.Device != nullptr) {
            // Before the textures are released they are taken out of three places: the pending
            // draw settings, the device's 16 pixel and 4 vertex samplers, and the stage cache. The
            // direct SetTexture calls go past the cache, so its pointers are cleared by hand and
            // do not outlive the textures.
            G_D3D9_SetDrawTexture(nullptr);
            G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
            for (int n = 0; n < 16; ++n) D3D9.Device->SetTexture(DWORD(n), nullptr);
            for (DWORD n = 0; n < 4; ++n) D3D9.Device->SetTexture(D3DVERTEXTEXTURESAMPLER0 + n, nullptr);
            for (D3D9StageCacheEntry& e : D3D9StageCache) e.Texture = nullptr;
        }
        if (texture != nullptr) texture->Release();
        if (blendTexture != nullptr) blendTexture->Release();
        D3D9TargetHasAlpha = 0;
        D3D9Back::TearDown();
    }
    // The full choice (blend and texture renewed), fixed-function unless asked.
    void Apply(int allowShader = 0) {
        // Without this mark an apply with nothing pending returns -1 and the check below would
        // fail. The ASSERT ends just this helper, so the calling test runs on after a failure.
        D3D9Draw.BlendDirty = 1;
        ASSERT_EQ(G_D3D9_ApplyDrawTextures(nullptr, 0, 1, allowShader), 0);
    }
    // Writes the single texel of a 1 x 1 A8R8G8B8 texture. The value reads alpha, red, green, blue
    // from the top byte: 0xC0804020 is alpha C0, red 80, green 40, blue 20.
    static void Fill(IDirect3DTexture9* t, uint32_t argb) {
        D3DLOCKED_RECT l{};
        ASSERT_EQ(t->LockRect(0, &l, nullptr, 0), S_OK);
        std::memcpy(l.pBits, &argb, 4);
        t->UnlockRect(0);
    }
    IDirect3DTexture9* texture = nullptr;
    IDirect3DTexture9* blendTexture = nullptr;
};

// Walks the whole table by class, blend-image kind, vertex colour use, vertex alpha use and alpha
// source, then pins down some entries in detail. The kind here is one above the number given to
// G_D3D9_SetDrawBlendImageParam, because 0 means no blend image: cross-fade is 1 here and 0 there,
// mask is 3 here and 2 there.
TEST_F(D3D9Blend, TheStageTableFollowsTheClassesAndEndsEveryEntry) {
    int entries = 0;
    for (int cls = 0; cls < 7; ++cls)
        for (int kind = 0; kind < 4; ++kind)
            for (int vc = 0; vc < 2; ++vc)
                for (int va = 0; va < 2; ++va)
                    for (int as = 0; as < 3; ++as) {
                        const D3D9StageEntry& e = D3D9StageTableEntry(cls, kind, vc, va, as);
                        ++entries;
                        ASSERT_GE(e.Count, 0);
                        // The bound is asserted before Count is used as an index. Up to 8 stages
                        // may be in use, and the terminating record follows them, so the array
                        // needs room for one more than the largest count.
                        ASSERT_LE(e.Count, 8);
                        const TextureStageRecord& end = e.Stages[e.Count];
                        EXPECT_EQ(end.TexCoordIndex, -1);
                        EXPECT_EQ(end.ResultToTemp, -1);
                        EXPECT_EQ(end.ColorOp, D3DTOP_DISABLE);
                        EXPECT_EQ(end.AlphaOp, D3DTOP_DISABLE);
                        EXPECT_EQ(end.ColorArg1, -1);
                        // Direct3D leaves the result undefined when a stage has its colour
                        // operation enabled and its alpha operation disabled, so no stage before
                        // the end may disable alpha.
                        for (int k = 0; k < e.Count; ++k) EXPECT_NE(e.Stages[k].AlphaOp, D3DTOP_DISABLE);
                        if (cls == 1 && kind > 0) EXPECT_EQ(e.Count, 0) << "class 1 has no blend-image set-up";
                        else EXPECT_GE(e.Count, kind == 0 ? 1 : 2);
                    }
    // 7 classes x 4 kinds x 2 x 2 vertex switches x 3 alpha sources = 336. A new class or kind
    // needs the loops above extended as well.
    EXPECT_EQ(entries, D3D9StageTableSize);
    EXPECT_EQ(D3D9StageTableSize, 336);

    // Telling entries: class 0 alone.
    const D3D9StageEntry& single = D3D9StageTableEntry(0, 0, 0, 0, 0);
    ASSERT_EQ(single.Count, 1);
    EXPECT_EQ(single.Stages[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(single.Stages[0].ColorArg1, int(D3DTA_TEXTURE));
    EXPECT_EQ(single.Stages[0].AlphaOp, D3DTOP_SELECTARG2) << "alpha source 0 takes the vertex alpha";
    EXPECT_EQ(single.Stages[0].AlphaArg2, int(D3DTA_DIFFUSE));
    const D3D9StageEntry& withAlpha = D3D9StageTableEntry(0, 0, 1, 1, 1);
    EXPECT_EQ(withAlpha.Stages[0].ColorOp, D3DTOP_MODULATE);
    EXPECT_EQ(withAlpha.Stages[0].AlphaOp, D3DTOP_MODULATE);
    const D3D9StageEntry& inverse = D3D9StageTableEntry(2, 0, 0, 0, 2);
    // The complement flag feeds 1 - texture colour into the stage, which gives class 2 its
    // inverted image.
    EXPECT_EQ(inverse.Stages[0].ColorArg1, int(D3DTA_TEXTURE | D3DTA_COMPLEMENT));
    EXPECT_EQ(inverse.Stages[0].AlphaOp, D3DTOP_SELECTARG1);
    const D3D9StageEntry& toFactor = D3D9StageTableEntry(1, 0, 0, 0, 0);
    ASSERT_EQ(toFactor.Count, 2);
    // This operation weighs the first argument by the alpha of the stage before and the factor by
    // the rest. With a white factor, alpha 0 gives white, which leaves the target unchanged in a
    // multiplying blend.
    EXPECT_EQ(toFactor.Stages[1].ColorOp, D3DTOP_BLENDCURRENTALPHA);
    EXPECT_EQ(toFactor.Stages[1].ColorArg2, int(D3DTA_TFACTOR));
    const D3D9StageEntry& scaled = D3D9StageTableEntry(6, 0, 1, 1, 0);
    ASSERT_EQ(scaled.Count, 2);
    EXPECT_EQ(scaled.Stages[0].ColorOp, D3DTOP_MODULATE4X);
    // Alpha replicate copies the vertex alpha into all colour channels, so the second stage can
    // use it as a colour argument.
    EXPECT_EQ(scaled.Stages[1].ColorArg2, int(D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE));
    // Cross-fade: the blend texture (set 0), then towards the graph (set 1).
    const D3D9StageEntry& fade = D3D9StageTableEntry(0, 1, 0, 0, 0);
    ASSERT_EQ(fade.Count, 2);
    EXPECT_EQ(fade.Stages[0].TexCoordIndex, 0);
    EXPECT_EQ(fade.Stages[1].TexCoordIndex, 1);
    // The factor's alpha is the weight between the two images, so one render state moves the fade
    // without touching the stages.
    EXPECT_EQ(fade.Stages[1].ColorOp, D3DTOP_BLENDFACTORALPHA);
    EXPECT_EQ(fade.Stages[1].AlphaOp, D3DTOP_BLENDFACTORALPHA);
    EXPECT_EQ(D3D9StageTableEntry(0, 1, 1, 0, 0).Count, 3) << "vertex colour adds a third stage";
    // Mask: the graph (set 1), its alpha times the blend texture's (set 0).
    const D3D9StageEntry& mask = D3D9StageTableEntry(0, 3, 0, 0, 0);
    ASSERT_EQ(mask.Count, 2);
    EXPECT_EQ(mask.Stages[0].TexCoordIndex, 1);
    EXPECT_EQ(mask.Stages[1].AlphaOp, D3DTOP_MODULATE);
    EXPECT_EQ(mask.Stages[1].AlphaArg2, int(D3DTA_TEXTURE));
    // Row 3 without a texture.
    const D3D9StageEntry& row3 = D3D9StageRow3Entry();
    ASSERT_EQ(row3.Count, 1);
    EXPECT_EQ(row3.Stages[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(row3.Stages[0].ColorArg1, int(D3DTA_DIFFUSE));
    EXPECT_EQ(row3.Stages[0].AlphaOp, D3DTOP_SELECTARG2);
    EXPECT_EQ(row3.Stages[0].AlphaArg2, int(D3DTA_DIFFUSE));
}

// The row chosen from blend mode, texture and flags, as render states.
TEST_F(D3D9Blend, TheBlendRowFollowsModeTextureAndFlags) {
    // The first six fields are the settings made before the apply, the last four the expected
    // states. A src of -1 means that neither blend factor is compared, as blending is off in those
    // rows.
    struct Case {
        int mode, transparent, imageAlpha, withTexture, targetAlpha, blendOp;
        int src, dest, op, enable;
    };
    // The numbers are Direct3D's own enumeration values. For example 5, 2 with operation 3 is
    // source alpha, one and reverse subtraction: target - source x alpha. The replacement 10, 1
    // with operation 1 computes source x (1 - target), which needs addition alone.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 1, -1, -1, 1, 0},  // row 0: blending off
        {0, 0, 0, 0, 1, 1, 2, 1, 1, 1},    // row 14 on a target with alpha
        {0, 0, 1, 1, 1, 1, 5, 6, 1, 1},    // an alpha texture: row 1 even on a target with alpha
        {0, 0, 1, 0, 0, 1, -1, -1, 1, 0},  // image alpha without a texture: row 0
        {3, 0, 0, 1, 0, 1, 5, 2, 3, 1},    // row 16: reverse subtraction
        {3, 0, 0, 1, 0, 0, 10, 1, 1, 1},   // row 3 without blend operations
        {1, 0, 0, 1, 0, 1, 5, 6, 1, 1},
        {26, 0, 0, 1, 0, 1, 9, 6, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " texture " << c.withTexture << " alpha "
                                        << c.imageAlpha << " target alpha " << c.targetAlpha);
        // The capability is overwritten for each case, so both the subtracting row and its
        // replacement are covered whatever the device reports.
        D3D9Info.BlendOpSupported = c.blendOp;
        D3D9TargetHasAlpha = c.targetAlpha;
        G_D3D9_SetDrawTexture(c.withTexture != 0 ? texture : nullptr);
        G_D3D9_SetDrawBlendMode(c.mode, c.transparent, c.imageAlpha);
        Apply();
        const D3D9BlendStateCache& b = D3D9BlendState;
        EXPECT_EQ(b.BlendEnable, c.enable);
        if (c.src != -1) {
            EXPECT_EQ(b.SrcBlend, c.src);
            EXPECT_EQ(b.DestBlend, c.dest);
        }
        EXPECT_EQ(b.BlendOp, c.op);
    }
    // Row 3 without a texture takes its own entry: colour and alpha from the
    // vertex colour.
    D3D9Info.BlendOpSupported = 0;
    // BlendOpSupported is still 0 here, so mode 3 takes row 3. The missing texture is what selects
    // the special entry.
    G_D3D9_SetDrawTexture(nullptr);
    G_D3D9_SetDrawBlendMode(3, 0, 0);
    Apply();
    EXPECT_EQ(D3D9StageCache[0].ColorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(D3D9StageCache[0].ColorArg1, int(D3DTA_DIFFUSE));
    EXPECT_EQ(D3D9StageCache[0].AlphaOp, D3DTOP_SELECTARG2);
    EXPECT_EQ(D3D9StageCache[1].ColorOp, D3DTOP_DISABLE) << "the terminating stage";
}

// A transparent-colour image under nearest sampling is alpha-tested above 16
// without blending; under linear sampling it is blended.
TEST_F(D3D9Blend, TransparentColourTestsUnderNearestAndBlendsUnderLinear) {
    const uint32_t flags = D3D9PREP_TEXTURED | D3D9PREP_TRANSPARENT | D3D9PREP_IMAGE_KEY;
    G_D3D9_SetDrawTexture(texture);
    GraphicsDrawState.samplingMode = 0;
    // The sampling mode is written straight into the state, so the change has to be marked by hand
    // before each preparation.
    GraphicsDrawState.changed = 1;
    G_D3D9_PrepareDraw(flags);
    EXPECT_EQ(D3D9BlendState.AlphaTestEnable, 1);
    EXPECT_EQ(D3D9BlendState.AlphaRef, 16);
    // The comparison is strict: an alpha of 16 is rejected and 17 passes.
    EXPECT_EQ(D3D9BlendState.AlphaFunc, int(D3DCMP_GREATER));
    EXPECT_EQ(D3D9BlendState.BlendEnable, 0);

    GraphicsDrawState.samplingMode = 1;
    GraphicsDrawState.changed = 1;
    G_D3D9_PrepareDraw(flags);
    EXPECT_EQ(D3D9BlendState.BlendEnable, 1);
    EXPECT_EQ(D3D9BlendState.SrcBlend, int(D3DBLEND_SRCALPHA));
    EXPECT_EQ(D3D9BlendState.DestBlend, int(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(D3D9BlendState.AlphaRef, 0) << "row 1 tests alpha above 0";
}

// With a range up to 1 the border becomes a hard alpha test and blending stays off. With a larger
// range the alpha test is off, blending is on, and the soft edge comes from the factor's alpha and
// two alpha operations.
TEST_F(D3D9Blend, ThresholdImagesFollowBorderAndRange) {
    G_D3D9_SetDrawTexture(texture);
    G_D3D9_SetDrawBlendTexture(blendTexture, 1, 1);
    // The operations are -1 and unused in rows with a range up to 1. In the other rows the factor
    // is 0 as a filler, since the expected value is worked out in the loop.
    struct Case {
        int border, range, imageAlpha, suppressed, test, ref, blend;
        uint32_t factor;
        int op0, op1;
    };
    const Case cases[] = {
        {255, 1, 0, 1, 1, 255, 0, 0x00FFFFFF, -1, -1},  // border 255 discards the batch
        {100, 1, 0, 0, 1, 100, 0, 0x00FFFFFF, -1, -1},  // the border as reference
        {0, 1, 0, 0, 1, 0, 0, 0x00FFFFFF, -1, -1},
        {0, 0, 1, 0, 1, 1, 0, 0x00FFFFFF, -1, -1},  // 0 becomes 1 with image alpha
        // Ranges above 1: t and A by the range's scale; divisions truncate.
        // (the factor of these rows is computed below)
        {128, 64, 0, 0, 0, 0, 1, 0, D3DTOP_SUBTRACT, D3DTOP_MODULATE4X},
        {10, 64, 0, 0, 0, 0, 1, 0, D3DTOP_ADD, D3DTOP_MODULATE4X},
        {200, 100, 0, 0, 0, 0, 1, 0, D3DTOP_SUBTRACT, D3DTOP_MODULATE2X},
        {0, 100, 0, 0, 0, 0, 1, 0, D3DTOP_ADD, D3DTOP_MODULATE2X},
        {200, 200, 0, 0, 0, 0, 1, 0, D3DTOP_SUBTRACT, D3DTOP_MODULATE},
        {0, 200, 0, 0, 0, 0, 1, 0, D3DTOP_ADD, D3DTOP_MODULATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "border " << c.border << " range " << c.range);
        G_D3D9_SetDrawBlendMode(0, 0, c.imageAlpha);
        const int params[2] = {c.border, c.range};
        G_D3D9_SetDrawBlendImageParam(1, params);
        Apply();
        EXPECT_EQ(D3D9VertexBatch.DrawingSuppressed, c.suppressed);
        EXPECT_EQ(D3D9VertexBatch.TextureKind, 2);
        EXPECT_EQ(D3D9BlendState.AlphaTestEnable, c.test);
        if (c.test != 0) {
            EXPECT_EQ(D3D9BlendState.AlphaRef, c.ref);
            EXPECT_EQ(D3D9BlendState.AlphaFunc, int(D3DCMP_GREATEREQUAL));
        }
        EXPECT_EQ(D3D9BlendState.BlendEnable, c.blend);
        if (c.range > 1) {
            // Expected factor alpha from the rule, computed here once more.
            const int scale = c.range <= 64 ? 1280 : c.range <= 128 ? 768 : 512;
            // The edge is 256 times the gain of the second stage: 1024 for MODULATE4X, 512 for
            // MODULATE2X and 256 for MODULATE. While t lies below it the first stage subtracts the
            // factor's alpha, from there on it adds it.
            const int edge = scale - 256;
            const int t = scale - c.border * scale / 255;
            const int mult = c.range <= 64 ? 64 : c.range <= 128 ? 128 : 255;
            // Border 10 with range 64: t = 1280 - 50 = 1230, which is past the edge 1024, so a =
            // 206 x 64 / 256 = 51. Border 200 with range 100: t = 768 - 602 = 166, below the edge
            // 512, so a = 255 - 82 = 173. The order of multiplication and division matters, as
            // each division drops its remainder.
            const int a = t < edge ? 255 - t * 255 / edge : (t - edge) * mult / 256;
            EXPECT_EQ(D3D9BlendState.TextureFactor, uint32_t(a) << 24 | 0xFFFFFFu);
            EXPECT_EQ(D3D9StageCache[0].AlphaOp, c.op0);
            EXPECT_EQ(D3D9StageCache[1].AlphaOp, c.op1);
        } else {
            EXPECT_EQ(D3D9BlendState.TextureFactor, c.factor);
        }
    }
    // Values outside a byte are held to it: no overflow in the scale.
    const int huge[2] = {INT32_MAX, 2};
    G_D3D9_SetDrawBlendImageParam(1, huge);
    Apply();
    EXPECT_EQ(D3D9VertexBatch.DrawingSuppressed, 1) << "a border above 255 is 255";
    // A kind none of the three: the texture alone.
    G_D3D9_SetDrawBlendImageParam(7, huge);
    Apply();
    EXPECT_EQ(D3D9VertexBatch.TextureKind, 1);
    EXPECT_EQ(D3D9VertexBatch.DrawingSuppressed, 0);
    EXPECT_EQ(D3D9StageCache[0].Texture, texture);
    // One factor written out.
    const int params[2] = {128, 64};
    G_D3D9_SetDrawBlendImageParam(1, params);
    Apply();
    EXPECT_EQ(D3D9BlendState.TextureFactor, 0x61FFFFFFu) << "t = 1280 - 642 = 638; 255 - 638 x 255 / 1024 = 97";
    // The graph's texture goes to stage 2 with image alpha, else stage 1.
    G_D3D9_SetDrawBlendMode(0, 0, 1);
    Apply();
    // The parameters are still border 128 and range 64, whose first two stages hold the scaling.
    // With image alpha the second of them has no texture of its own, and the graph moves one stage
    // further.
    EXPECT_EQ(D3D9StageCache[0].Texture, blendTexture);
    EXPECT_EQ(D3D9StageCache[2].Texture, texture);
    EXPECT_EQ(D3D9StageCache[1].Texture, nullptr);
    G_D3D9_SetDrawBlendMode(0, 0, 0);
    Apply();
    EXPECT_EQ(D3D9StageCache[1].Texture, texture);
}

// Shaders are allowed throughout by Apply(1). The plain texture shows that one is really chosen,
// so the empty results in the loop come from the blend texture and not from missing shaders.
TEST_F(D3D9Blend, ABlendTextureNeverSelectsABuiltInShader) {
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    G_D3D9_SetDrawTexture(texture);
    Apply(1);
    EXPECT_STREQ(D3D9LastPixelShaderName, "ps_blend0_type0_igcolor0_igtalpha1_ach0.pso");
    EXPECT_EQ(D3D9State.PixelShader, D3D9ShaderObjects.Blend[2]);
    // Covers the three known kinds: cross-fade, threshold and mask.
    for (int kind = 0; kind < 3; ++kind) {
        G_D3D9_SetDrawBlendTexture(blendTexture, 1, 1);
        const int params[2] = {64, 1};
        G_D3D9_SetDrawBlendImageParam(kind, params);
        Apply(1);
        EXPECT_STREQ(D3D9LastPixelShaderName, "") << "kind " << kind;
        EXPECT_EQ(D3D9State.PixelShader, nullptr) << "kind " << kind;
        EXPECT_EQ(D3D9VertexBatch.TextureKind, 2);
    }
    // No texture: the no-texture shader of the class.
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    G_D3D9_SetDrawTexture(nullptr);
    // Mode 10 belongs to class 2, which is the type number in the expected shader name.
    G_D3D9_SetDrawBlendMode(10, 0, 0);
    Apply(1);
    EXPECT_STREQ(D3D9LastPixelShaderName, "ps_nonetex_type2_ach0.pso");
    EXPECT_EQ(D3D9State.PixelShader, D3D9ShaderObjects.NoTexture[4]);
}

// Passes a complete caller-made setting in place of the chosen row. The factor 0xFF00FF00 has the
// bytes 00, FF, 00, FF from the lowest up, so the constant must read 0, 1, 0, 1; starting from the
// highest byte would give 1, 0, 1, 0.
TEST_F(D3D9Blend, TheFactorReachesConstantFiveLowestByteFirst) {
    UserDrawSetting s{};
    s.AlphaTestEnable = 0, s.AlphaRef = -1, s.AlphaFunc = -1;
    s.BlendEnable = 1, s.SeparateAlphaEnable = 0;
    s.TextureFactor = int32_t(0xFF00FF00u);
    s.SrcBlend = D3DBLEND_ONE, s.DestBlend = D3DBLEND_ZERO, s.BlendOp = D3DBLENDOP_ADD;
    s.SrcBlendAlpha = s.DestBlendAlpha = s.BlendOpAlpha = -1;
    s.StageCount = 1;
    // The third argument of G_D3D9_ApplyDrawTextures decides how this field is read: 0 takes it as
    // a texture pointer, as here, and 1 as a graph handle, as further down. The cast to the base
    // interface comes first so that the stored address is that of the type it is read back as.
    s.Stages[0].Texture = reinterpret_cast<intptr_t>(static_cast<IDirect3DBaseTexture9*>(texture));
    s.Stages[0].TexCoordIndex = 0;
    s.Stages[0].ResultToTemp = 0;
    s.Stages[0].ColorOp = D3DTOP_SELECTARG1, s.Stages[0].ColorArg1 = D3DTA_TEXTURE, s.Stages[0].ColorArg2 = -1;
    s.Stages[0].AlphaOp = D3DTOP_SELECTARG1, s.Stages[0].AlphaArg1 = D3DTA_TEXTURE, s.Stages[0].AlphaArg2 = -1;
    EXPECT_EQ(G_D3D9_ApplyDrawTextures(&s, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(D3D9State.PixelConstantC5[0], 0.0f);
    EXPECT_FLOAT_EQ(D3D9State.PixelConstantC5[1], 1.0f);
    EXPECT_FLOAT_EQ(D3D9State.PixelConstantC5[2], 0.0f);
    EXPECT_FLOAT_EQ(D3D9State.PixelConstantC5[3], 1.0f);
    EXPECT_EQ(D3D9BlendState.TextureFactor, 0xFF00FF00u);
    EXPECT_EQ(D3D9StageCache[0].Texture, texture);
    EXPECT_EQ(D3D9BlendState.SrcBlend, int(D3DBLEND_ONE));

    // Handles that resolve to nothing give stages without textures.
    s.Stages[0].Texture = 12345;
    EXPECT_EQ(G_D3D9_ApplyDrawTextures(&s, 0, 1, 0), 0);
    EXPECT_EQ(D3D9StageCache[0].Texture, nullptr);
    // Unchanged: nothing is sent again.
    Calls.clear();
    EXPECT_EQ(G_D3D9_ApplyDrawTextures(&s, 0, 1, 0), 0);
    // Other kinds of call are let through. What must not be repeated are the render states and
    // stage states, whose cached values already match.
    for (const std::string& c : Calls)
        EXPECT_TRUE(c.rfind("SetRenderState", 0) != 0 && c.rfind("SetTextureStageState", 0) != 0) << c;
}

// Swapping one texture for another keeps the same row and stages, so the setter leaves BlendDirty
// at 0 and the apply has just the binding to renew. Apply is not used for that step because it
// would set the mark and force the full path.
TEST_F(D3D9Blend, AChangedTextureAloneTakesTheFastPath) {
    G_D3D9_SetDrawTexture(texture);
    Apply();
    EXPECT_EQ(G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0), -1) << "nothing pending";
    IDirect3DTexture9* other = nullptr;
    ASSERT_EQ(D3D9.Device->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &other, nullptr),
              S_OK);
    G_D3D9_SetDrawTexture(other);
    ASSERT_EQ(D3D9Draw.BlendDirty, 0);
    Calls.clear();
    EXPECT_EQ(G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0), 0);
    // Textures only: no render, stage or sampler state.
    for (const std::string& c : Calls) ADD_FAILURE() << c;
    EXPECT_EQ(D3D9StageCache[0].Texture, other);
    // Puts the fixture's texture back, then unbinds the samplers and clears the cached pointer, so
    // that nothing here still refers to the local texture when its reference is given up.
    G_D3D9_SetDrawTexture(texture);
    G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0);
    for (int n = 0; n < 16; ++n) D3D9.Device->SetTexture(DWORD(n), nullptr);
    D3D9.Device->SetTexture(D3DVERTEXTEXTURESAMPLER0, nullptr);
    D3D9StageCache[0].Texture = nullptr;
    other->Release();
}

TEST_F(D3D9Blend, KeepTargetAlphaStageCountAndApplyAll) {
    // Keeping the target's alpha: separate alpha blending adds nothing.
    G_D3D9_SetDrawTexture(texture);
    G_D3D9_SetDrawBlendMode(1, 0, 1);
    G_D3D9_SetDrawKeepTargetAlpha(1);
    Apply();
    EXPECT_EQ(D3D9BlendState.SeparateAlphaEnable, 1);
    // Zero times the source alpha plus one times the target alpha leaves the target alpha as it
    // was, while the colours blend by their own factors.
    EXPECT_EQ(D3D9BlendState.SrcBlendAlpha, int(D3DBLEND_ZERO));
    EXPECT_EQ(D3D9BlendState.DestBlendAlpha, int(D3DBLEND_ONE));
    EXPECT_EQ(D3D9BlendState.BlendOpAlpha, int(D3DBLENDOP_ADD));
    G_D3D9_SetDrawKeepTargetAlpha(0);
    Apply();
    EXPECT_EQ(D3D9BlendState.SeparateAlphaEnable, 0);

    // The texture's colour ignored: the factor stands in for it.
    G_D3D9_SetDrawIgnoreTextureColor(1);
    Apply();
    EXPECT_EQ(D3D9StageCache[0].ColorArg1, int(D3DTA_TFACTOR));
    G_D3D9_SetDrawIgnoreTextureColor(0);

    // A new number of stages sends the samplers' filters again.
    ASSERT_EQ(D3D9StagesInUse, 1);
    G_D3D9_SetDrawBlendMode(11, 0, 0);  // class 1: two stages
    Calls.clear();
    Apply();
    EXPECT_EQ(D3D9StagesInUse, 2);
    int filters = 0;
    for (const std::string& c : Calls) filters += c.rfind("SetSamplerState", 0) == 0 ? 1 : 0;
    EXPECT_GE(filters, 16 * 3) << "every sampler's three filters";
    Calls.clear();
    // The same apply with the number of stages unchanged must leave the samplers alone.
    Apply();
    for (const std::string& c : Calls) EXPECT_NE(c.rfind("SetSamplerState", 0), 0u) << c;

    // Apply-all: the stages after the set-up are disabled with diffuse
    // arguments and the factor is sent although unchanged.
    Calls.clear();
    // The flag is set and cleared by hand around the apply, so later applies go back to sending
    // differences.
    D3D9Draw.ApplyAll = 1;
    Apply();
    D3D9Draw.ApplyAll = 0;
    auto sent = [](const std::string& call) { return std::find(Calls.begin(), Calls.end(), call) != Calls.end(); };
    // State 60 is D3DRS_TEXTUREFACTOR and 4294967295 is 0xFFFFFFFF, opaque white. The whole entry
    // must match, including the index 0 that the hook reports for render states.
    EXPECT_TRUE(sent("SetRenderState 0 60 4294967295")) << "the texture factor";
    const std::string disable = std::to_string(int(D3DTOP_DISABLE));
    // Class 1 uses stages 0 and 1, and stage 2 terminates them, which leaves 3 to 7 of the eight
    // stages. The types are 1 for the colour operation, 2 for its first argument and 4 for the
    // alpha operation; argument 0 is D3DTA_DIFFUSE.
    for (int n = 3; n < 8; ++n) {
        EXPECT_TRUE(sent("SetTextureStageState " + std::to_string(n) + " 1 " + disable)) << "colour op of " << n;
        EXPECT_TRUE(sent("SetTextureStageState " + std::to_string(n) + " 4 " + disable)) << "alpha op of " << n;
        EXPECT_TRUE(sent("SetTextureStageState " + std::to_string(n) + " 2 0")) << "colour argument of " << n;
    }
    EXPECT_EQ(D3D9StageCache[2].ColorOp, D3DTOP_DISABLE) << "the terminating stage";
}

// With the graphics system started: handles resolved to their textures.
class D3D9BlendStarted : public D3D9Back {
protected:
    // Starts the whole graphics system instead of the bare device, because graph handles are
    // created and looked up through it. The API type is checked since the tests read Direct3D 9
    // state directly.
    void SetUp() override {
        D3D9Back::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(StartGraphicsSystem(), 0);
        ASSERT_EQ(GraphicsApiType, 1);
    }
    // Follows the handle to its graph, image and first tile, and gives null where a link is
    // missing. A graph split into several tiles yields the texture of the first one. The function
    // adds no reference, so the pointer is good for comparison while the graph lives.
    static IDirect3DBaseTexture9* TextureOf(int handle) {
        GraphHandleData* graph = GetGraphEntry(handle);
        if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0) return nullptr;
        D3D9TileObjects* o = D3D9TileObjectsOf(&graph->image->tiles[0]);
        return o != nullptr ? o->Texture : nullptr;
    }
};

TEST_F(D3D9BlendStarted, RecordsResolveHandlesAndClassThreeBindsTheWhiteGraph) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.alphaChannel = 1;
    const int graph = MakeGraphWithParams(&params, 16, 16, 0, 0, 0, 0, nullptr);
    ASSERT_GT(graph, 0);
    IDirect3DBaseTexture9* texture = TextureOf(graph);
    ASSERT_NE(texture, nullptr);

    UserDrawSetting s{};
    s.AlphaTestEnable = 0, s.AlphaRef = -1, s.AlphaFunc = -1;
    s.BlendEnable = 0, s.SeparateAlphaEnable = 0;
    s.TextureFactor = -1;
    s.SrcBlend = s.DestBlend = s.BlendOp = s.SrcBlendAlpha = s.DestBlendAlpha = s.BlendOpAlpha = -1;
    s.StageCount = 2;
    // Zero is a meaningful value in these records, D3DTA_DIFFUSE for instance, so the fields are
    // set to -1 after the value-initialisation.
    for (TextureStageRecord& r : s.Stages) {
        r.TexCoordIndex = r.ResultToTemp = -1;
        r.AlphaArg1 = r.AlphaArg2 = r.AlphaOp = r.ColorArg1 = r.ColorArg2 = r.ColorOp = -1;
    }
    s.Stages[0].Texture = graph;
    s.Stages[1].Texture = graph + 1000;  // no such handle
    // One handle resolves and the other does not. The call must still succeed, with the unknown
    // handle leaving its stage without a texture.
    ASSERT_EQ(G_D3D9_State_SetUserDrawSetting(&s, 0, 1, 1), 0);
    EXPECT_EQ(D3D9StageCache[0].Texture, texture);
    EXPECT_EQ(D3D9StageCache[1].Texture, nullptr);
    EXPECT_EQ(D3D9BlendState.TextureFactor, 0xFFFFFFFFu);

    // No texture in class 3 without shaders: the white graph stands in.
    G_D3D9_SetDrawTexture(nullptr);
    // Mode 12 belongs to class 3, whose first stage multiplies by a texture, so something has to
    // be bound there even when no texture is set.
    G_D3D9_SetDrawBlendMode(12, 0, 0);
    D3D9Draw.BlendDirty = 1;
    ASSERT_EQ(G_D3D9_ApplyDrawTextures(nullptr, 0, 1, 0), 0);
    EXPECT_EQ(D3D9StageCache[0].ColorOp, D3DTOP_MODULATE4X);
    EXPECT_EQ(D3D9StageCache[0].Texture, TextureOf(GetWhiteTextureGraph()));
    // The comparison above would also hold if both sides were null, so the binding is checked on
    // its own.
    EXPECT_NE(D3D9StageCache[0].Texture, nullptr);
    DeleteGraphHandle(graph);
}

// ---- The same quads through the built-in shaders and the fixed-function
// stages.

struct QuadVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// Draws an 8 x 8 pixel quad with the state now applied and returns one pixel as 0xRRGGBB. The
// target is cleared to the same colour each time, so results of different blend states can be
// compared. The corners lie at -0.5 because Direct3D 9 has pixel centres at whole coordinates.
uint32_t DrawAndRead(uint32_t vertexColour) {
    IDirect3DDevice9* d = D3D9.Device;
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const QuadVertex quad[4] = {{-0.5f, -0.5f, 0, 1, vertexColour, 0, 0},
                                {7.5f, -0.5f, 0, 1, vertexColour, 1, 0},
                                {-0.5f, 7.5f, 0, 1, vertexColour, 0, 1},
                                {7.5f, 7.5f, 0, 1, vertexColour, 1, 1}};
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF306090, 1.0f, 0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies into a system-memory surface of the same size and format as the
    // target, so 320 x 240 and X8R8G8B8 must follow the back buffer.
    d->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d->GetRenderTargetData(D3D9Info.BackBuffer, copy);
    D3DLOCKED_RECT l{};
    copy->LockRect(&l, nullptr, D3DLOCK_READONLY);
    // Pixel (2, 2) lies well inside the quad. The mask drops the unused top byte, whose value
    // means nothing in this format.
    const uint32_t p = static_cast<const uint32_t*>(l.pBits)[2 * 320 + 2] & 0xFFFFFF;
    copy->UnlockRect();
    copy->Release();
    return p;
}

TEST_F(D3D9Blend, ShadersAndFixedFunctionStagesDrawTheSameQuads) {
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    ASSERT_GT(D3D9Info.TextureStageCount, 1u);
    // An alpha of C0 rather than FF makes a stage that takes alpha from the wrong source visible
    // in the blended result.
    Fill(texture, 0xC0804020);
    // The clear covers the colour target alone, so depth testing is turned off to keep earlier
    // depth values from rejecting a quad.
    G_D3D9_State_SetZEnable(0);
    // A blend mode of each class.
    const int modes[7] = {1, 11, 10, 12, 17, 20, 21};
    int compared = 0;
    for (int cls = 0; cls < 7; ++cls)
        for (int textured = 0; textured < 2; ++textured)
            for (int vc = 0; vc < 2; ++vc)
                for (int va = 0; va < 2; ++va)
                    for (int imageAlpha = 0; imageAlpha < 4; ++imageAlpha) {
                        // 2 and 3: image alpha 0 and 1 with the texture's colour ignored
                        const int ignoreColour = imageAlpha >> 1;
                        // Image alpha and the ignored texture colour have no meaning without a
                        // texture, so one combination is enough there.
                        if (textured == 0 && imageAlpha != 0) continue;
                        // Without vertex-colour (alpha) use the vertex colour is
                        // white (opaque), as the preparation guarantees.
                        const uint32_t colour = (va != 0 ? 0x90000000u : 0xFF000000u) |
                                                (vc != 0 ? 0x00C0A060u : 0x00FFFFFFu);
                        G_D3D9_SetDrawTexture(textured != 0 ? texture : nullptr);
                        G_D3D9_SetDrawBlendMode(modes[cls], 0, imageAlpha & 1);
                        G_D3D9_SetDrawIgnoreTextureColor(ignoreColour);
                        G_D3D9_SetDrawVertexColorUse(vc);
                        G_D3D9_SetDrawVertexAlphaUse(va);
                        uint32_t drawn[2];
                        for (int shaders = 0; shaders < 2; ++shaders) {
                            Apply(shaders);
                            // Makes sure that each pass really takes its own path; otherwise a
                            // path might be compared with itself and the test would pass without
                            // showing anything.
                            if (shaders == 1) ASSERT_NE(D3D9State.PixelShader, nullptr);
                            else ASSERT_EQ(D3D9State.PixelShader, nullptr);
                            drawn[shaders] = DrawAndRead(colour);
                        }
                        ++compared;
                        for (int shift = 0; shift < 24; shift += 8)
                            EXPECT_LE(std::abs(int((drawn[0] >> shift) & 0xFF) - int((drawn[1] >> shift) & 0xFF)), 1)
                                << "class " << cls << " texture " << textured << " vc " << vc << " va " << va
                                << " image alpha " << (imageAlpha & 1) << " ignore colour " << ignoreColour << std::hex << ": fixed " << drawn[0]
                                << ", shader " << drawn[1];
                    }
    // For each class, 2 x 2 vertex switches give 4 draws without a texture and 4 x 4 with one: 7 x
    // 20 = 140. The count guards against combinations being skipped unnoticed.
    EXPECT_EQ(compared, 7 * (4 + 16));
}


// ---- Blend images through the fixed-function stages: the blend texture
// takes coordinate set 0, the graph set 1.

uint32_t DrawTwoSetsAndRead() {
    // Works as DrawAndRead does, with a second coordinate set for the graph. Both sets carry the
    // same values, and the white vertex colour leaves the images unchanged wherever it is
    // multiplied in.
    IDirect3DDevice9* d = D3D9.Device;
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
        float u0, v0, u1, v1;
    };
    const uint32_t white = 0xFFFFFFFF;
    const V quad[4] = {{-0.5f, -0.5f, 0, 1, white, 0, 0, 0, 0},
                       {7.5f, -0.5f, 0, 1, white, 1, 0, 1, 0},
                       {-0.5f, 7.5f, 0, 1, white, 0, 1, 0, 1},
                       {7.5f, 7.5f, 0, 1, white, 1, 1, 1, 1}};
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF306090, 1.0f, 0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    IDirect3DSurface9* copy = nullptr;
    d->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
    d->GetRenderTargetData(D3D9Info.BackBuffer, copy);
    D3DLOCKED_RECT l{};
    copy->LockRect(&l, nullptr, D3DLOCK_READONLY);
    const uint32_t p = static_cast<const uint32_t*>(l.pBits)[2 * 320 + 2] & 0xFFFFFF;
    copy->UnlockRect();
    copy->Release();
    return p;
}

// Weighs two colours channel by channel, rounds to nearest and leaves the top byte 0. The weight
// must lie between 0 and 1. Example: red 80 over 30 at 128 / 255 gives 128 x 0.502 + 48 x 0.498 =
// 88.2, so 88.
uint32_t Mix(uint32_t a, uint32_t b, double weightOfA) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double v = ((a >> shift) & 0xFF) * weightOfA + ((b >> shift) & 0xFF) * (1.0 - weightOfA);
        out |= uint32_t(v + 0.5) << shift;
    }
    return out;
}

// Compares each channel as a signed number, so a drawn value below the expected one does not wrap
// around. One step of difference is allowed for rounding in the stages and the blend.
void ExpectNear(uint32_t drawn, uint32_t expected, const std::string& what) {
    for (int shift = 0; shift < 24; shift += 8)
        EXPECT_LE(std::abs(int((drawn >> shift) & 0xFF) - int((expected >> shift) & 0xFF)), 1)
            << what << std::hex << ": drawn " << drawn << ", expected " << expected;
}

TEST_F(D3D9Blend, BlendImagesDrawAsTheirKindsDefine) {
    // Background must equal the colour to which DrawTwoSetsAndRead clears the target, since the
    // expected results are computed from it.
    constexpr uint32_t Graph = 0xFF804020, Background = 0x306090;
    Fill(texture, Graph);
    G_D3D9_State_SetZEnable(0);
    G_D3D9_SetDrawTexture(texture);
    G_D3D9_SetDrawBlendTexture(blendTexture, 1, 1);

    // Cross-fade: the factor's alpha weighs the blend texture against the graph.
    Fill(blendTexture, 0xFF20C0E0);
    // 0 shows the graph alone and 255 the blend texture alone. At 128 the red channel is 32 x 128
    // / 255 + 128 x 127 / 255 = 79.8, so 80.
    for (int p0 : {0, 128, 255}) {
        const int params[1] = {p0};
        G_D3D9_SetDrawBlendImageParam(0, params);
        // Allowing shaders must make no difference, as a blend texture keeps the draw on the
        // fixed-function stages.
        for (int shaders = 0; shaders < 2; ++shaders) {
            Apply(shaders);
            ExpectNear(DrawTwoSetsAndRead(), Mix(0x20C0E0, Graph & 0xFFFFFF, p0 / 255.0),
                       "cross-fade " + std::to_string(p0) + (shaders != 0 ? " (shaders allowed)" : ""));
        }
    }
    // Class 1 draws the cross-fade too (its stage towards the white factor
    // keeps an opaque colour).
    G_D3D9_SetDrawBlendMode(11, 0, 0);
    const int full[1] = {255};
    G_D3D9_SetDrawBlendImageParam(0, full);
    Apply();
    // Two stages make the cross-fade and at least one more serves the class.
    EXPECT_GE(D3D9StagesInUse, 3);
    uint32_t product = 0;  // row 11: the target times the source colour
    // Adding 127 before the division rounds to nearest. Green: 96 x 192 = 18432, and (18432 + 127)
    // / 255 = 72.
    for (int shift = 0; shift < 24; shift += 8)
        product |= uint32_t((((Background >> shift) & 0xFF) * ((0x20C0E0u >> shift) & 0xFF) + 127) / 255) << shift;
    ExpectNear(DrawTwoSetsAndRead(), product,
               "class 1 cross-fade multiplies the target");

    // Mask: the graph with its alpha times the blend texture's, blended.
    G_D3D9_SetDrawBlendMode(1, 0, 0);
    // The blend texture is black with alpha 80, so any use of its colour would darken the result.
    // The graph is opaque, which makes the final weight 128 / 255.
    Fill(blendTexture, 0x80000000);
    G_D3D9_SetDrawBlendImageParam(2, full);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Mix(Graph & 0xFFFFFF, Background, 0x80 / 255.0), "mask");

    // Threshold with range 1: the blend texture's value against the border.
    G_D3D9_SetDrawBlendMode(0, 0, 0);
    const int border[2] = {100, 1};
    G_D3D9_SetDrawBlendImageParam(1, border);
    // Alpha 40 is 64, below the border of 100, so the pixel is rejected; C0 is 192 and passes.
    // White for the rejected texel and black for the accepted one show that the texture's colour
    // plays no part.
    Fill(blendTexture, 0x40FFFFFF);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Background, "below the border");
    Fill(blendTexture, 0xC0000000);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Graph & 0xFFFFFF, "above the border");
    // A transparent-colour graph: its transparent texels stay away although
    // the threshold passes (border 0 becomes reference 1).
    const int open[2] = {0, 1};
    G_D3D9_SetDrawBlendImageParam(1, open);
    G_D3D9_SetDrawBlendMode(0, 1, 0);
    Fill(blendTexture, 0xFF000000);
    // The same colour with alpha 0. The blend texture's alpha FF times 0 gives 0, which fails
    // against reference 1; a reference of 0 would let each pixel through under the
    // greater-or-equal test.
    Fill(texture, Graph & 0xFFFFFF);
    Apply();
    EXPECT_EQ(D3D9BlendState.AlphaRef, 1);
    ExpectNear(DrawTwoSetsAndRead(), Background, "a transparent texel");
    Fill(texture, Graph);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Graph & 0xFFFFFF, "an opaque texel");
    G_D3D9_SetDrawBlendMode(0, 0, 0);
    // Range above 1: a soft edge, the alpha scaled around the border.
    const int soft[2] = {128, 255};
    G_D3D9_SetDrawBlendImageParam(1, soft);
    Fill(blendTexture, 0xFF000000);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Graph & 0xFFFFFF, "well above a soft border");
    Fill(blendTexture, 0x00000000);
    Apply();
    ExpectNear(DrawTwoSetsAndRead(), Background, "well below a soft border");
}

}  // namespace
