// The socket layer.
// Minimal stand-in until the full file area lands.
#pragma once

#include <cstdint>

namespace VoDov {

int PollNetwork(int flag);
int HandleSocketMessage(void* window, uint32_t message, uintptr_t socket, uint32_t eventWord);

}  // namespace VoDov
