// Asynchronous-load pool and main-thread requests.
// Minimal stand-in until the full asynchronous-load area lands.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct ASyncLoadRecord;
using ASyncLoadRoutine = void (*)(ASyncLoadRecord* record);
struct ASyncLoadRecord {
    int32_t Index;
    int32_t Started;
    int32_t* DoneFlag;
    int32_t QueueTime;
    ASyncLoadRoutine Routine;
    uint8_t* Param;
    size_t ParamSize;
};

ASyncLoadRecord* AllocASyncLoadData(size_t paramSize);
void FreeASyncLoadData(ASyncLoadRecord* record);
int QueueASyncLoadJob(ASyncLoadRecord* record);
int DeleteASyncLoadRecord(int recordIndex, int onlyIfNotStarted);
int WaitASyncLoadOnMainThread(int recordIndex);
int RunQueuedMainThreadCalls();

void PutLoaderParamInt(uint8_t* block, size_t* offset, int32_t value);
void PutLoaderParamInt64(uint8_t* block, size_t* offset, int64_t value);
void PutLoaderParamText(uint8_t* block, size_t* offset, const char16_t* text);
int32_t TakeLoaderParamInt(const uint8_t* block, size_t* offset);
int64_t TakeLoaderParamInt64(const uint8_t* block, size_t* offset);
const char16_t* TakeLoaderParamText(const uint8_t* block, size_t* offset);

}  // namespace VoDov
