// Fuzz target of the archive as the player opens it: the input is written to
// a file and opened from there, the code page taken from its header (names of
// one, two or four bytes a unit), every file read through the file-streamed
// path.
#include "Source/Library/Main/DxArchive_.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "ArchiveNames.h"

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Decoded sizes up to 256 KiB reach every path of the decoders; larger
    // ones would only make each input slow.
    static const bool limited = (SetArchiveDecodeLimit(256u << 10), true);
    (void)limited;
    // In memory-backed storage where there is one: the file is written for
    // every input.
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/fuzz_archive_file_" + std::to_string(getpid()) + ".dxa";
    }();
    static const std::u16string widePath(path.begin(), path.end());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    ArchiveRecord archive;
    ClearArchiveRecord(&archive);
    if (OpenArchiveFile(&archive, widePath.c_str(), nullptr) == 0) {
        int budget = 2000;
        archivenames::WalkAndRead(&archive, archivenames::Name(archive.codePage), 0, &budget);
        CloseArchiveRecord(&archive);
    }
    std::remove(path.c_str());
    return 0;
}
