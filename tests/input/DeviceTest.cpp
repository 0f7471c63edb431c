// The library's device readers over SDL under the dummy video driver: the
// keyboard state is set in SDL's own table, pads are SDL virtual joysticks.
#include "Source/Library/Main/DxInput.h"
#include "Source/Platform/Input.h"
#include "tests/system/FakeClock.h"
#include "Source/Library/Main/DxLog.h"

#include <fstream>
#include <sstream>

#include <SDL.h>
#include <gtest/gtest.h>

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
        EndInputSystem();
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

// The start-up writes its device steps to the library log in order.
TEST_F(Devices, StartUpLogsEachDeviceStep) {
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    SetLogEnabled(1);
    EndLogFile();
    const std::string path = "Log.txt";  // the log begins in the working folder
    std::remove(path.c_str());
    ASSERT_EQ(StartInputSystem(), 0);
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    const std::string log = text.str();
    const char* steps[] = {"DirectInput関係初期化処理", "XInput DLL の読み込み中... 成功",
                           "DirectInput8 の取得を試みます...成功", "引き続き初期化処理... 初期化成功",
                           "マウスデバイスの初期化... 初期化成功", "キーボードデバイスの初期化... 初期化成功",
                           "DirectInput 関連の初期化は正常に終了しました", "ジョイパッドの初期化... ",
                           "XInput 対応コントローラー No.0 の接続を確認しました",
                           "XInput 対応コントローラー No.0 を入力ナンバー 0 で登録します",
                           "XInput 対応コントローラー No.1 の接続は確認できませんでした",
                           "XInput 対応コントローラーのチェック完了", "DirectInput 対応ジョイパッドの列挙を開始します",
                           "検出した DirectInput 対応入力装置を入力ナンバー 1 で登録します",
                           "DirectInput 対応ジョイパッドの列挙終了"};
    size_t at = 0;
    for (const char* step : steps) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << "\n" << log;
        at = found;
    }
}

}  // namespace
