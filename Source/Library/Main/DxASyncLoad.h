// Asynchronous-load pool and main-thread requests.
// Minimal stand-in until the full asynchronous-load area lands.
#pragma once

namespace VoDov {

int RunQueuedMainThreadCalls();
int DeleteASyncLoadRecord(int recordIndex, int onlyIfNotStarted);

}  // namespace VoDov
