// The platform's filter graph on movies the ffmpeg program encodes: the
// layout it connects with, the frame it shows at each time, seeking, rate,
// the end of the stream, the audio on the test device, and the files it
// refuses.
#include <gtest/gtest.h>

#include <SDL.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "DshowSupport.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/File.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/MediaFileIo.h"

using namespace Platform;
using namespace VoDov;
using namespace DshowTest;

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int64_t FrameTime(int f) { return int64_t{f} * 10000000 / FixtureRate; }

class Graph : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockSource(&clock_);
        void* made = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
        graph_ = static_cast<IGraphBuilder*>(made);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, &made), S_OK);
        control_ = static_cast<IMediaControl*>(made);
        ASSERT_EQ(graph_->QueryInterface(IID_IMediaSeeking, &made), S_OK);
        seeking_ = static_cast<IMediaSeeking*>(made);
        ASSERT_EQ(graph_->QueryInterface(IID_IBasicAudio, &made), S_OK);
        audio_ = static_cast<IBasicAudio*>(made);
        renderer_ = CreateMovieRenderFilter(nullptr, nullptr);
        ASSERT_NE(renderer_, nullptr);
        renderer_->AddRef();
        ASSERT_EQ(graph_->AddFilter(renderer_, u"MovieRenderer"), S_OK);
    }
    void TearDown() override {
        if (audio_ != nullptr) audio_->Release();
        if (seeking_ != nullptr) seeking_->Release();
        if (control_ != nullptr) control_->Release();
        if (graph_ != nullptr) {
            EXPECT_EQ(graph_->Release(), 0u);
        }
        if (renderer_ != nullptr) {
            EXPECT_EQ(renderer_->Release(), 0u);
        }
        audio_ = nullptr, seeking_ = nullptr, control_ = nullptr, graph_ = nullptr, renderer_ = nullptr;
        SetClockSource(nullptr);
    }
    // Renders the fixture; false (the test skips) when it could not be made.
    bool Render(const std::string& name) {
        const std::string path = Fixture(name);
        if (path.empty()) return false;
        EXPECT_EQ(graph_->RenderFile(Wide(path).c_str(), nullptr), S_OK) << name;
        return true;
    }
    bool Shows(int index) {
        return WaitFor([&] { return ShownIndex(renderer_) == index; });
    }
    LONGLONG Position() {
        LONGLONG p = -1;
        EXPECT_EQ(seeking_->GetCurrentPosition(&p), S_OK);
        return p;
    }

    ManualClock& clock_ = TestClock();
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    IBasicAudio* audio_ = nullptr;
    D_CMovieRender* renderer_ = nullptr;
};

#define RENDER_OR_SKIP(name)                                              \
    do {                                                                  \
        if (!Render(name)) GTEST_SKIP() << "ffmpeg cannot make " << name; \
    } while (0)

TEST_F(Graph, EachFixtureConnectsWithItsLayoutAndShowsItsFirstFrame) {
    struct Case {
        const char* name;
        int32_t index;
    } cases[] = {
        {"mpeg1.mpg", MOVIERENDER_YV12},
        {"mpeg4.avi", MOVIERENDER_YV12},
        {"raw_yuv420p.avi", MOVIERENDER_YV12},
        {"raw_nv12.avi", MOVIERENDER_NV12},
        {"raw_yuyv422.avi", MOVIERENDER_YUY2},
        {"raw_uyvy422.avi", MOVIERENDER_UYVY},
        {"raw_yvyu422.avi", MOVIERENDER_YVYU},
        {"raw_bgr24.avi", MOVIERENDER_RGB24},
        {"raw_bgra.avi", MOVIERENDER_RGB32},
        {"raw_rgb555le.avi", MOVIERENDER_RGB555},
        {"raw_rgb565le.mov", MOVIERENDER_RGB565},
        {"raw_pal8.avi", MOVIERENDER_RGB8},
        {"wmv2.asf", MOVIERENDER_YV12},
        {"mpeg4.mp4", MOVIERENDER_YV12},
        {"mpeg2.m2v", MOVIERENDER_YV12},
        // Layouts the renderer does not take arrive converted.
        {"raw_yuv422p.avi", MOVIERENDER_YV12},
    };
    int played = 0;
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        if (!Render(c.name)) continue;
        ++played;
        EXPECT_EQ(renderer_->formatIndex, c.index) << c.name;
        EXPECT_EQ(renderer_->width, FixtureWidth);
        EXPECT_EQ(renderer_->height, FixtureHeight);
        LONG state = -1;
        EXPECT_EQ(control_->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped);
        EXPECT_EQ(control_->Pause(), S_OK);
        EXPECT_TRUE(Shows(0)) << c.name << " shows " << ShownIndex(renderer_);
        // At a frame's time, that frame.
        EXPECT_EQ(control_->Run(), S_OK);
        clock_.AdvanceMilliseconds(FrameTime(13) / 10000 + 5);
        EXPECT_TRUE(Shows(13)) << c.name << " shows " << ShownIndex(renderer_);
    }
    if (played == 0) GTEST_SKIP() << "ffmpeg is missing";
}

TEST_F(Graph, DurationFramesSeekAndStopPosition) {
    RENDER_OR_SKIP("mpeg4.avi");
    LONGLONG duration = 0, stop = 0, frames = 0;
    EXPECT_EQ(seeking_->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 20000000);
    EXPECT_EQ(seeking_->GetStopPosition(&stop), S_OK);
    EXPECT_EQ(stop, duration);
    const GUID frameFormat = TIME_FORMAT_FRAME, mediaTime = TIME_FORMAT_MEDIA_TIME, other = GUID_NULL;
    EXPECT_EQ(seeking_->SetTimeFormat(&frameFormat), S_OK);
    EXPECT_EQ(seeking_->GetStopPosition(&frames), S_OK);
    EXPECT_EQ(frames, FixtureFrames);
    EXPECT_EQ(seeking_->SetTimeFormat(&other), E_INVALIDARG);
    EXPECT_EQ(seeking_->SetTimeFormat(&mediaTime), S_OK);

    // Paused, a seek shows the frame at the target (from the key frame before it).
    EXPECT_EQ(control_->Pause(), S_OK);
    ASSERT_TRUE(Shows(0));
    for (int f : {27, 5, 49}) {
        LONGLONG target = FrameTime(f) + 100000;
        EXPECT_EQ(seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
        EXPECT_TRUE(Shows(f)) << f << " shows " << ShownIndex(renderer_);
        EXPECT_EQ(Position(), target);
    }
    // Running past the stop position: the position stays there, the graph
    // stays running and the renderer hears the end of the stream.
    LONGLONG start = FrameTime(10), newStop = FrameTime(20);
    EXPECT_EQ(seeking_->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &newStop, AM_SEEKING_AbsolutePositioning),
              S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    EXPECT_TRUE(Shows(10));
    clock_.AdvanceMilliseconds(1000);
    EXPECT_EQ(Position(), newStop);
    EXPECT_TRUE(WaitFor([&] { return renderer_->IsEndOfStream(); }));
    EXPECT_EQ(ShownIndex(renderer_), 19);
    LONG state = -1;
    EXPECT_EQ(control_->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // Back to the start: playing again.
    LONGLONG zero = 0;
    EXPECT_EQ(seeking_->SetPositions(&zero, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(Shows(0));
    EXPECT_FALSE(renderer_->IsEndOfStream());
}

TEST_F(Graph, SeeksShowTheFrameAtTheTargetInEachContainer) {
    int played = 0;
    for (const char* name : {"mpeg1.mpg", "mpeg2.m2v", "wmv2.asf", "mpeg4.mp4", "raw_yuv420p.avi"}) {
        TearDown();
        SetUp();
        if (!Render(name)) continue;
        ++played;
        EXPECT_EQ(control_->Pause(), S_OK);
        ASSERT_TRUE(Shows(0)) << name;
        for (int f : {37, 3, 49, 0, 20}) {
            LONGLONG target = FrameTime(f) + 200000;
            EXPECT_EQ(
                seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                S_OK);
            EXPECT_TRUE(Shows(f)) << name << " frame " << f << " shows " << ShownIndex(renderer_);
        }
        // Running on from the last target.
        EXPECT_EQ(control_->Run(), S_OK);
        clock_.AdvanceMilliseconds(5 * 40);
        EXPECT_TRUE(Shows(25)) << name << " shows " << ShownIndex(renderer_);
    }
    if (played == 0) GTEST_SKIP() << "ffmpeg is missing";
}

TEST_F(Graph, RateTwoRunsTheClockTwiceAsFast) {
    RENDER_OR_SKIP("mpeg4.avi");
    EXPECT_EQ(seeking_->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(seeking_->SetRate(2.0), S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    clock_.AdvanceMilliseconds(500);
    EXPECT_EQ(Position(), 10000000);
    EXPECT_TRUE(Shows(25)) << ShownIndex(renderer_);
    EXPECT_EQ(control_->Pause(), S_OK);
    clock_.AdvanceMilliseconds(500);
    EXPECT_EQ(Position(), 10000000);
}

// Frames of the tone pulled from the test device until `count` came out.
std::vector<float> Pull(size_t count) {
    std::vector<float> got;
    WaitFor([&] {
        float chunk[2 * 256];
        const int n = TestAudioDevicePull(chunk, 256);
        for (int i = 0; i < n; ++i) got.push_back(chunk[2 * i]);
        return got.size() >= count;
    });
    return got;
}

float Peak(const std::vector<float>& s) {
    float p = 0;
    for (float v : s) p = std::max(p, std::fabs(v));
    return p;
}

int Crossings(const std::vector<float>& s) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n;
}

TEST_F(Graph, AudioPlaysOnTheDeviceWithVolumeAndPitch) {
    RENDER_OR_SKIP("mpeg4.avi");
    EXPECT_EQ(audio_->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(audio_->put_Volume(0), S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    const std::vector<float> full = Pull(4410);
    ASSERT_GE(full.size(), 4410u);
    EXPECT_GT(Peak(full), 0.3f);  // the mono tone at half scale, spread over two channels
    EXPECT_LT(Peak(full), 0.6f);
    // 440 Hz: about 88 sign changes in a tenth of a second.
    const int normal = Crossings(std::vector<float>(full.begin() + 100, full.begin() + 4510 - 100));
    EXPECT_NEAR(normal, 86, 4);
    EXPECT_EQ(audio_->put_Volume(-10000), S_OK);
    Pull(44100 / 5);  // what was queued at full volume
    const std::vector<float> silent = Pull(4410);
    EXPECT_LT(Peak(std::vector<float>(silent.end() - 2000, silent.end())), 1e-4f);
}

TEST_F(Graph, PitchMovesWithTheRate) {
    RENDER_OR_SKIP("mpeg4.avi");
    EXPECT_EQ(seeking_->SetRate(2.0), S_OK);
    EXPECT_EQ(control_->Run(), S_OK);
    const std::vector<float> fast = Pull(4410);
    ASSERT_GE(fast.size(), 4410u);
    EXPECT_NEAR(Crossings(std::vector<float>(fast.begin() + 100, fast.begin() + 4410 - 100)), 2 * 86, 8);
}

// Movies whose sound changes its channels (two, one, two) or whose pictures
// change their size (the middle third twice as large) play on through each
// change: the frames of every third at their times, the larger ones scaled to
// the connected size, and the tone in every third on the device.
TEST_F(Graph, StreamsThatChangeMidwayPlayOn) {
    int played = 0;
    for (const char* name : {"channels.mpg", "resize.mpg"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const std::string path = SwitchingFixture(name);
        if (path.empty()) continue;
        ++played;
        ASSERT_EQ(graph_->RenderFile(Wide(path).c_str(), nullptr), S_OK);
        EXPECT_EQ(renderer_->width, FixtureWidth);
        EXPECT_EQ(renderer_->height, FixtureHeight);
        EXPECT_EQ(control_->Run(), S_OK);
        // Two seconds of tone: a tenth of a second in the middle of each third.
        const std::vector<float> sound = Pull(44100 * 2);
        ASSERT_GE(sound.size(), 44100u * 2);
        for (int third = 0; third < 3; ++third) {
            const auto from = sound.begin() + (44100 * 2 / 3) * third + 44100 * 2 / 6 - 2205;
            EXPECT_GT(Peak(std::vector<float>(from, from + 4410)), 0.25f) << "third " << third;
        }
        for (int f : {5, 20, 45}) {
            clock_.AdvanceMilliseconds((FrameTime(f) - FrameTime(f == 5 ? 0 : f == 20 ? 5 : 20)) / 10000 +
                                       (f == 5 ? 5 : 0));
            EXPECT_TRUE(WaitFor([&] { return (ShownIndex(renderer_) & 63) == f; }))
                << "frame " << f << " shows " << (ShownIndex(renderer_) & 63);
        }
    }
    if (played == 0) GTEST_SKIP() << "ffmpeg is missing";
}

TEST_F(Graph, RefusedFiles) {
    const std::string folder = ScratchFolder();
    EXPECT_EQ(graph_->RenderFile(Wide(folder + "/missing.avi").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    std::ofstream(folder + "/junk.avi", std::ios::binary) << std::string(4096, 'x');
    EXPECT_EQ(graph_->RenderFile(Wide(folder + "/junk.avi").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    // A list naming another file is no container of ours: nothing else is opened.
    const std::string inner = Fixture("mpeg4.avi");
    if (!inner.empty()) {
        std::ofstream(folder + "/list.avi") << "ffconcat version 1.0\nfile '" << inner << "'\n";
        EXPECT_EQ(graph_->RenderFile(Wide(folder + "/list.avi").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
        std::ofstream(folder + "/list.m3u8") << "#EXTM3U\n#EXTINF:2,\n" << inner << "\n";
        EXPECT_EQ(graph_->RenderFile(Wide(folder + "/list.m3u8").c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    }
    // A container the system's own graph does not read.
    const std::string matroska = Fixture("mpeg4.mkv");
    if (!matroska.empty()) {
        EXPECT_EQ(graph_->RenderFile(Wide(matroska).c_str(), nullptr), VFW_E_UNKNOWN_FILE_TYPE);
    }
    const std::string audioOnly = Fixture("audio_only.avi");
    if (!audioOnly.empty()) {
        EXPECT_EQ(graph_->RenderFile(Wide(audioOnly).c_str(), nullptr), VFW_E_CANNOT_RENDER);
    }
    // Never rendered: the controls refuse, the renderer stays unconnected.
    EXPECT_EQ(control_->Run(), VFW_E_NOT_CONNECTED);
    EXPECT_FALSE(renderer_->InputPin()->IsConnected());
}

namespace {

// RenderFile of a new graph into a movie renderer; the renderer's picture
// width, 0 when nothing reached it, goes to `width` where one is given.
HRESULT RenderOnce(const std::string& path, int* width = nullptr) {
    void* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
    auto* graph = static_cast<IGraphBuilder*>(made);
    D_CMovieRender* renderer = CreateMovieRenderFilter(nullptr, nullptr);
    renderer->AddRef();
    EXPECT_EQ(graph->AddFilter(renderer, u"MovieRenderer"), S_OK);
    const HRESULT r = graph->RenderFile(Wide(path).c_str(), nullptr);
    if (width != nullptr) *width = renderer->InputPin()->IsConnected() ? renderer->width : 0;
    EXPECT_EQ(graph->Release(), 0u);
    EXPECT_EQ(renderer->Release(), 0u);
    return r;
}

}  // namespace

// A bound on pictures refuses, in every container, a movie whose pictures are
// larger, and renders one at the bound as without it; 0 restores the default
// bound, which the fixture is well within.
TEST(GraphBounds, MoviesWithLargerPicturesThanTheBoundAreRefused) {
    struct Lift {
        ~Lift() { SetMovieMaxPixels(0); }
    } lift;
    const int64_t pixels = int64_t{FixtureWidth} * FixtureHeight;
    int tried = 0;
    for (const char* name : {"mpeg1.mpg", "mpeg2.m2v", "mpeg4.avi", "wmv2.asf", "mpeg4.mp4", "raw_bgra.avi"}) {
        const std::string path = Fixture(name);
        if (path.empty()) continue;
        ++tried;
        const struct {
            int64_t bound;
            HRESULT result;
        } cases[] = {{pixels - 1, VFW_E_CANNOT_RENDER}, {pixels, S_OK}, {0, S_OK}};
        for (const auto& c : cases) {
            SetMovieMaxPixels(c.bound);
            int width = -1;
            EXPECT_EQ(RenderOnce(path, &width), c.result) << name << " within " << c.bound;
            EXPECT_EQ(width, c.result == S_OK ? FixtureWidth : 0) << name << " within " << c.bound;
        }
    }
    if (tried == 0) GTEST_SKIP() << "ffmpeg is missing";
}

// Without any bound set by the program: small files of 8192 x 8192 and
// 8192 x 4096 pictures are refused, before they take hundreds of MiB.
TEST(GraphBounds, TheDefaultBoundsRefuseAFileOfHugePictures) {
    const std::string path = Fixture("huge.mp4"), wide = Fixture("wide.mp4");
    if (path.empty() || wide.empty()) GTEST_SKIP() << "ffmpeg or its H.264 encoder is missing";
    EXPECT_NE(RenderOnce(path), S_OK);
    EXPECT_NE(RenderOnce(wide), S_OK);
    const std::string small = Fixture("mpeg4.avi");
    if (!small.empty()) {
        EXPECT_EQ(RenderOnce(small), S_OK);
    }
}

// A termination signal (which the events turn into a close request) ends a
// movie's open at once; once the request is handled the same movie renders.
TEST(GraphBounds, ATerminationSignalEndsAnOpen) {
    const std::string path = Fixture("mpeg4.avi");
    if (path.empty()) GTEST_SKIP() << "ffmpeg is missing";
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    ASSERT_NE(current.sa_handler, SIG_DFL) << "the events catch the signal";
    ::raise(SIGTERM);
    // Past the interval at which the open fetches the events.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_NE(RenderOnce(path), S_OK);
    SDL_FlushEvent(SDL_QUIT);
    EXPECT_EQ(RenderOnce(path), S_OK);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(Graph, PathsTakeBackslashesAndAnyCase) {
    const std::string path = Fixture("mpeg4.avi");
    if (path.empty()) GTEST_SKIP() << "ffmpeg is missing";
    const std::string folder = ScratchFolder() + "/Case Folder";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(path, folder + "/Movie.AVI", std::filesystem::copy_options::overwrite_existing);
    std::u16string wide = Wide(ScratchFolder() + "/case folder/movie.avi");
    for (char16_t& c : wide)
        if (c == u'/') c = u'\\';
    wide[0] = u'/';  // the root stays a root
    EXPECT_EQ(graph_->RenderFile(wide.c_str(), nullptr), S_OK);
}

// The movie renderer, its end of stream held back a while once `slow` is set,
// so that a seek can come while the end is on its way; once `slowSegment` is
// set, a new segment takes a while to clear the end.
class SlowEndRenderer final : public D_CMovieRender {
public:
    using D_CMovieRender::D_CMovieRender;
    HRESULT EndOfStream() override {
        if (slow) {
            ending = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const HRESULT r = D_CMovieRender::EndOfStream();
        ended = true;
        return r;
    }
    void ClearEndOfStream() override {
        if (slowSegment) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        D_CMovieRender::ClearEndOfStream();
    }
    std::atomic<bool> slow{false}, ending{false}, ended{false}, slowSegment{false};
};

// A graph of the MPEG-4 fixture rendered into a SlowEndRenderer.
class GraphEnd : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = Fixture("mpeg4.avi");
        if (path.empty()) GTEST_SKIP() << "ffmpeg is missing";
        SetClockSource(&TestClock());
        void* made = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
        graph = static_cast<IGraphBuilder*>(made);
        HRESULT result = S_OK;
        renderer = new SlowEndRenderer(nullptr, &result);
        renderer->AddRef();
        ASSERT_EQ(result, S_OK);
        ASSERT_EQ(graph->AddFilter(renderer, u"MovieRenderer"), S_OK);
        ASSERT_EQ(graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, &made), S_OK);
        control = static_cast<IMediaControl*>(made);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, &made), S_OK);
        seeking = static_cast<IMediaSeeking*>(made);
    }
    void TearDown() override {
        if (seeking != nullptr) seeking->Release();
        if (control != nullptr) control->Release();
        if (graph != nullptr) {
            EXPECT_EQ(graph->Release(), 0u);
        }
        if (renderer != nullptr) {
            EXPECT_EQ(renderer->Release(), 0u);
        }
        SetClockSource(nullptr);
    }

    IGraphBuilder* graph = nullptr;
    SlowEndRenderer* renderer = nullptr;
    IMediaControl* control = nullptr;
    IMediaSeeking* seeking = nullptr;
};

// A seek made while the end of the stream is being handed to the renderer
// shows its frame: the end, met before the seek, does not land after the
// seek's new segment and make the renderer refuse what follows.
TEST_F(GraphEnd, ASeekWhileTheEndIsHandedOverShowsItsFrame) {
    EXPECT_EQ(control->Pause(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return ShownIndex(renderer) == 0; }));
    // The last frame, then the end of the stream, slowly.
    renderer->slow = true;
    LONGLONG target = FrameTime(49) + 200000;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return renderer->ending.load(); }));
    target = FrameTime(3) + 200000;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return ShownIndex(renderer) == 3; }, 5)) << "shows " << ShownIndex(renderer);
}

// A seek after the end of the stream shows its frame even when its new
// segment reaches the renderer late: the seek's frames wait for the segment,
// which clears the end, instead of meeting the end and being refused.
TEST_F(GraphEnd, ASeekAfterTheEndWaitsForItsSegmentToShowItsFrame) {
    EXPECT_EQ(control->Pause(), S_OK);
    LONGLONG target = FrameTime(49) + 200000;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return renderer->ended.load(); }));
    EXPECT_EQ(ShownIndex(renderer), 49);
    renderer->slowSegment = true;
    target = FrameTime(3) + 200000;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return ShownIndex(renderer) == 3; }, 5)) << "shows " << ShownIndex(renderer);
}

// Graph workers are kept for later graphs: more graphs at once than are kept
// each still play, and a graph after them all plays on a kept one.
TEST(GraphWorkers, GraphsAtOnceAndAfterwardsEachPlay) {
    const std::string path = Fixture("mpeg4.avi");
    if (path.empty()) GTEST_SKIP() << "ffmpeg is missing";
    ManualClock& clock = TestClock();
    SetClockSource(&clock);
    struct Playing {
        IGraphBuilder* graph = nullptr;
        IMediaControl* control = nullptr;
        D_CMovieRender* renderer = nullptr;
    };
    const auto start = [&](Playing& p) {
        void* made = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
        p.graph = static_cast<IGraphBuilder*>(made);
        ASSERT_EQ(p.graph->QueryInterface(IID_IMediaControl, &made), S_OK);
        p.control = static_cast<IMediaControl*>(made);
        p.renderer = CreateMovieRenderFilter(nullptr, nullptr);
        ASSERT_NE(p.renderer, nullptr);
        p.renderer->AddRef();
        ASSERT_EQ(p.graph->AddFilter(p.renderer, u"MovieRenderer"), S_OK);
        ASSERT_EQ(p.graph->RenderFile(Wide(path).c_str(), nullptr), S_OK);
        ASSERT_EQ(p.control->Run(), S_OK);
    };
    const auto end = [](Playing& p) {
        if (p.control != nullptr) p.control->Release();
        if (p.graph != nullptr) {
            EXPECT_EQ(p.graph->Release(), 0u);
        }
        if (p.renderer != nullptr) {
            EXPECT_EQ(p.renderer->Release(), 0u);
        }
        p = Playing{};
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Round 0: four at once; round 1: one, after the four have gone.
        Playing playing[4];
        const int count = round == 0 ? 4 : 1;
        for (int i = 0; i < count; ++i) start(playing[i]);
        clock.AdvanceMilliseconds(FrameTime(13) / 10000 + 5);
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(WaitFor([&] { return ShownIndex(playing[i].renderer) == 13; }))
                << i << " shows " << ShownIndex(playing[i].renderer);
        for (Playing& p : playing) end(p);
    }
    SetClockSource(nullptr);
}

// Keeps a copy of every sample handed over.
class CopyingRenderer final : public D_CMovieRender {
public:
    using D_CMovieRender::D_CMovieRender;
    HRESULT DoRenderSample(IMediaSample* sample) override {
        const HRESULT r = D_CMovieRender::DoRenderSample(sample);
        BYTE* data = nullptr;
        if (sample->GetPointer(&data) == S_OK && data != nullptr) {
            std::lock_guard<std::mutex> guard(mutex);
            samples.emplace_back(data, data + sample->GetActualDataLength());
        }
        return r;
    }
    std::vector<std::vector<uint8_t>> Samples() {
        std::lock_guard<std::mutex> guard(mutex);
        return samples;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(mutex);
        return samples.size();
    }

private:
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> samples;
};

// The samples of a paused graph: its first frame, then frame 13 after a seek;
// empty when the fixture cannot be made.
std::vector<std::vector<uint8_t>> PausedSamples(const std::string& name) {
    const std::string path = Fixture(name);
    if (path.empty()) return {};
    void* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
    auto* graph = static_cast<IGraphBuilder*>(made);
    HRESULT result = S_OK;
    auto* renderer = new CopyingRenderer(nullptr, &result);
    EXPECT_EQ(result, S_OK);
    renderer->AddRef();
    EXPECT_EQ(graph->AddFilter(renderer, u"MovieRenderer"), S_OK);
    EXPECT_EQ(graph->RenderFile(Wide(path).c_str(), nullptr), S_OK) << name;
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, &made), S_OK);
    auto* control = static_cast<IMediaControl*>(made);
    EXPECT_EQ(graph->QueryInterface(IID_IMediaSeeking, &made), S_OK);
    auto* seeking = static_cast<IMediaSeeking*>(made);
    EXPECT_EQ(control->Pause(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return renderer->Count() == 1; })) << name;
    EXPECT_EQ(ShownIndex(renderer), 0) << name;
    LONGLONG target = FrameTime(13) + 200000;
    EXPECT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_TRUE(WaitFor([&] { return renderer->Count() == 2; })) << name;
    EXPECT_EQ(ShownIndex(renderer), 13) << name;
    std::vector<std::vector<uint8_t>> samples = renderer->Samples();
    seeking->Release();
    control->Release();
    EXPECT_EQ(graph->Release(), 0u);
    EXPECT_EQ(renderer->Release(), 0u);
    return samples;
}

// Frame storage outlives its graph and serves the next one's frames: a
// movie's samples read the same after a movie of larger samples (whose bytes
// the kept storage still holds) as before it.
TEST(GraphFrames, SamplesReadTheSameWhateverStorageEarlierGraphsLeft) {
    ManualClock& clock = TestClock();
    SetClockSource(&clock);
    // Written as decoded, converted, and from a decoder with its own frames.
    for (const char* name : {"raw_yuv420p.avi", "raw_yuv422p.avi", "mpeg1.mpg"}) {
        SCOPED_TRACE(name);
        const auto before = PausedSamples(name);
        if (before.empty()) continue;
        const auto larger = PausedSamples("raw_bgra.avi");
        const auto after = PausedSamples(name);
        ASSERT_EQ(before.size(), 2u);
        ASSERT_EQ(after.size(), 2u);
        EXPECT_EQ(before[0].size(), size_t{FixtureWidth} * FixtureHeight * 3 / 2);
        if (!larger.empty()) {
            EXPECT_GT(larger[0].size(), before[0].size());
        }
        EXPECT_TRUE(before[0] == after[0]);
        EXPECT_TRUE(before[1] == after[1]);
        EXPECT_FALSE(before[0] == before[1]);
    }
    SetClockSource(nullptr);
}

// A movie file read to its end answers further reads there without asking
// the file again, until a seek: a damaged header can have a demuxer read on
// at the end a few bytes at a time, hundreds of thousands of times.
TEST(MovieFileInput, ReadsWhereTheEndWasMetMeetItAgainUntilASeek) {
    const std::string path = ScratchFolder() + "/input.bin";
    std::ofstream(path, std::ios::binary) << "abcdef";
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    MediaFileIo::FileSource source{file, false};
    uint8_t buffer[16] = {};
    EXPECT_EQ(MediaFileIo::ReadPacket(&source, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "abcd");
    EXPECT_EQ(MediaFileIo::ReadPacket(&source, buffer, 16), 2);  // a short read: the end
    EXPECT_EQ(std::string(buffer, buffer + 2), "ef");
    EXPECT_LT(MediaFileIo::ReadPacket(&source, buffer, 16), 0);
    // Bytes written behind the reader's back are not asked for there...
    std::ofstream(path, std::ios::binary | std::ios::app) << "gh";
    EXPECT_LT(MediaFileIo::ReadPacket(&source, buffer, 16), 0);
    // ...and are read once a seek has come.
    EXPECT_EQ(MediaFileIo::Seek(&source, 6, SEEK_SET), 6);
    EXPECT_EQ(MediaFileIo::ReadPacket(&source, buffer, 16), 2);
    EXPECT_EQ(std::string(buffer, buffer + 2), "gh");
    EXPECT_EQ(MediaFileIo::Seek(&source, 1, SEEK_SET), 1);
    EXPECT_EQ(MediaFileIo::ReadPacket(&source, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "bcd");
    CloseHandle(file);
}

TEST(GraphClass, OtherInterfacesAndMethodsAreRefused) {
    void* made = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, 3, IID_IGraphBuilder, &made), S_OK);
    auto* graph = static_cast<IGraphBuilder*>(made);
    void* other = nullptr;
    EXPECT_EQ(graph->QueryInterface(IID_IMediaEvent, &other), E_NOINTERFACE);
    EXPECT_EQ(graph->Render(nullptr), E_NOTIMPL);
    EXPECT_EQ(graph->EnumFilters(nullptr), E_NOTIMPL);
    EXPECT_EQ(graph->Release(), 0u);
    // The null renderer stays unknown: the sound's path through it still fails.
    EXPECT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, 3, IID_IBaseFilter, &made), REGDB_E_CLASSNOTREG);
}

}  // namespace
