// Graph filters and blends: the public filter entries, the filter and blend
// codes with their parameters, the dispatcher that resolves, clips and drives
// the passes, the per-code operations (processor forms in
// DxGraphicsFilterSoft.cpp) and the back-end entries of the filter frame.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Source/Library/Main/DxBaseImage.h"

namespace VoDov {

struct ArchiveRecord;
struct GraphHandleData;

enum class GraphFilterType : int32_t {
    Mono = 0,
    Gauss,
    DownScale,
    BrightClip,
    BrightnessScale,
    Hsb,
    Invert,
    Level,
    TwoColor,
    GradientMap,
    Replacement,
    PremultipliedAlpha,
    InterpolatedAlpha,
    Y2uv2ToRgb,
    Y2uv1ToRgb,
    Y2uv2ToRgb_RRA,
    Y2uv1ToRgb_RRA,
    Bicubic,
    Lanczos3,
    SSAO,
    FloatColorScale,
    BrightClip_PMA,
    BrightnessScale_PMA,
    Hsb_PMA,
    Invert_PMA,
    Level_PMA,
    TwoColor_PMA,
    GradientMap_PMA,
    Replacement_PMA,
    Count
};

enum class GraphBlendType : int32_t {
    Normal = 0,
    RGBAMix,
    Multiple,
    Difference,
    Add,
    Screen,
    Overlay,
    Dodge,
    Burn,
    Darken,
    Lighten,
    SoftLight,
    HardLight,
    Exclusion,
    Normal_AlphaCh,
    Add_AlphaCh,
    Multiple_AOnly,
    // 17-33: the same with premultiplied alpha (code n + 17 is code n).
    PmaOffset = 17,
    Count = 34
};

// One parameter of a filter call: an integer or a real. Each keeps both
// readings, so that a caller who passes an integer where a real is read (or
// the other way round) gets the number converted, never garbage.
struct GraphFilterArg {
    int32_t intValue;
    double realValue;
    constexpr GraphFilterArg(int value) : intValue(value), realValue(value) {}
    constexpr GraphFilterArg(unsigned value) : intValue(static_cast<int32_t>(value)), realValue(value) {}
    constexpr GraphFilterArg(double value)
        : intValue(value >= 2147483647.0 ? INT32_MAX
                   : value <= -2147483648.0 ? INT32_MIN
                   : value == value        ? static_cast<int32_t>(value)
                                           : 0),
          realValue(value) {}
};

// The parameters of one call, in order; missing ones read as 0. A braced
// list lives until the end of the call that it is written in.
class GraphFilterArgs {
public:
    GraphFilterArgs() = default;
    GraphFilterArgs(std::initializer_list<GraphFilterArg> list) : list_(list) {}
    GraphFilterArgs(const GraphFilterArg* first, int n) : first_(first), count_(n < 0 ? 0 : n) {}
    const GraphFilterArg* items() const { return first_ != nullptr ? first_ : list_.begin(); }
    int count() const { return first_ != nullptr ? count_ : static_cast<int>(list_.size()); }

private:
    std::initializer_list<GraphFilterArg> list_;
    const GraphFilterArg* first_ = nullptr;
    int count_ = 0;
};

// The parsed parameters of one call.
struct GraphFilterParams {
    int32_t gaussWidth;
    float gaussStrength;
    int32_t clipComparison;
    float clipThreshold;
    int32_t clipFill;
    float clipFillColour[4];  // red, green, blue, alpha
    int32_t scaleMinimum, scaleMaximum;
    int32_t hsbMode;
    float hsbHue, hsbSaturation, hsbBrightness;
    float monoCb, monoCr;
    float levelInMinimum, levelInMaximum, levelGamma, levelOutMinimum, levelOutMaximum;
    float twoColorThreshold;
    float twoColorLow[4], twoColorHigh[4];
    int32_t gradientGraph, gradientReverse;
    int32_t uvGraph;
    int32_t resampleWidth, resampleHeight;
    uint32_t replaceTarget, replaceNew;  // bytes blue, green, red, alpha in memory
    int32_t ssaoGraph;
    float ssaoParams[4];
    int32_t ssaoColour;
    float ssaoLast;
    int32_t ssaoGraph2;
    float floatScale[8];
    int32_t mixSelectors[4];  // red, green, blue, alpha
    int32_t premultiplied;
};

// The record of one call, handed to every operation and to the frame.
struct GraphFilterOperation {
    int32_t frameSwitch;
    int32_t outputBlendMode;
    int32_t blendFlag;
    int32_t code;
    int32_t source;
    int32_t blendGraph;
    int32_t destination;
    int32_t clearSource;
    float blendRatio;
    int32_t passIndex;
    int32_t x1, y1, x2, y2;
    int32_t divisor;
    int32_t blendX, blendY;
    int32_t blendPositionFlag, blendRight, blendBottom, blendEndFlag;
    int32_t destX, destY;
    int32_t passCount, workTargetFlag;
    int32_t workWidth, workHeight;
    BASEIMAGE sourceImage, blendImage, destImage;
    GraphHandleData* sourceEntry;
    GraphHandleData* destEntry;
    GraphHandleData* blendEntry;
    GraphHandleData* drawTargetEntry;
};

// ---- public entries: 0 done or nothing to do, -1 failure

int ApplyGraphFilter(int graph, int code, GraphFilterArgs args = {});
int ApplyGraphFilterToOther(int source, int destination, int code, GraphFilterArgs args = {});
int ApplyGraphFilterRectToOther(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                                int code, GraphFilterArgs args = {});

int RunGraphFilterOrBlend(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int code,
                          int x1, int y1, int x2, int y2, int blendX, int blendY, int blendPositionFlag,
                          int blendRight, int blendBottom, int blendEndFlag, int destX, int destY,
                          GraphFilterArgs args);

// ---- work images of the processor path

// rect null: the operation's source rectangle. Output sizes below 0: the
// rectangle's size. Fresh destination images start as transparent black.
int BeginFilterImages(GraphFilterOperation* op, int fresh, int outputWidth, int outputHeight,
                      const Platform::RECT* rect);
// Writes the destination work image and frees all three.
int EndFilterImages(GraphFilterOperation* op);
// Frees the work images without writing anything.
void DiscardFilterImages(GraphFilterOperation* op);
// handle: a graph or -2 (the back screen); rect null: the whole of it.
int ReadGraphRectToImage(int handle, BASEIMAGE* image, const Platform::RECT* rect);
int ResetFilterShaderHandles();
// Both hardware back ends' pass set-up: whether the first pass copies its
// source graph into a work texture first (a sub-image or a graph of several
// tiles), and the size of the work texture that follows (the graph's own when
// its tiles are copied, else its texture's; a shadow map's for a shadow map).
bool FilterSourceNeedsCopy(const GraphHandleData* sourceGraph, int passIndex);
void FilterPassWorkSize(const GraphHandleData* sourceGraph, int source, bool copyFirst, int* width, int* height);
// A pass's plan on either back end: the source graph (null for the screen or
// a shadow map), whether the destination cannot take the pass itself (the
// source, when `inPlaceUnusable`, or a graph that is not drawable), whether
// this pass goes to the work texture of a two-pass run, whether the source's
// tiles are copied first, and the work texture's size.
struct FilterPassPlan {
    GraphHandleData* sourceGraph = nullptr;
    bool unusable = false, toWork = false, copyFirst = false;
    int width = 0, height = 0;
};
FilterPassPlan PlanFilterPass(const GraphFilterOperation* op, bool inPlaceUnusable);
// The logs of a work texture's sides rounded up to powers of two; false
// (with the log line) past a table of `tableSize` sizes or for a slot other
// than 0 and 1.
bool FilterWorkSizeClass(int width, int height, int tableSize, int slot, int* lw, int* lh);
// The work graph of the size class kept in `cell`, made when the cell holds
// none (drawable with alpha; a float one with `floatBits` per channel when
// that is not 0); the cell forgets it when the handle is lost. -1 (logged)
// when it cannot be made.
int FilterWorkGraphInCell(int32_t* cell, int lw, int lh, int floatFlag, int floatBits);
// The copy of a run's last pass into the destination where the run ended
// elsewhere (a work texture, or in place through one).
int FinishFilterThroughWork(const GraphFilterOperation* op, int lastDestination, int lastResult);
// A filter shader handle from the named file of a filter archive (kind 1: a
// pixel shader).
int FilterShaderFromArchive(ArchiveRecord* archive, const char* name, int kind);
// The pixel shader kept in the filter table's slot, loaded by `load` on
// first use; the slot forgets it when the handle is lost. -1 (logged) when
// it cannot be loaded.
int FilterShaderInSlot(int32_t* slot, const char* name, int (*load)(const char* name, int kind));
// Keeps the operation's source rectangle and puts it back when it goes: the
// sides that run a pass on another rectangle restore the caller's.
struct FilterRectKeeper {
    explicit FilterRectKeeper(GraphFilterOperation* op);
    ~FilterRectKeeper();
    FilterRectKeeper(const FilterRectKeeper&) = delete;
    FilterRectKeeper& operator=(const FilterRectKeeper&) = delete;
    GraphFilterOperation* op;
    int x1, y1, x2, y2;
};
// The blur's second pass reads the first one's result where it was
// written: the source rectangle moves onto the destination's place.
void MoveFilterRectToDestination(GraphFilterOperation* op);
// The blur's sample offsets in texels, one a tap pair.
extern const float FilterGaussOffsets[16];
// The down-scale's divisor from the caller's value: 2 up to 2, 8 above 4,
// else 4.
inline int FilterDownScaleDivisor(int d) { return d <= 2 ? 2 : (d > 4 ? 8 : 4); }
// The down-scale by d (2, 4 or 8, any other value read as above): its shader
// name, its sample points in texels (two floats each; the count returned, at
// most 16), and the rectangle cut to whole blocks of d.
const char* FilterDownScaleShaderName(int divisor);
int FilterDownScaleSamples(int d, float points[32]);
void TrimFilterRectToBlocks(GraphFilterOperation* op, int d);
// The bright clip's shader: comparison 5 (greater) or less, with a fill
// colour or keeping the pixels, premultiplied or not.
const char* FilterBrightClipShaderName(int comparison, bool filling, int premultiplied);
// The YUV conversion's pass: the shader name by the operation's code and
// whether a UV graph takes part, and the block of Y pixels one UV pixel
// covers as the processor path chooses it (0 x 0 for no known layout).
const char* FilterYuvShaderName(const GraphFilterOperation* op, bool withUv);
void FilterUvBlock(int uvWidth, int uvHeight, int yWidth, int yHeight, int* blockWidth, int* blockHeight);
// The basic blend shaders by blend code (null: no shader for the code).
extern const char* const FilterBlendShaderNames[34];
// The in-place down-scale's clear of the whole source rectangle.
int ClearDownScaleSourceArea(const GraphFilterOperation* op);

// ---- per-code operations (shader path when the shaders are usable, else the processor)

int MonoFilterSoft(GraphFilterOperation* op, float cb, float cr);
int GaussFilterSoft(GraphFilterOperation* op, int pixelWidth, float strength);
int DownScaleFilterSoft(GraphFilterOperation* op, int divisor);
int BrightClipFilterSoft(GraphFilterOperation* op, int comparison, float threshold, int fill, const float* fillColour,
                         int premultiplied);
int BrightnessScaleFilterSoft(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int HsbFilterSoft(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                  int premultiplied);
int InvertFilterSoft(GraphFilterOperation* op, int premultiplied);
int LevelFilterSoft(GraphFilterOperation* op, float inMinimum, float inMaximum, float gamma, float outMinimum,
                    float outMaximum, int premultiplied);
int TwoColorFilterSoft(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                       int premultiplied);
int GradientMapFilterSoft(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int ReplacementFilterSoft(GraphFilterOperation* op, uint32_t target, uint32_t replacement, int premultiplied);
int PremultiplyAlphaFilterSoft(GraphFilterOperation* op);
int StraightAlphaFilterSoft(GraphFilterOperation* op);
int YuvToRgbFilterSoft(GraphFilterOperation* op, int uvGraph);
int BicubicFilterSoft(GraphFilterOperation* op, int width, int height);
int Lanczos3FilterSoft(GraphFilterOperation* op, int width, int height);
int SsaoFilterSoft(GraphFilterOperation* op, int graph, const float* params, int colour, float last, int graph2);
int FloatColorScaleFilterSoft(GraphFilterOperation* op, const float* constants);
int MixChannelsSoft(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied);
int BlendImagesSoft(GraphFilterOperation* op, int premultiplied);

// ---- the filter frame and the graphics-processor sides (by back-end kind)

int BeginGraphFilterFrame(GraphFilterOperation* op, const GraphFilterParams* params);
int SetupGraphFilterPass(GraphFilterOperation* op, int* passSource, int* passDestination);
int EndGraphFilterFrame();
int FinishGraphFilterFrame(GraphFilterOperation* op, int lastDestination, int lastResult);

int GraphBlendBasicOnBackEnd(GraphFilterOperation* op);
int GraphBlendRgbaMixOnBackEnd(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied);
int GraphFilterBicubicOnBackEnd(GraphFilterOperation* op, int width, int height);
int GraphFilterBrightClipOnBackEnd(GraphFilterOperation* op, int comparison, float threshold, int fill,
                                   const float* fillColour, int premultiplied);
int GraphFilterBrightScaleOnBackEnd(GraphFilterOperation* op, int minimum, int maximum, int premultiplied);
int GraphFilterDownScaleOnBackEnd(GraphFilterOperation* op, int divisor);
int GraphFilterFloatColorScaleOnBackEnd(GraphFilterOperation* op, const float* constants);
int GraphFilterGaussOnBackEnd(GraphFilterOperation* op, int taps, float strength, const float* weights);
int GraphFilterGradientMapOnBackEnd(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied);
int GraphFilterHsbOnBackEnd(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                            int premultiplied);
int GraphFilterStraightAlphaOnBackEnd(GraphFilterOperation* op);
int GraphFilterInvertOnBackEnd(GraphFilterOperation* op, int premultiplied);
int GraphFilterLanczos3OnBackEnd(GraphFilterOperation* op, int width, int height);
int GraphFilterLevelOnBackEnd(GraphFilterOperation* op, float inMinimum, float inMaximum, float gamma,
                              float outMinimum, float outMaximum, int premultiplied);
int GraphFilterMonoOnBackEnd(GraphFilterOperation* op, float cb, float cr);
int GraphFilterPremultiplyAlphaOnBackEnd(GraphFilterOperation* op);
int GraphFilterReplacementOnBackEnd(GraphFilterOperation* op, uint32_t target, uint32_t replacement,
                                    int premultiplied);
int GraphFilterSsaoOnBackEnd(GraphFilterOperation* op, int graph, const float* params, int colour, float last,
                             int graph2);
int GraphFilterTwoColorOnBackEnd(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                                 int premultiplied);
int GraphFilterYuvToRgbOnBackEnd(GraphFilterOperation* op, int uvGraph);

// The shader a graphics-processor channel mix takes for its four selectors
// (0-3: the source's red, green, blue, alpha; 4-7: the blend image's). A mix
// that reads one image for colour and the other for alpha, or the source
// alone, has a shader of its own; a mix that reads the blend image where the
// source would be read runs that shader with the two images traded.
struct ChannelMixShader {
    enum Kind : int32_t { Generic, Store, Named } kind;
    int32_t index;  // the channel-mix store's entry, or the named shader's slot (0-31)
    bool swap;      // the source and the blend image trade places for the pass
    char name[40];  // the named shader's file in the filter archive
};
// The four caller vertices of a graphics-processor bicubic or Lanczos-3 pass
// (21 floats each): over (0, 0)-(width, height) of the target, moved by
// `shift` (the back end's pixel centre), with the source rectangle u0-u1 x
// v0-v1 of a W x H texture spread over them as the kernel's sample rows.
void PutResampleVertices(float* vertices, int width, int height, float shift, float u0, float u1, float v0, float v1,
                         float W, float H, bool lanczos);
ChannelMixShader ChooseChannelMixShader(int red, int green, int blue, int alpha, int premultiplied);
// The shader kept in *slot for a channel mix, made by make on first use; a
// failure is logged (with the file's name for a named shader) and gives -1.
int ChannelMixShaderInSlot(int32_t* slot, const ChannelMixShader& mix, int (*make)(const ChannelMixShader& mix));

// The graphics-processor filter table: shader slots, the level lookup graph
// and its gamma. Every slot reads -1 until made.
struct GraphFilterShaderTable {
    int32_t shaders[2 * 627];  // the filter shaders of both back ends
    int32_t levelLookupGraph;
    float levelLookupGamma;
};
extern GraphFilterShaderTable GraphFilterShaders;

}  // namespace VoDov
