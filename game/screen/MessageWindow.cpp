/*
 * Runs the message window and the choice window as two small state machines that share one message
 * exchange. Update opens a window when a pending text appears, lays the text out, reveals it step
 * by step and handles the keys. Draw paints that state, and Reset empties the exchange and frees
 * the waiting interpreter. When choices follow a message, flags tie the two together: the message
 * raises messageFullyShown, the choices then open and raise choiceDecided as they close, and the
 * message closes after that. The graphics loaders can run again at any time, since they free the
 * old handles first.
 */
#include "game/screen/MessageWindow.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/MessageText.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/texts/MessageTable.h"

MessageWindow GameMessageWindow;
ChoiceWindow GameChoiceWindow;

namespace {

constexpr int32_t kWindowGraphicsType = 10;
// Reveal goes on adding to the position after the last character, so the cap keeps it within a
// fixed range however long a window stays open.
constexpr double kShownLimit = 50000000.0;

int32_t Sys(int32_t n) {
    int32_t value = 0;
    GameScreenState.ReadStoredValue(n, value);
    return value;
}
MessageExchange& Exchange() { return GameSystemState.messages; }
// At least 1, because the layout code also divides by it.
int32_t Magnification() { return std::max(WindowMagnification, 1); }
// Data with fewer than 16 number settings counts as version 0 and so takes the branches for old
// data.
int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? static_cast<uint16_t>(GameBasicData.numberSettings[15]) : 0;
}
int32_t TileSettingByte() {
    return GameBasicData.settingBytes.empty() ? 0 : static_cast<int8_t>(GameBasicData.settingBytes[0]);
}

bool DecideOrCancel() {
    return CurrentInput.ConfirmPressed || CurrentInput.CancelPressed || (Sys(73) == 1 && CurrentInput.MouseLeftPressed);
}

// The typewriter step of both windows.
void Reveal(TextContext& t) {
    t.shownBefore = t.shown;
    // The position moves by speed / 30 per frame step: speed 60 with FrameStep 2 adds 4 in one
    // call. A pending key wait or a running frame wait holds it still.
    if (!t.keyWaitPending && t.waitFrames <= 0)
        t.shown = std::min(kShownLimit, t.shown + std::max(FrameStep, 1) * t.speed / 30.0);
    // Counted down after the test above, so a wait of 1 still blocks this call and frees the next
    // one. A FrameStep above 1 can take it below 0, which is why the test is for <= 0.
    if (t.waitFrames >= 1) t.waitFrames -= std::max(FrameStep, 1);
}

// The code bytes in workText count as already shown. With 20 bytes of text and 6 code bytes, the
// reveal ends when shown reaches 14; 13.9 is cut to 13 and still counts as revealing.
bool StillRevealing(const TextContext& t) {
    return static_cast<int64_t>(t.shown) + t.codeBytes < static_cast<int64_t>(t.workText.size());
}

// Whether the system data has the cell: a game without window graphics runs
// without them instead of reporting a read of a missing row at every load.
bool HasWindowGraphicCell(int32_t data, int32_t item) {
    const std::vector<DatabaseType>& types = SystemDatabase.types;
    if (types.size() <= static_cast<size_t>(kWindowGraphicsType)) return false;
    const DatabaseType& type = types[static_cast<size_t>(kWindowGraphicsType)];
    // A negative index turns into a huge unsigned value and fails these tests too.
    return static_cast<size_t>(data) < type.entries.size() && static_cast<size_t>(item) < type.itemKinds.size();
}

std::string WindowGraphicName(int32_t data) {
    if (!HasWindowGraphicCell(data, 0)) return std::string();
    std::string name = GetDatabaseString(SystemDatabase, kWindowGraphicsType, data, 0);
    return name == "<<ERROR>>" ? std::string() : name;
}

// Never below 1, since callers divide by the frame count and use it as a modulus.
int32_t WindowGraphicFrames(int32_t data) {
    if (!HasWindowGraphicCell(data, 1)) return 1;
    return std::max(GetDatabaseNumber(SystemDatabase, kWindowGraphicsType, data, 1), 1);
}

// Nine cells (first..first+8 of graphs) stretched over (l, t)-(r, b) in game
// pixels, each corner w x h.
void DrawNineParts(const std::vector<int32_t>& graphs, size_t first, int32_t l, int32_t t, int32_t r, int32_t b,
                   int32_t w, int32_t h) {
    // Guards the nine reads below. A frame whose cells were not cut is simply not drawn.
    if (graphs.size() < first + 9) return;
    const int32_t M = Magnification();
    const auto cell = [&](size_t i, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        VoDov::DrawGraphStretched(x1 * M, y1 * M, x2 * M, y2 * M, graphs[first + i], 1);
    };
    // Cells are numbered row by row, 0 to 2 at the top and 6 to 8 at the bottom. Corners keep the
    // size w x h, edges stretch along one axis and cell 4 along both: in a box of 100 x 60 with 8
    // x 8 corners it covers 8 to 92 across and 8 to 52 down.
    cell(0, l, t, l + w, t + h);
    cell(2, r - w, t, r, t + h);
    cell(1, l + w, t, r - w, t + h);
    cell(3, l, t + h, l + w, b - h);
    cell(5, r - w, t + h, r, b - h);
    cell(4, l + w, t + h, r - w, b - h);
    cell(6, l, b - h, l + w, b);
    cell(8, r - w, b - h, r, b);
    cell(7, l + w, b - h, r - w, b);
}

}  // namespace

// ---- Message window.

MessageWindow::~MessageWindow() {
    if (pauseSignGraph != -1) VoDov::DeleteGraphHandle(pauseSignGraph);
}

void MessageWindow::LoadPauseSign() {
    if (pauseSignGraph != -1) VoDov::DeleteGraphHandle(pauseSignGraph);
    // This closes the window without touching the exchange, so a message still pending there opens
    // it again on a later Update.
    open = pauseSignVisible = positioned = false;
    openDelay = 0;
    const std::string name = WindowGraphicName(0);
    pauseSignFrames = WindowGraphicFrames(0);
    pauseSignGraph = LoadDivGraphic(1, 1, nullptr, false, name);
    pauseSignLoaded = pauseSignGraph != -1;
    text.paletteDirty = true;
    pauseSignWidth = pauseSignHeight = 0;
    if (pauseSignLoaded) VoDov::GetGraphDimensions(pauseSignGraph, &pauseSignWidth, &pauseSignHeight);
    pauseSignCounter = 0;
}

void MessageWindow::Place() {
    const int32_t M = Magnification();
    // -1 selects a default taken from the screen size, which is not magnified: a width of 640
    // gives x = 16 and a height of 480 gives y = 304. Other values are game pixels and are scaled
    // by M.
    const int32_t x = Sys(1) == -1 ? ScreenWidth / 2 / 20 : Sys(1) * M;
    const int32_t y = Sys(2) == -1 ? static_cast<int32_t>(ScreenHeight * 9.5 / 15) : Sys(2) * M;
    text.originX = static_cast<float>(x);
    text.originY = static_cast<float>(y);
    positioned = true;
}

void MessageWindow::Update() {
    MessageExchange& x = Exchange();
    // Lowered at the start of each update and raised again below once the text is complete.
    // ChoiceWindow::Update relies on it to hold back choices that belong to a message.
    x.messageFullyShown = false;
    x.messageWindowOpen = open ? 1 : 0;
    // Frame counts come from the data: the product is formed in 64 bits.
    pauseSignCounter = static_cast<int32_t>((int64_t{pauseSignCounter} + 1) % (int64_t{5} * std::max(pauseSignFrames, 1)));
    // The reveal stands still during the delay. With a delay of 3, three updates pass here, the
    // third places the window again from the current settings, and the fourth starts typing.
    if (openDelay > 0) {
        if (--openDelay == 0) Place();
        return;
    }
    Reveal(text);
    if (open) {
        // A close request is not obeyed here while choices follow; that message stays until
        // choiceDecided is set.
        if (!x.choiceFollowsMessage && x.closeMessageRequest) {
            Reset();
            return;
        }
        // A key wait inside the text: the key only lifts the wait, and Reveal goes on with the
        // next update, so the same press cannot close the window as well.
        if (text.keyWaitPending) {
            pauseSignVisible = true;
            if (DecideOrCancel()) text.keyWaitPending = false;
            return;
        }
        if (StillRevealing(text)) return;
        x.messageFullyShown = true;
        pauseSignVisible = true;
        if (!x.choiceFollowsMessage) {
            if (DecideOrCancel()) Reset();
            // Closes without a key as soon as the text is complete. If the key has just closed the
            // window, the second Reset finds no owner left to release.
            if (text.autoClose) Reset();
        } else {
            // No pause sign here, because the answer to the choices closes the message, not a key
            // pressed on it.
            pauseSignVisible = false;
            if (x.choiceDecided) Reset();
        }
        return;
    }
    if (x.pendingMessage.empty()) {
        // The flag is shared: choices that opened in this frame, after the
        // message had closed, keep it up.
        if (positioned) {
            // Reset leaves positioned set, so this branch runs once, on the first idle update
            // after a close.
            positioned = false;
            if (x.pendingChoices.empty()) x.windowShown = false;
        }
        return;
    }
    open = true;
    text.speed = static_cast<double>(static_cast<float>(Sys(9)));
    x.windowShown = true;
    text.layoutKey.clear();
    // The pending text itself stays in the exchange while the window is open; Reset removes it.
    text.text = x.pendingMessage;
    openDelay = Sys(10);
    // A pass without drawing, so that the line metrics exist before the first Draw.
    DrawMessageText(text, false, 0.0, 1.0, 1.0);
    Place();
}

void MessageWindow::Draw() {
    const int32_t M = Magnification();
    if (pauseSignLoaded && pauseSignVisible && pauseSignGraph != -1) {
        if (SoftModeFlag != 0) VoDov::SetDrawBlendState(1, 254);
        else VoDov::SetDrawBlendState(0, 255);
        // The frames lie one above the other, and each lasts 5 updates. With 4 frames in a height
        // of 64, h is 16, and counter 12 picks frame 2 at srcY 32. Update keeps the counter below
        // 5 * frames, so the row stays inside the image.
        const int32_t frames = std::max(pauseSignFrames, 1);
        const int32_t h = pauseSignHeight / frames;
        const int32_t srcY = h * (pauseSignCounter / 5);
        const int32_t left = static_cast<int16_t>(Sys(5)) - pauseSignWidth / 2;
        const int32_t T = GameTileSize;
        int32_t top;
        int32_t x1, y1, x2, y2;
        if (Sys(2) == -1) {
            top = static_cast<int32_t>(ScreenHeight * 14.2 / 15);
            x1 = left * M, y1 = top, x2 = (left + pauseSignWidth) * M, y2 = (h + static_cast<int32_t>(14.2 * T)) * M;
        } else {
            // Kept between 0 and 14.5 / 15 of the screen height, which is 464 for a height of 480.
            top = std::max(std::min(static_cast<int32_t>(ScreenHeight * 14.5 / 15),
                                    Sys(2) + static_cast<int16_t>(Sys(6))), 0);
            x1 = left * M, y1 = top * M, x2 = (left + pauseSignWidth) * M, y2 = top * M + pauseSignHeight * M / frames;
        }
        if (M == 1) {
            VoDov::DrawGraphRegion(left, top, 0, srcY, pauseSignWidth, h, pauseSignGraph, 1, 0, 0);
        } else if (h > 0) {
            // The cut frame lives for this draw only; without the delete below, a handle would be
            // lost on every frame drawn. An image with fewer pixel rows than frames gives h = 0
            // and is skipped.
            const int32_t sub = VoDov::CreateSubGraph(0, srcY, pauseSignWidth, h, pauseSignGraph);
            if (sub != -1) {
                VoDov::DrawGraphStretched(x1, y1, x2, y2, sub, 1);
                VoDov::DeleteGraphHandle(sub);
            }
        }
    }
    // The text stays hidden during the opening delay. The blend state is set back first because
    // the pause sign may have changed it.
    if (openDelay <= 0) {
        VoDov::SetDrawBlendState(0, 255);
        DrawMessageText(text, true, 0.0, 1.0, 1.0);
    }
}

void MessageWindow::Reset() {
    MessageExchange& x = Exchange();
    pauseSignVisible = false;
    text.text.clear();
    open = false;
    // Must come before messageOwner is cleared below. Owners of another kind are not released
    // here.
    if (x.messageOwnerKind == 1 && x.messageOwner != nullptr) x.messageOwner->waitingForMessage = false;
    x.closeMessageRequest = false;
    // Has to be emptied together with open: a text left here would open the window again on the
    // next Update.
    x.pendingMessage.clear();
    x.messageOwnerKind = -1;
    x.messageOwner = nullptr;
    x.windowShown = false;
    x.choiceFollowsMessage = false;
    // If this stayed set, the next message with choices would close as soon as its text was
    // complete.
    x.choiceDecided = false;
}

// ---- Choice window.

ChoiceWindow::ChoiceWindow() { text.choiceMode = true; }

ChoiceWindow::~ChoiceWindow() { DeleteWindowSkin(); }

void ChoiceWindow::DeleteWindowSkin() {
    if (cursorLoaded) {
        VoDov::DeleteGraphHandle(cursorImage);
        cursorLoaded = false;
    }
    for (int32_t g : skinGraphs) VoDov::DeleteGraphHandle(g);
    // The list can contain cursorImage itself, which was deleted above and must not be deleted
    // twice.
    for (int32_t g : cursorGraphs)
        if (g != cursorImage) VoDov::DeleteGraphHandle(g);
    skinGraphs.clear();
    cursorGraphs.clear();
    cursorImage = -1;
}

void ChoiceWindow::LoadWindowSkin() {
    DeleteWindowSkin();
    const std::string skin = WindowGraphicName(1), cursor = WindowGraphicName(2);
    cursorFrames = WindowGraphicFrames(2);
    skinLoaded = LoadDivGraphic(3, 3, &skinGraphs, false, skin) != -1 && !skinGraphs.empty();
    skinCellWidth = skinCellHeight = 0;
    if (skinLoaded) {
        int w = 0, h = 0;
        VoDov::GetGraphDimensions(skinGraphs[0], &w, &h);
        skinCellWidth = w / 3, skinCellHeight = h / 3;
    }
    // Each cursor frame takes three rows of cells. An image of 48 x 96 with 2 frames has 6 rows
    // and cells of 16 x 16. The count comes from the data, so the product is formed in 64 bits.
    const int64_t rows = int64_t{3} * cursorFrames;
    cursorImage = LoadDivGraphic(3, static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX)), &cursorGraphs, false, cursor);
    cursorLoaded = cursorImage != -1;
    cursorCellWidth = cursorCellHeight = 0;
    if (cursorLoaded) {
        int w = 0, h = 0;
        VoDov::GetGraphDimensions(cursorImage, &w, &h);
        cursorCellWidth = w / 3;
        cursorCellHeight = static_cast<int32_t>(h / rows);
        // Reached when there are more rows than pixels: 20 frames make 60 rows, and a height of 30
        // then gives 0. Loading still finishes after the message.
        if (cursorCellHeight == 0)
            ShowErrorMessage(GetMessageText("システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                             GetMessageText("選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                             GetMessageText("「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
}

size_t ChoiceWindow::LineIndex(int32_t line) const {
    if (line < 0) return 0;
    const size_t l = static_cast<size_t>(line);
    return l < text.lineTops.size() && l < text.lineSizes.size() ? l : 0;
}

void ChoiceWindow::StartChoices() {
    MessageExchange& x = Exchange();
    chosen = Sys(7);
    // The preselected line serves one set of choices and is then cleared.
    GameScreenState.systemValue7 = 0;
    // The upper limit comes first: with no choices it gives -1, which the next line turns into 0.
    if (chosen >= x.choiceCount) chosen = x.choiceCount - 1;
    if (chosen < 0) chosen = 0;
    // Replaces the delay that Update set just before this call.
    if (x.choiceFollowsMessage) openDelay = Sys(10);
    if (!x.pendingChoices.empty()) {
        text.layoutKey.clear();
        text.text = x.pendingChoices;
    }
    const bool oldShowAll = text.showAll;
    // Raised for this layout pass alone; both ways out put the old value back.
    text.showAll = true;
    DrawMessageText(text, false, 0.0, 1.0, 1.0);
    // Without lines there is no box to size, so the cancel result is delivered as the answer.
    // chosen must be set before Reset, which passes it on. Leaving here also keeps the size() - 1
    // below from wrapping.
    if (text.lineTops.empty() || text.lineSizes.empty()) {
        text.showAll = oldShowAll;
        chosen = x.cancelResult;
        Reset();
        x.currentChoice = chosen;
        return;
    }
    text.showAll = oldShowAll;
    const auto size = [&](int32_t line) {
        return line >= 0 && static_cast<size_t>(line) < text.lineSizes.size() ? text.lineSizes[static_cast<size_t>(line)] : 0;
    };
    // Moves past lines of height 0. With heights 0, 0, 24 and a start at 0 it stops at 2. The step
    // limit ends the search when every line is empty, and with no choices the loop never reaches
    // the modulus.
    for (int32_t step = 0; step < x.choiceCount && size(chosen) == 0; ++step) chosen = (chosen + 1) % x.choiceCount;
    int32_t widest = -1;
    for (int32_t w : text.lineWidths) widest = std::max(widest, w);
    // The box ends at the last line that both lists have.
    const size_t last = std::min(text.lineTops.size(), text.lineSizes.size()) - 1;
    const int32_t bottom = text.lineTops[last] + text.lineSizes[last];
    if (DataVersion() >= 230) {
        boxWidth = widest, boxHeight = bottom;
    } else {
        boxWidth = widest + 26, boxHeight = bottom + 26;
    }
}

void ChoiceWindow::Update() {
    MessageExchange& x = Exchange();
    blinkPhase = (blinkPhase + 3) % 140;
    // Runs between 185 and 255: phase 0 gives 255, phase 70 gives 185, and then it rises again.
    // Draw uses it as the strength of the cursor.
    blinkBrightness = std::abs(blinkPhase - 70) + 185;
    cursorCounter = static_cast<int32_t>((int64_t{cursorCounter} + 1) % (int64_t{5} * std::max(cursorFrames, 1)));
    // Goes on when both flags agree: choices on their own need no message, and choices tied to a
    // message wait until its text is complete.
    if (x.choiceFollowsMessage != x.messageFullyShown) {
        x.currentChoice = -1;
        return;
    }
    if (openDelay > 0) {
        openDelay -= 1;
        // With a full fade the delay drops by 3 per update, so 4 goes to 1 and then to -2. Tests
        // on the delay therefore compare with 0 and do not look for equality.
        if (fadeAlpha == 255) openDelay -= 2;
        return;
    }
    Reveal(text);
    // Fading in takes four updates: 64, 128, 192, 255. With fadeEnabled at 0 the alpha stays at or
    // falls to 0, and Draw leaves the skin out.
    if (visible != 0 && fadeEnabled != 0) fadeAlpha = std::min(fadeAlpha + 64, 255);
    else fadeAlpha = std::max(fadeAlpha - 60, 0);
    const int32_t count = std::max(x.choiceCount, 1);
    const auto size = [&](int32_t line) {
        return line >= 0 && static_cast<size_t>(line) < text.lineSizes.size() ? text.lineSizes[static_cast<size_t>(line)] : 0;
    };
    if (open) {
        if (StillRevealing(text)) return;
        if (x.closeChoicesRequest) {
            // Results 98, 99 and 100 stand for endings other than a line. Reset adds 2, so the
            // interpreter receives 100, 101 and 102.
            if (x.choiceKeyFlags & 4) chosen = 100;
            Reset();
            return;
        }
        const int32_t direction = CurrentInput.Direction4Pressed;
        if (direction == 8) {
            // Adding count keeps the value from going negative: with 3 lines, up from 0 gives 2.
            // Lines of height 0 are then passed over in the same direction.
            chosen = (chosen - 1 + count) % count;
            for (int32_t step = 0; step < count && size(chosen) == 0; ++step) chosen = (chosen - 1 + count) % count;
            PlaySystemSoundEffect(Sys(18));
        } else if (direction == 2) {
            chosen = (chosen + 1) % count;
            for (int32_t step = 0; step < count && size(chosen) == 0; ++step) chosen = (chosen + 1) % count;
            PlaySystemSoundEffect(Sys(18));
        }
        if (CurrentInput.ConfirmPressed) {
            Reset();
            PlaySystemSoundEffect(Sys(17));
        }
        // A cancel result of -1 turns cancelling off. In these branches chosen is set before Reset
        // because Reset delivers it; a second Reset in the same update finds no owner, so the
        // first answer stands.
        if (x.cancelResult != -1 && CurrentInput.CancelPressed) {
            chosen = x.cancelResult;
            Reset();
            PlaySystemSoundEffect(Sys(19));
        }
        if ((x.choiceKeyFlags & 1) && CurrentInput.SubPressed) {
            chosen = 98;
            Reset();
            PlaySystemSoundEffect(Sys(19));
        }
        if ((x.choiceKeyFlags & 2) && CurrentInput.FourthPressed) {
            chosen = 99;
            Reset();
            PlaySystemSoundEffect(Sys(19));
        }
        if (Sys(73) == 1) {
            const int32_t T = GameTileSize;
            const int32_t m = (4 * T) / 10;
            const int32_t e = TileSettingByte() == 16 ? -9 : 14;
            const int32_t mx = CurrentInput.MouseX, my = CurrentInput.MouseY;
            const size_t lines = std::min(text.lineTops.size(), text.lineSizes.size());
            // The pointer picks the first line whose rectangle contains it. A line of height 0 can
            // never match, as both vertical limits coincide.
            for (size_t j = 0; j < lines; ++j) {
                const int32_t top = boxY + text.lineTops[j] + m + 1;
                if (mx > boxX - 3 + m && my > top && mx < boxX + boxWidth - m + e && my < top + text.lineSizes[j]) {
                    chosen = static_cast<int32_t>(j);
                    break;
                }
            }
            // The click confirms the line currently chosen, even if the pointer is over none.
            if (CurrentInput.MouseLeftPressed) {
                Reset();
                PlaySystemSoundEffect(Sys(17));
            }
            if (x.cancelResult != -1 && CurrentInput.MouseRightPressed) {
                chosen = x.cancelResult;
                Reset();
                PlaySystemSoundEffect(Sys(19));
            }
        }
        x.currentChoice = chosen;
        return;
    }
    if (!x.pendingChoices.empty()) {
        open = true;
        x.windowShown = true;
        visible = 1;
        openDelay = 4;
        StartChoices();
        if (!open) return;  // no lines: closed at once with the cancel result
        // 0 shows the choices without skin and with the cursor at once; 1 fades the skin in and
        // holds the cursor back until it is complete. Other values keep the earlier mode.
        if (Sys(14) == 0) fadeEnabled = 0, fadeAlpha = 0;
        else if (Sys(14) == 1) fadeEnabled = 1;
        const int32_t M = Magnification(), T = GameTileSize;
        // The setting is the centre of the box, by default 10 tiles: with tiles of 16 and a width
        // of 100, the left edge is 110. The vertical setting is the top edge itself, while its
        // default of 170 / M is a centre.
        boxX = (Sys(3) == -1 ? 10 * T : Sys(3)) - boxWidth / 2;
        boxY = Sys(4) == -1 ? 170 / M - boxHeight / 2 : Sys(4);
        if (DataVersion() >= 230) {
            text.originX = static_cast<float>(boxX * M);
            // Only the vertical margin is added here. The horizontal one is handled in Draw, which
            // widens the box to both sides of the text.
            text.originY = static_cast<float>((boxY + Sys(27)) * M);
        } else {
            text.originX = static_cast<float>((boxX + (4 * T) / 10 + 2) * M);
            text.originY = static_cast<float>((boxY + (4 * T) / 10 + 2) * M);
        }
        visible = 1;
        return;
    }
    if (visible != 0) visible = 0, x.windowShown = false;
    x.currentChoice = -1;
}

void ChoiceWindow::Draw() {
    if (visible == 0) return;
    const int32_t version = DataVersion();
    const int32_t T = GameTileSize;
    // Picks the column for the tile size in the offset tables below; sizes other than 48, 40 and
    // 32 use column 0.
    const int32_t k = T == 48 ? 3 : T == 40 ? 2 : T == 32 ? 1 : 0;
    if (fadeAlpha != 0 && skinLoaded) {
        if (fadeAlpha == 255) VoDov::SetDrawBlendState(0, 255);
        else VoDov::SetDrawBlendState(1, fadeAlpha);
        int32_t l, t0 = boxY, r, b;
        if (version >= 230) {
            // The height grows by twice the margin because the text starts one margin below boxY,
            // leaving the same space under it.
            l = boxX - Sys(26), r = boxX + boxWidth + Sys(26), b = boxY + boxHeight + 2 * Sys(27);
        } else {
            static const int32_t right[4] = {-8, 3, 13, 16};
            static const int32_t below[4] = {-10, 2, 2, 12};
            static const int32_t below228[4] = {-10, 2, 8, 12};
            l = boxX - (k == 0 ? 1 : 0);
            r = boxX + boxWidth + right[k];
            b = boxY + boxHeight + (version >= 228 ? below228[k] : below[k]);
        }
        // Starts at index 1, since index 0 is the whole image.
        DrawNineParts(skinGraphs, 1, l, t0, r, b, skinCellWidth, skinCellHeight);
    }
    if ((fadeEnabled == 0 || fadeAlpha == 255) && chosen >= 0 && cursorLoaded) {
        VoDov::SetDrawBlendState(Sys(22) + 1, blinkBrightness);
        // The limit matters after a reload with fewer frames: the loader does not reset the
        // counter, which may be too high until the next Update.
        const int32_t f = std::min(cursorFrames - 1, cursorCounter / 5);
        // Frames beyond the cells that were cut (a huge count from the data)
        // have nothing to draw.
        const size_t line = LineIndex(chosen);
        const int32_t t = line < text.lineTops.size() ? text.lineTops[line] : 0;
        const int32_t h = line < text.lineSizes.size() ? text.lineSizes[line] : 0;
        const int32_t M = Magnification();
        int32_t l, r, t0, b;
        if (version >= 230) {
            // The overhang around the line is divided by M because DrawNineParts multiplies it
            // again. With M = 2 and a setting of 8, a is 2 and bb is 1.
            const int32_t a = std::min(Sys(26), 4) / M, bb = 3 / M;
            l = boxX - a, r = boxX + boxWidth + a;
            t0 = boxY + t + Sys(27) - bb, b = boxY + t + h + Sys(27) + bb;
        } else {
            static const int32_t c1[4] = {-3, -8, -8, -13};
            static const int32_t c2[4] = {-9, 3, 13, 21};
            const int32_t m = (4 * T) / 10, n = (2 * T) / 10;
            l = boxX + n + m + c1[k], r = boxX + boxWidth - m + c2[k];
            t0 = boxY + t + m + (k == 0 ? 1 : 0), b = boxY + t + h + m + 3;
        }
        // Frames start at indexes 1, 10, 19 and so on, after the whole image.
        DrawNineParts(cursorGraphs, static_cast<size_t>(int64_t{9} * f + 1), l, t0, r, b, cursorCellWidth, cursorCellHeight);
    }
    VoDov::SetDrawBlendState(0, 255);
    if (openDelay <= 0) DrawMessageText(text, true, 0.0, 1.0, 1.0);
}

void ChoiceWindow::Reset() {
    MessageExchange& x = Exchange();
    text.text.clear();
    open = false;
    visible = 0;
    if (x.choiceSlot != -1 && x.choiceOwner != nullptr) {
        const size_t slot = static_cast<size_t>(x.choiceSlot);
        // The first line is delivered as 2. A slot outside the branch list is not written, but the
        // interpreter is still released.
        if (slot < x.choiceOwner->branchState.size()) x.choiceOwner->branchState[slot] = chosen + 2;
        x.choiceOwner->waitingForMessage = false;
    }
    x.pendingChoices.clear();
    x.choiceSlot = -1;
    x.choiceOwner = nullptr;
    x.windowShown = false;
    x.closeChoicesRequest = false;
    x.closeMessageRequest = false;
    fadeAlpha = 0;
    // Lets a message that waits for these choices close. For choices on their own it stays false.
    x.choiceDecided = x.choiceFollowsMessage;
}
