// Saves of the running game: a snapshot of the whole savable state per save
// path, written to and read from save files, applied to the running game,
// and single values read from and written into a save.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/base/Random.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"

struct SaveBuffer;

// What a read found in the frame and between the sections besides the
// parts: the values the reader passes over or checks without keeping them
// (for a look at a whole save).
struct SaveSectionMarks {
    bool layersSaved = true;  // false: the map section held -1 in place of its layers
    float screenScale = 0;    // stored in the screen section, not restored
    int32_t windowSizeSetting = 0;
    int32_t followerCount = 0;  // as stored (a party keeps at most five)
    int16_t pictureCount = 0;
    uint8_t databaseMarker = 0;
    int32_t typeCount = 0;
    uint8_t replayFlag = 0;
};

// A complete copy of the savable game state. Copies and moves point the
// variable store at their own screen state.
struct GameStateSnapshot {
    Game_Map map;
    ScreenState screen;
    Game_Variables variables;
    Game_Player player;
    PictureList pictures;
    Database variableDatabase;
    ReplayState replay;
    // What a read of the file brought besides the parts: the seed the file
    // held and whether it carried a replay record. A slot write writes them
    // back in place of the running game's.
    bool seedFromFile = false;
    uint32_t seed = 0;
    bool replayFromFile = false;

    GameStateSnapshot();
    GameStateSnapshot(const GameStateSnapshot& other);
    GameStateSnapshot(GameStateSnapshot&& other) noexcept;
    GameStateSnapshot& operator=(const GameStateSnapshot& other);
    GameStateSnapshot& operator=(GameStateSnapshot&& other) noexcept;

    // Copies the running game into the parts (the replay record stays).
    void TakeLive();
    // Fresh parts before a file is read in (the replay record stays).
    void ResetForReading();

    // The body's sections from the map through the replay flag.
    bool WriteSections(SaveBuffer& save) const;
    // Reads the sections into this snapshot; the buffer's flags and position
    // tell how it went. With marks, also what lies between the parts.
    void ReadSections(SaveBuffer& save, SaveSectionMarks* marks = nullptr);

    int32_t SaveReadResult() const;
    void SetSaveReadResult(int32_t value);
};

// Tears the running game down and reads the sections from the buffer into
// it, for a file whose every check has already passed.
void ApplyGameStateToGame(SaveBuffer& save);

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

// The event commands' entries into the one manager.
bool WriteSaveFile(int32_t slot, int32_t fromLive, const std::string& name);
bool ReadSaveFile(int32_t slot, int32_t intoGame, int32_t forReplay, const std::string& name);
int32_t ReadSaveSlotValue(int32_t slot, int32_t id, const std::string& name);
std::string ReadSaveSlotString(int32_t slot, int32_t id, const std::string& name);
void WriteSaveSlotValue(int32_t slot, int32_t id, int32_t value, const std::string& name);
void WriteSaveSlotString(int32_t slot, int32_t id, const std::string& text, const std::string& name);

// The calls the event commands made, as text ("Write Save/SaveData03.sav 1",
// ...), for the commands' tests.
extern std::vector<std::string> SaveManagerCalls;
// What the commands' ReadSaveFile asks; a test may stand in for the manager.
extern bool (*ReadSaveFileEntry)(int32_t slot, bool intoGame, bool forReplay, const std::string& name);
// A fresh manager (every pass of the reset loop), an empty call record and
// the manager's own read entry.
void ResetSaveManager();

// The save-read result: system value 24.
inline constexpr int32_t kSaveReadResultSlot = 24;
