/*
 * Rewrites the command lists of common events into prepared forms and runs those forms.
 * PrepareCommonEventCache takes each well-formed list through four sweeps, for comments, continue
 * targets, loop ends and the remaining commands, and later sweeps build on the codes and records
 * the earlier ones leave. The result is kept in the command itself: a new code in args[0], and
 * jump lines or places in precomputedInts. RunFastForm picks the handler by that code and gives 0
 * when the command is done, or the plain code when the record cannot serve. Recorded jumps are
 * line numbers, so they hold only while the list keeps its length and order.
 */
#include "game/interpreter/FastForms.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/CommandBranch.h"
#include "game/interpreter/CommandFlow.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/texts/MessageTable.h"

// A prepared command names its places (the values it reads and writes) not
// by address but by what they are, looked up in the live store each run, so
// that database inserts, grown self areas, reloads, loads and copied lists
// never leave it pointing at freed storage. The places follow the command's
// fixed ints as [common-event index, then kind and value per place]: kind 0
// the command's own argument cell (value = argument index), kind 1 a variable
// ID resolved for that common event.

namespace {

using List = std::vector<EventCommand>;

constexpr int32_t kPlaceArgument = 0;
constexpr int32_t kPlaceVariable = 1;
// Layout: 0 is 1, 1 the number of conditions, 2-5 their comparisons, 6-9 the lines of their case
// markers, 10 the line taken when no condition holds; 11 stays 0. The places begin after these.
constexpr size_t kBranchInts = 12;
// Layout: 0 is 2 when the second operand is a literal 0 that is added or subtracted, else 1; 1 is
// the assignment, 2 the calculation, and the rest stay 0.
constexpr size_t kOperationInts = 8;
// Layout: 1, the item kind less 1000, the operator, the direction, and whether the entry existed
// at preparation.
constexpr size_t kDatabaseInts = 5;
// Most entries a type may grow to (the database's own limit for inserts).
constexpr int32_t kMaxDatabaseEntries = 10000;

// A command without arguments gives 0, which no sweep handles, so code that matched a nonzero code
// may write args[0] without a size check.
int32_t Code(const EventCommand& c) { return c.args.empty() ? 0 : c.args[0]; }
int32_t Arg(const EventCommand& c, size_t i) { return i < c.args.size() ? c.args[i] : 0; }

bool StartsWith(const std::vector<std::string>& strings, std::string_view prefix) {
    return !strings.empty() && std::string_view(strings[0]).substr(0, prefix.size()) == prefix;
}

// Prepared codes count beside the plain ones, so a list that has been through the pass before can
// go through it again.
bool IsLoopStartCode(int32_t code) { return code == 170 || code == 179 || code == 179000; }
bool IsLoopEndCode(int32_t code) { return code == 498 || code == 498000 || code == 498001; }
bool IsCaseMarkerCode(int32_t code) { return code == 401 || code == 420 || code == 420000; }

// Line of the first command after line with the same indent; -1 when none.
int32_t NextSameIndent(const List& list, size_t line) {
    for (size_t i = line + 1; i < list.size(); ++i)
        if (list[i].indent == list[line].indent) return static_cast<int32_t>(i);
    return -1;
}

// Lists whose block structure is broken are left as they are: loops must
// balance, and every case marker needs a later command of its indent.
bool WellFormed(const List& list) {
    // An end that comes before its start fails at once, and a loop left open fails in the final
    // test. The loop sweeps rely on this to pair each start with an end.
    int32_t depth = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        int32_t code = Code(list[i]);
        if (IsLoopStartCode(code)) ++depth;
        if (IsLoopEndCode(code) && --depth < 0) return false;
        if (IsCaseMarkerCode(code) && NextSameIndent(list, i) < 0) return false;
    }
    return depth == 0;
}

// Places.
struct Place {
    int32_t kind;
    int32_t value;
};

// Place i ends up at index fixed + 1 + 2 x i, which is where PreparedPlace and PreparedValue look
// for it.
void AppendPlaces(EventCommand& command, int32_t commonIndex, const std::vector<Place>& places) {
    command.precomputedInts.push_back(commonIndex);
    for (const Place& p : places) {
        command.precomputedInts.push_back(p.kind);
        command.precomputedInts.push_back(p.value);
    }
}

// A place for an operand: its argument cell when it is a literal, else the
// variable it names (which must exist now).
bool OperandPlace(const EventCommand& command, size_t arg, int32_t commonIndex, bool literal, Place& out) {
    // A literal is recorded by its argument index, not its value, so running reads the cell as it
    // is then.
    if (literal) {
        out = {kPlaceArgument, static_cast<int32_t>(arg)};
        return true;
    }
    int32_t id = Arg(command, arg);
    out = {kPlaceVariable, id};
    return GameVariables && GameVariables->ResolveAddress(id, commonIndex) != nullptr;
}

// ---- the pass ------------------------------------------------------------

bool CommentLike(const EventCommand& c, bool testPlay) {
    // In test play only codes 103 and 103000 are skipped. Otherwise 107 and 106 are skipped too,
    // except a 106 whose text starts with "MessageBox:", which still has work to do.
    int32_t code = Code(c);
    if (code == 103 || code == 103000) return true;
    if (testPlay) return false;
    return code == 107 || (code == 106 && !StartsWith(c.strings, "MessageBox:"));
}

void SweepComments(List& list, bool testPlay) {
    for (size_t q = 0; q < list.size();) {
        if (!CommentLike(list[q], testPlay)) {
            ++q;
            continue;
        }
        size_t e = q;
        while (e + 1 < list.size() && CommentLike(list[e + 1], testPlay)) ++e;
        if (e > q) {
            list[q].args[0] = 103000;
            list[q].precomputedInts = {static_cast<int32_t>(e)};
        }
        q = e + 1;
    }
}

void SweepContinueTargets(List& list) {
    // Lines of the loops open at this point, innermost last. The -1 at the bottom means no loop,
    // and a 176 found there stays plain.
    std::vector<int32_t> stack{-1};
    for (size_t line = 0; line < list.size(); ++line) {
        EventCommand& c = list[line];
        int32_t code = Code(c);
        if (IsLoopStartCode(code)) {
            stack.push_back(static_cast<int32_t>(line));
        } else if (IsLoopEndCode(code)) {
            if (stack.size() > 1) stack.pop_back();
        } else if ((code == 176 || code == 176000) && stack.back() != -1) {
            // A 176000 is prepared again, so that one found in the data and
            // one made by an earlier run end alike.
            c.args[0] = 176000;
            // The loop's start line; the 0 holds the place of its end line, which this forward
            // walk has not reached and SweepLoopEnds fills in.
            c.precomputedInts = {stack.back(), 0};
        }
    }
}

void SweepLoopEnds(List& list) {
    std::vector<int32_t> stack{-1};
    auto pop = [&stack] {
        int32_t e = stack.back();
        if (stack.size() > 1) stack.pop_back();
        return e;
    };
    for (size_t n = list.size(); n-- > 0;) {
        EventCommand& c = list[n];
        const int32_t line = static_cast<int32_t>(n);
        switch (Code(c)) {
        case 176000:
            // A 176000 from the data that lies outside a loop, or lacks its two ints, goes back to
            // the plain code, since it has no end line to jump to.
            if (stack.back() == -1 || c.precomputedInts.size() < 2) {
                c.args[0] = 176;
                c.precomputedInts.clear();
            } else {
                c.precomputedInts[1] = stack.back();
            }
            break;
        case 170:
            if (int32_t e = pop(); e != -1) {
                list[static_cast<size_t>(e)].args[0] = 498000;
                list[static_cast<size_t>(e)].precomputedInts = {line};
            }
            break;
        case 171:
            if (stack.back() != -1) {
                c.args[0] = 171000;
                c.precomputedInts = {stack.back()};
            }
            break;
        case 179:
        case 179000:
            // A first argument of literal 0 lets the loop be skipped whole: the record is its end
            // line. It must be read before the pop below, while that end is still on top.
            if (Arg(c, 1) == 0) {
                c.args[0] = 179000;
                c.precomputedInts = {stack.back()};
            }
            if (int32_t e = pop(); e != -1) {
                // 498001 counts loopCounters down and can leave the loop, while the 498000 given
                // to a 170 loop goes back each time.
                list[static_cast<size_t>(e)].args[0] = 498001;
                list[static_cast<size_t>(e)].precomputedInts = {line};
            }
            break;
        case 498:
        case 498000:
        case 498001: stack.push_back(line); break;
        default: break;
        }
    }
}

// Case markers of the branch at line, up to its end; the end's line or -1.
int32_t BranchEnd(const List& list, size_t line, std::vector<size_t>* markers) {
    // Deeper indents are passed over, so the markers and the 499 of nested branches are not taken
    // for this one's.
    for (size_t i = line + 1; i < list.size(); ++i) {
        if (list[i].indent != list[line].indent) continue;
        int32_t code = Code(list[i]);
        if (code == 499) return static_cast<int32_t>(i);
        if (IsCaseMarkerCode(code) && markers != nullptr) markers->push_back(i);
    }
    return -1;
}

// A branch of up to four conditions gets a record of its jumps and places;
// one of a single condition with comparison 0-6 also the fast code. Others
// keep the general path, and their markers are prepared as plain markers.
void PrepareBranch(List& list, size_t line, int32_t commonIndex) {
    EventCommand& c = list[line];
    // Back to the plain form first, so that each early return below leaves an ordinary 111 without
    // a record.
    c.args[0] = 111;
    c.precomputedInts.clear();
    std::vector<size_t> markers;
    const int32_t end = BranchEnd(list, line, &markers);
    // Markers of an earlier preparation are prepared again below.
    for (size_t m : markers) {
        list[m].precomputedInts.clear();
        if (Code(list[m]) == 420000) list[m].args[0] = 420;
    }
    const size_t n = static_cast<size_t>(Arg(c, 1) & 15);
    // At most five markers: one for each of four conditions and one more.
    if (n > 4 || end < 0 || markers.size() > 5) return;
    // Each condition jumps to the case marker at its own position; a branch
    // lacking one would send a holding condition nowhere.
    for (size_t k = 0; k < n; ++k)
        if (k >= markers.size() || Code(list[markers[k]]) != 401) return;
    std::vector<Place> places(2 * n);
    std::vector<int32_t> ints(kBranchInts, 0);
    for (size_t k = 0; k < n; ++k) {
        // Each condition takes three arguments: left value, right value and flags. For k = 1 these
        // are arguments 5, 6 and 7, and its places are numbers 2 and 3.
        const size_t at = 2 + 3 * k;
        const int32_t flags = Arg(c, at + 2);
        if (Arg(c, at) >= 1100000000 || !OperandPlace(c, at, commonIndex, false, places[2 * k])) return;
        // The right side is a literal when flag 0x10 is set, even for a number that would
        // otherwise name a variable, or when it is below 1000000.
        const bool literal = (flags & 0x10) != 0 || Arg(c, at + 1) < 1000000;
        if (!OperandPlace(c, at + 1, commonIndex, literal, places[2 * k + 1])) return;
        ints[2 + k] = flags & 15;
    }
    ints[0] = 1;
    ints[1] = static_cast<int32_t>(n);
    for (size_t k = 0; k < markers.size() && k < 4; ++k)
        if (Code(list[markers[k]]) == 401) ints[6 + k] = static_cast<int32_t>(markers[k]);
    // Without a holding condition the branch goes to its end, or to the first 420 marker when
    // there is one.
    ints[10] = end;
    for (size_t m : markers)
        if (Code(list[m]) == 420) {
            ints[10] = static_cast<int32_t>(m);
            break;
        }
    // This nonempty record keeps SweepCommands, which reaches the markers later, from preparing
    // them as plain markers and turning the 420 into 420000.
    for (size_t m : markers) list[m].precomputedInts = {2, end};
    // Copied here because ints is moved from on the next line.
    const int32_t comparison = ints[2];
    c.precomputedInts = std::move(ints);
    AppendPlaces(c, commonIndex, places);
    // For example, comparison 3 gives 111003. A branch of several conditions keeps code 111 beside
    // its record.
    if (n == 1 && comparison <= 6) c.args[0] = 111000 + comparison;
}

void PrepareOperation(EventCommand& c, int32_t commonIndex) {
    c.args[0] = 121;
    c.precomputedInts.clear();
    const int32_t target = Arg(c, 1), a = Arg(c, 2), b = Arg(c, 3), flags = Arg(c, 4);
    if (target == 1100000000 || (flags & 0x100FF) != 0) return;
    if (!IsNumericVariableId(a) || !IsNumericVariableId(b) || a >= 1000000000 || b >= 1000000000) return;
    Place places[3];
    if (!OperandPlace(c, 1, commonIndex, false, places[0]) || !OperandPlace(c, 2, commonIndex, a < 1000000, places[1]) ||
        !OperandPlace(c, 3, commonIndex, b < 1000000, places[2])) {
        // A place does not exist now. The command stays 121, but with eight zeros in its record
        // where the returns above leave it empty.
        c.precomputedInts.assign(kOperationInts, 0);
        return;
    }
    // Flags 0x1200 hold assignment 2 and calculation 1, which gives code 210021: the target is
    // lowered by a - b.
    const int32_t assign = (flags >> 8) & 15, calc = (flags >> 12) & 15;
    std::vector<int32_t> ints(kOperationInts, 0);
    ints[0] = (calc == 0 || calc == 1) && b == 0 ? 2 : 1;
    ints[1] = assign;
    ints[2] = calc;
    c.precomputedInts = std::move(ints);
    AppendPlaces(c, commonIndex, {places[0], places[1], places[2]});
    if (assign <= 3 && calc <= 2) {
        c.args[0] = 210000 + 10 * assign + calc;
    } else if (assign == 4 && a < 1000000 && b < 1000000) {
        // The divisor as the form computes it, in 32 bits.
        uint32_t sum = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
        // Division gets a fast code only when both operands are literals, since only then is the
        // divisor known now. With a = 3 and b = -3 the sum is 0 and the command stays 121.
        if ((calc == 0 && sum != 0) || (calc == 1 && a != b)) c.args[0] = 210040 + calc;
    }
}

// A jump whose label name holds no escape finds its label now; the record
// replays the scan's effect on the loop stacks.
void PrepareLabelJump(List& list, size_t line) {
    EventCommand& c = list[line];
    c.precomputedInts.clear();
    const std::string name = c.strings.empty() ? std::string() : c.strings[0];
    // A name with an escape is settled only when the command runs, so no target can be recorded.
    // An unknown label likewise leaves the record empty.
    if (name.find('\\') != std::string::npos) return;
    LabelJump jump;
    if (!FindLabelJump(list, line, name, nullptr, jump)) return;
    // A leading 1, the target line, the number of stack-operation pairs, then the pairs
    // themselves.
    c.precomputedInts = {1, jump.line, static_cast<int32_t>(jump.stackOps.size() / 2)};
    c.precomputedInts.insert(c.precomputedInts.end(), jump.stackOps.begin(), jump.stackOps.end());
}

Database* DatabaseOf(int32_t selector) {
    switch (selector) {
    case 0: return &VariableDatabase;
    case 1: return &SystemDatabase;
    case 2: return &UserDatabase;
    default: return nullptr;
    }
}

// Works in two parts. Names are first replaced by numbers in the arguments, which stays done even
// if the command is refused afterwards; then the checks decide whether it gets a record and a
// 2501xx code. A name that is not found returns before the record is touched.
void PrepareDatabase(EventCommand& c, int32_t commonIndex) {
    if (c.args.size() < 5) return;
    const int32_t d = (Arg(c, 4) >> 8) & 15;
    if (d > 2) return;
    const DatabaseNames& names = DatabaseNameIndex[d];
    int32_t& flags = c.args[4];
    // Names become numbers for good.
    if ((flags & 0x10000) && c.strings.size() >= 2) {
        auto found = names.types.find(c.strings[1]);
        if (found == names.types.end()) return;
        c.args[1] = found->second;
        // The name flag stays set while another number is -3; the checks below then refuse the
        // command for its negative data or item.
        if (Arg(c, 2) != -3 && Arg(c, 3) != -3) flags &= ~0x10000;
    }
    const int32_t type = Arg(c, 1);
    if (type >= 0 && type <= 999999 && c.strings.size() >= 2) {
        if ((flags & 0x20000) && d != 0 && static_cast<size_t>(type) < names.data.size()) {
            if (c.strings.size() < 3) return;
            const auto& map = names.data[static_cast<size_t>(type)];
            auto found = map.find(c.strings[2]);
            if (found == map.end()) return;
            c.args[2] = found->second;
            if (Arg(c, 3) != -3) flags &= ~0x20000;
        }
        if ((flags & 0x40000) && static_cast<size_t>(type) < names.items.size()) {
            if (c.strings.size() < 4) return;
            const auto& map = names.items[static_cast<size_t>(type)];
            auto found = map.find(c.strings[3]);
            if (found == map.end()) return;
            c.args[3] = found->second;
            if (Arg(c, 2) != -3) flags &= ~0x40000;
        }
    }
    const Database& db = *DatabaseOf(d);
    c.precomputedInts.clear();
    const int32_t data = Arg(c, 2), item = Arg(c, 3), value = Arg(c, 5);
    if (c.args.size() < 6 || !IsNumericVariableId(value) || value >= 1000000000) return;
    if (type < 0 || type > 999999 || item < 0 || item > 999999 || data < 0) return;
    if ((flags & 15) != 0 || (flags & 0x20000) != 0) return;
    if (static_cast<size_t>(type) >= db.types.size()) return;
    const DatabaseType& t = db.types[static_cast<size_t>(type)];
    if (static_cast<size_t>(item) >= t.itemKinds.size()) return;
    const int32_t kind = t.itemKinds[static_cast<size_t>(item)];
    if (kind < 1000 || kind > 1999) return;
    Place dataPlace{}, valuePlace{};
    // From 1000000 up the entry number or the value is a variable ID and is looked up on each run;
    // below that it is a literal cell.
    if (!OperandPlace(c, 2, commonIndex, data < 1000000, dataPlace) ||
        !OperandPlace(c, 5, commonIndex, value < 1000000, valuePlace))
        return;
    const int32_t direction = (flags >> 12) & 15;
    const bool below = static_cast<size_t>(data) < t.entries.size();
    c.precomputedInts = {1, kind - 1000, (flags >> 4) & 15, direction, below && d != 0 ? 1 : 0};
    AppendPlaces(c, commonIndex, {dataPlace, valuePlace});
    // Direction 0 writes to the database and direction 1 reads from it, giving 250100 and 250101.
    c.args[0] = 250100 + direction;
}

// Sweep 4; false when a value watch stops the pass.
bool SweepCommands(List& list, int32_t commonIndex, bool testPlay) {
    // A branch prepares its own markers ahead of the walk, so when the walk reaches them an empty
    // record means that no branch has claimed them.
    for (size_t line = 0; line < list.size(); ++line) {
        EventCommand& c = list[line];
        switch (Code(c)) {
        case 106:
            // Found in any list, this makes PrepareCommonEventCache put the whole table back.
            if (testPlay && StartsWith(c.strings, "ValWatch:")) return false;
            if (!testPlay && !c.strings.empty() && !StartsWith(c.strings, "MessageBox:")) c.args[0] = 103;
            break;
        case 111: case 111000: case 111001: case 111002: case 111003: case 111004: case 111005: case 111006:
            PrepareBranch(list, line, commonIndex);
            break;
        case 121:
        // The fast codes are listed too, so that an operation prepared earlier is reset to 121 and
        // judged again.
        case 210000: case 210001: case 210002: case 210003: case 210010: case 210011: case 210012: case 210013:
        case 210020: case 210021: case 210022: case 210023: case 210030: case 210031: case 210032: case 210033:
        case 210040: case 210041: case 210042: case 210043:
            PrepareOperation(c, commonIndex);
            break;
        case 213: PrepareLabelJump(list, line); break;
        case 250: PrepareDatabase(c, commonIndex); break;
        case 401:
        case 420:
            if (c.precomputedInts.empty()) {
                // WellFormed has made sure that a later command of this indent exists, so the line
                // is not -1.
                c.precomputedInts = {1, NextSameIndent(list, line)};
                if (Code(c) == 420) c.args[0] = 420000;
            }
            break;
        default: break;
        }
    }
    return true;
}

// ---- running -------------------------------------------------------------

void PopLoopStacks(Game_Interpreter& in) {
    // The two stacks run in parallel and are popped together; an empty one is left alone.
    if (!in.loopIndents.empty()) in.loopIndents.pop_back();
    if (!in.loopCounters.empty()) in.loopCounters.pop_back();
}

int32_t& BranchStateOf(Game_Interpreter& in, const EventCommand& c) {
    // The cast keeps the index within 0-255 even for a negative indent.
    return in.branchState[static_cast<uint8_t>(c.indent)];
}

int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// The database forms' operators: 32 bits, wrapping; a divisor of 0 leaves
// the target, a remainder by 0 gives 1.
bool ApplyPreparedOperator(int32_t op, int32_t& target, int32_t v) {
    // Worked out in 64 bits, so that -2147483648 / -1 gives 2147483648 and wraps back to
    // -2147483648 instead of overflowing in the division.
    int64_t t = target;
    switch (op) {
    case 0: t = v; break;
    case 1: t += v; break;
    case 2: t -= v; break;
    case 3: t *= v; break;
    case 4: if (v != 0) t /= v; break;
    case 5: t = v == 0 ? 1 : t % v; break;
    case 6: t = t > v ? t : v; break;
    case 7: t = t < v ? t : v; break;
    default: return false;
    }
    target = Wrap(t);
    return true;
}

// Operands are unsigned so that sums and products wrap. If a place is gone it gives 121 before
// writing, so the target is unchanged when the plain form takes over.
int32_t RunArithmetic(const EventCommand& c) {
    bool vanished = false;
    int32_t* target = PreparedPlace(c, kOperationInts, 0, vanished);
    uint32_t a = static_cast<uint32_t>(PreparedValue(c, kOperationInts, 1, vanished));
    uint32_t b = static_cast<uint32_t>(PreparedValue(c, kOperationInts, 2, vanished));
    if (vanished || target == nullptr) return 121;
    uint32_t t = static_cast<uint32_t>(*target);
    const int32_t code = Code(c);
    // Undoes the code made by PrepareOperation: 210021 gives calculation 1 and assignment 2.
    const int32_t calc = code % 10, assign = (code - 210000) / 10;
    if (calc > 2 || (assign == 4 && calc > 1)) return 121;
    if (assign == 4) {
        // The sum or difference wraps in 32 bits and is then taken as signed. A divisor of 0
        // leaves the target as it is.
        int64_t divisor = static_cast<int32_t>(calc == 0 ? a + b : a - b);
        if (divisor != 0) *target = Wrap(int64_t{static_cast<int32_t>(t)} / divisor);
        return 0;
    }
    uint32_t x = calc == 0 ? a + b : calc == 1 ? a - b : a * b;
    switch (assign) {
    case 0: t = x; break;
    case 1: t += x; break;
    case 2: t -= x; break;
    case 3: t *= x; break;
    default: break;
    }
    *target = static_cast<int32_t>(t);
    return 0;
}

int32_t RunDatabase(const EventCommand& c) {
    const std::vector<int32_t>& j = c.precomputedInts;
    Database* db = DatabaseOf((Arg(c, 4) >> 8) & 15);
    // Five fixed ints, the common-event index and two places of two ints each: ten in all.
    if (j.size() < kDatabaseInts + 5 || db == nullptr) return 250;
    bool vanished = false;
    const int32_t data = PreparedValue(c, kDatabaseInts, 0, vanished);
    // The same place is taken twice: as an address, null for a literal, and as a value, which
    // works for both.
    int32_t* place = PreparedPlace(c, kDatabaseInts, 1, vanished);
    const int32_t value = PreparedValue(c, kDatabaseInts, 1, vanished);
    if (vanished) return 250;
    // Preparation refuses negative literals, so a negative number here comes from a variable or a
    // changed argument.
    if (data < 0) {
        const char* format = GetMessageText("DB操作：データ番号がマイナスです！ => データ %d");
        char line[256];
        std::snprintf(line, sizeof line, format, data);
        ShowErrorMessage(line, FormatCurrentEventLocation(), "");
        return 0;
    }
    const int32_t type = Arg(c, 1), item = Arg(c, 3);
    if (j[3] == 0) {
        // Writes grow the type to the entry (also where preparation found it
        // present: an entry may have been removed since).
        if (db->GetDataCount(type) <= data) {
            // A write to entry 10000 or above is dropped without a message.
            if (data >= kMaxDatabaseEntries) return 0;
            db->EnsureDatabaseType(type, data + 1);
        }
        // The cell is looked up only after growing, as that may move the storage; value is already
        // a copy.
        if (int32_t* cell = db->GetNumberCellAddress(type, data, item)) ApplyPreparedOperator(j[2], *cell, value);
        return 0;
    }
    // Reads of a missing entry take the item's default.
    int32_t source = 0;
    if (const int32_t* cell = db->GetNumberCellAddress(type, data, item)) {
        source = *cell;
    } else if (type >= 0 && static_cast<size_t>(type) < db->typeInfos.size()) {
        const std::vector<int32_t>& defaults = db->typeInfos[static_cast<size_t>(type)].itemDefaultNumbers;
        if (item >= 0 && static_cast<size_t>(item) < defaults.size()) source = defaults[static_cast<size_t>(item)];
    }
    // A literal destination names no variable: nothing is written.
    if (place != nullptr) ApplyPreparedOperator(j[2], *place, source);
    return 0;
}

}  // namespace

// Null has two meanings: with vanished set the variable or the record is missing, without it the
// place is an argument cell. The flag is never cleared here, so one flag can gather several calls,
// and the caller must start it as false.
int32_t* PreparedPlace(const EventCommand& command, size_t fixed, size_t i, bool& vanished) {
    const std::vector<int32_t>& j = command.precomputedInts;
    // For a branch, place 3 has its kind at 12 + 1 + 6 = 19 and its value at 20.
    size_t at = fixed + 1 + 2 * i;
    if (at + 1 >= j.size()) {
        vanished = true;
        return nullptr;
    }
    if (j[at] == kPlaceArgument) return nullptr;
    int32_t* storage = GameVariables ? GameVariables->ResolveAddress(j[at + 1], j[fixed]) : nullptr;
    if (storage == nullptr) vanished = true;
    return storage;
}

int32_t PreparedValue(const EventCommand& command, size_t fixed, size_t i, bool& vanished) {
    const std::vector<int32_t>& j = command.precomputedInts;
    size_t at = fixed + 1 + 2 * i;
    // Literals are handled here, since PreparedPlace gives null for them.
    if (at + 1 < j.size() && j[at] == kPlaceArgument) return Arg(command, static_cast<size_t>(j[at + 1]));
    int32_t* storage = PreparedPlace(command, fixed, i, vanished);
    return storage != nullptr ? *storage : 0;
}

// Gives false, with nothing changed, when the record is too short or its count is out of range.
// Otherwise the conditions are tried in order, and the first that holds sets currentLine to its
// own marker.
bool RunPreparedBranch(Game_Interpreter& in, const EventCommand& c) {
    const std::vector<int32_t>& j = c.precomputedInts;
    if (j.size() < kBranchInts || j[1] < 0 || j[1] > 4) return false;
    const size_t n = static_cast<size_t>(j[1]);
    // Each condition adds two places of two ints, so one condition needs 12 + 1 + 4 = 17 ints.
    if (j.size() < kBranchInts + 1 + 4 * n) return false;
    BranchStateOf(in, c) = -100;
    for (size_t k = 0; k < n; ++k) {
        bool vanished = false;
        int32_t l = PreparedValue(c, kBranchInts, 2 * k, vanished);
        int32_t r = PreparedValue(c, kBranchInts, 2 * k + 1, vanished);
        // A variable that no longer exists is read as the plain branch reads
        // it; the recorded lines still hold, since the list has not changed.
        if (vanished) {
            l = in.ReadVariable(Arg(c, 2 + 3 * k));
            // Index 15 for the first condition: the kind of its right place, which tells a literal
            // from a variable to be read.
            r = j[kBranchInts + 1 + 2 * (2 * k + 1)] == kPlaceArgument ? Arg(c, 3 + 3 * k)
                                                                      : in.ReadVariable(Arg(c, 3 + 3 * k));
        }
        if (CompareByCode(j[2 + k], l, r)) {
            in.currentLine = j[6 + k];
            return true;
        }
    }
    in.currentLine = j[10];
    return true;
}

void Game_Variables::PrepareCommonEventCache() {
    const bool testPlay = TestPlayFlag;
    // The sweeps change the lists in place, and a value watch may turn up in a late list after
    // earlier ones are rewritten, so the whole table is kept for restoring.
    const std::vector<CommonEvent> undo = CommonEventTable;
    for (size_t c = 0; c < CommonEventTable.size(); ++c) {
        // Window messages are handled every 40 lists, so that the window keeps responding during a
        // long pass.
        if (c % 40 == 0) VoDov::ProcessWindowMessages();
        List& list = CommonEventTable[c].commands;
        if (!WellFormed(list)) continue;
        SweepComments(list, testPlay);
        // Must come before SweepLoopEnds, which fills in only the 176000 commands made here.
        SweepContinueTargets(list);
        SweepLoopEnds(list);
        if (!SweepCommands(list, static_cast<int32_t>(c), testPlay)) {
            // Value watches log writes the fast forms would not make.
            CommonEventTable = undo;
            VoDov::SetWindowCaption(
                GetMessageText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
            VoDov::ProcessWindowMessages();
            VoDov::WaitMilliseconds(400);
            return;
        }
    }
}

// Gives 0 when the command is finished, else the plain code in place of the fast one. Records are
// checked for length before use, so a fast code that comes with the data but has no record falls
// back as well.
int32_t RunFastForm(Game_Interpreter& in, const EventCommand& c) {
    const std::vector<int32_t>& j = c.precomputedInts;
    const int32_t code = Code(c);
    switch (code) {
    case 103000:
        if (j.empty()) return 103;
        in.currentLine = j[0];
        return 0;
    case 171000:
        if (j.empty()) return 171;
        in.currentLine = j[0];
        PopLoopStacks(in);
        return 0;
    case 176000:
        if (j.size() < 2) return 176;
        // With a counter of 2 it goes back to the start and leaves 1. At 0 or below, or without a
        // counter, it goes to the loop's end line and drops the loop from the stacks.
        if (in.loopCounters.empty() || in.loopCounters.back() <= 0) {
            in.currentLine = j[1];
            PopLoopStacks(in);
        } else {
            in.currentLine = j[0];
            --in.loopCounters.back();
        }
        return 0;
    case 179000:
        if (j.empty()) return 179;
        // The skipped loop was never entered, so the loop stacks are not popped.
        in.currentLine = j[0];
        return 0;
    case 420000: {
        if (j.size() < 2) return 420;
        int32_t& state = BranchStateOf(in, c);
        // The case is taken when the state stored for this indent equals its number; the state is
        // then reset to -100. Otherwise the jump goes to the line before the next command of the
        // same indent, while the other jumps use the recorded line itself.
        if (state == Arg(c, 1))
            state = -100;
        else
            in.currentLine = j[1] - 1;
        return 0;
    }
    case 498000:
        if (j.empty()) return 498;
        in.currentLine = j[0];
        return 0;
    case 498001:
        if (j.empty()) return 498;
        // With a counter of 2 the body is repeated and 1 is left. At 0 the loop is popped and
        // currentLine stays here.
        if (!in.loopCounters.empty() && in.loopCounters.back() > 0) {
            --in.loopCounters.back();
            in.currentLine = j[0];
        } else {
            PopLoopStacks(in);
        }
        return 0;
    case 250100:
    case 250101: return RunDatabase(c);
    default: break;
    }
    if (code >= 111000 && code <= 111006) return RunPreparedBranch(in, c) ? 0 : 111;
    // Eight fixed ints, the common-event index and three places of two ints make 15. A shorter
    // record, or code 210042 or 210043, falls through to the plain 121.
    if (code >= 210000 && code <= 210041 && j.size() >= kOperationInts + 7) return RunArithmetic(c);
    if (code >= 210000 && code <= 210043) return 121;
    // Other codes (database directions above 1) do nothing.
    return 0;
}
