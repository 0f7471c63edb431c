// The movie renderer: the last filter of the filter-graph movie player. It
// takes uncompressed video in eleven RGB and YUV layouts and leaves each
// frame where the movie update takes it: an RGB frame buffer (YUV converted
// to XRGB on the processor), or, for YUV on devices with pixel shaders, a
// luma plane and an interleaved chroma plane for the graphics processor;
// then it raises the new-frame flag.
#pragma once

#include <cstdint>

#include "Source/Library/Main/Windows/DxUseCStrmBaseFilter.h"

namespace VoDov {

struct BASEIMAGE;

// The format indices, in the order of the renderer's table.
enum MovieRenderFormat : int32_t {
    MOVIERENDER_RGB24 = 0,
    MOVIERENDER_RGB32 = 1,
    MOVIERENDER_YV12 = 2,
    MOVIERENDER_NV12 = 3,
    MOVIERENDER_YUY2 = 4,
    MOVIERENDER_UYVY = 5,
    MOVIERENDER_YVYU = 6,
    MOVIERENDER_NV11 = 7,
    MOVIERENDER_RGB565 = 8,
    MOVIERENDER_RGB555 = 9,
    MOVIERENDER_RGB8 = 10,
};

class D_CMovieRender : public D_CBaseVideoRenderer {
public:
    D_CMovieRender(Platform::IUnknown* outer, Platform::HRESULT* result);
    ~D_CMovieRender() override;

    Platform::HRESULT SetMediaType(const D_CMediaType* type) override;
    Platform::HRESULT DoRenderSample(Platform::IMediaSample* sample) override;
    Platform::HRESULT CheckMediaType(const D_CMediaType* type) override;

    // Makes the buffers that are missing; nothing before a type is set.
    void AllocateMovieRenderBuffers();

    // The format index a type would get, or the refusal (E_POINTER,
    // E_INVALIDARG, E_FAIL).
    static Platform::HRESULT ClassifyMediaType(const D_CMediaType* type, int32_t* formatIndex);

    // Guards the buffers and geometry: the streaming thread stores under it,
    // the movie update reads under it.
    D_CCritSec frameLock;

    int32_t mediaTypeSet = 0;
    int32_t noPlaneBuffer = 0;
    int32_t needsConversion = 0;
    BASEIMAGE* conversionImage = nullptr;
    int32_t formatIndex = 0;
    uint8_t palette[256][4] = {};
    uint8_t* frameBuffer = nullptr;
    uint8_t* planeBuffer = nullptr;
    uint8_t* uvPlane = nullptr;
    int32_t newFrame = 0;
    int32_t flipRows = 0;
    int32_t width = 0, height = 0;
    int32_t pitch = 0;
    int32_t yWidth = 0, yHeight = 0, yPitch = 0;
    int32_t uvWidth = 0, uvHeight = 0, uvPitch = 0;

private:
    void FreeBuffers();
    // Bytes one sample of the current type holds.
    int64_t SampleBytes() const;
};

// A new renderer with no references, or null without memory.
D_CMovieRender* CreateMovieRenderFilter(Platform::IUnknown* outer, Platform::HRESULT* result);

}  // namespace VoDov
