// The running game scene, built once by the start-up and kept for the
// program's life: the character sprites, tileset graphics, far view and fog,
// the character draw order, the frame-pacing fields and the scene table; and
// the graphics restore routines.
#pragma once

#include <cstdint>
#include <vector>

#include "game/map/MapDrawing.h"
#include "game/shell/FrameUpdate.h"

struct GameScene;
using SceneRoutine = void (*)(GameScene& scene);

struct GameScene {
    CharacterSprite playerSprite;
    std::vector<CharacterSprite> followerSprites;  // five after a reset
    TilesetGraphics tileset;
    int32_t mapDisplayX = 0;  // pixels, written every frame
    int32_t mapDisplayY = 0;
    FarViewLayer farView;
    FogLayer fog;
    std::vector<CharacterSprite> eventSprites;  // one per map event
    CharacterDrawOrder drawOrder;

    // 1 when the coming frame is to be drawn.
    uint8_t drawMark = 1;
    // Grows by the draw factor every frame; a drawn frame resets it to 0.
    float drawAccumulator = 0.0f;
    int32_t lastFrameStart = 0;   // millisecond clock at the previous frame's start
    int32_t frameLength = 17;     // what a frame may take in the millisecond mode
    int32_t baseFrameLength = 17;
    int32_t threeFrameLength = 50;
    int32_t frameTimes[3] = {17, 17, 17};  // newest first
    int64_t frameStartStamp = 0;           // microsecond clock at this frame's start
    uint8_t flipPending = 0;               // the previous frame drew a picture not yet shown
    // Entry 0 does nothing, entry 1 runs the paced frame loop.
    SceneRoutine sceneTable[2] = {nullptr, nullptr};

    // Fills the three row lists of the draw order for this frame.
    void BuildCharacterDrawOrder();
    // Moves the player to the transfer target and places the camera.
    void ExecuteMapTransfer();
};

// The scene, or null before the start-up has built it.
extern GameScene* CurrentGameScene;

GameScene* CreateGameScene();
void DestroyGameScene();
// Rebuilds the sprites and tileset graphics from the current game state.
void ResetGameScene(GameScene& scene);

// Frame state the frame update keeps (see UpdateAndDrawFrame).
extern int32_t FrameCounter;
// Microseconds of the last frame's update and draw phases (window title).
extern int64_t FrameUpdateTime;
extern int64_t FrameDrawTime;
// When not -1 the frame draws into this graph instead of the back screen.
extern int32_t AlternativeDrawTarget;

// The restore routine the library calls after the graphics device was lost
// (flag 0), and its twin after a screen-mode change (flag 1).
void RestoreGameGraphics();
void ReloadAllGraphics();
