// Sample buffers of any length through the movie player's plane unpack and
// RGB conversion, on a fake reader: the first bytes choose the size and the
// buffer length, the rest fill the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MfSupport.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/Windows/DxMovieWin.h"
#include "Source/Library/Main/Windows/DxWinAPI.h"
#include "Source/Platform/MediaFoundation.h"

using namespace Platform;
using namespace VoDov;

namespace {

// Carries the running input's movie to CreateFake, whose signature has no room for it; it points
// into the fuzz entry's stack, so it goes back to null before that returns.
MfTest::FakeMovie* current = nullptr;

HRESULT CreateFake(const WCHAR*, IMFAttributes*, IMFSourceReader** reader) {
    *reader = MfTest::MakeFakeReader(current);
    return S_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (StartBaseImageSystem(), true);
    (void)started;
    // Exactly four bytes leave `fill` empty, and the callback then skips its modulo by zero.
    if (size < 4) return 0;
    MfTest::FakeMovie movie;
    movie.width = 1 + data[0] % 64;
    movie.height = 1 + data[1] % 64;
    // The length is drawn apart from the width and height, so a buffer can be shorter or longer
    // than its picture needs. It runs from 1 to 20000: bytes 0x4E 0x20 make 20000, which wraps to
    // 1.
    movie.bufferLength = (static_cast<uint32_t>(data[2]) << 8 | data[3]) % 20000 + 1;
    std::vector<uint8_t> fill(data + 4, data + size);
    movie.fill = [&](int, std::vector<uint8_t>& bytes) {
        if (!fill.empty())
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = fill[i % fill.size()];
    };
    current = &movie;
    EnsureWinAPITable();
    auto* saved = WinAPI.MFCreateSourceReaderFromURLFunc;
    WinAPI.MFCreateSourceReaderFromURLFunc = CreateFake;
    MovieHandleData m{};
    m.yPlaneGraph = m.uvPlaneGraph = -1;
    m.mfAudio = -1;
    if (OpenMovieWindows(&m, nullptr, u"fuzz.mp4", nullptr, nullptr, 0, 0, 0) == 0) {
        AdvanceMediaFoundationFrames(&m, 1);
        ReadMediaFoundationFrame(&m, 1, 0, 0);
    }
    // Runs after a failed open as well, and while `movie` and `fill` are still in scope.
    CloseMovieWindows(&m);
    WinAPI.MFCreateSourceReaderFromURLFunc = saved;
    current = nullptr;
    return 0;
}
