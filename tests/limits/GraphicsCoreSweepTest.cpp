// The sweep over the float-position draws, the box primitives, the draw
// state setters and the graph handle queries, on the software renderer
// (64 x 48 x 32). Each call is judged by its result, by the pixels it may
// change and by the draw state it leaves: a setter stores what its rule
// gives (clamped or as given), and a refused call changes nothing.
#include "../graphics2/Graphics2Support.h"
#include "LiveWindowSupport.h"
#include "DrawSweepSupport.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsDraw2.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxSystem.h"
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
    int keyed = -1;     // the graph's colour with a corner of the transparent colour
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

// ---- each argument alone at the ends of its own type ------------------------------------

struct EachEntry {
    Entry entry;
    std::vector<Ends> kinds;
};

// The screen's pixels against what the draw's rule paints, in the graph's
// colour; the result as the call gives it.
int64_t Painting(const Painted& painted, uint32_t rgb, const std::function<int64_t()>& draw) {
    int64_t result = 0;
    const std::string why = JudgePainted(painted, rgb, draw, &result);
    Expect(why.empty(), why);
    return result;
}
int64_t Same(const std::function<int64_t()>& call, const std::function<int64_t()>& held) {
    int64_t result = 0;
    const std::string why = SameAsHeld(call, held, &result);
    Expect(why.empty(), why);
    return result;
}
// A flag read as set or clear.
int64_t Flag(int64_t v) { return v != 0 ? 1 : 0; }
double D(int64_t bits) { return AsReal(bits); }
float Fl(int64_t bits) { return AsFloat(bits); }

// A row whose arguments are the graph and flags of a draw of the keyed
// graph: a handle that names no graph is refused and changes nothing; the
// flags act as their truth values.
Entry FlagRow(const std::string& name, Args normal, size_t handleAt,
              std::function<int64_t(const Args&)> draw) {
    return {name, normal, false,
            [normal, handleAt, draw](const Args& a) -> int64_t {
                fault.clear();
                if (a[handleAt] != normal[handleAt]) return draw(a);
                Args held = a;
                for (size_t i = 0; i < a.size(); ++i)
                    if (i != handleAt) held[i] = Flag(a[i]);
                return Same([&] { return draw(a); }, [&] { return draw(held); });
            },
            [normal, handleAt](const Args& a, int64_t got) {
                return WithFault(a[handleAt] == normal[handleAt] ? 0 : -1, got);
            },
            Target::Screen, [](const Args&) { return kNothing; }};
}

std::vector<EachEntry> MakeEachEntries() {
    std::vector<EachEntry> e;
    const std::vector<Ends> R2 = {Ends::Real, Ends::Real};
    auto resultOf = [](int64_t* want) {
        return [want](const Args&, int64_t got) { return WithFault(*want, got); };
    };
    static int64_t want = 0;  // the result the row's rule gives for its last call

    // Boxes in every colour: on a 32-bit screen a colour is its low 24 bits.
    e.push_back({{"DrawFilledRect_colour", {0x102030}, false,
                  [](const Args& a) {
                      fault.clear();
                      want = 0;
                      Painted p{{Box(10, 12, 30, 20)}, false, 0.4, 0.4};
                      return Painting(p, uint32_t(a[0]) & 0xFFFFFF,
                                      [&] { return DrawFilledRect(10, 12, 30, 20, uint32_t(a[0])); });
                  },
                  resultOf(&want), Target::Screen, nullptr},
                 {Ends::Unsigned}});
    e.push_back({{"DrawRectOutline_colour", {0x102030}, false,
                  [](const Args& a) {
                      fault.clear();
                      want = 0;
                      Painted p{{Box(10, 12, 30, 13), Box(10, 19, 30, 20), Box(10, 12, 11, 20), Box(29, 12, 30, 20)},
                                false, 0.4, 0.4};
                      return Painting(p, uint32_t(a[0]) & 0xFFFFFF,
                                      [&] { return DrawRectOutline(10, 12, 30, 20, uint32_t(a[0])); });
                  },
                  resultOf(&want), Target::Screen, nullptr},
                 {Ends::Unsigned}});

    // The graph at a float position: truncated, NaN as 0; far off it lies
    // off every screen and nothing is drawn.
    e.push_back({{"DrawGraphAtF_reals", {Real(10), Real(12)}, false,
                  [](const Args& a) {
                      fault.clear();
                      want = 0;
                      const double x = Truncated(Fl(a[0])), y = Truncated(Fl(a[1]));
                      Painted p{{Box(x, y, x + G, y + G)}, false, 0.4, 0.4};
                      return Painting(p, kPicture, [&] { return DrawGraphAtF(Fl(a[0]), Fl(a[1]), H_.picture, 1); });
                  },
                  resultOf(&want), Target::Screen, nullptr},
                 R2});
    // Mirrored: the stretched draw between the turned edges; a position that
    // is no finite number places nothing, and one so far out that its edges
    // truncate alike lies off every screen (nothing drawn, 0 either way).
    for (auto [tx, ty] : {std::pair{1, 0}, {0, 1}, {1, 1}})
        e.push_back({{"DrawGraphFlippedF_reals_" + std::to_string(tx) + std::to_string(ty), {Real(10), Real(12)},
                      false,
                      [tx = tx, ty = ty](const Args& a) {
                          fault.clear();
                          const float x = Fl(a[0]), y = Fl(a[1]);
                          const Painted p = StretchedShape(tx ? x + G : x, ty ? y + G : y, tx ? x : x + G,
                                                           ty ? y : y + G, &want);
                          return Painting(p, kPicture,
                                          [&] { return DrawGraphFlippedF(x, y, H_.picture, 1, tx, ty); });
                      },
                      resultOf(&want), Target::Screen, nullptr},
                     R2});
    e.push_back({FlagRow("DrawGraphFlippedF_flags", {H_.keyed, 1, 1, 1}, 0,
                         [](const Args& a) {
                             return DrawGraphFlippedF(10.5f, 12.f, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                         }),
                 {Ends::Int, Ends::Int, Ends::Int, Ends::Int}});

    // Turned about its middle at (x, y): see TurnedShape.
    for (const bool fast : {false, true}) {
        const std::string name = fast ? "DrawGraphRotatedFast" : "DrawGraphRotatedF";
        e.push_back({{name + "_reals", {Real(20), Real(22), Real(1), Real(0.5)}, false,
                      [fast](const Args& a) {
                          fault.clear();
                          want = 0;
                          const Painted p = TurnedShape(Fl(a[0]), Fl(a[1]), D(a[2]), D(a[3]), G, G);
                          return Painting(p, kPicture, [&] {
                              return fast ? DrawGraphRotatedFast(Fl(a[0]), Fl(a[1]), Fl(a[2]), Fl(a[3]), H_.picture,
                                                                 1, 0, 0)
                                          : DrawGraphRotatedF(Fl(a[0]), Fl(a[1]), D(a[2]), D(a[3]), H_.picture, 1,
                                                              0, 0);
                          });
                      },
                      resultOf(&want), Target::Screen, nullptr},
                     {Ends::Real, Ends::Real, Ends::Real, Ends::Real}});
        e.push_back({FlagRow(name + "_flags", {H_.keyed, 1, 1, 1}, 0,
                             [fast](const Args& a) {
                                 return fast ? DrawGraphRotatedFast(20.f, 22.f, 1.f, 0.5f, I(a[0]), I(a[1]), I(a[2]),
                                                                    I(a[3]))
                                             : DrawGraphRotatedF(20.f, 22.f, 1.0, 0.5, I(a[0]), I(a[1]), I(a[2]),
                                                                 I(a[3]));
                             }),
                     {Ends::Int, Ends::Int, Ends::Int, Ends::Int}});
    }

    // The quadrangle of four float corners clockwise from the top-left.
    e.push_back({{"DrawGraphQuadF_reals",
                  {Real(10), Real(10), Real(30), Real(12), Real(34), Real(24), Real(8), Real(20)},
                  false,
                  [](const Args& a) {
                      fault.clear();
                      want = 0;
                      float f[8];
                      double xs[4], ys[4];
                      for (int k = 0; k < 8; ++k) f[k] = Fl(a[k]);
                      for (int k = 0; k < 4; ++k) xs[k] = f[2 * k], ys[k] = f[2 * k + 1];
                      return Painting(QuadShape(xs, ys), kPicture, [&] {
                          return DrawGraphQuadF(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], H_.picture, 1);
                      });
                  },
                  resultOf(&want), Target::Screen, nullptr},
                 std::vector<Ends>(8, Ends::Real)});
    e.push_back({FlagRow("DrawGraphQuadF_flags", {H_.keyed, 1}, 0,
                         [](const Args& a) {
                             return DrawGraphQuadF(10, 10, 30, 12, 34, 24, 8, 20, I(a[0]), I(a[1]));
                         }),
                 {Ends::Int, Ends::Int}});

    // The graph's point (centreX, centreY) on (x, y), scaled and turned
    // about it; unturned, and turned by half a radian where the scales
    // make it a quadrangle.
    for (const bool fast : {false, true})
        for (const double angle : {0.0, 0.5}) {
            const std::string name = std::string(fast ? "DrawGraphRotatedScaledXYFastF" : "DrawGraphRotatedScaledXYF") +
                                     (angle == 0.0 ? "_reals" : "_turned_reals");
            e.push_back({{name,
                          {Real(20), Real(22), Real(3), Real(5), Real(angle == 0.0 ? 1 : 1.5), Real(1.25),
                           Real(angle)},
                          false,
                          [fast](const Args& a) {
                              fault.clear();
                              float f[7];
                              for (int k = 0; k < 7; ++k) f[k] = Fl(a[k]);
                              // The fast twin takes floats, the other doubles.
                              const double sx = fast ? f[4] : D(a[4]), sy = fast ? f[5] : D(a[5]);
                              const double angle = fast ? f[6] : D(a[6]);
                              const Painted p = RotatedScaledShape(f[0], f[1], f[2], f[3], sx, sy, angle, fast, G, G, &want);
                              return Painting(p, kPicture, [&] {
                                  return fast ? DrawGraphRotatedScaledXYFastF(f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                                                                              H_.picture, 1, 0, 0)
                                              : DrawGraphRotatedScaledXYF(f[0], f[1], f[2], f[3], sx, sy, angle,
                                                                          H_.picture, 1, 0, 0);
                              });
                          },
                          resultOf(&want), Target::Screen, nullptr},
                         std::vector<Ends>(7, Ends::Real)});
        }
    for (const bool fast : {false, true})
        for (const double angle : {0.0, 0.5})
            e.push_back({FlagRow(std::string(fast ? "DrawGraphRotatedScaledXYFastF" : "DrawGraphRotatedScaledXYF") +
                                     "_flags_" + std::to_string(int(angle * 2)),
                                 {H_.keyed, 1, 1, 1}, 0,
                                 [fast, angle](const Args& a) {
                                     return fast ? DrawGraphRotatedScaledXYFastF(20.5f, 22.f, 3.f, 5.f, 1.5f, 1.25f,
                                                                                 float(angle), I(a[0]), I(a[1]),
                                                                                 I(a[2]), I(a[3]))
                                                 : DrawGraphRotatedScaledXYF(20.5f, 22.f, 3.f, 5.f, 1.5, 1.25, angle,
                                                                             I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                                 }),
                         {Ends::Int, Ends::Int, Ends::Int, Ends::Int}});

    // ---- clip helpers and the subtract emulation
    // Right raised to left and bottom to top, then bottom, top, right and
    // left each taken into the bounds (above the far edge the far edge,
    // else below the near edge the near edge).
    e.push_back({{"ClipRectByRect", {5, 20, 30, 60, 10, 12, 50, 40}, false,
                  [](const Args& a) -> int64_t {
                      fault.clear();
                      Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                      const Platform::RECT bounds{I(a[4]), I(a[5]), I(a[6]), I(a[7])};
                      const int result = ClipRectByRect(&rect, &bounds);
                      int64_t l = a[0], t = a[1], r = std::max(a[2], a[0]), b = std::max(a[3], a[1]);
                      auto into = [](int64_t v, int64_t low, int64_t high) { return v > high ? high : v < low ? low : v; };
                      b = into(b, a[5], a[7]), t = into(t, a[5], a[7]), r = into(r, a[4], a[6]), l = into(l, a[4], a[6]);
                      Expect(rect.left == l && rect.top == t && rect.right == r && rect.bottom == b,
                             "gives " + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                                 std::to_string(rect.right) + "," + std::to_string(rect.bottom));
                      return result;
                  },
                  [](const Args&, int64_t got) { return WithFault(0, got); }, Target::None, nullptr},
                 std::vector<Ends>(8, Ends::Int)});
    // On the software renderer the emulation's white fill is the device's
    // alone: what it leaves is the blend state, mode 5 after the start and 3
    // after the end with the caller's parameter, and the caller's tint; no
    // pixel changes, wherever the rectangle lies.
    for (const bool begin : {true, false})
        e.push_back({{begin ? "BeginSubtractBlendEmulation" : "EndSubtractBlendEmulation", {10, 12, 30, 20}, false,
                      [begin](const Args& a) -> int64_t {
                          fault.clear();
                          const StateView before = Current();
                          SetDrawBlendState(3, 77);
                          SetDrawBrightRGB(10, 20, 30);
                          StateView want = Current();
                          want.blendMode = begin ? 5 : 3;
                          const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                          const int result = begin ? BeginSubtractBlendEmulation(&rect) : EndSubtractBlendEmulation(&rect);
                          Expect(Current() == want, "leaves another draw state");
                          SetDrawBlendState(before.blendMode, before.blendParam);
                          SetDrawBrightRGB(int(before.bright >> 16), int(before.bright >> 8 & 255),
                                           int(before.bright & 255));
                          return result;
                      },
                      [](const Args&, int64_t got) { return WithFault(0, got); }, Target::Screen,
                      [](const Args&) { return kNothing; }},
                     std::vector<Ends>(4, Ends::Int)});

    return e;
}

// ---- the draw settings a caller saves and restores

// The snapshot's fields a row sweeps, in the order of its arguments.
struct SnapshotField {
    const char* name;
    bool real;
    int32_t* (*i)(DrawSettingsSnapshot&);
    double* (*d)(DrawSettingsSnapshot&);
};
const SnapshotField kSnapshotFields[] = {
    {"hardware", false, [](DrawSettingsSnapshot& s) { return &s.hardware; }, nullptr},
    {"zero", false, [](DrawSettingsSnapshot& s) { return &s.zero; }, nullptr},
    {"backgroundRed", false, [](DrawSettingsSnapshot& s) { return &s.backgroundRed; }, nullptr},
    {"backgroundGreen", false, [](DrawSettingsSnapshot& s) { return &s.backgroundGreen; }, nullptr},
    {"backgroundBlue", false, [](DrawSettingsSnapshot& s) { return &s.backgroundBlue; }, nullptr},
    {"backgroundAlpha", false, [](DrawSettingsSnapshot& s) { return &s.backgroundAlpha; }, nullptr},
    {"blendMode", false, [](DrawSettingsSnapshot& s) { return &s.blendMode; }, nullptr},
    {"blendParam", false, [](DrawSettingsSnapshot& s) { return &s.blendParam; }, nullptr},
    {"samplingMode", false, [](DrawSettingsSnapshot& s) { return &s.samplingMode; }, nullptr},
    {"waitForVSync", false, [](DrawSettingsSnapshot& s) { return &s.waitForVSync; }, nullptr},
    {"target", false, [](DrawSettingsSnapshot& s) { return &s.target; }, nullptr},
    {"view", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.view.m[1][2]; }},
    {"projection", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.projection.m[1][2]; }},
    {"viewport", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.viewport.m[1][2]; }},
    {"world", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.world.m[1][2]; }},
    {"projectionType", false, [](DrawSettingsSnapshot& s) { return &s.projectionType; }, nullptr},
    {"fieldOfView", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.fieldOfView; }},
    {"orthoSize", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.orthoSize; }},
    {"nearZ", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.nearZ; }},
    {"farZ", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.farZ; }},
    {"aspect", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.aspect; }},
    {"projectionSource", true, nullptr, [](DrawSettingsSnapshot& s) { return &s.projectionSource.m[1][2]; }},
    {"clip.left", false, [](DrawSettingsSnapshot& s) { return &s.clip.left; }, nullptr},
    {"clip.top", false, [](DrawSettingsSnapshot& s) { return &s.clip.top; }, nullptr},
    {"clip.right", false, [](DrawSettingsSnapshot& s) { return &s.clip.right; }, nullptr},
    {"clip.bottom", false, [](DrawSettingsSnapshot& s) { return &s.clip.bottom; }, nullptr},
};

bool SameNumber(double a, double b) { return a == b || (a != a && b != b); }
bool SameMatrix(const Matrix4x4D& a, const Matrix4x4D& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!SameNumber(a.m[r][c], b.m[r][c])) return false;
    return true;
}
// The fields of two snapshots that differ, by name; "" when none does.
std::string Differences(const DrawSettingsSnapshot& a, const DrawSettingsSnapshot& b) {
    std::string out;
    auto note = [&](bool same, const char* name) {
        if (!same) out += std::string(out.empty() ? "" : ", ") + name;
    };
    note(a.hardware == b.hardware && a.zero == b.zero && a.waitForVSync == b.waitForVSync, "flags");
    note(a.backgroundRed == b.backgroundRed && a.backgroundGreen == b.backgroundGreen &&
             a.backgroundBlue == b.backgroundBlue && a.backgroundAlpha == b.backgroundAlpha,
         "background");
    note(a.blendMode == b.blendMode && a.blendParam == b.blendParam, "blend");
    note(a.samplingMode == b.samplingMode, "sampling");
    note(a.target == b.target, "target");
    note(SameMatrix(a.view, b.view), "view");
    note(SameMatrix(a.projection, b.projection), "projection");
    note(SameMatrix(a.viewport, b.viewport), "viewport");
    note(SameMatrix(a.world, b.world), "world");
    note(a.projectionType == b.projectionType, "projectionType");
    note(SameNumber(a.fieldOfView, b.fieldOfView), "fieldOfView");
    note(SameNumber(a.orthoSize, b.orthoSize), "orthoSize");
    note(SameNumber(a.nearZ, b.nearZ) && SameNumber(a.farZ, b.farZ), "near/far");
    note(SameNumber(a.aspect, b.aspect), "aspect");
    note(SameMatrix(a.projectionSource, b.projectionSource), "projectionSource");
    note(a.clip.left == b.clip.left && a.clip.top == b.clip.top && a.clip.right == b.clip.right &&
             a.clip.bottom == b.clip.bottom,
         "clip");
    return out;
}

// The projection source rebuilt from a snapshot's type and values, as the
// draw state does it: factor = draw height / draw width x aspect (the
// default 0.75 for a negative one); a perspective needs |far - near| and
// |sin(fov / 2)| of at least 0.0001, an orthographic |near - far| of at
// least 0.0001, else the matrix stays as it was.
void Rebuild(int type, double fov, double size, double nearZ, double farZ, double aspect, Matrix4x4D* source) {
    if (type != 0 && type != 1) return;
    double factor = double{H} / W * aspect;
    if (factor < 0) factor = 0.75;
    Matrix4x4D m{};
    if (type == 0) {
        const double s = std::sin(fov / 2), c = std::cos(fov / 2);
        if (std::fabs(farZ - nearZ) < 0.0001 || std::fabs(s) < 0.0001) return;
        const double y = c / s, q = farZ / (farZ - nearZ);
        m.m[0][0] = factor * y, m.m[1][1] = y, m.m[2][2] = q, m.m[2][3] = 1, m.m[3][2] = -nearZ * q;
    } else {
        if (std::fabs(nearZ - farZ) < 0.0001) return;
        m.m[0][0] = 2 / (size / factor), m.m[1][1] = 2 / size, m.m[2][2] = 1 / (farZ - nearZ);
        m.m[3][2] = nearZ / (nearZ - farZ), m.m[3][3] = 1;
    }
    *source = m;
}

// What the saved settings read after restoring `snap` over `before`.
DrawSettingsSnapshot Restored(const DrawSettingsSnapshot& before, const DrawSettingsSnapshot& snap) {
    DrawSettingsSnapshot e = before;
    e.backgroundRed = snap.backgroundRed, e.backgroundGreen = snap.backgroundGreen;
    e.backgroundBlue = snap.backgroundBlue, e.backgroundAlpha = snap.backgroundAlpha;
    e.blendMode = snap.blendMode, e.blendParam = std::clamp(snap.blendParam, 0, 255);
    e.samplingMode = snap.samplingMode;
    if (!LibraryStarted) {
        // Before the library starts the flags are a request.
        e.hardware = snap.hardware != 0 ? 1 : 0;
        e.waitForVSync = snap.waitForVSync != 0 ? 1 : 0;
    }
    if (snap.target == -2 || snap.target == -4 || snap.target == H_.drawable) {
        // A target taken resets the camera for its size: aspect 1, then a
        // perspective of 60 degrees with near d / 10 and far d + 20000, d
        // the distance at which half the height spans 30 degrees.
        e.target = snap.target;
        e.aspect = 1.0;
        Rebuild(e.projectionType, e.fieldOfView, e.orthoSize, e.nearZ, e.farZ, e.aspect, &e.projectionSource);
        const float d = static_cast<float>(H / 2) / 0.57735026f;
        e.projectionType = 0, e.fieldOfView = 1.0471975803375244;
        e.nearZ = d * 0.1f, e.farZ = d + 20000.0f;
        Rebuild(e.projectionType, e.fieldOfView, e.orthoSize, e.nearZ, e.farZ, e.aspect, &e.projectionSource);
    }
    int64_t l = snap.clip.left, t = snap.clip.top, r = snap.clip.right, b = snap.clip.bottom;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    e.clip = {int(std::clamp<int64_t>(l, 0, W)), int(std::clamp<int64_t>(t, 0, H)), int(std::clamp<int64_t>(r, 0, W)),
              int(std::clamp<int64_t>(b, 0, H))};
    e.world = snap.world, e.view = snap.view, e.viewport = snap.viewport;
    if (snap.projectionType == 0) {
        e.projectionType = 0, e.fieldOfView = snap.fieldOfView;
    } else if (snap.projectionType == 1) {
        e.projectionType = 1, e.orthoSize = snap.orthoSize;
    } else {
        e.projectionType = 2, e.projectionSource = snap.projectionSource;
    }
    Rebuild(e.projectionType, e.fieldOfView, e.orthoSize, e.nearZ, e.farZ, e.aspect, &e.projectionSource);
    e.nearZ = snap.nearZ, e.farZ = snap.farZ;
    Rebuild(e.projectionType, e.fieldOfView, e.orthoSize, e.nearZ, e.farZ, e.aspect, &e.projectionSource);
    e.aspect = snap.aspect;
    Rebuild(e.projectionType, e.fieldOfView, e.orthoSize, e.nearZ, e.farZ, e.aspect, &e.projectionSource);
    e.projection = e.projectionSource;
    return e;
}

// Rows over the snapshot's fields `which` (all when empty), the others as
// the settings stand with the projection of the given type.
EachEntry RestoreRow(const std::string& name, int type, std::vector<int> which) {
    DrawSettingsSnapshot base{};
    SaveDrawSettings(&base);
    base.projectionType = type;
    if (which.empty())
        for (int k = 0; k < int(std::size(kSnapshotFields)); ++k) which.push_back(k);
    Args normal;
    std::vector<Ends> kinds;
    for (int k : which) {
        const SnapshotField& f = kSnapshotFields[k];
        normal.push_back(f.real ? Real(*f.d(base)) : *f.i(base));
        kinds.push_back(f.real ? Ends::Real : Ends::Int);
    }
    Entry entry{name, normal, false,
                [which, type](const Args& a) -> int64_t {
                    fault.clear();
                    DrawSettingsSnapshot before{}, snap{}, got{}, back{};
                    SaveDrawSettings(&before);
                    snap = before;
                    snap.projectionType = type;
                    for (size_t i = 0; i < which.size(); ++i) {
                        const SnapshotField& f = kSnapshotFields[which[i]];
                        if (f.real) *f.d(snap) = AsReal(a[i]);
                        else *f.i(snap) = I(a[i]);
                    }
                    const int result = RestoreDrawSettings(&snap);
                    SaveDrawSettings(&got);
                    const std::string wrong = Differences(got, Restored(before, snap));
                    Expect(wrong.empty(), "restores another " + wrong);
                    // Put back, as far as the rule puts a snapshot back.
                    RestoreDrawSettings(&before);
                    SaveDrawSettings(&back);
                    const std::string lost = Differences(back, Restored(got, before));
                    Expect(lost.empty(), "is put back as another " + lost);
                    if (!Differences(back, before).empty()) {
                        // A field the rule does not restore under this
                        // projection type: back through its own type.
                        DrawSettingsSnapshot other = before;
                        other.projectionType = before.projectionType == 0 ? 1 : 0;
                        RestoreDrawSettings(&other);
                        RestoreDrawSettings(&before);
                    }
                    return result;
                },
                [](const Args&, int64_t got) { return WithFault(0, got); }, Target::Screen,
                [](const Args&) { return kNothing; }};
    return {entry, kinds};
}

// Each field of the snapshot alone at its ends, the others as saved:
// the background colour, blend mode, sampling mode, world, view and
// viewport matrices, near, far and aspect are taken as given; the blend
// parameter clamped to 0-255; the target and the clip as their setters
// take them (a value that names no target is refused); the hardware and
// vertical-blank flags only before the library starts (never here); the
// projection in use from its type: 0 the field of view, 1 the
// orthographic size, any other the snapshot's source matrix, rebuilt
// after each of the field of view, near and far, and aspect (a build
// that fails keeps the matrix before it).
std::vector<EachEntry> MakeRestoreEntries() {
    std::vector<EachEntry> e;
    // Every field with the perspective in use; the orthographic size with
    // the orthographic projection, the source matrix with a matrix of the
    // caller's own.
    auto index = [](const char* name) {
        for (int k = 0; k < int(std::size(kSnapshotFields)); ++k)
            if (std::string(kSnapshotFields[k].name) == name) return k;
        return -1;
    };
    e.push_back(RestoreRow("RestoreDrawSettings", 0, {}));
    e.push_back(RestoreRow("RestoreDrawSettings_ortho", 1, {index("orthoSize"), index("nearZ"), index("aspect")}));
    e.push_back(RestoreRow("RestoreDrawSettings_matrix", 2, {index("projectionSource"), index("nearZ")}));
    return e;
}

class GraphicsCoreSweep : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        // The sine table a library start makes: the fast turned draws read it.
        InitBaseFunctions();
        Start(W, H, 32);
        PaintScreenPattern(W, H);
        H_ = Handles{};
        H_.picture = CreateGraphOfSize(G, G, 0);
        H_.drawable = CreateDrawableGraph(G, G, 0);
        ASSERT_GE(H_.picture, 0);
        ASSERT_GE(H_.drawable, 0);
        ASSERT_EQ(FillGraphWithColor(H_.picture, 250, 20, 30, 255), 0);
        // The picture with its top-left 3 x 2 texels in the transparent
        // colour: the transparency flag and the turns show on it.
        BASEIMAGE image{};
        ASSERT_EQ(CreateXRGB8BaseImage(G, G, &image), 0);
        FillImageSolid(&image, 250, 20, 30, 255);
        const uint32_t key = GraphicsDrawState.transparentColour;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) PutImagePixel(&image, x, y, key >> 16 & 255, key >> 8 & 255, key & 255, 255);
        H_.keyed = CreateGraphFromBaseImages(&image, nullptr, 0, nullptr);
        FreeImageBuffer(&image);
        ASSERT_GE(H_.keyed, 0);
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

// Each argument alone at the ends of its own type: the colours of the boxes,
// the float positions, scales and angles of the graph draws, and their
// handles and flags; each call is judged by what it paints.
TEST_F(GraphicsCoreSweep, EachArgumentAtTheEndsOfItsOwnType) {
    // The flag rows compare a call with its flags held to 0 or 1: on the
    // keyed graph the transparency flag and each turn change what is drawn.
    auto drawn = [](int trans, int turnX, int turnY) {
        int64_t ignored = 0;
        std::vector<uint32_t> pixels;
        SameAsHeld(
            [&]() -> int64_t {
                DrawGraphFlippedF(10.5f, 12.f, H_.keyed, trans, turnX, turnY);
                pixels = ScreenWords(SoftwareScreens.main);
                return 0;
            },
            [] { return int64_t{0}; }, &ignored);
        return pixels;
    };
    EXPECT_NE(drawn(1, 1, 1), drawn(0, 1, 1));
    EXPECT_NE(drawn(1, 1, 1), drawn(1, 0, 1));
    EXPECT_NE(drawn(1, 1, 1), drawn(1, 1, 0));
    std::vector<EachEntry> entries = MakeEachEntries();
    for (EachEntry& each : MakeRestoreEntries()) entries.push_back(each);
    for (const EachEntry& each : entries)
        EXPECT_EQ(SweepEach(each.entry, each.kinds, [this](const Entry& e, const Args& args) { return Check(e, args); }),
                  0)
            << each.entry.name;
}

TEST_F(GraphicsCoreSweep, EveryArgumentOfEveryFunctionAtTheEndsOfItsRange) {
    // Made here: the rows name the graph's handle.
    for (const Entry& entry : MakeEntries())
        EXPECT_EQ(Sweep(entry, [this](const Entry& e, const Args& args) { return Check(e, args); }), 0) << entry.name;
}

}  // namespace GraphicsCoreRows
