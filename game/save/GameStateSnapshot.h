// A game-state snapshot: a complete copy of the savable game state (map,
// screen state, variable store, player, pictures, variable database and
// replay record), the sections of a save body written from it and read into
// it, and the application of a read save to the running game.
#pragma once

#include <cstdint>

#include "game/base/Random.h"
#include "game/data/Database.h"
#include "game/data/SaveFile.h"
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
    // The screen size the saved view was made for: the running game's when
    // taken from it, what the file noted when read from one.
    SaveScreenNote screenNote;

    GameStateSnapshot();
    GameStateSnapshot(const GameStateSnapshot& other);
    GameStateSnapshot(GameStateSnapshot&& other) noexcept;
    GameStateSnapshot& operator=(const GameStateSnapshot& other);
    GameStateSnapshot& operator=(GameStateSnapshot&& other) noexcept;

    // Points the variable store at this snapshot's own screen state, map
    // and party, so that what it writes stays in the snapshot.
    void PointStoreAtParts();

    // Copies the running game into the parts (the replay record stays).
    void TakeLive();
    // Fresh parts before a file is read in (the replay record stays).
    void ResetForReading();

    // The body's sections from the map through the replay flag.
    bool WriteSections(SaveBuffer& save) const;
    // Reads the sections into this snapshot; the buffer's flags and position
    // tell how it went. With marks, also what lies between the parts.
    void ReadSections(SaveBuffer& save, SaveSectionMarks* marks = nullptr);

    // Cuts the texts of the variable store, the screen state and the
    // characters to what a save keeps of them: a text past the limit the
    // writer cuts it at ends there, and one with a zero byte ends at it, as a
    // read of the file gives them back.
    void KeepWrittenTexts();

    int32_t SaveReadResult() const;
    void SetSaveReadResult(int32_t value);
};

// Tears the running game down and reads the sections from the buffer into
// it, for a file whose every check has already passed.
void ApplyGameStateToGame(SaveBuffer& save, const SaveScreenNote& note = {});

// The game screen's size in game pixels (its pixels over the magnification),
// as a save notes it.
SaveScreenNote RunningScreenNote();
