// Event commands, move routes and route steps, with their readers and the
// route writer of the save files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataReader;
struct SaveBuffer;

// One move-route step.
struct MoveCommand {
    uint8_t code = 0;
    std::vector<int32_t> args;
    std::string text;  // stored bytes before the first NUL, never converted

    bool operator==(const MoveCommand&) const = default;
};

// A move route: six setting bytes and its steps.
struct MoveRoute {
    uint8_t moveType = 0;  // 0 fixed, 1 custom route, 2 random, 3 approach
    uint8_t speed = 3;
    uint8_t animationSpeed = 3;
    uint8_t frequency = 3;
    uint8_t optionBits = 3;
    uint8_t extraSetting = 2;
    std::vector<MoveCommand> commands;

    bool operator==(const MoveRoute&) const = default;
};

// One event command. args[0] is the EventCommandCode; the last command of a
// list read from data is always -1 (end of list).
struct EventCommand {
    std::vector<int32_t> args{0};
    int8_t indent = 0;
    std::vector<std::string> strings;
    std::vector<std::u16string> wideStrings;
    std::vector<MoveRoute> moveRoutes;       // empty or exactly one route
    std::vector<int32_t> precomputedInts;    // filled by the fast-form pass
    std::vector<int32_t*> resolvedRefs;      // filled by the fast-form pass

    bool operator==(const EventCommand&) const = default;
};

// Most steps a route may hold.
inline constexpr int32_t kMaxMoveRouteSteps = 65536;

// Reads one command. False when the file is broken: no integer argument, a
// negative string count, a broken route or a read past the end.
bool ReadEventCommand(DataReader& reader, EventCommand& command);
// Reads int32 n and n commands; the last command's code becomes -1. A stored
// count of 0 gives one end-of-list command. False when broken.
bool ReadCommandList(DataReader& reader, std::vector<EventCommand>& commands);
// Reads a route; false when its step count is above the limit or a read
// passes the end. The steps of a route over the limit stay unread, so the
// bytes after the count would be taken for the next command's fields: the
// command's reader passes the false on and the file counts as broken.
bool ReadMoveRoute(DataReader& reader, MoveRoute& route);
bool ReadMoveCommand(DataReader& reader, MoveCommand& command);

// Reads a route from the save buffer at its position; on running out of
// bytes raises the buffer's overrun flag and returns false.
bool ReadMoveRoute(MoveRoute& route, SaveBuffer& save);
// Appends a route to the save buffer (step texts are cut to 254 bytes, the
// most the length byte can carry with its NUL). Result true.
bool WriteMoveRouteToSave(const MoveRoute& route, SaveBuffer& save);
