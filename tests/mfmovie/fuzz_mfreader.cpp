// Bytes as a byte stream through the media framework's source reader: the
// open, each stream's length and a few of its samples, a position and a few
// more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "MfSupport.h"
#include "Source/Platform/Media.h"
#include "Source/Platform/MediaFoundation.h"

using namespace Platform;

namespace {

void ReadSome(IMFSourceReader* reader, DWORD stream, int count) {
    for (int i = 0; i < count; ++i) {
        DWORD flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        if (reader->ReadSample(stream, 0, nullptr, &flags, &time, &sample) != S_OK) return;
        if (sample == nullptr) {
            if (flags & MF_SOURCE_READERF_ENDOFSTREAM) return;
            continue;
        }
        IMFMediaBuffer* buffer = nullptr;
        if (sample->ConvertToContiguousBuffer(&buffer) == S_OK) {
            BYTE* data = nullptr;
            DWORD length = 0;
            volatile BYTE sink = 0;
            if (buffer->Lock(&data, nullptr, &length) == S_OK && length > 0) sink = data[length - 1];
            (void)sink;
            buffer->Unlock();
            buffer->Release();
        }
        sample->Release();
    }
}

// No single decoder block above a few MiB, as the image readers' harnesses
// cap their pictures' bytes: a damaged header's claim of a table of tens of
// MiB otherwise has every such input map and clear it, and a file of a few
// KiB needs none of it.
constexpr size_t LargestBlock = size_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (SetMediaLargestAllocation(LargestBlock), true);
    (void)started;
    IMFByteStream* stream = new MfTest::MemoryByteStream(std::vector<uint8_t>(data, data + size));
    IMFSourceReader* reader = nullptr;
    if (MFCreateSourceReaderFromByteStream(stream, nullptr, &reader) == S_OK) {
        for (DWORD which : {MF_SOURCE_READER_FIRST_VIDEO_STREAM, MF_SOURCE_READER_FIRST_AUDIO_STREAM}) {
            IMFMediaType* type = nullptr;
            if (reader->GetCurrentMediaType(which, &type) == S_OK) {
                type->Release();
                LONGLONG length = 0;
                reader->GetStreamDuration(which, &length);
                ReadSome(reader, which, 4);
            }
        }
        reader->SetCurrentPosition(GUID_NULL, 10000);
        ReadSome(reader, MF_SOURCE_READER_FIRST_VIDEO_STREAM, 2);
        ReadSome(reader, MF_SOURCE_READER_FIRST_AUDIO_STREAM, 2);
        reader->Release();
    }
    stream->Release();
    return 0;
}
