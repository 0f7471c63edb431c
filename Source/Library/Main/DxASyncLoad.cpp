// Minimal stand-in until the full asynchronous-load area lands: the pool is
// never started, so nothing is queued and there is nothing to run.
#include "Source/Library/Main/DxASyncLoad.h"

namespace VoDov {

int RunQueuedMainThreadCalls() { return -1; }
int DeleteASyncLoadRecord(int, int) { return -1; }

}  // namespace VoDov
