// The running game scene, built once by the start-up and kept for the
// program's life: the frame-pacing fields and the scene table.
#pragma once

#include <cstdint>

struct GameScene;
using SceneRoutine = void (*)(GameScene& scene);

struct GameScene {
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
};

// The scene, or null before the start-up has built it.
extern GameScene* CurrentGameScene;

GameScene* CreateGameScene();
void DestroyGameScene();
// Clears the pacing state of a new loop entry.
void ResetGameScene(GameScene& scene);
// One frame: updates the game and draws it when the draw mark and the draw
// accumulator say so (then flip pending is raised and the accumulator reset).
void UpdateAndDrawFrame(GameScene& scene);
