// Minimal stand-in until the full save manager lands.
#include "game/save/SaveManager.h"

#include <cstdio>
#include <map>
#include <utility>

std::vector<std::string> SaveManagerCalls;
bool SaveReadResult = false;

namespace {

struct Snapshot {
    std::map<int32_t, int32_t> values;
    std::map<int32_t, std::string> texts;
};
std::map<std::string, Snapshot> Snapshots;

}  // namespace

std::string SaveFileName(int32_t slot, const std::string& name) {
    if (slot < 1) return name;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", static_cast<int>(slot));
    return name + digits + ".sav";
}

void WriteSaveFile(int32_t slot, int32_t flag, const std::string& name) {
    SaveManagerCalls.push_back("Write " + SaveFileName(slot, name) + " " + std::to_string(flag));
}

bool ReadSaveFile(int32_t slot, int32_t apply, int32_t replayOnly, const std::string& name) {
    SaveManagerCalls.push_back("Read " + SaveFileName(slot, name) + " " + std::to_string(apply) + " " +
                               std::to_string(replayOnly));
    return SaveReadResult;
}

int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name) {
    const std::string file = SaveFileName(slot, name);
    SaveManagerCalls.push_back("ReadValue " + file + " " + std::to_string(id));
    auto found = Snapshots.find(file);
    if (found == Snapshots.end()) return 0;
    auto value = found->second.values.find(id);
    return value == found->second.values.end() ? 0 : value->second;
}

std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name) {
    const std::string file = SaveFileName(slot, name);
    SaveManagerCalls.push_back("ReadString " + file + " " + std::to_string(id));
    auto found = Snapshots.find(file);
    if (found == Snapshots.end()) return {};
    auto text = found->second.texts.find(id);
    return text == found->second.texts.end() ? std::string() : text->second;
}

void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name) {
    const std::string file = SaveFileName(slot, name);
    SaveManagerCalls.push_back("WriteValue " + file + " " + std::to_string(id) + " " + std::to_string(value));
    Snapshots[file].values[id] = value;
}

void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name) {
    const std::string file = SaveFileName(slot, name);
    SaveManagerCalls.push_back("WriteString " + file + " " + std::to_string(id) + " " + text);
    Snapshots[file].texts[id] = text;
}

void ResetSaveManager() {
    SaveManagerCalls.clear();
    Snapshots.clear();
    SaveReadResult = false;
}
