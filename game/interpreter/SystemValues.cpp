#include "game/interpreter/SystemValues.h"

#include <algorithm>
#include <cmath>

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Input.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"
#include "game/data/BasicData.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/map/Game_Map.h"
#include "game/map/MapDrawing.h"
#include "game/screen/KeySettings.h"
#include "game/screen/ScreenState.h"
#include "game/screen/SystemState.h"
#include "game/screen/TextResources.h"
#include "game/screen/SoundManager.h"
#include "game/interpreter/Download.h"
#include "game/interpreter/EventLocation.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/InputState.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

ClipboardConsentState ClipboardConsent;
void (*ReloadAllGraphicsHook)() = nullptr;

namespace {

// Texts that only this table keeps: system string 51, and the game's own
// clipboard text (system string 57) with whether the game ever wrote it.
std::string StoredText51;
std::string GameClipboardText;
bool GameClipboardWritten = false;
// Texts put before and after every message (system strings 26 and 27).
std::string MessagePrefixText;
std::string MessageSuffixText;
// The player (0) and the five followers, as system strings 10-15 name them.
Game_Character& PartyCharacter(int32_t i) {
    return i == 0 ? static_cast<Game_Character&>(GamePlayer) : GamePlayer.followers[static_cast<size_t>(i - 1)];
}

int32_t BasicTileSize() {
    return GameBasicData.settingBytes.empty() ? 0 : GameBasicData.settingBytes[0];
}

// The start-up's window magnification; the screen is the game's size times it.
int32_t Magnification() { return std::max(1, WindowMagnification); }

int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

bool TestPlay() { return TestPlayFlag; }

int32_t ScreenSizeCode() {
    // The code names the game's own size, before the magnification.
    const int32_t w = ScreenWidth / Magnification(), h = ScreenHeight / Magnification();
    if (w == 320 && h == 240) return 0;
    if (w == 640 && h == 480) return 1;
    if (w == 800 && h == 600) return 2;
    return -1;
}

int32_t ReadClock(const ScreenState* slots, int32_t index) {
    Platform::SYSTEMTIME time{};
    if (slots != nullptr && slots->universalTimeValue == 1)
        Platform::GetSystemTime(&time);
    else
        Platform::GetLocalTime(&time);
    switch (index) {
    case 77: return time.wYear;
    case 78: return time.wMonth;
    case 79: return time.wDay;
    case 80: return time.wHour;
    case 81: return time.wMinute;
    default: return time.wSecond;
    }
}

int32_t WindowScalePercent() {
    double x = 1.0, y = 1.0;
    VoDov::GetWindowScaleRate(&x, &y);
    return static_cast<int32_t>(std::clamp((x + 0.001) * 100, 0.0, double{INT32_MAX}));
}

// Window scale: at least 25 percent and at most what the work area of the
// display the window is on holds of the game screen, with the window's frame
// around it, as the size key measures. A screen larger than the work area
// gets the smallest scale, and one whose fit cannot be measured its own size:
// the window, title bar and borders with it, never grows past what that
// display can show.
void ApplyWindowScale(int32_t percent) {
    // A maximised window is made a normal one first, then sized at the rate
    // with the scaled window's style. The fit is measured after: a window
    // maximised by the size key has no title bar, and the scaled one has.
    VoDov::WindowHandle window = VoDov::GetOutputWindowHandle();
    if (VoDov::IsWindowedMode() && window != nullptr && Platform::IsZoomed(window))
        Platform::ShowWindow(window, Platform::SW_RESTORE);
    WindowMaximisedFlag = 0;
    VoDov::SetWindowStyleKind(7);
    int32_t fit = 100;
    int areaWidth = 0, areaHeight = 0;
    if (VoDov::GetWindowDisplayClientArea(&areaWidth, &areaHeight) == 0 && ScreenWidth > 0 && ScreenHeight > 0) {
        const int64_t fitX = int64_t{areaWidth} * 100 / ScreenWidth;
        const int64_t fitY = int64_t{areaHeight} * 100 / ScreenHeight;
        fit = static_cast<int32_t>(std::min<int64_t>(std::min(fitX, fitY), INT32_MAX));
    }
    percent = std::clamp(percent, 25, std::max(fit, 25));
    const double rate = percent / 100.0;
    VoDov::SetWindowScaleRate(rate, rate);
}

int32_t DisplayMode() {
    if (!VoDov::IsWindowedMode()) return 2;
    VoDov::WindowHandle window = VoDov::GetOutputWindowHandle();
    return window != nullptr && Platform::IsZoomed(window) ? 1 : 0;
}

void ApplyDisplayMode(int32_t mode) {
    const bool windowed = VoDov::IsWindowedMode() != 0;
    // A switch between window and full screen restarts the graphics layer,
    // which takes every graph with it.
    bool switched = false;
    if (mode == 2) {
        switched = windowed && VoDov::ChangeWindowMode(0) == 0;
    } else {
        switched = !windowed && VoDov::ChangeWindowMode(1) == 0;
        VoDov::WindowHandle window = VoDov::GetOutputWindowHandle();
        if (mode == 1) {
            VoDov::SetWindowStyleKind(2);
            if (window != nullptr) Platform::ShowWindow(window, Platform::SW_SHOWMAXIMIZED);
        } else {
            if (window != nullptr && Platform::IsZoomed(window)) Platform::ShowWindow(window, Platform::SW_RESTORE);
            VoDov::SetWindowStyleKind(7);
            if (WindowScalePercent() <= 100) VoDov::SetWindowScaleRate(1.0, 1.0);
        }
    }
    if (switched) {
        VoDov::SetDrawTargetScreen(-2);
        if (ReloadAllGraphicsHook != nullptr) ReloadAllGraphicsHook();
    }
    // The full-screen key and the window mode written back to Game.ini go by
    // the shell's own record of the window.
    WindowModeFlag = VoDov::IsWindowedMode() ? 1 : 0;
    if (WindowModeFlag == 0) WindowMaximisedFlag = 0;
    else if (mode != 2) WindowMaximisedFlag = mode == 1 ? 1 : 0;
    // The new window shows or hides the pointer as the game last set it.
    VoDov::SetMouseCursorVisible(VoDov::GetMouseCursorVisible());
}

void ApplyMessageLanguage(int32_t value) {
    if (value == -1) {
        // Back to what the game data chose at the start, byte for byte: a
        // language byte other than 0 and 1 selects no texts there, and so
        // here too (only written values are held to 0..1).
        MessageLanguage = GameDataMessageLanguage(GameBasicData);
    } else {
        MessageLanguage = value >= 1 ? 1 : 0;
    }
}

// Moves the pointer on one axis (0 x, 1 y) to a point of the game screen; on
// the other it stays where it is now, also when the other axis was moved
// just before in the same frame. The library places it: the window's scale,
// a maximised window's centred picture and full-screen scaling all count.
void MoveMouse(int axis, int32_t value) {
    if (VoDov::GetOutputWindowHandle() == nullptr) return;
    int32_t x = 0, y = 0;
    VoDov::GetMousePosition(&x, &y);
    const auto scaled = [](int32_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{v} * Magnification(), INT32_MIN, INT32_MAX));
    };
    VoDov::SetMousePosition(axis == 0 ? scaled(value) : x, axis == 1 ? scaled(value) : y);
}

// Confines the cursor to the game window's client area, or releases it
// (-1 applies the wanted state again).
void ClipMouse(int32_t value) {
    GameSystemState.ClipMouseCursor(value);
    WindowTitleRefresh = true;
}

// The map's display position in pixels, wrapped into the map when read.
int32_t MapViewPosition(int axis) {
    int32_t tile = std::max(BasicTileSize(), 1);
    int64_t size = int64_t{axis == 0 ? CurrentMap.data.header.width : CurrentMap.data.header.height} * tile;
    int64_t pixels = (axis == 0 ? CurrentMap.displayX : CurrentMap.displayY) / 4;
    if (size <= 0) return static_cast<int32_t>(pixels);
    return static_cast<int32_t>(((pixels % size) + size) % size);
}

}  // namespace

// Scrolling keeps the screen on the map: X within 0 .. (width - 20) tiles,
// Y within 0 .. (height - 15) tiles; a looping map lets the screen centre
// reach every tile: X within (1 - 10 tiles) .. (width - 10) tiles, Y within
// (1 - 7.5 tiles) .. (height - 7.5) tiles.
MapViewRange MapViewScrollRange(const Game_Map& map, int axis, bool loops) {
    const int64_t tile = std::max(BasicTileSize(), 1);
    const int64_t size = axis == 0 ? map.data.header.width : map.data.header.height;
    const int64_t screenTiles2 = axis == 0 ? 40 : 30;  // screen size in half tiles
    if (loops) {
        const int64_t half = screenTiles2 * tile / 4;  // half a screen in pixels, truncated
        return {1 - half, std::max<int64_t>(size * tile - half, 1 - half)};
    }
    return {0, std::max<int64_t>((size - screenTiles2 / 2) * tile, 0)};
}

namespace {

// map: the running one, or a save's, which knows its loops only through the
// map's row in the system database (as the map's set-up reads them). A save
// of a map the database has no row for (a planted save, or an update that
// dropped the map) keeps the loops the save's map holds: the event made no
// database read, so nothing is reported.
void ScrollMapView(int axis, int32_t pixels, Game_Map& map = CurrentMap) {
    bool loops = axis == 0 ? map.loopHorizontal : map.loopVertical;
    if (&map != &CurrentMap && map.mapId >= 0 && map.mapId < SystemDatabase.GetDataCount(0) &&
        SystemDatabase.GetItemCount(0) >= 4) {
        const int32_t loop = GetDatabaseNumber(SystemDatabase, 0, map.mapId, 3);
        loops = axis == 0 ? loop == 1 || loop == 3 : loop == 2 || loop == 3;
    }
    const MapViewRange range = MapViewScrollRange(map, axis, loops);
    const int64_t clamped = std::clamp<int64_t>(pixels, range.first, range.last);
    (axis == 0 ? map.displayX : map.displayY) = static_cast<int32_t>(clamped * 4);
}

int32_t TextEntryStateValue() { return TextEntryOpen != 0 ? 1 : TextEntryStatus; }

constexpr size_t kClipboardLimit = size_t{1} << 20;

// System string 57. The clipboard is only looked at once the player has said
// yes (or in test play, where the author is the player).
std::string ReadClipboardString() {
    if (ClipBoardUse <= 0) return GameClipboardText;
    if (!TestPlay() && ClipboardConsent.questionPending) {
        ClipboardConsent.questionPending = false;
        std::u16string text = Utf8ToWide(
            GetMessageText("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありま"
                           "せんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"));
        std::u16string caption = Utf8ToWide(GetMessageText("確認"));
        if (ShowPlayerBox(nullptr, text.c_str(), caption.c_str(), Platform::MB_YESNO) != Platform::IDYES)
            ClipboardConsent.refused = true;
    }
    // A refusal is answered before the clipboard is looked at: once the
    // player said no, the game learns nothing of it, not even whether it
    // still holds what it held at start-up.
    if (ClipboardConsent.refused) return "<<AccessDenied>>";
    std::u16string current;
    if (!Platform::ReadClipboardText(current, kClipboardLimit)) current.clear();
    std::string text = WideToUtf8(current);
    if (!StartupClipboardText.empty() && text == StartupClipboardText && !GameClipboardWritten)
        return "<<StartClipBoard>>";
    StartupClipboardText.clear();
    return text;
}


// Graphic names: the code block of a backslash becomes "/", then "//"
// collapses to "/" until none is left.
std::string CleanGraphicName(const std::string& name) {
    static const std::string backslashCode("\x01\x02\x01", 3);
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        bool code = name.compare(i, 3, backslashCode) == 0;
        char c = code ? '/' : name[i];
        i += code ? 3 : 1;
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out += c;
    }
    return out;
}

}  // namespace

int32_t ReadSystemValue(ScreenState* slots, int32_t index, bool live) {
    if (index < 0 || index > 143) return -1;
    // A save's pointer and language are what its load would apply: its own
    // pointer state, and its language unless it leaves the program's alone.
    if (!live && slots != nullptr) {
        if (index == 74) return slots->mouseCursorVisible != 0 ? 1 : 0;
        if (index == 141 && slots->messageLanguage != -1) return slots->messageLanguage > 0 ? 1 : 0;
    }
    switch (index) {
    case 12: return GameSystemState.messages.messageWindowOpen;
    case 13: return CharactersHalted ? 1 : 0;
    case 20: return GameSystemState.messages.currentChoice;
    case 35:
        GamePlayer.betweenGrid = GamePlayer.IsBetweenGrid() ? 1 : 0;
        return GamePlayer.betweenGrid;
    case 30: return std::min(VoDov::GetTickCountMs() - FrameMarkMs, 1999);
    case 34: case 38: case 58: case 86: case 92: case 93: case 94: case 99: case 103: case 106: case 107:
    case 109: case 124: case 126: case 128: case 133: case 136: case 140: case 142:
        return -1;
    case 39: return TextEntryStateValue();
    case 43: return CurrentDownload.bytesReceived;
    case 44: return CurrentDownload.expectedSize;
    case 45: return CurrentDownload.speed;
    case 46: return CurrentDownload.secondsConnected;
    case 47: return CurrentDownload.secondsLeft;
    case 48: return CurrentDownload.state;
    case 51: return CurrentDownload.httpStatus;
    case 52: case 53: case 54: return slots != nullptr ? GetKeyAssignment(index - 52, 1, slots) : 0;
    case 55: case 56: case 57: return slots != nullptr ? GetKeyAssignment(index - 55, 0, slots) : 0;
    case 69: return GameSystemState.mouseConfinePermitted;
    case 70: return GameSystemState.mouseConfineOn;
    case 71: return CurrentInput.MouseX;
    case 72: return CurrentInput.MouseY;
    case 74: return VoDov::GetMouseCursorVisible() != 0 ? 1 : 0;
    case 76: return Platform::IsLocalDaylightTime() ? 1 : 0;
    case 77: case 78: case 79: case 80: case 81: case 82: return ReadClock(slots, index);
    case 84: return ScreenSizeCode();
    case 85: return VoDov::GraphicsApiType != 0 ? 0 : 1;
    case 104: case 105: return MapViewPosition(index - 104);
    case 108: return EventStepCounter;
    case 111: return VoDov::IsWindowActive() != 0 ? 1 : 0;
    case 112: return TestPlay() ? 1 : 0;
    case 113: case 114: return 0;
    case 115: return kProgramDataVersion;
    case 116: return ScreenWidth / Magnification();
    case 117: return ScreenHeight / Magnification();
    case 118: return static_cast<int8_t>(BasicTileSize());
    case 119: return Magnification();
    case 120: return ReturnToTitleCause;
    case 137: return WindowScalePercent();
    case 138: return DisplayMode();
    case 141: return MessageLanguage;
    case 143: return 1;
    default: break;
    }
    if (slots == nullptr) return 0;
    if (index == 110 && !slots->playTimeOriginSet) {
        slots->playTimeOrigin = VoDov::GetTickCountMs();
        slots->playTimeOriginSet = true;
    }
    int32_t value = 0;
    slots->ReadStoredValue(index, value);
    return value;
}

void WriteSystemValue(ScreenState* slots, int32_t index, int32_t value, bool live) {
    if (index < 0 || index > 141) return;
    // Entries that act without the screen state.
    switch (index) {
    case 12: case 13: case 20: case 24: case 31: case 32: case 34: case 35: case 38: case 39: case 43: case 44:
    case 45: case 46: case 47: case 51: case 58: case 76: case 77: case 78: case 79: case 80: case 81: case 82:
    case 84: case 85: case 86: case 92: case 93: case 94: case 99: case 103: case 106: case 107: case 108:
    case 109: case 111: case 112: case 113: case 114: case 115: case 116: case 117: case 118: case 119: case 124:
    case 126: case 128: case 133: case 136: case 140:
        return;
    case 30:
        // Kept in the screen state's frame-counter slot; reads measure the
        // time since the frame mark instead.
        if (slots != nullptr) slots->fpsCounter = value;
        return;
    case 48:
        if (live && value == -1) AbortDownload();
        return;
    case 52: case 53: case 54:
        if (slots != nullptr) SetKeyAssignment(value, index - 52, 1, slots);
        return;
    case 55: case 56: case 57:
        if (slots != nullptr) SetKeyAssignment(value, index - 55, 0, slots);
        return;
    case 70:
        if (live) ClipMouse(value);
        return;
    case 74:
        // The setting is the game's (saved with it, read by the input pass
        // and the system keys); the live game also shows or hides at once.
        if (slots != nullptr) slots->mouseCursorVisible = value != 0 ? 1 : 0;
        if (live || slots == nullptr) VoDov::SetMouseCursorVisible(value != 0 ? 1 : 0);
        return;
    // The view: a save's store takes it into the save's map before this.
    case 104: case 105:
        if (live) ScrollMapView(index - 104, value);
        return;
    // The title-return cause and the window are the running program's: a
    // save holds none of them.
    case 120:
        if (live) ReturnToTitleCause = std::clamp(value, 0, 2);
        return;
    case 137:
        if (live) ApplyWindowScale(value);
        return;
    case 138:
        if (live) ApplyDisplayMode(value);
        return;
    case 141:
        if (live) ApplyMessageLanguage(value);
        // The choice is the game's own, so a save carries it and its load
        // speaks the language the player was playing in.
        if (slots != nullptr) slots->messageLanguage = value == -1 ? -1 : value >= 1 ? 1 : 0;
        return;
    case 69:
        if (!live) return;
        GameSystemState.mouseConfinePermitted = value;
        ClipMouse(-1);
        return;
    default: break;
    }
    if (slots == nullptr) return;
    int32_t stored = 0;
    slots->ReadStoredValue(index, stored);
    int32_t* slot = &stored;
    switch (index) {
    case 1: *slot = value == -1 ? BasicTileSize() / 2 : value; break;
    case 2: *slot = value == -1 ? static_cast<int32_t>(BasicTileSize() * 9.5) : value; break;
    case 3: *slot = value == -1 ? BasicTileSize() * 10 : value; break;
    case 4: *slot = value == -1 ? 170 / Magnification() : value; break;
    case 15: case 16: *slot = std::max(value, 1); break;
    case 22: case 42: *slot = std::clamp(value, 0, 3); break;
    case 23: *slot = std::max(value, 0); break;
    case 26: case 27:
        if (DataVersion() >= 230) *slot = value;
        break;
    case 33: {
        static const float factors[3] = {1.0f, 0.5f, 0.25f};
        *slot = std::clamp(value, 0, 2);
        slots->screenScale = factors[*slot];
        if (live) {
            FrameSkipSetting = *slot;
            FrameSkipDrawFactor = slots->screenScale;
        }
        break;
    }
    case 71: case 72:
        *slot = value;
        if (live) MoveMouse(index - 71, value);
        break;
    case 95: case 97:
        *slot = value;
        if (live) GameSoundManager.ChangeVolume(index == 95 ? 0 : 1, value);
        break;
    case 96: case 98:
        *slot = value;
        if (live) GameSoundManager.ChangeTempo(index == 96 ? 0 : 1, value);
        break;
    case 100: case 101:
        if (live) GameSoundManager.ChangeMasterVolume(index - 100, value);
        *slot = std::max(value, 0);
        break;
    case 110:
        *slot = value == 0 ? VoDov::GetTickCountMs() : value;
        slots->playTimeOriginSet = true;
        break;
    case 122: case 123: case 127: case 139: *slot = value != 0 ? 1 : 0; break;
    case 125: {
        int32_t thickness = std::clamp(value, 1, 10);
        if (live && thickness != *slot) ClearFontHandleCache();
        *slot = thickness;
        break;
    }
    case 129: case 130: *slot = std::clamp(value, 0, 10000); break;
    case 131: case 132: *slot = std::clamp(value, -99999, 99999); break;
    case 134: case 135: *slot = value >= 1 ? 1 : 0; break;
    default: *slot = value; break;
    }
    slots->WriteStoredValue(index, stored);
}

std::string ReadSystemString(const ScreenState* slots, int32_t index) {
    static const std::string none;
    // The texts a screen state carries: the save's own when slots are a save's.
    const auto carried = [slots](std::string ScreenState::*text) -> const std::string& {
        return slots != nullptr ? slots->*text : none;
    };
    switch (index) {
    case 1: case 2: case 3: return slots != nullptr ? GetKeyAssignName(index - 1, 1, slots) : std::string();
    case 4: case 5: case 6: return slots != nullptr ? GetKeyAssignName(index - 4, 0, slots) : std::string();
    case 10: case 11: case 12: case 13: case 14: case 15: return PartyCharacter(index - 10).graphicName;
    case 20: return ProxyText;
    case 21: return ProxyPortText;
    case 25: return GameSystemState.messages.lastMessage;
    case 26: return MessagePrefixText;
    case 27: return MessageSuffixText;
    case 30: return carried(&ScreenState::farViewImage);
    case 31: return carried(&ScreenState::fogImage);
    case 33: return carried(&ScreenState::nowPlayingBgmName);
    case 34: return carried(&ScreenState::nowPlayingBgsName);
    case 51: return StoredText51;
    case 52: return DataFolder;
    case 54: return LastErrorText;
    case 55: return FormatEventLocation(RunningInterpreter, true);
    case 57: return ReadClipboardString();
    case 60: return WindowTitleText;
    case 62: case 63: case 64: case 65: case 67: {
        int slot = index == 67 ? 4 : index - 62;
        const size_t i = static_cast<size_t>(slot);
        // Only a named face counts as set: an empty request is how every
        // slot starts, and what a save that never set the slot gives back.
        if (slots == nullptr) return "<<NotFound>>";
        const std::vector<std::string>& faces = slots->requestedFaces;
        return i >= faces.size() || faces[i].empty() ? std::string("<<NotFound>>") : faces[i];
    }
    default: break;
    }
    if (index >= 40 && index <= 49) return GameSystemState.messages.choiceTexts[index - 40];
    return std::string();
}

void WriteSystemString(ScreenState* slots, int32_t index, const std::string& text, bool live) {
    // Texts the screen state carries go into the given one; the running
    // game's layers and fonts follow only their own.
    switch (index) {
    case 30: case 31:
        if (slots == nullptr) return;
        (index == 30 ? slots->farViewImage : slots->fogImage) = text;
        if (live) {
            (index == 30 ? slots->farViewImageReload : slots->fogImageReload) = true;
        } else {
            // A save keeps no mark of a changed text: the layer's number
            // carries it, so that the save's load shows what the write names.
            int32_t unsavedDivisor = 0;
            TakeLayerTextIntoSave(index == 30 ? FarViewSettings(*slots) : FogSettings(*slots, &unsavedDivisor),
                                  index == 31);
        }
        return;
    case 62: case 63: case 64: case 65: case 67: {
        const int32_t slot = index == 67 ? 4 : index - 62;
        if (live) {
            SetFontSlotFace(slot, text);
        } else if (slots != nullptr) {
            const size_t i = static_cast<size_t>(slot);
            if (slots->requestedFaces.size() <= i) slots->requestedFaces.resize(i + 1);
            slots->requestedFaces[i] = text;
        }
        return;
    }
    default: break;
    }
    // The rest are the running program's: a save holds none of them (a save's
    // store takes its party's graphic names, 10-15, before this).
    if (!live) return;
    switch (index) {
    case 10: case 11: case 12: case 13: case 14: case 15:
        PartyCharacter(index - 10).SetGraphic(CleanGraphicName(text));
        return;
    case 20: ProxyText = text; return;
    case 21: ProxyPortText = text; return;
    case 26: MessagePrefixText = text; return;
    case 27: MessageSuffixText = text; return;
    case 51: StoredText51 = text; return;
    case 57:
        GameClipboardText = text;
        GameClipboardWritten = true;
        // A game allowed the clipboard puts its text there for the player to
        // paste; the copy in memory is what a read gives when it is not.
        if (ClipBoardUse >= 1) CopyTextToClipboard(text);
        return;
    case 60:
        WindowTitleText = text;
        // The caption shows the new text from the next frame on.
        WindowTitleRefresh = true;
        return;
    default: return;
    }
}

std::string ReadSystemString(int32_t index) { return ReadSystemString(&GameScreenState, index); }

void WriteSystemString(int32_t index, const std::string& text) {
    WriteSystemString(&GameScreenState, index, text, true);
}

void ResetSystemStrings() {
    StoredText51.clear();
    GameClipboardText.clear();
    GameClipboardWritten = false;
    ClipboardConsent = ClipboardConsentState{};
    MessagePrefixText.clear();
    MessageSuffixText.clear();
}

// The variable store's entries: slots live in its screen state; the running
// game's store is the live one.
int32_t Game_Variables::GetSystemValue(int32_t index) {
    return ReadSystemValue(screenState, index, this == GameVariables.get());
}

void Game_Variables::SetSystemValue(int32_t index, int32_t value) {
    const bool live = this == GameVariables.get();
    // A save holds its map's view: the write scrolls the save's map as it
    // would scroll the running one, and the save's load shows it.
    if (!live && (index == 104 || index == 105) && savedMap != nullptr) {
        ScrollMapView(index - 104, value, *savedMap);
        return;
    }
    WriteSystemValue(screenState, index, value, live);
}

// The running game's texts are those of its screen state, also for a store
// that was made without one; a save's store has its own.
std::string Game_Variables::GetSystemString(int32_t index) {
    return this == GameVariables.get() ? ReadSystemString(index) : ReadSystemString(screenState, index);
}

void Game_Variables::SetSystemString(int32_t index, const std::string& text) {
    if (this == GameVariables.get()) {
        WriteSystemString(index, text);
        return;
    }
    // A save carries the graphic of its hero and followers: the name goes to
    // the save's own character, and the running game's sprites load nothing.
    if (index >= 10 && index <= 15 && savedParty != nullptr) {
        const size_t member = static_cast<size_t>(index - 10);
        if (member == 0)
            savedParty->SetGraphic(CleanGraphicName(text));
        else if (member <= savedParty->followers.size())
            savedParty->followers[member - 1].SetGraphic(CleanGraphicName(text));
        return;
    }
    WriteSystemString(screenState, index, text, false);
}
