#include "Source/Library/Main/DxASyncLoad.h"

namespace VoDov {

// Minimal stand-in until the full asynchronous-load area lands: no loader
// threads, no requests.
int StartASyncLoad(uint32_t) { return 0; }
int StopASyncLoad() { return 0; }
int StartASyncLoadThreads(int) { return 0; }
int StopASyncLoadThreads() { return 0; }
int RunQueuedMainThreadCalls() { return 0; }

}  // namespace VoDov
