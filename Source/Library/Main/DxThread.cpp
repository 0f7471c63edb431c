#include "Source/Library/Main/DxThread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

namespace VoDov {

// Minimal stand-in until the full thread area lands.
namespace {
std::recursive_mutex libraryLock;
}

void LockLibrary() { libraryLock.lock(); }
void UnlockLibrary() { libraryLock.unlock(); }
uint32_t GetCallingThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }
void SleepThread(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

}  // namespace VoDov
