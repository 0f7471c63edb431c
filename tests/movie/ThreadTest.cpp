// The decode thread, one step at a time: the handshake, the stock upkeep with
// its wrap-around window, catching up, restarts and the end of the data.
#include "MovieSupport.h"

#include "Source/Library/Main/DxBaseImage.h"

using namespace VoDov;
using namespace MovieTest;

namespace {

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

class DecodeSteps : public ::testing::Test {
protected:
    void SetUp() override {
        stream_ = std::make_unique<CountingStream>(Fixture("ntsc_key8").bytes);
        d_ = OpenBytes(*stream_);
        ASSERT_NE(d_, nullptr);
        ASSERT_EQ(d_->packetCount, 100);
        ASSERT_EQ(d_->stockSize, 20);
    }
    void TearDown() override {
        if (d_ != nullptr) CloseTheoraMovie(d_);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) ASSERT_EQ(Theora_DecodeStep(d_), 0);
    }
    // The picture index that a stock entry's planes carry.
    int PictureIn(int packet) {
        for (int i = 0; i < d_->stockSize; ++i) {
            const TheoraStockFrame& f = d_->stock[i];
            if (f.valid == 0 || f.packet != packet) continue;
            BASEIMAGE image{};
            EXPECT_EQ(CreateXRGB8BaseImage(64, 64, &image), 0);
            ConvertTheoraPictureToXrgb(&f, 0, 0, 64, 64, &image);
            const int index = ReadIndex(image, Fixture("ntsc_key8").recipe);
            FreeImageBuffer(&image);
            return index;
        }
        return -2;
    }

    ManualStepping manual_;
    std::unique_ptr<CountingStream> stream_;
    TheoraDecoder* d_ = nullptr;
};

TEST_F(DecodeSteps, FillsTheStockThenWaitsAndFollowsTheCurrentFrame) {
    // The open's first image request has stocked frame 0.
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{0});
    Steps(19);
    EXPECT_EQ(StockedPackets(d_), Range(0, 19));
    EXPECT_EQ(d_->threadState, TheoraThreadState::Decoding);
    Steps(1);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Waiting);
    EXPECT_EQ(d_->decodedPacket, 19);
    for (int p : {0, 7, 19}) EXPECT_EQ(PictureIn(p), p);

    // One frame on: the old entry goes, one more packet is decoded.
    AdvanceTheoraFrames(d_, 1);
    Steps(1);
    EXPECT_EQ(StockedPackets(d_), Range(1, 20));
    EXPECT_EQ(PictureIn(20), 20);
    Steps(1);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Waiting);

    // A jump of 50: every packet up to it is read, one picture stored.
    AdvanceTheoraFrames(d_, 50);
    Steps(1);
    EXPECT_EQ(d_->decodedPacket, 51);
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{51});
    EXPECT_EQ(PictureIn(51), 51);
}

TEST_F(DecodeSteps, LookAheadWrapsToTheStartNearTheEnd) {
    SeekTheoraFrame(d_, 90);
    ASSERT_EQ(DecodeTheoraFrameImage(d_, 1, 0, 0, 0), 1);
    EXPECT_EQ(ReadIndex(d_->rgbImage, Fixture("ntsc_key8").recipe), 90);
    Steps(9);
    EXPECT_EQ(d_->decodedPacket, 99);
    Steps(1);
    EXPECT_EQ(d_->decodedPacket, 0) << "restarted at the first page";
    EXPECT_EQ(stream_->seeks.back(), 0);
    EXPECT_EQ(PictureIn(0), 0);
    Steps(9);
    EXPECT_EQ(StockedPackets(d_), [] {
        std::vector<int> v = Range(0, 9);
        for (int p = 90; p <= 99; ++p) v.push_back(p);
        return v;
    }());
    Steps(1);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Waiting);
    // Playing on into the wrapped part keeps what is still ahead.
    AdvanceTheoraFrames(d_, 15);
    EXPECT_EQ(GetTheoraCurrentFrame(d_), 5);
    ASSERT_EQ(DecodeTheoraFrameImage(d_, 1, 0, 0, 0), 1);
    EXPECT_EQ(ReadIndex(d_->rgbImage, Fixture("ntsc_key8").recipe), 5);
}

TEST_F(DecodeSteps, SeekRestartsAtOffsetZeroAndStocksTheTarget) {
    Steps(20);
    stream_->seeks.clear();
    SeekTheoraFrame(d_, 40);
    EXPECT_EQ(d_->seekRequest, 1);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Paused);
    Steps(1);  // the seek
    EXPECT_EQ(d_->threadState, TheoraThreadState::Seeking);
    EXPECT_EQ(stream_->seeks, std::vector<int64_t>{0});
    EXPECT_EQ(d_->decodedPacket, 40);
    EXPECT_TRUE(StockedPackets(d_).empty());
    Steps(1);
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{40});
    EXPECT_EQ(PictureIn(40), 40);
}

// The start leaves the pause request up: the first step pauses, before any seek.
TEST_F(DecodeSteps, FirstStepAfterTheStartPauses) {
    ASSERT_EQ(Theora_StartDecodeThread(d_), 0);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Waiting);
    EXPECT_EQ(Theora_DecodeStep(d_), 0);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Paused);
    Steps(3);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Paused);
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{0}) << "nothing decoded while paused";
}

TEST_F(DecodeSteps, EndRequestComesBeforePauseAndSeekAndPauseBeforeSeek) {
    d_->pauseRequest = 1;
    d_->seekRequest = 1;
    d_->seekTarget = 30;
    EXPECT_EQ(Theora_DecodeStep(d_), 0);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Paused);
    EXPECT_EQ(d_->seekRequest, 1) << "the seek waits while paused";
    d_->endRequest = 1;
    EXPECT_EQ(Theora_DecodeStep(d_), 2);
    EXPECT_EQ(d_->threadState, TheoraThreadState::Ended);
    // An image request gives up at once with the thread gone.
    AdvanceTheoraFrames(d_, 3);
    EXPECT_EQ(DecodeTheoraFrameImage(d_, 1, 0, 0, 0), 0);
}

TEST_F(DecodeSteps, CutSourceEndsTheDataUntilASeek) {
    Steps(20);
    const int32_t fullSize = stream_->memory->Size;
    stream_->memory->Size = fullSize / 2;  // the source is cut after the open
    SeekTheoraFrame(d_, 50);
    Steps(2);  // the seek stops short; the picture it has is labelled 50
    EXPECT_EQ(d_->endOfData, 0);
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{50});
    Steps(1);  // the look-ahead meets the end
    EXPECT_EQ(d_->endOfData, 1);
    EXPECT_EQ(StockedPackets(d_), std::vector<int>{50});
    // A request for a frame not stocked gives up instead of waiting for ever.
    AdvanceTheoraFrames(d_, 5);
    EXPECT_EQ(DecodeTheoraFrameImage(d_, 1, 0, 0, 0), 0);
    Steps(3);
    EXPECT_EQ(d_->endOfData, 1);
    stream_->memory->Size = fullSize;
    SeekTheoraFrame(d_, 55);  // the frame is current already: nothing posted
    EXPECT_EQ(d_->seekRequest, 0);
    SeekTheoraFrame(d_, 81);
    Steps(1);
    EXPECT_EQ(d_->endOfData, 0);
    ASSERT_EQ(DecodeTheoraFrameImage(d_, 1, 0, 0, 0), 1);
    EXPECT_EQ(ReadIndex(d_->rgbImage, Fixture("ntsc_key8").recipe), 81);
}

// A copy cut in the middle of a page: the movie is what the whole pages hold.
TEST(DecodeStepsCut, CutCopyOpensWithWhatItHas) {
    ManualStepping manual;
    CountingStream stream(Fixture("cut").bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->frameCount, 0);
    EXPECT_LT(d->frameCount, 100);
    for (int f = 0; f < d->frameCount * 2; ++f) {
        AdvanceTheoraFrames(d, 1);
        ASSERT_EQ(DecodeTheoraFrameImage(d, 1, 0, 0, 0), 1);
        EXPECT_EQ(ReadIndex(d->rgbImage, Fixture("cut").recipe), GetTheoraCurrentFrame(d));
    }
    CloseTheoraMovie(d);
}

}  // namespace
