// Row kernels of the common sprite draw: a 32-bit source with alpha drawn 1:1
// with the transparent flag set, no blend image and no tint, in blend modes
// alpha, add, subtract and multiply; and of a plain 32-bit source drawn 1:1:
// tiles copied with the transparent colour keyed out, fog and overlays added
// or taken away, keyed or not. A plain loop over the pixel kernel, and vector
// forms on SSE2 (always there on x86-64) and AVX2 (chosen at run time when the
// processor has it) that give the same bytes.
#include <cstdint>

#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VODOV_SPRITE_VECTORS 1
#endif

namespace VoDov::MemImgDrawCore {

namespace {

template <int Mode>
void ScalarRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    for (int i = 0; i < count; ++i, dp += 4, sp += 4) {
        const int cls = ClassifyPixel<1, SourceAlpha, true, false, BasicPolicy::SkipAlphaZero>(sp, st);
        DrawClassified<1, Mode, SourceAlpha, false, false>(cls, dp, sp, nullptr, st);
    }
}

template <int Mode, bool Keyed>
void ScalarPlainRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    for (int i = 0; i < count; ++i, dp += 4, sp += 4) {
        const int cls = ClassifyPixel<1, SourcePlain, Keyed, false, BasicPolicy::SkipAlphaZero>(sp, st);
        DrawClassified<1, Mode, SourcePlain, false, false>(cls, dp, sp, nullptr, st);
    }
}

}  // namespace

#if defined(VODOV_SPRITE_VECTORS)

namespace Sse2 {
namespace {
template <int Mode>
inline void TailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    ScalarRow<Mode>(dp, sp, count, st);
}
template <int Mode, bool Keyed>
inline void PlainTailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    ScalarPlainRow<Mode, Keyed>(dp, sp, count, st);
}
inline void KeyedTailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    ScalarPlainRow<0, true>(dp, sp, count, st);
}
#define VEC __m128i
#define X(op) _mm_##op
#define LOADU(p) _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
#define STOREU(p, v) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), (v))
#define ZERO() _mm_setzero_si128()
#define AND(a, b) _mm_and_si128((a), (b))
#define OR(a, b) _mm_or_si128((a), (b))
#define ANDNOT(a, b) _mm_andnot_si128((a), (b))
#include "Source/Library/Main/DxMemImgDrawSpriteRows.h"
#undef VEC
#undef X
#undef LOADU
#undef STOREU
#undef ZERO
#undef AND
#undef OR
#undef ANDNOT
}  // namespace
}  // namespace Sse2

// Only these rows use AVX2; the choice of rows tests the processor first.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace Avx2 {
namespace {
// Fewer than eight pixels left: four at a time, then one by one.
template <int Mode>
inline void TailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    Sse2::VectorRow<Mode>(dp, sp, count, st);
}
template <int Mode, bool Keyed>
inline void PlainTailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    Sse2::VectorPlainRow<Mode, Keyed>(dp, sp, count, st);
}
inline void KeyedTailRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    Sse2::VectorKeyedCopyRow(dp, sp, count, st);
}
#define VEC __m256i
#define X(op) _mm256_##op
#define LOADU(p) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))
#define STOREU(p, v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (v))
#define ZERO() _mm256_setzero_si256()
#define AND(a, b) _mm256_and_si256((a), (b))
#define OR(a, b) _mm256_or_si256((a), (b))
#define ANDNOT(a, b) _mm256_andnot_si256((a), (b))
#include "Source/Library/Main/DxMemImgDrawSpriteRows.h"
#undef VEC
#undef X
#undef LOADU
#undef STOREU
#undef ZERO
#undef AND
#undef OR
#undef ANDNOT
}  // namespace
}  // namespace Avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

namespace {

struct SpriteRows {
    SpriteRowFn Rows[4];      // modes 0, 2, 3, 4
    SpriteRowFn Plain[2][2];  // plain sources: [mode 2, 3][keyed]
    SpriteRowFn KeyedCopy;    // plain sources: mode 0, keyed
};

constexpr SpriteRows kScalarRows{{&ScalarRow<0>, &ScalarRow<2>, &ScalarRow<3>, &ScalarRow<4>},
                                 {{&ScalarPlainRow<2, false>, &ScalarPlainRow<2, true>},
                                  {&ScalarPlainRow<3, false>, &ScalarPlainRow<3, true>}},
                                 &ScalarPlainRow<0, true>};
#if defined(VODOV_SPRITE_VECTORS)
constexpr SpriteRows kSse2Rows{
    {&Sse2::VectorRow<0>, &Sse2::VectorRow<2>, &Sse2::VectorRow<3>, &Sse2::VectorRow<4>},
    {{&Sse2::VectorPlainRow<2, false>, &Sse2::VectorPlainRow<2, true>},
     {&Sse2::VectorPlainRow<3, false>, &Sse2::VectorPlainRow<3, true>}},
    &Sse2::VectorKeyedCopyRow};
constexpr SpriteRows kAvx2Rows{
    {&Avx2::VectorRow<0>, &Avx2::VectorRow<2>, &Avx2::VectorRow<3>, &Avx2::VectorRow<4>},
    {{&Avx2::VectorPlainRow<2, false>, &Avx2::VectorPlainRow<2, true>},
     {&Avx2::VectorPlainRow<3, false>, &Avx2::VectorPlainRow<3, true>}},
    &Avx2::VectorKeyedCopyRow};
#endif

bool Supported(SpritePath path) {
    switch (path) {
        case SpritePath::Scalar: return true;
#if defined(VODOV_SPRITE_VECTORS)
        case SpritePath::Sse2: return true;
        case SpritePath::Avx2:
            __builtin_cpu_init();  // also right when asked before the runtime's own set-up
            return __builtin_cpu_supports("avx2") != 0;
#endif
        default: return false;
    }
}

const SpriteRows* RowsOf(SpritePath path) {
#if defined(VODOV_SPRITE_VECTORS)
    if (path == SpritePath::Avx2) return &kAvx2Rows;
    if (path == SpritePath::Sse2) return &kSse2Rows;
#endif
    return &kScalarRows;
}

SpritePath BestPath() {
    if (Supported(SpritePath::Avx2)) return SpritePath::Avx2;
    if (Supported(SpritePath::Sse2)) return SpritePath::Sse2;
    return SpritePath::Scalar;
}

// Chosen on first use; a test may force another path the processor has.
SpritePath& PathInUse() {
    static SpritePath path = BestPath();
    return path;
}

}  // namespace

SpriteRowFn SpriteRow(int mode) {
    const SpriteRows* rows = RowsOf(PathInUse());
    switch (mode) {
        case 2: return rows->Rows[1];
        case 3: return rows->Rows[2];
        case 4: return rows->Rows[3];
        default: return rows->Rows[0];
    }
}

SpriteRowFn PlainRow(int mode, bool keyed) {
    if (mode == 0) return RowsOf(PathInUse())->KeyedCopy;
    return RowsOf(PathInUse())->Plain[mode == 3 ? 1 : 0][keyed ? 1 : 0];
}

bool UseSpritePath(SpritePath path) {
    if (!Supported(path)) return false;
    PathInUse() = path;
    return true;
}

SpritePath SpritePathInUse() { return PathInUse(); }

}  // namespace VoDov::MemImgDrawCore
