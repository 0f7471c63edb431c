// Base-image editing (blit, clear, fill, circles) and whole-image transforms
// (premultiplied alpha, half-size reduction, flips, bitmap export).

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageInternal.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Gdi.h"

#include <algorithm>

namespace VoDov {

namespace {

// Edits plain pixel images in place, and halves, flips or exports them. The rectangle operations
// clip first, then reach memory through RowOf, which steps by the image's pitch, so padding
// between rows is left alone. Fills pack their colour once and hand it to FillRow or StoreColor,
// which choose the write by bytes per pixel. Blitting and premultiplying expand compressed images
// first, whereas flipping, mirroring and bitmap export refuse them. Bitmap export may hand out
// either the image's own pixels or a new buffer, and its return value tells which.
uint8_t* RowOf(const BASEIMAGE* image, int y) {
    return static_cast<uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch;
}

// Writes one packed colour at p by the pixel size (1 byte: the low byte).
inline void StoreColor(uint8_t* p, int bytesPerPixel, uint32_t v) {
    switch (bytesPerPixel) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: StoreU16(p, static_cast<uint16_t>(v)); break;
        case 3: StoreU24(p, v); break;
        case 4: StoreU32(p, v); break;
        default: break;
    }
}

// count must not be negative: the loops would do nothing, but the one-byte case casts it to
// size_t.
void FillRow(uint8_t* row, int count, int bytesPerPixel, uint32_t v) {
    switch (bytesPerPixel) {
        case 1: FillBytes(row, static_cast<int>(v & 0xFF), static_cast<size_t>(count)); break;
        case 2: {
            int x = 0;
            // Two pixels at a time as one 32-bit word.
            const uint32_t pair = (v & 0xFFFF) * 0x00010001u;
            for (; x + 1 < count; x += 2) StoreU32(row + 2 * x, pair);
            // An odd count leaves one pixel over: for 5, the words cover pixels 0 to 3 and this
            // writes pixel 4.
            if (x < count) StoreU16(row + 2 * x, static_cast<uint16_t>(v));
            break;
        }
        case 3:
            for (int x = 0; x < count; ++x) StoreU24(row + 3 * x, v);
            break;
        case 4:
            for (int x = 0; x < count; ++x) StoreU32(row + 4 * x, v);
            break;
        default: break;
    }
}

// Clips x/y/width/height to the image; false when the rectangle is refused.
// The far edges are worked out in 64 bits: a position and a size near the
// int limits would step past the range.
bool ClipArea(const BASEIMAGE* image, int* x, int* y, int* width, int* height) {
    // Only an empty size or a start beyond the right or bottom edge is refused here. A rectangle
    // wholly left of or above the image passes and comes out with a size of zero or less: x = -10
    // with width 5 gives width -5. Callers therefore test the size again and return 0 for it, not
    // -1.
    if (*x >= image->Width || *width <= 0 || *y >= image->Height || *height <= 0) return false;
    const int64_t left = std::max(*x, 0), top = std::max(*y, 0);
    const int64_t right = std::min<int64_t>(int64_t{*x} + *width, image->Width);
    const int64_t bottom = std::min<int64_t>(int64_t{*y} + *height, image->Height);
    *x = static_cast<int>(left);
    *y = static_cast<int>(top);
    *width = HeldInt(right - left);
    *height = HeldInt(bottom - top);
    return true;
}

// One-byte pixels take the low byte of r as the stored value and ignore g, b and a; other sizes
// are packed by the format's own layout.
uint32_t FillValue(const BASEIMAGE* image, int r, int g, int b, int a) {
    if (image->Format.BytesPerPixel == 1) return static_cast<uint32_t>(r) & 0xFF;
    return PackColorByFormat(&image->Format, r, g, b, a);
}

}  // namespace

// ---- Editing

int BlitWholeBaseImage(int dstX, int dstY, BASEIMAGE* source, BASEIMAGE* destination) {
    // Reading the size before the blit expands a compressed source is fine, because decoding
    // leaves Width and Height unchanged.
    return BlitBaseImageRect(0, 0, source->Width, source->Height, dstX, dstY, source, destination);
}

// Compressed images are expanded in place and their old pixels freed, so even the source can
// change, and pointers to its pixels taken earlier become stale. A rectangle that misses either
// image is not an error and returns 0.
int BlitBaseImageRect(int srcX, int srcY, int width, int height, int dstX, int dstY, BASEIMAGE* source,
                      BASEIMAGE* destination) {
    if (source->Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(source, 1) < 0) return -1;
    if (destination->Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(destination, 1) < 0) return -1;
    // Clipped in 64 bits: positions and sizes near the int limits would wrap
    // the sums round into the images.
    int64_t sx = srcX, sy = srcY, dx = dstX, dy = dstY, w = width, h = height;
    // Cutting one side moves the other by the same amount, so pixels stay paired: srcX = -3, dstX
    // = 5, width = 10 becomes source 0, destination 8, width 7. The destination cuts below can
    // only raise sx and sy, so they stay at zero or above.
    if (sx < 0) dx -= sx, w += sx, sx = 0;
    if (sy < 0) dy -= sy, h += sy, sy = 0;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    // The far edges come last, since the space left in each image depends on the final start
    // positions.
    w = std::min({w, int64_t{destination->Width} - dx, int64_t{source->Width} - sx});
    h = std::min({h, int64_t{destination->Height} - dy, int64_t{source->Height} - sy});
    if (w <= 0 || h <= 0) return 0;
    // The right and bottom edges are exclusive.
    const Platform::RECT rect{HeldInt(sx), HeldInt(sy), HeldInt(sx + w), HeldInt(sy + h)};
    dstX = HeldInt(dx);
    dstY = HeldInt(dy);
    ConvertPixelsBetweenFormats(destination->Pixels, destination->Pitch, &destination->Format, source->Pixels,
                                source->Pitch, &source->Format, nullptr, 0, nullptr, dstX, dstY, &rect, 0, 0, 0, 0, 0,
                                0, 0, 1);
    return 0;
}

// Writes zero bytes whatever the pixel format is. Returns -1 when ClipArea refuses the rectangle
// and 0 when nothing of it is left after clipping.
int ClearBaseImageArea(BASEIMAGE* image, int x, int y, int width, int height) {
    if (!ClipArea(image, &x, &y, &width, &height)) return -1;
    if (width <= 0 || height <= 0) return 0;
    const int bpp = image->Format.BytesPerPixel;
    for (int row = 0; row < height; ++row) {
        FillBytes(RowOf(image, y + row) + static_cast<ptrdiff_t>(x) * bpp, 0, static_cast<size_t>(width) * bpp);
    }
    return 0;
}

int FillBaseImageArea(BASEIMAGE* image, int x, int y, int width, int height, int r, int g, int b, int a) {
    if (!ClipArea(image, &x, &y, &width, &height)) return -1;
    if (width <= 0 || height <= 0) return 0;
    const int bpp = image->Format.BytesPerPixel;
    const uint32_t v = FillValue(image, r, g, b, a);
    for (int row = 0; row < height; ++row) FillRow(RowOf(image, y + row) + static_cast<ptrdiff_t>(x) * bpp, width, bpp, v);
    return 0;
}

int FillImageSolid(BASEIMAGE* image, int r, int g, int b, int a) {
    const int bpp = image->Format.BytesPerPixel;
    // Pixel sizes FillRow cannot write count as success, with nothing drawn.
    if (bpp < 1 || bpp > 4) return 0;
    const uint32_t v = FillValue(image, r, g, b, a);
    for (int y = 0; y < image->Height; ++y) FillRow(RowOf(image, y), image->Width, bpp, v);
    return 0;
}

// Walks one eighth of the circle with integers only, from x = 0 until x passes y, and mirrors each
// step into the other eighths. A negative radius draws nothing because the loops never start.
int DrawCircleIntoBaseImage(BASEIMAGE* image, int centreX, int centreY, int radius, int r, int g, int b, int a,
                            int filled) {
    const int bpp = image->Format.BytesPerPixel;
    const uint32_t color = PackColorByFormat(&image->Format, r, g, b, a);
    const int width = image->Width;
    const int height = image->Height;
    if (bpp < 1 || bpp > 4) return 0;
    // The walk is done in 64 bits: a centre or radius near the int limits
    // would step past the range. A circle wholly beside the image plots
    // nothing, however long its walk.
    const int64_t cx = centreX, cy = centreY;
    if (radius >= 0 && (cx + radius < 0 || cx - radius >= width || cy + radius < 0 || cy - radius >= height))
        return 0;
    // Each point is tested in 64 bits before it is narrowed to int, so a circle may hang over any
    // edge.
    auto plot = [&](int64_t px, int64_t py) {
        if (px < 0 || px >= width || py < 0 || py >= height) return;
        StoreColor(RowOf(image, static_cast<int>(py)) + static_cast<ptrdiff_t>(px) * bpp, bpp, color);
    };
    int64_t x = 0;
    int64_t y = radius;
    // The sign of d decides whether y drops with the next x. For radius 3, d starts at -3 and the
    // walk visits (0,3), (1,3) and (2,2); then y falls to 1 while x rises to 3, which ends it.
    int64_t d = 3 - 2 * y;
    if (!filled) {
        while (y >= x) {
            // At x = 0 the eight mirrored points fall together into four, one on each axis.
            if (x == 0) {
                plot(cx + radius, cy);
                plot(cx - radius, cy);
                plot(cx, cy + radius);
                plot(cx, cy - radius);
            } else {
                plot(cx + x, cy + y);
                plot(cx - x, cy + y);
                plot(cx + x, cy - y);
                plot(cx - x, cy - y);
                plot(cx + y, cy + x);
                plot(cx - y, cy + x);
                plot(cx + y, cy - x);
                plot(cx - y, cy - x);
            }
            if (d < 0) {
                d += 4 * x + 6;
            } else {
                d += 4 * (x - y) + 10;
                --y;
            }
            ++x;
        }
        return 0;
    }

    // One zeroed byte per image row records whether that row is already filled, so overlapping
    // spans from the two mirrored halves write it once.
    uint8_t* marks =
        static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(height > 0 ? height : 0), "DxBaseImage", __LINE__));
    if (marks == nullptr) return -1;
    // The first span a row gets is its widest: later ones are skipped.
    auto span = [&](int64_t row, int64_t left, int64_t right) {
        if (row < 0 || row >= height || marks[row]) return;
        if (right < 0 || left >= width) return;
        if (left < 0) left = 0;
        if (right > width - 1) right = width - 1;
        FillRow(RowOf(image, static_cast<int>(row)) + static_cast<ptrdiff_t>(left) * bpp,
                static_cast<int>(right - left + 1), bpp, color);
        marks[row] = 1;
    };
    while (y >= x) {
        if (x == 0) {
            span(cy, cx - radius, cx + radius);
            // d is only non-negative here for radius 0 or 1. Radius 1 adds single pixels above and
            // below the centre row; for radius 0 both calls hit the centre row, which is already
            // marked.
            if (d >= 0) {
                span(cy - radius, cx, cx);
                span(cy + radius, cx, cx);
            }
        } else {
            span(cy - x, cx - y, cx + y);
            span(cy + x, cx - y, cx + y);
            // Rows at distance y wait until y is about to drop, when x is at its largest for them.
            // Drawing earlier would mark the row with too narrow a span. With radius 3, rows 3
            // above and below are skipped at x = 0 and filled from -1 to 1 at x = 1.
            if (d >= 0) {
                span(cy - y, cx - x, cx + x);
                span(cy + y, cx - x, cx + x);
            }
        }
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            d += 4 * (x - y) + 10;
            --y;
        }
        ++x;
    }
    FreeTagged(marks);
    return 0;
}

// ---- Whole-image transforms

int PremultiplyBaseImageAlpha(BASEIMAGE* image) {
    if (image->Format.AlphaBits == 0) return 0;
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN && DecodeCompressedBaseImage(image, 1) < 0) return -1;
    // The loop below assumes four bytes per pixel with alpha in the last one, so any other layout
    // is converted first.
    if (!IsExactARGB8(image->Format)) {
        BASEIMAGE converted{};
        if (CreateARGB8BaseImage(image->Width, image->Height, &converted) < 0) return -1;
        BlitBaseImageRect(0, 0, image->Width, image->Height, 0, 0, image, &converted);
        // The old pixels can go only after the blit has read them. The image then takes over the
        // converted buffer, which is why converted itself is not released.
        if (image->Pixels != nullptr) FreeTagged(image->Pixels);
        image->Format = converted.Format;
        image->Pitch = converted.Pitch;
        image->Pixels = converted.Pixels;
    }
    for (int y = 0; y < image->Height; ++y) {
        uint8_t* p = RowOf(image, y);
        for (int x = 0; x < image->Width; ++x, p += 4) {
            // Alpha is read for all three channels and left unchanged. Nothing records that the
            // image is premultiplied, so a second call would scale the colours again.
            p[0] = ProductTable[p[0]][p[3]];
            p[1] = ProductTable[p[1]][p[3]];
            p[2] = ProductTable[p[2]][p[3]];
        }
    }
    return 0;
}

// width and height measure the source area; the destination receives half of each, except that a
// side of 1 stays 1. Other odd sides are refused, so every output pixel has complete source pairs.
int DownscaleImageByHalf(const ColorFormatRecord* format, void* dstPixels, int dstPitch, const void* srcPixels,
                         int srcPitch, int dstX, int dstY, int srcX, int srcY, int width, int height) {
    if ((width != 1 && (width & 1) != 0) || (height != 1 && (height & 1) != 0) || width < 0 || height < 0) return -1;
    const int bits = format->ColorBits;
    // A record whose pixel size disagrees with its depth is not handled.
    const bool handled = (bits == 16 || bits == 32) && format->BytesPerPixel == bits / 8;
    const int bpp = bits / 8;
    const uint8_t* src = static_cast<const uint8_t*>(srcPixels) + static_cast<ptrdiff_t>(srcY) * srcPitch +
                         static_cast<ptrdiff_t>(srcX) * bpp;
    uint8_t* dst = static_cast<uint8_t*>(dstPixels) + static_cast<ptrdiff_t>(dstY) * dstPitch +
                   static_cast<ptrdiff_t>(dstX) * bpp;
    // A single pixel has no neighbour to average with and is copied.
    if (width == 1 && height == 1) {
        if (handled) CopyBytes(dst, src, static_cast<size_t>(bpp));
        return 0;
    }
    if (!handled) return -1;
    // An empty area halves to nothing.
    if (width == 0 || height == 0) return 0;

    const uint32_t masks[4] = {format->RedMask, format->GreenMask, format->BlueMask, format->AlphaMask};
    const int shifts[4] = {format->RedShift, format->GreenShift, format->BlueShift, format->AlphaShift};
    auto load = [bits](const uint8_t* p) -> uint32_t { return bits == 16 ? LoadU16(p) : LoadU32(p); };
    auto store = [bits](uint8_t* p, uint32_t v) {
        if (bits == 16) StoreU16(p, static_cast<uint16_t>(v));
        else StoreU32(p, v);
    };
    // Per-channel average of n pixels (n = 2 or 4, dividing by a shift).
    auto average = [&](const uint32_t* pixels, int n, int divShift) {
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            // Bits that belong to no channel are not carried over and come out as zero.
            if (masks[k] == 0) continue;
            uint64_t sum = 0;
            // Each channel is brought down to bit 0 before adding, so sums cannot run into
            // neighbouring channels. Red values 10, 11, 12 and 14 add up to 47, and 47 >> 2 gives
            // 11, rounded down.
            for (int i = 0; i < n; ++i) sum += ShiftRight(pixels[i] & masks[k], shifts[k]);
            out |= ShiftLeft(static_cast<uint32_t>(sum >> divShift), shifts[k]) & masks[k];
        }
        return out;
    };
    const int outWidth = width == 1 ? 1 : width / 2;
    const int outHeight = height == 1 ? 1 : height / 2;
    for (int i = 0; i < outHeight; ++i) {
        const uint8_t* s0 = src + static_cast<ptrdiff_t>(height == 1 ? i : 2 * i) * srcPitch;
        // With a height of 1 there is no second row, so s1 stays on s0 instead of pointing past
        // the area.
        const uint8_t* s1 = s0 + (height == 1 ? 0 : srcPitch);
        uint8_t* d = dst + static_cast<ptrdiff_t>(i) * dstPitch;
        for (int j = 0; j < outWidth; ++j) {
            uint32_t px[4];
            int n;
            // The height is at least 2 here, since a 1x1 area has already returned, so s1 is a
            // real second row.
            if (width == 1) {
                px[0] = load(s0);
                px[1] = load(s1);
                n = 2;
            } else if (height == 1) {
                px[0] = load(s0 + 2 * j * bpp);
                px[1] = load(s0 + (2 * j + 1) * bpp);
                n = 2;
            } else {
                px[0] = load(s0 + 2 * j * bpp);
                px[1] = load(s0 + (2 * j + 1) * bpp);
                px[2] = load(s1 + 2 * j * bpp);
                px[3] = load(s1 + (2 * j + 1) * bpp);
                n = 4;
            }
            store(d + j * bpp, average(px, n, n == 4 ? 2 : 1));
        }
    }
    return 0;
}

// Swaps rows from the outside inwards, so the middle row of an odd height stays put. Only the
// pixel bytes move, not the padding after them.
int FlipBaseImageVertically(BASEIMAGE* image) {
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN) return -1;
    const int bpp = image->Format.BytesPerPixel;
    if (bpp < 1 || bpp > 4) return 0;
    const size_t bytes = static_cast<size_t>(image->Width) * bpp;
    // Rows are swapped in pieces through this fixed buffer, which avoids an allocation that could
    // fail halfway. A 400-byte row goes as 256 bytes and then 144.
    uint8_t swap[256];
    for (int i = 0; i < image->Height / 2; ++i) {
        uint8_t* a = RowOf(image, i);
        uint8_t* b = RowOf(image, image->Height - 1 - i);
        for (size_t done = 0; done < bytes; done += sizeof(swap)) {
            const size_t n = bytes - done < sizeof(swap) ? bytes - done : sizeof(swap);
            CopyBytes(swap, a + done, n);
            CopyBytes(a + done, b + done, n);
            CopyBytes(b + done, swap, n);
        }
    }
    return 0;
}

// Block data is not pixel rows: an image that could not be expanded is
// refused rather than read as rows it does not have.
int MirrorBaseImageHorizontally(BASEIMAGE* image) {
    if (image->Width <= 0 || image->Height <= 0) return -1;
    if (image->Format.Type != BASEIMAGE_TYPE_PLAIN) return -1;
    const int bpp = image->Format.BytesPerPixel;
    if (bpp < 1 || bpp > 4) return 0;
    for (int y = 0; y < image->Height; ++y) {
        uint8_t* row = RowOf(image, y);
        // Stopping at half the width matters: going on would swap every pair back again.
        for (int i = 0; i < image->Width / 2; ++i) {
            uint8_t* a = row + static_cast<ptrdiff_t>(i) * bpp;
            uint8_t* b = row + static_cast<ptrdiff_t>(image->Width - 1 - i) * bpp;
            // Four bytes are enough because larger pixel sizes have returned above.
            uint8_t t[4];
            CopyBytes(t, a, static_cast<size_t>(bpp));
            CopyBytes(a, b, static_cast<size_t>(bpp));
            CopyBytes(b, t, static_cast<size_t>(bpp));
        }
    }
    return 0;
}

// A return of 1 means *outPixels is a new tagged buffer that the caller must free. When the
// image's own pixels are handed out instead, forceCopy is returned; it cannot be 1 there, as that
// value always takes a copying path. Those pixels still belong to the image and must not be freed
// through this pointer. -1 means failure, with *outPixels not set.
int BaseImageToDibData(BASEIMAGE* image, Platform::BITMAPINFO* bitmapInfo, void** outPixels, int forceCopy,
                       int forceRgb24) {
    FillBytes(bitmapInfo, 0, sizeof(Platform::BITMAPINFO));
    Platform::BITMAPINFOHEADER& h = bitmapInfo->bmiHeader;
    h.biSize = sizeof(Platform::BITMAPINFOHEADER);
    h.biWidth = image->Width;
    // A negative height marks the bitmap as top-down, matching the image's row order, so no flip
    // is needed.
    h.biHeight = -image->Height;
    h.biPlanes = 1;
    h.biCompression = Platform::BI_RGB;
    const int width = image->Width;
    const int height = image->Height > 0 ? image->Height : 0;
    const ColorFormatRecord& f = image->Format;
    // Block data that could not be expanded has no rows to hand out.
    if (f.Type != BASEIMAGE_TYPE_PLAIN) return -1;

    if (f.ColorBits == 8 && f.ChannelCount == 0 && !forceRgb24) {
        h.biBitCount = 8;
        // The colour table follows the header directly, so bitmapInfo needs room for 1024 bytes
        // beyond it.
        CopyBytes(reinterpret_cast<uint8_t*>(bitmapInfo) + sizeof(Platform::BITMAPINFOHEADER), f.Palette, 1024);
        // Bitmap rows are padded to a multiple of four bytes: a width of 10 takes 12. Sharing the
        // pixels is possible only when the image's pitch is exactly that.
        const int rowBytes = (width + 3) / 4 * 4;
        if (forceCopy == 1 || rowBytes != image->Pitch) {
            uint8_t* rows = static_cast<uint8_t*>(
                AllocTaggedZeroed(static_cast<size_t>(rowBytes) * height, "DxBaseImage", __LINE__));
            if (rows == nullptr) return -1;
            for (int y = 0; y < height; ++y)
                CopyBytes(rows + static_cast<ptrdiff_t>(y) * rowBytes, RowOf(image, y), static_cast<size_t>(width));
            *outPixels = rows;
            return 1;
        }
        *outPixels = image->Pixels;
        return forceCopy;
    }

    h.biBitCount = 24;
    // Five pixels take 15 bytes and are padded to 16.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    const bool isRgb24 = f.Type == BASEIMAGE_TYPE_PLAIN && IsPackedFormat(f, 24, 0xFF0000, 0xFF00, 0xFF, 0) &&
                         f.BytesPerPixel == 3;
    // Forced copies of images that are already 24-bit also go through the converter, so the plain
    // row copy further down serves only a pitch mismatch.
    if (!isRgb24 || forceCopy == 1) {
        uint8_t* rows =
            static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(rowBytes) * height, "DxBaseImage", __LINE__));
        if (rows == nullptr) return -1;
        ColorFormatRecord rgb24{};
        InitColorFormatRGB24(&rgb24);
        const Platform::RECT whole{0, 0, width, height};
        ConvertPixelsBetweenFormats(rows, rowBytes, &rgb24, image->Pixels, image->Pitch, &f, nullptr, 0, nullptr, 0, 0,
                                    &whole, 0, 0, 0, 0, 0, 0, 0, 0);
        *outPixels = rows;
        return 1;
    }
    if (rowBytes != image->Pitch) {
        uint8_t* rows =
            static_cast<uint8_t*>(AllocTaggedZeroed(static_cast<size_t>(rowBytes) * height, "DxBaseImage", __LINE__));
        if (rows == nullptr) return -1;
        // Copies only the pixel bytes of each row; the padding keeps the zeros from the
        // allocation.
        for (int y = 0; y < height; ++y) {
            CopyBytes(rows + static_cast<ptrdiff_t>(y) * rowBytes, RowOf(image, y), static_cast<size_t>(width) * 3);
        }
        *outPixels = rows;
        return 1;
    }
    *outPixels = image->Pixels;
    return forceCopy;
}

}  // namespace VoDov
