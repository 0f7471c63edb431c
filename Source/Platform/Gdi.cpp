// Memory device contexts and DIB sections: a DIB decoder in memory standing in
// for the GDI calls that image loading makes.
#include "Source/Platform/Gdi.h"

#include <cstdlib>
#include <new>
#include <cstring>

namespace Platform {

struct GdiObject {
    LONG width;
    LONG height;
    int bitCount;
    DWORD masks[3];  // 16/32-bit sections
    size_t pitch;
    uint8_t* bits;
};

struct GdiContext {
    GdiObject* selected;
};

namespace {

struct Channel {
    int shift;
    int width;
};

Channel MaskChannel(DWORD mask) {
    Channel c{0, 0};
    if (mask == 0) return c;
    while (((mask >> c.shift) & 1) == 0) ++c.shift;
    while (c.shift + c.width < 32 && ((mask >> (c.shift + c.width)) & 1) != 0) ++c.width;
    return c;
}

uint32_t Expand(uint32_t value, Channel c) {
    if (c.width == 0) return 0;
    const uint32_t v = (value >> c.shift) & ((c.width >= 32) ? 0xFFFFFFFFu : ((1u << c.width) - 1u));
    return c.width >= 8 ? (v >> (c.width - 8)) & 0xFF : (v << (8 - c.width)) & 0xFF;
}

uint32_t Pack(uint32_t byte, Channel c) {
    if (c.width == 0) return 0;
    const uint32_t v = c.width >= 8 ? byte << (c.width - 8) : byte >> (8 - c.width);
    return v << c.shift;
}

size_t RowBytes(int64_t width, int bitCount) { return static_cast<size_t>(((width * bitCount + 31) / 32) * 4); }

// The source layout of a plain DIB: what one row decodes to (0x00RRGGBB).
struct Source {
    int bitCount;
    const uint8_t* palette;
    int paletteEntries;
    Channel r, g, b;
    bool ok;
};

Source DescribeSource(const BITMAPINFO* info) {
    Source s{};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    s.bitCount = h.biBitCount;
    const auto* after = reinterpret_cast<const uint8_t*>(info) + 40;
    if (h.biCompression == BI_RGB) {
        switch (h.biBitCount) {
            case 1: case 4: case 8:
                s.palette = after;
                s.paletteEntries = 1 << h.biBitCount;
                s.ok = true;
                break;
            case 16:
                s.r = MaskChannel(0x7C00); s.g = MaskChannel(0x03E0); s.b = MaskChannel(0x001F);
                s.ok = true;
                break;
            case 24: s.ok = true; break;
            case 32:
                s.r = MaskChannel(0xFF0000); s.g = MaskChannel(0xFF00); s.b = MaskChannel(0xFF);
                s.ok = true;
                break;
            default: break;
        }
    } else if (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) {
        DWORD m[3];
        std::memcpy(m, after, sizeof(m));
        s.r = MaskChannel(m[0]); s.g = MaskChannel(m[1]); s.b = MaskChannel(m[2]);
        s.ok = true;
    }
    return s;
}

uint32_t SourcePixel(const Source& s, const uint8_t* row, int64_t x) {
    switch (s.bitCount) {
        case 1: case 4: case 8: {
            uint32_t index;
            if (s.bitCount == 8) index = row[x];
            else if (s.bitCount == 4) index = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
            else index = (row[x >> 3] >> (7 - (x & 7))) & 1;
            const uint8_t* e = s.palette + index * 4;
            return (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
        }
        case 24:
            return (static_cast<uint32_t>(row[x * 3 + 2]) << 16) | (static_cast<uint32_t>(row[x * 3 + 1]) << 8) |
                   row[x * 3];
        default: {
            uint32_t v;
            if (s.bitCount == 16) {
                v = static_cast<uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8));
            } else {
                std::memcpy(&v, row + x * 4, 4);
            }
            return (Expand(v, s.r) << 16) | (Expand(v, s.g) << 8) | Expand(v, s.b);
        }
    }
}

void StorePixel(GdiObject* d, uint8_t* row, int64_t x, uint32_t rgb) {
    if (d->bitCount == 24) {
        row[x * 3] = static_cast<uint8_t>(rgb);
        row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
        return;
    }
    const uint32_t v = Pack((rgb >> 16) & 0xFF, MaskChannel(d->masks[0])) |
                       Pack((rgb >> 8) & 0xFF, MaskChannel(d->masks[1])) | Pack(rgb & 0xFF, MaskChannel(d->masks[2]));
    if (d->bitCount == 16) {
        row[x * 2] = static_cast<uint8_t>(v);
        row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
    } else {
        std::memcpy(row + x * 4, &v, 4);
    }
}

// Run-length data (bottom-up rows only, as GDI takes them), bounded by the
// header's image size. Pixels the codes skip keep the section's content.
int DrawRle(GdiObject* d, int64_t width, int64_t rows, const uint8_t* data, const BITMAPINFO* info, bool mirror) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const bool nibbles = h.biCompression == BI_RLE4;
    if (h.biHeight < 0 || h.biBitCount != (nibbles ? 4 : 8)) return 0;
    const uint8_t* palette = reinterpret_cast<const uint8_t*>(info) + 40;
    const size_t size = h.biSizeImage;
    const int64_t srcHeight = h.biHeight;
    int64_t x = 0, y = 0;  // y counts stored rows, bottom row first
    auto put = [&](uint32_t index) {
        const int64_t row = srcHeight - 1 - y;
        if (x >= 0 && x < width && row >= 0 && row < rows) {
            const uint8_t* e = palette + (index & 0xFF) * 4;
            const uint32_t rgb = (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
            StorePixel(d, d->bits + static_cast<size_t>(row) * d->pitch, mirror ? width - 1 - x : x, rgb);
        }
        ++x;
    };
    size_t i = 0;
    while (i + 2 <= size) {
        const uint8_t n = data[i], v = data[i + 1];
        i += 2;
        if (n > 0) {
            for (int k = 0; k < n; ++k) put(nibbles ? ((k & 1) ? (v & 0x0Fu) : (v >> 4u)) : v);
        } else if (v == 0) {
            ++y;
            x = 0;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 2 > size) break;
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {
            const size_t bytes = nibbles ? (v + 1u) / 2u : v;
            if (i + bytes > size) break;
            for (int k = 0; k < v; ++k) {
                const uint8_t b = data[i + (nibbles ? k / 2 : k)];
                put(nibbles ? ((k & 1) ? (b & 0x0Fu) : (b >> 4u)) : b);
            }
            i += (bytes + 1) & ~size_t{1};
        }
    }
    return static_cast<int>(rows);
}

int Draw(HDC context, int64_t width, int64_t height, const void* bits, const BITMAPINFO* info, bool mirror) {
    if (context == nullptr || context->selected == nullptr || bits == nullptr || info == nullptr) return 0;
    GdiObject* d = context->selected;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4) {
        if (h.biWidth <= 0 || h.biHeight <= 0) return 0;
        const int64_t w = width < d->width ? (width < h.biWidth ? width : h.biWidth) : d->width;
        const int64_t rows = height < d->height ? (height < h.biHeight ? height : h.biHeight) : d->height;
        return DrawRle(d, w, rows, static_cast<const uint8_t*>(bits), info, mirror);
    }
    const Source s = DescribeSource(info);
    if (!s.ok || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return 0;
    const int64_t srcHeight = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t w = width < d->width ? (width < h.biWidth ? width : h.biWidth) : d->width;
    const int64_t rows = height < d->height ? (height < srcHeight ? height : srcHeight) : d->height;
    const size_t srcRow = RowBytes(h.biWidth, h.biBitCount);
    const auto* src = static_cast<const uint8_t*>(bits);
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t stored = h.biHeight < 0 ? y : srcHeight - 1 - y;
        const uint8_t* row = src + static_cast<size_t>(stored) * srcRow;
        uint8_t* out = d->bits + static_cast<size_t>(y) * d->pitch;
        for (int64_t x = 0; x < w; ++x) StorePixel(d, out, mirror ? w - 1 - x : x, SourcePixel(s, row, x));
    }
    return static_cast<int>(rows);
}

}  // namespace

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) GdiContext{nullptr}; }

BOOL DeleteDC(HDC context) {
    if (context == nullptr) return FALSE;
    delete context;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return nullptr;
    const bool plain24 = h.biBitCount == 24 && h.biCompression == BI_RGB;
    const bool fields = (h.biBitCount == 16 || h.biBitCount == 32) && h.biCompression == BI_BITFIELDS;
    if (!plain24 && !fields) return nullptr;
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const size_t pitch = RowBytes(h.biWidth, h.biBitCount);
    const uint64_t bytes = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height);
    if (bytes > (uint64_t{1} << 31)) return nullptr;
    auto* object = new (std::nothrow) GdiObject{};
    if (object == nullptr) return nullptr;
    object->bits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    if (object->bits == nullptr) {
        delete object;
        return nullptr;
    }
    object->width = h.biWidth;
    object->height = static_cast<LONG>(height);
    object->bitCount = h.biBitCount;
    object->pitch = pitch;
    if (fields) std::memcpy(object->masks, reinterpret_cast<const uint8_t*>(info) + 40, sizeof(object->masks));
    if (bits != nullptr) *bits = object->bits;
    return object;
}

int GetObjectA(HGDIOBJ object, int bytes, void* out) {
    if (object == nullptr || out == nullptr || bytes < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = object->width;
    bm.bmHeight = object->height;
    bm.bmWidthBytes = static_cast<LONG>(object->pitch);
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(object->bitCount);
    bm.bmBits = object->bits;
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
}

HGDIOBJ SelectObject(HDC context, HGDIOBJ object) {
    if (context == nullptr) return nullptr;
    HGDIOBJ old = context->selected;
    context->selected = object;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr) return FALSE;
    std::free(object->bits);
    delete object;
    return TRUE;
}

int SetDIBitsToDevice(HDC context, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (x != 0 || y != 0 || srcX != 0 || srcY != 0 || startScan != 0 || usage != DIB_RGB_COLORS) return 0;
    return Draw(context, width, height < lines ? height : lines, bits, info, false);
}

int StretchDIBits(HDC context, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (x != 0 || y != 0 || srcY != 0 || usage != DIB_RGB_COLORS || rop != SRCCOPY || width <= 0) return 0;
    const int rows = height < 0 ? -height : height;
    if (rows != srcHeight) return 0;
    if (srcWidth == width && srcX == 0) return Draw(context, width, rows, bits, info, false);
    if (srcWidth == -width && srcX == width - 1) return Draw(context, width, rows, bits, info, true);
    return 0;
}

}  // namespace Platform
