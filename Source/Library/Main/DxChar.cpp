/*
 * Reads, writes, measures and converts text in code-page, UTF and pass-through formats, with a
 * character travelling as a 32-bit code. ReadAt decodes one character and EncodeAt writes one;
 * ReadAny and EncodeAny select the instantiation at run time. Between them RecodeWithTables
 * translates codes, with UTF-16 as the meeting point of two code pages; EnsureTables must have
 * filled its tables first. ConvertString chooses among a plain copy, dedicated loops and a general
 * loop. The current formats and character set are shared atomics, and the format getters fall back
 * on the system's OEM code page.
 */
#include "Source/Library/Main/DxChar.h"

#include "Source/Platform/Locale.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace VoDov {
namespace {

// ---- Module state ------------------------------------------------------------

std::atomic<CharCodeFormat> g_narrowFormat{0};
// Zero means that no format has been chosen yet; the getter then asks PickDefaultCharFormat for
// one.
std::atomic<CharCodeFormat> g_wideFormat{0};
// Zero means unset. A nonzero value also keeps PickDefaultCharFormat from choosing anything, so it
// acts as the "already set up" mark.
std::atomic<int32_t> g_charSetKind{0};

// Size of the smallest step in a format, which is also the size of its terminator. Shift-JIS and
// UTF-8 count as 1 although their characters may take more bytes. Callers test for a negative
// result to recognise an unknown format.
constexpr int32_t UnitSize(CharCodeFormat format) {
    switch (format) {
    case CharFormatShiftJis:
    case CharFormatGbk:
    case CharFormatUhc:
    case CharFormatBig5:
    case CharFormatWindows1252:
    case CharFormatIso8859_15:
    case CharFormatPassThrough:
    case CharFormatUtf8:
        return 1;
    case CharFormatUtf16Le:
    case CharFormatUtf16Be:
        return 2;
    case CharFormatUtf32Le:
    case CharFormatUtf32Be:
        return 4;
    default:
        return -1;
    }
}

// In these formats a character code is the Unicode value itself, so codes pass between them
// without a table.
constexpr bool IsUtfFormat(CharCodeFormat format) {
    return format == CharFormatUtf16Le || format == CharFormatUtf16Be || format == CharFormatUtf32Le ||
           format == CharFormatUtf32Be || format == CharFormatUtf8;
}

template <CharCodeFormat F>
constexpr bool IsLeadByte(uint32_t byte) {
    // The gap from 0xA0 to 0xDF matters: those bytes are characters of their own, so 0xB1 stands
    // alone while 0x82 takes a trail byte.
    if constexpr (F == CharFormatShiftJis) {
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    } else if constexpr (F == CharFormatGbk || F == CharFormatUhc || F == CharFormatBig5) {
        // The upper half counts as lead bytes throughout, so even 0x80 takes the next byte with
        // it.
        return byte >= 0x80;
    } else {
        return false;
    }
}

// These are the formats whose code is either a single byte or lead << 8 | trail.
constexpr bool IsDoubleByteFormat(CharCodeFormat format) {
    return format == CharFormatShiftJis || format == CharFormatGbk || format == CharFormatUhc ||
           format == CharFormatBig5;
}

// ---- Reading one character -----------------------------------------------------

enum class ReadStep : uint8_t {
    Char,        // a character of `bytes` bytes
    Terminator,  // a zero unit of `bytes` bytes
    Invalid,     // a byte that starts no character, or an unrecognised format
    CutShort,    // the character reaches past the terminator (found `bytes` in) or the readable bytes
};

// What an ill-formed UTF-8 sequence reads as.
constexpr uint32_t kReplacementCode = 0xFFFD;

// What one read found. The meaning of code depends on the format: the Unicode value for the UTF
// formats, the raw byte or byte pair for the others. It is 0 unless step is Char.
struct CharRead {
    ReadStep step;
    int32_t bytes;
    uint32_t code;
};

// Built from single bytes, so neither the alignment of the text nor the byte order of the
// processor matters.
inline uint32_t Load16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint32_t>(p[0] << 8 | p[1]) : static_cast<uint32_t>(p[1] << 8 | p[0]);
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// after a shift by 24.
inline uint32_t Load32(const uint8_t* p, bool bigEndian) {
    if (bigEndian) {
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    }
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 |
           p[0];
}

// Reads the character at p, of which at most `readable` bytes may be touched.
// Bytes after the first unit are read only while no zero unit came before,
// so a zero-terminated text is never read past its terminator.
template <CharCodeFormat F>
inline CharRead ReadAt(const uint8_t* p, size_t readable) {
    constexpr int32_t unit = UnitSize(F);
    if constexpr (unit < 0) {
        return {ReadStep::Invalid, 0, 0};
    } else {
        // A text given with a length ends here: once fewer bytes than a unit remain, the step is
        // CutShort and the conversion loops stop without having seen a terminator.
        if (readable < static_cast<size_t>(unit)) return {ReadStep::CutShort, 0, 0};
        if constexpr (unit == 1) {
            const uint32_t first = p[0];
            if (first == 0) return {ReadStep::Terminator, 1, 0};
            if constexpr (IsDoubleByteFormat(F)) {
                if (!IsLeadByte<F>(first)) return {ReadStep::Char, 1, first};
                if (readable < 2) return {ReadStep::CutShort, 0, 0};
                // A zero trail byte is the terminator, not part of the character. Reporting 1 byte
                // lets a caller step onto the terminator and not over it.
                if (p[1] == 0) return {ReadStep::CutShort, 1, 0};
                // The bytes 0x82 0xA0 give the code 0x82A0.
                return {ReadStep::Char, 2, first << 8 | p[1]};
            } else if constexpr (F == CharFormatUtf8) {
                if (first < 0x80) return {ReadStep::Char, 1, first};
                int32_t length;
                uint32_t code;
                // 0x80 to 0xBF can only continue a character. Met at the start of one they are
                // Invalid, which ends the walks and conversions at that point.
                if (first < 0xC0) {
                    return {ReadStep::Invalid, 0, 0};
                } else if (first < 0xE0) {
                    length = 2, code = first & 0x1F;
                } else if (first < 0xF0) {
                    length = 3, code = first & 0x0F;
                } else if (first < 0xF8) {
                    length = 4, code = first & 0x07;
                } else if (first < 0xFC) {
                    length = 5, code = first & 0x03;
                } else if (first < 0xFE) {
                    length = 6, code = first & 0x01;
                } else {
                    return {ReadStep::Invalid, 0, 0};
                }
                // A byte that is not 10xxxxxx ends the sequence early; what was
                // read up to it is one ill-formed character. Overlong forms,
                // surrogates and values above U+10FFFF are ill-formed too, so no
                // sequence but the shortest ever yields a character such as "."
                // or "/".
                for (int32_t i = 1; i < length; ++i) {
                    if (static_cast<size_t>(i) >= readable) return {ReadStep::CutShort, 0, 0};
                    // The zero check precedes the continuation check, so a text ending inside a
                    // sequence is reported as cut short and not as a replacement character.
                    if (p[i] == 0) return {ReadStep::CutShort, i, 0};
                    // E3 81 41 consumes two bytes as one replacement character, and the 41 is then
                    // read afresh as "A".
                    if ((p[i] & 0xC0) != 0x80) return {ReadStep::Char, i, kReplacementCode};
                    // E3 81 82 starts with 3, becomes 0xC1 after the second byte and 0x3042 after
                    // the third.
                    code = code << 6 | (p[i] & 0x3F);
                }
                // Indexed by length: the smallest code that needs that many bytes. C0 AF decodes
                // to 0x2F, below 0x80, and is replaced. Sequences of five and six bytes are
                // consumed whole but always end as replacements, since their smallest proper code
                // already exceeds 0x10FFFF.
                static constexpr uint32_t kShortest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
                if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    return {ReadStep::Char, length, kReplacementCode};
                return {ReadStep::Char, length, code};
            } else {
                return {ReadStep::Char, 1, first};
            }
        } else if constexpr (unit == 2) {
            constexpr bool big = F == CharFormatUtf16Be;
            const uint32_t first = Load16(p, big);
            if (first == 0) return {ReadStep::Terminator, 2, 0};
            // Only 0xD800 to 0xDBFF open a pair. A low surrogate on its own passes through as a
            // two-byte character with its own value.
            if ((first & 0xFC00) != 0xD800) return {ReadStep::Char, 2, first};
            // The second unit of a pair is not checked to be a low surrogate.
            if (readable < 4) return {ReadStep::CutShort, 0, 0};
            const uint32_t second = Load16(p + 2, big);
            if (second == 0) return {ReadStep::CutShort, 2, 0};
            // Each unit carries ten bits: D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, plus
            // 0x10000 makes U+1F600.
            return {ReadStep::Char, 4, (((first & 0x3FF) << 10) | (second & 0x3FF)) + 0x10000};
        } else {
            const uint32_t code = Load32(p, F == CharFormatUtf32Be);
            if (code == 0) return {ReadStep::Terminator, 4, 0};
            // The value is handed on without a range check; EncodeAt decides whether the
            // destination can hold it.
            return {ReadStep::Char, 4, code};
        }
    }
}

// Turns a format known at run time into the matching ReadAt instantiation. A format added to
// UnitSize needs a case here and in EncodeAny as well, or it reads as Invalid.
CharRead ReadAny(const uint8_t* p, size_t readable, CharCodeFormat format) {
    switch (format) {
    case CharFormatShiftJis: return ReadAt<CharFormatShiftJis>(p, readable);
    case CharFormatGbk: return ReadAt<CharFormatGbk>(p, readable);
    case CharFormatUhc: return ReadAt<CharFormatUhc>(p, readable);
    case CharFormatBig5: return ReadAt<CharFormatBig5>(p, readable);
    case CharFormatWindows1252: return ReadAt<CharFormatWindows1252>(p, readable);
    case CharFormatIso8859_15: return ReadAt<CharFormatIso8859_15>(p, readable);
    case CharFormatPassThrough: return ReadAt<CharFormatPassThrough>(p, readable);
    case CharFormatUtf16Le: return ReadAt<CharFormatUtf16Le>(p, readable);
    case CharFormatUtf16Be: return ReadAt<CharFormatUtf16Be>(p, readable);
    case CharFormatUtf32Le: return ReadAt<CharFormatUtf32Le>(p, readable);
    case CharFormatUtf32Be: return ReadAt<CharFormatUtf32Be>(p, readable);
    case CharFormatUtf8: return ReadAt<CharFormatUtf8>(p, readable);
    default: return {ReadStep::Invalid, 0, 0};
    }
}

// Passed as the readable size of zero-terminated text: the size checks in ReadAt then never stop
// the read, and the zero unit alone ends it.
constexpr size_t kUnbounded = SIZE_MAX;

// ---- Writing one character -------------------------------------------------------

inline void Store16(uint8_t* p, uint32_t unit, bool bigEndian) {
    if (bigEndian) {
        p[0] = static_cast<uint8_t>(unit >> 8), p[1] = static_cast<uint8_t>(unit);
    } else {
        p[0] = static_cast<uint8_t>(unit), p[1] = static_cast<uint8_t>(unit >> 8);
    }
}

inline void Store32(uint8_t* p, uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i) {
        // Big-endian takes the shifts 24, 16, 8, 0 and little-endian the reverse, so the result
        // does not depend on the processor.
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        p[i] = static_cast<uint8_t>(value >> shift);
    }
}

// Encodes code in the format into out (null only measures); returns the byte
// length, 0 when the format cannot hold the code.
template <CharCodeFormat F>
inline int32_t EncodeAt(uint32_t code, uint8_t* out) {
    if constexpr (IsDoubleByteFormat(F)) {
        // The code itself tells the length: below 0x100 it is one byte, otherwise the lead byte
        // sits in the high half, so 0x82A0 is written as 82 A0.
        if (code < 0x100) {
            if (out) out[0] = static_cast<uint8_t>(code);
            return 1;
        }
        if (out) out[0] = static_cast<uint8_t>(code >> 8), out[1] = static_cast<uint8_t>(code);
        return 2;
    } else if constexpr (F == CharFormatWindows1252 || F == CharFormatIso8859_15 || F == CharFormatPassThrough) {
        if (out) out[0] = static_cast<uint8_t>(code);
        return 1;
    } else if constexpr (F == CharFormatUtf16Le || F == CharFormatUtf16Be) {
        constexpr bool big = F == CharFormatUtf16Be;
        // A surrogate pair holds 20 bits above 0x10000, so 0x10FFFF is the last code that fits.
        if (code > 0x10FFFF) return 0;
        if (code < 0x10000) {
            if (out) Store16(out, code, big);
            return 2;
        }
        if (out) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give D83D and the lower
            // ten, 0x200, give DE00. The low unit needs no subtraction because 0x10000 has no bits
            // there.
            Store16(out, 0xD800 | ((code - 0x10000) >> 10), big);
            Store16(out + 2, 0xDC00 | (code & 0x3FF), big);
        }
        return 4;
    } else if constexpr (F == CharFormatUtf32Le || F == CharFormatUtf32Be) {
        if (out) Store32(out, code, F == CharFormatUtf32Be);
        return 4;
    } else if constexpr (F == CharFormatUtf8) {
        if (code < 0x80) {
            if (out) out[0] = static_cast<uint8_t>(code);
            return 1;
        }
        // The six-byte form carries 31 bits, so a code with the top bit set has no encoding.
        if (code & 0x80000000u) return 0;
        int32_t length;
        uint8_t firstMark;
        // The length depends on the size of the code alone. The writer goes up to six bytes,
        // beyond what ReadAt accepts as a character, and buffers for one character must allow for
        // that.
        if (code < 0x800) {
            length = 2, firstMark = 0xC0;
        } else if (code < 0x10000) {
            length = 3, firstMark = 0xE0;
        } else if (code <= 0x1FFFFF) {
            length = 4, firstMark = 0xF0;
        } else if (code <= 0x3FFFFFF) {
            length = 5, firstMark = 0xF8;
        } else {
            length = 6, firstMark = 0xFC;
        }
        if (out) {
            // Filled from the back, six bits at a time; what is left belongs to the first byte.
            // U+3042 gives 82, then 81, and the remaining 3 joins 0xE0 as E3.
            for (int32_t i = length - 1; i > 0; --i) {
                out[i] = static_cast<uint8_t>(0x80 | (code & 0x3F));
                code >>= 6;
            }
            out[0] = static_cast<uint8_t>(firstMark | code);
        }
        return length;
    } else {
        return 0;
    }
}

// With a null out it only measures. Code 0 is encoded too, giving one zero unit, and
// ConvertGeneric uses that to learn the terminator size.
int32_t EncodeAny(uint32_t code, CharCodeFormat format, uint8_t* out) {
    switch (format) {
    case CharFormatShiftJis: return EncodeAt<CharFormatShiftJis>(code, out);
    case CharFormatGbk: return EncodeAt<CharFormatGbk>(code, out);
    case CharFormatUhc: return EncodeAt<CharFormatUhc>(code, out);
    case CharFormatBig5: return EncodeAt<CharFormatBig5>(code, out);
    case CharFormatWindows1252: return EncodeAt<CharFormatWindows1252>(code, out);
    case CharFormatIso8859_15: return EncodeAt<CharFormatIso8859_15>(code, out);
    case CharFormatPassThrough: return EncodeAt<CharFormatPassThrough>(code, out);
    case CharFormatUtf16Le: return EncodeAt<CharFormatUtf16Le>(code, out);
    case CharFormatUtf16Be: return EncodeAt<CharFormatUtf16Be>(code, out);
    case CharFormatUtf32Le: return EncodeAt<CharFormatUtf32Le>(code, out);
    case CharFormatUtf32Be: return EncodeAt<CharFormatUtf32Be>(code, out);
    case CharFormatUtf8: return EncodeAt<CharFormatUtf8>(code, out);
    default: return 0;
    }
}

bool IsZeroUnit(const uint8_t* p, int32_t unit) {
    for (int32_t i = 0; i < unit; ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// ---- Code-page tables ------------------------------------------------------------

// UTF-16 values of one code-page format's character codes and back; 0 where
// there is no mapping. Characters beyond U+FFFF have none.
struct CodePageTables {
    // Guards the one-time fill. Once call_once has returned, the arrays are only read, so lookups
    // need no lock.
    std::once_flag built;
    uint16_t forward[0x10000];
    uint16_t reverse[0x10000];
};

// Static storage starts out zeroed, and BuildTables relies on that: an entry it never sets means
// "no mapping". One format takes 256 KiB, all six 1.5 MiB.
CodePageTables g_tables[6];

// Also serves as the test for a code-page format: a negative result means that the format has no
// tables.
constexpr int TableIndex(CharCodeFormat format) {
    switch (format) {
    case CharFormatShiftJis: return 0;
    case CharFormatGbk: return 1;
    case CharFormatUhc: return 2;
    case CharFormatBig5: return 3;
    case CharFormatWindows1252: return 4;
    case CharFormatIso8859_15: return 5;
    default: return -1;
    }
}

// The run-time form of IsLeadByte. One instantiation answers for three formats because they share
// the same rule.
bool IsLeadByteOf(CharCodeFormat format, uint32_t byte) {
    switch (format) {
    case CharFormatShiftJis: return IsLeadByte<CharFormatShiftJis>(byte);
    case CharFormatGbk:
    case CharFormatUhc:
    case CharFormatBig5: return IsLeadByte<CharFormatGbk>(byte);
    default: return false;
    }
}

void BuildTables(CodePageTables& tables, CharCodeFormat format) {
    // ISO-8859-15 starts from 1252 and then takes its eight own points.
    const Platform::UINT codePage = format == CharFormatIso8859_15 ? 1252 : static_cast<Platform::UINT>(format);
    // Asks the system what one code reads as and records both directions. Codes that the system
    // rejects leave their entries at 0.
    auto addCandidate = [&](uint32_t code) {
        // The spare zero byte terminates the text after one or two bytes, as the length of -1 in
        // the call requires.
        char bytes[3] = {};
        if (code < 0x100) {
            bytes[0] = static_cast<char>(code);
        } else {
            bytes[0] = static_cast<char>(code >> 8);
            bytes[1] = static_cast<char>(code);
        }
        Platform::WCHAR units[8];
        // The count includes the terminator, so one UTF-16 unit gives 2. The error flag makes
        // undefined byte sequences fail instead of turning into a default character.
        const int count = Platform::MultiByteToWideChar(codePage, Platform::MB_ERR_INVALID_CHARS, bytes, -1, units, 8);
        if (count <= 0) return;
        tables.forward[code] = units[0];
        // Only a code that the system reads as exactly one character is a way
        // back: a single-byte character followed by another (0x80 0x41 in
        // 936 reads as the euro sign and "A") must not become the code of the
        // euro sign, or writing it would add a second character.
        if (count == 2) tables.reverse[units[0]] = static_cast<uint16_t>(code);
    };
    // Code 0 is left out because it is the terminator. Codes are tried in ascending order, so
    // where two of them read as the same character, the higher one becomes the way back.
    for (uint32_t code = 1; code < 0x100; ++code) addCandidate(code);
    if (IsDoubleByteFormat(format)) {
        for (uint32_t lead = 0x80; lead < 0x100; ++lead) {
            if (!IsLeadByteOf(format, lead)) continue;
            // A zero trail byte would end the text, so those codes are no characters.
            for (uint32_t trail = 1; trail < 0x100; ++trail) addCandidate(lead << 8 | trail);
        }
    }
    if (format == CharFormatIso8859_15) {
        // The Latin-1 characters these displace keep their 1252 way back.
        static constexpr uint16_t kLatin9[][2] = {
            {0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
            {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178},
        };
        // Runs after the 1252 entries because it overwrites some of them: the way back from U+20AC
        // changes from 0x80 to 0xA4.
        for (const auto& point : kLatin9) {
            tables.forward[point[0]] = point[1];
            tables.reverse[point[1]] = point[0];
        }
    }
}

// Call this for both formats before a lookup. Formats without tables return at once; threads
// arriving during a fill wait in call_once until the tables are complete.
void EnsureTables(CharCodeFormat format) {
    const int index = TableIndex(format);
    if (index < 0) return;
    CodePageTables& tables = g_tables[index];
    std::call_once(tables.built, [&] { BuildTables(tables, format); });
}

// The bound keeps a code beyond U+FFFF from indexing past the array; it counts as unmapped. The
// index must come from a format that has tables.
inline uint32_t ForwardOf(int index, uint32_t code) { return code <= 0xFFFF ? g_tables[index].forward[code] : 0; }
inline uint32_t ReverseOf(int index, uint32_t code) { return code <= 0xFFFF ? g_tables[index].reverse[code] : 0; }

// The single-character rules, with the tables of both formats already built.
uint32_t RecodeWithTables(uint32_t code, CharCodeFormat source, CharCodeFormat destination) {
    if (source == destination) return code;
    // Pass-through codes are raw values without a character set, so they are handed on unchanged
    // whatever the destination.
    if (source == CharFormatPassThrough) return code;
    const int sourceTable = TableIndex(source);
    const int destinationTable = TableIndex(destination);
    if (sourceTable >= 0) {
        if (destination == CharFormatPassThrough) return code <= 0xFF ? code : 0;
        if (IsUtfFormat(destination)) return ForwardOf(sourceTable, code);
        // Two code pages meet in UTF-16: 0x82A0 in Shift-JIS becomes U+3042 and then 0xA4A2 in
        // GBK. A code missing from either table ends as 0.
        if (destinationTable >= 0) return ReverseOf(destinationTable, ForwardOf(sourceTable, code));
        return 0;
    }
    if (IsUtfFormat(source)) {
        if (IsUtfFormat(destination)) return code;
        if (destinationTable >= 0) return ReverseOf(destinationTable, code);
        if (destination == CharFormatPassThrough) return code <= 0xFF ? code : 0;
    }
    return 0;
}

// ---- String conversion -------------------------------------------------------------

// Same format: unit by unit, no character boundaries.
size_t CopySameFormat(const uint8_t* source, size_t sourceUnits, int32_t unit, uint8_t* destination,
                      size_t capacity) {
    size_t units = 0;
    if (unit == 1) {
        // Stops at the terminator or at the given length, whichever comes first, so text without a
        // terminator is not read past its end.
        units = strnlen(reinterpret_cast<const char*>(source), sourceUnits);
    } else {
        while (units < sourceUnits && !IsZeroUnit(source + units * unit, unit)) ++units;
    }
    if (destination) {
        // Keeps one unit for the terminator. ConvertString has already turned away a capacity
        // below one unit, so the subtraction cannot wrap. With 2-byte units and 7 bytes of room, 3
        // - 1 = 2 units are copied and 6 bytes written.
        units = std::min(units, capacity / unit - 1);
        // memmove because source and destination may overlap, as when a text is shortened in
        // place.
        std::memmove(destination, source, units * unit);
        std::memset(destination + units * unit, 0, unit);
    }
    // Bytes including the terminator: those needed when only measuring, those written when there
    // is a destination.
    return (units + 1) * unit;
}

// The formats with dedicated loops among each other.
constexpr bool IsDirectFormat(CharCodeFormat format) {
    return format == CharFormatShiftJis || format == CharFormatUtf16Le || format == CharFormatUtf16Be ||
           format == CharFormatUtf32Le || format == CharFormatUtf32Be || format == CharFormatUtf8;
}

template <CharCodeFormat D>
inline int32_t EncodeDirect(uint32_t code, uint8_t* out, const uint16_t* reverse932) {
    // Unlike EncodeAt, this takes a Unicode value for Shift-JIS and looks up the code itself. A
    // result of 0 tells ConvertDirect to skip the character.
    if constexpr (D == CharFormatShiftJis) {
        if (code > 0xFFFF) return 0;
        const uint32_t value = reverse932[code];  // an unmapped character becomes a zero byte
        if (value < 0x100) {
            out[0] = static_cast<uint8_t>(value);
            return 1;
        }
        out[0] = static_cast<uint8_t>(value >> 8), out[1] = static_cast<uint8_t>(value);
        return 2;
    } else if constexpr (D == CharFormatPassThrough) {
        if (code > 0xFF) return 0;
        out[0] = static_cast<uint8_t>(code);
        return 1;
    } else {
        return EncodeAt<D>(code, out);
    }
}

// A dedicated loop for one pair: characters that cannot be written, or do
// not fit with a terminator behind them, are skipped and the loop goes on.
template <CharCodeFormat S, CharCodeFormat D>
size_t ConvertDirect(const uint8_t* source, size_t sourceBytes, uint8_t* destination, size_t capacity) {
    constexpr size_t terminator = UnitSize(D);
    // The longest form EncodeAt can write, six bytes of UTF-8.
    constexpr size_t maxCharBytes = 6;
    // Both pointers are taken for all pairs but read only when Shift-JIS is on that side;
    // ConvertString fills the tables in just that case.
    const uint16_t* forward932 = g_tables[TableIndex(CharFormatShiftJis)].forward;
    const uint16_t* reverse932 = g_tables[TableIndex(CharFormatShiftJis)].reverse;
    size_t written = 0;
    size_t position = 0;
    for (;;) {
        const CharRead read = ReadAt<S>(source + position, sourceBytes - position);
        // The terminator, an invalid byte and a cut-short character all end the text here; what
        // came before is kept.
        if (read.step != ReadStep::Char) break;
        position += read.bytes;
        uint32_t code = read.code;
        // From here on the code is a Unicode value. The index fits the table since a Shift-JIS
        // code has at most 16 bits.
        if constexpr (S == CharFormatShiftJis) code = forward932[code];
        // While even the longest character would fit, it is encoded straight into the destination.
        // Near the end of the buffer the exact length has to be known first, so the character goes
        // through scratch.
        if (destination && written + maxCharBytes + terminator <= capacity) {
            written += EncodeDirect<D>(code, destination + written, reverse932);
            continue;
        }
        uint8_t scratch[maxCharBytes];
        const size_t length = EncodeDirect<D>(code, scratch, reverse932);
        if (!destination) {
            // Skipping a character does not end the loop, so a later, shorter one may still go in:
            // UTF-8 with room for 3 bytes turns "a", U+3042, "b" into "ab".
            written += length;
        } else if (length != 0 && written + length + terminator <= capacity) {
            std::memcpy(destination + written, scratch, length);
            written += length;
        }
    }
    // Room is certain: ConvertString requires at least one unit, and the writes above leave space
    // for the terminator.
    if (destination) std::memset(destination + written, 0, terminator);
    return written + terminator;
}

template <CharCodeFormat S>
size_t ConvertDirectFrom(CharCodeFormat destinationFormat, const uint8_t* source, size_t sourceBytes,
                         uint8_t* destination, size_t capacity) {
    switch (destinationFormat) {
    case CharFormatShiftJis: return ConvertDirect<S, CharFormatShiftJis>(source, sourceBytes, destination, capacity);
    case CharFormatUtf16Le: return ConvertDirect<S, CharFormatUtf16Le>(source, sourceBytes, destination, capacity);
    case CharFormatUtf16Be: return ConvertDirect<S, CharFormatUtf16Be>(source, sourceBytes, destination, capacity);
    case CharFormatUtf32Le: return ConvertDirect<S, CharFormatUtf32Le>(source, sourceBytes, destination, capacity);
    case CharFormatUtf32Be: return ConvertDirect<S, CharFormatUtf32Be>(source, sourceBytes, destination, capacity);
    case CharFormatUtf8: return ConvertDirect<S, CharFormatUtf8>(source, sourceBytes, destination, capacity);
    // Only pass-through arrives here, because ConvertString admits no other destination outside
    // the direct formats.
    default: return ConvertDirect<S, CharFormatPassThrough>(source, sourceBytes, destination, capacity);
    }
}

size_t ConvertDirectPair(CharCodeFormat sourceFormat, CharCodeFormat destinationFormat, const uint8_t* source,
                         size_t sourceBytes, uint8_t* destination, size_t capacity) {
    switch (sourceFormat) {
    case CharFormatShiftJis:
        return ConvertDirectFrom<CharFormatShiftJis>(destinationFormat, source, sourceBytes, destination, capacity);
    case CharFormatUtf16Le:
        return ConvertDirectFrom<CharFormatUtf16Le>(destinationFormat, source, sourceBytes, destination, capacity);
    case CharFormatUtf16Be:
        return ConvertDirectFrom<CharFormatUtf16Be>(destinationFormat, source, sourceBytes, destination, capacity);
    case CharFormatUtf32Le:
        return ConvertDirectFrom<CharFormatUtf32Le>(destinationFormat, source, sourceBytes, destination, capacity);
    case CharFormatUtf32Be:
        return ConvertDirectFrom<CharFormatUtf32Be>(destinationFormat, source, sourceBytes, destination, capacity);
    // Stands for UTF-8, the one remaining source format that ConvertString lets through.
    default:
        return ConvertDirectFrom<CharFormatUtf8>(destinationFormat, source, sourceBytes, destination, capacity);
    }
}

// Every other pair, one character at a time through RecodeCharacter. Stops
// at the first character that cannot be written or does not fit.
size_t ConvertGeneric(CharCodeFormat sourceFormat, CharCodeFormat destinationFormat, const uint8_t* source,
                      size_t sourceBytes, uint8_t* destination, size_t capacity) {
    // An unknown destination format gives 0 here. The first character then has length 0 too, and
    // the result is 0.
    const size_t terminator = EncodeAny(0, destinationFormat, nullptr);
    size_t written = 0;
    size_t position = 0;
    for (;;) {
        const CharRead read = ReadAny(source + position, sourceBytes - position, sourceFormat);
        if (read.step != ReadStep::Char || read.code == 0) break;
        // An untranslatable character becomes a zero unit and the conversion goes on.
        const uint32_t code = RecodeWithTables(read.code, sourceFormat, destinationFormat);
        // Measured first so that a character is written whole or not at all.
        const size_t length = EncodeAny(code, destinationFormat, nullptr);
        if (length == 0) break;
        if (destination) {
            // Unlike ConvertDirect, the first character that does not fit ends the conversion, so
            // the output is an unbroken beginning of the text.
            if (written + length + terminator > capacity) break;
            EncodeAny(code, destinationFormat, destination + written);
        }
        written += length;
        position += read.bytes;
        // Only the terminator still fits, so further reading would be wasted.
        if (destination && written + terminator >= capacity) break;
    }
    if (destination) std::memset(destination + written, 0, terminator);
    return written + terminator;
}

}  // namespace

// ---- Current formats -------------------------------------------------------------

int32_t StartCharCodeModule() { return 0; }

// Sets the narrow format and derives the character set from it. The wide format is filled in only
// when none has been chosen yet.
int32_t SelectCharCodeFormat(CharCodeFormat format) {
    g_narrowFormat.store(format, std::memory_order_relaxed);
    int32_t kind;
    switch (format) {
    case CharFormatShiftJis: kind = CharSetShiftJis; break;
    case CharFormatUhc: kind = CharSetUhc; break;
    case CharFormatBig5: kind = CharSetBig5; break;
    case CharFormatGbk: kind = CharSetGb2312; break;
    case CharFormatWindows1252: kind = CharSetWindows1252; break;
    case CharFormatIso8859_15: kind = CharSetIso8859_15; break;
    case CharFormatUtf8: kind = CharSetUtf8; break;
    // For a format without a character set of its own, an earlier choice stays; Shift-JIS is used
    // only when there is none. The 0 means "leave as it is".
    default: kind = g_charSetKind.load(std::memory_order_relaxed) == 0 ? CharSetShiftJis : 0; break;
    }
    if (kind != 0) g_charSetKind.store(kind, std::memory_order_relaxed);
    if (g_wideFormat.load(std::memory_order_relaxed) == 0) g_wideFormat.store(CharFormatUtf16Le, std::memory_order_relaxed);
    return 0;
}

// Does nothing once a character set is recorded, so it cannot replace a selection made before. It
// sets the wide format, the character set and the narrow format together.
void PickDefaultCharFormat() {
    if (g_charSetKind.load(std::memory_order_relaxed) != 0) return;
    SetWideCharCodeFormat(CharFormatUtf16Le);
    CharCodeFormat format;
    int32_t kind;
    switch (Platform::GetOEMCP()) {
    case 936: format = CharFormatGbk, kind = CharSetGb2312; break;
    case 949: format = CharFormatUhc, kind = CharSetUhc; break;
    case 950: format = CharFormatBig5, kind = CharSetBig5; break;
    case 1252: format = CharFormatWindows1252, kind = CharSetWindows1252; break;
    case 32764: format = CharFormatIso8859_15, kind = CharSetIso8859_15; break;
    default: format = CharFormatShiftJis, kind = CharSetShiftJis; break;  // 932 and every unknown page
    }
    // Recorded before the format is selected; SelectCharCodeFormat then derives the character set
    // from the format again.
    SetCharSetKind(kind);
    SelectCharCodeFormat(format);
}

void SetCharSetKind(int32_t kind) { g_charSetKind.store(kind, std::memory_order_relaxed); }

void SetWideCharCodeFormat(CharCodeFormat format) { g_wideFormat.store(format, std::memory_order_relaxed); }

int32_t GetCharSetKind() { return g_charSetKind.load(std::memory_order_relaxed); }

// The first call without a selection picks the default as a side effect. The value is read again
// because PickDefaultCharFormat stores it and returns nothing.
CharCodeFormat GetCharCodeFormat() {
    CharCodeFormat format = g_narrowFormat.load(std::memory_order_relaxed);
    if (format == 0) {
        PickDefaultCharFormat();
        format = g_narrowFormat.load(std::memory_order_relaxed);
    }
    return format;
}

CharCodeFormat GetWideCharCodeFormat() {
    CharCodeFormat format = g_wideFormat.load(std::memory_order_relaxed);
    if (format == 0) {
        PickDefaultCharFormat();
        format = g_wideFormat.load(std::memory_order_relaxed);
    }
    return format;
}

// ---- Single characters -------------------------------------------------------------

int32_t CharFormatUnitSize(CharCodeFormat format) { return UnitSize(format); }

// The text must be zero-terminated, as no length is given. A terminator measures one unit and not
// 0; in Shift-JIS a lead byte directly before the terminator measures 1. Only an invalid byte or
// an unknown format gives -1.
int32_t CharByteCount(const void* text, CharCodeFormat format) {
    const CharRead read = ReadAny(static_cast<const uint8_t*>(text), kUnbounded, format);
    switch (read.step) {
    case ReadStep::Char:
    case ReadStep::Terminator:
    case ReadStep::CutShort: return read.bytes;  // a cut-short character measures up to the terminator
    default: return -1;
    }
}

int32_t GetCharByteCount(CharCodeFormat format, const void* text) { return CharByteCount(text, format); }

// A code of 0 is ambiguous, and the byte count settles it: one unit for the terminator, 0 for an
// invalid or cut-short character.
uint32_t GetCharCodeAt(const void* text, CharCodeFormat format, int32_t* byteCountOut) {
    const CharRead read = ReadAny(static_cast<const uint8_t*>(text), kUnbounded, format);
    const bool found = read.step == ReadStep::Char || read.step == ReadStep::Terminator;
    if (byteCountOut) *byteCountOut = found ? read.bytes : 0;
    return found ? read.code : 0;
}

uint32_t ReadCharCode(const void* text, CharCodeFormat format, int32_t* byteCountOut, int32_t* unitCounter) {
    int32_t bytes = 0;
    const uint32_t code = GetCharCodeAt(text, format, &bytes);
    if (byteCountOut) *byteCountOut = bytes;
    // Adds to the counter instead of setting it, so a caller can run it along a text: a UTF-16
    // pair of 4 bytes adds 2. The test for bytes also keeps the -1 of an unknown format out of the
    // division.
    if (unitCounter && bytes > 0) *unitCounter += bytes / UnitSize(format);
    return code;
}

int32_t StoreCharCodeAt(uint32_t code, CharCodeFormat format, void* destination, size_t capacityBytes) {
    const int32_t length = EncodeAny(code, format, nullptr);
    // The capacity applies even when destination is null, so measuring with too small a capacity
    // gives 0 as well.
    if (length == 0 || static_cast<size_t>(length) > capacityBytes) return 0;
    if (destination) EncodeAny(code, format, static_cast<uint8_t*>(destination));
    return length;
}

// Takes no capacity: the caller provides room for the longest form, up to six bytes in UTF-8. A
// null destination only measures.
int32_t WriteCharCode(uint32_t code, CharCodeFormat format, void* destination) {
    return EncodeAny(code, format, static_cast<uint8_t*>(destination));
}

// ---- Walking a string ----------------------------------------------------------------

const void* CharCodeStrCharAt(const void* text, CharCodeFormat format, int32_t index) {
    if (index < 0 || UnitSize(format) < 0) return nullptr;
    const auto* p = static_cast<const uint8_t*>(text);
    for (int32_t i = 0; i < index; ++i) {
        const CharRead read = ReadAny(p, kUnbounded, format);
        // The terminator itself can be reached: in a text of 3 characters index 3 returns its
        // address and index 4 returns null.
        if (read.step != ReadStep::Char) return nullptr;
        p += read.bytes;
    }
    return p;
}

int32_t CharCodeStrCharCount(const void* text, CharCodeFormat format) {
    const auto* p = static_cast<const uint8_t*>(text);
    int32_t count = 0;
    for (;;) {
        const CharRead read = ReadAny(p, kUnbounded, format);
        // Invalid and cut-short characters end the count just as the terminator does, so the
        // result covers the readable beginning of the text.
        if (read.step != ReadStep::Char || read.code == 0) return count;
        p += read.bytes;
        ++count;
    }
}

// Called with null it returns the bytes needed, including the closing 0; a second call can then
// fill a buffer of that size. "AB" needs 12 bytes. The output is not bounded here.
size_t DecodeCharCodeString(const void* text, CharCodeFormat format, uint32_t* codesOut) {
    const auto* p = static_cast<const uint8_t*>(text);
    size_t count = 0;
    for (;;) {
        const CharRead read = ReadAny(p, kUnbounded, format);
        if (read.step != ReadStep::Char || read.code == 0) break;
        if (codesOut) codesOut[count] = read.code;
        p += read.bytes;
        ++count;
    }
    if (codesOut) codesOut[count] = 0;
    return (count + 1) * sizeof(uint32_t);
}

// ---- Conversion ------------------------------------------------------------------------

uint32_t RecodeCharacter(uint32_t code, CharCodeFormat sourceFormat, CharCodeFormat destinationFormat) {
    // RecodeWithTables reads the arrays without checking that they are filled, so both formats are
    // prepared first.
    EnsureTables(sourceFormat);
    EnsureTables(destinationFormat);
    return RecodeWithTables(code, sourceFormat, destinationFormat);
}

size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat) {
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    const int32_t sourceUnit = UnitSize(sourceFormat);
    const int32_t destinationUnit = UnitSize(destinationFormat);
    // Without room for a terminator nothing can be written. The functions below count on this
    // check when they reserve that unit.
    if (out && destinationUnit > 0 && destinationBytes < static_cast<size_t>(destinationUnit)) return 0;
    // A unit count bounds the reading: the source need not be terminated
    // there, so no character reaching past it is read.
    const size_t sourceLimit = sourceUnits < 0 ? kUnbounded : static_cast<size_t>(sourceUnits);
    // The readers work in bytes: 5 units of UTF-16 allow 10. A negative count means
    // zero-terminated text and must not be multiplied, since the unbounded value would wrap.
    const size_t sourceBytes =
        sourceUnit < 0 ? 0 : (sourceUnits < 0 ? kUnbounded : sourceLimit * static_cast<size_t>(sourceUnit));

    // Comes first because equal formats need no decoding; the copy also takes bytes that ReadAt
    // would reject.
    if (sourceFormat == destinationFormat) {
        if (sourceUnit < 0) return 0;
        return CopySameFormat(in, sourceLimit, sourceUnit, out, destinationBytes);
    }
    if (IsDirectFormat(sourceFormat) && (IsDirectFormat(destinationFormat) || destinationFormat == CharFormatPassThrough)) {
        // Pairs made only of UTF and pass-through formats need no tables, so they avoid the cost
        // of building them.
        if (sourceFormat == CharFormatShiftJis || destinationFormat == CharFormatShiftJis) EnsureTables(CharFormatShiftJis);
        return ConvertDirectPair(sourceFormat, destinationFormat, in, sourceBytes, out, destinationBytes);
    }
    // What is left has a code page other than Shift-JIS on one side, pass-through as its source,
    // or an unknown format.
    EnsureTables(sourceFormat);
    EnsureTables(destinationFormat);
    return ConvertGeneric(sourceFormat, destinationFormat, in, sourceBytes, out, destinationBytes);
}

}  // namespace VoDov
