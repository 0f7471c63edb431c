// The variable operation command (code 121), general path.
#include "game/interpreter/CommandVariable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/FastForms.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/TextEscapes.h"
#include "game/base/ErrorReport.h"
#include "game/base/Random.h"
#include "game/texts/MessageTable.h"

namespace {

// Pi cut short after ten decimals, so angles come out a hair larger in magnitude than exact.
// Truncation then shows it: straight down is about -900.00000003 tenths of a degree.
constexpr double kPi = 3.1415926535;
constexpr int32_t kDisplayLimit = 999999;

// The bounds are narrower than int32, so a clamped sum or product never wraps: 1500000000 +
// 1000000000 gives 2000000000. Callers must widen to 64 bits before they calculate.
int32_t Clamp64(int64_t v) {
    if (v > kEventValueLimit) return kEventValueLimit;
    if (v < -kEventValueLimit) return -kEventValueLimit;
    return static_cast<int32_t>(v);
}

// A 64-bit quotient or magnitude that left 32 bits (-2147483648 / -1,
// abs(-2147483648)) takes the general clamp; the others fit as they are.
int32_t Fit32(int64_t v) {
    // Values between 2000000000 and 2147483647 pass unchanged here, unlike in Clamp64. Only a
    // result past int32 drops to the limit.
    if (v > std::numeric_limits<int32_t>::max()) return kEventValueLimit;
    if (v < std::numeric_limits<int32_t>::min()) return -kEventValueLimit;
    return static_cast<int32_t>(v);
}

// A 64-bit quotient taken back to 32 bits, wrapping (-2147483648 / -1).
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Widening first keeps -2147483648 / -1 defined. Quotients truncate toward zero: -7 / 2 gives -3,
// and 7 / 0 gives 7.
int32_t Divide(int32_t a, int32_t b) { return Fit32(static_cast<int64_t>(a) / (b == 0 ? 1 : b)); }
// The sign follows a, so -7 and 3 give -1. A divisor of 0 becomes 1, which leaves 0.
int32_t Remainder(int32_t a, int32_t b) { return Fit32(static_cast<int64_t>(a) % (b == 0 ? 1 : b)); }

// Real numbers become integers through the general clamp (in double, so no
// value outside int32 is ever converted).
int32_t RealToInt(double v) {
    // NaN fails both limit comparisons and would reach the cast, which is undefined for it, so it
    // is caught first.
    if (std::isnan(v)) return 0;
    if (v >= kEventValueLimit) return kEventValueLimit;
    if (v <= -kEventValueLimit) return -kEventValueLimit;
    return static_cast<int32_t>(v);
}

// Direction of the vector (a, b) in tenths of a degree, 0 to 3599. Truncation comes before the
// full turn is added: a = 0, b = -1 gives -900, then 2700.
int32_t Angle(int32_t a, int32_t b) {
    double theta = std::atan2(static_cast<double>(b), static_cast<double>(a));
    return (3600 + static_cast<int32_t>(theta * 1800.0 / kPi)) % 3600;
}

// Takes tenths of a degree and gives thousandths, truncated. 900 gives 1000, but 300 gives 499,
// because the shortened pi leaves the sine just under one half.
int32_t Sine(double tenths) { return RealToInt(std::sin(tenths * kPi / 1800.0) * 1000.0); }
int32_t Cosine(double tenths) { return RealToInt(std::cos(tenths * kPi / 1800.0) * 1000.0); }

// The leading decimal integer of a text (0 when it has none), held to int32.
int32_t LeadingInteger(const std::string& text) {
    // strtoll skips leading blanks, stops at the first non-digit and saturates on overflow, so
    // "12abc" gives 12 and an overlong number still ends at an int32 bound.
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The looked-up text itself serves as the format, so it must keep exactly one %d. Text beyond the
// buffer is cut off.
std::string FormatId(const char* format, int32_t id) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, GetMessageText(format), id);
    return buffer;
}

// Only sum, difference and quotient stay real; the product is already clamped and the remainder is
// an integer. 7 / 2 is 3.5 here, where ApplyCalcOperator gives 3. Codes from 6 up, the random
// range among them, give 0.
double ApplyRealCalc(int32_t calc, int32_t a, int32_t b) {
    switch (calc) {
    case CalcAdd: return static_cast<double>(a) + b;
    case CalcSubtract: return static_cast<double>(a) - b;
    case CalcMultiply: return Clamp64(static_cast<int64_t>(a) * b);
    case CalcDivide: return static_cast<double>(a) / (b == 0 ? 1 : b);
    case CalcRemainder: return Remainder(a, b);
    case CalcAnd: return a & b;
    default: return 0;
    }
}

// False for assignment codes 12-15 (nothing stored).
bool ApplyRealAssign(int32_t assign, int32_t cur, double r, int32_t a, int32_t b, int32_t& result) {
    // The fraction of r takes part until the last conversion: cur -1 plus 3.5 is 2.5 and stores 2,
    // not the 2 - 0 of two separate roundings.
    switch (assign) {
    case AssignSet: result = RealToInt(r); return true;
    case AssignAdd: result = RealToInt(cur + r); return true;
    case AssignSubtract: result = RealToInt(cur - r); return true;
    case AssignMultiply: {
        double whole = std::trunc(r);
        // Exact wherever it is near the bounds (below 2^53); far beyond them
        // rounding cannot bring it back inside.
        double exact = static_cast<double>(cur) * whole;
        // The whole part only decides whether the result sits on a bound. Inside the bounds the
        // fraction counts: cur 10 times 3.5 gives 35, not 30.
        if (exact >= kEventValueLimit) result = kEventValueLimit;
        else if (exact <= -kEventValueLimit) result = -kEventValueLimit;
        else result = RealToInt(cur * r);
        return true;
    }
    // A fraction is a valid divisor: operands 1 and 2 give 0.5, so cur 10 becomes 20. The integer
    // path gets quotient 0, counts it as 1 and leaves 10.
    case AssignDivide: result = RealToInt(cur / (r == 0 ? 1.0 : r)); return true;
    case AssignRemainder: {
        // The divisor loses its fraction before the zero test, so 0.5 counts as 1 and the
        // remainder is 0.
        int64_t whole = static_cast<int64_t>(std::trunc(r));
        result = Fit32(static_cast<int64_t>(cur) % (whole == 0 ? 1 : whole));
        return true;
    }
    // The comparison uses the real value and the chosen side is truncated afterwards: cur 3
    // against 3.5 picks 3.5 and still stores 3.
    case AssignLowerBound: result = r > cur ? RealToInt(r) : cur; return true;
    case AssignUpperBound: result = r < cur ? RealToInt(r) : cur; return true;
    case AssignAbsolute: result = RealToInt(std::fabs(r)); return true;
    // The angle comes from the two operands; r, and with it the calculation code, has no
    // influence.
    case AssignAngle: result = Angle(a, b); return true;
    case AssignSine: result = RealToInt(std::sin(r * kPi / 1800.0) * 1000.0); return true;
    case AssignCosine: result = RealToInt(std::cos(r * kPi / 1800.0) * 1000.0); return true;
    default: return false;
    }
}

}  // namespace

// Sum, difference and product go through Clamp64, quotient and remainder through Fit32. So
// 2100000000 + 0 drops to 2000000000 while 2100000000 / 1 stays as it is.
int32_t ApplyCalcOperator(int32_t calc, int32_t a, int32_t b) {
    switch (calc) {
    case CalcAdd: return Clamp64(static_cast<int64_t>(a) + b);
    case CalcSubtract: return Clamp64(static_cast<int64_t>(a) - b);
    case CalcMultiply: return Clamp64(static_cast<int64_t>(a) * b);
    case CalcDivide: return Divide(a, b);
    case CalcRemainder: return Remainder(a, b);
    case CalcAnd: return a & b;
    case CalcRandomRange: {
        // The span reaches 2^32 for the widest operands: 64 bits, never 0.
        int64_t low = a < b ? a : b;
        int64_t span = (a < b ? static_cast<int64_t>(b) - a : static_cast<int64_t>(a) - b) + 1;
        // The operands may come in either order: 3 and 7, or 7 and 3, give low 3 and span 5, so
        // remainders 0 to 4 map to 3 to 7. Equal operands give span 1 and that one value, though
        // Random is still called.
        return static_cast<int32_t>(low + static_cast<int64_t>(Random(0, 0)) % span);
    }
    default: return 0;
    }
}

// On false, result is left untouched, so the caller must test the return value before using it.
// Set stores v without a further clamp.
bool ApplyAssignOperator(int32_t assign, int32_t cur, int32_t v, int32_t a, int32_t b, int32_t& result) {
    switch (assign) {
    case AssignSet: result = v; return true;
    case AssignAdd: result = Clamp64(static_cast<int64_t>(cur) + v); return true;
    case AssignSubtract: result = Clamp64(static_cast<int64_t>(cur) - v); return true;
    case AssignMultiply: result = Clamp64(static_cast<int64_t>(cur) * v); return true;
    case AssignDivide: result = Divide(cur, v); return true;
    case AssignRemainder: result = Remainder(cur, v); return true;
    // Keeps the place at v or above by taking the larger value; the next code takes the smaller.
    case AssignLowerBound: result = cur > v ? cur : v; return true;
    case AssignUpperBound: result = cur < v ? cur : v; return true;
    // The negation happens in 64 bits: -2147483648 becomes 2147483648, which no longer fits and
    // ends as 2000000000, while -2147483647 keeps its full magnitude.
    case AssignAbsolute: result = Fit32(v < 0 ? -static_cast<int64_t>(v) : v); return true;
    case AssignAngle: result = Angle(a, b); return true;
    case AssignSine: result = Sine(v); return true;
    case AssignCosine: result = Cosine(v); return true;
    default: return false;
    }
}

namespace {

// An operand read at a variable ID: a number place gives its value, a text
// place the text's leading integer.
int32_t ReadOperand(Game_Interpreter& in, int32_t id) {
    return IsNumericVariableId(id) ? in.ReadVariable(id) : LeadingInteger(in.ReadString(id));
}

// The target names a text: copy (or append) the right operand's text.
void CopyText(Game_Interpreter& in, int32_t target, int32_t options) {
    int32_t assign = (options >> 8) & 15, calc = (options >> 12) & 15;
    // Only the add code keeps the old text; every other assignment code starts from an empty one
    // and so replaces it.
    std::string text = assign == AssignAdd ? in.ReadString(target) : std::string();
    // With these flags the argument names a variable that holds the ID, otherwise the argument is
    // the ID itself.
    int32_t left = (options & 0x20) ? in.ReadVariable(in.Argument(2)) : in.Argument(2);
    int32_t right = (options & 0x40) ? in.ReadVariable(in.Argument(3)) : in.Argument(3);
    // A left operand of 0 means none is given. A numeric place there, or the flag for a literal
    // number, reports an error and leaves the target as it was.
    if ((left != 0 && IsNumericVariableId(left)) || (options & 0x4)) {
        ShowErrorMessage(GetMessageText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                         GetMessageText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"),
                         FormatCurrentEventLocation());
        return;
    }
    std::string source;
    // Without a right operand, or with another calculation code, the source stays empty.
    if (calc == CalcAdd && right != 0) {
        source = in.ReadString(right);
        // ReadString can answer with this marker; it is turned into empty text so that it is not
        // stored as content.
        if (source == "<<ERROR>>") source.clear();
    }
    text += ExpandTextEscapes(source, in.eventId, in.commonEventId, in.mapId);
    in.WriteString(target, text);
}

// The cached variant of a prepared common event: 32 bits, wrapping, no
// clamp. False when the command carries no record of kind 1 or 2, or a place
// it names no longer exists: the general path runs.
bool RunCachedOperation(const EventCommand& c) {
    const std::vector<int32_t>& j = c.precomputedInts;
    // The length test must stay first, since it guards the reads of j below. Kind 1 carries a
    // calculation on two operands, kind 2 a single operand.
    if (j.size() < kPreparedOperationInts + 7 || (j[0] != 1 && j[0] != 2)) return false;
    bool vanished = false;
    // The three lookups share one vanished flag, tested once afterwards, so nothing is written
    // unless the target and the operands were all found.
    int32_t* target = PreparedPlace(c, kPreparedOperationInts, 0, vanished);
    const int32_t a = PreparedValue(c, kPreparedOperationInts, 1, vanished);
    const int32_t b = j[0] == 2 ? 0 : PreparedValue(c, kPreparedOperationInts, 2, vanished);
    if (vanished || target == nullptr) return false;
    // Unsigned arithmetic gives defined wrapping where signed overflow would be undefined:
    // 2147483647 + 1 becomes -2147483648 here, but 2000000000 on the general path.
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    int32_t v = a;
    if (j[0] == 1) {
        switch (j[2]) {
        case CalcAdd: v = static_cast<int32_t>(ua + ub); break;
        case CalcSubtract: v = static_cast<int32_t>(ua - ub); break;
        case CalcMultiply: v = static_cast<int32_t>(ua * ub); break;
        // A zero divisor gives a for the quotient and 0 for the remainder, the same as dividing by
        // 1.
        case CalcDivide: v = b == 0 ? a : Wrap32(int64_t{a} / b); break;
        case CalcRemainder: v = b == 0 ? 0 : static_cast<int32_t>(int64_t{a} % b); break;
        case CalcAnd: v = a & b; break;
        case CalcRandomRange: v = ApplyCalcOperator(CalcRandomRange, a, b); break;
        default: v = 0; break;
        }
    }
    const int32_t t = *target;
    const uint32_t ut = static_cast<uint32_t>(t), uv = static_cast<uint32_t>(v);
    switch (j[1]) {
    case AssignSet: *target = v; break;
    case AssignAdd: *target = static_cast<int32_t>(ut + uv); break;
    case AssignSubtract: *target = static_cast<int32_t>(ut - uv); break;
    case AssignMultiply: *target = static_cast<int32_t>(ut * uv); break;
    // A zero divisor leaves the target alone. -2147483648 / -1 wraps back to -2147483648.
    case AssignDivide: if (v != 0) *target = Wrap32(int64_t{t} / v); break;
    case AssignRemainder: *target = v == 0 ? 0 : static_cast<int32_t>(int64_t{t} % v); break;
    case AssignLowerBound: *target = std::max(t, v); break;
    case AssignUpperBound: *target = std::min(t, v); break;
    // Negating as unsigned keeps -2147483648 defined; it stays -2147483648.
    case AssignAbsolute: *target = static_cast<int32_t>(v < 0 ? 0u - uv : uv); break;
    case AssignAngle: {
        // Truncated after the turn is added: just below a quarter gives 2699.
        double theta = std::atan2(static_cast<double>(b), static_cast<double>(a));
        *target = static_cast<int32_t>(theta * 1800.0 / kPi + 3600.0) % 3600;
        break;
    }
    case AssignSine: *target = Sine(v); break;
    case AssignCosine: *target = Cosine(v); break;
    // An unknown assignment code changes nothing but still counts as handled, so the general path
    // does not run afterwards.
    default: break;
    }
    return true;
}

}  // namespace

// Tries the prepared record first; otherwise each pass finds a target, reads cur and both
// operands, calculates, assigns and writes. Every path returns true, errors included. An error
// ends the whole command, and targets written by earlier passes keep their new values.
bool Game_Interpreter::CommandVariableOperation() {
    if (RunCachedOperation(CurrentCommand())) return true;
    const int32_t targetArg = Argument(1), options = Argument(4);
    const int32_t assign = (options >> 8) & 15, calc = (options >> 12) & 15;
    // This bare base ID marks a target that is put together from arguments 5 to 7 in each pass.
    const bool databaseTarget = targetArg == 1100000000;
    // The count is of extra passes: 3 writes four consecutive IDs. A negative number is held to 0,
    // leaving one pass.
    const int32_t count = (options & 0x10000) ? std::max(Argument(5), 0) : 0;

    // A 64-bit counter, since count may be the int32 maximum and stepping past it must not
    // overflow.
    for (int64_t pass = 0; pass <= count; ++pass) {
        int32_t t0;
        if (databaseTarget) {
            // Summed in 64 bits because the three values can be anything: 2, 3 and 4 give
            // 1102000304. An ID outside int32 ends the command without a write.
            int64_t id = 1100000000LL + static_cast<int64_t>(ReadVariable(Argument(5))) * 1000000 +
                         static_cast<int64_t>(ReadVariable(Argument(6))) * 100 + ReadVariable(Argument(7));
            if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max()) return true;
            t0 = static_cast<int32_t>(id);
        } else {
            // No ID lies past the int32 range: the range ends there.
            if (targetArg + pass > std::numeric_limits<int32_t>::max()) return true;
            t0 = static_cast<int32_t>(targetArg + pass);
        }
        // With 0x10 the place t0 holds the ID to write to. The passes step t0, so each one follows
        // its own pointer.
        int32_t target = (options & 0x10) ? ReadVariable(t0) : t0;
        if (!IsNumericVariableId(target)) {
            // In a range a text target is skipped and the next ID tried; only a lone target takes
            // the text copy.
            if (count > 0) continue;
            CopyText(*this, target, options);
            return true;
        }
        int32_t cur = ReadVariable(t0);
        // 0x4 and 0x8 mark the arguments as plain numbers. Operands are read anew in every pass,
        // so a place written by one pass can change what the next one calculates.
        int32_t a = (options & 0x4) ? Argument(2) : ReadOperand(*this, Argument(2));
        int32_t b = (options & 0x8) ? Argument(3) : ReadOperand(*this, Argument(3));
        if (options & 0x20) {
            // With 0x20 the value just read is itself a place to read from, and values below
            // 1000000 are refused as places.
            if (a < 1000000) {
                ShowErrorMessage(FormatId("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d", a),
                                 FormatCurrentEventLocation(), "");
                return true;
            }
            a = ReadOperand(*this, a);
        }
        if (options & 0x40) {
            if (b < 1000000) {
                ShowErrorMessage(FormatId("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d", b),
                                 FormatCurrentEventLocation(), "");
                return true;
            }
            b = ReadOperand(*this, b);
        }
        if (options & 0x10) {
            // Up to here cur holds the destination ID, not its content. It is checked and then
            // replaced by the value stored there.
            if (cur < 1000000) {
                ShowErrorMessage(FormatId("変数操作エラーD：999999以下の場所に格納しようとしました > %d", cur),
                                 FormatCurrentEventLocation(), "");
                return true;
            }
            cur = ReadVariable(cur);
        }

        int32_t value = 0;
        // 0x2 picks real arithmetic. Both variants also get a and b, since the angle works on the
        // operands rather than on the calculated value.
        bool store = (options & 0x2) ? ApplyRealAssign(assign, cur, ApplyRealCalc(calc, a, b), a, b, value)
                                     : ApplyAssignOperator(assign, cur, ApplyCalcOperator(calc, a, b), a, b, value);
        if (!store) continue;
        // The angle needs no display clamp, as it already lies in 0 to 3599.
        if ((options & 0x1) && assign != AssignAngle) value = std::clamp(value, -kDisplayLimit, kDisplayLimit);
        WriteVariable(target, value);
    }
    return true;
}

void RegisterVariableCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::VariableOperation),
                           &Game_Interpreter::CommandVariableOperation, CommandAfter::Next);
}
