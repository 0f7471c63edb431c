// Memory device contexts and DIB sections: a DIB decoder in memory standing in
// for the GDI calls that image loading makes.
#include "Source/Platform/Gdi.h"
#include "Source/Platform/GdiObjects.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <algorithm>
#include <memory>

#include <cstdlib>
#include <new>
#include <cstring>

namespace Platform {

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

// A header shorter than BITMAPINFOHEADER (the old core header) lays its
// fields out otherwise and is not read here: it fails, as a layout this layer
// does not decode. The colour table starts biSize bytes in, and the caller's
// block has no length of its own: a header said to be longer than the
// longest the format has (the fifth version, 124 bytes) fails too, rather
// than send the table's reads past the block.
constexpr DWORD LongestHeader = 124;
bool FullHeader(const BITMAPINFO* info) {
    const DWORD size = info->bmiHeader.biSize;
    return size >= sizeof(BITMAPINFOHEADER) && size <= LongestHeader;
}

// The colour table of a 1-, 4- or 8-bit picture. It follows the header, which
// the later header versions make longer than BITMAPINFOHEADER, so it starts
// biSize bytes in. It holds biClrUsed entries, or 1 << bit count when that is
// 0; a table never holds more than the bit count can index, so a larger
// biClrUsed reads no further than that.
struct ColourTable {
    const uint8_t* entries;
    uint32_t count;
};

ColourTable ColourTableOf(const BITMAPINFO* info) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const uint32_t most = h.biBitCount <= 8 ? 1u << h.biBitCount : 0u;
    const uint32_t count = h.biClrUsed == 0 || h.biClrUsed > most ? most : h.biClrUsed;
    return {reinterpret_cast<const uint8_t*>(info) + h.biSize, count};
}

// Entry `index` of a table as 0x00RRGGBB; an index past the table's entries
// shows entry 0.
uint32_t TableColour(const ColourTable& t, uint32_t index) {
    const uint8_t* e = t.entries + (index < t.count ? index : 0) * 4;
    return (static_cast<uint32_t>(e[2]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[0];
}

// The source layout of a plain DIB: what one row decodes to (0x00RRGGBB).
struct Source {
    int bitCount;
    ColourTable palette;  // 1-, 4- and 8-bit sources
    Channel r, g, b;
    bool ok;
};

Source DescribeSource(const BITMAPINFO* info) {
    Source s{};
    const BITMAPINFOHEADER& h = info->bmiHeader;
    s.bitCount = h.biBitCount;
    // Bit-field masks follow a BITMAPINFOHEADER and are the first fields
    // after it in the longer headers: either way 40 bytes in.
    const auto* after = reinterpret_cast<const uint8_t*>(info) + 40;
    if (h.biCompression == BI_RGB) {
        switch (h.biBitCount) {
            case 1: case 4: case 8:
                s.palette = ColourTableOf(info);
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

// The palette index of pixel x of a 1-, 4- or 8-bit row.
uint32_t SourceIndex(const Source& s, const uint8_t* row, int64_t x) {
    if (s.bitCount == 8) return row[x];
    if (s.bitCount == 4) return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

uint32_t SourcePixel(const Source& s, const uint8_t* row, int64_t x) {
    switch (s.bitCount) {
        case 1: case 4: case 8:
            return TableColour(s.palette, SourceIndex(s, row, x));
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

// The entry of an 8-bit section's colour table nearest to a colour (the
// first of equals), as drawing into a palette section matches colours.
uint8_t NearestEntry(const GdiObject* d, uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 16) & 0xFF), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    int best = 0, bestDistance = INT32_MAX;
    for (size_t i = 0; i * 4 + 3 < d->colours.size(); ++i) {
        const uint8_t* e = d->colours.data() + i * 4;
        const int dr = e[2] - r, dg = e[1] - g, db = e[0] - b;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = static_cast<int>(i);
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

void StorePixel(GdiObject* d, uint8_t* row, int64_t x, uint32_t rgb) {
    if (d->bitCount == 8) {
        row[x] = NearestEntry(d, rgb);
        return;
    }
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
    const ColourTable palette = ColourTableOf(info);
    const size_t size = h.biSizeImage;
    const int64_t srcHeight = h.biHeight;
    int64_t x = 0, y = 0;  // y counts stored rows, bottom row first
    auto put = [&](uint32_t index) {
        const int64_t row = srcHeight - 1 - y;
        if (x >= 0 && x < width && row >= 0 && row < rows)
            StorePixel(d, d->bits + static_cast<size_t>(row) * d->pitch, mirror ? width - 1 - x : x,
                       TableColour(palette, index));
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
    if (!FullHeader(info)) return 0;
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
    // Into a palette section a palette source is matched once an entry, at
    // the first pixel that shows it (so that no entry the pixels never show
    // is read): an entry the section holds at the same place keeps its
    // index; an index past the table shows entry 0.
    uint8_t translate[256];
    bool matched[256] = {};
    const bool indexed = d->bitCount == 8 && s.palette.entries != nullptr;
    const auto translated = [&](uint32_t index) {
        const uint32_t i = index < s.palette.count ? index : 0;
        if (!matched[i]) {
            const uint8_t* e = s.palette.entries + i * 4;
            const bool same = static_cast<size_t>(i) * 4 + 3 < d->colours.size() &&
                              std::memcmp(d->colours.data() + i * 4, e, 3) == 0;
            translate[i] = same ? static_cast<uint8_t>(i) : NearestEntry(d, TableColour(s.palette, i));
            matched[i] = true;
        }
        return translate[i];
    };
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t stored = h.biHeight < 0 ? y : srcHeight - 1 - y;
        const uint8_t* row = src + static_cast<size_t>(stored) * srcRow;
        uint8_t* out = d->bits + static_cast<size_t>(y) * d->pitch;
        for (int64_t x = 0; x < w; ++x) {
            const int64_t at = mirror ? w - 1 - x : x;
            if (indexed)
                out[at] = translated(SourceIndex(s, row, x));
            else
                StorePixel(d, out, at, SourcePixel(s, row, x));
        }
    }
    return static_cast<int>(rows);
}

bool DrawOnWindow(HWND__* window, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info);

}  // namespace

HDC CreateCompatibleDC(HDC) { return new (std::nothrow) GdiContext{}; }

BOOL DeleteDC(HDC context) {
    if (context == nullptr) return FALSE;
    delete context;
    return TRUE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    if (bits != nullptr) *bits = nullptr;
    if (info == nullptr || usage != DIB_RGB_COLORS || section != nullptr || !FullHeader(info)) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN || h.biPlanes != 1) return nullptr;
    const bool plain24 = h.biBitCount == 24 && h.biCompression == BI_RGB;
    const bool fields = (h.biBitCount == 16 || h.biBitCount == 32) && h.biCompression == BI_BITFIELDS;
    const bool plain8 = h.biBitCount == 8 && h.biCompression == BI_RGB;  // text drawn by TextOutW
    if (!plain24 && !fields && !plain8) return nullptr;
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
    if (plain8) {
        const ColourTable table = ColourTableOf(info);
        object->colours.assign(table.entries, table.entries + size_t{table.count} * 4);
    }
    if (bits != nullptr) *bits = object->bits;
    return object;
}

int GetObjectA(HGDIOBJ object, int bytes, void* out) {
    if (object != nullptr && object->font != nullptr) return 0;  // fonts answer GetObjectW only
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
    if (object != nullptr && object->font != nullptr) {
        HGDIOBJ old = context->font;
        context->font = object;
        return old;
    }
    HGDIOBJ old = context->selected;
    context->selected = object;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr) return FALSE;
    if (object->font != nullptr) DestroyFontObject(object->font);
    std::free(object->bits);
    delete object;
    return TRUE;
}

int SetDIBitsToDevice(HDC context, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (context != nullptr && context->window != nullptr) {
        if (startScan != 0 || usage != DIB_RGB_COLORS || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return 0;
        const int w = static_cast<int>(width), h = static_cast<int>(height < lines ? height : lines);
        if (!DrawOnWindow(context->window, x, y, w, h, srcX, srcY, w, h, bits, info)) return 0;
        context->drew = true;
        return h;
    }
    if (x != 0 || y != 0 || srcX != 0 || srcY != 0 || startScan != 0 || usage != DIB_RGB_COLORS) return 0;
    return Draw(context, width, height < lines ? height : lines, bits, info, false);
}

int StretchDIBits(HDC context, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (context != nullptr && context->window != nullptr) {
        if (usage != DIB_RGB_COLORS || rop != SRCCOPY) return 0;
        if (!DrawOnWindow(context->window, x, y, width, height, srcX, srcY, srcWidth, srcHeight, bits, info))
            return 0;
        context->drew = true;
        return srcHeight < 0 ? -srcHeight : srcHeight;
    }
    if (x != 0 || y != 0 || srcY != 0 || usage != DIB_RGB_COLORS || rop != SRCCOPY || width <= 0) return 0;
    const int rows = height < 0 ? -height : height;
    if (rows != srcHeight) return 0;
    if (srcWidth == width && srcX == 0) return Draw(context, width, rows, bits, info, false);
    if (srcWidth == -width && srcX == width - 1) return Draw(context, width, rows, bits, info, true);
    return 0;
}

}  // namespace Platform

// ---- Window and screen contexts.
namespace Platform {

struct GdiBrush {
    int kind;       // BLACK_BRUSH for the stock one, -1 for a solid brush
    DWORD colour;   // 0x00BBGGRR
};

namespace {

GdiBrush blackBrush = {BLACK_BRUSH, 0};

// What a window keeps for drawing: its renderer (none: the window surface
// serves) and the streaming texture of the last picture's size and format.
struct Presenter {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    bool surfaceOnly = false;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    Uint32 textureFormat = 0;
    std::vector<uint32_t> frame;
    int frameWidth = 0;
    int frameHeight = 0;
    int presents = 0;
};

std::vector<std::unique_ptr<Presenter>> presenters;
bool captureFrames = false;

// A renderer that lost its targets or its device keeps texture objects whose
// contents or device side are gone: each presenter makes its texture anew
// at its next draw.
int DropTexturesOnRenderReset(void*, SDL_Event* event) {
    if (event->type != SDL_RENDER_TARGETS_RESET && event->type != SDL_RENDER_DEVICE_RESET) return 0;
    for (auto& p : presenters) {
        if (p->texture != nullptr) SDL_DestroyTexture(p->texture);
        p->texture = nullptr;
        p->textureWidth = p->textureHeight = 0;
        p->textureFormat = 0;
    }
    return 0;
}

}  // namespace

// The part of a window that the displays show, in the window's pixels; the
// whole window when no display can be asked.
SDL_Rect ShownPart(SDL_Window* window) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const SDL_Rect whole = {0, 0, w, h};
    SDL_Rect desktop = {0, 0, 0, 0};
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
        bounds.x -= x, bounds.y -= y;
        if (SDL_RectEmpty(&desktop)) desktop = bounds;
        else SDL_UnionRect(&desktop, &bounds, &desktop);
    }
    if (SDL_RectEmpty(&desktop)) return whole;
    SDL_Rect shown = {0, 0, 0, 0};
    SDL_IntersectRect(&whole, &desktop, &shown);
    return shown;
}

// A window wider or taller than every display together: a renderer's back
// buffer the window's size would cost memory and, on every frame, time in
// pixels that no display shows.
bool LargerThanTheDisplays(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    int left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        left = any ? std::min(left, b.x) : b.x, top = any ? std::min(top, b.y) : b.y;
        right = any ? std::max(right, b.x + b.w) : b.x + b.w, bottom = any ? std::max(bottom, b.y + b.h) : b.y + b.h;
        any = true;
    }
    return any && (w > right - left || h > bottom - top);
}

namespace {

Presenter* PresenterOf(HWND__* handle, bool create) {
    SDL_Window* window = SdlWindowOf(handle);
    if (window == nullptr) return nullptr;
    for (auto& p : presenters)
        if (p->window == window) return p.get();
    if (!create) return nullptr;
    // Once per event loop: a restarted video system has forgotten its watches.
    SDL_DelEventWatch(&DropTexturesOnRenderReset, nullptr);
    SDL_AddEventWatch(&DropTexturesOnRenderReset, nullptr);
    auto p = std::make_unique<Presenter>();
    p->window = window;
    p->renderer = SDL_GetRenderer(window);
    // Headless drivers have no device to accelerate with: the software
    // renderer draws straight into the window surface there.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool headless = driver != nullptr && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0);
    // A window larger than the displays draws into its own surface, of
    // which only the shown part is ever written and sent: the window
    // system's own image, not one drawn through a renderer the window's size.
    if (p->renderer == nullptr && !headless && LargerThanTheDisplays(window) &&
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE) &&
        SDL_GetWindowSurface(window) != nullptr) {
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        p->surfaceOnly = true;
        presenters.push_back(std::move(p));
        return presenters.back().get();
    }
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (p->renderer == nullptr && !headless) {
        // SDL's OpenGL renderer makes its window anew (the desktop sees it
        // vanish and come back) unless the context attributes asked for are
        // its own: 2.1 without a profile. A window made for OpenGL serves it
        // as it is, so those are asked for this one call.
        int profile = 0, major = 0, minor = 0;
        const bool madeForGl = (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0;
        if (madeForGl) {
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
            SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        }
        p->renderer = SDL_CreateRenderer(window, -1, 0);
        if (madeForGl) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
        }
    }
    if (p->renderer == nullptr) p->renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (p->renderer == nullptr) {
        if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
        p->surfaceOnly = true;
    }
    presenters.push_back(std::move(p));
    return presenters.back().get();
}

// The SDL layout of a 16- or 32-bit picture with bit-field masks (or plain
// 32-bit); 0 for anything else.
Uint32 PictureFormat(const BITMAPINFO* info) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 16 && h.biBitCount != 32) return 0;
    DWORD r = 0x00FF0000, g = 0x0000FF00, b = 0x000000FF;
    if (h.biCompression == BI_BITFIELDS) {
        DWORD masks[3];
        std::memcpy(masks, reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER), sizeof masks);
        r = masks[0], g = masks[1], b = masks[2];
    } else if (h.biCompression != BI_RGB || h.biBitCount != 32) {
        return 0;
    }
    Uint32 format = SDL_MasksToPixelFormatEnum(h.biBitCount, r, g, b, 0);
    return format == SDL_PIXELFORMAT_UNKNOWN ? 0 : format;
}

bool DrawOnWindow(HWND__* handle, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info) {
    if (bits == nullptr || info == nullptr || !FullHeader(info)) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const Uint32 format = PictureFormat(info);
    if (format == 0 || h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    const int64_t pictureHeight = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    // The rectangle read must lie inside the picture.
    bool flipX = srcWidth < 0, flipY = srcHeight < 0;
    int64_t sx = srcX, sy = srcY, sw = srcWidth, sh = srcHeight;
    if (flipX) sx += sw + 1, sw = -sw;
    if (flipY) sy += sh + 1, sh = -sh;
    if (sw == 0 || sh == 0 || width == 0 || height == 0) return false;
    if (sx < 0 || sy < 0 || sx + sw > h.biWidth || sy + sh > pictureHeight) return false;
    Presenter* p = PresenterOf(handle, true);
    if (p == nullptr) return false;
    const int bytes = h.biBitCount / 8;
    const int64_t pitch = (static_cast<int64_t>(h.biWidth) * bytes + 3) & ~int64_t{3};
    // Rows of a bottom-up picture run backwards in memory.
    const bool bottomUp = h.biHeight > 0;
    const int64_t firstRow = bottomUp ? pictureHeight - 1 - sy : sy;
    const uint8_t* first = static_cast<const uint8_t*>(bits) + firstRow * pitch + sx * bytes;
    const int rowStep = static_cast<int>(bottomUp ? -pitch : pitch);
    if (width < 0) x += width + 1, width = -width, flipX = !flipX;
    if (height < 0) y += height + 1, height = -height, flipY = !flipY;
    SDL_Rect dest = {x, y, width, height};
    if (p->surfaceOnly) {
        SDL_Surface* target = SDL_GetWindowSurface(p->window);
        if (target == nullptr) return false;
        // A picture at its own size is read only where the window is shown.
        if (sw == width && sh == height) {
            const SDL_Rect shown = ShownPart(p->window);
            SDL_Rect part;
            if (!SDL_IntersectRect(&dest, &shown, &part)) return true;
            const int64_t skipLeft = part.x - dest.x, skipRight = dest.x + dest.w - part.x - part.w;
            const int64_t skipTop = part.y - dest.y, skipBottom = dest.y + dest.h - part.y - part.h;
            const int64_t rowsSkipped = flipY ? skipBottom : skipTop;
            first += (flipX ? skipRight : skipLeft) * bytes + rowsSkipped * rowStep;
            sw = part.w, sh = part.h;
            dest = part;
        }
        SDL_Surface* source =
            SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(sw), static_cast<int>(sh), h.biBitCount, format);
        if (source == nullptr) return false;
        for (int64_t row = 0; row < sh; ++row) {
            const int64_t from = flipY ? sh - 1 - row : row;
            uint8_t* out = static_cast<uint8_t*>(source->pixels) + row * source->pitch;
            const uint8_t* in = first + from * rowStep;
            if (!flipX) {
                std::memcpy(out, in, static_cast<size_t>(sw * bytes));
            } else {
                for (int64_t col = 0; col < sw; ++col)
                    std::memcpy(out + col * bytes, in + (sw - 1 - col) * bytes, static_cast<size_t>(bytes));
            }
        }
        SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
        int result = sw == width && sh == height ? SDL_BlitSurface(source, nullptr, target, &dest)
                                                  : SDL_BlitScaled(source, nullptr, target, &dest);
        SDL_FreeSurface(source);
        return result == 0;
    }
    if (p->texture == nullptr || p->textureWidth != sw || p->textureHeight != sh || p->textureFormat != format) {
        if (p->texture != nullptr) SDL_DestroyTexture(p->texture);
        p->texture = SDL_CreateTexture(p->renderer, format, SDL_TEXTUREACCESS_STREAMING, static_cast<int>(sw),
                                       static_cast<int>(sh));
        if (p->texture == nullptr) return false;
        SDL_SetTextureScaleMode(p->texture, SDL_ScaleModeNearest);
        SDL_SetTextureBlendMode(p->texture, SDL_BLENDMODE_NONE);
        p->textureWidth = static_cast<int>(sw);
        p->textureHeight = static_cast<int>(sh);
        p->textureFormat = format;
    }
    const uint8_t* upload = bottomUp ? first + (sh - 1) * rowStep : first;
    if (SDL_UpdateTexture(p->texture, nullptr, upload, static_cast<int>(pitch)) != 0) return false;
    int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | ((flipY != bottomUp) ? SDL_FLIP_VERTICAL : 0);
    return SDL_RenderCopyEx(p->renderer, p->texture, nullptr, &dest, 0.0, nullptr,
                            static_cast<SDL_RendererFlip>(flip)) == 0;
}

void CaptureFrame(Presenter* p) {
    int w = 0, h = 0;
    if (p->surfaceOnly) {
        SDL_Surface* s = SDL_GetWindowSurface(p->window);
        if (s == nullptr) return;
        p->frame.assign(static_cast<size_t>(s->w) * s->h, 0);
        SDL_ConvertPixels(s->w, s->h, s->format->format, s->pixels, s->pitch, SDL_PIXELFORMAT_RGB888,
                          p->frame.data(), s->w * 4);
        w = s->w, h = s->h;
    } else {
        if (SDL_GetRendererOutputSize(p->renderer, &w, &h) != 0) return;
        p->frame.assign(static_cast<size_t>(w) * h, 0);
        if (SDL_RenderReadPixels(p->renderer, nullptr, SDL_PIXELFORMAT_RGB888, p->frame.data(), w * 4) != 0) {
            p->frame.clear();
            return;
        }
    }
    for (uint32_t& v : p->frame) v &= 0x00FFFFFF;
    p->frameWidth = w;
    p->frameHeight = h;
}

// The display a context reports on.
bool ContextDisplay(HDC context, DisplayInfo* info) {
    int index = 0;
    if (context->window != nullptr) {
        SDL_Window* window = SdlWindowOf(context->window);
        if (window == nullptr) return false;
        int x = 0, y = 0;
        SDL_GetWindowPosition(window, &x, &y);
        index = GetDisplayIndexOfPoint(x, y);
    }
    return GetDisplayInfo(index, info);
}

}  // namespace

void ReleaseWindowPresenter(SDL_Window* window) {
    for (auto it = presenters.begin(); it != presenters.end(); ++it) {
        if ((*it)->window != window) continue;
        if ((*it)->texture != nullptr) SDL_DestroyTexture((*it)->texture);
        if ((*it)->renderer != nullptr) SDL_DestroyRenderer((*it)->renderer);
        presenters.erase(it);
        return;
    }
}

HDC GetDC(HWND__* window) {
    if (window != nullptr && SdlWindowOf(window) == nullptr) return nullptr;
    auto* context = new (std::nothrow) GdiContext{};
    if (context == nullptr) return nullptr;
    context->window = window;
    context->screen = window == nullptr;
    return context;
}

int ReleaseDC(HWND__* window, HDC context) {
    if (context == nullptr || context->window != window) return 0;
    // Only a context that drew shows anything: a context taken to ask about the
    // display (its refresh rate, say) would otherwise show the last picture
    // again between two frames.
    Presenter* p = context->drew ? PresenterOf(window, false) : nullptr;
    if (p != nullptr) {
        ++p->presents;
        if (captureFrames) CaptureFrame(p);
        if (p->surfaceOnly) {
            const SDL_Rect shown = ShownPart(p->window);
            if (!SDL_RectEmpty(&shown)) SDL_UpdateWindowSurfaceRects(p->window, &shown, 1);
        } else {
            SDL_RenderPresent(p->renderer);
        }
    }
    delete context;
    return 1;
}

int GetDeviceCaps(HDC context, int index) {
    if (context == nullptr || (context->window == nullptr && !context->screen)) return 0;
    DisplayInfo info;
    if (!ContextDisplay(context, &info)) return 0;
    switch (index) {
    case HORZRES:
    case DESKTOPHORZRES:
        return info.Bounds.right - info.Bounds.left;
    case VERTRES:
    case DESKTOPVERTRES:
        return info.Bounds.bottom - info.Bounds.top;
    case BITSPIXEL:
        return info.BitsPerPixel;
    case PLANES:
        return 1;
    case LOGPIXELSX:
        return info.DpiX;
    case LOGPIXELSY:
        return info.DpiY;
    case VREFRESH:
        return info.RefreshRate > 0 ? info.RefreshRate : 60;
    default:
        return 0;
    }
}

HGDIOBJ GetStockObject(int object) {
    return object == BLACK_BRUSH ? reinterpret_cast<HGDIOBJ>(&blackBrush) : nullptr;
}

HBRUSH CreateSolidBrush(DWORD colour) {
    auto* brush = new (std::nothrow) GdiBrush{-1, colour & 0xFFFFFF};
    return brush;
}

BOOL DeleteBrush(HBRUSH brush) {
    // The stock brush is never freed, as GDI ignores its deletion.
    if (brush == nullptr || brush->kind != -1) return brush != nullptr ? TRUE : FALSE;
    delete brush;
    return TRUE;
}

int FillRect(HDC context, const RECT* rect, HBRUSH brush) {
    if (context == nullptr || context->window == nullptr || rect == nullptr) return 0;
    const DWORD colour = brush != nullptr ? brush->colour : 0;
    if (KeepD3D9WindowFill(context->window, *rect, colour)) return 1;
    if (KeepGpuWindowFill(context->window, *rect)) return 1;
    Presenter* p = PresenterOf(context->window, true);
    if (p == nullptr) return 0;
    SDL_Rect r = {rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    if (r.w <= 0 || r.h <= 0) return 1;
    context->drew = true;
    if (p->surfaceOnly) {
        const SDL_Rect shown = ShownPart(p->window);
        if (!SDL_IntersectRect(&r, &shown, &r)) return 1;
        SDL_Surface* s = SDL_GetWindowSurface(p->window);
        return s != nullptr && SDL_FillRect(s, &r, SDL_MapRGB(s->format, colour & 0xFF, colour >> 8 & 0xFF,
                                                             colour >> 16 & 0xFF)) == 0
                   ? 1
                   : 0;
    }
    SDL_SetRenderDrawColor(p->renderer, colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, 255);
    return SDL_RenderFillRect(p->renderer, &r) == 0 ? 1 : 0;
}

void SetPresentCapture(bool on) { captureFrames = on; }

int PresentedFrameCount(HWND__* window) {
    Presenter* p = PresenterOf(window, false);
    return p != nullptr ? p->presents : 0;
}

bool ReadPresentedFrame(HWND__* window, std::vector<uint32_t>* pixels, int* width, int* height) {
    Presenter* p = PresenterOf(window, false);
    if (p == nullptr || p->frame.empty()) return false;
    *pixels = p->frame;
    *width = p->frameWidth;
    *height = p->frameHeight;
    return true;
}

}  // namespace Platform
