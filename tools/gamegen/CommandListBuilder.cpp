/*
 * Appends commands to one list and takes their indents from a stack of open blocks: an opening
 * call pushes its own depth, and the matching closing call restores and pops it.
 */
#include "tools/gamegen/CommandListBuilder.h"

CommandListBuilder& CommandListBuilder::Add(std::vector<int32_t> args, std::vector<std::string> strings) {
    return AddRaw(std::move(args), depth_, std::move(strings));
}

CommandListBuilder& CommandListBuilder::AddRaw(std::vector<int32_t> args, int8_t indent,
                                               std::vector<std::string> strings) {
    EventCommand c;
    // An empty argument list becomes a single 0, so args[0] exists in each command.
    c.args = args.empty() ? std::vector<int32_t>{0} : std::move(args);
    c.indent = indent;
    c.strings = std::move(strings);
    commands_.push_back(std::move(c));
    return *this;
}

CommandListBuilder& CommandListBuilder::Route(int32_t character, MoveRoute route) {
    Add({201, character});
    commands_.back().moveRoutes.push_back(std::move(route));
    return *this;
}

CommandListBuilder& CommandListBuilder::Loop() {
    Add({170});
    blocks_.push_back(depth_++);
    return *this;
}

CommandListBuilder& CommandListBuilder::CountedLoop(int32_t count) {
    Add({179, count});
    blocks_.push_back(depth_++);
    return *this;
}

CommandListBuilder& CommandListBuilder::EndLoop() {
    // Needs a block still open, since back() on an empty stack is undefined.
    depth_ = blocks_.back();
    blocks_.pop_back();
    return Add({498});
}

CommandListBuilder& CommandListBuilder::Branch(std::vector<int32_t> args, std::vector<std::string> strings) {
    Add(std::move(args), std::move(strings));
    // The depth stays put here; each Case raises it for its own body.
    blocks_.push_back(depth_);
    return *this;
}

CommandListBuilder& CommandListBuilder::Case(int32_t number, int32_t code) {
    // Drops out of the previous case's body: for a branch at depth 0, each marker gets 0 and its
    // body 1.
    depth_ = blocks_.back();
    Add({code, number});
    ++depth_;
    return *this;
}

CommandListBuilder& CommandListBuilder::EndBranch() {
    depth_ = blocks_.back();
    blocks_.pop_back();
    return Add({499});
}

std::vector<EventCommand> CommandListBuilder::Build() const {
    // The end command goes on a copy, so the builder can take more commands and build again.
    std::vector<EventCommand> list = commands_;
    EventCommand end;
    end.args = {-1};
    list.push_back(std::move(end));
    return list;
}
