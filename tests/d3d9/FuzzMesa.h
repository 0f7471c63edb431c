// Set-up for the fuzz targets that draw through Mesa's software rasteriser.
// One harness source per binary includes this.
#pragma once

#include <cstdlib>

// The rasteriser draws on the calling thread (unless the environment says
// otherwise). The fuzz draws are a few small quads; with a thread per core,
// every release of sanitizer memory stopped all of them to flush their
// address translations, and each input's wait for the GPU woke them all. Must
// run before the device starts.
inline void DrawOnTheCallingThread() { setenv("LP_NUM_THREADS", "0", 0); }
