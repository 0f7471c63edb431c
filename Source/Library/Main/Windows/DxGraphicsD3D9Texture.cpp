/*
 * Creates, refills, reads back and releases the Direct3D 9 objects behind graphs, shadow maps,
 * buffers and shaders, and rebuilds them for a new device. Each object pointer lives in the
 * back-end block of its tile or handle, and null there means not created, which lets the release
 * calls run twice. Work on whole targets first sends the batched drawing and closes the scene.
 * Reading pixels goes through one shared lock: G_D3D9_LockBackBuffer records the locked surface,
 * and G_D3D9_UnlockBackBuffer must follow before the next lock.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VoDov {

using namespace Platform;

static_assert(sizeof(D3D9TileObjects) <= size_t(GRAPH_TILE_BACKEND_BYTES), "the tile's back-end block holds the slots");

// Indexed by an image's explicitFormat. ObjectFormatOf takes codes 1 to 22 from here; code 0 falls
// through to the texture format.
const D3DFORMAT RenderTargetFormatTable[23] = {
    D3DFMT_UNKNOWN,       D3DFMT_R8G8B8,        D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,      D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,      D3DFMT_A1R5G5B5,      D3DFMT_A4R4G4B4,      D3DFMT_R3G3B2,        D3DFMT_A8R3G3B2,
    D3DFMT_X4R4G4B4,      D3DFMT_A2B10G10R10,   D3DFMT_G16R16,        D3DFMT_A8B8G8R8,      D3DFMT_X8B8G8R8,
    D3DFMT_A2R10G10B10,   D3DFMT_A16B16G16R16,  D3DFMT_R16F,          D3DFMT_G16R16F,       D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,          D3DFMT_G32R32F,       D3DFMT_A32B32G32R32F,
};

IDirect3DVolumeTexture9* MaxBrightnessVolume = nullptr;
IDirect3DSurface9* MaskDrawSurfaceD3D9 = nullptr;

namespace {

// The pointer is cleared after the release, so releasing the same slot again does nothing.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Every live handle of a kind, lowest slot first.
template <class Visit>
void EachLiveHandle(int kind, Visit visit) {
    HandleTypeRecord& table = HandleKindTable[kind];
    if (table.registered == 0 || table.slots == nullptr) return;
    // Slots between the lowest and highest used may be empty and are passed over. The range is
    // also held between 0 and the table's maximum.
    for (int slot = std::max(table.lowestUsed, 0); slot <= table.highestUsed && slot < table.maximum; ++slot)
        if (table.slots[slot] != nullptr) visit(table.slots[slot]);
}

D3DFORMAT TextureFormatOf(const GraphImageData* image) {
    const int index = image->formatIndex;
    return index >= 0 && index < 51 ? D3D9Info.TextureFormats[index] : D3DFMT_UNKNOWN;
}

// The format a tile's objects are made in: the render-target format code's,
// else the texture format.
D3DFORMAT ObjectFormatOf(const GraphImageData* image) {
    const int code = image->format.explicitFormat;
    return code > 0 && code < 23 ? RenderTargetFormatTable[code] : TextureFormatOf(image);
}

// 640 gives 1024 and 512 stays 512; sizes of 1 or less give 1. The second condition stops the
// shift at 1 << 30, before it could leave the int range.
int SmallestPowerOfTwo(int size) {
    int p = 1;
    while (p < size && p < (1 << 30)) p <<= 1;
    return p;
}

void FlushAll(int queue) {
    FlushPendingVertices(queue);
    FlushPendingModelData();
}

// The flag is cleared together with the scene, so G_D3D9_BeginSceneIfNeeded will open a new one.
void EndSceneIfOpen() {
    if (D3D9.Direct3D != nullptr && D3D9SceneOpen != 0) {
        D3D9_EndScene();
        D3D9SceneOpen = 0;
    }
}

// The level-0 surface of a graph's first tile at a surface index (the cube
// face), or none.
IDirect3DSurface9* FirstTileSurface(const GraphHandleData* graph, int surface) {
    if (graph == nullptr || graph->image == nullptr || graph->image->tileCount <= 0) return nullptr;
    D3D9TileObjects* o = D3D9TileObjectsOf(&graph->image->tiles[0]);
    return o->Surfaces[surface >= 0 && surface < 6 ? surface : 0];
}

IDirect3DSurface9* ScreenSurface() {
    return D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
}

}  // namespace

// The block is used in place and not copied: writing through the result changes the tile, even
// though the tile is passed as const.
D3D9TileObjects* D3D9TileObjectsOf(const GraphTextureTile* tile) {
    return static_cast<D3D9TileObjects*>(tile->backEndData);
}

IDirect3DTexture9* D3D9PlainTextureOf(const GraphTextureTile* tile) {
    const D3D9TileObjects* o = tile != nullptr ? D3D9TileObjectsOf(tile) : nullptr;
    // The type test makes the cast below valid, since the slot may also hold a cube texture; for
    // that the answer is null.
    if (o == nullptr || o->Texture == nullptr || o->Texture->GetType() != D3DRTYPE_TEXTURE) return nullptr;
    return static_cast<IDirect3DTexture9*>(o->Texture);
}

namespace {
int CreateImageTextureObjects(GraphImageData* image, int queue);
}  // namespace

int G_D3D9_CreateImageTexture(GraphImageData* image, int queue) {
    // The graphics core drops the image record after a failed creation: the
    // objects made before the failure go with it, or nothing would release
    // them.
    const int result = CreateImageTextureObjects(image, queue);
    if (result != 0) G_D3D9_ReleaseImageTexture(image);
    return result;
}

namespace {
// Existing multisample surfaces, textures and level surfaces are kept, so a repeated call fills in
// just what is missing; the depth surface of a drawable graph is the exception and is made anew.
// An image that is not a hardware texture succeeds with nothing made. On failure the finished
// objects stay in their slots for G_D3D9_CreateImageTexture to release.
int CreateImageTextureObjects(GraphImageData* image, int queue) {
    if (D3D9.Device == nullptr) return -1;
    if (image->format.hardwareTexture == 0) return 0;
    if (TextureFormatOf(image) == D3DFMT_UNKNOWN) {
        LogWideText(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const D3DFORMAT format = ObjectFormatOf(image);
    const bool cube = image->format.cubeMap != 0, drawable = image->format.drawable != 0;
    for (int t = 0; t < image->tileCount; ++t) {
        GraphTextureTile& tile = image->tiles[t];
        D3D9TileObjects* o = D3D9TileObjectsOf(&tile);
        // Direct3D 9Ex devices have no managed pool, so the image itself is switched to the
        // default pool.
        if (D3D9.Direct3DEx != nullptr) image->format.managed = 0;
        if (drawable && !cube) {
            int samples = image->format.multisampleCount;
            int quality = samples != 0 ? image->format.multisampleQuality : 0;
            // Sample count and quality are passed by address, and everything after this uses the
            // values the check leaves there, including a count of 0.
            if (samples != 0) CheckMultiSampleD3D9Queued(TextureFormatOf(image), &samples, &quality, 0, queue);
            if (samples != 0 && o->Multisample == nullptr &&
                D3D9_CreateRenderTargetQueued(UINT(tile.textureWidth), UINT(tile.textureHeight), format,
                                              D3DMULTISAMPLE_TYPE(samples), DWORD(quality), FALSE, &o->Multisample,
                                              queue) != S_OK) {
                o->Multisample = nullptr;
                LogWideText(u"書き込み専用サーフェスの作成に失敗しました\n");
                return -1;
            }
            const int screenSamples = GraphicsSystem.screenMultiSampleCount;
            // Direct3D 9 wants colour and depth surfaces with the same multisampling, and the
            // screen's depth surface follows the screen. A graph therefore gets its own when just
            // one of the two is multisampled: with 4 samples on the screen and 0 on the graph one
            // is made, with 0 on both it is not, unless the image asks for it.
            const bool depthWanted = (screenSamples != 0 && samples == 0) || (screenSamples == 0 && samples != 0) ||
                                     image->depthBufferWanted != 0;
            // The old depth surface goes even if none is wanted now, so that a depth surface with
            // outdated settings cannot stay behind.
            if (o->Depth != nullptr) D3D9_ReleaseQueued(o->Depth, queue);
            o->Depth = nullptr;
            if (depthWanted) {
                const int bits = std::clamp(image->depthFormat, 0, 2);
                if (D3D9_CreateDepthStencilSurfaceQueued(UINT(tile.textureWidth), UINT(tile.textureHeight),
                                                         D3D9Info.DepthFormats[bits], D3DMULTISAMPLE_TYPE(samples),
                                                         DWORD(quality), FALSE, &o->Depth, queue) != S_OK) {
                    o->Depth = nullptr;
                    LogWideText(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                    return -1;
                }
            }
        }
        if (o->Texture == nullptr) {
            // Render targets must lie in the default pool, so the managed flag counts only for
            // graphs that are not drawable.
            const D3DPOOL pool = image->format.managed != 0 && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
            const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
            // At least one level is asked for, because Direct3D takes a level count of 0 as a
            // request for the full mip chain.
            const UINT levels = UINT(std::max(image->mipCount, 1));
            if (cube) {
                IDirect3DCubeTexture9* made = nullptr;
                if (D3D9_CreateCubeTextureQueued(UINT(tile.textureWidth), levels, usage, format, pool, &made, queue) !=
                    S_OK) {
                    LogWideText(u"キューブマップテクスチャの作成に失敗しました\n");
                    return -1;
                }
                o->Texture = made;
            } else {
                IDirect3DTexture9* made = nullptr;
                if (D3D9_CreateTextureQueued(UINT(tile.textureWidth), UINT(tile.textureHeight), levels, usage, format,
                                             pool, &made, queue) != S_OK) {
                    LogWideText(u"テクスチャの作成に失敗しました\n");
                    return -1;
                }
                o->Texture = made;
            }
        }
        // Each surface fetched here holds a reference of its own, which G_D3D9_ReleaseImageTexture
        // gives back apart from the texture's.
        if (cube) {
            for (int face = 0; face < 6; ++face) {
                if (o->Surfaces[face] != nullptr) continue;
                if (D3D9_GetCubeMapSurfaceQueued(static_cast<IDirect3DCubeTexture9*>(o->Texture),
                                                 D3DCUBEMAP_FACES(face), 0, &o->Surfaces[face], queue) != S_OK) {
                    o->Surfaces[face] = nullptr;
                    LogWideText(u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n");
                    return -1;
                }
            }
        } else if (o->Surfaces[0] == nullptr) {
            if (D3D9_GetSurfaceLevelQueued(static_cast<IDirect3DTexture9*>(o->Texture), 0, &o->Surfaces[0], queue) !=
                S_OK) {
                o->Surfaces[0] = nullptr;
                LogWideText(u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
        }
        // The contents of a new render target are undefined, so its surfaces are filled with 0.
        // This also runs on a repeated call and wipes what was drawn there.
        if (drawable)
            for (IDirect3DSurface9* s : o->Surfaces)
                if (s != nullptr) D3D9_ColorFillQueued(s, nullptr, 0, queue);
    }
    return 0;
}
}  // namespace

// Null slots are passed over, so this also works on an image whose creation stopped halfway.
int G_D3D9_ReleaseImageTexture(GraphImageData* image) {
    if (image == nullptr || image->format.hardwareTexture == 0) return 0;
    for (int t = 0; t < image->tileCount; ++t) {
        D3D9TileObjects* o = D3D9TileObjectsOf(&image->tiles[t]);
        for (IDirect3DSurface9*& s : o->Surfaces) ReleaseAndClear(s);
        ReleaseAndClear(o->Multisample);
        ReleaseAndClear(o->Depth);
        ReleaseAndClear(o->Texture);
    }
    return 0;
}

int G_D3D9_SelectTransferFormat(GraphImageData* image, int type, int* needsConvert, int alphaType,
                                int* alphaNeedsConvert) {
    static const D3DFORMAT blocks[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    // Types 1 to 5 are the block formats listed above. For a hardware image, type 1 needs
    // conversion unless the texture is itself DXT1, and types 6 and 7 need none. Any other image
    // needs conversion for types 1 to 7. A negative type gives 0.
    auto decide = [&](int t) {
        if (t < 0) return 0;
        if (image->format.hardwareTexture != 0)
            return t >= 1 && t <= 5 && TextureFormatOf(image) != blocks[t - 1] ? 1 : 0;
        return t >= 1 && t <= 7 ? 1 : 0;
    };
    if (needsConvert != nullptr) *needsConvert = decide(type);
    if (alphaNeedsConvert != nullptr) *alphaNeedsConvert = decide(alphaType);
    return 0;
}

int G_D3D9_CreateZBuffer() {
    if (D3D9.Device == nullptr) return -1;
    ReleaseAndClear(D3D9.ScreenDepthSurface);
    LogWideText(u"Ｚバッファを作成します.... ");
    // A 640 x 480 screen gets a 1024 x 512 depth surface. G_D3D9_SetTargetDepthBuffer compares
    // graph targets with these sizes to see whether they can share it.
    D3D9.ScreenDepthWidth = SmallestPowerOfTwo(GraphicsSystem.screenWidth);
    D3D9.ScreenDepthHeight = SmallestPowerOfTwo(GraphicsSystem.screenHeight);
    D3D9.ScreenDepthBits = 16;
    if (D3D9_CreateDepthStencilSurface(UINT(D3D9.ScreenDepthWidth), UINT(D3D9.ScreenDepthHeight),
                                       D3D9Info.DepthFormats[0],
                                       D3DMULTISAMPLE_TYPE(GraphicsSystem.screenMultiSampleCount),
                                       DWORD(GraphicsSystem.screenMultiSampleQuality), TRUE,
                                       &D3D9.ScreenDepthSurface) != S_OK) {
        D3D9.ScreenDepthSurface = nullptr;
        LogWideText(u"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    // Clear works on the bound depth surface, so binding comes first; 1.0 is the far end of the
    // depth range.
    D3D9_SetDepthStencilSurface(D3D9.ScreenDepthSurface);
    D3D9_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    LogWideText(u"成功\n");
    return 0;
}

// Both questions must be answered yes: whether the adapter supports the format for depth at all,
// and whether it can be paired with the given colour target format.
int G_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                            D3DFORMAT depthFormat) {
    if (D3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) != S_OK)
        return -1;
    return D3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, targetFormat, depthFormat) != S_OK ? -1 : 0;
}

// Scales a colour until its largest channel is 255 and keeps the proportions, in integers. For
// (200, 100, 50), s is 255 * 150 / 200 = 191, so the smallest channel becomes 64. The middle one
// lies 85/255 of the way up, which gives 255 - 191 * 170 / 255 = 128. The result is (255, 128,
// 64).
void ColorToMaxBrightnessInt(int red, int green, int blue, uint8_t* outRed, uint8_t* outGreen, uint8_t* outBlue) {
    int c[3] = {std::clamp(red, 0, 255), std::clamp(green, 0, 255), std::clamp(blue, 0, 255)};
    // Greys, black included, become white. Leaving here also keeps both divisors below, M and M -
    // m, above zero.
    if (c[0] == c[1] && c[1] == c[2]) {
        *outRed = *outGreen = *outBlue = 255;
        return;
    }
    int hi = 0, lo = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] > c[hi]) hi = i;
        if (c[i] < c[lo]) lo = i;
    }
    if (hi == lo) lo = (hi + 1) % 3;
    // The three indices add up to 3, so what is left after the largest and smallest is the middle
    // one.
    const int mid = 3 - hi - lo;
    const int M = c[hi], m = c[lo];
    const int s = 255 * (M - m) / M;
    int out[3];
    out[hi] = 255;
    out[lo] = 255 - s;
    out[mid] = 255 - s * (255 - 255 * (c[mid] - m) / (M - m)) / 255;
    *outRed = uint8_t(out[0]), *outGreen = uint8_t(out[1]), *outBlue = uint8_t(out[2]);
}

// Fills a 128 x 128 x 128 lookup table in which x, y and z stand for red, green and blue at half
// resolution. The texels are written to a system-memory copy and then sent over, since a
// default-pool texture made without dynamic usage cannot be locked.
int G_D3D9_CreateMaxBrightnessVolume() {
    if (D3D9.Device == nullptr) return -1;
    MaxBrightnessVolume = nullptr;
    IDirect3DVolumeTexture9* source = nullptr;
    auto fail = [&](const char16_t* line) {
        LogWideText(line);
        ReleaseAndClear(source);
        ReleaseAndClear(MaxBrightnessVolume);
        return -1;
    };
    if (D3D9_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &MaxBrightnessVolume) != S_OK) {
        // Cleared before fail runs, because fail releases whatever the two pointers hold.
        MaxBrightnessVolume = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    if (D3D9_CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &source) != S_OK) {
        source = nullptr;
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    }
    D3DLOCKED_BOX box{};
    const D3DBOX whole{0, 0, 128, 128, 0, 128};
    if (source->LockBox(0, &box, &whole, 0) != S_OK)
        return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y) {
            // The driver's slice and row pitch are used because a row may take more than 128 * 4
            // bytes.
            uint8_t* row = static_cast<uint8_t*>(box.pBits) + size_t(z) * size_t(box.SlicePitch) +
                           size_t(y) * size_t(box.RowPitch);
            for (int x = 0; x < 128; ++x) {
                uint8_t* texel = row + size_t(x) * 4;
                // Colours with every channel below 16 are stored as white and not scaled, so tiny
                // differences between dark channels do not turn into strong colours.
                if (x < 8 && y < 8 && z < 8) {
                    texel[0] = texel[1] = texel[2] = texel[3] = 255;
                    continue;
                }
                uint8_t r, g, b;
                // Texel (64, 32, 0) stands for colour (128, 64, 0) and becomes (255, 127, 0). Blue
                // is written first, as the X8R8G8B8 layout has it in memory.
                ColorToMaxBrightnessInt(2 * x, 2 * y, 2 * z, &r, &g, &b);
                texel[0] = b, texel[1] = g, texel[2] = r, texel[3] = 255;
            }
        }
    source->UnlockBox(0);
    D3D9_UpdateTexture(source, MaxBrightnessVolume);
    ReleaseAndClear(source);
    return 0;
}

int G_D3D9_ReleaseMaxBrightnessVolume() {
    ReleaseAndClear(MaxBrightnessVolume);
    return 0;
}

void G_D3D9_BeginSceneIfNeeded() {
    if (D3D9.Direct3D == nullptr || D3D9SceneOpen == 1) return;
    D3D9_BeginScene();
    D3D9SceneOpen = 1;
    // The record of the last preparation is reset with each scene opened here, so the first draw
    // does not rely on what was prepared in the scene before.
    D3D9Draw.LastPrepareFlags = 0;
}

// Expects the old device's objects to be released already: the buffer and shader parts write the
// new pointer over the old one, and shadow maps keep objects that are still there. A failed
// creation does not stop the loops, and the result is 0 in either case.
int G_D3D9_RecreateDeviceObjects() {
    for (int i = 0; i < D3D9PoolEntryCount; ++i)
        if (D3D9PoolTextures.Entries[i].Used != 0) G_D3D9_CreatePoolTexture(i);
    for (int i = 0; i < D3D9PoolEntryCount; ++i)
        if (D3D9PoolSurfaces.Entries[i].Used != 0) G_D3D9_CreatePoolSurface(i);
    HandleTypeRecord& graphs = HandleKindTable[HANDLEKIND_GRAPH];
    if (graphs.registered != 0 && graphs.slots != nullptr)
        for (int slot = std::max(graphs.lowestUsed, 0); slot <= graphs.highestUsed && slot < graphs.maximum; ++slot) {
            auto* graph = reinterpret_cast<GraphHandleData*>(graphs.slots[slot]);
            if (graph != nullptr && graph->image != nullptr) CreateImageTextureOnBackEnd(graph->image, nullptr);
        }
    EachLiveHandle(HANDLEKIND_SHADOWMAP, [](HandleRecordHeader* h) {
        G_D3D9_CreateShadowMap(reinterpret_cast<ShadowMapHandleData*>(h), 0);
    });
    // Without hardware vertex processing or 2.0 vertex shaders, no device buffers are made and the
    // handles keep just their own element data.
    if (D3D9Info.HardwareVertexProcessing != 0 || D3D9Info.VertexShader20 != 0) {
        EachLiveHandle(HANDLEKIND_VERTEX_BUFFER, [](HandleRecordHeader* h) {
            auto* buffer = reinterpret_cast<VertexBufferHandleData*>(h);
            // Types other than 0 and 1 get no buffer here.
            if (buffer->elementType != 0 && buffer->elementType != 1) return;
            IDirect3DVertexBuffer9* made = nullptr;
            // The product is formed in 64 bits: 268435456 elements of 32 bytes are 8589934592
            // bytes, which 32 bits would wrap to 0. Here such a size is refused.
            const int64_t bytes = int64_t(buffer->elementCount) * int64_t(buffer->elementSize);
            // A size the device's length cannot hold is a failed creation.
            if (bytes <= 0 || bytes > int64_t(UINT32_MAX) ||
                D3D9_CreateVertexBufferQueued(UINT(bytes), D3DUSAGE_WRITEONLY, buffer->elementType == 0 ? 0x2D2 : 0,
                                              D3DPOOL_DEFAULT, &made, 0) != 0) {
                LogWideText(u"頂点バッファの作成に失敗しました\n");
                return;
            }
            // The back-end block is plain bytes, so the pointer is copied in and out with memcpy.
            // The new buffer is empty and is refilled below from the elements kept in memory, if
            // there are any.
            std::memcpy(buffer->backEnd, &made, sizeof made);
            if (buffer->elements != nullptr)
                G_D3D9_UpdateVertexBuffer(buffer, 0, buffer->elements, buffer->elementCount);
        });
        EachLiveHandle(HANDLEKIND_INDEX_BUFFER, [](HandleRecordHeader* h) {
            auto* buffer = reinterpret_cast<VertexBufferHandleData*>(h);
            // Element type 1 makes a buffer of 32-bit indices, any other type one of 16-bit
            // indices.
            IDirect3DIndexBuffer9* made = nullptr;
            const int64_t bytes = int64_t(buffer->elementCount) * int64_t(buffer->elementSize);
            if (bytes <= 0 || bytes > int64_t(UINT32_MAX) ||
                D3D9_CreateIndexBufferQueued(UINT(bytes), D3DUSAGE_WRITEONLY,
                                             buffer->elementType == 1 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                             D3DPOOL_DEFAULT, &made, 0) != 0) {
                LogWideText(u"インデックスバッファの作成に失敗しました\n");
                return;
            }
            std::memcpy(buffer->backEnd, &made, sizeof made);
            if (buffer->elements != nullptr)
                G_D3D9_UpdateIndexBuffer(buffer, 0, buffer->elements, buffer->elementCount);
        });
    }
    EachLiveHandle(HANDLEKIND_SHADER, [](HandleRecordHeader* h) {
        auto* shader = reinterpret_cast<ShaderHandleData*>(h);
        // A shader is rebuilt from its stored code; without it the handle is left as it is.
        if (shader->code == nullptr) return;
        void* made = nullptr;
        if (shader->kind == 0)
            D3D9_CreateVertexShaderQueued(static_cast<const DWORD*>(shader->code),
                                          reinterpret_cast<IDirect3DVertexShader9**>(&made), 0);
        else if (shader->kind == 1)
            D3D9_CreatePixelShaderQueued(static_cast<const DWORD*>(shader->code),
                                         reinterpret_cast<IDirect3DPixelShader9**>(&made), 0);
        // The pointer starts as null, so a shader of a kind other than 0 or 1 ends with an empty
        // slot, which G_D3D9_ReleaseShader passes over.
        std::memcpy(shader->backEnd, &made, sizeof made);
    });
    return 0;
}

// ---- Device objects of shadow maps, buffers and shaders.
D3D9ShadowMapObjects* D3D9ShadowMapObjectsOf(ShadowMapHandleData* map) {
    static_assert(sizeof(D3D9ShadowMapObjects) <= sizeof map->backEnd, "the shadow map's back-end block holds them");
    return reinterpret_cast<D3D9ShadowMapObjects*>(map->backEnd);
}

// Makes a depth surface, a single-level render-target texture and that texture's surface, keeping
// a depth surface or texture already there. On failure nothing is released here; what was made
// stays in the map's block for G_D3D9_ReleaseShadowMap.
int G_D3D9_CreateShadowMap(ShadowMapHandleData* map, int queue) {
    D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(map);
    // The graphics core keeps no depth bit count of its shadow maps: every
    // one takes the 32-bit depth choice.
    D3D9ShadowMapFormatIndices(32, 0, &o->TextureFormatIndex, &o->DepthFormatIndex);
    const D3DFORMAT format = D3D9Info.TextureFormats[o->TextureFormatIndex];
    if (format == D3DFMT_UNKNOWN) {
        LogWideText(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    // A map whose size is not set up yet has nothing to create.
    if (map->width <= 0 || map->height <= 0) return -1;
    // The depth surface is made without multisampling to match the texture, since a Direct3D 9
    // texture cannot be multisampled.
    if (o->Depth == nullptr &&
        D3D9_CreateDepthStencilSurfaceQueued(UINT(map->width), UINT(map->height),
                                             D3D9Info.DepthFormats[o->DepthFormatIndex], D3DMULTISAMPLE_NONE, 0, FALSE,
                                             &o->Depth, queue) != S_OK) {
        o->Depth = nullptr;
        LogWideText(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
        return -1;
    }
    if (o->Texture != nullptr) return 0;
    if (D3D9_CreateTextureQueued(UINT(map->width), UINT(map->height), 1, D3DUSAGE_RENDERTARGET, format,
                                 D3DPOOL_DEFAULT, &o->Texture, queue) != S_OK) {
        o->Texture = nullptr;
        LogWideText(u"シャドウマップ用テクスチャの作成に失敗しました\n");
        return -1;
    }
    if (D3D9_GetSurfaceLevelQueued(o->Texture, 0, &o->Surface, queue) != S_OK) {
        o->Surface = nullptr;
        LogWideText(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
    }
    return 0;
}

int G_D3D9_ReleaseShadowMap(ShadowMapHandleData* map) {
    D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(map);
    ReleaseAndClear(o->Depth);
    ReleaseAndClear(o->Surface);
    ReleaseAndClear(o->Texture);
    return 0;
}

int G_D3D9_UpdateVertexBuffer(VertexBufferHandleData* buffer, int first, const void* source, int count) {
    IDirect3DVertexBuffer9* object = nullptr;
    std::memcpy(&object, buffer->backEnd, sizeof object);
    // A handle without a device object counts as success, as there is nothing to bring up to date.
    if (object == nullptr) return 0;
    // Elements outside the buffer are refused before the byte offsets are
    // formed: in 32 bits a far index would wrap onto the buffer's start.
    if (first < 0 || count < 0 || int64_t{first} + count > buffer->elementCount) return -1;
    const UINT size = UINT(buffer->elementSize);
    void* data = nullptr;
    // Just the changed part is locked: first 2 and count 3 with 28-byte elements lock 84 bytes
    // from offset 56.
    if (D3D9_LockBuffer(object, UINT(first) * size, UINT(count) * size, &data, 0) != S_OK) {
        LogWideText(u"頂点バッファのロックに失敗しました\n");
        return -1;
    }
    std::memcpy(data, source, size_t(count) * size);
    D3D9_UnlockBuffer(object);
    return 0;
}

// Only Release is called, so the object's exact interface does not matter. The null written back
// turns a later update or second release into a no-op.
int G_D3D9_ReleaseVertexBuffer(VertexBufferHandleData* buffer) {
    IUnknownLike* object = nullptr;
    std::memcpy(&object, buffer->backEnd, sizeof object);
    ReleaseAndClear(object);
    std::memcpy(buffer->backEnd, &object, sizeof object);
    return 0;
}

int G_D3D9_ReleaseShader(ShaderHandleData* shader) {
    IUnknownLike* object = nullptr;
    std::memcpy(&object, shader->backEnd, sizeof object);
    ReleaseAndClear(object);
    std::memcpy(shader->backEnd, &object, sizeof object);
    return 0;
}

// ---- Whole targets.
int G_D3D9_ClearDrawTarget(const RECT* rect) {
    if (D3D9.Device == nullptr) return 0;
    const DrawState& s = GraphicsDrawState;
    GraphHandleData* graph = s.target >= 0 ? GetGraphEntry(s.target) : nullptr;  // waits for a loading graph
    // Waiting drawing has to land in the target before the clear; sent later, it would appear on
    // top of the cleared picture.
    FlushAll(0);
    EndSceneIfOpen();
    IDirect3DSurface9* target = graph != nullptr ? FirstTileSurface(graph, s.surfaceIndex[0]) : ScreenSurface();
    const bool masked = IsMaskScreenEnabled() != 0 && MaskDrawSurfaceD3D9 != nullptr;
    // While the mask is on, drawing goes to the mask surface. The real target is bound for the
    // clear, and the mask surface is put back afterwards.
    if (masked && target != nullptr) G_D3D9_State_SetRenderTarget(target, 0);
    const int width = s.drawWidth > 0 ? s.drawWidth : GraphicsSystem.screenWidth;
    const int height = s.drawHeight > 0 ? s.drawHeight : GraphicsSystem.screenHeight;
    // Clear reaches no further than the viewport, so the viewport is opened to the whole draw size
    // first. A draw size of 0 stands for the screen's.
    const D3DVIEWPORT9 whole{0, 0, DWORD(width), DWORD(height), 0.0f, 1.0f};
    G_D3D9_State_Viewport(&whole);
    // Channels are cut to eight bits and packed as alpha, red, green, blue: 255, 16, 32, 48 gives
    // 0xFF102030.
    const DWORD colour = DWORD(s.backgroundAlpha & 0xFF) << 24 | DWORD(s.backgroundRed & 0xFF) << 16 |
                         DWORD(s.backgroundGreen & 0xFF) << 8 | DWORD(s.backgroundBlue & 0xFF);
    // With a count of 0 and no rectangle, Direct3D clears the whole viewport.
    const DWORD count = rect != nullptr ? 1 : 0;
    D3D9_Clear(count, rect, D3DCLEAR_TARGET, colour, 1.0f, 0);
    // Depth is cleared by a call of its own, because a depth clear without a depth surface fails
    // and would take the colour clear with it.
    if (D3D9.ScreenDepthSurface != nullptr) D3D9_Clear(count, rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (masked) G_D3D9_State_SetRenderTarget(MaskDrawSurfaceD3D9, 0);
    // The viewport returns to the clip rectangle, which the following draws expect.
    const RECT& area = s.clip;
    const D3DVIEWPORT9 drawArea{DWORD(area.left), DWORD(area.top), DWORD(area.right - area.left),
                                DWORD(area.bottom - area.top), 0.0f, 1.0f};
    G_D3D9_State_Viewport(&drawArea);
    return 0;
}

int G_D3D9_FillGraph(GraphHandleData* graph, int red, int green, int blue, int alpha, int queue) {
    if (D3D9.Device == nullptr) return -1;
    // The result 2 tells a graph that cannot be filled this way apart from -1, a missing device.
    if (graph == nullptr || graph->image == nullptr || graph->image->format.drawable == 0) return 2;
    FlushAll(queue);
    EndSceneIfOpen();
    const DWORD colour = DWORD(alpha & 0xFF) << 24 | DWORD(red & 0xFF) << 16 | DWORD(green & 0xFF) << 8 |
                         DWORD(blue & 0xFF);
    // Graphs of more than four pieces keep the rest after the entry.
    const GraphDrawPiece* pieces = &graph->pieces[0];
    for (int i = 0; i < graph->pieceCount; ++i) {
        const GraphDrawPiece& p = pieces[i];
        // Pieces without a tile or a surface are passed over, and the rest are still filled.
        if (p.tile == nullptr) continue;
        IDirect3DSurface9* surface = D3D9TileObjectsOf(p.tile)->Surfaces[0];
        if (surface == nullptr) continue;
        // The rectangle is the piece's place inside its tile: 64 x 64 at (32, 16) fills from (32,
        // 16) to (96, 80), so other graphs on the same texture keep their pixels.
        const RECT r{p.sourceX, p.sourceY, p.sourceX + p.width, p.sourceY + p.height};
        D3D9_ColorFillQueued(surface, &r, colour, queue);
    }
    return 0;
}

// A drawable destination is filled by a copy on the device. Any other destination cannot take a
// stretch from a render target, so the pixels are locked, read and transferred to its texture.
int G_D3D9_CopyRectToGraph(GraphHandleData* dest, GraphHandleData* source, int sourceHandle, int surface, int mip,
                           int, int, int x1, int y1, int x2, int y2, int destX, int destY) {
    FlushAll(0);
    EndSceneIfOpen();
    if (dest == nullptr || dest->image == nullptr) return -1;
    if (dest->image->format.drawable != 0) {
        IDirect3DSurface9* from = nullptr;
        if (source != nullptr) {
            if (source->image != nullptr && source->image->tileCount > 0) {
                D3D9TileObjects* o = D3D9TileObjectsOf(&source->image->tiles[0]);
                // The multisampled surface holds the current picture of such a source; its texture
                // may be older, as it is brought up to date when the target is left.
                from = o->Multisample != nullptr ? o->Multisample : FirstTileSurface(source, surface);
            }
        } else {
            from = ScreenSurface();
        }
        IDirect3DSurface9* to = FirstTileSurface(dest, 0);
        // If either surface is missing nothing is copied, and the result is still 0.
        if (from != nullptr && to != nullptr) {
            const RECT a{x1, y1, x2, y2};
            // The destination's far corner worked out wide and held: a
            // rectangle past the range's end lies off the graph, it does not
            // wrap onto it.
            const RECT b = HeldRect(destX, destY, int64_t{destX} + x2 - x1, int64_t{destY} + y2 - y1);
            D3D9_StretchRect(from, &a, to, &b, D3DTEXF_NONE);
        }
        return 0;
    }
    BASEIMAGE image{};
    const RECT r{x1, y1, x2, y2};
    if (LockDrawTargetPixels(&r, &image, sourceHandle, surface, mip, 0, 1) != 0) return -1;
    const RECT whole = HeldRect(0, 0, int64_t{x2} - x1, int64_t{y2} - y1);
    BASEIMAGE noAlpha{};
    TransferImageToTextureOnBackEnd(&whole, destX, destY, dest->header.handle, &image, &noAlpha, 0, 0, 0, nullptr);
    // The image's pixels point into the locked memory, so the unlock has to come after the
    // transfer.
    UnlockDrawTargetPixels();
    return 0;
}

namespace {
// The one open lock of the draw target: a directly locked surface, or a
// pool surface with its pool index.
IDirect3DSurface9* LockedSurface = nullptr;
// Stays at -1 while nothing is locked and during a direct lock, so the unlock returns a pool
// surface only if one was borrowed.
int LockedPoolIndex = -1;
}  // namespace

int G_D3D9_LockBackBuffer(const RECT* asked, BASEIMAGE* out, int, GraphHandleData* graph, int surface, int, int,
                          int readOnly) {
    // The target is read as drawn: the batch out and the scene closed.
    FlushAll(0);
    EndSceneIfOpen();
    IDirect3DSurface9* source = nullptr;
    D3DFORMAT format;
    bool direct = false;
    if (graph != nullptr) {
        if (graph->image == nullptr || graph->image->tileCount <= 0) return -1;
        D3D9TileObjects* o = D3D9TileObjectsOf(&graph->image->tiles[0]);
        // A multisampled surface cannot be read back as it is; the stretch further down turns it
        // into single samples.
        source = o->Multisample != nullptr ? o->Multisample : FirstTileSurface(graph, surface);
        format = TextureFormatOf(graph->image);
    } else {
        source = ScreenSurface();
        format = D3D9Info.ScreenFormat;
        // Only the screen can be locked directly; graphs always go through the copy.
        direct = D3D9Info.UseBackBufferLock != 0;
    }
    const ColorFormatRecord* record = G_D3D9_GetColorDataOfFormat(format);
    if (source == nullptr || record == nullptr || asked == nullptr) return -1;
    // The rectangle is cut to the surface: outside it there is nothing to
    // lock or copy, and an empty rest is refused.
    D3DSURFACE_DESC desc{};
    source->GetDesc(&desc);
    // A graph's rectangle lies at the graph's place in its texture (a
    // sub-image starts inside its parent's).
    LONG dx = 0, dy = 0;
    // For a sub-image that starts 64 pixels into its tile, an asked left edge of 10 becomes 74 on
    // the surface.
    if (graph != nullptr) {
        dx = graph->imageX - graph->image->tiles[0].x;
        dy = graph->imageY - graph->image->tiles[0].y;
    }
    // Worked out wide: a rectangle near the int range's ends moved by the
    // graph's place stays where it is instead of wrapping onto the surface.
    const RECT clipped{LONG(std::max<int64_t>(int64_t{asked->left} + dx, 0)),
                       LONG(std::max<int64_t>(int64_t{asked->top} + dy, 0)),
                       LONG(std::min<int64_t>(int64_t{asked->right} + dx, desc.Width)),
                       LONG(std::min<int64_t>(int64_t{asked->bottom} + dy, desc.Height))};
    if (clipped.right <= clipped.left || clipped.bottom <= clipped.top) return -1;
    const RECT* rect = &clipped;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    const DWORD flags = readOnly != 0 ? D3DLOCK_READONLY : 0;
    D3DLOCKED_RECT locked{};
    // If the direct lock fails, the copy route below is still tried.
    if (direct && D3D9_LockSurfaceRect(source, &locked, rect, flags) == S_OK) {
        LockedSurface = source;
        LockedPoolIndex = -1;
    } else {
        int index;
        // A negative index means no surface could be lent just now. The loop waits a millisecond
        // and asks again, since another user may return one; it gives up if the pool can never
        // lend this size or the message pump reports a nonzero value.
        while ((index = G_D3D9_GetPoolSurface(w, h, format, 0)) < 0) {
            if (index == D3D9PoolNeverLent || PumpMessages() != 0) {
                LogWideText(u"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
                return -1;
            }
            SleepThread(1);
        }
        IDirect3DSurface9* pooled = D3D9PoolSurfaces.Entries[index].Object;
        // A pooled surface may be larger than the rectangle; the read-back
        // needs a render target of the pooled surface's own size.
        D3DSURFACE_DESC pooledDesc{};
        pooled->GetDesc(&pooledDesc);
        IDirect3DSurface9* target = nullptr;
        if (D3D9_CreateRenderTarget(pooledDesc.Width, pooledDesc.Height, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                    &target) != S_OK) {
            LogWideText(u"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            G_D3D9_ReturnPoolSurface(index, 0);
            return -1;
        }
        // The picture is placed in the top left corner, and the lock below covers just that part
        // of a pooled surface that may be larger.
        const RECT all{0, 0, w, h};
        if (D3D9_StretchRect(source, rect, target, &all, D3DTEXF_NONE) != S_OK ||
            D3D9_GetRenderTargetData(target, pooled) != S_OK) {
            // Each way out on failure gives back the pool surface, which would otherwise stay
            // lent, and the temporary target if it still exists.
            ReleaseAndClear(target);
            G_D3D9_ReturnPoolSurface(index, 0);
            return -1;
        }
        // The pixels are in the pooled surface by now, so the temporary target is no longer
        // needed.
        ReleaseAndClear(target);
        if (D3D9_LockSurfaceRect(pooled, &locked, &all, flags) != S_OK) {
            G_D3D9_ReturnPoolSurface(index, 0);
            return -1;
        }
        // Recorded for G_D3D9_UnlockBackBuffer, which takes no arguments and finds the lock
        // through these two values.
        LockedSurface = pooled;
        LockedPoolIndex = index;
    }
    out->Format = *record;
    out->Width = w;
    out->Height = h;
    // Pitch and pixels refer to the locked surface itself and hold only until the unlock. The
    // pitch is the driver's and may exceed the width times the pixel size.
    out->Pitch = locked.Pitch;
    out->Pixels = locked.pBits;
    out->MipCount = 0;
    out->ImageCount = 0;
    return 0;
}

int G_D3D9_UnlockBackBuffer() {
    // The surface is unlocked before it goes back to the pool, so the next borrower can lock it.
    // With both values reset, another call does nothing.
    if (LockedSurface != nullptr) D3D9_UnlockSurfaceRect(LockedSurface);
    if (LockedPoolIndex >= 0) G_D3D9_ReturnPoolSurface(LockedPoolIndex, 0);
    LockedSurface = nullptr;
    LockedPoolIndex = -1;
    return 0;
}

uint32_t G_D3D9_GetPixel(int x, int y) {
    FlushAll(0);
    EndSceneIfOpen();
    BASEIMAGE image{};
    // The pixel's rectangle held in the range: at its end it is empty, and
    // nothing is read there.
    const RECT r = HeldRect(x, y, int64_t{x} + 1, int64_t{y} + 1);
    // A failed lock gives 0xFFFFFFFF, the same value as a white pixel.
    if (LockDrawTargetPixels(&r, &image, -1, -1, -1, 0, 1) != 0) return uint32_t(-1);
    const ColorFormatRecord& f = image.Format;
    int channels[3] = {0, 0, 0};
    const uint8_t* pixel = static_cast<const uint8_t*>(image.Pixels);
    // Values are held between 0 and 1 and the fraction is cut off, so 0.5 gives 127.
    auto toByte = [](float v) { return v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f); };
    if (f.IsFloat != 0) {
        for (int c = 0; c < 3; ++c) {
            // A channel that a 16-bit or 32-bit float format does not have counts as full: a
            // one-channel pixel of 0.5 gives red 127 and green and blue 255. Other channel sizes
            // give 0.
            float v = 1.0f;
            if (c < f.ChannelCount) {
                if (f.ChannelBits == 16) {
                    uint16_t h;
                    std::memcpy(&h, pixel + 2 * c, 2);
                    v = HalfToFloat(h);
                } else if (f.ChannelBits == 32) {
                    std::memcpy(&v, pixel + 4 * c, 4);
                } else {
                    v = 0.0f;
                }
            } else if (f.ChannelBits != 16 && f.ChannelBits != 32) {
                v = 0.0f;
            }
            channels[c] = toByte(v);
        }
    } else if (f.BytesPerPixel == 2 || f.BytesPerPixel == 4) {
        // Starts at zero because a two-byte pixel fills just the low half.
        uint32_t value = 0;
        std::memcpy(&value, pixel, f.BytesPerPixel);
        const uint32_t masks[3] = {f.RedMask, f.GreenMask, f.BlueMask};
        const uint8_t shifts[3] = {f.RedShift, f.GreenShift, f.BlueShift};
        const uint8_t bits[3] = {f.RedBits, f.GreenBits, f.BlueBits};
        for (int c = 0; c < 3; ++c) {
            // A channel without bits stays 0, unlike the missing channels of float formats.
            if (bits[c] == 0) continue;
            // The channel is divided by its own largest value, so each bit width covers the full
            // range. Six bits holding 32 give 32 / 63, which becomes 129.
            const uint32_t raw = (value & masks[c]) >> shifts[c];
            const uint32_t top = (1u << bits[c]) - 1;
            channels[c] = toByte(float(raw) / float(top));
        }
    }
    UnlockDrawTargetPixels();
    return 0xFF000000u | uint32_t(channels[0]) << 16 | uint32_t(channels[1]) << 8 | uint32_t(channels[2]);
}

int G_D3D9_UpdateIndexBuffer(VertexBufferHandleData* buffer, int first, const void* source, int count) {
    IDirect3DIndexBuffer9* object = nullptr;
    std::memcpy(&object, buffer->backEnd, sizeof object);
    // First 6 and count 3 with 2-byte indices lock 6 bytes from offset 12.
    if (object == nullptr) return 0;
    // Elements outside the buffer are refused before the byte offsets are
    // formed: in 32 bits a far index would wrap onto the buffer's start.
    if (first < 0 || count < 0 || int64_t{first} + count > buffer->elementCount) return -1;
    const UINT size = UINT(buffer->elementSize);
    void* data = nullptr;
    if (D3D9_LockBuffer(object, UINT(first) * size, UINT(count) * size, &data, 0) != S_OK) {
        LogWideText(u"インデックスバッファのロックに失敗しました\n");
        return -1;
    }
    std::memcpy(data, source, size_t(count) * size);
    D3D9_UnlockBuffer(object);
    return 0;
}

}  // namespace VoDov
