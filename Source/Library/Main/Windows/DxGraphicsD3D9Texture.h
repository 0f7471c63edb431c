// The Direct3D 9 objects behind the graphics core's images and screen: tile
// textures with their level and face surfaces, multisampled and depth
// surfaces of drawable images, the screen's depth buffer, the brightest-
// colour volume of the model shaders; and the operations on whole targets:
// clearing, filling, copying, reading a pixel, writing indices.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstdint>

namespace VoDov {

struct GraphImageData;
struct GraphTextureTile;
struct GraphHandleData;
struct VertexBufferHandleData;
struct ShadowMapHandleData;
struct ShaderHandleData;

// The nine device-object slots of an image tile (its back-end block).
struct D3D9TileObjects {
    Platform::IDirect3DBaseTexture9* Texture;     // slot 0: plain or cube texture
    Platform::IDirect3DSurface9* Surfaces[6];     // slots 1-6: level 0 (of each cube face)
    Platform::IDirect3DSurface9* Multisample;     // slot 7
    Platform::IDirect3DSurface9* Depth;           // slot 8
};
D3D9TileObjects* D3D9TileObjectsOf(const GraphTextureTile* tile);
// The tile's plain texture; none for a cube texture (no quad shows a cube's
// faces) or a tile without device objects.
Platform::IDirect3DTexture9* D3D9PlainTextureOf(const GraphTextureTile* tile);

// The render-target formats by the image's render-target format code 0-22
// (0: the texture format).
extern const D3DFORMAT RenderTargetFormatTable[23];
// The brightest-colour volume the model shaders bind; none until created.
extern Platform::IDirect3DVolumeTexture9* MaxBrightnessVolume;
// The surface the mask code binds as render target 0 while a mask is in
// use; none while no mask screen exists.
extern Platform::IDirect3DSurface9* MaskDrawSurfaceD3D9;

int G_D3D9_CreateImageTexture(GraphImageData* image, int queue);
// The release side of the same objects: every slot of every tile emptied.
int G_D3D9_ReleaseImageTexture(GraphImageData* image);
int G_D3D9_SelectTransferFormat(GraphImageData* image, int type, int* needsConvert, int alphaType,
                                int* alphaNeedsConvert);
int G_D3D9_CheckDepthFormat(UINT adapter, Platform::D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                            D3DFORMAT depthFormat);
void G_D3D9_BeginSceneIfNeeded();
int G_D3D9_RecreateDeviceObjects();
// Red, green and blue (256 and more count as 255) at their brightest with
// the same hue and saturation; greys and black give white.
void ColorToMaxBrightnessInt(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen, uint8_t* outBlue);

// ---- Whole targets.
// The draw target's rectangle readable as a base image until the unlock.
struct BASEIMAGE;
int G_D3D9_LockBackBuffer(const Platform::RECT* rect, BASEIMAGE* out, int target, GraphHandleData* graph, int surface,
                          int mip, int flag, int readOnly);
int G_D3D9_UnlockBackBuffer();
int G_D3D9_ClearDrawTarget(const Platform::RECT* rect);
int G_D3D9_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, int queue);
int G_D3D9_CopyRectToGraph(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                           int unused1, int unused2, int x1, int y1, int x2, int y2, int destX, int destY);
uint32_t G_D3D9_GetPixel(int x, int y);
// 0; -1 for elements outside the buffer or a failed lock.
int G_D3D9_UpdateIndexBuffer(VertexBufferHandleData* buffer, int first, const void* source, int count);

// ---- Device objects of shadow maps, buffers and shaders.
// A shadow map's back-end block: its texture, the texture's level surface,
// its depth surface, then the texture- and depth-format indices chosen.
struct D3D9ShadowMapObjects {
    Platform::IDirect3DTexture9* Texture;
    Platform::IDirect3DSurface9* Surface;
    Platform::IDirect3DSurface9* Depth;
    int32_t TextureFormatIndex, DepthFormatIndex;
};
D3D9ShadowMapObjects* D3D9ShadowMapObjectsOf(ShadowMapHandleData* map);
int G_D3D9_CreateShadowMap(ShadowMapHandleData* map, int queue);
int G_D3D9_ReleaseShadowMap(ShadowMapHandleData* map);
int G_D3D9_UpdateVertexBuffer(VertexBufferHandleData* buffer, int first, const void* source, int count);
// Vertex and index buffers alike.
int G_D3D9_ReleaseVertexBuffer(VertexBufferHandleData* buffer);
int G_D3D9_ReleaseShader(ShaderHandleData* shader);

}  // namespace VoDov
