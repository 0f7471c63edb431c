// Fuzz target of the DIB decoder and of the library's bridges from a caller's
// bitmap: two bytes of what the caller chooses, then a bitmap block laid out
// as its header says (a header of biSize bytes, then its colour table, or its
// masks after 40 bytes), then pixels.
//   byte 0, bits 0-1: the section drawn into: 24-bit, 16-bit with bit
//           fields, 8-bit with the input's colour table, 8-bit grey;
//   bit 2:  mirror, for the bridge to a DIB section;
//   bits 3-5: the wanted format of that bridge: none, R5G6B5, XRGB8,
//           RGB24, an 8-bit palette (entries up to byte 1), grey, the
//           3-3-2 ramp with alpha, ARGB8;
//   bit 6:  the conversion to a 24-bit image keeps the caller's pixels;
//   byte 1: the 8-bit section's biClrUsed, and the palette format's
//           highest index.
// Block and pixels are copied into areas exactly as long as the header makes
// them, as a caller hands them over, so a read past either is caught; of a
// colour table of plain rows only the entries up to the highest index the
// pixels hold are kept. The caller's check (the rows the header describes
// are present) is made here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzWantedFormat.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Platform/Gdi.h"

using namespace Platform;

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (VoDov::SetLogEnabled(0), VoDov::StartBaseImageSystem(), true);
    (void)started;
    if (size < 6) return 0;
    const uint8_t choice = data[0], clrUsedChoice = data[1];
    data += 2, size -= 2;
    const uint32_t headerSize = Le32(data);
    // The block as long as the header says: a header shorter than
    // BITMAPINFOHEADER is all there is (at least its size field). A header
    // said to be longer than any version (124 bytes) comes in the block of a
    // plain header and its table, as a careless caller hands it over: it
    // must be refused, not read as long as it claims.
    const size_t laidOut = headerSize > 124 ? sizeof(BITMAPINFOHEADER) : headerSize;
    size_t blockBytes = std::max<size_t>(laidOut, 4);
    BITMAPINFOHEADER h{};
    if (headerSize >= sizeof(h)) {
        if (size < sizeof(h)) return 0;
        std::memcpy(&h, data, sizeof(h));
        if (h.biCompression == BI_BITFIELDS) blockBytes = std::max<size_t>(blockBytes, 40 + 12);
        if (h.biBitCount <= 8) {
            const uint32_t most = 1u << h.biBitCount;
            blockBytes += size_t{h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed} * 4;
        }
    }
    if (size < blockBytes) return 0;
    const uint8_t* rest = data + blockBytes;
    const size_t available = size - blockBytes;
    size_t pixelBytes = available;
    if (headerSize >= sizeof(h)) {
        if (h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 || h.biHeight < -4096 || h.biHeight > 4096)
            return 0;
        const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
        const int64_t rowBytes = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
        const uint64_t wanted = rle ? h.biSizeImage : static_cast<uint64_t>(rowBytes * rows);
        if (available < wanted) return 0;
        pixelBytes = static_cast<size_t>(wanted);
    }
    // Its own allocation even when empty, so that any read of it is caught.
    std::unique_ptr<uint8_t[]> pixelArea(new uint8_t[pixelBytes]);
    if (pixelBytes > 0) std::memcpy(pixelArea.get(), rest, pixelBytes);
    const void* pixels = pixelArea.get();
    const LONG width = headerSize >= sizeof(h) ? h.biWidth : 1;
    const LONG rows = headerSize >= sizeof(h) ? (h.biHeight < 0 ? -h.biHeight : h.biHeight) : 1;
    // Plain palette rows come with no more of their colour table than the
    // entries up to the highest index they hold: no entry past it is read.
    size_t kept = blockBytes;
    if (headerSize >= sizeof(h) && headerSize <= 124 && h.biCompression == BI_RGB &&
        (h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8)) {
        const int64_t rowBytes = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
        uint32_t highest = 0;
        for (LONG y = 0; y < rows; ++y) {
            const uint8_t* row = pixelArea.get() + y * rowBytes;
            for (LONG x = 0; x < width; ++x) {
                const uint32_t index = h.biBitCount == 8   ? row[x]
                                       : h.biBitCount == 4 ? (x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4)
                                                           : (row[x >> 3] >> (7 - (x & 7))) & 1;
                highest = std::max(highest, index);
            }
        }
        kept = std::min(blockBytes, static_cast<size_t>(headerSize) + (size_t{highest} + 1) * 4);
    }
    // Exactly as long as it is kept, so that a read past it is caught.
    const std::vector<uint8_t> block(data, data + kept);
    const auto* bmi = reinterpret_cast<const BITMAPINFO*>(block.data());

    // The section drawn into.
    const int kind = choice & 3;
    std::vector<uint8_t> out(40 + 1024, 0);
    auto* o = reinterpret_cast<BITMAPINFO*>(out.data());
    o->bmiHeader.biSize = 40;
    o->bmiHeader.biWidth = width;
    o->bmiHeader.biHeight = -rows;
    o->bmiHeader.biPlanes = 1;
    o->bmiHeader.biBitCount = kind == 0 ? 24 : kind == 1 ? 16 : 8;
    o->bmiHeader.biCompression = kind == 1 ? BI_BITFIELDS : BI_RGB;
    if (kind == 1) {
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(out.data() + 40, masks, sizeof(masks));
    } else if (kind == 2) {
        o->bmiHeader.biClrUsed = clrUsedChoice;
        const size_t tableBytes = block.size() > laidOut ? block.size() - laidOut : 0;
        if (tableBytes > 0)
            std::memcpy(out.data() + 40, block.data() + laidOut, std::min<size_t>(tableBytes, 1024));
    } else if (kind == 3) {
        for (int i = 0; i < 256; ++i) std::memset(out.data() + 40 + i * 4, i, 3);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, o, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section != nullptr) {
        HGDIOBJ old = SelectObject(dc, section);
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(rows), 0, 0, 0,
                          static_cast<UINT>(rows), pixels, bmi, DIB_RGB_COLORS);
        StretchDIBits(dc, 0, 0, width, headerSize >= sizeof(h) ? h.biHeight : 1, width - 1, 0, -width,
                      static_cast<int>(rows), pixels, bmi, DIB_RGB_COLORS, SRCCOPY);
        SelectObject(dc, old);
        DeleteObject(section);
    }
    DeleteDC(dc);

    // The library's bridges, as a caller calls them.
    VoDov::BASEIMAGE image{};
    const int copy = (choice & 0x40) != 0 ? 0 : 1;
    if (VoDov::ConvertDibToRgb24BaseImage(bmi, pixels, &image, copy) == 1) VoDov::FreeImageBuffer(&image);
    VoDov::ColorFormatRecord format;
    VoDov::ColorFormatRecord* wanted = FuzzWantedFormat(choice >> 3, clrUsedChoice, &format);
    HBITMAP dib = VoDov::CreateDibFromImageData(bmi, pixels, (choice >> 2) & 1, wanted);
    if (dib != nullptr) DeleteObject(dib);
    return 0;
}
