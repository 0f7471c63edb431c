// The media framework's movie player: the Windows half's open, frame reader,
// clock and seeks on a fake reader whose geometry and buffers each case
// chooses, and through the movie handles on the ffmpeg program's fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "../graphics/GraphicsTestSupport.h"
#include "DshowSupport.h"
#include "MfSupport.h"
#include "MovieFixtures.h"
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/Windows/DxMovieWin.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Platform/AudioOut.h"
#include "Source/Platform/MediaFoundation.h"

namespace PlayerTest {

using namespace Platform;
using namespace VoDov;
using namespace MfTest;

namespace fs = std::filesystem;

namespace {

class MfEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SelectCharCodeFormat(CharFormatUtf8);
        InitPerformanceCounter();
        StartBaseImageSystem();
        static const TestAudioDeviceConfig device;
        SetTestAudioDevice(&device);
        ASSERT_EQ(StartSoundSystem(), 0);
        ASSERT_EQ(InitializeMovieHandles(), 0);
    }
    void TearDown() override {
        EXPECT_EQ(TerminateMovieHandles(), 0);
        StopSoundSystem();
        SetTestAudioDevice(nullptr);
        std::error_code ignored;
        fs::remove_all(DshowTest::ScratchFolder(), ignored);
    }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MfEnvironment);

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

#define FIXTURE_OR_SKIP(var, name)                    \
    const std::string var = DshowTest::Fixture(name); \
    if (var.empty()) GTEST_SKIP() << "ffmpeg cannot make " << name

// ---- On a fake reader ------------------------------------------------------------------

FakeMovie* currentMovie = nullptr;
int urlCalls = 0;
int failUrlCalls = 0;  // the first this many creations fail
std::u16string lastUrl;
uintmax_t copySizeSeen = 0;

HRESULT FakeCreateFromURL(const WCHAR* url, IMFAttributes*, IMFSourceReader** reader) {
    ++urlCalls;
    lastUrl = url;
    std::string narrow(lastUrl.begin(), lastUrl.end());
    std::error_code error;
    copySizeSeen = fs::file_size(narrow, error);
    if (urlCalls <= failUrlCalls) return MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
    *reader = MakeFakeReader(currentMovie);
    return S_OK;
}

class FakePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockSource(&DshowTest::TestClock());
        tmp_ = DshowTest::ScratchFolder() + "/tmp_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        file_ = tmp_ + "/../movie_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".mp4";
        std::ofstream(file_, std::ios::binary) << std::string(12345, 'x');
        EnsureWinAPITable();
        saved_ = WinAPI.MFCreateSourceReaderFromURLFunc;
        WinAPI.MFCreateSourceReaderFromURLFunc = FakeCreateFromURL;
        currentMovie = &movie;
        urlCalls = failUrlCalls = 0;
        baseline_ = GetAllocationCount();
        m.yPlaneGraph = m.uvPlaneGraph = -1;
        m.mfAudio = -1;
    }
    void TearDown() override {
        CloseMovieWindows(&m);
        EXPECT_EQ(movie.live, 0) << "framework objects left referenced";
        EXPECT_EQ(GetAllocationCount(), baseline_) << "tracked blocks left behind";
        EXPECT_TRUE(fs::is_empty(tmp_)) << "a temporary copy stayed";
        WinAPI.MFCreateSourceReaderFromURLFunc = saved_;
        currentMovie = nullptr;
        unsetenv("TMPDIR");
        SetClockSource(nullptr);
        std::error_code ignored;
        fs::remove(file_, ignored);
    }
    int Open() {
        const std::u16string wide = Wide(file_);
        return OpenMovieWindows(&m, nullptr, wide.c_str(), &width, &height, 0, 0, 0);
    }
    const uint8_t* Pixel(int x, int y) const {
        return static_cast<const uint8_t*>(m.frameImage.Pixels) + static_cast<ptrdiff_t>(y) * m.frameImage.Pitch +
               x * 4;
    }

    FakeMovie movie;
    MovieHandleData m{};
    int width = 0, height = 0;
    std::string tmp_, file_;
    HRESULT (*saved_)(const WCHAR*, IMFAttributes*, IMFSourceReader**) = nullptr;
    int32_t baseline_ = 0;
};

TEST_F(FakePlayer, GeometryOfTheImageAndPlanes) {
    struct Case {
        int w, h, xrgbPitch, yPitch, uvWidth, uvHeight, uvPitch;
    };
    for (const Case c : {Case{640, 360, 2560, 640, 320, 180, 640}, Case{641, 361, 2576, 656, 321, 181, 656},
                         Case{100, 50, 400, 112, 50, 25, 112}}) {
        SCOPED_TRACE(c.w);
        movie.width = c.w;
        movie.height = c.h;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(width, c.w);
        EXPECT_EQ(height, c.h);
        EXPECT_NE(m.sourceReader, nullptr);
        EXPECT_EQ(m.filterGraph, nullptr) << "the filter graph is not tried";
        EXPECT_EQ(m.frameImage.Width, c.w);
        EXPECT_EQ(m.frameImage.Pitch, c.xrgbPitch);
        EXPECT_EQ(m.frameImage.Pixels, m.xrgbBuffer);
        EXPECT_EQ(m.pixelsBorrowed, 1);
        EXPECT_EQ(m.currentImage, &m.frameImage);
        EXPECT_EQ(m.yPitch, c.yPitch);
        EXPECT_EQ(m.uvWidth, c.uvWidth);
        EXPECT_EQ(m.uvHeight, c.uvHeight);
        EXPECT_EQ(m.uvPitch, c.uvPitch);
        EXPECT_EQ(m.decodedFrame, 0) << "frame 0 is read at open";
        EXPECT_EQ(m.rgbCurrent, 1);
        CloseMovieWindows(&m);
        EXPECT_EQ(m.sourceReader, nullptr);
        EXPECT_EQ(m.xrgbBuffer, nullptr);
        EXPECT_EQ(m.yPlaneBuffer, nullptr);
        movie.nextFrame = 0;
    }
}

TEST_F(FakePlayer, FrameTimeAndCountFromTheExactRate) {
    struct Case {
        int num, den;
        int64_t duration, frameTime;
        int frames;
    };
    for (const Case c : {Case{30000, 1001, 100000000, 333666, 299}, Case{30, 1, 20000000, 333333, 60},
                         Case{25, 1, 19999999, 400000, 49}}) {
        SCOPED_TRACE(c.num);
        movie.rateNumerator = c.num;
        movie.rateDenominator = c.den;
        movie.duration = c.duration;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(m.frameTime, c.frameTime);
        EXPECT_EQ(GetMovieTotalFramesWindows(&m), c.frames);
        EXPECT_EQ(GetMovieFrameTimeWindows(&m), c.frameTime / 10);
        CloseMovieWindows(&m);
        movie.nextFrame = 0;
    }
}

TEST_F(FakePlayer, ARateWithAZeroIsRefusedAtOpen) {
    for (const auto& [num, den] : {std::pair{0, 1}, std::pair{30, 0}}) {
        movie.rateNumerator = num;
        movie.rateDenominator = den;
        EXPECT_EQ(OpenMovieWindows(&m, nullptr, Wide(file_).c_str(), nullptr, nullptr, 0, 0, 0), -1)
            << "the filter graph does not take the fake's file either";
        EXPECT_EQ(m.sourceReader, nullptr);
        EXPECT_EQ(m.xrgbBuffer, nullptr);
    }
}

// What a frame needs is allocated when a frame is decoded: a movie whose
// header states a size but whose first picture never comes takes no memory
// for it, and one that decodes gets its buffers with its first picture.
TEST_F(FakePlayer, FrameMemoryComesWithTheFirstDecodedPicture) {
    movie.width = 1920;
    movie.height = 1080;
    movie.duration = 0;  // not one picture
    const size_t before = GetAllocatedTotalSize();
    ASSERT_EQ(Open(), 0);
    EXPECT_LT(GetAllocatedTotalSize() - before, size_t{1} << 20);
    EXPECT_EQ(m.frameImage.Pixels, nullptr);
    EXPECT_EQ(ReadMediaFoundationFrame(&m, 1, 0, 0), -1) << "nothing decoded, nothing to show";
    CloseMovieWindows(&m);

    movie.duration = 20000000;
    movie.nextFrame = 0;
    ASSERT_EQ(Open(), 0);
    EXPECT_GE(GetAllocatedTotalSize() - before, size_t{1920} * 1080 * 4);
    ASSERT_NE(m.frameImage.Pixels, nullptr);
    EXPECT_EQ(Pixel(1919, 1079)[3], 255) << "the first picture converted";
}

// One bound on every movie road: a picture past it, or a side past 16384
// pixels, is refused at the open with nothing allocated for it (the filter
// graph does not take the fake's file either); one at the bound opens.
TEST_F(FakePlayer, PicturesBeyondTheMovieBoundAreRefusedAtOpen) {
    struct Case {
        int w, h;
        bool opens;
    };
    for (const Case c : {Case{8192, 8192, false}, Case{8192, 4096, false}, Case{4096, 3073, false},
                         Case{16385, 1, false}, Case{4096, 3072, true}, Case{16384, 2, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        movie.width = c.w;
        movie.height = c.h;
        movie.duration = 0;
        movie.nextFrame = 0;
        const size_t before = GetAllocatedTotalSize();
        EXPECT_EQ(Open(), c.opens ? 0 : -1);
        EXPECT_LT(GetAllocatedTotalSize() - before, size_t{1} << 20);
        CloseMovieWindows(&m);
    }
}

TEST_F(FakePlayer, InfoOnlyGivesTheSizeAndStops) {
    movie.width = 320;
    movie.height = 240;
    const std::u16string wide = Wide(file_);
    ASSERT_EQ(OpenMovieWindows(&m, nullptr, wide.c_str(), &width, &height, 0, 1, 0), 0);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    EXPECT_EQ(m.xrgbBuffer, nullptr);
    EXPECT_EQ(movie.reads, 0);
    EXPECT_EQ(ReadMediaFoundationFrame(&m, 1, 0, 0), -1) << "nothing to read into";
}

int64_t LayoutSize(const MediaFoundationPlaneLayout& l) { return l.yPitch * l.yRows + 2 * l.cPitch * l.cRows; }

TEST(PlaneLayout, TheFirstUsualLayoutTheBufferHolds) {
    // 66 x 34: all five layouts differ (7680, 5760, 4320, 3672, 3366 bytes).
    const uint32_t sizes[5] = {7680, 5760, 4320, 3672, 3366};
    for (int k = 0; k < 5; ++k) {
        MediaFoundationPlaneLayout l{};
        ASSERT_TRUE(FindMediaFoundationPlaneLayout(66, 34, sizes[k], &l));
        EXPECT_EQ(l.number, k + 1);
        EXPECT_EQ(LayoutSize(l), sizes[k]);
        ASSERT_TRUE(FindMediaFoundationPlaneLayout(66, 34, sizes[k] + 1, &l));
        EXPECT_EQ(l.number, k + 1) << "a longer buffer than the layout still takes it";
    }
    MediaFoundationPlaneLayout l{};
    EXPECT_FALSE(FindMediaFoundationPlaneLayout(66, 34, 3365, &l));
    // 640 x 360: only layout 3 fits its own size, with 8-aligned luma.
    ASSERT_TRUE(FindMediaFoundationPlaneLayout(640, 360, 345600, &l));
    EXPECT_EQ(l.number, 3);
    EXPECT_EQ(l.yPitch, 640);
    EXPECT_EQ(l.yRows, 360);
    EXPECT_EQ(l.cPitch, 320);
    EXPECT_EQ(l.cRows, 180);
    ASSERT_TRUE(FindMediaFoundationPlaneLayout(640, 360, 353280, &l));
    EXPECT_EQ(l.number, 2);
}

// Luma 100 everywhere it is read, U 60 and V 200 likewise, and other bytes
// in every padding, so that a plane read from the wrong place shows.
void FillLayout(const MediaFoundationPlaneLayout& l, int w, int h, std::vector<uint8_t>& bytes) {
    std::fill(bytes.begin(), bytes.end(), 7);
    const int w2 = (w + 1) / 2, h2 = (h + 1) / 2;
    for (int y = 0; y < h; ++y) std::fill_n(bytes.begin() + y * l.yPitch, w, 100);
    const size_t u = static_cast<size_t>(l.yPitch * l.yRows), v = u + static_cast<size_t>(l.cPitch * l.cRows);
    for (int y = 0; y < h2; ++y) {
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(u) + y * l.cPitch, w2, 60);
        std::fill_n(bytes.begin() + static_cast<ptrdiff_t>(v) + y * l.cPitch, w2, 200);
    }
}

TEST_F(FakePlayer, EachLayoutIsUnpackedFromItsOwnPlaces) {
    for (const auto& size : {std::pair{66, 34}, std::pair{641, 361}}) {
        const int w = size.first, h = size.second;  // plain copies, for the lambda below
        for (int k = 1; k <= 5; ++k) {
            SCOPED_TRACE(::testing::Message() << w << " layout " << k);
            // The exact size of layout k: nothing to spare for an overrun.
            uint32_t length = 0;
            for (uint32_t n = 1; n < 1u << 22; ++n) {
                MediaFoundationPlaneLayout l{};
                if (FindMediaFoundationPlaneLayout(w, h, n, &l) && l.number == k) {
                    length = n;
                    break;
                }
                // Skip ahead: the first fitting size is a layout's size.
                if (n > 64 && !FindMediaFoundationPlaneLayout(w, h, n * 2, &l)) n = n * 2 - 1;
            }
            if (length == 0) continue;  // two layouts of the same size: the first takes it
            MediaFoundationPlaneLayout layout{};
            FindMediaFoundationPlaneLayout(w, h, length, &layout);
            movie.width = w;
            movie.height = h;
            movie.bufferLength = length;
            // Copies of the bindings: clang before 16 cannot capture a structured binding.
            movie.fill = [&layout, w = w, h = h](int, std::vector<uint8_t>& bytes) { FillLayout(layout, w, h, bytes); };
            ASSERT_EQ(Open(), 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(m.yPlaneBuffer[y * m.yPitch + x], 100) << x << "," << y;
            for (int y = 0; y < m.uvHeight; ++y)
                for (int x = 0; x < m.uvWidth; ++x) {
                    ASSERT_EQ(m.uvPlaneBuffer[y * m.uvPitch + x * 2], 60) << x << "," << y;
                    ASSERT_EQ(m.uvPlaneBuffer[y * m.uvPitch + x * 2 + 1], 200) << x << "," << y;
                }
            // The last pixel's colour comes from the last chroma sample.
            EXPECT_EQ(Pixel(w - 1, h - 1)[3], 255);
            EXPECT_GT(Pixel(w - 1, h - 1)[2], 150);
            CloseMovieWindows(&m);
            movie.nextFrame = 0;
        }
    }
}

TEST_F(FakePlayer, ABufferTooSmallForEveryLayoutKeepsTheLastFrame) {
    movie.bufferLength = 64 * 32 + 2 * 32 * 16 - 1;
    ASSERT_EQ(Open(), 0) << "the open ignores the first read";
    EXPECT_EQ(m.rgbCurrent, 0);
    EXPECT_EQ(ReadMediaFoundationFrame(&m, 1, 0, 0), 0) << "no frame due: nothing read";
    EXPECT_EQ(AdvanceMediaFoundationFrames(&m, 1), 0);
    EXPECT_EQ(m.rgbCurrent, 0);
}

int BlockChannel(int y, int u, int v, int channel) {
    const int l = 19070 * (y - 16);
    const int sum = channel == 0 ? l + 33062 * (u - 128) : channel == 1 ? l - 6406 * (u - 128) - 13320 * (v - 128)
                                                                         : l + 26148 * (v - 128);
    const int shifted = sum >> 14;
    return shifted < 0 ? 0 : shifted > 255 ? 255 : shifted;
}
int FloatChannel(int y, int u, int v, int channel) {
    const float l = (static_cast<float>(y) - 16.0f) * 1.164f;
    const float fu = static_cast<float>(u) - 128.0f, fv = static_cast<float>(v) - 128.0f;
    const float sum = channel == 0 ? l + 2.018f * fu : channel == 1 ? l - 0.391f * fu - 0.813f * fv : l + 1.596f * fv;
    const int t = static_cast<int>(sum);
    return t < 0 ? 0 : t > 255 ? 255 : t;
}

TEST_F(FakePlayer, EvenSizesConvertByBlocksAndOddOnesInFloatingPoint) {
    // A colour where the two conversions differ.
    int yy = 0, uu = 0, vv = 0;
    for (int y = 16; y < 236 && yy == 0; ++y)
        for (int u = 16; u < 240 && yy == 0; u += 7)
            for (int v = 16; v < 240; v += 5)
                if (BlockChannel(y, u, v, 0) != FloatChannel(y, u, v, 0) &&
                    BlockChannel(y, u, v, 2) != FloatChannel(y, u, v, 2)) {
                    yy = y, uu = u, vv = v;
                    break;
                }
    ASSERT_NE(yy, 0);
    for (const auto& [w, h, blocks] : {std::tuple{640, 360, true}, std::tuple{641, 361, false}}) {
        SCOPED_TRACE(w);
        movie.width = w;
        movie.height = h;
        movie.bufferLength = 0;
        movie.fill = [&, w = w, h = h](int, std::vector<uint8_t>& bytes) {
            MediaFoundationPlaneLayout l{};
            FindMediaFoundationPlaneLayout(w, h, static_cast<uint32_t>(bytes.size()), &l);
            std::fill_n(bytes.begin(), l.yPitch * l.yRows, yy);
            std::fill_n(bytes.begin() + l.yPitch * l.yRows, l.cPitch * l.cRows, uu);
            std::fill(bytes.begin() + l.yPitch * l.yRows + l.cPitch * l.cRows, bytes.end(), vv);
        };
        ASSERT_EQ(Open(), 0);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{w - 1, h - 1}, std::pair{w / 2, 1}}) {
            const uint8_t* p = Pixel(x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(p[c], blocks ? BlockChannel(yy, uu, vv, c) : FloatChannel(yy, uu, vv, c)) << x << "," << c;
            EXPECT_EQ(p[3], 255);
        }
        CloseMovieWindows(&m);
        movie.nextFrame = 0;
    }
}

TEST_F(FakePlayer, ATypeChangeIsReadPast) {
    movie.typeChangeBefore = 2;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(movie.reads, 1);
    EXPECT_EQ(AdvanceMediaFoundationFrames(&m, 2), 0);
    EXPECT_EQ(movie.reads, 4) << "frame 1, the change, frame 2";
    EXPECT_EQ(m.decodedFrame, 2);
    EXPECT_EQ(m.rgbCurrent, 1);
}

TEST_F(FakePlayer, TheEndOfTheStreamKeepsTheLastFrame) {
    movie.duration = 3 * movie.frameTime;  // frames 0 to 2
    movie.fill = [](int frame, std::vector<uint8_t>& bytes) { bytes[0] = static_cast<uint8_t>(100 + frame * 50); };
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(AdvanceMediaFoundationFrames(&m, 2), 0);
    EXPECT_EQ(m.yPlaneBuffer[0], 200);
    m.rgbCurrent = 0;
    m.targetFrame = 5;
    EXPECT_EQ(ReadMediaFoundationFrame(&m, 1, 0, 0), -1) << "no sample past the end";
    EXPECT_EQ(m.yPlaneBuffer[0], 200);
    EXPECT_EQ(m.decodedFrame, 2);
}

TEST_F(FakePlayer, ANegativeSampleTimeCountsAsTheStart) {
    movie.firstTime = -5000000;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(m.decodedFrame, 0);
    EXPECT_EQ(m.lastSampleTime, -5000000);
    EXPECT_EQ(m.rgbCurrent, 1);
}

TEST_F(FakePlayer, TwoFramesDueAdvanceByOneAndThreeByThree) {
    movie.rateNumerator = 1;  // a frame a second: the test's own time is no concern
    movie.frameTime = 10000000;
    movie.duration = 100 * movie.frameTime;
    ASSERT_EQ(Open(), 0);
    m.stopped = 0;
    m.playing = 1;
    m.playType = 1;
    const int64_t now = GetMicrosecondCount();
    struct Case {
        int due, expected;
    };
    int target = 0;
    for (const Case c : {Case{2, 1}, Case{3, 3}, Case{1, 1}, Case{5, 5}}) {
        SCOPED_TRACE(c.due);
        const int readsBefore = movie.reads;
        m.mfClockReading = now;
        m.mfPlayTime = (static_cast<int64_t>(target + c.due) * 1000000) + 500000;
        ASSERT_EQ(UpdateMovieFrame(&m, 0), 0);
        EXPECT_EQ(m.targetFrame, target + c.expected);
        EXPECT_EQ(movie.reads - readsBefore, c.expected) << "every sample up to the target is read";
        EXPECT_EQ(m.decodedFrame, m.targetFrame);
        target = m.targetFrame;
    }
    EXPECT_EQ(movie.positions, 0);
}

TEST_F(FakePlayer, SeekAtOrPastTheLastFrameFailsAndChangesNothing) {
    movie.duration = 3333334;  // 10 frames and a little
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(GetMovieTotalFramesWindows(&m), 10);
    EXPECT_EQ(SeekMediaFoundationFrame(&m, 10), -1);
    EXPECT_EQ(SeekMediaFoundationFrame(&m, 11), -1);
    EXPECT_EQ(SeekMovieWindows(&m, 334), -1) << "frame 10 is past the last";
    EXPECT_EQ(movie.positions, 0);
    EXPECT_EQ(m.targetFrame, 0);
    EXPECT_EQ(m.decodedFrame, 0);

    EXPECT_EQ(SeekMediaFoundationFrame(&m, 9), 0);
    EXPECT_EQ(movie.lastPosition, 9 * 10000000LL / 30);
    EXPECT_EQ(m.targetFrame, 9);
    EXPECT_EQ(m.decodedFrame, -1) << "read at the next advance";
    EXPECT_EQ(m.mfPlayTime, 300000);
    EXPECT_EQ(SeekMovieWindows(&m, 100), 0);
    EXPECT_EQ(movie.lastPosition, 1000000);
    EXPECT_EQ(m.targetFrame, 3);
    EXPECT_EQ(m.decodedFrame, 3) << "the seek by time reads at once";
}

TEST_F(FakePlayer, AFileTheFrameworkCannotSeeIsCopiedAndTheCopyDeleted) {
    failUrlCalls = 1;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(urlCalls, 2);
    EXPECT_EQ(m.temporaryFile, 1);
    EXPECT_EQ(copySizeSeen, 12345u) << "the copy has the file's exact size";
    const std::string copy(lastUrl.begin(), lastUrl.end());
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(tmp_));
    EXPECT_FALSE(fs::path(copy).has_extension()) << "the copy carries no extension";
    CloseMovieWindows(&m);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(m.temporaryFile, 0);

    // Refused again on the copy: the copy goes with the failed open.
    urlCalls = 0;
    failUrlCalls = 2;
    movie.width = 0;  // and no filter graph takes it
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(urlCalls, 2);
    EXPECT_EQ(m.temporaryFile, 0);
}

TEST_F(FakePlayer, ShutdownOnceAfterTheFirstOpen) {
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(EndMediaFoundation(), 0);
    EXPECT_EQ(EndMediaFoundation(), 0);
}

// ---- Through the movie handles on the platform's stand-in ---------------------------------

// The index blocks of the XRGB frame image.
int ShownIndex(const MovieHandleData* m, double scale = 1.0) {
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const int x = static_cast<int>((bit * 16 + 8) * scale), y = static_cast<int>(8 * scale);
        const auto* p = static_cast<const uint8_t*>(m->frameImage.Pixels) + y * m->frameImage.Pitch + x * 4;
        if (p[2] > 150) index |= 1 << bit;
    }
    return index;
}

class Movies : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockSource(&clock_);
        tmp_ = DshowTest::ScratchFolder() + "/tmp_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(tmp_);
        setenv("TMPDIR", tmp_.c_str(), 1);
        baseline_ = GetAllocationCount();
    }
    void TearDown() override {
        if (movie_ >= 0) DestroyHandle(movie_);
        EXPECT_EQ(HandleKindTable[HANDLEKIND_MOVIE].liveCount, 0);
        EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0) << "a movie's track outlived it";
        EXPECT_TRUE(fs::is_empty(tmp_)) << "a temporary copy stayed";
        unsetenv("TMPDIR");
        SetClockSource(nullptr);
    }
    MovieHandleData* Open(const std::string& path) {
        const std::u16string wide = Wide(path);
        movie_ = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, &width_, &height_, 0, 0, 0);
        return movie_ >= 0 ? GetMovieHandleRecord(movie_) : nullptr;
    }
    // Moves the clock to the middle of a frame and lets the movie catch up.
    void AtFrame(int frame, int num = 30, int den = 1) {
        const int64_t at = (static_cast<int64_t>(frame) * den * 1000000 + den * 500000) / num;
        const int64_t gone = at - played_;
        clock_.AdvanceMilliseconds(gone / 1000);
        played_ += gone / 1000 * 1000;
        UpdateMovie(movie_, 0);
    }

    DshowTest::ManualClock& clock_ = DshowTest::TestClock();
    std::string tmp_;
    int movie_ = -1;
    int width_ = 0, height_ = 0;
    int64_t played_ = 0;
    int32_t baseline_ = 0;
};

TEST_F(Movies, H264ShowsEachDueFrameLoopsAndEnds) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr) << "the media framework took it";
    EXPECT_EQ(m->filterGraph, nullptr);
    EXPECT_EQ(width_, DshowTest::FixtureWidth);
    EXPECT_EQ(height_, DshowTest::FixtureHeight);
    EXPECT_EQ(m->rateNumerator, 30);
    EXPECT_EQ(m->rateDenominator, 1);
    const int frames = GetMovieTotalFrames(movie_);
    EXPECT_GE(frames, DshowTest::FixtureFrames);
    EXPECT_EQ(ShownIndex(m), 0);
    EXPECT_NE(m->mfAudio, -1) << "the AAC track opens through the framework's decoder";

    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    for (int f : {1, 2, 7, 20, 21, 33}) {
        AtFrame(f);
        EXPECT_EQ(m->targetFrame, f);
        EXPECT_EQ(ShownIndex(m), f) << f;
    }
    EXPECT_EQ(GetMovieTimeMs(movie_), 33 * 1000 / 30);
    // Back through the seek.
    ASSERT_EQ(SeekMovie(movie_, 500), 0);
    EXPECT_EQ(m->targetFrame, 15);
    EXPECT_EQ(ShownIndex(m), 15);
    played_ = 0;
    m->mfPlayTime = 0;
    m->mfClockReading = GetMicrosecondCount();
    // Past the end without the loop bit: the last frame stays and the movie stops once the audio is done.
    AtFrame(DshowTest::FixtureFrames - 1);
    EXPECT_EQ(ShownIndex(m), DshowTest::FixtureFrames - 1);
    EXPECT_EQ(GetMovieState(movie_), 1);
    StopSoundHandle(m->mfAudio, nullptr);
    // The last frame reached (when the count runs past the pictures, an
    // update reaches for it first), then the end.
    AtFrame(frames + 5);
    AtFrame(frames + 6);
    EXPECT_EQ(GetMovieState(movie_), 0) << "the end";
    EXPECT_EQ(ShownIndex(m), DshowTest::FixtureFrames - 1) << "the last picture stays";
}

TEST_F(Movies, ALoopingMovieWrapsThroughTheFrameSeek) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    const int frames = GetMovieTotalFrames(movie_);
    ASSERT_EQ(PlayMovie(movie_, 3, 0), 0);  // looping
    AtFrame(frames - 2);
    EXPECT_EQ(m->targetFrame, frames - 2);
    AtFrame(frames + 4);
    EXPECT_EQ(m->targetFrame, 4) << "the wrap seeks back";
    EXPECT_EQ(m->decodedFrame, -1) << "and the frame is read at the next advance";
    AtFrame(frames + 5);
    EXPECT_EQ(m->targetFrame, 5);
    EXPECT_EQ(ShownIndex(m), 5);
    EXPECT_EQ(GetMovieState(movie_), 1);
}

// One game frame's worth of the device's sound (`part` frames), its left
// channel added to `heard`; what the device gave.
size_t HearOneFrame(std::vector<float>* heard, size_t part) {
    float chunk[2 * 256];
    size_t got = 0;
    DshowTest::WaitFor([&] {
        const int n = TestAudioDevicePull(chunk, static_cast<UINT>(std::min<size_t>(256, part - got)));
        for (int i = 0; i < n; ++i) heard->push_back(chunk[2 * i]);
        got += static_cast<size_t>(std::max(n, 0));
        return got >= part;
    });
    return got;
}

// A looping movie whose track is as long as its pictures (the fixture's: cut
// to them) is heard without a break at its loop points: the track loops in
// the sound system and the pictures' wrap leaves it where it is; a seek while
// it plays moves the track with the pictures, and it goes on looping from
// there. The game's loop is played as it runs on one processor: each frame
// the device takes a sixtieth of a second, the clock moves on as much, the
// movie is updated and the streams are refilled.
TEST_F(Movies, ALoopingMovieWhoseTrackIsAsLongAsItsPicturesSoundsOnAcrossItsLoops) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    struct Row {
        const char* what;
        int seekFrame;  // the game frame whose update seeks to seekMs; -1 none
        int seekMs;
        size_t loopPoints;
    } const rows[] = {
        {"played on", -1, 0, 2},
        {"sought to 1000 ms at 200 ms", 11, 1000, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        MovieHandleData* m = Open(path);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->sourceReader, nullptr);
        ASSERT_NE(m->mfAudio, -1);
        const int pictures = GetMovieTotalFrames(movie_) * 1000 / 30;
        const int track = m->mfAudioLength;
        ASSERT_GE(track, pictures);
        float chunk[2 * 256];
        while (TestAudioDevicePull(chunk, 256) > 0) {
        }
        ASSERT_EQ(PlayMovie(movie_, 3, 0), 0);
        constexpr size_t kFramePart = 735;  // 44100 / 60
        std::vector<float> heard;          // the left channel
        std::vector<size_t> wraps;         // what was heard when the pictures wrapped
        // Where the track's time stands against the game's: moved by the seek.
        int shift = 0;
        const int sought = r.seekFrame < 0 ? 0 : (r.seekFrame + 1) * 1000 / 60;
        const int firstWrap = r.seekFrame < 0 ? pictures : sought + pictures - r.seekMs;
        const int frames = (firstWrap + static_cast<int>(r.loopPoints - 1) * pictures + 300) * 60 / 1000;
        for (int frame = 0; frame < frames; ++frame) {
            ASSERT_EQ(HearOneFrame(&heard, kFramePart), kFramePart) << "the device ran dry";
            clock_.AdvanceMilliseconds((frame + 1) * 1000 / 60 - frame * 1000 / 60);
            const int before = m->targetFrame;
            UpdateMovie(movie_, 0);
            if (frame == r.seekFrame) {
                ASSERT_EQ(SeekMovie(movie_, r.seekMs), 0);
                EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->mfAudio)), r.seekMs, 1.0);
                EXPECT_EQ(IsSoundPlaying(m->mfAudio), 1);
                shift = r.seekMs - sought;
            }
            ProcessStreamSounds();
            if (m->targetFrame >= before || frame == r.seekFrame) continue;
            // Right after the pictures wrap, the track stands where its own
            // length has brought it since the play (or the seek).
            wraps.push_back(heard.size());
            const int elapsed = (frame + 1) * 1000 / 60 + shift;
            const int at = static_cast<int>(GetSoundPlayPositionMs(m->mfAudio));
            const int off = std::abs(at - elapsed % track);
            EXPECT_LE(std::min(off, track - off), 40) << "at " << elapsed << " ms the track is at " << at;
        }
        ASSERT_EQ(wraps.size(), r.loopPoints);
        // Every 10 ms from 100 ms before each wrap to 100 ms after it holds the
        // tone.
        for (const size_t wrap : wraps) {
            ASSERT_GE(heard.size(), wrap + 4410);
            for (size_t at = wrap - 4410; at < wrap + 4410; at += 441) {
                float peak = 0;
                for (size_t i = at; i < at + 441; ++i) peak = std::max(peak, std::fabs(heard[i]));
                EXPECT_GT(peak, 0.05f) << "silent " << (at * 1000 / 44100) << " ms after the play";
            }
        }
        DestroyHandle(movie_);
        movie_ = -1;
    }
}

// A looping movie whose track ends before its pictures (1.2 s of 1.67) is
// heard as it was made: the track, then silence until the pictures end,
// and the track again from its start with the pictures. Looped on its own it
// would part from the pictures by its shortfall at every loop.
TEST_F(Movies, ALoopingMovieWhoseTrackIsShorterStartsItAgainWithItsPictures) {
    FIXTURE_OR_SKIP(path, "h264_short.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    ASSERT_NE(m->mfAudio, -1);
    float chunk[2 * 256];
    while (TestAudioDevicePull(chunk, 256) > 0) {
    }
    ASSERT_EQ(PlayMovie(movie_, 3, 0), 0);
    constexpr size_t kFramePart = 735;  // 44100 / 60
    std::vector<float> heard;          // the left channel
    size_t wrap = 0;                   // what was heard when the pictures wrapped
    for (int frame = 0; wrap == 0 || heard.size() < wrap + 44100 / 5; ++frame) {
        ASSERT_LT(frame, 60 * 3) << "the pictures never wrapped";
        ASSERT_EQ(HearOneFrame(&heard, kFramePart), kFramePart) << "the device ran dry";
        clock_.AdvanceMilliseconds((frame + 1) * 1000 / 60 - frame * 1000 / 60);
        const int before = m->targetFrame;
        UpdateMovie(movie_, 0);
        ProcessStreamSounds();
        if (wrap != 0 || m->targetFrame >= before) continue;
        wrap = heard.size();
        EXPECT_LE(GetSoundPlayPositionMs(m->mfAudio), 20) << "the track starts again with the pictures";
    }
    const auto peakAt = [&](size_t at) {
        float peak = 0;
        for (size_t i = at; i < at + 441; ++i) peak = std::max(peak, std::fabs(heard[i]));
        return peak;
    };
    // From 300 ms before the wrap to 30 ms before it the track has ended;
    // from 30 ms after it to 200 ms after it its start is heard.
    for (size_t at = wrap - 13230; at + 1323 <= wrap; at += 441)
        EXPECT_LT(peakAt(at), 0.02f) << "heard " << (wrap - at) * 1000 / 44100 << " ms before the wrap";
    for (size_t at = wrap + 1323; at + 441 <= wrap + 8820; at += 441)
        EXPECT_GT(peakAt(at), 0.05f) << "silent " << (at - wrap) * 1000 / 44100 << " ms after the wrap";
}

// A looping movie whose track loops in the sound system keeps its pictures
// on the clock that track follows: each loop of the pictures lasts as long as
// they do, however late in a frame the update that sees the wrap comes, so
// that pictures and sound do not part a little more at every loop. The game
// is updated every 30 ms (one frame at most each time), so that each wrap is
// seen 13 ms into the next loop.
TEST_F(Movies, ALoopingMovieWhoseTrackLoopsItselfKeepsItsPicturesOnTheClockLoopAfterLoop) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    ASSERT_NE(m->mfAudio, -1);
    const int frames = GetMovieTotalFrames(movie_);
    ASSERT_GE(m->mfAudioLength, frames * 1000 / 30);
    ASSERT_EQ(PlayMovie(movie_, 3, 0), 0);
    int wraps = 0;
    for (int elapsed = 30; wraps < 3; elapsed += 30) {
        ASSERT_LT(elapsed, 4 * frames * 1000 / 30) << "the pictures stopped wrapping";
        clock_.AdvanceMilliseconds(30);
        const int before = m->targetFrame;
        const int shown = GetMovieTimeMs(movie_);
        if (m->targetFrame < before) ++wraps;
        const int due = elapsed * 30 / 1000 % frames;
        EXPECT_EQ(shown, due * 1000 / 30) << "at " << elapsed << " ms, after " << wraps << " wraps";
    }
}

TEST_F(Movies, NtscRateAndOddSizes) {
    {
        FIXTURE_OR_SKIP(path, "h264_ntsc.mp4");
        MovieHandleData* m = Open(path);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rateNumerator, 30000);
        EXPECT_EQ(m->rateDenominator, 1001);
        EXPECT_EQ(GetMovieFrameTime(movie_), 33366);
        ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
        AtFrame(29, 30000, 1001);
        EXPECT_EQ(ShownIndex(m), 29);
        DestroyHandle(movie_);
        movie_ = -1;
        played_ = 0;
    }
    FIXTURE_OR_SKIP(odd, "h264_odd.mp4");
    MovieHandleData* m = Open(odd);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(width_, 641);
    EXPECT_EQ(height_, 361);
    EXPECT_EQ(m->uvWidth, 321);
    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    AtFrame(13);
    EXPECT_EQ(ShownIndex(m, 641.0 / 128), 13);
}

TEST_F(Movies, WmvInAsfPlaysThroughTheFramework) {
    FIXTURE_OR_SKIP(path, "wmv2.asf");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    EXPECT_EQ(m->mfAudio, -1) << "no audio track: silent";
    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    AtFrame(12, DshowTest::FixtureRate, 1);
    EXPECT_EQ(ShownIndex(m), 12);
}

TEST_F(Movies, AnMpegTheFrameworkRefusesPlaysThroughTheFilterGraph) {
    FIXTURE_OR_SKIP(path, "mpeg1.mpg");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->sourceReader, nullptr);
    EXPECT_NE(m->filterGraph, nullptr);
    EXPECT_EQ(m->temporaryFile, 0) << "the framework's copy went with its refusal";
}

TEST_F(Movies, TheAudioTrackFollowsPlayPauseSeekAndSpeed) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->mfAudio, -1);
    EXPECT_EQ(m->mfAudioFrequency, 44100);
    EXPECT_GE(m->mfAudioLength, 1600);  // cut to the pictures' length
    EXPECT_EQ(IsSoundPlaying(m->mfAudio), 0);
    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    EXPECT_EQ(IsSoundPlaying(m->mfAudio), 1);
    ASSERT_EQ(PauseMovie(movie_, 0), 0);
    EXPECT_EQ(IsSoundPlaying(m->mfAudio), 0);
    ASSERT_EQ(SeekMovie(movie_, 1000), 0);
    EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->mfAudio)), 1000, 40);
    ASSERT_EQ(SetMoviePlaySpeed(movie_, 2.0), 0);
    EXPECT_EQ(GetSoundFrequency(m->mfAudio), 88200);
    EXPECT_EQ(m->mfPlaySpeed, 2.0);
}

// A movie picture's volume reaches its sound track, held to 0..10000.
TEST_F(Movies, TheMovieVolumeReachesItsTrackWithinRange) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    MovieHandleData* m = Open(path);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    ASSERT_NE(m->mfAudio, -1);
    struct Case {
        int set, heard;
    } const cases[] = {{7000, 7000}, {12000, 10000}, {-5, 0}, {2500, 2500}};
    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    for (const Case& k : cases) {
        EXPECT_EQ(SetMovieVolume(k.set, movie_), 0) << k.set;
        EXPECT_EQ(GetSoundChannelVolume(0, m->mfAudio), k.heard) << k.set;
    }
}

// The loudest sample the device plays over the next `frames` frames (two
// channels of floats), after what was queued before has drained; -1 when
// that much does not come.
float HeardPeak(size_t frames) {
    float peak = 0;
    size_t got = 0;
    size_t skip = 44100 / 4;
    DshowTest::WaitFor([&] {
        float chunk[2 * 256];
        const int n = TestAudioDevicePull(chunk, 256);
        if (n <= 0) return false;
        if (skip > 0) {
            skip -= std::min(skip, static_cast<size_t>(n));
            return false;
        }
        for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(chunk[i]));
        got += static_cast<size_t>(n);
        return got >= frames;
    });
    return got >= frames ? peak : -1.0f;
}

// A movie's volume above full plays its track at full, whichever player
// decodes it: Theora, the media framework, or the filter graph.
TEST_F(Movies, AVolumeAboveFullPlaysAtFullOnEveryMovieKind) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 30;
    recipe.vorbis = true;
    const std::string ogv = DshowTest::ScratchFolder() + "/tone.ogv";
    {
        const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
        std::ofstream(ogv, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
    }
    struct Row {
        const char* kind;
        std::string path;
        bool graph;  // the media framework kept out
    };
    const Row rows[] = {
        {"Theora", ogv, false},
        {"media framework", DshowTest::Fixture("h264_30.mp4"), false},
        {"filter graph", DshowTest::Fixture("mpeg4.avi"), true},
    };
    EnsureWinAPITable();
    // The Theora movie's track is read by the sound system's own decoders.
    const bool converters = InitializeSoundConverters() == 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        if (r.path.empty()) {
            ADD_FAILURE() << "no fixture";
            continue;
        }
        const auto framework = WinAPI.MFCreateSourceReaderFromURLFunc;
        if (r.graph) WinAPI.MFCreateSourceReaderFromURLFunc = nullptr;
        MovieHandleData* m = Open(r.path);
        WinAPI.MFCreateSourceReaderFromURLFunc = framework;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->theora != 0, r.path == ogv);
        EXPECT_EQ(m->filterGraph != nullptr, r.graph);
        ASSERT_EQ(SetMovieVolume(10000, movie_), 0);
        ASSERT_EQ(PlayMovie(movie_, 3, 0), 0);  // looped: sound all along
        const float full = HeardPeak(4410);
        EXPECT_GT(full, 0.05f);
        ASSERT_EQ(SetMovieVolume(12000, movie_), 0);
        const float above = HeardPeak(4410);
        EXPECT_GT(above, full * 0.8f);
        EXPECT_LT(above, full * 1.25f);
        ASSERT_EQ(SetMovieVolume(-5, movie_), 0);  // and below nothing is silence
        EXPECT_LT(HeardPeak(4410), 1e-4f);
        ASSERT_EQ(DestroyHandle(movie_), 0);
        movie_ = -1;
    }
    if (converters) TerminateSoundConverters();
    std::filesystem::remove(ogv);
}

// A Theora movie's Vorbis track is heard wherever its pages fall among the
// pictures' pages, from the top and after a seek, opened by path or from
// memory: as long as the pictures, longer than them, or with its headers
// after the first picture's page.
TEST_F(Movies, ATheoraMoviesTrackIsHeardWhereverItsPagesFall) {
    struct Row {
        const char* name;
        int frames;
        double audioSeconds;  // 0: as long as the pictures
        bool onePacketPerPage;
        bool headersLate;
        bool fromMemory;
    };
    const Row rows[] = {
        {"three seconds", 90, 0, false, false, false},
        {"ten seconds", 300, 0, false, false, false},
        {"five seconds, a page a picture, from memory", 150, 0, true, false, true},
        {"a track longer than the pictures", 90, 5.0, false, false, false},
        {"the track's headers after the first picture", 150, 0, true, true, false},
    };
    EnsureWinAPITable();
    // The Theora movie's track is read by the sound system's own decoders.
    const bool converters = InitializeSoundConverters() == 0;
    const std::string ogv = DshowTest::ScratchFolder() + "/track.ogv";
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        MovieFix::MovieRecipe recipe;
        recipe.frames = r.frames;
        recipe.vorbis = true;
        recipe.audioSeconds = r.audioSeconds;
        recipe.onePacketPerPage = r.onePacketPerPage;
        recipe.audioHeadersAfterFirstPicture = r.headersLate;
        const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
        MovieHandleData* m = nullptr;
        if (r.fromMemory) {
            movie_ = OpenMovieHandle(-1, nullptr, nullptr, bytes.data(), static_cast<int>(bytes.size()), &width_,
                                     &height_, 0, 0, 0);
            if (movie_ >= 0) m = GetMovieHandleRecord(movie_);
        } else {
            std::ofstream(ogv, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            m = Open(ogv);
        }
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->theora, 1);
        EXPECT_EQ(m->totalTime, r.frames * 1000 / 30);
        if (m->audio == -1) {
            ADD_FAILURE() << "the movie plays silent";
            ASSERT_EQ(DestroyHandle(movie_), 0);
            movie_ = -1;
            continue;
        }
        const int trackMs = r.audioSeconds > 0 ? static_cast<int>(r.audioSeconds * 1000) : m->totalTime;
        EXPECT_NEAR(m->audioLength, trackMs, 2);
        EXPECT_EQ(m->audioLonger, trackMs >= m->totalTime ? 1 : 0);
        ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
        EXPECT_GT(HeardPeak(4410), 0.05f) << "from the top";
        const int at = m->totalTime * 2 / 3;
        ASSERT_EQ(SeekMovie(movie_, at), 0);
        EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionMs(m->audio)), at, 40);
        EXPECT_GT(HeardPeak(4410), 0.05f) << "after a seek to " << at << " ms";
        ASSERT_EQ(DestroyHandle(movie_), 0);
        movie_ = -1;
    }
    if (converters) TerminateSoundConverters();
    std::filesystem::remove(ogv);
}

// A picture that is erased, replaced or reloaded deletes its movie while it
// plays: the track must stop and go with it, for a plain and an archived file.
TEST_F(Movies, DeletingAPlayingMovieStopsAndDeletesItsSound) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst);
        MovieHandleData* m = Open(path);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->sourceReader, nullptr);
        const int audio = m->mfAudio;
        ASSERT_NE(audio, -1);
        ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
        AtFrame(3);
        EXPECT_EQ(IsSoundPlaying(audio), 1);
        if (stopFirst) {
            ASSERT_EQ(PauseMovie(movie_, 0), 0);
        }
        EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 1);
        ASSERT_EQ(DestroyHandle(movie_), 0);
        movie_ = -1;
        played_ = 0;
        EXPECT_EQ(IsSoundPlaying(audio), -1) << "the track went with the movie";
        EXPECT_EQ(HandleKindTable[HANDLEKIND_SOUND].liveCount, 0);
    }
}

TEST_F(Movies, AnArchivedMovieIsCopiedWithoutExtensionAndTheCopyDeleted) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    const std::string dir = DshowTest::ScratchFolder() + "/archived";
    fs::create_directories(dir);
    ArchiveWriterNode root;
    root.folder = true;
    ArchiveWriterNode file;
    file.name = "movie.mp4";
    {
        std::ifstream in(path, std::ios::binary);
        file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    file.attributes = 0x20;
    root.children.push_back(file);
    const std::vector<uint8_t> archive = WriteArchiveImage(root, ArchiveWriterOptions{});
    ASSERT_FALSE(archive.empty());
    std::ofstream(dir + "/packed.dxa", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

    MovieHandleData* m = Open(dir + "/packed/movie.mp4");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->sourceReader, nullptr);
    EXPECT_EQ(m->temporaryFile, 1);
    std::vector<fs::path> copies{fs::directory_iterator(tmp_), fs::directory_iterator()};
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_FALSE(copies[0].has_extension());
    EXPECT_EQ(fs::file_size(copies[0]), file.data.size());
    EXPECT_NE(m->mfAudio, -1) << "the track is read from the copy";
    ASSERT_EQ(PlayMovie(movie_, 1, 0), 0);
    AtFrame(6);
    EXPECT_EQ(ShownIndex(m), 6);
    DestroyHandle(movie_);
    movie_ = -1;
    EXPECT_TRUE(fs::is_empty(tmp_));
}

class PlaneMovies : public GraphicsTest::GraphicsFixture {
protected:
    static std::vector<std::pair<int, int>>& Transfers() {
        static std::vector<std::pair<int, int>> transfers;
        return transfers;
    }
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        side_.GetShaderModelLevelOnBackEnd = [] { return 200; };
        side_.TransferImageToTextureOnBackEnd = [](const RECT*, int, int, int graph, const BASEIMAGE* image,
                                                   const BASEIMAGE*, int, int, int, void*) {
            Transfers().push_back({graph, static_cast<const uint8_t*>(image->Pixels)[8 * image->Pitch + 8]});
            return 0;
        };
        UseRecordingDevice(2, 4096, 0);
        Transfers().clear();
        savedShaders_ = GraphicsSystem.shadersUsable;
        GraphicsSystem.shadersUsable = 1;
        SetClockSource(&DshowTest::TestClock());
    }
    void TearDown() override {
        GraphicsSystem.shadersUsable = savedShaders_;
        GraphicsFixture::TearDown();
    }
    int32_t savedShaders_ = 0;
};

// Small files of 8192 x 8192 and 8192 x 4096 pictures (past the movie
// bound) are refused by both players at their open, without their frames'
// buffers ever being made.
TEST_F(Movies, FilesOfHugePicturesAreRefusedWithoutTheirFrameMemory) {
    for (const char* name : {"huge.mp4", "wide.mp4"}) {
        FIXTURE_OR_SKIP(path, name);
        const size_t before = GetAllocatedTotalSize();
        EXPECT_EQ(Open(path), nullptr) << name;
        EXPECT_LT(GetAllocatedTotalSize() - before, size_t{16} << 20) << name;
        if (movie_ >= 0) DestroyHandle(movie_);
        movie_ = -1;
    }
}

TEST_F(PlaneMovies, PlanesReachTheirGraphsWithoutAnRgbConversion) {
    FIXTURE_OR_SKIP(path, "h264_30.mp4");
    const std::u16string wide = Wide(path);
    const int movie = OpenMovieHandle(-1, nullptr, wide.c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    ASSERT_GE(movie, 0);
    MovieHandleData* m = GetMovieHandleRecord(movie);
    ASSERT_NE(m->sourceReader, nullptr);
    EXPECT_EQ(m->planesCurrent, 1);
    EXPECT_EQ(m->rgbCurrent, 0) << "the planes only";
    ASSERT_NE(m->yPlaneGraph, -1);
    ASSERT_NE(m->uvPlaneGraph, -1);
    ASSERT_EQ(Transfers().size(), 2u);
    EXPECT_EQ(Transfers()[0].first, m->yPlaneGraph);
    EXPECT_LT(Transfers()[0].second, 100) << "frame 0's first block is dark";
    EXPECT_EQ(Transfers()[1].first, m->uvPlaneGraph);
    ASSERT_EQ(PlayMovie(movie, 1, 0), 0);
    DshowTest::TestClock().AdvanceMilliseconds(1000 / 30 + 16);  // frame 1
    UpdateMovie(movie, 0);
    ASSERT_EQ(Transfers().size(), 4u);
    EXPECT_GT(Transfers()[2].second, 100) << "frame 1's first block is bright";
    EXPECT_EQ(DestroyHandle(movie), 0);
}

}  // namespace
}  // namespace PlayerTest

#undef FIXTURE_OR_SKIP
