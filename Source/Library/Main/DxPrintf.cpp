/*
 * Formats printf-style text in a chosen character format and stores it in a caller's buffer that
 * is always closed with a terminator once formatting begins. CharCodeFormatString decodes the
 * format text into an array of codes and walks it: plain codes go straight to an Output, while a
 * percent sign goes through ParseSpec into a Spec and then through FormatField to the routine for
 * its kind. One Arguments object is shared by all of them, so widths, precisions and values must
 * be read in the order the format text names them. Floating-point values are first built as a
 * NumberText, because their length must be known before padding is written. The other entry points
 * supply formats, a buffer size or an argument list and end in the same routine.
 */
#include "Source/Library/Main/DxPrintf.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxString.h"
#include "Source/Library/Main/DxStringCodes.h"

#include <cmath>
#include <cstring>

namespace VoDov {

namespace {

// The output buffer: every piece is written only while it and a terminator fit.
class Output {
public:
    // The terminator size is in bytes and must not exceed the capacity. The room checks subtract
    // used and terminator bytes from the capacity without a sign, so a larger terminator would
    // wrap to a huge amount of room.
    Output(void* buffer, size_t capacity, int32_t format, int32_t unit, size_t terminator)
        : buffer_(static_cast<uint8_t*>(buffer)),
          capacity_(capacity),
          format_(format),
          unit_(unit),
          terminator_(terminator),
          // Every one-byte format stores a code below 0x80 as that byte.
          asciiBytes_(unit == 1),
          utf16le_(format == 1200) {}

    // Returns false with nothing written when the code does not fit. The first two branches are
    // shortcuts for common codes; the rest, such as codes stored as surrogate pairs, go through
    // StoreCharCodeAt.
    bool Put(uint32_t code) {
        if (asciiBytes_ && code < 0x80) {
            if (capacity_ - used_ - terminator_ < 1) return false;
            buffer_[used_++] = static_cast<uint8_t>(code);
            return true;
        }
        // Below the surrogate range a code is exactly one UTF-16 unit, stored low byte first.
        if (utf16le_ && code < 0xD800) {
            if (capacity_ - used_ - terminator_ < 2) return false;
            buffer_[used_++] = static_cast<uint8_t>(code);
            buffer_[used_++] = static_cast<uint8_t>(code >> 8);
            return true;
        }
        const int32_t n = StoreCharCodeAt(code, format_, buffer_ + used_, capacity_ - used_ - terminator_);
        if (n <= 0) return false;
        used_ += static_cast<size_t>(n);
        return true;
    }

    // Writes the code count times; stops at the first that does not fit.
    void Fill(uint64_t count, uint32_t code) {
        for (uint64_t i = 0; i < count; ++i)
            if (!Put(code)) return;
    }

    // Treats each byte as a character code of its own, so it suits the ASCII digits, signs and
    // prefixes built here, not text in a multi-byte format.
    void PutText(const char* text, size_t length) {
        for (size_t i = 0; i < length; ++i)
            if (!Put(static_cast<uint8_t>(text[i]))) return;
    }

    // Copies raw code units of the output format.
    void PutUnits(const uint8_t* units, size_t count) {
        // The room is checked for each unit, so a long text is cut at the last unit that fits
        // instead of being dropped whole.
        for (size_t i = 0; i < count; ++i) {
            if (capacity_ - used_ - terminator_ < static_cast<size_t>(unit_)) return;
            for (int32_t b = 0; b < unit_; ++b) buffer_[used_ + b] = units[i * unit_ + b];
            used_ += unit_;
        }
    }

    // True while more than the terminator's room is left.
    bool HasRoom() const { return capacity_ - used_ > terminator_; }

    // Stores the terminator in the room every earlier write left free, and returns the length in
    // code units without it. For example, 10 bytes used with 2-byte units give 5.
    size_t Finish() {
        StoreCharCodeAt(0, format_, buffer_ + used_, capacity_ - used_);
        return used_ / unit_;
    }

    int32_t Format() const { return format_; }
    int32_t Unit() const { return unit_; }

private:
    uint8_t* buffer_;
    size_t capacity_;
    // Counted in bytes, not units; it never goes above capacity_ - terminator_ before Finish.
    size_t used_ = 0;
    int32_t format_;
    int32_t unit_;
    size_t terminator_;
    bool asciiBytes_;
    bool utf16le_;
};

// The list is wrapped so that it can be passed by reference on platforms where va_list is an array
// type. Each va_arg in a helper then advances the same list for the helpers that follow.
struct Arguments {
    va_list list;
};

// None and Long both read an int in FormatIntegerField; only LongLong reads 64 bits.
enum class Size { None, Short, Long, LongLong };

// One parsed conversion. Width and precision have their own flags because an explicit precision of
// 0 differs from none: a float then shows no decimals instead of six.
struct Spec {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    bool hasWidth = false;
    int32_t width = 0;
    bool hasPrecision = false;
    int32_t precision = 0;
    Size size = Size::None;
    uint32_t conversion = 0;
};

// The width a field fills up to, or 0 for none (a negative asterisk width
// neither fills nor left-justifies).
uint64_t FillCount(const Spec& spec, uint64_t length) {
    // Width 8 with length 5 gives 3. The comparison comes before the subtraction because the
    // unsigned difference would wrap for a text longer than its field.
    if (!spec.hasWidth || spec.width <= 0) return 0;
    const uint64_t width = static_cast<uint64_t>(spec.width);
    return width > length ? width - length : 0;
}

// The argument is read as an int because variadic calls promote smaller character types. The
// character counts as length 1 for padding, however many units it takes in the output.
void FormatCharField(Output& out, const Spec& spec, int32_t argumentFormat, Arguments& args) {
    uint32_t code = static_cast<uint32_t>(va_arg(args.list, int));
    const int32_t unit = CharFormatUnitSize(argumentFormat);
    // Promotion may have extended the sign: a signed char 0xE9 arrives as 0xFFFFFFE9 and is cut
    // back to 0xE9 before it is recoded.
    if (unit == 1) code &= 0xFF;
    else if (unit == 2) code &= 0xFFFF;
    if (argumentFormat != out.Format()) code = RecodeCharacter(code, argumentFormat, out.Format());
    const uint64_t fill = FillCount(spec, 1);
    if (spec.left) {
        out.Put(code);
        out.Fill(fill, ' ');
    } else {
        out.Fill(fill, spec.zero ? '0' : ' ');
        out.Put(code);
    }
}

// Takes the Spec by value because the p conversion sets its own precision. The value is split into
// sign and unsigned magnitude, and the parts are written as padding, sign, prefix, zeros and
// digits.
void FormatIntegerField(Output& out, Spec spec, Arguments& args) {
    const uint32_t c = spec.conversion;
    const bool isSigned = c == 'd' || c == 'i';
    const uint32_t radix = c == 'o' ? 8 : (c == 'x' || c == 'X' || c == 'p') ? 16 : 10;
    const bool upper = c == 'X' || c == 'p';
    uint64_t magnitude = 0;
    bool negative = false;
    if (c == 'p') {
        // Addresses are pointer-sized here; at least eight digits.
        magnitude = reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
        spec.hasPrecision = true;
        spec.precision = 8;
    } else {
        // Unsigned 64-bit values go straight into magnitude, since those above the signed range
        // would look negative in value.
        int64_t value;
        switch (spec.size) {
            case Size::LongLong:
                value = va_arg(args.list, long long);
                if (!isSigned) {
                    magnitude = static_cast<uint64_t>(value);
                    value = 0;
                }
                break;
            // A short arrives promoted to int and is cut back to 16 bits: 70000 becomes 4464, and
            // -1 read as unsigned becomes 65535.
            case Size::Short: {
                const int v = va_arg(args.list, int);
                value = isSigned ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
                break;
            }
            default: {
                const int v = va_arg(args.list, int);
                value = isSigned ? static_cast<int64_t>(v) : static_cast<uint32_t>(v);
                break;
            }
        }
        if (isSigned || spec.size != Size::LongLong) {
            negative = isSigned && value < 0;
            // Negating in unsigned arithmetic keeps the smallest 64-bit value valid; its
            // magnitude, 2 to the 63rd, has no signed counterpart.
            magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        }
    }

    const uint64_t minimumDigits = spec.hasPrecision ? static_cast<uint64_t>(spec.precision) : 1;
    // A precision or left alignment switches the zero flag off, so 42 with %08.5d is padded with
    // spaces to "   00042".
    const bool zeroFill = spec.zero && !spec.left && !spec.hasPrecision;

    static const char table[] = "0123456789abcdef0123456789ABCDEF";
    // The longest case is a 64-bit value in octal, which takes 22 digits.
    char digits[24];
    size_t count = 0;
    if (magnitude == 0) {
        // Zero normally has no digit here and gets its "0" from the minimum of one digit below.
        // With an explicit precision of 0 that minimum is gone, so the digit is added here.
        if (minimumDigits == 0) digits[count++] = '0';
    } else {
        char reversed[24];
        size_t n = 0;
        const char* digitTable = table + (upper ? 16 : 0);
        // Constant divisors let the compiler multiply instead of divide.
        switch (radix) {
            case 8:
                for (uint64_t v = magnitude; v != 0; v /= 8) reversed[n++] = digitTable[v % 8];
                break;
            case 16:
                for (uint64_t v = magnitude; v != 0; v /= 16) reversed[n++] = digitTable[v % 16];
                break;
            default:
                for (uint64_t v = magnitude; v != 0; v /= 10) reversed[n++] = digitTable[v % 10];
                break;
        }
        while (n > 0) digits[count++] = reversed[--n];
    }

    char sign = 0;
    if (negative) sign = '-';
    else if (isSigned && spec.plus) sign = '+';
    else if (isSigned && spec.space) sign = ' ';
    const char* prefix = "";
    size_t prefixLength = 0;
    if (spec.alternate && !isSigned) {
        if (radix == 8) {
            prefix = "0";
            prefixLength = 1;
        } else if (radix == 16) {
            prefix = upper ? "0X" : "0x";
            prefixLength = 2;
        }
    }
    const uint64_t zeros = minimumDigits > count ? minimumDigits - count : 0;
    // Everything but the padding must be counted here. For 42 with %+08d the sign and two digits
    // make 3, leaving a fill of 5 and the text "+0000042".
    const uint64_t fill = FillCount(spec, (sign ? 1 : 0) + prefixLength + zeros + count);

    // Space padding goes before the sign, zero padding after the sign and prefix; otherwise the
    // zeros would stand in front of the minus or the 0x.
    if (!spec.left && !zeroFill) out.Fill(fill, ' ');
    if (sign) out.Put(sign);
    out.PutText(prefix, prefixLength);
    if (zeroFill) out.Fill(fill, '0');
    out.Fill(zeros, '0');
    out.PutText(digits, count);
    if (spec.left) out.Fill(fill, ' ');
}

// Brings the text into the output format if needed, then copies its units. The text must be
// terminated even when a precision is given, because its length is measured before the precision
// cuts it.
void FormatStringField(Output& out, const Spec& spec, int32_t argumentFormat, const void* text) {
    const uint8_t* units = static_cast<const uint8_t*>(text);
    void* allocated = nullptr;
    alignas(4) uint8_t local[512];
    if (argumentFormat != out.Format()) {
        // Allows eight output units for each measured unit and for the terminator. With 2-byte
        // output, a text of 31 units needs (31 + 1) x 2 x 8 = 512 bytes and still fits the local
        // buffer; a longer one is allocated.
        const size_t bytes = (static_cast<size_t>(CharCodeStrLen(argumentFormat, text)) + 1) * out.Unit() * 8;
        uint8_t* converted = local;
        if (bytes > sizeof(local)) {
            allocated = AllocTagged(bytes, __FILE__, __LINE__);
            if (allocated == nullptr) return;  // the field is skipped
            converted = static_cast<uint8_t*>(allocated);
        }
        // Leaves a valid empty string in the buffer in case the conversion stores nothing, as the
        // length is measured from it next.
        StoreCharCodeAt(0, out.Format(), converted, bytes);
        ConvertString(text, -1, argumentFormat, converted, bytes, out.Format());
        units = converted;
    }
    uint64_t length = static_cast<uint64_t>(CharCodeStrLen(out.Format(), units));
    // The precision counts code units of the output format, after conversion, and can only shorten
    // the text.
    if (spec.hasPrecision && static_cast<uint64_t>(spec.precision) < length) length = spec.precision;
    const uint64_t fill = FillCount(spec, length);
    if (spec.left) {
        out.PutUnits(units, length);
        out.Fill(fill, ' ');
    } else {
        out.Fill(fill, spec.zero ? '0' : ' ');
        out.PutUnits(units, length);
    }
    if (allocated != nullptr) FreeTagged(allocated);
}

// ---- floating point -------------------------------------------------------

// Beyond this many generated digits every further digit is 0 and nothing
// rounds: each step doubles the granularity of the remaining fraction, and a
// double's fraction has at most 1074 bits below the binary point.
constexpr uint64_t GeneratedDigitLimit = 1100;

// A number text: head, a run of zeros, tail (the exponent).
struct NumberText {
    // Add makes no bounds check, so this must hold the longest fixed form: 309 integer digits of
    // the largest double, the point and 1100 generated decimals.
    char head[GeneratedDigitLimit + 400];
    size_t headLength = 0;
    // Kept as a count so that a precision in the millions needs no buffer; Output writes these
    // zeros one by one while there is room.
    uint64_t zeros = 0;
    char tail[16];
    size_t tailLength = 0;

    void Add(char c) { head[headLength++] = c; }
    void AddTail(char c) { tail[tailLength++] = c; }
    uint64_t Length() const { return headLength + zeros + tailLength; }
};

// Fraction digits of value by repeated multiplication; returns the value
// of the next digit position (the rounding decision).
// fmod(x, base) for x >= 0; exact, and x itself below the base.
double Remainder(double x, double base) { return x < base ? x : std::fmod(x, base); }

// Only the fraction of value is used; callers handle the integer part. With value 0.25, base 10
// and count 1, the digit is 2 and the result is 5.0, exactly half, so the text stays 0.2.
double GenerateDigits(double value, double base, uint64_t count, char* digits, uint64_t* generated) {
    static const char hex[] = "0123456789abcdef";
    double fraction = value - std::trunc(value);  // fmod(value, 1), exactly
    const uint64_t limit = count < GeneratedDigitLimit ? count : GeneratedDigitLimit;
    for (uint64_t k = 0; k < limit; ++k) {
        const double t = fraction * base;
        // The remainder keeps the digit below the base, and so inside the hex table.
        const double d = std::trunc(Remainder(t, base));
        digits[k] = hex[static_cast<int>(d)];
        fraction = t - d;
    }
    *generated = limit;
    // When digits were cut at the limit the result is 0, so the caller does not round the last
    // generated digit.
    return count > limit ? 0.0 : Remainder(fraction * base, base);
}

// magnitude = m x base^exponent with m in [1, base) (0 stays 0).
void Normalize(double magnitude, double base, double* m, int* exponent) {
    *m = magnitude;
    *exponent = 0;
    // Zero must leave here: multiplying it can never bring it up to 1, and the second loop would
    // not end.
    if (magnitude == 0) return;
    // The magnitude must be finite, since dividing an infinity leaves it infinite.
    // FormatFloatField sends infinities and NaNs elsewhere first.
    while (*m >= base) {
        *m /= base;
        ++*exponent;
    }
    while (*m < 1) {
        *m *= base;
        --*exponent;
    }
}

// Writes the letter, a sign and at least minimumDigits digits: exponent 5 with a minimum of 3
// gives e+005. Digits come out lowest first and are turned round through the small buffer.
void AddExponent(NumberText& text, char letter, int exponent, int minimumDigits) {
    text.AddTail(letter);
    text.AddTail(exponent < 0 ? '-' : '+');
    unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 || n < minimumDigits);
    while (n > 0) text.AddTail(reversed[--n]);
}

// Adds one unit to the last of count digits; true when the carry passes the first.
bool IncrementDigits(char* digits, uint64_t count, int base) {
    static const char hex[] = "0123456789abcdef";
    // Each digit at its highest value becomes 0 and passes the carry left: 199 becomes 200 and
    // returns false, 999 becomes 000 and returns true. With no digits the loop is skipped and the
    // carry passes at once, which is how rounding to zero decimals reaches the integer part.
    for (uint64_t i = count; i > 0; --i) {
        char& c = digits[i - 1];
        const int v = c <= '9' ? c - '0' : c - 'a' + 10;
        if (v + 1 < base) {
            c = hex[v + 1];
            return false;
        }
        c = '0';
    }
    return true;
}

// The leading digit and precision digits of magnitude, normalised into
// [1, normalBase), the digits in digitBase.
struct Digits {
    int leading;
    int exponent;
    char digits[GeneratedDigitLimit];
    // Less than the precision when that is above GeneratedDigitLimit; the caller makes up the
    // difference with zeros.
    uint64_t generated;
};

// Rounding happens once, when the value of the next digit position is above
// half (exactly half does not round up). It adds one unit of the last digit by
// carrying through the digits: a sum in binary would bring its own rounding
// error into the digits (21.247 to three decimals would show 21.248).
void MakeDigits(double magnitude, double normalBase, int digitBase, uint64_t precision, Digits& d) {
    double m;
    Normalize(magnitude, normalBase, &m, &d.exponent);
    d.leading = static_cast<int>(std::trunc(m));
    const double next = GenerateDigits(m, digitBase, precision, d.digits, &d.generated);
    // For 9.996 to two decimals the digits are 99 and the next value is about 6. The carry turns
    // them into 00 and the leading digit into 10, which becomes 1 with the exponent raised, giving
    // 1.00e+001.
    if (next > digitBase / 2 && IncrementDigits(d.digits, d.generated, digitBase)) {
        if (++d.leading >= normalBase) {
            d.leading = 1;
            ++d.exponent;
        }
    }
}

// One leading digit, the decimals and an exponent of at least three digits. The zeros stay 0
// unless the precision exceeds the digits MakeDigits generates.
void FormatExponentForm(NumberText& text, double magnitude, uint64_t precision, bool alternate, bool upper) {
    Digits d;
    MakeDigits(magnitude, 10, 10, precision, d);
    text.Add(static_cast<char>('0' + d.leading));
    if (precision >= 1 || alternate) text.Add('.');
    for (uint64_t i = 0; i < d.generated; ++i) text.Add(d.digits[i]);
    text.zeros = precision - d.generated;
    AddExponent(text, upper ? 'E' : 'e', d.exponent, 3);
}

void FormatFixedForm(NumberText& text, double magnitude, uint64_t precision, bool alternate) {
    // Integer digits by repeated fmod and division by 10, with room for a carry.
    char integer[400];
    size_t count = 0;
    if (magnitude < 1) {
        integer[count++] = '0';
    } else {
        // One shorter than integer, so that a carry out of the top digit still has a free place to
        // shift into.
        char reversed[sizeof(integer) - 1];
        size_t n = 0;
        for (double v = magnitude; v >= 1 && n < sizeof(reversed); v /= 10) {
            reversed[n++] = static_cast<char>('0' + static_cast<int>(std::trunc(std::fmod(v, 10))));
        }
        while (n > 0) integer[count++] = reversed[--n];
    }
    char digits[GeneratedDigitLimit];
    uint64_t generated;
    const double next = GenerateDigits(magnitude, 10, precision, digits, &generated);
    // The order of the conditions matters, because each increment changes its digits. The integer
    // part is touched only when the carry leaves the decimals, and a new leading 1 is added only
    // when it leaves the integer too: 999.96 to one decimal becomes 1000.0.
    if (next > 5 && IncrementDigits(digits, generated, 10) && IncrementDigits(integer, count, 10)) {
        for (size_t i = count; i > 0; --i) integer[i] = integer[i - 1];
        integer[0] = '1';
        ++count;
    }
    for (size_t i = 0; i < count; ++i) text.Add(integer[i]);
    if (precision >= 1 || alternate) text.Add('.');
    for (uint64_t i = 0; i < generated; ++i) text.Add(digits[i]);
    text.zeros = precision - generated;
}

// Precision counts significant digits here, not decimals. The digits are generated and rounded
// first because the rounded exponent decides between the fixed and the exponent form.
void FormatGeneralForm(NumberText& text, double magnitude, uint64_t precision, bool alternate, bool upper) {
    if (precision == 0) precision = 1;
    Digits d;
    MakeDigits(magnitude, 10, 10, precision - 1, d);
    uint64_t lastNonZero = 0;
    for (uint64_t i = 0; i < d.generated; ++i)
        if (d.digits[i] != '0') lastNonZero = i + 1;
    const int64_t x = d.exponent;
    // With the default precision of 6, 100000 has exponent 5 and stays fixed, while 1000000 has
    // exponent 6 and becomes 1e+006.
    if (x >= -4 && x < static_cast<int64_t>(precision)) {
        // Without the alternate flag trailing zeros are dropped. For 1234.5 the digits after the
        // leading 1 are 23450, the last nonzero one is the fourth and the exponent is 3, so 4 - 3
        // = 1 decimal is shown. A negative result, as for 100000, means none.
        const int64_t decimals =
            alternate ? static_cast<int64_t>(precision) - x - 1 : static_cast<int64_t>(lastNonZero) - x;
        FormatFixedForm(text, magnitude, decimals > 0 ? static_cast<uint64_t>(decimals) : 0, alternate);
        return;
    }
    text.Add(static_cast<char>('0' + d.leading));
    const uint64_t shown = alternate ? d.generated : lastNonZero;
    if (alternate || shown > 0) text.Add('.');
    for (uint64_t i = 0; i < shown; ++i) text.Add(d.digits[i]);
    if (alternate) text.zeros = precision - 1 - d.generated;
    AddExponent(text, upper ? 'E' : 'e', d.exponent, 3);
}

// Normalising to base 2 makes the leading digit 1, or 0 for zero, while the digits after it are
// base 16 and the exponent is a power of two: 10 is 1.25 x 2^3, so its text is 0x1.400000p+3.
void FormatHexForm(NumberText& text, double magnitude, uint64_t precision, bool alternate, bool upper) {
    Digits d;
    MakeDigits(magnitude, 2, 16, precision, d);
    text.Add('0');
    text.Add('x');
    text.Add(static_cast<char>('0' + d.leading));
    if (precision >= 1 || alternate) text.Add('.');
    for (uint64_t i = 0; i < d.generated; ++i) {
        const char c = d.digits[i];
        text.Add(upper && c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    text.zeros = precision - d.generated;
    AddExponent(text, upper ? 'P' : 'p', d.exponent, 1);
}

void FormatSpecialFloat(NumberText& text, bool isNan, uint64_t precision, bool alternate, uint32_t conversion) {
    // Each row is the full text cut to that many decimals with its last character raised by one,
    // as if the text were a number being rounded: 1.#INF cut to three decimals ends in O, the
    // letter after N.
    static const char* const nanRows[] = {"1", "1.", "1.$", "1.#R", "1.#QO", "1.#QNB", "1.#QNAN"};
    static const char* const infRows[] = {"1", "1.", "1.$", "1.#J", "1.#IO", "1.#INF"};
    const uint32_t lower = conversion | 0x20;
    uint64_t p = precision;
    // For g the precision includes the leading 1, so one less is left for the decimals.
    if (lower == 'g') p = p == 0 ? 0 : p - 1;
    const char* row;
    if (p == 0) row = alternate ? "1." : "1";
    else if (isNan) row = nanRows[(p < 5 ? p : 5) + 1];
    else row = infRows[(p < 4 ? p : 4) + 1];
    if (lower == 'a') {
        text.Add('0');
        text.Add('0');
    }
    for (const char* r = row; *r; ++r) text.Add(*r);
    const bool upper = conversion != lower;
    const size_t rowLength = std::strlen(row);
    // Zeros bring the text to the length of a number with p decimals: at p = 6, 1.#INF has 6
    // characters and gets 6 + 2 - 6 = 2 zeros, giving 1.#INF00.
    if (lower != 'g' && p > 0) text.zeros = p + 2 - rowLength;
    if (lower == 'e') {
        for (const char* r = upper ? "E+000" : "e+000"; *r; ++r) text.AddTail(*r);
    } else if (lower == 'a') {
        for (const char* r = upper ? "P+0" : "p+0"; *r; ++r) text.AddTail(*r);
    }
}

void FormatFloatField(Output& out, const Spec& spec, Arguments& args) {
    const double value = va_arg(args.list, double);
    const uint32_t conversion = spec.conversion;
    const uint32_t lower = conversion | 0x20;
    const bool upper = conversion != lower;
    const uint64_t precision = spec.hasPrecision ? static_cast<uint64_t>(spec.precision) : 6;

    NumberText text;
    bool negative;
    if (std::isnan(value) || std::isinf(value)) {
        // NaN is never treated as negative, whatever its sign bit.
        negative = std::isinf(value) && value < 0;
        FormatSpecialFloat(text, std::isnan(value), precision, spec.alternate, conversion);
    } else {
        negative = value < 0;
        const double magnitude = std::fabs(value);
        switch (lower) {
            case 'e': FormatExponentForm(text, magnitude, precision, spec.alternate, upper); break;
            case 'f': FormatFixedForm(text, magnitude, precision, spec.alternate); break;
            case 'g': FormatGeneralForm(text, magnitude, precision, spec.alternate, upper); break;
            default: FormatHexForm(text, magnitude, precision, spec.alternate, upper); break;
        }
    }

    char sign = 0;
    if (negative) sign = '-';
    else if (spec.plus) sign = '+';
    else if (spec.space) sign = ' ';
    const bool zeroFill = spec.zero && !spec.left;
    // For -3.14159 with %08.2f the text 3.14 and the sign take 5 places, so three zeros follow the
    // sign: -0003.14. Unlike for integers, a precision does not switch zero padding off.
    const uint64_t fill = FillCount(spec, (sign ? 1 : 0) + text.Length());
    if (!spec.left && !zeroFill) out.Fill(fill, ' ');
    if (sign) out.Put(sign);
    if (zeroFill) out.Fill(fill, '0');
    out.PutText(text.head, text.headLength);
    out.Fill(text.zeros, '0');
    out.PutText(text.tail, text.tailLength);
    if (spec.left) out.Fill(fill, ' ');
}

// ---- main loop ------------------------------------------------------------

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

// Up to 1024 digits as an int (wrapping like the 32-bit value it is).
int32_t ReadNumber(const uint32_t* codes, size_t& at) {
    // Accumulated without a sign so that too many digits wrap instead of overflowing a signed int.
    // A width that wraps to a negative value pads nothing, and a negative precision counts as
    // none.
    uint32_t value = 0;
    for (int n = 0; n < 1024 && IsDigit(codes[at]); ++n, ++at) value = value * 10 + (codes[at] - '0');
    return static_cast<int32_t>(value);
}

// Parses the conversion after a percent sign at codes[at]. Returns false
// when it is malformed; at then names the code where plain text resumes.
bool ParseSpec(const uint32_t* codes, size_t& at, Spec& spec, Arguments& args) {
    // Flags may come in any order and may repeat. A leading 0 is taken here as a flag, so 08 means
    // zero padding with width 8.
    for (;; ++at) {
        const uint32_t c = codes[at];
        if (c == '-') spec.left = true;
        else if (c == '+') spec.plus = true;
        else if (c == ' ') spec.space = true;
        else if (c == '#') spec.alternate = true;
        else if (c == '0') spec.zero = true;
        else break;
    }
    if (codes[at] == '*') {
        spec.hasWidth = true;
        spec.width = va_arg(args.list, int);
        ++at;
    } else if (IsDigit(codes[at])) {
        spec.hasWidth = true;
        spec.width = ReadNumber(codes, at);
    }
    if (codes[at] == '.') {
        ++at;
        spec.hasPrecision = true;
        if (codes[at] == '*') {
            spec.precision = va_arg(args.list, int);
            ++at;
        } else {
            // A point with no digits after it reads as 0, so %.f shows no decimals.
            spec.precision = ReadNumber(codes, at);
        }
        // A negative precision counts as none.
        if (spec.precision < 0) spec.hasPrecision = false;
    }
    switch (codes[at]) {
        case 'h': spec.size = Size::Short; ++at; break;
        case 'l':
            // Each look ahead happens only after the code before it matched, so the scan never
            // reads past the terminating 0.
            if (codes[at + 1] == 'l') {
                spec.size = Size::LongLong;
                at += 2;
            } else {
                spec.size = Size::Long;
                ++at;
            }
            break;
        // Skipped without effect: neither the size nor the text format of the argument changes.
        case 'w': ++at; break;
        case 'I':
            if (codes[at + 1] == '6' && codes[at + 2] == '4') {
                spec.size = Size::LongLong;
                at += 3;
            } else if (codes[at + 1] == '3' && codes[at + 2] == '2') {
                spec.size = Size::Long;
                at += 3;
            } else {
                spec.size = Size::Long;
                ++at;
            }
            break;
        default: break;
    }
    // On an unknown conversion at stays on that code, which is then printed as plain text, so %y
    // gives y. Arguments already read for an asterisk stay consumed.
    switch (codes[at]) {
        case 'c': case 'C': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
        case 'n': case 'p': case 's': case 'S': case 'Z':
            spec.conversion = codes[at++];
            return true;
        default:
            return false;
    }
}

void FormatField(Output& out, const Spec& spec, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                 Arguments& args) {
    const uint32_t c = spec.conversion;
    // c and s take the format of the call's own kind, C and S the other one.
    const bool narrowArgument = (c == 'c' || c == 's') == (wideFlag == 0);
    // With wideFlag 0, s takes narrow text and S wide text; with any other value it is the
    // reverse.
    const int32_t argumentFormat = narrowArgument ? narrowFormat : wideFormat;
    switch (c) {
        case 'c': case 'C':
            FormatCharField(out, spec, argumentFormat, args);
            break;
        case 's': case 'S': {
            const void* text = va_arg(args.list, const void*);
            // A null text writes nothing, not even padding, but its argument has been read, so
            // later conversions stay in step.
            if (text != nullptr) FormatStringField(out, spec, argumentFormat, text);
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': case 'a': case 'A':
            FormatFloatField(out, spec, args);
            break;
        // These write nothing and read no argument, so a caller must not pass one for them.
        case 'n': case 'Z':
            break;
        default:
            FormatIntegerField(out, spec, args);
            break;
    }
}

}  // namespace

// Returns the units written without the terminator, -1 when the format text cannot be decoded, or
// 0 with the buffer untouched when not even a terminator fits. A result that is too long is cut,
// and the return value is the cut length, not the length needed.
int32_t CharCodeFormatString(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                             void* buffer, size_t bufferUnits, const void* formatText, va_list arguments) {
    StringCodes::DecodedText decoded;
    if (!decoded.Decode(formatText, outputFormat)) return -1;
    const uint32_t* codes = decoded.Codes();

    const int32_t unit = CharFormatUnitSize(outputFormat);
    if (unit <= 0) return 0;
    // Limits the unit count so that the product with a unit size of up to 8 bytes cannot overflow
    // size_t.
    const size_t maxUnits = SIZE_MAX / 8;
    const size_t capacity = (bufferUnits < maxUnits ? bufferUnits : maxUnits) * static_cast<size_t>(unit);
    // With no destination the call only gives the terminator's size, which Output then keeps free.
    const int32_t terminator = StoreCharCodeAt(0, outputFormat, nullptr, capacity);
    if (terminator <= 0) return 0;

    Output out(buffer, capacity, outputFormat, unit, static_cast<size_t>(terminator));
    Arguments args;
    // Works on a copy, so the caller's own list is not advanced.
    va_copy(args.list, arguments);
    for (size_t at = 0; codes[at] != 0 && out.HasRoom();) {
        const uint32_t c = codes[at];
        if (c != '%') {
            if (!out.Put(c)) break;
            ++at;
            continue;
        }
        if (codes[at + 1] == '%') {
            if (!out.Put('%')) break;
            at += 2;
            continue;
        }
        // After a percent sign at the very end this lands on the terminating 0; ParseSpec rejects
        // it and the loop ends.
        ++at;
        Spec spec;
        if (!ParseSpec(codes, at, spec, args)) continue;  // the rest is plain text
        FormatField(out, spec, wideFlag, narrowFormat, wideFormat, args);
    }
    va_end(args.list);
    return static_cast<int32_t>(out.Finish());
}

int32_t CharCodeSNPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, size_t bufferUnits, const void* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n = CharCodeFormatString(outputFormat, wideFlag, narrowFormat, wideFormat, buffer, bufferUnits,
                                           formatText, arguments);
    va_end(arguments);
    return n;
}

// The unit count is only a very high limit, so the caller must provide a buffer large enough for
// the whole result.
int32_t CharCodeVSPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                         void* buffer, const void* formatText, va_list arguments) {
    return CharCodeFormatString(outputFormat, wideFlag, narrowFormat, wideFormat, buffer, 0x7FFFFFFF, formatText,
                                arguments);
}

int32_t CharCodeSPrintf(int32_t outputFormat, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                        void* buffer, const void* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n =
        CharCodeVSPrintf(outputFormat, wideFlag, narrowFormat, wideFormat, buffer, formatText, arguments);
    va_end(arguments);
    return n;
}

// Both the format text and the result use the current narrow format, so s means narrow text and S
// wide text.
int32_t FormatCharText(char* buffer, size_t bufferUnits, const char* formatText, ...) {
    const int32_t narrow = StringCodes::CurrentNarrowFormat();
    const int32_t wide = StringCodes::CurrentWideFormat();
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n = CharCodeFormatString(narrow, 0, narrow, wide, buffer, bufferUnits, formatText, arguments);
    va_end(arguments);
    return n;
}

// Both the format text and the result use the current wide format, so s means wide text and S
// narrow text.
int32_t FormatWideTextV(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText,
                        va_list arguments) {
    const int32_t narrow = StringCodes::CurrentNarrowFormat();
    const int32_t wide = StringCodes::CurrentWideFormat();
    return CharCodeFormatString(wide, 1, narrow, wide, buffer, bufferUnits, formatText, arguments);
}

int32_t FormatWideText(Platform::WCHAR* buffer, size_t bufferUnits, const Platform::WCHAR* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n = FormatWideTextV(buffer, bufferUnits, formatText, arguments);
    va_end(arguments);
    return n;
}

// The same high limit as in CharCodeVSPrintf applies, so the buffer must be large enough for the
// whole result.
int32_t FormatWideTextUnbounded(Platform::WCHAR* buffer, const Platform::WCHAR* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n = FormatWideTextV(buffer, 0x7FFFFFFF, formatText, arguments);
    va_end(arguments);
    return n;
}

// Returns bytes, not units, and writes no terminator, only leaving room for one. Ten 2-byte codes
// with a capacity of 16 and a 2-byte terminator store 7 codes and return 14.
size_t FillCharCode(uint64_t count, uint32_t code, void* buffer, size_t capacity, int32_t format) {
    const int32_t terminator = StoreCharCodeAt(0, format, nullptr, capacity);
    if (terminator <= 0) return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t used = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const int32_t n = StoreCharCodeAt(code, format, out + used, capacity - used - terminator);
        if (n <= 0) break;
        used += static_cast<size_t>(n);
    }
    return used;
}

}  // namespace VoDov
