// Movie handles on a clock the test turns by hand: the open, the play clock
// with its speed, end and loop rules, pause and resume, seek, the audio track
// on the sound system's test device, and the window's pause of all movies.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MovieSupport.h"
#include "PlaybackSupport.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundSoft.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/AudioOut.h"

using namespace VoDov;
using namespace MovieTest;

namespace {

class Playback : public PlaybackFixture {};

TEST_F(Playback, ANewMovieIsIdleOnItsFirstFrame) {
    const int movie = Open(Fixture("rate30_key1").bytes, false);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->theora, 1);
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(m->stopped, 1);
    EXPECT_EQ(m->playType, 1);
    EXPECT_EQ(m->audio, -1) << "the fixture has no sound track";
    EXPECT_EQ(m->yPlaneGraph, -1);
    EXPECT_EQ(m->uvPlaneGraph, -1);
    EXPECT_EQ(m->width, 64);
    EXPECT_EQ(m->height, 64);
    EXPECT_EQ(GetMovieState(movie), 0);
    // Two seconds is twice the fixture's length, so a clock that ran while the movie was idle
    // would show in the frame.
    Advance(2000000);
    EXPECT_EQ(UpdateMovie(movie, 0), 0);
    EXPECT_EQ(Current(movie), 0);
    EXPECT_EQ(ShownPicture(movie), 0);
}

TEST_F(Playback, PlayTypesAndRepeatedPlays) {
    const int movie = Open(Fixture("rate30_key1").bytes, false);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    struct Case {
        int type, resumeOnly;
        int playType, playing, stopped;
    };
    // Each row acts on the movie as the rows before left it.
    const Case cases[] = {
        {0, 1, 1, 0, 1},   // resume only: an idle movie stays idle
        {0, 0, 1, 1, 0},   // 0 is stored as 1
        {3, 0, 1, 1, 0},   // already playing: nothing changes
        {-1, 0, 1, 1, 0},  // still nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlayMovie(movie, c.type, c.resumeOnly), 0);
        EXPECT_EQ(m->playType, c.playType) << c.type;
        EXPECT_EQ(m->playing, c.playing) << c.type;
        EXPECT_EQ(m->stopped, c.stopped) << c.type;
    }
    // A play on a running movie is ignored, type included, so the movie has to be paused before
    // type 3 can be stored.
    EXPECT_EQ(PauseMovie(movie, 0), 0);
    EXPECT_EQ(PlayMovie(movie, 3, 0), 0);
    EXPECT_EQ(m->playType, 3);
    EXPECT_EQ(PauseMovie(movie, 0), 0);
    EXPECT_EQ(PlayMovie(movie, -1, 0), 0);
    EXPECT_EQ(m->playType, 3) << "-1 keeps the stored type";
    EXPECT_EQ(PlayMovie(-1, 1, 0), -1);
}

TEST_F(Playback, SpeedsMoveTheClock) {
    struct Case {
        double speed;
        int64_t elapsed;
        int64_t added;
    };
    // Scaled time is cut to whole microseconds: 1000001 at half speed is 500000.5 and adds 500000,
    // and 3 at 1.5 is 4.5 and adds 4. Speeds above the limit count as 32767, so 1000 us become
    // 32767000.
    const Case cases[] = {
        {1.0, 1000001, 1000001},
        {1.0000000001, 1000001, 1000001},  // inside the band: unscaled
        {1.0000000002, 1000001, 1000001},  // the 16.16 path; the rate truncates to 65536
        {0.999999999, 1000001, 1000001},
        {2.0, 1000001, 2000002},
        {0.5, 1000001, 500000},
        {1.5, 3, 4},
        {0.0, 1000000, 0},
        {-1.0, 1000000, 0},                // the clock stands
        {40000.0, 1000, 32767000},         // at most 32767
        {1e300, 1000, 32767000},
    };
    for (const Case& c : cases) {
        const int movie = Open(Fixture("rate30_key1").bytes, false);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        // Type 3 loops, so the one-second movie does not end under the cases that add more time
        // than it lasts.
        ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
        ASSERT_EQ(SetMoviePlaySpeed(movie, c.speed), 0);
        // The play time is compared as a difference because only the part added by the next update
        // is under test.
        const int64_t before = m->playTime;
        Advance(c.elapsed);
        UpdateMovie(movie, 0);
        EXPECT_EQ(m->playTime - before, c.added) << c.speed;
        EXPECT_GE(m->playSpeed, 0.0);
        EXPECT_LE(m->playSpeed, 32767.0);
        Close(movie);
    }
}

TEST_F(Playback, TheFrameFollowsTheClock) {
    const int movie = Open(Fixture("rate30_key1").bytes, false);
    // The times are absolute and come in pairs on either side of a frame change. At 1000000 us
    // frame 30 would be due, which wraps to 0 because the movie has 30 frames, and 1033334 us
    // shows frame 1 of the second pass.
    ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
    // 30 frames a second: frame f is due from f x 33333.33 us.
    const struct {
        int64_t at;
        int frame;
    } steps[] = {{33333, 0}, {33334, 1}, {66666, 1}, {66667, 2}, {500000, 15}, {999999, 29}, {1000000, 0},
                 {1033334, 1}};
    int64_t now = 0;
    // Each step advances by the distance from the one before, so rounding cannot build up between
    // steps.
    for (const auto& s : steps) {
        Advance(s.at - now);
        now = s.at;
        UpdateMovie(movie, 0);
        EXPECT_EQ(Current(movie), s.frame) << s.at;
    }
    EXPECT_EQ(GetMovieFrameTime(movie), 33333);
    EXPECT_EQ(GetMovieTotalFrames(movie), 30);
    EXPECT_EQ(GetMovieHandleRecord(movie)->totalTime, 1000);
}

TEST_F(Playback, AMovieWithoutLoopStopsOnItsLastFrameOnceItsAudioEnded) {
    for (const bool withAudio : {false, true}) {
        const int movie = Open(Fixture(withAudio ? "with_vorbis" : "rate30_key1").bytes, !withAudio);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        const int frames = m->totalFrames;
        ASSERT_EQ(m->audio != -1, withAudio);
        ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
        // Ten seconds is far past the end, yet the first update only moves to the last frame and
        // leaves the movie playing. The end is taken by a later update, and only when no sound
        // track is still running.
        Advance(10000000);
        UpdateMovie(movie, 0);
        EXPECT_EQ(Current(movie), frames - 1);
        EXPECT_EQ(GetMovieState(movie), 1) << "the last frame is shown first";
        UpdateMovie(movie, 0);
        if (withAudio) {
            // The test device drains only when pulled: the track still plays.
            EXPECT_EQ(IsSoundPlaying(m->audio), 1);
            EXPECT_EQ(GetMovieState(movie), 1);
            // Stopping the track by hand stands for its end, which removes the last thing that
            // keeps the movie playing.
            StopSoundHandle(m->audio, nullptr);
            UpdateMovie(movie, 0);
        }
        EXPECT_EQ(GetMovieState(movie), 0);
        EXPECT_EQ(m->stopped, 1);
        EXPECT_EQ(Current(movie), frames - 1);
        EXPECT_EQ(ShownPicture(movie), frames - 1);
        Close(movie);
    }
}

TEST_F(Playback, ALoopingMovieWrapsAndRestartsItsAudio) {
    // 100 frames at 30 / s: 3.33 s of pictures over 3 s or 4 s of sound.
    for (const bool longer : {false, true}) {
        // Sound lengths on both sides of the 3333 ms of pictures are needed, because audioLonger
        // decides what a wrap does to the track: a shorter one starts again from its top, a longer
        // one plays on.
        MovieFix::MovieRecipe recipe;
        recipe.frames = 100;
        recipe.keyInterval = 16;
        recipe.vorbis = true;
        recipe.audioSeconds = longer ? 4.0 : 3.0;
        const int movie = Open(MovieFix::MakeTheoraMovie(recipe), false);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        ASSERT_NE(m->audio, -1);
        EXPECT_EQ(m->audioLength, longer ? 4000 : 3000);
        EXPECT_EQ(m->totalTime, 3333);
        EXPECT_EQ(m->audioLonger, longer ? 1 : 0);
        ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
        Advance(FrameStart(90, 30.0));
        UpdateMovie(movie, 0);
        ASSERT_EQ(Current(movie), 90);
        // Moves the track to a position that is neither its start nor its end, so the check after
        // the wrap can tell a restart (0) from a track left alone (1500). Nothing pulls the device
        // here, so the position does not move by itself.
        ASSERT_EQ(SetSoundPlayTimeMs(1500, m->audio), 0);
        // The two advances add up to the start of frame 250, which is two full passes of 100 and
        // then frame 50.
        Advance(FrameStart(250, 30.0) - FrameStart(90, 30.0));
        UpdateMovie(movie, 0);
        EXPECT_EQ(Current(movie), 50);
        EXPECT_EQ(ShownPicture(movie), 50);
        if (longer) {
            EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->audio)), 1500.0, 1.0) << "not restarted";
        } else {
            EXPECT_EQ(GetSoundPlayPositionMs(m->audio), 0) << "restarted from its top";
        }
        EXPECT_EQ(IsSoundPlaying(m->audio), 1);
        EXPECT_EQ(GetMovieState(movie), 1) << "a looping movie never ends by itself";
        Close(movie);
    }
}

// A looping movie whose track is exactly as long as its pictures (the
// sample's kind: one second of each) is heard without a break at its loop
// points, also after a seek while it plays: the track goes on looping from
// where the seek put it. The game's loop is played as it runs on one
// processor: each frame the device takes a sixtieth of a second, the clock
// moves on as much, the movie is updated and the streams are refilled.
TEST_F(Playback, ALoopingMovieWhoseTrackIsAsLongAsItsPicturesSoundsOnAcrossItsLoops) {
    struct Row {
        const char* what;
        bool byPath;
        int seekFrame;  // the game frame whose update seeks to 510 ms; -1 none
        int loopPoints;
    } const rows[] = {
        {"from memory", false, -1, 3},
        {"from a file", true, -1, 3},
        // Its track wraps 490 ms later, then the pictures at 800 ms.
        {"sought to 510 ms at 200 ms", false, 12, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const int movie = Open(Fixture("with_vorbis").bytes, r.byPath);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        ASSERT_NE(m->audio, -1);
        EXPECT_EQ(m->totalTime, 1000);
        EXPECT_EQ(m->audioLength, 1000);
        // What the device held before is played out first.
        std::vector<float> chunk(2 * 256);
        // Pulls until the device has nothing more to give, so that sound from before this play is
        // not taken for the movie's. The buffer holds 256 stereo frames, hence twice as many
        // floats.
        while (Platform::TestAudioDevicePull(chunk.data(), 256) > 0) {
        }
        ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
        constexpr size_t kFramePart = 735;  // 44100 / 60
        std::vector<float> heard;          // the left channel
        // Sixty game frames make one second, the length of one pass. The 30 extra frames leave
        // half a second for the delay before the first sound and for the stretch checked after the
        // last loop point.
        for (int frame = 0; frame < 60 * r.loopPoints + 30; ++frame) {
            size_t got = 0;
            // The deadline uses the real clock because the test's clock stands still inside this
            // loop and would never reach it.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (got < kFramePart && std::chrono::steady_clock::now() < until) {
                const int n = Platform::TestAudioDevicePull(chunk.data(),
                                                            static_cast<Platform::UINT>(std::min<size_t>(256, kFramePart - got)));
                if (n <= 0) {
                    // An empty device is no failure yet: the sound system feeds it from another
                    // thread, which needs real time to catch up.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                for (int i = 0; i < n; ++i) heard.push_back(chunk[2 * static_cast<size_t>(i)]);
                got += static_cast<size_t>(n);
            }
            ASSERT_EQ(got, kFramePart) << "the device ran dry";
            // The clock moves by 16666 us, the whole part of a sixtieth, so 60 frames come to
            // 999960 us, 40 us short of a second.
            Advance(1000000 / 60);
            UpdateMovie(movie, 0);
            // The seek comes after the update and before the refill, so the streams are next
            // filled from the new position. 510 ms at 30 fps is frame 15.3, so picture 15 is
            // shown.
            if (frame == r.seekFrame) {
                ASSERT_EQ(SeekMovie(movie, 510), 0);
                EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->audio)), 510.0, 1.0);
                EXPECT_EQ(IsSoundPlaying(m->audio), 1);
                EXPECT_EQ(ShownPicture(movie), 15);
            }
            ProcessStreamSounds();
        }
        // From the track's first sound on, through its loop points, every
        // 10 ms holds a swing of the track's tone (peaks near 0.1).
        const auto first = std::find_if(heard.begin(), heard.end(), [](float v) { return std::fabs(v) > 0.02f; });
        ASSERT_NE(first, heard.end()) << "nothing was heard";
        const size_t start = static_cast<size_t>(first - heard.begin());
        // Checks up to 100 ms past the last loop point. With three loop points 154350 samples are
        // heard and 136710 are needed after the first sound, so that sound may come up to 17640
        // samples, or 0.4 s, late.
        const size_t end = start + 44100 * static_cast<size_t>(r.loopPoints) + 4410;
        ASSERT_GE(heard.size(), end);
        // A window is 441 samples, 10 ms at 44100 per second, and its peak is taken because single
        // samples of a tone pass through zero. Only whole windows before the end are tested.
        for (size_t at = start; at + 441 <= end; at += 441) {
            float peak = 0;
            for (size_t i = at; i < at + 441; ++i) peak = std::max(peak, std::fabs(heard[i]));
            EXPECT_GT(peak, 0.02f) << "silent " << (at - start) * 1000 / 44100 << " ms after the track began";
        }
        Close(movie);
    }
}

TEST_F(Playback, SeekMovesPicturesClockAndAudio) {
    const int movie = Open(Fixture("with_vorbis").bytes, false);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    ASSERT_EQ(m->totalTime, 1000);
    // A rejected seek must leave the movie where it was, as the frame check after it shows.
    EXPECT_EQ(SeekMovie(movie, 1000), -1) << "the total time itself is past the end";
    EXPECT_EQ(Current(movie), 0);
    EXPECT_EQ(SeekMovie(movie, 510), 0);
    EXPECT_EQ(Current(movie), 15);
    // The clock is set to the start of the frame, 500000 us, while the sound goes to the exact 510
    // ms asked for.
    EXPECT_EQ(m->playTime, PeriodTime(15, 30.0));
    EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->audio)), 510.0, 1.0);
    EXPECT_EQ(IsSoundPlaying(m->audio), 0) << "an idle movie's sound stays still";
    EXPECT_EQ(ShownPicture(movie), 15);
    // Playing: the sound follows the seek and keeps playing.
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_EQ(IsSoundPlaying(m->audio), 1);
    // Time 0 is a valid target, and no clock advance lies between play and seek, so the zeros that
    // follow come from the seek alone.
    EXPECT_EQ(SeekMovie(movie, 0), 0);
    EXPECT_EQ(Current(movie), 0);
    EXPECT_EQ(m->playTime, 0);
    EXPECT_EQ(GetSoundPlayPositionMs(m->audio), 0);
    EXPECT_EQ(IsSoundPlaying(m->audio), 1);
    EXPECT_EQ(ShownPicture(movie), 0);
    EXPECT_EQ(GetMovieTimeMs(movie), 0);
}

TEST_F(Playback, TheAudioStartsFromTheShownFrameAndFollowsPauseAndSpeed) {
    const int movie = Open(Fixture("with_vorbis").bytes, true);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    ASSERT_NE(m->audio, -1);
    EXPECT_EQ(m->audioFrequency, 8000);
    EXPECT_NEAR(m->audioLength, 1000, 2);
    EXPECT_EQ(IsSoundPlaying(m->audio), 0);
    // 410 ms falls inside frame 12, which begins at 400 ms. The play sets the clock back to that
    // frame's start but leaves the sound at 410 ms.
    ASSERT_EQ(SeekMovie(movie, 410), 0);
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_EQ(IsSoundPlaying(m->audio), 1);
    EXPECT_EQ(m->playTime, PeriodTime(12, 30.0)) << "the clock restarts from the frame shown";
    EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->audio)), 410.0, 1.0);
    ASSERT_EQ(PauseMovie(movie, 0), 0);
    EXPECT_EQ(IsSoundPlaying(m->audio), 0);
    struct Case {
        double rate;
        int frequency;
    };
    // The track's frequency is its own 8000 times the speed, so 1.25 gives 10000. Each speed is
    // applied to the original rate, not to the one set before: 0.5 after 2.0 gives 4000, not 8000.
    for (const Case& c : {Case{2.0, 16000}, Case{0.5, 4000}, Case{1.25, 10000}}) {
        ASSERT_EQ(SetMoviePlaySpeed(movie, c.rate), 0);
        EXPECT_EQ(GetSoundFrequency(m->audio), c.frequency) << c.rate;
    }
    EXPECT_EQ(SetMovieVolume(5000, movie), 0);
}

TEST_F(Playback, ASilentMovieOpensAndPlays) {
    const int movie = Open(Fixture("rate30_key1").bytes, true);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    EXPECT_EQ(m->audio, -1);
    EXPECT_EQ(m->audioLonger, 0);
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    // Frame 7 starts at 233334 us, which reads as 233 ms. No UpdateMovie comes before the reads,
    // so they have to bring the movie to the present themselves.
    Advance(FrameStart(7, 30.0));
    EXPECT_EQ(GetMovieTimeMs(movie), 233);
    EXPECT_EQ(Current(movie), 7);
    // With no track, audio is -1, and the calls that would otherwise also act on the sound must
    // still succeed.
    EXPECT_EQ(SeekMovie(movie, 100), 0);
    EXPECT_EQ(PauseMovie(movie, 0), 0);
    EXPECT_EQ(SetMovieVolume(100, movie), 0);
    EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
}

TEST_F(Playback, PauseKeepingTheStateIsResumedByResumeAll) {
    struct Case {
        int keep;
        int playingAfterResume;
    };
    // With keep at 1 the pause leaves playing set beside stopped, and that pair is how
    // ResumeAllMovies tells a suspended movie from one that was really paused. With keep at 0 both
    // say stopped and the resume passes it by.
    for (const Case& c : {Case{1, 1}, Case{0, 0}}) {
        const int movie = Open(Fixture("rate30_key1").bytes, false);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
        Advance(FrameStart(5, 30.0));
        ASSERT_EQ(PauseMovie(movie, c.keep), 0);
        EXPECT_EQ(Current(movie), 5) << "the pause brings the frame to the present";
        EXPECT_EQ(m->playing, c.keep);
        EXPECT_EQ(m->stopped, 1);
        Advance(5000000);
        UpdateMovie(movie, 0);
        EXPECT_EQ(Current(movie), 5);
        ASSERT_EQ(ResumeAllMovies(), 0);
        EXPECT_EQ(m->playing, c.playingAfterResume);
        EXPECT_EQ(m->stopped, c.playingAfterResume ? 0 : 1);
        // The resumed clock starts from 166666, the play time of frame 5, not from the moment of
        // the pause. Adding 66668 brings it to 233334, the first microsecond of frame 7.
        Advance(FrameStart(7, 30.0) - PeriodTime(5, 30.0));
        UpdateMovie(movie, 0);
        EXPECT_EQ(Current(movie), c.playingAfterResume ? 7 : 5) << "paused time is not counted";
        Close(movie);
    }
}

TEST_F(Playback, PauseAllAndResumeAllLeaveIdleMoviesIdle) {
    // One movie for each state that the two calls meet: idle, running, and already suspended
    // before PauseAllMovies.
    const int idle = Open(Fixture("rate30_key1").bytes, false);
    const int playing = Open(Fixture("rate30_key1").bytes, false);
    const int suspended = Open(Fixture("rate30_key1").bytes, false);
    ASSERT_EQ(PlayMovie(playing, 3, 0), 0);
    ASSERT_EQ(PlayMovie(suspended, 3, 0), 0);
    ASSERT_EQ(PauseMovie(suspended, 1), 0);
    Advance(FrameStart(3, 30.0));
    ASSERT_EQ(PauseAllMovies(), 0);
    EXPECT_EQ(Current(playing), 3);
    EXPECT_EQ(GetMovieHandleRecord(playing)->playing, 1);
    EXPECT_EQ(GetMovieHandleRecord(playing)->stopped, 1);
    Advance(10000000);
    ASSERT_EQ(ResumeAllMovies(), 0);
    for (const int movie : {idle, playing, suspended}) {
        MovieHandleData* m = GetMovieHandleRecord(movie);
        EXPECT_EQ(m->playing, movie == idle ? 0 : 1);
        EXPECT_EQ(m->stopped, movie == idle ? 1 : 0);
    }
    // Frame 3 resumes at 100000 us, and 33334 more reaches 133334, the first microsecond of frame
    // 4. The ten seconds spent paused must not count.
    Advance(FrameStart(1, 30.0));
    UpdateMovie(playing, 0);
    UpdateMovie(idle, 0);
    EXPECT_EQ(Current(playing), 4);
    EXPECT_EQ(Current(idle), 0);
    // A resume-only play continues only a suspended movie.
    ASSERT_EQ(PauseMovie(playing, 1), 0);
    ASSERT_EQ(PlayMovie(playing, -1, 1), 0);
    EXPECT_EQ(GetMovieState(playing), 1);
    EXPECT_EQ(GetMovieHandleRecord(playing)->stopped, 0);
}

TEST_F(Playback, OpenFailures) {
    LogMark mark;
    const std::vector<uint8_t> notOgg(4096, 0x5A);
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, notOgg.data(), int(notOgg.size()), nullptr, nullptr, 0, 0, 0), -1);
    EXPECT_NE(mark.Since().find("ムービーファイルオープン処理時に失敗しました"), std::string::npos);
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0), -1);

    // By path the same bytes go on to the media players, which are absent.
    const std::string path = FixturePath("rate30_key1") + ".notogg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(notOgg.data()), long(notOgg.size()));
    // A second mark limits the search to messages logged from here on, so the failure from memory
    // cannot satisfy the check for the failure by path.
    LogMark second;
    EXPECT_EQ(OpenPath(path), -1);
    EXPECT_NE(second.Since().find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos);
    EXPECT_EQ(OpenPath(FixturePath("rate30_key1") + ".missing"), -1) << "a path that cannot be opened";
    // The Vorbis-only file is no movie either.
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, Fixture("vorbis_only").bytes.data(),
                              int(Fixture("vorbis_only").bytes.size()), nullptr, nullptr, 0, 0, 0),
              -1);
    // These opens bypass the fixture's list, so the handle and allocation counts are what shows
    // that each failure cleaned up after itself.
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0) << "failed opens leave no handle";
    EXPECT_EQ(Allocations(), baseline_);
}

TEST_F(Playback, TheOpenReportsSizeAndInfoOnlySkipsTheAudio) {
    int width = 0, height = 0;
    const auto& bytes = Fixture("with_vorbis").bytes;
    const int movie =
        OpenMovieHandle(-1, nullptr, nullptr, bytes.data(), int(bytes.size()), &width, &height, 0, 1, 0);
    ASSERT_GE(movie, 0);
    // The movie was opened without the fixture's Open, so it is listed by hand for TearDown to
    // destroy.
    opened_.push_back(movie);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_EQ(GetMovieHandleRecord(movie)->audio, -1);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0);
    EXPECT_EQ(GetMovieHandleRecord(movie)->currentImage, GetTheoraFrameImage(GetMovieHandleRecord(movie)->decoder));
}

TEST_F(Playback, TheMovieReadsItsOwnCopyOfAMemoryImage) {
    std::vector<uint8_t> bytes = Fixture("rate30_key1").bytes;
    const int movie = Open(bytes, false);
    // Cleared before it is released, so that a movie still reading the caller's buffer would meet
    // zeros instead of data that happens to be intact.
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
    bytes.shrink_to_fit();
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    // Frame 17 is reached after the buffer is gone, so its data has to come from the copy.
    Advance(FrameStart(17, 30.0));
    UpdateMovie(movie, 0);
    EXPECT_EQ(ShownPicture(movie), 17);
}

TEST_F(Playback, InvalidHandlesAndTheSystemStartAndStop) {
    EXPECT_EQ(GetMovieHandleRecord(-1), nullptr);
    EXPECT_EQ(GetMovieHandleRecord(0), nullptr);
    EXPECT_EQ(UpdateMovie(1 << 26, 0), -1) << "a graph handle value";
    EXPECT_EQ(SeekMovie(-1, 0), -1);
    EXPECT_EQ(GetMovieFrameTime(-1), -1);
    EXPECT_EQ(MarkMovieSurfacesLost(-1), -1);
    EXPECT_EQ(InitializeMovieHandles(), -1) << "already started";
    const int movie = Open(Fixture("rate30_key1").bytes, false);
    EXPECT_EQ(MarkMovieSurfacesLost(movie), 0);
    EXPECT_EQ(GetMovieHandleRecord(movie)->decoder->surfaceLost, 1);
    // TerminateMovieHandles deletes the movie itself, so the fixture must forget the handle or
    // TearDown would destroy it again.
    opened_.clear();
    ASSERT_EQ(TerminateMovieHandles(), 0);
    EXPECT_EQ(GetMovieHandleRecord(movie), nullptr);
    EXPECT_EQ(TerminateMovieHandles(), -1);
    EXPECT_EQ(PauseAllMovies(), -1);
    EXPECT_EQ(ResumeAllMovies(), -1);
    // Started again because later tests and the environment's TearDown, which expects a successful
    // stop, need the system running.
    ASSERT_EQ(InitializeMovieHandles(), 0);
    EXPECT_EQ(Allocations(), baseline_) << "the shut-down deleted the movie";
    // Filled with 7 so that a field InitMovieOpenParams left untouched would show.
    MovieOpenParams params{7, 7, 7};
    InitMovieOpenParams(&params);
    EXPECT_EQ(params.rightHalfAlpha, 0);
    EXPECT_EQ(params.keepAlpha, 0);
    EXPECT_EQ(params.noPlaneGraphs, 0);
}

// Ten hours of a looping 29.97 / s movie at irregular steps: every update
// shows the frame the integer formula gives, with no drift.
TEST_F(Playback, TheClockStaysExactForTenHours) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 50;
    recipe.fpsNumerator = 30000;
    recipe.fpsDenominator = 1001;
    recipe.keyInterval = 10;
    const int movie = Open(MovieFix::MakeTheoraMovie(recipe), false);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    ASSERT_EQ(PlayMovie(movie, 3, 0), 0);
    // The rate is held as a 16.16 number cut to a whole: 29.97003 times 65536 gives 1964115. The
    // expected frame is the total elapsed time times this rate, so an error in a single update
    // would show in the ones after it.
    const uint64_t q = static_cast<uint64_t>(30000.0 / 1001.0 * 65536.0);
    uint64_t elapsed = 0;
    // A fixed seed makes the irregular steps the same on every run. Shifting by 8 drops the low
    // bits, which repeat quickly in a generator of this kind, and the steps range from 1 us to 2
    // s.
    uint32_t seed = 12345;
    int updates = 0, pictures = 0;
    while (elapsed < uint64_t{10} * 3600 * 1000000) {
        seed = seed * 1103515245u + 12345u;
        const uint64_t step = 1 + (seed >> 8) % 2000000;
        elapsed += step;
        Advance(static_cast<int64_t>(step));
        UpdateMovie(movie, 0);
        const int expected = static_cast<int>((static_cast<unsigned __int128>(elapsed) * q / 65536000000u) % 50);
        // The play time runs on across the loops; only the frame number wraps at 50.
        ASSERT_EQ(static_cast<uint64_t>(m->playTime), elapsed);
        ASSERT_EQ(Current(movie), expected) << "after " << elapsed << " us";
        if (++updates % 1000 == 0) {
            ASSERT_EQ(ShownPicture(movie), expected);
            ++pictures;
        }
    }
    // Steps average about a second, so ten hours take about 36000 updates, and a picture is read
    // on every thousandth, about 36 in all.
    EXPECT_GT(pictures, 30);
}

// The window's deactivation pauses a playing movie with its sound and the
// activation resumes it; in window mode with run-while-inactive on nothing
// pauses.
TEST_F(Playback, WindowDeactivation) {
    struct Case {
        int windowMode, runWhileInactive;
        bool pauses;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, true}, Case{1, 1, false}}) {
        const int movie = Open(Fixture("with_vorbis").bytes, false);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
        Advance(FrameStart(4, 30.0));
        // The whole record is saved because the settings below are global. It is put back only
        // after the reactivation, which has to run under the same settings as the deactivation.
        WindowData saved = WinData;
        WinData.Creating = 0;
        WinData.Active = 1;
        WinData.Settings.WindowModeFlag = c.windowMode;
        WinData.Settings.RunWhileInactive = c.runWhileInactive;
        // A full-screen device given up on deactivation needs a way back.
        SetGraphicsRestoreCallback([] {});
        ASSERT_EQ(HandleWindowActivation(0, 0, 1, 0), 0);
        SetGraphicsRestoreCallback(nullptr);
        EXPECT_EQ(m->stopped, c.pauses ? 1 : 0);
        EXPECT_EQ(m->playing, 1);
        EXPECT_EQ(IsSoundPlaying(m->audio), c.pauses ? 0 : 1);
        // The pause brings the movie to frame 4. Where nothing pauses, no update has run since the
        // play, so the frame is still 0.
        EXPECT_EQ(Current(m->header.handle), c.pauses ? 4 : 0);
        Advance(3000000);
        ASSERT_EQ(HandleWindowActivation(1, 0, 1, 0), 0);
        WinData = saved;
        EXPECT_EQ(m->stopped, 0);
        EXPECT_EQ(IsSoundPlaying(m->audio), 1);
        // After a pause the clock resumes at 133333 us, the play time of frame 4, and 33334 more
        // makes 166667, the start of frame 5. Without one the three seconds count, and the movie,
        // which does not loop, is on its last frame.
        Advance(FrameStart(1, 30.0));
        UpdateMovie(movie, 0);
        if (c.pauses)
            EXPECT_EQ(Current(movie), 5) << "resumed from the frame that was shown";
        else
            EXPECT_EQ(Current(movie), m->totalFrames - 1);
        Close(movie);
    }
}

}  // namespace
