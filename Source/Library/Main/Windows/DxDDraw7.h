// The DirectDraw 7 object, kept only to wait for the vertical blank: the
// software renderer's flip waits on it.
#pragma once

#include <cstdint>

namespace Platform {
class IDirectDraw7;
}

namespace VoDov {

struct DDraw7VBlankTimerRecord {
    Platform::IDirectDraw7* Object;
    uint64_t Period;     // refresh period in counter ticks; all bits set: not measured
    uint64_t LastBlank;  // counter right after the last wait
};
inline constexpr uint64_t DDraw7PeriodUnknown = ~uint64_t{0};
extern DDraw7VBlankTimerRecord DDraw7VBlankTimer;

// 0, or -1 when the object cannot be had or initialised.
int DDraw7_Open();
int DDraw7_Close();
// Measures the refresh period, then waits for one blank.
void DDraw7_InitVBlankWait();
// Waits for the next blank, sleeping until shortly before it; nothing without
// the object.
void DDraw7_WaitVBlank();

}  // namespace VoDov
