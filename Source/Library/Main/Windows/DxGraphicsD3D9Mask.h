// The mask screen on the Direct3D 9 device: the mask bytes mirrored into the
// alpha channel of a power-of-two texture, and a render-target texture of the
// same size that takes every draw while masking is on. Before a draw its
// rectangle of the real target is copied in; after it, the rectangle goes
// back to the real target through an alpha test that passes only where the
// mask byte is 0.
#pragma once

#include "Source/Platform/D3D9.h"

#include <cstdint>

namespace VoDov {

struct D3D9MaskScreenData {
    int32_t textureWidth, textureHeight;  // power-of-two size of both textures
    Platform::IDirect3DTexture9* image;   // the mask bytes in the alpha channel
    Platform::IDirect3DTexture9* screen;
    Platform::IDirect3DSurface9* screenSurface;  // level 0 of screen
    // The set moved aside while the mask grows.
    Platform::IDirect3DTexture9* previousImage;
    Platform::IDirect3DTexture9* previousScreen;
    Platform::IDirect3DSurface9* previousSurface;
    // The real draw target recorded by the prepare step.
    Platform::IDirect3DSurface9* savedTarget;
    // The formats: the screen's colour format and the alpha format that
    // carries the mask bytes (A8R8G8B8, A1R5G5B5 or A4R4G4B4), picked when
    // the objects are made; a forced alpha format is tried first.
    Platform::D3DFORMAT colorFormat;
    Platform::D3DFORMAT alphaFormat;
    Platform::D3DFORMAT forcedAlphaFormat;
};
extern D3D9MaskScreenData D3D9MaskScreen;

int G_D3D9_StashMaskScreen();
int G_D3D9_CreateMaskScreen(int width, int height);
int G_D3D9_FinishMaskScreenResize(int oldWidth, int oldHeight);
int G_D3D9_PrepareMaskedDraw(const Platform::RECT* rect);
int G_D3D9_ComposeMaskedDraw(const Platform::RECT* rect);
int G_D3D9_FillMaskScreen(int flag);
int G_D3D9_UpdateMaskImage(const Platform::RECT* rect);
int G_D3D9_SelectMaskScreenTarget();
int G_D3D9_ReleaseMaskScreen();

}  // namespace VoDov
