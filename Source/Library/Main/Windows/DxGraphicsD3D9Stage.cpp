/*
 * Turns the current draw settings, or a caller's own record, into Direct3D 9 render states, stage
 * operations, a pixel shader and bound textures. G_D3D9_ApplyDrawTextures first builds a complete
 * Choice without touching most of the device, then Send compares it with the caches and passes on
 * the differences. Fixed-function set-ups for textured draws come from a table built once by
 * BuildEntry, and are then adjusted for the alpha test, cross-fade, threshold border and ignored
 * texture colour. The stage numbers used by BuildEntry, PlaceTextures and the fast path have to
 * agree, because each refers to the same texture by its stage. D3D9Draw holds the dirty and
 * apply-all flags that decide how much work a call does.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace VoDov {

using namespace Platform;

// clang-format off
const D3D9BlendRow D3D9BlendTable[32] = {
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {5, 6, 1, 5, 6, 1, 0, 1, 0, 1}, {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 1},    {1, 3, 1, 1, 5, 1, 0, 1, 0, 0}, {5, 2, 1, 5, 2, 1, 0, 1, 0, 1},
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {-1, -1, 1, -1, -1, 1, 0, 0, 0, 1}, {1, 2, 1, 1, 2, 1, 0, 1, 0, 0},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0},    {5, 6, 1, 5, 6, 1, 2, 1, 0, 1}, {1, 3, 1, 1, 5, 1, 1, 1, 0, 1},
    {5, 6, 1, 5, 6, 1, 3, 1, 0, 1},     {5, 2, 1, 5, 2, 1, 3, 1, 0, 1}, {2, 1, 1, 2, 1, 1, 0, 1, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},     {5, 2, 3, 5, 2, 3, 0, 1, 0, 1}, {2, 6, 1, 2, 6, 1, 4, 1, 0, 1},
    {2, 2, 1, 2, 2, 1, 4, 1, 0, 1},     {2, 2, 3, 2, 2, 3, 4, 1, 0, 1}, {2, 6, 1, 2, 6, 1, 5, 1, 0, 1},
    {2, 6, 1, 2, 6, 1, 6, 1, 0, 1},     {2, 2, 1, 2, 2, 1, 6, 1, 0, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0},     {2, 2, 1, 1, 2, 1, 0, 1, 0, 0}, {9, 6, 1, 1, 2, 1, 0, 1, 1, 0},
    {1, 4, 1, 1, 6, 1, 0, 1, 1, 0},     {5, 6, 1, 2, 6, 1, 0, 1, 1, 0}, {5, 2, 1, 2, 2, 1, 0, 1, 1, 0},
    {9, 6, 1, 6, 6, 1, 0, 1, 1, 0},     {2, 4, 1, 4, 4, 1, 0, 1, 1, 0},
};
// clang-format on

D3D9BlendStateCache D3D9BlendState;
char D3D9LastPixelShaderName[64];

namespace {

// CMP and ARP are modifier bits, not sources: they are ORed onto a source, so DIF | ARP reads the
// vertex alpha in all colour channels and TEX | CMP reads one minus the texture.
constexpr int16_t DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TEX = D3DTA_TEXTURE, TFA = D3DTA_TFACTOR,
                  CMP = D3DTA_COMPLEMENT, ARP = D3DTA_ALPHAREPLICATE;
constexpr int16_t OFF = D3DTOP_DISABLE, SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE,
                  MOD2 = D3DTOP_MODULATE2X, MOD4 = D3DTOP_MODULATE4X, ADD = D3DTOP_ADD, SUB = D3DTOP_SUBTRACT;

// A stage: texture-coordinate set, colour op with its arguments, alpha op
// with its arguments (-1 for an argument the operation does not read).
TextureStageRecord Stage(int coord, int16_t cop, int16_t c1, int16_t c2, int16_t aop, int16_t a1, int16_t a2) {
    // Value-initialisation leaves Texture at 0. The textures travel beside the stages, in
    // Choice::textures.
    TextureStageRecord r{};
    r.TexCoordIndex = coord;
    r.ResultToTemp = 0;
    r.ColorOp = cop, r.ColorArg1 = c1, r.ColorArg2 = c2;
    r.AlphaOp = aop, r.AlphaArg1 = a1, r.AlphaArg2 = a2;
    return r;
}

// Ends a set-up: both operations are disabled, and -1 in the other fields means that sending it
// leaves the coordinate index, result register and arguments alone.
TextureStageRecord Terminator() {
    TextureStageRecord r{};
    r.TexCoordIndex = -1, r.ResultToTemp = -1;
    r.ColorOp = r.AlphaOp = OFF;
    r.ColorArg1 = r.ColorArg2 = r.AlphaArg1 = r.AlphaArg2 = -1;
    return r;
}

// Collects stages in order. Count excludes the terminator that Done writes after the last stage,
// so at most 16 stages may be added to the 17 slots; Add does not check this.
struct Builder {
    D3D9StageEntry e{};
    void Add(const TextureStageRecord& r) { e.Stages[e.Count++] = r; }
    D3D9StageEntry Done() {
        e.Stages[e.Count] = Terminator();
        return e;
    }
};

// The class's colour treatment of a source (TEXTURE in the first stage of a
// single texture, CURRENT after a blend-image set-up) with the alpha given;
// appends one or two stages.
void AddClassStages(Builder& b, int cls, int vc, int va, int16_t src, int coord, int16_t aop, int16_t a1,
                    int16_t a2) {
    // Classes 2 and 5 work on the complement of the source colour, for example 0.2 is read as 0.8.
    // Alpha is not inverted, since its arguments are passed separately.
    const bool inverse = cls == 2 || cls == 5;
    const int16_t s = int16_t(inverse ? src | CMP : src);
    switch (cls) {
    case 3:
    case 6:
        b.Add(Stage(coord, MOD4, s, DIF, aop, a1, a2));
        // Scales the colour by the vertex alpha in a stage of its own, as the first stage has both
        // colour arguments taken. Alpha passes through unchanged.
        if (cls == 6 && va != 0) b.Add(Stage(0, MOD, CUR, DIF | ARP, SEL1, CUR, -1));
        return;
    case 4:
    case 5:
        // Classes 4 and 5 multiply the colour by the vertex colour and by the vertex alpha. With
        // both in use that takes two stages; with the alpha alone, one stage can read it directly
        // as DIF | ARP.
        if (vc != 0) {
            b.Add(Stage(coord, MOD, s, DIF, aop, a1, a2));
            if (va != 0) b.Add(Stage(0, MOD, CUR, DIF | ARP, SEL1, CUR, -1));
        } else if (va != 0) {
            b.Add(Stage(coord, MOD, s, DIF | ARP, aop, a1, a2));
        } else {
            b.Add(Stage(coord, SEL1, s, -1, aop, a1, a2));
        }
        return;
    default:
        if (vc != 0)
            b.Add(Stage(coord, MOD, s, DIF, aop, a1, a2));
        else
            b.Add(Stage(coord, SEL1, s, -1, aop, a1, a2));
        // Gives colour × alpha + factor × (1 − alpha). With a white factor and alpha 0.25, that is
        // a quarter of the colour and three quarters white. It has to follow the other stage
        // because it reads the alpha that stage produced.
        if (cls == 1) b.Add(Stage(0, D3DTOP_BLENDCURRENTALPHA, CUR, TFA, SEL1, CUR, -1));
        return;
    }
}

// Builds one table entry. Kind 0 is a single texture; kinds 1 to 3 are the draw setting's
// BlendImageKind plus one. The first argument of Stage is the texture-coordinate set, not the
// stage number: a stage's number is its position in the order of the Add calls.
D3D9StageEntry BuildEntry(int cls, int kind, int vc, int va, int as) {
    Builder b;
    if (kind == 0) {
        // The texture's alpha is ignored for source 0; else it is multiplied
        // by the vertex alpha when that is in use.
        if (as == 0)
            AddClassStages(b, cls, vc, va, TEX, 0, SEL2, TEX, DIF);
        else if (va != 0)
            AddClassStages(b, cls, vc, va, TEX, 0, MOD, TEX, DIF);
        else
            AddClassStages(b, cls, vc, va, TEX, 0, SEL1, TEX, -1);
        return b.Done();
    }
    // No set-up of a blend image for class 1.
    if (cls == 1) return b.Done();
    // The vertex colour and alpha after a blend-image set-up.
    auto finish = [&](bool alphaDone) {
        // With neither vertex colour nor vertex alpha in use, classes 0 and 4 need no further
        // stage. For the others, the vertex alpha is multiplied in here unless alphaDone says that
        // the set-up already did so; a second multiplication would turn 0.5 into 0.25.
        const bool plain = (cls == 0 || cls == 4) && vc == 0 && va == 0;
        const bool alphaByVertex = !alphaDone && (vc != 0 || va != 0);
        if (plain && !alphaByVertex) return;
        // Only the alpha changes in this case, so the colour is passed through instead of going
        // through the class's stages.
        if (cls == 0 && vc == 0 && va != 0) {
            b.Add(Stage(0, SEL1, CUR, -1, alphaByVertex ? MOD : SEL1, CUR, DIF));
            return;
        }
        AddClassStages(b, cls, vc, va, CUR, 0, alphaByVertex ? MOD : SEL1, CUR, DIF);
    };
    switch (kind) {
    case 1:  // cross-fade: the blend texture (set 0) towards the graph (set 1) by the factor's alpha
        // The blend operation gives CUR × a + TEX × (1 − a), where CUR is the blend texture
        // selected by the first stage. A factor alpha of 255 therefore shows the blend texture
        // alone, and 0 shows the graph alone.
        b.Add(Stage(0, SEL1, TEX, -1, SEL1, TEX, -1));
        b.Add(Stage(1, D3DTOP_BLENDFACTORALPHA, CUR, TEX, D3DTOP_BLENDFACTORALPHA, CUR, TEX));
        finish(false);
        break;
    case 2:  // threshold image: the blend texture's value against the factor in the alpha
        // The colour of this stage is the vertex colour, kept in CUR so that the graph's stage can
        // multiply by it. The alpha operation is a starting value: G_D3D9_ApplyDrawTextures
        // replaces it with a subtraction when the border calls for one.
        b.Add(Stage(0, SEL1, DIF, -1, ADD, TEX, TFA));
        // With the graph's own alpha in use, the vertex alpha gets the second stage and the graph
        // moves to the third. PlaceTextures and the fast path follow this by binding the graph to
        // stage 2 instead of 1.
        if (as == 1) {
            b.Add(Stage(0, SEL1, CUR, -1, MOD, CUR, DIF));
            b.Add(Stage(1, vc != 0 ? MOD : SEL1, TEX, CUR, MOD, TEX, CUR));
        } else if (as == 2) {
            // The transparent colour lives in the graph's alpha: it joins the
            // threshold in the stage whose operation the border range scales.
            b.Add(Stage(1, vc != 0 ? MOD : SEL1, TEX, CUR, MOD, CUR, TEX));
            b.Add(Stage(0, SEL1, CUR, -1, MOD, CUR, DIF));
        } else {
            b.Add(Stage(1, vc != 0 ? MOD : SEL1, TEX, CUR, MOD, CUR, DIF));
        }
        // The vertex alpha is already in the result here, hence finish(true). Class 0 is complete,
        // and class 4 lacks just the scaling of its colour by the vertex alpha.
        if (cls != 0 && cls != 4) finish(true);
        else if (cls == 4 && va != 0) b.Add(Stage(0, MOD, CUR, DIF | ARP, SEL1, CUR, -1));
        break;
    default:  // the blend texture's alpha as a mask over the graph
        // The graph is read first, with coordinate set 1, and the mask second, with set 0. The
        // mask changes the alpha alone, so the graph's colour reaches the class's stages intact.
        b.Add(Stage(1, SEL1, TEX, -1, SEL1, TEX, -1));
        b.Add(Stage(0, SEL1, CUR, -1, MOD, CUR, TEX));
        finish(false);
        break;
    }
    return b.Done();
}

// Holds every set-up, 7 × 4 × 2 × 2 × 3 = 336 entries. The nesting of the loops fixes the order,
// and the index formula in D3D9StageTableEntry must follow it: class varies slowest, alpha source
// fastest.
struct Tables {
    D3D9StageEntry Entries[D3D9StageTableSize];
    D3D9StageEntry Row3;
    Tables() {
        int at = 0;
        for (int cls = 0; cls < 7; ++cls)
            for (int kind = 0; kind < 4; ++kind)
                for (int vc = 0; vc < 2; ++vc)
                    for (int va = 0; va < 2; ++va)
                        for (int as = 0; as < 3; ++as) Entries[at++] = BuildEntry(cls, kind, vc, va, as);
        Builder b;
        b.Add(Stage(0, SEL1, DIF, -1, SEL2, -1, DIF));
        Row3 = b.Done();
    }
};

// The tables are built on the first call and live until the program ends, so references into them
// may be kept.
const Tables& StageTables() {
    static const Tables tables;
    return tables;
}

bool ApplyAll() { return D3D9Draw.ApplyAll != 0; }

// Returns the texture of the graph's first tile, or null when the handle is not positive, has no
// entry or image, has no tiles, or is not a hardware texture. Callers treat null as nothing to
// bind.
IDirect3DBaseTexture9* GraphTexture(int handle) {
    GraphHandleData* graph = handle > 0 ? GetGraphEntry(handle) : nullptr;
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0 ||
        graph->image->format.hardwareTexture == 0)
        return nullptr;
    D3D9TileObjects* o = D3D9TileObjectsOf(&graph->image->tiles[0]);
    return o != nullptr ? o->Texture : nullptr;
}

IDirect3DBaseTexture9* ShadowMapTexture(int handle) {
    ShadowMapHandleData* map = handle > 0 ? GetShadowMapEntry(handle) : nullptr;
    if (map == nullptr) return nullptr;
    D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(map);
    return o != nullptr ? o->Texture : nullptr;
}

// A render state of this code's cache: sent when it differs (or on
// apply-all, where -1 re-sends a cached value above 1); -1 never sent.
void SendState(D3DRENDERSTATETYPE state, int32_t& cached, int32_t value) {
    if (ApplyAll()) {
        if (value == -1) {
            if (cached > 1) D3D9_SetRenderState(state, DWORD(cached));
            return;
        }
    } else if (value == -1 || value == cached) {
        return;
    }
    D3D9_SetRenderState(state, DWORD(value));
    cached = value;
}

// A stage state: sent when it differs; -1 leaves it. On apply-all a -1
// sends the cached value, so that afterwards the device holds what the
// cache says: a later draw that finds its value cached sends nothing, and
// a device whose own value is another (its stages start with the current
// colour as argument 2) would compute with that one.
void SendStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, int32_t& cached, int32_t value) {
    if (value == -1) {
        if (ApplyAll()) D3D9_SetTextureStageState(stage, type, DWORD(cached));
        return;
    }
    if (!ApplyAll() && cached == value) return;
    D3D9_SetTextureStageState(stage, type, DWORD(value));
    cached = value;
}

// Binds a texture to a pixel stage and, for stages 0 to 3, to the vertex sampler of the same
// number, as Direct3D 9 has four of those. One cache entry stands for both bindings, so code that
// changes one must change the other too.
void SendTexture(int stage, IDirect3DBaseTexture9* texture) {
    D3D9StageCacheEntry& c = D3D9StageCache[stage];
    if (!ApplyAll() && c.Texture == texture) return;
    D3D9_SetTexture(DWORD(stage), texture);
    if (stage < 4) D3D9_SetTexture(D3DVERTEXTEXTURESAMPLER0 + DWORD(stage), texture);
    c.Texture = texture;
}

void SendPixelShader(IDirect3DPixelShader9* shader) {
    if (!ApplyAll() && D3D9State.PixelShader == shader) return;
    D3D9_SetPixelShader(shader);
    D3D9State.PixelShader = shader;
}

// Unpacks the factor from the low byte upwards, so x holds the lowest byte and w the alpha:
// 0x80FFFFFF becomes (1, 1, 1, 0.502). Sending it regardless of the shader choice keeps c5 in step
// with the factor of the last draw.
void SendConstantC5(uint32_t factor) {
    const float v[4] = {float(factor & 0xFF) / 255.0f, float((factor >> 8) & 0xFF) / 255.0f,
                        float((factor >> 16) & 0xFF) / 255.0f, float(factor >> 24) / 255.0f};
    if (!ApplyAll() && std::memcmp(v, D3D9State.PixelConstantC5, sizeof v) == 0) return;
    G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, 5, v, 1, 1);
    std::memcpy(D3D9State.PixelConstantC5, v, sizeof v);
}

// One stage's operation states (fixed-function or a caller's record).
void SendStageOps(int n, const TextureStageRecord& r) {
    D3D9StageCacheEntry& c = D3D9StageCache[n];
    const DWORD stage = DWORD(n);
    // The result register is selected just where the device has a temporary register. Elsewhere
    // the state is not sent, and results go to the current register.
    if (D3D9Info.TempRegisterSupported != 0 && r.ResultToTemp != -1) {
        const int32_t result = r.ResultToTemp != 0 ? int32_t(D3DTA_TEMP) : int32_t(D3DTA_CURRENT);
        if (ApplyAll() || c.ResultArg != uint32_t(result)) {
            D3D9_SetTextureStageState(stage, D3DTSS_RESULTARG, DWORD(result));
            c.ResultArg = uint32_t(result);
            c.ResultToTemp = r.ResultToTemp != 0 ? 1 : 0;
        }
    }
    SendStageState(stage, D3DTSS_ALPHAOP, c.AlphaOp, r.AlphaOp);
    SendStageState(stage, D3DTSS_ALPHAARG1, c.AlphaArg1, r.AlphaArg1);
    SendStageState(stage, D3DTSS_ALPHAARG2, c.AlphaArg2, r.AlphaArg2);
    SendStageState(stage, D3DTSS_COLOROP, c.ColorOp, r.ColorOp);
    SendStageState(stage, D3DTSS_COLORARG1, c.ColorArg1, r.ColorArg1);
    SendStageState(stage, D3DTSS_COLORARG2, c.ColorArg2, r.ColorArg2);
}

void SendTexCoordIndex(int n, int32_t index) {
    // There are 16 texture slots but possibly fewer fixed-function stages, so indices for stages
    // beyond the device's count are dropped.
    if (index == -1 || uint32_t(n) >= D3D9Info.TextureStageCount) return;
    D3D9StageCacheEntry& c = D3D9StageCache[n];
    if (!ApplyAll() && c.TexCoordIndex == uint32_t(index)) return;
    D3D9_SetTextureStageState(DWORD(n), D3DTSS_TEXCOORDINDEX, DWORD(index));
    c.TexCoordIndex = uint32_t(index);
}

// What the choice steps hand to the sending.
struct Choice {
    UserDrawSetting s;
    IDirect3DBaseTexture9* textures[16];
    // How many stages Send walks. For the built-in choices it is StageCount + 1, so that the
    // terminator is sent too: a shader without a texture has 0 stages and still gets 1, which is
    // what lets stage 0 bind the shader. A caller's record uses StageCount itself, and shadow maps
    // can raise the number to 11.
    int processed;
    bool useShader;
    IDirect3DPixelShader9* shader;
};

// Sends a finished choice. With keepPixelShader set, the bound shader and the stage operations are
// left alone, and only render states, c5, textures and coordinate indices are sent.
void Send(Choice& c, int keepPixelShader) {
    D3D9BlendStateCache& b = D3D9BlendState;
    const UserDrawSetting& s = c.s;
    SendState(D3DRS_ALPHAFUNC, b.AlphaFunc, s.AlphaFunc);
    SendState(D3DRS_ALPHAREF, b.AlphaRef, s.AlphaRef);
    SendState(D3DRS_ALPHATESTENABLE, b.AlphaTestEnable, s.AlphaTestEnable);
    SendState(D3DRS_ALPHABLENDENABLE, b.BlendEnable, s.BlendEnable);
    // The factor is a whole colour: 0xFFFFFFFF is a value like any other.
    // The built-in shaders read it from c5 only: the device's factor is sent
    // (and cached) for the fixed-function stages alone, so that the cache
    // keeps what the device holds, and a stage set-up after a shader's draw
    // of another factor still sends its own.
    const uint32_t factor = uint32_t(s.TextureFactor);
    if (!c.useShader && (ApplyAll() || factor != b.TextureFactor)) {
        D3D9_SetRenderState(D3DRS_TEXTUREFACTOR, factor);
        b.TextureFactor = factor;
    }
    SendConstantC5(factor);
    SendState(D3DRS_SRCBLEND, b.SrcBlend, s.SrcBlend);
    SendState(D3DRS_DESTBLEND, b.DestBlend, s.DestBlend);
    SendState(D3DRS_BLENDOP, b.BlendOp, s.BlendOp);
    SendState(D3DRS_SEPARATEALPHABLENDENABLE, b.SeparateAlphaEnable, s.SeparateAlphaEnable);
    SendState(D3DRS_SRCBLENDALPHA, b.SrcBlendAlpha, s.SrcBlendAlpha);
    SendState(D3DRS_DESTBLENDALPHA, b.DestBlendAlpha, s.DestBlendAlpha);
    SendState(D3DRS_BLENDOPALPHA, b.BlendOpAlpha, s.BlendOpAlpha);

    // Shadow maps sit on stages 8 to 10, beyond the end of the ordinary stages, and a kept shader
    // may read any stage. In both cases the walk must not stop at a disabled stage.
    const bool walkAll = GraphicsDrawState.shadowMapCount > 0 || keepPixelShader != 0;
    auto sendStage = [&](int n) {
        const TextureStageRecord& r = s.Stages[n];
        SendTexture(n, c.textures[n]);
        if (!c.useShader) SendTexCoordIndex(n, r.TexCoordIndex);
        if (keepPixelShader != 0) return;
        if (!c.useShader) {
            // Fixed-function stages take effect only while no pixel shader is bound. After the
            // first stage the cache is null, so this is repeated for later stages in apply-all
            // mode alone.
            if (D3D9State.PixelShader != nullptr || ApplyAll()) {
                D3D9_SetPixelShader(nullptr);
                D3D9State.PixelShader = nullptr;
                D3D9OwnPixelShaderSelected = 0;
                D3D9Draw.PrepareNeeded = 1;
            }
            if (uint32_t(n) < D3D9Info.TextureStageCount) SendStageOps(n, r);
        } else if (n == 0) {
            SendPixelShader(c.shader);
            D3D9OwnPixelShaderSelected = 1;
        }
    };
    // Apply-all gives each of the 16 stages a definite state. Those beyond the choice get no
    // texture, and for fixed-function draws also coordinate set 0 and disabled operations with
    // real arguments in place of -1, so that cache and device agree afterwards.
    if (ApplyAll()) {
        for (int n = 0; n < 16; ++n) {
            if (n < c.processed) {
                sendStage(n);
                continue;
            }
            SendTexture(n, nullptr);
            if (!c.useShader) SendTexCoordIndex(n, 0);
            if (keepPixelShader == 0 && !c.useShader && uint32_t(n) < D3D9Info.TextureStageCount) {
                TextureStageRecord off = Stage(-1, OFF, DIF, DIF, OFF, DIF, DIF);
                off.ResultToTemp = 0;
                SendStageOps(n, off);
            }
        }
        return;
    }
    int n = 0;
    for (; n < c.processed && n < 16; ++n) {
        // Past the first two stages the walk ends once the previous stage was a disabled one. A
        // two-stage set-up has processed = 3, so stages 0 and 1 and the terminator at 2 are sent.
        // Built-in shader draws stop after stage 1 at the latest, as they use one texture at most.
        if (n >= 2 && !walkAll) {
            if (c.useShader) break;
            if (s.Stages[n - 1].AlphaOp == OFF) break;
        }
        sendStage(n);
    }
    // Unbinds what earlier draws left on the stages from where the walk stopped. A bound texture
    // is referenced by the device, so leaving it there would keep it alive.
    for (int k = n; k < 16; ++k)
        if (D3D9StageCache[k].Texture != nullptr) {
            D3D9_SetTexture(DWORD(k), nullptr);
            if (k < 4) D3D9_SetTexture(D3DVERTEXTEXTURESAMPLER0 + DWORD(k), nullptr);
            D3D9StageCache[k].Texture = nullptr;
        }
}

// Copies the stages and the terminator. An entry has room for 17 stages and the record for 16,
// hence the second limit. StageCount leaves the terminator out.
void CopyEntry(Choice& c, const D3D9StageEntry& e) {
    for (int k = 0; k <= e.Count && k < 16; ++k) {
        c.s.Stages[k] = e.Stages[k];
        c.s.Stages[k].Texture = 0;
    }
    c.s.StageCount = e.Count;
}

// The blend texture, unless its kind is none of the three known ones (the
// setter takes any value): then the draw is one of the texture alone.
IDirect3DBaseTexture9* BlendTextureInUse(const D3D9DrawSettings& p) {
    return p.BlendImageKind >= 0 && p.BlendImageKind <= 2 ? p.BlendTexture : nullptr;
}

// Where the textures of the full choice go.
void PlaceTextures(IDirect3DBaseTexture9* into[16], const D3D9DrawSettings& p) {
    IDirect3DBaseTexture9* tex = p.Texture;
    IDirect3DBaseTexture9* blend = BlendTextureInUse(p);
    if (tex == nullptr) return;
    if (blend == nullptr) {
        into[0] = tex;
        return;
    }
    switch (p.BlendImageKind) {
    case 0: into[0] = blend, into[1] = tex; break;
    case 1:
        into[0] = blend;
        into[p.ImageAlpha == 1 ? 2 : 1] = tex;
        break;
    default: into[0] = tex, into[1] = blend; break;
    }
}

}  // namespace

const D3D9StageEntry& D3D9StageTableEntry(int blendClass, int kind, int vertexColour, int vertexAlpha,
                                          int alphaSource) {
    // Each index held in its range of the table: no argument reads past it.
    blendClass = std::clamp(blendClass, 0, 6);
    kind = std::clamp(kind, 0, 3);
    alphaSource = std::clamp(alphaSource, 0, 2);
    // Mirrors the loop order of Tables. Class 4, kind 1, vertex colour on, vertex alpha off and
    // alpha source 2 give ((17 × 2 + 1) × 2 + 0) × 3 + 2 = 212. The two vertex flags count as 1
    // for any non-zero value.
    const int at = (((blendClass * 4 + kind) * 2 + (vertexColour != 0)) * 2 + (vertexAlpha != 0)) * 3 + alphaSource;
    return StageTables().Entries[at];
}

const D3D9StageEntry& D3D9StageRow3Entry() { return StageTables().Row3; }

void G_D3D9_UnbindStageTextures() {
    for (int n = 0; n < 16; ++n) {
        // Without a device there is nothing to unbind, but the cache is still cleared, so it holds
        // no pointers to textures of a device that is gone.
        if (D3D9.Device != nullptr && D3D9StageCache[n].Texture != nullptr) {
            D3D9_SetTexture(DWORD(n), nullptr);
            if (n < 4) D3D9_SetTexture(D3DVERTEXTEXTURESAMPLER0 + DWORD(n), nullptr);
        }
        D3D9StageCache[n].Texture = nullptr;
    }
}

// Returns 0 when it has sent a set-up, and -1 when there is no device or nothing has changed, so
// -1 is not necessarily an error. The record path leaves the dirty flags alone: after it, a call
// without a record restores the full built-in set-up only if BlendDirty or apply-all is set by
// then.
int G_D3D9_ApplyDrawTextures(UserDrawSetting* record, int keepPixelShader, int resolveHandles, int allowShader) {
    if (D3D9.Device == nullptr) return -1;
    D3D9DrawSettings& p = D3D9Draw;
    const bool shadersOn = GraphicsSystem.shadersUsable != 0 && allowShader != 0;
    Choice c{};
    if (record != nullptr) {
        c.s = *record;
        // Limits the count to the 16 stages that the record and the texture array can hold.
        c.s.StageCount = c.s.StageCount < 0 ? 0 : c.s.StageCount > 16 ? 16 : c.s.StageCount;
        for (int n = 0; n < c.s.StageCount; ++n) {
            const intptr_t word = c.s.Stages[n].Texture;
            // Without handle resolution the word is the texture pointer itself. Otherwise it is
            // tried as a graph handle first and as a shadow-map handle second; a word outside the
            // positive int range leaves the stage without a texture.
            if (resolveHandles == 0) {
                c.textures[n] = reinterpret_cast<IDirect3DBaseTexture9*>(word);
            } else if (word > 0 && word <= INT32_MAX) {
                IDirect3DBaseTexture9* t = GraphTexture(int(word));
                c.textures[n] = t != nullptr ? t : ShadowMapTexture(int(word));
            }
        }
        c.processed = c.s.StageCount;
        // A record's stages are fixed-function; a used shader is unbound.
        c.useShader = false;
        if (shadersOn && keepPixelShader == 0) {
            // Send would unbind the shader at the first stage it visits, but a record with 0
            // stages visits none, so it is done here.
            SendPixelShader(nullptr);
            D3D9OwnPixelShaderSelected = 1;
        }
        D3D9LastPixelShaderName[0] = 0;
        Send(c, keepPixelShader);
        return 0;
    }
    // Keeping the shader applies to a caller's record only; the built-in path picks the shader
    // itself.
    keepPixelShader = 0;

    // Fast path: only the textures changed.
    if (!ApplyAll() && p.BlendDirty == 0) {
        if (p.TextureDirty == 0) return -1;
        IDirect3DBaseTexture9* tex = p.Texture;
        IDirect3DBaseTexture9* blend = BlendTextureInUse(p);
        if (blend == nullptr) {
            SendTexture(0, tex);
        } else if (p.BlendImageKind == 0) {
            SendTexture(0, blend), SendTexture(1, tex), SendTexture(3, tex);
        } else if (p.BlendImageKind == 1) {
            SendTexture(0, blend), SendTexture(p.ImageAlpha == 1 ? 2 : 1, tex);
        } else {
            SendTexture(0, tex), SendTexture(1, blend);
        }
        p.TextureDirty = 0;
        p.PrepareNeeded = 1;
        return 0;
    }
    p.TextureDirty = 0;
    p.BlendDirty = 0;
    p.PrepareNeeded = 1;

    // The blend row.
    IDirect3DBaseTexture9* tex = p.Texture;
    IDirect3DBaseTexture9* blend = BlendTextureInUse(p);
    int row;
    // Mode 0 needs no blending, so it uses row 0, or row 14 (source × one, destination × zero) on
    // a target with alpha. It moves to the alpha blending of row 1 when the picture has alpha of
    // its own or a threshold image is in use. A transparent colour on a single texture does not
    // force this, as the alpha test below cuts it out.
    if (p.BlendMode == 0) {
        row = D3D9TargetHasAlpha != 0 ? 14 : 0;
        if (tex != nullptr) {
            if (blend != nullptr) {
                if (p.BlendImageKind == 1 || p.TransparentColour == 1 || p.ImageAlpha == 1) row = 1;
            } else if (p.ImageAlpha == 1) {
                row = 1;
            }
        }
    } else if (p.BlendMode == 3 && D3D9Info.BlendOpSupported != 0) {
        // Row 16 uses reverse subtraction: destination − source × alpha. A source of 100 at alpha
        // 0.5 takes a destination of 200 down to 150. Devices without blend operations fall back
        // to row 3.
        row = 16;
    } else {
        row = p.BlendMode >= 0 && p.BlendMode < 32 ? p.BlendMode : 0;
    }
    const D3D9BlendRow& r = D3D9BlendTable[row];
    UserDrawSetting& s = c.s;
    s.SrcBlend = r.Source, s.DestBlend = r.Dest, s.BlendOp = r.Op;
    s.SrcBlendAlpha = r.SourceAlpha, s.DestBlendAlpha = r.DestAlpha, s.BlendOpAlpha = r.OpAlpha;
    s.BlendEnable = r.BlendEnable;
    s.SeparateAlphaEnable = r.SeparateAlpha;
    // -1 leaves the alpha test as it is; the branches below fill in what their kind of draw needs.
    s.AlphaTestEnable = -1, s.AlphaRef = -1, s.AlphaFunc = -1;
    // Opaque white is the neutral factor: class 1 fades towards it, and it replaces the texture
    // colour when that is ignored.
    s.TextureFactor = int32_t(0xFFFFFFFFu);
    const int cls = r.Class;
    const int vc = p.VertexColourUse != 0, va = p.VertexAlphaUse != 0;

    // The alpha source.
    int as = 0;
    if (p.ImageAlpha != 0)
        as = 1;
    else if (p.TransparentColour != 0 || (D3D9State.ZEnable != 0 && blend == nullptr))
        as = 2;

    // Draws with a blend image use the fixed-function stages even when shaders are available.
    c.useShader = shadersOn && blend == nullptr;
    D3D9LastPixelShaderName[0] = 0;
    if (tex == nullptr) {
        D3D9VertexBatch.DrawingSuppressed = 0;
        s.AlphaTestEnable = 0;
        G_D3D9_SetBatchTextureKind(0);
        if (c.useShader) {
            s.StageCount = 0;
            std::snprintf(D3D9LastPixelShaderName, sizeof D3D9LastPixelShaderName, "ps_nonetex_type%d_ach0.pso",
                          cls);
            // Each class has two neighbouring slots, and the even one is taken here, matching the
            // ach0 in the name.
            c.shader = D3D9ShaderObjects.NoTexture[cls * 2];
        } else if (row == 3) {
            CopyEntry(c, D3D9StageRow3Entry());
        } else {
            Builder b;
            const int16_t a = SEL1;
            switch (cls) {
            case 1: b.Add(Stage(0, D3DTOP_BLENDDIFFUSEALPHA, DIF, TFA, a, DIF, -1)); break;
            case 2: b.Add(Stage(0, SEL1, DIF | CMP, -1, a, DIF, -1)); break;
            // The 4x scale applies to texture × vertex colour. With a white texture, a vertex
            // colour of 0.2 gives 0.8, and anything from 0.25 upwards saturates at 1.
            case 3: b.Add(Stage(0, MOD4, TEX, DIF, a, DIF, -1)); break;
            case 4: b.Add(Stage(0, MOD, DIF, DIF | ARP, a, DIF, -1)); break;
            case 5: b.Add(Stage(0, MOD, DIF | CMP, DIF | ARP, a, DIF, -1)); break;
            case 6:
                b.Add(Stage(0, MOD4, TEX, DIF, a, DIF, -1));
                b.Add(Stage(0, MOD, CUR, DIF | ARP, SEL1, CUR, -1));
                break;
            default: b.Add(Stage(0, SEL1, DIF, -1, a, DIF, -1)); break;
            }
            CopyEntry(c, b.Done());
            if (cls == 3 || cls == 6) {
                // The white texture stands in for the texture the 4x scale reads.
                c.textures[0] = GraphTexture(GetWhiteTextureGraph());
                // The open flag is set only if BeginScene succeeds, so a failed call is tried
                // again on a later draw that comes through here.
                if (D3D9SceneOpen == 0 && D3D9_BeginScene() >= 0) D3D9SceneOpen = 1;
            }
        }
    } else if (blend == nullptr) {
        D3D9VertexBatch.DrawingSuppressed = 0;
        G_D3D9_SetBatchTextureKind(1);
        if (c.useShader) {
            s.StageCount = 1;
            const int ig = p.IgnoreTextureColour != 0, igt = as == 0;
            std::snprintf(D3D9LastPixelShaderName, sizeof D3D9LastPixelShaderName,
                          "ps_blend0_type%d_igcolor%d_igtalpha%d_ach0.pso", cls, ig, igt);
            // Follows the order of the name's fields. Class 2 with the colour ignored and the
            // texture alpha used gives ((2 × 2 + 1) × 2 + 0) × 2 = 20.
            c.shader = D3D9ShaderObjects.Blend[((cls * 2 + ig) * 2 + igt) * 2];
        } else {
            CopyEntry(c, D3D9StageTableEntry(cls, 0, vc, va, as));
            // The white factor takes the place of the texture colour while the alpha arguments
            // still read the texture, so its shape remains. The complement bit is carried over,
            // which turns the colour black for the inverting classes.
            if (p.IgnoreTextureColour != 0) {
                int16_t& a1 = s.Stages[0].ColorArg1;
                if (a1 == TEX) a1 = TFA;
                else if (a1 == (TEX | CMP)) a1 = TFA | CMP;
            }
        }
        // A transparent colour keeps pixels with alpha above 16: 16 is dropped and 17 is drawn.
        // For blended rows marked AlphaTestAboveZero, only pixels of alpha 0 are dropped.
        if (p.TransparentColour == 1)
            s.AlphaTestEnable = 1, s.AlphaRef = 16, s.AlphaFunc = D3DCMP_GREATER;
        else if (r.BlendEnable == 1 && r.AlphaTestAboveZero == 1)
            s.AlphaTestEnable = 1, s.AlphaRef = 0, s.AlphaFunc = D3DCMP_GREATER;
        else
            s.AlphaTestEnable = 0;
        c.textures[0] = tex;
    } else {
        if (cls == 1) {
            // The table has no blend-image set-up for class 1: class 0's set-up
            // of the kind, then class 1's stage towards the factor.
            CopyEntry(c, D3D9StageTableEntry(0, p.BlendImageKind + 1, vc, va, as));
            // Needs two free slots, one for the added stage and one for its terminator. At 14
            // stages they land in slots 14 and 15, the last of the record.
            if (s.StageCount < 15) {
                s.Stages[s.StageCount] = Stage(0, D3DTOP_BLENDCURRENTALPHA, CUR, TFA, SEL1, CUR, -1);
                // The increment comes first, so the terminator goes behind the added stage and is
                // not counted.
                s.Stages[++s.StageCount] = Terminator();
            }
        } else {
            CopyEntry(c, D3D9StageTableEntry(cls, p.BlendImageKind + 1, vc, va, as));
        }
        G_D3D9_SetBatchTextureKind(2);
        PlaceTextures(c.textures, p);
        TextureStageRecord* st = s.Stages;
        switch (p.BlendImageKind) {
        case 0:
            D3D9VertexBatch.DrawingSuppressed = 0;
            if (p.TransparentColour == 1 || p.ImageAlpha == 1 || r.BlendEnable == 1)
                s.AlphaTestEnable = 1, s.AlphaRef = 0, s.AlphaFunc = D3DCMP_GREATER;
            else
                s.AlphaTestEnable = 0;
            // The cross-fade amount becomes the factor's alpha, which the second stage blends by:
            // 128 gives 0x80FFFFFF, about half of each picture. The colour part stays white for
            // class 1's fade.
            s.TextureFactor = int32_t(uint32_t(p.CrossFadeParam & 0xFF) << 24 | 0xFFFFFFu);
            // Passes the vertex colour through the stages that would read the textures, while
            // their alpha operations go on cross-fading. Class 1's last stage is left out of the
            // count, so its fade towards the factor survives.
            if (p.IgnoreTextureColour != 0 && s.StageCount > 0) {
                const int own = cls == 1 ? s.StageCount - 1 : s.StageCount;  // without class 1's stage
                const int last = own >= 3 ? 3 : 2;
                for (int k = 0; k < last && k < own; ++k) {
                    st[k].ColorArg1 = k == 0 ? DIF : CUR;
                    st[k].ColorArg2 = -1;
                    st[k].ColorOp = SEL1;
                }
            }
            break;
        case 1: {
            // The border is a byte: outside values are held to its range
            // (the scale products below stay far from overflow).
            const int P = p.BorderParam < 0 ? 0 : p.BorderParam > 255 ? 255 : p.BorderParam;
            // The width, in blend-texture values, of the soft edge between hidden and shown. 1 or
            // less gives a hard edge made by the alpha test; larger values pick one of three
            // slopes.
            const int R = p.BorderRange;
            // At 255 the picture is hidden completely. The flag is needed for the hard edge, where
            // blend values of 255 would otherwise still pass the test. Each other branch resets
            // it, so the suppression does not carry over to the next set-up.
            D3D9VertexBatch.DrawingSuppressed = P == 255 ? 1 : 0;
            if (R <= 1) {
                s.AlphaTestEnable = 1;
                s.AlphaRef = P;
                // The factor's alpha is 0 here, so the first stage's addition leaves the blend
                // texture's value as it is, and the test keeps pixels at or above the border.
                s.AlphaFunc = D3DCMP_GREATEREQUAL;
                s.BlendEnable = 0;
                s.TextureFactor = 0x00FFFFFF;
                // A reference of 0 would let every pixel through, including fully transparent
                // ones. 1 still drops those.
                if ((p.ImageAlpha != 0 || p.TransparentColour != 0) && P == 0) s.AlphaRef = 1;
            } else if (s.StageCount >= 2) {
                s.AlphaTestEnable = 0;
                s.BlendEnable = 1;
                int16_t op1;
                int t, A;
                bool subtract;
                // The first stage shifts the blend value by A and the second multiplies it, here
                // by 4 for an edge 64 wide. With P = 128, t = 1280 − 642 = 638 and A = 255 − 158 =
                // 97 is subtracted: values up to 97 are invisible and those from 161 are opaque,
                // if the second stage's other argument is full. P = 0 adds 64, so even a value of
                // 0 reaches full alpha. The wider ranges work the same way with 2x and 1x slopes.
                if (R <= 64) {
                    op1 = MOD4;
                    t = 1280 - P * 1280 / 255;
                    subtract = t < 1024;
                    A = subtract ? 255 - t * 255 / 1024 : (t - 1024) * 64 / 256;
                } else if (R <= 128) {
                    op1 = MOD2;
                    t = 768 - P * 768 / 255;
                    subtract = t < 512;
                    A = subtract ? 255 - t * 255 / 512 : (t - 512) * 128 / 256;
                } else {
                    op1 = MOD;
                    t = 512 - P * 512 / 255;
                    subtract = t < 256;
                    A = subtract ? 255 - t * 255 / 256 : (t - 256) * 255 / 256;
                }
                st[0].AlphaOp = subtract ? SUB : ADD;
                // This stage multiplies by the vertex alpha, or by the graph's alpha for alpha
                // source 2, so replacing the plain modulation changes the scale and not the
                // arguments.
                st[1].AlphaOp = op1;
                s.TextureFactor = int32_t(uint32_t(A & 0xFF) << 24 | 0xFFFFFFu);
            }
            if (p.IgnoreTextureColour != 0 && s.StageCount > 0) {
                // Picks the stage that reads the graph's colour. Its input from the stages before
                // is the vertex colour, so turning to CUR, or to the second argument of a product,
                // removes the texture colour and keeps the vertex colour.
                TextureStageRecord& h = st[p.ImageAlpha == 1 && s.StageCount > 2 ? 2 : 1];
                if (h.ColorOp == SEL1 && h.ColorArg1 == TEX) h.ColorArg1 = CUR;
                else if (h.ColorOp == SEL1 && h.ColorArg1 == (TEX | CMP)) h.ColorArg1 = CUR | CMP;
                else if (h.ColorArg1 == TEX && (h.ColorOp == MOD || h.ColorOp == MOD2 || h.ColorOp == MOD4))
                    h.ColorOp = SEL2;
            }
            break;
        }
        default:
            D3D9VertexBatch.DrawingSuppressed = 0;
            if (r.BlendEnable == 1)
                s.AlphaTestEnable = 1, s.AlphaRef = 0, s.AlphaFunc = D3DCMP_GREATER;
            else
                s.AlphaTestEnable = 0;
            // The first stage reads the graph in this kind. Only its colour argument changes, so
            // the graph's alpha still meets the mask.
            if (p.IgnoreTextureColour != 0 && s.StageCount > 0) st[0].ColorArg1 = DIF;
            break;
        }
    }

    // 7. A new number of stages re-sends the samplers' filters.
    if (s.StageCount != D3D9StagesInUse) {
        D3D9StagesInUse = s.StageCount;
        const int was = p.ApplyAll;
        p.ApplyAll = 1;
        G_D3D9_State_SetSamplingMode(D3D9State.SamplingMode);
        G_D3D9_State_SetMaxAnisotropy(D3D9State.MaxAnisotropyAll > 0 ? D3D9State.MaxAnisotropyAll : 1, -1);
        p.ApplyAll = was;
    }
    // 8.
    c.processed = s.StageCount < 16 ? s.StageCount + 1 : 16;
    // 9.
    if (p.AlphaTestFunction != -1) {
        s.AlphaTestEnable = 1;
        s.AlphaFunc = p.AlphaTestFunction;
        s.AlphaRef = p.AlphaTestReference;
    }
    // 10. Shadow maps on stages 8 to 10.
    if (GraphicsDrawState.shadowMapCount > 0) {
        for (int k = 0; k < 3; ++k) {
            const int n = 8 + k;
            IDirect3DBaseTexture9* t = ShadowMapTexture(GraphicsDrawState.shadowMaps[k]);
            c.textures[n] = t;
            // An empty or unknown handle leaves the stage without a texture, and Send unbinds
            // whatever was there.
            if (t == nullptr) continue;
            G_D3D9_State_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, n);
            G_D3D9_State_SetSamplerFilter(n, 17, D3DTEXF_LINEAR);  // min
            G_D3D9_State_SetSamplerFilter(n, 16, D3DTEXF_LINEAR);  // mag
            if (D3D9State.MipFilter[n] != D3DTEXF_LINEAR) {
                D3D9_SetSamplerState(DWORD(n), D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
                D3D9State.MipFilter[n] = D3DTEXF_LINEAR;
            }
            D3D9State.SamplingMode = -1;
            p.PrepareNeeded = 1;
            // Extends the walk to this stage: a map on stage 10 raises the count to 11.
            if (c.processed < n + 1) c.processed = n + 1;
        }
    }
    // 11.
    if (p.KeepTargetAlpha != 0) {
        s.SeparateAlphaEnable = 1;
        s.SrcBlendAlpha = D3DBLEND_ZERO;
        s.DestBlendAlpha = D3DBLEND_ONE;
        s.BlendOpAlpha = D3DBLENDOP_ADD;
    }
    Send(c, 0);
    return 0;
}

}  // namespace VoDov
