#include "Source/Library/Main/DxNetwork.h"

namespace VoDov {

// Minimal stand-in until the full file area lands: no sockets exist.
int PollNetwork(int) { return 0; }
int HandleSocketMessage(void*, uint32_t, uintptr_t, uint32_t) { return 0; }

}  // namespace VoDov
