// The device rebuild handed to a hardware back end: queued loads first,
// the arguments unchanged, the restore routine once per rebuild.
#include "../graphics/GraphicsTestSupport.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace VoDov;
using namespace GraphicsTest;

namespace {

// Raised by queued jobs that may run on two loader threads at once, hence atomic.
std::atomic<int> jobsDone{0};
// Starts at -1, so a hook that was not called differs from one that saw 0 finished jobs.
int jobsDoneAtRebuild = -1;
int restoreRuns = 0;
int asyncDuringRestore = -1;

void SlowJob(ASyncLoadRecord*) {
    // Keeps jobs unfinished when the reset is asked for: three jobs of 30 ms on two threads take
    // about 60 ms, so a rebuild that did not wait would record fewer than 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ++jobsDone;
}

void CountingRestore() {
    ++restoreRuns;
    asyncDuringRestore = IsAsyncLoadEnabled();
}

class Rebuild : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        // Stands in for the back end: it logs the five arguments as doubles, which the tests
        // compare as they arrived.
        side_.RebuildDeviceOnBackEnd = [](int newMode, int width, int height, int depth, int rate) {
            Calls.push_back(Call{"RebuildDevice",
                                 {double(newMode), double(width), double(height), double(depth), double(rate)}, 0, 0, 0});
            // Taken before the restore, so it tells how many loads were over when the back end got
            // control.
            jobsDoneAtRebuild = jobsDone;
            // The back end's own order: marked graphs go, then the restore.
            DeleteDeviceLostGraphs();
            // The hook runs the restore itself, so a second run by the caller would make
            // restoreRuns 2.
            RunGraphicsRestore();
            return 0;
        };
        UseRecordingDevice(1, 4096, 0);
    }
};

TEST_F(Rebuild, QueuedLoadsFinishBeforeTheBackEndRebuilds) {
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    jobsDone = 0;
    for (int i = 0; i < 3; ++i) {
        ASyncLoadRecord* record = AllocASyncLoadData(0);
        ASSERT_NE(record, nullptr);
        record->Routine = &SlowJob;
        ASSERT_EQ(QueueASyncLoadJob(record), 0);
    }
    SetGraphicsRestoreCallback(&CountingRestore);
    // On beforehand, so that the 0 seen inside the restore and the 1 afterwards show a switch-off
    // that is undone.
    SetAsyncLoadEnabled(1);
    restoreRuns = 0;
    ASSERT_EQ(ResetGraphicsDevice(), 0);
    EXPECT_EQ(jobsDoneAtRebuild, 3);
    ASSERT_EQ(CountCalls("RebuildDevice"), 1);
    for (const Call& c : Calls) {
        if (c.name == "RebuildDevice") {
            // A reset takes no arguments and reaches the back end as mode 0 with -1 for the other
            // four.
            EXPECT_EQ(c.args, (std::vector<double>{0, -1, -1, -1, -1}));
        }
    }
    EXPECT_EQ(restoreRuns, 1);
    EXPECT_EQ(asyncDuringRestore, 0);
    EXPECT_EQ(IsAsyncLoadEnabled(), 1);
    SetAsyncLoadEnabled(0);
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
}

TEST_F(Rebuild, NewModeArgumentsReachTheBackEnd) {
    ASSERT_EQ(RebuildGraphicsDevice(1, 800, 600, 32, 60), 0);
    ASSERT_EQ(CountCalls("RebuildDevice"), 1);
    for (const Call& c : Calls) {
        if (c.name == "RebuildDevice") {
            EXPECT_EQ(c.args, (std::vector<double>{1, 800, 600, 32, 60}));
        }
    }
}

}  // namespace
