/*
 * Copies, joins, compares, searches, recases and converts zero-terminated texts whose character
 * format is chosen at run time. Length, copy, plain compare and pattern search turn the format
 * into a unit size of 1, 2 or 4 bytes and work through LoadUnit and StoreUnit, without knowing
 * where characters begin. Character search, case change and the caseless compare step with
 * GetCharCodeAt instead, since there a character may span several units. Number parsing first
 * decodes the whole text to 32-bit codes with DecodedText and scans those. The narrow and wide
 * functions at the end add the current format and forward the call.
 */
#include "Source/Library/Main/DxString.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxStringCodes.h"

namespace VoDov {

using StringCodes::LoadUnit;
using StringCodes::StoreUnit;

namespace StringCodes {

int32_t CurrentNarrowFormat() { return GetCharCodeFormat(); }

int32_t CurrentWideFormat() { return GetWideCharCodeFormat(); }

// Only allocated_ is owned; codes_ merely points at it or at local_. The class forbids copying, so
// two objects cannot free the same block.
DecodedText::~DecodedText() {
    if (allocated_ != nullptr) FreeTagged(allocated_);
}

// Leaves the codes behind codes_, in local_ or in an allocation the object owns. Use one object
// for one text: a second call would not set codes_ back to local_.
bool DecodedText::Decode(const void* text, int32_t format) {
    // One-byte formats read every byte below 0x80 as that code: a text of
    // such bytes that fits the local buffer is decoded in one pass, without
    // first measuring it.
    if (CharFormatUnitSize(format) == 1) {
        const auto* p = static_cast<const uint8_t*>(text);
        // 1024 entries less one gives 1023, so a text of up to 1022 codes ends in this pass. A
        // longer one, or one with a byte of 0x80 or above, drops the work so far and is decoded
        // again from its start below.
        constexpr size_t room = LocalBytes / 4 - 1;
        size_t n = 0;
        while (n < room && p[n] != 0 && p[n] < 0x80) {
            local_[n] = p[n];
            ++n;
        }
        if (n < room && p[n] == 0) {
            local_[n] = 0;
            return true;
        }
    }
    // The call with a null target only measures, in bytes; the 64 are spare room. A measure of
    // 4032 gives 4096 and still fits local_, while 4036 gives 4100 and needs the allocation.
    const size_t bytes = DecodeCharCodeString(text, format, nullptr) + 64;
    if (bytes > LocalBytes) {
        allocated_ = AllocTagged(bytes, __FILE__, __LINE__);
        // codes_ still points at local_ here, which holds no complete text, so callers must test
        // the result before they read Codes().
        if (allocated_ == nullptr) return false;
        codes_ = static_cast<uint32_t*>(allocated_);
    }
    DecodeCharCodeString(text, format, codes_);
    return true;
}

}  // namespace StringCodes

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// Counts units before the terminator. In a multi-byte format that is a number of bytes, not of
// characters.
size_t UnitLength(const uint8_t* text, int32_t unit) {
    size_t n = 0;
    while (LoadUnit(text, unit, n) != 0) ++n;
    return n;
}

// Copies at most limit units and the terminator.
void CopyUnitsTerminated(uint8_t* d, const uint8_t* s, int32_t unit, size_t limit) {
    size_t i = 0;
    for (; i < limit; ++i) {
        const uint32_t v = LoadUnit(s, unit, i);
        if (v == 0) break;
        StoreUnit(d, unit, i, v);
    }
    // i is the source's length or limit, whichever is smaller, so the destination needs room for
    // limit + 1 units. With limit 3, "abcd" becomes "abc" and a terminator in the fourth unit.
    StoreUnit(d, unit, i, 0);
}

// Always writes exactly n units. With n 5, "ab" gives a, b and three zeros; with n 2 it gives a
// and b and no terminator.
void CopyUnitsPadded(uint8_t* d, const uint8_t* s, int32_t unit, size_t n) {
    size_t i = 0;
    for (; i < n; ++i) {
        const uint32_t v = LoadUnit(s, unit, i);
        if (v == 0) break;
        StoreUnit(d, unit, i, v);
    }
    for (; i < n; ++i) StoreUnit(d, unit, i, 0);
}

int32_t CompareUnits(const uint8_t* a, const uint8_t* b, int32_t unit, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = LoadUnit(a, unit, i);
        const uint32_t y = LoadUnit(b, unit, i);
        if (x != y) return x < y ? -1 : 1;
        // x equals y at this point, so a zero means that both texts end here and are equal; going
        // on would read past their terminators.
        if (x == 0) break;
    }
    return 0;
}

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool IsSpace(uint32_t c) { return (c >= 9 && c <= 13) || c == 32; }

// Applies f to every character code in place; a byte that starts no
// character is passed one unit at a time.
template <typename F>
void WalkCharacters(int32_t format, uint8_t* text, F f) {
    // f receives a code and its address and returns true to end the walk early; otherwise the walk
    // ends at the terminator, which f never sees.
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return;
    for (;;) {
        int32_t length = 0;
        const uint32_t code = GetCharCodeAt(text, format, &length);
        if (length <= 0) {
            text += unit;
            continue;
        }
        if (code == 0) return;
        if (f(code, text)) return;
        // length was read before f ran, so what f writes does not alter the step. A replacement
        // code must therefore take as many bytes as the old one.
        text += length;
    }
}

// The sum is unsigned, so a negative delta wraps to the right code: 'a' is 97, and with -32 it
// gives 65, 'A'. Codes outside first to last stay as they are, and the callback returns false so
// that the whole text is walked.
void ChangeCase(int32_t format, void* text, uint32_t first, uint32_t last, int32_t delta) {
    WalkCharacters(format, Bytes(text), [&](uint32_t code, uint8_t* at) {
        if (code >= first && code <= last) WriteCharCode(code + delta, format, at);
        return false;
    });
}

}  // namespace

int32_t CharCodeStrLen(int32_t format, const void* text) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return 0;
    return static_cast<int32_t>(UnitLength(Bytes(text), unit));
}

void CharCodeStrCpy(int32_t format, void* destination, const void* source) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return;
    // SIZE_MAX stands for no limit: only the source's terminator ends the copy, and the caller
    // must provide the room.
    CopyUnitsTerminated(Bytes(destination), Bytes(source), unit, SIZE_MAX);
}

void CharCodeStrCpyS(int32_t format, void* destination, size_t capacity, const void* source) {
    const int32_t unit = CharFormatUnitSize(format);
    // A capacity below one unit cannot hold even the terminator. Without this test, capacity /
    // unit - 1 would wrap round to a huge limit.
    if (unit < 0 || capacity < static_cast<size_t>(unit)) return;
    // The division rounds down, so odd bytes at the end stay unused: capacity 10 with 4-byte units
    // gives 2 - 1 = 1 unit and its terminator.
    CopyUnitsTerminated(Bytes(destination), Bytes(source), unit, capacity / unit - 1);
}

void CharCodeStrCat(int32_t format, void* destination, const void* source) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return;
    // Points at the destination's terminator, which the first copied unit replaces. The source
    // must not be the destination itself, or the copy would overwrite the terminator it is looking
    // for.
    uint8_t* end = Bytes(destination) + UnitLength(Bytes(destination), unit) * unit;
    CopyUnitsTerminated(end, Bytes(source), unit, SIZE_MAX);
}

void CharCodeStrCatS(int32_t format, void* destination, size_t capacity, const void* source) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0 || capacity < static_cast<size_t>(unit)) return;
    const size_t used = UnitLength(Bytes(destination), unit) * unit;
    // Only the terminator fits, so the destination stays unchanged. With capacity 10 and 2-byte
    // units, 8 used bytes end here, while 6 leave 4 bytes: one more unit and the terminator.
    if (used >= capacity - unit) return;
    CharCodeStrCpyS(format, Bytes(destination) + used, capacity - used, source);
}

void CharCodeStrNCpy(int32_t format, void* destination, const void* source, size_t n) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return;
    CopyUnitsPadded(Bytes(destination), Bytes(source), unit, n);
}

void CharCodeStrNCpyS(int32_t format, void* destination, size_t capacity, const void* source, size_t n) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0 || capacity < static_cast<size_t>(unit)) return;
    // The clamp leaves no unit aside for a terminator: capacity 8 with 2-byte units allows 4
    // units, and a source of 4 or more fills them all.
    if (n > capacity / unit) n = capacity / unit;
    CopyUnitsPadded(Bytes(destination), Bytes(source), unit, n);
}

int32_t CharCodeStrCmp(int32_t format, const void* a, const void* b) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return 0;
    return CompareUnits(Bytes(a), Bytes(b), unit, SIZE_MAX);
}

int32_t CharCodeStrNCmp(int32_t format, const void* a, const void* b, size_t n) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return 0;
    return CompareUnits(Bytes(a), Bytes(b), unit, n);
}

int32_t CharCodeStrCmpAscii(int32_t format, const void* a, const char* asciiText) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return 0;
    for (size_t i = 0;; ++i) {
        const uint32_t x = LoadUnit(Bytes(a), unit, i);
        // The cast keeps bytes from 0x80 up at 128 to 255; a signed char would turn them into huge
        // values and upset the order.
        const uint32_t y = static_cast<uint8_t>(asciiText[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

void* CharCodeStrStr(int32_t format, const void* text, const void* pattern) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return nullptr;
    const uint8_t* t = Bytes(text);
    const uint8_t* p = Bytes(pattern);
    // This test comes before the one for an empty pattern, so an empty text gives null even when
    // the pattern is empty too.
    if (LoadUnit(t, unit, 0) == 0) return nullptr;
    const uint32_t first = LoadUnit(p, unit, 0);
    if (first == 0) return const_cast<uint8_t*>(t);
    for (size_t at = 0;; ++at) {
        const uint32_t c = LoadUnit(t, unit, at);
        if (c == 0) return nullptr;
        if (c != first) continue;
        size_t k = 1;
        for (;; ++k) {
            // The pattern's end is tested before the text's unit is read, so a match that finishes
            // exactly at the end of the text is still found.
            const uint32_t pc = LoadUnit(p, unit, k);
            if (pc == 0) return const_cast<uint8_t*>(t + at * unit);
            const uint32_t tc = LoadUnit(t, unit, at + k);
            if (tc != pc) break;  // also stops at the text's end
        }
    }
}

void* CharCodeStrChr(int32_t format, const void* text, uint32_t code) {
    // Unlike strchr, a search for the terminator finds nothing.
    if (code == 0) return nullptr;
    void* found = nullptr;
    WalkCharacters(format, const_cast<uint8_t*>(Bytes(text)), [&](uint32_t c, uint8_t* at) {
        // Whole characters are compared, so a trailing byte of a multi-byte character that happens
        // to equal the code is no match.
        if (c != code) return false;
        found = at;
        return true;
    });
    return found;
}

void* CharCodeStrUpr(int32_t format, void* text) {
    ChangeCase(format, text, 'a', 'z', 'A' - 'a');
    return text;
}

void* CharCodeStrLwr(int32_t format, void* text) {
    ChangeCase(format, text, 'A', 'Z', 'a' - 'A');
    return text;
}

int32_t CharCodeStrICmp(int32_t format, const void* a, const void* b) {
    const int32_t unit = CharFormatUnitSize(format);
    if (unit < 0) return 0;
    const uint8_t* pa = Bytes(a);
    const uint8_t* pb = Bytes(b);
    // One offset serves both texts, because the loop goes on only while the characters at it have
    // the same byte length.
    for (size_t offset = 0;;) {
        int32_t lenA = 0, lenB = 0;
        uint32_t codeA = GetCharCodeAt(pa + offset, format, &lenA);
        uint32_t codeB = GetCharCodeAt(pb + offset, format, &lenB);
        // Folds the ASCII letters a to z to upper case; other letters are compared as they are.
        if (codeA >= 0x61 && codeA <= 0x7A) codeA -= 0x20;
        if (codeB >= 0x61 && codeB <= 0x7A) codeB -= 0x20;
        if (codeA != codeB || lenA != lenB || codeA == 0 || codeB == 0) {
            // The byte length decides before the code.
            if (lenA != lenB) return lenA < lenB ? -1 : 1;
            if (codeA == codeB) return 0;
            return codeA < codeB ? -1 : 1;
        }
        offset += lenA;
    }
}

namespace {

// The digit run after white space and an optional sign, as decoded codes.
struct NumberText {
    // Points into the decoded codes, so the DecodedText must outlive this structure.
    const uint32_t* digits = nullptr;
    size_t count = 0;
    bool negative = false;
};

NumberText ScanNumber(const uint32_t* codes) {
    NumberText n;
    while (IsSpace(*codes)) ++codes;
    // At most one sign is taken. " -42abc" gives negative with the two digits 42; "+-5" gives no
    // digits, which both callers turn into 0.
    if (*codes == '+' || *codes == '-') {
        n.negative = *codes == '-';
        ++codes;
    }
    n.digits = codes;
    while (codes[n.count] >= '0' && codes[n.count] <= '9') ++n.count;
    return n;
}

}  // namespace

int32_t CharCodeStrToInt(int32_t format, const void* text) {
    StringCodes::DecodedText decoded;
    if (!decoded.Decode(text, format)) return -1;
    const NumberText n = ScanNumber(decoded.Codes());
    // The value of the digits, saturated to the 32-bit range of its sign.
    const int64_t limit = n.negative ? 2147483648ll : 2147483647ll;
    int64_t value = 0;
    // Stopping once the limit is reached keeps value far inside 64 bits, however many digits
    // follow. "99999999999" stops after ten digits at 9999999999 and is then cut to 2147483647.
    for (size_t i = 0; i < n.count && value < limit; ++i) {
        value = value * 10 + (n.digits[i] - '0');
    }
    if (value > limit) value = limit;
    return static_cast<int32_t>(n.negative ? -value : value);
}

int64_t CharCodeStrToInt64(int32_t format, const void* text) {
    StringCodes::DecodedText decoded;
    if (!decoded.Decode(text, format)) return -1;
    const NumberText n = ScanNumber(decoded.Codes());
    if (n.count >= 256) return -1;
    uint64_t value = 0;  // wraps, as the 64-bit form always did
    for (size_t i = 0; i < n.count; ++i) value = value * 10 + (n.digits[i] - '0');
    // Unsigned negation is defined for every value, so the wrapped result stays predictable.
    if (n.negative) value = 0 - value;
    return static_cast<int64_t>(value);
}

void* CharCodeIntToStr(int32_t format, int32_t value, void* destination, int32_t radix) {
    uint8_t* out = Bytes(destination);
    // Digits exist for radixes 2 to 36 only; any other would divide by zero
    // or never end, so it writes the empty text.
    if (radix < 2 || radix > 36) {
        WriteCharCode(0, format, out);
        return destination;
    }
    // Widened before the negation, since the magnitude of -2147483648 does not fit in 32 bits.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    // A negative value gets a minus sign in every radix: -255 in radix 16 gives "-ff", not a two's
    // complement pattern.
    if (value < 0) out += WriteCharCode('-', format, out);
    // The longest case is radix 2 with the magnitude 2147483648, which takes 32 digits. They are
    // produced lowest first and written out backwards: 26 in radix 16 stores 'a', then '1', and
    // comes out as "1a".
    char digits[40];
    int count = 0;
    do {
        const uint32_t d = static_cast<uint32_t>(magnitude % static_cast<uint32_t>(radix));
        digits[count++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    while (count > 0) out += WriteCharCode(static_cast<uint8_t>(digits[--count]), format, out);
    WriteCharCode(0, format, out);
    return destination;
}

// The format is asked for on every call, so a change of the current format applies from the next
// call on.
int32_t CharStrLen(const char* text) { return CharCodeStrLen(StringCodes::CurrentNarrowFormat(), text); }
void CharStrCpy(char* destination, const char* source) {
    CharCodeStrCpy(StringCodes::CurrentNarrowFormat(), destination, source);
}
void CharStrCpyS(char* destination, size_t capacity, const char* source) {
    CharCodeStrCpyS(StringCodes::CurrentNarrowFormat(), destination, capacity, source);
}
void CharStrCatS(char* destination, size_t capacity, const char* source) {
    CharCodeStrCatS(StringCodes::CurrentNarrowFormat(), destination, capacity, source);
}
int32_t CharStrCmp(const char* a, const char* b) { return CharCodeStrCmp(StringCodes::CurrentNarrowFormat(), a, b); }

using Platform::WCHAR;

void WideStrCpy(WCHAR* destination, const WCHAR* source) {
    CharCodeStrCpy(StringCodes::CurrentWideFormat(), destination, source);
}
// capacity is in bytes here too, so pass sizeof and not an element count: 64 bytes of 2-byte units
// hold 31 units and the terminator.
void WideStrCpyS(WCHAR* destination, size_t capacity, const WCHAR* source) {
    CharCodeStrCpyS(StringCodes::CurrentWideFormat(), destination, capacity, source);
}
void WideStrCat(WCHAR* destination, const WCHAR* source) {
    CharCodeStrCat(StringCodes::CurrentWideFormat(), destination, source);
}
void WideStrCatS(WCHAR* destination, size_t capacity, const WCHAR* source) {
    CharCodeStrCatS(StringCodes::CurrentWideFormat(), destination, capacity, source);
}
// The two sizes differ in kind: capacity counts bytes, n counts units.
void WideStrNCpyS(WCHAR* destination, size_t capacity, const WCHAR* source, size_t n) {
    CharCodeStrNCpyS(StringCodes::CurrentWideFormat(), destination, capacity, source, n);
}
int32_t WideStrCmp(const WCHAR* a, const WCHAR* b) { return CharCodeStrCmp(StringCodes::CurrentWideFormat(), a, b); }
int32_t WideStrICmp(const WCHAR* a, const WCHAR* b) { return CharCodeStrICmp(StringCodes::CurrentWideFormat(), a, b); }
WCHAR* WideStrChr(const WCHAR* text, WCHAR code) {
    return static_cast<WCHAR*>(CharCodeStrChr(StringCodes::CurrentWideFormat(), text, code));
}
WCHAR* WideStrStr(const WCHAR* text, const WCHAR* pattern) {
    return static_cast<WCHAR*>(CharCodeStrStr(StringCodes::CurrentWideFormat(), text, pattern));
}
WCHAR* WideStrUpr(WCHAR* text) { return static_cast<WCHAR*>(CharCodeStrUpr(StringCodes::CurrentWideFormat(), text)); }
WCHAR* WideIntToStr(int32_t value, WCHAR* destination, int32_t radix) {
    return static_cast<WCHAR*>(CharCodeIntToStr(StringCodes::CurrentWideFormat(), value, destination, radix));
}

}  // namespace VoDov
