/*
 * Receives uncompressed video samples from the filter graph and stores each as a picture for the
 * movie update to fetch. A proposed type is classified first; setting it fixes geometry, row order
 * and conversion and makes the buffers, and after that each sample fills either the frame buffer
 * or the two planes and raises newFrame. Buffers, geometry and that flag are shared between
 * threads, so they change under frameLock. A buffer that could not be allocated stays null and is
 * tried again at the next sample.
 */
#include "Source/Library/Main/Windows/DxMovieRender.h"

#include <cstring>
#include <new>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Platform/Media.h"

namespace VoDov {

using namespace Platform;

namespace {

constexpr CLSID CLSID_MovieRender = {0x71771540, 0x2017, 0x11CF, {0xAE, 0x26, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// The subtypes in the order they are compared, with their format indices.
struct SubtypeIndex {
    const GUID* subtype;
    int32_t index;
};
// The first match ends the search, and a subtype missing here is refused with E_FAIL. A new entry
// also has to suit IsYuv, PitchOf, SourceBytes and the switches of DoRenderSample, whose defaults
// stand for particular formats.
constexpr SubtypeIndex Subtypes[] = {
    {&MEDIASUBTYPE_RGB8, MOVIERENDER_RGB8},     {&MEDIASUBTYPE_RGB555, MOVIERENDER_RGB555},
    {&MEDIASUBTYPE_RGB565, MOVIERENDER_RGB565}, {&MEDIASUBTYPE_NV11, MOVIERENDER_NV11},
    {&MEDIASUBTYPE_YVYU, MOVIERENDER_YVYU},     {&MEDIASUBTYPE_UYVY, MOVIERENDER_UYVY},
    {&MEDIASUBTYPE_YUY2, MOVIERENDER_YUY2},     {&MEDIASUBTYPE_NV12, MOVIERENDER_NV12},
    {&MEDIASUBTYPE_YV12, MOVIERENDER_YV12},     {&MEDIASUBTYPE_RGB32, MOVIERENDER_RGB32},
    {&MEDIASUBTYPE_RGB24, MOVIERENDER_RGB24},
};

// Relies on the enum keeping the YUV formats together, from YV12 (2) to NV11 (7); one numbered
// outside that range would be handled as RGB.
bool IsYuv(int32_t index) { return index >= MOVIERENDER_YV12 && index <= MOVIERENDER_NV11; }

// Adds 3 and clears the two low bits: 10 becomes 13 and then 12, while 12 becomes 15 and then 12
// again.
int64_t Round4(int64_t v) { return (v + 3) & ~int64_t{3}; }

// Bytes per frame-buffer row for width w.
int64_t PitchOf(int32_t index, int64_t w) {
    // RGB bitmap rows are padded to four bytes: 5 pixels take 16 bytes in RGB24 (15 rounded up),
    // 12 in RGB565 and 8 in RGB8.
    switch (index) {
        case MOVIERENDER_RGB24: return Round4(w * 3);
        case MOVIERENDER_RGB565:
        case MOVIERENDER_RGB555: return Round4(w * 2);
        case MOVIERENDER_RGB8: return Round4(w);
        default: return w * 4;  // RGB32 and the XRGB8 that YUV becomes
    }
}

// Bytes of one incoming frame: RGB rows of the frame pitch, YUV without
// padding as the converters read it.
int64_t SourceBytes(int32_t index, int64_t w, int64_t h) {
    // Halves round down. At 640 x 480, YV12 needs 307200 + 2 * 320 * 240 = 460800 bytes and YUY2
    // 614400.
    switch (index) {
        case MOVIERENDER_YV12: return w * h + 2 * (w / 2) * (h / 2);
        case MOVIERENDER_NV12: return w * h + w * (h / 2);
        case MOVIERENDER_YUY2:
        case MOVIERENDER_UYVY:
        case MOVIERENDER_YVYU: return w * 2 * h;
        case MOVIERENDER_NV11: return w * h + (w / 2) * h;
        default: return PitchOf(index, w) * h;
    }
}

// Valid only after the checks in ClassifyMediaType, which make sure that the block is a
// VIDEOINFOHEADER, is present and is long enough.
const VIDEOINFOHEADER* InfoOf(const AM_MEDIA_TYPE* type) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

}  // namespace

D_CMovieRender::D_CMovieRender(IUnknown* outer, HRESULT* result)
    : D_CBaseVideoRenderer(CLSID_MovieRender, nullptr, outer, result) {}

D_CMovieRender::~D_CMovieRender() { FreeBuffers(); }

// The constructor reports trouble through `made`, so an object that exists may still have to be
// deleted. Either failure is passed on as E_OUTOFMEMORY.
D_CMovieRender* CreateMovieRenderFilter(IUnknown* outer, HRESULT* result) {
    HRESULT made = S_OK;
    auto* filter = new (std::nothrow) D_CMovieRender(outer, &made);
    if (filter == nullptr || made != S_OK) {
        delete filter;
        if (result != nullptr) *result = E_OUTOFMEMORY;
        return nullptr;
    }
    if (result != nullptr) *result = S_OK;
    return filter;
}

void D_CMovieRender::FreeBuffers() {
    if (frameBuffer != nullptr) FreeTagged(frameBuffer);
    if (planeBuffer != nullptr) FreeTagged(planeBuffer);
    // uvPlane is only cleared, because it points into planeBuffer's allocation. The nulls make a
    // second call harmless.
    frameBuffer = planeBuffer = uvPlane = nullptr;
    if (conversionImage != nullptr) {
        FreeImageBuffer(conversionImage);
        FreeTagged(conversionImage);
        conversionImage = nullptr;
    }
}

HRESULT D_CMovieRender::ClassifyMediaType(const D_CMediaType* type, int32_t* formatIndex) {
    if (type == nullptr) return E_POINTER;
    if (!(type->formattype == FORMAT_VideoInfo)) return E_INVALIDARG;
    if (!(type->majortype == MEDIATYPE_Video)) return E_FAIL;
    int32_t index = -1;
    for (const SubtypeIndex& s : Subtypes)
        if (type->subtype == *s.subtype) {
            index = s.index;
            break;
        }
    if (index < 0) return E_FAIL;
    // The type comes from the file: its block and sizes are checked before
    // anything is sized from them.
    if (type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_FAIL;
    const BITMAPINFOHEADER& b = InfoOf(type)->bmiHeader;
    const int64_t w = b.biWidth;
    // A negative height marks a top-down picture, so its magnitude counts. It is widened before
    // the negation because the lowest 32-bit value has no positive counterpart in 32 bits.
    const int64_t h = b.biHeight < 0 ? -int64_t{b.biHeight} : int64_t{b.biHeight};
    // The bound of every movie road: at most 4 bytes a pixel, whatever the
    // format, so the buffers stay within it too.
    if (!Platform::MoviePictureFits(w, h)) return E_FAIL;
    if (formatIndex != nullptr) *formatIndex = index;
    return S_OK;
}

HRESULT D_CMovieRender::CheckMediaType(const D_CMediaType* type) {
    int32_t index = 0;
    const HRESULT r = ClassifyMediaType(type, &index);
    // A type merely asked about does not change the one in use: the index is
    // taken when the type is set.
    if (r == S_OK && !mediaTypeSet) formatIndex = index;
    return r;
}

// A refused type leaves the current one untouched, as classification comes before any change. The
// rest happens under one hold of the lock, so a reader holding it cannot meet new sizes with old
// buffers.
HRESULT D_CMovieRender::SetMediaType(const D_CMediaType* type) {
    int32_t index = 0;
    if (ClassifyMediaType(type, &index) != S_OK) return E_FAIL;
    D_CAutoLock lock(&frameLock);
    formatIndex = index;
    const VIDEOINFOHEADER* info = InfoOf(type);
    width = info->bmiHeader.biWidth;
    if (info->bmiHeader.biHeight < 0) {
        flipRows = 0;
        height = -info->bmiHeader.biHeight;
    } else {
        flipRows = 1;
        height = info->bmiHeader.biHeight;
    }
    // The old image has the old size, and AllocateMovieRenderBuffers makes a new one only where
    // the pointer is null.
    if (conversionImage != nullptr) {
        FreeImageBuffer(conversionImage);
        FreeTagged(conversionImage);
        conversionImage = nullptr;
    }
    pitch = static_cast<int32_t>(PitchOf(index, width));
    needsConversion = 0;
    noPlaneBuffer = 0;
    yWidth = yHeight = yPitch = uvWidth = uvHeight = uvPitch = 0;
    if (IsYuv(index)) {
        // YUV rows come top row first whatever the sign of the height, so the flip chosen above is
        // taken back.
        flipRows = 0;
        needsConversion = 1;
        noPlaneBuffer = GetShaderModelLevel() < 200 ? 1 : 0;
        yWidth = width, yHeight = height, yPitch = width;
        // uvWidth counts U and V pairs of two bytes. At 640 x 480, YV12 and NV12 get 320 x 240
        // pairs at pitch 640, NV11 160 x 480 at pitch 320, and the packed formats 320 x 480 at
        // pitch 640.
        switch (index) {
            case MOVIERENDER_YV12:
            case MOVIERENDER_NV12: uvWidth = width / 2, uvHeight = height / 2, uvPitch = width & ~1; break;
            case MOVIERENDER_NV11: uvWidth = width / 4, uvHeight = height, uvPitch = (width / 4) * 2; break;
            default: uvWidth = width / 2, uvHeight = height, uvPitch = (width / 2) * 2; break;
        }
    }
    if (index == MOVIERENDER_RGB8) {
        // The colours the block holds (0 meaning all 256), the rest black.
        std::memset(palette, 0, sizeof palette);
        // The entries that really follow the header; the subtraction cannot wrap, as shorter
        // blocks were refused. With 64 bytes behind the header, 16 colours are copied even if 256
        // are claimed.
        const size_t room = (type->cbFormat - sizeof(VIDEOINFOHEADER)) / 4;
        size_t colours = info->bmiHeader.biClrUsed == 0 ? 256 : info->bmiHeader.biClrUsed;
        if (colours > 256) colours = 256;
        if (colours > room) colours = room;
        std::memcpy(palette, type->pbFormat + sizeof(VIDEOINFOHEADER), colours * 4);
    }
    if (frameBuffer != nullptr) FreeTagged(frameBuffer);
    if (planeBuffer != nullptr) FreeTagged(planeBuffer);
    frameBuffer = planeBuffer = uvPlane = nullptr;
    // Must be set before the call below, which does nothing while it is zero. That call takes
    // frameLock again on this thread, so the lock has to be recursive.
    mediaTypeSet = 1;
    AllocateMovieRenderBuffers();
    // A frame stored under the former type went with its buffer and must not be announced.
    newFrame = 0;
    return S_OK;
}

void D_CMovieRender::AllocateMovieRenderBuffers() {
    D_CAutoLock lock(&frameLock);
    if (!mediaTypeSet) return;
    if (needsConversion && conversionImage == nullptr) {
        auto* image = static_cast<BASEIMAGE*>(AllocTagged(sizeof(BASEIMAGE), __FILE__, __LINE__));
        if (image != nullptr) {
            std::memset(image, 0, sizeof *image);
            // DoRenderSample copies the converted rows at width * 4 bytes each, so an image with
            // padded rows would come out skewed and is refused.
            if (CreateXRGB8BaseImage(width, height, image) != 0 || image->Pixels == nullptr ||
                image->Pitch != width * 4) {
                FreeImageBuffer(image);
                FreeTagged(image);
                image = nullptr;
            }
        }
        conversionImage = image;
    }
    // Made for YUV too, as the target of the processor conversion when there are no planes.
    if (frameBuffer == nullptr)
        frameBuffer = static_cast<uint8_t*>(
            AllocTagged(static_cast<size_t>(pitch) * static_cast<size_t>(height), __FILE__, __LINE__));
    if (planeBuffer == nullptr && !noPlaneBuffer && IsYuv(formatIndex)) {
        const size_t lumaBytes = static_cast<size_t>(yPitch) * static_cast<size_t>(yHeight);
        // The splitters lay chroma rows out at the luma width, so the chroma
        // part has room for width x height bytes whatever its pitch.
        size_t chromaBytes = static_cast<size_t>(uvPitch) * static_cast<size_t>(uvHeight);
        const size_t widest = static_cast<size_t>(width) * static_cast<size_t>(height);
        if (chromaBytes < widest) chromaBytes = widest;
        // One allocation holds both planes, chroma right behind luma: at 640 x 480, uvPlane starts
        // 307200 bytes in.
        planeBuffer = static_cast<uint8_t*>(AllocTagged(lumaBytes + chromaBytes, __FILE__, __LINE__));
        uvPlane = planeBuffer != nullptr ? planeBuffer + lumaBytes : nullptr;
    }
}

int64_t D_CMovieRender::SampleBytes() const { return SourceBytes(formatIndex, width, height); }

// Apart from a null sample every path returns S_OK, so a dropped picture is not reported as an
// error; newFrame then stays as it was.
HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    AllocateMovieRenderBuffers();
    D_CAutoLock lock(&frameLock);
    if (!mediaTypeSet) return S_OK;
    BYTE* data = nullptr;
    if (sample->GetPointer(&data) != S_OK || data == nullptr) return S_OK;
    // A sample shorter than its type needs is dropped.
    if (sample->GetActualDataLength() < SampleBytes()) return S_OK;
    // Planes, once they exist, take the picture instead of the frame buffer. YUV comes through
    // here when the planes were not wanted or could not be allocated.
    if (frameBuffer != nullptr && planeBuffer == nullptr) {
        const uint8_t* source = data;
        if (needsConversion) {
            if (conversionImage == nullptr) return S_OK;
            switch (formatIndex) {
                case MOVIERENDER_YV12: DecodeYv12FrameToXrgb(data, width, height, conversionImage); break;
                case MOVIERENDER_NV12: DecodeNv12FrameToXrgb(data, width, height, conversionImage); break;
                case MOVIERENDER_YUY2: DecodeYuy2FrameToXrgb(data, width, height, conversionImage); break;
                case MOVIERENDER_UYVY: DecodeUyvyFrameToXrgb(data, width, height, conversionImage); break;
                case MOVIERENDER_YVYU: DecodeYvyuFrameToXrgb(data, width, height, conversionImage); break;
                default: DecodeNv11FrameToXrgb(data, width, height, conversionImage); break;
            }
            source = static_cast<const uint8_t*>(conversionImage->Pixels);
        }
        // The same pitch fits both sources: the padded RGB row that SourceBytes counted, or the
        // conversion image's width * 4.
        const size_t rowBytes = static_cast<size_t>(pitch);
        if (flipRows) {
            // The sample starts with the bottom row, so with height 480 its row 0 lands in row
            // 479.
            for (int32_t row = 0; row < height; ++row)
                std::memcpy(frameBuffer + rowBytes * static_cast<size_t>(height - 1 - row),
                            source + rowBytes * static_cast<size_t>(row), rowBytes);
        } else {
            std::memcpy(frameBuffer, source, rowBytes * static_cast<size_t>(height));
        }
        // A frame nobody has fetched is overwritten; the flag says that a picture is there, not
        // how many have come.
        newFrame = 1;
    }
    if (planeBuffer != nullptr) {
        switch (formatIndex) {
            case MOVIERENDER_YV12: SplitYv12FramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
            case MOVIERENDER_NV12: SplitNv12FramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
            case MOVIERENDER_YUY2: SplitYuy2FramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
            case MOVIERENDER_UYVY: SplitUyvyFramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
            case MOVIERENDER_YVYU: SplitYvyuFramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
            default: SplitNv11FramePlanes(data, yWidth, yHeight, planeBuffer, uvPlane); break;
        }
        newFrame = 1;
    }
    return S_OK;
}

}  // namespace VoDov
