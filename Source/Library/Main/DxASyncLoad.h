// The asynchronous-load pool and main-thread requests.
// Minimal stand-in until the full asynchronous-load area lands.
#pragma once

#include <cstdint>

namespace VoDov {

int StartASyncLoad(uint32_t mainThreadId);
int StopASyncLoad();
int StartASyncLoadThreads(int processorCount);
int StopASyncLoadThreads();
int RunQueuedMainThreadCalls();

}  // namespace VoDov
