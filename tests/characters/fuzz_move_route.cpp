// Runs a move route made from bytes for a bounded number of frames on a
// small map. Byte 0: route flags; byte 1: step size and eight directions;
// then commands of a code byte and two arguments, one byte each, or four
// bytes each when the code byte's top bit is set.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzMap.h"
#include "game/map/Game_Character.h"

namespace {

constexpr int kFrames = 120;

int32_t TakeArg(const uint8_t*& p, const uint8_t* end, bool wide) {
    if (!wide) {
        if (p >= end) return 0;
        return static_cast<int8_t>(*p++);
    }
    if (end - p < 4) {
        p = end;
        return 0;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    p += 4;
    return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzzmap::Prepare("fuzz-move-route");
    fuzzmap::ResetMap();
    Game_Character c;
    c.id = 0;
    c.SetGraphic("a.png");
    c.MoveTo(3, 2, 0);
    c.route.extraSetting = data[0];
    c.stepSize = (data[1] & 1) ? 2 : 1;
    c.eightDirections = (data[1] >> 1) & 1;
    c.wallSlide = (data[1] >> 2) & 1;
    c.forcedRoute = (data[1] >> 3) & 1;
    const uint8_t* p = data + 2;
    const uint8_t* end = data + size;
    while (p < end && c.route.commands.size() < 64) {
        const uint8_t head = *p++;
        MoveCommand command;
        command.code = head & 0x3F;
        const bool wide = (head & 0x80) != 0;
        command.args.push_back(TakeArg(p, end, wide));
        command.args.push_back(TakeArg(p, end, wide));
        c.route.commands.push_back(std::move(command));
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        c.RunMoveRoute();
        c.Update();
    }
    return 0;
}
