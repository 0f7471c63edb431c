/*
 * Reads values out of a text under a scanf-style format, both given in the same character format.
 * The entry points decode the two texts into zero-terminated 32-bit codes, and one Scanner then
 * walks the format while moving a single position forward through the input. Each conversion
 * stores through the next pointer of the argument list, or returns false to end the scan. The
 * result is the number of conversions counted until then, so an early stop still reports the
 * earlier ones. Text results are encoded again, and their widths count units of the destination
 * format rather than input characters.
 */
#include "Source/Library/Main/DxScanf.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxStringCodes.h"

#include <cstring>
#include <utility>

namespace VoDov {

namespace {

// On some platforms va_list is an array type, which changes when passed as a parameter. Inside a
// struct it can be held by reference, so all conversions advance the same list.
struct Arguments {
    va_list list;
};

// The length prefix. Integers are stored in 16 bits for Short, 64 for LongLong and 32 otherwise;
// reals are stored as double for Long and as float otherwise. The c and s conversions ignore it.
enum class Size { None, Short, Long, LongLong };

// Digits beyond this many stay in the input for whatever the format asks next.
constexpr int MaxDigits = 255;
// One entry is kept for the closing zero, so a set holds at most 1023 codes and further ones are
// dropped.
constexpr size_t ScanSetEntries = 1024;

bool IsSpace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// Returns -1 for a code that is no digit in the radix: 'f' gives 15 in radix 16 but -1 in radix
// 10, which is how a number finds its end.
int DigitValue(uint32_t c, int radix) {
    int v;
    if (c >= '0' && c <= '9') v = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'z') v = static_cast<int>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z') v = static_cast<int>(c - 'A' + 10);
    else return -1;
    return v < radix ? v : -1;
}

// Good for one Run, since the position and the count are not reset. The position steps only over
// codes found to be nonzero, so it cannot pass the input's closing zero.
class Scanner {
public:
    Scanner(const uint32_t* input, int32_t format, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
            Arguments& args)
        : in_(input), format_(format), wideFlag_(wideFlag), narrow_(narrowFormat), wide_(wideFormat), args_(args) {}

    int32_t Run(const uint32_t* f) {
        size_t at = 0;
        while (f[at] != 0) {
            const uint32_t c = f[at];
            if (IsSpace(c)) {
                while (IsSpace(f[at])) ++at;
                SkipSpace();
                // Ends the scan before a following %c could count at the input's end. For the
                // input "5", "%d %c" returns 1 while "%d%c" returns 2.
                if (in_[pos_] == 0) break;
                continue;
            }
            if (c == '%' && f[at + 1] == '%') {
                // Read as one literal percent sign.
                if (in_[pos_] != 0) ++pos_;
                at += 2;
                continue;
            }
            if (c != '%') {
                // Literal text: a mismatch consumes the input code and passes
                // over the rest of this run.
                for (; f[at] != 0 && f[at] != '%' && !IsSpace(f[at]); ++at) {
                    // With the format "abc%d" and the input "aX5", 'X' is consumed against 'b',
                    // the format's "bc" is passed over, and %d then reads 5.
                    const uint32_t got = in_[pos_];
                    if (got != 0) ++pos_;
                    if (got != f[at]) {
                        while (f[at] != 0 && f[at] != '%' && !IsSpace(f[at])) ++at;
                        break;
                    }
                }
                continue;
            }
            ++at;
            if (!Conversion(f, at)) break;
        }
        return assigned_;
    }

private:
    void SkipSpace() {
        while (IsSpace(in_[pos_])) ++pos_;
    }

    void Assigned(bool suppressed) {
        if (!suppressed) ++assigned_;
    }

    // One specification after the percent sign; false ends the scan.
    bool Conversion(const uint32_t* f, size_t& at) {
        // A suppressed conversion consumes input as usual but takes no pointer from the argument
        // list and is not counted.
        bool suppressed = false;
        if (f[at] == '*') {
            suppressed = true;
            ++at;
        }
        uint64_t width = 0;
        bool hasWidth = false;
        if (f[at] >= '0' && f[at] <= '9') {
            hasWidth = true;
            for (; f[at] >= '0' && f[at] <= '9'; ++at) {
                // Stops growing once the width reaches 32 bits, so the 64-bit value cannot
                // overflow however many digits are written.
                if (width < 0xFFFFFFFFu) width = width * 10 + (f[at] - '0');
            }
            if (width == 0) return false;
        }
        Size size = Size::None;
        switch (f[at]) {
            case 'h': case 'H': size = Size::Short; ++at; break;
            case 'l': case 'L': size = Size::Long; ++at; break;
            case 'I':
                // "I64" is a prefix, while an 'I' without "64" stays in place and becomes the
                // conversion letter below. The tests run left to right, so they do not read past
                // the format's closing zero.
                if (f[at + 1] == '6' && f[at + 2] == '4') {
                    size = Size::LongLong;
                    at += 3;
                }
                break;
            default: break;
        }
        const uint32_t conversion = f[at];
        if (conversion == 0) return false;
        ++at;
        const uint64_t limit = hasWidth ? width : UINT64_MAX;
        switch (conversion) {
            // Signed and unsigned share one path: a minus is accepted for both, and the stored
            // bits are the same.
            case 'd': case 'D': case 'u': case 'U': return Integer(10, false, size, limit, suppressed);
            case 'o': case 'O': return Integer(8, false, size, limit, suppressed);
            case 'x': case 'X': return Integer(16, false, size, limit, suppressed);
            case 'i': case 'I': return Integer(10, true, size, limit, suppressed);
            case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': return Real(size, limit, suppressed);
            // Without a width, one unit of the destination format is taken, not a whole string.
            case 'c': case 'C': return Characters(conversion == 'c', hasWidth ? width : 1, suppressed);
            case 's': case 'S': return String(conversion == 's', limit, suppressed);
            case '[':
                if (size != Size::None) return false;
                return ScanSet(f, at, limit, suppressed);
            default: return false;
        }
    }

    // Skips white space, then reads an optional minus and digits, all counted against the width.
    // False means that nothing was stored and the scan ends, though a sign may already have been
    // consumed.
    bool Integer(int radix, bool detect, Size size, uint64_t limit, bool suppressed) {
        SkipSpace();
        if (in_[pos_] == 0) return false;
        uint64_t used = 0;
        bool negative = false;
        if (in_[pos_] == '-') {
            // A width of 1 would leave no room for a digit after the sign.
            if (limit <= 1) return false;
            negative = true;
            ++pos_;
            ++used;
        }
        if (detect) {
            if (in_[pos_] == '0' && used < limit) {
                ++pos_;
                ++used;
                if (in_[pos_] == 'x' && used < limit) {
                    ++pos_;
                    ++used;
                    radix = 16;
                } else {
                    radix = 8;
                }
            }
        }
        uint64_t value = 0;
        int digits = 0;
        for (; digits < MaxDigits && used < limit; ++digits, ++used, ++pos_) {
            const int d = DigitValue(in_[pos_], radix);
            if (d < 0) break;
            // Unsigned arithmetic wraps on overflow instead of being undefined; the store below
            // then keeps the low bits of the chosen size.
            value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(d);
        }
        if (digits == 0) return false;
        if (negative) value = 0 - value;
        // The caller's pointer must match the prefix, since its type decides how many bytes are
        // written. No prefix and 'l' both mean a 32-bit target.
        if (!suppressed) {
            switch (size) {
                case Size::LongLong: *va_arg(args_.list, int64_t*) = static_cast<int64_t>(value); break;
                case Size::Short: *va_arg(args_.list, int16_t*) = static_cast<int16_t>(value); break;
                default: *va_arg(args_.list, int32_t*) = static_cast<int32_t>(value); break;
            }
        }
        Assigned(suppressed);
        return true;
    }

    // Up to 255 decimal digits as a double; returns the digit count.
    int Digits(uint64_t& used, uint64_t limit, double* value, double* fractionScale) {
        int n = 0;
        for (; n < MaxDigits && used < limit && in_[pos_] >= '0' && in_[pos_] <= '9'; ++n, ++used, ++pos_) {
            const double d = in_[pos_] - '0';
            // With a scale, each digit is added at its own decimal place: "25" adds 2 x 0.1 and
            // then 5 x 0.01. Without one, the digits build a whole number.
            if (fractionScale != nullptr) {
                *fractionScale /= 10;
                *value += d * *fractionScale;
            } else {
                *value = *value * 10 + d;
            }
        }
        return n;
    }

    // Sign, digits, point and exponent all draw on the same width. "-1.5e2" gives integer 1,
    // fraction 0.5 and power 100, and so -150.
    bool Real(Size size, uint64_t limit, bool suppressed) {
        SkipSpace();
        if (in_[pos_] == 0) return false;
        uint64_t used = 0;
        bool negative = false;
        if (in_[pos_] == '-' && used < limit) {
            negative = true;
            ++pos_;
            ++used;
        }
        double integer = 0, fraction = 0, scale = 1;
        const int integerDigits = Digits(used, limit, &integer, nullptr);
        int fractionDigits = 0;
        if (in_[pos_] == '.' && used < limit) {
            ++pos_;
            ++used;
            fractionDigits = Digits(used, limit, &fraction, &scale);
        }
        // Digits on one side of the point are enough: "5." and ".5" pass, a lone "." does not.
        if (integerDigits == 0 && fractionDigits == 0) return false;
        int64_t exponent = 0;
        if ((in_[pos_] == 'e' || in_[pos_] == 'E') && used < limit) {
            ++pos_;
            ++used;
            bool negativeExponent = false;
            if ((in_[pos_] == '-' || in_[pos_] == '+') && used < limit) {
                negativeExponent = in_[pos_] == '-';
                ++pos_;
                ++used;
            }
            for (int n = 0; n < MaxDigits && used < limit && in_[pos_] >= '0' && in_[pos_] <= '9';
                 ++n, ++used, ++pos_) {
                // Past a few hundred the power is infinite or zero anyway.
                if (exponent < 100000) exponent = exponent * 10 + (in_[pos_] - '0');
            }
            if (negativeExponent) exponent = -exponent;
        }
        // The power of ten is built by itself, one multiplication or division
        // at a time, and applied once. It stops changing once it is infinite
        // or zero; a zero mantissa stays zero rather than 0 x infinity.
        double power = 1;
        for (int64_t i = 0; i < exponent && power <= 1.7976931348623157e308; ++i) power *= 10;
        for (int64_t i = 0; i > exponent && power != 0; --i) power /= 10;
        double value = integer + fraction;
        if (value != 0) value *= power;
        if (negative) value = -value;
        if (!suppressed) {
            // Only the 'l' prefix writes a double, so a plain %f must be given a float pointer.
            if (size == Size::Long) *va_arg(args_.list, double*) = value;
            else *va_arg(args_.list, float*) = static_cast<float>(value);
        }
        Assigned(suppressed);
        return true;
    }

    // With wideFlag_ 0, c and s go to narrow_ and C and S to wide_; with wideFlag_ 1 the two are
    // swapped.
    int32_t DestinationFormat(bool ownKind) const {
        // c and s take the format of the call's own kind, C and S the other one.
        return ownKind == (wideFlag_ == 0) ? narrow_ : wide_;
    }

    // Writes one code converted to the destination format when it fits in the
    // units left; returns the units written (0 when it does not fit).
    uint64_t Store(uint8_t*& out, uint32_t code, int32_t destination, uint64_t unitsLeft) {
        if (destination != format_) code = RecodeCharacter(code, format_, destination);
        const int32_t unit = CharFormatUnitSize(destination);
        // Measured before writing, so that a character needing several units is stored whole or
        // not at all. A code of 4 bytes in a format of 2-byte units counts as 2.
        const int32_t bytes = WriteCharCode(code, destination, nullptr);
        if (unit <= 0 || bytes <= 0) return 0;
        const uint64_t units = static_cast<uint64_t>(bytes / unit);
        if (units > unitsLeft) return 0;
        // The output is null for a suppressed conversion. The units still count, so it consumes
        // the same input as one that stores.
        if (out != nullptr) out += WriteCharCode(code, destination, out);
        return units;
    }

    // The terminator is not part of the width: a string read with width 10 needs room for 11
    // units. Characters does not call this, so its output has no terminator.
    void Terminate(uint8_t* out, int32_t destination) {
        if (out != nullptr) WriteCharCode(0, destination, out);
    }

    // Characters and scan sets skip no white space and need no input: at the
    // input's end they take nothing and still count.
    bool Characters(bool ownKind, uint64_t width, bool suppressed) {
        const int32_t destination = DestinationFormat(ownKind);
        uint8_t* out = suppressed ? nullptr : va_arg(args_.list, uint8_t*);
        for (uint64_t units = 0; units < width && in_[pos_] != 0; ++pos_) {
            // A character that does not fit in the remaining units ends the loop before the
            // position moves, so the next conversion sees it again.
            const uint64_t n = Store(out, in_[pos_], destination, width - units);
            if (n == 0) break;
            units += n;
        }
        Assigned(suppressed);
        return true;
    }

    // Unlike Characters, this fails when only white space is left, before taking a pointer.
    // Without a width the whole word is stored, so the caller's buffer must be large enough for
    // it.
    bool String(bool ownKind, uint64_t width, bool suppressed) {
        SkipSpace();
        if (in_[pos_] == 0) return false;
        const int32_t destination = DestinationFormat(ownKind);
        uint8_t* out = suppressed ? nullptr : va_arg(args_.list, uint8_t*);
        for (uint64_t units = 0; units < width && in_[pos_] != 0 && !IsSpace(in_[pos_]); ++pos_) {
            const uint64_t n = Store(out, in_[pos_], destination, width - units);
            if (n == 0) break;
            units += n;
        }
        Terminate(out, destination);
        Assigned(suppressed);
        return true;
    }

    // Enters with the format position just after '[' and leaves it just after ']'. The first ']'
    // closes the set even when nothing precedes it: an empty set matches nothing, a negated empty
    // one matches every character.
    bool ScanSet(const uint32_t* f, size_t& at, uint64_t width, bool suppressed) {
        bool negated = false;
        if (f[at] == '^') {
            negated = true;
            ++at;
        }
        uint32_t set[ScanSetEntries];
        size_t count = 0;
        auto add = [&](uint32_t code) {
            if (count < ScanSetEntries - 1) set[count++] = code;
        };
        for (; f[at] != ']'; ++at) {
            if (f[at] == 0) return false;
            // A dash is a plain member when it comes first or last in the set. In "a-d", 'a' has
            // already been added, so the range adds it again, which does not affect matching.
            if (f[at] == '-' && count > 0 && f[at - 1] != '[' && f[at + 1] != ']' && f[at + 1] != 0) {
                // A range between the previous and the next member, taken as byte values.
                uint32_t first = f[at - 1] & 0xFF, last = f[at + 1] & 0xFF;
                // A reversed range such as "d-a" means the same as "a-d".
                if (first > last) std::swap(first, last);
                for (uint32_t code = first; code <= last; ++code) add(code);
                ++at;
                continue;
            }
            add(f[at]);
        }
        ++at;
        set[count] = 0;

        // Taken only once the set is known to be closed, so a malformed set uses up no argument.
        uint8_t* out = suppressed ? nullptr : va_arg(args_.list, uint8_t*);
        for (uint64_t units = 0; units < width && in_[pos_] != 0; ++pos_) {
            bool member = false;
            for (size_t i = 0; i < count && !member; ++i) member = set[i] == in_[pos_];
            // Stops at a non-member of a plain set or at a member of a negated one.
            if (member == negated) break;
            // Set text keeps the input's own format; the wide flag has no say here, unlike for c
            // and s.
            const uint64_t n = Store(out, in_[pos_], format_, width - units);
            if (n == 0) break;
            units += n;
        }
        Terminate(out, format_);
        Assigned(suppressed);
        return true;
    }

    // Borrowed, zero-terminated codes; their owner must outlive the scanner.
    const uint32_t* in_;
    size_t pos_ = 0;
    int32_t format_;
    int32_t wideFlag_;
    int32_t narrow_;
    int32_t wide_;
    Arguments& args_;
    int32_t assigned_ = 0;
};

}  // namespace

int32_t CharCodeVSScanf(int32_t format, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                        const void* inputText, const void* formatText, va_list arguments) {
    StringCodes::DecodedText input, pattern;
    // Text that cannot be decoded gives 0, the same result as when nothing was assigned.
    if (!input.Decode(inputText, format) || !pattern.Decode(formatText, format)) return 0;
    Arguments args;
    // The scan advances its own copy, which needs its own va_end; the caller still ends the
    // original list.
    va_copy(args.list, arguments);
    Scanner scanner(input.Codes(), format, wideFlag, narrowFormat, wideFormat, args);
    const int32_t assigned = scanner.Run(pattern.Codes());
    va_end(args.list);
    return assigned;
}

// The pointers after the format must follow its unsuppressed conversions in order and type, as
// nothing here can check them.
int32_t CharCodeSScanf(int32_t format, int32_t wideFlag, int32_t narrowFormat, int32_t wideFormat,
                       const void* inputText, const void* formatText, ...) {
    va_list arguments;
    va_start(arguments, formatText);
    const int32_t n =
        CharCodeVSScanf(format, wideFlag, narrowFormat, wideFormat, inputText, formatText, arguments);
    va_end(arguments);
    return n;
}

}  // namespace VoDov
