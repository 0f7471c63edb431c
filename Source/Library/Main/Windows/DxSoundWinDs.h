// The DirectSound output, reached only when the shared device cannot start.
#pragma once

namespace VoDov {

// 0 when the interface, its level and the primary buffer are up, else -1.
int StartDirectSound();
// The silent buffer that keeps the device running and the device log.
int FinishDirectSound();
int TerminateDirectSound();

}  // namespace VoDov
