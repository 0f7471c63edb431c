// The filter-graph movie player through the movie handles: on the platform's
// graph with the ffmpeg program's fixtures, and on a fake graph that refuses
// each step in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../graphics/GraphicsTestSupport.h"
#include "DshowSupport.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Media.h"

namespace PlayerTest {

using namespace Platform;
using namespace VoDov;
using namespace DshowTest;

namespace fs = std::filesystem;

namespace {

// Process-wide setup shared by all the tests here: the test audio device is in place before the
// movie handles are initialized and is taken away only after they are terminated. The device
// configuration is static, so the pointer handed over stays valid for that whole time.
class PlayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        InitPerformanceCounter();
        static const TestAudioDeviceConfig device;
        SetTestAudioDevice(&device);
        ASSERT_EQ(InitializeMovieHandles(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(TerminateMovieHandles(), 0);
        SetTestAudioDevice(nullptr);
        std::error_code ignored;
        fs::remove_all(ScratchFolder(), ignored);
    }
};
// The variable exists only to run the registration during static initialization, because
// googletest needs environments added before RUN_ALL_TESTS. googletest owns the object and deletes
// it.
const auto* const kPlayer = ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);

// Turns each byte into one UTF-16 unit without decoding, so it is right only for ASCII paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Gives each test a clock that moves only when told to, a temporary folder of its own and an
// allocation baseline. Movies opened through Open are listed in opened_, so one left behind by a
// failed assertion is still destroyed before the leak checks.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockSource(&clock_);
        tmp_ = ScratchFolder() + "/tmp_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        // Taken last, so that whatever the setup itself allocated does not count as a leak.
        baseline_ = GetAllocationCount();
    }
    // The movies must go first, since an open one would show up in all three checks. The checks
    // are EXPECTs, so TMPDIR and the clock source are put back even when one of them fails.
    void TearDown() override {
        for (int movie : opened_) DestroyHandle(movie);
        opened_.clear();
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
        EXPECT_EQ(GetAllocationCount(), baseline_) << "tracked blocks left behind";
        EXPECT_TRUE(fs::is_empty(tmp_)) << "a temporary copy stayed";
        unsetenv("TMPDIR");
        SetClockSource(nullptr);
    }
    // Returns the movie handle, or the negative value of a failed open. The size is checked only
    // on success, so tests can also use this for files that must be refused.
    int Open(const std::string& path) {
        const std::u16string wide = Wide(path);
        int w = 0, h = 0;
        const int movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, &w, &h, 0, 0, 0);
        if (movie >= 0) {
            opened_.push_back(movie);
            EXPECT_EQ(w, FixtureWidth);
            EXPECT_EQ(h, FixtureHeight);
        }
        return movie;
    }
    // Taking the handle off the list keeps TearDown from destroying it a second time.
    void Close(int movie) {
        EXPECT_EQ(DestroyHandle(movie), 0);
        std::erase(opened_, movie);
    }
    // The pointer is borrowed from the movie's record and no reference is added, so it must not be
    // used after the movie is destroyed.
    static D_CMovieRender* Renderer(int movie) { return GetMovieHandleRecord(movie)->rendererFilter; }
    // Waits instead of looking once: the clock is manual, but frames arrive from a streaming
    // thread, so a frame that is due may not be stored yet.
    bool Shows(int movie, int index) {
        return WaitFor([&] { return ShownIndex(Renderer(movie)) == index; });
    }

    ManualClock& clock_ = TestClock();
    std::string tmp_;
    std::vector<int> opened_;
    // Not fixed for the whole test: the archive test takes it again after a step that keeps memory
    // on purpose.
    int32_t baseline_ = 0;
};

// Expands to a declaration and an if, so it belongs at the top level of a test body and cannot be
// the single statement of an unbraced if. GTEST_SKIP returns from the enclosing function, which
// must therefore return void.
#define FIXTURE_OR_SKIP(var, name)         \
    const std::string var = Fixture(name); \
    if (var.empty()) GTEST_SKIP() << "ffmpeg cannot make " << name

int calls = 0;
int CountCall(MovieHandleData*, int) { return ++calls; }

TEST_F(Player, OpensThroughTheGraphAndShowsEachFrameAtItsTime) {
    // Pairs a fixture with the renderer format the graph must settle on and the pixel size of the
    // image handed out. The two can differ in kind: YV12 input comes out as 4 bytes per pixel
    // here, while the RGB formats keep their own size.
    struct Case {
        const char* name;
        int32_t index;
        int bytesPerPixel;
    } cases[] = {
        {"mpeg1.mpg", MOVIERENDER_YV12, 4},      {"mpeg4.avi", MOVIERENDER_YV12, 4},
        {"raw_bgr24.avi", MOVIERENDER_RGB24, 3}, {"raw_rgb555le.avi", MOVIERENDER_RGB555, 2},
        {"raw_pal8.avi", MOVIERENDER_RGB8, 1},
    };
    // A fixture that cannot be made is passed over on its own. The test counts as skipped only if
    // not one of them could be played.
    int played = 0;
    for (const Case& c : cases) {
        const std::string path = Fixture(c.name);
        if (path.empty()) continue;
        ++played;
        const int movie = Open(path);
        ASSERT_GE(movie, 0) << c.name;
        MovieHandleData* m = GetMovieHandleRecord(movie);
        EXPECT_EQ(m->theora, 0);
        ASSERT_NE(m->filterGraph, nullptr);
        EXPECT_EQ(Renderer(movie)->formatIndex, c.index) << c.name;
        EXPECT_EQ(m->frameImage.Format.BytesPerPixel, c.bytesPerPixel) << c.name;
        // The image has no pixels of its own. It points straight into the renderer's frame buffer,
        // and pixelsBorrowed marks that.
        EXPECT_EQ(m->frameImage.Pixels, Renderer(movie)->frameBuffer);
        EXPECT_EQ(m->pixelsBorrowed, 1);
        if (c.index == MOVIERENDER_RGB8) {
            EXPECT_EQ(m->frameImage.Format.Palette[7].Alpha, 255);
        }
        EXPECT_EQ(GetMovieTotalFrames(movie), FixtureFrames) << c.name;
        // In microseconds: 40 ms a frame, which is the step that the clock advances below are
        // built from.
        EXPECT_EQ(GetMovieFrameTime(movie), 40000) << c.name;
        EXPECT_EQ(GetMovieState(movie), 0);

        calls = 0;
        SetMovieFrameCallback(movie, CountCall, 0);
        EXPECT_EQ(PlayMovie(movie, 1, 0), 0);
        EXPECT_TRUE(Shows(movie, 0)) << c.name;
        // The second advance adds to the first: 6 * 40 = 240 ms shows frame 6, then 25 * 40 = 1000
        // ms more makes 1240 ms, and 1240 / 40 is frame 31.
        for (int f : {6, 31}) {
            clock_.AdvanceMilliseconds((f == 6 ? 6 : 25) * 40);
            EXPECT_TRUE(Shows(movie, f)) << c.name << " frame " << f << " shows " << ShownIndex(Renderer(movie));
            EXPECT_EQ(UpdateMovie(movie, 0), 0);
            EXPECT_GE(calls, 1);
            // UpdateMovie takes the stored frame and clears the flag. The clock stands still
            // meanwhile, so no later frame becomes due and sets it again.
            EXPECT_EQ(Renderer(movie)->newFrame, 0);
        }
        EXPECT_EQ(GetMovieState(movie), 1);
        Close(movie);
    }
    if (played == 0) GTEST_SKIP() << "ffmpeg is missing";
}

TEST_F(Player, EndsPausedWithStateZeroOrLoopsAtTheStopPosition) {
    FIXTURE_OR_SKIP(path, "mpeg4.avi");
    // Play type 1 stops at the end, type 3 loops.
    for (const int playType : {1, 3}) {
        const int movie = Open(path);
        ASSERT_GE(movie, 0);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        EXPECT_EQ(PlayMovie(movie, playType, 0), 0);
        ASSERT_TRUE(Shows(movie, 0));
        // The movie lasts 2000 ms, so this goes 100 ms past its end. The last frame, 49, started
        // at 1960 ms and stays on show.
        clock_.AdvanceMilliseconds(2100);
        ASSERT_TRUE(Shows(movie, 49));
        // The end is acted on here, in the update. The calls after it see either the paused movie
        // at 2000 ms or the rewound one at 0.
        UpdateMovie(movie, 0);
        LONG state = -1;
        m->mediaControl->GetState(0, &state);
        if (playType == 1) {
            EXPECT_EQ(GetMovieState(movie), 0);
            EXPECT_EQ(state, State_Paused);
            EXPECT_EQ(GetMovieTimeMs(movie), 2000);
        } else {
            // Rewound and running again from the first frame.
            EXPECT_EQ(GetMovieState(movie), 1);
            EXPECT_EQ(state, State_Running);
            EXPECT_EQ(GetMovieTimeMs(movie), 0);
            EXPECT_TRUE(Shows(movie, 0));
            clock_.AdvanceMilliseconds(400);
            // 400 ms after the rewind at 40 ms a frame is frame 10, so the loop really plays on
            // and does not just show its first frame.
            EXPECT_TRUE(Shows(movie, 10));
        }
        Close(movie);
    }
}

TEST_F(Player, SeeksVolumeAndSpeed) {
    FIXTURE_OR_SKIP(path, "mpeg1.mpg");
    const int movie = Open(path);
    ASSERT_GE(movie, 0);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    EXPECT_EQ(PauseMovie(movie, 0), 0);
    // A paused graph still cues the frame at a new position, so the seek below can be seen without
    // moving the clock: 1000 ms / 40 ms is frame 25.
    m->mediaControl->Pause();
    EXPECT_EQ(SeekMovie(movie, 1000), 0);
    EXPECT_EQ(GetMovieTimeMs(movie), 1000);
    EXPECT_TRUE(Shows(movie, 25)) << ShownIndex(Renderer(movie));
    // Graph positions count in units of 100 ns, 10000 to the millisecond. 12345678 is 1234.5678
    // ms, and the movie time drops the fraction.
    LONGLONG position = 12345678;
    m->mediaSeeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    EXPECT_EQ(GetMovieTimeMs(movie), 1234);
    // Both values lie outside the volume range and must be accepted all the same. What they are
    // turned into is checked on the fake graph in FrameTimeVolumeAndPosition.
    EXPECT_EQ(SetMovieVolume(12000, movie), 0);
    EXPECT_EQ(SetMovieVolume(-5, movie), 0);
    // Twice as fast: half a second of clock moves a second on.
    EXPECT_EQ(SeekMovie(movie, 0), 0);
    EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
    EXPECT_EQ(PlayMovie(movie, 1, 0), 0);
    clock_.AdvanceMilliseconds(500);
    EXPECT_EQ(GetMovieTimeMs(movie), 1000);
    EXPECT_TRUE(Shows(movie, 25)) << ShownIndex(Renderer(movie));
}

// A global, because the callback receives only the movie's record and a number, while the
// functions it calls want the handle.
int seekingMovie = -1;
// Each call sends the movie back to 400 ms and then pauses and restarts it, so seek, pause and
// play are all entered from inside an update.
int SeekFromCallback(MovieHandleData*, int) {
    SeekMovie(seekingMovie, 400);
    PauseMovie(seekingMovie, 0);
    PlayMovie(seekingMovie, 1, 0);
    return GetMovieState(seekingMovie);
}

// The frame callback runs under the renderer's lock while the streaming
// thread stores frames: operations from inside it must not wait on that
// thread.
TEST_F(Player, FrameCallbackMayControlTheMovie) {
    FIXTURE_OR_SKIP(path, "mpeg4.avi");
    seekingMovie = Open(path);
    ASSERT_GE(seekingMovie, 0);
    SetMovieFrameCallback(seekingMovie, SeekFromCallback, 0);
    EXPECT_EQ(PlayMovie(seekingMovie, 1, 0), 0);
    // 40 steps of 40 ms are 1600 ms, which stays short of the 2000 ms end, so the end handling
    // does not mix into this test.
    for (int i = 0; i < 40; ++i) {
        clock_.AdvanceMilliseconds(40);
        EXPECT_EQ(UpdateMovie(seekingMovie, 0), 0);
    }
    // The wait has to keep updating, since the callback, and with it the seek, runs from
    // UpdateMovie.
    EXPECT_TRUE(WaitFor([&] {
        UpdateMovie(seekingMovie, 0);
        return GetMovieTimeMs(seekingMovie) >= 400;
    }));
}

// The movie's volume reaches the graph's own audio stream on the device.
TEST_F(Player, VolumeReachesTheStandInStream) {
    FIXTURE_OR_SKIP(path, "mpeg4.avi");
    const int movie = Open(path);
    ASSERT_GE(movie, 0);
    // Pulls stereo chunks of up to 256 frames until the asked number has come and returns the
    // loudest sample of either channel, or -1 if the wait ended short of that number. A negative
    // pull result is counted as zero, because as a size_t it would wrap to a huge count.
    const auto peakOf = [](size_t frames) {
        float peak = 0;
        size_t got = 0;
        WaitFor([&] {
            float chunk[2 * 256];
            const int n = TestAudioDevicePull(chunk, 256);
            for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(chunk[i]));
            got += static_cast<size_t>(std::max(n, 0));
            return got >= frames;
        });
        return got >= frames ? peak : -1.0f;
    };
    EXPECT_EQ(SetMovieVolume(-5, movie), 0);  // -10000: silence
    EXPECT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_LT(peakOf(8820), 1e-4f);
    EXPECT_EQ(SetMovieVolume(12000, movie), 0);  // 0: full
    peakOf(44100 / 4);                           // what was queued before
    EXPECT_GT(peakOf(4410), 0.3f);
}

TEST_F(Player, ArchivedMovieIsCopiedKeepingItsExtensionAndDeleted) {
    FIXTURE_OR_SKIP(path, "mpeg1.mpg");
    const std::string dir = ScratchFolder() + "/archived";
    fs::create_directories(dir);
    ArchiveWriterNode root;
    root.folder = true;
    ArchiveWriterNode file;
    file.name = "movie.mpg";
    {
        std::ifstream in(path, std::ios::binary);
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    file.attributes = 0x20;
    // The node is copied into the tree, so file.data is still there for the size check on the
    // temporary copy.
    root.children.push_back(file);
    ArchiveWriterNode broken = file;
    broken.name = "broken.mpg";
    // These bytes can be packed and copied out like the real movie but hold no playable stream, so
    // the failure comes at rendering, after the temporary copy was made.
    broken.data.assign(5000, 0x5A);
    root.children.push_back(broken);
    const std::vector<uint8_t> archive = WriteArchiveImage(root, ArchiveWriterOptions{});
    ASSERT_FALSE(archive.empty());
    // The archive is addressed like a folder of the same name: packed.dxa holds what the paths
    // below call packed/movie.mpg.
    std::ofstream(dir + "/packed.dxa", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    // The file layer keeps the archive open once a file of it was read.
    {
        const std::u16string wide = Wide(dir + "/packed/movie.mpg");
        const StreamHandle s = OpenStreamFile(wide.c_str(), 0, 1, 0);
        ASSERT_NE(s, 0u);
        CloseStreamFile(s);
        // The open archive's blocks outlive the test, so the baseline is taken again once they
        // exist. With the old one TearDown would report them as left behind.
        baseline_ = GetAllocationCount();
    }
    const int movie = Open(dir + "/packed/movie.mpg");
    ASSERT_GE(movie, 0);
    EXPECT_EQ(GetMovieHandleRecord(movie)->temporaryFile, 1);
    // TMPDIR points at this test's own folder, so the copy must be the only entry in it.
    std::vector<fs::path> copies{fs::directory_iterator(tmp_), fs::directory_iterator()};
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].extension(), ".mpg");
    EXPECT_EQ(fs::file_size(copies[0]), file.data.size());
    // Compares all the permission bits: the owner may read and write, and group and others get
    // nothing.
    EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(PlayMovie(movie, 1, 0), 0);
    EXPECT_TRUE(Shows(movie, 0));
    Close(movie);
    EXPECT_TRUE(fs::is_empty(tmp_));

    // Rendering fails: the copy goes at once.
    GraphicsTest::LogMark mark;
    EXPECT_EQ(Open(dir + "/packed/broken.mpg"), -1);
    EXPECT_TRUE(fs::is_empty(tmp_));
    EXPECT_NE(mark.Since().find("Movie File Open Error : " + dir + "/packed/broken.mpg"), std::string::npos)
        << mark.Since();
}

TEST_F(Player, RefusedFileLogsItsPath) {
    const std::string path = ScratchFolder() + "/not_a_movie.avi";
    std::ofstream(path, std::ios::binary) << std::string(3000, 'q');
    GraphicsTest::LogMark mark;
    EXPECT_EQ(Open(path), -1);
    EXPECT_NE(mark.Since().find("Movie File Open Error : " + path), std::string::npos) << mark.Since();
    // The general open error must be logged besides the line with the path. The order of the two
    // is not checked.
    EXPECT_NE(mark.Since().find("ムービーファイルオープン処理時にエラーが発生しました"), std::string::npos);
}

// ---- a fake graph --------------------------------------------------------------

struct FakeSettings {
    // Each switch stands for one step of opening a movie. Setting it to false makes the fake
    // refuse just that step.
    bool create = true, addFilter = true, audio = true, control = true, seeking = true, render = true;
    // Times are in units of 100 ns, so 20000000 is 2 seconds, and 50 frames over it give 40 ms
    // each. position is written by SetPositions and read by GetCurrentPosition.
    LONGLONG stop = 20000000, frames = 50, duration = 20000000, position = 0;
};
// Global, because the graph is created deep inside the open call through a plain function that
// takes no context. Tests must set it before opening a movie.
FakeSettings settings;
// Counts fakes not yet destroyed. Anything above zero after a close or a failed open means that a
// reference was not released.
int liveFakes = 0;
std::vector<LONG> volumes;
std::vector<double> rates;

// One object behind all four interfaces with a single reference count, so one reference forgotten
// on any of them keeps the whole graph alive and shows in liveFakes. It plays nothing: the
// transport calls just succeed, while volumes and rates are recorded for the tests.
class FakeGraph final : public IGraphBuilder, public IMediaControl, public IMediaSeeking, public IBasicAudio {
public:
    FakeGraph() { ++liveFakes; }
    ~FakeGraph() {
        // Gives back the reference AddFilter took on each filter, so a renderer added to the graph
        // lives at least as long as the graph.
        for (IBaseFilter* f : filters_) f->Release();
        --liveFakes;
    }
    HRESULT QueryInterface(const IID& id, void** r) override {
        *r = nullptr;
        if (id == IID_IGraphBuilder)
            *r = static_cast<IGraphBuilder*>(this);
        else if (id == IID_IBasicAudio && settings.audio)
            *r = static_cast<IBasicAudio*>(this);
        else if (id == IID_IMediaControl && settings.control)
            *r = static_cast<IMediaControl*>(this);
        else if (id == IID_IMediaSeeking && settings.seeking)
            *r = static_cast<IMediaSeeking*>(this);
        else
            return E_NOINTERFACE;
        ++refs_;
        return S_OK;
    }
    DWORD AddRef() override { return ++refs_; }
    DWORD Release() override {
        // The count is copied because refs_ no longer exists after the delete.
        const DWORD left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT AddFilter(IBaseFilter* f, const WCHAR*) override {
        // A refused filter gets no extra reference, so the caller's own is the only one left to
        // release.
        if (!settings.addFilter) return E_FAIL;
        f->AddRef();
        filters_.push_back(f);
        return S_OK;
    }
    HRESULT RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    HRESULT ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Reconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin*) override { return E_NOTIMPL; }
    HRESULT Render(IPin*) override { return E_NOTIMPL; }
    // Neither opens the file nor connects a pin, so no frame ever reaches the renderer of a fake
    // movie.
    HRESULT RenderFile(const WCHAR*, const WCHAR*) override { return settings.render ? S_OK : VFW_E_CANNOT_RENDER; }
    HRESULT Run() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT GetState(LONG, LONG* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    HRESULT SetTimeFormat(const GUID* f) override {
        // The chosen format decides the unit of the length calls: GetDuration gives 50 in frames
        // and 20000000 otherwise. The current position is returned as stored in either format.
        frames_ = *f == TIME_FORMAT_FRAME;
        return S_OK;
    }
    HRESULT GetDuration(LONGLONG* d) override {
        *d = frames_ ? settings.frames : settings.duration;
        return S_OK;
    }
    HRESULT GetStopPosition(LONGLONG* s) override {
        *s = frames_ ? settings.frames : settings.stop;
        return S_OK;
    }
    HRESULT GetCurrentPosition(LONGLONG* c) override {
        *c = settings.position;
        return S_OK;
    }
    HRESULT SetPositions(LONGLONG* c, DWORD, LONGLONG*, DWORD) override {
        settings.position = *c;
        return S_OK;
    }
    HRESULT SetRate(double r) override {
        rates.push_back(r);
        return S_OK;
    }
    HRESULT put_Volume(LONG v) override {
        volumes.push_back(v);
        return S_OK;
    }

private:
    // Starts at zero, so whoever creates the object must take the first reference.
    DWORD refs_ = 0;
    bool frames_ = false;
    std::vector<IBaseFilter*> filters_;
};

// Holds a reference of its own around the query. On success the count goes 1, 2, 1 and the caller
// owns the one left. If the query is refused, the Release drops the count to zero and destroys the
// graph.
HRESULT MakeFake(const IID& id, void** result) {
    if (!settings.create) return E_OUTOFMEMORY;
    auto* g = new FakeGraph;
    g->AddRef();
    const HRESULT r = g->QueryInterface(id, result);
    g->Release();
    return r;
}

class FakePlayer : public Player {
protected:
    void SetUp() override {
        Player::SetUp();
        settings = FakeSettings{};
        volumes.clear();
        rates.clear();
        RegisterTestClass(CLSID_FilterGraph, MakeFake);
        path_ = ScratchFolder() + "/fake.mpg";
        std::ofstream(path_, std::ios::binary) << std::string(100, 'f');
    }
    // The live fakes are counted before the base class destroys leftover movies, so a test on this
    // fixture has to close its own movies or the count fails.
    void TearDown() override {
        RegisterTestClass(CLSID_FilterGraph, nullptr);
        EXPECT_EQ(liveFakes, 0);
        Player::TearDown();
    }
    // Passes no size pointers and checks no size, since the fake graph delivers no picture to take
    // one from.
    int OpenFake() {
        const std::u16string wide = Wide(path_);
        const int movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
        if (movie >= 0) opened_.push_back(movie);
        return movie;
    }
    std::string path_;
};

TEST_F(FakePlayer, EachRefusedStepGivesItsMessageAndReleasesWhatWasObtained) {
    struct Case {
        // A pointer to member, so the loop can switch off a different setting for each row.
        bool FakeSettings::*knob;
        std::string message;
    } cases[] = {
        {&FakeSettings::create, "CoCreateInstance Error : CLSID_FilterGraph\n"},
        {&FakeSettings::addFilter, "Could not add renderer filter to graph!\n"},
        {&FakeSettings::audio, "QueryInterface Error : IID_IBasicAudio\n"},
        {&FakeSettings::control, "QueryInterface Error : IID_IMediaControl\n"},
        {&FakeSettings::seeking, "QueryInterface Error : IID_IMediaSeeking\n"},
        {&FakeSettings::render, "Movie File Open Error : " + path_ + "\n"},
    };
    for (const Case& c : cases) {
        // Starting from the defaults each time makes the row's step the only one refused. Without
        // this the earlier refusals would add up and the first of them would hide the rest.
        settings = FakeSettings{};
        settings.*c.knob = false;
        GraphicsTest::LogMark mark;
        EXPECT_EQ(OpenFake(), -1) << c.message;
        // The message is searched for without its final line break, so only its text has to match.
        EXPECT_NE(mark.Since().find(c.message.substr(0, c.message.size() - 1)), std::string::npos) << mark.Since();
        EXPECT_EQ(liveFakes, 0) << c.message;
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
    }
}

TEST_F(FakePlayer, FrameTimeVolumeAndPosition) {
    int movie = OpenFake();
    ASSERT_GE(movie, 0);
    EXPECT_EQ(GetMovieFrameTime(movie), 40000);
    EXPECT_EQ(GetMovieTotalFrames(movie), 50);
    for (int v : {12000, -5, 5000, 10000}) EXPECT_EQ(SetMovieVolume(v, movie), 0);
    // Within 0 to 10000 the graph gets the volume minus 10000, in hundredths of a decibel: 5000
    // gives -5000. 12000 is cut to 10000 and gives 0, and -5 is raised to 0 and gives -10000. The
    // whole list is compared, so opening a movie must not set a volume itself.
    EXPECT_EQ(volumes, (std::vector<LONG>{0, -10000, -5000, 0}));
    settings.position = 12345678;
    EXPECT_EQ(GetMovieTimeMs(movie), 1234);
    EXPECT_EQ(SetMoviePlaySpeed(movie, 2.0), 0);
    EXPECT_EQ(rates, std::vector<double>{2.0});
    Close(movie);
    // A source that reports no frame count.
    settings.frames = 0;
    movie = OpenFake();
    ASSERT_GE(movie, 0);
    // With no frames to divide the duration by, the record gets a fixed frame time.
    EXPECT_EQ(GetMovieHandleRecord(movie)->frameTime, 166666);
    Close(movie);
}

}  // namespace

namespace {

// On a device with pixel shaders the renderer splits YUV frames into planes,
// and the update hands them to two plane graphs.
class PlanePlayer : public GraphicsTest::GraphicsFixture {
protected:
    struct Transfer {
        int graph, width, height, channels;
    };
    // Shared by the fixture and the capture-less transfer hook, which cannot reach a member. Being
    // static it outlives a test, so SetUp has to empty it.
    static std::vector<Transfer>& Transfers() {
        static std::vector<Transfer> transfers;
        return transfers;
    }
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        side_.GetShaderModelLevelOnBackEnd = [] { return 200; };
        // Stands in for the texture upload: it notes which graph got what image and reports
        // success, so no pixels are moved.
        side_.TransferImageToTextureOnBackEnd = [](const RECT*, int, int, int graph, const BASEIMAGE* image,
                                                   const BASEIMAGE*, int, int, int, void*) {
            Transfers().push_back({graph, image->Width, image->Height, image->Format.ChannelCount});
            return 0;
        };
        UseRecordingDevice(2, 4096, 0);
        // Cleared after the device is set up, so the count in a test covers only what the test
        // itself causes.
        Transfers().clear();
        SetClockSource(&TestClock());
    }
};

int planeCalls = 0;
int CountPlaneCall(MovieHandleData*, int) { return ++planeCalls; }

TEST_F(PlanePlayer, UpdateFeedsThePlaneGraphs) {
    FIXTURE_OR_SKIP(path, "raw_yuyv422.avi");
    const std::u16string wide = Wide(path);
    const int movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_GE(movie, 0);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    D_CMovieRender* r = m->rendererFilter;
    EXPECT_EQ(r->formatIndex, MOVIERENDER_YUY2);
    ASSERT_NE(r->planeBuffer, nullptr);
    planeCalls = 0;
    SetMovieFrameCallback(movie, CountPlaneCall, 0);
    EXPECT_EQ(PlayMovie(movie, 1, 0), 0);
    ASSERT_TRUE(WaitFor([&] {
        // newFrame is set from the streaming thread under this lock, so it is read under the lock
        // too. It is released after each look, which lets the thread store its frame.
        D_CAutoLock lock(&r->frameLock);
        return r->newFrame == 1;
    }));
    EXPECT_EQ(UpdateMovie(movie, 0), 0);
    EXPECT_EQ(planeCalls, 1);
    ASSERT_NE(m->yPlaneGraph, -1);
    ASSERT_NE(m->uvPlaneGraph, -1);
    ASSERT_EQ(Transfers().size(), 2u);
    EXPECT_EQ(Transfers()[0].graph, m->yPlaneGraph);
    EXPECT_EQ(Transfers()[0].width, FixtureWidth);
    EXPECT_EQ(Transfers()[0].height, FixtureHeight);
    EXPECT_EQ(Transfers()[0].channels, 1);
    EXPECT_EQ(Transfers()[1].graph, m->uvPlaneGraph);
    // YUY2 halves the colour only across, not down: the second plane has half the width and the
    // full height, with U and V as its two channels.
    EXPECT_EQ(Transfers()[1].width, FixtureWidth / 2);
    EXPECT_EQ(Transfers()[1].height, FixtureHeight);
    EXPECT_EQ(Transfers()[1].channels, 2);
    // The first frame's luma: the index blocks of frame 0 are all dark.
    EXPECT_LT(r->planeBuffer[8 * r->yPitch + 8], 128);
    // Nothing new: no transfer, no call.
    EXPECT_EQ(UpdateMovie(movie, 0), 0);
    EXPECT_EQ(planeCalls, 1);
    // This fixture keeps no list of open movies, so the test destroys its movie itself.
    EXPECT_EQ(DestroyHandle(movie), 0);
}

}  // namespace
}  // namespace PlayerTest

#undef FIXTURE_OR_SKIP
