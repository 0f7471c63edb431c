/*
 * Handles the function keys and Print Screen that act on the window, the frame skip, the mouse
 * lock and the debugging aids, and keeps the window caption up to date. The main loop runs
 * HandleSystemKeys once per frame after the frame itself; UpdateWindowTitle runs for drawn frames
 * and counts them. The two meet in WindowTitleMode: the key handling requests a caption by
 * changing it, and the next title update carries the request out. Most window operations go
 * through the table `calls`, whose entries can be replaced one by one, while much of the drawing
 * goes straight to the library.
 */
#include "game/shell/SystemKeys.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"
#include "game/data/BasicData.h"
#include "game/interpreter/Download.h"
#include "game/shell/DebugListings.h"
#include "game/shell/DebugWindow.h"
#include "game/shell/GameScene.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/SystemValues.h"
#include "game/map/Game_Map.h"
#include "game/screen/GraphicCache.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SoundManager.h"
#include "game/screen/SystemState.h"
#include "game/base/DebugWindow.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/GameIni.h"
#include "game/shell/Input.h"
#include "game/shell/MainLoop.h"
#include "game/base/Random.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

// -10 requests a fresh plain title, 0 means the plain title is showing and 1 the information line.
// SetPlainTitle turns -10 into 0, so a request is carried out once.
int32_t WindowTitleMode = -10;
int32_t DrawnFramesPerSecond = 0;
int64_t FrameDrawMicroseconds = 0;

namespace {

// Setting bytes 22-27 of the basic data switch these keys on (1) or off (0).
enum KeySwitch { SwitchF4 = 22, SwitchF5, SwitchF8, SwitchF11, SwitchF12, SwitchScreenShot };
constexpr int kPrintScreenKey = 0xB7;
constexpr int kWindowIcon = 100;

// A setting byte that the basic data does not have counts as on, so data with a shorter byte list
// keeps all its keys.
bool KeyAllowed(KeySwitch key) {
    const auto& bytes = GameBasicData.settingBytes;
    return static_cast<size_t>(key) >= bytes.size() || bytes[key] != 0;
}

bool Pressed(int function) { return CurrentInput.FunctionPressed[function] != 0; }

// ---- the real calls

// The usable area is that of the display the window is on, less the window's
// frame: a player who moved the window to a smaller second display gets the
// sizes that fit there, not those of the primary display.
void RealUsableArea(int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    VoDov::GetWindowDisplayClientArea(&w, &h);
    *width = w;
    *height = h;
}
double RealScaleRate() { return VoDov::GetWindowScaleRate(nullptr, nullptr); }
void RealSysCommand(uintptr_t command) {
    VoDov::WindowHandle window = VoDov::GetLibraryWindowHandle();
    // Without a library window the command is dropped.
    if (window != nullptr) Platform::SendMessageW(window, Platform::WM_SYSCOMMAND, command, 0);
}
void RealStyle(int32_t kind) { VoDov::SetWindowStyleKind(kind); }
void RealSetScale(double rate) { VoDov::SetWindowScaleRate(rate, rate); }
void RealIcon(int32_t id) { VoDov::SetWindowIconResource(id); }
void RealPosition(int32_t* x, int32_t* y) {
    int wx = 0, wy = 0;
    VoDov::GetMainWindowPosition(&wx, &wy);
    *x = wx;
    *y = wy;
}
void RealMove(int32_t x, int32_t y) { VoDov::SetWindowPosition(x, y); }
void RealCursor(int32_t flag) { VoDov::SetMouseCursorVisible(flag); }
int RealChangeMode(int32_t flag) { return VoDov::ChangeWindowMode(flag); }
void RealCaption(const char* text) { VoDov::SetWindowCaption(text); }
bool RealActive() { return VoDov::IsWindowActive() != 0; }
// A change of screen mode rebuilds every graphic, filters applied again.
void RealReload() { ReloadAllGraphics(); }
void RealLocalTime(int32_t out[6]) {
    Platform::SYSTEMTIME t{};
    Platform::GetLocalTime(&t);
    out[0] = t.wYear, out[1] = t.wMonth, out[2] = t.wDay, out[3] = t.wHour, out[4] = t.wMinute, out[5] = t.wSecond;
}
void RealWaitForKey() { VoDov::WaitForAnyKey(); }
void RealPresent() { VoDov::FlipScreen(); }
int32_t RealMouseLocked() { return GameSystemState.mouseConfineOn > 0 ? 1 : 0; }
void RealDrawText(int32_t x, int32_t y, const char* text, uint32_t rgb) {
    // The colour is packed as 0xRRGGBB: 0xFF7878 unpacks to red 255, green 120, blue 120.
    VoDov::DrawTextDefaultFont(x, y, text, VoDov::MakeScreenColorValue(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF), 0);
}
// Applying the lock again (F4, a change of window) leaves the title as it is;
// the lock key itself asks for the plain title.
void RealClipMouse(int32_t value) { GameSystemState.ClipMouseCursor(value); }

// The entries are matched by position, so their order must follow the member order of
// SystemKeyCalls. A new member needs an entry here and a take line in SetSystemKeyCalls.
constexpr SystemKeyCalls kRealCalls{RealUsableArea, RealScaleRate, RealSysCommand, RealStyle,  RealSetScale,
                                    RealIcon,       RealPosition,  RealMove,       RealCursor, RealChangeMode,
                                    RealCaption,    RealActive,    RealReload,     RealLocalTime, RealWaitForKey,
                                    RealPresent,    RealClipMouse, RealMouseLocked, RealDrawText};
SystemKeyCalls calls = kRealCalls;

// ---- title state

int32_t lastRefreshMode = 0;
// Counts the title updates since drawnFrameMark; it also decides which frames refresh the
// test-play line.
int32_t drawnFrameCounter = 0;
int32_t drawnFrameMark = 0;
bool drawnFrameMarkSet = false;
// The values behind the player's information line as last shown. The starting values match no real
// rate or mode, so the first line is set whatever the figures are.
int32_t shownDrawnRate = -1, shownInternalRate = -1, shownSkipMode = -1, shownTitleMode = -99;
// The event step counts of the last five refreshes of the test-play line; the largest is shown, so
// a short peak stays readable for a while.
int32_t stepRing[5] = {};
int32_t stepRingNext = 0;
// Remembers that the Windows key was pressed until the window is active again in full screen,
// where HandleSystemKeys then restores the scale, graphics and cursor.
bool windowsKeyInFullScreen = false;

// The game's show-cursor setting (system value 74), kept in its screen state.
int32_t ShowCursorSetting() { return GameScreenState.mouseCursorVisible != 0 ? 1 : 0; }

bool MouseLockAllowed() { return GameSystemState.mouseConfinePermitted != 0; }
int32_t MouseLocked() { return calls.mouseLocked(); }
void ClipMouse(int32_t value) { calls.clipMouse(value); }

// Keeps the window's top edge on the screen.
void KeepTopOnScreen() {
    int32_t x = 0, y = 0;
    calls.windowPosition(&x, &y);
    if (y < 0) calls.moveWindow(x, 0);
}

// A normal window at scale `rate`: the rate is set twice around the style so
// that the style takes effect anew even when the rate does not change.
// The normal window's style and scale, set twice with the scale nudged first
// so that the window really takes the new size.
void ApplyNormalWindowScale(double rate) {
    // At rate 2.0 the scale goes to 2.001 and then back to 2.0, so the second call is a real
    // change even if the window already stood at 2.0.
    calls.windowStyle(7);
    calls.setScaleRate(rate + 0.001);
    calls.windowStyle(7);
    calls.setScaleRate(rate);
}

void NormalWindowAt(double rate) {
    calls.sysCommand(Platform::SC_RESTORE);
    ApplyNormalWindowScale(rate);
    calls.windowIcon(kWindowIcon);
    KeepTopOnScreen();
}

// Each press goes one whole scale up while the next one fits the usable area, then maximises, and
// from maximised returns to scale 1. In full screen only the scale is set back to 1.
void StepWindowSize() {
    if (WindowModeFlag > 0) {
        int32_t areaWidth = 0, areaHeight = 0;
        calls.usableArea(&areaWidth, &areaHeight);
        // The added 0.01 keeps a rate read back as 1.999 from being cut to 1. The fit test below
        // asks for n + 1.01 times the screen size: 640 pixels at scale 1 need an area at least
        // 1287 wide to reach scale 2.
        const int32_t n = static_cast<int32_t>(calls.windowScaleRate() + 0.01);
        if (WindowMaximisedFlag != 0) {
            NormalWindowAt(1.0);
        } else if (ScreenWidth * (n + 1.01) <= areaWidth && ScreenHeight * (n + 1.01) <= areaHeight) {
            NormalWindowAt(n + 1.0);
        } else {
            calls.windowStyle(2);
            calls.sysCommand(Platform::SC_MAXIMIZE);
        }
        calls.cursorVisible(ShowCursorSetting());
    } else {
        calls.setScaleRate(1.0);
        KeepTopOnScreen();
    }
    ClipMouse(-1);
}

// The mode indexes kFactors, so it must be 0 to 2; the caller clamps it. The main loop adds the
// factor to an accumulator each frame, so 0.25 draws one frame in four. The copies in
// GameScreenState must change together with the shell's values.
void SetFrameSkipMode(int32_t mode) {
    static constexpr double kFactors[3] = {1.0, 0.5, 0.25};
    FrameSkipSetting = mode;
    FrameSkipDrawFactor = kFactors[mode];
    GameScreenState.windowSizeSetting = mode;
    GameScreenState.screenScale = static_cast<float>(kFactors[mode]);
}

// Leaves full screen for a normal window at scale 1, restores a maximised window to scale 1, and
// maximises a normal one. From a window this key therefore gives a maximised window, not a change
// of screen mode.
void ToggleFullScreen() {
    if (WindowModeFlag <= 0) {
        calls.changeWindowMode(1);
        // The draw target is chosen again after the mode change and before the graphics are
        // rebuilt.
        VoDov::SetDrawTargetScreen(-2);
        calls.reloadGraphics();
        calls.cursorVisible(ShowCursorSetting());
        ApplyNormalWindowScale(1.0);
        WindowModeFlag = 1;
        calls.windowIcon(kWindowIcon);
    } else if (WindowMaximisedFlag != 0) {
        calls.sysCommand(Platform::SC_RESTORE);
        ApplyNormalWindowScale(1.0);
        WindowModeFlag = 1;
        calls.windowIcon(kWindowIcon);
    } else {
        calls.windowStyle(2);
        calls.sysCommand(Platform::SC_MAXIMIZE);
        WindowModeFlag = 1;
    }
}

// A listing that waits for the player's keys page by page polls the input
// record: its passes, and the keys down when it opens and when it closes,
// are its own (see InputOwnedByWait).
template <class Wait>
void WaitForThePlayer(Wait wait) {
    // The object must have a name: it lives until the end of the function and so covers the whole
    // wait. An unnamed temporary would be destroyed before wait() ran.
    const InputOwnedByWait input;
    wait();
}

// At least 1, because the callers divide by it.
int32_t PixelScale() { return std::max(1, WindowMagnification); }

void DarkenScreen(int alpha) {
    VoDov::SetDrawBlendState(1, alpha);
    VoDov::DrawRectangle(0, 0, ScreenWidth, ScreenHeight, VoDov::MakeScreenColorValue(0, 0, 0), 1);
    // The blend state is shared by all drawing, so it is put back here; otherwise whatever is
    // drawn next would inherit the alpha.
    VoDov::SetDrawBlendState(0, 255);
}

void ShowReloadNotice() {
    DarkenScreen(180);
    VoDov::SetDrawBlendState(1, 255);
    VoDov::SetDefaultFontSize(10);
    const uint32_t colour = VoDov::MakeScreenColorValue(200, 200, 255);
    static constexpr struct {
        int y;
        const char* text;
    } kLines[] = {
        {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
        {168, "・マップファイル"},
        {186, "・タイルセット設定"},
        {204, "・ユーザデータベース・システムデータベース"},
        {222, "・コモンイベント"},
        {249, "以上のファイルを最新版に更新しています。"},
        {294, "※可変データベースは更新されませんのでご注意下さい。"},
    };
    for (const auto& line : kLines) VoDov::DrawTextDefaultFont(50, line.y, GetMessageText(line.text), colour, 0);
    // Shown before the reload starts, so the notice is already on the screen while the files are
    // read.
    calls.present();
    ReloadCommonEvents();
    // The next frame finishes the reload (HandleReload) and clears the
    // notice from the screen.
    RestartFlag = true;
    GameSystemState.reloadRequest = 1;
    GameSystemState.clearScreenRequest = 1;
    // Undoes the small size chosen for the notice, so the game's own default text keeps its size.
    VoDov::SetDefaultFontSize(GameScreenState.defaultTextSize);
}

// Any download is aborted and a black screen shown before the scene state changes. The main loop
// tests that state right after the system keys and leaves the scene in the same pass, because it
// is no longer 1.
void ReturnToTitle() {
    ReturnToTitleCause = 1;
    AbortDownload();
    DarkenScreen(255);
    calls.present();
    GameSystemState.sceneState = 0;
    RestartFlag = true;
}

// Draws the notice of a saved screenshot over the screen.
void ShowScreenShotNotice(const std::string& name) {
    // A font handle of its own, deleted at the end, leaves the default font settings of the game
    // untouched.
    const int font = VoDov::CreateFontToHandle(nullptr, 12, -1, 0);
    const char* message = GetMessageText("スクリーンショットを撮影しました");
    const int messageWidth = VoDov::MeasureTextWidthWithFont(message, static_cast<int>(std::strlen(message)), font);
    const int nameWidth = VoDov::MeasureTextWidthWithFont(name.c_str(), static_cast<int>(name.size()), font);
    // Positions are worked out in unmagnified pixels and then multiplied, so they fall on whole
    // magnified pixels. With a height of 960 and s = 2, h is 480, the band runs from 384 to 576,
    // and the two lines start at 456 and 504.
    const int s = PixelScale();
    const int h = ScreenHeight / s;
    VoDov::SetDrawBlendState(1, 180);
    VoDov::DrawRectangle(0, static_cast<int>(h * 0.4) * s, ScreenWidth / s * s, static_cast<int>(h * 0.6) * s,
                         VoDov::MakeScreenColorValue(0, 90, 0), 1);
    VoDov::SetDrawBlendState(0, 255);
    const bool colour16 = VoDov::GetScreenColorBitDepth() == 16;
    const int offset = colour16 && s == 1 ? -10 : colour16 && s == 2 ? -20 : 0;
    const int centre = ScreenWidth / s / 2 * s;
    const uint32_t white = VoDov::MakeScreenColorValue(255, 255, 255);
    VoDov::DrawTextWithFontEx(centre - messageWidth / 2, offset + static_cast<int>(h / 2.1) * s, message, white, font,
                              0, 0);
    VoDov::DrawTextWithFontEx(centre - nameWidth / 2, offset + static_cast<int>(h / 1.9) * s, name.c_str(), white,
                              font, 0, 0);
    VoDov::DeleteFontHandle(font);
}

void ScreenShotKey() {
    // Print Screen counts either from the input record's own flag or from the raw key state; the
    // raw state is used only while the game permits that key.
    const bool physical = CurrentInput.RawKeys[kPrintScreenKey] != 0 && CurrentInput.KeyPermission[kPrintScreenKey];
    if (!calls.windowActive() || ScreenShotFlag == 0 || !KeyAllowed(SwitchScreenShot) ||
        (CurrentInput.PrintScreen == 0 && !physical))
        return;
    // Both ways out below set the title mode to -10, so the next title update replaces this
    // message.
    calls.caption(GetMessageText("スクリーンショット撮影中です、しばらくお待ち下さい"));
    const std::string name = TakeScreenShot();
    if (name.empty()) {
        // Nothing was saved (no name could be claimed, or the picture could
        // not be written): the player is told so, as a failed screenshot
        // command tells the author, and no notice names a file that is not there.
        ShowErrorMessage(GetMessageText("スクリーンショットの保存に失敗しました."), "", "");
        WindowTitleMode = -10;
        return;
    }
    // Drawn only after the picture has been saved, so the notice is not part of the screenshot.
    ShowScreenShotNotice(name);
    calls.present();
    // The key that ends the notice only ends it: the game's next frame does
    // not see it as a new press (no choice made, no menu opened).
    calls.waitForKey();
    HoldBackHeldInput();
    WindowTitleMode = -10;
}

// ---- window title

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the tag itself
    // is not expanded again. `from` must not be empty, since an empty text is found at every
    // position.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string& BasicText(size_t index) {
    static const std::string empty;
    return index < GameBasicData.texts.size() ? GameBasicData.texts[index] : empty;
}

// Text 12 is the template when the flag is 1 and the text is not empty, otherwise the built-in
// message. A non-empty WindowTitleText replaces the finished result, so its tags are not expanded.
void SetPlainTitle() {
    std::string text = GameBasicData.utf8Flag == 1 ? BasicText(12) : std::string();
    if (text.empty()) text = GetMessageText("<TITLE><TITLE_PLUS> 　　　　 F4:画面変更 / F8:情報変更");
    text = ReplaceAll(ReplaceAll(text, "<TITLE>", BasicText(0)), "<TITLE_PLUS>", BasicText(8));
    if (!WindowTitleText.empty()) text = WindowTitleText;
    calls.caption(text.c_str());
    WindowTitleMode = 0;
}

// The load bar of the test-play information line.
std::string LoadBar() {
    // The longest of the last five frames' update phases, pacing not counted.
    int64_t longest = 0;
    for (int64_t time : UpdateTimeHistory) longest = std::max(longest, time);
    char head[64];
    // 12345 microseconds print as "12.3ms"; the remaining digits are cut off, not rounded.
    std::snprintf(head, sizeof head, "%lld.%lldms", static_cast<long long>(longest / 1000),
                  static_cast<long long>(longest / 100 % 10));
    std::string bar = head;
    int marks = 0;
    // Up to 10 ms each millisecond adds a "|", then every third one a square and, above 25, every
    // fifth a star. 20 ms gives ten bars and three squares (at 12, 15 and 18). The limit of 21
    // marks is reached at 56 ms, so longer times look the same.
    for (int64_t i = 0; i < longest / 1000 && marks < 21; ++i) {
        // "|" reads the same in every language and is no message of its own.
        if (i < 10) bar += "|";
        else if (i <= 25 && i % 3 == 0) bar += GetMessageText("■");
        else if (i > 25 && i % 5 == 0) bar += GetMessageText("★");
        else continue;
        ++marks;
    }
    return bar;
}

void SetTestPlayInformation(int32_t mouseX, int32_t mouseY) {
    // The line changes on every fifth counted frame only, which keeps the figures readable and the
    // caption calls few.
    if (drawnFrameCounter % 5 != 0) return;
    stepRing[stepRingNext] = EventStepCounter;
    stepRingNext = (stepRingNext + 1) % 5;
    int32_t steps = 0;
    for (int32_t s : stepRing) steps = std::max(steps, s);
    static const char* const kSkipLabels[3] = {"NoSkip", "Skipx2", "Skipx3"};
    const int s = PixelScale();
    const std::string bar = LoadBar();
    // The step count is shown in thousands with one decimal: 12345 steps read "12.3k". Mouse
    // positions are divided by the magnification, so they are in the game's own pixels.
    const std::string text = FormatMessageText(
        "FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s", DrawnFramesPerSecond,
        static_cast<int64_t>(FrameDrawMicroseconds / 1000), static_cast<int64_t>(FrameDrawMicroseconds / 100 % 10),
        kSkipLabels[std::clamp(FrameSkipSetting, 0, 2)], MeasuredFrameRate, mouseX / s, mouseY / s,
        VoDov::GetGraphHandleCount(), steps / 1000, steps / 100 % 10, bar.c_str());
    calls.caption(text.c_str());
}

void SetPlayerInformation() {
    // Compares with the values recorded at the end of this function, so unchanged figures cause no
    // further caption call.
    if (shownTitleMode == WindowTitleMode && shownDrawnRate == DrawnFramesPerSecond &&
        shownInternalRate == MeasuredFrameRate && shownSkipMode == FrameSkipSetting)
        return;
    static const char* const kSkipLabels[3] = {"高スペック用/なめらか", "中スペック用/ノーマル", "低スペック用/ガクガク"};
    const char* label = GetMessageText(kSkipLabels[std::clamp(FrameSkipSetting, 0, 2)]);
    const std::string text =
        MouseLockAllowed()
            ? FormatMessageText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更 / F9:カーソルロック[%s]",
                                DrawnFramesPerSecond, MeasuredFrameRate, label, MouseLocked() ? "ON" : "OFF")
            : FormatMessageText("[描画FPS%d/内部FPS%d] [%s(F5で変更)]　 F8:情報変更", DrawnFramesPerSecond,
                                MeasuredFrameRate, label);
    calls.caption(text.c_str());
    shownTitleMode = WindowTitleMode;
    shownDrawnRate = DrawnFramesPerSecond;
    shownInternalRate = MeasuredFrameRate;
    shownSkipMode = FrameSkipSetting;
}

// ---- test-play overlays

// The running time of a replay being played back, from its pass counter at
// 60 passes a second.
void DrawReplayTime() {
    const uint32_t frames = CurrentReplay.PlaybackFrames;
    char text[48];
    // 216000 passes make an hour and 3600 a minute: 223260 passes print as "01:02:01".
    std::snprintf(text, sizeof text, "%.2i:%.2i:%.2i", static_cast<int>(frames / 216000),
                  static_cast<int>(frames % 216000 / 3600), static_cast<int>(frames % 3600 / 60));
    calls.drawText(530, 460, text, 0xEBEBFF);
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kLabelColour = 0xFF7878;

// Draws `items` from (98, y), 60 pixels apart, moving 12 pixels lower before
// one would start past the screen width less 50; returns the last row's y.
int32_t DrawRow(const std::vector<std::string>& items, int32_t y) {
    int32_t x = 98;
    for (const std::string& item : items) {
        // At a screen width of 640 the last allowed start is 590, so a row holds nine items, from
        // 98 to 578.
        if (x > ScreenWidth - 50) {
            x = 98;
            y += 12;
        }
        calls.drawText(x, y, item.c_str(), kWhite);
        x += 60;
    }
    return y;
}

// "<Ev3 ｺﾓﾝ12 40行>" for one interpreter of a call chain.
std::string CallLevelText(const Game_Interpreter& level) {
    // A negative id means the level has no such event, and its part is left out together with its
    // label.
    const std::string event = level.eventId >= 0 ? std::to_string(level.eventId) : std::string();
    const std::string common = level.commonEventId >= 0 ? std::to_string(level.commonEventId) : std::string();
    return FormatMessageText("<%s%s%s%s %d行>", event.empty() ? "" : "Ev", event.c_str(),
                             common.empty() ? "" : GetMessageText(" ｺﾓﾝ"), common.c_str(), level.currentCommandLine);
}

// One titled list of file names, 12 pixels apart below its title.
void DrawNameList(int32_t x, const char* title, const std::vector<std::string>& names) {
    int32_t y = 62;
    calls.drawText(x, y, GetMessageText(title), kLabelColour);
    for (const std::string& name : names) {
        y += 12;
        // Names that would start below the screen are not drawn, however long the list is.
        if (y >= ScreenHeight) break;
        calls.drawText(x, y, name.c_str(), kWhite);
    }
}

void DarkenFrom(int32_t y, int32_t alpha) {
    VoDov::SetDrawBlendState(1, alpha);
    // The last coordinates are the lower right corner, not a size, so the shade reaches from y to
    // the bottom of the screen.
    VoDov::DrawRectangle(0, y, ScreenWidth, ScreenHeight, VoDov::MakeScreenColorValue(0, 0, 0), 1);
    VoDov::SetDrawBlendState(0, 255);
}

// The figures and lists of the running game shown while F8 is held in test
// play.
void DrawDebugOverlay() {
    // Full brightness first, so a tint left by the scene does not colour the overlay.
    VoDov::SetDrawBrightRGB(255, 255, 255);
    DarkenFrom(0, 180);
    VoDov::SetDefaultFontName(GetMessageText("Meiryo"), -1);
    VoDov::SetDefaultFontSize(11);
    // Smoothed whatever kind the game's text entry set last.
    VoDov::SetDefaultFontKind(2);
    VoDov::SetDefaultFontThickness(5);

    const DebugOverlayContent content = GatherDebugOverlayContent();
    calls.drawText(0, 0,
                   FormatMessageText("[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]",
                                     content.pictureCount, content.cachedImageCount, content.graphCount,
                                     content.soundCount)
                       .c_str(),
                   kWhite);
    char text[256];

    calls.drawText(0, 22, GetMessageText("[実行中並列コモン]"), kLabelColour);
    std::vector<std::string> items;
    for (const auto& [number, line] : content.parallelCommonEvents) {
        std::snprintf(text, sizeof text, "%d(%d),", number, line);
        items.push_back(text);
    }
    // Taken from the last row actually used, so the running event stays below the common events
    // however many rows they wrap into.
    const int32_t eventsY = DrawRow(items, 22) + 12;
    calls.drawText(0, eventsY, GetMessageText("[実行中イベント]"), kLabelColour);
    if (!content.callChain.empty()) calls.drawText(98, eventsY, content.callChain.c_str(), kWhite);

    DrawNameList(0, "[読込ピクチャ]", content.pictureFiles);
    DrawNameList(160, "[読込サウンド]", content.soundFiles);
    DrawNameList(320, "[読込スプライト]", content.spriteFiles);

    // Drawn after the file lists, so names that reach this far down are dimmed behind the picture
    // numbers.
    DarkenFrom(300, 120);
    int32_t x = 0, y = 322;
    for (int32_t number : content.pictureNumbers) {
        // These rows start at 0, so a width of 640 holds ten numbers per row.
        if (x > ScreenWidth - 50) {
            x = 0;
            y += 12;
        }
        std::snprintf(text, sizeof text, "%d,", number);
        calls.drawText(x, y, text, kWhite);
        x += 60;
    }
}

}  // namespace

// Collects the figures without drawing anything, so they can be read apart from the overlay. A
// parallel common event is listed only if its interpreter has commands and its current line is not
// negative.
DebugOverlayContent GatherDebugOverlayContent() {
    DebugOverlayContent content;
    content.graphCount = VoDov::GetGraphHandleCount();
    content.cachedImageCount = static_cast<int32_t>(GameGraphicCache.handles.size());
    for (const auto& entry : GameGraphicCache.index) content.spriteFiles.push_back(entry.first);
    content.pictureFiles = GamePictureGraphicCache.names;
    content.pictureCount = static_cast<int32_t>(GamePictures.records.size());
    for (const PictureRecord& picture : GamePictures.records) content.pictureNumbers.push_back(picture.number);
    content.soundFiles = LoadedSoundFiles();
    content.soundCount = static_cast<int32_t>(content.soundFiles.size());
    for (const ParallelCommonEvent& event : CurrentMap.parallelCommonEvents)
        if (event.interpreter && event.interpreter->commands != nullptr && event.interpreter->currentLine >= 0)
            content.parallelCommonEvents.emplace_back(event.index, event.interpreter->currentCommandLine);
    const Game_Interpreter* level = &GameScreenState.systemInterpreter;
    if (level->commands != nullptr && level->currentLine >= 0) {
        // Follows the child interpreters from the outermost inwards and stops after four levels,
        // so deeper calls are not shown.
        for (int depth = 0; level != nullptr && depth < 4; ++depth, level = level->child.get()) {
            if (depth > 0) content.callChain += " -> ";
            content.callChain += CallLevelText(*level);
        }
    }
    return content;
}

void SetSystemKeyCalls(const SystemKeyCalls* replacement) {
    // Starting from the real calls each time means nothing of an earlier replacement remains. Null
    // members keep the real call, and a null argument restores them all.
    calls = kRealCalls;
    if (replacement == nullptr) return;
    auto take = [](auto& slot, auto value) {
        if (value != nullptr) slot = value;
    };
    take(calls.usableArea, replacement->usableArea);
    take(calls.windowScaleRate, replacement->windowScaleRate);
    take(calls.sysCommand, replacement->sysCommand);
    take(calls.windowStyle, replacement->windowStyle);
    take(calls.setScaleRate, replacement->setScaleRate);
    take(calls.windowIcon, replacement->windowIcon);
    take(calls.windowPosition, replacement->windowPosition);
    take(calls.moveWindow, replacement->moveWindow);
    take(calls.cursorVisible, replacement->cursorVisible);
    take(calls.changeWindowMode, replacement->changeWindowMode);
    take(calls.caption, replacement->caption);
    take(calls.windowActive, replacement->windowActive);
    take(calls.reloadGraphics, replacement->reloadGraphics);
    take(calls.localTime, replacement->localTime);
    take(calls.waitForKey, replacement->waitForKey);
    take(calls.present, replacement->present);
    take(calls.clipMouse, replacement->clipMouse);
    take(calls.mouseLocked, replacement->mouseLocked);
    take(calls.drawText, replacement->drawText);
}

std::string ScreenShotName(const int32_t t[6], int32_t suffix) {
    char name[96];
    int length = std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d", t[0], t[1], t[2], t[3], t[4],
                               t[5]);
    // Suffix 1 adds nothing, so the first shot of a second has the plain name and the next one
    // ends in "_2.png". Month 3 and day 7 are written together as "0307".
    if (suffix > 1) length += std::snprintf(name + length, sizeof name - length, "_%d", suffix);
    std::snprintf(name + length, sizeof name - length, ".png");
    return name;
}

std::string TakeScreenShot() {
    int32_t now[6];
    calls.localTime(now);
    // The name is claimed by creating the file exclusively, so a second shot
    // within the same second never replaces the first.
    std::string name;
    // A failed creation moves on to the next suffix, whatever the reason for the failure. After
    // 1000 attempts the name is still empty, which the caller reads as failure.
    for (int32_t suffix = 1; suffix <= 1000 && name.empty(); ++suffix) {
        const std::string candidate = ScreenShotName(now, suffix);
        Platform::HANDLE file = OpenGameFile(candidate, Platform::GENERIC_WRITE, Platform::CREATE_NEW);
        if (file == Platform::INVALID_HANDLE_VALUE) continue;
        // Only the name is reserved here; the handle is closed because the PNG writer below opens
        // the file by its name.
        Platform::CloseHandle(file);
        name = candidate;
    }
    if (name.empty()) return name;
    const int graph = VoDov::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
    // Each step runs only if the one before it succeeded; the two library calls return 0 on
    // success.
    const bool saved = graph != -1 && VoDov::CaptureScreenToGraph(0, 0, ScreenWidth, ScreenHeight, graph) == 0 &&
                       VoDov::SaveGraphRectAsPng(graph, 0, 0, ScreenWidth, ScreenHeight, name.c_str(), 6) == 0;
    if (graph != -1) VoDov::DeleteGraphHandle(graph);
    if (!saved) {
        // Removes the reserved file, so a failed shot leaves no empty or partial picture behind.
        DeleteGameFile(name);
        return std::string();
    }
    return name;
}

void HandleSystemKeys() {
    if (TestPlayFlag && Pressed(3)) {
        if (DebugWindowOpen != 0)
            DestroyDebugWindow();
        else
            CreateDebugWindow();
    }
    if (Pressed(4) && KeyAllowed(SwitchF4)) StepWindowSize();
    // The clamp comes first so that a setting outside the range still leads to a valid mode; the
    // modes then go 0, 1, 2 and back to 0.
    if (Pressed(5) && KeyAllowed(SwitchF5)) SetFrameSkipMode((std::clamp(FrameSkipSetting, 0, 2) + 1) % 3);
    if (Pressed(8) && KeyAllowed(SwitchF8)) WindowTitleMode = (WindowTitleMode + 1) % 2;
    if (TestPlayFlag && Pressed(7)) WaitForThePlayer([] { ShowPictureDetailList(); });
    if (Pressed(9) && MouseLockAllowed()) {
        // Flips the lock: 1 becomes 0 and 0 becomes 1. In test play the same key then also opens
        // the variable list.
        ClipMouse(1 - MouseLocked());
        WindowTitleMode = -10;
        if (TestPlayFlag) WaitForThePlayer([] { ShowVariableList(true); });
    }
    // In test play plain F11 reloads the data files, so the window toggle needs Shift there and
    // ignores the setting byte.
    const bool toggle = TestPlayFlag ? CurrentInput.Shift != 0 && Pressed(11) : Pressed(11) && KeyAllowed(SwitchF11);
    if (toggle) ToggleFullScreen();
    if (TestPlayFlag && Pressed(11) && CurrentInput.Shift == 0) ShowReloadNotice();
    if (Pressed(12) && F12ResetFlag != 0 && KeyAllowed(SwitchF12)) ReturnToTitle();
    // Tested before the flag is set below, so the restore happens in a later frame than the key
    // press, once the window is active in full screen.
    if (windowsKeyInFullScreen && calls.windowActive() && WindowModeFlag == 0) {
        calls.setScaleRate(1.0);
        calls.reloadGraphics();
        calls.cursorVisible(ShowCursorSetting());
        windowsKeyInFullScreen = false;
    }
    if (CurrentInput.WindowsKeyPressed != 0) windowsKeyInFullScreen = true;
    ScreenShotKey();
}

void UpdateWindowTitle() {
    ++drawnFrameCounter;
    const int32_t now = static_cast<int32_t>(Platform::timeGetTime() & 0x7FFFFFFF);
    if (!drawnFrameMarkSet) {
        drawnFrameMark = now;
        drawnFrameMarkSet = true;
    } else if (now - drawnFrameMark >= 1000) {
        // The count is taken over the time since the mark, which is one second or slightly more,
        // and is not scaled to exactly one second.
        DrawnFramesPerSecond = drawnFrameCounter;
        drawnFrameCounter = 0;
        drawnFrameMark = now;
    }
    if (WindowTitleRefresh) {
        WindowTitleRefresh = false;
        WindowTitleMode = -10;
    }
    if (ReplayPlayback) DrawReplayTime();
    int32_t mouseX = 0, mouseY = 0;
    VoDov::GetMousePosition(&mouseX, &mouseY);
    // The plain title is set on request, or once when F8 has just switched back from the
    // information line. lastRefreshMode is 0 afterwards, so the caption is not set again every
    // frame.
    if (WindowTitleMode == -10 || (WindowTitleMode == 0 && lastRefreshMode != 0)) {
        SetPlainTitle();
    } else if (WindowTitleMode == 1) {
        if (TestPlayFlag) SetTestPlayInformation(mouseX, mouseY);
        else SetPlayerInformation();
    }
    // The press that opens the overlay also switches the caption mode in HandleSystemKeys if F8 is
    // allowed; the overlay itself does not depend on that setting.
    if (TestPlayFlag && CurrentInput.FunctionHeld[8] != 0) DrawDebugOverlay();
    lastRefreshMode = WindowTitleMode;
    // Events read the drawn rate as system value 31.
    GameScreenState.fpsValue = DrawnFramesPerSecond;
}
