// Save files of the running game: whole saves, the input-replay record of a
// save, and single values of a save's snapshot.
// Minimal stand-in until the full save manager lands: no save is written or
// read; single values live in a snapshot in memory per file, and every call
// is recorded for the callers' tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file of a slot: name + two-digit slot + ".sav" for slots 1 and above,
// the name itself for slot 0.
std::string SaveFileName(int32_t slot, const std::string& name);

void WriteSaveFile(int32_t slot, int32_t flag, const std::string& name);
// False when the save is missing or was rejected (always, for now).
bool ReadSaveFile(int32_t slot, int32_t apply, int32_t replayOnly, const std::string& name);
int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name);
std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name);
void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name);
void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name);

// The calls made, as text ("Write Save/SaveData03.sav 1", ...).
extern std::vector<std::string> SaveManagerCalls;
// What ReadSaveFile answers while no save format exists (false).
extern bool SaveReadResult;
// Forgets the snapshots and the recorded calls.
void ResetSaveManager();
