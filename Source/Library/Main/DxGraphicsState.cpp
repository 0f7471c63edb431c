#include "Source/Library/Main/DxGraphicsState.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemImg.h"

#include <utility>

namespace VoDov {

// Minimal stand-in until the full draw state lands: the software renderer's
// state follows each setter.
DrawState GraphicsDrawState = {0, 255, 0xFFFFFF, {0, 0, 640, 480}, 0, -2, {}, {}, 640, 480, -1, 0, {0, 0}, 0, 0, 0, 0};

int SetDrawBlendState(int mode, int param) {
    if (param < 0) param = 0;
    if (param > 255) param = 255;
    GraphicsDrawState.blendMode = mode;
    GraphicsDrawState.blendParam = param;
    SetMemImgBlendMode(mode, param);
    return 0;
}

int SetDrawBrightRGB(int red, int green, int blue) {
    auto clamp = [](int v) { return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
    GraphicsDrawState.drawBright = (clamp(red) << 16) | (clamp(green) << 8) | clamp(blue);
    SetMemImgDrawBright(GraphicsDrawState.drawBright);
    return 0;
}

int SetDrawClipRect(int left, int top, int right, int bottom) {
    FinishPendingMaskedDraw();
    Platform::RECT r = {left, top, right, bottom};
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    Platform::RECT bounds = {0, 0, GraphicsDrawState.drawWidth, GraphicsDrawState.drawHeight};
    ClipRectByRect(&r, &bounds);
    GraphicsDrawState.clip = r;
    GraphicsDrawState.clipEmpty = r.left == r.right || r.top == r.bottom;
    SetMemImgClipRect(&r);
    return 0;
}

int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds) {
    if (rect->right < rect->left) rect->right = rect->left;
    if (rect->bottom < rect->top) rect->bottom = rect->top;
    auto clamp = [](Platform::LONG& v, Platform::LONG low, Platform::LONG high) {
        if (v > high) v = high;
        else if (v < low) v = low;
    };
    clamp(rect->bottom, bounds->top, bounds->bottom);
    clamp(rect->top, bounds->top, bounds->bottom);
    clamp(rect->right, bounds->left, bounds->right);
    clamp(rect->left, bounds->left, bounds->right);
    return 0;
}

int SetDrawTargetScreen(int target) {
    FinishPendingMaskedDraw();
    GraphicsDrawState.target = target;
    int32_t w = 0, h = 0;
    GetMainScreenSize(&w, &h);
    GraphicsDrawState.drawWidth = w;
    GraphicsDrawState.drawHeight = h;
    SetDrawClipRect(0, 0, w, h);
    return 0;
}

int GetDrawTargetScreen() { return GraphicsDrawState.target; }

int SetBlendImageGraph(int graph, int kind, int param1, int param2) {
    GraphicsDrawState.blendImage = graph;
    GraphicsDrawState.blendImageKind = kind;
    GraphicsDrawState.blendImageParams[0] = param1;
    GraphicsDrawState.blendImageParams[1] = param2;
    return 0;
}

void ResetDrawState() {
    SetDrawBlendState(0, 255);
    SetDrawBrightRGB(255, 255, 255);
    GraphicsDrawState.blendImage = -1;
    SetDrawTargetScreen(-2);
}

}  // namespace VoDov
