// The socket layer. Nothing in this program starts it, so its entry points
// find it inactive and return at once.
#pragma once

#include <cstdint>

namespace VoDov {

// 0; nothing when the layer is not started.
int ShutdownNetworkLayer();
// 0; with flag 1 finished handles would be deleted; nothing when not started.
int PollNetwork(int flag);
// 1 for a socket message that was handled, 0 when no handle holds the socket
// (always, while the layer is not started).
int HandleSocketMessage(void* window, uint32_t message, uintptr_t socket, uint32_t eventWord);

}  // namespace VoDov
