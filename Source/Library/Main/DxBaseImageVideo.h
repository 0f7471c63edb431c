// Decoded video frames (NV11, NV12, YV12, YUY2, UYVY, YVYU) into XRGB8 base
// images for the processor path, or into a Y plane and an interleaved U/V
// plane for the graphics processor. Rows of the frames carry no padding; the
// caller guarantees that frame, image and planes hold width x height pixels.
#pragma once

#include <cstdint>

namespace VoDov {

struct BASEIMAGE;

int DecodeNv11FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeNv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYv12FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYuy2FrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeUyvyFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);
int DecodeYvyuFrameToXrgb(const uint8_t* frame, int width, int height, BASEIMAGE* image);

int SplitNv11FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int SplitNv12FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int SplitYv12FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int SplitYuy2FramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int SplitUyvyFramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);
int SplitYvyuFramePlanes(const uint8_t* frame, int width, int height, uint8_t* yPlane, uint8_t* uvPlane);

}  // namespace VoDov
