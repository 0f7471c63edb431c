// Image transfer into the textures of a graph on Direct3D 9.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct BASEIMAGE;
struct ColorFormatRecord;

// What one transfer copies from: the image and its alpha image, the
// transparent-colour switch and colour, the texture format, the cube flag,
// how many bytes of pixel data the image holds by its own description, and
// the conversion option (1: the alpha written is the source pixel's red).
struct TransferSource {
    const BASEIMAGE* Image;
    const BASEIMAGE* Alpha;
    int ColourKey;
    uint32_t TransparentColour;
    D3DFORMAT TextureFormat;
    bool Cube;
    size_t ImageBytes;
    int Option;
};

// Mode 1: the destination is relative to the whole image and every tile is
// considered; else relative to the graph and its pieces. 0 / -1 (also when a
// queued request cannot reach the main thread).
int G_D3D9_TransferImageToTexture(const Platform::RECT* sourceRect, int destX, int destY, int graph,
                                  const BASEIMAGE* image, const BASEIMAGE* alpha, int option, int colourKey, int mode,
                                  int queue);
// One level, or every level, of a tile texture: -1 also for a source
// rectangle outside the image or not of the destination's size, a
// destination outside the texture size given, or a format record that is
// not the texture format's own.
int G_D3D9_TransferTextureLevel(const TransferSource& source, const Platform::RECT& sourceRect,
                                const Platform::RECT& destination, int throughSurface,
                                Platform::IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
                                int usedWidth, int usedHeight, const ColorFormatRecord* format, int queue);
int G_D3D9_TransferMipmaps(const TransferSource& source, const Platform::RECT& sourceRect,
                           const Platform::RECT& destination, int throughSurface,
                           Platform::IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
                           const ColorFormatRecord* format, int queue);

}  // namespace VoDov
