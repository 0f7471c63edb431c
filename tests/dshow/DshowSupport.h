// Media types, samples and a feeding pin for the renderer tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"

namespace DshowTest {

// A FORMAT_VideoInfo video type; `colours` palette entries follow the header.
VoDov::D_CMediaType VideoType(const Platform::GUID& subtype, int32_t width, int32_t height, uint32_t clrUsed = 0,
                              size_t colours = 0);

// A sample over its own bytes.
class Sample : public Platform::IMediaSample {
public:
    explicit Sample(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Platform::HRESULT QueryInterface(const Platform::IID&, void** r) override {
        *r = nullptr;
        return Platform::E_NOINTERFACE;
    }
    Platform::DWORD AddRef() override { return ++refs_; }
    Platform::DWORD Release() override { return --refs_; }
    Platform::HRESULT GetPointer(Platform::BYTE** b) override {
        *b = bytes_.empty() ? nullptr : bytes_.data();
        return Platform::S_OK;
    }
    Platform::LONG GetSize() override { return static_cast<Platform::LONG>(bytes_.size()); }
    Platform::HRESULT GetTime(Platform::REFERENCE_TIME*, Platform::REFERENCE_TIME*) override {
        return Platform::E_FAIL;
    }
    Platform::HRESULT SetTime(Platform::REFERENCE_TIME*, Platform::REFERENCE_TIME*) override { return Platform::S_OK; }
    Platform::HRESULT IsSyncPoint() override { return Platform::S_OK; }
    Platform::HRESULT SetSyncPoint(Platform::BOOL) override { return Platform::S_OK; }
    Platform::LONG GetActualDataLength() override { return static_cast<Platform::LONG>(bytes_.size()); }
    Platform::HRESULT SetActualDataLength(Platform::LONG) override { return Platform::S_OK; }
    Platform::HRESULT GetMediaType(Platform::AM_MEDIA_TYPE** t) override {
        *t = nullptr;
        return Platform::S_FALSE;
    }
    Platform::HRESULT SetMediaType(Platform::AM_MEDIA_TYPE*) override { return Platform::S_OK; }
    Platform::HRESULT GetMediaTime(Platform::LONGLONG*, Platform::LONGLONG*) override { return Platform::E_FAIL; }
    Platform::HRESULT SetMediaTime(Platform::LONGLONG*, Platform::LONGLONG*) override { return Platform::S_OK; }

    std::vector<uint8_t> bytes_;
    Platform::DWORD refs_ = 1;
};

// An output pin that only connects: enough for a renderer's input to accept
// samples.
class FeedPin : public Platform::IPin {
public:
    Platform::HRESULT QueryInterface(const Platform::IID&, void** r) override {
        *r = nullptr;
        return Platform::E_NOINTERFACE;
    }
    Platform::DWORD AddRef() override { return ++refs_; }
    Platform::DWORD Release() override { return --refs_; }
    Platform::HRESULT Connect(Platform::IPin*, const Platform::AM_MEDIA_TYPE*) override { return Platform::E_NOTIMPL; }
    Platform::HRESULT ReceiveConnection(Platform::IPin*, const Platform::AM_MEDIA_TYPE*) override {
        return Platform::E_NOTIMPL;
    }
    Platform::HRESULT Disconnect() override { return Platform::S_OK; }
    Platform::HRESULT ConnectedTo(Platform::IPin**) override { return Platform::E_NOTIMPL; }
    Platform::HRESULT ConnectionMediaType(Platform::AM_MEDIA_TYPE*) override { return Platform::E_NOTIMPL; }
    Platform::HRESULT QueryPinInfo(Platform::PIN_INFO*) override { return Platform::E_NOTIMPL; }
    Platform::HRESULT QueryDirection(Platform::PIN_DIRECTION* d) override {
        *d = Platform::PINDIR_OUTPUT;
        return Platform::S_OK;
    }
    Platform::HRESULT QueryAccept(const Platform::AM_MEDIA_TYPE*) override { return Platform::S_OK; }
    Platform::HRESULT EnumMediaTypes(Platform::IEnumMediaTypes**) override { return Platform::E_NOTIMPL; }
    Platform::HRESULT EndOfStream() override { return Platform::S_OK; }
    Platform::HRESULT NewSegment(Platform::REFERENCE_TIME, Platform::REFERENCE_TIME, double) override {
        return Platform::S_OK;
    }
    Platform::DWORD refs_ = 1;
};

}  // namespace DshowTest

#include <atomic>
#include <string>

#include "Source/Platform/Time.h"

namespace VoDov {
class D_CMovieRender;
}

namespace DshowTest {

// Moves only when the test says; reads do not move it. Sleeps are real.
class ManualClock : public Platform::ClockSource {
public:
    int64_t Now100ns() override { return now_.load(); }
    void Sleep(Platform::DWORD milliseconds) override;
    void AdvanceMilliseconds(int64_t ms) { now_ += ms * 10000; }

private:
    std::atomic<int64_t> now_{int64_t{1} << 36};
};
// One clock for the binary: a graph's thread may still read it as a test ends.
ManualClock& TestClock();

// The movies the ffmpeg program encodes from index-block pictures (the
// frame number in binary, eight blocks along the top) and a 440 Hz tone:
// 128 x 96, 25 frames a second, 50 frames, two seconds of tone.
constexpr int FixtureWidth = 128, FixtureHeight = 96, FixtureFrames = 50, FixtureRate = 25;
// The fixture's path, made on first use; empty when the program or its
// encoder is missing. Names: "mpeg1.mpg", "mpeg4.avi", "audio_only.avi",
// "raw_<pixel format>.avi" (or ".mov"); for the media framework
// "h264_30.mp4", "h264_ntsc.mp4" (30000/1001), "h264_odd.mp4" (641 x 361)
// and "h264_short.mp4" (a track of 1.2 seconds), all with AAC, and
// "tone.m4a", "tone.flac", "tone.aac" (bare ADTS), "tone.wma" (in ASF).
std::string Fixture(const std::string& name);
// The fixture tool's movies whose streams change midway (MovieFix's
// SwitchingMovieNames), of the size, rate and frame count above; made on
// first use, empty when ffmpeg or its encoder is missing. Their pictures
// carry six index bits (ShownIndex & 63).
std::string SwitchingFixture(const std::string& name);
// A unique folder for this process's own files.
std::string ScratchFolder();
// Waits (real time, generous bound) until `done` holds.
bool WaitFor(const std::function<bool()>& done, int seconds = 20);

// The frame number the renderer's current frame carries; -1 when unreadable.
int ShownIndex(VoDov::D_CMovieRender* renderer);

}  // namespace DshowTest
