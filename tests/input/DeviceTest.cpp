// The library's device readers over SDL under the dummy video driver: the
// keyboard state is set in SDL's own table, pads are SDL virtual joysticks.
#include "Source/Library/Main/DxInput.h"
#include "Source/Platform/Input.h"
#include "Source/Platform/Window.h"
#include "tests/system/FakeClock.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

#include <fstream>
#include <sstream>

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace VoDov;

void SetKey(SDL_Scancode code, bool down) {
    int count = 0;
    auto* state = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    state[code] = down ? 1 : 0;
}

void NextMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0);
    }
    void TearDown() override {
        ShutDownInputSystem();
        for (SDL_Joystick* j : handles) SDL_JoystickClose(j);
        handles.clear();
        for (int id : attached) SDL_JoystickDetachVirtual(DeviceIndexOf(id));
        attached.clear();
        int count = 0;
        auto* state = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
        std::fill(state, state + count, 0);
    }
    static int DeviceIndexOf(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
        return -1;
    }
    SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats) {
        int index = SDL_JoystickAttachVirtual(type, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick* j = SDL_JoystickOpen(index);
        attached.push_back(SDL_JoystickInstanceID(j));
        handles.push_back(j);
        return j;
    }
    std::vector<SDL_JoystickID> attached;
    std::vector<SDL_Joystick*> handles;
};

TEST_F(Devices, ScancodesFollowTheJapaneseLayout) {
    struct Case {
        SDL_Scancode code;
        uint8_t key;
    } cases[] = {{SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_ESCAPE, 0x01},       {SDL_SCANCODE_RETURN, 0x1C},
                 {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_UP, 0xC8},         {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
                 {SDL_SCANCODE_LEFTBRACKET, 0x91}, {SDL_SCANCODE_APOSTROPHE, 0x92}, {SDL_SCANCODE_EQUALS, 0x90},
                 {SDL_SCANCODE_GRAVE, 0x94}, {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
                 {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_F12, 0x58},
                 {SDL_SCANCODE_UNKNOWN, 0}};
    for (const Case& c : cases) EXPECT_EQ(Platform::ScancodeToKeyCode(c.code), c.key) << c.code;
    EXPECT_EQ(Platform::ScancodeToKeyCode(-1), 0);
    EXPECT_EQ(Platform::ScancodeToKeyCode(100000), 0);
}

TEST_F(Devices, KeyTableAndKeyboardPadMapping) {
    ASSERT_EQ(StartInputSystem(), 0);
    SetKey(SDL_SCANCODE_Z, true);
    SetKey(SDL_SCANCODE_KP_2, true);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x2C), 1);
    EXPECT_EQ(IsKeyDown(0x2D), 0);
    uint8_t keys[256];
    ASSERT_EQ(GetAllKeyStates(keys), 0);
    EXPECT_EQ(keys[0x50], 1);
    // No pads: 0x1000 reads row 0 of the key map; numeric-pad 2 is down, Z button 1.
    EXPECT_EQ(GetJoypadButtons(0x1000), 0x11u);
    EXPECT_EQ(GetJoypadButtons(5), 0u);
    // Read once per millisecond: a change shows only after the next one.
    SetKey(SDL_SCANCODE_Z, false);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x2C), 0);
    SetKey(SDL_SCANCODE_CAPSLOCK, true);
    SetKey(SDL_SCANCODE_KP_2, false);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x3A), 1);
}

TEST_F(Devices, ControllerAndJoystickBecomePads) {
    SDL_Joystick* controller = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 4, 1);
    ASSERT_TRUE(SDL_IsGameController(DeviceIndexOf(attached[0])));
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(IsJoypadXInput(1), 1);
    EXPECT_EQ(IsJoypadXInput(2), 0);
    EXPECT_EQ(IsJoypadXInput(3), -1);

    // Controller: A pressed, left stick fully left and down, triggers.
    SDL_JoystickSetVirtualButton(controller, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickUpdate();
    NextMillisecond();
    JoypadAnalogState a;
    ASSERT_EQ(GetJoypadExtendedState(1, &a), 0);
    EXPECT_EQ(a.X, -1000);
    EXPECT_EQ(a.Y, 1000);  // down
    EXPECT_EQ(a.Z, 0);     // both triggers cancel out
    EXPECT_EQ(a.Buttons[0], 0x80);
    XInputPadState x;
    ASSERT_EQ(ReadXInputPadState(1, &x), 0);
    EXPECT_EQ(x.LeftTrigger, 255);
    EXPECT_EQ(x.ThumbLY, -32767);
    EXPECT_EQ(x.Buttons[12], 1);
    EXPECT_EQ(GetJoypadButtons(1), 0x10u | 2u | 1u);  // button 1, left, down
    EXPECT_EQ(ReadXInputPadState(2, &x), -1);

    // Plain joystick: dead zone 0.35 of the axis reads 0; the hat gives up and right.
    SDL_JoystickSetVirtualAxis(stick, 0, 10000);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(stick, 2, 1);
    SDL_JoystickUpdate();
    NextMillisecond();
    ASSERT_EQ(GetJoypadExtendedState(2, &a), 0);
    EXPECT_EQ(a.X, 0);
    EXPECT_EQ(a.Y, -1000);
    EXPECT_EQ(a.Pov[0], 4500u);
    EXPECT_EQ(GetJoypadButtons(2), 8u | 4u | 0x40u);
    EXPECT_EQ(GetJoypadExtendedState(3, &a), -1);
    EXPECT_EQ(a.Pov[0], PovCentred);
}

// A controller's d-pad becomes the first point of view by the first rule that
// matches; its sticks and triggers read through the default dead zone (0.35:
// 11468 of a stick's 32767, 89 of a trigger's 255).
TEST_F(Devices, ControllerDirectionsSticksAndTriggersFollowTheDeadZone) {
    SDL_Joystick* controller = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                      SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(IsJoypadXInput(1), 1);
    enum : int { U = 1, D = 2, L = 4, R = 8 };
    // A virtual controller's trigger spans the whole axis: -32768 is released,
    // 18634 reads 200 of 255 and -9894 reads 89.
    constexpr int Off = -32768, T200 = 18634, T89 = -9894;
    struct Case {
        const char* name;
        int dpad;
        int leftX, leftY, rightX, triggerLeft, triggerRight;  // SDL's ranges
        int32_t x, y, rx, z;
        uint32_t pov;
    } cases[] = {
        {"nothing", 0, 0, 0, 0, Off, Off, 0, 0, 0, 0, PovCentred},
        {"up", U, 0, 0, 0, Off, Off, 0, 0, 0, 0, 0},
        {"up and right", U | R, 0, 0, 0, Off, Off, 0, 0, 0, 0, 4500},
        {"right", R, 0, 0, 0, Off, Off, 0, 0, 0, 0, 9000},
        {"down and right", D | R, 0, 0, 0, Off, Off, 0, 0, 0, 0, 13500},
        {"down", D, 0, 0, 0, Off, Off, 0, 0, 0, 0, 18000},
        {"down and left", D | L, 0, 0, 0, Off, Off, 0, 0, 0, 0, 22500},
        {"left", L, 0, 0, 0, Off, Off, 0, 0, 0, 0, 27000},
        {"up and left", U | L, 0, 0, 0, Off, Off, 0, 0, 0, 0, 31500},
        {"up and down read as up", U | D, 0, 0, 0, Off, Off, 0, 0, 0, 0, 0},
        {"left and right read as right", L | R, 0, 0, 0, Off, Off, 0, 0, 0, 0, 9000},
        {"three read by the first rule that fits", U | D | L, 0, 0, 0, Off, Off, 0, 0, 0, 0, 22500},
        {"sticks inside the dead zone", 0, 11468, -11468, -11000, Off, Off, 0, 0, 0, 0, PovCentred},
        {"sticks past it", 0, 20000, 20000, -20000, Off, Off, 400, 400, -400, 0, PovCentred},
        {"sticks at the ends", 0, 32767, -32768, -32768, Off, Off, 1000, -1000, -1000, 0, PovCentred},
        {"left trigger", 0, 0, 0, 0, T200, Off, 0, 0, 0, 668, PovCentred},
        {"right trigger", 0, 0, 0, 0, Off, T200, 0, 0, 0, -668, PovCentred},
        {"a trigger at the dead zone", 0, 0, 0, 0, T89, Off, 0, 0, 0, 0, PovCentred},
    };
    static constexpr SDL_GameControllerButton dpad[4] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                         SDL_CONTROLLER_BUTTON_DPAD_LEFT,
                                                         SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) SDL_JoystickSetVirtualButton(controller, dpad[i], (c.dpad >> i) & 1);
        SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(c.leftX));
        SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(c.leftY));
        SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX, static_cast<Sint16>(c.rightX));
        SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT, static_cast<Sint16>(c.triggerLeft));
        SDL_JoystickSetVirtualAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, static_cast<Sint16>(c.triggerRight));
        SDL_JoystickUpdate();
        NextMillisecond();
        JoypadAnalogState a;
        ASSERT_EQ(GetJoypadExtendedState(1, &a), 0) << c.name;
        EXPECT_EQ(a.Pov[0], c.pov) << c.name;
        EXPECT_EQ(a.Pov[1], PovCentred) << c.name;
        EXPECT_EQ(a.X, c.x) << c.name;
        EXPECT_EQ(a.Y, c.y) << c.name;  // SDL's downward Y reads downward
        EXPECT_EQ(a.Rx, c.rx) << c.name;
        EXPECT_EQ(a.Z, c.z) << c.name;
    }
}

TEST_F(Devices, SeventeenthPadIsRefused) {
    for (int i = 0; i < 17; ++i) Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    ASSERT_EQ(StartInputSystem(), 0);
    EXPECT_EQ(GetJoypadCount(), 16);
    EXPECT_EQ(IsJoypadXInput(16), 0);
    EXPECT_EQ(IsJoypadXInput(17), -1);
}

TEST_F(Devices, WheelNotchesAndTouch) {
    MouseWheelTotal = 300;
    EXPECT_EQ(GetMouseWheelDelta(0), 2);
    EXPECT_EQ(GetMouseWheelDelta(1), 2);
    EXPECT_EQ(MouseWheelTotal, 60);
    MouseWheelTotal = 0;

    TouchInputRecord r{};
    r.PointCount = 2;
    r.Points[0] = {1, 7, 10, 20, 0, {}};
    r.Points[1] = {1, 8, 30, 40, 0, {}};
    RecordTouchInput(&r);
    EXPECT_EQ(GetTouchPointCount(), 2);
    int32_t x = -5;
    EXPECT_EQ(GetTouchPoint(2, &x, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(x, -5);
    EXPECT_EQ(GetTouchPoint(1, &x, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x, 30);
    TouchInputRecord none{};
    RecordTouchInput(&none);
    EXPECT_EQ(GetTouchPointCount(), 0);
}

}  // namespace

namespace {

// A motor with a time limit stops once the pump has seen that much time pass;
// one without a limit plays on. The clock only moves by the fake's sleeps.
TEST_F(Devices, VibrationStopsWhenItsTimeIsUp) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    FakeClock clock(0);
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(StartJoypadVibrationForTest(1, 5000, 100, 0), 0);
    ASSERT_EQ(StartJoypadVibrationForTest(1, 8000, -1, 1), 0);
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 0), 1);
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 1), 1);

    clock.Sleep(60);
    UpdatePadVibration();
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 0), 1);
    clock.Sleep(39);
    UpdatePadVibration();
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 0), 1);  // 99 ms of 100
    clock.Sleep(1);
    UpdatePadVibration();
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 0), 0);
    clock.Sleep(100000);
    UpdatePadVibration();
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 1), 1);
    StopJoypadVibration(1, -1);
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 1), 0);
    EXPECT_EQ(IsJoypadVibrationPlayingForTest(2, 0), -1);
}

}  // namespace

namespace {

// Each line of the library log without its time prefix; identifiers, which
// change with every attached device, are cut after their label.
std::vector<std::string> LogLines(const std::string& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        line = line.substr(colon + 1);
        size_t guid = line.find("GUID");
        if (guid != std::string::npos) line = line.substr(0, guid + 4);
        lines.push_back(line);
    }
    return lines;
}

// The start-up log, line by line: texts that end a step are continued by the
// next write, formatted texts get one line end, nothing gets two.
TEST_F(Devices, StartUpLogIsWrittenLineByLine) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    SetLogEnabled(1);
    EndLogFile();
    const std::string path = "Log.txt";  // the log begins in the working folder
    std::remove(path.c_str());
    ASSERT_EQ(StartInputSystem(), 0);
    EndLogFile();
    const std::vector<std::string> expected = {
        "DirectInput関係初期化処理",
        "\tXInput DLL の読み込み中... 成功",
        "\tDirectInput8 の取得を試みます...成功",
        "\t\t引き続き初期化処理... 初期化成功",
        "\tジョイパッドの初期化... ",
        "\t\tXInput 対応コントローラーのチェックを開始します",
        "\t\t\tXInput 対応コントローラー No.0 をチェック",
        "\t\t\tXInput 対応コントローラー No.0 の接続を確認しました",
        "\t\t\tXInput 対応コントローラー No.0 を入力ナンバー 0 で登録します",
        "\t\t\tXInput 対応コントローラー No.1 をチェック",
        "\t\t\tXInput 対応コントローラー No.1 の接続は確認できませんでした",
        "\t\t\tXInput 対応コントローラー No.2 をチェック",
        "\t\t\tXInput 対応コントローラー No.2 の接続は確認できませんでした",
        "\t\t\tXInput 対応コントローラー No.3 をチェック",
        "\t\t\tXInput 対応コントローラー No.3 の接続は確認できませんでした",
        "\t\tXInput 対応コントローラーのチェック完了",
        "\t\tDirectInput 対応ジョイパッドの列挙を開始します",
        // The game controller is listed too, and left to XInput.
        "\t\t\tDirectInput 対応入力装置を検出しました",
        "\t\t\t\t\tDevice Product GUID",
        "\t\t\t\t\tDevice Instance GUID",
        "\t\t\t\tDirectInputDevice8 の作成... 成功",
        "\t\t\t\tDirectInputDevice の情報を取得します... 成功",
        "\t\t\t\t\tDevice Product Name  : Virtual Controller",
        "\t\t\t\t\tDevice Instance Name : Virtual Controller",
        "\t\t\t\t検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 不一致",
        "\t\t\t\t検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... 不一致",
        "\t\t\t\t検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... 一致",
        "\t\t\t検出した DirectInput 対応入力装置の初期化を中断します",
        "\t\t\tDirectInput 対応入力装置を検出しました",
        "\t\t\t\t\tDevice Product GUID",
        "\t\t\t\t\tDevice Instance GUID",
        "\t\t\t\tDirectInputDevice8 の作成... 成功",
        "\t\t\t\tDirectInputDevice の情報を取得します... 成功",
        "\t\t\t\t\tDevice Product Name  : Virtual Joystick",
        "\t\t\t\t\tDevice Instance Name : Virtual Joystick",
        "\t\t\t\t検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 不一致",
        "\t\t\t\t検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... 不一致",
        "\t\t\t\t検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... 不一致",
        "\t\t\t\tDirectInputDevice のデータ形式に JOYSTICK 形式を設定... 成功",
        "\t\t\t\tDirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する X軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する Y軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する Z軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する Rx軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する Ry軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice から取得する Rz軸 の値の範囲を設定... 成功",
        "\t\t\t\tDirectInputDevice のボタンの数を取得... 成功　ボタンの数は 2 個です",
        "\t\t\t\tDirectInputDevice の X軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の Y軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の Z軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の Rx軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の Ry軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の Rz軸 のデッドゾーンを設定... 成功",
        "\t\t\t\tDirectInputDevice の DirectInputEffect No.0 を作成... 失敗 Error Code :0x80004001",
        "\t\t\t\tDirectInputDevice の DirectInputEffect No.1 を作成... 失敗 Error Code :0x80004001",
        "\t\t\t\tDirectInputDevice の通知処理用の Event を作成... 成功",
        "\t\t\t\tDirectInputDevice の通知処理用の Event を DirectInputDevice に設定... 成功",
        "\t\t\t\tDirectInputDevice のアクセス権を取得... 成功",
        "\t\t\t\t検出した DirectInput 対応入力装置を入力ナンバー 1 で登録します",
        "\t\t\t検出した DirectInput 対応入力装置の初期化は正常に終了しました",
        "\t\tDirectInput 対応ジョイパッドの列挙終了",
        "\tジョイパッドの初期化は正常に終了しました",
        "\tマウスデバイスの初期化... 初期化成功",
        "\tキーボードデバイスの初期化... 初期化成功",
        "DirectInput 関連の初期化は正常に終了しました",
    };
    std::vector<std::string> lines = LogLines(path);
    ASSERT_FALSE(lines.empty());
    lines.front().erase(0, lines.front().find("DirectInput"));  // the byte-order mark
    EXPECT_EQ(lines, expected);

    std::remove(path.c_str());
    ShutDownInputSystem();
    EndLogFile();
    SetLogEnabled(0);
    EXPECT_EQ(LogLines(path), std::vector<std::string>{"DirectInput 関連の終了処理... 完了"});
}

}  // namespace

namespace {

// Game controllers are the XInput pads (at most four); the DirectInput list
// holds every device, and a game controller there is left out while XInput
// reads any pad, the fifth one too. Without the XInput library every device
// is a DirectInput pad, each registered once.
TEST_F(Devices, GameControllersAreRegisteredOnce) {
    struct Case {
        bool xinputMissing;
        int controllers;
        int expectedPads;
        std::vector<int> xinput;  // IsJoypadXInput of ids 1, 2, ...
    } cases[] = {
        {false, 5, 5, {1, 1, 1, 1, 0, -1}},
        {false, 0, 1, {0, -1}},
        {true, 2, 3, {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controllers);
        for (int i = 0; i < c.controllers; ++i)
            Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0);
        Platform::SetXInputLibraryMissingForTest(c.xinputMissing);
        ASSERT_EQ(StartInputSystem(), 0);
        Platform::SetXInputLibraryMissingForTest(false);
        EXPECT_EQ(GetJoypadCount(), c.expectedPads);
        for (size_t id = 0; id < c.xinput.size(); ++id) EXPECT_EQ(IsJoypadXInput(int(id) + 1), c.xinput[id]) << id;
        // The plain joystick is the last pad, read through DirectInput.
        SDL_JoystickSetVirtualButton(stick, 3, 1);
        SDL_JoystickUpdate();
        NextMillisecond();
        EXPECT_EQ(GetJoypadButtons(c.expectedPads), 0x80u);
        TearDown();
    }
}

// A device added or removed while the game runs: the window's device-change
// call releases the pads and registers the attached ones again.
TEST_F(Devices, DeviceChangeRegistersThePadsAgain) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    EXPECT_EQ(LogJoypadStart(), -1);  // not started
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    ASSERT_EQ(LogJoypadStart(), 0);
    ASSERT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(IsJoypadXInput(2), 0);

    // The controller goes: the joystick moves up to id 1.
    SDL_JoystickClose(handles[0]);
    handles.erase(handles.begin());
    SDL_JoystickDetachVirtual(DeviceIndexOf(attached[0]));
    attached.erase(attached.begin());
    ASSERT_EQ(LogJoypadStart(), 0);
    ASSERT_EQ(GetJoypadCount(), 1);
    EXPECT_EQ(IsJoypadXInput(1), 0);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    SDL_JoystickUpdate();
    ReacquireInputDevices();  // the next read asks the device again, same millisecond or not
    EXPECT_EQ(GetJoypadButtons(1), 0x20u);
    EXPECT_EQ(GetJoypadButtons(2), 0u);
}

struct RumbleLog {
    std::vector<std::pair<int, int>> requests;  // low, high
};

int SDLCALL RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    static_cast<RumbleLog*>(userdata)->requests.emplace_back(low, high);
    return 0;
}

// A plain joystick that can rumble gets both DirectInput effects and a game
// controller is an XInput pad: either way motor 0 drives the low-frequency
// motor and motor 1 the high one. An inactive window silences the pad and
// activation brings the requests back.
TEST_F(Devices, MotorsDriveTheRumble) {
    struct Case {
        SDL_JoystickType type;
        int axes, buttons, xinput;
    } cases[] = {{SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0},
                 {SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 1}};
    const int32_t wasActive = WinData.Active;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xinput);
        RumbleLog log;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(c.type);
        desc.naxes = static_cast<Uint16>(c.axes);
        desc.nbuttons = static_cast<Uint16>(c.buttons);
        desc.name = "Rumble Pad";
        desc.userdata = &log;
        desc.Rumble = RecordRumble;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        attached.push_back(SDL_JoystickGetDeviceInstanceID(index));

        WinData.Active = 1;
        ASSERT_EQ(StartInputSystem(), 0);
        ASSERT_EQ(GetJoypadCount(), 1);
        ASSERT_EQ(IsJoypadXInput(1), c.xinput);

        StartJoypadVibrationForTest(1, 5000, -1, 0);
        ASSERT_FALSE(log.requests.empty());
        EXPECT_EQ(log.requests.back(), std::make_pair(32767, 0));
        StartJoypadVibrationForTest(1, 10000, -1, 1);
        EXPECT_EQ(log.requests.back(), std::make_pair(32767, 65535));
        size_t sent = log.requests.size();
        UpdatePadVibration();  // nothing changed: nothing sent
        EXPECT_EQ(log.requests.size(), sent);

        WinData.Active = 0;
        ApplyPadVibrationIfStarted();
        EXPECT_EQ(log.requests.back(), std::make_pair(0, 0));
        EXPECT_EQ(IsJoypadVibrationPlayingForTest(1, 0), 1);
        WinData.Active = 1;
        ApplyPadVibrationIfStarted();
        EXPECT_EQ(log.requests.back(), std::make_pair(32767, 65535));

        StopJoypadVibration(1, 0);
        EXPECT_EQ(log.requests.back(), std::make_pair(0, 65535));
        // Releasing the pads stops what still plays.
        ShutDownInputSystem();
        EXPECT_EQ(log.requests.back(), std::make_pair(0, 0));
        TearDown();
    }
    WinData.Active = wasActive;
}

}  // namespace

namespace {

// Without DirectInput every device is a multimedia joystick (reported as an
// XInput pad with an empty XInput reading) and the keyboard comes from the
// window's key state.
class WithoutDirectInput : public Devices {
protected:
    void SetUp() override {
        Devices::SetUp();
        SetJoypadOption(0);
    }
    void TearDown() override {
        Devices::TearDown();
        SetJoypadOption(1);
        SDL_SetModState(KMOD_NONE);
    }
};

TEST_F(WithoutDirectInput, PadsAreMultimediaJoysticks) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 3, 4, 1);
    SetLogEnabled(1);
    EndLogFile();
    std::remove("Log.txt");
    ASSERT_EQ(StartInputSystem(), 0);
    ASSERT_EQ(GetJoypadCount(), 2);
    EXPECT_EQ(IsJoypadXInput(1), 1);
    EXPECT_EQ(IsJoypadXInput(2), 1);
    XInputPadState x;
    std::memset(&x, 0x55, sizeof x);
    ASSERT_EQ(ReadXInputPadState(2, &x), 0);
    const XInputPadState zero{};
    EXPECT_EQ(std::memcmp(&x, &zero, sizeof x), 0);
    EXPECT_EQ(LogJoypadStart(), -1);  // no re-enumeration without DirectInput

    // Positions 0-65535 with the dead zone of 0.35: Z at 20000 is just past it.
    SDL_JoystickSetVirtualAxis(stick, 0, 32767);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickSetVirtualAxis(stick, 2, 20000);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(stick, 1, 1);
    SDL_JoystickUpdate();
    NextMillisecond();
    JoypadAnalogState a;
    ASSERT_EQ(GetJoypadExtendedState(2, &a), 0);
    EXPECT_EQ(a.X, 1000);
    EXPECT_EQ(a.Y, -1000);
    EXPECT_EQ(a.Z, 400);
    EXPECT_EQ(a.Rz, 0);  // no R axis
    EXPECT_EQ(a.Pov[0], 4500u);
    EXPECT_EQ(GetJoypadButtons(2), 4u | 8u | 0x20u);
    SDL_JoystickSetVirtualAxis(stick, 2, 10000);  // inside the dead zone
    SDL_JoystickUpdate();
    NextMillisecond();
    ASSERT_EQ(GetJoypadExtendedState(2, &a), 0);
    EXPECT_EQ(a.Z, 0);

    ShutDownInputSystem();
    EndLogFile();
    const std::vector<std::string> lines = LogLines("Log.txt");
    const std::vector<std::string> expected = {"パッドの数は 2 個です", "入力関連の初期化をしました",
                                               "入力関連の終了処理... 完了"};
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    SetLogEnabled(0);
}

// The window's key state is read only by the thread that made the main
// window; another thread gets nothing and leaves the millisecond to it.
TEST_F(WithoutDirectInput, OnlyTheWindowsOwnThreadReadsTheKeyState) {
    ASSERT_EQ(StartInputSystem(), 0);
    Platform::WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = Platform::DefWindowProcW;
    windowClass.lpszClassName = u"KeyStateThreadTest";
    Platform::RegisterClassExW(&windowClass);
    Platform::HWND window = Platform::CreateWindowExW(0, u"KeyStateThreadTest", u"keys", Platform::WS_POPUP, 0, 0,
                                                      64, 48, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    WinData.MainWindow = window;
    FakeClock clock(0);  // one millisecond throughout
    int other = -1;
    std::thread([&other] { other = UpdateKeyboardState(0); }).join();
    EXPECT_EQ(other, 0);
    EXPECT_EQ(UpdateKeyboardState(0), 1);
    EXPECT_EQ(UpdateKeyboardState(0), 0);  // once per millisecond
    WinData.MainWindow = nullptr;
    Platform::DestroyWindow(window);
}

// Every key the DirectInput keyboard knows reads as the same key code from
// the window's key state, except the few the virtual-key table has none for.
TEST_F(WithoutDirectInput, WindowKeyStateGivesTheSameKeyCodes) {
    ASSERT_EQ(StartInputSystem(), 0);
    const std::vector<int> absent = {SDL_SCANCODE_F13,      SDL_SCANCODE_F14,      SDL_SCANCODE_F15,
                                     SDL_SCANCODE_KP_EQUALS, SDL_SCANCODE_POWER,
                                     SDL_SCANCODE_NONUSBACKSLASH};  // reads as the ro key
    uint8_t keys[256];
    for (int code = 0; code < SDL_NUM_SCANCODES; ++code) {
        const uint8_t key = Platform::ScancodeToKeyCode(code);
        if (key == 0 || std::find(absent.begin(), absent.end(), code) != absent.end()) continue;
        SetKey(static_cast<SDL_Scancode>(code), true);
        NextMillisecond();
        ASSERT_EQ(GetAllKeyStates(keys), 0);
        EXPECT_EQ(keys[key], 1) << SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        SetKey(static_cast<SDL_Scancode>(code), false);
    }
    // The toggle of Caps Lock is copied too, but only bit 7 means down.
    SDL_SetModState(KMOD_CAPS);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x3A), 0);
    SetKey(SDL_SCANCODE_CAPSLOCK, true);
    NextMillisecond();
    EXPECT_EQ(IsKeyDown(0x3A), 1);
}

}  // namespace
