// Address-sanitizer defaults of every fuzz target, in the libFuzzer build and
// in the corpus replay. With the default 256 MB quarantine, targets that
// allocate and free heavily (Mesa's shader compiler, image and sound decoders,
// the interpreter's records) spent much of each input faulting in fresh pages
// and recycling the quarantine; 16 MB still holds every block freed within an
// input and the inputs just before it, so a use after free is caught the same
// way. ASAN_OPTIONS still overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

// Leaks that are a system library's own and that no caller can free: the Opus
// file library keeps the comment table of a damaged stream's tags when its
// open fails after reading them, and returns no handle to free. The pattern
// hides every leak allocated through that library, ours included, so only
// the fuzz targets carry it: the sound tests open and close Opus files under
// the leak checker without it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libopusfile.so\n"; }
