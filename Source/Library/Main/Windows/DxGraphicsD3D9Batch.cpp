/*
 * Collects vertices in static memory buffers and sends them to the device in one call, and brings
 * the device states in line with the graphics core's draw state before a draw. A draw first goes
 * through the preparation, which compares the wanted states with the cached ones and sets those
 * that differ, then reserves room and writes its vertices there. The batch's 3-D flag and texture
 * kind together pick a row, which fixes stride, buffer, capacity and vertex format. Held vertices
 * therefore have to be drawn before either value changes. At set-up the prefill comes first,
 * because the reset and the first point read the buffer table it fills.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

// Starts zeroed, so the buffer pointers are null until G_D3D9_PrefillVertexBatches has run.
D3D9VertexBatchState D3D9VertexBatch = {};
int32_t D3D9OwnPixelShaderSelected = 0;
int32_t D3D9PrepareCount = 0;
// A flush without a device returns before it is counted, and a queued one is counted only when it
// runs.
int32_t D3D9FlushCount = 0;

// Buffer A is 0xFC00 bytes, so that its 20-byte vertices stop at 3225.
const D3D9BatchRow D3D9BatchRows[6] = {
    {20, 64512, 64512 / 20, 1}, {28, 65536, 65536 / 28, 2}, {40, 65536, 65536 / 40, 3},
    {16, 65536, 65536 / 16, 5}, {24, 65536, 65536 / 24, 6}, {0, 0, 0, 0},
};

namespace {

// Rows 0, 1 and 2 own A, B and C. The two 3-D rows share D, so D can hold vertices of only one of
// those strides at a time.
alignas(16) uint8_t BufferA[64512];
alignas(16) uint8_t BufferB[65536];
alignas(16) uint8_t BufferC[65536];
alignas(16) uint8_t BufferD[65536];

// Indexed by vertex type, not by row: the 2-D rows name types 1, 2 and 3, the 3-D rows 5 and 6.
const uint32_t FvfTable[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};

// 2-D with the blend texture gives 3 * 0 + 2 = 2, the 40-byte row; 3-D with one texture gives 3 *
// 1 + 1 = 4, the 24-byte row.
int RowIndex() { return 3 * D3D9VertexBatch.ThreeD + D3D9VertexBatch.TextureKind; }
const D3D9BatchRow& Row() { return D3D9BatchRows[RowIndex()]; }
uint8_t* RowBuffer() { return D3D9VertexBatch.Buffers[RowIndex()]; }

// Vertices that do not complete a list primitive are left out: 7 vertices of a triangle list give
// 2 triangles. Strips and fans can give a negative count, as 1 vertex of a fan gives -1, so the
// caller has to clamp it.
int PrimitiveCount(int type, int n) {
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

// Draws what the batch holds (the vertex format of its row first) and counts
// the draw call.
void DrawBatch() {
    G_D3D9_SelectVertexInput(Row().VertexType);
    const int primitives = PrimitiveCount(D3D9VertexBatch.PrimitiveType, D3D9VertexBatch.VertexCount);
    D3D9_DrawPrimitiveUP(D3DPRIMITIVETYPE(D3D9VertexBatch.PrimitiveType), UINT(primitives < 0 ? 0 : primitives),
                         RowBuffer(), UINT(Row().Stride));
    ++GraphicsDrawCallCount;
}

// Reads the current row, so it has to run after the 3-D flag or texture kind changes; run earlier,
// it would leave the write position in the old row's buffer.
void EmptyBatch() {
    D3D9VertexBatch.VertexCount = 0;
    D3D9VertexBatch.WritePosition = RowBuffer();
}

// Copies bytes, so a float or colour can be written into the byte buffers without breaking the
// aliasing rules.
template <class T>
void Put(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// While this is set, the cached values do not count as proof of what the device holds: shaders are
// cleared whatever the cache says, and held vertices are not flushed before a state changes.
bool ApplyAll() { return D3D9Draw.ApplyAll != 0; }

}  // namespace

// A vertex declaration and an FVF code replace each other on the device, so the code is set again
// when a declaration is bound, even if the cached code matches. Types outside the table are
// ignored.
void G_D3D9_SelectVertexInput(int type) {
    if (type < 0 || type >= 10) return;
    if (D3D9State.Fvf != FvfTable[type] || D3D9State.Declaration != nullptr) G_D3D9_State_SetFVF(FvfTable[type]);
}

// Passes 0, so the flush runs directly when the main thread gets to it and is not queued a second
// time.
int G_D3D9_FlushVerticesCallback() { return G_D3D9_FlushVertices(0); }

// The batch ends up empty even when nothing is drawn: with drawing suppressed or the library's end
// requested, the held vertices are dropped. Without a device it returns -1 and leaves them in
// place.
int G_D3D9_FlushVertices(int queue) {
    if (queue != 0) {
        MainThreadCallRecord record{};
        record.Routine = [](MainThreadRequest*) { return G_D3D9_FlushVerticesCallback(); };
        return RequestMainThreadCall(&record);
    }
    if (D3D9.Device == nullptr) return -1;
    ++D3D9FlushCount;
    if (D3D9VertexBatch.VertexCount != 0 && IsLibraryEndRequested() == 0) {
        // DrawPrimitiveUP has to be called between BeginScene and EndScene, and a flush can come
        // before any draw has opened the scene.
        G_D3D9_BeginSceneIfNeeded();
        if (D3D9VertexBatch.DrawingSuppressed == 0) DrawBatch();
    }
    EmptyBatch();
    return 0;
}

// Does not flush the batch, so a caller that wants the held vertices in this scene has to flush
// first. The flag is cleared whatever EndScene returns.
void G_D3D9_EndSceneIfOpen() {
    if (D3D9.Direct3D == nullptr || D3D9SceneOpen == 0) return;
    D3D9_EndScene();
    D3D9SceneOpen = 0;
}

// The count is raised here, before the caller has written anything, so all reserved vertices have
// to be filled in before the next flush draws them. The pointer is good only until the batch is
// emptied, as later vertices then overwrite the same memory.
uint8_t* G_D3D9_ReserveVertices(int count, int primitiveType) {
    // A count below 0, or one that no batch of the 2-D row can hold even
    // when empty, has no room anywhere: nothing is reserved, the batch stays.
    if (count < 0 || count >= D3D9BatchRows[D3D9VertexBatch.TextureKind].MaxVertices) return nullptr;
    FlushPendingModelData();
    D3D9VertexBatchState& b = D3D9VertexBatch;
    // The full test uses >=, so a batch stops one short of its row's capacity: at 28 bytes a
    // vertex the row has room for 65536 / 28 = 2340, and 2338 held plus 2 more starts a new batch,
    // leaving 2339 as the most it holds.
    if (b.ThreeD != 0 || b.PrimitiveType != primitiveType || b.VertexCount + count >= Row().MaxVertices) {
        // The inline flush: the draw has opened the scene already.
        if (b.VertexCount != 0 && D3D9.Device != nullptr) DrawBatch();
        // Changed only after the old vertices are drawn, since DrawBatch takes stride, buffer and
        // primitive type from these fields.
        b.ThreeD = 0;
        b.PrimitiveType = primitiveType;
        EmptyBatch();
    }
    uint8_t* at = b.WritePosition;
    b.WritePosition += size_t(count) * size_t(Row().Stride);
    b.VertexCount += count;
    return at;
}

// The flush comes before the change because it reads the row of the old kind. With everything
// being applied again the flush is skipped and the held vertices are dropped.
void G_D3D9_SetBatchTextureKind(int kind) {
    if (kind < 0 || kind > 2 || kind == D3D9VertexBatch.TextureKind) return;
    if (D3D9VertexBatch.VertexCount != 0 && !ApplyAll()) G_D3D9_FlushVertices(0);
    D3D9VertexBatch.TextureKind = kind;
    EmptyBatch();
}

// Writes the fields that stay the same in every 2-D vertex, depth 0 and reciprocal w 1, once for
// the whole buffer. Code that fills reserved vertices must not overwrite them with other values,
// or later batches would inherit those.
void G_D3D9_PrefillVertexBatches() {
    for (int i = 0; i < D3D9BatchRows[0].MaxVertices; ++i) {
        Put(BufferA + size_t(i) * 20 + 8, 0.0f);
        Put(BufferA + size_t(i) * 20 + 12, 1.0f);
    }
    for (int i = 0; i < D3D9BatchRows[1].MaxVertices; ++i) {
        Put(BufferB + size_t(i) * 28 + 8, 0.0f);
        Put(BufferB + size_t(i) * 28 + 12, 1.0f);
    }
    for (int i = 0; i < D3D9BatchRows[2].MaxVertices; ++i) {
        Put(BufferC + size_t(i) * 40 + 8, 0.0f);
        Put(BufferC + size_t(i) * 40 + 12, 1.0f);
        // Offset 20 is the second colour, which only the 40-byte vertices have.
        Put(BufferC + size_t(i) * 40 + 20, 0xFFFFFFFFu);
    }
    // Rows 3 and 4 both point to D. It gets no fixed fields, as its 16-byte and 24-byte vertices
    // put them at different offsets.
    uint8_t* table[5] = {BufferA, BufferB, BufferC, BufferD, BufferD};
    std::memcpy(D3D9VertexBatch.Buffers, table, sizeof table);
}

// Texture kind 1 without the 3-D flag is row 1, hence the second buffer. The primitive type is
// left for G_D3D9_BeginVertexBatch to set.
void G_D3D9_ResetVertexBatch() {
    D3D9VertexBatchState& b = D3D9VertexBatch;
    b.DrawingSuppressed = 0;
    b.VertexCount = 0;
    b.ThreeD = 0;
    b.TextureKind = 1;
    b.WritePosition = b.Buffers[1];
}

// Needs the buffer table; while the row's buffer is null, only the flag and the primitive type are
// set. The point stays in the batch until a flush or a reservation of another primitive type sends
// it out.
void G_D3D9_BeginVertexBatch() {
    D3D9VertexBatchState& b = D3D9VertexBatch;
    b.ThreeD = 0;
    b.PrimitiveType = D3DPT_POINTLIST;
    uint8_t* first = RowBuffer();
    if (first == nullptr) return;
    Put(first + 0, 0.0f);
    Put(first + 4, 0.0f);
    Put(first + 8, 0.0f);
    b.VertexCount = 1;
    b.WritePosition = first + Row().Stride;
}

// The flags are compared too, because the same draw state gives different device states for, say,
// a 2-D and a 3-D draw.
void G_D3D9_PrepareDrawIfNeeded(uint32_t flags) {
    if (GraphicsDrawState.changed != 0 || D3D9Draw.PrepareNeeded != 0 || flags != D3D9Draw.LastPrepareFlags)
        G_D3D9_PrepareDraw(flags);
}

void G_D3D9_PrepareDraw(uint32_t flags) {
    ++D3D9PrepareCount;
    DrawState& d = GraphicsDrawState;
    D3D9DeviceStateCache& s = D3D9State;
    D3D9DrawSettings& p = D3D9Draw;
    const bool device = D3D9.Device != nullptr;
    // 1.
    p.PrepareNeeded = 0;
    d.changed = 0;
    const bool shaders = GraphicsSystem.shadersUsable != 0;

    // 2. Shaders not chosen by this draw go.
    if ((flags & D3D9PREP_KEEP_SHADERS) == 0) {
        G_D3D9_State_ResetVertexShader(1);
        if (device) {
            // The back end's own pixel shader stays bound here unless everything is applied again;
            // step 8 decides whether it still suits the draw. Any other bound shader is removed.
            const bool own = D3D9OwnPixelShaderSelected != 0;
            if ((own && ApplyAll()) || (!own && (ApplyAll() || s.PixelShader != nullptr))) {
                if (ApplyAll() || s.PixelShader != nullptr) {
                    D3D9_SetPixelShader(nullptr);
                    s.PixelShader = nullptr;
                }
                D3D9OwnPixelShaderSelected = 0;
                p.PrepareNeeded = 1;
            }
        }
    }
    // 3. The draws send their vertices from memory: bound buffers are forgotten.
    if (device) {
        if (s.IndexBuffer != nullptr || ApplyAll()) s.IndexBuffer = nullptr;
        if (s.Stream0 != nullptr || s.Stream0Stride != 0 || ApplyAll()) {
            s.Stream0 = nullptr;
            s.Stream0Stride = 0;
        }
    }
    // 4. Lighting: the light list when the core marks it for rebuilding (the
    // rebuild switches lighting on), the material when it changed, and the
    // vertex colours as material sources as the core says.
    if ((flags & D3D9PREP_LIGHTING) != 0 && d.lightingDisabled == 0) {
        // Lighting is switched on directly only when no rebuild is due, since the rebuild does
        // that itself.
        if (LightListNeedsRefresh() != 0)
            RefreshActiveLightList();
        else if (s.Lighting == 0)
            G_D3D9_State_SetLighting(1);
        if (d.materialChanged != 0) {
            d.materialChanged = 0;
            D3DMATERIAL9 m{};
            std::memcpy(&m.Diffuse, d.materialDiffuse, 16);
            std::memcpy(&m.Ambient, d.materialAmbient, 16);
            std::memcpy(&m.Specular, d.materialSpecular, 16);
            std::memcpy(&m.Emissive, d.materialEmissive, 16);
            m.Power = d.materialPower;
            G_D3D9_State_SetMaterial(&m);
        }
        const int diffuse = d.noVertexDiffuse == 0 ? 1 : 0, vertexSpecular = d.noVertexSpecular == 0 ? 1 : 0;
        if (s.UseVertexDiffuse != diffuse) G_D3D9_State_SetUseVertexDiffuseColor(diffuse);
        if (s.UseVertexSpecular != vertexSpecular) G_D3D9_State_SetUseVertexSpecularColor(vertexSpecular);
    } else if (s.Lighting != 0) {
        G_D3D9_State_SetLighting(0);
    }
    // 5.
    const int specular = (flags & D3D9PREP_SPECULAR) != 0 && d.specularOff == 0 ? 1 : 0;
    if (s.SpecularEnable != specular) G_D3D9_State_SetSpecularEnable(specular);
    // 6. Depth: the 2-D set or the 3-D set (the core's test, writing, with
    // its function) of the draw state.
    const bool threeD = (flags & D3D9PREP_DEPTH_3D) != 0;
    const int zEnable = threeD ? d.depthTest : d.depth2DEnable;
    if (zEnable != 0) {
        const int function = threeD ? d.depthFunction : d.depth2DFunction;
        const int zFunc = function != 0 ? function : int(D3DCMP_LESSEQUAL);
        const int zWrite = threeD ? 1 : (d.depth2DWrite != 0 ? 1 : 0);
        const int bias = threeD ? 0 : d.depth2DBias;
        if (s.ZEnable != 1) G_D3D9_State_SetZEnable(1);
        if (s.ZWriteEnable != zWrite) G_D3D9_State_SetZWriteEnable(zWrite);
        if (s.ZFunc != zFunc) G_D3D9_State_SetZFunc(zFunc);
        if (s.DepthBias != bias) G_D3D9_State_SetDepthBias(bias);
    } else {
        if (s.ZEnable != 0) G_D3D9_State_SetZEnable(0);
        // Only 2-D draws clear the write state. For 3-D it can stay, as Direct3D 9 writes no depth
        // while the test is off.
        if (!threeD && s.ZWriteEnable != 0) G_D3D9_State_SetZWriteEnable(0);
    }
    // 7.
    const int fill = d.fillMode == D3DFILL_WIREFRAME || d.fillMode == D3DFILL_POINT ? d.fillMode : int(D3DFILL_SOLID);
    if (s.FillMode != fill) G_D3D9_State_SetFillMode(fill);
    const int fog = (flags & D3D9PREP_FOG) != 0 ? d.fogEnabled : 0;
    if (s.FogEnable != fog) G_D3D9_State_SetFogEnable(fog);

    // 8. Blend state and texture stages.
    const bool ownInStep = D3D9OwnPixelShaderSelected != 0 ? !(threeD && specular != 0) : (threeD && specular != 0);
    const int allowShader = threeD && specular != 0 ? 0 : 1;
    if ((flags & D3D9PREP_KEEP_BLEND) == 0) {
        int transparent = 0, imageAlpha = 0;
        // Only a textured, transparent draw of an image with alpha or a key gets here. Flags
        // 0x28001 (key, textured, transparent) with blend mode 0 and a sampling mode other than 1
        // give transparent 1 and imageAlpha 0; with blend mode 1 they give 0 and 1.
        if ((flags & (D3D9PREP_TEXTURED | D3D9PREP_TRANSPARENT)) == (D3D9PREP_TEXTURED | D3D9PREP_TRANSPARENT) &&
            (flags & (D3D9PREP_IMAGE_ALPHA | D3D9PREP_IMAGE_KEY)) != 0) {
            if ((d.blendMode == 0 || d.blendMode == 8) &&
                ((flags & D3D9PREP_KEEP_ALPHA_TEST) != 0 || d.samplingMode != 1)) {
                transparent = (flags & D3D9PREP_IMAGE_KEY) != 0 ? 1 : 0;
                imageAlpha = (flags & D3D9PREP_IMAGE_ALPHA) != 0 ? 1 : 0;
            } else {
                imageAlpha = 1;
            }
        }
        // Glyphs take their colour from the vertices, white text included.
        const int vertexColour =
            (flags & D3D9PREP_VERTEX_COLOUR) != 0 || (d.drawBright & 0xFFFFFF) != 0xFFFFFF || d.fontDrawing != 0 ? 1 : 0;
        const int vertexAlpha = (flags & D3D9PREP_VERTEX_ALPHA) != 0 || d.blendMode != 0 ? 1 : 0;
        if (p.VertexColourUse != vertexColour) G_D3D9_SetDrawVertexColorUse(vertexColour);
        if (p.VertexAlphaUse != vertexAlpha) G_D3D9_SetDrawVertexAlphaUse(vertexAlpha);
        const int ignoreColour = d.ignoreColour != 0 ? 1 : 0, keepAlpha = d.keepDestAlpha != 0 ? 1 : 0;
        if (p.IgnoreTextureColour != ignoreColour) G_D3D9_SetDrawIgnoreTextureColor(ignoreColour);
        if (p.KeepTargetAlpha != keepAlpha) G_D3D9_SetDrawKeepTargetAlpha(keepAlpha);
        if (p.BlendMode != d.blendMode || p.TransparentColour != transparent || p.ImageAlpha != imageAlpha)
            G_D3D9_SetDrawBlendMode(d.blendMode, transparent, imageAlpha);
        if (p.AlphaTestFunction != d.alphaTestMode || p.AlphaTestReference != d.alphaTestRef)
            G_D3D9_SetDrawAlphaTest(d.alphaTestMode, d.alphaTestRef);
        // Comes after the setters, so one pass covers all the settings changed above.
        if (p.BlendDirty != 0 || p.TextureDirty != 0 || (shaders && !ownInStep))
            G_D3D9_ApplyDrawTextures(nullptr, 0, 1, allowShader);
    } else if (shaders && !ownInStep) {
        // Even a draw that keeps the blend state has to change the pixel shader when its use of
        // specular no longer fits the bound one.
        G_D3D9_ApplyDrawTextures(nullptr, 0, 1, allowShader);
    }
    // 9.
    const int shade = (flags & D3D9PREP_GOURAUD) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
    if (s.ShadeMode != shade) G_D3D9_State_SetShadeMode(shade);
    if (s.SamplingMode != d.samplingMode) G_D3D9_State_SetSamplingMode(d.samplingMode);
    // Values of 0 or below become 1, the lowest anisotropy Direct3D 9 takes.
    const int anisotropy = d.maxAnisotropy > 1 ? d.maxAnisotropy : 1;
    if (s.MaxAnisotropyAll != anisotropy) G_D3D9_State_SetMaxAnisotropy(anisotropy, -1);
    // 10.
    if ((flags & D3D9PREP_CULLING) != 0) {
        if (s.CullMode != d.cullMode) G_D3D9_State_SetCullMode(d.cullMode);
    } else if (s.CullMode != 0 && device) {
        // The render state is set directly here, so vertices and model data collected under the
        // old culling have to go out first.
        if (!ApplyAll()) G_D3D9_FlushVertices(0);
        FlushPendingModelData();
        D3D9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // The cache uses 0 for no culling, which is not the value of D3DCULL_NONE sent to the
        // device.
        s.CullMode = 0;
        p.PrepareNeeded = 1;
    }
    // 11.
    GraphicsMatrixState& g = GraphicsMatrices;
    if (g.textureTransformPending != 0) {
        G_D3D9_State_SetTextureTransform(g.textureTransformUse, &g.textureTransform[0], -1);
        g.textureTransformPending = 0;
        p.PrepareNeeded = 1;
    }
    // 12.
    if ((flags & D3D9PREP_ADDRESSING) != 0) {
        // A mode of 0 leaves that stage's addressing as it is. Without the flag, the other branch
        // clamps the first four stages only.
        for (int k = 0; k < 8; ++k)
            if (d.addressModeU[k] != 0 && s.AddressU[k] != uint32_t(d.addressModeU[k]))
                G_D3D9_State_SetTextureAddressU(d.addressModeU[k], k);
        for (int k = 0; k < 8; ++k)
            if (d.addressModeV[k] != 0 && s.AddressV[k] != uint32_t(d.addressModeV[k]))
                G_D3D9_State_SetTextureAddressV(d.addressModeV[k], k);
    } else {
        for (int k = 0; k < 4; ++k)
            if (s.AddressU[k] != D3DTADDRESS_CLAMP || s.AddressV[k] != D3DTADDRESS_CLAMP)
                G_D3D9_State_SetTextureAddress(D3DTADDRESS_CLAMP, k);
    }
    // 13.
    p.LastPrepareFlags = flags;
    // The steps above raise preparation-needed for what they changed; all of
    // it is in place now, so an identical next draw needs no preparation (as
    // on Direct3D 11).
    p.PrepareNeeded = 0;
    d.changed = 0;
}

}  // namespace VoDov
