// Fuzz target of the archive reader: the input is decoded as an LZ stream and
// as a Huffman stream, then opened as an archive image, and every file and
// folder reachable by name is read and searched.
#include "Source/Library/Main/DxArchive_.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace VoDov;

namespace {

void ReadFolder(ArchiveRecord* archive, const std::string& folder, int depth, int* budget) {
    if (depth > 6) return;
    const std::string pattern = folder.empty() ? "*" : folder + "\\*";
    ArchiveSearchResult result;
    ArchiveSearchRecord* search =
        FindFirstInArchive(archive, reinterpret_cast<const uint8_t*>(pattern.c_str()), &result);
    if (search == nullptr) return;
    std::vector<std::pair<std::string, int>> entries;
    do {
        // Names are bounded by their records; keep them short for the walk.
        std::string name(reinterpret_cast<const char*>(result.name), strnlen(reinterpret_cast<const char*>(result.name), 64));
        if (name != "." && name != "..") entries.emplace_back(name, result.folder);
    } while (--*budget > 0 && FindNextInArchive(search, &result) == 0);
    CloseArchiveSearch(search);
    for (const auto& [name, isFolder] : entries) {
        const std::string path = folder.empty() ? name : folder + "\\" + name;
        if (isFolder) {
            ReadFolder(archive, path, depth + 1, budget);
            continue;
        }
        ArchiveStreamRecord stream;
        if (OpenArchivedFileStream(&stream, archive, reinterpret_cast<const uint8_t*>(path.c_str()), 0) != 0) continue;
        uint8_t buffer[4096];
        while (ReadArchiveStream(&stream, buffer, sizeof buffer) > 0) {}
        SeekArchiveStream(&stream, -3, 2);
        ReadArchiveStream(&stream, buffer, 7);
        CloseArchiveStream(&stream);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Decoded sizes up to 256 KiB reach every path of the decoders; the
    // player's far larger limit would only make each input slow.
    static const bool limited = (SetArchiveDecodeLimit(256u << 10), true);
    (void)limited;
    static std::vector<uint8_t> out(64 << 10);
    DecodeArchiveLZ(data, size, out.data(), out.size());
    ExpandHuffmanData(data, size, out.data(), out.size());

    for (int mode = 0; mode < 2; ++mode) {
        std::vector<uint8_t> image(data, data + size);
        ArchiveRecord archive;
        ClearArchiveRecord(&archive);
        // Mode 0 removes the keys in the caller's image, mode 1 keeps them and
        // removes them on every read.
        if (OpenArchiveImage(&archive, image.data(), image.size(), 0, mode, nullptr, nullptr) != 0) continue;
        int budget = 2000;
        ReadFolder(&archive, "", 0, &budget);
        CloseArchiveRecord(&archive);
        if (mode == 0 && std::memcmp(image.data(), data, size) != 0) __builtin_trap();  // the image comes back unchanged
    }
    return 0;
}
