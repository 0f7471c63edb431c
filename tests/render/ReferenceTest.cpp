// Every loop of the blits and the solid kernels against the per-channel
// reference, on small random images with odd pitches, sub-view sources and
// destinations guarded by a border.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>

#include "RenderTestSupport.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"

using namespace RenderTest;
using Platform::RECT;

namespace {

const int kModes[7] = {0, 1, 2, 3, 4, 10, 11};

void FillRandom(Image* img, std::mt19937* rng) {
    std::vector<uint8_t> bytes = img->Bytes();
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((*rng)());
    std::memcpy(img->whole.Pixels, bytes.data(), bytes.size());
}

// Source pixels from a few values so that transparent colours occur, alpha
// often 0 or 255.
void FillSource(Image* src, int kind, std::mt19937* rng) {
    const int ct = src->base()->ColorType;
    uint32_t values[5];
    for (uint32_t& v : values) v = (*rng)();
    for (int y = 0; y < src->Height(); ++y)
        for (int x = 0; x < src->Width(); ++x) {
            uint32_t v = values[(*rng)() % 5];
            if (kind == RenderRef::Palette) v &= 0xFF;
            if (kind == RenderRef::Alpha) {
                const uint32_t pick = (*rng)() % 4;
                const uint32_t a = pick == 0 ? 0 : (pick == 1 ? 255 : (*rng)() & 0xFF);
                v = ct == 1 ? ((v & 0xFFFFFF) | (a << 24)) : ((v & 0xFF00FFFF) | (a << 16));
            }
            src->Set(x, y, v);
        }
    if (kind == RenderRef::Palette) {
        for (int i = 0; i < 256; ++i) {
            const uint32_t e = (*rng)();
            if (ct == 1) src->Palette()[i] = e & 0xFFFFFF;
            else static_cast<uint16_t*>(src->base()->Palette32)[i] = static_cast<uint16_t>(e);
        }
    }
    const uint32_t tc = values[(*rng)() % 5];
    src->base()->TransColor = kind == RenderRef::Palette ? (tc & 0xFF) : (ct == 1 ? tc : (tc & 0xFFFF));
    src->base()->UseTransColor = (*rng)() % 8 != 0 ? 1 : 0;
}

std::string Describe(int ct, int kind, int mode, int p, bool blend, uint32_t bright, int trans, const char* path) {
    std::ostringstream s;
    s << path << " type " << ct << " kind " << kind << " mode " << mode << " p " << p << " blend " << blend
      << " bright " << std::hex << bright << std::dec << " trans " << trans;
    return s.str();
}

void ExpectSame(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << what << ": byte " << i << " is " << int{got[i]} << ", expected " << int{want[i]};
            return;
        }
}

int g_changed = 0;

enum Path { PixelPath, RunPath, ExtendPath };

void RunVariant(std::mt19937* rng, int ct, int kind, int modeIndex, bool blend, bool tint, bool trans, Path path,
                int trial) {
    const int mode = kModes[modeIndex];
    // The first trial keeps the variant's own loop (a parameter inside 1..254).
    int p = 1 + static_cast<int>((*rng)() % 254);
    if (trial > 0 && (*rng)() % 3 == 0) p = (*rng)() % 2 ? 0 : 255;
    const uint32_t bright = tint ? ((*rng)() & 0xFFFFFF) % 0xFFFFFF : ((*rng)() % 2 ? 0xFFFFFF : 0xFFFFFFFF);
    for (uint8_t& w : VoDov::BlendImageTable) w = static_cast<uint8_t>((*rng)());

    const int sw = 1 + static_cast<int>((*rng)() % 7), sh = 1 + static_cast<int>((*rng)() % 6);
    const int dw = 6 + static_cast<int>((*rng)() % 14), dh = 5 + static_cast<int>((*rng)() % 10);
    Image src, dst, bimg;
    const bool whole = path == RunPath;
    src.Make(sw, sh, ct, kind == RenderRef::Palette, kind == RenderRef::Alpha, 1 + 2 * ((*rng)() % 3),
             whole ? 0 : 1 + (*rng)() % 2, whole);
    dst.Make(dw, dh, ct, 0, 0, 1 + 2 * ((*rng)() % 3), 2);
    FillSource(&src, kind, rng);
    FillRandom(&dst, rng);
    if (blend) {
        bimg.Make(sw + (*rng)() % 2, sh + (*rng)() % 2, 2, 0, 0, (*rng)() % 4, 1);
        FillRandom(&bimg, rng);
    }
    int transFlag = trans ? ((*rng)() % 4 == 0 ? 2 : 1) : 0;

    RECT clip{static_cast<int>((*rng)() % 6) - 3, static_cast<int>((*rng)() % 6) - 3,
              dw - 2 + static_cast<int>((*rng)() % 6), dh - 2 + static_cast<int>((*rng)() % 6)};
    SetState(mode, p, bright, clip);
    std::vector<uint8_t> want;
    const std::vector<uint8_t> before = dst.Bytes();
    const char* name = path == PixelPath ? "basic" : (path == RunPath ? "runs" : "extend");
    if (path == ExtendPath) {
        RECT r{static_cast<int>((*rng)() % 30) - 6, static_cast<int>((*rng)() % 24) - 6,
               static_cast<int>((*rng)() % 30) - 6, static_cast<int>((*rng)() % 24) - 6};
        if ((*rng)() % 6 == 0) r = RECT{2, 1, 2 + sw, 1 + sh};
        want = RefExtend(dst, src, r, transFlag, blend ? &bimg : nullptr);
        VoDov::MemImg_DrawExtend(dst.get(), src.get(), &r, transFlag, blend ? bimg.get() : nullptr);
    } else {
        int x = static_cast<int>((*rng)() % (dw + 4)) - 3, y = static_cast<int>((*rng)() % (dh + 4)) - 3;
        if (path == RunPath) {
            BuildRuns(&src, rng);
            src.base()->UseTransColor = 1;
            transFlag = 1;
            x = 1 + static_cast<int>((*rng)() % 3);
            y = 1;
            clip = RECT{0, 0, dw, dh};
            VoDov::SetMemImgClipRect(&clip);
        }
        want = RefBasic(dst, src, x, y, transFlag, blend ? &bimg : nullptr);
        VoDov::MemImg_DrawBasic(dst.get(), src.get(), x, y, transFlag, blend ? bimg.get() : nullptr);
    }
    if (want != before) ++g_changed;
    ExpectSame(dst.Bytes(), want, Describe(ct, kind, mode, p, blend, bright, transFlag, name));
}

}  // namespace

TEST(RenderReference, EveryBlitLoopMatchesTheReference) {
    std::mt19937 rng(20261212);
    for (int ct = 0; ct < 2; ++ct)
        for (int kind = 0; kind < 3; ++kind)
            for (int m = 0; m < 7; ++m)
                for (int blend = 0; blend < 2; ++blend)
                    for (int tint = 0; tint < 2; ++tint)
                        for (int trans = 0; trans < 2; ++trans)
                            for (int trial = 0; trial < 3; ++trial) {
                                RunVariant(&rng, ct, kind, m, blend, tint, trans, PixelPath, trial);
                                RunVariant(&rng, ct, kind, m, blend, tint, trans, ExtendPath, trial);
                                if (trans) RunVariant(&rng, ct, kind, m, blend, tint, trans, RunPath, trial);
                                if (HasFailure()) return;
                            }
    // Most draws must change something, or the comparison proves little.
    EXPECT_GT(g_changed, 1000);
}

namespace {

// Runs body once on each row-kernel path the processor has (scalar, SSE2,
// AVX2), forced in turn, with the path's name; the path in use before is put
// back after. Scalar runs everywhere, and at least SSE2 on x86-64.
void ForEachSpritePath(const std::function<void(const char* path)>& body) {
    using VoDov::MemImgDrawCore::SpritePath;
    const SpritePath before = VoDov::MemImgDrawCore::SpritePathInUse();
    const struct {
        SpritePath path;
        const char* name;
    } paths[] = {{SpritePath::Scalar, "scalar"}, {SpritePath::Sse2, "sse2"}, {SpritePath::Avx2, "avx2"}};
    int tried = 0;
    for (const auto& p : paths) {
        if (!VoDov::MemImgDrawCore::UseSpritePath(p.path)) continue;
        ++tried;
        body(p.name);
        EXPECT_EQ(VoDov::MemImgDrawCore::SpritePathInUse(), p.path);
    }
    VoDov::MemImgDrawCore::UseSpritePath(before);
    EXPECT_GE(tried, 2);
}

// What a solid fill in the current state makes of dst: every pixel of the
// box (already clipped) through the reference's solid pixel.
std::vector<uint8_t> RefFillBox(const Image& dst, int ct, uint32_t colour, uint32_t bright, const RECT& box) {
    std::vector<uint8_t> want = dst.Bytes();
    const RenderRef::State s = RefState();
    if (!RenderRef::SolidDraws(s)) return want;
    const uint32_t prepared = RenderRef::PrepareSolid(ct, colour, bright);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            uint32_t d = 0;
            std::memcpy(&d, want.data() + dst.Offset(x, y), static_cast<size_t>(dst.bpp));
            const uint32_t r = RenderRef::SolidPixel(ct, s, prepared, d);
            std::memcpy(want.data() + dst.Offset(x, y), &r, static_cast<size_t>(dst.bpp));
        }
    return want;
}

}  // namespace

TEST(RenderReference, EverySolidLoopMatchesTheReference) {
    std::mt19937 rng(7);
    for (int ct = 0; ct < 2; ++ct)
        for (int m = 0; m < 7; ++m)
            for (int trial = 0; trial < 12; ++trial) {
                const int mode = kModes[m];
                const int p = trial < 6 ? 1 + static_cast<int>(rng() % 254) : (trial % 3 == 0 ? 0 : 255);
                const uint32_t bright = trial % 2 ? (rng() & 0xFFFFFF) : 0xFFFFFF;
                const uint32_t colour = ct == 1 ? rng() : (rng() & 0xFFFF);
                Image dst;
                dst.Make(9, 7, ct, 0, 0, 3, 2);
                FillRandom(&dst, &rng);
                const RECT clip{-2, 1, 8, 20};
                SetState(mode, p, bright, clip);
                const RECT box{static_cast<int>(rng() % 12) - 2, static_cast<int>(rng() % 10) - 2,
                               static_cast<int>(rng() % 12) - 2, static_cast<int>(rng() % 10) - 2};
                const std::vector<uint8_t> want =
                    RefFillBox(dst, ct, colour, bright,
                               RECT{std::max({std::min(box.left, box.right), -2, 0}),
                                    std::max({std::min(box.top, box.bottom), 1, 0}),
                                    std::min({std::max(box.left, box.right), 8, dst.Width()}),
                                    std::min({std::max(box.top, box.bottom), 20, dst.Height()})});
                VoDov::MemImg_DrawFillBox(dst.get(), &box, colour);
                ExpectSame(dst.Bytes(), want,
                           Describe(ct, 0, mode, p, false, bright, 0, "fill") + " colour " + std::to_string(colour));
                if (HasFailure()) return;
            }
}

// Wide boxes, whose rows the blend, add and subtract modes fill several
// 32-bit pixels at a time: every width from 1 to 41 at an odd start, each
// pixel against the reference.
TEST(RenderReference, WideSolidRows) {
    std::mt19937 rng(13);
    for (int ct = 0; ct < 2; ++ct)
        for (int m = 0; m < 7; ++m)
            for (int w = 1; w <= 41; ++w) {
                const int mode = kModes[m];
                const int p = w % 5 == 0 ? 255 : 1 + static_cast<int>(rng() % 254);
                const uint32_t bright = w % 3 == 0 ? (rng() & 0xFFFFFF) : 0xFFFFFF;
                const uint32_t colour = ct == 1 ? rng() : (rng() & 0xFFFF);
                Image dst;
                dst.Make(w + 4, 3, ct, 0, 0, 1, 2);
                FillRandom(&dst, &rng);
                SetState(mode, p, bright, RECT{0, 0, w + 4, 3});
                const RECT box{3, 1, 3 + w, 3};
                const std::vector<uint8_t> want = RefFillBox(dst, ct, colour, bright, box);
                VoDov::MemImg_DrawFillBox(dst.get(), &box, colour);
                ExpectSame(dst.Bytes(), want,
                           Describe(ct, 0, mode, p, false, bright, 0, "wide fill") + " width " + std::to_string(w));
                if (HasFailure()) return;
            }
}

// Wide rows of the common sprite draw (32-bit alpha source, mode 0, the
// transparent flag set), which runs several pixels at a time.
TEST(RenderReference, WideAlphaRows) {
    std::mt19937 rng(11);
    for (int w = 1; w <= 41; w += 4) {
        Image src, dst;
        src.Make(w, 3, 1, 0, 1, 3, 1);
        dst.Make(w + 6, 5, 1, 0, 0, 1, 2);
        FillSource(&src, RenderRef::Alpha, &rng);
        FillRandom(&dst, &rng);
        SetState(0, 0);
        const std::vector<uint8_t> want = RefBasic(dst, src, 2, 1, 1, nullptr);
        VoDov::MemImg_DrawBasic(dst.get(), src.get(), 2, 1, 1, nullptr);
        ExpectSame(dst.Bytes(), want, "width " + std::to_string(w));
    }
}

// The sprite draw's row kernels (modes 0, 2, 3, 4) on every path the
// processor has, forced in turn: widths around the four- and eight-pixel
// blocks, so that whole blocks, the vector tails and the scalar tail all run,
// against the reference.
TEST(RenderReference, SpriteRowsOnEveryPath) {
    const int widths[] = {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 31, 32, 33};
    const int params[] = {1, 128, 254, 255};
    ForEachSpritePath([&](const char* path) {
        std::mt19937 rng(29);
        for (const int mode : {0, 2, 3, 4})
            for (const int w : widths)
                for (const int param : params) {
                    Image src, dst;
                    src.Make(w, 3, 1, 0, 1, 3, 1);
                    dst.Make(w + 5, 5, 1, 0, 0, 1, 2);
                    FillSource(&src, RenderRef::Alpha, &rng);
                    src.base()->UseTransColor = 1;
                    FillRandom(&dst, &rng);
                    SetState(mode, param);
                    const std::vector<uint8_t> want = RefBasic(dst, src, 2, 1, 1, nullptr);
                    VoDov::MemImg_DrawBasic(dst.get(), src.get(), 2, 1, 1, nullptr);
                    ExpectSame(dst.Bytes(), want,
                               std::string(path) + " mode " + std::to_string(mode) + " width " +
                                   std::to_string(w) + " p " + std::to_string(param));
                    if (HasFailure()) break;
                }
    });
}

// The plain-source rows (32-bit without alpha: tiles copied with the
// transparent colour keyed out in mode 0, fog and light overlays in modes 2
// and 3) on every path the processor has: the pixel path with the transparent
// flag clear and set, and the run path, whose opaque runs of 1 to 64 pixels
// go through the add and subtract rows too, against the reference.
TEST(RenderReference, PlainRowsOnEveryPath) {
    const int widths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 70};
    const int params[] = {1, 128, 254, 255};
    ForEachSpritePath([&](const char* path) {
        std::mt19937 rng(31);
        for (const int mode : {0, 2, 3})
            for (const int w : widths)
                for (const int param : params)
                    for (const int variant : {0, 1, 2}) {  // flag clear, flag set, runs
                        const bool runs = variant == 2;
                        Image src, dst;
                        src.Make(w, 3, 1, 0, 0, runs ? 0 : 3, runs ? 0 : 1, runs);
                        dst.Make(w + 5, 5, 1, 0, 0, 1, 2);
                        FillSource(&src, RenderRef::Plain, &rng);
                        src.base()->UseTransColor = 1;
                        if (runs) BuildRuns(&src, &rng);
                        FillRandom(&dst, &rng);
                        SetState(mode, param);
                        const int flag = variant == 0 ? 0 : 1;
                        const std::vector<uint8_t> want = RefBasic(dst, src, 2, 1, flag, nullptr);
                        VoDov::MemImg_DrawBasic(dst.get(), src.get(), 2, 1, flag, nullptr);
                        ExpectSame(dst.Bytes(), want,
                                   std::string(path) + " mode " + std::to_string(mode) + " width " +
                                       std::to_string(w) + " p " + std::to_string(param) + " variant " +
                                       std::to_string(variant));
                        if (HasFailure()) break;
                    }
    });
}
