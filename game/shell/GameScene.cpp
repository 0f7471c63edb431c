#include "game/shell/GameScene.h"

#include <unistd.h>

#include "Source/Library/Main/DxGraphics.h"
#include "game/map/Game_Map.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"
#include "game/screen/SystemState.h"
#include "game/shell/MainLoop.h"
#include "game/base/ShellState.h"

GameScene* CurrentGameScene = nullptr;

namespace {
void EmptySceneRoutine(GameScene&) {}
}  // namespace

GameScene* CreateGameScene() {
    if (CurrentGameScene == nullptr) {
        CurrentGameScene = new GameScene;
        ResetGameScene(*CurrentGameScene);
    }
    CurrentGameScene->sceneTable[0] = EmptySceneRoutine;
    CurrentGameScene->sceneTable[1] = MainLoopEntry;
    return CurrentGameScene;
}

void DestroyGameScene() {
    delete CurrentGameScene;
    CurrentGameScene = nullptr;
    CurrentTilesetGraphics = nullptr;
}

void ResetGameScene(GameScene& scene) {
    scene.flipPending = 0;
    // The frame draws the sprites; building them draws nothing.
    const CharacterSprite::Undrawn undrawn{};
    scene.playerSprite = CharacterSprite(&GamePlayer, undrawn);
    scene.followerSprites.resize(5);
    for (size_t i = 0; i < 5; ++i) scene.followerSprites[i] = CharacterSprite(&GamePlayer.followers[i], undrawn);
    scene.eventSprites.clear();
    scene.eventSprites.reserve(CurrentMap.events.size());
    for (Game_Event& e : CurrentMap.events) scene.eventSprites.emplace_back(&e, undrawn);
    scene.tileset = TilesetGraphics();
    scene.farView.Reset();
    scene.fog.Reset();
    scene.drawOrder.rowHeight = DrawOrderRowHeight(GameTileSize);
}

namespace {
void ReloadGraphics(int32_t flag) {
    if (!GameFolder.empty() && chdir(GameFolder.c_str()) != 0) {
        // The loads below then fail like missing files; nothing else to do.
    }
    GameChoiceWindow.LoadWindowSkin();
    GameMessageWindow.LoadPauseSign();
    ReLoadGraphic(flag);
    LoadIconList();
    // Also makes the captures' graphs and the mask screen again.
    ReloadAllPictures(flag);
    GameSystemState.RemakeTransitionScreens();
    GameSystemState.LoadTransitionGraphic(-2, 0, 0);
    // The next frame rebuilds the tileset passages (and images in chip mode 1).
    GameSystemState.passageRebuildRequest = 1;
}
}  // namespace

void RestoreGameGraphics() { ReloadGraphics(0); }
void ReloadAllGraphics() { ReloadGraphics(1); }
