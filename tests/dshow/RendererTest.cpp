// The movie renderer: the types it takes, the geometry it derives, how it
// stores samples, and its base classes' states and interfaces.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "../graphics/GraphicsTestSupport.h"
#include "DshowSupport.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"

using namespace Platform;
using namespace VoDov;
using DshowTest::VideoType;

namespace {

// Gives each test a freshly made renderer that the fixture owns through one reference, on a
// recording device. Tests feed it media types and samples directly and read its public fields
// back, so the outcome depends on the order of calls: a type must be set before a sample is
// rendered. The shader level is shared static state that a test may change between two
// SetMediaType calls.
class Renderer : public GraphicsTest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        Start();
        // The lambda captures nothing and reads the static member at each call, so a test can
        // change the level after SetUp has run.
        side_.GetShaderModelLevelOnBackEnd = [] { return shaderLevel_; };
        UseRecordingDevice(2, 4096, 0);
        // Being static, the level outlives a test; without this reset, one that raised it to 200
        // would leak it into the next.
        shaderLevel_ = 0;
        filter_ = CreateMovieRenderFilter(nullptr, nullptr);
        ASSERT_NE(filter_, nullptr);
        // The filter arrives with a count of zero, so this is the test's own reference, the one
        // the 5u and 1u counts further down include.
        filter_->AddRef();
    }
    void TearDown() override {
        // Null when creation failed, or when a test has already let go of the last reference
        // itself.
        if (filter_ != nullptr) filter_->Release();
        GraphicsFixture::TearDown();
    }
    static int shaderLevel_;
    D_CMovieRender* filter_ = nullptr;
};
int Renderer::shaderLevel_ = 0;

// The odd width makes the rounding of rows to four bytes visible: 321 pixels of RGB24 are 963
// bytes, stored as 964; the 16-bit types go from 642 to 644, and RGB8 from 321 to 324. RGB32 needs
// no padding at 1284.
TEST_F(Renderer, PitchesAndIndicesOfTheRgbTypes) {
    struct Case {
        const GUID* subtype;
        int32_t index;
        int32_t pitch;
    } cases[] = {
        {&MEDIASUBTYPE_RGB24, 0, 964},  {&MEDIASUBTYPE_RGB32, 1, 1284}, {&MEDIASUBTYPE_RGB565, 8, 644},
        {&MEDIASUBTYPE_RGB555, 9, 644}, {&MEDIASUBTYPE_RGB8, 10, 324},
    };
    for (const Case& c : cases) {
        const D_CMediaType t = VideoType(*c.subtype, 321, 7);
        ASSERT_EQ(filter_->CheckMediaType(&t), S_OK);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        EXPECT_EQ(filter_->formatIndex, c.index);
        EXPECT_EQ(filter_->pitch, c.pitch);
        EXPECT_EQ(filter_->width, 321);
        EXPECT_EQ(filter_->height, 7);
        // A positive height means the rows arrive bottom-up, so they have to be turned over.
        EXPECT_EQ(filter_->flipRows, 1);
        EXPECT_NE(filter_->frameBuffer, nullptr);
        EXPECT_EQ(filter_->planeBuffer, nullptr);
        EXPECT_EQ(filter_->mediaTypeSet, 1);
    }
}

// The sign of the height decides the row order. A row is 2 pixels of 4 bytes, so i / 8 + 1 fills
// the sample's rows with 1, 2 and 3. With height 3 the stored picture starts with 3 and ends with
// 1; with -3 it keeps the sample's order.
TEST_F(Renderer, BottomUpRowsAreStoredReversedTopDownStraight) {
    for (int32_t h : {3, -3}) {
        const D_CMediaType t = VideoType(MEDIASUBTYPE_RGB32, 2, h);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        std::vector<uint8_t> bytes(2 * 4 * 3);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 8 + 1);  // row number
        DshowTest::Sample s(bytes);
        ASSERT_EQ(filter_->DoRenderSample(&s), S_OK);
        EXPECT_EQ(filter_->newFrame, 1);
        const int first = h > 0 ? 3 : 1, last = h > 0 ? 1 : 3;
        EXPECT_EQ(filter_->frameBuffer[0], first) << h;
        EXPECT_EQ(filter_->frameBuffer[2 * 8], last) << h;
        // Cleared by hand so that the next pass proves its own sample set the flag.
        filter_->newFrame = 0;
    }
}

// The chroma pitch is twice the chroma width in each case, as U and V lie side by side in one
// plane, even for YV12, which delivers them as separate planes.
TEST_F(Renderer, YuvPlanesWithShadersAndXrgbWithout) {
    shaderLevel_ = 200;
    struct Case {
        const GUID* subtype;
        int32_t uvWidth, uvHeight, uvPitch;
    } cases[] = {
        {&MEDIASUBTYPE_YUY2, 320, 480, 640},
        {&MEDIASUBTYPE_NV11, 160, 480, 320},
        {&MEDIASUBTYPE_YV12, 320, 240, 640},
    };
    for (const Case& c : cases) {
        const D_CMediaType t = VideoType(*c.subtype, 640, 480);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        EXPECT_EQ(filter_->noPlaneBuffer, 0);
        EXPECT_EQ(filter_->needsConversion, 1);
        EXPECT_EQ(filter_->flipRows, 0);
        // Still the pitch of the four-byte XRGB frame, 640 * 4, and not that of the planes.
        EXPECT_EQ(filter_->pitch, 2560);
        EXPECT_EQ(filter_->yWidth, 640);
        EXPECT_EQ(filter_->yHeight, 480);
        EXPECT_EQ(filter_->yPitch, 640);
        EXPECT_EQ(filter_->uvWidth, c.uvWidth);
        EXPECT_EQ(filter_->uvHeight, c.uvHeight);
        EXPECT_EQ(filter_->uvPitch, c.uvPitch);
        ASSERT_NE(filter_->planeBuffer, nullptr);
        // One allocation holds both planes, with chroma starting right after the 307200 luma
        // bytes.
        EXPECT_EQ(filter_->uvPlane, filter_->planeBuffer + 640 * 480);
    }
    // A YUY2 frame is split: luma and chroma apart.
    {
        const D_CMediaType t = VideoType(MEDIASUBTYPE_YUY2, 4, 2);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        // Even bytes are luma and odd bytes chroma: 10, 100, 11, 200 gives luma 10, 11 and chroma
        // 100, 200. The 16 bytes become two planes of 8.
        std::vector<uint8_t> frame = {10, 100, 11, 200, 12, 101, 13, 201, 14, 102, 15, 202, 16, 103, 17, 203};
        DshowTest::Sample s(frame);
        ASSERT_EQ(filter_->DoRenderSample(&s), S_OK);
        EXPECT_EQ(filter_->newFrame, 1);
        const uint8_t y[] = {10, 11, 12, 13, 14, 15, 16, 17};
        const uint8_t uv[] = {100, 200, 101, 201, 102, 202, 103, 203};
        EXPECT_EQ(std::memcmp(filter_->planeBuffer, y, sizeof y), 0);
        EXPECT_EQ(std::memcmp(filter_->uvPlane, uv, sizeof uv), 0);
    }
    // Below shader level 200: no planes, the frame converted to XRGB.
    shaderLevel_ = 199;
    const D_CMediaType t = VideoType(MEDIASUBTYPE_YUY2, 640, 480);
    // The shader level is looked at again each time a type is set, so the same filter gives up the
    // planes it held a moment ago.
    ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
    EXPECT_EQ(filter_->noPlaneBuffer, 1);
    EXPECT_EQ(filter_->planeBuffer, nullptr);
    ASSERT_NE(filter_->conversionImage, nullptr);
    // Chroma 128 is neutral, so the expected pixel is grey with its luma unchanged: 200 in each
    // colour and an alpha of 255.
    std::vector<uint8_t> grey(640 * 2 * 480, 128);
    for (size_t i = 0; i < grey.size(); i += 2) grey[i] = 200;  // Y 200, U V 128
    DshowTest::Sample s(grey);
    ASSERT_EQ(filter_->DoRenderSample(&s), S_OK);
    EXPECT_EQ(filter_->newFrame, 1);
    const uint8_t pixel[] = {200, 200, 200, 255};
    EXPECT_EQ(std::memcmp(filter_->frameBuffer, pixel, 4), 0);
    // The last pixel: row 479 starts at 2560 * 479, and pixel 639 lies 2556 bytes into it. It
    // shows that the conversion reached the end of the picture.
    EXPECT_EQ(std::memcmp(filter_->frameBuffer + 2560 * 479 + 2556, pixel, 4), 0);
}

// The error tells the cause apart: E_POINTER for no type, E_INVALIDARG for another format block,
// E_FAIL for the rest.
TEST_F(Renderer, RefusedTypes) {
    EXPECT_EQ(filter_->CheckMediaType(nullptr), E_POINTER);
    D_CMediaType info2 = VideoType(MEDIASUBTYPE_RGB32, 16, 16);
    info2.formattype = FORMAT_VideoInfo2;
    EXPECT_EQ(filter_->CheckMediaType(&info2), E_INVALIDARG);
    D_CMediaType audio = VideoType(MEDIASUBTYPE_RGB32, 16, 16);
    audio.majortype = MEDIATYPE_Audio;
    EXPECT_EQ(filter_->CheckMediaType(&audio), E_FAIL);
    for (const GUID* s : {&MEDIASUBTYPE_MJPG, &MEDIASUBTYPE_I420}) {
        const D_CMediaType t = VideoType(*s, 16, 16);
        EXPECT_EQ(filter_->CheckMediaType(&t), E_FAIL);
    }
    // Types from a hostile file: sizes out of range, a short block, a
    // picture beyond the movie bound. A refused type leaves the one in use
    // alone.
    const D_CMediaType good = VideoType(MEDIASUBTYPE_RGB24, 8, 8);
    ASSERT_EQ(filter_->SetMediaType(&good), S_OK);
    struct Case {
        int32_t width, height;
        HRESULT expected;
    } cases[] = {
        {0, 16, E_FAIL},    {16, 0, E_FAIL},     {-1, 16, E_FAIL},      {16385, 1, E_FAIL},
        {1, 16385, E_FAIL}, {1, -16385, E_FAIL}, {16, INT_MIN, E_FAIL}, {16384, 16384, E_FAIL},
        {8192, 8192, E_FAIL}, {4096, 3073, E_FAIL}, {4096, 3072, S_OK}, {16384, -1, S_OK}, {1, -16384, S_OK},
    };
    // Each side may reach 16384 and the area 4096 * 3072 pixels: one more row, 4096 x 3073, is
    // refused. INT_MIN matters because it has no positive counterpart to negate into. Accepted
    // sizes are only checked and not set, so the RGB24 type stays in use throughout.
    for (const Case& c : cases) {
        const D_CMediaType t = VideoType(MEDIASUBTYPE_RGB32, c.width, c.height);
        EXPECT_EQ(filter_->CheckMediaType(&t), c.expected) << c.width << " x " << c.height;
        if (c.expected != S_OK) {
            EXPECT_EQ(filter_->SetMediaType(&t), E_FAIL);
        }
    }
    D_CMediaType shortBlock = VideoType(MEDIASUBTYPE_RGB32, 16, 16);
    shortBlock.cbFormat = sizeof(VIDEOINFOHEADER) - 1;
    EXPECT_EQ(filter_->CheckMediaType(&shortBlock), E_FAIL);
    shortBlock.cbFormat = sizeof(VIDEOINFOHEADER);
    EXPECT_EQ(filter_->formatIndex, MOVIERENDER_RGB24);
    // Still the 8 pixels of 3 bytes from the good type.
    EXPECT_EQ(filter_->pitch, 24);
}

// A colour count of 0 stands for 256, and the result is then limited both by the entries present
// in the block and by the 256 slots: 300 claimed with 5 present gives 5. Entries beyond that must
// read zero, even where the preceding case filled them.
TEST_F(Renderer, PaletteTakesOnlyTheColoursTheBlockHolds) {
    struct Case {
        uint32_t clrUsed;
        size_t colours;
        size_t expected;
    } cases[] = {{0, 256, 256}, {2, 256, 2}, {0, 10, 10}, {300, 5, 5}, {1000, 300, 256}};
    for (const Case& c : cases) {
        const D_CMediaType t = VideoType(MEDIASUBTYPE_RGB8, 4, 4, c.clrUsed, c.colours);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        for (size_t i = 0; i < 256; ++i) {
            const bool set = i < c.expected;
            EXPECT_EQ(filter_->palette[i][0], set ? static_cast<uint8_t>(i + 1) : 0) << i;
            // Needed beside the check above, where entry 255 wraps to 0 and looks the same set or
            // unset.
            EXPECT_EQ(filter_->palette[i][2], set ? 0x33 : 0) << i;
        }
    }
}

// The needed sizes are for 3 x 3 pixels. RGB24 rows are padded from 9 to 12 bytes, giving 36; YV12
// rounds its halved chroma sides down to 1, giving 9 + 1 + 1 = 11. One byte less and the sample is
// dropped, while the call still returns S_OK, so newFrame alone shows the difference.
TEST_F(Renderer, ShortSamplesAreDropped) {
    struct Case {
        const GUID* subtype;
        size_t needed;
    } cases[] = {
        {&MEDIASUBTYPE_RGB24, 12 * 3},   {&MEDIASUBTYPE_YV12, 9 + 2 * 1 * 1}, {&MEDIASUBTYPE_NV12, 9 + 3 * 1},
        {&MEDIASUBTYPE_YUY2, 3 * 2 * 3}, {&MEDIASUBTYPE_NV11, 9 + 1 * 3},
    };
    for (const Case& c : cases) {
        const D_CMediaType t = VideoType(*c.subtype, 3, 3);
        ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
        DshowTest::Sample shortOne(std::vector<uint8_t>(c.needed - 1, 7));
        ASSERT_EQ(filter_->DoRenderSample(&shortOne), S_OK);
        EXPECT_EQ(filter_->newFrame, 0);
        DshowTest::Sample full(std::vector<uint8_t>(c.needed, 7));
        ASSERT_EQ(filter_->DoRenderSample(&full), S_OK);
        EXPECT_EQ(filter_->newFrame, 1);
        filter_->newFrame = 0;
    }
    EXPECT_EQ(filter_->DoRenderSample(nullptr), E_POINTER);
}

TEST_F(Renderer, StatesEndOfStreamAndQualityDefaults) {
    DshowTest::FeedPin feed;
    const D_CMediaType t = VideoType(MEDIASUBTYPE_RGB32, 2, 2);
    IPin* input = filter_->GetPin(0);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->ReceiveConnection(&feed, &t), S_OK);
    void* memInput = nullptr;
    ASSERT_EQ(input->QueryInterface(IID_IMemInputPin, &memInput), S_OK);
    auto* pin = static_cast<IMemInputPin*>(memInput);
    DshowTest::Sample s(std::vector<uint8_t>(16, 1));
    EXPECT_EQ(pin->Receive(&s), VFW_E_WRONG_STATE);
    EXPECT_EQ(filter_->Pause(), S_OK);
    EXPECT_FALSE(filter_->HasPausedFrame());
    // Receive returns while the graph is paused instead of waiting for Run; this single thread
    // could not go on otherwise.
    EXPECT_EQ(pin->Receive(&s), S_OK);
    EXPECT_TRUE(filter_->HasPausedFrame());
    EXPECT_EQ(filter_->Run(0), S_OK);
    EXPECT_EQ(input->EndOfStream(), S_OK);
    EXPECT_EQ(pin->Receive(&s), VFW_E_SAMPLE_REJECTED_EOS);
    // A new segment lifts the end-of-stream state, so samples are taken again without a stop.
    EXPECT_EQ(input->NewSegment(0, 0, 1.0), S_OK);
    EXPECT_EQ(pin->Receive(&s), S_OK);
    int drawn = -1, zero = -1;
    void* qp = nullptr;
    ASSERT_EQ(filter_->QueryInterface(IID_IQualProp, &qp), S_OK);
    auto* quality = static_cast<IQualProp*>(qp);
    EXPECT_EQ(quality->get_FramesDrawn(&drawn), S_OK);
    // Only the two accepted samples count, one paused and one running; the two refused ones do
    // not.
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(quality->get_Jitter(&zero), S_OK);
    EXPECT_EQ(zero, 0);
    quality->Release();
    EXPECT_EQ(filter_->Stop(), S_OK);
    EXPECT_EQ(pin->Receive(&s), VFW_E_WRONG_STATE);
    pin->Release();
    EXPECT_EQ(input->Disconnect(), S_OK);
}

TEST_F(Renderer, ReleaseThroughEachInterfaceReachesOneCount) {
    const IID ids[] = {IID_IBaseFilter, IID_IQualProp, IID_IQualityControl, IID_IAMovieSetup};
    std::vector<IUnknown*> held;
    for (const IID& id : ids) {
        void* out = nullptr;
        ASSERT_EQ(filter_->QueryInterface(id, &out), S_OK);
        // The void pointer holds the address of the interface asked for, so it must first be cast
        // back to exactly that type; only then can the compiler adjust it to IUnknown.
        held.push_back(id == IID_IBaseFilter       ? static_cast<IUnknown*>(static_cast<IBaseFilter*>(out))
                       : id == IID_IQualProp       ? static_cast<IUnknown*>(static_cast<IQualProp*>(out))
                       : id == IID_IQualityControl ? static_cast<IUnknown*>(static_cast<IQualityControl*>(out))
                                                   : static_cast<IUnknown*>(static_cast<IAMovieSetup*>(out)));
    }
    // The fixture's reference plus one for each of the four queries.
    EXPECT_EQ(filter_->References(), 5u);
    for (IUnknown* u : held) u->Release();
    EXPECT_EQ(filter_->References(), 1u);
    // The last release destroys it (the sanitizer sees any leak or double free).
    const D_CMediaType t = VideoType(MEDIASUBTYPE_YV12, 64, 64);
    // Setting a type first gives the renderer buffers that its destruction has to free.
    ASSERT_EQ(filter_->SetMediaType(&t), S_OK);
    EXPECT_EQ(filter_->Release(), 0u);
    // Keeps TearDown from releasing the destroyed filter again.
    filter_ = nullptr;
}

}  // namespace
