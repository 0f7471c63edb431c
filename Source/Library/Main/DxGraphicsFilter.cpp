// The graph filter dispatcher: handle checks, clipping, parameter parsing and
// the pass loop, the work images of the processor path and the filter frame.
#include "Source/Library/Main/DxGraphicsFilter.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Lookup.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMovie.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Filter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace VoDov {

using Platform::RECT;

// The table starts with every byte 0xFF, so a 32-bit slot in it reads -1, the value
// FilterShaderInSlot takes as "not loaded yet". A zero-filled table would not do, since 0 is not
// that marker. ResetFilterShaderHandles puts the same state back later.
GraphFilterShaderTable GraphFilterShaders = [] {
    GraphFilterShaderTable table;
    std::memset(&table, 0xFF, sizeof table);
    return table;
}();

namespace {

// Both counts are upper bounds for the code check in RunGraphFilterOrBlend. There the code is cast
// to unsigned first, so one comparison also refuses negatives: -1 becomes 4294967295, far above
// either count.
constexpr int FILTER_CODE_COUNT = static_cast<int>(GraphFilterType::Count);
constexpr int BLEND_CODE_COUNT = static_cast<int>(GraphBlendType::Count);

// Reads the parameters of one call in order.
class ArgReader {
public:
    explicit ArgReader(GraphFilterArgs args) : args_(args) {}
    // A read past the last argument gives 0, so a caller that passes too few parameters gets zeros
    // for the rest. The index moves on with every read and is shared with Real, so the parser has
    // to read in exactly the order the caller passed, whatever it later does with the values.
    int Int() { return next_ < args_.count() ? args_.items()[next_++].intValue : (++next_, 0); }
    double Real() { return next_ < args_.count() ? args_.items()[next_++].realValue : (++next_, 0.0); }

private:
    GraphFilterArgs args_;
    int next_ = 0;
};

// Graph handles are tried before shadow maps. On failure the outputs are left as they were, so
// callers set them beforehand and go by the return value.
bool SizeOfSource(int handle, int* width, int* height) {
    if (const GraphHandleData* graph = GetGraphEntry(handle)) {
        *width = graph->width;
        *height = graph->height;
        return true;
    }
    if (const ShadowMapHandleData* shadowMap = GetShadowMapEntry(handle)) {
        *width = shadowMap->width;
        *height = shadowMap->height;
        return true;
    }
    return false;
}

bool SizeOfDestination(int handle, int* width, int* height) {
    // The main screen, -2, is accepted here as a destination and has no case in SizeOfSource,
    // which deals only in graph and shadow map entries.
    if (handle == -2) {
        int32_t w = 0, h = 0;
        GetMainScreenSize(&w, &h);
        *width = w;
        *height = h;
        return true;
    }
    return SizeOfSource(handle, width, height);
}

// Tests the target that SetupGraphFilterPass hands back, which on a back end can be a different
// handle from the caller's destination. A handle that is neither the screen nor a live entry ends
// the pass loop before anything is run on it.
bool IsPassDestination(int handle) {
    return handle == -2 || GetGraphEntry(handle) != nullptr || GetShadowMapEntry(handle) != nullptr;
}

// A colour value and an alpha as four floats red, green, blue, alpha / 255.
void ColourToFloats(int colour, int alpha, float* out) {
    // The channels are divided by 255 so that full intensity is exactly 1.0; a channel of 51
    // becomes 0.2. The alpha goes through the same division but comes from the caller's own
    // parameter, not from the packed colour.
    int r = 0, g = 0, b = 0;
    SplitScreenColorValue(static_cast<uint32_t>(colour), &r, &g, &b);
    out[0] = static_cast<float>(r) / 255.0f;
    out[1] = static_cast<float>(g) / 255.0f;
    out[2] = static_cast<float>(b) / 255.0f;
    out[3] = static_cast<float>(alpha) / 255.0f;
}

// Packs with blue in the lowest byte and alpha in the highest. Each channel is masked to 8 bits,
// so a value of 256 wraps to 0 and cannot spill into its neighbour. Red 255, green 128, blue 0,
// alpha 255 give 0xFFFF8000.
uint32_t BytesBgra(int r, int g, int b, int a) {
    return (static_cast<uint32_t>(b) & 255) | (static_cast<uint32_t>(g) & 255) << 8 |
           (static_cast<uint32_t>(r) & 255) << 16 | (static_cast<uint32_t>(a) & 255) << 24;
}

// Parses the code's parameters; -1 for a UV graph of the wrong size.
int ParseFilterParams(int code, int sourceHandle, ArgReader& in, GraphFilterParams* p) {
    // Set before the switch because RunOperation hands uvGraph to the YUV filter for all four YUV
    // codes, and the two Y2uv2 codes never read a UV graph: for them the filter sees -1. Other
    // fields a code does not set stay zero, as the caller clears the whole structure.
    p->uvGraph = -1;
    switch (static_cast<GraphFilterType>(code)) {
    case GraphFilterType::Mono:
        // Rescales a 255-based integer to a 100-based one: 255 becomes 100, -255 becomes -100 and
        // 51 becomes 20. The saturation and brightness of the Hsb case use the same scale.
        p->monoCb = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        p->monoCr = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        break;
    case GraphFilterType::Gauss:
        p->gaussWidth = in.Int();
        // Strength arrives in hundredths, so 150 means 1.5. The gamma of the Level case is scaled
        // the same way, with 100 standing for 1.0.
        p->gaussStrength = static_cast<float>(in.Int()) / 100.0f;
        break;
    case GraphFilterType::DownScale:
        break;  // the divisor was read while fitting the rectangle
    case GraphFilterType::BrightClip:
    case GraphFilterType::BrightClip_PMA: {
        p->clipComparison = in.Int();
        p->clipThreshold = static_cast<float>(in.Int());
        p->clipFill = in.Int();
        // Colour and alpha are read even when no fill is wanted, which keeps the reader in step
        // with the argument list. They are converted only for a fill; otherwise RunOperation
        // passes a null colour.
        const int colour = in.Int(), alpha = in.Int();
        if (p->clipFill != 0) ColourToFloats(colour, alpha, p->clipFillColour);
        break;
    }
    case GraphFilterType::BrightnessScale:
    case GraphFilterType::BrightnessScale_PMA:
        p->scaleMinimum = in.Int();
        p->scaleMaximum = in.Int();
        break;
    case GraphFilterType::Hsb:
    case GraphFilterType::Hsb_PMA:
        p->hsbMode = in.Int();
        p->hsbHue = static_cast<float>(in.Int());
        p->hsbSaturation = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        p->hsbBrightness = static_cast<float>(in.Int()) * 100.0f / 255.0f;
        break;
    case GraphFilterType::Level:
    case GraphFilterType::Level_PMA:
        p->levelInMinimum = static_cast<float>(in.Int());
        p->levelInMaximum = static_cast<float>(in.Int());
        p->levelGamma = static_cast<float>(in.Int()) / 100.0f;
        p->levelOutMinimum = static_cast<float>(in.Int());
        p->levelOutMaximum = static_cast<float>(in.Int());
        break;
    case GraphFilterType::TwoColor:
    case GraphFilterType::TwoColor_PMA: {
        p->twoColorThreshold = static_cast<float>(in.Int());
        // The reads are separate declarators because those run strictly left to right. Written as
        // arguments of one ColourToFloats call, their order would be unspecified and colour and
        // alpha could change places.
        const int low = in.Int(), lowAlpha = in.Int();
        const int high = in.Int(), highAlpha = in.Int();
        ColourToFloats(low, lowAlpha, p->twoColorLow);
        ColourToFloats(high, highAlpha, p->twoColorHigh);
        break;
    }
    case GraphFilterType::GradientMap:
    case GraphFilterType::GradientMap_PMA:
        p->gradientGraph = in.Int();
        p->gradientReverse = in.Int();
        break;
    case GraphFilterType::Replacement:
    case GraphFilterType::Replacement_PMA: {
        // Eight integers in a row: red, green, blue, alpha of the colour to look for, then the
        // same four of the new colour. Both are packed into the blue-first byte order of
        // BytesBgra.
        int v[8];
        for (int& x : v) x = in.Int();
        p->replaceTarget = BytesBgra(v[0], v[1], v[2], v[3]);
        p->replaceNew = BytesBgra(v[4], v[5], v[6], v[7]);
        break;
    }
    case GraphFilterType::Y2uv1ToRgb:
    case GraphFilterType::Y2uv1ToRgb_RRA: {
        p->uvGraph = in.Int();
        int sw = 0, sh = 0, uw = 0, uh = 0;
        // The UV graph may be full, half or quarter size, with width and height judged separately.
        // For a 640x480 source the widths 640, 320 and 160 and the heights 480, 240 and 120 pass.
        // Halves use integer division, so a source 5 wide accepts 5, 2 or 1. A handle without
        // dimensions fails here, before any frame is begun.
        if (GetGraphDimensions(sourceHandle, &sw, &sh) < 0 || GetGraphDimensions(p->uvGraph, &uw, &uh) < 0) return -1;
        if (uw != sw && uw != sw / 2 && uw != sw / 4) return -1;
        if (uh != sh && uh != sh / 2 && uh != sh / 4) return -1;
        break;
    }
    case GraphFilterType::Bicubic:
    case GraphFilterType::Lanczos3:
        p->resampleWidth = in.Int();
        p->resampleHeight = in.Int();
        break;
    case GraphFilterType::SSAO:
        p->ssaoGraph = in.Int();
        // The order is fixed: the graph, every float of ssaoParams, the colour, then one last
        // float. Int and Real draw from the same list, so changing the length of ssaoParams moves
        // the colour and the last float for every caller.
        for (float& f : p->ssaoParams) f = static_cast<float>(in.Real());
        p->ssaoColour = in.Int();
        p->ssaoLast = static_cast<float>(in.Real());
        p->ssaoGraph2 = p->ssaoGraph;
        break;
    case GraphFilterType::FloatColorScale:
        for (float& f : p->floatScale) f = static_cast<float>(in.Real());
        break;
    default:
        break;
    }
    // The flag rests on the order of the enumeration: BrightClip_PMA and every code numbered above
    // it count as premultiplied. A straight-alpha filter added after that point would be run with
    // the wrong alpha handling unless this test changes with it.
    p->premultiplied = code >= static_cast<int>(GraphFilterType::BrightClip_PMA) ? 1 : 0;
    return 0;
}

void ParseBlendParams(int code, ArgReader& in, GraphFilterParams* p) {
    // Only the channel mix, in its plain and premultiplied form, takes parameters. For the other
    // blend codes the argument list is left unread and the selectors stay zero.
    if (code == static_cast<int>(GraphBlendType::RGBAMix) ||
        code == static_cast<int>(GraphBlendType::RGBAMix) + static_cast<int>(GraphBlendType::PmaOffset))
        for (int32_t& s : p->mixSelectors) s = in.Int();
    p->premultiplied = code >= static_cast<int>(GraphBlendType::PmaOffset) ? 1 : 0;
}

int RunOperation(GraphFilterOperation* op, const GraphFilterParams& p) {
    if (op->blendFlag) {
        // The remainder folds a premultiplied blend code onto its plain twin, so PmaOffset + n and
        // n share one branch. The difference between them travels in p.premultiplied, which was
        // set while parsing.
        const int base = op->code % static_cast<int>(GraphBlendType::PmaOffset);
        if (base == static_cast<int>(GraphBlendType::RGBAMix))
            return MixChannelsSoft(op, p.mixSelectors[0], p.mixSelectors[1], p.mixSelectors[2], p.mixSelectors[3],
                                   p.premultiplied);
        return BlendImagesSoft(op, p.premultiplied);
    }
    const int pma = p.premultiplied;
    // Plain and premultiplied codes share a call and differ only in the last argument. The result
    // goes back to the pass loop as lastResult, where a negative value keeps
    // FinishFilterThroughWork from copying the work target.
    switch (static_cast<GraphFilterType>(op->code)) {
    case GraphFilterType::Mono: return MonoFilterSoft(op, p.monoCb, p.monoCr);
    case GraphFilterType::Gauss: return GaussFilterSoft(op, p.gaussWidth, p.gaussStrength);
    case GraphFilterType::DownScale: return DownScaleFilterSoft(op, op->divisor);
    case GraphFilterType::BrightClip:
    case GraphFilterType::BrightClip_PMA:
        return BrightClipFilterSoft(op, p.clipComparison, p.clipThreshold, p.clipFill,
                                    p.clipFill != 0 ? p.clipFillColour : nullptr, pma);
    case GraphFilterType::BrightnessScale:
    case GraphFilterType::BrightnessScale_PMA:
        return BrightnessScaleFilterSoft(op, p.scaleMinimum, p.scaleMaximum, pma);
    case GraphFilterType::Hsb:
    case GraphFilterType::Hsb_PMA:
        return HsbFilterSoft(op, p.hsbMode, p.hsbHue, p.hsbSaturation, p.hsbBrightness, pma);
    case GraphFilterType::Invert:
    case GraphFilterType::Invert_PMA: return InvertFilterSoft(op, pma);
    case GraphFilterType::Level:
    case GraphFilterType::Level_PMA:
        return LevelFilterSoft(op, p.levelInMinimum, p.levelInMaximum, p.levelGamma, p.levelOutMinimum,
                               p.levelOutMaximum, pma);
    case GraphFilterType::TwoColor:
    case GraphFilterType::TwoColor_PMA:
        return TwoColorFilterSoft(op, p.twoColorThreshold, p.twoColorLow, p.twoColorHigh, pma);
    case GraphFilterType::GradientMap:
    case GraphFilterType::GradientMap_PMA:
        return GradientMapFilterSoft(op, p.gradientGraph, p.gradientReverse, pma);
    case GraphFilterType::Replacement:
    case GraphFilterType::Replacement_PMA: return ReplacementFilterSoft(op, p.replaceTarget, p.replaceNew, pma);
    case GraphFilterType::PremultipliedAlpha: return PremultiplyAlphaFilterSoft(op);
    case GraphFilterType::InterpolatedAlpha: return StraightAlphaFilterSoft(op);
    case GraphFilterType::Y2uv2ToRgb:
    case GraphFilterType::Y2uv1ToRgb:
    case GraphFilterType::Y2uv2ToRgb_RRA:
    case GraphFilterType::Y2uv1ToRgb_RRA: return YuvToRgbFilterSoft(op, p.uvGraph);
    case GraphFilterType::Bicubic: return BicubicFilterSoft(op, p.resampleWidth, p.resampleHeight);
    case GraphFilterType::Lanczos3: return Lanczos3FilterSoft(op, p.resampleWidth, p.resampleHeight);
    case GraphFilterType::SSAO:
        return SsaoFilterSoft(op, p.ssaoGraph, p.ssaoParams, p.ssaoColour, p.ssaoLast, p.ssaoGraph2);
    case GraphFilterType::FloatColorScale: return FloatColorScaleFilterSoft(op, p.floatScale);
    default: return -1;
    }
}

void FreeIfPresent(BASEIMAGE* image) {
    // The Pixels pointer doubles as the mark of ownership. Clearing it after the release lets the
    // same image pass through here again without a second free, which BeginFilterImages relies on
    // when it discards a half-built set.
    if (image->Pixels != nullptr) FreeImageBuffer(image);
    image->Pixels = nullptr;
}

}  // namespace

int ApplyGraphFilter(int graph, int code, GraphFilterArgs args) {
    int width = 0, height = 0;
    // A handle without a size is refused by the dispatcher's own check.
    if (GetGraphDimensions(graph, &width, &height) < 0) width = height = 1;
    // In-place filtering: source and destination are the same graph, the whole graph is the
    // rectangle and it lands at (0, 0). The blend graph is -1 and the blend arguments are zero, as
    // blendFlag is 0.
    return RunGraphFilterOrBlend(0, graph, -1, graph, 0, code, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0, args);
}

int ApplyGraphFilterToOther(int source, int destination, int code, GraphFilterArgs args) {
    int width = 0, height = 0;
    if (GetGraphDimensions(source, &width, &height) < 0) width = height = 1;
    return RunGraphFilterOrBlend(0, source, -1, destination, 0, code, 0, 0, width, height, 0, 0, 0, 0, 0, 0, 0, 0,
                                 args);
}

int ApplyGraphFilterRectToOther(int source, int destination, int x1, int y1, int x2, int y2, int destX, int destY,
                                int code, GraphFilterArgs args) {
    // No size is looked up here, as the rectangle is the caller's own. It may reach outside either
    // graph; the dispatcher cuts it, and refuses it only if it is empty or reversed as given.
    return RunGraphFilterOrBlend(0, source, -1, destination, 0, code, x1, y1, x2, y2, 0, 0, 0, 0, 0, 0, destX, destY,
                                 args);
}

// Works in stages: check handles and code, clip the rectangle, parse the parameters, let the back
// end plan the passes, run them with each target feeding the next, then finish. Gives -1 for an
// unusable handle, an empty rectangle, an unknown code, refused parameters or a pass that could
// not be set up. A rectangle that clipping empties is no error and gives 0.
int RunGraphFilterOrBlend(int blendFlag, int source, int blendGraph, int destination, int blendRatio, int code,
                          int x1, int y1, int x2, int y2, int blendX, int blendY, int blendPositionFlag,
                          int blendRight, int blendBottom, int blendEndFlag, int destX, int destY,
                          GraphFilterArgs args) {
    int sourceWidth = 0, sourceHeight = 0, destWidth = 0, destHeight = 0;
    if (!SizeOfSource(source, &sourceWidth, &sourceHeight)) return -1;
    // A source graph showing a movie is brought up to its due frame first.
    UpdateGraphMovie(GetGraphEntry(source));
    if (!SizeOfDestination(destination, &destWidth, &destHeight)) return -1;
    // A multisampled draw-target graph still loading is finished first.
    GraphHandleData* drawTarget = nullptr;
    // The entry is picked up only for a flagged target and handed on in op.drawTargetEntry; for
    // the screen or an ordinary target that field stays null.
    if (GraphicsDrawState.target >= 0 && IsGraphTextureFlagged(GraphicsDrawState.target))
        drawTarget = GetGraphEntry(GraphicsDrawState.target);
    // Emptiness of the rectangle as passed in is a caller's error. The same test after clipping
    // returns 0 instead, because there it only means that nothing is visible.
    if (x2 <= x1 || y2 <= y1) return -1;
    if (blendFlag) {
        const GraphHandleData* blendEntry = GetGraphEntry(blendGraph);
        if (blendEntry == nullptr) return -1;
        if (static_cast<unsigned>(code) >= static_cast<unsigned>(BLEND_CODE_COUNT)) return -1;
        // The blend input is read as it stands now: a movie on it shows its due frame.
        UpdateGraphMovie(blendEntry);
    } else if (static_cast<unsigned>(code) >= static_cast<unsigned>(FILTER_CODE_COUNT)) {
        return -1;
    }
    // Clamped before scaling, so 300 acts as 255 and gives 1.0, and a negative ratio gives 0.
    const float ratio = static_cast<float>(std::clamp(blendRatio, 0, 255)) / 255.0f;

    // Clipping: the source's left and top edges first, then the destination's.
    // Coordinates come from the caller whole: a shift past the int range
    // stops at its end, which lies beyond every graph, so nothing is drawn.
    const auto shift = [](int& value, int by) {
        // Subtracting a negative amount moves the value forward. The difference is taken in 64
        // bits because, for example, 2147483647 less -10 has no int value.
        value = static_cast<int>(std::clamp(static_cast<int64_t>(value) - by, int64_t{INT_MIN}, int64_t{INT_MAX}));
    };
    if (x1 < 0) {
        // The shifts use the negative x1, so they have to come before it is set to 0. With x1 =
        // -10 and destX = 5, destX becomes 15 and x1 becomes 0: source column 0 still lands where
        // it would have without clipping. The blend position moves by the same 10 to stay aligned.
        shift(destX, x1);
        shift(blendX, x1);
        x1 = 0;
    }
    if (y1 < 0) {
        shift(destY, y1);
        shift(blendY, y1);
        y1 = 0;
    }
    if (destX < 0) {
        // Now the other way round: a destination that starts left of 0 cuts the source. With destX
        // = -8 and x1 = 0, x1 becomes 8 and destX 0. This follows the source clipping because that
        // step may already have moved destX.
        shift(blendX, destX);
        shift(x1, destX);
        destX = 0;
    }
    if (destY < 0) {
        shift(blendY, destY);
        shift(y1, destY);
        destY = 0;
    }
    // The destination clip can push x1 or y1 past the far edge, when all of the rectangle lies
    // left of or above the destination. That ends the call with nothing drawn.
    if (x2 <= x1 || y2 <= y1) return 0;
    x2 = std::min(x2, sourceWidth);
    y2 = std::min(y2, sourceHeight);
    if (x1 >= sourceWidth || y1 >= sourceHeight || x2 <= 0 || y2 <= 0 || destX >= destWidth || destY >= destHeight)
        return 0;
    int w = x2 - x1, h = y2 - y1;
    if (w <= 0 || h <= 0) return 0;

    GraphFilterParams params{};
    ArgReader in(args);
    int clearSource = 0, divisor = 1;
    if (!blendFlag && code == static_cast<int>(GraphFilterType::DownScale)) {
        // The divisor is read here, ahead of ParseFilterParams, because the fit to the destination
        // depends on the reduced size. That is why the parser's DownScale case reads nothing: the
        // argument has already been consumed.
        divisor = FilterDownScaleDivisor(in.Int());
        // The limit applies to the output and is then scaled back to source pixels. With divisor
        // 4, w = 400, destX = 50 and a destination 100 wide, 100 + 50 is too much, so w becomes
        // (100 - 50) * 4 = 200 and x2 moves to match.
        if (w / divisor + destX > destWidth) {
            w = (destWidth - destX) * divisor;
            x2 = x1 + w;
        }
        if (h / divisor + destY > destHeight) {
            h = (destHeight - destY) * divisor;
            y2 = y1 + h;
        }
    } else {
        // At equal scale the source width is also the output width, so the excess comes straight
        // off the right edge. x2 is derived again from w because later steps take the size from
        // the edges, not from w and h.
        if (w + destX > destWidth) {
            w = destWidth - destX;
            x2 = x1 + w;
        }
        if (h + destY > destHeight) {
            h = destHeight - destY;
            y2 = y1 + h;
        }
    }
    if (w <= 0 || h <= 0) return 0;

    // The operation carries the call from here on: the pass set-up, the filters and the finish all
    // read the clipped rectangle and the positions from it. Its pass count and work-target flag
    // are left for BeginGraphFilterFrame to fill in.
    GraphFilterOperation op{};
    op.frameSwitch = 1;
    op.outputBlendMode = 0;
    op.blendFlag = blendFlag ? 1 : 0;
    op.code = code;
    op.source = source;
    op.blendGraph = blendFlag ? blendGraph : -1;
    op.destination = destination;
    op.blendRatio = ratio;
    op.x1 = x1;
    op.y1 = y1;
    op.x2 = x2;
    op.y2 = y2;
    op.divisor = divisor;
    op.blendX = blendX;
    op.blendY = blendY;
    op.blendPositionFlag = blendPositionFlag;
    op.blendRight = blendRight;
    op.blendBottom = blendBottom;
    op.blendEndFlag = blendEndFlag;
    op.destX = destX;
    op.destY = destY;
    op.sourceEntry = GetGraphEntry(source);
    // The screen has no graph entry, so a destination of -2 leaves this null; code that follows
    // destEntry has to allow for that. sourceEntry is likewise null when the source is a shadow
    // map.
    op.destEntry = destination >= 0 ? GetGraphEntry(destination) : nullptr;
    op.blendEntry = blendFlag ? GetGraphEntry(blendGraph) : nullptr;
    op.drawTargetEntry = drawTarget;

    // Parameters are parsed before the frame is begun, so a refusal can return at once without
    // anything to end or finish.
    if (blendFlag) {
        ParseBlendParams(code, in, &params);
    } else {
        if (ParseFilterParams(code, source, in, &params) < 0) return -1;
        if (code == static_cast<int>(GraphFilterType::DownScale)) clearSource = 1;
    }
    op.clearSource = clearSource;

    // Must run before the loop: it sets passCount, and with the zero that op starts with no pass
    // would run.
    BeginGraphFilterFrame(&op, &params);
    // lastResult starts at -1 so that a run whose first set-up fails counts as having produced
    // nothing to place on the destination.
    int passSource = source, passDestination = destination, lastResult = -1;
    bool complete = true;
    for (op.passIndex = 0; op.passIndex < op.passCount; ++op.passIndex) {
        // Each set-up sees the pass's own source and the caller's destination:
        // left at the previous pass's target, a later pass would read and
        // write the same work texture.
        op.source = passSource;
        op.destination = destination;
        // The set-up may replace both handles, for instance with a work texture, so what it hands
        // back is checked and used instead of the caller's handles. A failure leaves the loop with
        // break, not return, as the frame still has to be ended and finished.
        if (SetupGraphFilterPass(&op, &passSource, &passDestination) < 0 || !IsPassDestination(passDestination)) {
            complete = false;
            break;
        }
        op.source = passSource;
        op.destination = passDestination;
        // Each pass overwrites the result of the one before, so the finish judges by the last pass
        // that ran.
        lastResult = RunOperation(&op, params);
        // Through a work target the reduced image is placed by the finish, so
        // the source area is cleared after the pass; a pass that writes
        // straight into the graph clears it itself once its source is read.
        // (An in-place pass goes to a work target whenever the destination
        // cannot be drawn while it is read, whatever the work-target flag.)
        if (op.clearSource && source == destination && op.passIndex == 0 && passDestination != destination &&
            GraphicsSystem.shadersUsable == 1) {
            // By now op.source may name the handle the set-up chose for this pass. The clearing
            // writes into op->source, so it gets a copy of the operation with the caller's graph
            // put back, and the loop's own operation is left alone.
            GraphFilterOperation callers = op;
            callers.source = source;
            ClearDownScaleSourceArea(&callers);
        }
        passSource = passDestination;
    }
    EndGraphFilterFrame();
    // The finish compares source with destination to recognise in-place filtering, so it needs the
    // caller's handles, not those of the last pass. It also runs after an incomplete loop.
    op.source = source;
    op.destination = destination;
    FinishGraphFilterFrame(&op, passDestination, lastResult);
    // Tells whether every pass could be set up. What RunOperation returned is passed to the finish
    // and does not change this value.
    return complete ? 0 : -1;
}

bool FilterSourceNeedsCopy(const GraphHandleData* sourceGraph, int passIndex) {
    // A copy is needed on the first pass when the graph is not simply the start of one texture:
    // its image has several tiles, or the graph begins at an offset inside the image, say at
    // imageX = 64. Later passes read the output of the pass before and need none.
    return sourceGraph != nullptr && passIndex == 0 && sourceGraph->image != nullptr &&
           !(sourceGraph->image->tileCount == 1 && sourceGraph->imageX == 0 && sourceGraph->imageY == 0);
}

// Gives the size of the surface the pass will read. With a copy that is the graph's own size;
// without one it is the size of the first tile's texture, which can be larger: a graph of 300x200
// may sit in a texture of 512x256. A handle of neither kind leaves 0x0.
void FilterPassWorkSize(const GraphHandleData* sourceGraph, int source, bool copyFirst, int* width, int* height) {
    *width = *height = 0;
    if (sourceGraph != nullptr) {
        *width = sourceGraph->width;
        *height = sourceGraph->height;
        if (!copyFirst && sourceGraph->image != nullptr && sourceGraph->image->tileCount > 0) {
            *width = sourceGraph->image->tiles[0].textureWidth;
            *height = sourceGraph->image->tiles[0].textureHeight;
        }
    } else if (const ShadowMapHandleData* map = GetShadowMapEntry(source)) {
        *width = map->width;
        *height = map->height;
    }
}

FilterPassPlan PlanFilterPass(const GraphFilterOperation* op, bool inPlaceUnusable) {
    const int source = op->source, destination = op->destination;
    FilterPassPlan plan;
    plan.sourceGraph = GetGraphEntry(source);
    GraphHandleData* destinationGraph = destination == -2 ? nullptr : GetGraphEntry(destination);
    // A pass is unusable when a graph would be read and written at once on a back end that cannot
    // do it, or when the destination graph has no image or one that is not drawable. The screen is
    // exempt, as is a source that is not a graph.
    plan.unusable = plan.sourceGraph != nullptr && destination != -2 &&
                    ((source == destination && inPlaceUnusable) ||
                     (destinationGraph != nullptr &&
                      (destinationGraph->image == nullptr || !destinationGraph->image->format.drawable)));
    // Passes alternate between work and direct targets, counted so that the last never goes to
    // work by this rule. With two passes, index 0 matches the parity of 2 and goes to work while
    // index 1 does not; with one pass, 0 and 1 differ and it goes direct.
    plan.toWork = op->workTargetFlag == 1 && (op->passIndex % 2) == (op->passCount % 2);
    plan.copyFirst = FilterSourceNeedsCopy(plan.sourceGraph, op->passIndex);
    FilterPassWorkSize(plan.sourceGraph, source, plan.copyFirst, &plan.width, &plan.height);
    return plan;
}

namespace {
// Finds the smallest k with 2^k at least size: 256 gives 8, 257 gives 9, and 1 or less gives 0.
// The shift is done in 64 bits because at k = 31 the power no longer fits an int.
int Log2Up(int size) {
    int k = 0;
    while (k < 31 && (int64_t(1) << k) < size) ++k;
    return k;
}
}  // namespace

bool FilterWorkSizeClass(int width, int height, int tableSize, int slot, int* lw, int* lh) {
    *lw = Log2Up(width), *lh = Log2Up(height);
    // Past the table (sizes above 131072) no work texture is made.
    if (*lw < tableSize && *lh < tableSize && slot >= 0 && slot <= 1) return true;
    // The power is formed in 64 bits and held at the int limit for the message only: class 31
    // would be 2147483648, one more than an int can show. The two classes are already written,
    // even when the function gives false.
    const int shownWidth = int(std::min<int64_t>(int64_t(1) << *lw, INT32_MAX));
    const int shownHeight = int(std::min<int64_t>(int64_t(1) << *lh, INT32_MAX));
    LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", shownWidth, shownHeight);
    return false;
}

int FilterWorkGraphInCell(int32_t* cell, int lw, int lh, int floatFlag, int floatBits) {
    // Both 0 and -1 count as an empty cell, which suits tables cleared either way. A stored handle
    // is used again only while its entry still exists, so a graph deleted elsewhere is made anew.
    // The flags and sizes are not compared, so a cell must be kept for one combination of them.
    if (*cell != 0 && *cell != -1 && GetGraphEntry(*cell) != nullptr) return *cell;
    // A size class is a power of two an int can hold: 2^0 .. 2^30.
    if (lw < 0 || lw > 30 || lh < 0 || lh > 30) {
        *cell = -1;
        LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", lw, lh);
        return -1;
    }
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.drawableAlpha = 1;
    params.drawableFloat = floatFlag ? 1 : 0;
    // Channel count and bit depth are set only for a float texture with an explicit depth; with
    // floatBits 0 the values from InitGraphCreateParams stand.
    if (floatFlag && floatBits != 0) {
        params.drawableChannelCount = 4;
        params.bitsPerChannel = floatBits;
    }
    // The arguments are exponents: lw = 9 and lh = 8 make a graph of 512x256. The range check
    // above keeps both shifts within a positive int.
    const int handle = MakeGraphWithParams(&params, 1 << lw, 1 << lh, 0, 0, 0, 0, nullptr);
    if (handle < 0) {
        *cell = -1;
        LogFormatWide(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d", 1 << lw, 1 << lh);
        return -1;
    }
    *cell = handle;
    // The cell's address is registered along with the handle, so the cell has to be storage that
    // lasts beyond this call, such as an entry of a lasting table, not a local.
    SetHandleLostFlagAddress(handle, cell);
    return handle;
}

int FinishFilterThroughWork(const GraphFilterOperation* op, int lastDestination, int lastResult) {
    // Copies only when there is something to move. A failed last pass leaves the destination
    // untouched, and a pass that wrote straight into the destination has already finished the
    // work. In-place filtering with the work flag set goes on to the copy even if the last target
    // equals the destination.
    if (lastResult < 0) return 0;
    const bool inPlaceThroughWork = op->source == op->destination && op->workTargetFlag;
    if (lastDestination == op->destination && !inPlaceThroughWork) return 0;
    // A divisor that was never set counts as 1, which avoids dividing by zero. The copied area is
    // the reduced one: a rectangle of 400x200 with divisor 4 moves 100x50 pixels, using destX and
    // destY for both the area's corner and its target position.
    const int divisor = op->divisor > 0 ? op->divisor : 1;
    const int w = (op->x2 - op->x1) / divisor, h = (op->y2 - op->y1) / divisor;
    return CopyScreenRectToGraph(lastDestination, 0, 0, op->destX, op->destY, op->destX + w, op->destY + h, op->destX,
                                 op->destY, op->destination);
}

int FilterShaderFromArchive(ArchiveRecord* archive, const char* name, int kind) {
    if (archive == nullptr || name == nullptr) return -1;
    int32_t offset = 0, size = 0;
    // The file is located first, and an empty one is refused, since its offset has no meaning
    // otherwise. The shader is then built from the archive's bytes at that offset without an
    // intermediate copy here. Every failure gives -1, the value FilterShaderInSlot logs.
    if (GetArchivedFileLocation(archive, archive->codePage, name, &offset, &size) != 0 || size <= 0) return -1;
    const uint8_t* image = static_cast<const uint8_t*>(GetArchivedFileImage(archive));
    if (image == nullptr) return -1;
    return CreateShaderHandle(kind == 1 ? 1 : 0, image + offset, size, 0, 0, nullptr);
}

int FilterShaderInSlot(int32_t* slot, const char* name, int (*load)(const char* name, int kind)) {
    // Loads on first use and keeps the handle in the slot. The entry check catches a shader
    // deleted since then, which is loaded again. After a failure the slot holds -1, so the next
    // call tries once more.
    if (*slot != -1 && GetShaderEntry(*slot) != nullptr) return *slot;
    *slot = load(name, 1);
    if (*slot == -1) {
        // The log takes wide text, so the name is widened byte by byte, which is enough for the
        // plain ASCII shader names. The bound stops at 127 characters and leaves the zero from the
        // initialiser as the end mark.
        char16_t wide[128] = {};
        for (size_t i = 0; name[i] != 0 && i + 1 < 128; ++i) wide[i] = char16_t(static_cast<unsigned char>(name[i]));
        LogFormatWide(u"フィルター用シェーダーの作成に失敗しました %s", wide);
        return -1;
    }
    SetHandleLostFlagAddress(*slot, slot);
    return *slot;
}

// Remembers the four edges and puts them back when it goes out of scope, on every return path.
// That allows a filter to call TrimFilterRectToBlocks or MoveFilterRectToDestination without
// spoiling the rectangle for later passes and the finish. The operation has to outlive the keeper.
FilterRectKeeper::FilterRectKeeper(GraphFilterOperation* o) : op(o), x1(o->x1), y1(o->y1), x2(o->x2), y2(o->y2) {}

FilterRectKeeper::~FilterRectKeeper() {
    op->x1 = x1;
    op->y1 = y1;
    op->x2 = x2;
    op->y2 = y2;
}

void MoveFilterRectToDestination(GraphFilterOperation* op) {
    // The size is taken before x1 and y1 are overwritten; read afterwards, it would mix old and
    // new edges. A rectangle (10, 10)-(60, 40) with a destination of (100, 0) becomes (100,
    // 0)-(150, 30).
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    op->x1 = op->destX;
    op->y1 = op->destY;
    op->x2 = op->destX + w;
    op->y2 = op->destY + h;
}

// The first tap sits on the centre. The rest lie halfway between two texels, 1.5 between 1 and 2,
// then every 2 up to 1.5 + 14 * 2 = 29.5, so that one linearly filtered fetch covers two texels.
// The order must match that of the weights.
const float FilterGaussOffsets[16] = {0.0f,  1.5f,  3.5f,  5.5f,  7.5f,  9.5f,  11.5f, 13.5f,
                                      15.5f, 17.5f, 19.5f, 21.5f, 23.5f, 25.5f, 27.5f, 29.5f};

const char* FilterDownScaleShaderName(int divisor) {
    // Divisors between the supported steps go up to the next shader: 3 uses the X4 one, and
    // anything above 4 uses X8.
    return divisor <= 2 ? "DownScaleX2.pso" : divisor <= 4 ? "DownScaleX4.pso" : "DownScaleX8.pso";
}

int FilterDownScaleSamples(int d, float points[32]) {
    int n = 0;
    d = FilterDownScaleDivisor(d);
    // The points lie 2 texels apart and symmetric about 0. Divisor 2 gives the single point (0,
    // 0); 4 gives -1 and 1 on each axis, 4 points; 8 gives -3, -1, 1, 3, so 16 points, which fill
    // all 32 floats of the array.
    const int reach = d == 2 ? 0 : d == 4 ? 1 : 3;
    for (int y = -reach; y <= reach; y += 2)
        for (int x = -reach; x <= reach; x += 2, ++n) {
            points[n * 2] = float(x);
            points[n * 2 + 1] = float(y);
        }
    return n;
}

void TrimFilterRectToBlocks(GraphFilterOperation* op, int d) {
    d = FilterDownScaleDivisor(d);
    // Drops the columns and rows that do not fill a whole block, keeping the top-left corner
    // fixed. A width of 103 with divisor 4 becomes 100. The edges in op are changed for good
    // unless a FilterRectKeeper is holding them.
    op->x2 = op->x1 + (op->x2 - op->x1) / d * d;
    op->y2 = op->y1 + (op->y2 - op->y1) / d * d;
}

const char* FilterBrightClipShaderName(int comparison, bool filling, int premultiplied) {
    static const char* const names[8] = {"BrightClipLess.pso",        "BrightClipLess_PMA.pso",
                                         "BrightClipFillLess.pso",    "BrightClipFillLess_PMA.pso",
                                         "BrightClipGreater.pso",     "BrightClipGreater_PMA.pso",
                                         "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso"};
    // The index is built from three choices worth 4, 2 and 1, so the order of the names matters.
    // Comparison 5 with a fill and premultiplied alpha gives 4 + 2 + 1 = 7,
    // BrightClipFillGreater_PMA. Any comparison other than 5 takes a Less shader.
    return names[(comparison == 5 ? 4 : 0) + (filling ? 2 : 0) + (premultiplied ? 1 : 0)];
}

const char* FilterYuvShaderName(const GraphFilterOperation* op, bool withUv) {
    static const char* const names[4] = {"Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso",
                                         "Y2uv1ToRgb_RRA.pso"};
    // The two codes are written as numbers, so renumbering GraphFilterType means changing this
    // line as well. They pick the second half of the table, and withUv picks the second name of
    // each pair.
    const bool rra = op->code == 15 || op->code == 16;
    return names[(rra ? 2 : 0) + (withUv ? 1 : 0)];
}

// Tells how many luma pixels share one UV texel on each axis. A 320x240 UV graph for a 640x480
// luma graph gives 2x2, and 160x480 gives 4x1. Pairs not listed, such as quarter width with
// quarter height, give 0x0, which a caller has to test before dividing by it.
void FilterUvBlock(int uvWidth, int uvHeight, int yWidth, int yHeight, int* blockWidth, int* blockHeight) {
    int bw = 0, bh = 0;
    if (uvWidth == yWidth && uvHeight == yHeight) bw = 1, bh = 1;
    else if (uvWidth == yWidth / 2 && uvHeight == yHeight / 2) bw = 2, bh = 2;
    else if (uvWidth == yWidth / 2 && uvHeight == yHeight) bw = 2, bh = 1;
    else if (uvWidth == yWidth && uvHeight == yHeight / 2) bw = 1, bh = 2;
    else if (uvWidth == yWidth / 4 && uvHeight == yHeight) bw = 4, bh = 1;
    *blockWidth = bw;
    *blockHeight = bh;
}

// Premultiplied shaders sit 17 places after their plain twins: Multiple is at 2 and Multiple_PMA
// at 19. Entries 1 and 18 are null, so a name taken from here has to be checked before use.
// Inserting a name in one half needs the same insertion in the other.
const char* const FilterBlendShaderNames[34] = {
    "BasBF_Normal.pso", nullptr, "BasBF_Multiple.pso", "BasBF_Difference.pso", "BasBF_Add.pso",
    "BasBF_Screen.pso", "BasBF_Overlay.pso", "BasBF_Dodge.pso", "BasBF_Burn.pso", "BasBF_Darken.pso",
    "BasBF_Lighten.pso", "BasBF_SoftLight.pso", "BasBF_HardLight.pso", "BasBF_Exclusion.pso",
    "BasBF_Normal_AlphaCh.pso", "BasBF_Add_AlphaCh.pso", "BasBF_Multiple_AOnly.pso", "BasBF_Normal_PMA.pso",
    nullptr, "BasBF_Multiple_PMA.pso", "BasBF_Difference_PMA.pso", "BasBF_Add_PMA.pso", "BasBF_Screen_PMA.pso",
    "BasBF_Overlay_PMA.pso", "BasBF_Dodge_PMA.pso", "BasBF_Burn_PMA.pso", "BasBF_Darken_PMA.pso",
    "BasBF_Lighten_PMA.pso", "BasBF_SoftLight_PMA.pso", "BasBF_HardLight_PMA.pso", "BasBF_Exclusion_PMA.pso",
    "BasBF_Normal_AlphaCh_PMA.pso", "BasBF_Add_AlphaCh_PMA.pso", "BasBF_Multiple_AOnly_PMA.pso"};

int ClearDownScaleSourceArea(const GraphFilterOperation* op) {
    // Clears by writing a transparent black image, the size of the full unreduced rectangle, over
    // the source graph at its top-left corner. op->source must therefore be the graph to clear,
    // not a pass's work copy. The image is freed whether or not the transfer succeeds.
    BASEIMAGE clear{};
    const int w = op->x2 - op->x1, h = op->y2 - op->y1;
    if (CreateARGB8BaseImage(w, h, &clear) < 0) return -1;
    FillImageSolid(&clear, 0, 0, 0, 0);
    const RECT rect{0, 0, w, h};
    const int result =
        BitmapPairToGraphRaw(&clear.Format, nullptr, nullptr, 0, &clear, nullptr, &rect, op->x1, op->y1, op->source);
    FreeImageBuffer(&clear);
    return result;
}

// ---- work images

int ReadGraphRectToImage(int handle, BASEIMAGE* image, const RECT* rect) {
    // On success the caller owns the new pixel buffer and has to free it. When a lock fails, the
    // buffer made here is released and Pixels is set to null, so cleanup that goes by that pointer
    // will not free it twice.
    GraphHandleData* graph = nullptr;
    if (handle != -2) {
        graph = GetGraphEntry(handle);
        if (graph == nullptr) return -1;
    }
    RECT area{};
    if (rect != nullptr) {
        area = *rect;
    } else {
        int width = 0, height = 0;
        if (GetGraphDimensions(handle, &width, &height) < 0) return -1;
        area = RECT{0, 0, width, height};
    }
    // The size in 64 bits: a rectangle from one end of the range to the
    // other has no int width.
    const int64_t wideWidth = int64_t{area.right} - area.left, wideHeight = int64_t{area.bottom} - area.top;
    if (wideWidth <= 0 || wideHeight <= 0 || !InIntRange(wideWidth) || !InIntRange(wideHeight)) return -1;
    const int width = static_cast<int>(wideWidth), height = static_cast<int>(wideHeight);
    if (CreateARGB8BaseImage(width, height, image) < 0) return -1;
    // Cleared because the tiles need not cover all of the requested area: parts outside them are
    // never written and have to read as transparent black instead of leftover memory.
    std::memset(image->Pixels, 0, static_cast<size_t>(image->Pitch) * static_cast<size_t>(height));

    if (graph != nullptr && graph->image != nullptr && !graph->image->format.softwareImage) {
        // Texture by texture: each tile that overlaps the area, cut to it.
        const GraphImageData* data = graph->image;
        for (int i = 0; i < data->tileCount; ++i) {
            // Tile positions are counted in the image, the area in the graph, so the offset imageX
            // is added for the comparison and taken off again for the lock. With imageX = 64, an
            // area of 0 to 100 spans 64 to 164; a tile starting at 128 overlaps from 128, which is
            // graph column 64.
            const GraphTextureTile& tile = data->tiles[i];
            // Cut to the tile in 64 bits; what is left lies inside the tile.
            const int64_t wideLeft = std::max<int64_t>(int64_t{area.left} + graph->imageX, tile.x);
            const int64_t wideTop = std::max<int64_t>(int64_t{area.top} + graph->imageY, tile.y);
            const int64_t wideRight = std::min<int64_t>(int64_t{area.right} + graph->imageX, int64_t{tile.x} + tile.usedWidth);
            const int64_t wideBottom =
                std::min<int64_t>(int64_t{area.bottom} + graph->imageY, int64_t{tile.y} + tile.usedHeight);
            if (wideLeft >= wideRight || wideTop >= wideBottom) continue;
            const int left = static_cast<int>(wideLeft), top = static_cast<int>(wideTop);
            const int right = static_cast<int>(wideRight), bottom = static_cast<int>(wideBottom);
            const RECT part{left - graph->imageX, top - graph->imageY, right - graph->imageX, bottom - graph->imageY};
            BASEIMAGE view{};
            // One tile is locked at a time and unlocked before the next. If a lock fails, the
            // partly filled image is given up as a whole, so a caller never receives a picture
            // with holes.
            if (LockDrawTargetPixels(&part, &view, handle, i, 0, 0, 0) < 0) {
                FreeImageBuffer(image);
                image->Pixels = nullptr;
                return -1;
            }
            BlitBaseImageRect(0, 0, part.right - part.left, part.bottom - part.top, part.left - area.left,
                              part.top - area.top, &view, image);
            UnlockDrawTargetPixels();
        }
        return 0;
    }
    BASEIMAGE view{};
    // The screen, and graphs whose image is absent or held in software, are read with one lock
    // over the whole area, as there are no device tiles to walk.
    if (LockDrawTargetPixels(&area, &view, handle == -2 ? -2 : handle, 0, 0, 0, 0) < 0) {
        FreeImageBuffer(image);
        image->Pixels = nullptr;
        return -1;
    }
    BlitBaseImageRect(0, 0, width, height, 0, 0, &view, image);
    UnlockDrawTargetPixels();
    return 0;
}

int BeginFilterImages(GraphFilterOperation* op, int fresh, int outputWidth, int outputHeight, const RECT* rect) {
    const RECT area = rect != nullptr ? *rect : RECT{op->x1, op->y1, op->x2, op->y2};
    // A caller's rectangle may span more than an int holds: such a size is
    // held at the range's end, and no graph has that rectangle to read.
    const int w = HeldInt(int64_t{area.right} - area.left), h = HeldInt(int64_t{area.bottom} - area.top);
    // An output size counts only if both sides are zero or more; one negative side means the
    // output is as large as the rectangle read.
    op->workWidth = outputWidth >= 0 && outputHeight >= 0 ? outputWidth : w;
    op->workHeight = outputWidth >= 0 && outputHeight >= 0 ? outputHeight : h;
    // All three are nulled before the first read, so that a failure at any step lets
    // DiscardFilterImages free exactly the images made so far.
    op->sourceImage.Pixels = op->blendImage.Pixels = op->destImage.Pixels = nullptr;
    bool ok = ReadGraphRectToImage(op->source, &op->sourceImage, &area) == 0;
    if (ok && op->blendFlag) ok = ReadGraphRectToImage(op->blendGraph, &op->blendImage, &area) == 0;
    if (ok && fresh) {
        // A fresh output starts as transparent black and must have a positive size. Without fresh,
        // the destination's present pixels are read instead, so that whatever the filter does not
        // write survives the write-back.
        ok = op->workWidth > 0 && op->workHeight > 0 &&
             CreateARGB8BaseImage(op->workWidth, op->workHeight, &op->destImage) == 0;
        if (ok)
            std::memset(op->destImage.Pixels, 0,
                        static_cast<size_t>(op->destImage.Pitch) * static_cast<size_t>(op->workHeight));
        else
            op->destImage.Pixels = nullptr;
    } else if (ok) {
        // The area is placed at destX, destY with the output's size, not the source's. Held edges
        // make a rectangle that no graph has, and the read then fails instead of wrapping round.
        const RECT destArea{op->destX, op->destY, HeldInt(int64_t{op->destX} + op->workWidth),
                            HeldInt(int64_t{op->destY} + op->workHeight)};
        ok = ReadGraphRectToImage(op->destination, &op->destImage, &destArea) == 0;
    }
    if (!ok) {
        DiscardFilterImages(op);
        return -1;
    }
    return 0;
}

void DiscardFilterImages(GraphFilterOperation* op) {
    FreeIfPresent(&op->sourceImage);
    FreeIfPresent(&op->blendImage);
    FreeIfPresent(&op->destImage);
}

int EndFilterImages(GraphFilterOperation* op) {
    // The inputs are released before the write-back, as only the output is needed from here. The
    // call ends the set that BeginFilterImages opened and frees the output last, after one of the
    // three ways of writing it.
    FreeIfPresent(&op->sourceImage);
    FreeIfPresent(&op->blendImage);
    if (op->destImage.Pixels != nullptr) {
        if (op->destination == -2 && !GraphicsSystem.hardwareActive) {
            // The software screen takes the pixels as they are, which is what
            // the copy blend mode does on a device.
            int32_t screenWidth = 0, screenHeight = 0;
            GetMainScreenSize(&screenWidth, &screenHeight);
            // Only the right and bottom are cut to the screen; destX and destY are zero or more
            // after the dispatcher's clipping. A result entirely off the screen leaves an empty
            // area, and no lock is attempted.
            const RECT area{op->destX, op->destY,
                            HeldInt(std::min<int64_t>(int64_t{op->destX} + op->workWidth, screenWidth)),
                            HeldInt(std::min<int64_t>(int64_t{op->destY} + op->workHeight, screenHeight))};
            BASEIMAGE view{};
            if (area.right > area.left && area.bottom > area.top &&
                LockDrawTargetPixels(&area, &view, -2, 0, 0, 0, 0) == 0) {
                BlitBaseImageRect(0, 0, area.right - area.left, area.bottom - area.top, 0, 0, &op->destImage, &view);
                UnlockDrawTargetPixels();
            }
        } else if (op->destination == -2) {
            int mode = 0, param = 0;
            // The caller's blend setting is saved and put back around the draw. The output has to
            // replace what is on the screen, alpha included, and the setting is shared by all
            // later draws.
            GetDrawBlendState(&mode, &param);
            SetDrawBlendState(14, 255);
            DrawBaseImageAt(op->destX, op->destY, &op->destImage);
            SetDrawBlendState(mode, param);
        } else {
            const RECT rect{0, 0, op->workWidth, op->workHeight};
            TransferImageToGraphTextures(&rect, op->destX, op->destY, op->destination, &op->destImage, nullptr, 0, 0,
                                         0, nullptr);
        }
    }
    FreeIfPresent(&op->destImage);
    return 0;
}

int ResetFilterShaderHandles() {
    // Forgets the handles without deleting the shaders. With every slot at -1 again, the next use
    // of a filter loads its shader anew.
    std::memset(&GraphFilterShaders, 0xFF, sizeof GraphFilterShaders);
    return 0;
}

// ---- the filter frame
// The Direct3D sides join these entries with their back ends; without one,
// the processor plan below holds and every pass writes into the destination.

namespace {
// GraphicsApiType tells which back end is in use: 2 for Direct3D 11 and 1 for Direct3D 9. For any
// other value the functions below fall through to the processor path.
bool D3D11() { return GraphicsApiType == 2; }
bool D3D9() { return GraphicsApiType == 1; }
}  // namespace

int BeginGraphFilterFrame(GraphFilterOperation* op, const GraphFilterParams* params) {
    if (GraphicsApiType == 2) return GFilter_D3D11_Begin(op);
    if (GraphicsApiType == 1) return GFilter_D3D9_Begin(op, params);
    // The processor plan: a Gauss filter takes two passes, every other code one. The work flag is
    // raised for Gauss, and also when the result lands elsewhere than it was read, such as a
    // rectangle at x 10 going to destX 0.
    const bool gauss = !op->blendFlag && op->code == static_cast<int>(GraphFilterType::Gauss);
    op->passCount = gauss ? 2 : 1;
    op->workTargetFlag = gauss ? 1 : 0;
    if (op->x1 != op->destX || op->y1 != op->destY) op->workTargetFlag = 1;
    return 0;
}

int SetupGraphFilterPass(GraphFilterOperation* op, int* passSource, int* passDestination) {
    if (GraphicsApiType == 2) return GFilter_D3D11_PassTargets(op, passSource, passDestination);
    if (GraphicsApiType == 1) return GFilter_D3D9_PassTargets(op, passSource, passDestination);
    *passDestination = op->destination;
    // Without a back end the source is left as the loop chose it and every pass goes to the
    // caller's own destination, so no work texture comes into play.
    return 0;
}

// Only Direct3D 9 has something to do between the last pass and the finish; elsewhere this does
// nothing and reports success.
int EndGraphFilterFrame() { return GraphicsApiType == 1 ? GFilter_D3D9_End() : 0; }

int FinishGraphFilterFrame(GraphFilterOperation* op, int lastDestination, int lastResult) {
    if (GraphicsApiType == 2) return GFilter_D3D11_Finish(op, lastDestination, lastResult);
    if (GraphicsApiType == 1) return GFilter_D3D9_Finish(op, lastDestination, lastResult);
    // Nothing is left to copy on the processor path, as its passes have written into the
    // destination themselves.
    return 0;
}

// Each side on the back end in use; without one the processor version has
// done the work. Direct3D 9 has no side for SSAO and the float colour
// scale: there those codes leave the image as it is and report success.
int GraphBlendBasicOnBackEnd(GraphFilterOperation* op) {
    return D3D11() ? GFilter_D3D11_BlendBasic(op) : D3D9() ? GFilter_D3D9_BlendBasic(op) : 0;
}
int GraphBlendRgbaMixOnBackEnd(GraphFilterOperation* op, int red, int green, int blue, int alpha, int premultiplied) {
    return D3D11() ? GFilter_D3D11_BlendRgbaMix(op, red, green, blue, alpha, premultiplied)
           : D3D9() ? GFilter_D3D9_BlendRgbaMix(op, red, green, blue, alpha, premultiplied)
                    : 0;
}
int GraphFilterBicubicOnBackEnd(GraphFilterOperation* op, int width, int height) {
    return D3D11() ? GFilter_D3D11_Bicubic(op, width, height) : D3D9() ? GFilter_D3D9_Bicubic(op, width, height) : 0;
}
int GraphFilterBrightClipOnBackEnd(GraphFilterOperation* op, int comparison, float threshold, int fill,
                                   const float* fillColour, int premultiplied) {
    return D3D11()  ? GFilter_D3D11_BrightClip(op, comparison, threshold, fill, fillColour, premultiplied)
           : D3D9() ? GFilter_D3D9_BrightClip(op, comparison, threshold, fill, fillColour, premultiplied)
                    : 0;
}
int GraphFilterBrightScaleOnBackEnd(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    return D3D11()  ? GFilter_D3D11_BrightScale(op, minimum, maximum, premultiplied)
           : D3D9() ? GFilter_D3D9_BrightScale(op, minimum, maximum, premultiplied)
                    : 0;
}
int GraphFilterDownScaleOnBackEnd(GraphFilterOperation* op, int divisor) {
    return D3D11() ? GFilter_D3D11_DownScale(op, divisor) : D3D9() ? GFilter_D3D9_DownScale(op, divisor) : 0;
}
int GraphFilterFloatColorScaleOnBackEnd(GraphFilterOperation* op, const float* constants) {
    return D3D11() ? GFilter_D3D11_FloatColorScale(op, constants) : 0;
}
int GraphFilterGaussOnBackEnd(GraphFilterOperation* op, int taps, float, const float* weights) {
    // The unnamed float is accepted to keep the signature and is not passed on: both sides work
    // from the tap count and the ready-made weights.
    return D3D11() ? GFilter_D3D11_Gauss(op, taps, weights) : D3D9() ? GFilter_D3D9_Gauss(op, taps, weights) : 0;
}
int GraphFilterGradientMapOnBackEnd(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    return D3D11()  ? GFilter_D3D11_GradientMap(op, gradientGraph, reverse, premultiplied)
           : D3D9() ? GFilter_D3D9_GradientMap(op, gradientGraph, reverse, premultiplied)
                    : 0;
}
int GraphFilterHsbOnBackEnd(GraphFilterOperation* op, int mode, float hue, float saturation, float brightness,
                            int premultiplied) {
    return D3D11()  ? GFilter_D3D11_Hsb(op, mode, hue, saturation, brightness, premultiplied)
           : D3D9() ? GFilter_D3D9_Hsb(op, mode, hue, saturation, brightness, premultiplied)
                    : 0;
}
int GraphFilterStraightAlphaOnBackEnd(GraphFilterOperation* op) {
    return D3D11() ? GFilter_D3D11_StraightAlpha(op) : D3D9() ? GFilter_D3D9_StraightAlpha(op) : 0;
}
int GraphFilterInvertOnBackEnd(GraphFilterOperation* op, int premultiplied) {
    return D3D11() ? GFilter_D3D11_Invert(op, premultiplied) : D3D9() ? GFilter_D3D9_Invert(op, premultiplied) : 0;
}
int GraphFilterLanczos3OnBackEnd(GraphFilterOperation* op, int width, int height) {
    return D3D11() ? GFilter_D3D11_Lanczos3(op, width, height) : D3D9() ? GFilter_D3D9_Lanczos3(op, width, height) : 0;
}
int GraphFilterLevelOnBackEnd(GraphFilterOperation* op, float inMinimum, float inMaximum, float, float outMinimum,
                              float outMaximum, int premultiplied) {
    return D3D11()  ? GFilter_D3D11_Level(op, inMinimum, inMaximum, outMinimum, outMaximum, premultiplied)
           : D3D9() ? GFilter_D3D9_Level(op, inMinimum, inMaximum, outMinimum, outMaximum, premultiplied)
                    : 0;
}
int GraphFilterMonoOnBackEnd(GraphFilterOperation* op, float cb, float cr) {
    return D3D11() ? GFilter_D3D11_Mono(op, cb, cr) : D3D9() ? GFilter_D3D9_Mono(op, cb, cr) : 0;
}
int GraphFilterPremultiplyAlphaOnBackEnd(GraphFilterOperation* op) {
    return D3D11() ? GFilter_D3D11_PremultiplyAlpha(op) : D3D9() ? GFilter_D3D9_PremultiplyAlpha(op) : 0;
}
int GraphFilterReplacementOnBackEnd(GraphFilterOperation* op, uint32_t target, uint32_t replacement,
                                    int premultiplied) {
    return D3D11()  ? GFilter_D3D11_Replacement(op, target, replacement, premultiplied)
           : D3D9() ? GFilter_D3D9_Replacement(op, target, replacement, premultiplied)
                    : 0;
}
int GraphFilterSsaoOnBackEnd(GraphFilterOperation* op, int graph, const float* params, int colour, float last,
                             int) {
    return D3D11() ? GFilter_D3D11_SSAO(op, graph, params, colour, last) : 0;
}
int GraphFilterTwoColorOnBackEnd(GraphFilterOperation* op, float threshold, const float* low, const float* high,
                                 int premultiplied) {
    return D3D11()  ? GFilter_D3D11_TwoColor(op, threshold, low, high, premultiplied)
           : D3D9() ? GFilter_D3D9_TwoColor(op, threshold, low, high, premultiplied)
                    : 0;
}
int GraphFilterYuvToRgbOnBackEnd(GraphFilterOperation* op, int uvGraph) {
    return D3D11() ? GFilter_D3D11_YuvToRgb(op, uvGraph) : D3D9() ? GFilter_D3D9_YuvToRgb(op, uvGraph) : 0;
}

void PutResampleVertices(float* vertices, int width, int height, float shift, float u0, float u1, float v0, float v1,
                         float W, float H, bool lanczos) {
    // The two bits of the corner number choose the side: 0 is top-left, 1 top-right, 2
    // bottom-left, 3 bottom-right. Each vertex takes 21 floats, so the buffer needs 84. Elements 2
    // and 4 are not written here, so the caller has to give them their values.
    for (int corner = 0; corner < 4; ++corner) {
        const int right = corner & 1, bottom = corner >> 1;
        float* v = &vertices[corner * 21];
        v[0] = (right ? float(width) : 0.0f) + shift;
        v[1] = (bottom ? float(height) : 0.0f) + shift;
        v[3] = 1.0f;
        const float u = right ? u1 : u0, t = bottom ? v1 : v0;
        if (lanczos) {
            // Six rows of one column, from 2.5 texels above the point to 2.5 below it, each half a
            // texel to the left. They fill elements 5 to 16; 17 to 20 stay as the caller left
            // them.
            for (int k = 0; k < 6; ++k) {
                v[5 + 2 * k] = u - 0.5f / W;
                v[6 + 2 * k] = t + (float(k) - 2.5f) / H;
            }
        } else {
            // Four rows, from -1.5 to 1.5 texels, in two columns: elements 5 to 12 hold the column
            // at -1.5 and 13 to 20 the one at -0.5. Together they end exactly at the last of the
            // 21 floats.
            for (int k = 0; k < 4; ++k) {
                v[5 + 2 * k] = u - 1.5f / W;
                v[6 + 2 * k] = t + (float(k) - 1.5f) / H;
                v[13 + 2 * k] = u - 0.5f / W;
                v[14 + 2 * k] = t + (float(k) - 1.5f) / H;
            }
        }
    }
}

// Selectors 0 to 3 name the channels of one image and 4 to 7 those of the other. Common patterns
// get a shader of their own; swap says that the two images change places, so one shader serves
// both arrangements. A selector outside 0 to 7 leaves the generic choice, with index 0.
ChannelMixShader ChooseChannelMixShader(int red, int green, int blue, int alpha, int premultiplied) {
    ChannelMixShader mix = {ChannelMixShader::Generic, 0, false, {}};
    const int p = premultiplied ? 1 : 0;
    int R = red, G = green, B = blue, A = alpha;
    auto within = [](int v) { return v >= 0 && v <= 7; };
    if (!within(R) || !within(G) || !within(B) || !within(A)) return mix;
    static const char letters[4][2] = {"R", "G", "B", "A"};
    if ((R < 4 && G < 4 && B < 4 && A < 4) || (R >= 4 && G >= 4 && B >= 4 && A >= 4)) {
        mix.swap = R >= 4;
        if (mix.swap) R -= 4, G -= 4, B -= 4, A -= 4;
        mix.kind = ChannelMixShader::Store;
        // The four selectors are the digits of a base-4 number, doubled to make room for the
        // premultiplied bit, so each combination has its own index from 0 to 511. R = 2, G = 1, B
        // = 0, A = 3 give 2 * (3 + 0 + 16 + 128) = 294, or 295 when premultiplied.
        mix.index = p + 2 * (A + 4 * (B + 4 * (G + 4 * R)));
    } else if (R == G && G == B && R != 3 && R != 7 && (R < 4 ? A >= 4 : A < 4)) {
        // One colour channel spread over red, green and blue, with alpha from the other image.
        // Selectors 5, 5, 5, 2 swap to R = 1 and A = 6, which gives the name RGBAMix_SGSGSGBB.pso.
        // R is always below 3 here, as the condition has ruled out the alpha channel.
        mix.swap = R >= 4;
        if (mix.swap) R -= 4, A += 4;
        std::snprintf(mix.name, sizeof mix.name, "RGBAMix_S%sS%sS%sB%s%s.pso", letters[R], letters[R], letters[R],
                      letters[A - 4], p ? "_PMA" : "");
        mix.kind = ChannelMixShader::Named;
        // Starts at 8 because the pattern below uses 0 to 7; this one fills 8 to 31. For R = 1 and
        // A = 6, plain, the index is 8 + (2 * 3 + 1) * 2 = 22. The slots depend on both ranges
        // staying apart.
        mix.index = 8 + ((A - 4) * 3 + R) * 2 + p;
    } else if ((R == 0 && G == 1 && B == 2 && A >= 4) || (R == 4 && G == 5 && B == 6 && A < 4)) {
        // Colour passes through unchanged and only alpha comes from the other image. For 4, 5, 6,
        // 3 the images swap and A becomes 7, giving RGBAMix_SRSGSBBA.pso at index 6. R, G and B
        // need no reduction, as the name and index use only A.
        mix.swap = R == 4;
        if (mix.swap) A += 4;
        std::snprintf(mix.name, sizeof mix.name, "RGBAMix_SRSGSBB%s%s.pso", letters[A - 4], p ? "_PMA" : "");
        mix.kind = ChannelMixShader::Named;
        mix.index = (A - 4) * 2 + p;
    }
    // Mixtures that fit no pattern, such as 0, 5, 2, 3, arrive here still marked Generic, with an
    // empty name.
    return mix;
}

int ChannelMixShaderInSlot(int32_t* slot, const ChannelMixShader& mix, int (*make)(const ChannelMixShader& mix)) {
    // The slot is trusted to belong to this mix: its live handle is returned without comparing
    // kind, index or swap. A caller therefore has to keep a separate slot for each kind and index.
    if (*slot != -1 && GetShaderEntry(*slot) != nullptr) return *slot;
    *slot = make(mix);
    if (*slot == -1) {
        // Only a Named mix carries a file name; for the other kinds the name is empty, so the
        // message goes without one.
        if (mix.kind == ChannelMixShader::Named) {
            char16_t wide[sizeof mix.name] = {};
            for (size_t i = 0; mix.name[i] != 0 && i + 1 < sizeof mix.name; ++i)
                wide[i] = char16_t(static_cast<unsigned char>(mix.name[i]));
            LogFormatWide(u"RGBAMixS フィルター用シェーダーの作成に失敗しました %s", wide);
        } else {
            LogWideText(u"RGBAMixS フィルター用シェーダーの作成に失敗しました\n");
        }
        return -1;
    }
    SetHandleLostFlagAddress(*slot, slot);
    return *slot;
}

}  // namespace VoDov
