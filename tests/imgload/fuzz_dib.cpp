// Fuzz target of the DIB decoder: a bitmap header with its colour table or
// masks, then pixels. The caller's check (rows the header describes must be
// present) is made here, as the library's callers make it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Platform/Gdi.h"

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 40) return 0;
    std::vector<uint8_t> info(40 + 1024, 0);
    const size_t table = size - 40 < 1024 ? size - 40 : 1024;
    std::memcpy(info.data(), data, 40 + table);
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    if (h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 || h.biHeight < -4096 || h.biHeight > 4096) return 0;
    const int64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t rowBytes = ((static_cast<int64_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    size_t tableBytes = h.biBitCount <= 8 ? (size_t{4} << h.biBitCount) : h.biCompression == BI_BITFIELDS ? 12 : 0;
    if (tableBytes > table) return 0;
    const uint8_t* pixels = data + 40 + tableBytes;
    const int64_t available = static_cast<int64_t>(size - 40 - tableBytes);
    const bool rle = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4;
    if (rle ? available < static_cast<int64_t>(h.biSizeImage) : available < rowBytes * rows) return 0;
    // The section drawn into: 16-bit bit fields, 24-bit, or 8-bit with the
    // input's colour table (or a part of it) as its own.
    const bool fields = (data[0] & 1) != 0, indexed = !fields && (data[0] & 2) != 0;
    std::vector<uint8_t> out(40 + 1024, 0);
    auto* o = reinterpret_cast<BITMAPINFO*>(out.data());
    o->bmiHeader.biSize = 40;
    o->bmiHeader.biWidth = h.biWidth;
    o->bmiHeader.biHeight = -static_cast<LONG>(rows);
    o->bmiHeader.biPlanes = 1;
    o->bmiHeader.biBitCount = fields ? 16 : indexed ? 8 : 24;
    o->bmiHeader.biCompression = fields ? BI_BITFIELDS : BI_RGB;
    if (indexed) {
        o->bmiHeader.biClrUsed = data[1];
        std::memcpy(out.data() + 40, data + 40, table);
    } else {
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(out.data() + 40, masks, sizeof(masks));
    }
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(dc, o, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section != nullptr) {
        HGDIOBJ old = SelectObject(dc, section);
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(h.biWidth), static_cast<DWORD>(rows), 0, 0, 0,
                          static_cast<UINT>(rows), pixels, bmi, DIB_RGB_COLORS);
        StretchDIBits(dc, 0, 0, h.biWidth, h.biHeight, h.biWidth - 1, 0, -h.biWidth, static_cast<int>(rows), pixels,
                      bmi, DIB_RGB_COLORS, SRCCOPY);
        SelectObject(dc, old);
        DeleteObject(section);
    }
    DeleteDC(dc);
    return 0;
}
