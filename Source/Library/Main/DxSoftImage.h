// Software images: XRGB8 base images held by handle (kind 2), used to grab
// the screen on the processor.
#pragma once

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxHandle.h"

namespace VoDov {

inline constexpr int SOFT_IMAGE_HANDLE_MAXIMUM = 8192;

struct SoftImageHandleData {
    HandleRecordHeader header;
    BASEIMAGE image;
};

// 0 / -1 (already started).
int StartSoftImageSystem();
// 0 / -1 (not started).
int EndSoftImageSystem();
// A handle with an XRGB8 image of width x height, -1 on failure.
int CreateSoftImage(int width, int height);
int DeleteSoftImage(int handle);
int DeleteAllSoftImages();
// The image of a soft image handle, null for an invalid handle.
BASEIMAGE* GetSoftImageBaseImage(int handle);
// The rectangle of the current draw target into the soft image at (0, 0).
int CaptureScreenToSoftImage(int x1, int y1, int x2, int y2, int handle);

}  // namespace VoDov
