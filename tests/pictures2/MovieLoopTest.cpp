// A picture's looping movie as the player hears it: the sound system's mix,
// pulled frame by frame while the game updates and draws the picture, holds
// the movie's track across its loop points, and each loop lasts as long as
// the movie.
#include "PicturesSupport.h"

#include "MovieFixtures.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Time.h"

#include "game/screen/ScreenState.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr size_t kFramePart = kRate / 60;  // what the device takes in a frame
constexpr size_t kWindow = kRate / 100;    // 10 ms

// Moves only when the test says: the movie's clock follows the frames the
// test plays, whatever the sound output's own thread does. Every sleep is
// real. Never destroyed: a library thread may still sleep in it when a test
// ends.
class FrameClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now.load(); }
    void Sleep(Platform::DWORD milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    std::atomic<int64_t> now{int64_t{1} << 36};
};
FrameClock& Clock() {
    static FrameClock* const clock = new FrameClock;
    return *clock;
}

class MovieLoop : public PicturesTest::Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        Platform::SetClockSource(&Clock());
        // The sound system on a device that drains only when pulled, without
        // a feed thread of its own: its sleeps would move the test's clock.
        keptProcessors_ = VoDov::LogicalProcessorCount;
        VoDov::LogicalProcessorCount = 1;
        converters_ = VoDov::InitializeSoundConverters() == 0;
        Platform::SetTestAudioDevice(&device_);
        sound_ = VoDov::StartSoundSystem() == 0;
        tables_ = VoDov::StartBaseImageSystem() == 0;
        movies_ = VoDov::InitializeMovieHandles() == 0;
        UseGraphMoviePictureCalls();
        GameScreenState.bgmMasterVolume = 100;
        picture.number = 1;
    }
    void TearDown() override {
        GamePictures.Clear(true);
        picture = PictureRecord();
        UsePlainPictureMovieCalls();
        if (movies_) VoDov::TerminateMovieHandles();
        if (tables_) VoDov::EndBaseImageSystem();
        if (sound_) VoDov::StopSoundSystem();
        if (converters_) VoDov::TerminateSoundConverters();
        Platform::SetTestAudioDevice(nullptr);
        VoDov::LogicalProcessorCount = keptProcessors_;
        Stage::TearDown();
    }
    // Plays n frames of the game as it runs on one processor: the device
    // takes a sixtieth of a second, the clock moves on as much, the picture
    // is updated and drawn (the draw moves the movie on), and the streams are
    // refilled. The left channel of what the device took.
    std::vector<float> PlayFrames(int n) {
        std::vector<float> heard;
        std::vector<float> chunk(2 * 256);
        for (int frame = 0; frame < n; ++frame) {
            size_t got = 0;
            // The output's own thread mixes into the device as it drains.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got < kFramePart && std::chrono::steady_clock::now() < until) {
                const int pulled = Platform::TestAudioDevicePull(
                    chunk.data(), static_cast<Platform::UINT>(std::min<size_t>(256, kFramePart - got)));
                if (pulled <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                for (int i = 0; i < pulled; ++i) heard.push_back(chunk[2 * static_cast<size_t>(i)]);
                got += static_cast<size_t>(pulled);
            }
            EXPECT_EQ(got, kFramePart) << "the device ran dry in frame " << frame;
            Clock().now += (frame + 1) * int64_t{10000000} / 60 - frame * int64_t{10000000} / 60;
            ProcessPictureQueue(picture);
            ClearScreen();
            DrawPicture(picture, true);
            VoDov::ProcessStreamSounds();
        }
        return heard;
    }

    Platform::TestAudioDeviceConfig device_;
    int32_t keptProcessors_ = 1;
    bool converters_ = false, sound_ = false, tables_ = false, movies_ = false;
    PictureRecord picture;
};

// Eight pictures at 32 a second: a quarter of a second of pictures, whose
// track begins with 40 ms at three times its level. Whatever starts
// the movie (the show, the movie effect playing it again after a pause, the
// state a save or a new device brings back), the track sounds in every
// 10 ms from its first sound on through three loop points, and its loud
// beginnings follow each other at the length of the movie: that of the
// pictures, or of the track where it is longer. A shorter track leaves its
// own shortfall silent and no more.
TEST_F(MovieLoop, ALoopingPictureMovieSoundsOnAcrossItsLoopPoints) {
    enum class Start { Show, PlayedAgain, Restored };
    struct Row {
        const char* what;
        double trackSeconds;
        Start start;
        int periodMs;  // from one beginning of the track to the next
        // How far a beginning may land from its place: a track at least as
        // long as the pictures loops in the sound system, to the sample; a
        // shorter one is started again by the update that sees the pictures
        // wrap, and lands where the device's queued mix (10 ms) ends.
        double landingMs;
        int silenceMs;  // the longest silence within a loop
    } const rows[] = {
        {"a track as long as the pictures", 0.25, Start::Show, 250, 1, 0},
        {"a longer track", 0.375, Start::Show, 375, 1, 0},
        {"a shorter track", 0.15, Start::Show, 250, 10.5, 100},
        {"paused and played again by the movie effect", 0.25, Start::PlayedAgain, 250, 1, 0},
        {"its playing state brought back", 0.25, Start::Restored, 250, 1, 0},
    };
    int made = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MovieFix::MovieRecipe recipe;
        recipe.frames = 8;
        recipe.fpsNumerator = 32;
        recipe.vorbis = true;
        recipe.audioSeconds = r.trackSeconds;
        recipe.audioHeadSeconds = 0.04;
        const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
        const std::string name = "Movie/clip" + std::to_string(++made) + "_loop.ogv";
        MessagesTest::WriteDataFile(name, std::string(bytes.begin(), bytes.end()));
        // What the device held before is played out first.
        std::vector<float> chunk(2 * 256);
        while (Platform::TestAudioDevicePull(chunk.data(), 256) > 0) {
        }
        ShowPicture(picture, 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, kPictureNeutralColour, 0, 0, 0, name);
        ASSERT_EQ(picture.isMovie, 1);
        ASSERT_EQ(picture.movieLoop, 1);
        if (r.start == Start::PlayedAgain) {
            PlayFrames(5);
            StartPictureEffect(picture, 18, 0, 0, 0, 0);
            PlayFrames(3);
            StartPictureEffect(picture, 18, 100, 0, 0, 0);
        } else if (r.start == Start::Restored) {
            StartPictureEffect(picture, 18, 0, 0, 0, 0);
            // What a save section written while it played gives back.
            picture.movieTime = 0;
            picture.moviePlaying = 1;
            picture.movieSpeed = 100;
            picture.movieVolume = 100;
            picture.movieStatePending = 1;
        }
        // Three loop points after the first beginning, which a movie played
        // again after its pause reaches only at its next loop.
        const int periodFrames = r.periodMs * 60 / 1000;
        const std::vector<float> heard =
            PlayFrames((r.start == Start::PlayedAgain ? 4 : 3) * periodFrames + 10);

        const auto loud = [](float v) { return std::fabs(v) > 0.2f; };
        const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.02f; });
        ASSERT_NE(first, heard.end()) << "nothing was heard";
        const size_t start = static_cast<size_t>(first - heard.begin());
        const size_t period = static_cast<size_t>(r.periodMs) * kRate / 1000;
        ASSERT_GE(heard.size(), start + 3 * period + kWindow);
        // The track's beginnings: a loud sample after an eighth of a second
        // without one.
        std::vector<size_t> beginnings;
        size_t lastLoud = 0;
        for (size_t i = start; i < heard.size(); ++i) {
            if (!loud(heard[i])) continue;
            if (beginnings.empty() || i - lastLoud > kRate / 8) beginnings.push_back(i);
            lastLoud = i;
        }
        ASSERT_GE(beginnings.size(), 4u) << "three loop points";
        for (size_t k = 1; k < 4; ++k) {
            const double ms = double(beginnings[k] - beginnings[k - 1]) * 1000 / kRate;
            EXPECT_NEAR(ms, r.periodMs, r.landingMs) << "loop " << k;
        }
        // The longest run of 10-ms windows without the track.
        int silent = 0, longest = 0;
        for (size_t at = start; at + kWindow <= start + 3 * period + kWindow; at += kWindow) {
            float peak = 0;
            for (size_t i = at; i < at + kWindow; ++i) peak = std::max(peak, std::fabs(heard[i]));
            silent = peak > 0.02f ? 0 : silent + 1;
            longest = std::max(longest, silent);
        }
        EXPECT_NEAR(longest * 10, r.silenceMs, r.silenceMs == 0 ? 0 : 20);
        GamePictures.Clear(true);
        picture = PictureRecord();
        picture.number = 1;
    }
}

}  // namespace
