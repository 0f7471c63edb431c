/*
 * Every save function here works in two steps: it first appends a text record of the call to
 * SaveManagerCalls, then passes the call on through a function pointer of its own. The record is
 * made before the pointer is tested, so a call is logged even when nothing is set to answer it.
 * The pointers start as null, and whoever provides the saving must set them before a call can have
 * any effect beyond its record.
 */
#include "game/interpreter/SaveEntries.h"

#include "game/base/CallRecord.h"
#include "game/data/SaveFile.h"

std::vector<std::string> SaveManagerCalls;

bool (*WriteSaveFileEntry)(int32_t, bool, const std::string&) = nullptr;
bool (*ReadSaveFileEntry)(int32_t, bool, bool, const std::string&) = nullptr;
int32_t (*ReadSaveSlotValueEntry)(int32_t, int32_t, const std::string&) = nullptr;
std::string (*ReadSaveSlotStringEntry)(int32_t, int32_t, const std::string&) = nullptr;
void (*WriteSaveSlotValueEntry)(int32_t, int32_t, int32_t, const std::string&) = nullptr;
void (*WriteSaveSlotStringEntry)(int32_t, int32_t, const std::string&, const std::string&) = nullptr;

// The record keeps the number as given while the entry receives a bool: fromLive 2 is logged as
// "2" and passed on as true.
bool WriteSaveFile(int32_t slot, int32_t fromLive, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "Write " + SaveFileName(slot, name) + " " + std::to_string(fromLive));
    return WriteSaveFileEntry != nullptr && WriteSaveFileEntry(slot, fromLive != 0, name);
}

bool ReadSaveFile(int32_t slot, int32_t intoGame, int32_t forReplay, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "Read " + SaveFileName(slot, name) + " " + std::to_string(intoGame) + " " +
                                           std::to_string(forReplay));
    return ReadSaveFileEntry != nullptr && ReadSaveFileEntry(slot, intoGame != 0, forReplay != 0, name);
}

int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "ReadValue " + SaveFileName(slot, name) + " " + std::to_string(id));
    // The 0 for an unset entry looks the same as a stored 0, so callers cannot tell the two apart.
    return ReadSaveSlotValueEntry != nullptr ? ReadSaveSlotValueEntry(slot, id, name) : 0;
}

std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name) {
    AppendCallRecord(SaveManagerCalls, "ReadString " + SaveFileName(slot, name) + " " + std::to_string(id));
    return ReadSaveSlotStringEntry != nullptr ? ReadSaveSlotStringEntry(slot, id, name) : std::string();
}

void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    AppendCallRecord(SaveManagerCalls,
                     "WriteValue " + SaveFileName(slot, name) + " " + std::to_string(id) + " " + std::to_string(value));
    // Without an entry only the record remains, and the caller learns nothing of it because there
    // is no return value.
    if (WriteSaveSlotValueEntry != nullptr) WriteSaveSlotValueEntry(slot, id, value, name);
}

void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    AppendCallRecord(SaveManagerCalls,
                     "WriteString " + SaveFileName(slot, name) + " " + std::to_string(id) + " " + text);
    if (WriteSaveSlotStringEntry != nullptr) WriteSaveSlotStringEntry(slot, id, text, name);
}
