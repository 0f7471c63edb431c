// The dispatchers: nothing with the software renderer except the front-screen
// timer, the chosen side's result and arguments unchanged otherwise.
#include "GraphicsTestSupport.h"

#include "Source/Platform/Window.h"

namespace GraphicsTest {
namespace {

using namespace VoDov;

class BackEnd : public GraphicsFixture {};

bool TimerDueWithin(FakeClock& clock, int milliseconds, uintptr_t id) {
    clock.AdvanceMilliseconds(milliseconds);
    Platform::MSG message;
    return Platform::PeekMessageW(&message, nullptr, 0, 0, Platform::PM_NOREMOVE) &&
           message.message == Platform::WM_TIMER && message.wParam == id;
}

TEST_F(BackEnd, SoftwareTypeDoesNothingButStartTheFrontScreenTimer) {
    GraphicsApiType = 0;
    EXPECT_EQ(DrawFillBoxOnBackEnd(1, 2, 3, 4, 5), 0);
    EXPECT_EQ(FillGraphOnBackEnd(nullptr, 1, 2, 3, 4, nullptr), 0);
    EXPECT_EQ(ReleaseConstantBufferOnBackEnd(nullptr), 0);
    EXPECT_EQ(GetPixelOnBackEnd(3, 4), 0u);
    EXPECT_EQ(HasGraphicsDeviceOnBackEnd(), 0);
    CheckDeviceLostOnBackEnd();

    EXPECT_EQ(SetFrontScreenPresentOnBackEnd(-2), 0);
    EXPECT_FALSE(TimerDueWithin(clock_, 40, 32767));
    EXPECT_EQ(SetFrontScreenPresentOnBackEnd(-4), 0);
    EXPECT_FALSE(TimerDueWithin(clock_, 20, 32767));
    EXPECT_TRUE(TimerDueWithin(clock_, 12, 32767));
}

TEST_F(BackEnd, ChosenSideGetsTheArgumentsUnchanged) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        UseRecordingDevice(type, 4096, 0);
        EXPECT_EQ(DrawFillBoxOnBackEnd(-7, 20, 300, 4000, 0xFFABCDEFu), 0);
        EXPECT_EQ(DrawGraphRotatedOnBackEnd(11, -12, 1.25f, -2.5f, 1.5, 0.25, nullptr, nullptr, 1, 0, 1, 0), 0);
        EXPECT_EQ(FillGraphOnBackEnd(nullptr, 10, 20, 30, 40, nullptr), 2);
        ASSERT_EQ(Calls.size(), 3u);
        EXPECT_EQ(Calls[0].args, (std::vector<double>{-7, 20, 300, 4000, double(0xFFABCDEFu)}));
        EXPECT_EQ(Calls[1].args, (std::vector<double>{11, -12, 1.25, -2.5, 1.5, 0.25, 1, 0, 1, 0}));
        EXPECT_EQ(Calls[2].args, (std::vector<double>{10, 20, 30, 40}));
        // Operations the side leaves alone come back as 0.
        EXPECT_EQ(DrawLineOnBackEnd(0, 0, 1, 1, 0), 0);
        SetGraphicsBackEndSide(type, nullptr);
    }
}

TEST_F(BackEnd, OwnSidesOfTheTwoDeviceTypes) {
    GraphicsApiType = 1;
    EXPECT_EQ(ReleaseConstantBufferOnBackEnd(nullptr), -1);
    // The Direct3D 9 fill needs its device.
    EXPECT_EQ(FillGraphOnBackEnd(nullptr, 1, 2, 3, 4, nullptr), -1);
    GraphicsApiType = 2;
    // Both sides refuse to release a buffer that is not there.
    EXPECT_EQ(ReleaseConstantBufferOnBackEnd(nullptr), -1);
    // Direct3D 11 shares the front-screen timer with the software renderer.
    EXPECT_EQ(SetFrontScreenPresentOnBackEnd(-4), 0);
    EXPECT_TRUE(TimerDueWithin(clock_, 32, 32767));
    GraphicsApiType = 0;
}

}  // namespace
}  // namespace GraphicsTest
