#include "game/shell/GameScene.h"

#include "Source/Library/Main/DxGraphics.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/ScreenState.h"
#include "game/shell/MainLoop.h"

GameScene* CurrentGameScene = nullptr;

namespace {
void EmptySceneRoutine(GameScene&) {}
}  // namespace

GameScene* CreateGameScene() {
    if (CurrentGameScene == nullptr) CurrentGameScene = new GameScene;
    CurrentGameScene->sceneTable[0] = EmptySceneRoutine;
    CurrentGameScene->sceneTable[1] = MainLoopEntry;
    return CurrentGameScene;
}

void DestroyGameScene() {
    delete CurrentGameScene;
    CurrentGameScene = nullptr;
}

void ResetGameScene(GameScene& scene) { scene.flipPending = 0; }

// The map, characters, pictures and windows join here as they land; until
// then a frame runs the main interpreter and a drawn frame is an empty back
// screen.
void UpdateAndDrawFrame(GameScene& scene) {
    EventStepCounter = 0;
    GameScreenState.mainInterpreter.Update();
    if (scene.drawMark == 0 || scene.drawAccumulator < 1.0f) return;
    scene.drawAccumulator = 0.0f;
    VoDov::SetDrawTargetScreen(-2);
    VoDov::ClearTargetScreenWhole();
    scene.flipPending = 1;
}
