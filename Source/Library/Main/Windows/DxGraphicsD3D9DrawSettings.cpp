/*
 * Keeps the settings that the next draws depend on in the one global D3D9Draw. A setter without a
 * device returns -1, and one given the current value returns 0 at once, so the batch can go on
 * growing. Otherwise it stores the value and raises PrepareNeeded, with BlendDirty or TextureDirty
 * for the part concerned. A non-zero ApplyAll makes even an unchanged value count as a change.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"

#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstring>

namespace VoDov {

D3D9DrawSettings D3D9Draw;

namespace {

void Flush() {
    FlushPendingVertices(0);
    FlushPendingModelData();
}

// The switch setters share one rule: a change (or apply-all) flushes, even
// in apply-all mode, and asks for the blend set-up again.
int SetSwitch(int32_t& field, int value) {
    if (D3D9.Device == nullptr) return -1;
    if (field == value && D3D9Draw.ApplyAll == 0) return 0;
    // The flush has to come first: the queued vertices were made under the old value and must be
    // drawn with it.
    Flush();
    field = value;
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

}  // namespace

void G_D3D9_ResetDrawSettings() {
    std::memset(&D3D9Draw, 0, sizeof D3D9Draw);
    // Zero would be a real value for this field and for BorderParam, so both start at -1. Clearing
    // the struct only forgets the texture pointers; it releases nothing.
    D3D9Draw.AlphaTestFunction = -1;
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.BorderParam = -1;
    D3D9Draw.PrepareNeeded = 1;
}

int G_D3D9_SetDrawTexture(Platform::IDirect3DTexture9* texture) {
    if (D3D9.Device == nullptr) return -1;
    if (D3D9Draw.Texture == texture && D3D9Draw.ApplyAll == 0) return 0;
    // Unlike the switch setters, the two texture setters do not flush in apply-all mode.
    if (D3D9Draw.ApplyAll == 0) Flush();
    // Blending depends on whether there is a texture, not on which one, so swapping one texture
    // for another leaves the blend set-up alone.
    if ((D3D9Draw.Texture == nullptr) != (texture == nullptr)) D3D9Draw.BlendDirty = 1;
    D3D9Draw.Texture = texture;
    D3D9Draw.TextureDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_SetDrawBlendTexture(Platform::IDirect3DTexture9* texture, int width, int height) {
    if (D3D9.Device == nullptr) return -1;
    if (D3D9Draw.BlendTexture == texture && D3D9Draw.ApplyAll == 0) return 0;
    if (D3D9Draw.ApplyAll == 0) Flush();
    if ((D3D9Draw.BlendTexture == nullptr) != (texture == nullptr)) D3D9Draw.BlendDirty = 1;
    D3D9Draw.BlendTexture = texture;
    // The sizes are kept when the texture is removed. A repeated call with the same texture has
    // already returned above, so a different size passed with it is not taken over.
    if (texture != nullptr) {
        D3D9Draw.BlendTextureWidth = float(width);
        D3D9Draw.BlendTextureHeight = float(height);
        D3D9Draw.BlendTextureInvWidth = 1.0f / float(width);
        D3D9Draw.BlendTextureInvHeight = 1.0f / float(height);
    }
    D3D9Draw.TextureDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_SetDrawBlendImageParam(int kind, const int* params) {
    if (D3D9.Device == nullptr) return -1;
    bool same = D3D9Draw.BlendImageKind == kind;
    // Kind 0 reads one parameter and kind 1 reads two; for other kinds params is never touched.
    if (same && kind == 0) same = D3D9Draw.CrossFadeParam == params[0];
    if (same && kind == 1) same = D3D9Draw.BorderParam == params[0] && D3D9Draw.BorderRange == params[1];
    if (same && D3D9Draw.ApplyAll == 0) return 0;
    if (D3D9Draw.ApplyAll == 0) Flush();
    D3D9Draw.BlendImageKind = kind;
    if (kind == 0) D3D9Draw.CrossFadeParam = params[0];
    if (kind == 1) D3D9Draw.BorderParam = params[0], D3D9Draw.BorderRange = params[1];
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_SetDrawAlphaTest(int function, int reference) {
    if (D3D9.Device == nullptr) return -1;
    if (D3D9Draw.AlphaTestFunction == function && D3D9Draw.AlphaTestReference == reference && D3D9Draw.ApplyAll == 0)
        return 0;
    Flush();
    D3D9Draw.AlphaTestFunction = function;
    D3D9Draw.AlphaTestReference = reference;
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

int G_D3D9_SetDrawBlendMode(int blendMode, int transparentColour, int imageAlpha) {
    if (D3D9.Device == nullptr) return -1;
    if (D3D9Draw.BlendMode == blendMode && D3D9Draw.TransparentColour == transparentColour &&
        D3D9Draw.ImageAlpha == imageAlpha && D3D9Draw.ApplyAll == 0)
        return 0;
    Flush();
    D3D9Draw.BlendMode = blendMode;
    D3D9Draw.TransparentColour = transparentColour;
    D3D9Draw.ImageAlpha = imageAlpha;
    D3D9Draw.BlendDirty = 1;
    D3D9Draw.PrepareNeeded = 1;
    return 0;
}

// The flag is stored as given, so going from 1 to 2 counts as a change and flushes.
int G_D3D9_SetDrawIgnoreTextureColor(int flag) { return SetSwitch(D3D9Draw.IgnoreTextureColour, flag); }
int G_D3D9_SetDrawVertexAlphaUse(int flag) { return SetSwitch(D3D9Draw.VertexAlphaUse, flag); }
int G_D3D9_SetDrawVertexColorUse(int flag) { return SetSwitch(D3D9Draw.VertexColourUse, flag); }
int G_D3D9_SetDrawKeepTargetAlpha(int flag) { return SetSwitch(D3D9Draw.KeepTargetAlpha, flag); }

}  // namespace VoDov
