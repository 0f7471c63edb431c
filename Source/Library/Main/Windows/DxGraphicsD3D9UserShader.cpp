/*
 * Keeps shader objects with a private copy of their code, uploads shadow map constants, copies
 * movie frames into graph textures, and sets up and issues the draws of the GPU filters. A
 * shader's constant table is located once, at creation, and the two getters then read it back from
 * the handle's back-end block. The draw functions share the pending settings in D3D9Draw and the
 * cached device state with the ordinary drawing code. They therefore flush pending work before
 * changing state, and mark what they disturbed as dirty so that later draws set it up again.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxUseCLibOggTheora.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include <cstring>
#include <utility>

namespace VoDov {

using namespace Platform;

namespace {

// A shader handle's back-end block: the shader object, the constant count,
// the first constant description (inside the handle's copy of the code).
constexpr size_t ConstantCountAt = 8;
// The block holds the object pointer at 0, a four-byte count at 8 and the table pointer at 16.
// Bytes 12 to 15 stay unused, which keeps the pointer on a multiple of eight.
constexpr size_t ConstantInfoAt = 16;
constexpr int ConstantInfoBytes = 20;  // one D3DXSHADER_CONSTANTINFO
// Version token (4 bytes), comment token (4), table tag (4) and the 28-byte table header come
// before the first description: 4 + 4 + 4 + 28 = 40.
constexpr int ConstantTableStart = 40;

bool NoDevice() { return D3D9.Device == nullptr; }

// Both kinds of pending work go out before a caller changes device state, because work gathered
// under the old state would otherwise be drawn with the new one.
void FlushAndFinishModels() {
    G_D3D9_FlushVertices(0);
    FlushPendingModelData();
}

UserDrawSetting lastUserDrawSetting;

}  // namespace

// ---- Shader handles.
int ReadD3D9ConstantTable(const void* code, int size, const void** first) {
    *first = nullptr;
    if (code == nullptr || size < ConstantTableStart) return 0;
    const auto* bytes = static_cast<const uint8_t*>(code);
    // The two bytes are the low half of the second token, 0xFFFE in little-endian order, which
    // marks a comment block. A table is found only when that comment directly follows the version
    // token; otherwise the shader counts as having no constants.
    if (bytes[4] != 0xFE || bytes[5] != 0xFF) return 0;
    uint32_t count = 0;
    std::memcpy(&count, bytes + 24, sizeof count);
    // Bounds the count by what the buffer can hold. With size 100, (100 - 40) / 20 = 3, so a count
    // of 4 gives 0 and leaves the first pointer null. The unsigned comparison also rejects counts
    // that would be negative as an int.
    if (count > uint32_t(size - ConstantTableStart) / ConstantInfoBytes) return 0;
    *first = bytes + ConstantTableStart;
    return int(count);
}

int GetD3D9ShaderConstantCount(const ShaderHandleData* shader) {
    int32_t count = 0;
    std::memcpy(&count, shader->backEnd + ConstantCountAt, sizeof count);
    return count;
}

// The pointer leads into shader->code, so it must not be kept across a G_D3D9_CreateShader on the
// same handle, which frees that copy. It is null when no table was found.
const void* GetD3D9ShaderConstantInfo(const ShaderHandleData* shader) {
    const void* first = nullptr;
    std::memcpy(&first, shader->backEnd + ConstantInfoAt, sizeof first);
    return first;
}

// With freeCode set, the caller's code is freed on every path, failures included, so the caller
// must not touch it afterwards. Returns 0 on success and -1 on failure.
int G_D3D9_CreateShader(int handle, int kind, const void* code, int size, int freeCode, int queue) {
    auto freeCaller = [&] {
        if (freeCode != 0 && code != nullptr) FREE_TAGGED(const_cast<void*>(code));
    };
    ShaderHandleData* shader = GetShaderEntry(handle, queue != 0 ? 1 : 0);
    if (shader == nullptr) {
        freeCaller();
        return -1;
    }
    // The device reads as far as the code itself says: code that is not whole
    // within the caller's size never reaches it.
    const bool whole = code != nullptr && size > 0 && GetD3D9ShaderCodeSize(code, size_t(size)) != 0;
    // Stays null for incomplete code, a refused creation or an unknown kind, so the single check
    // below covers all three.
    void* object = nullptr;
    if (kind == 0) {
        if (!whole || D3D9_CreateVertexShaderQueued(static_cast<const DWORD*>(code),
                                                    reinterpret_cast<IDirect3DVertexShader9**>(&object),
                                                    queue) != S_OK) {
            object = nullptr;
            LogWideText(u"頂点シェーダーの作成に失敗しました\n");
        }
    } else if (kind == 1) {
        if (!whole || D3D9_CreatePixelShaderQueued(static_cast<const DWORD*>(code),
                                                   reinterpret_cast<IDirect3DPixelShader9**>(&object), queue) != S_OK) {
            object = nullptr;
            LogWideText(u"ピクセルシェーダーの作成に失敗しました\n");
        }
    } else {
        LogWideText(u"対応していないタイプのシェーダーを作成しようとしました\n");
    }
    auto fail = [&] {
        if (object != nullptr) D3D9_ReleaseQueued(static_cast<IUnknownLike*>(object), queue);
        freeCaller();
        return -1;
    };
    if (object == nullptr) return fail();
    // Allocated before the handle is changed: if this fails, the new object is released and the
    // handle keeps its earlier code, kind and table.
    void* copy = ALLOC_TAGGED_ZEROED(size_t(size));
    if (copy == nullptr) {
        LogWideText(u"メモリの確保に失敗しました");
        return fail();
    }
    std::memcpy(copy, code, size_t(size));
    if (shader->code != nullptr) FREE_TAGGED(shader->code);
    shader->code = copy;
    shader->kind = kind;
    const void* first = nullptr;
    // Read from the copy and not from the caller's buffer, since the stored pointer must stay
    // valid after freeCaller.
    const int32_t count = ReadD3D9ConstantTable(copy, size, &first);
    std::memcpy(shader->backEnd + ConstantCountAt, &count, sizeof count);
    std::memcpy(shader->backEnd + ConstantInfoAt, &first, sizeof first);
    std::memcpy(shader->backEnd, &object, sizeof object);
    freeCaller();
    return 0;
}

int G_D3D9_GetShaderModelLevel() {
    if (NoDevice() || GraphicsSystem.shadersUsable == 0) return 0;
    D3DCAPS9 caps{};
    const UINT adapter = D3D9ChosenAdapter();
    if (D3D9_GetAdapterCaps(adapter, D3DDEVTYPE_HAL, &caps) != S_OK) return 0;
    // The low 16 bits hold major and minor version, so 0xFFFE0300 becomes 0x300. Both stages must
    // reach 3.0 for 300; vertex 3.0 with pixel 2.0 gives 200.
    const uint32_t v = caps.VertexShaderVersion & 0xFFFF, p = caps.PixelShaderVersion & 0xFFFF;
    if (v < 0x200 && p < 0x200) return 0;
    if (v >= 0x300 && p >= 0x300) return 300;
    return 200;
}

// ---- Shadow maps.
void D3D9ShadowMapFormatIndices(int depthBits, int colourFlag, int32_t* textureIndex, int32_t* depthIndex) {
    // The colour flag matters only at 16 bits; any other depth takes the same pair of indices.
    if (depthBits == 16) {
        *textureIndex = colourFlag != 0 ? 43 : 42;
        *depthIndex = 0;
    } else {
        *textureIndex = 44;
        *depthIndex = 2;
    }
}

int G_D3D9_SetShadowMapParams() {
    const LightTableView lights = GetLightTableView();
    const int active = lights.activeCount < 3 ? lights.activeCount : 3;
    (void)active;  // every active light casts into every map: no light is left out
    // Five floats per slot are packed without gaps and sent as four registers from 18. Slot 1
    // starts at places[5], so its second parameter, places[6], lands in the third component of
    // register 19. The last float is padding.
    float places[16];
    for (int slot = 0; slot < 3; ++slot) {
        float* p = places + 5 * slot;
        p[2] = p[3] = p[4] = 1.0f;
        const int handle = GraphicsDrawState.shadowMaps[slot];
        const ShadowMapHandleData* map = handle != 0 ? GetShadowMapEntry(handle) : nullptr;
        if (map != nullptr) {
            p[0] = map->params[0];
            p[1] = map->params[1];
        } else {
            p[0] = 1.0f;
            p[1] = 0.0f;
        }
    }
    places[15] = 0.0f;
    return G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 3, 0, 18, places, 4, 1);
}

int G_D3D9_SetShadowMapMatrices() {
    for (int slot = 0; slot < 3; ++slot) {
        const int handle = GraphicsDrawState.shadowMaps[slot];
        const ShadowMapHandleData* map = handle != 0 ? GetShadowMapEntry(handle) : nullptr;
        float rows[16];
        // The matrix is sent transposed, each uploaded row being one column of viewProjection.
        // Slots use registers 44, 48 and 52 onwards. Without a map each row is (0, 0, 0, -1), so
        // its dot product with any (x, y, z, 1) is -1.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                rows[4 * j + i] = map != nullptr ? map->viewProjection.m[i][j] : (i == 3 ? -1.0f : 0.0f);
        G_D3D9_ShaderConst_Set(&D3D9ShaderConstants, 0, 0, 44 + 4 * slot, rows, 4, 1);
    }
    return 0;
}

// ---- Movie frames.
int G_D3D9_CopyMovieFrameToGraph(void* movie, GraphHandleData* graph) {
    if (NoDevice()) return -1;
    auto* frame = static_cast<IDirect3DSurface9*>(movie != nullptr ? GetTheoraYuvSurface(static_cast<TheoraDecoder*>(movie))
                                                                    : nullptr);
    // Having nothing to copy is not an error: only a missing device gives -1.
    if (frame == nullptr || graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0) return 0;
    IDirect3DTexture9* texture = D3D9PlainTextureOf(&graph->image->tiles[0]);
    IDirect3DSurface9* level = nullptr;
    if (texture == nullptr || D3D9_GetSurfaceLevel(texture, 0, &level) != S_OK)
        return 0;
    // The target is limited to the image's size because the texture may be larger. The null source
    // rectangle below means the whole frame, and only the first tile is written.
    const RECT whole = {0, 0, graph->image->width, graph->image->height};
    D3D9_StretchRect(frame, nullptr, level, &whole, D3DTEXF_NONE);
    // D3D9_GetSurfaceLevel handed out a reference, which has to be given back or the texture could
    // not be freed.
    level->Release();
    return 0;
}

// ---- Draws of the GPU filters.
int G_D3D9_PrepareUserShaderDraw(uint32_t flags, int declaration, int threeD, int layerSelect) {
    D3D9DrawSettings& p = D3D9Draw;
    const bool applyAll = p.ApplyAll != 0;
    // 1. A pending texture is dropped: the user's stages bind their own.
    if (p.Texture != nullptr && !NoDevice()) {
        if (!applyAll) G_D3D9_FlushVertices(0);
        FlushPendingModelData();
        p.TextureDirty = 1;
        p.BlendDirty = 1;
        p.Texture = nullptr;
        p.PrepareNeeded = 1;
    }
    // 2.
    flags |= 0x7500;
    // Preparation is skipped only when the draw state is unchanged, nothing asked for it and the
    // flags equal the last ones. Dropping a texture in step 1 therefore forces it.
    if (GraphicsDrawState.changed != 0 || p.PrepareNeeded != 0 || p.LastPrepareFlags != flags)
        G_D3D9_PrepareDraw(flags);
    // 3.
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, layerSelect != 0 ? 3 : 9);
    // 4.
    if (!NoDevice()) {
        // A declaration and an FVF code replace each other on the device, so both cached values
        // are cleared here before step 8 chooses one.
        if (D3D9State.Declaration != nullptr || applyAll) {
            D3D9_SetVertexDeclaration(nullptr);
            D3D9State.Declaration = nullptr;
        }
        D3D9State.Fvf = 0;
        p.PrepareNeeded = 1;
    }
    // 5. The record from the draw state.
    const DrawState& d = GraphicsDrawState;
    UserDrawSetting u{};
    u.AlphaTestEnable = 1;
    // Mode -1 stands for no test chosen by the user. The test then passes alpha above 0, so only
    // fully transparent pixels are dropped.
    if (d.alphaTestMode == -1) {
        u.AlphaRef = 0;
        u.AlphaFunc = D3DCMP_GREATER;
    } else {
        u.AlphaFunc = d.alphaTestMode;
        u.AlphaRef = d.alphaTestRef;
    }
    // A blend mode outside 0 to 31 falls back to row 0 instead of reading past the table.
    const D3D9BlendRow& row = D3D9BlendTable[d.blendMode >= 0 && d.blendMode < 32 ? d.blendMode : 0];
    u.BlendEnable = row.BlendEnable;
    u.SeparateAlphaEnable = row.SeparateAlpha;
    u.SrcBlend = row.Source;
    u.DestBlend = row.Dest;
    u.BlendOp = row.Op;
    u.SrcBlendAlpha = row.SourceAlpha;
    u.DestBlendAlpha = row.DestAlpha;
    u.BlendOpAlpha = row.OpAlpha;
    // Reverse subtraction gives destination minus source times alpha: 0.8 on screen with source
    // 0.5 at alpha 0.5 becomes 0.8 - 0.25 = 0.55. Without device support the table row stands.
    if (d.blendMode == 3 && D3D9Info.BlendOpSupported != 0) {
        u.SrcBlend = D3DBLEND_SRCALPHA;
        u.DestBlend = D3DBLEND_ONE;
        u.BlendOp = D3DBLENDOP_REVSUBTRACT;
    }
    u.TextureFactor = -1;
    u.StageCount = 0;
    // Searches from the top so that gaps count: textures in stages 0 and 2 only give a count of 3.
    for (int stage = 15; stage >= 0; --stage)
        if (d.textureStages[stage] != 0) {
            u.StageCount = stage + 1;
            break;
        }
    for (int stage = 0; stage < 16; ++stage) {
        TextureStageRecord& s = u.Stages[stage];
        s.Texture = d.textureStages[stage];
        s.TexCoordIndex = stage;
        s.ResultToTemp = -1;
        s.AlphaArg1 = s.AlphaArg2 = s.AlphaOp = -1;
        s.ColorArg1 = s.ColorArg2 = s.ColorOp = -1;
    }
    lastUserDrawSetting = u;
    // 6.
    FlushAndFinishModels();
    G_D3D9_ApplyDrawTextures(&u, 1, 1, 1);
    // The user's textures and blending have replaced what the pending settings describe, so the
    // next ordinary draw must apply its own again.
    p.BlendDirty = p.TextureDirty = p.PrepareNeeded = 1;
    // 7.
    if (!NoDevice()) {
        const uint32_t stages = D3D9Info.TextureStageCount < 16 ? D3D9Info.TextureStageCount : 16;
        // Each stage reads the coordinate set of its own number. Stages already cached that way
        // are skipped unless ApplyAll forces the call.
        for (uint32_t stage = 0; stage < stages; ++stage)
            if (D3D9StageCache[stage].TexCoordIndex != stage || p.ApplyAll != 0) {
                D3D9_SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
                D3D9StageCache[stage].TexCoordIndex = stage;
            }
    }
    // 8. The vertex stage.
    if (declaration < 0) {
        // A negative index means no user declaration: the vertex shader is reset and an FVF code
        // describes the vertices instead.
        G_D3D9_State_ResetVertexShader(0);
        G_D3D9_State_SetFVF(threeD != 0 ? 0x2C4 : 0x2D2);
    } else if (declaration < D3D9UserDeclarationCount) {
        IDirect3DVertexDeclaration9* wanted = UserVertexDeclarationTable[declaration];
        if (!NoDevice() && (D3D9State.Declaration != wanted || p.ApplyAll != 0)) {
            D3D9_SetVertexDeclaration(wanted);
            D3D9State.Declaration = wanted;
        }
        D3D9State.Fvf = 0;
        p.PrepareNeeded = 1;
        G_D3D9_SetVertexShaderByHandle(d.userVertexShader);
    }
    // 9.
    return G_D3D9_SetPixelShaderByHandle(d.userPixelShader);
}

// The reference stays valid, but the next G_D3D9_PrepareUserShaderDraw overwrites its contents.
const UserDrawSetting& GetLastD3D9UserDrawSetting() { return lastUserDrawSetting; }

namespace {

// Six vertices make 2 triangles as a list but 4 as a strip or fan. Too few vertices for a strip or
// fan give zero or less, so the caller must test for a positive result.
int PrimitivesOf(int type, int n) {
    switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n / 2;
    case D3DPT_LINESTRIP: return n - 1;
    case D3DPT_TRIANGLELIST: return n / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n - 2;
    default: return 0;
    }
}

// One transformed, textured vertex as the filters hand them over.
struct UserVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// The size is also the literal stride given to D3D9_DrawPrimitiveUP, and the field order must
// match FVF 0x144: transformed position, diffuse colour, one texture coordinate pair.
static_assert(sizeof(UserVertex) == 28);

}  // namespace

// In quad mode the caller's vertices are modified, as their texture coordinates are overwritten in
// place. Returns -1 only without a device.
int G_D3D9_DrawUserVertexList(void* vertices, int count, int primitiveType, GraphHandleData* graph, uint32_t flags,
                              int quadMode, int depth, int flipU, int flipV, int tileIndex, int shadowMapHandle) {
    if (NoDevice()) return -1;
    D3D9DrawSettings& p = D3D9Draw;
    // 1.
    FlushAndFinishModels();
    G_D3D9_BeginSceneIfNeeded();
    // 2.
    if (p.ApplyAll != 0 || p.BlendTexture != nullptr) {
        if (p.ApplyAll == 0) G_D3D9_FlushVertices(0);
        FlushPendingModelData();
        p.TextureDirty = p.PrepareNeeded = 1;
        if (p.BlendTexture != nullptr) p.BlendDirty = 1;
        p.BlendTexture = nullptr;
    }
    // 3.
    uint32_t extra = 0x58F8;
    if (quadMode != 0) extra &= ~0x4078u;
    if (depth == 0) extra &= ~0x880u;
    flags |= extra;
    if (shadowMapHandle == 0) {
        IDirect3DTexture9* texture = nullptr;
        if (graph != nullptr && graph->image != nullptr) {
            // An index outside the pieces selects piece 0, and a piece without a tile, or a graph
            // without pieces, falls back to the image's first tile.
            const int piece = tileIndex >= 0 && tileIndex < graph->pieceCount ? tileIndex : 0;
            GraphTextureTile* tile = graph->pieceCount > 0 ? graph->pieces[piece].tile : nullptr;
            if (tile == nullptr && graph->image->tileCount > 0) tile = &graph->image->tiles[0];
            texture = D3D9PlainTextureOf(tile);
            flags |= 0x8000;
            if (graph->image->format.alphaChannel != 0) flags |= 0x10000;
            if (graph->image->format.colourKeyAlpha != 0) flags |= 0x20000;
        }
        if (texture != p.Texture) G_D3D9_SetDrawTexture(texture);
        G_D3D9_PrepareDrawIfNeeded(flags);
    } else {
        ShadowMapHandleData* map = GetShadowMapEntry(shadowMapHandle);
        if (map != nullptr) {
            IDirect3DTexture9* texture = D3D9ShadowMapObjectsOf(map)->Texture;
            if (texture != p.Texture) G_D3D9_SetDrawTexture(texture);
            G_D3D9_PrepareDrawIfNeeded(flags | 0x8000);
        }
    }
    // 4. Quad mode: the graph's texture rectangle on every whole quad.
    auto* list = static_cast<UserVertex*>(vertices);
    if (quadMode != 0 && list != nullptr && graph != nullptr && graph->pieceCount > 0) {
        const GraphDrawPiece& first = graph->pieces[0];
        // Vertices 0 and 3 are opposite corners, which is enough for the whole rectangle. Only the
        // first piece is used, whatever tileIndex says.
        float uL = first.vertices[0].u, vT = first.vertices[0].v;
        float uR = first.vertices[3].u, vB = first.vertices[3].v;
        if (flipU != 0) std::swap(uL, uR);
        if (flipV != 0) std::swap(vT, vB);
        // The order is top left, top right, bottom left, then bottom right, bottom left, top
        // right: two triangles sharing a diagonal. The caller's positions must follow the same
        // order. Flips have already swapped the edges.
        const float us[6] = {uL, uR, uL, uR, uL, uR};
        const float vs[6] = {vT, vT, vB, vB, vB, vT};
        // Only whole groups of six are filled: with 13 vertices, two quads are written and the
        // last vertex keeps its coordinates.
        for (int group = 0; group < count / 6; ++group)
            for (int k = 0; k < 6; ++k) {
                list[group * 6 + k].u = us[k];
                list[group * 6 + k].v = vs[k];
            }
    }
    // 5., 6.
    G_D3D9_State_SetFVF(0x144);
    const int primitives = PrimitivesOf(primitiveType, count);
    if (list != nullptr && primitives > 0)
        D3D9_DrawPrimitiveUP(D3DPRIMITIVETYPE(primitiveType), UINT(primitives), list, 28);
    ++GraphicsDrawCallCount;
    return 0;
}

}  // namespace VoDov
