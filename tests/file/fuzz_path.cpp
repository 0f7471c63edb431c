// Paths and memory streams fed with arbitrary bytes: game data names paths
// and hands file images to the readers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxFile.h"

using namespace VoDov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bytes as UTF-16 text and as narrow text.
    std::vector<char16_t> wide(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    for (char16_t& c : wide)
        if (c == 0) c = u'a';
    wide.back() = 0;
    std::vector<char> narrow(data, data + size);
    for (char& c : narrow)
        if (c == 0) c = '/';
    narrow.push_back(0);

    static const char16_t* const bases[] = {u"C:\\game", u"/home/u/game", u"/", u"\\\\server\\share", u""};
    for (const char16_t* base : bases) {
        char16_t out[2048];
        BuildFullPath(wide.data(), out, sizeof out, base);
        char16_t tiny[6];
        BuildFullPath(wide.data(), tiny, sizeof tiny, base);
    }
    char out[2048];
    BuildFullPathChar(narrow.data(), out, sizeof out, "C:\\g");
    char16_t name[64], folder[64], base[64], ext[16];
    SplitFileNameAndDirectory(wide.data(), name, sizeof name, folder, sizeof folder);
    SplitFileNameExtension(wide.data(), base, sizeof base, ext, sizeof ext);

    // A memory stream driven by the same bytes: reads and seeks must stay
    // inside the image.
    MemoryStreamRecord* m = CreateMemoryStream(data, static_cast<int32_t>(size));
    if (m == nullptr) return 0;
    const StreamRoutines* r = GetMemoryStreamFunctions();
    auto s = reinterpret_cast<StreamHandle>(m);
    uint8_t buffer[512];
    for (size_t i = 0; i + 2 < size && i < 64; i += 3) {
        if (data[i] & 1) {
            r->Seek(s, static_cast<int8_t>(data[i + 1]) * 7, data[i + 2] % 4);
        } else {
            size_t element = data[i + 1] % 16 + 1;
            size_t count = data[i + 2] % (sizeof buffer / element + 1);
            r->Read(buffer, element, count, s);
        }
        r->Tell(s);
        r->Eof(s);
    }
    r->Close(s);
    return 0;
}
