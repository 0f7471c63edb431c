// Font file bytes through the font calls: added as a private font, then
// metrics, kerning, ranges, glyphs in every format, and text drawn into a
// small palette section.
#include "Source/Platform/Font.h"
#include "Source/Platform/Gdi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>
#include "tests/fuzz/FuzzScratch.h"

using namespace Platform;

namespace {

// Removes the input's file on every way out of a run: in /dev/shm a file
// left behind stays until the machine restarts.
struct RemovedOnReturn {
    const std::string& path;
    ~RemovedOnReturn() { std::remove(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Written for every input: in memory-backed storage where there is one,
    // named after the target.
    static const std::string path = fuzz::ScratchFolder() + "/input.bin";
    const RemovedOnReturn removed{path};
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    // The same bytes as a private font: read and listed, then dropped again.
    const std::u16string wide(path.begin(), path.end());
    if (AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr) != 0)
        RemoveFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
    const int height = size > 0 ? 8 + data[0] % 40 : 16;
    HFONT font = CreateFontFromFileForTest(path.c_str(), 0, height);
    if (font == nullptr) return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);

    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const DWORD pairs = GetKerningPairsW(dc, 0, nullptr);
    std::vector<KERNINGPAIR> kerning(pairs < 4096 ? pairs : 4096);
    GetKerningPairsW(dc, static_cast<DWORD>(kerning.size()), kerning.data());
    const DWORD rangeBytes = GetFontUnicodeRanges(dc, nullptr);
    std::vector<uint8_t> ranges(rangeBytes);
    if (rangeBytes != 0) GetFontUnicodeRanges(dc, reinterpret_cast<GLYPHSET*>(ranges.data()));

    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const UINT codes[] = {0x20, 'A', 'g', 0x3042, 0xFFFD, 0, 1, 2};
    const UINT formats[] = {GGO_BITMAP, GGO_GRAY4_BITMAP, GGO_GRAY8_BITMAP, GGO_BITMAP | GGO_GLYPH_INDEX,
                            GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX};
    for (UINT code : codes)
        for (UINT format : formats) {
            GLYPHMETRICS gm{};
            const DWORD bytes = GetGlyphOutlineW(dc, code, format, &gm, 0, nullptr, &identity);
            if (bytes == GDI_ERROR || bytes == 0 || bytes > (64u << 20)) continue;
            std::vector<uint8_t> bits(bytes);
            GetGlyphOutlineW(dc, code, format, &gm, bytes, bits.data(), &identity);
        }

    std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
    info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 24, -24, 1, 8, BI_RGB, 576, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib != nullptr) {
        SelectObject(dc, dib);
        TextOutW(dc, 0, 0, u"Ag\u3042", 3);
        DeleteObject(dib);
    }
    DeleteDC(dc);
    DeleteObject(font);
    return 0;
}
