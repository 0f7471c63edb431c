// The library lock and threads.
// Minimal stand-in until the full thread area lands.
#pragma once

#include <cstdint>

namespace VoDov {

void LockLibrary();
void UnlockLibrary();
uint32_t GetCallingThreadId();
void SleepThread(int milliseconds);

}  // namespace VoDov
