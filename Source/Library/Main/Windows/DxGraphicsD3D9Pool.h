// The pools of system-memory work surfaces and textures through which image
// pixels reach default-pool textures. Entries are lent out by key (size and
// format), returned with a time stamp, and released by the trim once nobody
// has used them for 2000 ms. The pools belong to the main thread: a loader
// thread's gets and returns go through the main-thread request queue.
#pragma once

#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"

#include <cstdint>

namespace VoDov {

struct GraphImageData;
struct GraphTextureTile;

inline constexpr int D3D9PoolEntryCount = 2048;
inline constexpr int D3D9PoolSameKeyLimit = 16;
inline constexpr int32_t D3D9PoolKeepMilliseconds = 2000;

struct PoolSurfaceEntry {
    uint8_t Used;
    uint8_t InUse;
    int16_t Width;
    int16_t Height;
    D3DFORMAT Format;
    uint32_t UseCount;
    int32_t ReturnTime;
    Platform::IDirect3DSurface9* Object;
};

struct PoolTextureEntry {
    uint8_t Used;
    uint8_t InUse;
    uint8_t Cube;
    uint8_t Levels;
    int16_t Width;
    int16_t Height;
    D3DFORMAT Format;
    uint32_t UseCount;
    int32_t ReturnTime;
    Platform::IDirect3DBaseTexture9* Object;  // a plain or a cube texture
};

struct D3D9SurfacePool {
    PoolSurfaceEntry Entries[D3D9PoolEntryCount];
    int32_t Count;
};
struct D3D9TexturePool {
    PoolTextureEntry Entries[D3D9PoolEntryCount];
    int32_t Count;
};
extern D3D9SurfacePool D3D9PoolSurfaces;
extern D3D9TexturePool D3D9PoolTextures;

// The entry index; -1 when none is free now (16 entries of the key, or the
// whole pool, lent out); D3D9PoolNeverLent when no wait can bring one: a side
// outside 1-32767 (sizes are kept in 16 bits), a level count outside 0-255,
// or a queued get that cannot reach the main thread (the caller is no loader
// thread, or the request queue is full).
inline constexpr int D3D9PoolNeverLent = -2;
int G_D3D9_GetPoolSurface(int width, int height, D3DFORMAT format, int queue);
int G_D3D9_GetPoolSurfaceOnMainThread(MainThreadRequest* request);
int G_D3D9_GetPoolTexture(int cube, int width, int height, int levels, D3DFORMAT format, int queue);
int G_D3D9_GetPoolTextureOnMainThread(MainThreadRequest* request);
int G_D3D9_GetPoolTextureForTile(const GraphImageData* image, const GraphTextureTile* tile, int queue);
// -1 also for an entry index outside the pool.
int G_D3D9_CreatePoolSurface(int entry);
int G_D3D9_CreatePoolTexture(int entry);
int G_D3D9_TrimPoolSurfaces();
int G_D3D9_TrimPoolTextures();
int G_D3D9_ReleaseTexturePools();

// ---- Returns and releases.
int G_D3D9_ReturnPoolSurface(int index, int queue);
int G_D3D9_ReturnPoolSurfaceCallback(MainThreadRequest* request);
int G_D3D9_ReturnPoolTexture(int index, int queue);
int G_D3D9_ReturnPoolTextureCallback(MainThreadRequest* request);
int G_D3D9_ReleasePoolSurfaces(int onlyFree);
int G_D3D9_ReleasePoolTextures(int onlyFree);
// Every device object of the handles and the pools, before a reset or at the
// end; the pools keep their entries.
int G_D3D9_ReleaseAllDeviceObjects();

}  // namespace VoDov
