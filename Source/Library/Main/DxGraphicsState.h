// The draw state every draw reads.
// Minimal stand-in until the full draw state lands.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

struct DrawState {
    int32_t blendMode;
    int32_t blendParam;   // 0-255
    uint32_t drawBright;  // 0xRRGGBB
    Platform::RECT clip;
    int32_t clipEmpty;
    int32_t target;  // -2 back, -4 front, or a drawable graph
    int32_t surfaceIndex[8];
    int32_t mipLevel[8];
    int32_t drawWidth, drawHeight;
    int32_t blendImage;  // graph, -1 none
    int32_t blendImageKind;
    int32_t blendImageParams[2];
    int32_t backgroundRed, backgroundGreen, backgroundBlue, backgroundAlpha;
};

extern DrawState GraphicsDrawState;

int SetDrawBlendState(int mode, int param);
int SetDrawBrightRGB(int red, int green, int blue);
int SetDrawClipRect(int left, int top, int right, int bottom);
// Raises right to left and bottom to top when inverted, then cuts the
// rectangle to the bounds in place.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);
int SetDrawTargetScreen(int target);
int GetDrawTargetScreen();
int SetBlendImageGraph(int graph, int kind, int param1 = 0, int param2 = 0);
void ResetDrawState();

}  // namespace VoDov
