/*
 * Keeps the state of keyboard, mouse, pads and touch in one record, answers polling calls from it
 * and drives pad vibration. A start chooses between the DirectInput layer with its XInput pads and
 * the multimedia joystick service, which also steps in when DirectInput cannot start. A key or
 * pad-state query made before the start merely starts the system and returns that result; later
 * ones refresh the keyboard or the pad asked for, as a rule once per millisecond, and read the
 * stored state. Touch and mouse events are pushed in through the Record functions. Vibration
 * requests are stored per motor and compared with what was last sent, and their time limits run
 * out only while UpdatePadVibration is being called.
 */
#include "Source/Library/Main/DxInput.h"
#include "Source/Library/Main/DxIntRange.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Platform/Input.h"
#include "Source/Platform/Window.h"
#include "Source/Platform/Thread.h"
#include "Source/Platform/Time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace VoDov {

// Raw wheel movement, 120 units to a notch. GetMouseWheelDelta takes whole notches out and leaves
// the rest to add up.
int32_t MouseWheelTotal = 0;
int32_t MouseHWheelTotal = 0;
// While nonzero, IsAnyInputDown reports a key even if the key table shows none.
int32_t InputHookFlagA = 0;
int32_t InputHookFlagB = 0;

namespace {

constexpr int MaxPads = 16;
// A full ring overwrites its oldest item, whereas the mouse logs, limited by the next constant,
// refuse new entries once full.
constexpr int RingCapacity = 120;
constexpr int MouseLogCapacity = 64;

// Playing and Power (0 to 10000) are what the game asked for; the two Applied fields are what the
// device was last told. ApplyPadVibration sends when they differ, so clearing the Applied pair is
// enough to have a request sent again.
struct Motor {
    int32_t Playing = 0, Power = 10000, AppliedPlaying = 0, AppliedPower = 0;
    int32_t TimeLimit = -1;  // milliseconds; negative plays until stopped
    // Elapsed adds up the milliseconds between calls of UpdatePadVibration, and LastTick is the
    // tick up to which they were counted.
    int32_t Elapsed = 0, LastTick = 0;
    // DirectInput pads: the motor's force-feedback effect (motor 0 constant
    // force, motor 1 sine) exists; here both are the pad's rumble.
    bool Effect = false;
};

// One pad slot; the slot index plus 1 is the pad id callers use. XInputIndex is negative for a pad
// read through DirectInput.
struct JoypadRecord {
    int32_t XInputIndex = -1;
    int Handle = -1;  // the platform's pad, -1 when none
    int32_t ButtonCount = 0;
    Motor Motors[2];
    uint32_t CapabilityFlags = 0;  // multimedia joystick: the JOYCAPS flags
    int32_t HasZAndR = 0;
    char16_t InstanceName[260] = {};
    char16_t ProductName[260] = {};
    uint8_t InstanceGuid[16] = {};
    uint8_t ProductGuid[16] = {};
    int32_t DeadZoneFixed = 22937;  // 0.35 as 16.16, truncated
    double DeadZone = 0.35;
    // Tick of the last read. 0 makes the next UpdateJoypadState read the device.
    uint32_t LastUpdate = 0;
    JoypadAnalogState Analog{};
    XInputPadState XInput{};
};

// Kind takes two values that are each other's opposite (1 - kind). Synthetic is 1 for entries put
// in to fill a gap, which carry the position -100, -100.
struct MouseLogEntry {
    int32_t Kind, Button, X, Y, Synthetic;
};

template <typename T>
struct Ring {
    T Items[RingCapacity];
    int Start = 0;
    int Count = 0;
    // Start is the oldest item. With 120 items held and Start at 0, the next push replaces item 0
    // and moves Start to 1, while Count stays at 120.
    void Push(const T& item) {
        if (Count == RingCapacity) {
            Items[Start] = item;
            Start = (Start + 1) % RingCapacity;
        } else {
            Items[(Start + Count) % RingCapacity] = item;
            ++Count;
        }
    }
};

struct InputSystemState {
    int32_t Started = 0;
    // Set while StartInputDevices runs, so that a call arriving in the middle of it, for instance
    // out of the message pump, returns at once instead of starting again.
    int32_t Starting = 0;
    // The DirectInput interface stands for the started keyboard, mouse and
    // pad layer; the XInput library for the game-controller readings.
    bool DirectInput = false;
    // Started without DirectInput: pads from the multimedia joystick
    // service, keyboard and mouse from the window's key state.
    bool JoystickService = false;
    bool XInputLoaded = false;
    uint32_t LastKeyboardRefresh = 0;
    // False makes the next keyboard read go through even within the same millisecond.
    bool KeyboardRead = false;
    // Indexed by key code, not by virtual key. Bit 0x80 means down; the lower bits may be set too,
    // so test that bit and not the whole byte.
    uint8_t KeyTable[256] = {};
    // Left, right, middle, X1, X2 from the window's key state.
    bool KeyStateMouseValid = false;
    uint8_t KeyStateMouse[5] = {};
    int32_t PadCount = 0;
    JoypadRecord Pads[MaxPads];
    // Nonzero while the keyboard is being read. A read may pump window messages, and a handler
    // that asks for a key then gets the old table instead of starting a second read.
    int32_t KeyboardGuard = 0;
    MouseLogEntry LogA[MouseLogCapacity] = {};
    int32_t LogACount = 0;
    MouseLogEntry LogB[MouseLogCapacity] = {};
    int32_t LogBCount = 0;
    // The last entry logged per button slot, kept so that RecordMouseInputEvent can tell a
    // repeated kind from a change.
    bool LastValid[3] = {};
    MouseLogEntry Last[3] = {};
    Ring<TouchInputRecord> TouchRecords;
    Ring<TouchPoint> TouchDowns;
    Ring<TouchPoint> TouchUps;
    TouchInputRecord CurrentTouch{};
    // The touch being followed: its device and id identify it, and the index is its place in
    // CurrentTouch. All three are -1 when nothing touches.
    int32_t PrimaryDevice = -1, PrimaryId = -1, PrimaryIndex = -1;
};

// StartInputDevices replaces this whole record apart from Started, so settings that must outlive a
// restart are kept outside it.
InputSystemState State;

bool KeyMapInitialised = false;
// SetJoypadOption's setting, kept across starts.
int32_t UseDirectInputSetting = 0;
// Nonzero selects the joystick service. Both SetJoypadOption and a failed StartDirectInput set it,
// and it outlasts a shutdown.
int32_t NoDirectInput = 0;
// Four key codes per pad row and button bit. Any of them sets the bit; values outside 1 to 255
// stand for no key.
int32_t KeyToPadMap[MaxPads][32][4];

void WriteDefaultKeyMap() {
    for (auto& row : KeyToPadMap)
        for (auto& entry : row) {
            entry[0] = entry[1] = -1;
            entry[2] = entry[3] = 0;
        }
    // Entry k feeds bit k of GetJoypadButtons, and only row 0 gets defaults. Bit 0 is down, so it
    // lists 0x50 and 0xD0, the numeric-pad 2 and the down arrow; left, right and up follow in bits
    // 1 to 3.
    const int32_t defaults[14][2] = {{0x50, 0xD0}, {0x4B, 0xCB}, {0x4D, 0xCD}, {0x48, 0xC8}, {0x2C, -1},
                                     {0x2D, -1},   {0x2E, -1},   {0x1E, -1},   {0x1F, -1},   {0x20, -1},
                                     {0x10, -1},   {0x11, -1},   {0x01, -1},   {0x39, -1}};
    for (int bit = 0; bit < 14; ++bit) {
        KeyToPadMap[0][bit][0] = defaults[bit][0];
        KeyToPadMap[0][bit][1] = defaults[bit][1];
    }
    KeyMapInitialised = true;
}

// Needed after any zero fill: a direction of 0 means up, not centred.
void CentrePovs(JoypadAnalogState* state) {
    for (uint32_t& pov : state->Pov) pov = PovCentred;
}

// Windows virtual keys and the key codes they stand for, used when the
// keyboard is read from the window's key state. The punctuation follows the
// Japanese layout; Enter is listed for the main and the numeric-pad key.
struct VirtualKeyPair {
    uint8_t VirtualKey, KeyCode;
};
constexpr VirtualKeyPair VirtualKeyToKeyCodeTable[] = {
    {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19},
    {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D},
    {0x59, 0x15}, {0x5A, 0x2C}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    {0xBB, 0x27}, {0xBA, 0x92}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0xC0, 0x91}, {0xE2, 0x2B}, {0xBC, 0x33}, {0xDE, 0x90},
    {0xDF, 0x29}, {0xBD, 0x0C}, {0xDC, 0x7D}, {0xBE, 0x34}, {0xBF, 0x35}, {0x2E, 0xD3}, {0x1B, 0x01}, {0x20, 0x39},
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x90, 0x45}, {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51},
    {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E},
    {0x6D, 0x4A}, {0x6E, 0x53}, {0x6F, 0xB5}, {0x0D, 0x9C}, {0xA0, 0x2A}, {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D},
    {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x2D, 0xD2}, {0xA4, 0x38}, {0xA5, 0xB8}, {0x91, 0x46},
    {0x5D, 0xDD}, {0x14, 0x3A}, {0x2C, 0xB7}, {0x13, 0xC5}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0xF4, 0x94}, {0x1C, 0x79},
    {0x1D, 0x7B}, {0xF2, 0x70}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40},
    {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
};
// Catches a pair lost or added by accident; the count has to change together with the table.
static_assert(sizeof VirtualKeyToKeyCodeTable / sizeof VirtualKeyToKeyCodeTable[0] == 110);

// The keyboard and mouse are DirectInput devices only when the game asked
// for DirectInput (or on systems older than Vista).
bool DirectInputKeyboardInUse() {
    return State.DirectInput && (UseDirectInputSetting != 0 || WindowsVersionCode < 264);
}

// The keyboard is read at most once per millisecond, and not inside a read.
void RefreshKeyboardGuarded() {
    if (State.KeyboardGuard != 0) return;
    State.KeyboardGuard = 1;
    UpdateKeyboardState(1);
    State.KeyboardGuard = 0;
}

bool ValidPadIndex(int n) { return n >= 0 && n < State.PadCount; }

// Worked out wide: the lowest id would step below the int range.
int PadIndexOf(int32_t padId) { return HeldInt(int64_t{padId & ~JoypadKeyboardFlag} - 1); }

// Log texts: steps that the next write finishes ("... ") and texts that end
// in "\n" are written as they stand; every other line goes through the
// formatted writer, which ends it with a line feed.
void LogText(const char16_t* text) { LogWideText(text); }

// The format must take eleven numbers: one of 32 bits, two of 16 and eight single bytes. The
// copies avoid unaligned reads, and the first three fields come out in host byte order.
void LogGuid(const char16_t* format, const uint8_t g[16]) {
    uint32_t a;
    uint16_t b, c;
    std::memcpy(&a, g, 4);
    std::memcpy(&b, g + 4, 2);
    std::memcpy(&c, g + 6, 2);
    LogFormatWide(format, a, b, c, g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

// Widens byte by byte, which is right for ASCII alone; UTF-8 names go through Utf8ToName.
std::u16string AsciiToWide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The buffer size is passed in bytes, 520 for 260 characters. A result of 0 leaves an empty name
// rather than a half-written one.
void Utf8ToName(const char* text, char16_t (&name)[260]) {
    if (ConvertString(text, -1, CharFormatUtf8, name, sizeof name, CharFormatUtf16Le) == 0) name[0] = 0;
}

// A device that failed a set-up step is left out; the enumeration goes on.
bool AbortDevice(uint32_t code, int handle) {
    LogFormatWide(u"失敗 Error Code :0x%08x", code);
    // Takes back the one indent level EnumDirectInputDevice still holds at the points where it
    // gives up.
    DecreaseLogIndent();
    LogFormatWide(u"検出した DirectInput 対応入力装置の初期化を中断します");
    Platform::ClosePad(handle);
    return true;
}

constexpr uint32_t ErrorNotAttached = 0x8007048Fu;  // the device is gone
constexpr uint32_t ErrorUnsupported = 0x80004001u;  // no such effect

// Looks for product anywhere in the upper-cased name. Just a to z are converted, so product must
// be given in capitals, and characters past the 259th are ignored.
bool IsXInputName(const char16_t* name, const char16_t* product) {
    char16_t upper[260];
    size_t i = 0;
    for (; name[i] != 0 && i + 1 < 260; ++i)
        upper[i] = name[i] >= u'a' && name[i] <= u'z' ? static_cast<char16_t>(name[i] - 32) : name[i];
    upper[i] = 0;
    return std::u16string_view(upper).find(product) != std::u16string_view::npos;
}

// One DirectInput game controller; false stops the enumeration.
bool EnumDirectInputDevice(int deviceIndex) {
    Platform::PadDeviceInfo info{};
    const bool listed = Platform::GetAttachedPadInfo(deviceIndex, &info);
    LogFormatWide(u"DirectInput 対応入力装置を検出しました");
    IncreaseLogIndent();
    IncreaseLogIndent();
    LogGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", info.ProductGuid);
    LogGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x", info.InstanceGuid);
    DecreaseLogIndent();

    // The slot is filled before it counts: until PadCount is raised at the end, an early return
    // leaves it free for the next device.
    JoypadRecord& pad = State.Pads[State.PadCount];
    pad = JoypadRecord();
    pad.XInputIndex = -1;
    LogText(u"DirectInputDevice8 の作成... ");
    // A device that could not be listed is treated like one that could not be opened.
    const int handle = listed ? Platform::OpenPad(deviceIndex, false) : -1;
    if (handle < 0) return AbortDevice(ErrorNotAttached, -1);
    LogText(u"成功\n");
    std::memcpy(pad.InstanceGuid, info.InstanceGuid, 16);
    std::memcpy(pad.ProductGuid, info.ProductGuid, 16);

    LogText(u"DirectInputDevice の情報を取得します... ");
    LogText(u"成功\n");
    Utf8ToName(info.Name, pad.InstanceName);
    Utf8ToName(info.Name, pad.ProductName);
    IncreaseLogIndent();
    LogFormatWide(u"Device Product Name  : %s", pad.ProductName);
    LogFormatWide(u"Device Instance Name : %s", pad.InstanceName);
    DecreaseLogIndent();

    // A controller that XInput reads already is not registered twice.
    LogText(u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ");
    bool xinput = IsXInputName(pad.InstanceName, u"XBOX 360 FOR WINDOWS");
    if (!xinput) {
        LogText(u"不一致\n");
        LogText(u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... ");
        xinput = IsXInputName(pad.InstanceName, u"XBOX ONE FOR WINDOWS");
    }
    if (!xinput) {
        LogText(u"不一致\n");
        if (WindowsVersionCode >= 268) {
            LogText(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
            xinput = info.GameController;
            if (!xinput) LogText(u"不一致\n");
        }
    }
    // The device is dropped only if an XInput pad is already registered. When there is none, a
    // matching controller goes on to be used as a DirectInput pad.
    if (xinput) {
        LogText(u"一致\n");
        for (int i = 0; i < State.PadCount; ++i)
            if (State.Pads[i].XInputIndex >= 0) {
                DecreaseLogIndent();
                LogFormatWide(u"検出した DirectInput 対応入力装置の初期化を中断します");
                Platform::ClosePad(handle);
                pad = JoypadRecord();
                return true;
            }
    }

    LogText(u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
    LogText(u"成功\n");
    LogText(u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
    LogText(u"成功\n");
    static constexpr const char16_t* rangeSteps[6] = {
        u"DirectInputDevice から取得する X軸 の値の範囲を設定... ",
        u"DirectInputDevice から取得する Y軸 の値の範囲を設定... ",
        u"DirectInputDevice から取得する Z軸 の値の範囲を設定... ",
        u"DirectInputDevice から取得する Rx軸 の値の範囲を設定... ",
        u"DirectInputDevice から取得する Ry軸 の値の範囲を設定... ",
        u"DirectInputDevice から取得する Rz軸 の値の範囲を設定... "};
    // These steps write log lines and nothing else; the range of -1000 to 1000 comes from
    // ScaleJoystickAxis at each reading.
    for (const char16_t* step : rangeSteps) {
        LogText(step);
        LogText(u"成功\n");
    }
    LogText(u"DirectInputDevice のボタンの数を取得... ");
    pad.ButtonCount = Platform::PadButtonCount(handle);
    // A negative count means the device went away after it was opened, so its handle is closed and
    // the slot stays free.
    if (pad.ButtonCount < 0) return AbortDevice(ErrorNotAttached, handle);
    LogFormatWide(u"成功　ボタンの数は %d 個です", pad.ButtonCount);
    // The dead zone is applied to each reading in software, with the
    // device property's meaning.
    static constexpr const char16_t* deadZoneSteps[6] = {
        u"DirectInputDevice の X軸 のデッドゾーンを設定... ",  u"DirectInputDevice の Y軸 のデッドゾーンを設定... ",
        u"DirectInputDevice の Z軸 のデッドゾーンを設定... ",  u"DirectInputDevice の Rx軸 のデッドゾーンを設定... ",
        u"DirectInputDevice の Ry軸 のデッドゾーンを設定... ", u"DirectInputDevice の Rz軸 のデッドゾーンを設定... "};
    for (const char16_t* step : deadZoneSteps) {
        LogText(step);
        LogText(u"成功\n");
    }
    // Effect No.0 drives motor 1 (sine), No.1 motor 0 (constant force); both
    // are the pad's rumble motors. A pad without them is still used.
    const bool rumble = Platform::PadHasRumble(handle);
    for (int effect = 0; effect < 2; ++effect) {
        LogText(effect == 0 ? u"DirectInputDevice の DirectInputEffect No.0 を作成... "
                            : u"DirectInputDevice の DirectInputEffect No.1 を作成... ");
        if (rumble) LogText(u"成功\n");
        else LogFormatWide(u"失敗 Error Code :0x%08x", ErrorUnsupported);
        pad.Motors[1 - effect].Effect = rumble;
    }
    LogText(u"DirectInputDevice の通知処理用の Event を作成... ");
    LogText(u"成功\n");
    LogText(u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
    LogText(u"成功\n");
    LogText(u"DirectInputDevice のアクセス権を取得... ");
    LogText(u"成功\n");
    // Stored last, so a slot given up earlier still has the handle -1 of a fresh record and nobody
    // closes the pad twice.
    pad.Handle = handle;
    CentrePovs(&pad.Analog);
    LogFormatWide(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", State.PadCount);
    ++State.PadCount;
    DecreaseLogIndent();
    LogText(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
    // False once all 16 slots are taken, since the next device would be written past the array.
    return State.PadCount < MaxPads;
}

int ReleaseJoypads();

// XInput controllers take the lowest pad ids, in controller order; the
// DirectInput game controllers follow in enumeration order.
int StartJoypads() {
    if (!State.DirectInput) return -1;
    // Pads of an earlier enumeration are closed first; otherwise their handles would be lost when
    // the slots are filled again.
    if (State.Started) ReleaseJoypads();
    LogText(u"ジョイパッドの初期化... \n");
    IncreaseLogIndent();
    LogFormatWide(u"XInput 対応コントローラーのチェックを開始します");
    State.PadCount = 0;
    IncreaseLogIndent();
    if (State.XInputLoaded) {
        for (int i = 0; i < 4; ++i) {
            LogFormatWide(u"XInput 対応コントローラー No.%d をチェック", i);
            const int device = Platform::XInputControllerDevice(i);
            const int handle = device >= 0 ? Platform::OpenPad(device, true) : -1;
            if (handle < 0) {
                LogFormatWide(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", i);
                continue;
            }
            LogFormatWide(u"XInput 対応コントローラー No.%d の接続を確認しました", i);
            JoypadRecord& pad = State.Pads[State.PadCount];
            pad = JoypadRecord();
            CentrePovs(&pad.Analog);
            pad.Handle = handle;
            pad.XInputIndex = i;
            pad.ButtonCount = 16;
            std::u16string_view name = u"Controller (XBOX 360 For Windows)";
            // The copy adds no terminator; the zeros of the freshly reset record end the string.
            name.copy(pad.InstanceName, name.size());
            name.copy(pad.ProductName, name.size());
            LogFormatWide(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", i, State.PadCount);
            ++State.PadCount;
        }
    }
    DecreaseLogIndent();
    LogFormatWide(u"XInput 対応コントローラーのチェック完了");
    LogFormatWide(u"DirectInput 対応ジョイパッドの列挙を開始します");
    IncreaseLogIndent();
    const int attached = Platform::GetAttachedPadCount();
    for (int device = 0; device < attached && State.PadCount < MaxPads; ++device)
        if (!EnumDirectInputDevice(device)) break;
    DecreaseLogIndent();
    LogFormatWide(u"DirectInput 対応ジョイパッドの列挙終了");
    DecreaseLogIndent();
    return 0;
}

// DirectInput's range -1000..1000 with its dead zone: a fraction of the axis
// around the centre reads 0, the rest is spread over the full range.
int32_t ScaleJoystickAxis(int32_t raw, int32_t deadZoneFixed) {
    // With the default zone dz is 3499. A raw 16384 has the magnitude 5000, which gives (5000 -
    // 3499) * 1000 / 6501 = 230.
    int64_t dz = (int64_t(deadZoneFixed) * 10000) >> 16;  // in 1/10000 of the axis
    // Folds -32768 onto -32767, so that both ends of the axis come out at exactly 1000.
    int64_t v = raw < -32767 ? -32767 : raw;
    int64_t magnitude = (v < 0 ? -v : v) * 10000 / 32767;
    // Also guards the division: a zone covering the whole axis gives dz = 10000, which no
    // magnitude exceeds while raw stays within 16 bits.
    if (magnitude <= dz) return 0;
    int64_t scaled = (magnitude - dz) * 1000 / (10000 - dz);
    return static_cast<int32_t>(v < 0 ? -scaled : scaled);
}

// Both ends are answered before any division, so even a zone of 32767 does not divide by zero.
// With the default zone d is 11468, and v = 20000 gives 8532 * 1000 / 21299 = 400.
int32_t XInputStickAxis(int32_t v, int32_t d, bool flip) {
    if (!flip) {
        if (v == -32768) return -1000;
        if (v == 32767) return 1000;
        if (v < -d) return (v + d) * 1000 / (32767 - d);
        if (v > d) return (v - d) * 1000 / (32767 - d);
        return 0;
    }
    // XInput counts upwards as positive while the pad state counts it as negative, so the Y axes
    // use these mirrored cases.
    if (v == -32768) return 1000;
    if (v == 32767) return -1000;
    if (v < -d) return (v + d) * (-1000) / (32767 - d);
    if (v > d) return (d - v) * 1000 / (32767 - d);
    return 0;
}

// A multimedia joystick position (0-65535) with the pad's dead zone.
int32_t JoystickPositionAxis(uint32_t p, int32_t deadZoneFixed) {
    // d is the zone on one side of the centre and l the travel left outside it: 11468 and 21300 by
    // default. Then p = 5000 gives -765 and p = 60000 gives 740.
    const uint32_t d = (static_cast<uint32_t>(deadZoneFixed) * 32768u) >> 16;
    const uint32_t l = 32768u - d;
    // Ends and centre are answered directly. With a zone of 1.0 l is 0, but then no position
    // passes the two comparisons that divide by it.
    if (p == 0) return -1000;
    if (p == 32767) return 0;
    if (p == 65535) return 1000;
    if (p < l) return -static_cast<int32_t>((l - p) * 1000u / l);
    if (p > 32768u + d) return static_cast<int32_t>(((p - d) * 1000u - 32768000u) / l);
    return 0;
}

// The slot index doubles as the joystick id, which holds because StartJoystickService fills the
// slots from id 0 without gaps.
void ReadMultimediaJoystick(int n, JoypadRecord& pad) {
    JoypadAnalogState& a = pad.Analog;
    Platform::JOYINFOEX info{};
    if (Platform::joyGetPosEx(static_cast<uint32_t>(n), &info) != Platform::JOYERR_NOERROR) {
        // A failed read gives an idle pad, unlike a DirectInput pad, which keeps its last state.
        a = JoypadAnalogState{};
        CentrePovs(&a);
        return;
    }
    const uint32_t caps = pad.CapabilityFlags;
    a.X = JoystickPositionAxis(info.dwXpos, pad.DeadZoneFixed);
    a.Y = JoystickPositionAxis(info.dwYpos, pad.DeadZoneFixed);
    // An axis the driver does not report reads 0 whatever its field holds. The U and V axes are
    // delivered as Rx and Ry.
    a.Z = caps & Platform::JOYCAPS_HASZ ? JoystickPositionAxis(info.dwZpos, pad.DeadZoneFixed) : 0;
    a.Rz = caps & Platform::JOYCAPS_HASR ? JoystickPositionAxis(info.dwRpos, pad.DeadZoneFixed) : 0;
    a.Rx = caps & Platform::JOYCAPS_HASU ? JoystickPositionAxis(info.dwUpos, pad.DeadZoneFixed) : 0;
    a.Ry = caps & Platform::JOYCAPS_HASV ? JoystickPositionAxis(info.dwVpos, pad.DeadZoneFixed) : 0;
    for (int i = 0; i < 24; ++i) a.Buttons[i] = (info.dwButtons >> i) & 1 ? 0x80 : 0;
    CentrePovs(&a);
    // 0xFFFF is the driver's value for a centred hat. Other angles are passed on as they are, in
    // hundredths of a degree.
    if ((caps & Platform::JOYCAPS_HASPOV) && info.dwPOV != 0xFFFF) a.Pov[0] = info.dwPOV;
}

void UpdateJoypadState(int n) {
    JoypadRecord& pad = State.Pads[n];
    uint32_t now = Platform::timeGetTime();
    // Several queries in one millisecond share one reading. A tick of 0 is let through because 0
    // is also the mark for a slot not read yet.
    if (pad.LastUpdate == now && now != 0) return;
    pad.LastUpdate = now;
    // Must come before the test of XInputIndex: joystick-service pads carry the index 0 and have
    // no platform handle to read from.
    if (State.JoystickService) {
        ReadMultimediaJoystick(n, pad);
        return;
    }
    if (pad.XInputIndex < 0) {
        Platform::JoystickReading j;
        if (!Platform::ReadJoystick(pad.Handle, &j)) return;  // keeps the old state
        JoypadAnalogState& a = pad.Analog;
        int32_t* axes[6] = {&a.X, &a.Y, &a.Z, &a.Rx, &a.Ry, &a.Rz};
        // Axes the device does not have are set to 0.
        for (int i = 0; i < 6; ++i) *axes[i] = i < j.AxisCount ? ScaleJoystickAxis(j.Axes[i], pad.DeadZoneFixed) : 0;
        a.Slider[0] = a.Slider[1] = 0;
        CentrePovs(&a);
        a.Pov[0] = j.Hat;
        std::memcpy(a.Buttons, j.Buttons, 32);
        return;
    }
    Platform::XInputReading x;
    if (!Platform::ReadXInputPad(pad.Handle, &x)) {
        std::memset(&pad.XInput, 0, sizeof pad.XInput);
        CentrePovs(&pad.Analog);
        return;
    }
    XInputPadState& raw = pad.XInput;
    // One byte per button, 1 or 0, taken from the 16 bits of the reading. This raw copy is what
    // ReadXInputPadState hands out.
    for (int i = 0; i < 16; ++i) raw.Buttons[i] = (x.Buttons >> i) & 1;
    raw.LeftTrigger = x.LeftTrigger;
    raw.RightTrigger = x.RightTrigger;
    raw.ThumbLX = x.ThumbLX;
    raw.ThumbLY = x.ThumbLY;
    raw.ThumbRX = x.ThumbRX;
    raw.ThumbRY = x.ThumbRY;
    JoypadAnalogState& a = pad.Analog;
    // The zone on the stick's own scale: 0.35 becomes 11468, and a full zone 32767, the most 16
    // bits can hold.
    const int32_t d = static_cast<int16_t>((int64_t(pad.DeadZoneFixed) * 32767) >> 16);
    a.X = XInputStickAxis(x.ThumbLX, d, false);
    a.Rx = XInputStickAxis(x.ThumbRX, d, false);
    a.Y = XInputStickAxis(x.ThumbLY, d, true);
    a.Ry = XInputStickAxis(x.ThumbRY, d, true);
    // The triggers share the Z axis, left pushing it up, right down; worked
    // out in 64 bits, whatever the zone.
    const int64_t t = (int64_t{pad.DeadZoneFixed} * 255) >> 16;
    int64_t z = 0;
    // By default t is 89, so a left trigger at 172 gives 83 * 1000 / 166 = 500. Both triggers
    // fully pressed cancel to 0. With a full zone t is 255, which no trigger exceeds, so nothing
    // divides by zero.
    if (x.LeftTrigger > t) z = (x.LeftTrigger - t) * 1000 / (255 - t);
    if (x.RightTrigger > t) z += (t - x.RightTrigger) * 1000 / (255 - t);
    a.Z = static_cast<int32_t>(z);
    // Entry i is the XInput bit behind button i, which GetJoypadButtons reports as bit 4 + i.
    // Reordering the list changes the buttons a game sees.
    static constexpr uint16_t order[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200, 0x0020, 0x0010, 0x0040, 0x0080};
    for (int i = 0; i < 10; ++i) a.Buttons[i] = (x.Buttons & order[i]) ? 0x80 : 0;
    const bool up = x.Buttons & 1, down = x.Buttons & 2, left = x.Buttons & 4, right = x.Buttons & 8;
    uint32_t pov = PovCentred;
    // The cases are tried in this order when opposite directions are held: up with down gives up,
    // and left with right gives right.
    if (up && !left && !right) pov = 0;
    else if (up && right) pov = 4500;
    else if (right && !up && !down) pov = 9000;
    else if (down && right) pov = 13500;
    else if (down && !left && !right) pov = 18000;
    else if (down && left) pov = 22500;
    else if (left && !up && !down) pov = 27000;
    else if (up && left) pov = 31500;
    CentrePovs(&a);
    a.Pov[0] = pov;
}

// XInput pads always have both motors; a DirectInput pad has a motor when
// it has that motor's effect.
bool IsPadMotorUsable(const JoypadRecord& pad, int motor) {
    return pad.XInputIndex >= 0 || (pad.Handle >= 0 && pad.Motors[motor].Effect);
}

// Scales 0 to 10000 onto 0 to 65535, so 5000 becomes 32767. The product stays within 32 bits for
// levels up to 10000.
uint16_t MotorSpeed(int32_t level) { return static_cast<uint16_t>(level <= 0 ? 0 : level * 65535 / 10000); }

// Motor 0 is the left (low-frequency) motor, motor 1 the right one.
void SilencePad(JoypadRecord& pad) {
    // Clears what was applied but not what was asked for. The next call finds zeros and sends
    // nothing more, and after activation the difference starts the motors again.
    bool sounding = false;
    for (Motor& m : pad.Motors) {
        if (m.AppliedPower != 0 || m.AppliedPlaying != 0) sounding = true;
        m.AppliedPower = 0;
        m.AppliedPlaying = 0;
    }
    if (sounding) Platform::SetPadRumble(pad.Handle, 0, 0);
}

void ApplyPadVibration() {
    if (!State.DirectInput) return;
    if (IsWindowActive() == 0) {
        // Requests stay, so the vibration resumes on activation.
        for (int n = 0; n < State.PadCount; ++n) SilencePad(State.Pads[n]);
        return;
    }
    for (int n = 0; n < State.PadCount; ++n) {
        JoypadRecord& pad = State.Pads[n];
        int32_t level[2];
        // A motor that is not playing counts as level 0, whatever power it still stores.
        for (int m = 0; m < 2; ++m) level[m] = pad.Motors[m].Playing ? pad.Motors[m].Power : 0;
        if (pad.XInputIndex >= 0) {
            // One call sets both motors, so a change in either sends both levels.
            if (level[0] != pad.Motors[0].AppliedPower || level[1] != pad.Motors[1].AppliedPower) {
                pad.Motors[0].AppliedPower = level[0];
                pad.Motors[1].AppliedPower = level[1];
                Platform::SetPadRumble(pad.Handle, MotorSpeed(level[0]), MotorSpeed(level[1]));
            }
            for (Motor& m : pad.Motors) m.AppliedPlaying = m.Playing;
            continue;
        }
        // Each effect runs at its level or is stopped; the pad's two rumble
        // motors follow the two effects.
        bool changed = false;
        for (int m = 0; m < 2; ++m) {
            Motor& mo = pad.Motors[m];
            if (!mo.Effect) continue;
            // Skips an effect that already runs at this level or is already stopped, to spare the
            // device a call per frame.
            if (level[m] == mo.AppliedPower && mo.AppliedPlaying == (level[m] > 0 ? 1 : 0)) continue;
            changed = true;
            mo.AppliedPower = level[m];
            mo.AppliedPlaying = mo.Playing;
        }
        if (changed)
            Platform::SetPadRumble(pad.Handle, MotorSpeed(pad.Motors[0].Effect ? level[0] : 0),
                                   MotorSpeed(pad.Motors[1].Effect ? level[1] : 0));
    }
}

int ReleaseJoypads() {
    if (!State.DirectInput) return -1;
    for (int n = 0; n < State.PadCount; ++n) {
        Platform::ClosePad(State.Pads[n].Handle);  // stops its motors
        // Resetting the record drops the closed handle along with the motor and dead-zone
        // settings.
        State.Pads[n] = JoypadRecord();
    }
    State.PadCount = 0;
    return 0;
}

int ReleaseJoypadsIfStarted() {
    if (!State.Started) return -1;
    return ReleaseJoypads();
}

void StopInputDevices() {
    if (State.JoystickService) {
        LogText(u"入力関連の終了処理... 完了\n");
        Platform::CloseJoysticks();
        State.PadCount = 0;
        State.JoystickService = false;
        return;
    }
    if (!State.DirectInput) return;
    LogText(u"DirectInput 関連の終了処理... 完了\n");
    // Must run while DirectInput is still set and Started is still nonzero, as the release refuses
    // to work otherwise and the pads would stay open.
    ReleaseJoypadsIfStarted();
    Platform::ClosePads();
    State.DirectInput = false;
    State.XInputLoaded = false;
}

// The keyboard and mouse are read as DirectInput devices, game controllers
// as XInput pads and other joysticks as DirectInput game controllers.
// The keyboard and mouse are read as DirectInput devices, game controllers
// as XInput pads and other joysticks as DirectInput game controllers. false
// when DirectInput cannot be used.
bool StartDirectInput() {
    LogText(u"DirectInput関係初期化処理\n");
    IncreaseLogIndent();
    LogText(u"XInput DLL の読み込み中... ");
    State.XInputLoaded = Platform::LoadXInputLibrary();
    LogText(State.XInputLoaded ? u"成功\n" : u"失敗、XInputは使用しません\n");
    LogText(u"DirectInput8 の取得を試みます...");
    if (!Platform::StartInputDevices()) {
        LogText(u"取得に失敗。");
        LogText(u"DirectInput を使用しません。\n");
        DecreaseLogIndent();
        // Sends the start that is under way on to the joystick service, and later starts straight
        // to it until SetJoypadOption changes the flag.
        NoDirectInput = 1;
        return false;
    }
    LogText(u"成功\n");
    IncreaseLogIndent();
    LogText(u"引き続き初期化処理... ");
    LogText(u"初期化成功\n");
    DecreaseLogIndent();
    // Has to be set before LogJoypadStart, because StartJoypads refuses to run without it.
    State.DirectInput = true;
    if (GetLibraryWindowHandle() != nullptr) PumpMessages();
    LogJoypadStart();
    LogText(u"マウスデバイスの初期化... ");
    LogText(u"初期化成功\n");
    State.LastKeyboardRefresh = Platform::timeGetTime();
    LogText(u"キーボードデバイスの初期化... ");
    LogText(u"初期化成功\n");
    State.LastKeyboardRefresh = Platform::timeGetTime();
    DecreaseLogIndent();
    LogText(u"DirectInput 関連の初期化は正常に終了しました\n");
    return true;
}

// Without DirectInput every attached device is a multimedia joystick.
void StartJoystickService() {
    IncreaseLogIndent();
    // The first id that fails ends the search, which keeps the slot index equal to the joystick
    // id.
    for (uint32_t id = 0; State.PadCount < MaxPads; ++id) {
        Platform::JOYCAPSW caps{};
        if (Platform::joyGetDevCapsW(id, &caps) != Platform::JOYERR_NOERROR) break;
        JoypadRecord& pad = State.Pads[State.PadCount];
        pad = JoypadRecord();
        pad.XInputIndex = 0;
        pad.CapabilityFlags = caps.wCaps;
        pad.HasZAndR = (caps.wCaps & Platform::JOYCAPS_HASZ) && (caps.wCaps & Platform::JOYCAPS_HASR) ? 1 : 0;
        pad.ButtonCount = static_cast<int32_t>(caps.wNumButtons);
        CentrePovs(&pad.Analog);
        ++State.PadCount;
    }
    const std::u16string count(AsciiToWide(std::to_string(State.PadCount)));
    LogText((u"パッドの数は " + count + u" 個です\n").c_str());
    DecreaseLogIndent();
    State.JoystickService = true;
    LogText(u"入力関連の初期化をしました\n");
}

int StartInputDevices() {
    if (State.DirectInput || State.JoystickService || State.Starting) return 0;
    // Started is carried over the reset because the pad start checks it while the devices are
    // being started.
    const int32_t started = State.Started;
    State = InputSystemState();
    State.Started = started;
    State.Starting = 1;
    if (NoDirectInput == 0) StartDirectInput();
    // Not an else: StartDirectInput may just have set the flag, and the service must then take
    // over within the same start.
    if (NoDirectInput != 0) StartJoystickService();
    // Written once, so entries changed by SetKeyToPadMapEntry survive a restart.
    if (!KeyMapInitialised) WriteDefaultKeyMap();
    State.Starting = 0;
    return 0;
}

}  // namespace

// Takes effect at the next start; a running layer is left as it is. 0 selects the joystick
// service.
int SetJoypadOption(int32_t useDirectInput) {
    UseDirectInputSetting = useDirectInput;
    NoDirectInput = useDirectInput == 0 ? 1 : 0;
    return 0;
}

int StartInputSystem() {
    if (State.Started) return 0;
    // Set before the devices start, since LogJoypadStart does nothing without it, and taken back
    // if the start fails.
    State.Started = 1;
    if (StartInputDevices() != 0) {
        State.Started = 0;
        return -1;
    }
    // Covers the empty slots too, whose zeroed directions would otherwise read as up.
    for (JoypadRecord& pad : State.Pads) CentrePovs(&pad.Analog);
    return 0;
}

// Once closing has been posted, a late query no longer starts the devices again and gets 0.
int StartInputSystemOnDemand() {
    if (GetClosingPostedFlag() != 0) return 0;
    return StartInputSystem();
}

int ShutDownInputSystem() {
    if (!State.Started) return 0;
    // Runs before Started is cleared, because the pad release depends on it.
    StopInputDevices();
    State.Started = 0;
    return 0;
}

int IsInputSystemStarted() { return State.Started; }

// Returns 1 when the key table was read afresh and 0 when it was left as it was, be it for the
// wrong thread, the same millisecond or a stopped message pump.
int UpdateKeyboardState(int32_t pumpMessages) {
    // The window's key state belongs to the thread that made the window: any
    // other thread reads nothing, and leaves the millisecond to that thread.
    if (!DirectInputKeyboardInUse()) {
        Platform::HWND window = GetLibraryWindowHandle();
        if (window != nullptr &&
            Platform::GetWindowThreadProcessId(window, nullptr) != Platform::GetCurrentThreadId())
            return 0;
    }
    uint32_t now = Platform::timeGetTime();
    if (State.KeyboardRead && now == State.LastKeyboardRefresh) return 0;
    State.LastKeyboardRefresh = now;
    State.KeyboardRead = true;
    // A nonzero result of the pump gives up this read, and the table keeps its previous contents.
    if (pumpMessages != 0 && GetLibraryWindowHandle() != nullptr && PumpMessages() != 0) return 0;
    if (DirectInputKeyboardInUse()) {
        Platform::ReadKeyboardKeyCodes(State.KeyTable);
        return 1;
    }
    // The window's key state: each virtual key's whole byte (toggle bit
    // included) goes to its key code.
    uint8_t keys[256];
    Platform::GetKeyboardState(keys);
    // Key codes that no pair in the table names would otherwise keep old contents.
    std::memset(State.KeyTable, 0, sizeof State.KeyTable);
    for (const VirtualKeyPair& pair : VirtualKeyToKeyCodeTable) State.KeyTable[pair.KeyCode] = keys[pair.VirtualKey];
    static constexpr uint8_t mouseKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int i = 0; i < 5; ++i) State.KeyStateMouse[i] = (keys[mouseKeys[i]] & 0x80) ? 1 : 0;
    State.KeyStateMouseValid = true;
    return 1;
}

// Differs from RefreshKeyboardGuarded in that it needs a started system and passes the result on.
// Both use the same guard, so neither runs inside the other.
int RefreshKeyboardStateOnce(int32_t pumpMessages) {
    if (State.KeyboardGuard != 0 || !State.Started) return 0;
    State.KeyboardGuard = 1;
    int result = UpdateKeyboardState(pumpMessages);
    State.KeyboardGuard = 0;
    return result;
}

int IsKeyDown(int keyCode) {
    WaitUntilWindowActive();
    // This call only starts the system, so a successful start reads as a key that is not down.
    if (!State.Started) return StartInputSystemOnDemand();
    RefreshKeyboardGuarded();
    // The mask keeps the index inside the table: key code 256 reads entry 0.
    return (State.KeyTable[keyCode & 0xFF] & 0x80) ? 1 : 0;
}

int GetAllKeyStates(uint8_t* destination) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    RefreshKeyboardGuarded();
    // The destination must hold 256 bytes. It gets 1 or 0 per key code, without the toggle bits
    // the table may carry.
    for (int i = 0; i < 256; ++i) destination[i] = (State.KeyTable[i] & 0x80) ? 1 : 0;
    return 0;
}

// Bits 0 to 3 are down, left, right and up, and bits 4 to 27 the pad's buttons. With the keyboard
// flag the mapped keys are combined into the same bits.
uint32_t GetJoypadButtons(int32_t padId) {
    WaitUntilWindowActive();
    if (!State.Started) return static_cast<uint32_t>(StartInputSystemOnDemand());
    // Pad id 1 gives index 0. The keyboard flag without a pad id gives -1, which reads no pad and
    // uses row 0 of the key map.
    int n = PadIndexOf(padId);
    bool keyboard = (padId & JoypadKeyboardFlag) != 0;
    if ((n < -1 || n >= State.PadCount) && State.PadCount != 0 && !keyboard) return 0;
    uint32_t r = 0;
    if (ValidPadIndex(n)) {
        UpdateJoypadState(n);
        const JoypadAnalogState& a = State.Pads[n].Analog;
        if (a.X < 0) r |= 2;
        if (a.X > 0) r |= 4;
        if (a.Y < 0) r |= 8;
        if (a.Y > 0) r |= 1;
        // The hat adds to the stick's bits: 13500, down and right, adds 1 + 4 = 5. An angle
        // between the eight steps adds nothing.
        switch (a.Pov[0]) {
        case 0: r |= 8; break;
        case 4500: r |= 12; break;
        case 9000: r |= 4; break;
        case 13500: r |= 5; break;
        case 18000: r |= 1; break;
        case 22500: r |= 3; break;
        case 27000: r |= 2; break;
        case 31500: r |= 10; break;
        default: break;
        }
        for (int i = 0; i < 24; ++i)
            if (a.Buttons[i] & 0x80) r |= 1u << (4 + i);
    }
    // A pad index past the map's rows names no row: it reads no keys, not
    // another pad's.
    if (keyboard && n < MaxPads) {
        RefreshKeyboardGuarded();
        // Row 0 holds the default keys, so the keyboard works with no pad attached.
        const int row = n < 0 ? 0 : n;
        for (int k = 0; k < 32; ++k)
            for (int32_t key : KeyToPadMap[row][k])
                if (key > 0 && key < 256 && (State.KeyTable[key] & 0x80)) r |= 1u << k;
    }
    return r;
}

int GetJoypadExtendedState(int32_t padId, JoypadAnalogState* destination) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n)) {
        // The zero fill leaves the directions at 0, meaning up, so the centring has to follow it.
        std::memset(destination, 0, sizeof *destination);
        CentrePovs(destination);
        return -1;
    }
    UpdateJoypadState(n);
    *destination = State.Pads[n].Analog;
    return 0;
}

// Hands out the raw XInput values, without dead zone or scaling. An unknown id or a DirectInput
// pad gives zeros and -1.
int ReadXInputPadState(int32_t padId, XInputPadState* destination) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n) || State.Pads[n].XInputIndex < 0) {
        std::memset(destination, 0, sizeof *destination);
        return -1;
    }
    UpdateJoypadState(n);
    *destination = State.Pads[n].XInput;
    return 0;
}

// -1 means there is no such pad, which a caller must tell apart from 0, a pad of the other kind.
int IsJoypadXInput(int32_t padId) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n)) return -1;
    return State.Pads[n].XInputIndex >= 0 ? 1 : 0;
}

// Does not start the system, so it gives 0 before the first start.
int GetJoypadCount() { return State.PadCount; }

int SetPadDeadZone(int32_t padId, double deadZone) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n)) return 0;
    // A fraction of the axis, held to 0..1 (NaN as none): below 0 a centred
    // stick would read pushed, above 1 the stick's zone wraps round its
    // 16 bits to a small one again.
    const double zone = deadZone > 0.0 ? std::min(deadZone, 1.0) : 0.0;
    State.Pads[n].DeadZone = zone;
    // 16.16 fixed point, the form the axis functions use: 1.0 becomes 65536. The setting is lost
    // when the pads are enumerated again.
    State.Pads[n].DeadZoneFixed = static_cast<int32_t>(zone * 65536.0);
    return 0;
}

int SetKeyToPadMapEntry(int row, int bit, const int32_t keys[4]) {
    // The defaults go in first; otherwise the next start would write them over this entry.
    if (!KeyMapInitialised) WriteDefaultKeyMap();
    if (row < 0 || row >= MaxPads || bit < 0 || bit >= 32) return -1;
    for (int i = 0; i < 4; ++i) KeyToPadMap[row][bit][i] = keys[i];
    return 0;
}

// Bit 0 is the left button, followed by right, middle, X1 and X2. The DirectInput mouse is asked
// only while the window is active; otherwise the window's key state answers.
uint32_t GetMouseButtons() {
    if (DirectInputKeyboardInUse() && IsWindowActive() != 0) return Platform::ReadMouseButtons();
    RefreshKeyboardStateOnce(1);
    uint8_t buttons[5];
    // The stored buttons exist once the keyboard has been read from the window's key state. Until
    // then that state is asked directly.
    if (State.KeyStateMouseValid) {
        std::memcpy(buttons, State.KeyStateMouse, 5);
    } else {
        uint8_t keys[256];
        Platform::GetKeyboardState(keys);
        static constexpr uint8_t mouseKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
        for (int i = 0; i < 5; ++i) buttons[i] = (keys[mouseKeys[i]] & 0x80) ? 1 : 0;
    }
    uint32_t bits = 0;
    for (int i = 0; i < 5; ++i)
        if (buttons[i]) bits |= 1u << i;
    return bits;
}

int GetMousePosition(int32_t* x, int32_t* y) {
    int cx = 0, cy = 0;
    GetCursorClientPosition(&cx, &cy);
    // Either pointer may be null when the caller wants one coordinate.
    if (x != nullptr) *x = cx;
    if (y != nullptr) *y = cy;
    return 0;
}

// In a window the position is given in picture coordinates: it is scaled, held to the picture,
// then moved by the client area's screen origin and by the border around a centred picture.
int SetMousePosition(int32_t x, int32_t y) {
    if (IsWindowedMode()) {
        int32_t w = 0, h = 0;
        GetMainScreenSize(&w, &h);
        double sx = 1.0, sy = 1.0;
        GetWindowScaleRate(&sx, &sy);
        // A position scaled past the int range is as far off as the range's
        // end, so it stops at the edge it lies beyond.
        int32_t right = HeldTrunc(w * sx), bottom = HeldTrunc(h * sy);
        int32_t cx = HeldTrunc(x * sx), cy = HeldTrunc(y * sy);
        // For a picture 640 wide at scale 2 the right edge is 1280, so x = 700 scales to 1400 and
        // stops at 1280.
        cx = cx < 0 ? 0 : (cx > right ? right : cx);
        cy = cy < 0 ? 0 : (cy > bottom ? bottom : cy);
        Platform::POINT origin{0, 0};
        if (GetLibraryWindowHandle() != nullptr)
            Platform::ClientToScreen(GetLibraryWindowHandle(), &origin);
        // A maximised window centres the picture in its larger client area.
        // Of an odd spare the larger half: the picture then starts half a
        // pixel before the pointer, and the pointer reads back (truncated)
        // as the point it was put on.
        int spareX = 0, spareY = 0;
        GetCentredPictureSpare(right, bottom, &spareX, &spareY);
        x = cx + origin.x + (spareX + 1) / 2;
        y = cy + origin.y + (spareY + 1) / 2;
    } else {
        int clientX = 0, clientY = 0;
        // The converted point replaces the given one only if the conversion succeeded.
        if (ScreenToClientPos(x, y, &clientX, &clientY) == 0) x = clientX, y = clientY;
    }
    Platform::SetCursorPos(x, y);
    return 0;
}

int GetMouseWheelDelta(int32_t clear) {
    int32_t notches = MouseWheelTotal / 120;
    // Keeps the part of a notch: a total of 300 returns 2 and leaves 60. The division truncates
    // towards zero, so -130 returns -1 and leaves -10.
    if (clear != 0) MouseWheelTotal -= notches * 120;
    return notches;
}

// Returns the lowest key code that is down, -1 for a pad or the mouse, and 0 for nothing. -1 also
// stands for a missing window, so callers cannot treat it as input alone.
int IsAnyInputDown(int mask) {
    if (GetLibraryWindowHandle() == nullptr) return -1;
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    if (mask & 1) {
        RefreshKeyboardGuarded();
        for (int i = 0; i < 256; ++i) {
            // These codes do not count as a key press; 0x3A is Caps Lock, virtual key 0x14 in the
            // table above.
            if (i == 0x3A || i == 0x70 || i == 0x94) continue;
            if (State.KeyTable[i] & 0x80) return i;
        }
        // 68 is 0x44, the key code the table gives for F10, reported here from the hook flag.
        if (InputHookFlagA != 0) return 68;
    }
    // Asked without the keyboard flag, so mapped keys do not count as pad input.
    if (mask & 2)
        for (int id = 1; id <= State.PadCount; ++id)
            if (GetJoypadButtons(id) != 0) return -1;
    if (mask & 4) {
        int x = 0, y = 0;
        GetCursorClientPosition(&x, &y);
        int32_t rect[4] = {};
        GetClientRectBelowToolBar(rect);
        // A mouse button counts only while the pointer lies in the client area below the tool bar
        // and the window is active.
        if (x >= 0 && y >= 0 && IsWindowActive() && x <= rect[2] - rect[0] && y <= rect[3] - rect[1] &&
            GetMouseButtons() != 0)
            return -1;
    }
    return 0;
}

int GetTouchPointCount() { return State.CurrentTouch.PointCount; }

int GetTouchPoint(int index, int32_t* x, int32_t* y, int32_t* id, int32_t* device, int32_t* time) {
    // An index out of range leaves the outputs untouched; any of the output pointers may be null.
    if (index < 0 || index >= State.CurrentTouch.PointCount) return -1;
    const TouchPoint& p = State.CurrentTouch.Points[index];
    if (x) *x = p.X;
    if (y) *y = p.Y;
    if (id) *id = p.Id;
    if (device) *device = p.Device;
    if (time) *time = p.Time;
    return 0;
}

// Compares the new set of points with the previous one by id: from ids 1 and 2 to ids 2 and 3,
// point 3 is logged as a down and point 1 as an up.
int RecordTouchInput(const TouchInputRecord* record) {
    TouchInputRecord r = *record;
    // The local copy is held to the 16 points this code handles, so the caller's record is not
    // changed.
    if (r.PointCount < 0) r.PointCount = 0;
    if (r.PointCount > 16) r.PointCount = 16;
    // A reference, not a copy: CurrentTouch may be overwritten only after both comparisons are
    // done.
    const TouchInputRecord& current = State.CurrentTouch;
    auto hasId = [](const TouchInputRecord& in, int32_t id) {
        for (int i = 0; i < in.PointCount; ++i)
            if (in.Points[i].Id == id) return true;
        return false;
    };
    for (int i = 0; i < r.PointCount; ++i)
        if (State.TouchRecords.Count == 0 || !hasId(current, r.Points[i].Id)) State.TouchDowns.Push(r.Points[i]);
    if (State.TouchRecords.Count > 0)
        for (int i = 0; i < current.PointCount; ++i)
            if (!hasId(r, current.Points[i].Id)) State.TouchUps.Push(current.Points[i]);
    State.TouchRecords.Push(r);
    State.CurrentTouch = r;
    if (r.PointCount == 0) {
        State.PrimaryDevice = State.PrimaryId = State.PrimaryIndex = -1;
        return 0;
    }
    // The followed touch keeps its role while it stays down, even if its place in the list
    // changes. When it is gone, the first point takes over.
    for (int i = 0; i < r.PointCount; ++i)
        if (r.Points[i].Device == State.PrimaryDevice && r.Points[i].Id == State.PrimaryId) {
            State.PrimaryIndex = i;
            return 0;
        }
    State.PrimaryDevice = r.Points[0].Device;
    State.PrimaryId = r.Points[0].Id;
    State.PrimaryIndex = 0;
    return 0;
}

void RecordMouseLogEntry(int button, int x, int y) {
    // A full log drops the new entry and keeps the old ones.
    if (State.LogACount < MouseLogCapacity) State.LogA[State.LogACount++] = {0, button, x, y, 0};
}

// Logs a button event and, for real ones, keeps the two kinds alternating per button by filling in
// an event that was missed.
void RecordMouseInputEvent(int button, int x, int y, int kind, int synthetic) {
    if (State.LogBCount >= MouseLogCapacity) return;
    // Buttons 2 and 4 have slots of their own; all other values share slot 0.
    int slot = button == 2 ? 1 : button == 4 ? 2 : 0;
    auto append = [&](const MouseLogEntry& e) {
        State.LogB[State.LogBCount++] = e;
        State.Last[slot] = e;
        State.LastValid[slot] = true;
    };
    if (synthetic == 0) {
        // Finds the newest entry of the same button and kind. If that one was synthetic, the real
        // event is logged directly, with no filler before it.
        for (int i = State.LogBCount - 1; i >= 0; --i) {
            const MouseLogEntry& e = State.LogB[i];
            if (e.Button == button && e.Kind == kind) {
                if (e.Synthetic == 1) {
                    append({kind, button, x, y, 0});
                    return;
                }
                break;
            }
        }
        // The same kind twice in a row means the opposite one was missed: after kind 0, another 0
        // first logs a synthetic 1.
        if (State.LastValid[slot] && State.Last[slot].Kind == kind) {
            append({1 - kind, button, -100, -100, 1});
            // The filler may have taken the last free place.
            if (State.LogBCount >= MouseLogCapacity) return;
        }
    }
    append({kind, button, x, y, synthetic});
}

int SetF10HookFlag() { return InputHookFlagA = 1, 0; }
int ClearF10HookFlag() { return InputHookFlagA = 0, 0; }
int SetSecondHookFlag() { return InputHookFlagB = 1, 0; }
int ClearSecondHookFlag() { return InputHookFlagB = 0, 0; }

int LogJoypadStart() {
    // Needs Started, which StartInputSystem therefore sets before the devices are started. Without
    // DirectInput it returns -1.
    if (!State.Started || StartJoypads() != 0) return -1;
    LogText(u"ジョイパッドの初期化は正常に終了しました\n");
    return 0;
}

// Devices here need no re-acquiring; what the window missed while inactive
// is read afresh: the next read asks every pad and the keyboard again.
int ReacquireInputDevices() {
    if (!State.DirectInput) return 0;
    // A zeroed tick gets past the once-per-millisecond check, as the cleared KeyboardRead does for
    // the keyboard.
    for (int n = 0; n < State.PadCount; ++n) State.Pads[n].LastUpdate = 0;
    State.KeyboardRead = false;
    return 0;
}
int ApplyPadVibrationIfStarted() {
    if (State.Started) ApplyPadVibration();
    return 0;
}

// Has to be called regularly: it counts the playing time, stops motors whose limit is reached and
// applies the requests, including those held back while the window was inactive.
int UpdatePadVibration() {
    if (!State.Started) return 0;
    const int32_t now = GetTickCountMs();
    for (int n = 0; n < State.PadCount; ++n) {
        for (int m = 0; m < 2; ++m) {
            Motor& mo = State.Pads[n].Motors[m];
            if (!IsPadMotorUsable(State.Pads[n], m) || !mo.Playing || mo.TimeLimit < 0 || now == mo.LastTick) continue;
            // If the tick counter went back, counting resumes from now instead of adding a
            // negative time.
            if (mo.LastTick > now) mo.LastTick = now;
            mo.Elapsed += now - mo.LastTick;
            mo.LastTick = now;
            // With a limit of 500 and calls 200 and 520 ms after the start, the second call stops
            // the motor. The function takes a pad id, hence n + 1.
            if (mo.Elapsed >= mo.TimeLimit) StopJoypadVibration(n + 1, m);
        }
    }
    ApplyPadVibration();
    return 0;
}

int StartJoypadVibrationForTest(int32_t padId, int32_t power, int32_t timeLimitMs, int motor) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n)) return 0;
    for (int m = 0; m < 2; ++m) {
        // A negative motor number means both.
        if (motor >= 0 && motor != m) continue;
        Motor& mo = State.Pads[n].Motors[m];
        mo.Playing = 1;
        mo.Power = power < 0 ? 0 : power > 10000 ? 10000 : power;
        mo.TimeLimit = timeLimitMs;
        // A new request starts its time from zero, even if the motor was already playing.
        mo.Elapsed = 0;
        mo.LastTick = GetTickCountMs();
    }
    ApplyPadVibrationIfStarted();
    return 0;
}

int IsJoypadVibrationPlayingForTest(int32_t padId, int motor) {
    int n = PadIndexOf(padId);
    // -1 covers a system that is not started, an unknown pad and a motor other than 0 or 1.
    if (!State.Started || !ValidPadIndex(n) || motor < 0 || motor > 1) return -1;
    return State.Pads[n].Motors[motor].Playing;
}

int StopJoypadVibration(int32_t padId, int motor) {
    WaitUntilWindowActive();
    if (!State.Started) return StartInputSystemOnDemand();
    int n = PadIndexOf(padId);
    if (!ValidPadIndex(n)) return 0;
    for (int m = 0; m < 2; ++m) {
        if (motor >= 0 && motor != m) continue;
        Motor& mo = State.Pads[n].Motors[m];
        if (!IsPadMotorUsable(State.Pads[n], m) || !mo.Playing) continue;
        mo.Playing = 0;
        // Back to the default power; while Playing is 0 the motor is driven at level 0 regardless.
        mo.Power = 10000;
        ApplyPadVibrationIfStarted();
    }
    return 0;
}

}  // namespace VoDov
