/*
 * Runs movie playback under a clock the test controls. A global environment starts the sound
 * system on a test device and then the movie system, and stops them in reverse order. Each
 * PlaybackFixture installs the shared clock, notes the allocation count, records the movies it
 * opens, and at the end destroys them and checks that handles and allocations are back where they
 * began. FrameStart and PeriodTime give the two times that belong to a frame, which differ by
 * rounding.
 */
#include "PlaybackSupport.h"

#include <chrono>
#include <cmath>
#include <thread>
#include <filesystem>
#include <fstream>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/AudioOut.h"

using namespace VoDov;

namespace MovieTest {

namespace {

// The sound system on a device that drains only when pulled, and the movie
// system, once for the binary.
class PlaybackEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        // No sound thread: its sleeps would move the test's clock.
        LogicalProcessorCount = 1;
        InitPerformanceCounter();
        ASSERT_EQ(InitializeSoundConverters(), 0);
        // Static, so that the address handed over stays valid after SetUp returns, until TearDown
        // clears it.
        static const Platform::TestAudioDeviceConfig device;
        Platform::SetTestAudioDevice(&device);
        ASSERT_EQ(StartSoundSystem(), 0);
        ASSERT_EQ(InitializeMovieHandles(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(TerminateMovieHandles(), 0);
        EXPECT_EQ(StopSoundSystem(), 0);
        EXPECT_EQ(TerminateSoundConverters(), 0);
        Platform::SetTestAudioDevice(nullptr);
    }
};
const auto* const kPlayback = ::testing::AddGlobalTestEnvironment(new PlaybackEnvironment);

// Copies byte by byte, which is a true conversion for ASCII paths only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

namespace {
std::thread::id MainThread;
}

// A sleep of 0 still moves the clock by 1 us, so a loop that polls with zero sleeps reaches its
// deadline.
void ExactClock::Sleep(Platform::DWORD milliseconds) {
    // The test's own waits move time on, so that timed waits end.
    if (sleepsMove && std::this_thread::get_id() == MainThread)
        AdvanceMicroseconds(milliseconds == 0 ? 1 : int64_t{milliseconds} * 1000);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The first caller becomes the thread whose sleeps may move time, so the first call has to come
// from the test's thread; the fixture's clock_ member makes it there.
ExactClock& TestClock() {
    static ExactClock* const clock = [] {
        MainThread = std::this_thread::get_id();
        return new ExactClock;
    }();
    return *clock;
}

// Rounds up, so that the result is the first whole microsecond at or after the frame's start. At
// 30 fps q is 1966080 and frame 1 falls at 33333.33, giving 33334. The 128-bit product keeps large
// frame numbers from overflowing.
int64_t FrameStart(int frame, double fps) {
    const int64_t q = static_cast<int64_t>(fps * 65536.0);
    const __int128 scaled = static_cast<__int128>(frame) * 65536000000;
    return static_cast<int64_t>((scaled + q - 1) / q);
}

// Rounds down, so it can lie 1 us before FrameStart: frame 5 at 30 fps gives 166666 here and
// 166667 there.
int64_t PeriodTime(int frame, double fps) { return static_cast<int64_t>(frame * (1000000.0 / fps)); }

void PlaybackFixture::SetUp() {
    Platform::SetClockSource(&clock_);
    baseline_ = Allocations();
}

// The movies must go before the counts are compared, as their handles, sounds and memory are what
// is counted.
void PlaybackFixture::TearDown() {
    for (const int movie : opened_) DestroyHandle(movie);
    opened_.clear();
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0) << "the movies' sounds went with them";
    EXPECT_EQ(Allocations(), baseline_) << "tracked blocks left behind";
    Platform::SetClockSource(nullptr);
}

int PlaybackFixture::Open(const std::vector<uint8_t>& bytes, bool byPath) {
    int movie = -1;
    if (byPath) {
        const std::string path = std::string(VODOV_TEST_BINARY_DIR) + "/movie_fixtures/playback_" +
                                 std::to_string(++fileCounter_) + ".ogv";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // OpenPath reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        movie = OpenPath(path);
    } else {
        movie = OpenMovieHandle(-1, nullptr, nullptr, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                0, 0, 0);
    }
    EXPECT_GE(movie, 0);
    if (movie >= 0) opened_.push_back(movie);
    return movie;
}

int PlaybackFixture::OpenPath(const std::string& path) {
    const std::u16string wide = Widen(path);
    MovieOpenParams params;
    InitMovieOpenParams(&params);
    return OpenMovieHandle(-1, &params, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
}

void PlaybackFixture::Close(int movie) {
    EXPECT_EQ(DestroyHandle(movie), 0);
    // Forgotten here so that TearDown does not destroy the handle a second time.
    std::erase(opened_, movie);
}

int PlaybackFixture::Current(int movie) {
    MovieHandleData* m = GetMovieHandleRecord(movie);
    return m != nullptr ? GetTheoraCurrentFrame(m->decoder) : -1;
}

// Converts the current frame first, then rebuilds just enough of a recipe from the movie's own
// data for ReadIndex. An invalid handle gives -2, distinct from the -1 of an unreadable block.
int PlaybackFixture::ShownPicture(int movie) {
    MovieHandleData* m = GetMovieHandleRecord(movie);
    if (m == nullptr) return -2;
    DecodeTheoraFrameImage(m->decoder, 1, 0, 0, 0);
    MovieFix::MovieRecipe recipe;
    recipe.frames = m->totalFrames;
    recipe.pictureWidth = m->width;
    return ReadIndex(*GetTheoraFrameImage(m->decoder), recipe);
}

int32_t PlaybackFixture::Allocations() { return GetAllocationCount(); }

}  // namespace MovieTest
