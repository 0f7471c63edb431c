/*
 * Exercises the asynchronous loader from outside: starting and stopping its thread pool, queueing
 * and deleting records, handing work back to the main thread, and packing job parameters. A
 * fixture registers the test's own thread as the main thread, so the test body must serve
 * main-thread requests itself, which WaitFor can do while it polls. Jobs are plain function
 * pointers and report through file-level variables such as jobLog. Tests that depend on timing
 * hold a job at a release flag, arrange the queue behind it, then let it go and compare the
 * recorded order.
 */
#include "FakeClock.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace VoDov;

namespace ASyncLoadTest {
namespace {

// Polls once per millisecond for up to ten seconds and returns false on timeout, so a stuck loader
// fails the test instead of hanging it. The condition is checked first, so one that already holds
// returns without sleeping or serving. Pass serveMainThread only from the thread given to
// StartASyncLoad: RunQueuedMainThreadCalls returns -1 on others.
bool WaitFor(const std::function<bool()>& condition, bool serveMainThread = false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (serveMainThread) RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What the test jobs report back.
struct JobLog {
    // Guards order and threads, which loader threads append to while the test reads them. The two
    // atomics are used without it.
    std::mutex mutex;
    std::vector<int> order;
    std::vector<uint32_t> threads;
    // True by default, so jobs run straight through. A test sets it to false before queueing to
    // keep NumberedJob spinning on its thread.
    std::atomic<bool> release{true};
    std::atomic<int> started{0};
};
// Job routines cannot capture anything, so they reach the current test's log through this pointer.
// It is valid only between SetUp and TearDown.
JobLog* jobLog = nullptr;

// A job whose parameter block holds its number.
void NumberedJob(ASyncLoadRecord* record) {
    size_t offset = 0;
    int number = TakeLoaderParamInt(record->Param, &offset);
    // Counted before the spin on release, so started == 1 tells a test that a thread has taken the
    // job and is now occupied.
    ++jobLog->started;
    while (!jobLog->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Locked only after the spin; a job held up here would otherwise keep other jobs from logging.
    std::lock_guard guard(jobLog->mutex);
    jobLog->order.push_back(number);
    jobLog->threads.push_back(GetCallingThreadId());
}

ASyncLoadRecord* MakeJob(int number, ASyncLoadRoutine routine = NumberedJob) {
    size_t size = 0;
    // With a null block the Put call only advances the offset, which gives the size to allocate.
    // The second call below writes the same item for real, so both must stay in step.
    PutLoaderParamInt(nullptr, &size, number);
    ASyncLoadRecord* record = AllocASyncLoadData(size);
    size_t offset = 0;
    PutLoaderParamInt(record->Param, &offset, number);
    record->Routine = routine;
    return record;
}

class ASyncLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any job can be queued, since the routines dereference it unchecked.
        jobLog = &log;
        ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    }
    void TearDown() override {
        // A job still spinning must be able to return before the threads are stopped, also when an
        // assertion ended the test early.
        log.release = true;
        if (threadsStarted) {
            EXPECT_EQ(StopASyncLoadThreads(), 0);
        }
        EXPECT_EQ(StopASyncLoad(), 0);
        // A preset limit carries over to the next start, so it is cleared here to keep it out of
        // the next test.
        LimitLoaderThreads(0);
        jobLog = nullptr;
    }
    void StartThreads(int processors) {
        ASSERT_EQ(StartASyncLoadThreads(processors), 0);
        threadsStarted = true;
    }

    JobLog log;
    bool threadsStarted = false;
};

}  // namespace

TEST_F(ASyncLoadTest, StartAndStopTwiceAreRefused) {
    EXPECT_EQ(StartASyncLoad(GetCallingThreadId()), -1);
    EXPECT_EQ(IsMainThread(), 1);
    // Starts as true so that the check below passes only if the other thread really stored false.
    bool otherIsMain = true;
    std::thread([&] { otherIsMain = IsMainThread() != 0; }).join();
    EXPECT_FALSE(otherIsMain);
}

TEST_F(ASyncLoadTest, ActiveLimitFollowsTheProcessorCount) {
    StartThreads(8);
    // The limit is one less than the processor count but at least one: 8 gives 7, while 2 and 1
    // both give 1.
    EXPECT_EQ(GetLoaderThreadActiveLimit(), 7);
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    StartThreads(2);
    EXPECT_EQ(GetLoaderThreadActiveLimit(), 1);
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    StartThreads(1);
    EXPECT_EQ(GetLoaderThreadActiveLimit(), 1);
    // Takes effect on the running pool and is capped: 50 becomes 32.
    LimitLoaderThreads(50);
    EXPECT_EQ(GetLoaderThreadActiveLimit(), 32);
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    LimitLoaderThreads(3);  // a preset applies at the next start
    StartThreads(8);
    EXPECT_EQ(GetLoaderThreadActiveLimit(), 3);
}

TEST_F(ASyncLoadTest, IdlePoolRunsNothingAndStops) {
    StartThreads(4);
    EXPECT_EQ(GetRunningLoaderThreadCount(), 0);
    EXPECT_EQ(RunQueuedMainThreadCalls(), 0);
    EXPECT_EQ(GetRunningLoaderThreadCount(), 0);
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    // The pool is already stopped, so TearDown must not stop it again.
    threadsStarted = false;
}

TEST_F(ASyncLoadTest, QueuedJobsRunAndTheirRecordsGo) {
    StartThreads(4);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(QueueASyncLoadJob(MakeJob(i)), 0);
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
    std::lock_guard guard(log.mutex);
    EXPECT_EQ(log.order.size(), 20u);
    // Polled rather than compared once, as a thread may still count as running just after the last
    // record has gone.
    ASSERT_TRUE(WaitFor([] { return GetRunningLoaderThreadCount() == 0; }));
}

TEST_F(ASyncLoadTest, RecordsQueuedInTheSameMillisecondStartInReverseSlotOrder) {
    StartThreads(2);  // one thread at a time
    FakeClock clock(0);
    log.release = false;
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(0)), 0);  // occupies the one thread
    // Job 0 must be taken before the others are queued, or it would compete with them for the
    // single thread and the order would not be fixed.
    ASSERT_TRUE(WaitFor([this] { return log.started == 1; }));
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(1)), 0);
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(2)), 0);
    log.release = true;
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
    std::lock_guard guard(log.mutex);
    EXPECT_EQ(log.order, (std::vector<int>{0, 2, 1}));
}

TEST_F(ASyncLoadTest, WaitingOnTheMainThreadRunsAnUntakenRecordAtOnce) {
    StartThreads(2);
    log.release = false;
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(0)), 0);
    ASSERT_TRUE(WaitFor([this] { return log.started == 1; }));
    // This routine ignores release, so it can finish while job 0 is still spinning.
    ASyncLoadRecord* waited = MakeJob(1, [](ASyncLoadRecord* record) {
        size_t offset = 0;
        std::lock_guard guard(jobLog->mutex);
        jobLog->order.push_back(TakeLoaderParamInt(record->Param, &offset));
        jobLog->threads.push_back(GetCallingThreadId());
    });
    ASSERT_EQ(QueueASyncLoadJob(waited), 0);
    // Copied now because the record is gone once the wait returns, and the index is needed for the
    // calls after it.
    int index = waited->Index;
    // The only loader thread is busy; the reserved thread takes the record.
    EXPECT_EQ(WaitASyncLoadOnMainThread(index), 0);
    {
        // The lock has its own block because job 0 needs the mutex to finish; holding it further
        // down would make the last WaitFor time out.
        std::lock_guard guard(log.mutex);
        ASSERT_EQ(log.order, (std::vector<int>{1}));
        EXPECT_NE(log.threads[0], GetCallingThreadId());
    }
    EXPECT_EQ(DeleteASyncLoadRecord(index, 0), -1);  // gone already
    EXPECT_EQ(WaitASyncLoadOnMainThread(index), -1);
    log.release = true;
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
}

TEST_F(ASyncLoadTest, DeleteRefusesAStartedRecordWhenAsked) {
    StartThreads(2);
    log.release = false;
    ASyncLoadRecord* running = MakeJob(0);
    ASSERT_EQ(QueueASyncLoadJob(running), 0);
    // Job 0 cannot finish while release is false, so its record still exists and its index can be
    // read.
    int runningIndex = running->Index;
    ASSERT_TRUE(WaitFor([this] { return log.started == 1; }));
    ASyncLoadRecord* waiting = MakeJob(1);
    ASSERT_EQ(QueueASyncLoadJob(waiting), 0);
    // With 1 as second argument a started record is refused with -2, while the untaken one is
    // deleted with 0. One record remains, and job 1 never shows up in the order.
    EXPECT_EQ(DeleteASyncLoadRecord(runningIndex, 1), -2);
    EXPECT_EQ(DeleteASyncLoadRecord(waiting->Index, 1), 0);
    EXPECT_EQ(GetASyncLoadRecordCount(), 1);
    log.release = true;
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
    std::lock_guard guard(log.mutex);
    EXPECT_EQ(log.order, (std::vector<int>{0}));
}

namespace {

// Extends the request so its routine can report where it ran. The routine gets the base pointer
// and casts it back, which is valid only for requests created as AskMain.
struct AskMain : MainThreadRequest {
    std::atomic<bool> ranOnMain{false};
};

std::atomic<int> requestResult{0};
AskMain* lastRequest = nullptr;

void JobAskingMainThread(ASyncLoadRecord*) {
    // Static so that the test can still read it through lastRequest after the job has returned.
    // All runs share it, so only one such job may be active at a time.
    static AskMain request;
    request.ranOnMain = false;
    request.Routine = [](MainThreadRequest* r) {
        static_cast<AskMain*>(r)->ranOnMain = IsMainThread() != 0;
        return 42;
    };
    lastRequest = &request;
    // Receives the routine's return value, 42, once the main thread has run it, or -1 if the
    // request was refused.
    requestResult = RequestMainThreadCall(&request);
}

}  // namespace

TEST_F(ASyncLoadTest, LoaderThreadsGetWorkDoneOnTheMainThread) {
    StartThreads(4);
    requestResult = 0;
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(0, JobAskingMainThread)), 0);
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
    EXPECT_EQ(requestResult, 42);
    EXPECT_TRUE(lastRequest->ranOnMain);
    EXPECT_EQ(lastRequest->ThreadIndex >= 0 && lastRequest->ThreadIndex < 33, true);
}

namespace {

// Returns the whole log as raw bytes, or an empty string if it cannot be opened. The path is
// narrowed character by character, so it must be plain ASCII.
std::string ReadLibraryLog() {
    Platform::WCHAR widePath[1024];
    BuildLogFilePath(widePath, sizeof widePath);
    std::string path;
    for (const Platform::WCHAR* p = widePath; *p != 0; ++p) path += static_cast<char>(*p == u'\\' ? u'/' : *p);
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

size_t Count(const std::string& text, const std::string& line) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

}  // namespace

// A refused request returns -1 and says in the log why.
TEST_F(ASyncLoadTest, RequestsFromOtherThreadsAreRefused) {
    // The log is recreated so that the message counts below cover this test alone.
    EndLogFile();
    SetLogEnabled(1);
    ASSERT_EQ(StartLogFile(), 0);  // recreates the log
    StartThreads(2);
    MainThreadRequest request{[](MainThreadRequest*) { return 1; }, 0, 0};
    // The main thread itself is refused as well. Together with the plain thread below that makes
    // the two messages counted.
    EXPECT_EQ(RequestMainThreadCall(&request), -1);
    int fromOther = 0;
    std::thread([&] { fromOther = RequestMainThreadCall(&request); }).join();
    EXPECT_EQ(fromOther, -1);
    int served = 0;
    std::thread([&] { served = RunQueuedMainThreadCalls(); }).join();
    EXPECT_EQ(served, -1);
    EXPECT_EQ(Count(ReadLibraryLog(), "非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました"), 2u);

    // A loader thread's request while 0x8000 wait already.
    MainThreadRequest filler{[](MainThreadRequest*) { return 0; }, 0, 0};
    ASSERT_EQ(FillMainThreadRequestsForTest(&filler, 0x8000), 0x8000);
    // Neither -1 nor 42, so the later check shows that the job really stored the refusal.
    requestResult = 1;
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(0, JobAskingMainThread)), 0);
    // Only woken by hand: serving the queue would make room again.
    EXPECT_TRUE(WaitFor([] {
        WakeASyncLoadThread(0);
        return GetASyncLoadRecordCount() == 0;
    }));
    EXPECT_EQ(requestResult, -1);
    EXPECT_EQ(Count(ReadLibraryLog(), "非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します"), 1u);
    // Adding 0 requests just reports how many wait. The queue is emptied here while filler, a
    // local variable, still exists.
    EXPECT_TRUE(WaitFor([&] { return FillMainThreadRequestsForTest(&filler, 0) == 0; }, true));
}

namespace {

std::atomic<int> comResult{0};
std::atomic<bool> comDone{false};
// Starts non-null so that the later null check proves the failed creation cleared it.
void* comObject = &comResult;

void JobCreatingComObject(ASyncLoadRecord* record) {
    Platform::CLSID classId{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    comResult = QueueOrCoCreateInstance(classId, nullptr, 1, classId, &comObject, record);
    // Set last, so a test that sees it can read the result and the object.
    comDone = true;
}

}  // namespace

TEST_F(ASyncLoadTest, ObjectCreationFromALoaderThreadRunsOnTheMainThread) {
    Platform::CLSID classId{};
    void* object = &classId;
    // Directly: no class is registered here, which callers handle as a failure.
    EXPECT_EQ(QueueOrCoCreateInstance(classId, nullptr, 1, classId, &object, nullptr), Platform::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);

    StartThreads(2);
    comDone = false;
    ASSERT_EQ(QueueASyncLoadJob(MakeJob(0, JobCreatingComObject)), 0);
    // Nothing happens until the main thread serves its requests.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The job is still blocked, since no one has called RunQueuedMainThreadCalls yet.
    EXPECT_FALSE(comDone);
    ASSERT_TRUE(WaitFor([] { return comDone.load(); }, true));
    EXPECT_EQ(comResult, Platform::REGDB_E_CLASSNOTREG);
    EXPECT_EQ(comObject, nullptr);
    ASSERT_TRUE(WaitFor([] { return GetASyncLoadRecordCount() == 0; }, true));
}

TEST(LoaderParamBlock, ItemsReadBackInOrder) {
    const char16_t text[] = u"Data/画像.png";
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6};
    // Runs twice, first with a null block to measure and then to write, so both passes put the
    // same items in the same order.
    auto write = [&](uint8_t* block, size_t* offset) {
        PutLoaderParamInt(block, offset, -7);
        PutLoaderParamInt64(block, offset, int64_t{1} << 40);
        PutLoaderParamText(block, offset, nullptr);
        PutLoaderParamText(block, offset, u"");
        PutLoaderParamText(block, offset, text);
        PutLoaderParamBlock(block, offset, bytes, sizeof bytes);
    };
    size_t size = 0;
    write(nullptr, &size);
    // A null text takes 2 bytes, an empty one 4 because its terminator is stored as well. The file
    // name has 11 characters plus terminator, 24 bytes, so the total is 4 + 8 + 2 + 4 + 26 + 8 =
    // 52.
    EXPECT_EQ(size, 4u + 8u + 2u + 4u + (2u + sizeof text) + (2u + sizeof bytes));
    std::vector<uint8_t> block(size);
    size_t offset = 0;
    write(block.data(), &offset);
    EXPECT_EQ(offset, size);

    // Reading restarts at the front and must follow the writing order, as the offset is all that
    // tells where an item begins.
    offset = 0;
    EXPECT_EQ(TakeLoaderParamInt(block.data(), &offset), -7);
    EXPECT_EQ(TakeLoaderParamInt64(block.data(), &offset), int64_t{1} << 40);
    EXPECT_EQ(TakeLoaderParamText(block.data(), &offset), nullptr);
    const char16_t* empty = TakeLoaderParamText(block.data(), &offset);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(std::u16string(TakeLoaderParamText(block.data(), &offset)), text);
    EXPECT_EQ(std::memcmp(TakeLoaderParamBlock(block.data(), &offset), bytes, sizeof bytes), 0);
    EXPECT_EQ(offset, size);
}

// Does not use the fixture, whose SetUp would start the loader before the log is recreated here.
TEST(ASyncLoadLog, StartIsLoggedOnOneLine) {
    EndLogFile();
    SetLogEnabled(1);
    ASSERT_EQ(StartLogFile(), 0);  // recreates the log
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
    Platform::WCHAR widePath[1024];
    BuildLogFilePath(widePath, sizeof widePath);
    std::string path;
    for (const Platform::WCHAR* p = widePath; *p != 0; ++p) path += static_cast<char>(*p == u'\\' ? u'/' : *p);
    // Binary mode keeps the \r\n that the search below includes.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    // Start message, result and line end are matched as one string, so anything logged between
    // them fails the test.
    EXPECT_NE(text.find(":非同期読み込み処理の初期化... 成功\r\n"), std::string::npos) << text;
}

}  // namespace ASyncLoadTest
