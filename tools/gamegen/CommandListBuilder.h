// Builds event command lists for tests and fixtures. Indents follow the
// blocks: a block's commands sit one deeper than its opening command, and
// its case markers and closing command at the opening command's depth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/data/EventCommand.h"

class CommandListBuilder {
public:
    // A command at the current depth.
    CommandListBuilder& Add(std::vector<int32_t> args, std::vector<std::string> strings = {});
    // A command with an explicit indent (for broken lists).
    CommandListBuilder& AddRaw(std::vector<int32_t> args, int8_t indent, std::vector<std::string> strings = {});
    // Move route command 201 for a character with its route.
    CommandListBuilder& Route(int32_t character, MoveRoute route);

    // Loops: 170 or 179 (count as a variable ID or literal), body, then 498.
    CommandListBuilder& Loop();
    CommandListBuilder& CountedLoop(int32_t count);
    CommandListBuilder& EndLoop();
    // Branches: the branch command, case markers (401 with the case number),
    // each followed by its body, then 499.
    CommandListBuilder& Branch(std::vector<int32_t> args, std::vector<std::string> strings = {});
    CommandListBuilder& Case(int32_t number, int32_t code = 401);
    CommandListBuilder& EndBranch();

    int8_t Depth() const { return depth_; }
    // Line index the next command gets.
    int32_t NextLine() const { return static_cast<int32_t>(commands_.size()); }
    // The list with its closing end-of-list command (-1).
    std::vector<EventCommand> Build() const;
    // The list as built, without the closing command.
    const std::vector<EventCommand>& Commands() const { return commands_; }

private:
    std::vector<EventCommand> commands_;
    std::vector<int8_t> blocks_;
    int8_t depth_ = 0;
};
