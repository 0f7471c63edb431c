// The label scan of the jump to a label (code 213), shared by the handler and
// the load-time preparation of common events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

struct Game_Interpreter;

// Where a jump lands and what it does to the loop stacks on the way: pairs of
// (loop indent, counter) to push, (-1, -1) to pop, in order.
struct LabelJump {
    int32_t line = -1;
    std::vector<int32_t> stackOps;
};

// Finds the label named wanted for the jump at jumpLine: first before the
// jump, then after it. Label names are expanded in the interpreter's context,
// or compared as stored when it is null. False when there is none.
bool FindLabelJump(const std::vector<EventCommand>& list, size_t jumpLine, const std::string& wanted,
                   const Game_Interpreter* context, LabelJump& out);
