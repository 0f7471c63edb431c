// The sweep over the draws, copies, blits, graph and image creation and the
// screen and window positions of the library, on the software renderer
// (64 x 48 x 32).
#include "../graphics2/Graphics2Support.h"
#include "../window/WindowTestSupport.h"
#include "LiveWindowSupport.h"
#include "DrawSweepSupport.h"
#include "ColorFormatEnds.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsReadBack.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

using namespace VoDov;
using namespace Graphics2Test;
using namespace LimitsTest;
using namespace Platform;

namespace {

constexpr int W = 64, H = 48;  // the screen
constexpr int G = 8;           // every graph and image of the sweep is G x G

struct Handles {
    int picture = -1;   // the graph drawn
    int blend = -1;     // a blend-image graph of its size
    int source = -1;    // a graph copied from
    int dest = -1;      // the graph copied into
    int soft = -1;      // a software image
    int keyed = -1;     // the picture with a corner of the transparent colour
    BASEIMAGE sourceImage{};
    BASEIMAGE destImage{};
};
Handles H_;
int Font_ = -1;   // a font of the sweep's text draws
int64_t Advance_ = 0;  // the width of its "A"
int OutX_ = 0, OutY_ = 0;  // what the last call wrote out
int64_t ClientW_ = 0, ClientH_ = 0;  // the live window's own client size
int64_t OuterW_ = 0, OuterH_ = 0;    // the outer size a fitting gives
int64_t OwnW_ = 0, OwnH_ = 0;        // the client it takes for a size of 0 or less

int I(int64_t v) { return static_cast<int>(v); }
int64_t Held(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// The live window: a frame round a client of the screen's size, the client
// at (100, 100) on a 1920 x 1080 display; maximised, the client fills the
// display but for the frame.
constexpr Platform::WindowFrameMetrics kFrame = kLiveFrame;
constexpr int kClientAt = kLiveClientAt;
constexpr int64_t kMaximisedWidth = 1920 - 2, kMaximisedHeight = 1080 - 25;
// The largest client side a window takes.
constexpr int64_t kLargestClient = INT32_MAX / 4;

void PlaceClient() {
    Platform::PushSyntheticMoved(GetLibraryWindowHandle(), kClientAt, kClientAt);
    ProcessWindowMessages();
}
Platform::RECT OuterRect() {
    Platform::RECT r{0, 0, 0, 0};
    Platform::GetWindowRect(GetLibraryWindowHandle(), &r);
    return r;
}
bool SameRect(const Platform::RECT& a, const Platform::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
const uint32_t kWhite = 0xFFFFFF;

// A rectangle of the screen (or of a G x G target) that a copy reads or
// writes: 0 <= x1 < x2 <= width and the same for y.
bool Inside(int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t width, int64_t height) {
    return x1 >= 0 && x1 < x2 && x2 <= width && y1 >= 0 && y1 < y2 && y2 <= height;
}
// Room for w x h at (x, y) in a G x G target.
bool Room(int64_t x, int64_t y, int64_t w, int64_t h) { return x >= 0 && y >= 0 && x + w <= G && y + h <= G; }

// A call's result, or -99 when it leaves the count of graph handles changed.
int NoHandleLeft(const std::function<int()>& call) {
    const int count = GetGraphHandleCount();
    const int result = call();
    return GetGraphHandleCount() == count ? result : -99;
}

// DrawGraphRegionStretched of a G x G graph, worked out in 64 bits: an empty
// source is refused; the clip narrowed to the ordered destination leaves
// nothing to draw (0), or the whole graph is stretched so that the source
// lands on the destination, and a stretch to no width or height is refused.
int64_t RegionStretchedResult(const Args& a) {
    if (a[6] <= 0 || a[7] <= 0) return -1;
    const int64_t left = std::min(a[0], a[2]), right = std::max(a[0], a[2]);
    const int64_t top = std::min(a[1], a[3]), bottom = std::max(a[1], a[3]);
    if (std::max<int64_t>(left, 0) >= std::min<int64_t>(right, W) ||
        std::max<int64_t>(top, 0) >= std::min<int64_t>(bottom, H))
        return 0;
    // The two ends of one side: from the near edge back by the source
    // position, on by the rest of the graph, each scaled and truncated.
    auto ends = [](int64_t low, int64_t high, bool reversed, int64_t source, int64_t size) {
        const double scale = double(high - low) / size;
        const int64_t before = HeldTrunc(source * scale), after = HeldTrunc((G - source) * scale);
        return reversed ? std::pair{HeldInt(high + before), HeldInt(high - after)}
                        : std::pair{HeldInt(low - before), HeldInt(low + after)};
    };
    const auto [x1, x2] = ends(left, right, a[0] > a[2], a[4], a[6]);
    const auto [y1, y2] = ends(top, bottom, a[1] > a[3], a[5], a[7]);
    return x1 == x2 || y1 == y2 ? -1 : 0;
}

// The rectangle a line of thickness t may touch.
Rect64 LineRect(const Args& a) {
    const int64_t t = std::max<int64_t>(a[4], 1);
    return {std::min(a[0], a[2]) - t, std::min(a[1], a[3]) - t, std::max(a[0], a[2]) + t + 1,
            std::max(a[1], a[3]) + t + 1};
}
// A round shape of a radius beyond 4096 that meets the screen (or the G x G
// image): its kernel walks the whole radius.
bool LongWalk(int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t width, int64_t height) {
    if (std::max(rx < 0 ? -rx : rx, ry < 0 ? -ry : ry) <= 4096) return false;
    return x - rx - 2 < width && x + rx + 2 >= 0 && y - ry - 2 < height && y + ry + 2 >= 0;
}

Rect64 RoundRect(int64_t x, int64_t y, int64_t rx, int64_t ry, int64_t t) {
    const int64_t reach = t / 2 + 2;
    return {x - rx - reach, y - ry - reach, x + rx + reach + 1, y + ry + reach + 1};
}

// A 32 x 16 PNG in memory.
const std::vector<uint8_t>& DivImage() {
    static const std::vector<uint8_t> bytes = [] {
        BASEIMAGE image{};
        CreateARGB8BaseImage(32, 16, &image);
        FillImageSolid(&image, 40, 80, 120, 255);
        WritePngFromBaseImage(u"div.png", &image, 6);
        FreeImageBuffer(&image);
        std::ifstream in("div.png", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

// A G x G mask of distinct non-zero bytes (16 x + y + 1), as a file.
const std::string& MaskFile() {
    static const std::string name = [] {
        BASEIMAGE image{};
        CreateARGB8BaseImage(G, G, &image);
        for (int y = 0; y < G; ++y)
            for (int x = 0; x < G; ++x) PutImagePixel(&image, x, y, 0, 0, 16 * x + y + 1, 255);
        WritePngFromBaseImage(u"mask.png", &image, 6);
        FreeImageBuffer(&image);
        return std::string("mask.png");
    }();
    return name;
}

std::vector<Entry> MakeEntries() {
    std::vector<Entry> e;
    auto zero = [](const Args&, int64_t got) { return Want(0, got); };

    // ---- graphs on the screen
    e.push_back({"DrawGraphAt", {10, 10}, false, [](const Args& a) { return DrawGraphAt(I(a[0]), I(a[1]), H_.picture, 1); },
                 zero, Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], G, G); }});
    e.push_back({"DrawGraphStretched", {10, 10, 30, 20}, false,
                 [](const Args& a) { return DrawGraphStretched(I(a[0]), I(a[1]), I(a[2]), I(a[3]), H_.picture, 1); },
                 // A stretch to no width or height is refused, as the devices refuse it.
                 [](const Args& a, int64_t got) { return Want(a[0] == a[2] || a[1] == a[3] ? -1 : 0, got); },
                 Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    for (auto [tx, ty] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
        e.push_back({"DrawGraphFlipped_" + std::to_string(tx) + std::to_string(ty), {10, 10}, false,
                     [tx = tx, ty = ty](const Args& a) { return DrawGraphFlipped(I(a[0]), I(a[1]), H_.picture, 1, tx, ty); },
                     zero, Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], G, G); }});
        e.push_back({"DrawGraphRegion_" + std::to_string(tx) + std::to_string(ty), {10, 10, 2, 2, 4, 4}, false,
                     [tx = tx, ty = ty](const Args& a) {
                         return DrawGraphRegion(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), H_.picture, 1,
                                                tx, ty);
                     },
                     [](const Args& a, int64_t got) { return Want(a[4] <= 0 || a[5] <= 0 ? -1 : 0, got); },
                     Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], a[4], a[5]); }});
        e.push_back({"DrawGraphRotatedScaledXY_" + std::to_string(tx) + std::to_string(ty), {20, 20, 4, 4}, false,
                     [tx = tx, ty = ty](const Args& a) {
                         return DrawGraphRotatedScaledXY(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 1.0, 1.0, 0.0,
                                                         H_.picture, 1, tx, ty);
                     },
                     zero, Target::Screen, [](const Args& a) { return SizedRect(a[0] - a[2], a[1] - a[3], G, G); }});
    }
    e.push_back({"DrawGraphRegion", {10, 10, 2, 2, 4, 4}, false,
                 [](const Args& a) {
                     return DrawGraphRegion(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), H_.picture, 1, 0, 0);
                 },
                 [](const Args& a, int64_t got) { return Want(a[4] <= 0 || a[5] <= 0 ? -1 : 0, got); },
                 Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], a[4], a[5]); }});
    e.push_back({"DrawGraphRegionStretched", {10, 10, 30, 30, 0, 0, 8, 8}, false,
                 [](const Args& a) {
                     return DrawGraphRegionStretched(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]),
                                                     I(a[7]), H_.picture, 1);
                 },
                 [](const Args& a, int64_t got) { return Want(RegionStretchedResult(a), got); },
                 Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    // The part of the graph a sub-graph of (x, y, w, h) shows, at (10, 10).
    auto partRect = [](const Args& a) {
        return Rect64{10, 10, 10 + std::min<int64_t>(a[2], G - a[0]), 10 + std::min<int64_t>(a[3], G - a[1])};
    };
    // A width or height of 0 or less gives a part that shows nothing: it
    // draws nothing and the call succeeds.
    auto partResult = [](const Args& a, int64_t got) {
        return Want(a[0] < 0 || a[1] < 0 || a[0] >= G || a[1] >= G ? -1 : 0, got);
    };
    e.push_back({"DrawGraphPartAtF", {2, 2, 4, 4}, false,
                 [](const Args& a) {
                     return DrawGraphPartAtF(10.f, 10.f, I(a[0]), I(a[1]), I(a[2]), I(a[3]), H_.picture, 1, 0, 0);
                 },
                 partResult, Target::Screen, partRect});
    e.push_back({"DrawGraphPartStretchedF", {2, 2, 4, 4}, false,
                 [](const Args& a) {
                     return DrawGraphPartStretchedF(10.f, 10.f, 30.f, 30.f, I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                    H_.picture, 1);
                 },
                 partResult, Target::Screen, [](const Args&) { return Rect64{10, 10, 30, 30}; }});
    e.push_back({"CreateSubGraph", {2, 2, 4, 4}, false,
                 [](const Args& a) {
                     return NoHandleLeft([&] {
                         const int part = CreateSubGraph(I(a[0]), I(a[1]), I(a[2]), I(a[3]), H_.picture);
                         if (part == -1) return -1;
                         const int drawn = DrawGraphAt(10, 10, part, 1);
                         DeleteGraphHandle(part);
                         return drawn;
                     });
                 },
                 partResult, Target::Screen, partRect});
    e.push_back({"DrawGraphRotatedScaledXYFast", {20, 20}, false,
                 [](const Args& a) {
                     return DrawGraphRotatedScaledXYFast(I(a[0]), I(a[1]), 4.f, 4.f, 1.f, 1.f, 0.f, H_.picture, 1, 1, 0);
                 },
                 zero, Target::Screen, [](const Args& a) { return SizedRect(a[0] - 4, a[1] - 4, G, G); }});
    e.push_back({"DrawGraphTiled", {8, 8, 40, 40, 0, 0}, false,
                 [](const Args& a) {
                     return DrawGraphTiled(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), 1.0, 0.0,
                                           H_.picture, 1);
                 },
                 [](const Args& a, int64_t got) {
                     if (a[0] == a[2] || a[1] == a[3]) return Want(0, got);
                     // A grid of 46340 cells or more a side (its cell count
                     // past the int range) is refused rather than drawn.
                     const double across = double(a[2] - a[0]), down = double(a[3] - a[1]);
                     return Want(std::sqrt(across * across + down * down) / G + 2 >= 46340 ? -1 : 0, got);
                 },
                 Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    e.push_back({"DrawBaseImageAt", {10, 10}, false,
                 [](const Args& a) { return DrawBaseImageAt(I(a[0]), I(a[1]), &H_.sourceImage); }, zero,
                 Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], G, G); }});
    e.push_back({"DrawGraphWithBlendImage", {10, 10}, false,
                 [](const Args& a) { return DrawGraphWithBlendImage(I(a[0]), I(a[1]), H_.picture, 1, H_.blend, 128, 16); },
                 zero, Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], G, G); }});

    // ---- primitives
    for (int fill : {0, 1})
        e.push_back({"DrawRectangle_" + std::to_string(fill), {10, 10, 30, 30}, false,
                     [fill](const Args& a) { return DrawRectangle(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite, fill); },
                     zero, Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    e.push_back({"DrawLineSegment", {10, 10, 30, 20, 1}, false,
                 [](const Args& a) { return DrawLineSegment(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite, I(a[4])); },
                 zero, Target::Screen, LineRect});
    // Thick lines: the axis-parallel odd forms and the quadrangle.
    for (auto [name, normal] : {std::pair{"DrawThickLine_vertical", Args{10, 10, 10, 30, 3}},
                                {"DrawThickLine_horizontal", Args{10, 10, 30, 10, 3}},
                                {"DrawThickLine_slanted", Args{10, 10, 30, 20, 4}}})
        e.push_back({name, normal, false,
                     [](const Args& a) { return DrawThickLine(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite, I(a[4])); },
                     zero, Target::Screen, LineRect});
    for (int fill : {0, 1})
        e.push_back({"DrawTriangleShape_" + std::to_string(fill), {10, 10, 30, 12, 20, 30}, false,
                     [fill](const Args& a) {
                         return DrawTriangleShape(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), kWhite, fill);
                     },
                     zero, Target::Screen, [](const Args& a) {
                         return Rect64{std::min({a[0], a[2], a[4]}), std::min({a[1], a[3], a[5]}),
                                       std::max({a[0], a[2], a[4]}) + 1, std::max({a[1], a[3], a[5]}) + 1};
                     }});
    // The outline's thickness swept with the rest: one of 1 is the thin
    // outline, one below 2 else is refused, and the ring's reach grows with
    // half the thickness; a ring that reaches the screen from past 4096
    // pixels is the long walk the radius rows leave out as well.
    e.push_back({"DrawCircleShape_thickness", {30, 20, 5, 3}, false,
                 [](const Args& a) { return DrawCircleShape(I(a[0]), I(a[1]), I(a[2]), kWhite, 0, I(a[3])); },
                 [](const Args& a, int64_t got) { return Want(a[2] >= 0 && a[3] != 1 && a[3] < 2 ? -1 : 0, got); },
                 Target::Screen,
                 [](const Args& a) { return a[2] < 0 ? kNothing : RoundRect(a[0], a[1], a[2], a[2], a[3] < 1 ? 1 : a[3]); },
                 true, [](const Args& a) {
                     const int64_t reach = a[2] + (a[3] > 1 ? a[3] / 2 + 2 : 0);
                     return LongWalk(a[0], a[1], reach, reach, W, H);
                 }});
    for (auto [fill, t] : {std::pair{0, 1}, {1, 1}, {0, 3}}) {
        const std::string form = std::to_string(fill) + "_" + std::to_string(t);
        e.push_back({"DrawCircleShape_" + form, {30, 20, 5}, false,
                     [fill = fill, t = t](const Args& a) { return DrawCircleShape(I(a[0]), I(a[1]), I(a[2]), kWhite, fill, t); },
                     zero, Target::Screen, [t = t](const Args& a) {
                         return a[2] < 0 ? kNothing : RoundRect(a[0], a[1], a[2], a[2], t);
                     },
                     true, [](const Args& a) { return LongWalk(a[0], a[1], a[2], a[2], W, H); }});
        e.push_back({"DrawEllipse_" + form, {30, 20, 8, 5}, false,
                     [fill = fill, t = t](const Args& a) {
                         return DrawEllipse(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite, fill, t);
                     },
                     [t = t](const Args& a, int64_t got) {
                         // A thick oval whose inner radius comes to 0 or less is refused.
                         const bool refused = a[2] > 0 && a[3] > 0 && t == 3 && (a[2] < 2 || a[3] < 2);
                         return Want(refused ? -1 : 0, got);
                     },
                     Target::Screen, [t = t](const Args& a) {
                         return a[2] <= 0 || a[3] <= 0 ? kNothing : RoundRect(a[0], a[1], a[2], a[3], t);
                     },
                     true, [](const Args& a) { return LongWalk(a[0], a[1], a[2], a[3], W, H); }});
    }
    e.push_back({"SetDrawClipRect", {10, 10, 30, 30}, false,
                 [](const Args& a) {
                     const int set = SetDrawClipRect(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                     const int drawn = DrawRectangle(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, kWhite, 1);
                     SetDrawClipRect(0, 0, W, H);
                     return set != 0 ? set : drawn;
                 },
                 zero, Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    // The colour a caller just drew at (x, y), a new one each call: -1 off
    // the screen.
    static uint32_t spot = 0;
    e.push_back({"GetDrawScreenPixel", {5, 5}, false,
                 [](const Args& a) {
                     spot = 0x100000 + (spot + 0x030507) % 0xEF0000;
                     DrawFilledRect(I(a[0]), I(a[1]), HeldInt(a[0] + 1), HeldInt(a[1] + 1), spot);
                     return GetDrawScreenPixel(I(a[0]), I(a[1]));
                 },
                 [](const Args& a, int64_t got) {
                     return Want(a[0] < 0 || a[1] < 0 || a[0] >= W || a[1] >= H ? -1 : int64_t{spot}, got);
                 },
                 Target::Screen, [](const Args& a) { return SizedRect(a[0], a[1], 1, 1); }});

    // ---- copies and read-back
    for (auto [name, fromGraph] : {std::pair{"CopyScreenRectToGraph_screen", false}, {"CopyScreenRectToGraph_graph", true}}) {
        const int64_t sw = fromGraph ? G : W, sh = fromGraph ? G : H;
        e.push_back({name, {0, 0, 4, 4, 2, 2}, false,
                     [fromGraph = fromGraph](const Args& a) -> int64_t {
                         const int result = CopyScreenRectToGraph(fromGraph ? H_.source : -2, 0, 0, I(a[0]), I(a[1]),
                                                                  I(a[2]), I(a[3]), I(a[4]), I(a[5]), H_.dest);
                         // Each pixel of the rectangle lands at its place.
                         const MEMIMG& from = fromGraph ? GetGraphEntry(H_.source)->softView : SoftwareScreens.main;
                         const MEMIMG& to = GetGraphEntry(H_.dest)->softView;
                         if (result == 0)
                             for (int64_t y = a[1]; y < a[3]; ++y)
                                 for (int64_t x = a[0]; x < a[2]; ++x)
                                     if (PixelAt(to, int(a[4] + x - a[0]), int(a[5] + y - a[1])) != PixelAt(from, int(x), int(y)))
                                         return -2;
                         return result;
                     },
                     [sw, sh](const Args& a, int64_t got) {
                         const bool fits = Inside(a[0], a[1], a[2], a[3], sw, sh) &&
                                           Room(a[4], a[5], a[2] - a[0], a[3] - a[1]);
                         return Want(fits ? 0 : -1, got);
                     },
                     Target::Graph, [](const Args& a) { return SizedRect(a[4], a[5], a[2] - a[0], a[3] - a[1]); }});
    }
    e.push_back({"CaptureScreenToGraph", {0, 0, 8, 8}, false,
                 [](const Args& a) { return CaptureScreenToGraph(I(a[0]), I(a[1]), I(a[2]), I(a[3]), H_.dest); },
                 [](const Args& a, int64_t got) {
                     const bool fits = Inside(a[0], a[1], a[2], a[3], W, H) && a[2] - a[0] == G && a[3] - a[1] == G;
                     return Want(fits ? 0 : -1, got);
                 },
                 Target::Graph, [](const Args&) { return Rect64{0, 0, G, G}; }});
    e.push_back({"CopyDrawScreenToBaseImage", {0, 0, 4, 4, 2, 2}, false,
                 [](const Args& a) {
                     return CopyDrawScreenToBaseImage(I(a[0]), I(a[1]), I(a[2]), I(a[3]), &H_.destImage, I(a[4]),
                                                      I(a[5]));
                 },
                 [](const Args& a, int64_t got) {
                     const bool fits = Inside(a[0], a[1], a[2], a[3], W, H) && Room(a[4], a[5], a[2] - a[0], a[3] - a[1]);
                     return Want(fits ? 0 : -1, got);
                 },
                 Target::Image, [](const Args& a) { return SizedRect(a[4], a[5], a[2] - a[0], a[3] - a[1]); }});
    e.push_back({"ReadDrawScreenImageAt", {0, 0, 8, 8}, false,
                 [](const Args& a) { return ReadDrawScreenImageAt(I(a[0]), I(a[1]), I(a[2]), I(a[3]), &H_.destImage); },
                 [](const Args& a, int64_t got) {
                     const bool fits = Inside(a[0], a[1], a[2], a[3], W, H) && Room(0, 0, a[2] - a[0], a[3] - a[1]);
                     return Want(fits ? 0 : -1, got);
                 },
                 Target::Image, [](const Args&) { return Rect64{0, 0, G, G}; }});
    e.push_back({"CaptureScreenToSoftImage", {0, 0, 8, 8}, false,
                 [](const Args& a) { return CaptureScreenToSoftImage(I(a[0]), I(a[1]), I(a[2]), I(a[3]), H_.soft); },
                 [](const Args& a, int64_t got) {
                     const bool fits = Inside(a[0], a[1], a[2], a[3], W, H) && Room(0, 0, a[2] - a[0], a[3] - a[1]);
                     return Want(fits ? 0 : -1, got);
                 },
                 Target::None, nullptr});
    // A view of the screen's rectangle: its size, the screen's rows and
    // colour format, its first pixel the screen's at (x1, y1).
    e.push_back({"LockDrawTargetPixels", {0, 0, 8, 8}, false,
                 [](const Args& a) -> int64_t {
                     const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                     BASEIMAGE view{};
                     const int locked = LockDrawTargetPixels(&rect, &view, -1, -1, -1, 1, 0);
                     const MEMIMG& screen = SoftwareScreens.main;
                     uint32_t first = 0, want = 0;
                     if (locked == 0) {
                         std::memcpy(&first, view.Pixels, 4);
                         std::memcpy(&want, screen.Pixels + a[1] * screen.Base->Pitch + a[0] * 4, 4);
                     }
                     const bool right = locked != 0 || (view.Width == a[2] - a[0] && view.Height == a[3] - a[1] &&
                                                        view.Pitch == screen.Base->Pitch &&
                                                        view.Format.BytesPerPixel == 4 && first == want);
                     UnlockDrawTargetPixels();
                     return right ? locked : -2;
                 },
                 [](const Args& a, int64_t got) { return Want(Inside(a[0], a[1], a[2], a[3], W, H) ? 0 : -1, got); },
                 Target::None, nullptr});
    // A new colour each call: every pixel of the rectangle shows it.
    static uint32_t fill = 0;
    e.push_back({"FillGraphRectWithColor", {1, 1, 4, 4}, false,
                 [](const Args& a) -> int64_t {
                     fill = 0x200000 + (fill + 0x050302) % 0xDF0000;
                     const int result = FillGraphRectWithColor(H_.dest, I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                               int(fill >> 16), int(fill >> 8 & 255), int(fill & 255), 255);
                     if (result == 0)
                         for (int64_t y = a[1]; y < a[1] + a[3]; ++y)
                             for (int64_t x = a[0]; x < a[0] + a[2]; ++x)
                                 if (PixelAt(GetGraphEntry(H_.dest)->softView, int(x), int(y)) != fill) return -2;
                     return result;
                 },
                 [](const Args& a, int64_t got) {
                     // An empty rectangle names no pixel of the graph: refused.
                     if (a[2] <= 0 || a[3] <= 0) return Want(-1, got);
                     return Want(Room(a[0], a[1], a[2], a[3]) ? 0 : -1, got);
                 },
                 Target::Graph, [](const Args& a) { return SizedRect(a[0], a[1], a[2], a[3]); }});

    // ---- base images
    e.push_back({"BlitBaseImageRect", {0, 0, 8, 8, 0, 0}, false,
                 [](const Args& a) {
                     return BlitBaseImageRect(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), &H_.sourceImage,
                                              &H_.destImage);
                 },
                 zero, Target::Image, [](const Args& a) { return SizedRect(a[4], a[5], a[2], a[3]); }});
    e.push_back({"BlitWholeBaseImage", {0, 0}, false,
                 [](const Args& a) { return BlitWholeBaseImage(I(a[0]), I(a[1]), &H_.sourceImage, &H_.destImage); },
                 zero, Target::Image, [](const Args& a) { return SizedRect(a[0], a[1], G, G); }});
    auto areaResult = [](const Args& a, int64_t got) {
        return Want(a[0] >= G || a[2] <= 0 || a[1] >= G || a[3] <= 0 ? -1 : 0, got);
    };
    e.push_back({"ClearBaseImageArea", {1, 1, 4, 4}, false,
                 [](const Args& a) { return ClearBaseImageArea(&H_.destImage, I(a[0]), I(a[1]), I(a[2]), I(a[3])); },
                 areaResult, Target::Image, [](const Args& a) { return SizedRect(a[0], a[1], a[2], a[3]); }});
    e.push_back({"FillBaseImageArea", {1, 1, 4, 4}, false,
                 [](const Args& a) {
                     return FillBaseImageArea(&H_.destImage, I(a[0]), I(a[1]), I(a[2]), I(a[3]), 1, 2, 3, 255);
                 },
                 areaResult, Target::Image, [](const Args& a) { return SizedRect(a[0], a[1], a[2], a[3]); }});
    for (int filled : {0, 1})
        e.push_back({"DrawCircleIntoBaseImage_" + std::to_string(filled), {4, 4, 2}, false,
                     [filled](const Args& a) {
                         return DrawCircleIntoBaseImage(&H_.destImage, I(a[0]), I(a[1]), I(a[2]), 9, 8, 7, 255, filled);
                     },
                     zero, Target::Image,
                     [](const Args& a) {
                         const int64_t r = a[2] < 0 ? -a[2] : a[2];
                         return Rect64{a[0] - r, a[1] - r, a[0] + r + 1, a[1] + r + 1};
                     },
                     true, [](const Args& a) { return LongWalk(a[0], a[1], a[2], a[2], G, G); }});

    // ---- creation
    // Cells of a 32 x 16 image: four cells, `across` to a row, each
    // cellWidth x cellHeight; refused when they do not fit the image
    // (mirrored or not).
    for (int mirror : {0, 1})
    e.push_back({"CreateDivGraphsFromImageMemory_" + std::to_string(mirror), {2, 2, 8, 8}, false,
                 [mirror](const Args& a) {
                     int cells[4] = {-1, -1, -1, -1};
                     const int made = CreateDivGraphsFromImageMemory(DivImage().data(), DivImage().size(), 4, I(a[0]),
                                                                     I(a[1]), I(a[2]), I(a[3]), cells, 1, mirror,
                                                                     nullptr, 0);
                     for (int cell : cells)
                         if (cell != -1) DeleteGraphHandle(cell);
                     return made;
                 },
                 [mirror](const Args& a, int64_t got) {
                     if (a[0] < 1 || a[1] < 1 || a[2] < 1 || a[3] < 1) return Want(-1, got);
                     // Mirrored, the cells start at the right end of a whole row.
                     const int64_t columns = mirror ? a[0] : std::min<int64_t>(a[0], 4), rows = (4 + a[0] - 1) / a[0];
                     return Want(columns * a[2] <= 32 && rows * a[3] <= 16 ? 0 : -1, got);
                 },
                 Target::None, nullptr});
    auto made = [](std::function<int()> create) {
        return NoHandleLeft([&] {
            const int handle = create();
            if (handle < 0) return -1;
            DeleteGraphHandle(handle);
            return 0;
        });
    };
    // A graph needs a pixel; its software image (32-bit pixels, rows of 16
    // bytes) and the run table of (width + 5) x height bytes are blocks of
    // the library's heap, which holds none of 2^32 bytes or more.
    auto sizeResult = [](const Args& a, int64_t got) {
        if (a[0] < 1 || a[1] < 1) return Want(-1, got);
        const int64_t pitch = (a[0] * 4 + 15) / 16 * 16;
        const bool fits = pitch <= INT32_MAX && pitch * a[1] < (int64_t{1} << 32) && (a[0] + 5) * a[1] < (int64_t{1} << 32);
        return Want(fits ? 0 : -1, got);
    };
    e.push_back({"CreateGraphOfSize", {4, 4}, false,
                 [made](const Args& a) { return made([&] { return CreateGraphOfSize(I(a[0]), I(a[1]), 0); }); },
                 sizeResult, Target::None, nullptr});
    e.push_back({"CreateDrawableGraph", {4, 4}, false,
                 [made](const Args& a) { return made([&] { return CreateDrawableGraph(I(a[0]), I(a[1]), 0); }); },
                 sizeResult, Target::None, nullptr});
    // A 32-bit base image of no pixels is made; one whose row or whole
    // pixel area passes the int range is refused.
    auto imageResult = [](const Args& a, int64_t got) {
        if (a[0] < 0 || a[1] < 0) return Want(-1, got);
        const int64_t pitch = (a[0] * 4 + 3) / 4 * 4;
        return Want(pitch <= INT32_MAX && pitch * a[1] <= INT32_MAX ? 0 : -1, got);
    };
    e.push_back({"CreateSoftImage", {4, 4}, false,
                 [](const Args& a) {
                     const int handle = CreateSoftImage(I(a[0]), I(a[1]));
                     if (handle < 0) return -1;
                     DeleteSoftImage(handle);
                     return 0;
                 },
                 imageResult,
                 Target::None, nullptr});
    e.push_back({"CreateARGB8BaseImage", {4, 4}, false,
                 [](const Args& a) {
                     BASEIMAGE image{};
                     const int made = CreateARGB8BaseImage(I(a[0]), I(a[1]), &image);
                     if (made == 0) FreeImageBuffer(&image);
                     return made;
                 },
                 imageResult,
                 Target::None, nullptr});

    // ---- screen and window positions
    // A point's result and where it lands: (x, y) through `to`.
    auto point = [](std::function<int(int, int, int*, int*)> convert) {
        return [convert](const Args& a) {
            OutX_ = OutY_ = -7;
            return int64_t{convert(I(a[0]), I(a[1]), &OutX_, &OutY_)};
        };
    };
    auto lands = [](std::function<int64_t(int64_t)> to) {
        return [to](const Args& a, int64_t got) {
            if (got != 0) return Want(0, got);
            if (OutX_ != to(a[0]) || OutY_ != to(a[1]))
                return "lands at " + std::to_string(OutX_) + "," + std::to_string(OutY_);
            return std::string();
        };
    };
    // Between the screen and the rectangle it is shown in, worked out wide
    // and held: each axis alike, the screen's side against the shown one.
    auto shown = [](bool toScreen, bool owner) {
        return [toScreen, owner](const Args& a, int64_t got) {
            if (got != 0) return Want(0, got);
            const Platform::RECT& r = Screen.scaledRect;
            auto axis = [&](int64_t v, int64_t side, int64_t shownSide, int64_t start, int64_t origin) -> int64_t {
                if (!toScreen) return Held(v * shownSide / side + start);
                const int64_t offset = v - origin - start;
                if (!owner) return Held(offset * side / shownSide);
                const int64_t n = (offset + 1) * side - 1;  // the last game pixel starting at or before it
                return Held(n >= 0 ? n / shownSide : -((-n + shownSide - 1) / shownSide));
            };
            const int64_t x = axis(a[0], W, r.right - r.left, r.left, Screen.originX);
            const int64_t y = axis(a[1], H, r.bottom - r.top, r.top, Screen.originY);
            if (OutX_ != x || OutY_ != y)
                return "lands at " + std::to_string(OutX_) + "," + std::to_string(OutY_) + ", not " +
                       std::to_string(x) + "," + std::to_string(y);
            return std::string();
        };
    };
    e.push_back({"ClientToScreenPos", {5, 5}, false, point(ClientToScreenPos), shown(true, false), Target::None,
                 nullptr});
    e.push_back({"ScreenToClientPos", {5, 5}, false, point(ScreenToClientPos), shown(false, false), Target::None,
                 nullptr});
    e.push_back({"ConvertDisplayToScreenPoint", {5, 5}, false, point(ConvertDisplayToScreenPoint), shown(true, true),
                 Target::None, nullptr});
    // A screen point less the client's origin, held.
    e.push_back({"ConvertScreenToGamePoint", {5, 5}, false, point(ConvertScreenToGamePoint),
                 lands([](int64_t v) { return Held(v - kClientAt); }), Target::None, nullptr});
    e.push_back({"ConvertGameToClientPoint", {5, 5}, false, point(ConvertGameToClientPoint), lands(Held),
                 Target::None, nullptr});
    // The room round a picture: none but in a maximised window of fixed
    // size, where it is the client's less the picture's, never below 0.
    e.push_back({"GetCentredPictureSpare", {64, 48}, false, point(GetCentredPictureSpare),
                 lands([](int64_t) { return int64_t{0}; }), Target::None, nullptr});
    // The same window maximised: its client fills the display but for the
    // frame, at (1, 20); the picture is scaled at the rate the window then
    // has and centred in it.
    auto maximise = [] {
        Platform::ShowWindow(GetLibraryWindowHandle(), Platform::SW_SHOWMAXIMIZED);
        ProcessWindowMessages();
    };
    auto restore = [] {
        Platform::ShowWindow(GetLibraryWindowHandle(), Platform::SW_RESTORE);
        ProcessWindowMessages();
        PlaceClient();
    };
    auto eachAxis = [](std::function<int64_t(int64_t, int64_t, int64_t, int64_t)> to) {
        return [to](const Args& a, int64_t got) {
            if (got != 0) return Want(0, got);
            Platform::RECT client{0, 0, 0, 0};
            Platform::GetClientRect(GetLibraryWindowHandle(), &client);
            if (client.right != kMaximisedWidth || client.bottom != kMaximisedHeight)
                return "the window is " + std::to_string(client.right) + " x " + std::to_string(client.bottom) +
                       ", not maximised";
            const int64_t x = to(a[0], kMaximisedWidth, W, kFrame.Left);
            const int64_t y = to(a[1], kMaximisedHeight, H, kFrame.Top);
            if (OutX_ != x || OutY_ != y)
                return "lands at " + std::to_string(OutX_) + "," + std::to_string(OutY_) + ", not " +
                       std::to_string(x) + "," + std::to_string(y);
            return std::string();
        };
    };
    e.push_back({"GetCentredPictureSpare_maximised", {64, 48}, false, point(GetCentredPictureSpare),
                 eachAxis([](int64_t size, int64_t client, int64_t, int64_t) {
                     return Held(std::max<int64_t>(client - size, 0));
                 }),
                 Target::None, nullptr, true, nullptr, maximise, restore});
    e.push_back({"ConvertScreenToGamePoint_maximised", {5, 5}, false, point(ConvertScreenToGamePoint),
                 eachAxis([](int64_t v, int64_t client, int64_t screen, int64_t clientAt) {
                     double rateX = 0, rateY = 0;
                     GetWindowScaleRate(&rateX, &rateY);
                     const double rate = client == kMaximisedWidth ? rateX : rateY;
                     const double origin = (static_cast<double>(client) - screen * rate) / 2;
                     return HeldTrunc((static_cast<double>(v) - clientAt - origin) / rate);
                 }),
                 Target::None, nullptr, true, nullptr, maximise, restore});
    // ---- text
    // "AB" anywhere: its ink stays in the box of its two glyphs.
    e.push_back({"DrawTextWithFontEx", {10, 20}, false,
                 [](const Args& a) { return DrawTextWithFontEx(I(a[0]), I(a[1]), "AB", kWhite, Font_, 0); }, zero,
                 Target::Screen, [](const Args& a) { return Rect64{a[0] - 3, a[1] - 8, a[0] + 2 * Advance_ + 6, a[1] + 24}; }});
    // Five glyphs a spacing apart: only those whose place lies on the screen
    // leave ink, however far the others lie.
    e.push_back({"SetFontSpacingOfHandle", {0}, false,
                 [](const Args& a) -> int64_t {
                     // Each glyph wholly on the screen leaves ink in its box,
                     // cleared to black first.
                     std::vector<int64_t> boxes;
                     for (int64_t k = 0; k < 5; ++k) {
                         const int64_t x = 10 + k * (Advance_ + a[0]);
                         if (x - 3 >= 0 && x + Advance_ + 3 <= W) boxes.push_back(x);
                     }
                     for (int64_t x : boxes) {
                         const Platform::RECT box{int(x - 3), 12, int(x + Advance_ + 3), 44};
                         ClearSoftImage(&SoftwareScreens.main, &box, 0);
                     }
                     const int set = SetFontSpacingOfHandle(I(a[0]), Font_);
                     const int drawn = DrawTextWithFontEx(10, 20, "AAAAA", kWhite, Font_, 0);
                     SetFontSpacingOfHandle(0, Font_);
                     for (int64_t x : boxes) {
                         bool ink = false;
                         for (int y = 12; y < 44 && !ink; ++y)
                             for (int64_t i = x - 3; i < x + Advance_ + 3 && !ink; ++i)
                                 ink = (PixelAt(SoftwareScreens.main, int(i), y) & 0xFFFFFF) == kWhite;
                         if (!ink) return -2;
                     }
                     return set != 0 ? set : drawn;
                 },
                 zero, Target::Screen,
                 [](const Args& a) {
                     Rect64 r{0, 12, 0, 44};
                     for (int64_t k = 0, left = INT64_MAX, right = INT64_MIN; k < 5; ++k) {
                         const int64_t x = 10 + k * (Advance_ + a[0]);
                         if (x + Advance_ + 3 <= 0 || x - 3 >= W) continue;
                         left = std::min(left, x - 3), right = std::max(right, x + Advance_ + 3);
                         r.left = left, r.right = right;
                     }
                     return r;
                 }});

    // A window rectangle being dragged by each edge and corner: the edges
    // not dragged stay, and the corrected rectangle keeps its order,
    // wherever it lies.
    for (uintptr_t edge = WMSZ_LEFT; edge <= WMSZ_BOTTOMRIGHT; ++edge)
        e.push_back({"HandleSizingMessage_" + std::to_string(edge), {100, 100, 740, 580}, false,
                     [edge](const Args& a) {
                         Platform::RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                         const Platform::RECT before = r;
                         HandleSizingMessage(edge, &r);
                         const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
                         const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
                         const bool kept = (left ? r.right == before.right : r.left == before.left) &&
                                           (top ? r.bottom == before.bottom : r.top == before.top);
                         return kept && r.left <= r.right && r.top <= r.bottom ? 0 : -1;
                     },
                     zero, Target::None, nullptr});
    // A client no window could be measured with is refused, the window
    // left; 0 or less takes the screen's own size.
    e.push_back({"SetWindowClientSize", {64, 48}, false,
                 [](const Args& a) {
                     // The window's own client: the screen at the rates in force.
                     double rateX = 1, rateY = 1;
                     GetWindowScaleRate(&rateX, &rateY);
                     OwnW_ = static_cast<int64_t>(W * rateX), OwnH_ = static_cast<int64_t>(H * rateY);
                     const Platform::RECT before = OuterRect();
                     const int set = SetWindowClientSize(I(a[0]), I(a[1]));
                     Platform::RECT client{0, 0, 0, 0};
                     Platform::GetClientRect(GetLibraryWindowHandle(), &client);
                     OutX_ = client.right, OutY_ = client.bottom;
                     if (set == -1 && !SameRect(before, OuterRect())) return -2;
                     SetWindowClientSize(I(ClientW_), I(ClientH_));
                     return set;
                 },
                 [](const Args& a, int64_t got) {
                     const int64_t width = a[0] > 0 ? a[0] : OwnW_, height = a[1] > 0 ? a[1] : OwnH_;
                     if (width > kLargestClient || height > kLargestClient) return Want(-1, got);
                     if (got != 0) return Want(0, got);
                     if (OutX_ != width || OutY_ != height)
                         return "sizes " + std::to_string(OutX_) + " x " + std::to_string(OutY_);
                     return std::string();
                 },
                 Target::None, nullptr});
    // The window moves there with its size, held where its far edge meets
    // the int range's end.
    e.push_back({"SetWindowPosition", {5, 5}, false,
                 [](const Args& a) {
                     // The fitted window: the screen at the rates in force, framed.
                     double rateX = 1, rateY = 1;
                     GetWindowScaleRate(&rateX, &rateY);
                     OuterW_ = static_cast<int64_t>(W * rateX) + kFrame.Left + kFrame.Right;
                     OuterH_ = static_cast<int64_t>(H * rateY) + kFrame.Top + kFrame.Bottom;
                     const int set = SetWindowPosition(I(a[0]), I(a[1]));
                     OutX_ = OuterRect().left, OutY_ = OuterRect().top;
                     return set;
                 },
                 [](const Args& a, int64_t got) {
                     if (got != 0) return Want(0, got);
                     const int64_t x = std::min<int64_t>(a[0], INT32_MAX - OuterW_);
                     const int64_t y = std::min<int64_t>(a[1], INT32_MAX - OuterH_);
                     if (OutX_ != x || OutY_ != y)
                         return "moves to " + std::to_string(OutX_) + "," + std::to_string(OutY_);
                     return std::string();
                 },
                 Target::None, nullptr, true, nullptr, nullptr,
                 [] { SetWindowPosition(kClientAt - kFrame.Left, kClientAt - kFrame.Top); }});

    // Transfers, masks and sub-views.
    // Each transfer brings a G x G image of a colour other than the last
    // call's, so that every pixel of the rectangle it must fill shows that
    // this call wrote it.
    static uint32_t tint = 0;
    static std::vector<uint32_t> tintPixels(G * G);
    static BASEIMAGE tintImage{};
    static std::string fault;  // what a call did wrong beyond its result
    auto newTint = [] {
        tint = 0x400000 + (tint + 0x010305) % 0xBF0000;
        std::fill(tintPixels.begin(), tintPixels.end(), tint);
        tintImage = BASEIMAGE{};
        InitColorFormatXRGB8(&tintImage.Format);
        tintImage.Width = tintImage.Height = G;
        tintImage.Pitch = G * 4;
        tintImage.Pixels = tintPixels.data();
        fault.clear();
        return &tintImage;
    };
    // Whether every pixel of `r` (clipped to the graph) shows the tint.
    auto tinted = [](const Rect64& r) {
        const MEMIMG& view = GetGraphEntry(H_.dest)->softView;
        for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, G); ++y)
            for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, G); ++x)
                if (PixelAt(view, int(x), int(y)) != tint && fault.empty())
                    fault = "leaves pixel " + std::to_string(x) + "," + std::to_string(y) + " of its rectangle";
    };
    auto withFault = [](const Args&, int64_t got) { return !Want(0, got).empty() ? Want(0, got) : fault; };
    // The rectangle (l, t, r, b) of the image placed at (x, y) of a limitW x
    // limitH graph lying at (ox, oy) of the watched one: the rectangle is cut
    // to the image, the place moving with its left and top edges; then the
    // part inside the graph.
    auto placed = [](const Args& a, int64_t ox, int64_t oy, int64_t limitW, int64_t limitH) {
        const int64_t l = std::max<int64_t>(a[0], 0), t = std::max<int64_t>(a[1], 0);
        const int64_t x = a[4] + (l - a[0]), y = a[5] + (t - a[1]);
        const int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
        const int64_t right = std::min(limitW, x + std::min<int64_t>(a[2], G) - l);
        const int64_t bottom = std::min(limitH, y + std::min<int64_t>(a[3], G) - t);
        if (left >= right || top >= bottom) return kNothing;
        return Rect64{left + ox, top + oy, right + ox, bottom + oy};
    };
    for (const bool raw : {false, true})
        e.push_back({raw ? "BitmapPairToGraphRaw" : "BlitBaseImagesToGraph", {1, 2, 6, 7, 2, 1}, false,
                     [raw, newTint, tinted, placed](const Args& a) {
                         const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                         const BASEIMAGE* image = newTint();
                         const int result =
                             raw ? BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, image, nullptr, &rect, I(a[4]),
                                                        I(a[5]), H_.dest)
                                 : BlitBaseImagesToGraph(image, nullptr, &rect, I(a[4]), I(a[5]), H_.dest, 0, nullptr);
                         tinted(placed(a, 0, 0, G, G));
                         const GraphHandleData* entry = GetGraphEntry(H_.dest);
                         if (entry->sourceX != HeldInt(a[0] - a[4]) || entry->sourceY != HeldInt(a[1] - a[5]))
                             fault = "keeps the source position " + std::to_string(entry->sourceX) + "," +
                                     std::to_string(entry->sourceY);
                         return result;
                     },
                     withFault, Target::Graph, [placed](const Args& a) { return placed(a, 0, 0, G, G); }});
    // Into a 5 x 6 part at (2, 1) of the watched graph: in its own
    // coordinates, or in those of the whole image.
    for (const int imageCoordinates : {0, 1}) {
        auto into = [placed, imageCoordinates](const Args& a) {
            return imageCoordinates ? placed(a, 0, 0, G, G) : placed(a, 2, 1, 5, 6);
        };
        e.push_back({"TransferImageToGraphTextures_" + std::to_string(imageCoordinates), {1, 2, 6, 7, 2, 1}, false,
                     [newTint, tinted, into, imageCoordinates](const Args& a) {
                         const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                         const int part = CreateSubGraph(2, 1, 5, 6, H_.dest);
                         if (part == -1) return -2;
                         const int result = TransferImageToGraphTextures(&rect, I(a[4]), I(a[5]), part, newTint(),
                                                                         nullptr, 0, 0, imageCoordinates, nullptr);
                         DeleteGraphHandle(part);
                         tinted(into(a));
                         return result;
                     },
                     withFault, Target::Graph, into});
    }
    // The image's part that starts at (x, y), into the graph at (0, 0): a
    // start left of or above the image puts the image that far right or down.
    auto wholeRect = [](const Args& a) {
        return a[0] <= -G || a[1] <= -G || a[0] >= G || a[1] >= G
                   ? kNothing
                   : Rect64{std::max<int64_t>(-a[0], 0), std::max<int64_t>(-a[1], 0), G - std::max<int64_t>(a[0], 0),
                            G - std::max<int64_t>(a[1], 0)};
    };
    e.push_back({"TransferWholeBaseImageToGraph", {2, 1}, false,
                 [newTint, tinted, wholeRect](const Args& a) {
                     const int result =
                         TransferWholeBaseImageToGraph(newTint(), nullptr, I(a[0]), I(a[1]), H_.dest, 0, nullptr);
                     tinted(wholeRect(a));
                     const GraphHandleData* entry = GetGraphEntry(H_.dest);
                     if (entry->sourceX != a[0] || entry->sourceY != a[1]) fault = "keeps another source position";
                     return result;
                 },
                 withFault, Target::Graph, wholeRect});

    // A G x G mask of distinct non-zero bytes stamped into a screen-sized
    // mask buffer of another pattern: mode 0 ANDs, 1 ORs, 2 copies, other
    // modes change nothing, and only inside the stamp's place on the buffer.
    e.push_back({"DrawMaskHandle", {10, 10, 2}, false,
                 [](const Args& a) {
                     fault.clear();
                     const int mask = LoadMaskImage(MaskFile().c_str());
                     if (mask == -1 || CreateMaskScreenBuffers(1, W, H) != 0) return -2;
                     auto before = [](int64_t x, int64_t y) { return uint8_t(x * 7 + y * 13); };
                     for (int y = 0; y < H; ++y)
                         for (int x = 0; x < W; ++x) MaskScreen.buffer[y * MaskScreen.pitch + x] = before(x, y);
                     const int result = DrawMaskHandle(I(a[0]), I(a[1]), mask, I(a[2]));
                     for (int64_t y = 0; y < H && fault.empty(); ++y)
                         for (int64_t x = 0; x < W; ++x) {
                             const int64_t mx = x - a[0], my = y - a[1];
                             const bool stamped = mx >= 0 && mx < G && my >= 0 && my < G;
                             const uint8_t m = stamped ? uint8_t(16 * mx + my + 1) : 0, was = before(x, y);
                             const uint8_t want = !stamped ? was
                                                  : a[2] == 0 ? uint8_t(was & m)
                                                  : a[2] == 1 ? uint8_t(was | m)
                                                  : a[2] == 2 ? m
                                                              : was;
                             if (MaskScreen.buffer[y * MaskScreen.pitch + x] != want) {
                                 fault = "mask byte " + std::to_string(x) + "," + std::to_string(y) + " is " +
                                         std::to_string(MaskScreen.buffer[y * MaskScreen.pitch + x]) + ", not " +
                                         std::to_string(want);
                                 break;
                             }
                         }
                     ReleaseMaskScreen();
                     DeleteAllMaskHandles();
                     return result;
                 },
                 withFault, Target::Screen, [](const Args&) { return kNothing; }});
    // A mask buffer of w x h (lines rounded up to 4 bytes) and its draw image
    // of four bytes a pixel on this 32-bit screen (rows rounded up to 16);
    // refused when either passes the int range. A refusal leaves no buffer.
    e.push_back({"CreateMaskScreenBuffers", {1, G, G}, false,
                 [](const Args& a) {
                     fault.clear();
                     const int result = CreateMaskScreenBuffers(I(a[0]), I(a[1]), I(a[2]));
                     if (result == 0 && a[0] != 0) {
                         bool zero = MaskScreen.buffer != nullptr;
                         for (int64_t i = 0; zero && i < int64_t{MaskScreen.pitch} * MaskScreen.height; ++i)
                             zero = MaskScreen.buffer[i] == 0;
                         if (MaskScreen.width != a[1] || MaskScreen.height != a[2] ||
                             MaskScreen.pitch != ((a[1] + 3) & ~int64_t{3}) || !zero)
                             fault = "makes a buffer of another size or contents";
                     } else if (MaskScreen.buffer != nullptr || MaskScreen.drawImageMade) {
                         fault = "leaves a buffer";
                     }
                     ReleaseMaskScreen();
                     return result;
                 },
                 [](const Args& a, int64_t got) {
                     const int64_t pitch = (a[1] + 3) & ~int64_t{3}, imagePitch = (a[1] * 4 + 15) / 16 * 16;
                     const bool made = a[1] > 0 && a[2] > 0 && pitch * a[2] <= INT32_MAX && imagePitch <= INT32_MAX;
                     const std::string why = Want(a[0] == 0 || made ? 0 : -1, got);
                     return why.empty() ? fault : why;
                 },
                 Target::Screen, [](const Args&) { return kNothing; }});
    // A view of the watched graph's w x h part at (x, y): made only when the
    // part lies inside the graph (a negative size lies inside as well).
    e.push_back({"MakeMemImgSubView", {2, 1, 4, 5}, false,
                 [](const Args& a) {
                     fault.clear();
                     const MEMIMG& source = GetGraphEntry(H_.dest)->softView;
                     const int uses = source.Base->UseCount;
                     MEMIMG view{};
                     MakeMemImgSubView(&view, &source, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                     const int made = IsMemImgValid(&view);
                     if (made && (view.Width != a[2] || view.Height != a[3] || view.Base != source.Base ||
                                  view.Pixels != source.Pixels + a[0] * 4 + a[1] * source.Base->Pitch ||
                                  source.Base->UseCount != uses + 1))
                         fault = "makes a view of another place";
                     if (made) FreeSoftImage(&view);
                     if (source.Base->UseCount != uses) fault = "changes the use count";
                     return made;
                 },
                 [](const Args& a, int64_t got) {
                     const bool inside = a[0] >= 0 && a[1] >= 0 && a[0] + a[2] <= G && a[1] + a[3] <= G;
                     const std::string why = Want(inside ? 1 : 0, got);
                     return why.empty() ? fault : why;
                 },
                 Target::Graph, [](const Args&) { return kNothing; }});
    // Any 32-bit value is a colour: it is stored as given, the run table
    // follows it, and no pixel changes.
    e.push_back({"SetMemImgTransColor", {0xFF00FF}, false,
                 [](const Args& a) {
                     MEMIMG& view = GetGraphEntry(H_.dest)->softView;
                     const uint32_t before = view.Base->TransColor;
                     SetMemImgTransColor(&view, static_cast<uint32_t>(a[0]));
                     const int64_t stored = view.Base->TransColor;
                     SetMemImgTransColor(&view, before);
                     return stored;
                 },
                 [](const Args& a, int64_t got) { return Want(static_cast<uint32_t>(a[0]), got); }, Target::Graph,
                 [](const Args&) { return kNothing; }});

    // Turned draws and float corners.
    {
        // Float corners at twice the swept values: up to 2^32 past either end.
        auto twice = [](int64_t v) { return static_cast<float>(2 * v); };
        auto twiceRect = [](const Args& a) { return OrderedRect(2 * a[0], 2 * a[1], 2 * a[2], 2 * a[3]); };
        // The call on a black screen, judged whole: -2 when it changes a
        // pixel outside `may` or leaves one inside `must` without the graph's
        // one colour. The screen is then put back, so that what an earlier
        // call left there can neither hide nor fake a pixel.
        auto judged = [](const Rect64& may, const Rect64& must, auto draw) -> int64_t {
            MEMIMG& screen = SoftwareScreens.main;
            std::vector<uint8_t> saved(size_t(screen.Base->Pitch) * H);
            std::memcpy(saved.data(), screen.Pixels, saved.size());
            ClearSoftImage(&screen, nullptr, SoftScreenColour(0));
            const int64_t got = draw();
            const uint32_t colour = SoftScreenColour(0xFA141E);
            bool right = true;
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    uint32_t pixel = 0;
                    std::memcpy(&pixel, screen.Pixels + y * screen.Base->Pitch + x * 4, 4);
                    pixel &= 0xFFFFFF;
                    const bool inMay = x >= may.left && x < may.right && y >= may.top && y < may.bottom;
                    const bool inMust = x >= must.left && x < must.right && y >= must.top && y < must.bottom;
                    if ((inMust && pixel != colour) || (!inMay && pixel != 0)) right = false;
                }
            std::memcpy(screen.Pixels, saved.data(), saved.size());
            return right ? got : -2;
        };
        e.push_back({"DrawGraphStretchedF_twice", {10, 10, 30, 20}, false,
                     [twice, twiceRect, judged](const Args& a) {
                         const Rect64 r = twiceRect(a);
                         return judged(r, r, [&] {
                             return DrawGraphStretchedF(twice(a[0]), twice(a[1]), twice(a[2]), twice(a[3]), H_.picture,
                                                        1);
                         });
                     },
                     // Corners that truncate to one column or row are refused.
                     [twice](const Args& a, int64_t got) {
                         return Want(HeldTrunc(twice(a[0])) == HeldTrunc(twice(a[2])) ||
                                             HeldTrunc(twice(a[1])) == HeldTrunc(twice(a[3]))
                                         ? -1
                                         : 0,
                                     got);
                     },
                     Target::Screen, twiceRect});
        // The quadrangle stays inside its box, one pixel round. What it covers
        // there is not asked: past 2^31 / 8 pixels a texel a pixel is less
        // than the triangle kernel's 14.18 gradients hold.
        e.push_back({"DrawGraphQuad_twice", {10, 10, 30, 20}, false,
                     [twice, twiceRect, judged](const Args& a) {
                         const float x1 = twice(a[0]), y1 = twice(a[1]), x2 = twice(a[2]), y2 = twice(a[3]);
                         const Rect64 r = twiceRect(a);
                         return judged({r.left - 1, r.top - 1, r.right + 1, r.bottom + 1}, kNothing,
                                       [&] { return DrawGraphQuad(x1, y1, x2, y1, x2, y2, x1, y2, H_.picture, 1, 0); });
                     },
                     zero, Target::Screen,
                     [twiceRect](const Args& a) {
                         const Rect64 r = twiceRect(a);
                         return Rect64{r.left - 1, r.top - 1, r.right + 1, r.bottom + 1};
                     }});
        // At a scale of 1e9 the cells cover the whole rectangle.
        e.push_back({"DrawGraphTiled_1e9", {8, 8, 40, 40}, false,
                     [judged](const Args& a) {
                         const Rect64 r = OrderedRect(a[0], a[1], a[2], a[3]);
                         return judged(r, r, [&] {
                             return DrawGraphTiled(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0, 0, 1e9, 0.0, H_.picture, 1);
                         });
                     },
                     zero, Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
        // A quarter turn and a turn of 0.5 mirrored, about the graph's
        // middle at (x, y): it lies within 6 pixels of it.
        e.push_back({"DrawGraphRotatedScaledXYFast_quarter", {20, 20}, false,
                     [judged](const Args& a) {
                         return judged(SizedRect(a[0] - 6, a[1] - 6, 12, 12), kNothing, [&] {
                             return DrawGraphRotatedScaledXYFast(I(a[0]), I(a[1]), 4.f, 4.f, 1.f, 1.f,
                                                                 1.57079632679489662f, H_.picture, 1, 0, 0);
                         });
                     },
                     zero, Target::Screen, [](const Args& a) { return SizedRect(a[0] - 6, a[1] - 6, 12, 12); }});
        e.push_back({"DrawGraphRotatedScaledXY_turned", {20, 20}, false,
                     [judged](const Args& a) {
                         return judged(SizedRect(a[0] - 6, a[1] - 6, 12, 12), kNothing, [&] {
                             return DrawGraphRotatedScaledXY(I(a[0]), I(a[1]), 4, 4, 1.0, 1.0, 0.5, H_.picture, 1, 1,
                                                             0);
                         });
                     },
                     zero, Target::Screen, [](const Args& a) { return SizedRect(a[0] - 6, a[1] - 6, 12, 12); }});
    }
    return e;
}

// ---- each argument alone at the ends of its own type ------------------------------------

struct EachEntry {
    Entry entry;
    std::vector<Ends> kinds;
};

std::string Fault_;  // what the last call did wrong beyond its result
void Expect(bool right, const std::string& what) {
    if (!right && Fault_.empty()) Fault_ = what;
}
// The result, or the fault the call left.
auto Faulted(std::function<int64_t(const Args&)> want) {
    return [want](const Args& a, int64_t got) {
        const std::string why = Want(want(a), got);
        return why.empty() ? Fault_ : why;
    };
}
int64_t Flag(int64_t v) { return v != 0 ? 1 : 0; }
float Fl(int64_t bits) { return AsFloat(bits); }
double D(int64_t bits) { return AsReal(bits); }
constexpr uint32_t kPicture = 0xFA141E;  // the picture's one colour

// The words of a software image, and back.
std::vector<uint32_t> ViewWords(const MEMIMG& view) { return ScreenWords(view); }
void PutViewWords(MEMIMG& view, const std::vector<uint32_t>& words) { PutScreenWords(view, words); }
std::vector<uint32_t> ImageWords(const BASEIMAGE& image) {
    std::vector<uint32_t> out(size_t(image.Width) * image.Height);
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(&out[size_t(y) * image.Width], static_cast<const uint8_t*>(image.Pixels) + size_t(y) * image.Pitch,
                    size_t(image.Width) * 4);
    return out;
}
void PutImageWords(BASEIMAGE& image, const std::vector<uint32_t>& words) {
    for (int y = 0; y < image.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch, &words[size_t(y) * image.Width],
                    size_t(image.Width) * 4);
}

// What a call leaves where a caller reads it: the screen, the watched graph
// and the watched base image.
struct Everywhere {
    std::vector<uint32_t> screen, graph, image;
    bool operator==(const Everywhere&) const = default;
};
Everywhere TakeEverywhere() {
    return {ScreenWords(SoftwareScreens.main), ViewWords(GetGraphEntry(H_.dest)->softView), ImageWords(H_.destImage)};
}
void PutEverywhere(const Everywhere& e) {
    PutScreenWords(SoftwareScreens.main, e.screen);
    PutViewWords(GetGraphEntry(H_.dest)->softView, e.graph);
    PutImageWords(H_.destImage, e.image);
}
// The call and the call at its held arguments on the same pixels: the same
// result and the same screen, graph and image; everything is put back.
int64_t SameEverywhere(const std::function<int64_t()>& call, const std::function<int64_t()>& held) {
    const Everywhere saved = TakeEverywhere();
    const int64_t got = call();
    const Everywhere after = TakeEverywhere();
    PutEverywhere(saved);
    const int64_t want = held();
    const Everywhere wanted = TakeEverywhere();
    PutEverywhere(saved);
    Expect(got == want, "gives " + std::to_string(got) + ", not " + std::to_string(want) + " as at its held arguments");
    Expect(after.screen == wanted.screen, "paints other screen pixels than at its held arguments");
    Expect(after.graph == wanted.graph, "leaves other graph pixels than at its held arguments");
    Expect(after.image == wanted.image, "leaves other image pixels than at its held arguments");
    return got;
}
// The pixels of the three targets that a call changed, by place.
std::vector<size_t> ChangedPlaces(const Everywhere& before, const Everywhere& after) {
    std::vector<size_t> places;
    const std::vector<uint32_t>* b[3] = {&before.screen, &before.graph, &before.image};
    const std::vector<uint32_t>* a[3] = {&after.screen, &after.graph, &after.image};
    size_t base = 0;
    for (int t = 0; t < 3; ++t) {
        for (size_t i = 0; i < b[t]->size(); ++i)
            if ((*b[t])[i] != (*a[t])[i]) places.push_back(base + i);
        base += b[t]->size();
    }
    return places;
}
// A draw in the colour the call names against the same draw in white: the
// same pixels change, and each to the colour's low 24 bits (the screen's
// colour bits; none of the watched pixels has them before).
int64_t InColour(uint32_t colour, const std::function<int64_t(uint32_t)>& draw) {
    const Everywhere kept = TakeEverywhere();
    // Both on the screen's pattern, which has none of the colours swept.
    Everywhere saved = kept;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            saved.screen[size_t(y) * W + x] = SoftScreenColour(uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | 0x40);
    PutEverywhere(saved);
    const int64_t got = draw(colour);
    const Everywhere after = TakeEverywhere();
    PutEverywhere(saved);
    const int64_t white = draw(0xFFFFFF);
    const Everywhere whiteAfter = TakeEverywhere();
    PutEverywhere(saved);
    const std::vector<size_t> places = ChangedPlaces(saved, after);
    Expect(got == white, "gives " + std::to_string(got) + ", not " + std::to_string(white) + " as in white");
    Expect(!places.empty(), "paints nothing");
    Expect(places == ChangedPlaces(saved, whiteAfter), "paints other pixels than in white");
    for (size_t i : places)
        if (i < after.screen.size()) Expect((after.screen[i] & 0xFFFFFF) == (colour & 0xFFFFFF), "paints another colour");
    PutEverywhere(kept);
    return got;
}

// A row over a draw's graph handles and flags: a handle other than the
// ordinary one names no graph (none of the swept values does) and is
// refused; every flag acts as its truth value (`held` gives the value a
// flag stands for, by default set or clear).
Entry FlagRow(const std::string& name, Args normal, std::vector<size_t> handles,
              std::function<int64_t(const Args&)> draw,
              std::function<int64_t(size_t, int64_t)> held = [](size_t, int64_t v) { return Flag(v); }) {
    return {name, normal, false,
            [normal, handles, draw, held](const Args& a) -> int64_t {
                Fault_.clear();
                for (size_t h : handles)
                    if (a[h] != normal[h]) return draw(a);
                Args at = a;
                for (size_t i = 0; i < a.size(); ++i)
                    if (std::find(handles.begin(), handles.end(), i) == handles.end()) at[i] = held(i, a[i]);
                return SameEverywhere([&] { return draw(a); }, [&] { return draw(at); });
            },
            Faulted([normal, handles](const Args& a) -> int64_t {
                for (size_t h : handles)
                    if (a[h] != normal[h]) return -1;
                return 0;
            }),
            Target::Screen, [](const Args&) { return kNothing; }};
}

// The draw on a black screen against what its rule paints (DrawSweepSupport).
int64_t Painting(const Painted& painted, const std::function<int64_t()>& draw) {
    int64_t result = 0;
    const std::string why = JudgePainted(painted, kPicture, draw, &result);
    Expect(why.empty(), why);
    return result;
}

std::vector<EachEntry> MakeEachEntries() {
    std::vector<EachEntry> e;
    static int64_t want = 0;  // the result the rule gives for the row's last call
    auto wanted = Faulted([](const Args&) { return want; });
    const std::vector<Ends> I2 = {Ends::Int, Ends::Int}, I3 = {Ends::Int, Ends::Int, Ends::Int};
    const std::vector<Ends> I4 = {Ends::Int, Ends::Int, Ends::Int, Ends::Int};

    // ---- graph draws: their handles and flags on the keyed graph
    e.push_back({FlagRow("DrawGraphAt_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) { return DrawGraphAt(10, 12, I(a[0]), I(a[1])); }),
                 I2});
    e.push_back({FlagRow("DrawGraphFlipped_flags", {H_.keyed, 1, 1, 0}, {0},
                         [](const Args& a) { return DrawGraphFlipped(10, 12, I(a[0]), I(a[1]), I(a[2]), I(a[3])); }),
                 I4});
    e.push_back({FlagRow("DrawGraphStretched_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) { return DrawGraphStretched(10, 12, 30, 20, I(a[0]), I(a[1])); }),
                 I2});
    e.push_back({FlagRow("DrawGraphStretchedF_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) { return DrawGraphStretchedF(10.5f, 12, 30, 20.5f, I(a[0]), I(a[1])); }),
                 I2});
    e.push_back({FlagRow("DrawGraphRegion_flags", {H_.keyed, 1, 1, 1}, {0},
                         [](const Args& a) {
                             return DrawGraphRegion(10, 12, 1, 0, 5, 6, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                         }),
                 I4});
    e.push_back({FlagRow("DrawGraphRegionStretched_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) {
                             return DrawGraphRegionStretched(10, 12, 30, 20, 1, 0, 5, 6, I(a[0]), I(a[1]));
                         }),
                 I2});
    e.push_back({FlagRow("DrawGraphPartAtF_flags", {H_.keyed, 1, 1, 1}, {0},
                         [](const Args& a) {
                             return DrawGraphPartAtF(10.5f, 12, 1, 0, 4, 5, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                         }),
                 I4});
    e.push_back({FlagRow("DrawGraphPartStretchedF_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) {
                             return DrawGraphPartStretchedF(10.5f, 12, 30, 20, 1, 0, 4, 5, I(a[0]), I(a[1]));
                         }),
                 I2});
    e.push_back({FlagRow("DrawGraphQuad_flags", {H_.keyed, 1, 1}, {0},
                         [](const Args& a) {
                             return DrawGraphQuad(10, 10, 30, 12, 34, 24, 8, 20, I(a[0]), I(a[1]), I(a[2]));
                         }),
                 I3});
    e.push_back({FlagRow("DrawGraphTiled_flags", {H_.keyed, 1}, {0},
                         [](const Args& a) { return DrawGraphTiled(8, 8, 40, 40, 3, 2, 1.5, 0.3, I(a[0]), I(a[1])); }),
                 I2});
    for (const double angle : {0.0, 0.5}) {
        const std::string turned = angle == 0.0 ? "" : "_turned";
        e.push_back({FlagRow("DrawGraphRotatedScaledXY_flags" + turned, {H_.keyed, 1, 1, 1}, {0},
                             [angle](const Args& a) {
                                 return DrawGraphRotatedScaledXY(20, 22, 3, 5, 1.5, 1.25, angle, I(a[0]), I(a[1]),
                                                                 I(a[2]), I(a[3]));
                             }),
                     I4});
        e.push_back({FlagRow("DrawGraphRotatedScaledXYFast_flags" + turned, {H_.keyed, 1, 1, 1}, {0},
                             [angle](const Args& a) {
                                 return DrawGraphRotatedScaledXYFast(20, 22, 3.5f, 5, 1.5f, 1.25f, float(angle),
                                                                     I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                             }),
                     I4});
    }
    // The blend image set for the draw and put back after it: a blend graph
    // above 0 must name a graph (0 or less draws with none), its two
    // parameters are held in 0-255.
    e.push_back({FlagRow("DrawGraphWithBlendImage", {H_.keyed, 1, H_.blend, 128, 16}, {0},
                         [](const Args& a) -> int64_t {
                             const DrawState s = GraphicsDrawState;
                             const int result =
                                 DrawGraphWithBlendImage(10, 12, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                             const DrawState& t = GraphicsDrawState;
                             Expect(t.blendImage == s.blendImage && t.blendImageParams[0] == s.blendImageParams[0] &&
                                        t.blendImageParams[1] == s.blendImageParams[1],
                                    "leaves another blend image");
                             return result;
                         },
                         [](size_t i, int64_t v) -> int64_t {
                             if (i == 1) return Flag(v);
                             if (i == 2) return v == H_.blend ? v : v <= 0 ? 0 : -7;  // -7: refused below
                             return std::clamp<int64_t>(v, 0, 255);
                         }),
                 {Ends::Int, Ends::Int, Ends::Int, Ends::Int, Ends::Int}});
    // A blend graph that names no graph refuses the draw.
    e.back().entry.expect = Faulted([](const Args& a) -> int64_t {
        return a[0] != H_.keyed || (a[2] > 0 && a[2] != H_.blend) ? -1 : 0;
    });
    {
        auto inner = e.back().entry.call;
        e.back().entry.call = [inner](const Args& a) -> int64_t {
            if (a[2] > 0 && a[2] != H_.blend) {
                Fault_.clear();
                return DrawGraphWithBlendImage(10, 12, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
            }
            return inner(a);
        };
    }

    // ---- graph draws at float places, scales and angles (DrawSweepSupport's rules)
    e.push_back({{"DrawGraphPartAtF_reals", {Real(10), Real(12)}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      want = 0;
                      const double x = Truncated(Fl(a[0])), y = Truncated(Fl(a[1]));
                      return Painting({{Box(x, y, x + 4, y + 5)}, false, 0.4, 0.4},
                                      [&] { return DrawGraphPartAtF(Fl(a[0]), Fl(a[1]), 2, 1, 4, 5, H_.picture, 1, 0, 0); });
                  },
                  wanted, Target::Screen, nullptr},
                 {Ends::Real, Ends::Real}});
    for (const bool part : {false, true})
        e.push_back({{part ? "DrawGraphPartStretchedF_reals" : "DrawGraphStretchedF_reals",
                      {Real(10.5), Real(12), Real(30), Real(20.5)},
                      false,
                      [part](const Args& a) {
                          Fault_.clear();
                          const float x1 = Fl(a[0]), y1 = Fl(a[1]), x2 = Fl(a[2]), y2 = Fl(a[3]);
                          return Painting(StretchedShape(x1, y1, x2, y2, &want), [&] {
                              return part ? DrawGraphPartStretchedF(x1, y1, x2, y2, 2, 1, 4, 5, H_.picture, 1)
                                          : DrawGraphStretchedF(x1, y1, x2, y2, H_.picture, 1);
                          });
                      },
                      wanted, Target::Screen, nullptr},
                     std::vector<Ends>(4, Ends::Real)});
    e.push_back({{"DrawGraphQuad_reals", {Real(10), Real(10), Real(30), Real(12), Real(34), Real(24), Real(8), Real(20)},
                  false,
                  [](const Args& a) {
                      Fault_.clear();
                      want = 0;
                      float f[8];
                      double xs[4], ys[4];
                      for (int k = 0; k < 8; ++k) f[k] = Fl(a[k]);
                      for (int k = 0; k < 4; ++k) xs[k] = f[2 * k], ys[k] = f[2 * k + 1];
                      return Painting(QuadShape(xs, ys), [&] {
                          return DrawGraphQuad(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], H_.picture, 1, 1);
                      });
                  },
                  wanted, Target::Screen, nullptr},
                 std::vector<Ends>(8, Ends::Real)});
    // The int-placed scaled and turned draws: unturned at scale 1 the
    // mirrored draw at the graph's corner (x - centreX, truncated for the
    // fast twin's float centre), else the float core.
    for (const bool fast : {false, true})
        for (const double angle : {0.0, 0.5}) {
            const std::string name = std::string(fast ? "DrawGraphRotatedScaledXYFast" : "DrawGraphRotatedScaledXY") +
                                     (angle == 0.0 ? "_reals" : "_turned_reals");
            Args normal = {Real(1), Real(1.25), Real(angle)};
            std::vector<Ends> kinds(3, Ends::Real);
            if (fast) normal.insert(normal.begin(), {Real(3), Real(5)}), kinds.insert(kinds.end(), 2, Ends::Real);
            e.push_back({{name, normal, false,
                          [fast](const Args& a) {
                              Fault_.clear();
                              const size_t k = fast ? 2 : 0;
                              const float cx = fast ? Fl(a[0]) : 3.f, cy = fast ? Fl(a[1]) : 5.f;
                              const double sx = fast ? Fl(a[k]) : D(a[k]), sy = fast ? Fl(a[k + 1]) : D(a[k + 1]);
                              const double angle = fast ? Fl(a[k + 2]) : D(a[k + 2]);
                              Painted p;
                              if (angle == 0.0 && sx == 1.0 && sy == 1.0) {
                                  const double x = fast ? Truncated(20.f - cx) : 20 - 3, y = fast ? Truncated(22.f - cy) : 22 - 5;
                                  p = {{Box(x, y, x + G, y + G)}, false, 0.4, 0.4};
                                  want = 0;
                              } else {
                                  p = RotatedScaledShape(20.f, 22.f, cx, cy, sx, sy, angle, fast, G, G, &want);
                              }
                              return Painting(p, [&] {
                                  return fast ? DrawGraphRotatedScaledXYFast(20, 22, cx, cy, float(sx), float(sy),
                                                                             float(angle), H_.picture, 1, 0, 0)
                                              : DrawGraphRotatedScaledXY(20, 22, 3, 5, sx, sy, angle, H_.picture, 1, 0, 0);
                              });
                          },
                          wanted, Target::Screen, nullptr},
                         kinds});
        }
    // Tiled: a scale that is not a positive finite number has no grid and is
    // refused; an angle that is no finite number has no cells (nothing is
    // drawn); else the grid's cells inside the rectangle (see TiledShape).
    e.push_back({{"DrawGraphTiled_reals", {Real(1.5), Real(0.3)}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      const double scale = D(a[0]), angle = D(a[1]);
                      return Painting(TiledShape(8, 8, 40, 40, 3, 2, scale, angle, G, G, &want), [&] {
                          return DrawGraphTiled(8, 8, 40, 40, 3, 2, scale, angle, H_.picture, 1);
                      });
                  },
                  wanted, Target::Screen, nullptr},
                 {Ends::Real, Ends::Real}});

    // ---- primitives: every colour, the fill flags, the oval's thickness
    struct Primitive {
        const char* name;
        std::function<int64_t(uint32_t colour, int fill)> draw;
    };
    const Primitive primitives[] = {
        {"DrawLineSegment", [](uint32_t c, int) { return int64_t{DrawLineSegment(10, 10, 30, 20, c, 1)}; }},
        {"DrawThickLine", [](uint32_t c, int) { return int64_t{DrawThickLine(10, 10, 30, 20, c, 4)}; }},
        {"DrawRectangle", [](uint32_t c, int f) { return int64_t{DrawRectangle(10, 12, 30, 20, c, f)}; }},
        {"DrawTriangleShape", [](uint32_t c, int f) { return int64_t{DrawTriangleShape(10, 10, 30, 12, 20, 30, c, f)}; }},
        {"DrawCircleShape", [](uint32_t c, int f) { return int64_t{DrawCircleShape(30, 20, 5, c, f, 1)}; }},
        {"DrawEllipse", [](uint32_t c, int f) { return int64_t{DrawEllipse(30, 20, 8, 5, c, f, 1)}; }},
    };
    for (const Primitive& p : primitives) {
        for (const int fill : {0, 1})
            e.push_back({{std::string(p.name) + "_colour_" + std::to_string(fill), {0x102030}, false,
                          [p, fill](const Args& a) {
                              Fault_.clear();
                              return InColour(uint32_t(a[0]), [&](uint32_t c) { return p.draw(c, fill); });
                          },
                          Faulted([](const Args&) { return 0; }), Target::Screen, [](const Args&) { return kNothing; }},
                         {Ends::Unsigned}});
        e.push_back({FlagRow(std::string(p.name) + "_fill", {1}, {},
                             [p](const Args& a) { return p.draw(0xFFFFFF, I(a[0])); }),
                     {Ends::Int}});
    }
    // A thickness of 1 is the thin outline; one below 2 else, or one that
    // leaves the oval no inner ring, is refused.
    e.push_back({{"DrawEllipse_thickness", {3}, false,
                  [](const Args& a) -> int64_t {
                      Fault_.clear();
                      return DrawEllipse(30, 20, 8, 5, kWhite, 0, I(a[0]));
                  },
                  Faulted([](const Args& a) -> int64_t {
                      const int64_t t = a[0], h = t / 2, even = t % 2 == 0 ? 1 : 0;
                      if (t == 1) return 0;
                      return t >= 2 && 8 + even - h > 0 && 5 + even - h > 0 ? 0 : -1;
                  }),
                  Target::Screen, [](const Args& a) { return RoundRect(30, 20, 8, 5, a[0] < 1 ? 1 : a[0]); }},
                 {Ends::Int}});
    // A circle of the largest radius: filled it covers the screen, as an
    // outline it lies 2^31 pixels away from it.
    e.push_back({{"DrawCircleShape_largest", {INT32_MAX}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      for (const int fill : {0, 1}) {
                          Painted p{{}, fill == 1 && a[0] > 64, 0.4, 0.4};
                          int64_t result = 0;
                          const std::string why = JudgePainted(p, 0xFFFFFF, [&] {
                              return int64_t{DrawCircleShape(30, 20, I(a[0]), 0xFFFFFF, fill, 1)};
                          }, &result);
                          Expect(why.empty(), why);
                          Expect(result == 0, "gives " + std::to_string(result));
                      }
                      return int64_t{0};
                  },
                  Faulted([](const Args&) { return 0; }), Target::Screen, [](const Args&) { return kNothing; },
                  true, [](const Args& a) { return a[0] >= 0 && a[0] <= 64; }},
                 {Ends::Int}});

    // ---- base images: each channel is its low byte; a circle of the
    // largest radius wholly beside the image plots nothing.
    e.push_back({FlagRow("FillBaseImageArea_channels", {10, 20, 30, 255}, {},
                         [](const Args& a) {
                             return FillBaseImageArea(&H_.destImage, 1, 2, 4, 3, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                         },
                         [](size_t, int64_t v) { return v & 255; }),
                 I4});
    e.push_back({FlagRow("DrawCircleIntoBaseImage_channels", {10, 20, 30, 255, 1}, {},
                         [](const Args& a) {
                             return DrawCircleIntoBaseImage(&H_.destImage, 4, 4, 2, I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                            I(a[4]));
                         },
                         [](size_t i, int64_t v) { return i == 4 ? Flag(v) : v & 255; }),
                 {Ends::Int, Ends::Int, Ends::Int, Ends::Int, Ends::Int}});
    e.push_back({{"DrawCircleIntoBaseImage_far", {INT32_MIN, 4, INT32_MAX}, false,
                  [](const Args& a) -> int64_t {
                      Fault_.clear();
                      return DrawCircleIntoBaseImage(&H_.destImage, I(a[0]), I(a[1]), I(a[2]), 9, 8, 7, 255, 1);
                  },
                  Faulted([](const Args&) { return 0; }), Target::Image,
                  [](const Args& a) {
                      const int64_t r = a[2] < 0 ? -a[2] : a[2];
                      return Rect64{a[0] - r, a[1] - r, a[0] + r + 1, a[1] + r + 1};
                  },
                  // Only a long walk that meets the image: the largest
                  // radius from (INT_MIN, 4) ends a pixel short of it.
                  true,
                  [](const Args& a) {
                      const int64_t r = a[2] < 0 ? -a[2] : a[2];
                      return r > 4096 && a[0] - r < G && a[0] + r >= 0 && a[1] - r < G && a[1] + r >= 0;
                  }},
                 I3});

    // ---- read-back, copies and captures: their handles and switches
    // The screen's rectangle (1, 2)-(5, 6) into the watched graph at (2, 1):
    // a source that names no graph is the screen; the surface and mip level
    // are the devices' alone.
    e.push_back({FlagRow("CopyScreenRectToGraph_args", {-2, 0, 0, H_.dest}, {3},
                         [](const Args& a) {
                             return CopyScreenRectToGraph(I(a[0]), I(a[1]), I(a[2]), 1, 2, 5, 6, 2, 1, I(a[3]));
                         },
                         [](size_t i, int64_t v) -> int64_t { return i == 0 ? (v == H_.source ? v : -2) : 0; }),
                 I4});
    e.push_back({FlagRow("CaptureScreenToGraph_handle", {H_.dest}, {0},
                         [](const Args& a) { return CaptureScreenToGraph(0, 0, G, G, I(a[0])); }),
                 {Ends::Int}});
    e.push_back({FlagRow("CaptureScreenToSoftImage_handle", {H_.soft}, {0},
                         [](const Args& a) { return CaptureScreenToSoftImage(0, 0, G, G, I(a[0])); }),
                 {Ends::Int}});
    // A lock of (1, 2)-(5, 7): target -1 is the draw target with its own
    // surface and level, any other target below 0 the screen, one from 0 up
    // must be a graph, of the size of its level (a level below 0 is level
    // 0); the flags are the devices' alone. The view shows the target's
    // rectangle.
    auto lockRow = [](const std::string& name, Args normal) {
        return Entry{name, normal, false,
                     [](const Args& a) -> int64_t {
                         Fault_.clear();
                         const Platform::RECT rect{1, 2, 5, 7};
                         BASEIMAGE view{};
                         const int locked = LockDrawTargetPixels(&rect, &view, I(a[0]), I(a[1]), I(a[2]),
                                                                 a.size() > 3 ? I(a[3]) : 1, a.size() > 4 ? I(a[4]) : 0);
                         const MEMIMG& image = a[0] == H_.dest ? GetGraphEntry(H_.dest)->softView : SoftwareScreens.main;
                         if (locked == 0) {
                             uint32_t first = 0, want = 0;
                             std::memcpy(&first, view.Pixels, 4);
                             std::memcpy(&want, image.Pixels + 2 * image.Base->Pitch + 4, 4);
                             Expect(view.Width == 4 && view.Height == 5 && view.Pitch == image.Base->Pitch &&
                                        view.Format.BytesPerPixel == 4 && first == want,
                                    "gives another view");
                         }
                         UnlockDrawTargetPixels();
                         return locked;
                     },
                     Faulted([](const Args& a) -> int64_t {
                         if (a[0] >= 0 && a[0] != H_.dest) return -1;
                         // The graph's level must hold the rectangle: only level 0 of 8 x 8.
                         return a[0] == H_.dest && a[2] > 0 ? -1 : 0;
                     }),
                     Target::None, nullptr};
    };
    e.push_back({lockRow("LockDrawTargetPixels_args", {-1, 0, 0, 1, 0}),
                 {Ends::Int, Ends::Int, Ends::Int, Ends::Int, Ends::Int}});
    e.push_back({lockRow("LockDrawTargetPixels_graph", {H_.dest, 0, 0}), I3});

    // ---- transfers: the graph's handle and the switches. The colour key
    // shows when the graph is drawn with its transparent colour: the image
    // brought has a pixel of that colour, and the graph is drawn after it.
    static BASEIMAGE keyedImage{};
    static std::vector<uint32_t> keyedPixels(G * G);
    auto keyed = [] {
        const uint32_t key = GraphicsDrawState.transparentColour;
        for (int i = 0; i < G * G; ++i) keyedPixels[i] = i % 5 == 0 ? key : 0x30A050u + uint32_t(i);
        keyedImage = BASEIMAGE{};
        InitColorFormatXRGB8(&keyedImage.Format);
        keyedImage.Width = keyedImage.Height = G;
        keyedImage.Pitch = G * 4;
        keyedImage.Pixels = keyedPixels.data();
        return &keyedImage;
    };
    auto thenDrawn = [](int result) -> int64_t {
        if (result == 0) DrawGraphAt(40, 30, H_.dest, 1);
        return result;
    };
    e.push_back({FlagRow("TransferWholeBaseImageToGraph_args", {H_.dest, 1}, {0},
                         [keyed, thenDrawn](const Args& a) {
                             return thenDrawn(TransferWholeBaseImageToGraph(keyed(), nullptr, 0, 0, I(a[0]), I(a[1]), nullptr));
                         }),
                 I2});
    e.push_back({FlagRow("BlitBaseImagesToGraph_args", {H_.dest, 1}, {0},
                         [keyed, thenDrawn](const Args& a) {
                             const Platform::RECT rect{1, 0, 7, 6};
                             return thenDrawn(BlitBaseImagesToGraph(keyed(), nullptr, &rect, 1, 2, I(a[0]), I(a[1]), nullptr));
                         }),
                 I2});
    // Into a 5 x 6 part at (2, 1) of the watched graph (handle 77 stands for
    // the part, which each call makes).
    e.push_back({FlagRow("TransferImageToGraphTextures_args", {77, 0, 1, 0}, {0},
                         [keyed, thenDrawn](const Args& a) -> int64_t {
                             const int part = CreateSubGraph(2, 1, 5, 6, H_.dest);
                             const Platform::RECT rect{1, 0, 7, 6};
                             const int result = TransferImageToGraphTextures(&rect, 1, 0, a[0] == 77 ? part : I(a[0]),
                                                                             keyed(), nullptr, I(a[1]), I(a[2]), I(a[3]),
                                                                             nullptr);
                             DeleteGraphHandle(part);
                             return thenDrawn(result);
                         }),
                 I4});

    // ---- fills and handles of parts, masks and fonts (77 stands for the
    // ordinary handle, which each call makes or names): a handle that names
    // nothing is refused and nothing changes.
    // The fill's channels are each held in 0..255.
    e.push_back({FlagRow("FillGraphRectWithColor_args", {H_.dest, 10, 20, 30, 255}, {0},
                         [](const Args& a) {
                             return FillGraphRectWithColor(I(a[0]), 1, 1, 4, 4, I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                         },
                         [](size_t, int64_t v) { return std::clamp<int64_t>(v, 0, 255); }),
                 {Ends::Int, Ends::Int, Ends::Int, Ends::Int, Ends::Int}});
    e.push_back({{"CreateSubGraph_parent", {77}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      return NoHandleLeft([&] {
                          const int part = CreateSubGraph(2, 2, 4, 4, a[0] == 77 ? H_.picture : I(a[0]));
                          if (part == -1) return -1;
                          const int drawn = DrawGraphAt(10, 10, part, 1);
                          DeleteGraphHandle(part);
                          return drawn;
                      });
                  },
                  Faulted([](const Args& a) -> int64_t { return a[0] == 77 ? 0 : -1; }), Target::Screen,
                  [](const Args&) { return Rect64{10, 10, 14, 14}; }},
                 {Ends::Int}});
    e.push_back({{"DrawMaskHandle_mask", {77}, false,
                  [](const Args& a) -> int64_t {
                      Fault_.clear();
                      const int mask = LoadMaskImage(MaskFile().c_str());
                      // Made after the buffers of every size the row above asked for.
                      const int made = CreateMaskScreenBuffers(1, W, H);
                      Expect(made == 0, "refuses a mask buffer of the screen's size");
                      if (mask == -1 || made != 0) return -2;
                      std::vector<uint8_t> before(size_t(MaskScreen.pitch) * H);
                      for (size_t i = 0; i < before.size(); ++i) before[i] = uint8_t(i * 7 + 1);
                      std::memcpy(MaskScreen.buffer, before.data(), before.size());
                      const int result = DrawMaskHandle(10, 10, a[0] == 77 ? mask : I(a[0]), 2);
                      // The stamp lands as it is at (10, 10) in mode 2.
                      const uint8_t at = MaskScreen.buffer[11 * MaskScreen.pitch + 12];
                      const bool same = std::memcmp(MaskScreen.buffer, before.data(), before.size()) == 0;
                      Expect(a[0] == 77 ? at == uint8_t(16 * 2 + 1 + 1) : same,
                             a[0] == 77 ? "stamps another mask" : "changes the mask buffer");
                      ReleaseMaskScreen();
                      DeleteAllMaskHandles();
                      return result;
                  },
                  Faulted([](const Args& a) -> int64_t { return a[0] == 77 ? 0 : -1; }), Target::Screen,
                  [](const Args&) { return kNothing; }},
                 {Ends::Int}});
    // A spacing set through a handle that names no font reaches no font.
    e.push_back({{"SetFontSpacingOfHandle_font", {77}, false,
                  [](const Args& a) -> int64_t {
                      Fault_.clear();
                      const int result = SetFontSpacingOfHandle(5, a[0] == 77 ? Font_ : I(a[0]));
                      const int spacing = GetFontSpacingOfHandle(Font_);
                      Expect(spacing == (a[0] == 77 ? 5 : 0), "leaves the font a spacing of " + std::to_string(spacing));
                      SetFontSpacingOfHandle(0, Font_);
                      return result;
                  },
                  Faulted([](const Args& a) -> int64_t { return a[0] == 77 ? 0 : -1; }), Target::None, nullptr},
                 {Ends::Int}});
    // Text in the colour the call names: the pixels it paints in white,
    // each in the colour's low 24 bits.
    e.push_back({{"DrawTextWithFontEx_colour", {0x102030}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      return InColour(uint32_t(a[0]), [](uint32_t c) {
                          return int64_t{DrawTextWithFontEx(10, 20, "AB", c, Font_, 0, 0)};
                      });
                  },
                  Faulted([](const Args&) { return 0; }), Target::Screen, [](const Args&) { return kNothing; }},
                 {Ends::Unsigned}});
    // The font's handle, its edge colour (the font has no edge: no colour
    // shows) and the vertical switch (its truth value).
    e.push_back({FlagRow("DrawTextWithFontEx_args", {77, 0x102030, 0}, {0},
                         [](const Args& a) {
                             return DrawTextWithFontEx(10, 20, "AB", kWhite, a[0] == 77 ? Font_ : I(a[0]),
                                                       uint32_t(a[1]), I(a[2]));
                         },
                         [](size_t i, int64_t v) -> int64_t { return i == 1 ? 0x102030 : Flag(v); }),
                 {Ends::Int, Ends::Unsigned, Ends::Int}});
    // A graph's size is all a new one takes: the flag and the alpha switch
    // leave it as asked (an alpha drawable needs the hardware renderer).
    for (const bool drawable : {false, true})
        e.push_back({{drawable ? "CreateDrawableGraph_alpha" : "CreateGraphOfSize_flag", {0}, false,
                      [drawable](const Args& a) {
                          Fault_.clear();
                          return NoHandleLeft([&] {
                              const int graph = drawable ? CreateDrawableGraph(5, 3, I(a[0])) : CreateGraphOfSize(5, 3, I(a[0]));
                              if (graph < 0) return graph;
                              int w = 0, h = 0;
                              GetGraphDimensions(graph, &w, &h);
                              Expect(w == 5 && h == 3, "makes a graph of " + std::to_string(w) + " x " + std::to_string(h));
                              DeleteGraphHandle(graph);
                              return 0;
                          });
                      },
                      Faulted([drawable](const Args& a) -> int64_t {
                          return drawable && a[0] != 0 && !GraphicsSystem.hardwareActive ? -1 : 0;
                      }),
                      Target::None, nullptr},
                     {Ends::Int}});
    // Only the eight edges and corners of a drag move a side: any other
    // edge leaves the rectangle.
    e.push_back({{"HandleSizingMessage_edge", {WMSZ_BOTTOMRIGHT}, false,
                  [](const Args& a) -> int64_t {
                      Fault_.clear();
                      const uintptr_t edge = static_cast<uintptr_t>(a[0]);
                      Platform::RECT r{100, 100, 740, 580};
                      HandleSizingMessage(edge, &r);
                      if (edge >= WMSZ_LEFT && edge <= WMSZ_BOTTOMRIGHT)
                          Expect(r.left == 100 && r.top == 100, "moves the sides not dragged");
                      else
                          Expect(r.left == 100 && r.top == 100 && r.right == 740 && r.bottom == 580,
                                 "moves a side for an edge that is none");
                      return 0;
                  },
                  Faulted([](const Args&) { return 0; }), Target::None, nullptr},
                 {Ends::Word}});
    // Cells of the 32 x 16 image, two by two of 8 x 8: a count below 1 or
    // an image of no bytes (or cut short) is refused; the texture switch does nothing and
    // the mirror switch acts as its truth value (each cell drawn shows it).
    e.push_back({{"CreateDivGraphsFromImageMemory_count", {4, int64_t(DivImage().size())}, false,
                  [](const Args& a) {
                      Fault_.clear();
                      return NoHandleLeft([&] {
                          int cells[4] = {-1, -1, -1, -1};
                          const int made = CreateDivGraphsFromImageMemory(DivImage().data(), size_t(a[1]), I(a[0]), 2,
                                                                          2, 8, 8, cells, 1, 0, nullptr, 0);
                          for (int cell : cells)
                              if (cell != -1) DeleteGraphHandle(cell);
                          return made;
                      });
                  },
                  Faulted([](const Args& a) -> int64_t {
                      return a[0] < 1 || a[1] != int64_t(DivImage().size()) ? -1 : 0;
                  }),
                  Target::None, nullptr,
                  // A count past the four handles, or a size past the bytes, is
                  // the caller's buffer.
                  true, [](const Args& a) { return a[0] > 4 || a[1] < 0 || a[1] > int64_t(DivImage().size()); }},
                 I2});
    e.push_back({FlagRow("CreateDivGraphsFromImageMemory_switches", {1, 0}, {},
                         [](const Args& a) {
                             int cells[4] = {-1, -1, -1, -1};
                             int made = CreateDivGraphsFromImageMemory(DivImage().data(), DivImage().size(), 4, 2, 2,
                                                                       8, 8, cells, I(a[0]), I(a[1]), nullptr, 0);
                             for (int j = 0; j < 4; ++j)
                                 if (cells[j] != -1) {
                                     if (made == 0 && DrawGraphAt(4 + 10 * j, 30, cells[j], 0) != 0) made = -2;
                                     DeleteGraphHandle(cells[j]);
                                 }
                             return made;
                         },
                         [](size_t i, int64_t v) -> int64_t { return i == 0 ? 1 : Flag(v); }),
                 I2});
    return e;
}

const std::vector<Entry>& Entries() {
    static const std::vector<Entry> entries = MakeEntries();
    return entries;
}

// The pixels of the three watched targets.
struct Snapshot {
    std::vector<uint32_t> screen, graph, image;
    Platform::RECT clip, window;
};

class GraphicsSweep : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The sine table a library start makes: the fast turned draws read it.
        InitBaseFunctions();
        // A live window with a frame, its client away from the display's
        // corner, before the renderer starts in it.
        ASSERT_EQ(StartLiveWindow(environment_, clock_, W, H), "");
        Platform::RECT client{0, 0, 0, 0};
        Platform::GetClientRect(GetLibraryWindowHandle(), &client);
        ClientW_ = client.right, ClientH_ = client.bottom;
        const Platform::RECT outer = OuterRect();
        OuterW_ = int64_t{outer.right} - outer.left, OuterH_ = int64_t{outer.bottom} - outer.top;
        ASSERT_EQ(OuterW_, ClientW_ + kFrame.Left + kFrame.Right);

        PaintScreenPattern(W, H);
        H_ = Handles{};
        H_.picture = CreateGraphOfSize(G, G, 0);
        H_.blend = CreateGraphOfSize(G, G, 0);
        H_.source = CreateGraphOfSize(G, G, 0);
        H_.dest = CreateGraphOfSize(G, G, 0);
        StartSoftImageSystem();
        H_.soft = CreateSoftImage(G, G);
        ASSERT_GE(H_.picture, 0);
        ASSERT_GE(H_.blend, 0);
        ASSERT_GE(H_.source, 0);
        ASSERT_GE(H_.dest, 0);
        ASSERT_GE(H_.soft, 0);
        ASSERT_EQ(FillGraphWithColor(H_.picture, 250, 20, 30, 255), 0);
        ASSERT_EQ(FillGraphWithColor(H_.blend, 128, 128, 128, 255), 0);
        ASSERT_EQ(FillGraphWithColor(H_.source, 20, 250, 30, 255), 0);
        ASSERT_EQ(FillGraphWithColor(H_.dest, 20, 30, 250, 255), 0);
        // The picture with its top-left 3 x 2 texels in the transparent
        // colour: the transparency flag and the turns show on it.
        BASEIMAGE keyed{};
        ASSERT_EQ(CreateXRGB8BaseImage(G, G, &keyed), 0);
        FillImageSolid(&keyed, 250, 20, 30, 255);
        const uint32_t key = GraphicsDrawState.transparentColour;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) PutImagePixel(&keyed, x, y, key >> 16 & 255, key >> 8 & 255, key & 255, 255);
        H_.keyed = CreateGraphFromBaseImages(&keyed, nullptr, 0, nullptr);
        FreeImageBuffer(&keyed);
        ASSERT_GE(H_.keyed, 0);
        ASSERT_EQ(CreateARGB8BaseImage(G, G, &H_.sourceImage), 0);
        ASSERT_EQ(CreateARGB8BaseImage(G, G, &H_.destImage), 0);
        FillImageSolid(&H_.sourceImage, 200, 100, 50, 255);
        FillImageSolid(&H_.destImage, 10, 20, 30, 255);
        Font_ = LoadSweepFont(&Advance_);
        ASSERT_NE(Font_, -1);
        ASSERT_GT(Advance_, 0);
    }
    void TearDown() override {
        if (Font_ != -1) DeleteFontHandle(Font_);
        Font_ = -1;
        FreeImageBuffer(&H_.sourceImage);
        FreeImageBuffer(&H_.destImage);
        EndSoftImageSystem();
        StopLiveWindow();
        ScreenFixture::TearDown();
    }

    // The raw pixels, row by row (32-bit screens and images: one word a pixel).
    static std::vector<uint32_t> Rows(const uint8_t* pixels, int pitch, int width, int height) {
        std::vector<uint32_t> out(size_t(width) * height);
        for (int y = 0; y < height; ++y)
            std::memcpy(&out[size_t(y) * width], pixels + size_t(y) * pitch, size_t(width) * 4);
        return out;
    }
    static std::vector<uint32_t> Pixels(const MEMIMG& image) {
        return Rows(image.Pixels, image.Base->Pitch, image.Width, image.Height);
    }
    static std::vector<uint32_t> Pixels(BASEIMAGE& image) {
        return Rows(static_cast<const uint8_t*>(image.Pixels), image.Pitch, image.Width, image.Height);
    }
    Snapshot Take() {
        Snapshot s{Pixels(SoftwareScreens.main), Pixels(GetGraphEntry(H_.dest)->softView), Pixels(H_.destImage), {},
                   OuterRect()};
        GetDrawClipRect(&s.clip);
        return s;
    }
    // The first pixel of `after` outside `keep` (width w) that differs.
    static std::string Changed(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int w,
                               const Rect64& keep) {
        if (before == after) return "";
        for (size_t i = 0; i < before.size(); ++i) {
            const int64_t x = int64_t(i % w), y = int64_t(i / w);
            const bool inside = x >= keep.left && x < keep.right && y >= keep.top && y < keep.bottom;
            if (!inside && before[i] != after[i])
                return "changes pixel " + std::to_string(x) + "," + std::to_string(y) + " outside its rectangle";
        }
        return "";
    }

    void SweepEachEntry() {
        // Made here: the rows name the fixture's graphs.
        for (const EachEntry& each : MakeEachEntries())
            EXPECT_EQ(SweepEach(each.entry, each.kinds, [this](const Entry& e, const Args& args) { return Check(e, args); }),
                      0)
                << each.entry.name;
    }

    std::string Check(const Entry& entry, const Args& args) {
        const Snapshot before = Take();
        const int64_t got = entry.call(args);
        std::string why = entry.expect(args, got);
        if (!why.empty()) return why;
        const Snapshot after = Take();
        // A refused call leaves everything as it was.
        if (got == -1) {
            if (before.screen != after.screen || before.graph != after.graph || before.image != after.image)
                return "is refused but changes pixels";
            if (!SameRect(before.clip, after.clip)) return "is refused but changes the clip";
            if (!SameRect(before.window, after.window)) return "is refused but moves the window";
            return "";
        }
        const Rect64 rect = entry.affected ? entry.affected(args) : kNothing;
        const Rect64 screen = entry.target == Target::Screen ? rect : kNothing;
        const Rect64 graph = entry.target == Target::Graph ? rect : kNothing;
        const Rect64 image = entry.target == Target::Image ? rect : kNothing;
        why = Changed(before.screen, after.screen, W, screen);
        if (why.empty()) why = Changed(before.graph, after.graph, G, graph);
        if (why.empty()) why = Changed(before.image, after.image, G, image);
        return why;
    }
};

// One run for every function: the renderer starts once, and each call is
// judged against the pixels just before it. Then each argument alone at the
// ends of its own type: the handles, flags, colours, float places, scales
// and angles of the draws, the channels of the fills, the handles of the
// copies and transfers, each call judged by what it leaves where a caller
// reads it.
TEST_F(GraphicsSweep, EveryArgumentOfEveryFunctionAtTheEndsOfItsRange) {
    for (const Entry& entry : Entries())
        EXPECT_EQ(Sweep(entry, [this](const Entry& e, const Args& args) { return Check(e, args); }), 0) << entry.name;
    SweepEachEntry();
}

// Each number of a colour format alone at the ends of its type, and the
// bitmap switch and the graph's handle, over an 8 x 8 32-bit bitmap: the
// bitmap is an image of that format when the format is plain with pixels of
// four bytes (the view copies the format whole) and refused otherwise, and
// the rectangle then reaches the graph as it does from that image; a set
// switch (any value but 0) takes the bitmap, 0 the image; a handle that
// names no graph is refused. Refused, the graph keeps its pixels.
TEST_F(GraphicsSweep, ColourFormatsAndSwitchesOfABitmapRectangle) {
    uint32_t* bits = nullptr;
    Platform::HBITMAP bitmap = MakeXrgbBitmap(G, G, &bits);
    ASSERT_NE(bitmap, nullptr);
    for (int i = 0; i < G * G; ++i) bits[i] = 0xFF000000u | uint32_t(i * 0x030507 + 0x402010);
    const int reference = CreateGraphOfSize(G, G, 0);
    ASSERT_GE(reference, 0);
    ColorFormatRecord xrgb{};
    InitColorFormatXRGB8(&xrgb);
    const Platform::RECT rect{1, 2, 6, 7};
    int failures = 0;
    // The call against the image road's call with `image` into the
    // reference graph (none: refused).
    auto row = [&](const std::string& name, const ColorFormatRecord* f, int useBitmaps, int handle,
                   const BASEIMAGE* image) {
        for (int graph : {H_.dest, reference}) ASSERT_EQ(FillGraphWithColor(graph, 0, 255, 0, 255), 0);
        const std::vector<uint32_t> before = Pixels(GetGraphEntry(H_.dest)->softView);
        const int result = BitmapPairToGraphRaw(f, bitmap, nullptr, useBitmaps, &H_.sourceImage, nullptr, &rect, 2, 1,
                                                handle);
        const int want = image ? BitmapPairToGraphRaw(nullptr, nullptr, nullptr, 0, image, nullptr, &rect, 2, 1,
                                                      reference)
                               : -1;
        std::string why = Want(want, result);
        const std::vector<uint32_t> after = Pixels(GetGraphEntry(H_.dest)->softView);
        if (why.empty() && after != (image ? Pixels(GetGraphEntry(reference)->softView) : before))
            why = image ? "leaves other pixels than the image would" : "is refused but changes the graph";
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << ": " << why;
    };
    auto viewOf = [&](const ColorFormatRecord& f) {
        BASEIMAGE same{};
        same.Format = f, same.Width = G, same.Height = G, same.Pitch = G * 4, same.Pixels = bits;
        return same;
    };
    auto format = [&](const std::string& name, const ColorFormatRecord& f) {
        const BASEIMAGE same = viewOf(f);
        const bool takes = f.Type == BASEIMAGE_TYPE_PLAIN && f.BytesPerPixel == 4;
        row(name, &f, 1, H_.dest, takes ? &same : nullptr);
    };
    ForEachColorFormatEnd(xrgb, format);
    const BASEIMAGE view = viewOf(xrgb);
    for (int64_t v : IntEnds())
        row("useBitmaps=" + std::to_string(v), &xrgb, I(v), H_.dest, v != 0 ? &view : &H_.sourceImage);
    for (int64_t v : IntEnds()) row("handle=" + std::to_string(v), &xrgb, 1, I(v), nullptr);
    EXPECT_EQ(failures, 0);
    DeleteGraphHandle(reference);
    Platform::DeleteObject(bitmap);
}

// The same with drawing through an empty mask: every draw takes the masked
// road and still leaves the same pixels.
TEST_F(GraphicsSweep, EveryArgumentOfEveryFunctionThroughTheMask) {
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_EQ(FillMaskLayer(0), 0);
    ASSERT_EQ(IsMaskScreenEnabled(), 1);
    for (const Entry& entry : Entries())
        EXPECT_EQ(Sweep(entry, [this](const Entry& e, const Args& args) { return Check(e, args); }), 0) << entry.name;
    SweepEachEntry();
}

}  // namespace
