// The mask screen on the Direct3D 11 device: the mask bytes mirrored into a
// one-channel texture, and a render-target texture of the mask's size that
// takes every draw while masking is on. Before a draw its rectangle of the
// real target is copied in; after it, the rectangle goes back to the real
// target only where the mask byte is 0.
#pragma once

#include "Source/Platform/D3D11.h"

namespace VoDov {

struct D3D11MaskScreenData {
    Platform::ID3D11Texture2D* screen;
    Platform::ID3D11ShaderResourceView* screenView;
    Platform::ID3D11RenderTargetView* screenTarget;
    // The set moved aside while the mask grows.
    Platform::ID3D11Texture2D* previousScreen;
    Platform::ID3D11ShaderResourceView* previousView;
    Platform::ID3D11RenderTargetView* previousTarget;
    Platform::ID3D11Texture2D* image;
    Platform::ID3D11ShaderResourceView* imageView;
    int32_t width, height;  // of both textures
    // The real draw target recorded by the prepare step.
    Platform::ID3D11Texture2D* savedTexture;
    Platform::ID3D11RenderTargetView* savedTarget;
};
extern D3D11MaskScreenData D3D11MaskScreen;

int G_D3D11_StashMaskScreen();
int G_D3D11_CreateMaskScreen(int width, int height);
int G_D3D11_FinishMaskScreenResize(int oldWidth, int oldHeight);
int G_D3D11_PrepareMaskedDraw(const Platform::RECT* rect);
int G_D3D11_ComposeMaskedDraw(const Platform::RECT* rect);
int G_D3D11_FillMaskScreen(int flag);
int G_D3D11_UpdateMaskImage(const Platform::RECT* rect);
int G_D3D11_SelectMaskScreenTarget();
int G_D3D11_ReleaseMaskScreen();
// Binds the mask screen as render target 0 when masking is on and it
// exists; 1 when it did.
int BindD3D11MaskScreenIfOn();
// Unbinds a multisampled depth buffer while the mask screen is render target 0.
int DropD3D11MultisampledDepthUnderMask();

}  // namespace VoDov
