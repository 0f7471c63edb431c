// The vector row kernels of the sprite and plain-source draws, written once for both vector
// widths: DxMemImgDrawSprite.cpp includes this file twice, each time with
// VEC, X(op) (the intrinsic prefix), LOADU, STOREU, ZERO, AND, OR and ANDNOT
// defined for one width. No include guard on purpose.
//
// Every lane computes what the scalar kernel computes for its pixel, in the
// same integer steps: blue, green, red and alpha widen to 16-bit lanes, the
// products stay below 2^16 and the floors come from shifts and high halves.

constexpr int Lanes = static_cast<int>(sizeof(VEC) / 4);

// Mode 0: alpha 255 copies the pixel whole, alpha 0 leaves the destination,
// others lerp blue, green and red by alpha and keep the destination's byte 3.
// Mode 2, 3: the source scaled by the parameter (opaque: s x p / 255;
// translucent: s x a x p >> 16) added to or taken from the destination with
// the packed saturating rules. Mode 4: s x d >> 8 (opaque) or s x d x a >> 16.
template <int Mode>
void VectorRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    const VEC zero = ZERO();
    const VEC top = X(set1_epi32)(static_cast<int>(0xFF000000u));
    const VEC c255 = X(set1_epi16)(255);
    const VEC c256 = X(set1_epi16)(256);
    const VEC c257 = X(set1_epi16)(257);
    const VEC one = X(set1_epi16)(1);
    const VEC param = X(set1_epi16)(static_cast<short>(st.Param));
    int i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        const VEC s = LOADU(sp + 4 * i);
        const VEC d = LOADU(dp + 4 * i);
        const VEC sa = AND(s, top);
        const VEC opaque = X(cmpeq_epi32)(sa, top);
        VEC a = X(srli_epi32)(s, 24);
        a = OR(a, X(slli_epi32)(a, 16));
        const VEC aLo = X(unpacklo_epi32)(a, a), aHi = X(unpackhi_epi32)(a, a);
        const VEC sLo = X(unpacklo_epi8)(s, zero), sHi = X(unpackhi_epi8)(s, zero);
        VEC r;
        if constexpr (Mode == 0) {
            const VEC dLo = X(unpacklo_epi8)(d, zero), dHi = X(unpackhi_epi8)(d, zero);
            const VEC lo = X(srli_epi16)(
                X(add_epi16)(X(mullo_epi16)(sLo, aLo), X(mullo_epi16)(dLo, X(sub_epi16)(c256, aLo))), 8);
            const VEC hi = X(srli_epi16)(
                X(add_epi16)(X(mullo_epi16)(sHi, aHi), X(mullo_epi16)(dHi, X(sub_epi16)(c256, aHi))), 8);
            const VEC mixed = OR(ANDNOT(top, X(packus_epi16)(lo, hi)), AND(d, top));
            r = OR(AND(opaque, s), ANDNOT(opaque, mixed));
        } else {
            if constexpr (Mode == 4) {
                const VEC dLo = X(unpacklo_epi8)(d, zero), dHi = X(unpackhi_epi8)(d, zero);
                // Alpha 255 weighs as 256: the high half of s x d x 256 is s x d >> 8.
                const VEC wLo = X(sub_epi16)(aLo, X(cmpeq_epi16)(aLo, c255));
                const VEC wHi = X(sub_epi16)(aHi, X(cmpeq_epi16)(aHi, c255));
                const VEC lo = X(mulhi_epu16)(X(mullo_epi16)(sLo, dLo), wLo);
                const VEC hi = X(mulhi_epu16)(X(mullo_epi16)(sHi, dHi), wHi);
                r = OR(ANDNOT(top, X(packus_epi16)(lo, hi)), AND(d, top));
            } else {
                // s x p / 255 as the high half of (s x p + 1) x 257.
                const VEC oLo = X(mulhi_epu16)(X(add_epi16)(X(mullo_epi16)(sLo, param), one), c257);
                const VEC oHi = X(mulhi_epu16)(X(add_epi16)(X(mullo_epi16)(sHi, param), one), c257);
                const VEC tLo = X(mulhi_epu16)(X(mullo_epi16)(sLo, aLo), param);
                const VEC tHi = X(mulhi_epu16)(X(mullo_epi16)(sHi, aHi), param);
                const VEC mLo = X(cmpeq_epi16)(aLo, c255), mHi = X(cmpeq_epi16)(aHi, c255);
                const VEC lo = OR(AND(mLo, oLo), ANDNOT(mLo, tLo));
                const VEC hi = OR(AND(mHi, oHi), ANDNOT(mHi, tHi));
                const VEC t = ANDNOT(top, X(packus_epi16)(lo, hi));
                const VEC guards = X(set1_epi32)(0x01010100);
                if constexpr (Mode == 2) {
                    const VEC keep = X(set1_epi32)(0x00FEFEFF);
                    const VEC x = X(add_epi32)(AND(t, keep), AND(d, keep));
                    const VEC c = AND(x, guards);
                    r = OR(OR(X(sub_epi32)(c, X(srli_epi32)(c, 8)), x),
                           AND(OR(t, d), X(set1_epi32)(0x00010100)));
                } else {
                    const VEC x = X(sub_epi32)(OR(d, guards), AND(t, X(set1_epi32)(static_cast<int>(0xFEFEFEFFu))));
                    const VEC c = AND(x, guards);
                    r = AND(X(sub_epi32)(c, X(srli_epi32)(c, 8)), x);
                }
            }
            // Alpha 0 is skipped.
            const VEC clear = X(cmpeq_epi32)(sa, zero);
            r = OR(AND(clear, d), ANDNOT(clear, r));
        }
        STOREU(dp + 4 * i, r);
    }
    if (i < count) TailRow<Mode>(dp + 4 * i, sp + 4 * i, count - i, st);
}

// Plain 32-bit sources (no alpha: byte 3 is ignored) in modes 2 and 3: the
// source scaled by the parameter, s x p / 255, added to or taken from the
// destination with the packed saturating rules. Keyed: pixels equal to the
// transparent colour (all 32 bits) leave the destination as it is.
template <int Mode, bool Keyed>
void VectorPlainRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    const VEC zero = ZERO();
    const VEC top = X(set1_epi32)(static_cast<int>(0xFF000000u));
    const VEC c257 = X(set1_epi16)(257);
    const VEC one = X(set1_epi16)(1);
    const VEC param = X(set1_epi16)(static_cast<short>(st.Param));
    const VEC guards = X(set1_epi32)(0x01010100);
    int i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        const VEC s = LOADU(sp + 4 * i);
        const VEC d = LOADU(dp + 4 * i);
        const VEC sLo = X(unpacklo_epi8)(s, zero), sHi = X(unpackhi_epi8)(s, zero);
        // s x p / 255 as the high half of (s x p + 1) x 257.
        const VEC lo = X(mulhi_epu16)(X(add_epi16)(X(mullo_epi16)(sLo, param), one), c257);
        const VEC hi = X(mulhi_epu16)(X(add_epi16)(X(mullo_epi16)(sHi, param), one), c257);
        const VEC t = ANDNOT(top, X(packus_epi16)(lo, hi));
        VEC r;
        if constexpr (Mode == 2) {
            const VEC keep = X(set1_epi32)(0x00FEFEFF);
            const VEC x = X(add_epi32)(AND(t, keep), AND(d, keep));
            const VEC c = AND(x, guards);
            r = OR(OR(X(sub_epi32)(c, X(srli_epi32)(c, 8)), x), AND(OR(t, d), X(set1_epi32)(0x00010100)));
        } else {
            const VEC x = X(sub_epi32)(OR(d, guards), AND(t, X(set1_epi32)(static_cast<int>(0xFEFEFEFFu))));
            const VEC c = AND(x, guards);
            r = AND(X(sub_epi32)(c, X(srli_epi32)(c, 8)), x);
        }
        if constexpr (Keyed) {
            const VEC keyed = X(cmpeq_epi32)(s, X(set1_epi32)(static_cast<int>(st.TransColor)));
            r = OR(AND(keyed, d), ANDNOT(keyed, r));
        }
        STOREU(dp + 4 * i, r);
    }
    if (i < count) PlainTailRow<Mode, Keyed>(dp + 4 * i, sp + 4 * i, count - i, st);
}

// Plain 32-bit sources in mode 0 with the transparent colour: the row copied,
// leaving the pixels equal to the key (all 32 bits) undrawn.
void VectorKeyedCopyRow(uint8_t* dp, const uint8_t* sp, int count, const DrawState& st) {
    const VEC key = X(set1_epi32)(static_cast<int>(st.TransColor));
    int i = 0;
    for (; i + Lanes <= count; i += Lanes) {
        const VEC s = LOADU(sp + 4 * i);
        const VEC d = LOADU(dp + 4 * i);
        const VEC keyed = X(cmpeq_epi32)(s, key);
        STOREU(dp + 4 * i, OR(AND(keyed, d), ANDNOT(keyed, s)));
    }
    if (i < count) KeyedTailRow(dp + 4 * i, sp + 4 * i, count - i, st);
}
