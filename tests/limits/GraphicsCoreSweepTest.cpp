// The sweep over the float-position draws, the box primitives, the draw
// state setters and the graph handle queries, on the software renderer
// (64 x 48 x 32). Each call is judged by its result, by the pixels it may
// change and by the draw state it leaves: a setter stores what its rule
// gives (clamped or as given), and a refused call changes nothing.
#include "../graphics2/Graphics2Support.h"
#include "LiveWindowSupport.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace VoDov;
using namespace Graphics2Test;
using namespace LimitsTest;

namespace GraphicsCoreRows {

constexpr int W = 64, H = 48;  // the screen
constexpr int G = 8;           // the graph drawn is G x G
const uint32_t kWhite = 0xFFFFFF;
const uint32_t kPicture = 0xFA141E;  // the graph's one colour

int I(int64_t v) { return static_cast<int>(v); }
float F(int64_t v) { return static_cast<float>(v); }
// An int argument passed as a float, truncated as the draws truncate it.
int64_t T(int64_t v) { return HeldTrunc(F(v)); }
int64_t Byte(int64_t v) { return std::clamp<int64_t>(v, 0, 255); }

struct Handles {
    int picture = -1;   // the graph drawn
    int drawable = -1;  // a graph that can be drawn into
};
Handles H_;
std::string fault;  // what a call did wrong beyond its result

// The draw state a caller can set, whole.
struct StateView {
    int32_t blendMode, blendParam;
    uint32_t bright;
    int32_t added[3];
    float addedF[3];
    int32_t alphaMode, alphaRef, sampling;
    Platform::RECT clip;
    int32_t target;
    uint32_t transparent;
    int32_t blendImage, blendKind, blendParams[2];
    auto Tie() const {
        return std::tie(blendMode, blendParam, bright, added[0], added[1], added[2], addedF[0], addedF[1], addedF[2],
                        alphaMode, alphaRef, sampling, clip.left, clip.top, clip.right, clip.bottom, target,
                        transparent, blendImage, blendKind, blendParams[0], blendParams[1]);
    }
    bool operator==(const StateView& o) const { return Tie() == o.Tie(); }
};
StateView Current() {
    const DrawState& s = GraphicsDrawState;
    return {s.blendMode,
            s.blendParam,
            s.drawBright,
            {s.addedColour[0], s.addedColour[1], s.addedColour[2]},
            {s.addedColourF[0], s.addedColourF[1], s.addedColourF[2]},
            s.alphaTestMode,
            s.alphaTestRef,
            s.samplingMode,
            s.clip,
            s.target,
            s.transparentColour,
            s.blendImage,
            s.blendImageKind,
            {s.blendImageParams[0], s.blendImageParams[1]}};
}
void Expect(bool right, const std::string& what) {
    if (!right && fault.empty()) fault = what;
}

// The result, or the fault the call left.
std::string WithFault(int64_t want, int64_t got) {
    const std::string why = Want(want, got);
    return why.empty() ? fault : why;
}

// Whether every screen pixel of `r` has the colour.
void ExpectFilled(const Rect64& r, uint32_t rgb) {
    const MEMIMG& screen = SoftwareScreens.main;
    for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, H); ++y)
        for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, W); ++x)
            if (PixelAt(screen, int(x), int(y)) != rgb) {
                Expect(false, "leaves pixel " + std::to_string(x) + "," + std::to_string(y) + " of its rectangle");
                return;
            }
}

Rect64 Widened(const Rect64& r, int64_t by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

std::vector<Entry> MakeEntries() {
    std::vector<Entry> e;
    auto zero = [](const Args&, int64_t got) { return WithFault(0, got); };

    // ---- boxes: the rectangle with its corners ordered, right and bottom
    // exclusive; the filled one covers it.
    e.push_back({"DrawFilledRect", {10, 10, 30, 30}, false,
                 [](const Args& a) {
                     fault.clear();
                     const int result = DrawFilledRect(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite);
                     ExpectFilled(OrderedRect(a[0], a[1], a[2], a[3]), kWhite);
                     return result;
                 },
                 zero, Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});
    e.push_back({"DrawRectOutline", {10, 10, 30, 30}, false,
                 [](const Args& a) { return DrawRectOutline(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kWhite); }, zero,
                 Target::Screen, [](const Args& a) { return OrderedRect(a[0], a[1], a[2], a[3]); }});

    // ---- the graph at a float position: the position truncated, the graph
    // covering G x G there, whatever the transparency flag; any handle but
    // the graph's is refused and draws nothing.
    auto at = [](const Args& a) { return SizedRect(T(a[0]), T(a[1]), G, G); };
    auto ofHandle = [at](const Args& a) { return a[2] == H_.picture ? at(a) : kNothing; };
    auto handleResult = [](const Args& a, int64_t got) { return WithFault(a[2] == H_.picture ? 0 : -1, got); };
    e.push_back({"DrawGraphAtF", {10, 10, H_.picture, 1}, false,
                 [at](const Args& a) {
                     fault.clear();
                     const int result = DrawGraphAtF(F(a[0]), F(a[1]), I(a[2]), I(a[3]));
                     if (a[2] == H_.picture) ExpectFilled(at(a), kPicture);
                     return result;
                 },
                 handleResult, Target::Screen, ofHandle});
    // Mirrored, the graph covers the same place; one so far out that a
    // float cannot tell its edges apart lies off every screen: nothing to
    // draw, as for the unmirrored graph.
    for (auto [tx, ty] : {std::pair{1, 0}, {0, 1}, {1, 1}})
        e.push_back({"DrawGraphFlippedF_" + std::to_string(tx) + std::to_string(ty), {10, 10, H_.picture}, false,
                     [tx = tx, ty = ty, at](const Args& a) {
                         fault.clear();
                         const int result = DrawGraphFlippedF(F(a[0]), F(a[1]), I(a[2]), 1, tx, ty);
                         if (a[2] == H_.picture) ExpectFilled(at(a), kPicture);
                         return result;
                     },
                     handleResult, Target::Screen, ofHandle});
    // Turned about its middle at (x, y) by nothing at scale 1: within the
    // graph's half and the 5-pixel margin round the truncated position.
    auto turned = [](const Args& a) {
        return a[2] == H_.picture ? Widened(SizedRect(T(a[0]) - 4, T(a[1]) - 4, G, G), 6) : kNothing;
    };
    e.push_back({"DrawGraphRotatedF", {20, 20, H_.picture, 0, 0}, false,
                 [](const Args& a) {
                     return DrawGraphRotatedF(F(a[0]), F(a[1]), 1.0, 0.0, I(a[2]), 1, I(a[3]), I(a[4]));
                 },
                 handleResult, Target::Screen, turned});
    e.push_back({"DrawGraphRotatedFast", {20, 20, H_.picture, 0, 0}, false,
                 [](const Args& a) {
                     return DrawGraphRotatedFast(F(a[0]), F(a[1]), 1.0f, 0.0f, I(a[2]), 1, I(a[3]), I(a[4]));
                 },
                 handleResult, Target::Screen, turned});
    // The quadrangle of the box's four corners stays inside the box, one
    // pixel round.
    e.push_back({"DrawGraphQuadF", {10, 10, 30, 20}, false,
                 [](const Args& a) {
                     const float x1 = F(a[0]), y1 = F(a[1]), x2 = F(a[2]), y2 = F(a[3]);
                     return DrawGraphQuadF(x1, y1, x2, y1, x2, y2, x1, y2, H_.picture, 1);
                 },
                 zero, Target::Screen,
                 [](const Args& a) { return Widened(OrderedRect(T(a[0]), T(a[1]), T(a[2]), T(a[3])), 1); }});
    // Unturned and at scale 1, the graph's point (centreX, centreY) lands on
    // (x, y): the graph covers G x G at x - centreX, worked out from the
    // float arguments.
    auto centred = [](const Args& a) {
        return SizedRect(HeldTrunc(double{F(a[0])} - F(a[2])), HeldTrunc(double{F(a[1])} - F(a[3])), G, G);
    };
    for (int turn : {0, 1}) {
        e.push_back({"DrawGraphRotatedScaledXYF_" + std::to_string(turn), {20, 20, 4, 4}, false,
                     [turn, centred](const Args& a) {
                         fault.clear();
                         const int result = DrawGraphRotatedScaledXYF(F(a[0]), F(a[1]), F(a[2]), F(a[3]), 1.0, 1.0,
                                                                      0.0, H_.picture, 1, turn, turn);
                         ExpectFilled(centred(a), kPicture);
                         return result;
                     },
                     zero, Target::Screen, centred});
        e.push_back({"DrawGraphRotatedScaledXYFastF_" + std::to_string(turn), {20, 20, 4, 4}, false,
                     [turn, centred](const Args& a) {
                         fault.clear();
                         const int result = DrawGraphRotatedScaledXYFastF(F(a[0]), F(a[1]), F(a[2]), F(a[3]), 1.0f,
                                                                          1.0f, 0.0f, H_.picture, 1, turn, turn);
                         ExpectFilled(centred(a), kPicture);
                         return result;
                     },
                     zero, Target::Screen, centred});
    }

    // ---- draw state: each setter stores what its rule gives and nothing
    // else; the row puts the state back.
    auto setter = [](auto set) {
        return [set](const Args& a) -> int64_t {
            fault.clear();
            const StateView before = Current();
            StateView want = before;
            const int result = set(a, want);
            Expect(Current() == want, "stores another state");
            // Back as it was, through the state itself.
            DrawState& s = GraphicsDrawState;
            SetDrawBlendState(before.blendMode, before.blendParam);
            SetDrawBrightRGB(int(before.bright >> 16), int(before.bright >> 8 & 255), int(before.bright & 255));
            SetAddedDrawColor(before.added[0], before.added[1], before.added[2]);
            SetAlphaTestMode(before.alphaMode, before.alphaRef);
            SetDrawSamplingMode(before.sampling);
            SetTransparentColor(int(before.transparent >> 16), int(before.transparent >> 8 & 255),
                                int(before.transparent & 255));
            SetBlendImageGraph(before.blendImage, 1, before.blendParams[0], before.blendParams[1]);
            s.blendImageKind = before.blendKind;
            Expect(Current() == before, "cannot be put back");
            return result;
        };
    };
    // Mode as given, parameter clamped to 0-255.
    e.push_back({"SetDrawBlendState", {1, 128}, false, setter([](const Args& a, StateView& want) {
                     want.blendMode = I(a[0]);
                     want.blendParam = I(Byte(a[1]));
                     return SetDrawBlendState(I(a[0]), I(a[1]));
                 }),
                 zero, Target::Screen, nullptr});
    // Each channel clamped to 0-255.
    e.push_back({"SetDrawBrightRGB", {10, 20, 30}, false, setter([](const Args& a, StateView& want) {
                     want.bright = uint32_t(Byte(a[0]) << 16 | Byte(a[1]) << 8 | Byte(a[2]));
                     return SetDrawBrightRGB(I(a[0]), I(a[1]), I(a[2]));
                 }),
                 zero, Target::Screen, nullptr});
    // Stored as given, and as given over 255 in float.
    e.push_back({"SetAddedDrawColor", {1, 2, 3}, false, setter([](const Args& a, StateView& want) {
                     for (int i = 0; i < 3; ++i) {
                         want.added[i] = I(a[i]);
                         want.addedF[i] = static_cast<float>(I(a[i])) / 255.0f;
                     }
                     return SetAddedDrawColor(I(a[0]), I(a[1]), I(a[2]));
                 }),
                 zero, Target::Screen, nullptr});
    // Mode as given, reference clamped to 0-255.
    e.push_back({"SetAlphaTestMode", {2, 100}, false, setter([](const Args& a, StateView& want) {
                     want.alphaMode = I(a[0]);
                     want.alphaRef = I(Byte(a[1]));
                     return SetAlphaTestMode(I(a[0]), I(a[1]));
                 }),
                 zero, Target::Screen, nullptr});
    e.push_back({"SetDrawSamplingMode", {1}, false, setter([](const Args& a, StateView& want) {
                     want.sampling = I(a[0]);
                     return SetDrawSamplingMode(I(a[0]));
                 }),
                 zero, Target::Screen, nullptr});
    // The low byte of each channel.
    e.push_back({"SetTransparentColor", {255, 0, 255}, false, setter([](const Args& a, StateView& want) {
                     want.transparent = uint32_t((a[0] & 255) << 16 | (a[1] & 255) << 8 | (a[2] & 255));
                     return SetTransparentColor(I(a[0]), I(a[1]), I(a[2]));
                 }),
                 zero, Target::Screen, nullptr});
    // A graph above 0 must be valid (the one graph drawn here); 0 or less
    // clears the blend image. Kinds outside 0-2 are refused; kind 0 takes
    // one parameter, kind 1 two (clamped to 0-255), kind 2 none.
    auto blendImage = [](int64_t graph, int64_t kind, int64_t p1, int64_t p2, StateView& want) -> int64_t {
        if (kind < 0 || kind > 2 || (graph > 0 && graph != H_.picture)) return -1;
        want.blendImage = graph > 0 ? I(graph) : -1;
        want.blendKind = I(kind);
        if (kind <= 1) want.blendParams[0] = I(Byte(p1));
        if (kind == 1) want.blendParams[1] = I(Byte(p2));
        return 0;
    };
    e.push_back({"SetBlendImageGraph", {H_.picture, 1, 10, 20}, false, setter([blendImage](const Args& a, StateView& want) {
                     const int64_t wanted = blendImage(a[0], a[1], a[2], a[3], want);
                     const int result = SetBlendImageGraph(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                     Expect(result == wanted, "gives " + std::to_string(result));
                     return result;
                 }),
                 [blendImage](const Args& a, int64_t got) {
                     StateView ignored{};
                     return WithFault(blendImage(a[0], a[1], a[2], a[3], ignored), got);
                 },
                 Target::Screen, nullptr});
    e.push_back({"SetBlendImageShort", {H_.picture, 10, 20}, false, setter([blendImage](const Args& a, StateView& want) {
                     blendImage(a[0], 1, a[1], a[2], want);
                     return SetBlendImageShort(I(a[0]), I(a[1]), I(a[2]));
                 }),
                 [blendImage](const Args& a, int64_t got) {
                     StateView ignored{};
                     return WithFault(blendImage(a[0], 1, a[1], a[2], ignored), got);
                 },
                 Target::Screen, nullptr});
    // No swept value is a screen value or a drawable graph: refused, the
    // target and its clip kept.
    e.push_back({"SetDrawTargetScreen", {-4}, false, setter([](const Args& a, StateView&) {
                     return SetDrawTargetScreen(I(a[0]));
                 }),
                 [](const Args&, int64_t got) { return WithFault(-1, got); }, Target::Screen, nullptr});

    // Switches: fog and the depth test store the flag as given; lighting
    // stores whether it is off (any value but 0 turns it on). The row gives
    // what was stored and puts the old value back.
    struct Switch {
        const char* name;
        int (*set)(int);
        int32_t DrawState::*field;
        bool inverted;
    };
    const Switch switches[] = {
        {"SetFogEnabled", [](int flag) { return SetFogEnabled(flag); }, &DrawState::fogEnabled, false},
        {"SetDepthTestEnabled", [](int flag) { return SetDepthTestEnabled(flag); }, &DrawState::depthTest, false},
        {"SetLightingEnabled", [](int flag) { return SetLightingEnabled(flag); }, &DrawState::lightingDisabled, true}};
    for (const Switch sw : switches)
        e.push_back({sw.name, {1}, false,
                     [sw](const Args& a) -> int64_t {
                         fault.clear();
                         const int32_t before = GraphicsDrawState.*sw.field;
                         const int result = sw.set(I(a[0]));
                         const int64_t stored = GraphicsDrawState.*sw.field;
                         sw.set(sw.inverted ? !before : before);
                         Expect(GraphicsDrawState.*sw.field == before, "cannot be put back");
                         Expect(result == 0, "gives " + std::to_string(result));
                         return stored;
                     },
                     [sw](const Args& a, int64_t got) {
                         return WithFault(sw.inverted ? (a[0] == 0 ? 1 : 0) : a[0], got);
                     },
                     Target::Screen, nullptr});

    // ---- pure rules
    // Inner radii r + e - t/2 and outer radii r + t/2 (e = 1 for an even
    // thickness), all positive, worked out in 64 bits.
    e.push_back({"ThickOvalHasRings", {5, 5, 3}, false,
                 [](const Args& a) -> int64_t { return ThickOvalHasRings(I(a[0]), I(a[1]), I(a[2])); },
                 [](const Args& a, int64_t got) {
                     const int64_t h = a[2] / 2, even = a[2] % 2 == 0 ? 1 : 0;
                     const bool rings = a[0] + even - h > 0 && a[1] + even - h > 0 && a[0] + h > 0 && a[1] + h > 0;
                     return Want(rings ? 1 : 0, got);
                 },
                 Target::None, nullptr});
    // On a 32-bit screen a colour is its low 24 bits.
    e.push_back({"SoftScreenColour", {0x102030}, false,
                 [](const Args& a) -> int64_t { return SoftScreenColour(static_cast<uint32_t>(a[0])); },
                 [](const Args& a, int64_t got) { return Want(static_cast<uint32_t>(a[0]) & 0xFFFFFF, got); },
                 Target::None, nullptr});

    // ---- graph handles: only the graph's own handle is one, and a refusal
    // deletes nothing.
    e.push_back({"IsGraphHandleValid", {0}, false,
                 [](const Args& a) -> int64_t { return IsGraphHandleValid(I(a[0])); },
                 [](const Args& a, int64_t got) { return Want(a[0] == H_.picture ? 1 : 0, got); }, Target::None,
                 nullptr});
    // The screen's size for -2 and -4, the graph's for its handle; refused
    // otherwise, the outputs kept.
    e.push_back({"GetGraphDimensions", {0}, false,
                 [](const Args& a) -> int64_t {
                     fault.clear();
                     int w = -7, h = -7;
                     const int result = GetGraphDimensions(I(a[0]), &w, &h);
                     const int64_t wantW = a[0] == -2 || a[0] == -4 ? W : a[0] == H_.picture ? G : -7;
                     const int64_t wantH = a[0] == -2 || a[0] == -4 ? H : a[0] == H_.picture ? G : -7;
                     Expect(w == wantW && h == wantH, "gives " + std::to_string(w) + " x " + std::to_string(h));
                     return result;
                 },
                 [](const Args& a, int64_t got) {
                     return WithFault(a[0] == -2 || a[0] == -4 || a[0] == H_.picture ? 0 : -1, got);
                 },
                 Target::None, nullptr});
    e.push_back({"DeleteGraphHandle", {0}, false,
                 [](const Args& a) -> int64_t {
                     fault.clear();
                     const int result = DeleteGraphHandle(I(a[0]));
                     Expect(IsGraphHandleValid(H_.picture) && IsGraphHandleValid(H_.drawable), "deletes a graph");
                     return result;
                 },
                 [](const Args&, int64_t got) { return WithFault(-1, got); }, Target::None, nullptr});
    return e;
}

class GraphicsCoreSweep : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(W, H, 32);
        PaintScreenPattern(W, H);
        H_ = Handles{};
        H_.picture = CreateGraphOfSize(G, G, 0);
        H_.drawable = CreateDrawableGraph(G, G, 0);
        ASSERT_GE(H_.picture, 0);
        ASSERT_GE(H_.drawable, 0);
        ASSERT_EQ(FillGraphWithColor(H_.picture, 250, 20, 30, 255), 0);
        // A blend state the setters' rows can put back exactly.
        ASSERT_EQ(SetBlendImageGraph(-1, 1, 0, 0), 0);
    }

    static std::vector<uint32_t> Screen() {
        const MEMIMG& screen = SoftwareScreens.main;
        std::vector<uint32_t> out(size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) out[size_t(y) * W + x] = PixelAt(screen, x, y);
        return out;
    }

    std::string Check(const Entry& entry, const Args& args) {
        const std::vector<uint32_t> before = Screen();
        const StateView state = Current();
        const int64_t got = entry.call(args);
        std::string why = entry.expect(args, got);
        if (!why.empty()) return why;
        if (!(Current() == state)) return "leaves the draw state changed";
        const std::vector<uint32_t> after = Screen();
        const Rect64 keep = entry.target == Target::Screen && entry.affected ? entry.affected(args) : kNothing;
        for (size_t i = 0; i < before.size(); ++i) {
            const int64_t x = int64_t(i % W), y = int64_t(i / W);
            const bool inside = x >= keep.left && x < keep.right && y >= keep.top && y < keep.bottom;
            if (!inside && before[i] != after[i])
                return "changes pixel " + std::to_string(x) + "," + std::to_string(y) + " outside its rectangle";
        }
        return "";
    }
};

TEST_F(GraphicsCoreSweep, EveryArgumentOfEveryFunctionAtTheEndsOfItsRange) {
    // Made here: the rows name the graph's handle.
    for (const Entry& entry : MakeEntries())
        EXPECT_EQ(Sweep(entry, [this](const Entry& e, const Args& args) { return Check(e, args); }), 0) << entry.name;
}

}  // namespace GraphicsCoreRows
