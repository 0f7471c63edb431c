/*
 * Reads event commands and their move routes from data files, and moves routes in and out of save
 * buffers. ReadCommandList reads command after command, each of which may carry a route made of
 * steps; a failure at any depth returns false up through the callers. Counts are checked against
 * the remaining bytes before a list is sized. The save overload of ReadMoveRoute wraps the same
 * route reader, so WriteMoveRouteToSave must keep to its field order.
 */
#include "game/data/EventCommand.h"

#include <algorithm>

#include "game/data/DataImage.h"
#include "game/base/SaveBuffer.h"

namespace {
// Fewest bytes one stored command and one stored step can take.
constexpr size_t kMinCommandBytes = 8;  // n, one int32, indent, m, r
// A step without arguments still has its code, its argument count and its text length, one byte
// each.
constexpr size_t kMinStepBytes = 3;     // code, k, L
}  // namespace

bool ReadMoveCommand(DataReader& reader, MoveCommand& command) {
    uint8_t k;
    if (!reader.ReadByte(command.code) || !reader.ReadByte(k)) return false;
    if (!reader.CanHold(k, 4)) return reader.Fail();
    command.args.resize(k);
    for (auto& a : command.args) reader.ReadInt32(a);
    return reader.ReadShortText(command.text);
}

bool ReadMoveRoute(DataReader& reader, MoveRoute& route) {
    int32_t count;
    if (!reader.ReadByte(route.speed) || !reader.ReadByte(route.animationSpeed) || !reader.ReadByte(route.frequency) ||
        !reader.ReadByte(route.moveType) || !reader.ReadByte(route.optionBits) ||
        !reader.ReadByte(route.extraSetting) || !reader.ReadInt32(count))
        return false;
    // Refused without calling Fail, so this case alone does not mark the reader as overrun; the
    // save overload then returns false without raising the buffer's flag for it.
    if (count < 0 || count > kMaxMoveRouteSteps) return false;
    if (!reader.CanHold(count, kMinStepBytes)) return reader.Fail();
    route.commands.resize(static_cast<size_t>(count));
    for (auto& step : route.commands)
        if (!ReadMoveCommand(reader, step)) return false;
    return true;
}

bool ReadEventCommand(DataReader& reader, EventCommand& command) {
    int8_t n, m, r;
    if (!reader.ReadSByte(n)) return false;
    // A command needs its code; counts of 128 and above read as negative.
    if (n < 1) return false;
    if (!reader.CanHold(n, 4)) return reader.Fail();
    command.args.resize(static_cast<size_t>(n));
    for (auto& a : command.args) reader.ReadInt32(a);
    if (!reader.ReadSByte(command.indent) || !reader.ReadSByte(m)) return false;
    if (m < 0) return false;
    if (!reader.CanHold(m, 4)) return reader.Fail();
    command.strings.resize(static_cast<size_t>(m));
    for (auto& s : command.strings)
        if (!reader.ReadDataString(s)) return false;
    if (!reader.ReadSByte(r)) return false;
    // Works as a flag: values above 1 still read a single route, and zero or negative values read
    // none.
    if (r >= 1) {
        command.moveRoutes.resize(1);
        if (!ReadMoveRoute(reader, command.moveRoutes[0])) return false;
    }
    return true;
}

bool ReadCommandList(DataReader& reader, std::vector<EventCommand>& commands) {
    int32_t n;
    if (!reader.ReadInt32(n)) return false;
    if (n < 0) return false;
    if (!reader.CanHold(n, kMinCommandBytes)) return reader.Fail();
    // Emptied first so that reused entries cannot keep routes or strings from an earlier list.
    commands.clear();
    // A count of 0 still makes one command. Its default args hold one element, and a command that
    // was read has at least one, so the write to args[0] below is valid in both cases.
    commands.resize(static_cast<size_t>(std::max(n, 1)));
    for (int32_t i = 0; i < n; ++i)
        if (!ReadEventCommand(reader, commands[static_cast<size_t>(i)])) return false;
    // The interpreter must always meet an end, also in an empty list.
    commands.back().args[0] = -1;
    return true;
}

bool ReadMoveRoute(MoveRoute& route, SaveBuffer& save) {
    if (save.position > save.bytes.size()) {
        save.overrun = true;
        return false;
    }
    DataReader reader(save.bytes.data(), save.bytes.size(), save.position);
    bool ok = ReadMoveRoute(reader, route);
    // The position advances on failure too, to the point the reader reached.
    save.position = reader.Position();
    if (reader.overrun) save.overrun = true;
    return ok;
}

bool WriteMoveRouteToSave(const MoveRoute& route, SaveBuffer& save) {
    // This is the stored order, which differs from the order of the struct's members: moveType
    // comes fourth.
    const uint8_t settings[6] = {route.speed,      route.animationSpeed, route.frequency,
                                 route.moveType,   route.optionBits,     route.extraSetting};
    save.WriteBytes(settings, 6);
    save.WriteInt32(static_cast<int32_t>(route.commands.size()));
    for (const MoveCommand& step : route.commands) {
        save.WriteByte(step.code);
        size_t k = std::min<size_t>(step.args.size(), 255);
        save.WriteByte(static_cast<uint8_t>(k));
        for (size_t i = 0; i < k; ++i) save.WriteInt32(step.args[i]);
        // The length byte counts the NUL, so 254 text bytes give its maximum of 255. A text of 300
        // bytes is cut to 254.
        size_t len = std::min<size_t>(step.text.size(), 254);
        save.WriteByte(static_cast<uint8_t>(len + 1));
        save.WriteBytes(step.text.data(), len);
        save.WriteByte(0);
    }
    return true;
}
