/*
 * Runs queued load jobs on a fixed set of worker threads and lets those threads hand work back to
 * the main thread. A caller allocates a record, packs its arguments behind it and queues it; a
 * loader thread then runs the record's routine and deletes the record. A routine that needs the
 * main thread queues a request and suspends its thread until the main thread has served it. Jobs,
 * requests and thread states share one static pool under one lock. StartASyncLoad must precede
 * StartASyncLoadThreads, and StopASyncLoadThreads must precede StopASyncLoad, because the outer
 * pair creates and deletes that lock.
 */
#include "Source/Library/Main/DxASyncLoad.h"

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

#include <cstdint>
#include <cstring>

namespace VoDov {

namespace {

constexpr int ThreadRecordCount = LoaderThreadCount + 1;  // the last is reserved for main-thread waits
constexpr int ReservedThread = LoaderThreadCount;

// A thread sets Suspended shortly before it really suspends, so the flag can read 1 while the
// thread still runs. Code that clears the flag also raises RunningCount. CurrentJob may be read
// only while Busy is 1.
struct LoaderThreadRecord {
    WorkerThread Worker;
    int32_t Ended;
    int32_t Busy;
    int32_t RequestPending;
    int32_t WaitingForMain;
    int32_t Suspended;
    int32_t SuspendTime;
    ASyncLoadRecord* CurrentJob;
};

struct ASyncLoadPool {
    // Record queue.
    ASyncLoadRecord* Records[MaxASyncLoadRecords];
    int32_t RecordCount;
    int32_t HighWater;  // one past the highest slot in use
    // Main-thread requests.
    MainThreadRequest* Requests[MaxMainThreadRequests];
    int32_t RequestCount;
    int32_t WaitingForMainCount;
    // Threads.
    LoaderThreadRecord Threads[ThreadRecordCount];
    int32_t ThreadCount;
    int32_t ActiveLimit;
    int32_t PresetLimit;  // 0 when none was set before the start
    // Threads neither marked Suspended nor ended, the reserved one included. It must change
    // together with Suspended, or WakeASyncLoadThread compares a wrong count with the limit.
    int32_t RunningCount;
    int32_t StopFlag;
    uint32_t MainThreadId;
    int32_t ReservedJobIndex;
    // Stays 1 from the hand-over of ReservedJobIndex until the reserved thread has deleted that
    // job; the waiting main thread polls it.
    int32_t ReservedRequest;
    int32_t Started;
    int32_t ThreadsStarted;
    TracedCriticalSection Lock;
};

ASyncLoadPool pool;

// Calls nest: QueueASyncLoadJob holds the lock while WakeASyncLoadThread enters it again, so the
// lock must let its owner enter repeatedly.
void Enter() { EnterLock(&pool.Lock, __FILE__, __LINE__); }
void Leave() { LeaveLock(&pool.Lock); }

// The acquire load pairs with the release store below, for flags that are polled without the lock:
// what a thread wrote before setting a flag is visible to the one that sees it set.
int32_t LoadFlag(const int32_t* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
void StoreFlag(int32_t* flag, int32_t value) { __atomic_store_n(flag, value, __ATOMIC_RELEASE); }

int ClampLimit(int value) { return value < 1 ? 1 : value > LoaderThreadCount ? LoaderThreadCount : value; }

// The oldest record not started yet; among equal queue times the later slot.
ASyncLoadRecord* FindOldestWaitingRecord() {
    // The caller must hold the lock, since slots are cleared and records freed under it. The
    // result is null when each queued record has already been started.
    ASyncLoadRecord* oldest = nullptr;
    for (int i = 0; i < pool.HighWater; ++i) {
        ASyncLoadRecord* record = pool.Records[i];
        if (record == nullptr || record->Started) continue;
        if (oldest == nullptr || record->QueueTime <= oldest->QueueTime) oldest = record;
    }
    return oldest;
}

// Marks the calling thread suspended (under the lock), then suspends it.
void SuspendSelf(LoaderThreadRecord& self) {
    Enter();
    self.Suspended = 1;
    self.SuspendTime = GetTickCountMs();
    --pool.RunningCount;
    Leave();
    // The suspend comes after the lock is left, because a thread suspended while holding it would
    // block all the others. In the gap a waker sees Suspended set but fails to resume the thread,
    // which is why wakers check the result and try again.
    SuspendCurrentThread();
}

void RunASyncLoadThread(WorkerThread*, void* argument) {
    auto& self = *static_cast<LoaderThreadRecord*>(argument);
    bool reserved = &self == &pool.Threads[ReservedThread];
    while (!LoadFlag(&pool.StopFlag)) {
        // A cheap look without the lock; the job itself is chosen again under the lock, so an
        // outdated answer here costs one empty round at most.
        bool look = reserved ? LoadFlag(&pool.ReservedRequest) != 0 : LoadFlag(&pool.HighWater) != 0;
        if (look) {
            Enter();
            ASyncLoadRecord* job = nullptr;
            if (reserved) {
                int index = pool.ReservedJobIndex;
                if (index >= 0 && index < MaxASyncLoadRecords) job = pool.Records[index];
            } else {
                job = FindOldestWaitingRecord();
            }
            if (job != nullptr) {
                // Set before the lock is left, so no other thread picks this record and a delete
                // with onlyIfNotStarted answers -2 from now on.
                job->Started = 1;
                self.Busy = 1;
                self.CurrentJob = job;
                // The routine runs without the lock, so other threads can queue, finish and wake
                // while it works.
                Leave();
                job->Routine(job);
                Enter();
                // The delete, Busy and CurrentJob change under one hold of the lock:
                // WakeASyncLoadThread reads CurrentJob->QueueTime of busy threads and must never
                // meet a freed record.
                DeleteASyncLoadRecord(job->Index, 0);
                self.Busy = 0;
                self.CurrentJob = nullptr;
                // Cleared only after the delete, so a main thread that sees 0 knows the job is
                // gone.
                if (reserved) StoreFlag(&pool.ReservedRequest, 0);
                Leave();
                continue;
            }
            if (reserved) StoreFlag(&pool.ReservedRequest, 0);
            Leave();
            // This thread still counts as running until SuspendSelf, hence the allowance of one:
            // with a limit of 4 and 4 running, another thread may still be resumed in its place.
            WakeASyncLoadThread(1);
        }
        SuspendSelf(self);
    }
    Enter();
    self.Ended = 1;
    --pool.RunningCount;
    Leave();
}

// Resumes a thread; true when it was suspended.
bool ResumeLoaderThread(LoaderThreadRecord& thread) { return ResumeWorkerThread(&thread.Worker) == 1; }

// The record at an index, or null for a free slot or an index outside the pool.
ASyncLoadRecord* RecordAt(int recordIndex) {
    return recordIndex >= 0 && recordIndex < MaxASyncLoadRecords ? pool.Records[recordIndex] : nullptr;
}

}  // namespace

int IsMainThread() { return GetCallingThreadId() == pool.MainThreadId ? 1 : 0; }

int StartASyncLoad(uint32_t mainThreadId) {
    if (pool.Started) return -1;
    LogWideText(u"非同期読み込み処理の初期化... ");
    pool.MainThreadId = mainThreadId;
    // The lock is made before Started is set, since the other functions take Started as the sign
    // that they may enter it.
    InitLock(&pool.Lock);
    pool.Started = 1;
    LogWideText(u"成功\n");
    return 0;
}

int StopASyncLoad() {
    if (!pool.Started) return -1;
    // The threads must have ended by now; a loader thread that entered the lock after this would
    // use a deleted one.
    DeleteLock(&pool.Lock);
    pool.Started = 0;
    return 0;
}

int StartASyncLoadThreads(int processorCount) {
    pool.ThreadCount = LoaderThreadCount;
    // One processor is the main thread's: the count less one, worked out wide.
    pool.ActiveLimit =
        pool.PresetLimit != 0 ? ClampLimit(pool.PresetLimit) : ClampLimit(HeldInt(int64_t{processorCount} - 1));
    // This wipes the worker records, so the threads of an earlier start must have been ended and
    // closed first.
    std::memset(pool.Threads, 0, sizeof pool.Threads);
    pool.RunningCount = 0;
    pool.WaitingForMainCount = 0;
    pool.StopFlag = 0;
    pool.ReservedRequest = 0;
    pool.ReservedJobIndex = -1;
    for (int i = 0; i < ThreadRecordCount; ++i) {
        LoaderThreadRecord& thread = pool.Threads[i];
        if (CreateWorkerThread(&thread.Worker, RunASyncLoadThread, &thread) != 0) return -1;
        SetWorkerThreadPriority(&thread.Worker, i < LoaderThreadCount ? 1 : 2);
        // The new thread is booked as suspended and RunningCount stays 0; the first wake that
        // resumes it does the counting.
        thread.Suspended = 1;
        thread.SuspendTime = GetTickCountMs();
    }
    pool.ThreadsStarted = 1;
    SleepThread(16);
    return 0;
}

// Ends a thread: resumes it (or, for a loader thread, one of the idle ones)
// until it has noticed the stop flag, serving main-thread requests meanwhile.
static void EndLoaderThread(LoaderThreadRecord& thread, bool reserved) {
    // For a loader thread the wake may pick a different idle one. That one sees the stop flag and
    // ends, so repeated rounds reach them all. Requests are served in each round because a thread
    // waiting for the main thread could not end otherwise, and RunQueuedMainThreadCalls does so
    // only when called on the main thread.
    for (;;) {
        Enter();
        bool ended = thread.Ended != 0;
        bool idle = pool.RunningCount == 0;
        Leave();
        if (ended) break;
        RunQueuedMainThreadCalls();
        if (reserved) {
            if (ResumeLoaderThread(thread)) {
                Enter();
                thread.Suspended = 0;
                ++pool.RunningCount;
                Leave();
            }
        } else if (idle) {
            WakeASyncLoadThread(0);
        }
        SleepThread(1);
    }
    CloseWorkerThread(&thread.Worker);
}

int StopASyncLoadThreads() {
    // A thread tests the flag before it takes a job, so running jobs finish while records not yet
    // started stay queued.
    StoreFlag(&pool.StopFlag, 1);
    // The created check lets this also end a pool whose start failed halfway.
    for (int i = 0; i < LoaderThreadCount; ++i) {
        if (IsWorkerThreadCreated(&pool.Threads[i].Worker)) EndLoaderThread(pool.Threads[i], false);
    }
    // The reserved thread is ended too, so no thread is left suspended with a
    // record that the next start clears.
    if (IsWorkerThreadCreated(&pool.Threads[ReservedThread].Worker)) {
        EndLoaderThread(pool.Threads[ReservedThread], true);
    }
    StoreFlag(&pool.StopFlag, 0);
    pool.ThreadsStarted = 0;
    return 0;
}

int LimitLoaderThreads(int threadCount) {
    // Before the start the value is only kept, unclamped; StartASyncLoadThreads clamps it, and 0
    // there means no preset. The lock may not exist yet, so it is not entered.
    if (!pool.Started || !pool.ThreadsStarted) {
        pool.PresetLimit = threadCount;
        return 0;
    }
    Enter();
    // A lower limit stops no running thread. It only keeps WakeASyncLoadThread from resuming more
    // once threads have suspended themselves.
    pool.ActiveLimit = ClampLimit(threadCount);
    Leave();
    return 0;
}

int GetLoaderThreadActiveLimit() { return pool.ActiveLimit; }

int GetRunningLoaderThreadCount() {
    // The lock is entered without a look at Started, so StartASyncLoad must have run.
    Enter();
    int count = pool.RunningCount;
    Leave();
    return count;
}

ASyncLoadRecord* AllocASyncLoadData(size_t paramSize) {
    // A block size whose sum with the record passes the size range is no size
    // the allocator could give (a measuring pass holds its sum at the top).
    if (paramSize > SIZE_MAX - sizeof(ASyncLoadRecord)) {
        LogFormatWide(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", static_cast<int>(paramSize));
        return nullptr;
    }
    auto* record = static_cast<ASyncLoadRecord*>(AllocTagged(sizeof(ASyncLoadRecord) + paramSize, __FILE__, __LINE__));
    if (record == nullptr) {
        LogFormatWide(u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", static_cast<int>(paramSize));
        return nullptr;
    }
    // Only the record is cleared; the parameter bytes behind it hold nothing defined until the
    // caller packs them. Index -1 marks a record that is not queued.
    std::memset(record, 0, sizeof *record);
    record->Index = -1;
    record->Param = reinterpret_cast<uint8_t*>(record + 1);
    record->ParamSize = paramSize;
    return record;
}

void FreeASyncLoadData(ASyncLoadRecord* record) { FreeTagged(record); }

int QueueASyncLoadJob(ASyncLoadRecord* record) {
    if (!pool.Started || record == nullptr) return -1;
    Enter();
    // On failure the record still belongs to the caller, who frees it with FreeASyncLoadData.
    // After success the pool owns it and frees it on delete.
    if (pool.RecordCount == MaxASyncLoadRecords) {
        LogWideText(u"非同期読み込みデータの数が許容量を越えました終了します");
        Leave();
        return -1;
    }
    // New records go after the highest used slot. Once HighWater has reached the end, the first
    // hole is taken; one must exist, because RecordCount is below the maximum here.
    int slot = pool.HighWater;
    if (slot == MaxASyncLoadRecords) {
        slot = 0;
        while (pool.Records[slot] != nullptr) ++slot;
    }
    record->Index = slot;
    record->Started = 0;
    record->DoneFlag = nullptr;
    record->QueueTime = GetTickCountMs();
    pool.Records[slot] = record;
    ++pool.RecordCount;
    // Raised only after the slot is filled, since loader threads read HighWater without the lock
    // to decide whether to look.
    if (slot == pool.HighWater) StoreFlag(&pool.HighWater, pool.HighWater + 1);
    WakeASyncLoadThread(0);
    Leave();
    return 0;
}

int DeleteASyncLoadRecord(int recordIndex, int onlyIfNotStarted) {
    if (!pool.Started) return -1;
    Enter();
    ASyncLoadRecord* record = RecordAt(recordIndex);
    if (record == nullptr) {
        Leave();
        return -1;
    }
    // Pass 1 for onlyIfNotStarted unless the routine has returned: with 0 a started record is
    // freed as well, as the loader loop needs after its job.
    if (onlyIfNotStarted && record->Started) {
        Leave();
        return -2;
    }
    if (record->DoneFlag != nullptr) StoreFlag(record->DoneFlag, 1);
    pool.Records[recordIndex] = nullptr;
    --pool.RecordCount;
    // HighWater drops past all trailing holes. With slots 0, 1, 2 and 4 used it is 5; deleting 4
    // starts at 4, skips the empty slot 3 and stops at 3.
    if (recordIndex == pool.HighWater - 1) {
        int highWater = recordIndex;
        while (highWater > 0 && pool.Records[highWater - 1] == nullptr) --highWater;
        StoreFlag(&pool.HighWater, highWater);
    }
    FreeTagged(record);
    Leave();
    return 0;
}

int GetASyncLoadRecordCount() {
    if (!pool.Started) return 0;
    Enter();
    // Records being run are counted too, until they are deleted.
    int count = pool.RecordCount;
    Leave();
    return count;
}

int WakeASyncLoadThread(int extraAllowance) {
    Enter();
    // First a thread whose main-thread request has been run.
    for (LoaderThreadRecord& thread : pool.Threads) {
        // This covers the reserved thread as well, and the running limit is not applied: the
        // thread is in the middle of a job. If it has not really suspended yet, its flags stay as
        // they are and a later wake tries again.
        if (!thread.Ended && thread.Suspended && thread.Busy && thread.WaitingForMain && !thread.RequestPending) {
            if (ResumeLoaderThread(thread)) {
                thread.WaitingForMain = 0;
                --pool.WaitingForMainCount;
                thread.Suspended = 0;
                ++pool.RunningCount;
            }
            break;
        }
    }
    // Then one more loader thread while fewer than the limit run.
    if (pool.RunningCount < int64_t{pool.ActiveLimit} + extraAllowance) {
        int lastPick = -1;
        int picks = 0;
        for (;;) {
            int pick = -1;
            for (int i = 0; i < LoaderThreadCount; ++i) {
                const LoaderThreadRecord& t = pool.Threads[i];
                // Threads waiting for the main thread are left out; resuming one here would let it
                // go on before its request has a result.
                if (t.Ended || !t.Suspended || t.WaitingForMain || !IsWorkerThreadCreated(&t.Worker)) continue;
                if (pick < 0) {
                    pick = i;
                    continue;
                }
                const LoaderThreadRecord& best = pool.Threads[pick];
                // A busy thread goes before an idle one, among busy ones the job queued first,
                // among idle ones the longest suspended. With idle times 100, 90 and 90 the second
                // wins, as only a smaller time replaces the pick.
                if (t.Busy != best.Busy) {
                    if (t.Busy) pick = i;
                } else if (t.Busy ? t.CurrentJob->QueueTime < best.CurrentJob->QueueTime
                                  : t.SuspendTime < best.SuspendTime) {
                    pick = i;
                }
            }
            if (pick < 0) break;
            if (ResumeLoaderThread(pool.Threads[pick])) {
                pool.Threads[pick].Suspended = 0;
                ++pool.RunningCount;
                break;
            }
            // Not suspended yet: it is on its way; try again, but not forever.
            picks = pick == lastPick ? picks + 1 : 1;
            lastPick = pick;
            if (picks >= 3) break;
        }
    }
    Leave();
    return 0;
}

int RequestMainThreadCall(MainThreadRequest* request) {
    if (!pool.Started) return -1;
    Enter();
    if (pool.RequestCount == MaxMainThreadRequests) {
        LogWideText(u"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します");
        Leave();
        return -1;
    }
    // The sender is found by its thread id, because only a pool thread can be suspended and
    // resumed through a thread record.
    uint32_t caller = GetCallingThreadId();
    int index = -1;
    for (int i = 0; i < ThreadRecordCount; ++i) {
        if (IsWorkerThreadCreated(&pool.Threads[i].Worker) && pool.Threads[i].Worker.ThreadId == caller) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        LogWideText(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
        Leave();
        return -1;
    }
    LoaderThreadRecord& self = pool.Threads[index];
    request->Result = 0;
    request->ThreadIndex = index;
    pool.Requests[pool.RequestCount++] = request;
    self.RequestPending = 1;
    // Keep the pool busy while this thread waits.
    WakeASyncLoadThread(1);
    // Marked under the same hold of the lock that queued the request, so the main thread cannot
    // serve it before the waiting state is complete.
    self.Suspended = 1;
    self.SuspendTime = GetTickCountMs();
    --pool.RunningCount;
    self.WaitingForMain = 1;
    ++pool.WaitingForMainCount;
    Leave();
    SuspendCurrentThread();
    // Reached only after a resume, by which time the main thread has stored the result. A
    // routine's own -1 looks the same as a refused request.
    return request->Result;
}

int FillMainThreadRequestsForTest(MainThreadRequest* request, int count) {
    if (!pool.Started || request == nullptr || request->ThreadIndex < 0 || request->ThreadIndex >= ThreadRecordCount)
        return -1;
    Enter();
    // The same pointer fills many places, so the request must stay alive until the last of them
    // has been served.
    while (pool.RequestCount < count && pool.RequestCount < MaxMainThreadRequests)
        pool.Requests[pool.RequestCount++] = request;
    const int waiting = pool.RequestCount;
    Leave();
    return waiting;
}

int RunQueuedMainThreadCalls() {
    if (!pool.Started || !IsMainThread()) return -1;
    Enter();
    if (pool.RequestCount > 0) {
        int32_t start = GetTickCountMs();
        int run = 0;
        // Requests run in order until more than 2 ms have passed, which keeps the main thread
        // responsive; the rest wait for the next call. The lock is held throughout, so the queue
        // cannot grow meanwhile.
        while (run < pool.RequestCount && GetTickCountMs() - start <= 2) {
            MainThreadRequest* request = pool.Requests[run++];
            // The result is stored before RequestPending is cleared and the sender woken. After
            // that the request may vanish with its sender and is not touched again.
            request->Result = request->Routine(request);
            pool.Threads[request->ThreadIndex].RequestPending = 0;
            WakeASyncLoadThread(0);
        }
        pool.RequestCount -= run;
        std::memmove(pool.Requests, pool.Requests + run, sizeof pool.Requests[0] * pool.RequestCount);
    }
    if (pool.RecordCount > 0) {
        // Keeps enough threads running for the queue. With 5 records and a limit of 4, 3 are
        // wanted; with 1 running, 2 wakes follow.
        int wanted = pool.RecordCount < pool.ActiveLimit - 1 ? pool.RecordCount : pool.ActiveLimit - 1;
        if (wanted < 1) wanted = 1;
        for (int missing = wanted - pool.RunningCount; missing > 0; --missing) WakeASyncLoadThread(0);
    }
    Leave();
    return 0;
}

int WaitASyncLoadOnMainThread(int recordIndex) {
    if (!pool.Started || !IsMainThread()) return -1;
    Enter();
    ASyncLoadRecord* record = RecordAt(recordIndex);
    if (record == nullptr) {
        Leave();
        return -1;
    }
    if (record->Started) {
        int32_t done = 0;
        // The flag lives on this stack, which holds because the loop below does not end before the
        // delete has set it. Requests are served meanwhile, or a job waiting for the main thread
        // would never finish.
        record->DoneFlag = &done;
        Leave();
        while (!LoadFlag(&done)) {
            RunQueuedMainThreadCalls();
            SleepThread(0);
        }
        return 0;
    }
    LoaderThreadRecord& reserved = pool.Threads[ReservedThread];
    // Marking the record started keeps the loader threads off it; the reserved thread then runs it
    // at once, whatever the queue and the limit are.
    record->Started = 1;
    pool.ReservedJobIndex = recordIndex;
    StoreFlag(&pool.ReservedRequest, 1);
    // Booked before the resume. Done afterwards, it could overwrite the 1 that a quick job's
    // thread has already set again, and the wait below would never end.
    reserved.Suspended = 0;
    ++pool.RunningCount;
    Leave();
    while (!ResumeLoaderThread(reserved)) SleepThread(0);
    for (;;) {
        Enter();
        // Both conditions are needed: while the job waits for the main thread, the reserved thread
        // is suspended but ReservedRequest is still 1.
        bool finished = !pool.ReservedRequest && reserved.Suspended;
        Leave();
        if (finished) break;
        // A nonzero result ends the wait early, so the return value 0 does not prove that the job
        // is done.
        if (PumpMessages() != 0) break;
        RunQueuedMainThreadCalls();
        SleepThread(1);
    }
    return 0;
}

// ---- parameter blocks ---------------------------------------------------------

// The offset after `size` more bytes; a measure past the size range stands
// at its top, which no block can be allocated for.
static size_t HeldOffset(size_t offset, size_t size) { return size > SIZE_MAX - offset ? SIZE_MAX : offset + size; }

static void PutBytes(uint8_t* block, size_t* offset, const void* data, size_t size) {
    const size_t next = HeldOffset(*offset, size);
    // With a null block only the offset moves, so the measuring pass must make the same calls in
    // the same order as the writing pass.
    if (block != nullptr && size != 0 && next != SIZE_MAX) std::memcpy(block + *offset, data, size);
    *offset = next;
}

void PutLoaderParamInt(uint8_t* block, size_t* offset, int32_t value) { PutBytes(block, offset, &value, 4); }
void PutLoaderParamInt64(uint8_t* block, size_t* offset, int64_t value) { PutBytes(block, offset, &value, 8); }

void PutLoaderParamText(uint8_t* block, size_t* offset, const char16_t* text) {
    size_t bytes = 0;
    if (text != nullptr) bytes = (GetWideTextLength(text) + 1) * sizeof(char16_t);
    // The prefix counts itself: "ab" has 6 bytes with its terminator and gets 8, a null text gets
    // 2. Being 16 bits wide, it allows 65533 bytes of data at most.
    uint16_t prefix = static_cast<uint16_t>(bytes + 2);
    PutBytes(block, offset, &prefix, 2);
    PutBytes(block, offset, text, bytes);
}

void PutLoaderParamBlock(uint8_t* block, size_t* offset, const void* data, size_t size) {
    uint16_t prefix = static_cast<uint16_t>(size + 2);
    PutBytes(block, offset, &prefix, 2);
    PutBytes(block, offset, data, size);
}

int32_t TakeLoaderParamInt(const uint8_t* block, size_t* offset) {
    int32_t value;
    // Copied rather than read in place, since an item can start at an unaligned offset. Items
    // carry no type, so they must be taken in the order they were put.
    std::memcpy(&value, block + *offset, 4);
    *offset += 4;
    return value;
}

int64_t TakeLoaderParamInt64(const uint8_t* block, size_t* offset) {
    int64_t value;
    std::memcpy(&value, block + *offset, 8);
    *offset += 8;
    return value;
}

static uint16_t TakePrefix(const uint8_t* block, size_t* offset) {
    uint16_t prefix;
    std::memcpy(&prefix, block + *offset, 2);
    *offset += 2;
    return prefix;
}

const char16_t* TakeLoaderParamText(const uint8_t* block, size_t* offset) {
    uint16_t prefix = TakePrefix(block, offset);
    if (prefix <= 2) return nullptr;
    // The text is not copied; the pointer is good only as long as the parameter block.
    const auto* text = reinterpret_cast<const char16_t*>(block + *offset);
    *offset += prefix - 2u;
    return text;
}

const void* TakeLoaderParamBlock(const uint8_t* block, size_t* offset) {
    uint16_t prefix = TakePrefix(block, offset);
    // An empty block gives the address of whatever follows, not null.
    const uint8_t* data = block + *offset;
    *offset += prefix >= 2 ? prefix - 2u : 0u;
    return data;
}

// The parameter block follows its record, which keeps it 16-byte aligned.
static_assert(sizeof(ASyncLoadRecord) % 16 == 0);

// Stored as the length of null data, so that it differs from an empty item with length 0.
static constexpr int64_t NullBytes = -1;

// Rounds up to a multiple of 16: 20 becomes 32, and 32 stays 32.
static size_t AlignBytesOffset(size_t offset) { return offset > SIZE_MAX - 15 ? SIZE_MAX : (offset + 15) & ~size_t{15}; }

uint8_t* ReserveLoaderParamBytes(uint8_t* block, size_t* offset, size_t size) {
    // From offset 5 the length takes the bytes up to 13, the data start at 16, and 100 bytes of
    // data move the offset to 116.
    PutLoaderParamInt64(block, offset, static_cast<int64_t>(size));
    *offset = AlignBytesOffset(*offset);
    uint8_t* at = block != nullptr && *offset != SIZE_MAX ? block + *offset : nullptr;
    *offset = HeldOffset(*offset, size);
    return at;
}

void PutLoaderParamBytes(uint8_t* block, size_t* offset, const void* data, size_t size) {
    if (data == nullptr) {
        PutLoaderParamInt64(block, offset, NullBytes);
        return;
    }
    uint8_t* at = ReserveLoaderParamBytes(block, offset, size);
    if (at != nullptr && size != 0) std::memcpy(at, data, size);
}

const uint8_t* TakeLoaderParamBytes(const uint8_t* block, size_t* offset, size_t* size) {
    const int64_t length = TakeLoaderParamInt64(block, offset);
    if (size != nullptr) *size = length < 0 ? 0 : static_cast<size_t>(length);
    // Null data has no padding after its length, so this must return before the offset is aligned.
    if (length < 0) return nullptr;
    *offset = AlignBytesOffset(*offset);
    const uint8_t* data = block + *offset;
    *offset += static_cast<size_t>(length);
    return data;
}

}  // namespace VoDov
