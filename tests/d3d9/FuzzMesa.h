// Set-up for the fuzz targets that draw through Mesa's software rasteriser.
// One harness source per binary includes this.
#pragma once

#include <cstdlib>

// The address sanitizer's defaults: Mesa's shader compiler allocates and
// frees heavily, and with the default quarantine most of each compile went
// into faulting in fresh pages and recycling the quarantine. A smaller one,
// as the GPU test areas run with (cmake/Testing.cmake), still catches a use
// after free in our code the same way. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// The rasteriser draws on the calling thread (unless the environment says
// otherwise). The fuzz draws are a few small quads; with a thread per core,
// every release of sanitizer memory stopped all of them to flush their
// address translations, and each input's wait for the GPU woke them all. Must
// run before the device starts.
inline void DrawOnTheCallingThread() { setenv("LP_NUM_THREADS", "0", 0); }
