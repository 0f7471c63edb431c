// Draw preparation: before a draw puts vertices into the batch, the device
// state is brought in line with the graphics core's draw state for the kind
// of draw its flag word names, and the 2-D pixel shader, blend row, alpha
// test and blend-factor constants are chosen.
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

namespace {
// Short name for the shared device state. In the functions below, S holds what is already set for
// the device and the graphics core's draw state holds what is wanted, so most steps compare the
// two and call a setter only on a difference.
D3D11DeviceStateData& S = D3D11DeviceState;

// The batch holds vertices of one texture kind, and a skipped batch is
// dropped whole: what was batched before either changes is drawn first.
void SetBatchTextureKind(int kind) {
    if (S.batchTextureKind == kind) return;
    FlushD3D11Vertices(-1, nullptr);
    S.batchTextureKind = kind;
}
void SetSkipDraw(int skip) {
    if (S.skipDraw == skip) return;
    // The flush has to come before the assignment, while the flag still has the value the waiting
    // vertices were batched under.
    FlushD3D11Vertices(-1, nullptr);
    S.skipDraw = skip;
}
}

// Goes up by one on each call of PrepareD3D11Draw, including calls that find nothing to change.
int32_t D3D11PrepareCount = 0;

// Turns the wipe level p1 and the softness p2 into a scale and an offset. x falls from split + 256
// at level 0 to 0 at level 255, and the offset crosses zero where x equals split. With p2 = 64 and
// p1 = 51, x = 1280 - 256 = 1024, so the offset is 0; p1 = 0 gives 64 / 255 and p1 = 255 gives -1.
D3D11WipeFactor ComputeD3D11WipeFactor(int p1, int p2) {
    // The wipe parameter is a level of 0-255 (the core clamps it so); one
    // from beyond is held there, and the products below stay inside an int.
    const int h = p1 < 0 ? 0 : p1 > 255 ? 255 : p1;
    int x, split, rise;
    float scale;
    // In each row the starting x is split + 256, and split is 256 times the scale. The three steps
    // are picked by p2 alone, so values within one step give the same result.
    if (p2 <= 64) scale = 4.0f, x = 1280 - h * 1280 / 255, split = 1024, rise = 64;
    else if (p2 <= 128) scale = 2.0f, x = 768 - h * 768 / 255, split = 512, rise = 128;
    else scale = 1.0f, x = 512 - h * 512 / 255, split = 256, rise = 255;
    float offset;
    // Below split the offset runs from -1 at x = 0 up towards 0; from split upwards it climbs to
    // rise / 255. The divisions inside the brackets are integer ones, so the offset moves in whole
    // steps of 1 / 255.
    if (x < split) offset = float(255 - x * 255 / split) / -255.0f;
    else offset = float((x - split) * rise / 256) / 255.0f;
    return {scale, offset};
}

// Brings S in line with the draw state for one kind of draw. The order matters: the depth and
// blend settings are put in place before G_D3D11_Choose2DShader, because that function reads them
// back from S and not from the draw state.
void PrepareD3D11Draw(uint32_t flags) {
    ++D3D11PrepareCount;
    DrawState& d = GraphicsDrawState;
    S.prepareNeeded = 0;
    d.changed = 0;

    // Lighting serves only the 3-D draws that ask for it; a light list the
    // core marks is rebuilt first (the rebuild switches lighting on).
    if ((flags & 0x200) != 0 && d.lightingDisabled == 0) {
        if (LightListNeedsRefresh() != 0)
            RefreshActiveLightList();
        else if (S.lighting != 1)
            G_D3D11_State_SetLighting(1);
    } else if (S.lighting != 0) {
        G_D3D11_State_SetLighting(0);
    }
    // The material goes to the device only when the core changed it.
    if (d.materialChanged != 0) {
        d.materialChanged = 0;
        // Packed by hand: four colours of 16 bytes, the power at offset 64 and the 16-byte
        // extension at 68, which makes 84. A change to one size must move every later offset and
        // the array length.
        uint8_t material[84];
        std::memcpy(material, d.materialDiffuse, 16);
        std::memcpy(material + 16, d.materialAmbient, 16);
        std::memcpy(material + 32, d.materialSpecular, 16);
        std::memcpy(material + 48, d.materialEmissive, 16);
        std::memcpy(material + 64, &d.materialPower, 4);
        std::memcpy(material + 68, MaterialExtension, 16);
        G_D3D11_State_SetMaterial(material);
    }

    // Specular needs both the draw's flag and the core's consent. The core keeps its switches as
    // negatives (off, no), so they are turned round here before they are compared with S.
    const int specular = (flags & 0x400) != 0 && d.specularOff == 0 ? 1 : 0;
    const int diffuse = d.noVertexDiffuse == 0 ? 1 : 0, vertexSpecular = d.noVertexSpecular == 0 ? 1 : 0;
    if (S.useVertexDiffuse != diffuse) G_D3D11_State_SetUseVertexDiffuseColor(diffuse);
    if (S.useVertexSpecular != vertexSpecular) G_D3D11_State_SetUseVertexSpecularColor(vertexSpecular);
    if (S.specularEnable != specular) G_D3D11_State_SetSpecularEnable(specular);

    // Depth: the 3-D settings of the draw state or its 2-D ones.
    const bool threeD = (flags & 0x800) != 0;
    const int enable = threeD ? d.depthTest : d.depth2DEnable;
    if (enable != 0) {
        // A 3-D draw that tests depth also writes it, while a 2-D draw has its own write switch. A
        // function of 0 keeps the comparison already set, and the bias is compared only for 2-D
        // draws.
        const int write = threeD ? 1 : (d.depth2DWrite != 0 ? 1 : 0);
        const int function = threeD ? d.depthFunction : d.depth2DFunction;
        if (S.depthStencilDesc.DepthEnable != 1) G_D3D11_State_SetDepthEnable(1);
        if (int(S.depthStencilDesc.DepthWriteMask) != write) G_D3D11_State_SetDepthWriteEnable(write);
        if (function != 0 && int(S.depthStencilDesc.DepthFunc) != function) G_D3D11_State_SetDepthFunc(function);
        if (!threeD && S.rasterizerDesc.DepthBias != d.depth2DBias) G_D3D11_State_SetDepthBias(d.depth2DBias);
    } else {
        if (S.depthStencilDesc.DepthEnable != 0) G_D3D11_State_SetDepthEnable(0);
        // The write mask is cleared along with the test. The description is changed directly here,
        // so this code must itself flush the waiting vertices first and then mark the state dirty.
        if (S.depthStencilDesc.DepthWriteMask != D3D11_DEPTH_WRITE_MASK_ZERO) {
            FlushD3D11Vertices(-1, nullptr);
            S.depthStencilDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
            S.depthStencilDirty = 1;
            S.prepareNeeded = 1;
        }
    }
    // 2 is Direct3D's wireframe and 3 its solid fill; any value other than 2 is drawn solid.
    const int fill = d.fillMode == 2 ? 2 : 3;
    if (int(S.rasterizerDesc.FillMode) != fill) G_D3D11_State_SetFillMode(fill);
    const int fog = (flags & 0x80) != 0 ? d.fogEnabled : 0;
    if (S.fogEnable != fog) G_D3D11_State_SetFogEnable(fog);

    // Draws with bit 0x100 set skip this whole block: their blend mode, alpha test and pixel
    // shader stay as they are.
    if ((flags & 0x100) == 0) {
        int useAlphaBlend = 0, alphaTest16 = 0;
        // Both bits of 0x8001 must be set, and at least one of 0x30000. A blend mode other than 0
        // and 8, or sampling mode 1 without bit 0x2, then forces alpha blending; otherwise the two
        // high bits decide. Flags 0x28001 with blend mode 0 and sampling mode 0 give alphaTest16 =
        // 1 and no blending, while blend mode 1 gives the reverse.
        if ((flags & 0x8001) == 0x8001 && (flags & 0x30000) != 0) {
            if ((d.blendMode != 0 && d.blendMode != 8) || ((flags & 0x2) == 0 && d.samplingMode == 1)) {
                useAlphaBlend = 1;
            } else {
                useAlphaBlend = (flags & 0x10000) != 0 ? 1 : 0;
                alphaTest16 = (flags & 0x20000) != 0 ? 1 : 0;
            }
        }
        const int ignoreColour = d.ignoreColour != 0 ? 1 : 0, keepDestAlpha = d.keepDestAlpha != 0 ? 1 : 0;
        if (S.ignoreColor != ignoreColour) G_D3D11_State_SetIgnoreColor(ignoreColour);
        if (S.keepDestAlpha != keepDestAlpha) G_D3D11_State_SetKeepDestAlpha(keepDestAlpha);
        // One setter takes all three values, so a difference in any of them sends them together.
        if (S.blendMode != d.blendMode || S.alphaTest16 != alphaTest16 || S.useAlphaBlend != useAlphaBlend)
            G_D3D11_State_SetBlendModeSetting(d.blendMode, alphaTest16, useAlphaBlend);
        if (S.alphaTestMode != d.alphaTestMode || S.alphaTestParam != d.alphaTestRef)
            G_D3D11_State_SetAlphaTestMode(d.alphaTestMode, d.alphaTestRef);
        // Must follow the setters above, whose values the choice depends on. A pixelShader2D of 0
        // forces a new choice even when no texture or setting changed.
        if (S.shaderChoiceDirty != 0 || S.textureChanged != 0 || S.pixelShader2D == 0) G_D3D11_Choose2DShader();
    }

    if (S.drawMode != d.samplingMode) G_D3D11_State_SetDrawMode(d.samplingMode);
    // Values below 1 are raised to 1, so an unset 0 does not count as a difference from 1 on each
    // draw.
    const int anisotropy = d.maxAnisotropy > 1 ? d.maxAnisotropy : 1;
    if (S.maxAnisotropy != anisotropy) G_D3D11_State_SetMaxAnisotropy(anisotropy, -1);

    if ((flags & 0x4000) != 0) {
        // Mode 1 culls back faces, 2 culls front faces, and anything else culls nothing.
        if (S.rasterizerDesc.CullMode != (d.cullMode == 1 ? D3D11_CULL_BACK : d.cullMode == 2 ? D3D11_CULL_FRONT
                                                                                              : D3D11_CULL_NONE))
            G_D3D11_State_SetCullMode(d.cullMode);
    } else if (S.rasterizerDesc.CullMode != D3D11_CULL_NONE) {
        // Draws without bit 0x4000 are never culled. As with the depth write mask, the direct
        // change needs the flush before it and the dirty mark after it.
        FlushD3D11Vertices(-1, nullptr);
        S.rasterizerDesc.CullMode = D3D11_CULL_NONE;
        S.rasterizerDirty = 1;
        S.prepareNeeded = 1;
    }

    GraphicsMatrixState& g = GraphicsMatrices;
    // A pending transform is sent once and the mark cleared; only the first matrix of the array is
    // used.
    if (g.textureTransformPending != 0) {
        G_D3D11_State_SetTextureTransform(g.textureTransformUse, g.textureTransform[0].m);
        g.textureTransformPending = 0;
        S.prepareNeeded = 1;
    }

    if ((flags & 0x1000) != 0) {
        for (int k = 0; k < D3D11SamplerSlots; ++k) {
            const int u = d.addressModeU[k], v = d.addressModeV[k];
            // Direct3D's address modes start at 1, so a 0 in either direction means the pair is
            // not set and the sampler keeps its modes. Equal modes go through one call, different
            // ones through a call per direction.
            if (u == 0 || v == 0) continue;
            if (u != v) {
                if (int(S.samplerDesc[k].AddressU) != u) G_D3D11_State_SetTextureAddressU(u, k);
                if (int(S.samplerDesc[k].AddressV) != v) G_D3D11_State_SetTextureAddressV(v, k);
            } else if (int(S.samplerDesc[k].AddressU) != u || int(S.samplerDesc[k].AddressV) != v) {
                G_D3D11_State_SetTextureAddress(u, k);
            }
        }
    } else {
        // Only the four samplers 2-D drawing uses are clamped.
        for (int k = 0; k < 4; ++k)
            if (S.samplerDesc[k].AddressU != D3D11_TEXTURE_ADDRESS_CLAMP ||
                S.samplerDesc[k].AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
                G_D3D11_State_SetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, k);
    }
    S.lastDrawFlags = flags;
    // The setters above raise the flag for what they changed; all of it is
    // in place now, so an identical next draw needs no preparation.
    S.prepareNeeded = 0;
    d.changed = 0;
}

// Picks the blend row first, then the shader, alpha test, constants and views that go with it, and
// sends them at the end. Returns -1 without a context. It leaves prepareNeeded raised;
// PrepareD3D11Draw clears that when it finishes, but after a direct call it stays set.
int G_D3D11_Choose2DShader() {
    if (GD3D11.Context == nullptr) return -1;
    S.textureChanged = 0;
    S.shaderChoiceDirty = 0;
    S.prepareNeeded = 1;
    const bool textured = S.texture != nullptr;
    const bool blendTexture = S.blendTexture != nullptr;

    // Mode 3 is moved to row 16; other modes are their own row, and a mode outside 0-31 falls back
    // to row 0 so the table is not read past its ends.
    int row = S.blendMode == 3 ? 16 : S.blendMode;
    if (row < 0 || row > 31) row = 0;
    // Mode 0 starts from row 14 or 0, depending on whether the target has alpha. A textured draw
    // moves to row 1 when it needs blending: a kind 1 blend texture always does, kinds 0 and 2
    // only with alphaTest16 or useAlphaBlend.
    if (S.blendMode == 0) {
        row = D3D11TargetHasAlpha != 0 ? 14 : 0;
        if (textured) {
            const int kind = S.blendTextureKind;
            if ((blendTexture && kind == 1) ||
                (blendTexture && (kind == 0 || kind == 2) && (S.alphaTest16 != 0 || S.useAlphaBlend != 0)) ||
                (!blendTexture && S.useAlphaBlend != 0))
                row = 1;
        }
    }
    const D3D11BlendRow& blend = D3D11BlendTable[row];
    const int variant = blend.shaderVariant;
    bool testOn = false;
    // 5 and -1 are also the values sent when the test is off.
    int testFunc = 5, testRef = -1;
    auto drawStateTest = [&]() {
        testOn = true;
        testFunc = S.alphaTestMode;
        testRef = S.alphaTestParam;
    };
    ID3D11PixelShader* shader = nullptr;
    bool haveShader = true;
    float factor[4] = {0, 0, 0, 0};
    bool haveFactor = false;
    int resources = 0;
    ID3D11ShaderResourceView* views[11] = {};

    if (!textured) {
        if (S.alphaTestMode != -1) drawStateTest();
        // The shader with s = 1 is taken only for a test whose function is not 5; a test with
        // function 5 uses the s = 0 shader and differs only in its reference value.
        const int s = testOn && testFunc != 5 ? 1 : 0;
        shader = D3D11Shaders.noTexture[variant * 2 + s];
        SetBatchTextureKind(0);
    } else {
        const int v = S.useAlphaBlend != 0 || S.alphaTest16 != 0 ||
                              (S.depthStencilDesc.DepthEnable != 0 && !blendTexture)
                          ? 0
                          : 1;
        const int m = S.ignoreColor != 0 ? 1 : 0;
        views[0] = S.textureView;
        resources = 1;
        if (!blendTexture) {
            SetBatchTextureKind(1);
            // The first match wins: a test set in the draw state, then alphaTest16 with reference
            // 16, then the blend row's automatic test with reference 0.
            if (S.alphaTestMode != -1) drawStateTest();
            else if (S.alphaTest16 != 0) testOn = true, testFunc = 5, testRef = 16;
            else if (blend.enable != 0 && blend.autoAlphaTest != 0) testOn = true, testFunc = 5, testRef = 0;
            const int s = testOn && testFunc != 5 ? 1 : 0;
            // Eight shaders per variant, indexed by m, v and s: variant 2 with m = 1, v = 0, s = 1
            // is entry 16 + 4 + 0 + 1 = 21. The blend texture kinds start at 56, 112 and 168, so
            // each block has room for variants 0 to 6.
            shader = D3D11Shaders.textured[variant * 8 + m * 4 + v * 2 + s];
        } else {
            SetBatchTextureKind(2);
            views[1] = S.blendTextureView;
            resources = 2;
            const int kind = S.blendTextureKind;
            if (kind == 0) {
                if (S.alphaTestMode != -1) drawStateTest();
                else if (S.alphaTest16 != 0 || S.useAlphaBlend != 0 || blend.enable != 0)
                    testOn = true, testFunc = 5, testRef = 0;
                factor[0] = factor[1] = factor[2] = 1.0f;
                // The parameter is a level out of 255: 255 becomes 1.0 and 51 becomes 0.2.
                factor[3] = float(S.blendTextureParam) / 255.0f;
                haveFactor = true;
                const int s = testOn && testFunc != 5 ? 1 : 0;
                shader = D3D11Shaders.textured[56 + variant * 8 + m * 4 + v * 2 + s];
            } else if (kind == 1) {
                const int p1 = S.blendTextureParams1[0], p2 = S.blendTextureParams1[1];
                // A threshold of 255 shows nothing: the batch is dropped at the flush.
                SetSkipDraw(p1 == 255 ? 1 : 0);
                int s;
                int useVariant = variant;
                // With p2 of 0 or 1 the wipe has a hard edge, made by the alpha test against p1.
                // Row and variant both go back to those of row 0, since shader and blend row must
                // match. The factor 0, 0, 1, 0 is a scale of 1 and an offset of 0 in the places
                // the soft wipe uses.
                if (p2 <= 1) {
                    testOn = true;
                    testFunc = 7;
                    // At level 0 a draw with alpha uses reference 1 instead of 0; other levels are
                    // used unchanged.
                    testRef = p1 == 0 && (S.useAlphaBlend != 0 || S.alphaTest16 != 0) ? 1 : p1;
                    s = 1;
                    useVariant = D3D11BlendTable[0].shaderVariant;
                    row = 0;
                    factor[0] = factor[1] = factor[3] = 0.0f;
                    factor[2] = 1.0f;
                } else {
                    // The soft wipe leaves testOn false, so the alpha test is switched off below
                    // and the edge comes from the scale and offset.
                    s = 0;
                    const D3D11WipeFactor w = ComputeD3D11WipeFactor(p1, p2);
                    factor[0] = factor[1] = 0.0f;
                    factor[2] = w.scale;
                    factor[3] = w.offset;
                }
                haveFactor = true;
                shader = D3D11Shaders.textured[112 + useVariant * 8 + m * 4 + v * 2 + s];
            } else if (kind == 2) {
                if (S.alphaTestMode != -1) drawStateTest();
                else if (blend.enable != 0) testOn = true, testFunc = 5, testRef = 0;
                const int s = testOn && testFunc != 5 ? 1 : 0;
                shader = D3D11Shaders.textured[168 + variant * 8 + m * 4 + v * 2 + s];
            } else {
                // An unknown kind still gets its views bound, but the current pixel shader is
                // kept.
                haveShader = false;
            }
            // Only kind 1 may drop a batch, so the other kinds clear a skip left by an earlier
            // wipe.
            if (kind != 1) SetSkipDraw(0);
        }
    }
    if (!blendTexture) SetSkipDraw(0);

    const DrawState& d = GraphicsDrawState;
    if (d.shadowMapCount > 0) {
        for (int k = 0; k < 3; ++k) {
            // Shadow maps take slots 8 to 10. A handle of 0 or less, or one with no entry, leaves
            // its slot null.
            if (d.shadowMaps[k] <= 0) continue;
            ShadowMapHandleData* map = GetShadowMapEntry(d.shadowMaps[k]);
            if (map == nullptr) continue;
            views[8 + k] = reinterpret_cast<D3D11ShadowMapObjects*>(map->backEnd)->view;
            G_D3D11_State_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                               D3D11_TEXTURE_ADDRESS_CLAMP, 8 + k);
            G_D3D11_State_SetSampleFilter(21, 8 + k);
            // The count runs from slot 0 to the last map in use, so the unused slots between are
            // passed as null. With only the second map set, k = 1 and the count is 10.
            resources = 8 + k + 1;
        }
    }
    if (resources > 0) G_D3D11_State_SetPSShaderResources(0, resources, views);

    if (testOn) {
        if (S.alphaTestRef != testRef) G_D3D11_State_SetAlphaTestRef(testRef);
        if (S.alphaTestFunc != testFunc) G_D3D11_State_SetAlphaTestFunc(testFunc);
    } else {
        if (S.alphaTestRef != -1) G_D3D11_State_SetAlphaTestRef(-1);
        if (S.alphaTestFunc != 5) G_D3D11_State_SetAlphaTestFunc(5);
    }
    if (haveFactor) G_D3D11_State_SetBlendFactorColor(factor);
    if (S.blendIndex != row || S.blendKeepDestAlpha != S.keepDestAlpha)
        G_D3D11_State_SetBlendMode(row, S.keepDestAlpha);
    if (haveShader && shader != S.pixelShader) G_D3D11_State_SetPixelShader(shader, 1);
    else if (haveShader) S.pixelShader2D = 1;
    return 0;
}

// ---- The draw state the preparation reads, from the graphics core.
int G_D3D11_SetBlendImage(GraphHandleData* graph, int kind, int param1, int param2) {
    if (GD3D11.Context == nullptr) return -1;
    // Only a hardware texture with at least one tile can be the blend image, and only its first
    // tile is used. Anything else, null included, removes the current blend texture.
    if (graph != nullptr && graph->image != nullptr && graph->image->format.hardwareTexture &&
        graph->image->tileCount > 0) {
        const GraphTextureTile& tile = graph->image->tiles[0];
        D3D11TextureTile* objects = GetD3D11Tile(&tile);
        G_D3D11_State_SetBlendTexture(objects->texture, objects->view, tile.textureWidth, tile.textureHeight);
        G_D3D11_State_SetBlendTextureParam(kind, param1, param2);
        return 0;
    }
    GraphicsDrawState.blendImage = -1;
    // With nothing bound there is nothing to draw out or mark, unless applyAll asks for the state
    // to be set regardless; in that case the flush is skipped as well.
    if (S.blendTexture == nullptr && S.applyAll == 0) return 0;
    if (S.applyAll == 0) FlushD3D11Vertices(-1, nullptr);
    const bool wasBound = S.blendTexture != nullptr;
    S.blendTexture = nullptr;
    S.blendTextureView = nullptr;
    S.textureChanged = 1;
    S.prepareNeeded = 1;
    // The shader differs with and without a blend texture, so removing one calls for a new choice.
    if (wasBound) S.shaderChoiceDirty = 1;
    return 0;
}

int G_D3D11_UpdateBlendState() {
    if (GD3D11.Context == nullptr) return -1;
    const uint32_t colour = G_D3D11_ComputeVertexColor();
    // The waiting vertices are drawn before the stored colour changes; an equal colour leaves the
    // batch alone.
    if (colour != S.vertexColor2D) {
        FlushD3D11Vertices(-1, nullptr);
        S.vertexColor2D = colour;
    }
    return 0;
}

int G_D3D11_SetAddedDrawColor(int red, int green, int blue) {
    if (GD3D11.Context == nullptr || S.pixelConstants == nullptr) return -1;
    // Flushed on every call, without comparing, so vertices already batched are drawn with the old
    // constants.
    FlushD3D11Vertices(-1, nullptr);
    float* f = static_cast<float*>(S.pixelConstants->data);
    // Levels are divided by 255 and not clamped, so 51 becomes 0.2 and values outside 0-255 land
    // outside 0-1. Floats 16 to 19 are the fifth group of four in the block, and the changed mark
    // must be raised after writing them.
    f[16] = float(red) / 255.0f;
    f[17] = float(green) / 255.0f;
    f[18] = float(blue) / 255.0f;
    f[19] = 0.0f;
    S.pixelConstants->changed = 1;
    return 0;
}

}  // namespace VoDov
