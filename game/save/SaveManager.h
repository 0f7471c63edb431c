// The save manager: a snapshot of the whole savable state per save path,
// written to and read from save files, and single values read from and
// written into a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/interpreter/SaveEntries.h"
#include "game/save/GameStateSnapshot.h"

class SaveManager {
public:
    // What the manager keeps between operations. A game may address any
    // number of saves (an event that walks slot numbers reads or writes
    // thousands in a session), and a whole game state per path, or a flag
    // per missing file, kept until the next load would grow without end. So
    // only the saves used last are kept: at most kKeptSnapshots snapshots,
    // whose save images came to at most kKeptBytes in all, and the flags of
    // at most kKeptPaths paths; the least recently used path goes first. A
    // path that is dropped only forgets what was cached: its next read opens
    // the file again. Sixteen covers the save and load
    // screens of a game (a page of slots and the slots an event reads
    // around them); a few thousand missing-file flags cost a few hundred
    // kilobytes. Two kinds of snapshot stay whatever their age: the one of
    // the path the current operation works on (its callers hold the
    // snapshot across calls), and one that holds an input-replay recording
    // that lives nowhere else (its file was written without it), which does
    // not count against the bound. A recording read from its file is read
    // again from there like the rest of the save.
    static constexpr size_t kKeptSnapshots = 16;
    static constexpr size_t kKeptPaths = 4096;
    // One save of the largest size a read takes.
    static constexpr size_t kKeptBytes = size_t{256} << 20;

    // Moved whole (a fresh manager at every reset), never copied: the order
    // of use refers to the manager's own list.
    SaveManager() = default;
    SaveManager(SaveManager&&) = default;
    SaveManager& operator=(SaveManager&&) = default;
    SaveManager(const SaveManager&) = delete;
    SaveManager& operator=(const SaveManager&) = delete;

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

    // Paths by their last use, most recent first, and each path's place.
    std::list<std::string> recent;
    std::map<std::string, std::list<std::string>::iterator> recentAt;
    // The size of the image each snapshot was last written to or read from:
    // what it holds in memory, near enough.
    std::map<std::string, size_t> imageBytes;
    // Marks the path as used now; when the operation on it ends, drops what
    // lies past the bounds (never the path itself).
    struct InUse {
        SaveManager& manager;
        const std::string& path;
        InUse(SaveManager& m, const std::string& p);
        ~InUse();
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;
    };
    void Trim(const std::string& current);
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
