// The back-end interface: every operation that needs the graphics device goes
// through one dispatcher here, which hands its arguments unchanged to the side
// of the back end chosen at start (GraphicsApiType 1 or 2). With the software
// renderer (type 0) the callers draw themselves and a dispatcher returns 0.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Turns one list of operations into two matching sets of declarations: a record of function
// pointers, and free functions with the same names and signatures. A drawing routine calls the
// free function, and the call goes on through the record of the type in use, so callers stay the
// same whichever record answers. Small templates supply entries of the right type for operations a
// back end has no work for, and a whole record can be exchanged by type number. The structs are
// only declared here because the signatures take them by pointer; code that reads their fields
// needs the full definitions.
struct BASEIMAGE;
struct GraphImageData;
struct GraphHandleData;
struct Matrix4x4F;
struct ShaderHandleData;
struct ConstantBufferHandleData;
struct VertexBufferHandleData;
struct ShadowMapHandleData;
struct LightParams;
struct Vertex2DPolygon;

// X(result, name, parameters, arguments): the operations of a back-end side.
#define VODOV_BACKEND_OPERATIONS(X)                                                                                    \
    /* texture and image transfer */                                                                                   \
    X(int, SelectTransferFormatOnBackEnd,                                                                              \
      (GraphImageData * image, int sourceType, int* colourNeedsConversion, int alphaType, int* alphaNeedsConversion),   \
      (image, sourceType, colourNeedsConversion, alphaType, alphaNeedsConversion))                                     \
    X(int, TransferImageToTextureOnBackEnd,                                                                            \
      (const Platform::RECT* sourceRect, int destX, int destY, int graph, const BASEIMAGE* colour,                     \
       const BASEIMAGE* alpha, int blendImage, int colourKey, int imageCoordinates, void* loaderContext),              \
      (sourceRect, destX, destY, graph, colour, alpha, blendImage, colourKey, imageCoordinates, loaderContext))        \
    X(int, CreateImageTextureOnBackEnd, (GraphImageData * image, void* loaderContext), (image, loaderContext))         \
    X(int, ReleaseImageTextureOnBackEnd, (GraphImageData * image), (image))                                            \
    X(int, CopyMovieFrameToGraphOnBackEnd, (void* movie, GraphHandleData* graph), (movie, graph))                      \
    X(int, LockBackBufferOnBackEnd,                                                                                    \
      (const Platform::RECT* rect, BASEIMAGE* out, int target, GraphHandleData* graph, int surface, int mip,           \
       int flag1, int flag2),                                                                                          \
      (rect, out, target, graph, surface, mip, flag1, flag2))                                                          \
    X(int, UnlockBackBufferOnBackEnd, (), ())                                                                          \
    X(uint32_t, GetPixelOnBackEnd, (int x, int y), (x, y))                                                             \
    X(int, CopyRectToGraphOnBackEnd,                                                                                   \
      (GraphHandleData * dest, GraphHandleData* source, int sourceValue, int surface, int mip, int sourceWidth,        \
       int sourceHeight, int x1, int y1, int x2, int y2, int destX, int destY),                                        \
      (dest, source, sourceValue, surface, mip, sourceWidth, sourceHeight, x1, y1, x2, y2, destX, destY))              \
    X(int, FillGraphOnBackEnd, (GraphHandleData * graph, int red, int green, int blue, int alpha, void* loaderContext), \
      (graph, red, green, blue, alpha, loaderContext))                                                                 \
    X(int, CheckDrawableGraphOnBackEnd, (int handle, GraphHandleData* graph), (handle, graph))                         \
    X(int, ReleaseTexturePoolsOnBackEnd, (), ())                                                                       \
    X(int, TrimTexturePoolsOnBackEnd, (), ())                                                                          \
    /* primitive and image draws */                                                                                    \
    X(int, DrawGraphOnBackEnd,                                                                                         \
      (int x, int y, float fx, float fy, GraphHandleData* image, GraphHandleData* blendImage, int transparent,         \
       int flags),                                                                                                     \
      (x, y, fx, fy, image, blendImage, transparent, flags))                                                           \
    X(int, DrawGraphStretchedOnBackEnd,                                                                                \
      (int x1, int y1, int x2, int y2, float fx1, float fy1, float fx2, float fy2, GraphHandleData* image,             \
       GraphHandleData* blendImage, int transparent, int flags),                                                       \
      (x1, y1, x2, y2, fx1, fy1, fx2, fy2, image, blendImage, transparent, flags))                                     \
    X(int, DrawGraphRotatedOnBackEnd,                                                                                  \
      (int x, int y, float fx, float fy, double scale, double angle, GraphHandleData* image,                           \
       GraphHandleData* blendImage, int transparent, int turnX, int turnY, int flag),                                  \
      (x, y, fx, fy, scale, angle, image, blendImage, transparent, turnX, turnY, flag))                                \
    X(int, DrawGraphRotatedFastOnBackEnd,                                                                              \
      (int x, int y, float fx, float fy, float scale, float angle, GraphHandleData* image,                             \
       GraphHandleData* blendImage, int transparent, int turnX, int turnY, int flag),                                  \
      (x, y, fx, fy, scale, angle, image, blendImage, transparent, turnX, turnY, flag))                                \
    X(int, DrawGraphQuadOnBackEnd,                                                                                     \
      (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, GraphHandleData* image,          \
       GraphHandleData* blendImage, int transparent, int flag),                                                        \
      (x1, y1, x2, y2, x3, y3, x4, y4, image, blendImage, transparent, flag))                                          \
    X(int, DrawGraphQuadFOnBackEnd,                                                                                    \
      (float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, uint32_t colour, int fill),      \
      (x1, y1, x2, y2, x3, y3, x4, y4, colour, fill))                                                                  \
    X(int, DrawGraphPolygonOnBackEnd,                                                                                  \
      (const Vertex2DPolygon* vertices, GraphHandleData* image, GraphHandleData* blendImage),                          \
      (vertices, image, blendImage))                                                                                   \
    X(int, DrawVertexList2DOnBackEnd,                                                                                  \
      (const void* vertices, int count, int primitive, GraphHandleData* image, int transparent, int a, int b, int c,   \
       int d),                                                                                                         \
      (vertices, count, primitive, image, transparent, a, b, c, d))                                                    \
    X(int, DrawFillBoxOnBackEnd, (int left, int top, int right, int bottom, uint32_t colour),                          \
      (left, top, right, bottom, colour))                                                                              \
    X(int, DrawBoxOutlineOnBackEnd, (int left, int top, int right, int bottom, uint32_t colour),                       \
      (left, top, right, bottom, colour))                                                                              \
    X(int, DrawLineOnBackEnd, (int x1, int y1, int x2, int y2, uint32_t colour), (x1, y1, x2, y2, colour))             \
    X(int, DrawTriangleOnBackEnd, (int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill),         \
      (x1, y1, x2, y2, x3, y3, colour, fill))                                                                          \
    X(int, DrawCircleOnBackEnd, (int x, int y, int radius, uint32_t colour, int fill, int a, int b),                   \
      (x, y, radius, colour, fill, a, b))                                                                              \
    X(int, DrawThickCircleOnBackEnd, (int x, int y, int radius, uint32_t colour, int thickness),                       \
      (x, y, radius, colour, thickness))                                                                               \
    X(int, DrawOvalOnBackEnd, (int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int a, int b),       \
      (x, y, radiusX, radiusY, colour, fill, a, b))                                                                    \
    X(int, DrawThickOvalOnBackEnd, (int x, int y, int radiusX, int radiusY, uint32_t colour, int thickness),           \
      (x, y, radiusX, radiusY, colour, thickness))                                                                     \
    X(int, ClearDrawTargetOnBackEnd, (const Platform::RECT* rect), (rect))                                             \
    X(int, FlushPendingVertices, (int flag), (flag))                                                                   \
    /* draw state */                                                                                                   \
    X(int, UpdateBlendStateOnBackEnd, (), ())                                                                          \
    X(int, SetAddedDrawColorOnBackEnd, (int red, int green, int blue), (red, green, blue))                             \
    X(int, SetSamplingModeOnBackEnd, (int mode), (mode))                                                               \
    X(int, SetBlendImageOnBackEnd, (GraphHandleData * graph, int kind, int param1, int param2),                        \
      (graph, kind, param1, param2))                                                                                   \
    X(int, SetViewportOnBackEnd, (int left, int top, int right, int bottom), (left, top, right, bottom))               \
    X(int, SetDrawTargetOnBackEnd,                                                                                     \
      (int newTarget, int oldSurface, int oldMip, GraphHandleData* newGraph, GraphHandleData* oldGraph,                \
       ShadowMapHandleData* newShadowMap, ShadowMapHandleData* oldShadowMap),                                          \
      (newTarget, oldSurface, oldMip, newGraph, oldGraph, newShadowMap, oldShadowMap))                                 \
    X(int, SetRenderTargetOnBackEnd, (int slot, int graph, int surface, int mip), (slot, graph, surface, mip))         \
    X(int, SetTargetDepthBufferOnBackEnd, (), ())                                                                      \
    X(int, UpdateTargetAlphaStateOnBackEnd, (), ())                                                                    \
    X(int, ResetDrawStateOnBackEnd, (), ())                                                                            \
    X(int, SetFogEnabledOnBackEnd, (int flag), (flag))                                                                 \
    X(int, SetFogModeOnBackEnd, (int mode), (mode))                                                                    \
    X(int, SetFogColorOnBackEnd, (uint32_t colour), (colour))                                                          \
    X(int, SetFogStartEndOnBackEnd, (float start, float end), (start, end))                                            \
    X(int, ApplyFogEnabledState, (), ())                                                                               \
    X(int, SetLightingOnBackEnd, (int flag), (flag))                                                                   \
    X(int, SetLightEnableOnBackEnd, (int slot, int flag), (slot, flag))                                                \
    X(int, SetLightStateOnBackEnd, (int slot, const LightParams* light), (slot, light))                                \
    X(int, SetTextureTransformOnBackEnd, (int use, const Matrix4x4F* matrix, int stage), (use, matrix, stage))         \
    X(int, PrepareSubBackBufferOnBackEnd, (int flag), (flag))                                                          \
    /* matrices */                                                                                                     \
    X(int, ApplyProjectionOnBackEnd, (const Matrix4x4F* matrix), (matrix))                                             \
    X(int, SetViewMatrixOnBackEnd, (const Matrix4x4F* matrix), (matrix))                                               \
    X(int, SetWorldMatrixOnBackEnd, (const Matrix4x4F* matrix), (matrix))                                              \
    X(int, ApplyViewMatrixOnBackEnd, (const Matrix4x4F* matrix), (matrix))                                             \
    X(int, ApplyWorldMatrixOnBackEnd, (const Matrix4x4F* matrix), (matrix))                                            \
    /* shaders, buffers and shadow maps */                                                                             \
    X(int, CreateShaderOnBackEnd, (int handle, int kind, const void* code, int size, int extra, void* loaderContext),   \
      (handle, kind, code, size, extra, loaderContext))                                                                \
    X(int, ReleaseShaderOnBackEnd, (ShaderHandleData * shader), (shader))                                              \
    X(int, ResetShaderStateOnBackEnd, (int slot, int zero), (slot, zero))                                              \
    X(int, RefreshShaderSelectionOnBackEnd, (), ())                                                                    \
    X(int, ReleaseConstantBufferOnBackEnd, (ConstantBufferHandleData * buffer), (buffer))                              \
    X(int, UpdateVertexBufferOnBackEnd, (VertexBufferHandleData * buffer, int first, const void* data, int count),     \
      (buffer, first, data, count))                                                                                    \
    X(int, UpdateIndexBufferOnBackEnd, (VertexBufferHandleData * buffer, int first, const void* data, int count),      \
      (buffer, first, data, count))                                                                                    \
    X(int, ReleaseVertexBufferOnBackEnd, (VertexBufferHandleData * buffer), (buffer))                                  \
    X(int, SetShadowMapParamsOnBackEnd, (), ())                                                                        \
    X(int, SetShadowMapMatricesOnBackEnd, (), ())                                                                      \
    X(int, ReleaseShadowMapOnBackEnd, (ShadowMapHandleData * shadowMap), (shadowMap))                                  \
    /* device */                                                                                                       \
    X(int, InitializeDeviceOnBackEnd, (), ())                                                                          \
    X(int, InitDeviceStateOnBackEnd, (), ())                                                                           \
    X(int, HasGraphicsDeviceOnBackEnd, (), ())                                                                         \
    X(void, CheckDeviceLostOnBackEnd, (), ())                                                                          \
    X(int, ReleaseDeviceObjectsOnBackEnd, (), ())                                                                      \
    X(int, RebuildDeviceOnBackEnd, (int newMode, int width, int height, int depth, int rate),                          \
      (newMode, width, height, depth, rate))                                                                           \
    X(int, SetDialogModeOnBackEnd, (int flag), (flag))                                                               \
    /* the mask screen on the device */                                                                                \
    X(int, StashMaskScreenOnBackEnd, (), ())                                                                           \
    X(int, CreateMaskScreenOnBackEnd, (int width, int height), (width, height))                                        \
    X(int, FinishMaskScreenResizeOnBackEnd, (int oldWidth, int oldHeight), (oldWidth, oldHeight))                      \
    X(int, ComposeMaskedDrawOnBackEnd, (const Platform::RECT* rect), (rect))                                           \
    X(int, PrepareMaskedDrawOnBackEnd, (const Platform::RECT* rect), (rect))                                           \
    X(int, FillMaskScreenOnBackEnd, (int flag), (flag))                                                                \
    X(int, ReleaseMaskScreenOnBackEnd, (), ())                                                                         \
    X(int, SelectMaskScreenTargetOnBackEnd, (), ())                                                                    \
    X(int, UpdateMaskImageOnBackEnd, (const Platform::RECT* rect), (rect))

// The two dispatchers with work of their own beside the side call.
#define VODOV_BACKEND_SPECIAL_OPERATIONS(X)                                                                            \
    X(int, SetFrontScreenPresentOnBackEnd, (int target), (target))                                                     \
    X(int, TerminateDeviceOnBackEnd, (), ())                                                                           \
    X(int, GetShaderModelLevelOnBackEnd, (), ())

// One record per back-end type.
struct GraphicsBackEndSide {
// Makes a list entry into a function-pointer member: X(uint32_t, GetPixelOnBackEnd, (int x, int
// y), (x, y)) becomes uint32_t (*GetPixelOnBackEnd)(int x, int y);. The parameter list arrives
// inside its own parentheses, so its commas do not split it into further macro arguments. The
// fourth argument, the bare names for a forwarding call, is dropped here but has to be in the
// entry because the macro takes exactly four. The semicolon comes from this macro, which is why
// the list entries have none.
#define VODOV_SIDE_MEMBER(result, name, parameters, arguments) result(*name) parameters;
    // The members stand in the order of the lists, the special operations after the others. An
    // initialiser that fills the record by position depends on that order: SetFogEnabledOnBackEnd
    // and SetFogModeOnBackEnd have the same type, so swapping them in the list would exchange the
    // two silently, while filling by member name is immune. The members have no default value: a
    // record declared as a local without an initialiser holds indeterminate pointers, one made
    // with {} holds nulls, and calling through either is undefined. Give an entry a routine before
    // it can be called. Adding an operation changes the record's layout, so all code using it must
    // be rebuilt.
    VODOV_BACKEND_OPERATIONS(VODOV_SIDE_MEMBER)
    VODOV_BACKEND_SPECIAL_OPERATIONS(VODOV_SIDE_MEMBER)
#undef VODOV_SIDE_MEMBER
};

// Makes the same list entry into an ordinary function declaration: the entry for
// SetFogModeOnBackEnd becomes int SetFogModeOnBackEnd(int mode);. The function and the record's
// member can share a name because one lives in the namespace and the other in the struct. Inside a
// member function of the struct the plain name would mean the pointer, and the function would need
// the VoDov:: prefix. The argument names are unused here too, since a declaration forwards
// nothing.
#define VODOV_DISPATCHER(result, name, parameters, arguments) result name parameters;
// These are the names the drawing code calls, for example DrawFillBoxOnBackEnd from
// DrawFilledRect, whose result goes back through RunDraw to the caller. A new list entry gives a
// declaration and a record member at once, but no body: a call to a function that is declared and
// never defined compiles and fails at link time. A change to an entry's parameters reaches both
// expansions together, so a routine stored under the old signature stops compiling instead of
// being called with the wrong arguments.
VODOV_BACKEND_OPERATIONS(VODOV_DISPATCHER)
VODOV_BACKEND_SPECIAL_OPERATIONS(VODOV_DISPATCHER)
#undef VODOV_DISPATCHER

// The shared do-nothing routines a side points at where its back end has no
// work: one returns 0 (nothing for operations without a result), one -1.
template <class R, class... A>
R BackEndReturnsZero(A...) {
    // R() is a value-initialised result: 0 for int and for the uint32_t of GetPixelOnBackEnd. For
    // void it is an expression without a value, which a void function may return, so
    // CheckDeviceLostOnBackEnd needs no version of its own. The parameters are unnamed and
    // ignored, so output arguments stay as the caller left them: after a 0 from this routine,
    // colourNeedsConversion or the BASEIMAGE given to LockBackBufferOnBackEnd holds whatever it
    // held before the call. A caller that reads them afterwards must set them first.
    return R();
}
// For an operation whose absence the caller has to notice. The draw functions hand the result on,
// and some act on it: on a device DrawGraphTiled leaves its grid at the first cell that does not
// return 0, so -1 ends it after one quadrangle where 0 would let it run through all n * n cells.
// RunDraw keeps the value and still closes its mask and blend brackets, so a refused draw does not
// leave them open.
template <class R, class... A>
R BackEndReturnsMinusOne(A...) {
    // The cast lets one body serve all the result types. An int gets -1; a uint32_t wraps to
    // 0xFFFFFFFF, which a test for a value below zero would miss and which cannot be told from a
    // pixel of that value; for void the cast discards the number and the function returns nothing.
    return static_cast<R>(-1);
}
// Picks the filler that fits an operation. The argument is there for its type alone and is neither
// called nor read: ReturnsZeroFor(&SetFogModeOnBackEnd) deduces R as int and A as one int.
// Deducing the types avoids casting one general routine to many signatures, which would be
// undefined when called through the wrong type, and it keeps the filler right when the operation's
// parameters change in the list.
template <class R, class... A>
constexpr auto ReturnsZeroFor(R (*)(A...)) {
    // Gives a pointer of the same type as the argument, so it can be stored in the matching member
    // without a cast. The template is instantiated per signature and not per operation:
    // SetFogEnabledOnBackEnd and SetFogModeOnBackEnd, both int(int), get the same address.
    // Comparing an entry with this pointer can therefore tell that it does nothing, but not which
    // operation it stands for. The address is a constant, so a record can be filled with it at
    // compile time.
    return &BackEndReturnsZero<R, A...>;
}
// The counterpart of ReturnsZeroFor, with the same deduction from the argument's type. The choice
// between the two is made operation by operation and is visible to callers: DrawFilledRect on a
// device returns the entry's value as its own result, so 0 there reads as a finished draw and -1
// as a failed one. Where the result is tested as a truth value the sense turns round, because -1
// counts as true and 0 as false.
template <class R, class... A>
constexpr auto ReturnsMinusOneFor(R (*)(A...)) {
    // R is spelled out because it appears in no parameter of the routine and could not be deduced.
    // An operation without parameters, such as UnlockBackBufferOnBackEnd, leaves A empty and gives
    // a plain int (*)().
    return &BackEndReturnsMinusOne<R, A...>;
}

// A side whose every entry is the shared routine that returns 0.
GraphicsBackEndSide MakeDoNothingBackEndSide();

// The side used for a type (1 or 2); null restores the back end's own side.
// Tests install a recording side this way.
void SetGraphicsBackEndSide(int type, const GraphicsBackEndSide* side);
// Takes the same type numbers as SetGraphicsBackEndSide. The record comes back as const, so its
// entries can be called or compared but not replaced through this pointer. To change a few
// operations, copy the record by value, which is complete because it holds nothing but function
// pointers, set the members in the copy and install that with SetGraphicsBackEndSide. The entries
// left alone then go on to the routines they had when the copy was taken.
const GraphicsBackEndSide* GetGraphicsBackEndSide(int type);

}  // namespace VoDov
