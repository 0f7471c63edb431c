/*
 * Runs one step of the game: it brings the map, player, events, windows, pictures, sound and
 * transitions forward, then draws the result if the frame is due. UpdateAndDrawFrame drives it,
 * DrawFrame composes the screen, and DrawScene paints the map with its characters. For the
 * characters, BuildCharacterDrawOrder files them by depth, and Next then hands out one code at a
 * time, mixing tile rows in between. The steps share global state such as GameSystemState,
 * CurrentMap and GameScreenState, so their order decides what a request raised earlier in the
 * frame affects. Most drawing goes through the ShellGraphics function table, which can be
 * replaced.
 */
#include "game/shell/FrameUpdate.h"

#include <algorithm>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/interpreter/Download.h"
#include "game/shell/DebugWindow.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/map/Game_Map.h"
#include "game/map/Game_Player.h"
#include "game/screen/MessageWindow.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/TextResources.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/shell/GameScene.h"
#include "game/shell/MainLoop.h"
#include "game/base/ShellState.h"
#include "game/shell/SystemKeys.h"
#include "game/shell/TextInputField.h"

// While this is null, the Trace calls do nothing. When set, the vector must outlive the frames
// that append to it, as nothing here empties or frees it.
std::vector<std::string>* FrameTrace = nullptr;

int32_t FrameCounter = 0;
// This and the draw time are in microseconds. A frame that is updated but not drawn keeps the draw
// time of the last drawn one.
int64_t FrameUpdateTime = 0;
int64_t FrameDrawTime = 0;
// With -1, DrawFrame draws to screen -2; another value is used as the target itself.
int32_t AlternativeDrawTarget = -1;

namespace {

void Trace(const char* step) {
    if (FrameTrace != nullptr) FrameTrace->emplace_back(step);
}
void Trace(const char* step, int32_t a, int32_t b) {
    if (FrameTrace != nullptr) FrameTrace->push_back(std::string(step) + " " + std::to_string(a) + " " + std::to_string(b));
}

int LoadGraph(const std::string& path) { return VoDov::LoadGraphFromFile(path.c_str(), 0); }
// A region stretched into a rectangle: a sub-graph of the region for the draw.
int DrawRegionStretched(int x1, int y1, int x2, int y2, int sx, int sy, int sw, int sh, int graph, int transparent) {
    // An empty region counts as drawn and returns 0, so no sub-graph is requested for it.
    if (sw <= 0 || sh <= 0) return 0;
    const int part = VoDov::CreateSubGraph(sx, sy, sw, sh, graph);
    if (part == -1) return -1;
    const int result = VoDov::DrawGraphStretched(x1, y1, x2, y2, part, transparent);
    // The sub-graph is made anew for each draw and must be deleted here, or each call would leave
    // a handle behind.
    VoDov::DeleteGraphHandle(part);
    return result;
}
int DrawText(int x, int y, const std::string& text, uint32_t colour, uint32_t edgeColour) {
    return VoDov::DrawTextDefaultFont(x, y, text.c_str(), colour, edgeColour);
}
int Wait(int ms) { return VoDov::WaitMilliseconds(ms); }
// This frame's update time since the frame started, kept as the newest entry
// of the history whose longest entry the test-play load bar shows.
void NoteUpdateTime(int64_t now) {
    FrameUpdateTime = now - FrameStartTime;
    UpdateTimeHistory[0] = FrameUpdateTime;
}
// Packs the components as 0xRRGGBB, so 255, 128, 0 gives 0xFF8000. Nothing is masked: a component
// outside 0 to 255 would spill into its neighbours, which is why the flash clamps its colour
// first.
uint32_t ScreenColour(int red, int green, int blue) {
    return VoDov::SoftScreenColour(static_cast<uint32_t>(red << 16 | green << 8 | blue));
}

}  // namespace

// The table starts zeroed, so a member added to ShellGraphicsCalls but not assigned here is a null
// pointer, and calling it would crash.
ShellGraphicsCalls DefaultShellGraphics() {
    ShellGraphicsCalls c{};
    c.setDrawTarget = VoDov::SetDrawTargetScreen;
    c.clearTarget = VoDov::ClearTargetScreenWhole;
    c.flip = VoDov::FlipScreen;
    c.setBlend = VoDov::SetDrawBlendState;
    c.setBright = VoDov::SetDrawBrightRGB;
    c.setSampling = VoDov::SetDrawSamplingMode;
    c.drawBox = VoDov::DrawRectangle;
    c.colour = ScreenColour;
    c.loadGraph = LoadGraph;
    c.graphSize = VoDov::GetGraphDimensions;
    c.deleteGraph = VoDov::DeleteGraphHandle;
    c.drawStretched = VoDov::DrawGraphStretched;
    c.drawRegionStretched = DrawRegionStretched;
    c.drawText = DrawText;
    c.setFontSize = VoDov::SetDefaultFontSize;
    c.wait = Wait;
    c.setMaskScreen = VoDov::SetMaskScreenEnabled;
    c.createMaskLayer = VoDov::CreateMaskLayer;
    return c;
}
ShellGraphicsCalls ShellGraphics = DefaultShellGraphics();

// ---- character draw order

int32_t DrawOrderRowHeight(int32_t tileSize) {
    switch (tileSize) {
    case 16: case 32: case 40: return tileSize / 8;
    case 48: return 48 / 12;
    default: return 0;
    }
}

// Files each character under one of three lists and a depth row, its screenZ divided by the row
// height. Within a row the codes keep the order of the input, which is therefore the order they
// are drawn in. It also rewinds the position that Next reads from, so it must run before the first
// Next of a frame.
void CharacterDrawOrder::Build(const DrawOrderLayout& layout, const std::vector<DrawOrderCharacter>& characters) {
    layout_ = layout;
    list_ = 0;
    row_ = 0;
    index_ = 0;
    const int32_t t = layout.tileSize;
    const int32_t r = layout.rowHeight;
    usedRows_ = 0;
    // Only the rows that got codes last frame need emptying.
    for (const auto& [list, row] : touched_) lists[list][row].clear();
    touched_.clear();
    if (t <= 0 || r <= 0 || r > t) {
        rowsPerTile_ = 0;
        return;  // no row height: nothing is placed, Next ends at once
    }
    rowsPerTile_ = t / r;
    const int32_t p = rowsPerTile_;
    const int32_t h = std::max(0, layout.mapHeight);
    screenRows_ = layout.screenHeight / t;
    int32_t visible = screenRows_ + 2;
    // The depth rows wrap after the map height plus one tile. With 32 pixel tiles, 4 pixel rows
    // and 20 map rows the ring has 8 * 21 = 168 rows, so a depth row of 170 lands on row 2.
    int32_t ring = p * (h + 1);
    int32_t offset = 0;
    int32_t top = layout.topRow;
    if (layout.zoomOn) {
        top = std::min(top, -1);
        // Shifts the rows so that characters above the screen's top edge get an index of 0 or
        // more. With a top of -1, tiles of 32 and rows of 4 the offset is 8, and an event at
        // screenZ -20 (row -5) is filed under row 3.
        offset = std::max(0, -(top * t / r));
        const int32_t z = std::max(1, layout.zoomPercent);
        // Zoomed out to 50 percent, a 240 pixel screen shows 480 / 32 = 15 tile rows, plus a
        // margin of 200 / 50 = 4.
        visible = std::max(visible, (layout.screenHeight * 100 / z) / t + 200 / z);
    }
    // This mode replaces the row count worked out for the zoom instead of taking the larger one. A
    // zoom of 0 becomes 1 because it is a divisor.
    if (layout.chipMode == 1) {
        top = std::min(top, -1);
        offset = -(top * t / r);
        const int32_t z = layout.zoomPercent == 0 ? 1 : layout.zoomPercent;
        visible = (layout.screenHeight * 100 / z) / t + 200 / z;
    }
    // A map no taller than the screen gets two more tiles of rows, so that characters just below
    // its edge do not wrap to the top. With 7 map rows and 8 rows per tile the ring grows from 64
    // to 80.
    if (h <= screenRows_) ring += 2 * p;
    rowOffset = offset;
    // The highest row filled is ring - 1 + offset, so this size covers it. The lists grow but
    // never shrink; rows beyond the size in use are empty, since the filled ones were cleared
    // through touched_.
    usedRows_ = ring + offset + 1;
    for (auto& list : lists)
        if (static_cast<int32_t>(list.size()) < usedRows_) list.resize(usedRows_);
    for (const DrawOrderCharacter& c : characters) {
        int32_t q = c.screenZ / r;
        // The player and followers are held at the top row and skip the lower limit below, so they
        // are not dropped for standing above or below the screen.
        if (c.followerOrPlayer && q < 0) q = 0;
        const int32_t inRing = q % ring;
        const int32_t row = inRing + offset;
        // Without an offset, an event one or more whole rows above the screen is dropped here.
        if (row < 0) continue;
        // A tall event may stand below the screen and still reach into it, so its height widens
        // the limit. With a chip height of 64, tiles of 32, 9 visible rows and 8 rows per tile,
        // rows up to (2 + 9) * 8 = 88 are kept.
        if (!c.followerOrPlayer && inRing > (c.chipHeight / t + visible) * p) continue;
        const int32_t list = std::clamp(c.list, 0, 2);
        // Noted when its first code arrives, so each filled row is listed once for the next Build
        // to empty.
        if (lists[list][row].empty()) touched_.emplace_back(list, row);
        lists[list][row].push_back(c.code);
    }
}

// Returns the next thing to draw and remembers its place: list 0, then 1, then 2, each from the
// top row down. In list 1 it also returns a tile row after the depth row where that tile row's
// lower edge lies, so characters further down are drawn over it. The offset c is the map's scroll
// in pixels and must stay the same for the whole walk, since the tile rows are derived from it.
int32_t CharacterDrawOrder::Next(int32_t c) {
    const int32_t p = rowsPerTile_;
    if (p <= 0) return kDrawEnd;
    const int32_t t = layout_.tileSize;
    const int32_t r = layout_.rowHeight;
    int32_t lines = screenRows_ + 30;
    if (layout_.zoomOn) {
        const int32_t z = std::max(1, layout_.zoomPercent);
        lines = std::max(lines, (layout_.screenHeight * 100 / z) / t + 3000 / z);
    }
    // Converts tile rows to depth rows; the cap at usedRows_ keeps the index below inside the
    // lists.
    const int32_t limit = std::min(usedRows_, lines * t / r);
    // The depth row within each tile at which tile edges fall. With c = 40, 4 pixel rows and 8
    // rows per tile, c / r is 10, the remainder 2 and the phase 6: screen pixel 24 is map pixel
    // 64, the lower edge of tile row 1.
    const int32_t phase = (p - (c / r) % p) % p;
    const int32_t h = layout_.mapHeight;
    for (;;) {
        if (row_ >= limit) {
            if (list_ >= 2) return kDrawEnd;
            ++list_;
            row_ = 0;
            index_ = 0;
            continue;
        }
        const std::vector<int32_t>& codes = lists[list_][row_];
        if (index_ < codes.size()) return codes[index_++];
        const int32_t finished = row_;
        // The position moves on before a tile row is returned, so the next call continues with the
        // following depth row.
        ++row_;
        index_ = 0;
        if (list_ != 1 || row_ >= limit || finished % p != phase) continue;
        const int32_t q = (finished - rowOffset) / p;
        int32_t l;
        // Division truncates toward zero, so (c - r) / t would give 0 instead of -1 while c is
        // below one row height, hence the case of its own. The rows before rowOffset subtract 1
        // for the same reason. For c = 40 and depth row 6 without an offset, q is 0 and l = 0 + 36
        // / 32 = 1.
        if (c >= 0 && c < r) l = q - 1;
        else if (finished < rowOffset) l = q + c / t - 1;
        else l = q + (c - r) / t;
        if (l < 0) {
            // A map of no rows has no tile row to draw here.
            if (h < 1) continue;
            // Wraps a row above the map to its bottom: -1 on a map of 20 rows becomes 19. A row
            // past the bottom is passed on unchanged.
            l %= h;
            if (l < 0) l += h;
        }
        return kDrawTileRowBase - l;
    }
}

// Gives the scroll offset that Next expects. Without looping the result lies between 0 and the
// map's height in pixels, the height excluded. With looping it is lowered by whole map heights
// until it is no more than the last full view: for 20 rows of 32 pixels and a 240 pixel screen the
// bound is 13 * 32 = 416, so 500 becomes -140. A map without rows returns before it could divide
// by zero.
int32_t DrawOrderRowOffset(int32_t displayYPixels, int32_t mapHeight, int32_t tileSize, int32_t screenHeight,
                           bool loopsVertically) {
    const int32_t mapPixels = mapHeight * tileSize;
    if (mapHeight < 1 || tileSize <= 0) return 0;
    int32_t c = displayYPixels % mapPixels;
    if (!loopsVertically) {
        if (c < 0) c += mapPixels;
    } else {
        const int32_t bound = (mapHeight - screenHeight / tileSize) * tileSize;
        while (c > bound) c -= mapPixels;
    }
    return c;
}

// Collects the characters in the order they are to overlap within one depth row. An event's code
// is its index, 0 or above, while followers and the player use reserved codes that DrawScene tells
// apart.
void GameScene::BuildCharacterDrawOrder() {
    DrawOrderLayout layout;
    layout.tileSize = GameTileSize;
    layout.rowHeight = drawOrder.rowHeight;
    layout.screenHeight = ScreenHeight / std::max(1, WindowMagnification);
    layout.mapHeight = CurrentMap.Height();
    // A zoomed map shows other rows than the screen's own: a zoomed-out one
    // more of them, and the characters there must be placed too.
    layout.zoomOn = CurrentMap.zoom.currentZoom != 100;
    layout.zoomPercent = CurrentMap.zoom.currentZoom;
    layout.chipMode = CurrentMap.ChipMode();
    std::vector<DrawOrderCharacter> characters;
    characters.reserve(CurrentMap.events.size() + 6);
    auto event = [&](size_t i, int32_t list) {
        const Game_Event& e = CurrentMap.events[i];
        // The sprite list can be shorter than the event list; an event without a sprite counts as
        // having no height.
        const int32_t height = i < eventSprites.size() ? eventSprites[i].chipHeight : 0;
        characters.push_back({static_cast<int32_t>(i), list, e.ScreenZ(), height, false});
    };
    for (size_t i = 0; i < CurrentMap.events.size(); ++i)
        if (CurrentMap.events[i].belowCharacters && !CurrentMap.events[i].aboveCharacters) event(i, 0);
    // An event flagged both below and above is left out here and in the first pass, and goes to
    // list 2 alone.
    for (size_t i = 0; i < CurrentMap.events.size(); ++i)
        if (!CurrentMap.events[i].belowCharacters && !CurrentMap.events[i].aboveCharacters) event(i, 1);
    // For the player, below wins over above, the opposite of the rule for events. The followers
    // share his list.
    const int32_t playerList = GamePlayer.below ? 0 : GamePlayer.above ? 2 : 1;
    // The last follower goes in first and the player after them all, so in the same row the front
    // of the party is drawn on top. The index is signed because the loop ends at -1.
    for (int f = static_cast<int>(GamePlayer.followers.size()) - 1; f >= 0; --f)
        characters.push_back({kDrawFollowerFirst - f, playerList, GamePlayer.followers[f].ScreenZ(), 0, true});
    characters.push_back({kDrawPlayer, playerList, GamePlayer.ScreenZ(), 0, true});
    for (size_t i = 0; i < CurrentMap.events.size(); ++i)
        if (CurrentMap.events[i].aboveCharacters) event(i, 2);
    drawOrder.Build(layout, characters);
}

// ---- drawing

namespace {

// Components above 0 draw at full brightness, the others darkened by them.
void ApplyToneBrightness() {
    const ScreenState& s = GameScreenState;
    // With all three components above 0 the brightness is not set, so the one in force stays.
    if (s.toneCurrent[0] > 0 && s.toneCurrent[1] > 0 && s.toneCurrent[2] > 0) return;
    // A component of -100 gives a brightness of 155.
    auto level = [](int32_t v) { return v > 0 ? 255 : 255 + v; };
    ShellGraphics.setBright(level(s.toneCurrent[0]), level(s.toneCurrent[1]), level(s.toneCurrent[2]));
}

int32_t SettingByte(size_t index) {
    return index < GameBasicData.settingBytes.size() ? GameBasicData.settingBytes[index] : 0;
}

// Missing settings count as 10000, which selects the newer update order in UpdateAndDrawFrame.
int32_t EditorVersion() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 10000;
}

void RunParallelCommonEvents() {
    Trace("ParallelCommonEvents");
    CurrentMap.UpdateParallelInterpreters();
}

// Asked right after the events have run, as they may have loaded a game, requested a reload or
// ended the scene. The player's input, the windows, the countdowns and the drawing are then
// skipped, so they never act on state that is about to be replaced.
bool FrameEndsEarly() {
    if (!GameLoadedFlag && GameSystemState.reloadRequest == 0 && GameSystemState.sceneState != -1) return false;
    // A frame cut short shows its update time too, never the start stamp.
    NoteUpdateTime(VoDov::GetMicrosecondCount());
    return true;
}

void UpdateWindowsPicturesSound() {
    Trace("ChoiceWindow::Update");
    GameChoiceWindow.Update();
    Trace("MessageWindow::Update");
    GameMessageWindow.Update();
    Trace("UpdatePictures");
    UpdatePictures();
    Trace("SoundManager::Update");
    GameSoundManager.Update();
}

// One frame step off a transition count, to no lower than -10; worked in 64
// bits so that no count can overflow on its way down.
int32_t LoweredCount(int32_t count) {
    return static_cast<int32_t>(std::max<int64_t>(-10, int64_t{count} - FrameStep));
}

// The frames left are taken from the counter just lowered, not from their own old value: with a
// FrameStep of 1, a counter of 10 becomes 9 and the frames left 8.
void LowerCountdowns() {
    SystemState& s = GameSystemState;
    s.transitionCounter = LoweredCount(s.transitionCounter);
    // Frames left follow the counter one step behind.
    s.transitionFramesLeft = LoweredCount(s.transitionCounter);
}

void ConfineMouseAndTone() {
    // An inactive window leaves the cursor alone, so the player can use other programs.
    if (VoDov::IsWindowActive()) GameSystemState.ClipMouseCursor(-1);
    Trace("ScreenState::UpdateTone");
    GameScreenState.UpdateTone();
}

void ScrollLayersAndPoll(GameScene& scene) {
    Trace("ScrollLayers");
    scene.farView.UpdateScroll();
    scene.fog.UpdateScroll();
    PollDownload();
    UpdateDebugWindow();
}

// Rebuilds what depends on the loaded data before the frame's regular update. The graphic cache is
// emptied before the scene is reset, as in a map transfer, and the common events are read before
// GameVariables prepares its cache of them.
void HandleReload() {
    Trace("Reload");
    GameChoiceWindow.Reset();
    ClearGraphicCache();
    if (CurrentGameScene != nullptr) ResetGameScene(*CurrentGameScene);
    GameChoiceWindow.LoadWindowSkin();
    GameMessageWindow.Reset();
    GameMessageWindow.LoadPauseSign();
    // Both flags must go down here: either one left up would make FrameEndsEarly cut the following
    // frames short.
    GameSystemState.reloadRequest = 0;
    GameLoadedFlag = false;
    RestoreSoundsAfterReload();
    BuildDatabaseNameIndex();
    if (CommonEventTable.empty()) CommonEventTable.resize(1);
    LoadCommonEvents("BasicData/CommonEvent.dat");
    if (GameVariables) GameVariables->PrepareCommonEventCache();
    if (MapLayersMissing) {
        CurrentMap.ReloadTileLayers(CurrentMap.mapId);
        MapLayersMissing = 0;
    }
    GameScreenState.systemInterpreter.Clear(true);
    // Raised for this single map update and lowered straight after, so that the regular update
    // later in the frame does not count as part of the reload.
    MapUpdateDuringReload = true;
    CurrentMap.Update();
    MapUpdateDuringReload = false;
    if (GameSystemState.clearScreenRequest) {
        ShellGraphics.clearTarget();
        ShellGraphics.flip();
        GameSystemState.clearScreenRequest = 0;
    }
}

void DrawFrame(GameScene& scene) {
    ShellGraphics.setDrawTarget(AlternativeDrawTarget != -1 ? AlternativeDrawTarget : -2);
    ShellGraphics.clearTarget();
    // Starts the count toward the next drawn frame again; UpdateAndDrawFrame draws once it has
    // reached 1.
    scene.drawAccumulator = 0.0f;
    ShellGraphics.setSampling(0);
    // A frame that shows just the transition skips the map, pictures and windows, but still gets
    // the title update and the second filter.
    if (GameSystemState.transitionOnly) {
        Trace("DrawTransition");
        GameSystemState.DrawTransition();
    } else {
        ApplyToneBrightness();
        if (LiveScreenFlag != 0) {
            DrawScene(scene);
        } else {
            // The frozen screen: what the freeze command captured.
            Trace("StoredScreen");
            ShellGraphics.setBlend(0, 255);
            ShellGraphics.drawStretched(0, 0, ScreenWidth, ScreenHeight, GameSystemState.secondWorkScreen, 0);
        }
        GameScreenState.SetToneDrawMode(1, 0, 0);
        // Ends the tone's darkening, so the pictures and windows drawn from here on do not inherit
        // it.
        ShellGraphics.setBright(255, 255, 255);
        ShellGraphics.setSampling(SettingByte(18));
        ShellGraphics.setBlend(2, 255);
        ShellGraphics.drawBox(0, 0, 1, 1, 0, 1);
        ShellGraphics.setBlend(0, 255);
        Trace("ApplyScreenFilter 1");
        GameScreenState.ApplyScreenFilter(1);
        // Comes after the map and before picture layer 0, so a picture that shows this graphic has
        // the fresh one in the same frame.
        if (GameScreenState.CaptureScreen(1) == 1) ReloadGraphicFile("<MAP_SCREENSHOT>");
        Trace("DrawPictureLayer 0");
        DrawPictureLayer(0);
        ShellGraphics.setBright(255, 255, 255);
        Trace("MessageWindow::Draw");
        GameMessageWindow.Draw();
        Trace("ChoiceWindow::Draw");
        GameChoiceWindow.Draw();
        Trace("DrawPictureLayer 1");
        DrawPictureLayer(1);
        ShellGraphics.setSampling(0);
        const ScreenState& s = GameScreenState;
        // A length of 0 or less (a save can carry one) shows no flash.
        if (s.flashFramesLeft > 0 && s.flashFramesTotal > 0) {
            Trace("Flash");
            // The flash fades with the frames left: 30 of 60 gives 127. The product is taken in 64
            // bits so that a huge count cannot overflow, and the cap covers a count above the
            // total.
            const int64_t alpha = std::min<int64_t>(255, int64_t{s.flashFramesLeft} * 255 / s.flashFramesTotal);
            ShellGraphics.setBlend(1, static_cast<int>(alpha));
            ShellGraphics.setBright(255, 255, 255);
            ShellGraphics.drawBox(0, 0, ScreenWidth, ScreenHeight,
                                  ShellGraphics.colour(std::clamp<int>(s.flashColor[0], 0, 255),
                                                       std::clamp<int>(s.flashColor[1], 0, 255),
                                                       std::clamp<int>(s.flashColor[2], 0, 255)),
                                  1);
            ShellGraphics.setBlend(0, 255);
        }
        Trace("DrawTransition");
        GameSystemState.DrawTransition();
        Trace("DrawTextInputFields");
        DrawTextInputFields();
    }
    UpdateWindowTitle();
    Trace("ApplyScreenFilter 2");
    // Runs last, so this filter also covers the windows, the flash and the transition.
    GameScreenState.ApplyScreenFilter(2);
}

}  // namespace

// Paints from back to front: far view, the lowest pictures, the lower map layers, picture layer
// -1, the characters with their tile rows, the upper map layers and the fog. The tone brightness
// is applied again after each group of pictures, before map parts are drawn.
void DrawScene(GameScene& scene) {
    ApplyToneBrightness();
    Trace("FarViewLayer::Draw");
    scene.farView.Draw();
    // Pictures numbered -100000 and below lie between the far view and the map.
    for (PictureRecord& picture : GamePictures.records)
        if (picture.number <= -100000) DrawPicture(picture, true);
    ShellGraphics.setMaskScreen(0);
    ApplyToneBrightness();
    const bool smooth = CurrentMap.SmoothDrawing() == 1;
    if (smooth) ShellGraphics.setSampling(1);
    MapVisibleRange.x0 = kRangeUnset;
    // The display position is in quarter pixels, so 640 means 160 pixels.
    scene.tileset.originX = CurrentMap.displayX / 4;
    scene.tileset.originY = CurrentMap.displayY / 4;
    Trace("DrawLayers", 0, -1);
    scene.tileset.DrawLayers(0, -1);
    ShellGraphics.setSampling(SettingByte(18));
    Trace("DrawPictureLayer -1");
    DrawPictureLayer(-1);
    ShellGraphics.setSampling(smooth ? 1 : 0);
    ApplyToneBrightness();
    scene.BuildCharacterDrawOrder();
    GameScreenState.SetToneDrawMode(0, 0, 0);
    const int32_t offset = DrawOrderRowOffset(CurrentMap.displayY / 4, CurrentMap.Height(), GameTileSize,
                                              ScreenHeight / std::max(1, WindowMagnification), CurrentMap.loopVertical);
    // Ends at kDrawEnd alone, which Next reaches once its three lists are used up. The tile row
    // test comes before the end test, so kDrawEnd must stay greater than kDrawTileRowBase.
    for (;;) {
        const int32_t code = scene.drawOrder.Next(offset);
        if (code >= 0) {
            Trace("Event", code, 0);
            // The draw order is built from the map's events, which can outnumber the sprites, so
            // the index is checked.
            if (static_cast<size_t>(code) < scene.eventSprites.size()) scene.eventSprites[code].Update();
        } else if (code == kDrawPlayer) {
            Trace("Player");
            scene.playerSprite.Update();
        } else if (code <= kDrawFollowerFirst && code >= kDrawFollowerFirst - 4) {
            Trace("Follower", kDrawFollowerFirst - code + 1, 0);
            const size_t f = static_cast<size_t>(kDrawFollowerFirst - code);
            if (f < scene.followerSprites.size()) scene.followerSprites[f].Update();
        } else if (code <= kDrawTileRowBase) {
            Trace("DrawLayers", 1, kDrawTileRowBase - code);
            // Undoes the encoding in Next: the base minus the code is the tile row again.
            scene.tileset.DrawLayers(1, kDrawTileRowBase - code);
        } else if (code == kDrawEnd) {
            Trace("DrawLayers", 2, -1);
            scene.tileset.DrawLayers(2, -1);
            Trace("FogLayer::Draw");
            scene.fog.Draw();
            return;
        }
    }
}

void UpdateAndDrawFrame(GameScene& scene) {
    // A rebuild of the game state by the system keys ends with the frame
    // that raised it; left up, every interpreter would stay stopped.
    RestartFlag = false;
    // No map is loaded yet, so the first one is entered through the ordinary transfer. That can
    // end the scene, which is why the check follows it.
    if (CurrentMap.mapId == -1) scene.ExecuteMapTransfer();
    if (GameSystemState.sceneState == -1) return;
    if (GameSystemState.reloadRequest) HandleReload();
    FrameCounter = (FrameCounter + 1) % 10000000;
    // Done before the map update, so movement in this frame already works with the rebuilt data.
    if (GameSystemState.passageRebuildRequest) {
        GameSystemState.passageRebuildRequest = 0;
        scene.tileset.BuildDrawPriorities();
        if (CurrentMap.ChipMode() == 1) scene.tileset.LoadImages();
    }
    // The step count starts afresh for each frame; the error screen sets it to EventStepLimit when
    // the game is to end.
    EventStepCounter = 0;
    // From 231 on, the player's movement and the layer scroll come before the events, and his
    // input after them. Below that, movement and input run together after the events, and the
    // scroll comes last. Moving a step between these groups changes what events see of the player
    // in the same frame.
    if (EditorVersion() >= 231) {
        Trace("Game_Map::Update");
        CurrentMap.Update();
        Trace("Game_Player::Update move");
        GamePlayer.Update(false, true);
        ScrollLayersAndPoll(scene);
        Trace("MainInterpreter");
        GameScreenState.systemInterpreter.Update();
        RunParallelCommonEvents();
        if (FrameEndsEarly()) return;
        Trace("Game_Player::Update input");
        GamePlayer.Update(true, false);
        // A transfer requested by the events or the input is carried out before the windows and
        // pictures update, so those already meet the new map.
        if (GameSystemState.pendingTransfer) scene.ExecuteMapTransfer();
        UpdateWindowsPicturesSound();
        LowerCountdowns();
        ConfineMouseAndTone();
    } else {
        Trace("Game_Map::Update");
        CurrentMap.Update();
        Trace("MainInterpreter");
        GameScreenState.systemInterpreter.Update();
        RunParallelCommonEvents();
        if (FrameEndsEarly()) return;
        Trace("Game_Player::Update both");
        GamePlayer.Update(true, true);
        if (GameSystemState.pendingTransfer) scene.ExecuteMapTransfer();
        UpdateWindowsPicturesSound();
        LowerCountdowns();
        ConfineMouseAndTone();
        ScrollLayersAndPoll(scene);
    }
    // One time stamp both ends the update time and starts the draw time.
    const int64_t drawStart = VoDov::GetMicrosecondCount();
    NoteUpdateTime(drawStart);
    scene.mapDisplayX = CurrentMap.displayX / 4;
    scene.mapDisplayY = CurrentMap.displayY / 4;
    // The request stays up over frames that are not drawn and is lowered after a drawn one.
    if (GameSystemState.spriteReloadRequest)
        for (CharacterSprite& s : scene.eventSprites) s.LoadChip();
    // The draw factor thins drawn frames in both pacing modes.
    if (scene.drawMark != 1 || scene.drawAccumulator < 1.0f || GameSystemState.holdPicture) return;
    // Set past the check above, so a frame that is not drawn requests no flip. DrawFrame does not
    // flip the screen itself.
    scene.flipPending = 1;
    DrawFrame(scene);
    FrameDrawTime = VoDov::GetMicrosecondCount() - drawStart;
    FrameDrawMicroseconds = FrameDrawTime;
    GameSystemState.spriteReloadRequest = 0;
}

// Moves the player to the requested place and loads the map if it is a different one. On the same
// map the events, sounds and graphics stay as they are.
void GameScene::ExecuteMapTransfer() {
    SystemState& s = GameSystemState;
    // Lowered first, so that a new transfer requested during the map update below is kept.
    s.pendingTransfer = 0;
    bool changed = false;
    if (s.transferMapId != CurrentMap.mapId) {
        GameSoundManager.FreeIdleSounds(0);
        CurrentMap.SetupEvents(s.transferMapId);
        // Setting up the map can end the scene; the player and the camera then stay untouched.
        if (s.sceneState == -1) return;
        CurrentMap.StartMapSound();
        changed = true;
    }
    GamePlayer.MoveTo(s.transferX, s.transferY, 1);
    // The camera holds the player where he now stands, framed as the follow
    // camera frames him (a half tile is 2 x tile size quarter pixels).
    CurrentMap.displayX = ViewHoldingPlayer(0, 2 * int64_t{s.transferX} * GameTileSize);
    // A half tile at 32 pixels is 64 quarter pixels, so a transferY of 10 gives 640. The 64 bit
    // product keeps large coordinates from overflowing.
    CurrentMap.displayY = ViewHoldingPlayer(1, 2 * int64_t{s.transferY} * GameTileSize);
    CurrentMap.refreshFlag = true;
    CurrentMap.Update();
    if (changed) {
        // Follows the map update, so the scene is reset from the new map's refreshed events.
        ClearGraphicCache();
        ResetGameScene(*this);
    }
    // Comes last, when the player already stands at his new place.
    GamePlayer.PlaceFollowers();
}
