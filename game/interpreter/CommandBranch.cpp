// The conditional branch commands: up to 15 conditions, the number of the
// first that holds goes to the branch state of the command's indent.
#include "game/interpreter/CommandBranch.h"

#include <string>

#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/FastForms.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/base/CodedText.h"
#include "game/screen/TextEscapes.h"

namespace {

// Code 2 holds when the right text occurs somewhere in the left, code 3 when its first occurrence
// is at position 0, so the left begins with it. The caller passes four bits, and codes 4 to 15 do
// not hold.
bool CompareTexts(int32_t code, const std::string& left, const std::string& right) {
    switch (code) {
    case 0: return left == right;
    case 1: return left != right;
    case 2: return FindInCodedText(left, right, 0) >= 0;
    case 3: return FindInCodedText(left, right, 0) == 0;
    default: return false;
    }
}

}  // namespace

bool Game_Interpreter::CommandBranchVariable() {
    // A branch of a prepared common event jumps straight to its case.
    if (RunPreparedBranch(*this, CurrentCommand())) return true;
    const int32_t n = Argument(1) & 15;
    int32_t result = 0;
    for (int32_t k = 0; k < n; ++k) {
        // A condition takes three arguments from argument 2 on: left, right, flags. For k = 2 they
        // are arguments 8, 9 and 10.
        const size_t at = 2 + 3 * static_cast<size_t>(k);
        const int32_t flags = Argument(at + 2);
        const int32_t left = ReadVariable(Argument(at));
        const int32_t right = (flags & 0x10) ? Argument(at + 1) : ReadVariable(Argument(at + 1));
        if (CompareByCode(flags & 15, left, right)) {
            result = k + 1;
            break;
        }
    }
    // The 0 is stored too when no condition held, so a result left by an earlier branch at this
    // indent does not linger.
    branchState[static_cast<uint8_t>(CurrentCommand().indent)] = result;
    return true;
}

bool Game_Interpreter::CommandBranchString() {
    const int32_t n = Argument(1) & 15;
    int32_t result = 0;
    for (int32_t k = 0; k < n; ++k) {
        // Low 24 bits: ID of the left string; bits 24-27: source of the right one; bits 28-31:
        // comparison. 0x2100000A tests whether string 10 contains a text named by an argument.
        const uint32_t word = static_cast<uint32_t>(Argument(2 + static_cast<size_t>(k)));
        const std::string left = ReadString(static_cast<int32_t>(word & 0xFFFFFF));
        // The IDs of right strings follow all n words: with n = 3, condition k = 1 finds its ID in
        // argument 6.
        std::string right = (word >> 24) & 15 ? ReadString(Argument(2 + static_cast<size_t>(n + k)))
                                              : StringArgument(static_cast<size_t>(k));
        right = ExpandTextEscapes(right, eventId, mapId, commonEventId);
        if (CompareTexts(static_cast<int32_t>(word >> 28), left, right)) {
            result = k + 1;
            break;
        }
    }
    branchState[static_cast<uint8_t>(CurrentCommand().indent)] = result;
    return true;
}

void RegisterBranchCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::BranchByVariable),
                           &Game_Interpreter::CommandBranchVariable, CommandAfter::Next);
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::BranchByString),
                           &Game_Interpreter::CommandBranchString, CommandAfter::Next);
}
