// Image transfer into the textures of a graph: drawable images through
// system-memory surfaces and UpdateSurface, managed textures locked
// directly, default-pool textures through the pooled work surfaces and
// textures; mip-mapped textures get the image's own levels or levels built
// by halving.
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace VoDov {

using namespace Platform;

namespace {

bool IsBlockFormat(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}
// The block format matching an image type 1-5, else unknown.
D3DFORMAT BlockFormatOfType(int type) {
    static const D3DFORMAT blocks[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    return type >= 1 && type <= 5 ? blocks[type - 1] : D3DFMT_UNKNOWN;
}
size_t BlockBytes(D3DFORMAT f) { return f == D3DFMT_DXT1 ? 8 : 16; }
// Worked out wide: a texture size given near the int range's end has its
// byte count all the same (the level is never that large).
size_t BlockLevelBytes(D3DFORMAT f, int width, int height) {
    return size_t((int64_t{width} + 3) / 4) * size_t((int64_t{height} + 3) / 4) * BlockBytes(f);
}
int Half(int size, int level) { return std::max(1, size >> level); }

// Borrows from a pool through `get`. While every entry of the key is lent
// out the wait goes on until one comes back; it gives up only when the
// program is ending, or when no wait can bring an entry (D3D9PoolNeverLent:
// a key the entries cannot hold, or a loader's request that cannot reach the
// main thread). On the main thread the wait pumps messages, so that what
// holds the entry can go on; a loader thread only sleeps: the pump's upkeep
// (sounds, input, the window) is the main thread's, which also serves the
// loader's requests, and run beside it on a second thread it would race.
template <class Get>
int WaitForPoolEntry(Get get) {
    for (;;) {
        const int index = get();
        if (index >= 0) return index;
        if (index == D3D9PoolNeverLent) return -1;
        if (IsMainThread() != 0) PumpMessages();
        if (IsLibraryEndRequested() != 0) return -1;
        SleepThread(1);
    }
}

int WaitPoolSurface(int width, int height, D3DFORMAT format, int queue) {
    return WaitForPoolEntry([&] { return G_D3D9_GetPoolSurface(width, height, format, queue); });
}

// One level (and face) of a tile texture, locked directly or through a
// pooled surface of the level's size.
class LevelAccess {
public:
    LevelAccess(IDirect3DBaseTexture9* texture, bool cube, int face, UINT level, D3DFORMAT format, int queue)
        : texture_(texture), cube_(cube), face_(face), level_(level), format_(format), queue_(queue) {}
    ~LevelAccess() { Finish(); }

    // 0, -1 for a failed lock, -2 when no pooled surface can be had.
    int Lock(const RECT& rect, int levelWidth, int levelHeight, bool throughSurface, D3DLOCKED_RECT* locked) {
        rect_ = rect;
        if (throughSurface) {
            pool_ = WaitPoolSurface(levelWidth, levelHeight, format_, queue_);
            if (pool_ < 0) return -2;
            if (D3D9_LockSurfaceRectQueued(D3D9PoolSurfaces.Entries[pool_].Object, locked, &rect, D3DLOCK_DISCARD,
                                           queue_) != S_OK)
                return -1;
        } else if (cube_) {
            if (D3D9_LockCubeRectQueued(static_cast<IDirect3DCubeTexture9*>(texture_), D3DCUBEMAP_FACES(face_), level_,
                                        locked, &rect, 0, queue_) != S_OK)
                return -1;
        } else if (D3D9_LockTextureRectQueued(static_cast<IDirect3DTexture9*>(texture_), level_, locked, &rect, 0,
                                              queue_) != S_OK) {
            return -1;
        }
        locked_ = true;
        return 0;
    }
    // Unlocks; through a pooled surface the rectangle goes into the level.
    void Finish() {
        if (locked_) {
            locked_ = false;
            if (pool_ >= 0) {
                IDirect3DSurface9* pooled = D3D9PoolSurfaces.Entries[pool_].Object;
                D3D9_UnlockSurfaceRectQueued(pooled, queue_);
                IDirect3DSurface9* level = nullptr;
                const HRESULT got =
                    cube_ ? D3D9_GetCubeMapSurfaceQueued(static_cast<IDirect3DCubeTexture9*>(texture_),
                                                         D3DCUBEMAP_FACES(face_), level_, &level, queue_)
                          : D3D9_GetSurfaceLevelQueued(static_cast<IDirect3DTexture9*>(texture_), level_, &level,
                                                       queue_);
                if (got == S_OK && level != nullptr) {
                    const POINT at{rect_.left, rect_.top};
                    D3D9_UpdateSurfaceQueued(pooled, &rect_, level, &at, queue_);
                    D3D9_ReleaseQueued(level, queue_);
                }
            } else if (cube_) {
                D3D9_UnlockCubeRectQueued(static_cast<IDirect3DCubeTexture9*>(texture_), D3DCUBEMAP_FACES(face_),
                                          level_, queue_);
            } else {
                D3D9_UnlockTextureRectQueued(static_cast<IDirect3DTexture9*>(texture_), level_, queue_);
            }
        }
        if (pool_ >= 0) G_D3D9_ReturnPoolSurface(pool_, queue_);
        pool_ = -1;
    }

private:
    IDirect3DBaseTexture9* texture_;
    bool cube_;
    int face_;
    UINT level_;
    D3DFORMAT format_;
    int queue_;
    RECT rect_{};
    int pool_ = -1;
    bool locked_ = false;
};

const uint8_t* FacePixels(const BASEIMAGE* image, int face) {
    if (image == nullptr || image->Pixels == nullptr) return nullptr;
    return static_cast<const uint8_t*>(image->Pixels) + size_t(face) * size_t(image->Pitch) * size_t(image->Height);
}

// Converts the face's source rectangle of the image (and of the alpha image)
// to (0, 0) of the locked memory.
int Convert(void* to, int pitch, const ColorFormatRecord* format, const TransferSource& s, int face, const RECT& source) {
    const BASEIMAGE* alpha = s.Alpha != nullptr && s.Alpha->Pixels != nullptr ? s.Alpha : nullptr;
    const bool key = s.ColourKey != 0 && format->AlphaBits != 0 && alpha == nullptr;
    return ConvertPixelsBetweenFormats(to, pitch, format, FacePixels(s.Image, face), s.Image->Pitch, &s.Image->Format,
                                       alpha != nullptr ? FacePixels(alpha, face) : nullptr,
                                       alpha != nullptr ? alpha->Pitch : 0, alpha != nullptr ? &alpha->Format : nullptr,
                                       0, 0, &source, 0, key ? 1 : 0, s.TransparentColour, 0, 0, s.Option, 0, 0);
}

// What a level transfer can take: for a texture whose pixels are
// converted, the texture format's own record (its byte count and layout are
// those of the locked memory; a block texture takes blocks, not the
// record); a source rectangle inside the image, a destination inside the
// texture size given, and the two of one size. Anything else would read
// past the image or write past the locked level; the library's own
// transfers always fit.
bool LevelTransferFits(const TransferSource& s, const RECT& source, const RECT& destination, int textureWidth,
                       int textureHeight, const ColorFormatRecord* format) {
    const ColorFormatRecord* own = G_D3D9_GetColorDataOfFormat(s.TextureFormat);
    if (!IsBlockFormat(s.TextureFormat) &&
        (format == nullptr || own == nullptr || std::memcmp(format, own, sizeof *own) != 0))
        return false;
    const int type = s.Image->Format.Type;
    const bool block = type >= 1 && type <= 7;
    const int64_t width = block ? (int64_t{s.Image->Width} + 3) / 4 * 4 : s.Image->Width;
    const int64_t height = block ? (int64_t{s.Image->Height} + 3) / 4 * 4 : s.Image->Height;
    auto inside = [](const RECT& r, int64_t w, int64_t h) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= w && r.bottom <= h;
    };
    return inside(source, width, height) && inside(destination, textureWidth, textureHeight) &&
           source.right - source.left == destination.right - destination.left &&
           source.bottom - source.top == destination.bottom - destination.top;
}

}  // namespace

int G_D3D9_TransferTextureLevel(const TransferSource& s, const RECT& source, const RECT& destination,
                                int throughSurface, IDirect3DBaseTexture9* texture, int textureWidth,
                                int textureHeight, int usedWidth, int usedHeight, const ColorFormatRecord* format,
                                int queue) {
    if (!LevelTransferFits(s, source, destination, textureWidth, textureHeight, format)) return -1;
    RECT lock = destination;
    const bool extraColumn = usedWidth < textureWidth && lock.right == usedWidth;
    const bool extraRow = usedHeight < textureHeight && lock.bottom == usedHeight;
    if (extraColumn) ++lock.right;
    if (extraRow) ++lock.bottom;
    const D3DFORMAT textureFormat = s.TextureFormat;
    const bool whole = destination.left == 0 && destination.top == 0 && destination.right == textureWidth &&
                       destination.bottom == textureHeight;
    const int type = s.Image->Format.Type;
    const bool direct = whole && BlockFormatOfType(type) != D3DFMT_UNKNOWN && BlockFormatOfType(type) == textureFormat;
    const int faces = s.Cube ? 6 : 1;
    const size_t faceBytes = BlockLevelBytes(textureFormat, textureWidth, textureHeight);
    if (direct && faceBytes * size_t(faces) > s.ImageBytes) return -1;  // the image holds less than the level
    for (int face = 0; face < faces; ++face) {
        LevelAccess access(texture, s.Cube, face, 0, textureFormat, queue);
        D3DLOCKED_RECT locked{};
        const int r = access.Lock(lock, textureWidth, textureHeight, throughSurface != 0, &locked);
        if (r == -2) return -1;
        if (r != 0) {
            LogWideText(u"テクスチャのロックに失敗しました\n");
            return -1;
        }
        if (direct) {
            std::memcpy(locked.pBits, static_cast<const uint8_t*>(s.Image->Pixels) + size_t(face) * faceBytes,
                        faceBytes);
        } else if (IsBlockFormat(textureFormat)) {
            LogWideText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        } else {
            Convert(locked.pBits, locked.Pitch, format, s, face, source);
            // The extra edge repeats the last row, column and corner pixel, so
            // that filtering at the used edge samples no stale texels.
            const size_t bpp = format->BytesPerPixel;
            const int w = source.right - source.left, h = source.bottom - source.top;
            auto* base = static_cast<uint8_t*>(locked.pBits);
            if (extraRow) std::memcpy(base + size_t(h) * locked.Pitch, base + size_t(h - 1) * locked.Pitch, size_t(w) * bpp);
            if (extraColumn)
                for (int y = 0; y < h; ++y) {
                    uint8_t* row = base + size_t(y) * locked.Pitch;
                    std::memcpy(row + size_t(w) * bpp, row + size_t(w - 1) * bpp, bpp);
                }
            if (extraRow && extraColumn)
                std::memcpy(base + size_t(h) * locked.Pitch + size_t(w) * bpp,
                            base + size_t(h - 1) * locked.Pitch + size_t(w - 1) * bpp, bpp);
        }
        access.Finish();
    }
    return 0;
}

int G_D3D9_TransferMipmaps(const TransferSource& s, const RECT& source, const RECT& destination, int throughSurface,
                           IDirect3DBaseTexture9* texture, int textureWidth, int textureHeight,
                           const ColorFormatRecord* format, int queue) {
    if (!LevelTransferFits(s, source, destination, textureWidth, textureHeight, format)) return -1;
    const D3DFORMAT textureFormat = s.TextureFormat;
    const int levels = int(texture->GetLevelCount());
    const int faces = s.Cube ? 6 : 1;
    const bool whole = destination.left == 0 && destination.top == 0 && destination.right == textureWidth &&
                       destination.bottom == textureHeight;
    const int imageMips = std::max(s.Image->MipCount, 1);
    const int type = s.Image->Format.Type;
    const char16_t* lockFailed =
        s.Cube ? u"キューブマップミップマップテクスチャのロックに失敗しました\n" : u"ミップマップテクスチャのロックに失敗しました\n";

    // Copies the image's levels unchanged, face by face and level by level.
    auto copyLevels = [&](auto levelBytes) {
        size_t need = 0;
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < levels; ++l) need += levelBytes(Half(textureWidth, l), Half(textureHeight, l));
        if (need > s.ImageBytes) return 1;  // the image holds less than the levels: not copied
        const uint8_t* from = static_cast<const uint8_t*>(s.Image->Pixels);
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < levels; ++l) {
                const int w = Half(textureWidth, l), h = Half(textureHeight, l);
                LevelAccess access(texture, s.Cube, f, UINT(l), textureFormat, queue);
                D3DLOCKED_RECT locked{};
                const RECT all{0, 0, w, h};
                if (access.Lock(all, w, h, throughSurface != 0, &locked) != 0) {
                    LogWideText(lockFailed);
                    return -1;
                }
                const size_t bytes = levelBytes(w, h);
                std::memcpy(locked.pBits, from, bytes);
                from += bytes;
                access.Finish();
            }
        return 0;
    };

    const D3DFORMAT block = BlockFormatOfType(type);
    if (whole && imageMips >= levels && block != D3DFMT_UNKNOWN && block == textureFormat) {
        const int r = copyLevels([&](int w, int h) { return BlockLevelBytes(textureFormat, w, h); });
        return r == 1 ? -1 : r;
    }
    if (IsBlockFormat(textureFormat)) {
        LogWideText(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    // The image's own levels are read without conversion: only an image in
    // the texture's own pixel format, holding every level, is copied so.
    if (imageMips >= levels && type == 0 && s.Image->Format.BytesPerPixel == format->BytesPerPixel &&
        std::memcmp(&s.Image->Format, format, offsetof(ColorFormatRecord, HighestPaletteIndex)) == 0) {
        const int r = copyLevels([&](int w, int h) { return size_t(w) * size_t(h) * format->BytesPerPixel; });
        if (r != 1) return r;
    }
    if (type != 0) return -1;  // block data that cannot go in unchanged

    const int pw = 1 << [](int v) { int k = 0; while ((1 << k) < v && k < 30) ++k; return k; }(destination.right - destination.left);
    const int ph = 1 << [](int v) { int k = 0; while ((1 << k) < v && k < 30) ++k; return k; }(destination.bottom - destination.top);
    const size_t bpp = format->BytesPerPixel;
    const size_t half = size_t(pw) * size_t(ph) * bpp;
    auto* work = static_cast<uint8_t*>(ALLOC_TAGGED(half * 2));
    if (work == nullptr) {
        LogWideText(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    std::memset(work, 0, half * 2);
    uint8_t* buffers[2] = {work, work + half};
    const int pitch = int(size_t(pw) * bpp);
    int result = 0;
    for (int f = 0; f < faces && result == 0; ++f) {
        int ww = pw, wh = ph;
        for (int k = 0; k < levels; ++k) {
            uint8_t* level = buffers[k & 1];
            if (k == 0) {
                Convert(level, pitch, format, s, f, source);
            } else {
                const int sw = ww, sh = wh;
                ww = std::max(1, ww / 2), wh = std::max(1, wh / 2);
                DownscaleImageByHalf(format, level, pitch, buffers[(k - 1) & 1], pitch, 0, 0, 0, 0, sw, sh);
            }
            const int lw = Half(textureWidth, k), lh = Half(textureHeight, k);
            RECT r{destination.left >> k, destination.top >> k, destination.right >> k, destination.bottom >> k};
            if (r.right == r.left) r.right = r.left + 1;
            if (r.bottom == r.top) r.bottom = r.top + 1;
            r.right = std::min<LONG>(r.right, lw), r.bottom = std::min<LONG>(r.bottom, lh);
            LevelAccess access(texture, s.Cube, f, UINT(k), textureFormat, queue);
            D3DLOCKED_RECT locked{};
            const int got = access.Lock(r, lw, lh, throughSurface != 0, &locked);
            if (got == -2) {
                LogWideText(u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
                result = -1;
                break;
            }
            if (got != 0) {
                LogWideText(lockFailed);
                result = -1;
                break;
            }
            // A working level larger than its rectangle is copied clipped to
            // the level.
            const RECT copy{0, 0, std::min<LONG>(ww, r.right - r.left), std::min<LONG>(wh, r.bottom - r.top)};
            ConvertPixelsBetweenFormats(locked.pBits, locked.Pitch, format, level, pitch, format, nullptr, 0, nullptr, 0,
                                        0, &copy, 0, 0, 0, 0, 0, 0, 0, 0);
            access.Finish();
        }
    }
    FREE_TAGGED(work);
    return result;
}

int G_D3D9_TransferImageToTexture(const RECT* sourceRect, int destX, int destY, int graph, const BASEIMAGE* image,
                                  const BASEIMAGE* alpha, int option, int colourKey, int mode, int queue) {
    if (D3D9.Device == nullptr) return -1;
    FlushPendingVertices(queue);
    FlushPendingModelData();
    // Only the image's own pixels (of a face) can be read; a caller of the
    // back end gets the graphics core's cut too.
    RECT cut;
    if (!CutTransferSourceToImage(image, sourceRect, &destX, &destY, &cut)) return 0;
    sourceRect = &cut;
    // A caller's rectangle may span more than the int range; the tiles clip it.
    const int sw = HeldInt(int64_t{sourceRect->right} - sourceRect->left);
    const int sh = HeldInt(int64_t{sourceRect->bottom} - sourceRect->top);
    if (sw <= 0 || sh <= 0) return 0;
    static int loaderMark;
    GraphHandleData* entry = GetGraphEntry(graph, queue != 0 ? &loaderMark : nullptr);
    if (entry == nullptr || entry->image == nullptr) return -1;
    GraphImageData* data = entry->image;
    const int faces = image->ImageCount == 0 ? 1 : image->ImageCount;
    const int index = data->formatIndex;
    const D3DFORMAT textureFormat = index >= 0 && index < 51 ? D3D9Info.TextureFormats[index] : D3DFMT_UNKNOWN;
    // Block-compressed textures have no pixel record: only blocks go into them.
    const ColorFormatRecord* format = G_D3D9_GetColorDataOfFormat(textureFormat);
    if (format == nullptr && !IsBlockFormat(textureFormat)) return -1;
    const bool block = image->Format.Type >= 1 && image->Format.Type <= 5;
    const POINT origin{sourceRect->left, sourceRect->top};

    TransferSource s{};
    s.Image = image;
    s.Alpha = alpha;
    s.ColourKey = colourKey;
    s.Option = option;
    s.TransparentColour = data->transparentColour;
    s.TextureFormat = textureFormat;
    s.Cube = data->format.cubeMap != 0;
    // What the image holds: every face, with every level it claims.
    for (int l = 0; l < std::max(image->MipCount, 1); ++l) {
        const int w = Half(image->Width, l), h = Half(image->Height, l);
        s.ImageBytes += (block ? BlockLevelBytes(BlockFormatOfType(image->Format.Type), w, h)
                               : size_t(l == 0 ? image->Pitch : w * image->Format.BytesPerPixel) * size_t(h)) *
                        size_t(faces);
    }

    // Tiles in turn: each image tile in mode 1, each piece of the graph else.
    // Graphs of more than four pieces keep the rest after the entry.
    GraphDrawPiece* pieces = &entry->pieces[0];
    auto eachTile = [&](auto visit) {
        const int count = mode == 1 ? data->tileCount : entry->pieceCount;
        for (int i = 0; i < count; ++i) {
            RECT texture{}, source{};
            GraphTextureTile* tile;
            if (mode == 1) {
                tile = &data->tiles[i];
                if (CalcTextureTransferRect(tile, &origin, sw, sh, destX, destY, &texture, &source, block) != 0) continue;
            } else {
                tile = pieces[i].tile;
                if (tile == nullptr ||
                    CalcTileTransferRect(&pieces[i], &origin, sw, sh, destX, destY, &texture, &source, block) != 0)
                    continue;
            }
            if (visit(tile, texture, source) != 0) return -1;
        }
        return 0;
    };

    if (data->format.drawable != 0) {
        if (format == nullptr) return -1;
        std::vector<IDirect3DSurface9*> surfaces;
        int result = 0;
        IDirect3DTexture9* fallback = nullptr;
        for (int f = 0; f < faces; ++f) {
            IDirect3DSurface9* surface = nullptr;
            if (D3D9_CreateOffscreenPlainSurfaceQueued(UINT(sw), UINT(sh), textureFormat, D3DPOOL_SYSTEMMEM, &surface,
                                                       queue) != S_OK ||
                surface == nullptr)
                break;
            surfaces.push_back(surface);
            D3DLOCKED_RECT locked{};
            if (D3D9_LockSurfaceRectQueued(surface, &locked, nullptr, D3DLOCK_DISCARD, queue) == S_OK) {
                Convert(locked.pBits, locked.Pitch, format, s, f, *sourceRect);
                D3D9_UnlockSurfaceRectQueued(surface, queue);
            }
        }
        if (int(surfaces.size()) != faces) {
            GraphTextureTile* first = mode == 1 ? (data->tileCount > 0 ? &data->tiles[0] : nullptr)
                                                : (entry->pieceCount > 0 ? entry->pieces[0].tile : nullptr);
            if (faces == 1 && data->tileCount <= 1 && first != nullptr &&
                D3D9_CreateTextureQueued(UINT(first->textureWidth), UINT(first->textureHeight), 1, 0, textureFormat,
                                         D3DPOOL_SYSTEMMEM, &fallback, queue) == S_OK) {
                D3DLOCKED_RECT locked{};
                if (D3D9_LockTextureRectQueued(fallback, 0, &locked, nullptr, D3DLOCK_DISCARD, queue) == S_OK) {
                    Convert(locked.pBits, locked.Pitch, format, s, 0, *sourceRect);
                    D3D9_UnlockTextureRectQueued(fallback, 0, queue);
                }
                D3D9_UpdateTextureQueued(fallback, D3D9TileObjectsOf(first)->Texture, queue);
            } else {
                LogWideText(u"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
                result = -1;
            }
        } else {
            // The surfaces hold the source rectangle from their origin: the
            // clipped source is taken relative to it.
            result = eachTile([&](GraphTextureTile* tile, const RECT& texture, const RECT& source) {
                D3D9TileObjects* o = D3D9TileObjectsOf(tile);
                const RECT from{source.left - origin.x, source.top - origin.y, source.right - origin.x,
                                source.bottom - origin.y};
                const POINT at{texture.left, texture.top};
                for (int f = 0; f < faces; ++f) {
                    const HRESULT r = D3D9_UpdateSurfaceQueued(surfaces[size_t(f)], &from, o->Surfaces[f], &at, queue);
                    if (mode != 1 && r != S_OK) {
                        LogWideText(u"描画可能テクスチャへの画像の転送に失敗しました\n");
                        return -1;
                    }
                }
                if (mode == 1 && o->Multisample != nullptr)
                    D3D9_UpdateSurfaceQueued(surfaces[0], &from, o->Multisample, &at, queue);
                return 0;
            });
        }
        for (IDirect3DSurface9* surface : surfaces) D3D9_ReleaseQueued(surface, queue);
        if (fallback != nullptr) D3D9_ReleaseQueued(fallback, queue);
        return result;
    }

    const bool managed = data->format.managed != 0;
    return eachTile([&](GraphTextureTile* tile, const RECT& texture, const RECT& source) {
        D3D9TileObjects* o = D3D9TileObjectsOf(tile);
        const bool whole = texture.left == 0 && texture.top == 0 && texture.right == tile->textureWidth &&
                           texture.bottom == tile->textureHeight;
        IDirect3DBaseTexture9* target = o->Texture;
        int pool = -1;
        bool throughSurface = false;
        if (whole && !managed) {
            pool = WaitForPoolEntry([&] { return G_D3D9_GetPoolTextureForTile(data, tile, queue); });
            if (pool < 0) return -1;
            target = D3D9PoolTextures.Entries[pool].Object;
        } else if (!whole && !managed) {
            throughSurface = true;
        }
        const int r = data->mipCount < 2
                          ? G_D3D9_TransferTextureLevel(s, source, texture, throughSurface, target, tile->textureWidth,
                                                        tile->textureHeight, tile->usedWidth, tile->usedHeight, format,
                                                        queue)
                          : G_D3D9_TransferMipmaps(s, source, texture, throughSurface, target, tile->textureWidth,
                                                   tile->textureHeight, format, queue);
        if (pool >= 0) {
            if (r >= 0) D3D9_UpdateTextureQueued(target, o->Texture, queue);
            G_D3D9_ReturnPoolTexture(pool, queue);
        }
        return r < 0 ? -1 : 0;
    });
}

}  // namespace VoDov
