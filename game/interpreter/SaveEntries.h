// The save operations as the event commands reach them. The save manager
// lives on the floor above the interpreter: it points the entries below at
// itself when the program starts (and at every reset), and a test may stand
// in for any of them. Every call is recorded for the commands' tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool WriteSaveFile(int32_t slot, int32_t fromLive, const std::string& name);
bool ReadSaveFile(int32_t slot, int32_t intoGame, int32_t forReplay, const std::string& name);
int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name);
std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name);
void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name);
void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name);

// What each of the calls above asks; none set: the call fails (false, 0,
// an empty text) or does nothing.
extern bool (*WriteSaveFileEntry)(int32_t slot, bool fromLive, const std::string& name);
extern bool (*ReadSaveFileEntry)(int32_t slot, bool intoGame, bool forReplay, const std::string& name);
extern int32_t (*ReadSaveSlotValueEntry)(int32_t slot, int32_t id, const std::string& name);
extern std::string (*ReadSaveSlotStringEntry)(int32_t slot, int32_t id, const std::string& name);
extern void (*WriteSaveSlotValueEntry)(int32_t slot, int32_t id, int32_t value, const std::string& name);
extern void (*WriteSaveSlotStringEntry)(int32_t slot, int32_t id, const std::string& text, const std::string& name);

// The calls the event commands made, as text ("Write Save/SaveData03.sav 1",
// ...), for the commands' tests.
extern std::vector<std::string> SaveManagerCalls;
