// Per-pixel and per-byte loops stay out of the fuzz build's coverage
// instrumentation: its comparison hook on every pixel of a loop cost more than
// the decoding itself, and such loops' branches tell the fuzzer nothing that
// the readers' own branches do not. No effect in other builds.
#pragma once

#if defined(__clang__)
#define DX_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define DX_NO_COVERAGE
#endif
