/*
 * Keeps system-memory surfaces and textures for reuse, lending each out by its index. A get looks
 * for a free entry with the same key and otherwise creates one. A return only marks the entry free
 * and stamps the time, so the object outlives the loan until a trim, an eviction or a release
 * drops it. No lock guards the two pools: a call with a nonzero `queue` packs its arguments into a
 * request, and the main thread runs the same function again with `queue` 0. In both pools `Count`
 * must equal the number of entries with `Used` set, because the scans stop early by it.
 */
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <cstring>

namespace VoDov {

using namespace Platform;

// Static storage starts zeroed, with `Count` 0 and no entry `Used`, so both pools are valid and
// empty without a set-up call.
D3D9SurfacePool D3D9PoolSurfaces;
D3D9TexturePool D3D9PoolTextures;

namespace {

// The first creation failure of each pool lists the pool in the log once.
uint8_t SurfaceFailureListed = 0;
uint8_t TextureFailureListed = 0;

// Clears the pointer after the release, so a second call on the same entry does nothing.
template <class T>
void ReleaseObject(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Lends out a free entry of the key or makes a new one (evicting the least
// used free entry of a full pool). `same` tells an entry of the key, `fill`
// writes the key into the new entry.
template <class Pool, class Same, class Fill>
int GetEntry(Pool& pool, Same same, Fill fill, int (*create)(int), int (*releaseFree)(int)) {
    // `seen` counts used entries and ends the scan once all `Count` of them have been met. If no
    // gap turned up on the way, `i` stops just behind the last used entry. With entries 0, 1 and 2
    // used, the scan ends at `i` = 3 and the new entry goes there; with 0, 2 and 3 used,
    // `firstEmpty` is 1 and wins.
    int seen = 0, firstEmpty = -1, equal = 0, i = 0;
    for (; i < D3D9PoolEntryCount && seen < pool.Count; ++i) {
        auto& e = pool.Entries[i];
        if (e.Used == 0) {
            if (firstEmpty < 0) firstEmpty = i;
            continue;
        }
        ++seen;
        if (!same(e)) continue;
        ++equal;
        if (e.InUse == 0) {
            ++e.UseCount;
            e.InUse = 1;
            return i;
        }
        // A free entry would have been returned above, so `equal` counts lent ones only. When the
        // 16th lent entry of one key is met the get gives up, even if the pool has room, so one
        // size cannot fill it.
        if (equal >= D3D9PoolSameKeyLimit) return -1;
    }
    int at;
    if (pool.Count >= D3D9PoolEntryCount) {
        at = -1;
        for (int j = 0; j < D3D9PoolEntryCount; ++j) {
            const auto& e = pool.Entries[j];
            if (e.Used == 0 || e.InUse != 0) continue;
            // With `<=` the later of two equal entries wins: use counts 5, 2, 2 at indices 0, 1, 2
            // pick index 2. Lent entries were skipped above, since a borrower still works with
            // their objects.
            if (at < 0 || e.UseCount <= pool.Entries[at].UseCount) at = j;
        }
        if (at < 0) return -1;
        auto& victim = pool.Entries[at];
        ReleaseObject(victim.Object);
        victim.Used = victim.InUse = 0;
        victim.UseCount = 0;
        --pool.Count;
    } else {
        at = firstEmpty >= 0 ? firstEmpty : i;
    }
    auto& e = pool.Entries[at];
    // The key must be in the entry before `create` runs, because the create functions get only the
    // index and read size and format from the entry.
    fill(e);
    e.UseCount = 1;
    // A failed creation is tried once more after all free entries of this pool have been released
    // to make memory available. The entry at `at` still has `Used` 0, so that release passes over
    // it and the index stays good.
    if (create(at) != 0) {
        releaseFree(1);
        if (create(at) != 0) return -1;
    }
    // The entry joins the pool only once its object exists. After two failures the key stays
    // written but `Used` is 0, so the slot still counts as empty. A full pool goes from 2048 to
    // 2047 at the eviction and back to 2048 here.
    e.Used = 1;
    e.InUse = 1;
    ++pool.Count;
    return at;
}

// Releases the used entries that `chosen` picks; returns how many.
template <class Pool, class Chosen>
int ReleaseEntries(Pool& pool, Chosen chosen) {
    int seen = 0, released = 0;
    // The bound is taken once and `pool.Count` is lowered only after the loop. Lowering it during
    // the loop would end the scan before the last used entries were seen.
    const int count = pool.Count;
    for (int i = 0; i < D3D9PoolEntryCount && seen < count; ++i) {
        auto& e = pool.Entries[i];
        if (e.Used == 0) continue;
        ++seen;
        if (!chosen(e)) continue;
        ReleaseObject(e.Object);
        e.Used = e.InUse = 0;
        e.UseCount = 0;
        ++released;
    }
    pool.Count -= released;
    return released;
}

// Free entries whose last return lies 2000 ms or more back. The clock is 31
// bits wide: the difference is taken modulo 2^31 so that it stays right
// across the clock's wrap.
template <class Pool>
int Trim(Pool& pool) {
    if (!IsMainThread()) return -1;
    // Example across the wrap: returned at 2^31 - 1000 and now 1000, the masked difference is
    // 2000, so the entry is released. A plain signed comparison would see a time far in the
    // future.
    const uint32_t now = uint32_t(GetTickCountMs());
    ReleaseEntries(pool, [&](const auto& e) {
        return e.InUse == 0 && ((now - uint32_t(e.ReturnTime)) & 0x7FFFFFFFu) >= uint32_t(D3D9PoolKeepMilliseconds);
    });
    return 0;
}

template <class Entry>
void Return(Entry& e) {
    // A second return of the same entry is ignored, so it cannot move the time stamp and delay the
    // trim. `UseCount` is kept, as the eviction compares it.
    if (e.Used == 0 || e.InUse == 0) return;
    e.InUse = 0;
    e.ReturnTime = GetTickCountMs();
}

// The request types add their arguments to MainThreadRequest, and each callback casts the base
// pointer back. `Routine` must therefore be the callback that expects exactly this type.
struct SurfaceRequest : MainThreadRequest {
    int Width, Height;
    D3DFORMAT Format;
};
struct TextureRequest : MainThreadRequest {
    int Cube, Width, Height, Levels;
    D3DFORMAT Format;
};
struct ReturnRequest : MainThreadRequest {
    int Index;
};

// A side the 16-bit fields of an entry hold.
bool PoolSideFits(int side) { return side > 0 && side <= INT16_MAX; }

// A loader thread's get, run by the main thread. A request that was never
// queued has no answer to wait for.
int RequestGet(MainThreadRequest* request) {
    // Set before the call, so that an index of 0 or more afterwards can only come from the call
    // itself. That separates a request that was never queued from one whose routine answered -1.
    request->ThreadIndex = -1;
    const int result = RequestMainThreadCall(request);
    return request->ThreadIndex < 0 ? D3D9PoolNeverLent : result;
}

int AllocatorBytes() { return int(GetAllocatedTotalSize()); }

}  // namespace

int G_D3D9_GetPoolSurface(int width, int height, D3DFORMAT format, int queue) {
    // The entries keep sizes in 16 bits: a size they cannot hold has no entry.
    if (!PoolSideFits(width) || !PoolSideFits(height)) return D3D9PoolNeverLent;
    // The request lives on this stack frame, and the entry index comes back as the result of the
    // call. The size was checked first, so an impossible one never troubles the main thread.
    if (queue != 0) {
        SurfaceRequest r{};
        r.Routine = &G_D3D9_GetPoolSurfaceOnMainThread;
        r.Width = width, r.Height = height, r.Format = format;
        return RequestGet(&r);
    }
    // The match is exact: a free 256x256 surface does not serve a request for 128x128.
    return GetEntry(
        D3D9PoolSurfaces,
        [&](const PoolSurfaceEntry& e) { return e.Width == width && e.Height == height && e.Format == format; },
        [&](PoolSurfaceEntry& e) {
            e.Width = int16_t(width), e.Height = int16_t(height), e.Format = format;
        },
        &G_D3D9_CreatePoolSurface, &G_D3D9_ReleasePoolSurfaces);
}

int G_D3D9_GetPoolSurfaceOnMainThread(MainThreadRequest* request) {
    auto* r = static_cast<SurfaceRequest*>(request);
    return G_D3D9_GetPoolSurface(r->Width, r->Height, r->Format, 0);
}

int G_D3D9_GetPoolTexture(int cube, int width, int height, int levels, D3DFORMAT format, int queue) {
    // Sizes are kept in 16 bits and the level count in 8.
    if (!PoolSideFits(width) || !PoolSideFits(height) || levels < 0 || levels > 255) return D3D9PoolNeverLent;
    if (queue != 0) {
        TextureRequest r{};
        r.Routine = &G_D3D9_GetPoolTextureOnMainThread;
        r.Cube = cube, r.Width = width, r.Height = height, r.Levels = levels, r.Format = format;
        return RequestGet(&r);
    }
    // Any nonzero `cube` becomes 1, the value stored in the entry. Comparing the raw argument
    // would miss existing cube entries when a caller passes, say, 2.
    const uint8_t cubeFlag = cube != 0 ? 1 : 0;
    return GetEntry(
        D3D9PoolTextures,
        [&](const PoolTextureEntry& e) {
            return e.Cube == cubeFlag && e.Width == width && e.Height == height && e.Levels == levels &&
                   e.Format == format;
        },
        [&](PoolTextureEntry& e) {
            e.Cube = cubeFlag, e.Width = int16_t(width), e.Height = int16_t(height), e.Levels = uint8_t(levels);
            e.Format = format;
        },
        &G_D3D9_CreatePoolTexture, &G_D3D9_ReleasePoolTextures);
}

int G_D3D9_GetPoolTextureOnMainThread(MainThreadRequest* request) {
    auto* r = static_cast<TextureRequest*>(request);
    return G_D3D9_GetPoolTexture(r->Cube, r->Width, r->Height, r->Levels, r->Format, 0);
}

// Takes the size from the tile and the level count from the image. A format index outside 0-50
// becomes D3DFMT_UNKNOWN instead of reading past the format table. Neither pointer may be null.
int G_D3D9_GetPoolTextureForTile(const GraphImageData* image, const GraphTextureTile* tile, int queue) {
    const int index = image->formatIndex;
    const D3DFORMAT format = index >= 0 && index < 51 ? D3D9Info.TextureFormats[index] : D3DFMT_UNKNOWN;
    return G_D3D9_GetPoolTexture(image->format.cubeMap, tile->textureWidth, tile->textureHeight, image->mipCount,
                                 format, queue);
}

// Creates the object for a key already written to the entry and leaves `Used`, `InUse` and `Count`
// to the caller. An object still held by the entry would be overwritten unreleased, so the entry
// must be empty.
int G_D3D9_CreatePoolSurface(int entry) {
    if (entry < 0 || entry >= D3D9PoolEntryCount) return -1;
    PoolSurfaceEntry& e = D3D9PoolSurfaces.Entries[entry];
    IDirect3DSurface9* surface = nullptr;
    // Without a device the result is set to an error code, so this case takes the same logging
    // path as a failed creation.
    const HRESULT result = D3D9.Device == nullptr
                               ? D3DERR_INVALIDCALL
                               : D3D9.Device->CreateOffscreenPlainSurface(UINT(e.Width), UINT(e.Height), e.Format,
                                                                         D3DPOOL_SYSTEMMEM, &surface, nullptr);
    if (result == S_OK && surface != nullptr) {
        e.Object = surface;
        return 0;
    }
    e.Object = nullptr;
    auto figures = [&](const char16_t* format) {
        const int bytes = AllocatorBytes();
        LogFormatWide(format, unsigned(result), int(e.Width), int(e.Height), int(e.Format), int(GetAllocationCount()),
                      bytes, bytes / 1024);
    };
    figures(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
            u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)");
    // The flag is set before listing and not cleared here, so later failures write just the first
    // line. When GetEntry retries, the list thus shows the pool as it was before the free entries
    // were released.
    if (SurfaceFailureListed == 0) {
        SurfaceFailureListed = 1;
        figures(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)");
        LogFormatWide(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", D3D9PoolSurfaces.Count);
        for (int i = 0; i < D3D9PoolEntryCount; ++i) {
            const PoolSurfaceEntry& p = D3D9PoolSurfaces.Entries[i];
            if (p.Used == 0) continue;
            LogFormatWide(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, int(p.InUse),
                          int(p.UseCount), int(p.Width), int(p.Height), int(p.Format));
        }
    }
    return -1;
}

int G_D3D9_CreatePoolTexture(int entry) {
    if (entry < 0 || entry >= D3D9PoolEntryCount) return -1;
    PoolTextureEntry& e = D3D9PoolTextures.Entries[entry];
    HRESULT result = D3DERR_INVALIDCALL;
    e.Object = nullptr;
    // A cube has one edge length, so only the width reaches Direct3D; the height still counts in
    // the key. A failure here returns without listing the pool and leaves that to the first plain
    // texture failure.
    if (e.Cube != 0) {
        IDirect3DCubeTexture9* cube = nullptr;
        if (D3D9.Device != nullptr)
            result = D3D9.Device->CreateCubeTexture(UINT(e.Width), e.Levels, D3DUSAGE_DYNAMIC, e.Format,
                                                    D3DPOOL_SYSTEMMEM, &cube, nullptr);
        if (result == S_OK && cube != nullptr) {
            e.Object = cube;
            return 0;
        }
        const int bytes = AllocatorBytes();
        LogFormatWide(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                      u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                      unsigned(result), int(e.Width), int(e.Height), int(e.Format), int(GetAllocationCount()), bytes,
                      bytes / 1024);
        return -1;
    }
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks Direct3D for the full mip chain but stays 0 in the key. Requests for
    // 256x256 with 0 levels and with 9 levels therefore use separate entries.
    if (D3D9.Device != nullptr)
        result = D3D9.Device->CreateTexture(UINT(e.Width), UINT(e.Height), e.Levels, D3DUSAGE_DYNAMIC, e.Format,
                                            D3DPOOL_SYSTEMMEM, &texture, nullptr);
    if (result == S_OK && texture != nullptr) {
        e.Object = texture;
        return 0;
    }
    const int bytes = AllocatorBytes();
    LogFormatWide(u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
                  u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                  unsigned(result), int(e.Width), int(e.Height), int(e.Format), int(GetAllocationCount()), bytes,
                  bytes / 1024);
    if (TextureFailureListed == 0) {
        TextureFailureListed = 1;
        LogFormatWide(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", D3D9PoolTextures.Count);
        for (int i = 0; i < D3D9PoolEntryCount; ++i) {
            const PoolTextureEntry& p = D3D9PoolTextures.Entries[i];
            if (p.Used == 0) continue;
            LogFormatWide(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                          int(p.InUse), int(p.UseCount), int(p.Cube), int(p.Width), int(p.Height), int(p.Levels),
                          int(p.Format));
        }
    }
    return -1;
}

int G_D3D9_TrimPoolSurfaces() { return Trim(D3D9PoolSurfaces); }
int G_D3D9_TrimPoolTextures() { return Trim(D3D9PoolTextures); }

// Passing 0 releases lent entries too, so borrowers must be finished with their objects. A late
// return of such an index finds `Used` 0 and does nothing.
int G_D3D9_ReleaseTexturePools() {
    G_D3D9_ReleasePoolTextures(0);
    G_D3D9_ReleasePoolSurfaces(0);
    return 0;
}

int G_D3D9_ReturnPoolSurface(int index, int queue) {
    if (queue != 0) {
        ReturnRequest r{};
        r.Routine = &G_D3D9_ReturnPoolSurfaceCallback;
        r.Index = index;
        return RequestMainThreadCall(&r);
    }
    // The negative results of a failed get fall outside the range and are ignored, so a caller may
    // hand them back unchecked.
    if (index >= 0 && index < D3D9PoolEntryCount) Return(D3D9PoolSurfaces.Entries[index]);
    return 0;
}

int G_D3D9_ReturnPoolSurfaceCallback(MainThreadRequest* request) {
    return G_D3D9_ReturnPoolSurface(static_cast<ReturnRequest*>(request)->Index, 0);
}

int G_D3D9_ReturnPoolTexture(int index, int queue) {
    if (queue != 0) {
        ReturnRequest r{};
        r.Routine = &G_D3D9_ReturnPoolTextureCallback;
        r.Index = index;
        return RequestMainThreadCall(&r);
    }
    if (index >= 0 && index < D3D9PoolEntryCount) Return(D3D9PoolTextures.Entries[index]);
    return 0;
}

int G_D3D9_ReturnPoolTextureCallback(MainThreadRequest* request) {
    return G_D3D9_ReturnPoolTexture(static_cast<ReturnRequest*>(request)->Index, 0);
}

// Nonzero `onlyFree` spares lent entries, as GetEntry needs for its retry; 0 releases them all.
// The signature has to fit GetEntry's `releaseFree` parameter.
int G_D3D9_ReleasePoolSurfaces(int onlyFree) {
    ReleaseEntries(D3D9PoolSurfaces, [&](const PoolSurfaceEntry& e) { return onlyFree == 0 || e.InUse == 0; });
    return 0;
}

int G_D3D9_ReleasePoolTextures(int onlyFree) {
    ReleaseEntries(D3D9PoolTextures, [&](const PoolTextureEntry& e) { return onlyFree == 0 || e.InUse == 0; });
    return 0;
}

namespace {
// Each live handle of the kind, lowest slot first, after its asynchronous use.
template <class Visit>
void EachHandle(int kind, Visit visit) {
    HandleTypeRecord& table = HandleKindTable[kind];
    if (table.registered == 0 || table.slots == nullptr) return;
    for (int slot = table.lowestUsed; slot <= table.highestUsed && slot < table.maximum; ++slot) {
        if (slot < 0) continue;
        HandleRecordHeader* entry = table.slots[slot];
        if (entry == nullptr) continue;
        // The slot is read again after the wait because the handle may be gone by then; the old
        // pointer must not be used.
        WaitHandleASyncDone(entry->handle);
        entry = table.slots[slot];
        if (entry != nullptr) visit(entry);
    }
}

// The device objects a handle keeps in its back-end block, one pointer each.
void ReleaseBackEndObject(uint8_t* backEnd, int index) {
    IUnknownLike* object = nullptr;
    // The back-end block is raw bytes, so the pointer is copied out and back rather than accessed
    // in place. `index` counts pointers: with 8-byte pointers, index 2 lies at byte 16.
    std::memcpy(&object, backEnd + index * sizeof object, sizeof object);
    if (object == nullptr) return;
    object->Release();
    object = nullptr;
    std::memcpy(backEnd + index * sizeof object, &object, sizeof object);
}
}  // namespace

// Handles come first, then the pools. Direct3D 9 refuses a reset while default-pool resources are
// alive, so a new handle kind that owns such objects needs its own pass here.
int G_D3D9_ReleaseAllDeviceObjects() {
    EachHandle(HANDLEKIND_GRAPH, [](HandleRecordHeader* h) {
        auto* graph = reinterpret_cast<GraphHandleData*>(h);
        if (graph->image == nullptr) return;
        ReleaseImageTextureOnBackEnd(graph->image);
        // A movie's decoder must make its device surfaces again.
        if (graph->image->movie != -1) MarkMovieSurfacesLost(graph->image->movie);
    });
    EachHandle(HANDLEKIND_SHADOWMAP, [](HandleRecordHeader* h) {
        auto* map = reinterpret_cast<ShadowMapHandleData*>(h);
        for (int i = 2; i >= 0; --i) ReleaseBackEndObject(map->backEnd, i);
    });
    EachHandle(HANDLEKIND_VERTEX_BUFFER,
               [](HandleRecordHeader* h) { ReleaseBackEndObject(reinterpret_cast<VertexBufferHandleData*>(h)->backEnd, 0); });
    EachHandle(HANDLEKIND_INDEX_BUFFER,
               [](HandleRecordHeader* h) { ReleaseBackEndObject(reinterpret_cast<VertexBufferHandleData*>(h)->backEnd, 0); });
    EachHandle(HANDLEKIND_SHADER,
               [](HandleRecordHeader* h) { ReleaseBackEndObject(reinterpret_cast<ShaderHandleData*>(h)->backEnd, 0); });
    // Only `Object` is cleared. `Used`, `InUse`, `Count` and the keys stay, so lent indices keep
    // their meaning and can still be returned.
    for (PoolTextureEntry& e : D3D9PoolTextures.Entries)
        if (e.Used != 0) ReleaseObject(e.Object);
    for (PoolSurfaceEntry& e : D3D9PoolSurfaces.Entries)
        if (e.Used != 0) ReleaseObject(e.Object);
    return 0;
}

}  // namespace VoDov
