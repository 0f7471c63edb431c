// Zip extraction of untrusted archives: whatever the bytes, nothing escapes
// the folder and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Support.h"
#include "game/interpreter/ZipExtract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string base = [] {
        std::string folder = MakeScratchFolder("fuzz_zip_");
        static std::string removeAtExit = folder;
        std::atexit([] { RemoveTree(removeAtExit); });
        return folder;
    }();
    std::string failed;
    ExtractZipToFolder(data, size, base, "out", failed, ZipLimits{200, 1 << 20});
    RemoveTree(base + "out");
    return 0;
}
