// Input devices and the keyboard, mouse, touch and pad state: what the window
// procedure and the message pump hand over or call.
// Minimal stand-in until the input part lands.
#pragma once

#include <cstdint>

namespace VoDov {

struct TouchPoint {
    int32_t Device;
    int32_t Id;
    int32_t X;  // client coordinates
    int32_t Y;
    int32_t Time;
    int32_t Reserved[3];
};

struct TouchInputRecord {
    int64_t Time;
    int32_t Reserved;
    int32_t PointCount;  // 0 to 16
    TouchPoint Points[16];
};

// The wheel totals that the window procedure keeps (x120 per notch).
extern int32_t MouseWheelTotal;
extern int32_t MouseHWheelTotal;
// Set and cleared by the window's private messages 1135 and 1136.
extern int32_t InputHookFlagA;
extern int32_t InputHookFlagB;

int RecordTouchInput(const TouchInputRecord* record);
void RecordMouseLogEntry(int button, int x, int y);
void RecordMouseInputEvent(int button, int x, int y, int kind, int synthetic);
int LogJoypadStart();
int ReacquireInputDevices();
int ApplyPadVibrationIfStarted();
int RefreshKeyboardStateOnce(int32_t pumpMessages);
int UpdatePadVibration();
int IsAnyInputDown(int mask);

}  // namespace VoDov
