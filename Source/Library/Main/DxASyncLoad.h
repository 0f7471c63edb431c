// The asynchronous-load pool: load jobs queued as records and run by loader
// threads, and the queue of requests that loader threads send to the main
// thread, which serves them from its message pump.
#pragma once

#include "Source/Library/Main/DxThread.h"

#include <cstddef>
#include <cstdint>

namespace VoDov {

struct ASyncLoadRecord;
using ASyncLoadRoutine = void (*)(ASyncLoadRecord* record);

struct ASyncLoadRecord {
    int32_t Index;
    int32_t Started;
    int32_t* DoneFlag;  // set to 1 when the record is deleted
    int32_t QueueTime;  // GetTickCountMs when queued
    ASyncLoadRoutine Routine;
    uint8_t* Param;  // the packed arguments (LoaderParamBlock), right after the record
    size_t ParamSize;
};

struct MainThreadRequest;
using MainThreadRoutine = int (*)(MainThreadRequest* request);

// Senders embed this at the start of their own request record.
struct MainThreadRequest {
    MainThreadRoutine Routine;
    // Set by RequestMainThreadCall when it queues the request: a refused
    // request keeps the sender's value.
    int32_t ThreadIndex;
    int32_t Result;
};

inline constexpr int LoaderThreadCount = 32;
inline constexpr int MaxASyncLoadRecords = 0x8000;
inline constexpr int MaxMainThreadRequests = 0x8000;

int StartASyncLoad(uint32_t mainThreadId);
int StopASyncLoad();
int StartASyncLoadThreads(int processorCount);
int StopASyncLoadThreads();
int LimitLoaderThreads(int threadCount);

// The record with room for its parameter block, or null.
ASyncLoadRecord* AllocASyncLoadData(size_t paramSize);
// Frees a record that was never queued (or whose queuing failed).
void FreeASyncLoadData(ASyncLoadRecord* record);
int QueueASyncLoadJob(ASyncLoadRecord* record);
// 0; -1 no such record; -2 already started while onlyIfNotStarted is set.
int DeleteASyncLoadRecord(int recordIndex, int onlyIfNotStarted);
int GetASyncLoadRecordCount();
int WaitASyncLoadOnMainThread(int recordIndex);
int RequestMainThreadCall(MainThreadRequest* request);
int RunQueuedMainThreadCalls();
// Test seam: queues `request` (its ThreadIndex names a thread record) until
// `count` requests wait, as that many waiting loader threads would; the main
// thread serves them like any other. The number now waiting, -1 when the pool
// is not started.
int FillMainThreadRequestsForTest(MainThreadRequest* request, int count);
int WakeASyncLoadThread(int extraAllowance);
int IsMainThread();

// Loader threads that may run at once, and threads running now.
int GetLoaderThreadActiveLimit();
int GetRunningLoaderThreadCount();

// LoaderParamBlock items. With a null block only the offset advances, so a
// first pass measures the size. Texts are UTF-16; a null text reads back null.
void PutLoaderParamInt(uint8_t* block, size_t* offset, int32_t value);
void PutLoaderParamInt64(uint8_t* block, size_t* offset, int64_t value);
void PutLoaderParamText(uint8_t* block, size_t* offset, const char16_t* text);
void PutLoaderParamBlock(uint8_t* block, size_t* offset, const void* data, size_t size);
int32_t TakeLoaderParamInt(const uint8_t* block, size_t* offset);
int64_t TakeLoaderParamInt64(const uint8_t* block, size_t* offset);
const char16_t* TakeLoaderParamText(const uint8_t* block, size_t* offset);
const void* TakeLoaderParamBlock(const uint8_t* block, size_t* offset);
// Items of any size (images, code), which a block's 2-byte prefix cannot
// measure: an 8-byte length, then the bytes at the next multiple of 16 of the
// offset, so that pixels copied there keep their alignment. Null data is
// recorded as such and reads back null. Reserve leaves the room for the
// caller to fill: its address, or null while measuring.
void PutLoaderParamBytes(uint8_t* block, size_t* offset, const void* data, size_t size);
uint8_t* ReserveLoaderParamBytes(uint8_t* block, size_t* offset, size_t size);
// The bytes, or null for null data; `size` (may be null) receives the length.
const uint8_t* TakeLoaderParamBytes(const uint8_t* block, size_t* offset, size_t* size);

}  // namespace VoDov
