/*
 * Builds a back end whose replaced callbacks append to a shared list, and wraps the graphics
 * layer's start and end around each test. SetUp winds the clock, the list and the library's
 * globals back; a test then calls Start, and UseRecordingDevice if it wants calls to reach the
 * recording side. From there library calls land in Calls, each with the draw state of that moment,
 * and CountCalls counts them by name. TearDown withdraws the pretended device, ends the layer and
 * lets go of the side before the fixture that owns it goes away.
 */
#include "GraphicsTestSupport.h"

#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Window.h"

#include <fstream>
#include <sstream>

namespace GraphicsTest {

using namespace VoDov;

std::vector<Call> Calls;

namespace {

// The draw state is copied at the moment of the call, so a test can see settings the library
// changes only for one draw and then puts back.
void Record(const char* name, std::vector<double> args) {
    const DrawState& s = GraphicsDrawState;
    Calls.push_back(Call{name, std::move(args), s.blendMode, s.blendParam, s.drawBright});
}

// Reads the whole file in binary, so that string sizes equal byte offsets for LogMark. The path is
// relative to the current directory, and a file that cannot be opened gives an empty string.
std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int CountCalls(const std::string& name) {
    int count = 0;
    for (const Call& call : Calls) count += call.name == name ? 1 : 0;
    return count;
}

GraphicsBackEndSide MakeRecordingSide() {
    // Callbacks not replaced below keep their do-nothing version and leave no entry in Calls.
    GraphicsBackEndSide side = MakeDoNothingBackEndSide();
    side.DrawFillBoxOnBackEnd = [](int l, int t, int r, int b, uint32_t colour) {
        Record("DrawFillBox", {double(l), double(t), double(r), double(b), double(colour)});
        return 0;
    };
    side.DrawGraphRotatedOnBackEnd = [](int x, int y, float fx, float fy, double scale, double angle,
                                        GraphHandleData*, GraphHandleData*, int transparent, int turnX, int turnY,
                                        int flag) {
        Record("DrawGraphRotated", {double(x), double(y), fx, fy, scale, angle, double(transparent), double(turnX),
                                    double(turnY), double(flag)});
        return 0;
    };
    side.FillGraphOnBackEnd = [](GraphHandleData*, int r, int g, int b, int a, void*) {
        Record("FillGraph", {double(r), double(g), double(b), double(a)});
        // Differs from the 0 of the other callbacks, so a result passed up from here can be
        // recognised.
        return 2;
    };
    side.CreateImageTextureOnBackEnd = [](GraphImageData*, void*) {
        Record("CreateImageTexture", {});
        return 0;
    };
    side.ReleaseImageTextureOnBackEnd = [](GraphImageData*) {
        Record("ReleaseImageTexture", {});
        return 0;
    };
    side.UpdateBlendStateOnBackEnd = [] {
        Record("UpdateBlendState", {});
        return 0;
    };
    side.FlushPendingVertices = [](int) {
        Record("FlushPendingVertices", {});
        return 0;
    };
    side.SetSamplingModeOnBackEnd = [](int mode) {
        Record("SetSamplingMode", {double(mode)});
        return 0;
    };
    side.SetAddedDrawColorOnBackEnd = [](int r, int g, int b) {
        Record("SetAddedDrawColor", {double(r), double(g), double(b)});
        return 0;
    };
    side.SetViewportOnBackEnd = [](int l, int t, int r, int b) {
        Record("SetViewport", {double(l), double(t), double(r), double(b)});
        return 0;
    };
    return side;
}

LogMark::LogMark() { start_ = ReadLog().size(); }

std::string LogMark::Since() const {
    const std::string all = ReadLog();
    // A log shorter than the mark was begun anew, so all of it is returned; substr with a start
    // past the end would throw.
    return all.size() >= start_ ? all.substr(start_) : all;
}

FakeClock& FixtureClock() {
    static FakeClock* const clock = new FakeClock;
    return *clock;
}

void GraphicsFixture::SetUp() {
    clock_.Reset();
    Platform::SetClockSource(&clock_);
    Calls.clear();
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    D3D9.NoEx = 0;
    // A window-mode start: no display mode is changed.
    StoreWindowModeFlag(1);
    side_ = MakeRecordingSide();
}

void GraphicsFixture::TearDown() {
    // The pretended device goes first, so the end runs with the values a software start leaves.
    GraphicsSystem.hardwareActive = 0;
    GraphicsApiType = 0;
    EndGraphicsSystem();
    // The library was given a pointer to side_, a member of this fixture, so it must drop it
    // before the fixture is destroyed. A test that uses a type other than 1 or 2 needs its own
    // line here.
    SetGraphicsBackEndSide(1, nullptr);
    SetGraphicsBackEndSide(2, nullptr);
    Platform::KillTimer(nullptr, 32767);
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    Platform::SetClockSource(nullptr);
}

void GraphicsFixture::Start() { ASSERT_EQ(StartGraphicsSystem(), 0); }

// Call it after Start: it overwrites what the start found out about the device. The entry for
// `type` and GraphicsApiType must name the same back end.
void GraphicsFixture::UseRecordingDevice(int type, int maxTextureSize, int pow2Required) {
    SetGraphicsBackEndSide(type, &side_);
    GraphicsApiType = type;
    GraphicsSystem.hardwareActive = 1;
    GraphicsSystem.renderTargetCount = 4;
    GraphicsSystem.maxTextureWidth = GraphicsSystem.maxTextureHeight = maxTextureSize;
    GraphicsSystem.maxTextureSize = maxTextureSize;
    GraphicsSystem.pow2TexturesRequired = pow2Required;
    GraphicsSystem.nonPow2Conditional = 0;
    // Drops anything recorded during the setup, so a test counts from zero.
    Calls.clear();
}

}  // namespace GraphicsTest
