/*
 * Gives each tile of a graph image its Direct3D 11 textures and views, uploads base images into
 * them, clears and copies render targets, and reads pixels back to the CPU. An upload enters at
 * G_D3D11_TransferImageToTexture, which clips the rectangle per tile and hands a D3D11UploadArgs
 * to the single-level or the mip-chain uploader. A read goes through a staging texture held in
 * LockedStaging, so one lock exists at a time and its pixels last until the unlock. Queued
 * vertices are flushed before textures change or are read, which keeps earlier draws in order.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VoDov {

using namespace Platform;

namespace {

// The record of what is bound to the pipeline. The release functions compare against it to find
// the slots that still hold a view about to go.
D3D11DeviceStateData& S = D3D11DeviceState;

// The upload staging memory: it only grows.
uint8_t* CommonBuffer = nullptr;
// Bytes held by CommonBuffer. The two change together: a size left standing after the block is
// freed would make the next request succeed with no memory.
int64_t CommonBufferSize = 0;
// The readable copy of the last lock.
ID3D11Texture2D* LockedStaging = nullptr;

// Draws wait in CPU-side queues, so they must be issued before a texture they use is altered or a
// target they write to is read. Otherwise they would pick up the new contents or be missing from
// the result.
void Flush(void* async = nullptr) {
    FlushD3D11Vertices(-1, async);
    FlushPendingModelData();
}

// The types that have a block format in G_D3D11_SelectTransferFormat. Types 2 and 4 are left out
// here as they are there, so the two places must be changed together.
bool IsBlockType(int type) { return type == 1 || type == 3 || type == 5 || type == 6 || type == 7; }

// The faces are array slices of one texture, so a subresource is numbered face * mips + mip
// throughout.
int Faces(const GraphImageData* image) { return image->format.cubeMap ? 6 : 1; }
// A count of zero or less means one level, so that sizes and view indices worked out from it never
// collapse to zero.
int Mips(const GraphImageData* image) { return image->mipCount < 1 ? 1 : image->mipCount; }

// Splits a 16-bit half into sign, 5-bit exponent and 10-bit mantissa and rebuilds the value.
// 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.0; 0xC000 has the sign set and
// exponent 16, giving -2.0.
float HalfAsFloat(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31;
    const int exponent = (h >> 10) & 31;
    const uint32_t mantissa = h & 0x3FF;
    float value;
    // A zero exponent marks a subnormal: there is no implied leading 1 and the mantissa counts
    // units of 2^-24, so 0x0001 gives 2^-24 and 0 gives zero.
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa != 0 ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), exponent - 25);
    return sign != 0 ? -value : value;
}

// A float channel as a byte; NaN reads 0 (casting it to an integer is undefined).
int ChannelByte(float value) {
    // Written as a negated test because a comparison with NaN is false; v <= 0 would let it
    // through to the cast.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    // Truncates rather than rounds: 0.5 becomes 127.
    return static_cast<int>(value * 255.0f);
}

}  // namespace

// Returns null for a null tile and also for one with no back-end data, so a caller that can meet
// either must test the result.
D3D11TextureTile* GetD3D11Tile(const GraphTextureTile* tile) {
    return tile != nullptr ? static_cast<D3D11TextureTile*>(tile->backEndData) : nullptr;
}

// ---- Creation and release.
int CreateD3D11Texture(GraphImageData* image, void* async) {
    // Creates the textures and colour views that are still null, so a second call fills in what is
    // missing, while the depth objects are rebuilt each time. A failure returns at once and leaves
    // what was made on the tile, where G_D3D11_ReleaseImageTexture can free it.
    if (GD3D11.Device == nullptr) return -1;
    // An image without a hardware texture needs nothing from the device and counts as done.
    if (!image->format.hardwareTexture) return 0;
    const int index = image->formatIndex;
    // An index outside the table is treated like an entry with no format, so both end in the one
    // refusal below.
    const DXGI_FORMAT format =
        index >= 0 && index < D3D11TextureFormatCount ? TextureFormatTable[index] : DXGI_FORMAT_UNKNOWN;
    if (format == DXGI_FORMAT_UNKNOWN) {
        LogWideText(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    int count = 1, quality = 0;
    // Cube maps stay at one sample whatever was asked. The check takes count and quality by
    // pointer, so everything below must use these variables and not the values in the image.
    if (image->format.multisampleCount > 1 && !image->format.cubeMap) {
        count = image->format.multisampleCount;
        quality = image->format.multisampleQuality;
        CheckMultiSampleParam(format, &count, &quality, 0);
    }
    const int mips = Mips(image), faces = Faces(image);
    const bool drawable = image->format.drawable != 0;
    const UINT bind = drawable ? D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET : D3D11_BIND_SHADER_RESOURCE;
    const UINT misc = image->format.cubeMap ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
    const int screenSamples = GraphicsSystem.screenMultiSampleCount < 1 ? 1 : GraphicsSystem.screenMultiSampleCount;
    // Clamped so that an out-of-range depth format still picks one of rows 0 to 2.
    const D3D11DepthFormatRow& depthRow = DepthFormatTable[std::clamp(image->depthFormat, 0, 2)];

    for (int t = 0; t < image->tileCount; ++t) {
        GraphTextureTile& tile = image->tiles[t];
        D3D11TextureTile* objects = GetD3D11Tile(&tile);
        const UINT w = UINT(tile.textureWidth), h = UINT(tile.textureHeight);
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = w;
        desc.Height = h;
        desc.MipLevels = UINT(mips);
        desc.ArraySize = UINT(faces);
        desc.Format = format;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = bind;
        desc.MiscFlags = misc;
        // A multisampled tile has two colour textures: the render target views are made on
        // multiSampled, while shaders sample texture. ResolveTileTexture carries the drawing from
        // the first to the second.
        if (count > 1 && objects->multiSampled == nullptr) {
            desc.SampleDesc = {UINT(count), UINT(quality)};
            if (QueueOrCreateTexture2D(&desc, nullptr, &objects->multiSampled, async) != S_OK) {
                LogWideText(u"マルチサンプルテクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (objects->texture == nullptr) {
            // The description is shared with the block above, which may have set a higher sample
            // count. The sampled texture needs exactly one.
            desc.SampleDesc = {1, 0};
            if (QueueOrCreateTexture2D(&desc, nullptr, &objects->texture, async) != S_OK) {
                LogWideText(u"テクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (drawable) {
            // One view for each level of each face in a flat array, indexed face * mips + mip:
            // with 3 levels, face 2 level 1 is entry 7. G_D3D11_ClearDrawTarget relies on this
            // layout.
            const size_t views = size_t(mips) * size_t(faces);
            if (objects->targets == nullptr) {
                // Zeroed, because a null entry is what tells the loop below to create a view and
                // tells the release to skip it.
                objects->targets =
                    static_cast<ID3D11RenderTargetView**>(ALLOC_TAGGED_ZEROED(views * sizeof(ID3D11RenderTargetView*)));
                if (objects->targets == nullptr) {
                    LogWideText(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                    return -1;
                }
            }
            for (int f = 0; f < faces; ++f) {
                for (int j = 0; j < mips; ++j) {
                    ID3D11RenderTargetView*& view = objects->targets[size_t(f) * size_t(mips) + size_t(j)];
                    if (view != nullptr) continue;
                    D3D11_RENDER_TARGET_VIEW_DESC vd = {};
                    vd.Format = format;
                    if (image->format.cubeMap) {
                        // A face is reached as a one-slice array, since a render target view has
                        // no cube dimension.
                        vd.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                        vd.MipSlice = UINT(j);
                        vd.FirstArraySlice = UINT(f);
                        vd.ArraySize = 1;
                    } else {
                        // A multisampled view has no level to choose, so the mip slice matters
                        // only for the single-sampled case.
                        vd.ViewDimension = count > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
                        vd.MipSlice = count > 1 ? 0 : UINT(j);
                    }
                    // Drawing must land in the multisampled texture when there is one; a view on
                    // the plain texture would not match the multisampled view dimension.
                    ID3D11Resource* on = objects->multiSampled != nullptr ? objects->multiSampled : objects->texture;
                    if (D3D11_CreateRenderTargetView(on, &vd, &view, async) != S_OK) {
                        LogFormatWide(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  "
                                      u"SizeY:%d \n",
                                      int(format), int(w), int(h));
                        return -1;
                    }
                }
            }
            // The depth buffer is made afresh each time.
            if (objects->depthViews != nullptr) {
                for (int j = 0; j < mips; ++j)
                    if (objects->depthViews[j] != nullptr) D3D11_ReleaseDepthStencilView(objects->depthViews[j], async);
                FREE_TAGGED(objects->depthViews);
                // Cleared because the depth buffer may not be made again below: the later steps
                // take a non-null pointer to mean a live object.
                objects->depthViews = nullptr;
            }
            if (objects->depthView != nullptr) {
                // This view can still be bound to a shader slot from earlier drawing, so it goes
                // through the unbinding release and not a plain one.
                ReleaseShaderViewUnbinding(objects->depthView);
                objects->depthView = nullptr;
            }
            if (objects->depth != nullptr) {
                D3D11_ReleaseTexture2D(objects->depth, async);
                objects->depth = nullptr;
            }
            // Direct3D 11 wants colour and depth targets of the same sample count. When just one
            // of the screen and the image is multisampled, a depth buffer made for the screen
            // could not go with this target: with the screen at 4 and the image at 1, the image
            // gets its own. The caller can also ask for one outright.
            const bool ownDepth = (screenSamples == 1 && count > 1) || (screenSamples > 1 && count == 1) ||
                                  image->depthBufferWanted != 0;
            if (ownDepth) {
                D3D11_TEXTURE2D_DESC dd = {};
                dd.Width = w;
                dd.Height = h;
                dd.MipLevels = UINT(mips);
                dd.ArraySize = 1;
                dd.Format = depthRow.texture;
                dd.SampleDesc = {UINT(count), UINT(quality)};
                dd.Usage = D3D11_USAGE_DEFAULT;
                // Depth format 0 is made without shader access, which is why no shader view is
                // attempted for it further down.
                const bool sixteen = image->depthFormat == 0;
                dd.BindFlags = sixteen ? D3D11_BIND_DEPTH_STENCIL : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
                if (QueueOrCreateTexture2D(&dd, nullptr, &objects->depth, async) != S_OK) {
                    // The second try drops shader access, so that a format the device refuses to
                    // sample can still serve for depth testing. The tile then has a depth buffer
                    // but no depthView.
                    dd.BindFlags = D3D11_BIND_DEPTH_STENCIL;
                    if (QueueOrCreateTexture2D(&dd, nullptr, &objects->depth, async) != S_OK) {
                        LogWideText(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
                        return -1;
                    }
                }
                // One depth view per level, so that drawing to a smaller level finds a depth view
                // of the same size.
                objects->depthViews = static_cast<ID3D11DepthStencilView**>(
                    ALLOC_TAGGED_ZEROED(size_t(mips) * sizeof(ID3D11DepthStencilView*)));
                if (objects->depthViews == nullptr) {
                    LogWideText(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                    return -1;
                }
                for (int j = 0; j < mips; ++j) {
                    D3D11_DEPTH_STENCIL_VIEW_DESC vd = {};
                    vd.Format = depthRow.depthView;
                    vd.ViewDimension = count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
                    vd.MipSlice = count > 1 ? 0 : UINT(j);
                    if (D3D11_CreateDepthStencilView(objects->depth, &vd, &objects->depthViews[j], async) != S_OK) {
                        LogWideText(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
                        return -1;
                    }
                }
            }
        }
        if (objects->view == nullptr) {
            D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
            vd.Format = format;
            vd.ViewDimension = image->format.cubeMap ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
            vd.MostDetailedMip = 0;
            vd.MipLevels = UINT(mips);
            // Made on the single-sampled texture, so shaders see a multisampled drawing only after
            // it has been resolved.
            if (D3D11_CreateShaderResourceView(objects->texture, &vd, &objects->view, async) != S_OK) {
                LogFormatWide(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                              int(format), int(w), int(h));
                return -1;
            }
        }
        // Format 0 is skipped because its texture was created without the shader binding such a
        // view needs.
        if (objects->depth != nullptr && objects->depthView == nullptr && image->depthFormat != 0) {
            D3D11_SHADER_RESOURCE_VIEW_DESC vd = {};
            vd.Format = depthRow.shaderView;
            vd.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            vd.MipLevels = UINT(mips);
            if (D3D11_CreateShaderResourceView(objects->depth, &vd, &objects->depthView, async) != S_OK)
                objects->depthView = nullptr;  // drawing goes on without it
        }
        if (drawable) {
            // Fresh textures hold undefined contents, so colour starts as transparent black and
            // depth at 1.0, the far end. This runs for views that already existed too, so calling
            // again on a drawable image erases it.
            static const float clear[4] = {0, 0, 0, 0};
            for (size_t v = 0; v < size_t(mips) * size_t(faces); ++v)
                D3D11_ClearRenderTargetView(objects->targets[v], clear, async);
            if (objects->depthViews != nullptr)
                for (int j = 0; j < mips; ++j)
                    D3D11_ClearDepthStencilView(objects->depthViews[j], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
        }
    }
    return 0;
}

int ReleaseShaderViewUnbinding(ID3D11ShaderResourceView* view) {
    // Takes the view out of the pixel shader slots, the current texture and the blend texture
    // before releasing it, so that no record of a binding keeps a dead pointer. A null view is
    // accepted and does nothing.
    if (view == nullptr) return 0;
    bool flushed = false;
    for (int slot = 0; slot < D3D11ShaderResourceSlots; ++slot) {
        if (S.psResources[slot] != view) continue;
        // Queued draws may still need the view, so they are issued before the first slot is
        // emptied. Once is enough, as nothing is queued inside the loop.
        if (!flushed) Flush(), flushed = true;
        ID3D11ShaderResourceView* none = nullptr;
        G_D3D11_State_SetPSShaderResources(slot, 1, &none);
        S.psResources[slot] = nullptr;
    }
    if (S.textureView == view) BindD3D11Texture(nullptr, nullptr);
    // A blend texture left bound would be drawn from after it is gone.
    if (S.blendTextureView == view) G_D3D11_State_SetBlendTexture(nullptr, nullptr, 0, 0);
    D3D11_ReleaseShaderResourceView(view);
    return 0;
}

// Unbinds and frees the objects of each tile, then resets the tile's record, so a second call
// finds nothing to free. The mip count and cube flag must still be those used at creation, since
// they decide how many views are walked.
int G_D3D11_ReleaseImageTexture(GraphImageData* image) {
    if (image == nullptr || image->tiles == nullptr) return 0;
    const size_t views = size_t(Mips(image)) * size_t(Faces(image));
    for (int t = 0; t < image->tileCount; ++t) {
        D3D11TextureTile* o = GetD3D11Tile(&image->tiles[t]);
        if (o == nullptr) continue;
        if (o->targets != nullptr) {
            for (size_t v = 0; v < views; ++v) {
                if (o->targets[v] == nullptr) continue;
                // The same view is looked for in each of the eight slots, not just the first,
                // because one left behind in a higher slot would outlive its texture in the state
                // record.
                for (int k = 0; k < 8; ++k)
                    if (S.targetView[k] == o->targets[v]) G_D3D11_State_SetRenderTarget(nullptr, nullptr, k);
                D3D11_ReleaseRenderTargetView(o->targets[v]);
            }
            FREE_TAGGED(o->targets);
        }
        ReleaseShaderViewUnbinding(o->view);
        if (o->multiSampled != nullptr) D3D11_ReleaseTexture2D(o->multiSampled);
        if (o->texture != nullptr) D3D11_ReleaseTexture2D(o->texture);
        if (o->depthViews != nullptr) {
            for (int j = 0; j < Mips(image); ++j) {
                if (o->depthViews[j] == nullptr) continue;
                // As with colour, a depth view that is the current depth target is detached before
                // its reference is given up.
                if (S.depthView == o->depthViews[j]) G_D3D11_State_SetDepthTarget(nullptr, nullptr);
                D3D11_ReleaseDepthStencilView(o->depthViews[j]);
            }
            FREE_TAGGED(o->depthViews);
        }
        // Goes through the unbinding release because depth can be bound as a shader input, like
        // the colour view above.
        ReleaseShaderViewUnbinding(o->depthView);
        if (o->depth != nullptr) D3D11_ReleaseTexture2D(o->depth);
        *o = D3D11TextureTile{};
    }
    return 0;
}

int Graphics_D3D11_Texture_SetupCommonBuffer(int64_t bytes) {
    // A request that already fits costs nothing. Growth may move the block, so a pointer taken
    // from CommonBuffer before this call must not be used after it.
    if (bytes <= CommonBufferSize) return 0;
    // Sizes beyond the 32-bit range are refused before they reach the allocator.
    if (bytes > INT32_MAX) return -1;
    void* grown = REALLOC_TAGGED(CommonBuffer, size_t(bytes));
    // A failed reallocation leaves the old block in place; pointer and size are untouched here and
    // go on describing it.
    if (grown == nullptr) return -1;
    CommonBuffer = static_cast<uint8_t*>(grown);
    CommonBufferSize = bytes;
    return 0;
}

// The size goes back to 0 with the pointer, so the next upload simply allocates again.
int ReleaseD3D11TextureCommonBuffer() {
    if (CommonBuffer != nullptr) FREE_TAGGED(CommonBuffer);
    CommonBuffer = nullptr;
    CommonBufferSize = 0;
    return 0;
}

// ---- Upload.
namespace {

// The transfer memory of one upload: the staging memory on the main thread,
// a block of its own on a loader thread.
struct TransferMemory {
    // Where the converted pixels are written. With own set, the block is freed when the scope
    // ends, so this struct must not be copied: two copies would free the same block.
    uint8_t* bytes = nullptr;
    bool own = false;
    // The shared staging memory has own unset and is left for the next upload.
    ~TransferMemory() {
        if (own && bytes != nullptr) FREE_TAGGED(bytes);
    }
};

int GetTransferMemory(TransferMemory* memory, int64_t bytes, void* async, const char16_t* failure) {
    // A null async means the main thread, which may use the shared staging memory. A loader thread
    // takes its own block, because the main thread could move or overwrite the shared one in the
    // middle of a conversion.
    if (async == nullptr) {
        if (Graphics_D3D11_Texture_SetupCommonBuffer(bytes) != 0) {
            LogWideText(u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
            return -1;
        }
        memory->bytes = CommonBuffer;
        return 0;
    }
    // A size of zero, below zero or beyond the int range ends as null and is reported like a
    // failed allocation.
    memory->bytes = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(ALLOC_TAGGED(size_t(bytes))) : nullptr;
    memory->own = true;
    if (memory->bytes == nullptr) {
        LogWideText(failure);
        return -1;
    }
    return 0;
}

int64_t FaceBytes(const BASEIMAGE* image) {
    // Bytes from one cube face to the next in the pixel memory. Blocks are counted by bits per
    // pixel, not by pitch: 256 x 256 with ColorBits 4 is 32768 bytes.
    if (IsBlockType(image->Format.Type))
        return int64_t(image->Width) * image->Height * image->Format.ColorBits / 8;
    return int64_t(image->Height) * image->Pitch;
}

int Convert(const D3D11UploadArgs& a, int face, uint8_t* buffer, int pitch, const RECT& source) {
    const BASEIMAGE* colour = a.colour;
    const BASEIMAGE* alpha = a.alpha;
    // An alpha image without pixels is treated as no alpha image at all, and its format and pitch
    // are then not passed on.
    const bool alphaPixels = alpha != nullptr && alpha->Pixels != nullptr;
    // The faces lie one after the other. Colour and alpha step by their own face size, as their
    // formats may differ.
    const auto* colourFace = static_cast<const uint8_t*>(colour->Pixels) + face * FaceBytes(colour);
    const uint8_t* alphaFace =
        alphaPixels ? static_cast<const uint8_t*>(alpha->Pixels) + face * FaceBytes(alpha) : nullptr;
    // The transparent colour becomes alpha only when the texture can store alpha and no alpha
    // image supplies it; a given alpha image wins over the key.
    const int keyToAlpha = a.colourKey && a.textureFormat->AlphaBits != 0 && !alphaPixels ? 1 : 0;
    return ConvertPixelsBetweenFormats(buffer, pitch, a.textureFormat, colourFace, colour->Pitch, &colour->Format,
                                       alphaFace, alphaPixels ? alpha->Pitch : 0,
                                       alphaPixels ? &alpha->Format : nullptr, 0, 0, &source, 0, keyToAlpha,
                                       a.image->transparentColour, 0, 0, a.redAsAlpha, 0, 0);
}

// Copies the last pixel of each row one to the right, and the last row one
// down, so that bilinear sampling at the used area's edge sees no stale texel.
void ExtendEdges(uint8_t* buffer, int pitch, int bytesPerPixel, int width, int height, int extendX, int extendY) {
    // The row is copied first, so that the column pass, which runs over height + extendY rows,
    // also fills the corner. The buffer must have room for the extra row and column, and width and
    // height must be at least 1.
    if (extendY) std::memcpy(buffer + size_t(height) * pitch, buffer + size_t(height - 1) * pitch,
                             size_t(width) * bytesPerPixel);
    if (extendX)
        for (int y = 0; y < height + extendY; ++y) {
            uint8_t* row = buffer + size_t(y) * pitch;
            std::memcpy(row + size_t(width) * bytesPerPixel, row + size_t(width - 1) * bytesPerPixel,
                        size_t(bytesPerPixel));
        }
}

bool WholeTexture(const D3D11UploadArgs& a) {
    // Measured against the full texture and not the used part of it, because this is the case in
    // which block data can be sent without cutting through blocks.
    return a.dest.left == 0 && a.dest.top == 0 && a.dest.right == a.textureWidth && a.dest.bottom == a.textureHeight;
}

}  // namespace

int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const D3D11UploadArgs& a) {
    // Writes level 0 of each face. Block data is sent directly from the image and needs no
    // transfer memory; other data is converted into it first.
    const bool block = IsBlockType(a.colour->Format.Type);
    const int faces = Faces(a.image);
    const int bpp = a.textureFormat != nullptr ? a.textureFormat->BytesPerPixel : 0;
    int extendX = 0, extendY = 0, pitch = 0;
    TransferMemory memory;
    if (!block) {
        if (a.textureFormat == nullptr || bpp == 0) return -1;
        // The extra column is added only when the write ends at the used edge and the texture goes
        // on past it. With 100 of 128 columns used, a write ending at 100 also fills column 100,
        // while one ending at 60 must not, since column 60 holds live pixels.
        extendX = a.usedWidth < a.textureWidth && a.dest.right == a.usedWidth ? 1 : 0;
        extendY = a.usedHeight < a.textureHeight && a.dest.bottom == a.usedHeight ? 1 : 0;
        // Sized for the whole used area plus the margin: 100 used columns, one extra and 4 bytes
        // per pixel give 404 bytes a row. The same buffer then serves each face.
        pitch = (a.usedWidth + extendX) * bpp;
        if (GetTransferMemory(&memory, int64_t(pitch) * (a.usedHeight + extendY), a.async,
                              u"テクスチャに画像を転送するためのメモリの確保に失敗しました"
                              u"[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n") != 0)
            return -1;
    }
    for (int f = 0; f < faces; ++f) {
        if (block && WholeTexture(a)) {
            // Whole faces of block data are read only when the image holds them all.
            const int64_t faceBytes = FaceBytes(a.colour);
            if (faceBytes * faces > CalcBaseImageDataSize(a.colour) || a.colour->Pixels == nullptr) return -1;
            const D3D11_BOX box = {0, 0, 0, UINT(a.textureWidth), UINT(a.textureHeight), 1};
            // Face f starts at subresource f * mips. The row pitch covers one row of 4 x 4 blocks:
            // ColorBits 4 and width 256 give 2 * 256 = 512 bytes, that is 64 blocks of 8 bytes.
            QueueOrUpdateSubresource(a.texture, UINT(f) * UINT(Mips(a.image)), &box,
                                     static_cast<const uint8_t*>(a.colour->Pixels) + f * faceBytes,
                                     UINT(a.colour->Format.ColorBits * 4 / 8 * a.textureWidth), 0, a.async);
            continue;
        }
        if (block) {
            // Block data for part of a texture is logged and passed over. The function still
            // returns 0, so the caller goes on to its other tiles.
            LogWideText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
            continue;
        }
        const int w = a.source.right - a.source.left, h = a.source.bottom - a.source.top;
        // The transfer memory was measured for the used area, so a larger source would be written
        // past its end.
        if (w > a.usedWidth || h > a.usedHeight) return -1;
        Convert(a, f, memory.bytes, pitch, a.source);
        ExtendEdges(memory.bytes, pitch, bpp, w, h, extendX, extendY);
        // The box takes in the repeated row and column; without them in the box the margin would
        // never reach the texture.
        const D3D11_BOX box = {UINT(a.dest.left),          UINT(a.dest.top),           0,
                               UINT(a.dest.right + extendX), UINT(a.dest.bottom + extendY), 1};
        QueueOrUpdateSubresource(a.texture, UINT(f) * UINT(Mips(a.image)), &box, memory.bytes, UINT(pitch), 0,
                                 a.async);
    }
    return 0;
}

int UploadBaseImageWithMipMaps(const D3D11UploadArgs& a) {
    // Fills the whole mip chain by one of two routes: levels stored in the image are sent as they
    // are, otherwise level 0 is converted and each lower level is made by halving the one before.
    const int mips = Mips(a.image), faces = Faces(a.image);
    const bool block = IsBlockType(a.colour->Format.Type);
    // The stored levels serve only a write that covers the whole texture and an image that has at
    // least as many levels as the texture.
    if (WholeTexture(a) && a.colour->MipCount >= mips) {
        // The stored levels go as they are, once their sum is known to fit.
        const int bpp = a.colour->Format.BytesPerPixel;
        // Blocks are counted rounded up: a 5 x 5 level is 2 x 2 blocks, and at ColorBits 4 that is
        // 8 * 4 = 32 bytes. Other formats are taken as tightly packed rows.
        auto levelBytes = [&](int64_t w, int64_t h) {
            return block ? int64_t(a.colour->Format.ColorBits) * 2 * ((w + 3) / 4) * ((h + 3) / 4) : bpp * w * h;
        };
        // Summed in 64 bits and compared with the image's data size before the first read, as the
        // loop below walks the pointer with no further check.
        int64_t total = 0;
        for (int m = 0; m < mips; ++m)
            total += levelBytes(std::max(1, a.textureWidth >> m), std::max(1, a.textureHeight >> m));
        if (a.colour->Pixels == nullptr || (!block && bpp == 0) || total * faces > CalcBaseImageDataSize(a.colour))
            return -1;
        const auto* at = static_cast<const uint8_t*>(a.colour->Pixels);
        for (int f = 0; f < faces; ++f) {
            for (int m = 0; m < mips; ++m) {
                const int w = std::max(1, a.textureWidth >> m), h = std::max(1, a.textureHeight >> m);
                // A box on a block format must cover whole blocks, so the 2 x 2 and 1 x 1 levels
                // are still sent as 4 x 4.
                const UINT boxW = block ? UINT((w + 3) & ~3) : UINT(w), boxH = block ? UINT((h + 3) & ~3) : UINT(h);
                const D3D11_BOX box = {0, 0, 0, boxW, boxH, 1};
                // For blocks this is the length of one row of blocks: width 8 at ColorBits 4 is 2
                // * 4 * 2 = 16 bytes.
                const UINT rowPitch = block ? UINT((w + 3) / 4 * a.colour->Format.ColorBits * 2) : UINT(w * bpp);
                QueueOrUpdateSubresource(a.texture, UINT(f * mips + m), &box, at, rowPitch, 0, a.async);
                // Moves on to the next level, and after the last level to the next face.
                at += levelBytes(w, h);
            }
        }
        return 0;
    }
    // Without a full set of stored levels there is no way to halve block data here. It is logged,
    // the texture stays as it was, and the result is still 0.
    if (block) {
        LogWideText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    if (a.textureFormat == nullptr || a.textureFormat->BytesPerPixel == 0) return -1;
    const int bpp = a.textureFormat->BytesPerPixel;
    const int destW = a.dest.right - a.dest.left, destH = a.dest.bottom - a.dest.top;
    // The smallest power of two not below v: 100 gives 128, 128 stays 128, and 1 or less gives 1.
    auto powerOfTwo = [](int v) {
        int p = 1;
        while (p < v) p <<= 1;
        return p;
    };
    // Working on a power-of-two area makes each halving exact down to 1, with no odd row or column
    // left over.
    const int pw = powerOfTwo(destW), ph = powerOfTwo(destH);
    const int pitch = bpp * pw;
    // Two buffers of full size, since each level is read from one and written to the other.
    const int64_t half = int64_t(pitch) * ph;
    TransferMemory memory;
    if (GetTransferMemory(&memory, half * 2, a.async,
                          u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n") != 0)
        return -1;
    uint8_t* buffers[2] = {memory.bytes, memory.bytes + half};
    const int srcW = a.source.right - a.source.left, srcH = a.source.bottom - a.source.top;
    // The source is converted into an area rounded up from the destination size, so it has to fit
    // there before anything is written.
    if (srcW > pw || srcH > ph) return -1;
    for (int f = 0; f < faces; ++f) {
        int w = pw, h = ph;
        for (int m = 0; m < mips; ++m) {
            uint8_t* written;
            if (m == 0) {
                written = buffers[0];
                Convert(a, f, written, pitch, a.source);
                // The margin of the power-of-two area repeats the converted
                // edge, so that it does not bleed stale texels into lower levels.
                for (int y = 0; y < srcH; ++y) {
                    // Fills the right margin of the converted rows first; the rows copied below
                    // then bring their margin along.
                    uint8_t* row = written + size_t(y) * pitch;
                    for (int x = srcW; x < pw; ++x)
                        std::memcpy(row + size_t(x) * bpp, row + size_t(srcW - 1) * bpp, size_t(bpp));
                }
                for (int y = srcH; y < ph; ++y)
                    std::memcpy(written + size_t(y) * pitch, written + size_t(srcH - 1) * pitch, size_t(pitch));
            } else {
                // The buffers swap roles: level 1 reads buffer 0 and writes buffer 1, level 2
                // reads buffer 1 and writes buffer 0. The pitch stays that of level 0, so smaller
                // levels use only the top left of their buffer.
                uint8_t* from = buffers[(m - 1) & 1];
                written = buffers[m & 1];
                DownscaleImageByHalf(a.textureFormat, written, pitch, from, pitch, 0, 0, 0, 0, w, h);
                // Halved only after the downscale, which takes the size of the level it reads
                // from.
                w = std::max(1, w / 2);
                h = std::max(1, h / 2);
            }
            // The destination shrinks with the level: columns 10 to 20 become 2 to 5 at level 2.
            D3D11_BOX box = {UINT(a.dest.left >> m), UINT(a.dest.top >> m), 0, UINT(a.dest.right >> m),
                             UINT(a.dest.bottom >> m), 1};
            // A narrow destination can shrink to nothing: 4 to 6 is 0 to 0 at level 3. An empty
            // box uploads nothing, so it is widened to one pixel.
            if (box.right <= box.left) box.right = box.left + 1;
            if (box.bottom <= box.top) box.bottom = box.top + 1;
            QueueOrUpdateSubresource(a.texture, UINT(f * mips + m), &box, written, UINT(pitch), 0, a.async);
        }
    }
    return 0;
}

// Tells the caller whether a compressed image must be converted before upload (1) or can go in as
// it is (0), for the colour and the alpha image separately. Either result pointer may be null.
// Types outside 1 to 7 are not compressed here and give 0.
int G_D3D11_SelectTransferFormat(GraphImageData* image, int type, int* needsConvert, int alphaType,
                                 int* alphaNeedsConvert) {
    // DXT2 and DXT4 (premultiplied) have no block format of their own here.
    static const DXGI_FORMAT blocks[8] = {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_UNKNOWN,
                                          DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_BC3_UNORM,
                                          DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT(99)};
    auto decide = [&](int t) {
        if (t < 1 || t > 7) return 0;
        // With no hardware texture to match, the blocks cannot be used directly.
        if (image == nullptr || !image->format.hardwareTexture) return 1;
        const int index = image->formatIndex;
        const DXGI_FORMAT format =
            index >= 0 && index < D3D11TextureFormatCount ? TextureFormatTable[index] : DXGI_FORMAT_UNKNOWN;
        // The unknown test comes first for a reason: types 2 and 4 map to the unknown format, and
        // against a texture index outside the table the comparison alone would call the two equal
        // and report 0.
        return blocks[t] == DXGI_FORMAT_UNKNOWN || format != blocks[t] ? 1 : 0;
    };
    if (needsConvert != nullptr) *needsConvert = decide(type);
    if (alphaNeedsConvert != nullptr) *alphaNeedsConvert = decide(alphaType);
    return 0;
}

int G_D3D11_TransferImageToTexture(const RECT* sourceRect, int destX, int destY, int graph, const BASEIMAGE* colour,
                                   const BASEIMAGE* alpha, int redAsAlpha, int colourKey, int wholeImage,
                                   void* async) {
    // Cuts the source to the image, then works out for each tile which part of it lands there, and
    // uploads that part. Tiles are written one by one, so a failure part way leaves the earlier
    // ones already changed.
    if (GD3D11.Device == nullptr || colour == nullptr || sourceRect == nullptr) return -1;
    Flush(async);
    const int special = colour->Format.Type >= 1 && colour->Format.Type <= 7 ? 1 : 0;
    if (sourceRect->right <= sourceRect->left || sourceRect->bottom <= sourceRect->top) return 0;
    // Only the image's own pixels can be read; a caller of the back end gets
    // the graphics core's cut too, so that no tile loses its inside part.
    RECT cut;
    // The destination is passed by pointer because cutting the left or top edge must shift it by
    // the same amount; the remaining pixels then keep their place. Nothing left to copy counts as
    // success.
    if (!CutTransferSourceToImage(colour, sourceRect, &destX, &destY, &cut)) return 0;
    sourceRect = &cut;
    GraphHandleData* entry = GetGraphEntry(graph, async);
    if (entry == nullptr || entry->image == nullptr) return -1;
    GraphImageData* image = entry->image;
    const int index = image->formatIndex;
    if (index < 0 || index >= D3D11TextureFormatCount) return -1;
    // What is set here holds for all tiles; the rectangles, texture and sizes are filled in again
    // for each tile in the loop.
    D3D11UploadArgs args = {};
    args.image = image;
    args.colour = colour;
    args.alpha = alpha;
    // Can be null for a format without a colour record. The uploaders check it on the routes that
    // convert, and block data goes without it.
    args.textureFormat = GetD3D11FormatColorRecord(TextureFormatTable[index]);
    args.redAsAlpha = redAsAlpha;
    args.colourKey = colourKey;
    args.async = async;
    const POINT origin = {sourceRect->left, sourceRect->top};
    // A caller's rectangle may span more than the int range; the tiles clip it.
    const int width = HeldInt(int64_t{sourceRect->right} - sourceRect->left);
    const int height = HeldInt(int64_t{sourceRect->bottom} - sourceRect->top);
    // Either the full image with all its tiles, or just the pieces that this one graph entry shows
    // of them.
    const int count = wholeImage ? image->tileCount : entry->pieceCount;
    // Graphs of more than four pieces keep the rest after the entry.
    GraphDrawPiece* pieces = &entry->pieces[0];
    for (int i = 0; i < count; ++i) {
        GraphTextureTile* tile = wholeImage ? &image->tiles[i] : pieces[i].tile;
        RECT dest, source;
        const int clipped = wholeImage
                                ? CalcTextureTransferRect(tile, &origin, width, height, destX, destY, &dest, &source,
                                                          special)
                                : CalcTileTransferRect(&pieces[i], &origin, width, height, destX, destY, &dest,
                                                       &source, special);
        // Non-zero means the rectangle does not touch this tile.
        if (clipped != 0) continue;
        // Rectangles that leave the base image or the tile are not read or written.
        if (source.left < 0 || source.top < 0 || source.right > colour->Width || source.bottom > colour->Height ||
            dest.left < 0 || dest.top < 0 || dest.right > tile->textureWidth || dest.bottom > tile->textureHeight)
            continue;
        D3D11TextureTile* objects = GetD3D11Tile(tile);
        args.source = source;
        args.dest = dest;
        args.texture = objects->texture;
        args.textureWidth = tile->textureWidth;
        args.textureHeight = tile->textureHeight;
        args.usedWidth = tile->usedWidth;
        args.usedHeight = tile->usedHeight;
        // A tile that was never given a texture fails the call rather than being passed over.
        if (args.texture == nullptr) return -1;
        // The choice depends on the texture's level count, not the image's, because lower levels
        // left unwritten would show old contents when the texture is drawn small.
        const int result = Mips(image) < 2 ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(args)
                                           : UploadBaseImageWithMipMaps(args);
        if (result != 0) return -1;
    }
    return 0;
}

// ---- Clears, fills and copies.
int G_D3D11_ClearDrawTarget(const RECT*) {
    // Clears the whole of each bound target to the background colour, then the depth buffer. The
    // rectangle is unnamed and has no effect.
    if (GD3D11.Device == nullptr || GD3D11.Context == nullptr) return 0;
    const DrawState& s = GraphicsDrawState;
    const float colour[4] = {float(s.backgroundRed) / 255.0f, float(s.backgroundGreen) / 255.0f,
                             float(s.backgroundBlue) / 255.0f, float(s.backgroundAlpha) / 255.0f};
    const int slots = std::clamp(GraphicsSystem.renderTargetCount, 1, 8);
    for (int slot = 0; slot < slots; ++slot) {
        const int handle = s.renderTargets[slot];
        ID3D11RenderTargetView* view = nullptr;
        // An empty higher slot is skipped, while in slot 0 the same handles fall through to the
        // screen below.
        if (slot > 0 && (handle == 0 || handle == -1)) continue;
        if (GraphHandleData* graph = handle > 0 ? GetGraphEntry(handle) : nullptr) {
            GraphImageData* image = graph->image;
            if (image == nullptr || image->tileCount < 1) continue;
            D3D11TextureTile* objects = GetD3D11Tile(&image->tiles[0]);
            // The same face * mips + mip order as in CreateD3D11Texture, in 64 bits so that a
            // large surface index cannot wrap into the valid range.
            const int64_t at = int64_t(s.surfaceIndex[slot]) * Mips(image) + s.mipLevel[slot];
            // A surface or mip outside the view array names no view.
            if (objects->targets == nullptr || at < 0 || at >= int64_t(Mips(image)) * Faces(image)) continue;
            view = objects->targets[at];
        } else if (slot > 0) {
            // Only slot 0 can stand for a shadow map or the screen.
            continue;
        } else if (ShadowMapHandleData* map = handle > 0 ? GetShadowMapEntry(handle) : nullptr) {
            view = reinterpret_cast<D3D11ShadowMapObjects*>(map->backEnd)->target;
        } else if (handle == -6) {
            // This handle has no entry to look up, so the view now bound in slot 0 is cleared.
            view = S.targetView[0];
        } else {
            ID3D11Texture2D* texture = nullptr;
            GetD3D11ScreenTarget(&texture, &view);
        }
        if (view == nullptr) continue;
        // Vertices queued before the clear must be drawn before it; flushed later they would
        // appear on top of the cleared target.
        Flush();
        D3D11_ClearRenderTargetView(view, colour);
    }
    // 1.0 is the far end of the depth range, so the next thing drawn passes a nearer-than test
    // everywhere.
    if (S.depthView != nullptr) D3D11_ClearDepthStencilView(S.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int G_D3D11_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, void* async) {
    if (GD3D11.Device == nullptr) return -1;
    if (graph == nullptr || graph->image == nullptr) return -1;
    GraphImageData* image = graph->image;
    // A separate result from -1: the graph is valid but has no render target to clear.
    if (!image->format.drawable) return 2;
    const float colour[4] = {float(red) / 255.0f, float(green) / 255.0f, float(blue) / 255.0f, float(alpha) / 255.0f};
    Flush(async);
    for (int t = 0; t < image->tileCount; ++t) {
        D3D11TextureTile* objects = GetD3D11Tile(&image->tiles[t]);
        // Fills only the first view of each tile, level 0 of face 0. Other levels and faces keep
        // their contents.
        if (objects->targets != nullptr && objects->targets[0] != nullptr)
            D3D11_ClearRenderTargetView(objects->targets[0], colour, async);
    }
    return 0;
}

namespace {
// The screen's texture to read or copy from, its multisampled copy resolved first.
void ScreenSource(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view) {
    // Prefers the sub back buffer when there is one, else the main window's back buffer. The
    // pointers handed out carry no extra reference, so the caller must not release them.
    if (D3D11SubBackBuffer.texture != nullptr) {
        // Resolved on every call, because drawing goes on in the multisampled copy and the plain
        // one is only as new as the last resolve.
        if (D3D11SubBackBuffer.multiSampled != nullptr) {
            D3D11_TEXTURE2D_DESC desc = {};
            D3D11Texture2D_GetDesc(D3D11SubBackBuffer.texture, &desc);
            D3D11_ResolveSubresource(D3D11SubBackBuffer.texture, 0, D3D11SubBackBuffer.multiSampled, 0, desc.Format);
        }
        *texture = D3D11SubBackBuffer.texture;
        *view = D3D11SubBackBuffer.view;
        return;
    }
    const OutputWindowRecord& output = OutputWindows[MainOutputIndex];
    *texture = output.backBuffer;
    *view = output.backBufferView;
}
}  // namespace

int G_D3D11_CopyRectToGraph(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                            int left, int top, int right, int bottom, int destX, int destY) {
    if (GD3D11.Device == nullptr || dest == nullptr || dest->image == nullptr) return -1;
    Flush();
    // Without a render target the GPU cannot draw into the destination, so the pixels are read
    // back to the CPU and uploaded like a loaded image. This is the slow route, as the CPU has to
    // wait for the GPU.
    if (!dest->image->format.drawable) {
        const RECT rect = {left, top, right, bottom};
        BASEIMAGE pixels = {};
        if (LockDrawTargetPixels(&rect, &pixels, sourceHandle, surface, mip, 0, 0) != 0) return -1;
        // Takes the size from the locked pixels and not from the arguments, since the lock may
        // have cut the rectangle.
        const RECT whole = {0, 0, pixels.Width, pixels.Height};
        TransferImageToGraphTextures(&whole, destX, destY, dest->header.handle, &pixels, nullptr, 0, 0, 0, nullptr);
        // Comes after the transfer, which still reads from the locked pixels.
        UnlockDrawTargetPixels();
        return 0;
    }
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (source != nullptr) {
        if (source->image == nullptr || source->image->tileCount < 1) return 0;
        // Source and destination are each taken from their first tile only.
        D3D11TextureTile* objects = GetD3D11Tile(&source->image->tiles[0]);
        texture = objects->texture;
        view = objects->view;
    } else {
        ScreenSource(&texture, &view);
    }
    if (dest->image->tileCount < 1) return 0;
    D3D11TextureTile* target = GetD3D11Tile(&dest->image->tiles[0]);
    // A missing object on either side means nothing is copied, and the result is still 0.
    if (texture == nullptr || view == nullptr || target->texture == nullptr || target->targets == nullptr ||
        target->targets[0] == nullptr)
        return 0;
    const RECT from = {left, top, right, bottom};
    // Worked out in 64 bits and held in the int range: a source far across
    // the range must not wrap the destination's far corner.
    const RECT to = HeldRect(destX, destY, int64_t{destX} + (int64_t{right} - left),
                             int64_t{destY} + (int64_t{bottom} - top));
    // Both rectangles have the same size, so this draws without scaling unless the destination was
    // held to the int range: columns 10 to 110 at destX 50 go to 50 to 150.
    StretchRectD3D11(texture, view, &from, target->texture, target->targets[0], &to, 0, 0);
    return 0;
}

// ---- Reading back.
int MapTargetForRead(ID3D11Texture2D* texture, ID3D11ShaderResourceView*, int slice, int mip, const RECT* rect,
                     BASEIMAGE* out, ID3D11Texture2D** staging) {
    // Copies one level of one slice into a CPU-readable texture and maps it. On success the caller
    // owns *staging and must unmap and release it; out->Pixels points into it and dies with it. On
    // failure *staging is left as it was.
    if (texture == nullptr || out == nullptr || staging == nullptr) return -1;
    Flush();
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    const ColorFormatRecord* record = GetD3D11FormatColorRecord(desc.Format);
    // A format with no colour record could not be described to the caller, so it is refused before
    // anything is created.
    if (record == nullptr) return -1;
    int width = int(desc.Width), height = int(desc.Height);
    // The rectangle and both temporary textures are measured in the chosen level, not in level 0.
    if (mip > 0) CalcMipLevelSize(width, height, mip, &width, &height);
    RECT area = {0, 0, width, height};
    if (rect != nullptr) {
        // The caller's rectangle is cut to the level.
        area.left = std::max<int>(rect->left, 0);
        area.top = std::max<int>(rect->top, 0);
        area.right = std::min<int>(rect->right, width);
        area.bottom = std::min<int>(rect->bottom, height);
    }
    // A rectangle wholly outside the level, or an empty one, is a failure and not an empty result.
    if (area.right <= area.left || area.bottom <= area.top) return -1;
    ID3D11Texture2D* resolved = nullptr;
    // CopyResource needs two textures of the same shape, and a staging texture cannot be
    // multisampled. Such sources first go into a plain texture that holds just the wanted level.
    if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
        D3D11_TEXTURE2D_DESC rd = {};
        rd.Width = UINT(width);
        rd.Height = UINT(height);
        rd.MipLevels = 1;
        rd.ArraySize = 1;
        rd.Format = desc.Format;
        rd.SampleDesc = {1, 0};
        rd.Usage = D3D11_USAGE_DEFAULT;
        if (D3D11_CreateTexture2D(&rd, nullptr, &resolved) != S_OK) {
            LogWideText(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        // Direct3D numbers subresources level first: level 1 of slice 2 in a 3-level texture is 1
        // + 2 * 3 = 7.
        D3D11_ResolveSubresource(resolved, 0, texture, UINT(mip) + UINT(slice) * desc.MipLevels, desc.Format);
    }
    D3D11_TEXTURE2D_DESC sd = {};
    sd.Width = UINT(width);
    sd.Height = UINT(height);
    sd.MipLevels = 1;
    sd.ArraySize = 1;
    sd.Format = desc.Format;
    sd.SampleDesc = {1, 0};
    sd.Usage = D3D11_USAGE_STAGING;
    sd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* copy = nullptr;
    if (D3D11_CreateTexture2D(&sd, nullptr, &copy) != S_OK) {
        if (resolved != nullptr) D3D11_ReleaseTexture2D(resolved);
        LogWideText(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        return -1;
    }
    // The whole level is copied even for a small rectangle; the rectangle only decides where
    // Pixels points.
    D3D11_CopyResource(copy, resolved != nullptr ? resolved : texture);
    // Can go right away, because Direct3D keeps a resource alive for commands already recorded.
    if (resolved != nullptr) D3D11_ReleaseTexture2D(resolved);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Mapping for reading waits until the GPU has finished the copy, so the pixels are complete
    // once this returns.
    if (D3D11_Map(copy, 0, D3D11_MAP_READ, 0, &mapped) != S_OK) {
        D3D11_ReleaseTexture2D(copy);
        LogWideText(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        return -1;
    }
    *out = BASEIMAGE{};
    out->Format = *record;
    out->Width = area.right - area.left;
    out->Height = area.bottom - area.top;
    // The driver's row length, which may be longer than width times pixel size. Readers must step
    // by it.
    out->Pitch = int32_t(mapped.RowPitch);
    // Points at the rectangle's first pixel: left 10, top 2, pitch 1024 and 4 bytes per pixel give
    // an offset of 2048 + 40 = 2088.
    out->Pixels = static_cast<uint8_t*>(mapped.pData) + size_t(area.top) * mapped.RowPitch +
                  size_t(area.left) * record->BytesPerPixel;
    out->MipCount = 0;
    out->ImageCount = 0;
    *staging = copy;
    return 0;
}

int G_D3D11_LockBackBuffer(const RECT* rect, BASEIMAGE* out, GraphHandleData* graph, int surface, int mip,
                           int tile) {
    // Picks the texture of a graph's tile, or the screen when graph is null, and maps it through
    // MapTargetForRead. A graph without an image or a tile number out of range leaves the texture
    // null and fails below.
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    if (graph != nullptr) {
        GraphImageData* image = graph->image;
        if (image != nullptr && tile >= 0 && tile < image->tileCount) {
            D3D11TextureTile* objects = GetD3D11Tile(&image->tiles[tile]);
            // The subresource in 64 bits: one the image does not have is not resolved.
            // The subresource in 64 bits: one past the image's is not resolved.
            const int64_t at = int64_t(surface) * Mips(image) + mip;
            // The read uses the single-sampled texture, so the latest drawing has to be resolved
            // into it first.
            if (objects->multiSampled != nullptr && at >= 0 && at < int64_t(Mips(image)) * Faces(image))
                ResolveTileTexture(objects, int(at), TextureFormatTable[image->formatIndex]);
            texture = objects->texture;
            view = objects->view;
        }
    } else {
        ScreenSource(&texture, &view);
    }
    // LockedStaging holds a single lock, and overwriting it would leak the previous one. Pixels
    // from an earlier lock are therefore gone after this call, even if it fails.
    G_D3D11_UnlockBackBuffer();
    if (texture == nullptr || MapTargetForRead(texture, view, surface, mip, rect, out, &LockedStaging) != 0) {
        LogWideText(u"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    return 0;
}

int G_D3D11_UnlockBackBuffer() {
    // Does nothing when no lock is held, so it can be called freely, as G_D3D11_LockBackBuffer
    // does.
    if (LockedStaging != nullptr) {
        D3D11_Unmap(LockedStaging, 0);
        D3D11_ReleaseTexture2D(LockedStaging);
    }
    LockedStaging = nullptr;
    return 0;
}

int ResolveTileTexture(D3D11TextureTile* tile, int subresource, DXGI_FORMAT format) {
    // A tile that is not multisampled is drawn to directly and has nothing to resolve; that counts
    // as success.
    if (tile == nullptr || tile->multiSampled == nullptr || tile->texture == nullptr) return 0;
    D3D11_ResolveSubresource(tile->texture, UINT(subresource), tile->multiSampled, UINT(subresource), format);
    return 0;
}

uint32_t ReadPixelD3D11(int x, int y) {
    // Locks a 1 x 1 rectangle of the current target, decodes it by format and returns it as
    // 0xAARRGGBB. A pixel outside the target makes the lock fail, and -1 comes back.
    Flush();
    // Held in the int range: the last column or row of the range has no
    // pixel after it, and its rectangle comes out empty (refused).
    const RECT one = HeldRect(x, y, int64_t{x} + 1, int64_t{y} + 1);
    BASEIMAGE pixel = {};
    const int target = GraphicsDrawState.target;
    GraphHandleData* graph = target > 0 ? GetGraphEntry(target) : nullptr;
    if (G_D3D11_LockBackBuffer(&one, &pixel, graph, GraphicsDrawState.surfaceIndex[0], GraphicsDrawState.mipLevel[0],
                               0) != 0)
        return uint32_t(-1);
    const ColorFormatRecord& f = pixel.Format;
    int r = 0, g = 0, b = 0;
    const auto* bytes = static_cast<const uint8_t*>(pixel.Pixels);
    if (f.IsFloat) {
        // Channels the format lacks keep 1.0, so a one-channel float pixel of 0.5 reads as red 127
        // with green and blue 255.
        float channel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (int c = 0; c < f.ChannelCount && c < 4; ++c) {
            if (f.ChannelBits == 16) {
                uint16_t h;
                // Copied bytewise, as the pixel address need not be aligned for the channel type.
                std::memcpy(&h, bytes + c * 2, 2);
                channel[c] = HalfAsFloat(h);
            } else {
                std::memcpy(&channel[c], bytes + c * 4, 4);
            }
        }
        r = ChannelByte(channel[0]), g = ChannelByte(channel[1]), b = ChannelByte(channel[2]);
    } else if (f.ChannelCount != 0) {
        // Unsigned normalised channels of 8 or 16 bits.
        int channel[4] = {255, 255, 255, 255};
        for (int c = 0; c < f.ChannelCount && c < 4; ++c) {
            if (f.ChannelBits == 16) {
                uint16_t v;
                std::memcpy(&v, bytes + c * 2, 2);
                // Keeps the high byte of a 16-bit channel: 0x80FF reads as 0x80.
                channel[c] = v >> 8;
            } else {
                channel[c] = bytes[c];
            }
        }
        r = channel[0], g = channel[1], b = channel[2];
    } else {
        // Packed formats are read as one little-endian number. Starting from 0 leaves the upper
        // bits clear for pixels shorter than four bytes, and wider ones are cut at four.
        uint32_t value = 0;
        std::memcpy(&value, bytes, std::min<size_t>(f.BytesPerPixel, 4));
        int a = 0;
        SplitColorByFormat(&f, value, &r, &g, &b, &a);
    }
    // Only now, since the decoding above reads straight from the mapped memory.
    G_D3D11_UnlockBackBuffer();
    // Alpha is set to 255 whatever the target holds: red 255, green 128, blue 0 gives 0xFFFF8000.
    return 0xFF000000u | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

}  // namespace VoDov
