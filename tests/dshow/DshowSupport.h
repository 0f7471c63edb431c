// Media types, samples and a feeding pin for the renderer tests.
#pragma once

#include <cstdint>
#include <vector>

#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"

namespace DshowTest {

// A FORMAT_VideoInfo video type; `colours` palette entries follow the header.
VoDov::D_CMediaType VideoType(const Platform::GUID& subtype, int32_t width, int32_t height,
                              uint32_t clrUsed = 0, size_t colours = 0);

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
    Platform::HRESULT GetTime(Platform::REFERENCE_TIME*, Platform::REFERENCE_TIME*) override { return Platform::E_FAIL; }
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
