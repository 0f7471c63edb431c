/*
 * Makes GDI fonts, turns their glyphs into bitmaps for the glyph cache, and lists the faces GDI
 * knows. CreateFontGdi fills the record with the font, its metrics, character ranges and kerning,
 * and finds out whether outlines can be had; SetupFontCacheDib then makes a drawing bitmap for a
 * font without them. Glyphs go through BeginGdiGlyphBatch, RenderGlyphGdi and EndGdiGlyphBatch in
 * that order, sharing one static device context, so one batch can be open at a time. The face
 * functions pass a FontFaceList through GDI's enumeration, whose callbacks fill it.
 */
#include "Source/Library/Main/Windows/DxFontWin.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxFontCache.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxNoCoverage.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace VoDov {

using namespace Platform;

namespace {

// Indexed by the record's charSetIndex. WindowsCharSetOfIndex checks the range first and gives
// DEFAULT_CHARSET outside it.
constexpr int windowsCharSets[8] = {DEFAULT_CHARSET,     SHIFTJIS_CHARSET, HANGUL_CHARSET, CHINESEBIG5_CHARSET,
                                    GB2312_CHARSET,      ANSI_CHARSET,     ANSI_CHARSET,   DEFAULT_CHARSET};

// GDI's FIXED holds the fraction first and the whole part second, so {0, 1} is 1.0 and glyph
// outlines come unscaled and unrotated.
constexpr MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The device context of the batch of glyphs being rendered.
struct GlyphBatch {
    // Null while no batch is open; RenderGlyphGdi and EndGdiGlyphBatch return -1 then.
    HDC dc;
    // The objects the device context came with. They are selected back before it is deleted, so
    // that the font and the DIB are free of it.
    HGDIOBJ oldFont;
    HGDIOBJ oldBitmap;
    TEXTMETRICW metrics;
};
// One for the whole process and without a lock: a second Begin before the End would overwrite the
// handles of the first.
GlyphBatch batch;

// Tests the entries that font making and glyph rendering then call unchecked. Entries not named
// here, such as those for kerning, ranges or drawn text, are tested where they are used.
bool GdiUsable() {
    EnsureWinAPITable();
    return WinAPI.CreateFontWFunc != nullptr && WinAPI.CreateCompatibleDCFunc != nullptr &&
           WinAPI.SelectObjectFunc != nullptr && WinAPI.DeleteDCFunc != nullptr &&
           WinAPI.DeleteObjectFunc != nullptr && WinAPI.GetTextMetricsWFunc != nullptr &&
           WinAPI.GetGlyphOutlineWFunc != nullptr && WinAPI.GetObjectWFunc != nullptr;
}

// Takes the pointer by value, so the caller's own copy keeps the old address: a caller that holds
// on to it must set it to null itself, as ReleaseCreated does.
void FreeAndClear(void* pointer) {
    if (pointer != nullptr) FreeTagged(pointer);
}

// Frees what creation may have made, each only when present.
void ReleaseCreated(FontHandleData* record) {
    // Leaves the font object alone: both failure paths that call this delete it themselves first.
    FontPlatformState* p = record->platform;
    if (record->kerning != nullptr) {
        FreeTagged(record->kerning);
        record->kerning = nullptr;
    }
    // The pixels of a DIB section belong to its bitmap and go with it, so dibBits is cleared but
    // not freed.
    if (p->dib != nullptr) {
        WinAPI.DeleteObjectFunc(p->dib);
        p->dib = nullptr;
        p->dibBits = nullptr;
    }
    FreeAndClear(p->glyphBuffer);
    p->glyphBuffer = nullptr;
    p->glyphBufferSize = 0;
    FreeAndClear(p->ranges);
    p->ranges = nullptr;
}

// A positive height asks GDI for the height of the whole cell, internal leading included, which is
// why CreateFontGdi may need a second, taller font. Antialiasing is off because smoothing comes
// from oversampling or from the grey outline formats.
HFONT MakeFont(int height, int weight, int italic, int charSet, const char16_t* face) {
    return WinAPI.CreateFontWFunc(height, 0, 0, 0, weight, italic, 0, 0, charSet, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

// Compares without the leading '@' that marks the face for vertical writing, and without regard to
// case for A to Z; other letters must match exactly. The final test is true only when both names
// ended together.
bool SameFaceName(const char16_t* a, const char16_t* b) {
    if (*a == u'@') ++a;
    if (*b == u'@') ++b;
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char16_t x = *a, y = *b;
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return *a == *b;
}

// Whether the face exists for the record's character set: listed into 16
// entries first, into a block as large as needed when those are full.
bool FaceListed(const char16_t* face, int charSetIndex) {
    constexpr int NameUnits = 64;
    char16_t names[16 * NameUnits];
    int count = CountFontFaces(names, 16, face, charSetIndex);
    char16_t* list = names;
    char16_t* block = nullptr;
    // A count that reaches the maximum may have been cut short, so the listing is repeated with
    // twice the room. With 40 faces: 16 of 16, then 32 of 32, then 40 of 64, which ends the loop.
    // A failed listing gives -1, which ends it too and finds nothing.
    for (int maximum = 32; count >= maximum / 2 && count > 0; maximum *= 2) {
        FreeAndClear(block);
        block = static_cast<char16_t*>(ALLOC_TAGGED(static_cast<size_t>(maximum) * NameUnits * 2));
        if (block == nullptr) return false;
        count = CountFontFaces(block, maximum, face, charSetIndex);
        list = block;
        if (count < maximum) break;
    }
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = SameFaceName(list + i * NameUnits, face);
    FreeAndClear(block);
    return found;
}

}  // namespace

int WindowsCharSetOfIndex(int index) { return index >= 0 && index < 8 ? windowsCharSets[index] : DEFAULT_CHARSET; }

// How many times larger than asked the font is made. Size 16 with a 4X4 kind is made 64 high, and
// CreateFontGdi divides the metrics and kerning by 4 again.
int FontOversampling(int kind) {
    switch (kind) {
        case FONTKIND_ANTIALIASING_4X4:
        case FONTKIND_ANTIALIASING_EDGE_4X4: return 4;
        case FONTKIND_ANTIALIASING_8X8:
        case FONTKIND_ANTIALIASING_EDGE_8X8: return 8;
        case FONTKIND_ANTIALIASING_16X16:
        case FONTKIND_ANTIALIASING_EDGE_16X16: return 16;
        default: return 1;
    }
}

// Slanted glyphs reach past their cell, so italic widths grow by 35 percent and a larger margin. A
// width of 80 at oversampling 4 gives 80 / 4 + 4 = 24 upright, and (10800 / 4 + 540) / 100 = 32 in
// italic. The product is taken in 64 bits because 135 times a large width can pass 32.
int64_t FontCellWidth(int maxCharWidth, int italic, int oversampling) {
    const int64_t width = maxCharWidth;
    // A factor below 1 (none the kinds give) draws at the glyph's own size
    // rather than dividing by zero.
    oversampling = std::max(oversampling, 1);
    return italic ? (width * 135 / oversampling + 540) / 100 : width / oversampling + 4;
}

// How much to add to the height so that what remains without leading is the height asked for.
// Height 24, tmHeight 32 and leading 8 give a ratio of 0.25, then 24 / -0.75 = -32, and -(-32 +
// 24) = 8. Leading that is absent or fills the whole height gives 0, which also keeps the divisor
// below zero.
int AdjustedFontHeight(int height, int tmHeight, int leading) {
    if (leading <= 0 || tmHeight <= 0 || leading >= tmHeight) return 0;
    const float ratio = static_cast<float>(leading) / static_cast<float>(tmHeight);
    // A ratio that rounds to 1 divides to infinity: held, as is the sum.
    const float scaled = static_cast<float>(height) / (ratio - 1.0f);
    return HeldInt(-(int64_t{HeldTrunc(scaled)} + height));
}

// Fills order with count indexes into pairs and leaves the pairs where they are, so the caller can
// copy them out in one pass.
void OrderKerningPairs(const KERNINGPAIR* pairs, DWORD count, DWORD* order) {
    // Ordered by (first, second); a pair goes before the equal keys already
    // there, so among equal keys the last read comes first.
    auto key = [&](DWORD i) { return static_cast<uint32_t>(pairs[i].wFirst) << 16 | pairs[i].wSecond; };
    // Tables that come already sorted by key are found in one pass and skip the sort and its
    // allocation.
    bool sorted = true;
    for (DWORD i = 1; i < count && sorted; ++i) sorted = key(i - 1) <= key(i);
    if (sorted) {
        // Runs of equal keys, each reversed: no sort at all.
        for (DWORD start = 0; start < count;) {
            DWORD end = start + 1;
            while (end < count && key(end) == key(start)) ++end;
            // Equal keys at indexes 3, 4 and 5 give 5, 4, 3, the same result as the sort below.
            for (DWORD i = 0; i < end - start; ++i) order[start + i] = end - 1 - i;
            start = end;
        }
        return;
    }
    // One plain sort of unique values: the key above the reversed index.
    std::vector<uint64_t> keyed(count);
    // The low half holds the index counted from the end, so among equal keys the later pair has
    // the smaller value and comes first. With 5 pairs, index 1 is stored as 3 and read back as 5 -
    // 1 - 3 = 1. No two values are equal, so it does not matter that std::sort is not stable.
    for (DWORD i = 0; i < count; ++i) keyed[i] = static_cast<uint64_t>(key(i)) << 32 | (count - 1 - i);
    std::sort(keyed.begin(), keyed.end());
    for (DWORD i = 0; i < count; ++i) order[i] = count - 1 - static_cast<DWORD>(keyed[i] & 0xFFFFFFFFu);
}

namespace {

// The per-pair loops below run over every pair of a face's table (thousands)
// for each font made, and stay out of the fuzz build's coverage hooks.

// (first, second) of each pair as one key.
DX_NO_COVERAGE void KerningKeys(const KERNINGPAIR* pairs, DWORD count, uint32_t* keys) {
    // Must build the key just as OrderKerningPairs does: a kept order is reused on the strength of
    // these keys alone.
    for (DWORD i = 0; i < count; ++i) keys[i] = static_cast<uint32_t>(pairs[i].wFirst) << 16 | pairs[i].wSecond;
}

// Whether the pairs have these keys, in this order.
DX_NO_COVERAGE bool HasKerningKeys(const KERNINGPAIR* pairs, DWORD count, const uint32_t* keys) {
    // Reads count keys, so the caller compares the table sizes first.
    for (DWORD i = 0; i < count; ++i)
        if (keys[i] != (static_cast<uint32_t>(pairs[i].wFirst) << 16 | pairs[i].wSecond)) return false;
    return true;
}

// The pairs in the found order, amounts divided by the oversampling f.
DX_NO_COVERAGE void CopyKerningInOrder(const KERNINGPAIR* read, const DWORD* order, DWORD count, int f,
                                       KerningPair* out) {
    // Adds a quarter of f before a division that drops the fraction towards zero. With f = 4, an
    // amount of 7 gives 8 / 4 = 2 and -6 gives -5 / 4 = -1; with f = 1 amounts stay as they are.
    for (DWORD i = 0; i < count; ++i) {
        const KERNINGPAIR& k = read[order[i]];
        out[i] = KerningPair{k.wFirst, k.wSecond, (k.iKernAmount + f / 4) / f, 0};
    }
}

// A face gives the same kerning table at every size the game makes a font
// at, and the game makes fonts often: the order found for a table is kept
// for the next font with the same table (the same pairs in the same order)
// instead of being sorted again. Small tables sort fast enough as they are.
class KeptKerningOrders {
public:
    // Gives the same order as OrderKerningPairs. The order depends on the keys and not on the
    // amounts, so tables that differ in amounts alone, as one face at two sizes may, share an
    // entry.
    void Order(const KERNINGPAIR* pairs, DWORD count, DWORD* order) {
        // The upper limit bounds the memory held: an entry takes 8 bytes a pair, so at most 1 MiB,
        // and four of them 4 MiB.
        if (count < MinPairs || count > MaxPairs) {
            OrderKerningPairs(pairs, count, order);
            return;
        }
        // Held through the sort and the final copy, since another thread's call may move or drop
        // entries of kept_.
        std::lock_guard<std::mutex> hold(lock_);
        // The pairs are compared with a kept table's keys where they lie:
        // keys are made only for a table not kept yet.
        auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Entry& e) {
            return e.keys.size() == count && HasKerningKeys(pairs, count, e.keys.data());
        });
        if (found == kept_.end()) {
            // Filled completely before it goes into kept_, so a failed allocation cannot leave a
            // half-made entry there to be matched later.
            Entry made{std::vector<uint32_t>(count), std::vector<DWORD>(count)};
            KerningKeys(pairs, count, made.keys.data());
            OrderKerningPairs(pairs, count, made.order.data());
            // Makes room before the insertion, so the list does not grow past Kept entries.
            if (kept_.size() == Kept) kept_.pop_back();
            kept_.insert(kept_.begin(), std::move(made));
        } else {
            // The latest used first, so that the one to go is the oldest.
            std::rotate(kept_.begin(), found, found + 1);
        }
        // Both branches have put the wanted entry at the front.
        std::memcpy(order, kept_.front().order.data(), count * sizeof(DWORD));
    }

private:
    static constexpr DWORD MinPairs = 64;
    static constexpr DWORD MaxPairs = DWORD{1} << 17;
    static constexpr size_t Kept = 4;

    struct Entry {
        std::vector<uint32_t> keys;  // (first, second) of each pair as read
        std::vector<DWORD> order;
    };
    std::mutex lock_;
    std::vector<Entry> kept_;  // the latest used first
};

KeptKerningOrders keptKerningOrders;

}  // namespace

// The order array must have room for count indexes, as for OrderKerningPairs.
void OrderKerningPairsKept(const KERNINGPAIR* pairs, DWORD count, DWORD* order) {
    keptKerningOrders.Order(pairs, count, order);
}

// Returns 0 on success and -1 on failure, with whatever was made released again. On success the
// font belongs to the record's platform state until ReleaseFontGdiObject. The face name,
// charSetIndex and the measured fields of the record are overwritten.
int CreateFontGdi(const FontCreateParams* params, FontHandleData* record, int checkFace) {
    // Such a record needs no GDI font, and its fields are left as they stand.
    if (record->fromFontData) return 0;
    if (GetWindowClosingState() != 0) return -1;
    if (!GdiUsable()) {
        LogWideText(u"フォントの作成に失敗しました\n");
        return -1;
    }
    FontPlatformState* p = record->platform;
    FontParameterBlock& block = record->params;
    const int f = FontOversampling(record->kind);
    const int h = block.size * f;
    int adjust = 0, firstHeight = 0;
    bool adjusted = false;
    HDC dc = nullptr;
    HGDIOBJ oldFont = nullptr;
    TEXTMETRICW tm{};
    // The font is selected out and the device context deleted before the font goes, because GDI
    // does not delete an object that is still selected. dc is null when the failure comes before a
    // context exists, and oldFont is not used then.
    auto fail = [&]() {
        if (dc != nullptr) {
            WinAPI.SelectObjectFunc(dc, oldFont);
            WinAPI.DeleteDCFunc(dc);
        }
        if (p->font != nullptr) {
            WinAPI.DeleteObjectFunc(p->font);
            p->font = nullptr;
        }
        ReleaseCreated(record);
        return -1;
    };
    // The first pass measures the font at the plain height. If it has leading to make up for, the
    // second makes it again at h + adjust, and that pass cannot ask for another.
    for (int pass = 0; pass < 2; ++pass) {
        if (p->font != nullptr) {
            WinAPI.DeleteObjectFunc(p->font);
            p->font = nullptr;
        }
        // GDI weights run in hundreds: a thickness of 4 gives 400, the normal weight, and 7 gives
        // 700, bold.
        const int weight = block.thickness * 100;
        if (record->face[0] != 0) {
            // A face not listed for the chosen character set falls back to index 0, the default
            // set. The change is written to the record, so the second pass and later readers see
            // it too.
            if (checkFace && !FaceListed(record->face, block.charSetIndex)) block.charSetIndex = 0;
            p->font = MakeFont(h + adjust, weight, block.italic, WindowsCharSetOfIndex(block.charSetIndex),
                               record->face);
            if (p->font == nullptr) p->font = MakeFont(h + adjust, weight, block.italic, DEFAULT_CHARSET, record->face);
            if (p->font == nullptr) p->font = MakeFont(h + adjust, weight, block.italic, SHIFTJIS_CHARSET, record->face);
            if (p->font == nullptr) {
                LogWideText(u"指定のフォントの作成に失敗しました\n");
                return fail();
            }
        } else {
            p->font = MakeFont(h + adjust, weight, block.italic, WindowsCharSetOfIndex(block.charSetIndex),
                               u"ＭＳ ゴシック");
            // Each fallback asks for less: first the default character set, then no face name at
            // all, which leaves the choice to GDI.
            if (p->font == nullptr) p->font = MakeFont(h + adjust, weight, 0, DEFAULT_CHARSET, u"ＭＳ ゴシック");
            if (p->font == nullptr) p->font = MakeFont(h + adjust, weight, 0, DEFAULT_CHARSET, nullptr);
            if (p->font == nullptr) {
                LogWideText(u"フォントの作成に失敗しました\n");
                return fail();
            }
        }
        // The face field takes the name the font was made with.
        LOGFONTW logFont{};
        // The second pass reads this name. A caller who gave no face therefore reaches the named
        // branch there, face check included, when the name read back is not empty. At most 31
        // units are copied over a cleared field.
        if (WinAPI.GetObjectWFunc(p->font, sizeof(LOGFONTW), &logFont) == static_cast<int>(sizeof(LOGFONTW))) {
            std::memset(record->face, 0, sizeof(record->face));
            for (int i = 0; i < 31 && logFont.lfFaceName[i] != 0; ++i) record->face[i] = logFont.lfFaceName[i];
        }
        dc = WinAPI.CreateCompatibleDCFunc(nullptr);
        if (dc == nullptr) {
            LogWideText(u"デバイスコンテキストの取得に失敗しました\n");
            return fail();
        }
        oldFont = WinAPI.SelectObjectFunc(dc, p->font);
        WinAPI.GetTextMetricsWFunc(dc, &tm);
        // Made taller by its leading, so that the height without leading is
        // the requested size.
        const int leading = tm.tmInternalLeading + tm.tmExternalLeading;
        // Leading of the whole height or more cannot be made up for, so such a font is kept as
        // first made. Otherwise the measuring context is deleted here, which leaves its font free
        // to be deleted at the top of the next pass.
        if (pass == 0 && params->noLeadingTrim == 0 && leading > 0 && leading < tm.tmHeight) {
            firstHeight = tm.tmHeight;
            adjust = AdjustedFontHeight(h, tm.tmHeight, leading);
            adjusted = true;
            WinAPI.SelectObjectFunc(dc, oldFont);
            WinAPI.DeleteDCFunc(dc);
            dc = nullptr;
            continue;
        }
        break;
    }

    // How many pixels taller the second font came out, in final pixels: heights of 64 and then 80
    // at f = 4 give 4. It is 0 when one pass was enough.
    block.leadingTrim = static_cast<uint16_t>(adjusted ? (tm.tmHeight - firstHeight) / f : 0);
    const int64_t cell = FontCellWidth(tm.tmMaxCharWidth, block.italic, f);
    // A cell beyond the block's 16 bits is held at its largest; the cache
    // size cap refuses it.
    block.cellSize = static_cast<uint16_t>(std::clamp<int64_t>(cell, 0, 0xFFFF));
    // The extra row makes up for the fraction the division drops.
    block.cellHeight = static_cast<uint16_t>(std::clamp<int64_t>(tm.tmHeight / f + 1, 0, 0xFFFF));
    // Rounded by the remainder: with f = 4 an ascent of 54 gives 13, remainder 2, so 14, while 53
    // gives 13. With f = 1 the test reads 0 >= 0, so the baseline is the ascent plus one.
    block.baseline = static_cast<int16_t>(tm.tmAscent / f + (tm.tmAscent % f >= f / 2 ? 1 : 0));

    GLYPHMETRICS gm{};
    // Asks for the outline of a space with no buffer. GDI gives outlines for TrueType and OpenType
    // faces but not for raster ones, and the error marks the font for drawing with TextOut, which
    // needs the bitmap from SetupFontCacheDib.
    p->useTextOut = WinAPI.GetGlyphOutlineWFunc(dc, 0x20, GGO_BITMAP, &gm, 0, nullptr, &identity) == GDI_ERROR;

    if (WinAPI.GetFontUnicodeRangesFunc != nullptr) {
        // The first call gives the size in bytes, the second fills the block. With size 0, ranges
        // stays null and RenderGlyphGdi does not check characters against it.
        const DWORD size = WinAPI.GetFontUnicodeRangesFunc(dc, nullptr);
        p->ranges = size != 0 ? static_cast<GLYPHSET*>(ALLOC_TAGGED(size)) : nullptr;
        if (size != 0 && p->ranges == nullptr) {
            LogWideText(u"フォントが持つ文字の情報を格納するメモリの確保に失敗しました");
            return fail();
        }
        if (p->ranges != nullptr) WinAPI.GetFontUnicodeRangesFunc(dc, p->ranges);
    }

    const DWORD pairs = WinAPI.GetKerningPairsWFunc != nullptr ? WinAPI.GetKerningPairsWFunc(dc, 0, nullptr) : 0;
    // Set to 0 first, so the count does not speak of pairs before the table has been filled.
    block.kerningCount = 0;
    if (pairs > 0) {
        auto* read = static_cast<KERNINGPAIR*>(ALLOC_TAGGED(static_cast<size_t>(pairs) * sizeof(KERNINGPAIR)));
        if (read == nullptr) {
            LogWideText(u"カーニングペア情報を一時的に格納するメモリの確保に失敗しました in CFont");
            return fail();
        }
        record->kerning = static_cast<KerningPair*>(ALLOC_TAGGED_ZEROED(static_cast<size_t>(pairs) * sizeof(KerningPair)));
        if (record->kerning == nullptr) {
            FreeTagged(read);
            LogWideText(u"カーニングペア情報を格納するメモリの確保に失敗しました in CFont");
            return fail();
        }
        // The second call reports its own count. Holding it to the first one keeps the reads
        // within the blocks sized by pairs, and the entries of the zeroed table beyond it stay
        // zero.
        const DWORD got = std::min(pairs, WinAPI.GetKerningPairsWFunc(dc, pairs, read));
        std::unique_ptr<DWORD[]> order(new DWORD[got]);
        OrderKerningPairsKept(read, got, order.get());
        CopyKerningInOrder(read, order.get(), got, f, record->kerning);
        block.kerningCount = got;
        FreeTagged(read);
    }

    WinAPI.SelectObjectFunc(dc, oldFont);
    WinAPI.DeleteDCFunc(dc);
    return 0;
}

// Clears the handle after deleting, so a repeated call does nothing.
int ReleaseFontGdiObject(FontHandleData* record) {
    if (record->platform->font != nullptr) {
        EnsureWinAPITable();
        if (WinAPI.DeleteObjectFunc != nullptr) WinAPI.DeleteObjectFunc(record->platform->font);
        record->platform->font = nullptr;
    }
    return 0;
}

// Can be called on a record without platform state and more than once, because what is released is
// also cleared. The kerning table is not touched here.
int ReleaseFontGdiResources(FontHandleData* record) {
    FontPlatformState* p = record->platform;
    if (p == nullptr) return 0;
    if (p->glyphBuffer != nullptr) {
        FreeTagged(p->glyphBuffer);
        p->glyphBuffer = nullptr;
        p->glyphBufferSize = 0;
    }
    ReleaseFontGdiObject(record);
    if (p->dib != nullptr) {
        if (WinAPI.DeleteObjectFunc != nullptr) WinAPI.DeleteObjectFunc(p->dib);
        p->dib = nullptr;
        p->dibBits = nullptr;
    }
    if (p->ranges != nullptr) {
        FreeTagged(p->ranges);
        p->ranges = nullptr;
    }
    return 0;
}

// Runs after CreateFontGdi, whose useTextOut, font and cellSize it reads. A font with outlines
// needs no bitmap and gets its DIB fields cleared. On failure the font, its kerning and the rest
// of what creation made are released, so the record has no GDI font afterwards.
int SetupFontCacheDib(const FontCreateParams*, FontHandleData* record, void*) {
    FontPlatformState* p = record->platform;
    if (!p->useTextOut) {
        p->dib = nullptr;
        p->dibBits = nullptr;
        p->dibPitch = 0;
        return 0;
    }
    EnsureWinAPITable();
    auto fail = [&]() {
        if (record->kerning != nullptr) {
            FreeTagged(record->kerning);
            record->kerning = nullptr;
        }
        ReleaseFontGdiObject(record);
        ReleaseCreated(record);
        return -1;
    };
    HDC dc = WinAPI.CreateCompatibleDCFunc != nullptr ? WinAPI.CreateCompatibleDCFunc(nullptr) : nullptr;
    if (dc == nullptr || WinAPI.CreateDIBSectionFunc == nullptr) {
        if (dc != nullptr) WinAPI.DeleteDCFunc(dc);
        LogWideText(u"デバイスコンテキストの取得に失敗しました\n");
        return fail();
    }
    HGDIOBJ old = WinAPI.SelectObjectFunc(dc, p->font);
    switch (record->kind) {  // drawn text has no levels
        case 2: case 18: case 34: case 50: record->kind = 0; break;
        case 3: case 19: case 35: case 51: record->kind = 1; break;
        default: break;
    }
    const int cell = record->params.cellSize;
    // BITMAPINFO itself has room for one colour, but an 8-bit DIB needs a table of 256 behind the
    // header, so the block is sized by hand.
    auto* info = static_cast<BITMAPINFO*>(ALLOC_TAGGED_ZEROED(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    if (info == nullptr) {
        WinAPI.SelectObjectFunc(dc, old);
        WinAPI.DeleteDCFunc(dc);
        LogWideText(u"メモリの確保に失敗しました in CFont");
        return fail();
    }
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = cell;
    // A negative height makes the rows run from the top down, so dibBits points at the top row,
    // where text drawn at 0, 0 begins.
    info->bmiHeader.biHeight = -cell;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = 8;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = static_cast<DWORD>(cell) * static_cast<DWORD>(cell);
    // A grey ramp in which the index equals the brightness: white text on black leaves 255 in the
    // pixels of the glyph and 0 around them.
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<BYTE>(i);
        info->bmiColors[i] = RGBQUAD{v, v, v, 0};
    }
    void* bits = nullptr;
    p->dib = WinAPI.CreateDIBSectionFunc(dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
    FreeTagged(info);
    WinAPI.SelectObjectFunc(dc, old);
    WinAPI.DeleteDCFunc(dc);
    if (p->dib == nullptr) {
        LogWideText(u"フォントキャッシュ用の DIB の作成に失敗しました in CFont");
        return fail();
    }
    p->dibBits = static_cast<uint8_t*>(bits);
    // GDI pads DIB rows to 4 bytes, so the pitch is read back instead of taken from the width: a
    // cell of 30 has rows of 32 bytes.
    BITMAP bm{};
    if (WinAPI.GetObjectAFunc != nullptr) WinAPI.GetObjectAFunc(p->dib, sizeof(bm), &bm);
    p->dibPitch = static_cast<uint32_t>(bm.bmWidthBytes);
    return 0;
}

// Must be paired with EndGdiGlyphBatch when it returns 0. After -1 there is no context, and
// nothing to end.
int BeginGdiGlyphBatch(FontHandleData* record) {
    FontPlatformState* p = record->platform;
    if (!GdiUsable() || (batch.dc = WinAPI.CreateCompatibleDCFunc(nullptr)) == nullptr) {
        LogWideText(u"テキストキャッシュサーフェスのデバイスコンテキストの取得に失敗しました");
        return -1;
    }
    batch.oldFont = WinAPI.SelectObjectFunc(batch.dc, p->font);
    batch.oldBitmap = nullptr;
    batch.metrics = TEXTMETRICW{};
    WinAPI.GetTextMetricsWFunc(batch.dc, &batch.metrics);
    if (p->useTextOut && p->dib != nullptr) {
        batch.oldBitmap = WinAPI.SelectObjectFunc(batch.dc, p->dib);
        // White on black matches the grey palette of the DIB. The opaque background matters
        // because the bitmap is not cleared between glyphs: each TextOut paints over the area its
        // own text covers.
        if (WinAPI.SetTextColorFunc != nullptr) WinAPI.SetTextColorFunc(batch.dc, 0x00FFFFFF);
        if (WinAPI.SetBkColorFunc != nullptr) WinAPI.SetBkColorFunc(batch.dc, 0);
        if (WinAPI.SetBkModeFunc != nullptr) WinAPI.SetBkModeFunc(batch.dc, OPAQUE);
    }
    return 0;
}

int EndGdiGlyphBatch(FontHandleData* record) {
    if (batch.dc == nullptr) return -1;
    WinAPI.SelectObjectFunc(batch.dc, batch.oldFont);
    if (record->platform->useTextOut) WinAPI.SelectObjectFunc(batch.dc, batch.oldBitmap);
    WinAPI.DeleteDCFunc(batch.dc);
    // Sets dc back to null, so that later rendering is refused until the next Begin.
    batch = GlyphBatch{};
    return 0;
}

namespace {

// Writes one unit, or a surrogate pair above 0xFFFF, and returns how many. U+20BB7 less 0x10000 is
// 0x10BB7: the upper bits 0x42 give 0xD842, the lower ten 0x3B7 give 0xDFB7. out needs room for
// two units and gets no terminator.
int ToUtf16(uint32_t code, char16_t* out) {
    if (code < 0x10000) {
        out[0] = static_cast<char16_t>(code);
        return 1;
    }
    code -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (code >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    return 2;
}

// The end of a range is exclusive: wcLow 0x3041 with 3 glyphs covers 0x3041 to 0x3043.
bool InRanges(const GLYPHSET* set, uint32_t code) {
    for (DWORD i = 0; i < set->cRanges; ++i)
        if (code >= set->ranges[i].wcLow && code < static_cast<uint32_t>(set->ranges[i].wcLow) + set->ranges[i].cGlyphs)
            return true;
    return false;
}

}  // namespace

// Renders one character, with a variation selector if not 0, and hands the bitmap to
// WriteGlyphToCache, whose result it returns; -1 when the glyph cannot be had. Positions and the
// advance are passed on in the pixels of the enlarged font, not divided by the oversampling.
int RenderGlyphGdi(FontHandleData* record, GlyphRecord* glyphRecord, uint32_t code, uint32_t selector, int updateNow) {
    FontPlatformState* p = record->platform;
    if (batch.dc == nullptr) return -1;
    // The ordinary and the ideographic space. They skip the range check below and are stored with
    // an advance but no bitmap on the outline path.
    const bool space = code == 0x20 || code == 0x3000;
    // A font with substitutes refuses a character outside its own ranges. Without substitutes, or
    // without known ranges, the character is rendered with whatever GDI gives for it.
    if (!space && record->substituteCount > 0 && p->ranges != nullptr && !InRanges(p->ranges, code)) return -1;

    // Room for two surrogate pairs, one for the character and one for the selector.
    char16_t text[4];
    int units = ToUtf16(code, text);
    if (selector != 0) units += ToUtf16(selector, text + units);

    if (p->useTextOut) {
        SIZE extent{};
        if (WinAPI.GetTextExtentPoint32WFunc == nullptr || WinAPI.TextOutWFunc == nullptr ||
            !WinAPI.GetTextExtentPoint32WFunc(batch.dc, text, units, &extent))
            return -1;
        WinAPI.TextOutWFunc(batch.dc, 0, 0, text, units);
        // The DIB holds one cell: the glyph handed on is never larger.
        const int cell = record->params.cellSize;
        const int width = std::clamp<int>(extent.cx, 0, cell), height = std::clamp<int>(extent.cy, 0, cell);
        // The bitmap size is held to the cell, but the advance stays the full measured width.
        return WriteGlyphToCache(record, glyphRecord, code, selector, 1, 5, p->dibBits, width, height,
                                 static_cast<int>(p->dibPitch), 0, 0, extent.cx, updateNow);
    }

    // The type tells WriteGlyphToCache how to read the bitmap. Types 0 to 3 are one bit a pixel; 6
    // is a byte a pixel with values 0 to 16, and 7 a byte with values 0 to 64, chosen only for
    // textures of more than 16 bits.
    UINT format;
    int type;
    switch (record->kind) {
        case 0: case 1: format = GGO_BITMAP; type = 0; break;
        case 18: case 19: format = GGO_BITMAP; type = 1; break;
        case 34: case 35: format = GGO_BITMAP; type = 2; break;
        case 50: case 51: format = GGO_BITMAP; type = 3; break;
        default:
            if (record->inTexture && record->textureBits > 16) {
                format = GGO_GRAY8_BITMAP;
                type = 7;
            } else {
                format = GGO_GRAY4_BITMAP;
                type = 6;
            }
            break;
    }

    // Holds a character code for the plain case and a glyph index once GGO_GLYPH_INDEX is set.
    // GetGlyphOutlineW cannot take a surrogate pair or a selector as a character, so those are
    // turned into an index first.
    UINT character = code;
    if (code > 0xFFFF || selector != 0) {
        format |= GGO_GLYPH_INDEX;
        if (selector != 0) {
            if (WinAPI.ScriptItemizeFunc == nullptr || WinAPI.ScriptShapeFunc == nullptr) {
                LogWideText(u"Win32API ScriptShape 又は Win32 ScriptItemize が使用できませんでした\n");
                return -1;
            }
            // One more than the 2 passed as the maximum, because ScriptItemize adds a closing item
            // after the last.
            SCRIPT_ITEM items[3]{};
            int itemCount = 0;
            WORD glyphs[8]{}, clusters[8]{};
            SCRIPT_VISATTR attributes[8]{};
            SCRIPT_CACHE cache = nullptr;
            int glyphCount = 0;
            // Shaping the character together with its selector lets the font merge them into the
            // variant's glyph, which is then the first one returned.
            if (WinAPI.ScriptItemizeFunc(text, units, 2, nullptr, nullptr, items, &itemCount) != S_OK ||
                WinAPI.ScriptShapeFunc(batch.dc, &cache, text, units, 8, &items[0].a, glyphs, clusters, attributes,
                                       &glyphCount) != S_OK ||
                glyphCount < 1) {
                LogWideText(u"Win32API ScriptShape による異体字のグリフインデックスの取得に失敗しました\n");
                return -1;
            }
            character = glyphs[0];
        } else {
            WCHAR glyphs[4]{};
            // GetCharacterPlacementW fills in only the arrays given here, and nGlyphs tells it how
            // long they are.
            GCP_RESULTSW results{};
            results.lStructSize = sizeof(results);
            results.lpGlyphs = glyphs;
            results.nGlyphs = 4;
            if (WinAPI.GetCharacterPlacementWFunc == nullptr ||
                WinAPI.GetCharacterPlacementWFunc(batch.dc, text, units, 0, &results, GCP_GLYPHSHAPE) == 0) {
                LogWideText(u"Win32API GetCharacterPlacement が失敗しました\n");
                return -1;
            }
            character = glyphs[0];
        }
    }

    GLYPHMETRICS gm{};
    // Without a buffer the call returns the size of the bitmap and already fills gm, so the
    // advance is known even for a glyph without pixels.
    const DWORD size = WinAPI.GetGlyphOutlineWFunc(batch.dc, character, format, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR) {
        LogWideText(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // A size of 0 is a glyph with nothing to draw. It is still written to the cache, so that its
    // advance is kept.
    if (space || size == 0)
        return WriteGlyphToCache(record, glyphRecord, code, selector, 0, type, nullptr, 0, 0, 0, 0, 0, gm.gmCellIncX,
                                 updateNow);

    // The index flag is masked off first; with it left in, a one-bit glyph fetched by index would
    // count as grey.
    const bool grey = (format & ~GGO_GLYPH_INDEX) != GGO_BITMAP;
    const uint64_t rowBytes = grey ? gm.gmBlackBoxX : (static_cast<uint64_t>(gm.gmBlackBoxX) + 7) / 8;
    // GDI pads the rows to 4 bytes. A glyph 13 wide takes 13 bytes and so 16 in grey, or 2 bytes
    // and so 4 at one bit a pixel.
    const uint64_t pitch = (rowBytes + 3) / 4 * 4;
    if (pitch == 0) return -1;
    const uint64_t rows = size / pitch;
    // Leaves empty rows around the glyph. With 10 rows of 16 bytes the size is 160 and needed is
    // 352: the bitmap starts at 176, after 11 rows, and ends at 336, with one row behind it.
    const uint64_t needed = size + (rows + 2) * pitch;
    if (needed > 0x7FFFFFFF) {
        LogWideText(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
        return -1;
    }
    // The buffer stays with the font and only grows, so most glyphs need no allocation. The fields
    // change only once the new block is there.
    if (p->glyphBufferSize < needed) {
        void* grown = p->glyphBuffer != nullptr ? REALLOC_TAGGED(p->glyphBuffer, needed) : ALLOC_TAGGED(needed);
        if (grown == nullptr) {
            LogWideText(u"アンチエイリアス文字取得用バッファの確保に失敗しました");
            return -1;
        }
        p->glyphBuffer = static_cast<uint8_t*>(grown);
        p->glyphBufferSize = static_cast<uint32_t>(needed);
    }
    // The whole buffer is cleared, so the rows around the bitmap are zero and nothing of an
    // earlier, larger glyph remains.
    std::memset(p->glyphBuffer, 0, p->glyphBufferSize);
    uint8_t* bitmap = p->glyphBuffer + (rows + 1) * pitch;
    if (WinAPI.GetGlyphOutlineWFunc(batch.dc, character, format, &gm, size, bitmap, &identity) == GDI_ERROR) {
        LogWideText(u"Win32API GetGlyphOutline が失敗しました\n");
        return -1;
    }
    // The origin's y counts upwards from the baseline, so the distance from the top of the line is
    // the ascent less y: an ascent of 52 and a y of 40 put the glyph 12 rows down.
    return WriteGlyphToCache(record, glyphRecord, code, selector, 1, type, bitmap, static_cast<int>(gm.gmBlackBoxX),
                             static_cast<int>(rows), static_cast<int>(pitch), gm.gmptGlyphOrigin.x,
                             batch.metrics.tmAscent - gm.gmptGlyphOrigin.y, gm.gmCellIncX, updateNow);
}

// ---- Face listing.

namespace {

// Units in one slot of a names block, terminator included; slot i begins at i * NameUnits.
constexpr int NameUnits = 64;

// Compares whole slots of 64 units, which works because Append clears a slot before filling it and
// the callbacks pass names from cleared arrays. GDI may report a face once for each character set
// and style, so repeats are common.
bool IsListed(const FontFaceList* list, const char16_t* name) {
    for (int i = 0; i < list->count; ++i)
        if (std::char_traits<char16_t>::compare(list->names + i * NameUnits, name, NameUnits) == 0) return true;
    return false;
}

// Appends a name (cut to 63 units); false when the list is full.
bool Append(FontFaceList* list, const char16_t* name) {
    // A growable list goes from nothing to 64 slots and then doubles. Running out of memory sets
    // failed, which the callers turn into -1; a fixed list that is full just returns false and
    // keeps what it has.
    if (list->count >= list->capacity) {
        if (!list->growable) return false;
        const int capacity = list->capacity < 64 ? 64 : list->capacity * 2;
        void* grown = list->names != nullptr
                          ? REALLOC_TAGGED(list->names, static_cast<size_t>(capacity) * NameUnits * 2)
                          : ALLOC_TAGGED(static_cast<size_t>(capacity) * NameUnits * 2);
        if (grown == nullptr) {
            list->failed = 1;
            return false;
        }
        list->names = static_cast<char16_t*>(grown);
        list->capacity = capacity;
    }
    char16_t* slot = list->names + list->count * NameUnits;
    std::memset(slot, 0, NameUnits * 2);
    for (int i = 0; i < NameUnits - 1 && name[i] != 0; ++i) slot[i] = name[i];
    ++list->count;
    return true;
}

// Called by GDI for each font found; returning 1 goes on and 0 ends the enumeration.
// EnumFontFamiliesExW passes an ENUMLOGFONTEXW behind the LOGFONTW pointer, so the cast reaches
// the full name and the script.
int CollectFaceNameProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM data) {
    auto* list = reinterpret_cast<FontFaceList*>(data);
    const auto* entry = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (entry->elfFullName[0] == u'@') return 1;
    // Mode 1 keeps only TrueType faces listed for the Japanese script. The script name comes in
    // the language of the system, so the Japanese and the Chinese word are both accepted.
    if (list->mode == 1) {
        if ((type & TRUETYPE_FONTTYPE) == 0) return 1;
        const std::u16string_view script(entry->elfScript);
        if (script != u"日本語" && script != u"日文") return 1;
    }
    char16_t name[NameUnits]{};
    for (int i = 0; i < NameUnits - 1 && entry->elfFullName[i] != 0; ++i) name[i] = entry->elfFullName[i];
    if (IsListed(list, name)) return 1;
    if (!Append(list, name)) return 0;
    // Only a positive maximum limits the list: 0 or less is none, as the
    // caller's buffer is sized.
    return list->maximum > 0 && list->count >= list->maximum ? 0 : 1;
}

int FindFaceNameProc(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM data) {
    auto* list = reinterpret_cast<FontFaceList*>(data);
    const auto* entry = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
    if (entry->elfFullName[0] == u'@') return 1;
    // No block and no leave to make one means that only presence is asked for: the first face that
    // is not a vertical one answers it and ends the enumeration.
    if (list->names == nullptr && !list->growable) {
        list->found = 1;
        return 0;
    }
    char16_t name[NameUnits]{};
    for (int i = 0; i < NameUnits - 1 && entry->elfFullName[i] != 0; ++i) name[i] = entry->elfFullName[i];
    if (IsListed(list, name)) return 1;
    if (!Append(list, name)) return 0;
    // Only a positive maximum limits the list: 0 or less is none, as the
    // caller's buffer is sized.
    return list->maximum > 0 && list->count >= list->maximum ? 0 : 1;
}

// A list that gathers into a work block of its own, as large as the listing.
FontFaceList WorkList(int maximum, int mode, const char16_t* filter) {
    // The callbacks allocate names as they go, and the caller must free it after the listing, also
    // when that failed.
    FontFaceList list{};
    list.maximum = maximum;
    list.mode = mode;
    list.faceFilter = filter;
    list.growable = 1;
    return list;
}

// Converts twice: first without a destination for the size in bytes, then into the string.
// Terminators that were converted along are taken off, so the length is that of the text. Null
// gives an empty string.
std::u16string WideOfNarrow(const char* text) {
    std::u16string wide;
    if (text == nullptr) return wide;
    const size_t bytes = ConvertString(text, -1, GetCharCodeFormat(), nullptr, 0, CharFormatUtf16Le);
    if (bytes < 2) return wide;
    wide.resize(bytes / 2);
    ConvertString(text, -1, GetCharCodeFormat(), wide.data(), bytes, CharFormatUtf16Le);
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    return wide;
}

}  // namespace

// Returns -1 only when GDI's functions are missing. Running out of memory or room does not show in
// the result: the callers look at failed, found and count in the list.
int ListFontFaces(FontFaceList* list, int useCharSet, int charSetIndex) {
    EnsureWinAPITable();
    if (WinAPI.EnumFontFamiliesExWFunc == nullptr || WinAPI.CreateCompatibleDCFunc == nullptr) return -1;
    LOGFONTW request{};
    request.lfCharSet =
        static_cast<BYTE>(useCharSet && charSetIndex >= 0 ? WindowsCharSetOfIndex(charSetIndex) : DEFAULT_CHARSET);
    // lfFaceName has 32 units; stopping at 31 leaves the terminator from the cleared struct. An
    // empty name lists faces of every name.
    for (int i = 0; list->faceFilter != nullptr && i < 31 && list->faceFilter[i] != 0; ++i)
        request.lfFaceName[i] = list->faceFilter[i];
    HDC dc = WinAPI.CreateCompatibleDCFunc(nullptr);
    // useCharSet chooses the callback as well as the character set: FindFaceNameProc ignores mode
    // and is the one that sets found.
    WinAPI.EnumFontFamiliesExWFunc(dc, &request, useCharSet ? FindFaceNameProc : CollectFaceNameProc,
                                   reinterpret_cast<LPARAM>(list), 0);
    if (dc != nullptr) WinAPI.DeleteDCFunc(dc);
    return 0;
}

// Returns the number of names, or 0 or 1 for presenceOnly, and -1 on failure. Names go into slots
// of 64 units each.
int EnumFontNamesCore(char16_t* names, int maximum, int mode, int useCharSet, int charSetIndex,
                      const char16_t* faceFilter, int presenceOnly) {
    if (useCharSet) mode = 0;
    FontFaceList list = WorkList(maximum, mode, faceFilter);
    if (presenceOnly) {
        list.growable = 0;
        if (ListFontFaces(&list, useCharSet, charSetIndex) != 0) return -1;
        return list.found;
    }
    // The caller's block is filled in place and not grown. A maximum of 0 or less sets no limit,
    // so the block must then hold whatever is found.
    if (names != nullptr) {
        list.names = names;
        list.growable = 0;
        list.capacity = maximum > 0 ? maximum : 0x7FFFFFFF;
    }
    const int result = ListFontFaces(&list, useCharSet, charSetIndex);
    // Without a caller's block the names serve only to drop repeats while counting.
    if (names == nullptr) FreeAndClear(list.names);
    return result != 0 || list.failed ? -1 : list.count;
}

// The narrow form of EnumFontNamesCore, with slots of 64 bytes. Names are gathered in wide
// characters first and converted at the end, so repeats are judged on the wide name and not on one
// cut to 64 bytes.
int EnumFontNamesEx(char* names, int maximum, int mode, int useCharSet, int charSetIndex, const char* faceFilter,
                    int presenceOnly) {
    const std::u16string filter = WideOfNarrow(faceFilter);
    // Keeps a null filter null. The pointer refers to filter, which must outlive the listing.
    const char16_t* wideFilter = faceFilter != nullptr ? filter.c_str() : nullptr;
    if (presenceOnly || names == nullptr)
        return EnumFontNamesCore(nullptr, maximum, mode, useCharSet, charSetIndex, wideFilter, presenceOnly);
    if (useCharSet) mode = 0;
    FontFaceList list = WorkList(maximum, mode, wideFilter);
    if (ListFontFaces(&list, useCharSet, charSetIndex) != 0 || list.failed) {
        FreeAndClear(list.names);
        return -1;
    }
    // 64 bytes a name; the conversion stops before a character that does not
    // fit, so a long name is cut at a character boundary.
    for (int i = 0; i < list.count; ++i) {
        char* out = names + static_cast<size_t>(i) * 64;
        std::memset(out, 0, 64);
        ConvertString(list.names + i * NameUnits, -1, CharFormatUtf16Le, out, 64, GetCharCodeFormat());
    }
    FreeAndClear(list.names);
    return list.count;
}

int EnumFontNames(char* names, int maximum, int mode) {
    return EnumFontNamesEx(names, maximum, mode, 0, -1, nullptr, 0);
}

int32_t IsFontFaceAvailable(const char* face, int32_t charSetIndex) {
    // An empty name names no face (an empty filter would list them all).
    if (face == nullptr || face[0] == 0) return 0;
    // Asks through the character set path, because found is set only there. A negative
    // charSetIndex stands for the default set.
    return EnumFontNamesEx(nullptr, 0, 0, 1, charSetIndex, face, 1) == 1 ? 1 : 0;
}

// Counts the distinct faces for a name, storing them when names is given. A positive maximum also
// ends the count, so a result equal to it may mean there are more; FaceListed relies on this to
// try again with more room.
int CountFontFaces(char16_t* names, int maximum, const char16_t* face, int charSetIndex) {
    FontFaceList list = WorkList(maximum, 0, face);
    if (names != nullptr) {
        list.names = names;
        list.growable = 0;
        list.capacity = maximum > 0 ? maximum : 0x7FFFFFFF;
    }
    const int result = ListFontFaces(&list, 1, charSetIndex);
    if (names == nullptr) FreeAndClear(list.names);
    return result != 0 || list.failed ? -1 : list.count;
}

}  // namespace VoDov
