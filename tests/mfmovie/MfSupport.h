// Stand-ins for the media framework's objects: a byte stream over memory,
// and a source reader whose geometry, rate, length and sample buffers a
// test chooses.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Source/Platform/Media.h"

namespace MfTest {

using namespace Platform;

// Reads a copy of the bytes with the synchronous calls only.
class MemoryByteStream final : public IMFByteStream {
public:
    explicit MemoryByteStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    HRESULT QueryInterface(const IID&, void** result) override;
    DWORD AddRef() override { return ++references_; }
    DWORD Release() override;
    HRESULT GetCapabilities(DWORD* capabilities) override;
    HRESULT GetLength(ULONGLONG* length) override;
    HRESULT SetLength(ULONGLONG) override { return E_NOTIMPL; }
    HRESULT GetCurrentPosition(ULONGLONG* position) override;
    HRESULT SetCurrentPosition(ULONGLONG position) override;
    HRESULT IsEndOfStream(BOOL* end) override;
    HRESULT Read(BYTE* buffer, DWORD length, DWORD* read) override;
    HRESULT BeginRead(BYTE*, DWORD, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EndRead(IMFAsyncResult*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Write(const BYTE*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT BeginWrite(const BYTE*, DWORD, IMFAsyncCallback*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT EndWrite(IMFAsyncResult*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD, ULONGLONG* position) override;
    HRESULT Flush() override { return S_OK; }
    HRESULT Close() override { return S_OK; }

private:
    ~MemoryByteStream() = default;
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
    std::atomic<DWORD> references_{1};
};

// What the fake reader reports and hands out.
struct FakeMovie {
    int32_t width = 64, height = 32;
    int32_t rateNumerator = 30, rateDenominator = 1;
    int64_t duration = 20000000;  // 100 ns
    int64_t frameTime = 333333;   // between sample times
    int64_t firstTime = 0;
    // Before this frame the reader first says its type changed, once.
    int typeChangeBefore = -1;
    // Bytes of each sample buffer; 0: the roomiest usual layout.
    uint32_t bufferLength = 0;
    // Fills a sample's buffer for a frame number.
    std::function<void(int frame, std::vector<uint8_t>& buffer)> fill;
    // Counts and records.
    int reads = 0;
    int positions = 0;
    int64_t lastPosition = -1;
    int nextFrame = 0;
    int live = 0;  // objects of the fake still referenced
};

// A reader over the movie record (which must outlive it).
IMFSourceReader* MakeFakeReader(FakeMovie* movie);

}  // namespace MfTest
