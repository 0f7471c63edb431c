// The Direct3D 9 back end's texture stages and blend state: which blend row
// applies, whether a built-in pixel shader or the fixed-function stages do
// the colour work, the alpha test, the texture factor and the stage
// textures. Every render state, stage state and texture sent here is kept so
// that only changes reach the device (except in apply-all mode).
#pragma once

#include <cstdint>

namespace Platform {
class IDirect3DBaseTexture9;
}

namespace VoDov {

// One row per blend mode; -1 leaves a blend value as it is.
struct D3D9BlendRow {
    int8_t Source, Dest, Op;
    int8_t SourceAlpha, DestAlpha, OpAlpha;
    int8_t Class;
    int8_t BlendEnable;
    int8_t SeparateAlpha;
    int8_t AlphaTestAboveZero;
};
extern const D3D9BlendRow D3D9BlendTable[32];

// A stage of a caller's set-up. The texture word is pointer-sized so that a
// texture object fits on a 64-bit build; with handle resolution it holds a
// graph or shadow-map handle. -1 in any other field leaves it as it is.
struct TextureStageRecord {
    intptr_t Texture;
    int32_t TexCoordIndex;
    int32_t ResultToTemp;
    int16_t AlphaArg1, AlphaArg2, AlphaOp;
    int16_t ColorArg1, ColorArg2, ColorOp;
};

struct UserDrawSetting {
    int32_t AlphaTestEnable, AlphaRef, AlphaFunc;
    int32_t BlendEnable, SeparateAlphaEnable;
    int32_t TextureFactor;
    int32_t SrcBlend, DestBlend, BlendOp;
    int32_t SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
    int32_t StageCount;
    TextureStageRecord Stages[16];
};

// A fixed-function set-up: the stage count, then the stages and the
// terminating stage (texture words unused).
struct D3D9StageEntry {
    int32_t Count;
    TextureStageRecord Stages[17];
};
// [class 0-6][blend-image kind 0-3][vertex colour 0-1][vertex alpha 0-1][alpha source 0-2];
// class, kind and alpha source are held in their ranges.
inline constexpr int D3D9StageTableSize = 7 * 4 * 2 * 2 * 3;
const D3D9StageEntry& D3D9StageTableEntry(int blendClass, int kind, int vertexColour, int vertexAlpha,
                                          int alphaSource);
// Blend row 3 without a texture.
const D3D9StageEntry& D3D9StageRow3Entry();

// The render states this code sends, as last sent.
struct D3D9BlendStateCache {
    int32_t AlphaTestEnable, AlphaRef, AlphaFunc;
    int32_t BlendEnable, SeparateAlphaEnable;
    uint32_t TextureFactor;
    int32_t SrcBlend, DestBlend, BlendOp;
    int32_t SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
};
extern D3D9BlendStateCache D3D9BlendState;

// Unbinds every stage's texture (and the vertex samplers'), as the device
// holds what is bound to it; the stage cache forgets them.
void G_D3D9_UnbindStageTextures();

// The built-in pixel shader last chosen ("" for fixed-function stages):
// what the tests observe.
extern char D3D9LastPixelShaderName[64];

}  // namespace VoDov
