#include "Source/Library/Main/DxInput.h"

namespace VoDov {

// Minimal stand-in until the input part lands: nothing is read or kept.
int32_t MouseWheelTotal = 0;
int32_t MouseHWheelTotal = 0;
int32_t InputHookFlagA = 0;
int32_t InputHookFlagB = 0;

int RecordTouchInput(const TouchInputRecord*) { return 0; }
void RecordMouseLogEntry(int, int, int) {}
void RecordMouseInputEvent(int, int, int, int, int) {}
int LogJoypadStart() { return -1; }
int ReacquireInputDevices() { return 0; }
int ApplyPadVibrationIfStarted() { return 0; }
int RefreshKeyboardStateOnce(int32_t) { return 0; }
int UpdatePadVibration() { return 0; }
int IsAnyInputDown(int) { return 0; }

}  // namespace VoDov
