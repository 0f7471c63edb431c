// Video frame conversion: full-range BT.601 in 15-bit fixed point, the three
// chroma terms computed once per chroma pair and applied to the pixels that
// share it. The per-pixel loops stay out of the fuzz build's coverage hooks.
#include "Source/Library/Main/DxBaseImageVideo.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxNoCoverage.h"

#include <cstddef>
#include <cstring>

namespace VoDov {

namespace {

// The chroma share of the three channels, scaled by 32768 so that it adds directly to a luma value
// scaled the same way. One value serves two or four pixels, depending on the layout.
struct Chroma {
    int red, green, blue;
};

// The per-pixel helpers stay out of the hooks as well: kept out of line, their
// clamps' comparison hooks ran for every pixel.
DX_NO_COVERAGE Chroma ChromaTerms(int u, int v) {
    // Stored chroma is centred on 128, so a pair of 128 and 128 gives zero terms and a grey pixel.
    // The factors are 1.402, 0.344, 0.714 and 1.772 times 32768; with byte inputs the sums stay
    // far inside an int.
    u -= 128;
    v -= 128;
    return Chroma{45940 * v, -11272 * u - 23396 * v, 58064 * u};
}

// 8355840 is 255 * 32768. Negative sums are cut off before the shift, so the shift sees only
// values from 0 up, and it drops the fraction instead of rounding.
DX_NO_COVERAGE uint8_t Clamp15(int s) { return static_cast<uint8_t>(s < 0 ? 0 : (s > 8355840 ? 255 : s >> 15)); }

DX_NO_COVERAGE void PutPixel(uint8_t* out, int y, const Chroma& c) {
    // For y = 128, u = 128, v = 255 the red sum is 4194304 + 5834380, above the limit, so 255;
    // green is 4194304 - 2971292 = 1223012, which shifts down to 37; blue stays 128.
    const int L = y * 32768;
    // Blue goes first: the bytes in memory are B, G, R, X, with the unused one filled as 0xFF.
    out[0] = Clamp15(L + c.blue);
    out[1] = Clamp15(L + c.green);
    out[2] = Clamp15(L + c.red);
    out[3] = 0xFF;
}

// Image rows are Pitch bytes apart, unlike the unpadded frame rows. The row is widened before the
// product so that a large image does not overflow an int.
DX_NO_COVERAGE uint8_t* OutRow(BASEIMAGE* image, int y) {
    return static_cast<uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch;
}

// Packed layouts: byte offsets of Y0, U, Y1, V inside each group of four.
DX_NO_COVERAGE void DecodePacked(const uint8_t* frame, int width, int height, BASEIMAGE* image, int y0, int u, int y1,
                                 int v) {
    const size_t stride = static_cast<size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = frame + stride * static_cast<size_t>(row);
        uint8_t* out = OutRow(image, row);
        // A group of four bytes yields two pixels, eight bytes out. With an odd width the last
        // column is left unwritten: width 5 runs two groups although the input stride is 10 bytes.
        for (int k = 0; k < width / 2; ++k, in += 4, out += 8) {
            const Chroma c = ChromaTerms(in[u], in[v]);
            PutPixel(out, in[y0], c);
            PutPixel(out + 4, in[y1], c);
        }
    }
}

// The same walk as DecodePacked, but the bytes are only sorted into planes. Chroma is halved
// across and not down, so uvPlane gets height rows, spaced width bytes apart.
DX_NO_COVERAGE void SplitPacked(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane,
                                int y0, int u, int y1, int v) {
    const size_t stride = static_cast<size_t>(width) * 2;
    for (int row = 0; row < height; ++row) {
        const uint8_t* in = frame + stride * static_cast<size_t>(row);
        uint8_t* outY = yPlane + static_cast<size_t>(width) * static_cast<size_t>(row);
        uint8_t* outUV = uvPlane + static_cast<size_t>(width) * static_cast<size_t>(row);
        for (int k = 0; k < width / 2; ++k, in += 4) {
            outY[2 * k] = in[y0];
            outY[2 * k + 1] = in[y1];
            outUV[2 * k] = in[u];
            outUV[2 * k + 1] = in[v];
        }
    }
}

// 2 x 2 blocks: the chroma of block (bx, by) from uvAt.
template <class UV>
DX_NO_COVERAGE void DecodeBlocks(const uint8_t* luma, int width, int height, BASEIMAGE* image, UV uvAt) {
    // Both halves round down, so an odd last row or column gets no pixels here.
    for (int by = 0; by < height / 2; ++by)
        for (int bx = 0; bx < width / 2; ++bx) {
            int u, v;
            uvAt(bx, by, &u, &v);
            const Chroma c = ChromaTerms(u, v);
            for (int dy = 0; dy < 2; ++dy) {
                const int row = by * 2 + dy;
                // bx counts blocks: two luma bytes in and two four-byte pixels out, hence the
                // steps of 2 and 8.
                const uint8_t* y = luma + static_cast<size_t>(width) * static_cast<size_t>(row) + bx * 2;
                uint8_t* out = OutRow(image, row) + bx * 8;
                PutPixel(out, y[0], c);
                PutPixel(out + 4, y[1], c);
            }
        }
}

// A width or height of 0 or less describes a frame without pixels: nothing
// to read or write (their products would otherwise wrap to huge sizes).
bool NoPixels(int width, int height) { return width <= 0 || height <= 0; }

}  // namespace

int DecodeYuy2FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    DecodePacked(frame, width, height, image, 0, 1, 2, 3);
    return 0;
}

int DecodeUyvyFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    // UYVY puts chroma first: Y0 is at offset 1, U at 0, Y1 at 3 and V at 2.
    DecodePacked(frame, width, height, image, 1, 0, 3, 2);
    return 0;
}

int DecodeYvyuFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    DecodePacked(frame, width, height, image, 0, 3, 2, 1);
    return 0;
}

DX_NO_COVERAGE int DecodeNv11FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    // One U/V pair covers four pixels across and a single row, so 8 pixels have 4 chroma bytes.
    const size_t uvStride = static_cast<size_t>(width / 2);
    for (int row = 0; row < height; ++row) {
        const uint8_t* y = frame + static_cast<size_t>(width) * static_cast<size_t>(row);
        const uint8_t* uv = frame + lumaSize + uvStride * static_cast<size_t>(row);
        uint8_t* out = OutRow(image, row);
        // Columns beyond the last full group of four stay unwritten.
        for (int k = 0; k < width / 4; ++k) {
            const Chroma c = ChromaTerms(uv[2 * k], uv[2 * k + 1]);
            for (int i = 0; i < 4; ++i) PutPixel(out + (k * 4 + i) * 4, y[k * 4 + i], c);
        }
    }
    return 0;
}

int DecodeNv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    // The chroma plane starts after all height luma rows, even when height is odd and the last of
    // them is not decoded.
    const uint8_t* uv = frame + static_cast<size_t>(width) * static_cast<size_t>(height);
    DecodeBlocks(frame, width, height, image, [&](int bx, int by, int* u, int* v) {
        const uint8_t* p = uv + static_cast<size_t>(width) * static_cast<size_t>(by) + bx * 2;
        *u = p[0];
        *v = p[1];
    });
    return 0;
}

int DecodeYv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image) {
    if (NoPixels(width, height)) return 0;
    const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t chromaStride = static_cast<size_t>(width / 2);
    const size_t chromaSize = chromaStride * static_cast<size_t>(height / 2);
    // The V plane comes before the U plane. In a 4 x 4 frame the luma takes 16 bytes, V starts at
    // 16 and U at 20.
    const uint8_t* vPlane = frame + lumaSize;
    const uint8_t* uPlane = vPlane + chromaSize;
    DecodeBlocks(frame, width, height, image, [&](int bx, int by, int* u, int* v) {
        const size_t at = chromaStride * static_cast<size_t>(by) + static_cast<size_t>(bx);
        *u = uPlane[at];
        *v = vPlane[at];
    });
    return 0;
}

int SplitNv11FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    const size_t lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memcpy(yPlane, frame, lumaSize);
    // The pairs are already interleaved, so a straight copy will do; rows in uvPlane are width / 2
    // bytes long, one for each luma row.
    std::memcpy(uvPlane, frame + lumaSize, static_cast<size_t>(width / 2) * static_cast<size_t>(height));
    return 0;
}

int SplitNv12FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    const size_t w = static_cast<size_t>(width);
    // Rounding height down to even drops an odd last row: of 5 rows 4 are copied, while the chroma
    // is still found behind all 5.
    std::memcpy(yPlane, frame, w * static_cast<size_t>(height / 2 * 2));
    std::memcpy(uvPlane, frame + w * static_cast<size_t>(height), w * static_cast<size_t>(height / 2));
    return 0;
}

DX_NO_COVERAGE int SplitYv12FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane,
                                        uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    const size_t w = static_cast<size_t>(width);
    const size_t chromaStride = static_cast<size_t>(width / 2);
    const size_t chromaSize = chromaStride * static_cast<size_t>(height / 2);
    std::memcpy(yPlane, frame, w * static_cast<size_t>(height / 2 * 2));
    const uint8_t* vPlane = frame + w * static_cast<size_t>(height);
    const uint8_t* uPlane = vPlane + chromaSize;
    for (int row = 0; row < height / 2; ++row) {
        uint8_t* out = uvPlane + w * static_cast<size_t>(row);
        for (size_t k = 0; k < chromaStride; ++k) {
            // U is written first although the frame stores the V plane first. Output rows are w
            // bytes apart, so with an odd width the last byte of a row is not written.
            out[2 * k] = uPlane[chromaStride * static_cast<size_t>(row) + k];
            out[2 * k + 1] = vPlane[chromaStride * static_cast<size_t>(row) + k];
        }
    }
    return 0;
}

int SplitYuy2FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    SplitPacked(frame, width, height, yPlane, uvPlane, 0, 1, 2, 3);
    return 0;
}

int SplitUyvyFramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    SplitPacked(frame, width, height, yPlane, uvPlane, 1, 0, 3, 2);
    return 0;
}

int SplitYvyuFramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane) {
    if (NoPixels(width, height)) return 0;
    SplitPacked(frame, width, height, yPlane, uvPlane, 0, 3, 2, 1);
    return 0;
}

}  // namespace VoDov
