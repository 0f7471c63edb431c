// The integer system-value slots that the screen state carries (and saves),
// read directly by the message and choice windows, the input update, the
// sound manager, the map layers and the character code.
#pragma once

#include <cstdint>

// Indices of the stored system values that other areas read by name.
namespace SystemSlot {
inline constexpr int32_t MessageNumber = 0;
inline constexpr int32_t MessageX = 1;
inline constexpr int32_t MessageY = 2;
inline constexpr int32_t ChoiceX = 3;
inline constexpr int32_t ChoiceY = 4;
inline constexpr int32_t FontSize = 8;
inline constexpr int32_t RepeatDelay = 15;
inline constexpr int32_t RepeatInterval = 16;
inline constexpr int32_t ChoiceHighlightBlend = 22;
inline constexpr int32_t SaveSetting = 25;
inline constexpr int32_t FrameSkip = 33;
inline constexpr int32_t ToneMode = 42;
inline constexpr int32_t FarViewGraph = 66;
inline constexpr int32_t FarViewScrollX = 67;
inline constexpr int32_t FarViewScrollY = 68;
inline constexpr int32_t MouseConfinement = 69;
inline constexpr int32_t UniversalTime = 75;
inline constexpr int32_t IntegerListFirst = 87;
inline constexpr int32_t Channel1Volume = 95;
inline constexpr int32_t Channel1Speed = 96;
inline constexpr int32_t Channel2Volume = 97;
inline constexpr int32_t Channel2Speed = 98;
inline constexpr int32_t Channel1Scale = 100;
inline constexpr int32_t Channel2Scale = 101;
inline constexpr int32_t PlayTimeOrigin = 110;
inline constexpr int32_t TileSaving = 127;
inline constexpr int32_t ReturnToTitleCause = 120;
inline constexpr int32_t FontThickness = 125;
}  // namespace SystemSlot

inline constexpr int32_t kSystemValueSlotCount = 144;

struct ScreenStateSlots {
    // Slot values as the variable store reads them; slots stored in 16 or 8
    // bits hold the value already narrowed.
    int32_t systemValues[kSystemValueSlotCount] = {};
    // The screen state's integer list (system values 87-91).
    int32_t integerList[5] = {};
    // Draw factor of the frame-skip setting (1.0, 0.5 or 0.25).
    double frameSkipDrawFactor = 1.0;
    // Whether system value 110 has recorded the start of play yet.
    bool playTimeOriginSet = false;
};
