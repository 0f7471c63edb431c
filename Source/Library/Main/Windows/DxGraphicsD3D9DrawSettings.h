// The Direct3D 9 back end's pending draw settings: what the next draws need
// besides the device states of the state cache. The setters are the only way
// these values change; each flushes the batch before a real change and raises
// the flags that tell the draw preparation what to renew.
#pragma once

#include <cstdint>

namespace Platform {
class IDirect3DTexture9;
}

namespace VoDov {

struct D3D9DrawSettings {
    uint32_t LastPrepareFlags;
    int32_t PrepareNeeded;
    int32_t ImageAlpha;        // the textured draw honours the image's alpha channel
    int32_t TransparentColour; // ... its transparent colour, by the alpha test
    int32_t AlphaTestFunction; // D3DCMPFUNC, -1 none pending
    int32_t AlphaTestReference;
    int32_t BlendMode;
    int32_t BlendDirty;
    int32_t TextureDirty;
    int32_t KeepTargetAlpha;
    int32_t IgnoreTextureColour;
    int32_t VertexColourUse;
    int32_t VertexAlphaUse;
    int32_t BlendImageKind;    // 0 cross-fade, 1 threshold image, 2 alpha mask
    int32_t CrossFadeParam;
    int32_t BorderParam;
    int32_t BorderRange;
    float BlendTextureWidth, BlendTextureHeight;
    float BlendTextureInvWidth, BlendTextureInvHeight;
    Platform::IDirect3DTexture9* Texture;
    Platform::IDirect3DTexture9* BlendTexture;
    int32_t ApplyAll;
    int32_t VertexWritePosition;
};

extern D3D9DrawSettings D3D9Draw;

// The start values of device set-up.
void G_D3D9_ResetDrawSettings();

int G_D3D9_SetDrawTexture(Platform::IDirect3DTexture9* texture);
int G_D3D9_SetDrawBlendTexture(Platform::IDirect3DTexture9* texture, int width, int height);
int G_D3D9_SetDrawBlendImageParam(int kind, const int* params);
int G_D3D9_SetDrawAlphaTest(int function, int reference);
int G_D3D9_SetDrawBlendMode(int blendMode, int transparentColour, int imageAlpha);
int G_D3D9_SetDrawIgnoreTextureColor(int flag);
int G_D3D9_SetDrawVertexAlphaUse(int flag);
int G_D3D9_SetDrawVertexColorUse(int flag);
int G_D3D9_SetDrawKeepTargetAlpha(int flag);

}  // namespace VoDov
