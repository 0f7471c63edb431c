// Graph images on the Direct3D 11 back end: the device objects of each
// texture tile, pixels moved into them (converted on the processor, or block
// data as it is) and out of render targets, clears and fills, and copies of
// rectangles between graphs and the screen.
#pragma once

#include "Source/Platform/D3D11.h"

#include <cstdint>

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;
struct GraphImageData;
struct GraphHandleData;
struct GraphTextureTile;

// The objects of one texture tile, kept in the tile's back-end block.
struct D3D11TextureTile {
    Platform::ID3D11Texture2D* multiSampled;  // drawable and multisampled images: drawing goes here
    Platform::ID3D11Texture2D* texture;       // sampled by draws
    Platform::ID3D11ShaderResourceView* view;
    Platform::ID3D11RenderTargetView** targets;  // mips x faces, face-major; drawable images
    Platform::ID3D11Texture2D* depth;
    Platform::ID3D11DepthStencilView** depthViews;  // one per mip
    Platform::ID3D11ShaderResourceView* depthView;  // not for 16-bit depth
};
static_assert(sizeof(D3D11TextureTile) <= 64, "a tile's back-end block holds the record");

// The objects of a shadow map in its back-end block, in their order.
struct D3D11ShadowMapObjects {
    Platform::ID3D11Texture2D* texture;
    Platform::ID3D11ShaderResourceView* view;
    Platform::ID3D11RenderTargetView* target;
    Platform::ID3D11Texture2D* depth;
    Platform::ID3D11DepthStencilView* depthView;
    // How the map is made: a 16-bit float colour (else 16-bit integer) and
    // the depth-format row (0 16, 1 24, 2 32 bits).
    int32_t floatFormat;
    int32_t depthRow;
};

D3D11TextureTile* GetD3D11Tile(const GraphTextureTile* tile);

int CreateD3D11Texture(GraphImageData* image, void* async);
int G_D3D11_ReleaseImageTexture(GraphImageData* image);
int ReleaseShaderViewUnbinding(Platform::ID3D11ShaderResourceView* view);
int Graphics_D3D11_Texture_SetupCommonBuffer(int64_t bytes);
int ReleaseD3D11TextureCommonBuffer();
// Whether an image of the given pixel type (0 plain, 1-7 block kinds; -1 no
// image) must become ARGB8 before it goes into the image's textures: block
// data goes in as it is only into textures of its own block format. Always 0.
int G_D3D11_SelectTransferFormat(GraphImageData* image, int type, int* needsConvert, int alphaType,
                                 int* alphaNeedsConvert);
int G_D3D11_TransferImageToTexture(const Platform::RECT* sourceRect, int destX, int destY, int graph,
                                   const BASEIMAGE* colour, const BASEIMAGE* alpha, int redAsAlpha, int colourKey,
                                   int wholeImage, void* async);
int G_D3D11_ClearDrawTarget(const Platform::RECT* rect);
// `async`: called by a loader job, which has the device work done on the main thread.
int G_D3D11_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, void* async = nullptr);
int G_D3D11_CopyRectToGraph(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                            int left, int top, int right, int bottom, int destX, int destY);
uint32_t ReadPixelD3D11(int x, int y);
int MapTargetForRead(Platform::ID3D11Texture2D* texture, Platform::ID3D11ShaderResourceView* view, int slice,
                     int mip, const Platform::RECT* rect, BASEIMAGE* out, Platform::ID3D11Texture2D** staging);
int G_D3D11_LockBackBuffer(const Platform::RECT* rect, BASEIMAGE* out, GraphHandleData* graph, int surface, int mip,
                           int tile);
int G_D3D11_UnlockBackBuffer();
int ResolveTileTexture(D3D11TextureTile* tile, int subresource, Platform::DXGI_FORMAT format);

// ---- Upload of one tile's rectangle.
struct D3D11UploadArgs {
    const GraphImageData* image;
    Platform::RECT source, dest;
    Platform::ID3D11Texture2D* texture;
    int textureWidth, textureHeight;
    int usedWidth, usedHeight;
    const BASEIMAGE* colour;
    const BASEIMAGE* alpha;
    const ColorFormatRecord* textureFormat;
    int redAsAlpha, colourKey;
    void* async;
};
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const D3D11UploadArgs& args);
int UploadBaseImageWithMipMaps(const D3D11UploadArgs& args);

}  // namespace VoDov
