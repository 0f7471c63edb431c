// The address sanitizer's defaults for the fuzz targets that draw through
// Mesa: its shader compiler allocates and frees heavily, and with the default
// quarantine most of each compile went into faulting in fresh pages and
// recycling the quarantine. A smaller one, as the GPU test areas run with
// (cmake/Testing.cmake), still catches a use after free in our code the same
// way. ASAN_OPTIONS still overrides it. One harness source per binary
// includes this.
#pragma once

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
