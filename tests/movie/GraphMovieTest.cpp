// Movies shown through graphs: a movie file loaded as an image, the frame due
// at each draw copied into the software graph, the graph-level operations,
// the deletion chain, and many movies opened and deleted on the real decode
// thread, from the folder and from an archive.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../graphics/GraphicsTestSupport.h"
#include "MovieSupport.h"
#include "PlaybackSupport.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "tests/system/HeldLoaderThreads.h"

using namespace VoDov;
using namespace MovieTest;

namespace {

// The picture index a software graph shows (16- or 32-bit pixels).
int GraphPicture(int graph, int frames) {
    // -2 means there is no software picture to read at all, which keeps it apart from -1, a block
    // too grey to call black or white.
    const GraphHandleData* entry = GetGraphEntry(graph);
    if (entry == nullptr || !IsMemImgValid(&entry->softView)) return -2;
    const MEMIMG& view = entry->softView;
    const int bytes = view.Base->Format->BytesPerPixel;
    MovieFix::MovieRecipe recipe;
    recipe.frames = frames;
    // The index is drawn as blocks, lowest bit first, running left to right and then down, so the
    // graph's width decides where a bit is found. With 4 columns, bit 5 would be column 1 of row
    // 1.
    const int columns = entry->width / MovieFix::kBlock;
    int index = 0;
    for (int bit = 0; bit < MovieFix::IndexBits(recipe); ++bit) {
        // The sample is taken at the block's centre, where the blur that lossy coding leaves along
        // block edges matters least.
        const int x = (bit % columns) * MovieFix::kBlock + MovieFix::kBlock / 2;
        const int y = (bit / columns) * MovieFix::kBlock + MovieFix::kBlock / 2;
        const uint8_t* p = view.Pixels + y * view.Base->Pitch + x * bytes;
        // A 32-bit pixel has green in byte 1. A 16-bit pixel is read low byte first with green in
        // bits 5 to 10, and the shift by 2 brings its 0..63 up to 0..252, so one pair of limits
        // serves both depths: white 0xFFFF gives 63, then 252.
        const int green = bytes == 4 ? p[1] : ((p[0] | p[1] << 8) >> 5 & 63) << 2;
        // Above 160 the bit is set, at 60 or below it stays clear, and anything between ends the
        // read with -1 instead of guessing a bit.
        if (green > 160)
            index |= 1 << bit;
        else if (green > 60)
            return -1;
    }
    return index;
}

// Graph tests on a clock that moves when the test says so. SetUp leaves the graphics system
// stopped, so a test must call StartAt or Start before it loads anything; TearDown then checks
// that no movie or sound handle is left alive.
class GraphMovies : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Platform::SetClockSource(&exact_);
        exact_.sleepsMove = true;
        baseline_ = GetAllocationCount();
    }
    void TearDown() override {
        // The base class goes first because the counts below are meant to be read after the graphs
        // have been released; a test may leave its graphs undeleted and still pass.
        GraphicsFixture::TearDown();
        exact_.sleepsMove = false;
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0) << "the graphs' end took their movies";
        EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0);
    }
    void StartAt(int depth) {
        // The depth has to be in place before Start, so that the system comes up with it and
        // graphs loaded afterwards have that pixel size.
        GraphicsSystem.colourDepth = depth;
        Start();
    }
    int LoadPath(const std::string& name) {
        return LoadGraphFromFileWithFlags(FixturePath(name).c_str(), 1, 0, 0);
    }
    void Advance(int64_t us) { exact_.AdvanceMicroseconds(us); }
    // The movie belongs to the image, not to the graph entry, so graphs that share an image give
    // the same movie. The graph must be valid and have an image, as nothing is checked here.
    static int MovieOf(int graph) { return GetGraphEntry(graph)->image->movie; }

    // This is a reference to a clock that outlives the test, which is why TearDown has to switch
    // sleepsMove off again.
    ExactClock& exact_ = TestClock();
    ManualStepping manual_;
    int32_t baseline_ = 0;
};

TEST_F(GraphMovies, ALoadedMovieGraphShowsTheDueFrameAtEachDraw) {
    // The whole life of the system is run once per depth. EndGraphicsSystem closes each pass so
    // that the next StartAt can begin with the other pixel size.
    for (const int depth : {32, 16}) {
        SCOPED_TRACE(depth);
        StartAt(depth);
        const int graph = LoadPath("rate30_key1");
        ASSERT_GE(graph, 0);
        int width = 0, height = 0;
        ASSERT_EQ(GetGraphDimensions(graph, &width, &height), 0);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 64);
        const int movie = MovieOf(graph);
        ASSERT_GE(movie, 0);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        EXPECT_EQ(m->ownerGraph, graph);
        // Loading does not count as showing a frame: frameShown is 0 until the first draw, which
        // puts picture 0 into the graph and moves it to 1, even though the movie is not playing.
        EXPECT_EQ(m->frameShown, 0);
        EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(m->frameShown, 1);
        EXPECT_EQ(GraphPicture(graph, 30), 0);

        ASSERT_EQ(PlayGraphMovie(graph, 3, 0), 0);
        EXPECT_EQ(IsGraphMoviePlaying(graph), 1);
        int64_t now = 0;
        // Advance takes a step, not a point in time, so the start of the previous frame is
        // subtracted. The list skips frames on purpose, and 45 lies past the 30-frame end, where
        // play type 3 has gone round to picture 15.
        for (const int frame : {1, 2, 7, 19, 23, 45}) {
            Advance(FrameStart(frame, 30.0) - now);
            now = FrameStart(frame, 30.0);
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
            EXPECT_EQ(GraphPicture(graph, 30), frame % 30) << frame;
        }
        EXPECT_EQ(GetGraphMovieFrameInfo(graph), 30);
        // The frame time is in microseconds with the fraction dropped: 1,000,000 / 30 = 33333.3.
        EXPECT_EQ(GetGraphMovieFrameTime(graph), 33333);
        // Frame 45 starts 1500 ms after play began and one round of the movie lasts 1000 ms, so
        // the position reported is 500 ms into the second round.
        EXPECT_EQ(GetGraphMovieTimeMs(graph), 500);
        ASSERT_EQ(PauseGraphMovie(graph, 0), 0);
        EXPECT_EQ(IsGraphMoviePlaying(graph), 0);
        // At 30 frames a second, 410 ms is 12.3 frames, so frame 12 is due. The movie is paused
        // here, which shows that a draw picks up a seek without playback running.
        ASSERT_EQ(SeekGraphMovie(graph, 410), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        EXPECT_EQ(GraphPicture(graph, 30), 12);
        EXPECT_EQ(SetGraphMovieVolume(8000, graph), 0);
        EXPECT_EQ(SetGraphMovieSpeed(graph, 2.0), 0);
        EXPECT_EQ(m->playSpeed, 2.0);
        ASSERT_EQ(DeleteGraphHandle(graph), 0);
        // Read before EndGraphicsSystem, so it is the deletion of the graph that has to take the
        // movie away, not the end of the system.
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
        EndGraphicsSystem();
    }
}

TEST_F(GraphMovies, AMemoryImageMovieLoadsTheSameWay) {
    StartAt(32);
    std::vector<uint8_t> bytes = Fixture("ntsc_key8").bytes;
    const int graph = GraphFromImageMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
    ASSERT_GE(graph, 0);
    bytes.assign(bytes.size(), 0);  // the movie keeps its own copy
    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    // Frame 33 starts at 33 * 1001 / 30000 s, about 1.101 s; the exact fraction is passed because
    // this rate is not a whole number.
    Advance(FrameStart(33, 30000.0 / 1001.0));
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GraphPicture(graph, 100), 33);
}

// With the asynchronous flag a loader job opens the movie into the graph: the
// graph reports loading while the loader threads are busy, and plays the
// movie once the job has run.
TEST_F(GraphMovies, ALoaderJobOpensTheMovieIntoTheGraph) {
    StartAt(32);
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    // With the loader threads held, the job cannot finish before the loading state is checked
    // below; without this the result would depend on timing.
    HeldLoaderThreads::HoldAll();
    std::vector<uint8_t> bytes = Fixture("ntsc_key8").bytes;
    // The flag is on just for this one load and is cleared straight after it, so later calls in
    // the test run synchronously.
    SetAsyncLoadEnabled(1);
    const int graph = GraphFromImageMemory(bytes.data(), bytes.size(), nullptr, 0, 1, 0);
    SetAsyncLoadEnabled(0);
    bytes.assign(bytes.size(), 0);  // the job has its own copy
    ASSERT_GE(graph, 0);
    EXPECT_EQ(IsHandleASyncLoading(graph), 1);
    HeldLoaderThreads::Release();
    ASSERT_GE(MovieOf(graph), 0);
    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    Advance(FrameStart(33, 30000.0 / 1001.0));
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(GraphPicture(graph, 100), 33);
    // Things end in the reverse order of their start: the graph, then the loader threads, then
    // asynchronous loading itself.
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
    StopASyncLoadThreads();
    StopASyncLoad();
}

// A movie graph used as either input of a blend shows the frame due at the
// blend, as a draw of it would, not the frame of its last draw.
TEST_F(GraphMovies, BothInputsOfABlendShowTheirMoviesDueFrame) {
    StartAt(32);
    // The movie takes each input place in turn, with a plain graph in the other, so both inputs
    // must be brought up to date for the test to pass.
    for (const bool movieIsTheBlend : {true, false}) {
        SCOPED_TRACE(movieIsTheBlend);
        const int graph = LoadPath("rate30_key1");
        ASSERT_GE(graph, 0);
        const int plain = CreateGraphOfSize(64, 64, 0);
        const int out = CreateGraphOfSize(64, 64, 0);
        ASSERT_GE(plain, 0);
        ASSERT_GE(out, 0);
        // This draw leaves frame 0 in the graph. A blend that used the last drawn picture would
        // therefore give 0 where 4 is expected.
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
        // Each output channel copied from the movie's colour: out shows the movie's picture.
        const int source = movieIsTheBlend ? plain : graph, blend = movieIsTheBlend ? graph : plain;
        // Entries 4, 5, 6 take the colour from the blend input and 0, 1, 2 from the source. The
        // fourth entry refers to the other input in both tables.
        static const GraphFilterArg fromBlend[4] = {4, 5, 6, 3}, fromSource[4] = {0, 1, 2, 7};
        const GraphFilterArgs fromMovie(movieIsTheBlend ? fromBlend : fromSource, 4);
        // The clock is not set back between passes. Counting from 0 is still right because
        // playback has just been started and only the steps are passed on.
        int64_t now = 0;
        for (const int frame : {4, 11}) {
            Advance(FrameStart(frame, 30.0) - now);
            now = FrameStart(frame, 30.0);
            // No draw happens between Advance and this call, so the new picture in out can only
            // have been fetched by the blend itself.
            ASSERT_EQ(RunGraphFilterOrBlend(1, source, blend, out, 255, 1, 0, 0, 64, 64, 0, 0, 1, 0, 0, 0, 0, 0,
                                            fromMovie),
                      0);
            EXPECT_EQ(GraphPicture(out, 30), frame);
        }
        ASSERT_EQ(DeleteGraphHandle(out), 0);
        ASSERT_EQ(DeleteGraphHandle(plain), 0);
        ASSERT_EQ(DeleteGraphHandle(graph), 0);
    }
}

TEST_F(GraphMovies, DeletingTheGraphDeletesTheMovieItsSoundAndItsThread) {
    StartAt(32);
    const int graph = LoadPath("with_vorbis");
    ASSERT_GE(graph, 0);
    const int movie = MovieOf(graph);
    // The sound handle is noted now because the movie record that holds it is gone by the time it
    // is checked.
    const int audio = GetMovieHandleRecord(movie)->audio;
    ASSERT_NE(audio, -1);
    // A sub-graph shares the image: the movie stays until the last one goes.
    const int sub = CreateSubGraph(0, 0, 32, 32, graph);
    ASSERT_GE(sub, 0);
    ASSERT_EQ(DeleteGraphHandle(graph), 0);
    EXPECT_NE(GetMovieHandleRecord(movie), nullptr);
    ASSERT_EQ(PlayGraphMovie(sub, 1, 0), 0) << "the sub-graph reaches the movie too";
    ASSERT_EQ(DeleteGraphHandle(sub), 0);
    EXPECT_EQ(GetMovieHandleRecord(movie), nullptr);
    // -1 is the answer for a handle that no longer exists; a sound that was merely stopped would
    // not show that it had been deleted.
    EXPECT_EQ(IsSoundPlaying(audio), -1);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
}

TEST_F(GraphMovies, GraphsWithoutAMovie) {
    StartAt(32);
    const int still = CreateGraphOfSize(16, 16, 0);
    ASSERT_GE(still, 0);
    // A valid graph with no movie accepts all these calls and answers 0. The two calls at the end
    // of the block use handles that are not valid graphs and get -1, so callers can tell the cases
    // apart.
    EXPECT_EQ(PlayGraphMovie(still, 1, 0), 0);
    EXPECT_EQ(PauseGraphMovie(still, 0), 0);
    EXPECT_EQ(SeekGraphMovie(still, 0), 0);
    EXPECT_EQ(SetGraphMovieVolume(100, still), 0);
    EXPECT_EQ(SetGraphMovieSpeed(still, 1.0), 0);
    EXPECT_EQ(GetGraphMovieTimeMs(still), 0);
    EXPECT_EQ(IsGraphMoviePlaying(still), 0);
    EXPECT_EQ(GetGraphMovieFrameInfo(still), 0);
    EXPECT_EQ(GetGraphMovieFrameTime(still), 0);
    EXPECT_EQ(PlayGraphMovie(-1, 1, 0), -1);
    EXPECT_EQ(GetGraphMovieFrameTime(still + 1000), -1);

    // Neither an image nor a movie: the load fails and leaves nothing.
    GraphicsTest::LogMark mark;
    const std::vector<uint8_t> junk(2000, 0x33);
    EXPECT_EQ(GraphFromImageMemory(junk.data(), junk.size(), nullptr, 0, 1, 0), -1);
    // The log must hold the movie opener's own failure message, which shows that the data was
    // offered to it and not turned down earlier. The mark is set just before the load, so older
    // log text cannot satisfy this.
    EXPECT_NE(mark.Since().find("ムービーファイルオープン処理時に失敗しました"), std::string::npos);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
}

TEST_F(GraphMovies, PlaneGraphsDeletedElsewhereAreNotDeletedAgain) {
    StartAt(32);
    for (const bool deletedFirst : {true, false}) {
        const int movie = OpenMovieHandle(-1, nullptr, nullptr, Fixture("rate30_key1").bytes.data(),
                                          int(Fixture("rate30_key1").bytes.size()), nullptr, nullptr, 0, 0, 0);
        ASSERT_GE(movie, 0);
        MovieHandleData* m = GetMovieHandleRecord(movie);
        m->yPlaneGraph = CreateGraphOfSize(8, 8, 0);
        m->uvPlaneGraph = CreateGraphOfSize(4, 4, 0);
        // Registering the field's address makes the deletion of the graph write -1 into it, as the
        // checks below confirm. That is how the movie learns that a plane graph has gone.
        ASSERT_EQ(SetHandleLostFlagAddress(m->yPlaneGraph, &m->yPlaneGraph), 0);
        ASSERT_EQ(SetHandleLostFlagAddress(m->uvPlaneGraph, &m->uvPlaneGraph), 0);
        // Counted while both plane graphs exist. In either pass the two planes go and the
        // bystander comes, hence count - 2 + 1 at the end, whoever deleted the planes.
        const int count = GetGraphHandleCount();
        if (deletedFirst) {
            ASSERT_EQ(DeleteGraphHandle(m->yPlaneGraph), 0);
            ASSERT_EQ(DeleteGraphHandle(m->uvPlaneGraph), 0);
            EXPECT_EQ(m->yPlaneGraph, -1);
            EXPECT_EQ(m->uvPlaneGraph, -1);
        }
        // Another graph in the freed slots would be taken by a second delete.
        const int bystander = CreateGraphOfSize(8, 8, 0);
        ASSERT_EQ(DestroyHandle(movie), 0);
        EXPECT_EQ(GetGraphHandleCount(), count - 2 + 1);
        EXPECT_TRUE(IsGraphHandleValid(bystander));
        DeleteGraphHandle(bystander);
    }
}

// On a device the frame goes over as an RGB image, once per new frame.
TEST_F(GraphMovies, OnADeviceEachNewFrameIsTransferredOnce) {
    // Static because the callback below is a lambda without captures and can reach no local of the
    // test; it is set to 0 again so that a repeated run starts afresh.
    static int transfers;
    transfers = 0;
    Start();
    side_.TransferImageToTextureOnBackEnd = [](const Platform::RECT*, int, int, int, const BASEIMAGE*,
                                               const BASEIMAGE*, int, int, int, void*) {
        ++transfers;
        return 0;
    };
    // Level 0 keeps plane graphs out of the picture, so the transfers counted belong to the RGB
    // image.
    side_.GetShaderModelLevelOnBackEnd = [] { return 0; };
    UseRecordingDevice(2, 4096, 0);
    const int graph = LoadPath("rate30_key1");
    ASSERT_GE(graph, 0);
    // Loading may cause transfers of its own, so the later counts are taken relative to this one.
    const int start = transfers;
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(transfers, start + 1);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    EXPECT_EQ(transfers, start + 1) << "the same frame is not copied again";
    ASSERT_EQ(PlayGraphMovie(graph, 1, 0), 0);
    Advance(FrameStart(3, 30.0));
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // Moving from frame 0 to frame 3 costs one transfer, not three: frames that were never drawn
    // are skipped.
    EXPECT_EQ(transfers, start + 2);
    DeleteGraphHandle(graph);
}

// Threads of this process, from the kernel's list.
int ThreadCount() {
    // If the list cannot be opened the result is 0.
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        // Each entry is named after a thread number, so skipping names that begin with a dot
        // removes just "." and "..".
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// A thread that has ended may linger a moment in the kernel's list; a loaded
// machine can take a while to reap it.
void WaitForThreadCount(int count) {
    // Waits at most 1000 * 5 ms, about 5 seconds, and gives up without a word, so callers compare
    // the count themselves afterwards.
    for (int wait = 0; wait < 1000 && ThreadCount() != count; ++wait) usleep(5000);
}

// A hundred movies on the real clock and decode threads: with and without
// sound, by path and from memory, from the folder and from an archive.
TEST(MovieHandles, AHundredOpenAndDeleteLeavingNothing) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(VODOV_TEST_BINARY_DIR) / "movie_fixtures" / "hundred";
    fs::create_directories(dir);
    // The same two files go into an archive tree and, inside the loop, into the folder as loose
    // files, so both routes read equal data.
    ArchiveWriterNode root;
    root.folder = true;
    for (const char* name : {"rate30_key1", "with_vorbis"}) {
        ArchiveWriterNode file;
        file.name = std::string(name) + ".ogv";
        file.data = Fixture(name).bytes;
        file.attributes = 0x20;
        root.children.push_back(file);
        std::ofstream(dir / file.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data.data()), long(file.data.size()));
    }
    const std::vector<uint8_t> archive = WriteArchiveImage(root, ArchiveWriterOptions{});
    ASSERT_FALSE(archive.empty());
    std::ofstream(dir / "packed.dxa", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), long(archive.size()));

    // The archive stays open in the file layer once a file of it was read.
    const int threadsBefore = ThreadCount();
    {
        // No folder called "packed" is made; the path goes through the archive packed.dxa by its
        // name without the extension.
        const std::string path = (dir / "packed" / "rate30_key1.ogv").string();
        const std::u16string wide(path.begin(), path.end());
        const int movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
        ASSERT_GE(movie, 0);
        ASSERT_EQ(DestroyHandle(movie), 0);
    }
    // That movie's decode thread has ended but may linger a moment in the kernel's list.
    WaitForThreadCount(threadsBefore);
    const int threads = ThreadCount();
    ASSERT_EQ(threads, threadsBefore);
    // Taken after the first archive movie has come and gone, so memory the file layer keeps for
    // the open archive is already counted and the final comparison sees only what the many movies
    // leave.
    const int32_t blocks = GetAllocationCount();
    std::vector<int> movies;
    // Fills every movie handle there is. Odd numbers have sound and the source changes every
    // second number, so six combinations repeat: 0 and 1 come from the folder, 2 and 3 from the
    // archive, 4 and 5 from memory, 6 from the folder again.
    for (int i = 0; i < MOVIE_HANDLE_MAXIMUM; ++i) {
        const bool audio = i % 2 == 1;
        const std::string name = audio ? "with_vorbis" : "rate30_key1";
        int movie = -1;
        switch (i / 2 % 3) {
            case 0: {
                const std::string path = (dir / (name + ".ogv")).string();
                const std::u16string wide(path.begin(), path.end());
                movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
                break;
            }
            case 1: {
                const std::string path = (dir / "packed" / (name + ".ogv")).string();
                const std::u16string wide(path.begin(), path.end());
                movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
                if (movie >= 0) {
                    // Confirms that the data really comes out of the archive, since a picture
                    // alone would not tell the two routes apart.
                    EXPECT_EQ(IsArchivedFileViaRoutines(GetMovieHandleRecord(movie)->stream), 1);
                }
                break;
            }
            default:
                movie = OpenMovieHandle(-1, nullptr, nullptr, Fixture(name).bytes.data(),
                                        int(Fixture(name).bytes.size()), nullptr, nullptr, 0, 0, 0);
        }
        ASSERT_GE(movie, 0) << i;
        EXPECT_EQ(GetMovieHandleRecord(movie)->audio != -1, audio) << i;
        movies.push_back(movie);
    }
    // One thread per open movie, with or without sound.
    EXPECT_EQ(ThreadCount(), threads + MOVIE_HANDLE_MAXIMUM);
    GraphicsTest::LogMark mark;
    // All handles are taken, so one more open must fail with -1 and log the limit.
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, nullptr, Fixture("rate30_key1").bytes.data(),
                              int(Fixture("rate30_key1").bytes.size()), nullptr, nullptr, 0, 0, 0),
              -1);
    EXPECT_NE(mark.Since().find("Movieハンドルの数が限界数( 100 )"), std::string::npos);
    // The movies are set playing first, so that deletion is tried on movies in use and not just on
    // idle ones.
    for (const int movie : movies) PlayMovie(movie, 3, 0);
    for (const int movie : movies) ASSERT_EQ(DestroyHandle(movie), 0);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
    EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0);
    EXPECT_EQ(GetAllocationCount(), blocks);
    WaitForThreadCount(threads);
    EXPECT_EQ(ThreadCount(), threads);
}

}  // namespace
