// Set-up for the fuzz targets that draw through Mesa's software rasteriser.
#pragma once

#include <cstdlib>
#include <cstring>

// The rasteriser draws on the calling thread (unless the environment says
// otherwise). The fuzz draws are a few small quads; with a thread per core,
// every release of sanitizer memory stopped all of them to flush their
// address translations, and each input's wait for the GPU woke them all. Must
// run before the device starts.
inline void DrawOnTheCallingThread() { setenv("LP_NUM_THREADS", "0", 0); }

// The devices need SDL's offscreen driver: the dummy one makes no GL context,
// and a target would then reach none of its drawing code. A dummy or missing
// choice becomes offscreen. Must run before the device starts.
inline void UseOffscreenVideo() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::strcmp(driver, "dummy") == 0) setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

// Mesa keeps no shader cache on disk. Nearly every program and state an input
// makes up is new, so the cache's writer threads only compress and store
// builds no later input asks for, and a cache left by earlier runs would make
// a run's speed depend on them. Must run before the device starts.
inline void KeepNoShaderCacheOnDisk() { setenv("MESA_SHADER_CACHE_DISABLE", "true", 0); }
