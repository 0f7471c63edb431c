#include "Source/Library/Main/Windows/DxWindow.h"

#include "Source/Library/Main/DxASyncLoad.h"

namespace VoDov {

// Minimal stand-in until the full window area lands: no window exists yet, so
// a pass only serves the loader threads' main-thread requests.
int PumpMessages() {
    RunQueuedMainThreadCalls();
    return 0;
}

}  // namespace VoDov
