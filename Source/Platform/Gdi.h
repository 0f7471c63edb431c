// Bitmap records of the Windows GDI layout: the header and palette entries of a
// device-independent bitmap, byte for byte as Windows lays them out.
#pragma once

#include "Source/Platform/Base.h"

#include <cstdint>
#include <vector>

namespace Platform {

inline constexpr DWORD BI_RGB = 0;

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows are stored top row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

// The palette follows the header; blocks meant for 8-bit bitmaps are
// allocated with room for 256 entries.
struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

static_assert(sizeof(RGBQUAD) == 4);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(BITMAPINFO) == 44);

}  // namespace Platform

// ---- Memory device contexts and DIB sections.
// Only what image loading needs: a DIB section is a pixel area in memory, and
// drawing a DIB into it decodes the source (1/4/8-bit palettes, RLE4/RLE8,
// 16/32-bit plain or with masks, 24-bit, either row order) into the section's
// format (24-bit, or 16/32-bit with masks). 8-bit palette sections take only
// text (TextOutW, Font.h). Anything else fails as GDI does.
// The colour table follows the header of biSize bytes (not 40) and holds
// biClrUsed entries, all the bit count can index when 0. A decode reads no
// further than the rows the source header describes (RLE: its image-size
// field), and of the table no entry past the highest index its pixels hold;
// a new 8-bit section takes the whole table its header describes. Callers
// check their buffers against that. A header shorter than BITMAPINFOHEADER,
// or longer than the longest version (124 bytes), fails.
namespace Platform {

inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

struct GdiObject;
struct GdiContext;
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HDC = GdiContext*;

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

HDC CreateCompatibleDC(HDC context);
BOOL DeleteDC(HDC context);
HBITMAP CreateDIBSection(HDC context, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);
int GetObjectA(HGDIOBJ object, int bytes, void* out);
HGDIOBJ SelectObject(HDC context, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
// Lines drawn, 0 on failure. On a window's context: 16- or 32-bit pictures
// with bit-field masks (or plain 32-bit), either row order, copied 1:1.
int SetDIBitsToDevice(HDC context, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
// Memory contexts: only the same-size copy and its horizontal mirror
// (negative source width starting at the last column). A window's context:
// the source rectangle scaled with nearest sampling into the destination.
int StretchDIBits(HDC context, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);

}  // namespace Platform

// ---- Device contexts of windows and the screen.
// A window's context draws on the window: each picture goes to a streaming
// texture of its size and is copied into the destination rectangle; the
// frame is shown when the context is released. Without a renderer the
// window's surface serves.
namespace Platform {

struct HWND__;
struct GdiBrush;
using HBRUSH = GdiBrush*;

inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int VREFRESH = 116;
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;
inline constexpr int BLACK_BRUSH = 4;

// Null window: the screen (the first display), which can only be asked.
HDC GetDC(HWND__* window);
// Shows what was drawn on a window's context and frees the context.
int ReleaseDC(HWND__* window, HDC context);
// Screen and window contexts: sizes, depth (BITSPIXEL x PLANES is bytes per
// pixel x 8), DPI and refresh rate (60 when unknown) of the display.
int GetDeviceCaps(HDC context, int index);
// The stock black brush only.
HGDIOBJ GetStockObject(int object);
// A brush of one colour (0x00BBGGRR); null when it cannot be made. Freed
// with DeleteBrush (the stock brush stays).
HBRUSH CreateSolidBrush(DWORD colour);
BOOL DeleteBrush(HBRUSH brush);
// Fills the rectangle of a window's context with the brush's colour.
int FillRect(HDC context, const RECT* rect, HBRUSH brush);

// Test seam: while on, each release of a window's context keeps a copy of the
// frame it shows (0x00RRGGBB, top row first), read by ReadPresentedFrame.
void SetPresentCapture(bool on);
bool ReadPresentedFrame(HWND__* window, std::vector<uint32_t>* pixels, int* width, int* height);
// Test seam: how many times the window's drawing has been shown.
int PresentedFrameCount(HWND__* window);

}  // namespace Platform
