// The mask screen and mask handles: an 8-bit coverage image as large as the
// draw target through which every draw lands only where the mask byte is 0.
// Minimal stand-in until the full mask screen lands.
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
int SetMaskScreenEnabled(int flag);
int IsMaskScreenEnabled();
// Composes a masked draw that is still pending.
void FinishPendingMaskedDraw();
int CreateMaskScreenBuffers(int flag, int width, int height);

}  // namespace VoDov
