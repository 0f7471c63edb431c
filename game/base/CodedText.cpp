/*
 * Recognises, builds and converts the code blocks embedded in UTF-8 text. A single shape table
 * drives the work: CodeBlockSizeAt checks blocks against it, and MakeTextCodeBlock and
 * UpgradeTextCodes take their length bytes from it. The walkers ask CodeBlockSizeAt at each
 * position and either step over a whole block or treat the byte as ordinary, so argument bytes are
 * not mistaken for text. The functions share no mutable state. Texts in the old two-byte form have
 * to pass through UpgradeTextCodes before the other functions can recognise their blocks.
 */
#include "game/base/CodedText.h"

#include <algorithm>
#include <cstring>

#include "Source/Library/Main/DxChar.h"

namespace {

// The shape of one block. The length counts itself and the code, so {6, 3} is 0x01, 6, the code,
// three digits and one closing byte, 7 bytes in all, while {5, 3} has no room for a closing byte.
struct CodeShape {
    uint8_t length;  // L
    uint8_t digits;  // argument bytes after the code that must be at least 14
};

// Indexed by code number; length 0 marks a number that no block carries.
constexpr CodeShape kCodeShapes[42] = {
    {0, 0}, {2, 0}, {6, 3}, {5, 2}, {5, 2}, {2, 0}, {2, 0}, {3, 1}, {0, 0}, {2, 0},  // 0-9
    {0, 0}, {2, 0}, {6, 3}, {0, 0}, {2, 0}, {2, 0}, {2, 0}, {4, 0}, {4, 2}, {2, 0},  // 10-19
    {2, 0}, {2, 0}, {5, 3}, {2, 0}, {5, 2}, {5, 2}, {2, 0}, {2, 0}, {0, 0}, {5, 2},  // 20-29
    {5, 2}, {5, 3}, {2, 0}, {5, 3}, {2, 0}, {5, 2}, {5, 3}, {5, 3}, {5, 2}, {5, 2},  // 30-39
    {2, 0}, {2, 0},                                                                  // 40-41
};

// Plain char may be signed, and a digit byte of 128 or more would then compare as less than 14, so
// bytes are read unsigned.
uint8_t Byte(const std::string& text, size_t p) { return static_cast<uint8_t>(text[p]); }

// The escapes after a backslash, longest first where one starts another.
struct EscapeName {
    const char* name;  // the characters after the backslash
    int32_t kind;
    bool needsMore;    // a character must follow the escape
};

constexpr EscapeName kEscapes[] = {
    {"v[", EscapeVariable, true}, {"v1[", 11, false}, {"v2[", 12, false}, {"v3[", 13, false},
    {"v4[", 14, false}, {"v5[", 15, false}, {"v6[", 16, false}, {"v7[", 17, false},
    {"v8[", 18, false}, {"v9[", 19, false}, {"s[", EscapeString, false}, {"self[", EscapeSelf, false},
    {"cself[", EscapeCommonSelf, false}, {"sys[", EscapeSystemValue, false},
    {"sysS[", EscapeSystemString, false}, {"udb[", EscapeUserDatabase, false},
    {"cdb[", EscapeVariableDatabase, false}, {"sdb[", EscapeSystemDatabase, false},
    {"c[", EscapeColour, false}, {"font[", EscapeFont, false}, {"f[", EscapeFontSize, false},
    {"m[", EscapeLineHeight, false}, {"E", EscapeEdgeOn, false}, {"N", EscapeEdgeOff, false},
    {"-[", EscapeLetterSpacing, false}, {"r[", EscapeRuby, false}, {">", EscapeFastOn, false},
    {"<", EscapeFastOff, false}, {"sp[", EscapeSpeed, false}, {".", EscapeWait, false},
    {"!", EscapeKeyWait, false}, {"^", EscapeAutoClose, false}, {"space[", EscapeLineSpacing, false},
    {"i[", EscapeIcon, false}, {"img[", EscapeImage, false}, {"mx[", EscapeMoveX, false},
    {"my[", EscapeMoveY, false}, {"A+", EscapeSmoothOn, false}, {"A-", EscapeSmoothOff, false},
    {"ax[", EscapePenX, false}, {"ay[", EscapePenY, false}, {"iS[", EscapeIconSecond, false},
    {"cE[", EscapeEdgeColour, false}, {"imgS[", EscapeImageSecond, false}, {"wE[", EscapeEdgeWidth, false},
    {"cS[", EscapeShadowColour, false}, {"isize[", EscapeImageSize, false}, {"bx[", EscapeLineStartX, false},
    {"f+[", EscapeFontSizeBy, false}, {"sh+", EscapeShadowOn, false}, {"sh-", EscapeShadowOff, false},
    {"pic[", EscapePicture, true},
};

// Characters that start an escape after a backslash.
constexpr const char kEscapeStarts[] = "!-.<>AEN\\^abcfimprsuvw";

// The range is tested as a whole, so a new escape kind numbered from 10 to 52 would count as a
// value escape.
bool IsValueKind(int32_t kind) { return kind >= 10 && kind <= 52; }

// Codes of length-2 blocks that come back as escape text.
const char* RestoredEscape(uint8_t code) {
    switch (code) {
    case TextCodeBackslash: return "\\";
    case TextCodeEdgeOn: return "\\E";
    case TextCodeEdgeOff: return "\\N";
    // Only the opening needs restoring, since the base text, the comma, the ruby text and the
    // bracket already stand after the block as ordinary text.
    case TextCodeRuby: return "\\r[";
    case TextCodeFastOff: return "\\<";
    case TextCodeWait: return "\\.";
    case TextCodeKeyWait: return "\\!";
    case TextCodeAlignLeft: return "<L>";
    case TextCodeAlignCentre: return "<C>";
    case TextCodeAlignRight: return "<R>";
    case TextCodeImage: return "\\img[";
    case TextCodeSmoothOn: return "\\A+";
    case TextCodeSmoothOff: return "\\A-";
    case TextCodeFastOn: return "\\>";
    case TextCodeImageSecond: return "\\imgS[";
    case TextCodeShadowOn: return "\\sh+";
    case TextCodeShadowOff: return "\\sh-";
    // TextCodeAutoClose also has length 2 but no entry here, so its block stays in the restored
    // text.
    default: return nullptr;
    }
}

// Codes of length-5 blocks that restoring drops.
bool DroppedOnRestore(uint8_t code) {
    switch (code) {
    case TextCodeFontSize:
    case TextCodeIcon:
    case TextCodeMoveX:
    case TextCodeMoveY:
    case TextCodePenX:
    case TextCodePenY:
    case TextCodeIconSecond:
    case TextCodeEdgeColour:
    case TextCodeEdgeWidth:
    case TextCodeShadowColour: return true;
    // Line height, image size, line start and relative font size also have length 5, yet they are
    // kept.
    default: return false;
    }
}

}  // namespace

int32_t TextCodeLength(int32_t code) {
    if (code < 0 || code > 41) return 0;
    return kCodeShapes[code].length;
}

size_t CodeBlockSizeAt(const std::string& text, size_t p) {
    const size_t n = text.size();
    // The length byte and the code must both exist before they are read, so a 0x01 among the last
    // two bytes never starts a block.
    if (p >= n || Byte(text, p) != 0x01 || p + 2 >= n) return 0;
    const size_t length = Byte(text, p + 1);
    // A length below 2 could not hold itself and the code. The subtraction cannot wrap because p
    // is below n here.
    if (length < 2 || length > n - p - 1) return 0;
    const uint8_t code = Byte(text, p + 2);
    // Numbers above 41 and unused ones have no shape to check, so they pass with the length they
    // state: 0x01, 4, 50 and two more bytes make a block of 5.
    if (code <= 41 && kCodeShapes[code].length != 0) {
        const CodeShape shape = kCodeShapes[code];
        if (length != shape.length) return 0;
        for (size_t k = 0; k < shape.digits; ++k)
            if (Byte(text, p + 3 + k) < 14) return 0;
    }
    return length + 1;
}

// A negative value is written as 0. With three digits, 9999 splits into 2, 28 and 15 and is stored
// as 16, 42 and 29. With two digits the first takes everything above the last 6 bits, so values
// over 15487 (241 * 64 + 63) no longer fit its byte.
void AppendTextCodeDigits(std::string& out, int32_t value, int32_t count) {
    const uint32_t v = static_cast<uint32_t>(std::max(value, 0));
    if (count >= 3) out += static_cast<char>(static_cast<uint8_t>(v / 4096 + 14));
    const uint32_t high = count >= 3 ? (v / 64) % 64 : v / 64;
    out += static_cast<char>(static_cast<uint8_t>(high + 14));
    out += static_cast<char>(static_cast<uint8_t>(v % 64 + 14));
}

// The length byte is fixed at 2, so the code has to be one whose shape has length 2;
// CodeBlockSizeAt would reject the block otherwise.
std::string MakeTextCodeBlock(TextCode code) { return std::string{'\x01', '\x02', static_cast<char>(code)}; }

std::string MakeTextCodeBlock(TextCode code, int32_t value) {
    const CodeShape shape = kCodeShapes[code];
    std::string out{'\x01', static_cast<char>(shape.length), static_cast<char>(code)};
    // These two store the low 8 bits of value as one raw byte, so any offset must already be
    // added. For letter spacing the byte must also be at least 14, or the block is not recognised.
    if (code == TextCodeLetterSpacing || code == TextCodeFontSlot) {
        out += static_cast<char>(static_cast<uint8_t>(static_cast<uint32_t>(value)));
    } else if (shape.digits != 0) {
        AppendTextCodeDigits(out, value, shape.digits);
    }
    // Codes whose length leaves a byte after the arguments close with 0x01.
    if (out.size() < static_cast<size_t>(shape.length) + 1) out += '\x01';
    return out;
}

void TokeniseTextCodes(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                       bool valuesOnly) {
    const size_t n = text.size();
    // Both vectors grow together, so equal indexes describe one escape. Nothing clears them, and
    // earlier entries stay in front.
    auto record = [&](size_t p, int32_t kind) {
        kinds.push_back(kind);
        positions.push_back(static_cast<int32_t>(p));
    };
    size_t p = 0;
    while (p < n) {
        const uint8_t b = Byte(text, p);
        if (b == 0x01) {
            // Digits can look like markup: 46 is stored as byte 60, which is '<'. Stepping over
            // the whole block keeps such bytes from being read as the start of an alignment mark.
            if (size_t block = CodeBlockSizeAt(text, p)) {
                p += block;
                continue;
            }
            ++p;
            continue;
        }
        if (b == '\r') {
            if (!valuesOnly) record(p, EscapeCarriageReturn);
            ++p;
            continue;
        }
        if (b == '<') {
            if (p + 2 < n && text[p + 2] == '>' && (text[p + 1] == 'L' || text[p + 1] == 'C' || text[p + 1] == 'R')) {
                if (!valuesOnly)
                    record(p, text[p + 1] == 'L'   ? EscapeAlignLeft
                              : text[p + 1] == 'C' ? EscapeAlignCentre
                                                   : EscapeAlignRight);
                p += 3;
                continue;
            }
            ++p;
            continue;
        }
        if (b == '\\') {
            // The terminating NUL stands after a final backslash.
            const char next = p + 1 < n ? text[p + 1] : '\0';
            if (next == '\\') {
                if (!valuesOnly) record(p, EscapeBackslash);
                // Both backslashes are passed, so the second cannot start an escape with the
                // letters after it.
                p += 2;
                continue;
            }
            // The NUL test is needed as well, because strchr also finds the terminator of
            // kEscapeStarts.
            if (next == '\0' || std::strchr(kEscapeStarts, next) == nullptr) {
                if (!valuesOnly) record(p, EscapeUnknown);
                ++p;
                continue;
            }
            for (const EscapeName& e : kEscapes) {
                const size_t len = std::strlen(e.name);
                const size_t need = len + (e.needsMore ? 1 : 0);
                // At the very end of a text "\v[" leaves 2 bytes where 3 are needed, so it is not
                // recorded; "\v[1" is.
                if (e.name[0] != next || n - (p + 1) < need) continue;
                if (text.compare(p + 1, len, e.name) != 0) continue;
                if (!valuesOnly || IsValueKind(e.kind)) record(p, e.kind);
                break;
            }
            // Only the backslash is passed, so escapes nested in brackets are found too:
            // "\c[\v[3]]" gives kind 101 at 0 and kind 10 at 3. If no name matched, nothing is
            // recorded.
            ++p;
            continue;
        }
        const int32_t count = VoDov::GetCharByteCount(VoDov::CharFormatUtf8, text.c_str() + p);
        // At least one byte guarantees progress, and the upper bound keeps a character cut off at
        // the end from carrying p past n.
        p += static_cast<size_t>(std::clamp<int32_t>(count, 1, static_cast<int32_t>(std::min<size_t>(n - p, 4))));
    }
}

std::string RestoreTextEscapes(std::string text) {
    // Blocks without arguments first, then the dropped length-5 blocks.
    for (int round = 0; round < 2; ++round) {
        size_t p = 0;
        while (p < text.size()) {
            const size_t block = CodeBlockSizeAt(text, p);
            if (block == 0) {
                ++p;
                continue;
            }
            const uint8_t code = Byte(text, p + 2);
            if (round == 0 && block == 3) {
                if (const char* escape = RestoredEscape(code)) {
                    text.replace(p, 3, escape);
                    // The walk goes on behind the inserted escape, so its characters are not
                    // examined again.
                    p += std::strlen(escape);
                    continue;
                }
            } else if (round == 1 && block == 6 && DroppedOnRestore(code)) {
                // The position stays, because the bytes that move up may begin another block to
                // drop.
                text.erase(p, 6);
                continue;
            }
            p += block;
        }
    }
    return text;
}

std::string UpgradeTextCodes(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    // Old code to new block length; old code 31 was a second literal backslash.
    static constexpr uint8_t kOldCodes[] = {1,  2,  3,  4,  5,  6,  7,  9,  11, 12, 14, 15, 16, 17,
                                            18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 29, 30, 31, 32};
    size_t p = 0;
    // A mark needs its code byte, so a 0x01 at the very end stays as it is.
    while (p + 1 < text.size()) {
        if (Byte(text, p) != 0x01) {
            ++p;
            continue;
        }
        const uint8_t old = Byte(text, p + 1);
        if (std::find(std::begin(kOldCodes), std::end(kOldCodes), old) == std::end(kOldCodes)) {
            ++p;
            continue;
        }
        const uint8_t code = old == 31 ? static_cast<uint8_t>(TextCodeBackslash) : old;
        const uint8_t length = kCodeShapes[code].length;
        // Only the length byte is inserted; the arguments already follow. Colour changes from
        // 0x01, 2, three digits, 0x01 to 0x01, 6, 2 and the same four bytes. This must run once
        // per text: a second pass would read the new length bytes as old codes.
        text.replace(p, 2, std::string{'\x01', static_cast<char>(length), static_cast<char>(code)});
        // A truncated last block can put p beyond the end, which the loop condition handles.
        p += static_cast<size_t>(length) + 1;
    }
    return text;
}

int32_t FindInCodedText(const std::string& text, const std::string& pattern, int32_t start) {
    if (pattern.empty() || start < 0) return -1;
    const size_t n = text.size(), m = pattern.size();
    size_t p = static_cast<size_t>(start);
    if (m > 3) {
        const size_t at = p <= n ? text.find(pattern, p) : std::string::npos;
        return at == std::string::npos ? -1 : static_cast<int32_t>(at);
    }
    const bool skipBlocks = pattern[0] != '\x01';
    while (p <= n && m <= n - p) {
        if (skipBlocks) {
            // Without this, searching for "0" (byte 48) would match inside a block for colour 34,
            // whose last digit is stored as 34 + 14 = 48. A start inside a block is not noticed,
            // and the remaining bytes are compared as text.
            if (size_t block = CodeBlockSizeAt(text, p)) {
                p += block;
                continue;
            }
        }
        if (text.compare(p, m, pattern) == 0) return static_cast<int32_t>(p);
        ++p;
    }
    return -1;
}

std::string CodedTextToPlain(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    size_t p = 0;
    while (p < n) {
        const size_t block = CodeBlockSizeAt(text, p);
        // A 0x01 that starts no well-formed block is copied like other bytes.
        if (block == 0) {
            out += text[p++];
            continue;
        }
        const uint8_t code = Byte(text, p + 2);
        p += block;
        // After the block, "AB,cd]E" comes out as "ABE". Without a comma the whole rest is taken
        // as base text; with a comma but no bracket, everything after the base is dropped.
        if (code == TextCodeRuby) {
            size_t comma = text.find(',', p);
            size_t baseEnd = comma == std::string::npos ? n : comma;
            out.append(text, p, baseEnd - p);
            size_t close = comma == std::string::npos ? std::string::npos : text.find(']', comma);
            p = close == std::string::npos ? n : close + 1;
        } else if (code == TextCodeImage || code == TextCodeImageSecond) {
            size_t close = text.find(']', p);
            // The file name ends at the first bracket; without one the rest of the text is
            // dropped.
            p = close == std::string::npos ? n : close + 1;
        }
    }
    return out;
}
