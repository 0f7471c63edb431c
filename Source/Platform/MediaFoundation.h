// The media framework's entry points ("Mfplat.dll", "Mfreadwrite.dll") over
// FFmpeg: a source reader of one local file or of a caller's byte stream,
// decoding the first video stream to planar IYUV and the first audio stream
// to 16-bit PCM. Only the framework's own containers are read (the MPEG-4
// family, ASF, ADTS AAC, MP3, FLAC, WAVE); nothing else is demultiplexed and
// no container may open another file.
#pragma once

#include "Source/Platform/Media.h"

namespace Platform {

struct WAVEFORMATEX;

// Accepts MF_VERSION only.
HRESULT MFStartup(DWORD version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateMediaType(IMFMediaType** type);
HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT size);
// A WAVEFORMATEX of an audio type, from the task allocator (CoTaskMemFree).
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT* size, UINT flags);
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result);
// Calls the result's callback on the calling thread.
HRESULT MFInvokeCallback(IMFAsyncResult* result);

HRESULT MFCreateSourceReaderFromURL(const WCHAR* url, IMFAttributes* attributes, IMFSourceReader** reader);
// Reads the stream with its synchronous Read, Seek and GetLength.
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes,
                                           IMFSourceReader** reader);

}  // namespace Platform
