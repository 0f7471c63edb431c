// Pixel-format conversion: every dedicated pair against a per-pixel reference
// written from the format tables, the special cases, the general path with
// its options, and random rectangles between guarded buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemImg.h"

using namespace VoDov;

namespace {

// ---- Formats by name

ColorFormatRecord Packed(int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // Masks are given and the channel count is 0, so the record describes a pixel held in one
    // integer. An alpha mask of 0 makes an X format, whose spare bits Narrow later leaves at 0.
    ColorFormatRecord f;
    InitColorFormat(&f, bits, r, g, b, a, 0, 0, 0);
    return f;
}
ColorFormatRecord Channels(int count, int bits, int isFloat) {
    // The opposite of Packed: all masks are 0 and the pixel is a row of equal channels, for
    // example Channels(4, 32, 1) for four 32-bit floats, 16 bytes a pixel.
    ColorFormatRecord f;
    InitColorFormat(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
    return f;
}

// Masks apply to the value ReadPixel builds with the lowest byte first, so an ARGB8 pixel lies in
// memory as blue, green, red, alpha.
const ColorFormatRecord kARGB8 = Packed(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
const ColorFormatRecord kXRGB8 = Packed(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormatRecord kABGR8 = Packed(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u);
const ColorFormatRecord kXBGR8 = Packed(32, 0xFF, 0xFF00, 0xFF0000, 0);
const ColorFormatRecord kRGB24 = Packed(24, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormatRecord kRGB565 = Packed(16, 0xF800, 0x7E0, 0x1F, 0);
const ColorFormatRecord kX1R5G5B5 = Packed(16, 0x7C00, 0x3E0, 0x1F, 0);
const ColorFormatRecord kA1R5G5B5 = Packed(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const ColorFormatRecord kR5G5B5A1 = Packed(16, 0xF800, 0x7C0, 0x3E, 0x1);
const ColorFormatRecord kR5G5B5X1 = Packed(16, 0xF800, 0x7C0, 0x3E, 0);
const ColorFormatRecord kA4R4G4B4 = Packed(16, 0xF00, 0xF0, 0xF, 0xF000);
const ColorFormatRecord kL8 = Channels(1, 8, 0);
const ColorFormatRecord kL8A8 = Channels(2, 8, 0);

// The same seed gives the same 256 entries on each run, so a failure can be repeated. Alpha is
// random as well, which shows whether a conversion passes the entry's alpha on or replaces it.
ColorFormatRecord RandomPalette(uint32_t seed) {
    ColorFormatRecord f;
    InitColorFormatPalette8Xrgb(&f);
    std::mt19937 rng(seed);
    for (ColorPaletteEntry& e : f.Palette) {
        const uint32_t v = rng();
        e = ColorPaletteEntry{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
    }
    return f;
}

// ---- Reference pixel arithmetic, channel by channel

uint32_t Field(const ColorFormatRecord& f, uint32_t v, int k) {
    // The index k picks red, green, blue or alpha, in that order, here and in Top8 and Narrow. For
    // RGB565, v = 0x07E0 with k = 1 gives 63.
    const uint32_t masks[4] = {f.RedMask, f.GreenMask, f.BlueMask, f.AlphaMask};
    const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
    return (v & masks[k]) >> shifts[k];
}
// A channel as 8 bits, widened by a plain shift.
uint32_t Top8(const ColorFormatRecord& f, uint32_t v, int k) {
    const int bits[4] = {f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits};
    // A channel the format lacks reads as 0. The low bits stay empty, so a full 5-bit red of 31
    // becomes 31 << 3 = 248 and not 255. The width must be at most 8, or the shift count would
    // turn negative.
    return bits[k] == 0 ? 0 : Field(f, v, k) << (8 - bits[k]);
}
// 8-bit channels narrowed by dropping low bits; unused bits stay 0.
uint32_t Narrow(const ColorFormatRecord& f, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    const uint32_t c[4] = {r, g, b, a};
    const int bits[4] = {f.RedBits, f.GreenBits, f.BlueBits, f.AlphaBits};
    const int shifts[4] = {f.RedShift, f.GreenShift, f.BlueShift, f.AlphaShift};
    uint32_t out = 0;
    // Absent channels are skipped, so an alpha passed for an X format has no effect. For A1R5G5B5
    // an alpha of 255 gives 255 >> 7 = 1, moved to bit 15; white in RGB565 becomes 0xFFFF.
    for (int k = 0; k < 4; ++k)
        if (bits[k] != 0) out |= (c[k] >> (8 - bits[k])) << shifts[k];
    return out;
}
// The entry comes back in the ARGB8 layout, so callers can take it apart with kXRGB8 as if it were
// a pixel. The index wraps at 256. Alpha is cast before its shift because a value of 128 or more
// would otherwise run into the sign bit of int.
uint32_t Entry(const ColorFormatRecord& p, uint32_t index) {
    const ColorPaletteEntry& e = p.Palette[index & 255];
    return e.Blue | (e.Green << 8) | (e.Red << 16) | (static_cast<uint32_t>(e.Alpha) << 24);
}
int Bytes(const ColorFormatRecord& f) { return f.BytesPerPixel; }

// Reading byte by byte needs no alignment, which 3-byte pixels and the uneven pitches below depend
// on. At most 4 bytes fit, as a fifth would shift by 32.
uint32_t ReadPixel(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
void WritePixel(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// One conversion under test. The name only labels failures and is not unique: four cases are
// called "L8>32". The expectation works on whole pixel values, so it can state results that plain
// channel arithmetic would not give.
struct PairCase {
    std::string name;
    ColorFormatRecord src;
    ColorFormatRecord dst;
    // Passed on as the key-to-alpha argument of the call; when false, the expectation ignores the
    // key.
    bool keyed;
    // Expected destination pixel for a source pixel value (palette sources:
    // the index) and the key colour.
    std::function<uint32_t(uint32_t v, uint32_t key)> expect;
};

std::vector<PairCase> DedicatedPairs() {
    // The palette cases capture this record by value, so each expectation still has its own copy
    // after the function has returned.
    const ColorFormatRecord p8 = RandomPalette(7);
    std::vector<PairCase> c;
    // Both helpers copy the formats into the case, so the vector holds no references to the locals
    // used while it is built.
    auto add = [&](std::string name, const ColorFormatRecord& s, const ColorFormatRecord& d,
                   std::function<uint32_t(uint32_t, uint32_t)> e) { c.push_back({name, s, d, false, e}); };
    auto keyed = [&](std::string name, const ColorFormatRecord& s, const ColorFormatRecord& d,
                     std::function<uint32_t(uint32_t, uint32_t)> e) { c.push_back({name, s, d, true, e}); };
    // The alpha a is an 8-bit value chosen by the caller, since the source's own alpha is not
    // looked at. Without alpha bits in the target the spare bits stay 0; cases whose conversion
    // sets them add them with an extra OR.
    auto rgbTo = [](const ColorFormatRecord& s, const ColorFormatRecord& d, uint32_t v, uint32_t a) {
        return Narrow(d, Top8(s, v, 0), Top8(s, v, 1), Top8(s, v, 2), a);
    };

    add("L8>L8", kL8, kL8, [](uint32_t v, uint32_t) { return v; });
    // The grey value fills both bytes: 0x40 becomes 0x4040, so alpha equals the grey and is not
    // full.
    add("L8>L8A8", kL8, kL8A8, [](uint32_t v, uint32_t) { return v | (v << 8); });
    for (const auto* d : {&kARGB8, &kXRGB8, &kABGR8, &kXBGR8})
        add("L8>32", kL8, *d, [](uint32_t v, uint32_t) { return v | (v << 8) | (v << 16) | (v << 24); });
    add("L8A8>L8A8", kL8A8, kL8A8, [](uint32_t v, uint32_t) { return v; });
    // The 16-bit pixel is repeated in both halves, 0x1234 becoming 0x12341234. The first byte is
    // not spread over three colour channels, which is why the channel helpers are not used here.
    for (const auto* d : {&kARGB8, &kABGR8})
        add("L8A8>32", kL8A8, *d, [](uint32_t v, uint32_t) { return (v & 0xFFFF) | ((v & 0xFFFF) << 16); });
    add("P8>RGB565", p8, kRGB565, [=](uint32_t v, uint32_t) { return rgbTo(kXRGB8, kRGB565, Entry(p8, v), 0); });
    add("P8>X1R5G5B5", p8, kX1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kXRGB8, kX1R5G5B5, Entry(p8, v), 0); });
    // The entry's own alpha is overwritten with 0xFF, even though the target has no alpha channel.
    add("P8>XRGB8", p8, kXRGB8, [=](uint32_t v, uint32_t) { return Entry(p8, v) | 0xFF000000u; });
    add("RGB24>RGB565", kRGB24, kRGB565, [=](uint32_t v, uint32_t) { return rgbTo(kRGB24, kRGB565, v, 0); });
    add("RGB24>X1R5G5B5", kRGB24, kX1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kRGB24, kX1R5G5B5, v, 0); });
    add("RGB24>ARGB8", kRGB24, kARGB8, [](uint32_t v, uint32_t) { return v | 0xFF000000u; });
    add("RGB24>XRGB8", kRGB24, kXRGB8, [](uint32_t v, uint32_t) { return v | 0xFF000000u; });
    add("RGB24>ABGR8", kRGB24, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kRGB24, kABGR8, v, 255); });
    // Narrow leaves the fourth byte at 0 here, so the OR is needed: 0x123456 becomes 0xFF563412.
    add("RGB24>XBGR8", kRGB24, kXBGR8, [=](uint32_t v, uint32_t) { return rgbTo(kRGB24, kXBGR8, v, 0) | 0xFF000000u; });
    add("ARGB8>ABGR8", kARGB8, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kARGB8, kABGR8, v, v >> 24); });
    // The source alpha travels along in the unused fourth byte and is neither cleared nor set.
    add("ARGB8>XRGB8", kARGB8, kXRGB8, [](uint32_t v, uint32_t) { return v; });
    // The single alpha bit has to become 0 or 255. Widening it with Top8 would give 1 << 7 = 128.
    add("A1R5G5B5>ABGR8", kA1R5G5B5, kABGR8,
        [=](uint32_t v, uint32_t) { return rgbTo(kA1R5G5B5, kABGR8, v, (v & 0x8000) ? 255 : 0); });
    add("X1R5G5B5>A1R5G5B5", kX1R5G5B5, kA1R5G5B5, [](uint32_t v, uint32_t) { return v | 0x8000; });
    add("X1R5G5B5>A4R4G4B4", kX1R5G5B5, kA4R4G4B4, [=](uint32_t v, uint32_t) { return rgbTo(kX1R5G5B5, kA4R4G4B4, v, 255); });
    // Green grows from 5 to 6 bits by repeating its lowest bit, not its highest. A green of 5
    // becomes 11 and 31 becomes 63, but 16 becomes 32, where repeating the top bit would give 33.
    add("X1R5G5B5>RGB565", kX1R5G5B5, kRGB565, [](uint32_t v, uint32_t) {
        const uint32_t g5 = (v >> 5) & 31;
        return (((v >> 10) & 31) << 11) | (((g5 << 1) | (g5 & 1)) << 5) | (v & 31);
    });
    add("X1R5G5B5>ARGB8", kX1R5G5B5, kARGB8, [=](uint32_t v, uint32_t) { return rgbTo(kX1R5G5B5, kARGB8, v, 255); });
    add("X1R5G5B5>ABGR8", kX1R5G5B5, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kX1R5G5B5, kABGR8, v, 255); });
    add("RGB565>RGB24", kRGB565, kRGB24, [=](uint32_t v, uint32_t) { return rgbTo(kRGB565, kRGB24, v, 0); });
    add("RGB565>ABGR8", kRGB565, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kRGB565, kABGR8, v, 255); });
    // The fourth byte is expected to stay 0, unlike the 24-bit and XBGR8 sources, which set it to
    // 0xFF for the same target.
    add("RGB565>XRGB8", kRGB565, kXRGB8, [=](uint32_t v, uint32_t) { return rgbTo(kRGB565, kXRGB8, v, 0); });
    add("RGB565>A1R5G5B5", kRGB565, kA1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kRGB565, kA1R5G5B5, v, 255); });
    add("RGB565>X1R5G5B5", kRGB565, kX1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kRGB565, kX1R5G5B5, v, 0); });
    add("R5G5B5X1>RGB565", kR5G5B5X1, kRGB565, [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kRGB565, v, 0); });
    add("R5G5B5X1>A1R5G5B5", kR5G5B5X1, kA1R5G5B5,
        [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kX1R5G5B5, v, 0) | 0x8000; });
    // Bit 15 is set although the target has no alpha; RGB565 into the same target leaves it at 0.
    // The two expectations must not be unified.
    add("R5G5B5X1>X1R5G5B5", kR5G5B5X1, kX1R5G5B5,
        [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kX1R5G5B5, v, 0) | 0x8000; });
    add("R5G5B5X1>A4R4G4B4", kR5G5B5X1, kA4R4G4B4, [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kA4R4G4B4, v, 255); });
    add("R5G5B5X1>ARGB8", kR5G5B5X1, kARGB8, [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kARGB8, v, 255); });
    add("R5G5B5X1>ABGR8", kR5G5B5X1, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kR5G5B5X1, kABGR8, v, 255); });
    add("XBGR8>ARGB8", kXBGR8, kARGB8, [=](uint32_t v, uint32_t) { return rgbTo(kXBGR8, kARGB8, v, 255); });
    add("XBGR8>XRGB8", kXBGR8, kXRGB8, [=](uint32_t v, uint32_t) { return rgbTo(kXBGR8, kXRGB8, v, 0) | 0xFF000000u; });
    add("XBGR8>RGB565", kXBGR8, kRGB565, [=](uint32_t v, uint32_t) { return rgbTo(kXBGR8, kRGB565, v, 0); });
    add("XBGR8>X1R5G5B5", kXBGR8, kX1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kXBGR8, kX1R5G5B5, v, 0); });
    add("XRGB8>RGB565", kXRGB8, kRGB565, [=](uint32_t v, uint32_t) { return rgbTo(kXRGB8, kRGB565, v, 0); });
    add("XRGB8>X1R5G5B5", kXRGB8, kX1R5G5B5, [=](uint32_t v, uint32_t) { return rgbTo(kXRGB8, kX1R5G5B5, v, 0); });
    add("XRGB8>ABGR8", kXRGB8, kABGR8, [=](uint32_t v, uint32_t) { return rgbTo(kXRGB8, kABGR8, v, 255); });

    // Keyed pairs: alpha 0 on a match, full otherwise.
    auto keyChannels = [](const ColorFormatRecord& f, uint32_t key) {
        // Brings a key of the form 0xRRGGBB into the pixel layout of f with its spare bits at 0.
        // 0xFF00FF becomes 0x7C1F in X1R5G5B5 and 0xF81F in RGB565.
        return Narrow(f, (key >> 16) & 255, (key >> 8) & 255, key & 255, 0);
    };
    for (const auto* d : {&kA1R5G5B5, &kARGB8, &kABGR8}) {
        const ColorFormatRecord df = *d;
        // The whole 32-bit entry is compared, alpha included. An entry with the key's colour but
        // another alpha does not match.
        keyed("P8>keyed", p8, df, [=](uint32_t v, uint32_t key) {
            const uint32_t e = Entry(p8, v);
            return rgbTo(kXRGB8, df, e, e == key ? 0 : 255);
        });
        keyed("RGB24>keyed", kRGB24, df,
              [=](uint32_t v, uint32_t key) { return rgbTo(kRGB24, df, v, v == key ? 0 : 255); });
    }
    for (const auto* d : {&kR5G5B5A1, &kA1R5G5B5}) {
        const ColorFormatRecord df = *d;
        keyed("RGB565>keyed15", kRGB565, df, [=](uint32_t v, uint32_t key) {
            // Pixel and key are both cut to 5 bits a channel before the comparison, so the lowest
            // bit of a 6-bit green does not count: greens 62 and 63 both become 31 and match the
            // same key.
            const bool match = rgbTo(kRGB565, kX1R5G5B5, v, 0) == keyChannels(kX1R5G5B5, key);
            return rgbTo(kRGB565, df, v, match ? 0 : 255);
        });
    }
    // (X1R5G5B5 into A1R5G5B5 shares its colour masks and is keyed in place
    // before the pairs are reached.)
    keyed("X1R5G5B5>R5G5B5A1", kX1R5G5B5, kR5G5B5A1, [=](uint32_t v, uint32_t key) {
        // Bit 15 of the source is masked off before comparing. The 32-bit targets below compare
        // the whole pixel instead.
        const bool match = (v & 0x7FFF) == keyChannels(kX1R5G5B5, key);
        return rgbTo(kX1R5G5B5, kR5G5B5A1, v, match ? 0 : 255);
    });
    for (const auto* d : {&kARGB8, &kABGR8}) {
        const ColorFormatRecord df = *d;
        // This comparison uses all 16 bits, so greens 62 and 63 are different colours here, unlike
        // in the 15-bit targets above.
        keyed("RGB565>keyed32", kRGB565, df, [=](uint32_t v, uint32_t key) {
            return rgbTo(kRGB565, df, v, v == keyChannels(kRGB565, key) ? 0 : 255);
        });
        // The packed key has bit 15 at 0, so a source pixel with that bit set does not match even
        // when its colour is the key's.
        keyed("X1R5G5B5>keyed32", kX1R5G5B5, df, [=](uint32_t v, uint32_t key) {
            return rgbTo(kX1R5G5B5, df, v, v == keyChannels(kX1R5G5B5, key) ? 0 : 255);
        });
    }
    keyed("XRGB8>ABGR8 keyed", kXRGB8, kABGR8,
          [=](uint32_t v, uint32_t key) { return rgbTo(kXRGB8, kABGR8, v, (v & 0xFFFFFF) == key ? 0 : 255); });
    return c;
}

// Each case runs at widths 1 to 17, then 28 and 39, on random source bytes with a 3-row rectangle.
// After each call the surroundings are checked first, then each pixel inside against the case's
// expectation.
TEST(Convert, EveryDedicatedPairMatchesTheReference) {
    std::mt19937 rng(12345);
    for (const PairCase& pc : DedicatedPairs()) {
        const int sb = Bytes(pc.src);
        const int db = Bytes(pc.dst);
        // Every width up to 17, and wider rows that reach the loops taking
        // 16 pixels at a time before their tails.
        for (int width = 1; width <= 40; width += width < 17 ? 1 : 11) {
            const int height = 3;
            // The source rectangle starts at column 1, so one pixel lies before it and at least
            // one after. Width 5 with 2-byte pixels gives 14 + 1 + 4 = 19 bytes a row.
            const int srcPitch = (width + 2) * sb + 1 + 2 * (width % 3);  // odd, with room around the rectangle
            // The target starts at column 2, which leaves two pixels before it, one after and 3
            // more bytes. A write past the end of a row lands there and is noticed.
            const int dstPitch = (width + 3) * db + 3;
            std::vector<uint8_t> src(static_cast<size_t>(srcPitch) * (height + 2));
            for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
            // The key colour: a source pixel's colour, repeated now and then.
            uint32_t keyPixel = ReadPixel(&src[srcPitch + sb], sb);
            // keyPixel is in source format and gets scattered over the rows; key is the colour
            // handed to the converter. Both must describe the same colour, or the matching branch
            // of the keyed cases would hardly be reached.
            uint32_t key;
            if (pc.src.ColorBits == 8) {
                keyPixel = 5;
                // The palette expectation compares whole entries, so the key has to carry the
                // alpha of entry 5 too.
                key = Entry(pc.src, 5);
            } else if (&pc.src == &kRGB24 || pc.src.RedMask == kRGB24.RedMask) {
                // Sources with red in bits 16 to 23 already have the key's layout, and only a
                // fourth byte has to be dropped.
                key = keyPixel & 0xFFFFFF;
            } else {
                // Widening by shifts loses nothing, so keyChannels gets the same field values
                // back: 0x7C1F in X1R5G5B5 gives the key 0xF800F8, which packs to 0x7C1F again.
                key = (Top8(pc.src, keyPixel, 0) << 16) | (Top8(pc.src, keyPixel, 1) << 8) | Top8(pc.src, keyPixel, 2);
            }
            for (int y = 1; y <= height; ++y)
                for (int x = 1; x <= width; ++x)
                    if (rng() % 3 == 0) WritePixel(&src[y * srcPitch + x * sb], sb, keyPixel);

            // The two extra rows lie above and below the rectangle. The fixed fill makes stray
            // writes visible through the copy taken before the call.
            std::vector<uint8_t> dst(static_cast<size_t>(dstPitch) * (height + 2), 0xA5);
            const std::vector<uint8_t> before = dst;
            // Right and bottom are exclusive, and the rectangle is in source coordinates; the
            // target position is passed separately as 2, 1.
            const Platform::RECT rect{1, 1, 1 + width, 1 + height};
            const int result = ConvertPixelsBetweenFormats(dst.data(), dstPitch, &pc.dst, src.data(), srcPitch, &pc.src,
                                                           nullptr, 0, nullptr, 2, 1, &rect, 0, pc.keyed ? 1 : 0, key,
                                                           0, 0, 0, 0, 0);
            // Success is not one fixed value, as an index copy elsewhere in these tests returns 9,
            // so only negative results count as refusals.
            ASSERT_GE(result, 0) << pc.name;
            for (int y = 0; y < height + 2; ++y) {
                for (int x = 0; x < dstPitch; ++x) {
                    // Turns a byte offset within the row into a column relative to the target
                    // rectangle; bytes of the two pixels before it come out negative.
                    const int px = x / db - 2;
                    const bool inside = y >= 1 && y <= height && px >= 0 && px < width && x >= 2 * db;
                    if (!inside) {
                        ASSERT_EQ(dst[y * dstPitch + x], before[y * dstPitch + x]) << pc.name << " outside";
                    }
                }
            }
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const uint32_t v = ReadPixel(&src[(1 + y) * srcPitch + (1 + x) * sb], sb);
                    const uint32_t got = ReadPixel(&dst[(1 + y) * dstPitch + (2 + x) * db], db);
                    uint32_t want = pc.expect(v, key);
                    // Keeps only the bits a smaller target pixel can hold. Four-byte pixels skip
                    // this, as 1u << 32 is not defined.
                    if (db < 4) want &= (1u << (8 * db)) - 1;
                    ASSERT_EQ(got, want) << pc.name << " width " << width << " at " << x << "," << y << " src "
                                         << std::hex << v;
                }
            }
        }
    }
}

// One pixel through the routine, whole call.
uint32_t ConvertOne(const ColorFormatRecord& dstFormat, const ColorFormatRecord& srcFormat, uint32_t pixel,
                    int keyToAlpha = 0, uint32_t key = 0) {
    // Sixteen bytes serve as buffer and as pitch for a single pixel. The helper expects a return
    // value of exactly 0, so it does not suit conversions that report something else, and it
    // carries pixels of up to 4 bytes.
    uint8_t src[16] = {};
    uint8_t dst[16] = {};
    WritePixel(src, srcFormat.BytesPerPixel, pixel);
    const Platform::RECT rect{0, 0, 1, 1};
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 16, &dstFormat, src, 16, &srcFormat, nullptr, 0, nullptr, 0, 0, &rect, 0,
                                          keyToAlpha, key, 0, 0, 0, 0, 0),
              0);
    return ReadPixel(dst, dstFormat.BytesPerPixel);
}

// White shows the difference best. Shifting gives 31 << 3 = 0xF8 and 63 << 2 = 0xFC, while the
// general path reaches 0xFF. Merging the two paths would change one set of results.
TEST(Convert, DedicatedAndGeneralResultsDiffer) {
    EXPECT_EQ(ConvertOne(kXRGB8, kRGB565, 0xFFFF), 0x00F8FCF8u);  // dedicated: plain shifts, fourth byte 0
    EXPECT_EQ(ConvertOne(kARGB8, kRGB565, 0xFFFF), 0xFFFFFFFFu);  // general: full channels stay full
    EXPECT_EQ(ConvertOne(kX1R5G5B5, kRGB24, 0xFFFFFF), 0x7FFFu);  // dedicated: bit 15 zero
    EXPECT_EQ(ConvertOne(kX1R5G5B5, kABGR8, 0xFFFFFFFF), 0xFFFFu);  // general: unused bits set
    EXPECT_EQ(ConvertOne(kARGB8, kRGB24, 0x123456), 0xFF123456u);
}

TEST(Convert, KeyToAlphaInTheSameLayout) {
    // A magenta pixel becomes transparent whatever its fourth byte.
    EXPECT_EQ(ConvertOne(kARGB8, kXRGB8, 0x00FF00FF, 1, 0xFF00FF), 0x00FF00FFu);
    // The fourth byte 0x7F takes no part in the match and is cleared; the expected value works out
    // to 0x00FF00FF.
    EXPECT_EQ(ConvertOne(kARGB8, kXRGB8, 0x7FFF00FF, 1, 0xFF00FF), 0x7FFF00FFu & 0x00FFFFFF);
    EXPECT_EQ(ConvertOne(kARGB8, kXRGB8, 0x00FF00FE, 1, 0xFF00FF), 0xFFFF00FEu);
    // On a miss the fourth byte is replaced, not kept: 0x12 becomes 0xFF.
    EXPECT_EQ(ConvertOne(kARGB8, kXRGB8, 0x12345678, 1, 0xFF00FF), 0xFF345678u);
    // 16-bit layouts compare the whole pixel with the key packed with its
    // alpha bit set.
    EXPECT_EQ(ConvertOne(kA1R5G5B5, kX1R5G5B5, 0xFC1F, 1, 0xFF00FF), 0x7C1Fu);
    // The key packs to 0xFC1F, so 0x7C1F with its top bit clear is a miss and comes out opaque,
    // while 0xFC1F on the previous call matched and lost that bit.
    EXPECT_EQ(ConvertOne(kA1R5G5B5, kX1R5G5B5, 0x7C1F, 1, 0xFF00FF), 0xFC1Fu);
    EXPECT_EQ(ConvertOne(kA1R5G5B5, kX1R5G5B5, 0x1234, 1, 0xFF00FF), 0x9234u);
    // Source with alpha: the key option is off and alpha is copied.
    EXPECT_EQ(ConvertOne(kARGB8, kARGB8, 0x00FF00FF, 1, 0xFF00FF), 0x00FF00FFu);
    EXPECT_EQ(ConvertOne(kARGB8, kARGB8, 0x80FF00FF, 1, 0xFF00FF), 0x80FF00FFu);
}

TEST(Convert, RefusalsAndIndexCopies) {
    uint8_t src[8] = {3, 9, 4, 0, 0, 0, 0, 0};
    uint8_t dst[8] = {};
    ColorFormatRecord p8;
    InitColorFormatPalette8(&p8, 0);
    Platform::RECT rect{0, 0, 3, 1};
    // The expected result is 9, the largest of the copied indices 3, 9 and 4, and not a plain 0.
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &p8, src, 8, &p8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0,
                                          0, 0),
              9);
    EXPECT_EQ(dst[1], 9);
    // Left equals right, so the width is 0, and that is refused rather than treated as nothing to
    // do.
    Platform::RECT empty{2, 0, 2, 1};
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &p8, src, 8, &p8, nullptr, 0, nullptr, 0, 0, &empty, 0, 0, 0, 0, 0,
                                          0, 0, 0),
              -1);
    // Direct colours of an unsupported depth into a palette write nothing.
    uint8_t untouched[8] = {0xEE, 0xEE, 0xEE};
    // The return value is 0 although nothing is written, so a caller cannot take 0 as proof that
    // pixels were stored.
    EXPECT_EQ(ConvertPixelsBetweenFormats(untouched, 8, &p8, src, 8, &kL8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0,
                                          0, 0, 0, 0),
              0);
    EXPECT_EQ(untouched[0], 0xEE);

    // 4-bit destination: two indices a byte, an even position only.
    ColorFormatRecord p4;
    InitColorFormat(&p4, 4, 0, 0, 0, 0, 0, 0, 0);
    uint8_t nibbles[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Position 3 would start in the upper half of byte 1. The call is refused before that byte
    // changes.
    EXPECT_EQ(ConvertPixelsBetweenFormats(nibbles, 4, &p4, src, 8, &p8, nullptr, 0, nullptr, 3, 0, &rect, 0, 0, 0, 0, 0,
                                          0, 0, 0),
              -1);
    EXPECT_EQ(nibbles[1], 0xEE);
    EXPECT_EQ(ConvertPixelsBetweenFormats(nibbles, 4, &p4, src, 8, &p8, nullptr, 0, nullptr, 2, 0, &rect, 0, 0, 0, 0, 0,
                                          0, 0, 0),
              0);
    EXPECT_EQ(nibbles[0], 0xEE);
    // Position 2 is the lower half of byte 1, so index 3 goes low and index 9 goes high.
    EXPECT_EQ(nibbles[1], 0x93);
    // The third index fills the lower half. The upper half, which belongs to the pixel after the
    // rectangle, goes from 0xE to 0, so an odd width also clears its neighbour.
    EXPECT_EQ(nibbles[2], 0x04);
    EXPECT_EQ(ConvertPixelsBetweenFormats(nibbles, 4, &p4, src, 8, &kRGB565, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0,
                                          0, 0, 0, 0, 0),
              -1);

    // Records whose sizes or shifts do not fit a pixel are refused.
    ColorFormatRecord badShift = kARGB8;
    // The records below start as working ones with a single field spoilt, so each refusal can be
    // put down to that field.
    badShift.RedShift = 40;
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &kARGB8, src, 8, &badShift, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0,
                                          0, 0, 0, 0, 0),
              -1);
    ColorFormatRecord badSize = kARGB8;
    badSize.BytesPerPixel = 1;
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &badSize, src, 8, &kARGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0,
                                          0, 0, 0, 0, 0),
              -1);
    ColorFormatRecord floatBytes = kL8;
    floatBytes.IsFloat = 1;  // floats of 8 bits do not exist
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &kARGB8, src, 8, &floatBytes, nullptr, 0, nullptr, 0, 0, &rect, 0, 0,
                                          0, 0, 0, 0, 0, 0),
              -1);
    // Block-compressed areas are not pixels.
    ColorFormatRecord dxt = kARGB8;
    dxt.Type = BASEIMAGE_TYPE_DXT1;
    EXPECT_EQ(ConvertPixelsBetweenFormats(dst, 8, &kARGB8, src, 8, &dxt, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0,
                                          0, 0, 0, 0),
              -1);
}

TEST(Convert, PaletteDestinations) {
    ColorFormatRecord a = RandomPalette(1);
    ColorFormatRecord b = RandomPalette(2);
    // An exact match for the source colour now exists in the target palette. The checks accept
    // whichever index PackColorByFormat picks and do not insist on 42.
    b.Palette[42] = a.Palette[7];
    uint8_t src[2] = {7, 7};
    uint8_t dst[2] = {};
    Platform::RECT rect{0, 0, 2, 1};
    ConvertPixelsBetweenFormats(dst, 2, &b, src, 2, &a, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(dst[0], PackColorByFormat(&b, a.Palette[7].Red, a.Palette[7].Green, a.Palette[7].Blue, 0));
    EXPECT_EQ(b.Palette[dst[0]].Red, a.Palette[7].Red);

    // Direct colours into a palette use the raw field values.
    ColorFormatRecord ramp;
    InitColorFormatGray8(&ramp);
    uint8_t rgb[2];
    WritePixel(rgb, 2, 0xFFFF);
    uint8_t index = 0;
    Platform::RECT one{0, 0, 1, 1};
    ConvertPixelsBetweenFormats(&index, 1, &ramp, rgb, 2, &kRGB565, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    // White in RGB565 is looked up as 31, 63, 31, without widening to 8 bits, so it finds a dark
    // entry and not the white one.
    EXPECT_EQ(index, PackColorByFormat(&ramp, 31, 63, 31, 0));
}

TEST(Convert, IdenticalFormatsMirrorAndSkip) {
    // The second and fourth pixels share the low 24 bits and differ in the top byte, which tells a
    // 32-bit key comparison from a 24-bit one.
    const uint32_t row[4] = {0x11111111, 0x00FF00FF, 0x33333333, 0x44FF00FF};
    uint32_t dst[4] = {0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD};
    Platform::RECT rect{0, 0, 4, 1};
    ConvertPixelsBetweenFormats(dst, 16, &kXRGB8, row, 16, &kXRGB8, nullptr, 0, nullptr, 0, 0, &rect, 1, 0, 0, 0, 0, 0,
                                0, 0);
    EXPECT_EQ(dst[0], row[3]);
    EXPECT_EQ(dst[3], row[0]);
    uint32_t skip[4] = {1, 2, 3, 4};
    ConvertPixelsBetweenFormats(skip, 16, &kXRGB8, row, 16, &kXRGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0x00FF00FF,
                                0, 0, 0, 1, 0);
    EXPECT_EQ(skip[0], row[0]);
    EXPECT_EQ(skip[1], 2u);  // whole value equal to the key: kept
    // 0x44FF00FF differs from the key in its top byte, so this pixel is copied. The ARGB8 target
    // below skips the same pixel.
    EXPECT_EQ(skip[3], row[3]);
    // XRGB8 into ARGB8 skips on the low 24 bits and writes full alpha.
    uint32_t argb[4] = {1, 2, 3, 4};
    ConvertPixelsBetweenFormats(argb, 16, &kARGB8, row, 16, &kXRGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0xFF00FF, 0,
                                0, 0, 1, 0);
    EXPECT_EQ(argb[0], 0xFF111111u);
    EXPECT_EQ(argb[1], 2u);
    EXPECT_EQ(argb[3], 4u);
    // General path skip: RGB565 into XRGB8, key cut to the source.
    const uint16_t pixels[2] = {0xF800, 0x001F};
    uint32_t out[2] = {7, 7};
    Platform::RECT two{0, 0, 2, 1};
    ConvertPixelsBetweenFormats(out, 8, &kXRGB8, pixels, 4, &kRGB565, nullptr, 0, nullptr, 0, 0, &two, 0, 0, 0xF800, 0,
                                0, 0, 1, 0);
    EXPECT_EQ(out[0], 7u);
    // Blue comes out as 0xFF with a set fourth byte. The dedicated pair for these formats would
    // give 0xF8 and 0, so the skip option must lead to the general path.
    EXPECT_EQ(out[1], 0xFF0000FFu);
}

TEST(Convert, GeneralPathAlphaSources) {
    // Alpha plane in RGB565: its 5-bit red widened to the 8-bit alpha.
    const uint32_t colour[2] = {0x00102030, 0x00405060};
    const uint16_t plane[2] = {0xF800, 0x0800};
    uint32_t out[2] = {};
    Platform::RECT rect{0, 0, 2, 1};
    ConvertPixelsBetweenFormats(out, 8, &kARGB8, colour, 8, &kXRGB8, plane, 4, &kRGB565, 0, 0, &rect, 0, 0, 0, 0, 0, 0,
                                0, 0);
    // A red of 31 becomes 255, where a plain shift would stop at 248. A red of 1 becomes 8 in the
    // next pixel.
    EXPECT_EQ(out[0], 0xFF102030u);
    EXPECT_EQ(out[1], 0x08405060u);
    // Alpha plane in an 8-bit palette format: the entry's red.
    ColorFormatRecord gray;
    InitColorFormatGray8(&gray);
    const uint8_t grayPlane[2] = {0x80, 0x00};
    ConvertPixelsBetweenFormats(out, 8, &kARGB8, colour, 8, &kXRGB8, grayPlane, 2, &gray, 0, 0, &rect, 0, 0, 0, 0, 0, 0,
                                0, 0);
    EXPECT_EQ(out[0], 0x80102030u);
    EXPECT_EQ(out[1], 0x00405060u);
    // Red as alpha with the colour cleared.
    ConvertPixelsBetweenFormats(out, 8, &kARGB8, colour, 8, &kXRGB8, nullptr, 0, nullptr, 0, 0, &rect, 0, 0, 0, 0, 1, 1,
                                0, 0);
    // The red 0x10 of 0x00102030 moves into alpha and the three colour channels end up 0.
    EXPECT_EQ(out[0], 0x10000000u);
    EXPECT_EQ(out[1], 0x40000000u);
    // General-path mirror.
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    ConvertPixelsBetweenFormats(out, 8, &kXRGB8, rgb, 6, &kRGB24, nullptr, 0, nullptr, 0, 0, &rect, 1, 0, 0, 0, 0, 0, 0,
                                0);
    // Mirroring swaps whole pixels and keeps the byte order inside each: bytes 4, 5, 6 form
    // 0x060504 and come first.
    EXPECT_EQ(out[0], 0xFF060504u);
    EXPECT_EQ(out[1], 0xFF030201u);
    // Narrowed alpha: ARGB8 into A4R4G4B4 keeps the top bits of each channel.
    const uint32_t argb = 0x8F1F2F3F;
    uint16_t a4 = 0;
    Platform::RECT one{0, 0, 1, 1};
    ConvertPixelsBetweenFormats(&a4, 2, &kA4R4G4B4, &argb, 4, &kARGB8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0,
                                0, 0, 0);
    EXPECT_EQ(a4, 0x8123);
}

TEST(Convert, OrderedAndCarriedDither) {
    // XRGB8 into RGB565, red 0x02 (two dropped bits of value 2 of 7).
    const int width = 8;
    std::vector<uint32_t> src(width * 2, 0x00020000);
    std::vector<uint16_t> dst(width * 2);
    Platform::RECT rect{0, 0, width, 2};
    ConvertPixelsBetweenFormats(dst.data(), width * 2, &kRGB565, src.data(), width * 4, &kXRGB8, nullptr, 0, nullptr, 0,
                                0, &rect, 0, 0, 0, 1, 0, 0, 0, 0);
    static const int kMatrix[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < width; ++x) {
            // The threshold depends only on the position within a 4 by 4 tile. With two rows, just
            // the first half of the table is used.
            const int m = kMatrix[(y & 3) * 4 + (x & 3)];
            // The remainder 2 beats thresholds 8 * m / 16 of 0 and 1, so m must be 0 to 3. Row 0
            // is therefore raised at columns 0, 2, 4 and 6, and row 1 nowhere. 0x0800 is one step
            // of red.
            const uint16_t want = ((8 * m / 16) < 2) ? 0x0800 : 0x0000;
            EXPECT_EQ(dst[y * width + x], want) << x << "," << y;
        }
    }
    // Carried remainder: 3 of 7 a pixel, a carry every third pixel or so.
    std::fill(src.begin(), src.end(), 0x00030000);
    ConvertPixelsBetweenFormats(dst.data(), width * 2, &kRGB565, src.data(), width * 4, &kXRGB8, nullptr, 0, nullptr, 0,
                                0, &rect, 0, 0, 0, 2, 0, 0, 0, 0);
    // The sum runs 3, 6, 9, and the 9 raises a pixel and leaves 1. Raised pixels are numbers 2, 5
    // and 7 of each eight. The sum is back at 0 after eight pixels, one row, so the loop can run
    // straight over the row change.
    uint32_t acc = 0;
    for (int i = 0; i < width * 2; ++i) {
        acc += 3;
        const bool bump = acc > 7;
        acc &= 7;
        EXPECT_EQ(dst[i], bump ? 0x0800 : 0x0000) << i;
    }
    // A full channel is held at its mask.
    std::fill(src.begin(), src.end(), 0x00FF0000);
    // Red is already 31, and one more step would carry out of its field, so the result must stay
    // 0xF800 at each position of the tile.
    ConvertPixelsBetweenFormats(dst.data(), width * 2, &kRGB565, src.data(), width * 4, &kXRGB8, nullptr, 0, nullptr, 0,
                                0, &rect, 0, 0, 0, 1, 0, 0, 0, 0);
    for (uint16_t v : dst) EXPECT_EQ(v, 0xF800);
}

TEST(Convert, FloatsAndSixteenBitChannels) {
    const ColorFormatRecord f32 = Channels(4, 32, 1);
    const ColorFormatRecord f16x3 = Channels(3, 16, 1);
    const ColorFormatRecord u16 = Channels(4, 16, 0);
    const ColorFormatRecord u16x2 = Channels(2, 16, 0);
    Platform::RECT one{0, 0, 1, 1};

    const float rgba[4] = {1.5f, 0.5f, -1.0f, 0.25f};
    uint32_t argb = 0;
    ConvertPixelsBetweenFormats(&argb, 4, &kARGB8, rgba, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    // Values are held to 0 to 1 and then cut: 1.5 gives 0xFF, -1.0 gives 0, 0.5 * 255 = 127.5
    // gives 0x7F and 0.25 * 255 = 63.75 gives 0x3F.
    EXPECT_EQ(argb, 0x3FFF7F00u);

    // The halves are 1.0, 0 and 0.5 in 16-bit floating point.
    const uint16_t halves[3] = {0x3C00, 0, 0x3800};
    ConvertPixelsBetweenFormats(&argb, 4, &kARGB8, halves, 6, &f16x3, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0,
                                0, 0);
    EXPECT_EQ(argb, 0xFFFF007Fu);  // the missing alpha reads as 1.0

    const uint16_t wide[4] = {0x1234, 0xFFFF, 0x00FF, 0x8000};
    ConvertPixelsBetweenFormats(&argb, 4, &kARGB8, wide, 8, &u16, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    // Only the upper byte of each 16-bit channel is kept, so 0x00FF becomes 0 and is not rounded
    // up to 1.
    EXPECT_EQ(argb, 0x8012FF00u);

    float out[4] = {};
    const uint16_t rgb565 = 0xF800;
    ConvertPixelsBetweenFormats(out, 16, &f32, &rgb565, 2, &kRGB565, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0,
                                0, 0);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[3], 1.0f);  // absent alpha

    uint16_t u16out[4] = {};
    const uint32_t px = 0x80FF0001;
    ConvertPixelsBetweenFormats(u16out, 8, &u16, &px, 4, &kARGB8, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    EXPECT_EQ(u16out[0], 0xFFFF);
    // An 8-bit value is multiplied by 257, repeating its byte, so 1 becomes 0x0101 and 0xFF
    // reaches 0xFFFF.
    EXPECT_EQ(u16out[2], 257);
    EXPECT_EQ(u16out[3], 0x8080);

    const uint16_t two[2] = {0x1111, 0x2222};
    ConvertPixelsBetweenFormats(u16out, 8, &u16, two, 4, &u16x2, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    EXPECT_EQ(u16out[1], 0x2222);
    EXPECT_EQ(u16out[2], 0xFFFF);  // missing channels read full

    float copy[4] = {};
    ConvertPixelsBetweenFormats(copy, 16, &f32, rgba, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0, 0);
    // Between identical float formats the bytes are copied, so 1.5 and -1.0 survive, though the
    // conversions to integers limit them.
    EXPECT_EQ(std::memcmp(copy, rgba, 16), 0);
    ConvertPixelsBetweenFormats(u16out, 8, &u16, rgba, 16, &f32, nullptr, 0, nullptr, 0, 0, &one, 0, 0, 0, 0, 0, 0, 0,
                                0);
    EXPECT_EQ(u16out[0], 0xFFFF);
    // 0.5 * 65535 = 32767.5 is cut, not rounded up.
    EXPECT_EQ(u16out[1], 32767);
    EXPECT_EQ(u16out[2], 0);
}

// ---- Random rectangles between guarded buffers

std::vector<ColorFormatRecord> AllFormats() {
    // Gathers direct, palette, grey, float and 16-bit formats for the random test. One record f is
    // refilled for each format, and push_back copies it before the next call overwrites it.
    std::vector<ColorFormatRecord> formats;
    ColorFormatRecord f;
    InitColorFormatARGB8(&f), formats.push_back(f);
    InitColorFormatXRGB8(&f), formats.push_back(f);
    InitColorFormatRGB24(&f), formats.push_back(f);
    InitColorFormatRGB565(&f), formats.push_back(f);
    InitColorFormatXRGB1555(&f), formats.push_back(f);
    InitColorFormatPalette8(&f, 0), formats.push_back(f);
    InitColorFormatPalette8(&f, 1), formats.push_back(f);
    formats.push_back(RandomPalette(3));
    InitColorFormatGray8(&f), formats.push_back(f);
    formats.push_back(Channels(4, 32, 1));
    formats.push_back(Channels(4, 16, 1));
    formats.push_back(Channels(3, 16, 0));
    for (const auto* named : {&kABGR8, &kXBGR8, &kA1R5G5B5, &kR5G5B5A1, &kR5G5B5X1, &kA4R4G4B4, &kL8, &kL8A8})
        formats.push_back(*named);
    // Adds a copy of the record for each of the 4 * 2 * 2 = 16 argument combinations.
    for (int type = 0; type < 4; ++type)
        for (int alpha = 0; alpha < 2; ++alpha)
            for (int palette = 0; palette < 2; ++palette) formats.push_back(*GetMemImgColorFormat(type, alpha, palette));
    return formats;
}

// Only the surroundings are checked, not the converted values, so any pair of formats and any mix
// of options may be drawn, including ones the converter refuses. The fixed seed repeats the same
// 3000 calls.
TEST(Convert, RandomRectanglesChangeNothingOutsideTheDestination) {
    const std::vector<ColorFormatRecord> formats = AllFormats();
    std::mt19937 rng(2024);
    constexpr int kGuard = 32;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const ColorFormatRecord& sf = formats[rng() % formats.size()];
        const ColorFormatRecord& df = formats[rng() % formats.size()];
        const ColorFormatRecord& af = formats[rng() % formats.size()];
        const int sb = sf.BytesPerPixel, db = df.BytesPerPixel, ab = af.BytesPerPixel;
        const int srcW = 1 + rng() % 20, srcH = 1 + rng() % 6;
        const int dstW = 1 + rng() % 20, dstH = 1 + rng() % 6;
        // The rectangle is at most as large as the smaller of both areas, so it fits into each.
        const int w = 1 + rng() % std::min(srcW, dstW), h = 1 + rng() % std::min(srcH, dstH);
        // The + 1 lets the rectangle touch the far edge and keeps the divisor from being 0 when it
        // fills the whole width or height.
        const int sx = rng() % (srcW - w + 1), sy = rng() % (srcH - h + 1);
        const int dx = rng() % (dstW - w + 1), dy = rng() % (dstH - h + 1);
        // Up to 4 spare bytes a row make the pitch uneven. The alpha plane has the source's width
        // and height, because it is read with the same rectangle.
        const int srcPitch = srcW * sb + rng() % 5, dstPitch = dstW * db + rng() % 5, alphaPitch = srcW * ab + rng() % 3;

        std::vector<uint8_t> src(static_cast<size_t>(srcPitch) * srcH);
        std::vector<uint8_t> alpha(static_cast<size_t>(alphaPitch) * srcH);
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        for (uint8_t& b : alpha) b = static_cast<uint8_t>(rng());
        // Guard bytes on both sides of the destination area.
        std::vector<uint8_t> dst(static_cast<size_t>(dstPitch) * dstH + 2 * kGuard);
        for (uint8_t& b : dst) b = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> before = dst;
        const bool useAlpha = rng() % 4 == 0;
        const uint32_t options = rng();
        const Platform::RECT rect{sx, sy, sx + w, sy + h};
        // The return value is ignored, since a refusal that leaves the target alone also passes.
        // The alpha plane and its format are given together or both left null. Single bits of
        // options drive the switches, and the dither mode is a remainder from 0 to 2.
        ConvertPixelsBetweenFormats(dst.data() + kGuard, dstPitch, &df, src.data(), srcPitch, &sf,
                                    useAlpha ? alpha.data() : nullptr, alphaPitch, useAlpha ? &af : nullptr, dx, dy,
                                    &rect, options & 1, (options >> 1) & 1, rng(), (options >> 2) % 3,
                                    (options >> 4) & 1, (options >> 5) & 1, (options >> 6) & 1, (options >> 7) & 1);
        for (size_t i = 0; i < dst.size(); ++i) {
            // Counted from the start of the target area and signed, so the leading guard bytes
            // come out negative and count as outside.
            const long offset = static_cast<long>(i) - kGuard;
            bool inside = false;
            if (offset >= 0 && offset < static_cast<long>(dstPitch) * dstH) {
                const int y = static_cast<int>(offset / dstPitch);
                const int x = static_cast<int>(offset % dstPitch);
                // Columns are compared in bytes, so spare bytes at a row's end and neighbouring
                // pixels are both covered by the check.
                inside = y >= dy && y < dy + h && x >= dx * db && x < (dx + w) * db;
            }
            if (!inside) {
                ASSERT_EQ(dst[i], before[i]) << "iteration " << iteration << " offset " << offset << " options "
                                             << std::hex << options;
            }
        }
    }
}

}  // namespace
