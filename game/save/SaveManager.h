// The save manager: a snapshot of the whole savable state per save path,
// written to and read from save files, and single values read from and
// written into a save.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/interpreter/SaveEntries.h"
#include "game/save/GameStateSnapshot.h"

class SaveManager {
public:
    std::map<std::string, GameStateSnapshot> snapshots;
    std::map<std::string, bool> snapshotValid;
    std::map<std::string, bool> fileMissing;
    std::string readingPath;
    // Whether unusable saves get their ".broken" or ".anotherGame" name; a
    // tool that only looks at a save turns it off.
    bool setAside = true;
    // What the last read found in the file's frame.
    struct FrameReport {
        int16_t version = 0;
        bool utf8 = false;
        uint8_t keys[3] = {0, 0, 0};
        bool checksumMatches = false;
        std::string title;
        uint8_t textMark = 0;
        uint8_t checksum = 0;
        size_t trailingBytes = 0;  // after the end marker
        SaveSectionMarks sections;
    } lastFrame;

    bool WriteSaveFile(int32_t slot, bool fromLive, const std::string& name);
    bool ReadSaveFile(int32_t slot, bool intoGame, bool forReplay, const std::string& name);
    int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name);
    std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name);
    void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name);
    void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name);
    void Clear();

    bool Valid(const std::string& path) const;
    bool Missing(const std::string& path) const;

private:
    enum class Parse { Good, Broken, BrokenAtSections, BadChecksum, Refused, NoDatabase, Short };
    // The sections go into scratch, made (holding the replay record given)
    // only for a file whose frame and header pass.
    Parse ParseInto(SaveBuffer& save, std::optional<GameStateSnapshot>& scratch, const ReplayState& replay,
                    bool intoGame);
    bool CheckSaveHeader(SaveBuffer& save);
    // Empties the path's snapshot (unless it is a fresh one already), renames
    // the file aside and says why.
    void SetBrokenAside(const std::string& path, Parse why, bool fresh);
};

// The one save manager of the running game.
extern SaveManager GameSaveManager;

// Points the event commands' entries (SaveEntries.h) at the one manager.
void InstallSaveEntries();
// A fresh manager (every pass of the reset loop), an empty call record and
// the manager's own entries.
void ResetSaveManager();

// The save-read result: system value 24.
inline constexpr int32_t kSaveReadResultSlot = 24;
