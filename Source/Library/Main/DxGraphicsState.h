// The draw state every draw reads: blend mode and parameter, brightness, added
// colour, alpha test, clip rectangle, sampling, draw and render targets,
// transparent colour, fog, lighting, depth test, user shaders and texture
// stages, the blend image. Its setters compare before they store; its snapshot
// saves and restores it; the subtract emulation serves devices without
// subtractive blending.
#pragma once

#include <cstdint>

#include "Source/Library/Main/DxMatrix.h"
#include "Source/Platform/Base.h"

namespace VoDov {

struct DrawState {
    int32_t blendMode;
    int32_t blendParam;   // 0-255
    uint32_t drawBright;  // 0xRRGGBB
    int32_t fontDrawing;  // 1 while the font code draws a text
    int32_t addedColour[3];
    float addedColourF[3];
    int32_t alphaTestMode;  // -1 the device default
    int32_t alphaTestRef;
    int32_t samplingMode;  // 0 nearest, 1 linear, 2 anisotropic
    Platform::RECT requestedClip;
    Platform::RECT clip;
    float clipF[4];
    int32_t clipEmpty;
    int32_t target;  // -2 back, -4 front, -3 and -16 further screens, or a drawable graph
    int32_t renderTargets[8];  // slot 0 mirrors target; slots 1-7 -1 none
    int32_t surfaceIndex[8];
    int32_t mipLevel[8];
    int32_t drawWidth, drawHeight;
    uint32_t transparentColour;  // 0xRRGGBB
    int32_t fogEnabled;
    int32_t fogMode;
    uint32_t fogColour;
    float fogStart, fogEnd, fogDensity;
    int32_t lightingDisabled;
    int32_t depthTest;
    int32_t depthFunction, cullMode, fillMode;
    int32_t userVertexShader, userMiddleShader, userPixelShader;
    int32_t textureStages[16];
    int32_t shadowMaps[3];
    int32_t shadowMapCount;
    int32_t blendImage;  // graph, -1 none
    int32_t blendImageKind;
    int32_t blendImageParams[2];
    int32_t addressModeU[16], addressModeV[16], addressModeW[16];
    float materialDiffuse[4], materialAmbient[4], materialSpecular[4], materialEmissive[4];
    float materialPower;
    int32_t backgroundRed, backgroundGreen, backgroundBlue, backgroundAlpha;
    int32_t backgroundSet;
    int32_t depthTarget;  // the graph whose depth buffer is bound (-2 the screen's)
    int32_t changed;
    // Read by the device back ends; 0 until the core's setters for them exist.
    int32_t ignoreColour;      // draw the vertex colour in place of the texture's
    int32_t keepDestAlpha;     // leave the target's alpha as it is
    int32_t blendImageX, blendImageY;
    int32_t blendPositionMode;  // 1: the blend image is fixed on the screen
    int32_t depth2DEnable, depth2DWrite, depth2DFunction, depth2DBias;
    float draw2DDepth;  // z of 2-D vertices
    // What the lit draws' preparation hands on: the material (sent only while
    // this flag is up, which clears it), the two switches that take the
    // material's own colour in place of the vertex's diffuse and specular
    // colour (0 = the vertex's), and one that keeps specular light off.
    int32_t materialChanged;
    int32_t noVertexDiffuse, noVertexSpecular;
    int32_t specularOff;
    int32_t maxAnisotropy;  // of every sampler; below 1 counts as 1
};

extern DrawState GraphicsDrawState;
// Four words the model code keeps beside the material; the Direct3D 9
// material setter compares and caches them and uploads the first three.
extern uint32_t MaterialExtension[4];
// 1 while a shadow map is the draw target.
extern int32_t ShadowMapIsDrawTarget;

struct DrawSettingsSnapshot {
    int32_t hardware;
    int32_t zero;
    int32_t backgroundRed, backgroundGreen, backgroundBlue, backgroundAlpha;
    int32_t blendMode, blendParam;
    int32_t samplingMode;
    int32_t waitForVSync;
    int32_t target;
    Matrix4x4D view, projection, viewport, world;
    int32_t projectionType;
    double fieldOfView, orthoSize, nearZ, farZ, aspect;
    Matrix4x4D projectionSource;
    Platform::RECT clip;
};

int SetDrawBlendState(int mode, int param);
int GetDrawBlendState(int* mode, int* param);
int SetDrawBrightRGB(int red, int green, int blue);
int SetAddedDrawColor(int red, int green, int blue);
int GetAddedDrawColor(int* red, int* green, int* blue);
int SetAlphaTestMode(int mode, int reference);
int SetDrawSamplingMode(int mode);
int SetDrawClipRect(int left, int top, int right, int bottom);
int GetDrawClipRect(Platform::RECT* rect);
// Raises right to left and bottom to top when inverted, then cuts the
// rectangle to the bounds in place.
int ClipRectByRect(Platform::RECT* rect, const Platform::RECT* bounds);
int SetDrawTargetScreen(int target);
int GetDrawTargetScreen();
int SetRenderTargetSlot(int slot, int graph, int surface, int mip);
// Empties a render-target slot above 0 on the device.
void ClearRenderTargetSlot(int slot);
int SetTransparentColor(int red, int green, int blue);
int SetFogEnabled(int flag);
int SetLightingEnabled(int flag);
int SetDepthTestEnabled(int flag);
int SelectUserVertexShader(int handle);
int SelectUserPixelShader(int handle);
int SetShaderTextureStage(int stage, int handle);
// Kind 0 takes one parameter, kind 1 two, kind 2 none; kinds above 2 give -1.
int SetBlendImageGraph(int graph, int kind, int param1 = 0, int param2 = 0);
int SaveDrawSettings(DrawSettingsSnapshot* snapshot);
int RestoreDrawSettings(const DrawSettingsSnapshot* snapshot);
int BeginSubtractBlendEmulation(const Platform::RECT* rect);
int EndSubtractBlendEmulation(const Platform::RECT* rect);
void ResetDrawState();
int ApplyPending3DState(int keepWorld);

}  // namespace VoDov
