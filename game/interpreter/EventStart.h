// Event start and the translation of this-event variable IDs. The member
// functions of Game_Interpreter defined beside this header are
// SetupStartingEvent, ReadVariable, ReadString, WriteVariable and WriteString.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Variable IDs (already translated) whose writes are logged to the debug
// window; the value is always 1.
extern std::map<int32_t, int32_t> VariableWatchList;

// The absolute ID of a this-event or this-common-event form:
// 1100000-1199999 -> 1000000 + 10 x eventId + ID mod 10,
// 1600000-1699999 -> 15000000 + 100 x commonEventId + ID mod 100,
// 9190000-9199999 -> 9100000 + 10 x eventId + ID mod 10; other IDs unchanged.
// A form that needs an event ID while eventId is negative names nothing and
// gives kNoVariableId.
int32_t TranslateSelfVariableId(int32_t id, int32_t eventId, int32_t commonEventId);

// An ID that names nothing in any range (reads give 0 or "<<ERROR>>", writes
// do nothing).
inline constexpr int32_t kNoVariableId = 5000000;

// Appends the watch line of a write of valueText to ID when the debug window
// is open and the ID is watched.
void LogWatchedWrite(int32_t id, const std::string& valueText);
