#include "Source/Library/Main/DxNetwork.h"

namespace VoDov {

// The layer's start (WinSock, the socket window, listening and connecting) is
// not part of this program, so the layer is never active: there is nothing to
// shut down, nothing to poll and no socket a message could belong to.

int ShutdownNetworkLayer() { return 0; }

int PollNetwork(int /*flag*/) { return 0; }

int HandleSocketMessage(void* /*window*/, uint32_t /*message*/, uintptr_t /*socket*/, uint32_t /*eventWord*/) {
    return 0;
}

}  // namespace VoDov
