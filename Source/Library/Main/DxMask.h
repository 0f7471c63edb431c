// The mask screen and mask handles: an 8-bit coverage image as large as the
// draw target through which every draw lands only where the mask byte is 0,
// and 8-bit mask images (handle kind 7) stamped into it.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxMemImg.h"

namespace VoDov {

struct MaskScreenRecord {
    int32_t systemStarted;
    int32_t width, height;  // only grows
    uint8_t* buffer;        // pitch x height bytes
    int32_t pitch;          // width rounded up to 4
    int32_t exists;
    int32_t useRequested;
    int32_t inEffect;
    int32_t reverse;  // nothing sets it
    int32_t endPending;
    int32_t nesting;
    MEMIMG drawImage;  // software: where draws go while the mask is in effect
    int32_t drawImageMade;
};
extern MaskScreenRecord MaskScreen;

int StartMaskSystem();
int EndMaskSystem();
int CreateMaskLayer();
int DeleteMaskLayer();
int FillMaskLayer(int flag);
int SetMaskScreenEnabled(int flag);
int IsMaskScreenEnabled();
// Mode 0 ANDs, 1 ORs, 2 copies the mask's bytes into the mask screen.
int DrawMaskHandle(int x, int y, int mask, int mode);
// With the asynchronous-load flag on a loader job loads the file: the handle
// comes back at once and stays loading until the job has run (a file that
// cannot be read takes its handle away).
int LoadMaskImage(const char* path);
int LoadMaskImageWide(const char16_t* path);
int GetMaskSize(int* width, int* height, int mask);
int DeleteAllMaskHandles();
int BeginMaskedDraw(int left, int top, int right, int bottom);
int EndMaskedDraw(int left, int top, int right, int bottom);
// Composes a masked draw that is still pending.
void FinishPendingMaskedDraw();
int RecreateMaskScreen();
int ReleaseMaskScreen();
int CreateMaskScreenBuffers(int flag, int width, int height);

}  // namespace VoDov
