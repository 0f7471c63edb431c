// Window timers run from the message queue on the clock seam, and the
// front-screen refresh timer lives exactly while the front screen is the target.
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Platform/Window.h"

namespace GraphicsTest {
namespace {

using namespace VoDov;

int fired = 0;
uintptr_t firedId = 0;
void CountTimer(Platform::HWND, Platform::UINT message, uintptr_t id, Platform::DWORD) {
    if (message == Platform::WM_TIMER) ++fired;
    firedId = id;
}

// Dispatches every waiting message; returns how many were timers.
int Pump() {
    int timers = 0;
    Platform::MSG message;
    while (Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_REMOVE)) {
        if (message.message == Platform::WM_TIMER) ++timers;
        Platform::DispatchMessageW(&message);
    }
    return timers;
}

class Timers : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        fired = 0;
        firedId = 0;
        Pump();
    }
};

TEST_F(Timers, FireWhenDueOncePerPeriod) {
    ASSERT_NE(Platform::SetTimer(nullptr, 7, 50, &CountTimer), 0u);
    clock_.AdvanceMilliseconds(49);
    EXPECT_EQ(Pump(), 0);
    clock_.AdvanceMilliseconds(1);
    EXPECT_EQ(Pump(), 1);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(firedId, 7u);
    // A long delay gives one message, not one per missed period.
    clock_.AdvanceMilliseconds(400);
    EXPECT_EQ(Pump(), 1);
    clock_.AdvanceMilliseconds(30);
    EXPECT_EQ(Pump(), 0);
    // Setting it again restarts it with the new period.
    Platform::SetTimer(nullptr, 7, 100, &CountTimer);
    clock_.AdvanceMilliseconds(60);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(Platform::KillTimer(nullptr, 7), Platform::TRUE);
    EXPECT_EQ(Platform::KillTimer(nullptr, 7), Platform::FALSE);
    clock_.AdvanceMilliseconds(200);
    EXPECT_EQ(Pump(), 0);
    EXPECT_EQ(fired, 2);
}

TEST_F(Timers, FrontScreenRefreshStopsOnceTheTargetLeavesTheFrontScreen) {
    Start();
    ASSERT_EQ(GetDrawTargetScreen(), -4);
    clock_.AdvanceMilliseconds(32);
    EXPECT_EQ(Pump(), 1);
    clock_.AdvanceMilliseconds(32);
    EXPECT_EQ(Pump(), 1);
    ASSERT_EQ(SetDrawTargetScreen(-2), 0);
    clock_.AdvanceMilliseconds(32);
    EXPECT_EQ(Pump(), 1);  // the routine sees the new target and stops
    clock_.AdvanceMilliseconds(100);
    EXPECT_EQ(Pump(), 0);
}

}  // namespace
}  // namespace GraphicsTest
