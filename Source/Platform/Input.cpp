/*
 * Translates SDL's keyboard, mouse and pad state into the key codes, virtual keys, controller
 * readings and joy* results the program expects. The keyboard half rests on two tables built at
 * compile time and indexed by scancode. The pad half keeps opened devices in one list whose index
 * is the handle; a device index, by contrast, is a place in SDL's current list of attached
 * devices. OpenPad turns a device index into a handle, the read and rumble functions take that
 * handle, and ClosePad frees it. The joy* functions sit on top with their own map from joystick id
 * to handle.
 */
#include "Source/Platform/Input.h"
#include "Source/Platform/WindowSdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

// One entry of the list below. The scancode needs 16 bits because SDL's numbers go beyond 255.
struct ScancodeKey {
    uint16_t Scancode;
    uint8_t Key;
};

// SDL names keys by their position on a US keyboard; the codes are the ones
// the same positions carry on a Japanese keyboard.
constexpr ScancodeKey ScancodeKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},   {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},        {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},        {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},        {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x90},   // '^'
    {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},        {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},        {SDL_SCANCODE_E, 0x12},           {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},        {SDL_SCANCODE_Y, 0x15},           {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},        {SDL_SCANCODE_O, 0x18},           {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x91},   // '@'
    {SDL_SCANCODE_RIGHTBRACKET, 0x1A},  // '['
    {SDL_SCANCODE_RETURN, 0x1C},   {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},        {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},        {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},        {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x92},  // ':'
    {SDL_SCANCODE_GRAVE, 0x94},       // half-width/full-width: Kanji
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x1B},   // ']'
    {SDL_SCANCODE_NONUSHASH, 0x1B},
    {SDL_SCANCODE_Z, 0x2C},        {SDL_SCANCODE_X, 0x2D},           {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},        {SDL_SCANCODE_B, 0x30},           {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},        {SDL_SCANCODE_COMMA, 0x33},       {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},    {SDL_SCANCODE_RSHIFT, 0x36},      {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_SPACE, 0x39},       {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F2, 0x3C},          {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},       {SDL_SCANCODE_F5, 0x3F},          {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},       {SDL_SCANCODE_F8, 0x42},          {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},     {SDL_SCANCODE_KP_8, 0x48},        {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B},        {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},     {SDL_SCANCODE_KP_PLUS, 0x4E},     {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},     {SDL_SCANCODE_KP_3, 0x51},        {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},      {SDL_SCANCODE_F13, 0x64},         {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},  // Kana
    {SDL_SCANCODE_LANG3, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x2B},  // '\' (ro)
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},  // convert
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},  // no-convert
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},  // yen
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D},       {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8},     {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},     {SDL_SCANCODE_UP, 0xC8},          {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},     {SDL_SCANCODE_RIGHT, 0xCD},       {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},     {SDL_SCANCODE_PAGEDOWN, 0xD1},    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},   {SDL_SCANCODE_LGUI, 0xDB},        {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD}, {SDL_SCANCODE_POWER, 0xDE},
};

// Spreads the list into an array so that a lookup is one index. Positions not listed stay 0, which
// the readers take as no key. Two positions may share a code, as BACKSLASH and NONUSHASH do with
// 0x1B.
struct KeyTable {
    uint8_t Codes[SDL_NUM_SCANCODES] = {};
    constexpr KeyTable() {
        for (const ScancodeKey& k : ScancodeKeys) Codes[k.Scancode] = k.Key;
    }
};
// Being constexpr, a list entry with a scancode outside the array fails to compile.
constexpr KeyTable Table;

}  // namespace

// SDL's keyboard and mouse state belong to its video subsystem, so that is the one to start.
bool StartInputDevices() { return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// Gives 0 for a scancode out of range as well as for one without a code; SDL_SCANCODE_EQUALS gives
// 0x90.
uint8_t ScancodeToKeyCode(int scancode) {
    return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? Table.Codes[scancode] : 0;
}

// Fills a table indexed by key code, 0x80 for a key held down. SDL's state moves on only when its
// events are pumped, so this shows the keys as of the last pump.
void ReadKeyboardKeyCodes(uint8_t table[256]) {
    // Cleared before anything can return, so a caller without keyboard state sees every key up.
    std::memset(table, 0, 256);
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    if (state == nullptr) return;
    if (count > SDL_NUM_SCANCODES) count = SDL_NUM_SCANCODES;
    // Only held keys write, so of two positions sharing a code either one is enough, whatever
    // their order.
    for (int i = 0; i < count; ++i)
        if (state[i] != 0 && Table.Codes[i] != 0) table[Table.Codes[i]] = 0x80;
}

namespace {

struct ScancodeVirtualKey {
    uint16_t Scancode;
    uint8_t VirtualKey;
};

// Virtual keys by position on a Japanese keyboard, as the window's key state
// reports them.
constexpr ScancodeVirtualKey ScancodeVirtualKeys[] = {
    {SDL_SCANCODE_RETURN, 0x0D},       {SDL_SCANCODE_KP_ENTER, 0x0D},    {SDL_SCANCODE_ESCAPE, 0x1B},
    {SDL_SCANCODE_BACKSPACE, 0x08},    {SDL_SCANCODE_TAB, 0x09},         {SDL_SCANCODE_SPACE, 0x20},
    {SDL_SCANCODE_MINUS, 0xBD},        {SDL_SCANCODE_EQUALS, 0xDE},      {SDL_SCANCODE_LEFTBRACKET, 0xC0},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDB}, {SDL_SCANCODE_BACKSLASH, 0xDD},   {SDL_SCANCODE_NONUSHASH, 0xDD},
    {SDL_SCANCODE_SEMICOLON, 0xBB},    {SDL_SCANCODE_APOSTROPHE, 0xBA},  {SDL_SCANCODE_GRAVE, 0xF4},
    {SDL_SCANCODE_COMMA, 0xBC},        {SDL_SCANCODE_PERIOD, 0xBE},      {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_CAPSLOCK, 0x14},     {SDL_SCANCODE_PRINTSCREEN, 0x2C}, {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_PAUSE, 0x13},        {SDL_SCANCODE_INSERT, 0x2D},      {SDL_SCANCODE_HOME, 0x24},
    {SDL_SCANCODE_PAGEUP, 0x21},       {SDL_SCANCODE_DELETE, 0x2E},      {SDL_SCANCODE_END, 0x23},
    {SDL_SCANCODE_PAGEDOWN, 0x22},     {SDL_SCANCODE_RIGHT, 0x27},       {SDL_SCANCODE_LEFT, 0x25},
    {SDL_SCANCODE_DOWN, 0x28},         {SDL_SCANCODE_UP, 0x26},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},    {SDL_SCANCODE_KP_MULTIPLY, 0x6A}, {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PLUS, 0x6B},      {SDL_SCANCODE_KP_PERIOD, 0x6E},   {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_APPLICATION, 0x5D},  {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_INTERNATIONAL2, 0xF2}, {SDL_SCANCODE_LANG3, 0xF2},     {SDL_SCANCODE_INTERNATIONAL3, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL4, 0x1C}, {SDL_SCANCODE_INTERNATIONAL5, 0x1D},
    {SDL_SCANCODE_LCTRL, 0xA2},        {SDL_SCANCODE_LSHIFT, 0xA0},      {SDL_SCANCODE_LALT, 0xA4},
    {SDL_SCANCODE_LGUI, 0x5B},         {SDL_SCANCODE_RCTRL, 0xA3},       {SDL_SCANCODE_RSHIFT, 0xA1},
    {SDL_SCANCODE_RALT, 0xA5},         {SDL_SCANCODE_RGUI, 0x5C},
};

// The virtual-key counterpart of KeyTable: regular runs are filled by loops, the rest from the
// list, and 0 again means no key.
struct VirtualKeyTable {
    uint8_t Keys[SDL_NUM_SCANCODES] = {};
    constexpr VirtualKeyTable() {
        // Works because SDL numbers A to Z consecutively, as the virtual keys do: B is 0x41 + 1 =
        // 0x42.
        for (int i = 0; i < 26; ++i) Keys[SDL_SCANCODE_A + i] = static_cast<uint8_t>(0x41 + i);
        // SDL puts 0 after 9 where the virtual keys put it before 1, so the digit 0 is set on its
        // own.
        for (int i = 0; i < 9; ++i) Keys[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(0x31 + i);
        Keys[SDL_SCANCODE_0] = 0x30;
        for (int i = 0; i < 12; ++i) Keys[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(0x70 + i);
        // Covers 0x61 to 0x69; keypad 0 (0x60) comes from the list.
        for (int i = 0; i < 9; ++i) Keys[SDL_SCANCODE_KP_1 + i] = static_cast<uint8_t>(0x61 + i);
        // Last, so a list entry would win over a value set by the loops.
        for (const ScancodeVirtualKey& k : ScancodeVirtualKeys) Keys[k.Scancode] = k.VirtualKey;
    }
};
constexpr VirtualKeyTable VirtualKeys;

}  // namespace

// Fills the table by virtual key: bit 0x80 says held, bit 1 says a lock key is switched on. FALSE
// leaves it all zero.
BOOL GetKeyboardState(uint8_t state[256]) {
    std::memset(state, 0, 256);
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    if (keys == nullptr) return FALSE;
    if (count > SDL_NUM_SCANCODES) count = SDL_NUM_SCANCODES;
    for (int i = 0; i < count; ++i)
        if (keys[i] != 0 && VirtualKeys.Keys[i] != 0) state[VirtualKeys.Keys[i]] = 0x80;
    // Either of a pair of modifiers is the plain modifier too.
    state[0x10] = state[0xA0] | state[0xA1];
    // These read the left and right entries, so they must follow the loop that sets them: left
    // Ctrl alone puts 0x80 in 0xA2 and thus in 0x11.
    state[0x11] = state[0xA2] | state[0xA3];
    state[0x12] = state[0xA4] | state[0xA5];
    const SDL_Keymod mods = SDL_GetModState();
    // Added with OR to keep the held bit: Caps Lock on and pressed reads 0x81.
    if (mods & KMOD_CAPS) state[0x14] |= 1;
    if (mods & KMOD_NUM) state[0x90] |= 1;
    if (mods & KMOD_SCROLL) state[0x91] |= 1;
    const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
    if (buttons & SDL_BUTTON(SDL_BUTTON_LEFT)) state[0x01] = 0x80;
    if (buttons & SDL_BUTTON(SDL_BUTTON_RIGHT)) state[0x02] = 0x80;
    // The middle button is 0x04, not 0x03, which is no mouse button among the virtual keys.
    if (buttons & SDL_BUTTON(SDL_BUTTON_MIDDLE)) state[0x04] = 0x80;
    if (buttons & SDL_BUTTON(SDL_BUTTON_X1)) state[0x05] = 0x80;
    if (buttons & SDL_BUTTON(SDL_BUTTON_X2)) state[0x06] = 0x80;
    return TRUE;
}

// SDL orders its mask left, middle, right, while the result is left, right, middle, so the bits
// are moved one by one: SDL's 4 for the right button becomes 2.
uint32_t ReadMouseButtons() {
    Uint32 state = SDL_GetMouseState(nullptr, nullptr);
    uint32_t bits = 0;
    if (state & SDL_BUTTON(SDL_BUTTON_LEFT)) bits |= 1;
    if (state & SDL_BUTTON(SDL_BUTTON_RIGHT)) bits |= 2;
    if (state & SDL_BUTTON(SDL_BUTTON_MIDDLE)) bits |= 4;
    if (state & SDL_BUTTON(SDL_BUTTON_X1)) bits |= 8;
    if (state & SDL_BUTTON(SDL_BUTTON_X2)) bits |= 16;
    // Buttons set in ExtraMouseButtons count as held even when SDL reports them up.
    return bits | ExtraMouseButtons;
}

int32_t SetCursorPos(int32_t x, int32_t y) { return WarpCursorToScreenPoint(x, y) ? 1 : 0; }

namespace {

// One slot of the list. A null Joystick marks the slot free. Controller is set only when the pad
// was opened as one, and Joystick then belongs to it and is not closed separately.
struct OpenedPad {
    SDL_GameController* Controller = nullptr;
    SDL_Joystick* Joystick = nullptr;
    uint16_t Low = 0, High = 0;  // rumble asked for
    uint32_t RumbleSent = 0;     // SDL_GetTicks of the last request
};
// The index is the handle given out, so a closed pad leaves an empty slot behind instead of being
// erased, which would shift the handles after it.
std::vector<OpenedPad> Opened;
bool XInputMissing = false;

// SDL ends a rumble after at most about a minute; a request that is still on
// is sent again well before that.
constexpr uint32_t RumbleResendMs = 30000;

// Null for a handle out of range or already closed. The pointer holds only until the list grows or
// is cleared.
OpenedPad* Find(int handle) {
    if (handle < 0 || handle >= static_cast<int>(Opened.size()) || Opened[handle].Joystick == nullptr) return nullptr;
    return &Opened[handle];
}

// Called from both read functions, so a long rumble goes on only while the pad is being read. The
// unsigned difference survives the tick counter's wrap: sent at 0xFFFFFF00 and now 0x100 is 0x200,
// or 512 ms.
void KeepRumbling(OpenedPad& pad) {
    if ((pad.Low | pad.High) == 0 || SDL_GetTicks() - pad.RumbleSent < RumbleResendMs) return;
    SDL_JoystickRumble(pad.Joystick, pad.Low, pad.High, 0xFFFFFFFFu);
    pad.RumbleSent = SDL_GetTicks();
}

bool StartPadSubsystems() {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) return false;
    // Lets SDL take note of pads plugged in or pulled out before anyone counts them.
    SDL_JoystickUpdate();
    return true;
}

}  // namespace

// With the library marked missing, SDL's pad subsystems are not even started.
bool LoadXInputLibrary() { return !XInputMissing && StartPadSubsystems(); }

void SetXInputLibraryMissingForTest(bool missing) { XInputMissing = missing; }

int GetAttachedPadCount() {
    if (!StartPadSubsystems()) return 0;
    int n = SDL_NumJoysticks();
    // SDL reports an error as a negative count, which callers get as no pads.
    return n < 0 ? 0 : n;
}

// Describes an attached device without opening it. The pad subsystems must already be running, as
// after GetAttachedPadCount; they are not started here.
bool GetAttachedPadInfo(int deviceIndex, PadDeviceInfo* info) {
    if (deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks()) return false;
    std::memset(info, 0, sizeof *info);
    info->GameController = SDL_IsGameController(deviceIndex) == SDL_TRUE;
    // The product identifier carries product and vendor in its first field.
    uint32_t first = static_cast<uint32_t>(SDL_JoystickGetDeviceProduct(deviceIndex)) << 16 |
                     SDL_JoystickGetDeviceVendor(deviceIndex);
    // Product 0x028E and vendor 0x045E make 0x028E045E. Bytes 4 to 9 stay zero from the memset,
    // and the marker text fills bytes 10 to 15 without a terminator.
    std::memcpy(info->ProductGuid, &first, 4);
    std::memcpy(info->ProductGuid + 10, "PIDVID", 6);
    SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(deviceIndex);
    // SDL gives each connection its own instance id, so two pads of the same model get different
    // identifiers. The other 12 bytes come from SDL's GUID.
    int32_t instance = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    std::memcpy(info->InstanceGuid, &instance, 4);
    std::memcpy(info->InstanceGuid + 4, guid.data + 4, 12);
    const char* name = info->GameController ? SDL_GameControllerNameForIndex(deviceIndex)
                                            : SDL_JoystickNameForIndex(deviceIndex);
    // Cuts a long name to the field and still terminates it; a missing name becomes empty.
    std::snprintf(info->Name, sizeof info->Name, "%s", name != nullptr ? name : "");
    return true;
}

// Finds the device index of the nth game controller, counting from 0 and limited to four; -1 when
// there is none.
int XInputControllerDevice(int controller) {
    if (controller < 0 || controller > 3) return -1;
    int total = GetAttachedPadCount();
    // The count drops only at game controllers, since && skips the decrement for others. With a
    // plain joystick at 0 and controllers at 1 and 2, asking for 1 passes 0, lowers the count at 1
    // and returns 2.
    for (int i = 0; i < total; ++i)
        if (SDL_IsGameController(i) == SDL_TRUE && controller-- == 0) return i;
    return -1;
}

// Returns a handle for the other pad functions, or -1 when the index is out of range or SDL cannot
// open the device.
int OpenPad(int deviceIndex, bool asController) {
    if (!StartPadSubsystems() || deviceIndex < 0 || deviceIndex >= SDL_NumJoysticks()) return -1;
    OpenedPad pad;
    if (asController) {
        pad.Controller = SDL_GameControllerOpen(deviceIndex);
        if (pad.Controller == nullptr) return -1;
        // Borrowed from the controller, so that rumble can use the joystick call for both kinds of
        // pad.
        pad.Joystick = SDL_GameControllerGetJoystick(pad.Controller);
    } else {
        pad.Joystick = SDL_JoystickOpen(deviceIndex);
        if (pad.Joystick == nullptr) return -1;
    }
    // The first free slot is used again: with 0, 1 and 2 open, closing 1 makes the next pad handle
    // 1.
    for (size_t i = 0; i < Opened.size(); ++i)
        if (Opened[i].Joystick == nullptr) {
            Opened[i] = pad;
            return static_cast<int>(i);
        }
    Opened.push_back(pad);
    return static_cast<int>(Opened.size() - 1);
}

// A bad or closed handle is ignored, which lets ClosePads and CloseJoysticks pass empty entries.
void ClosePad(int handle) {
    OpenedPad* pad = Find(handle);
    if (pad == nullptr) return;
    // Stopped while the device is still open, since the request needs its joystick.
    if ((pad->Low | pad->High) != 0) SDL_JoystickRumble(pad->Joystick, 0, 0, 0);
    if (pad->Controller != nullptr) SDL_GameControllerClose(pad->Controller);
    else SDL_JoystickClose(pad->Joystick);
    *pad = OpenedPad();
}

void ClosePads() {
    for (size_t i = 0; i < Opened.size(); ++i) ClosePad(static_cast<int>(i));
    Opened.clear();
}

// Needs a pad opened with asController. False for another handle or a pad that was unplugged; the
// reading is then left as it was.
bool ReadXInputPad(int handle, XInputReading* reading) {
    OpenedPad* pad = Find(handle);
    if (pad == nullptr || pad->Controller == nullptr) return false;
    SDL_GameController* c = pad->Controller;
    if (!SDL_GameControllerGetAttached(c)) return false;
    KeepRumbling(*pad);
    SDL_GameControllerUpdate();
    static constexpr struct {
        SDL_GameControllerButton Button;
        uint16_t Bit;
    } bits[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, 0x1},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x2},
                {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x8},
                {SDL_CONTROLLER_BUTTON_START, 0x10},        {SDL_CONTROLLER_BUTTON_BACK, 0x20},
                {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x40},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x80},
                {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x200},
                {SDL_CONTROLLER_BUTTON_A, 0x1000},          {SDL_CONTROLLER_BUTTON_B, 0x2000},
                {SDL_CONTROLLER_BUTTON_X, 0x4000},          {SDL_CONTROLLER_BUTTON_Y, 0x8000}};
    reading->Buttons = 0;
    for (const auto& b : bits)
        if (SDL_GameControllerGetButton(c, b.Button)) reading->Buttons |= b.Bit;
    // SDL's triggers run 0-32767 and its stick Y grows downwards.
    auto trigger = [&](SDL_GameControllerAxis axis) {
        // Scales 0-32767 to 0-255, rounding down: 16384 gives 127 and 32767 gives 255.
        int v = SDL_GameControllerGetAxis(c, axis);
        return static_cast<uint8_t>(v <= 0 ? 0 : v * 255 / 32767);
    };
    // Negating -32768 would give 32768, one more than int16_t holds, so it becomes 32767.
    auto flip = [](int v) { return static_cast<int16_t>(v == -32768 ? 32767 : -v); };
    reading->LeftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
    reading->RightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
    reading->ThumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    reading->ThumbLY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    reading->ThumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    reading->ThumbRY = flip(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

// Reads a pad of either kind through its joystick. On false the reading is untouched; otherwise
// axes and buttons the device lacks are zero.
bool ReadJoystick(int handle, JoystickReading* reading) {
    OpenedPad* pad = Find(handle);
    if (pad == nullptr) return false;
    SDL_Joystick* j = pad->Joystick;
    if (!SDL_JoystickGetAttached(j)) return false;
    KeepRumbling(*pad);
    SDL_JoystickUpdate();
    std::memset(reading, 0, sizeof *reading);
    int axes = SDL_JoystickNumAxes(j);
    reading->AxisCount = axes < 6 ? axes : 6;
    for (int i = 0; i < reading->AxisCount; ++i) reading->Axes[i] = SDL_JoystickGetAxis(j, i);
    // Stands for a centred hat, and remains when the device has none or reports no listed
    // direction.
    reading->Hat = 0xFFFFFFFFu;
    if (SDL_JoystickNumHats(j) > 0) {
        // Directions are hundredths of a degree clockwise from up, so right is 9000. Only the
        // first hat is read.
        switch (SDL_JoystickGetHat(j, 0)) {
        case SDL_HAT_UP: reading->Hat = 0; break;
        case SDL_HAT_RIGHTUP: reading->Hat = 4500; break;
        case SDL_HAT_RIGHT: reading->Hat = 9000; break;
        case SDL_HAT_RIGHTDOWN: reading->Hat = 13500; break;
        case SDL_HAT_DOWN: reading->Hat = 18000; break;
        case SDL_HAT_LEFTDOWN: reading->Hat = 22500; break;
        case SDL_HAT_LEFT: reading->Hat = 27000; break;
        case SDL_HAT_LEFTUP: reading->Hat = 31500; break;
        default: break;
        }
    }
    int buttons = SDL_JoystickNumButtons(j);
    for (int i = 0; i < buttons && i < 32; ++i) reading->Buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    return true;
}

// A controller counts a fixed 16 whatever the device has; -1 means a bad handle, and an SDL error
// becomes 0.
int PadButtonCount(int handle) {
    OpenedPad* pad = Find(handle);
    if (pad == nullptr) return -1;
    int n = pad->Controller != nullptr ? 16 : SDL_JoystickNumButtons(pad->Joystick);
    return n < 0 ? 0 : n;
}

bool PadHasRumble(int handle) {
    OpenedPad* pad = Find(handle);
    return pad != nullptr && SDL_JoystickHasRumble(pad->Joystick) == SDL_TRUE;
}

bool SetPadRumble(int handle, uint16_t low, uint16_t high) {
    OpenedPad* pad = Find(handle);
    // The strengths are stored only once SDL has accepted them, so KeepRumbling does not repeat a
    // refused request. Two zeros stop the motors and the resending.
    if (pad == nullptr || SDL_JoystickRumble(pad->Joystick, low, high, 0xFFFFFFFFu) != 0) return false;
    pad->Low = low;
    pad->High = high;
    pad->RumbleSent = SDL_GetTicks();
    return true;
}

namespace {

// Joystick id -> opened pad handle (-1 not opened yet).
std::vector<int> Joysticks;

// Opens a joystick at its first use and keeps the handle. A failed open leaves -1, so the next
// call tries again.
int JoystickHandle(UINT id) {
    // Checked before the resize, so a huge id cannot grow the list.
    if (id >= static_cast<UINT>(GetAttachedPadCount())) return -1;
    if (Joysticks.size() <= id) Joysticks.resize(id + 1, -1);
    if (Joysticks[id] < 0) Joysticks[id] = OpenPad(static_cast<int>(id), false);
    return Joysticks[id];
}

// Shifts a signed axis to 0-65535: -32768 gives 0 and 0 gives 32768. An axis the device lacks
// reads 32767, about the middle.
DWORD Position(const JoystickReading& r, int axis) {
    return axis < r.AxisCount ? static_cast<DWORD>(r.Axes[axis] + 32768) : 32767;
}

}  // namespace

// Opens the joystick if needed, so it has to come before joyGetPosEx for the same id.
UINT joyGetDevCapsW(UINT id, JOYCAPSW* caps) {
    const int handle = JoystickHandle(id);
    JoystickReading r;
    if (handle < 0 || caps == nullptr || !ReadJoystick(handle, &r)) return JOYERR_UNPLUGGED;
    caps->wCaps = 0;
    // Further axes are announced by count alone: four axes set HASZ and HASR.
    if (r.AxisCount >= 3) caps->wCaps |= JOYCAPS_HASZ;
    if (r.AxisCount >= 4) caps->wCaps |= JOYCAPS_HASR;
    if (r.AxisCount >= 5) caps->wCaps |= JOYCAPS_HASU;
    if (r.AxisCount >= 6) caps->wCaps |= JOYCAPS_HASV;
    if (SDL_JoystickNumHats(Opened[handle].Joystick) > 0) caps->wCaps |= JOYCAPS_HASPOV;
    caps->wNumButtons = static_cast<UINT>(PadButtonCount(handle));
    return JOYERR_NOERROR;
}

UINT joyGetPosEx(UINT id, JOYINFOEX* info) {
    // Only looks the handle up; an id not yet opened through joyGetDevCapsW counts as unplugged.
    const int handle = id < Joysticks.size() ? Joysticks[id] : -1;
    JoystickReading r;
    if (handle < 0 || info == nullptr || !ReadJoystick(handle, &r)) return JOYERR_UNPLUGGED;
    info->dwXpos = Position(r, 0);
    info->dwYpos = Position(r, 1);
    info->dwZpos = Position(r, 2);
    info->dwRpos = Position(r, 3);
    info->dwUpos = Position(r, 4);
    info->dwVpos = Position(r, 5);
    info->dwButtons = 0;
    // Packs the button bytes into bits: button index 3 held sets 8.
    for (int i = 0; i < 32; ++i)
        if (r.Buttons[i] & 0x80) info->dwButtons |= 1u << i;
    // The centred value is narrowed to 0xFFFF here; other directions pass unchanged.
    info->dwPOV = r.Hat == 0xFFFFFFFFu ? 0xFFFF : r.Hat;
    return JOYERR_NOERROR;
}

void CloseJoysticks() {
    // Entries still at -1 fall through ClosePad. Once the map is empty, joyGetDevCapsW opens
    // devices afresh.
    for (int handle : Joysticks) ClosePad(handle);
    Joysticks.clear();
}

}  // namespace Platform
