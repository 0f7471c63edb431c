// A media type and samples from bytes through the movie renderer:
// CheckMediaType, SetMediaType, then every remaining chunk as a sample to
// DoRenderSample. Layout: subtype choice, format-type choice, the format
// block's length (two bytes, little-endian) and the block, then samples of
// two-byte lengths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/Windows/DxMovieRender.h"
#include "tests/dshow/DshowSupport.h"

using namespace Platform;
using namespace VoDov;

namespace {

const GUID* const Subtypes[] = {
    &MEDIASUBTYPE_RGB24,  &MEDIASUBTYPE_RGB32,  &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_NV12,
    &MEDIASUBTYPE_YUY2,   &MEDIASUBTYPE_UYVY,   &MEDIASUBTYPE_YVYU, &MEDIASUBTYPE_NV11,
    &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555, &MEDIASUBTYPE_RGB8, &MEDIASUBTYPE_I420,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        StartBaseImageSystem();
        return true;
    }();
    (void)started;
    if (size < 4) return 0;
    D_CMediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = *Subtypes[data[0] % (sizeof Subtypes / sizeof Subtypes[0])];
    type.formattype = data[1] % 16 == 15 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    size_t blockSize = data[2] | (data[3] << 8);
    size_t at = 4;
    if (blockSize > size - at) blockSize = size - at;
    type.SetFormat(data + at, static_cast<DWORD>(blockSize));
    at += blockSize;

    D_CMovieRender* filter = CreateMovieRenderFilter(nullptr, nullptr);
    if (filter == nullptr) return 0;
    filter->AddRef();
    if (filter->CheckMediaType(&type) == S_OK && filter->SetMediaType(&type) == S_OK) {
        for (int n = 0; n < 4 && at + 2 <= size; ++n) {
            size_t length = data[at] | (data[at + 1] << 8);
            at += 2;
            if (length > size - at) length = size - at;
            DshowTest::Sample sample(std::vector<uint8_t>(data + at, data + at + length));
            filter->DoRenderSample(&sample);
            at += length;
        }
    }
    filter->Release();
    return 0;
}
