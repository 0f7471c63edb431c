// The sweep over the back-end interface, the graph filters, the graph handle
// and load entries and the screen settings, on the software renderer
// (64 x 48 x 32).
//
// The back-end dispatchers are judged twice: with the software renderer they
// have no side to call and give 0, leaving the screen as it was; with a
// recording side standing in for the Direct3D 11 one, the side receives every
// number exactly as the caller gave it and its result comes back unchanged.
#include "../graphics2/Graphics2Support.h"
#include "LiveWindowSupport.h"
#include "ColorFormatEnds.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsBackEnd.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxImageLoad.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Gdi.h"
#include "Source/Platform/Window.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

using namespace VoDov;
using namespace Graphics2Test;
using namespace LimitsTest;

namespace BackEndRows {

// Pixel tables of the screen are kept row by row with pixel (x, y) at y * W + x, so (3, 2) lies at
// 2 * 64 + 3 = 131. Loops over the screen and the index arithmetic both take these constants, so
// the two stay in step if the size changes.
constexpr int W = 64, H = 48;  // the screen

// The sweeps hand out 64-bit numbers while the library's entries take int. The cast keeps the low
// 32 bits, so 4294967301 (2^32 + 5) arrives as 5. Expected values go through the same cast
// wherever a row is swept through 64-bit ends, otherwise the test would compare with a number the
// callee never saw.
int I(int64_t v) { return static_cast<int>(v); }
// A float holds 24 significant bits, so large ends are rounded: 2147483647 becomes 2147483648. The
// expected numbers must be made with this same function, not from the int.
float F(int64_t v) { return static_cast<float>(v); }
// Negative numbers wrap, so -1 becomes 4294967295. Colours and other 32-bit patterns go through
// here, and their expected values must be recorded as unsigned too.
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }

// The float values a float argument takes beside the int ends.
const std::vector<double>& FloatEnds() {
    // Kept as double so that the float limits and the smallest denormal are held exactly; the
    // users cast each value to float before the call. The list holds both zeros because
    // SameNumbers tells them apart by sign, and NaN because clamps and comparisons treat it unlike
    // any other number. It is built once, on the first call.
    static const std::vector<double> values = {-INFINITY,
                                               -1e30,
                                               double{std::numeric_limits<float>::lowest()},
                                               -1.0,
                                               -0.0,
                                               0.0,
                                               double{std::numeric_limits<float>::denorm_min()},
                                               1.0,
                                               double{std::numeric_limits<float>::max()},
                                               1e30,
                                               INFINITY,
                                               NAN};
    return values;
}

// ---- the recording side: every number a side entry receives, in order.
using Nums = std::vector<double>;
// What the recorders saw since the last reset. The numbers of a call are appended flat, in
// parameter order and with no mark between calls, so two calls would run together; CheckForward
// therefore resets the record first and checks that the call count is 1.
struct Recording {
    int calls = 0;
    Nums numbers;
};
// Global because the side is a table of plain function pointers, which cannot carry a recorder
// object with them. CheckForward puts a fresh Recording here before it makes a call; what is read
// out belongs to that check alone.
Recording recorded;
// Not 0, since 0 is what a dispatcher gives with no side to call. A dispatcher that answered by
// itself instead of handing back the side's result would therefore be noticed.
constexpr int kSideResult = 7;

// A record the side receives by pointer: the pointer itself (the caller's,
// not a copy), then every number of the record as it reads it then.
double Address(const void* p) { return static_cast<double>(reinterpret_cast<uintptr_t>(p)); }
// Turns one argument into numbers, chosen by its type at compile time. Arithmetic types give one
// number, and the three record pointers handled here give their address and contents. Any other
// pointer type, and a null record pointer, adds nothing at all. That is why the rows below pass
// nullptr or kOut without an entry for them in their expected lists.
template <class T>
void Note(T value) {
    // A reference into the global record, so that several arguments of one call append one after
    // another.
    Nums& n = recorded.numbers;
    if constexpr (std::is_arithmetic_v<T>) {
        // A double holds each 32-bit int, unsigned and float exactly, so nothing is lost in the
        // conversion. An integer beyond 2^53 would be rounded.
        n.push_back(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, const Platform::RECT*>) {
        // Five numbers in the order address, left, top, right, bottom. The rectangle checks build
        // their expected list in this order.
        if (value != nullptr) n.insert(n.end(), {Address(value), double(value->left), double(value->top),
                                                 double(value->right), double(value->bottom)});
    } else if constexpr (std::is_same_v<T, const Matrix4x4F*>) {
        if (value != nullptr) {
            // The address comes first, followed by the sixteen elements row by row: 17 numbers for
            // a matrix. A dispatcher that passed on a copy would show another address even with
            // equal elements.
            n.push_back(Address(value));
            for (const auto& row : value->m) n.insert(n.end(), std::begin(row), std::end(row));
        }
    } else if constexpr (std::is_same_v<T, const LightParams*>) {
        if (value != nullptr) {
            const LightParams& l = *value;
            // A light gives 27 numbers: its address, its kind, twelve colour channels and thirteen
            // further floats. The test's sendLight lists them in the same order, so a change here
            // must be made there as well.
            n.insert(n.end(), {Address(value), double(l.type)});
            // The arrays decay to pointers, so one loop appends four channels from each of the
            // three colours.
            for (const float* f : {l.diffuse, l.specular, l.ambient}) n.insert(n.end(), f, f + 4);
            n.insert(n.end(), {l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z,
                               l.range, l.falloff, l.attenuation0, l.attenuation1, l.attenuation2, l.theta, l.phi});
        }
    }
}
// The function behind each entry of the recording side. It is instantiated for the exact signature
// of an entry, so its address can be stored in the table without a cast.
template <class R, class... A>
R RecordCall(A... arguments) {
    // The comma fold on the next line runs from left to right, which is what puts the numbers into
    // the record in parameter order. Arguments of an ordinary function call would have no such
    // fixed order.
    ++recorded.calls;
    (Note(arguments), ...);
    // An entry without a result must not try to return a value, so the choice is made at compile
    // time. For the others the constant is converted to the entry's own result type.
    if constexpr (std::is_void_v<R>) return;
    else return static_cast<R>(kSideResult);
}
// Reads the result and parameter types off a function pointer and gives the recorder of that
// signature. The pointer's value is not used, only its type, so a null table entry serves as the
// argument.
template <class R, class... A>
constexpr auto RecordingFor(R (*)(A...)) {
    return &RecordCall<R, A...>;
}
// Fills a side whose entries come from the library's own operation lists. An operation added to
// one of the lists gets its recorder here without any change to this function.
GraphicsBackEndSide MakeRecordingSide() {
    // Starts as all null pointers. The macro then reads the type of each null member and puts the
    // matching recorder in its place.
    GraphicsBackEndSide side{};
// The lists call the macro with a result, a name, parameters and arguments, but only the name is
// needed, because the signature is taken from the member itself.
#define VODOV_SIDE_RECORD(result, name, parameters, arguments) side.name = RecordingFor(side.name);
    VODOV_BACKEND_OPERATIONS(VODOV_SIDE_RECORD)
    VODOV_BACKEND_SPECIAL_OPERATIONS(VODOV_SIDE_RECORD)
#undef VODOV_SIDE_RECORD
    return side;
}

// Equality for recorded numbers, stricter than == in one way and looser in another: 0 and -0
// differ, while two NaN agree. Both matter because the float ends contain these values and must
// arrive unchanged.
bool SameNumbers(const Nums& a, const Nums& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // NaN equals nothing, itself included, so it has to be accepted before the comparison
        // below. The sign and payload of the NaN are not compared.
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        // The sign test catches a -0 that arrived as 0, which != would let pass.
        if (a[i] != b[i] || std::signbit(a[i]) != std::signbit(b[i])) return false;
    }
    return true;
}
// Writes the numbers for a failure message. std::to_string prints six decimals, so the smallest
// float shows as 0.000000; two lists can look alike in a message and still differ.
std::string Show(const Nums& n) {
    std::string s = "(";
    // The separator goes in front of each number but the first, so an empty list reads "()".
    for (size_t i = 0; i < n.size(); ++i) s += (i ? ", " : "") + std::to_string(n[i]);
    return s + ")";
}

// One dispatcher: the call with the swept numbers, and the numbers the side
// must receive for them (in the side's parameter order).
struct Forward {
    // Names the row in the sweep and in failure messages.
    std::string name;
    // The ordinary arguments. The sweep starts from them and replaces values by the ends of the
    // range, so each must be harmless in itself.
    Args normal;
    // Makes the dispatcher call from the swept numbers. The result is widened to 64 bits so that
    // dispatchers of different result types share one signature.
    std::function<int64_t(const Args&)> call;
    // Worked out apart from the call. It must list just what Note records: numbers in the side's
    // order, with output pointers and null records left out.
    std::function<Nums(const Args&)> sent;
};
// The same with float arguments swept through FloatEnds.
struct ForwardF {
    std::string name;
    int count;  // the float arguments swept
    // Receives exactly as many floats as the count above says; the int arguments are fixed inside
    // the call.
    std::function<int64_t(const std::vector<float>&)> call;
    // The expected numbers include the fixed ints at their places, in the side's order.
    std::function<Nums(const std::vector<float>&)> sent;
};

// The fixed colour of the primitive rows, whose ints are swept. The colour itself goes through its
// 32-bit ends in the next test, with the shape held still.
const uint32_t kColour = 0x123456;
int dummyInt = 0;
// A valid address for output arguments. The recorder neither writes through it nor records it, so
// one variable can serve several outputs of the same call.
int* const kOut = &dummyInt;

// One row for each dispatcher whose ints are swept. Each row spells its numbers out twice, once
// for the call and once for the side, so that a swapped or dropped argument shows as a different
// list. Rectangles, matrices and lights are null here and are covered by the second test.
std::vector<Forward> ForwardRows() {
    std::vector<Forward> r;
    // With the ordinary arguments the side must record (3, 4). The null source and the two output
    // pointers between the ints leave no number.
    r.push_back({"SelectTransferFormatOnBackEnd", {3, 4},
                 [](const Args& a) -> int64_t { return SelectTransferFormatOnBackEnd(nullptr, I(a[0]), kOut, I(a[1]), kOut); },
                 [](const Args& a) { return Nums{double(I(a[0])), double(I(a[1]))}; }});
    // Six ints surround four null pointers. Three come before the pointers and three among and
    // after them, and the record must join them as (1, 2, 3, 4, 5, 6).
    r.push_back({"TransferImageToTextureOnBackEnd", {1, 2, 3, 4, 5, 6},
                 [](const Args& a) -> int64_t {
                     return TransferImageToTextureOnBackEnd(nullptr, I(a[0]), I(a[1]), I(a[2]), nullptr, nullptr,
                                                            I(a[3]), I(a[4]), I(a[5]), nullptr);
                 },
                 [](const Args& a) {
                     return Nums{double(I(a[0])), double(I(a[1])), double(I(a[2])),
                                 double(I(a[3])), double(I(a[4])), double(I(a[5]))};
                 }});
    // The null rectangle adds nothing to the record here; the same dispatcher is called with a
    // real rectangle in the second test, where five more numbers come first.
    r.push_back({"LockBackBufferOnBackEnd", {-1, 0, 0, 1, 0},
                 [](const Args& a) -> int64_t {
                     return LockBackBufferOnBackEnd(nullptr, nullptr, I(a[0]), nullptr, I(a[1]), I(a[2]), I(a[3]),
                                                    I(a[4]));
                 },
                 [](const Args& a) {
                     return Nums{double(I(a[0])), double(I(a[1])), double(I(a[2])), double(I(a[3])), double(I(a[4]))};
                 }});
    // The pixel read returns a value rather than a status, yet the same rule holds: 0 without a
    // side, and the side's own 7 with one.
    r.push_back({"GetPixelOnBackEnd", {5, 6},
                 [](const Args& a) -> int64_t { return GetPixelOnBackEnd(I(a[0]), I(a[1])); },
                 [](const Args& a) { return Nums{double(I(a[0])), double(I(a[1]))}; }});
    r.push_back({"CopyRectToGraphOnBackEnd", {1, 0, 0, 16, 16, 2, 3, 10, 11, 4, 5},
                 [](const Args& a) -> int64_t {
                     return CopyRectToGraphOnBackEnd(nullptr, nullptr, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]),
                                                     I(a[5]), I(a[6]), I(a[7]), I(a[8]), I(a[9]), I(a[10]));
                 },
                 [](const Args& a) {
                     Nums n;
                     // The side takes the eleven ints in the caller's order, so the expected list
                     // is just the arguments cut to int.
                     for (int64_t v : a) n.push_back(double(I(v)));
                     return n;
                 }});
    r.push_back({"FillGraphOnBackEnd", {10, 20, 30, 40},
                 [](const Args& a) -> int64_t {
                     return FillGraphOnBackEnd(nullptr, I(a[0]), I(a[1]), I(a[2]), I(a[3]), nullptr);
                 },
                 [](const Args& a) { return Nums{double(I(a[0])), double(I(a[1])), double(I(a[2])), double(I(a[3]))}; }});
    r.push_back({"CheckDrawableGraphOnBackEnd", {5},
                 [](const Args& a) -> int64_t { return CheckDrawableGraphOnBackEnd(I(a[0]), nullptr); },
                 [](const Args& a) { return Nums{double(I(a[0]))}; }});
    // The int positions with their float twins at the same value.
    r.push_back({"DrawGraphOnBackEnd", {3, 4, 1, 2},
                 [](const Args& a) -> int64_t {
                     // The same number is passed as an int and as a float.
                     return DrawGraphOnBackEnd(I(a[0]), I(a[1]), F(a[0]), F(a[1]), nullptr, nullptr, I(a[2]), I(a[3]));
                 },
                 [](const Args& a) {
                     // The twins differ at large values: for 2147483647 the int place must hold
                     // 2147483647 and the float place 2147483648. A dispatcher that rebuilt one
                     // from the other would be seen.
                     return Nums{double(I(a[0])), double(I(a[1])), F(a[0]), F(a[1]), double(I(a[2])), double(I(a[3]))};
                 }});
    r.push_back({"DrawGraphStretchedOnBackEnd", {1, 2, 30, 40, 1, 0},
                 [](const Args& a) -> int64_t {
                     // Four int places are followed by their four float twins, then the two flags.
                     // The null records between them are not recorded.
                     return DrawGraphStretchedOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), F(a[0]), F(a[1]), F(a[2]),
                                                        F(a[3]), nullptr, nullptr, I(a[4]), I(a[5]));
                 },
                 [](const Args& a) {
                     return Nums{double(I(a[0])), double(I(a[1])), double(I(a[2])), double(I(a[3])), F(a[0]), F(a[1]),
                                 F(a[2]),         F(a[3]),         double(I(a[4])), double(I(a[5]))};
                 }});
    r.push_back({"DrawGraphRotatedOnBackEnd", {10, 11, 1, 0, 1, 2},
                 [](const Args& a) -> int64_t {
                     // The size 1.5 and the angle 0.25 are exact in binary, so they can be
                     // expected as written. Their own ends are swept in ForwardFloatRows.
                     return DrawGraphRotatedOnBackEnd(I(a[0]), I(a[1]), F(a[0]), F(a[1]), 1.5, 0.25, nullptr, nullptr,
                                                      I(a[2]), I(a[3]), I(a[4]), I(a[5]));
                 },
                 [](const Args& a) {
                     return Nums{double(I(a[0])), double(I(a[1])), F(a[0]),         F(a[1]),         1.5,
                                 0.25,            double(I(a[2])), double(I(a[3])), double(I(a[4])), double(I(a[5]))};
                 }});
    r.push_back({"DrawGraphRotatedFastOnBackEnd", {10, 11, 1, 0, 1, 2},
                 [](const Args& a) -> int64_t {
                     // Takes its size and angle as float where the call above takes double.
                     // Because 1.5 and 0.25 are exact in both types, the expected list is the
                     // same.
                     return DrawGraphRotatedFastOnBackEnd(I(a[0]), I(a[1]), F(a[0]), F(a[1]), 1.5f, 0.25f, nullptr,
                                                          nullptr, I(a[2]), I(a[3]), I(a[4]), I(a[5]));
                 },
                 [](const Args& a) {
                     return Nums{double(I(a[0])), double(I(a[1])), F(a[0]),         F(a[1]),         1.5,
                                 0.25,            double(I(a[2])), double(I(a[3])), double(I(a[4])), double(I(a[5]))};
                 }});
    r.push_back({"DrawGraphQuadOnBackEnd", {1, 2, 30, 2, 30, 40, 1, 40, 1, 0},
                 [](const Args& a) -> int64_t {
                     // The eight corners have no int twin in this call. Swept ints reach the side
                     // rounded to float, so the expected numbers go through F.
                     return DrawGraphQuadOnBackEnd(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]),
                                                   F(a[7]), nullptr, nullptr, I(a[8]), I(a[9]));
                 },
                 [](const Args& a) {
                     return Nums{F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                 double(I(a[8])), double(I(a[9]))};
                 }});
    r.push_back({"DrawGraphQuadFOnBackEnd", {1, 2, 30, 2, 30, 40, 1, 40, 0x102030, 1},
                 [](const Args& a) -> int64_t {
                     // The ninth number is a colour and so unsigned: a swept -1 must arrive as
                     // 4294967295, not as -1.
                     return DrawGraphQuadFOnBackEnd(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]),
                                                    F(a[7]), U(a[8]), I(a[9]));
                 },
                 [](const Args& a) {
                     return Nums{F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                 double(U(a[8])), double(I(a[9]))};
                 }});
    r.push_back({"DrawVertexList2DOnBackEnd", {6, 4, 1, 0, 0, 0, 0},
                 [](const Args& a) -> int64_t {
                     return DrawVertexList2DOnBackEnd(nullptr, I(a[0]), I(a[1]), nullptr, I(a[2]), I(a[3]), I(a[4]),
                                                      I(a[5]), I(a[6]));
                 },
                 [](const Args& a) {
                     Nums n;
                     for (int64_t v : a) n.push_back(double(I(v)));
                     return n;
                 }});
    // The primitives: every int as given, the colour too.
    auto ints = [](const Args& a) {
        // The expected list for a dispatcher that hands on its ints in the order given, with any
        // pointers left out.
        Nums n;
        for (int64_t v : a) n.push_back(double(I(v)));
        return n;
    };
    // Builds the expected list for a primitive, whose colour is a fixed number among swept ints.
    // The argument says in front of which int the side receives the colour; a value equal to the
    // number of ints puts it last.
    auto withColour = [](size_t at) {
        // The position is captured by value because the returned function outlives this call.
        return [at](const Args& a) {
            Nums n;
            for (size_t i = 0; i < a.size(); ++i) {
                // For the triangle the position is 6, so the list is six coordinates, the colour
                // and then the fill flag: (1, 2, 30, 2, 15, 40, 0x123456, 1).
                if (i == at) n.push_back(double(kColour));
                n.push_back(double(I(a[i])));
            }
            // The loop never reaches an index equal to the size, so a colour after the last int
            // has to be added here. A box gives (1, 2, 30, 40, 0x123456).
            if (at == a.size()) n.push_back(double(kColour));
            return n;
        };
    };
    r.push_back({"DrawFillBoxOnBackEnd", {1, 2, 30, 40},
                 [](const Args& a) -> int64_t { return DrawFillBoxOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour); },
                 withColour(4)});
    r.push_back({"DrawBoxOutlineOnBackEnd", {1, 2, 30, 40},
                 [](const Args& a) -> int64_t {
                     return DrawBoxOutlineOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour);
                 },
                 withColour(4)});
    r.push_back({"DrawLineOnBackEnd", {1, 2, 30, 40},
                 [](const Args& a) -> int64_t { return DrawLineOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour); },
                 withColour(4)});
    r.push_back({"DrawTriangleOnBackEnd", {1, 2, 30, 2, 15, 40, 1},
                 [](const Args& a) -> int64_t {
                     return DrawTriangleOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), kColour,
                                                  I(a[6]));
                 },
                 withColour(6)});
    // The colour follows the radius, so three ints come before it and three after it.
    r.push_back({"DrawCircleOnBackEnd", {20, 21, 5, 1, 0, 0},
                 [](const Args& a) -> int64_t {
                     return DrawCircleOnBackEnd(I(a[0]), I(a[1]), I(a[2]), kColour, I(a[3]), I(a[4]), I(a[5]));
                 },
                 withColour(3)});
    r.push_back({"DrawThickCircleOnBackEnd", {20, 21, 5, 2},
                 [](const Args& a) -> int64_t {
                     return DrawThickCircleOnBackEnd(I(a[0]), I(a[1]), I(a[2]), kColour, I(a[3]));
                 },
                 withColour(3)});
    // An oval has two radii, which moves the colour one place further than in the circle rows.
    r.push_back({"DrawOvalOnBackEnd", {20, 21, 5, 6, 1, 0, 0},
                 [](const Args& a) -> int64_t {
                     return DrawOvalOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour, I(a[4]), I(a[5]), I(a[6]));
                 },
                 withColour(4)});
    r.push_back({"DrawThickOvalOnBackEnd", {20, 21, 5, 6, 2},
                 [](const Args& a) -> int64_t {
                     return DrawThickOvalOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), kColour, I(a[4]));
                 },
                 withColour(4)});
    // The state entries.
    r.push_back({"FlushPendingVertices", {0}, [](const Args& a) -> int64_t { return FlushPendingVertices(I(a[0])); },
                 ints});
    r.push_back({"SetAddedDrawColorOnBackEnd", {1, 2, 3},
                 [](const Args& a) -> int64_t { return SetAddedDrawColorOnBackEnd(I(a[0]), I(a[1]), I(a[2])); }, ints});
    r.push_back({"SetSamplingModeOnBackEnd", {1},
                 [](const Args& a) -> int64_t { return SetSamplingModeOnBackEnd(I(a[0])); }, ints});
    r.push_back({"SetBlendImageOnBackEnd", {1, 2, 3},
                 [](const Args& a) -> int64_t { return SetBlendImageOnBackEnd(nullptr, I(a[0]), I(a[1]), I(a[2])); },
                 ints});
    r.push_back({"SetViewportOnBackEnd", {0, 0, 64, 48},
                 [](const Args& a) -> int64_t { return SetViewportOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3])); },
                 ints});
    r.push_back({"SetDrawTargetOnBackEnd", {-2, 0, 0},
                 [](const Args& a) -> int64_t {
                     // The handles of the target are swept while the four records behind them stay
                     // null and leave no trace in the record.
                     return SetDrawTargetOnBackEnd(I(a[0]), I(a[1]), I(a[2]), nullptr, nullptr, nullptr, nullptr);
                 },
                 ints});
    r.push_back({"SetRenderTargetOnBackEnd", {0, 5, 0, 0},
                 [](const Args& a) -> int64_t { return SetRenderTargetOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3])); },
                 ints});
    r.push_back({"SetFogEnabledOnBackEnd", {1}, [](const Args& a) -> int64_t { return SetFogEnabledOnBackEnd(I(a[0])); },
                 ints});
    r.push_back({"SetFogModeOnBackEnd", {1}, [](const Args& a) -> int64_t { return SetFogModeOnBackEnd(I(a[0])); },
                 ints});
    // This row does not use the plain int list, because the colour is unsigned and a negative end
    // would otherwise be expected with the wrong sign.
    r.push_back({"SetFogColorOnBackEnd", {0x102030},
                 [](const Args& a) -> int64_t { return SetFogColorOnBackEnd(U(a[0])); },
                 [](const Args& a) { return Nums{double(U(a[0]))}; }});
    // Whole numbers only, rounded to float. Fractions, infinities and NaN reach the same
    // dispatcher through ForwardFloatRows.
    r.push_back({"SetFogStartEndOnBackEnd", {10, 100},
                 [](const Args& a) -> int64_t { return SetFogStartEndOnBackEnd(F(a[0]), F(a[1])); },
                 [](const Args& a) { return Nums{F(a[0]), F(a[1])}; }});
    r.push_back({"SetLightingOnBackEnd", {1}, [](const Args& a) -> int64_t { return SetLightingOnBackEnd(I(a[0])); },
                 ints});
    r.push_back({"SetLightEnableOnBackEnd", {0, 1},
                 [](const Args& a) -> int64_t { return SetLightEnableOnBackEnd(I(a[0]), I(a[1])); }, ints});
    r.push_back({"SetLightStateOnBackEnd", {0},
                 [](const Args& a) -> int64_t { return SetLightStateOnBackEnd(I(a[0]), nullptr); }, ints});
    r.push_back({"SetTextureTransformOnBackEnd", {1, 0},
                 [](const Args& a) -> int64_t { return SetTextureTransformOnBackEnd(I(a[0]), nullptr, I(a[1])); },
                 ints});
    r.push_back({"PrepareSubBackBufferOnBackEnd", {1},
                 [](const Args& a) -> int64_t { return PrepareSubBackBufferOnBackEnd(I(a[0])); }, ints});
    r.push_back({"CreateShaderOnBackEnd", {5, 1, 16, 0},
                 [](const Args& a) -> int64_t {
                     // The program bytes and the output are null; only the four ints around them
                     // are recorded.
                     return CreateShaderOnBackEnd(I(a[0]), I(a[1]), nullptr, I(a[2]), I(a[3]), nullptr);
                 },
                 ints});
    r.push_back({"ResetShaderStateOnBackEnd", {0, 0},
                 [](const Args& a) -> int64_t { return ResetShaderStateOnBackEnd(I(a[0]), I(a[1])); }, ints});
    r.push_back({"UpdateVertexBufferOnBackEnd", {0, 4},
                 [](const Args& a) -> int64_t { return UpdateVertexBufferOnBackEnd(nullptr, I(a[0]), nullptr, I(a[1])); },
                 ints});
    r.push_back({"UpdateIndexBufferOnBackEnd", {0, 4},
                 [](const Args& a) -> int64_t { return UpdateIndexBufferOnBackEnd(nullptr, I(a[0]), nullptr, I(a[1])); },
                 ints});
    r.push_back({"RebuildDeviceOnBackEnd", {1, 64, 48, 32, 60},
                 [](const Args& a) -> int64_t {
                     return RebuildDeviceOnBackEnd(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                 },
                 ints});
    r.push_back({"SetDialogModeOnBackEnd", {1}, [](const Args& a) -> int64_t { return SetDialogModeOnBackEnd(I(a[0])); },
                 ints});
    r.push_back({"CreateMaskScreenOnBackEnd", {64, 48},
                 [](const Args& a) -> int64_t { return CreateMaskScreenOnBackEnd(I(a[0]), I(a[1])); }, ints});
    r.push_back({"FinishMaskScreenResizeOnBackEnd", {64, 48},
                 [](const Args& a) -> int64_t { return FinishMaskScreenResizeOnBackEnd(I(a[0]), I(a[1])); }, ints});
    r.push_back({"FillMaskScreenOnBackEnd", {1},
                 [](const Args& a) -> int64_t { return FillMaskScreenOnBackEnd(I(a[0])); }, ints});
    // With the software renderer the front screen's refresh timer starts for
    // -4 only, which lies off the ends swept here: 0 either way.
    r.push_back({"SetFrontScreenPresentOnBackEnd", {-2},
                 [](const Args& a) -> int64_t { return SetFrontScreenPresentOnBackEnd(I(a[0])); }, ints});
    return r;
}

// The float side of the dispatchers. The ints stay at small fixed values while the floats run
// through their ends, so a float that is taken from its int twin shows at once: with ints 3 and 4
// and a swept NaN, the record must read 3, 4, NaN.
std::vector<ForwardF> ForwardFloatRows() {
    std::vector<ForwardF> r;
    r.push_back({"DrawGraphOnBackEnd_float", 2,
                 [](const std::vector<float>& f) -> int64_t {
                     return DrawGraphOnBackEnd(3, 4, f[0], f[1], nullptr, nullptr, 1, 0);
                 },
                 [](const std::vector<float>& f) { return Nums{3, 4, f[0], f[1], 1, 0}; }});
    r.push_back({"DrawGraphStretchedOnBackEnd_float", 4,
                 [](const std::vector<float>& f) -> int64_t {
                     return DrawGraphStretchedOnBackEnd(1, 2, 3, 4, f[0], f[1], f[2], f[3], nullptr, nullptr, 1, 0);
                 },
                 [](const std::vector<float>& f) { return Nums{1, 2, 3, 4, f[0], f[1], f[2], f[3], 1, 0}; }});
    r.push_back({"DrawGraphRotatedOnBackEnd_float", 4,
                 [](const std::vector<float>& f) -> int64_t {
                     // The size and the angle are double parameters. Widening a float to double is
                     // exact, so the side must receive the very value of the float.
                     return DrawGraphRotatedOnBackEnd(1, 2, f[0], f[1], double{f[2]}, double{f[3]}, nullptr, nullptr,
                                                      1, 0, 0, 0);
                 },
                 [](const std::vector<float>& f) { return Nums{1, 2, f[0], f[1], f[2], f[3], 1, 0, 0, 0}; }});
    r.push_back({"DrawGraphRotatedFastOnBackEnd_float", 4,
                 [](const std::vector<float>& f) -> int64_t {
                     return DrawGraphRotatedFastOnBackEnd(1, 2, f[0], f[1], f[2], f[3], nullptr, nullptr, 1, 0, 0, 0);
                 },
                 [](const std::vector<float>& f) { return Nums{1, 2, f[0], f[1], f[2], f[3], 1, 0, 0, 0}; }});
    r.push_back({"DrawGraphQuadOnBackEnd_float", 8,
                 [](const std::vector<float>& f) -> int64_t {
                     return DrawGraphQuadOnBackEnd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], nullptr, nullptr,
                                                   1, 0);
                 },
                 [](const std::vector<float>& f) { return Nums{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], 1, 0}; }});
    r.push_back({"DrawGraphQuadFOnBackEnd_float", 8,
                 [](const std::vector<float>& f) -> int64_t {
                     // The colour stands after the eight corners here as an ordinary fixed number;
                     // its own ends are swept elsewhere.
                     return DrawGraphQuadFOnBackEnd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], kColour, 1);
                 },
                 [](const std::vector<float>& f) {
                     return Nums{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], double(kColour), 1};
                 }});
    r.push_back({"SetFogStartEndOnBackEnd_float", 2,
                 [](const std::vector<float>& f) -> int64_t { return SetFogStartEndOnBackEnd(f[0], f[1]); },
                 [](const std::vector<float>& f) { return Nums{f[0], f[1]}; }});
    return r;
}

// A started software screen with a pattern on it. The pattern makes a stray write visible, and the
// tear-down puts the renderer type and both sides back so that a test which stops half way cannot
// hand its recording side to the next one.
class BackEndSweep : public ScreenFixture {
protected:
    void SetUp() override {
        // The base fixture comes first, since the screen is started on top of what it prepares.
        ScreenFixture::SetUp();
        Start(W, H, 32);
        // A single-coloured screen would hide a write of the same colour, so the comparison in
        // CheckForward needs a pattern.
        PaintScreenPattern(W, H);
    }
    void TearDown() override {
        // The type goes back to the software renderer before the base tear-down, so that the
        // library ends without going through a recording side.
        GraphicsApiType = 0;
        // Null does not leave a type without a side: it brings the library's own one back, as the
        // test of the sides checks.
        SetGraphicsBackEndSide(1, nullptr);
        SetGraphicsBackEndSide(2, nullptr);
        ScreenFixture::TearDown();
    }

    // A copy of the screen's memory block, padding at the row ends included, because it is taken
    // as pitch times height and not pixel by pixel. Comparing two copies shows a change anywhere
    // in the block.
    static std::vector<uint8_t> ScreenBytes() {
        const MEMIMG& s = SoftwareScreens.main;
        const uint8_t* p = s.Pixels;
        return std::vector<uint8_t>(p, p + size_t(s.Base->Pitch) * s.Height);
    }

    // The software renderer: 0, no side called, the screen kept. The
    // recording side: its result, called once with the numbers as given.
    template <class Call, class Sent>
    std::string CheckForward(Call call, Sent sent) {
        // The side lives in this call, so it is registered here and taken away again after the
        // recorded call.
        const GraphicsBackEndSide side = MakeRecordingSide();
        // Registered while the renderer is still the software one. The first call then shows that
        // the renderer type decides, not the mere presence of a side.
        SetGraphicsBackEndSide(2, &side);
        // Must come before the first call, because the test of the call count below expects to
        // start from 0.
        recorded = Recording{};
        // Taken right before the call, so that only the call itself can account for a difference.
        const std::vector<uint8_t> before = ScreenBytes();
        const int64_t soft = call();
        if (soft != 0) return "gives " + std::to_string(soft) + " with the software renderer, not 0";
        if (recorded.calls != 0) return "calls a side with the software renderer";
        if (ScreenBytes() != before) return "changes the screen with the software renderer";
        // Type 2 now selects the recording side. The type is set just for this one call, and
        // nothing but the dispatcher runs under it.
        GraphicsApiType = 2;
        const int64_t got = call();
        // Both settings go back before the results are judged, so each of the returns below leaves
        // the library on the software renderer with its own side.
        GraphicsApiType = 0;
        SetGraphicsBackEndSide(2, nullptr);
        if (got != kSideResult) return "gives " + std::to_string(got) + ", not the side's " + std::to_string(kSideResult);
        // The software call must have added nothing and this call exactly one, so the total is 1.
        // A dispatcher that asks the side twice is reported here, before its doubled numbers
        // confuse the comparison.
        if (recorded.calls != 1) return "calls the side " + std::to_string(recorded.calls) + " times";
        // The expected numbers are worked out only now, from the same arguments the call had.
        const Nums want = sent();
        if (!SameNumbers(recorded.numbers, want))
            return "hands the side " + Show(recorded.numbers) + ", not " + Show(want);
        return "";
    }
};

// Each row is swept through the int ends by the shared Sweep, then the float rows run through
// their own loop, since Sweep deals in whole numbers.
TEST_F(BackEndSweep, DispatchersHandEveryNumberOnUnchanged) {
    for (const Forward& row : ForwardRows()) {
        // The third field is the switch for 64-bit ends, off here because the dispatchers take
        // 32-bit ints. The fields after it stay unused, as the check below does all the judging.
        Entry entry{row.name, row.normal, false, nullptr, nullptr, Target::None, nullptr};
        // Sweep gives the number of failing calls, so 0 means that each swept combination passed.
        EXPECT_EQ(Sweep(entry,
                        [&](const Entry&, const Args& args) {
                            return CheckForward([&] { return row.call(args); }, [&] { return row.sent(args); });
                        }),
                  0)
            << row.name;
    }
    // The special values are joined with the ends of the float type. The two lists may overlap; a
    // value tried twice does no harm.
    std::vector<double> floats = FloatEnds();
    for (float v : TypeEnds<float>()) floats.push_back(v);
    for (const ForwardF& row : ForwardFloatRows()) {
        int failures = 0;
        for (int i = 0; i < row.count; ++i)
            for (double v : floats) {
                // The floats not being swept stand at 2.5, which is exact and differs from the
                // small ints of the rows. A float that lands in the wrong place is therefore
                // recognisable.
                std::vector<float> f(size_t(row.count), 2.5f);
                f[size_t(i)] = static_cast<float>(v);
                const std::string why = CheckForward([&] { return row.call(f); }, [&] { return row.sent(f); });
                // The counter goes up for each failure but only the first ten are printed, so a
                // broken dispatcher does not flood the log. The order of the two conditions
                // matters: the counter must not move for a passing call.
                if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row.name << " float " << i << "=" << v << " " << why;
            }
        EXPECT_EQ(failures, 0) << row.name;
    }
}

// The colour of a primitive, through the ends of its 32 bits, the shape
// ordinary; and the records a dispatcher hands on by pointer, each number of
// them alone at the ends of its type: the side receives the caller's record,
// as the caller gave it.
TEST_F(BackEndSweep, DispatchersHandColoursAndRecordsOnUnchanged) {
    int failures = 0;
    // Shared by the four sweeps of this test. All failures are counted, the first ten are
    // described, and the total is judged at the end.
    auto check = [&](const std::string& name, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " " << why;
    };
    using Shape = std::function<int(uint32_t)>;
    // The order of this list is the key to the two lists after it: shape k takes its numbers from
    // entry k of each, so a shape added here needs an entry in both.
    const std::vector<std::pair<std::string, Shape>> shapes = {
        {"DrawFillBoxOnBackEnd", [](uint32_t c) { return DrawFillBoxOnBackEnd(1, 2, 30, 40, c); }},
        {"DrawBoxOutlineOnBackEnd", [](uint32_t c) { return DrawBoxOutlineOnBackEnd(1, 2, 30, 40, c); }},
        {"DrawLineOnBackEnd", [](uint32_t c) { return DrawLineOnBackEnd(1, 2, 30, 40, c); }},
        {"DrawTriangleOnBackEnd", [](uint32_t c) { return DrawTriangleOnBackEnd(1, 2, 30, 2, 15, 40, c, 1); }},
        {"DrawCircleOnBackEnd", [](uint32_t c) { return DrawCircleOnBackEnd(20, 21, 5, c, 1, 0, 0); }},
        {"DrawThickCircleOnBackEnd", [](uint32_t c) { return DrawThickCircleOnBackEnd(20, 21, 5, c, 2); }},
        {"DrawOvalOnBackEnd", [](uint32_t c) { return DrawOvalOnBackEnd(20, 21, 5, 6, c, 1, 0, 0); }},
        {"DrawThickOvalOnBackEnd", [](uint32_t c) { return DrawThickOvalOnBackEnd(20, 21, 5, 6, c, 2); }},
    };
    // The numbers the side receives before the colour, one list for each shape in the order above.
    const std::vector<Nums> shapeNumbers = {{1, 2, 30, 40},         {1, 2, 30, 40},    {1, 2, 30, 40},
                                            {1, 2, 30, 2, 15, 40},  {20, 21, 5},       {20, 21, 5},
                                            {20, 21, 5, 6},         {20, 21, 5, 6}};
    // The numbers after the colour. The triangle has its fill flag there, the filled circle and
    // oval three numbers, the thick forms their thickness, and the box and line forms nothing.
    const std::vector<Nums> shapeAfter = {{}, {}, {}, {1}, {1, 0, 0}, {2}, {1, 0, 0}, {2}};
    for (size_t k = 0; k < shapes.size(); ++k)
        for (uint32_t colour : TypeEnds<uint32_t>())
            check(shapes[k].first, CheckForward([&] { return shapes[k].second(colour); },
                                                [&] {
                                                    // Before, colour, after: for the triangle (1, 2, 30,
                                                    // 2, 15, 40), the swept colour, then (1).
                                                    Nums n = shapeNumbers[k];
                                                    // An unsigned 32-bit value is exact in a double, so
                                                    // 0xFFFFFFFF is expected as 4294967295.
                                                    n.push_back(colour);
                                                    n.insert(n.end(), shapeAfter[k].begin(), shapeAfter[k].end());
                                                    return n;
                                                }));

    // Rectangles: each side alone at the int ends.
    using RectCall = std::function<int(const Platform::RECT*)>;
    // Each entry holds the call and the numbers that follow the rectangle. The first four
    // dispatchers take nothing but the rectangle; the lock and the transfer add their ints, and
    // both hand the rectangle on first.
    const std::vector<std::tuple<std::string, RectCall, Nums>> rects = {
        {"ClearDrawTargetOnBackEnd", [](const Platform::RECT* r) { return ClearDrawTargetOnBackEnd(r); }, {}},
        {"ComposeMaskedDrawOnBackEnd", [](const Platform::RECT* r) { return ComposeMaskedDrawOnBackEnd(r); }, {}},
        {"PrepareMaskedDrawOnBackEnd", [](const Platform::RECT* r) { return PrepareMaskedDrawOnBackEnd(r); }, {}},
        {"UpdateMaskImageOnBackEnd", [](const Platform::RECT* r) { return UpdateMaskImageOnBackEnd(r); }, {}},
        {"LockBackBufferOnBackEnd",
         [](const Platform::RECT* r) { return LockBackBufferOnBackEnd(r, nullptr, -1, nullptr, 0, 1, 0, 0); },
         {-1, 0, 1, 0, 0}},
        {"TransferImageToTextureOnBackEnd",
         [](const Platform::RECT* r) {
             return TransferImageToTextureOnBackEnd(r, 3, 4, 5, nullptr, nullptr, 6, 7, 8, nullptr);
         },
         {3, 4, 5, 6, 7, 8}},
    };
    for (const auto& [name, call, rest] : rects)
        for (int side = 0; side < 4; ++side)
            for (int32_t v : TypeEnds<int32_t>()) {
                // A fresh rectangle for each value, so that only the chosen side differs from (1,
                // 2, 30, 40).
                Platform::RECT r{1, 2, 30, 40};
                (side == 0 ? r.left : side == 1 ? r.top : side == 2 ? r.right : r.bottom) = v;
                // The binding is captured under its own name with an initialiser, because a
                // structured binding is not an ordinary variable and a plain capture of it is not
                // accepted everywhere.
                check(name + " side " + std::to_string(side) + "=" + std::to_string(v),
                      CheckForward([&, &call = call] { return call(&r); },
                                   [&, &rest = rest] {
                                       // The address of the local rectangle is expected as well as
                                       // its sides: the dispatcher must pass the caller's own
                                       // record, even when a side is negative or the rectangle is
                                       // turned inside out.
                                       Nums n = {Address(&r), double(r.left), double(r.top), double(r.right),
                                                 double(r.bottom)};
                                       n.insert(n.end(), rest.begin(), rest.end());
                                       return n;
                                   }));
            }

    // Matrices: each element alone at the float ends.
    using MatrixCall = std::function<int(const Matrix4x4F*)>;
    // The two lists are the numbers in front of and behind the matrix. They are empty except for
    // the texture transform, which is called with 1 before the matrix and 2 after it.
    const std::vector<std::tuple<std::string, MatrixCall, Nums, Nums>> matrices = {
        {"ApplyProjectionOnBackEnd", [](const Matrix4x4F* m) { return ApplyProjectionOnBackEnd(m); }, {}, {}},
        {"SetViewMatrixOnBackEnd", [](const Matrix4x4F* m) { return SetViewMatrixOnBackEnd(m); }, {}, {}},
        {"SetWorldMatrixOnBackEnd", [](const Matrix4x4F* m) { return SetWorldMatrixOnBackEnd(m); }, {}, {}},
        {"ApplyViewMatrixOnBackEnd", [](const Matrix4x4F* m) { return ApplyViewMatrixOnBackEnd(m); }, {}, {}},
        {"ApplyWorldMatrixOnBackEnd", [](const Matrix4x4F* m) { return ApplyWorldMatrixOnBackEnd(m); }, {}, {}},
        {"SetTextureTransformOnBackEnd", [](const Matrix4x4F* m) { return SetTextureTransformOnBackEnd(1, m, 2); },
         {1}, {2}},
    };
    for (const auto& [name, call, before, after] : matrices)
        for (int at = 0; at < 16; ++at)
            for (float v : TypeEnds<float>()) {
                // An identity matrix with one element replaced, so an element that is lost or
                // moved stands out from the zeros and ones around it.
                Matrix4x4F m{};
                for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
                // The running index covers the rows one after another: 6 is row 1, column 2.
                m.m[at / 4][at % 4] = v;
                check(name + " element " + std::to_string(at) + "=" + std::to_string(v),
                      CheckForward([&, &call = call] { return call(&m); },
                                   [&, &before = before, &after = after] {
                                       // The expected order follows the call: numbers in front,
                                       // the address, sixteen elements row by row, numbers behind.
                                       Nums n = before;
                                       n.push_back(Address(&m));
                                       for (const auto& row : m.m) n.insert(n.end(), std::begin(row), std::end(row));
                                       n.insert(n.end(), after.begin(), after.end());
                                       return n;
                                   }));
            }

    // A light: its kind at the int ends, each float alone at the float ends.
    auto light = [] {
        // A light with ordinary numbers, built anew for each sweep step so that one changed field
        // never carries over into the next.
        LightParams l{};
        l.type = 2;
        for (int i = 0; i < 4; ++i) l.diffuse[i] = l.specular[i] = l.ambient[i] = 0.5f;
        l.position = {1, 2, 3};
        l.direction = {0, 0, 1};
        // The two attenuations not named here stay 0 from the initialisation.
        l.range = 100, l.falloff = 1, l.attenuation0 = 1, l.theta = 0.5f, l.phi = 1;
        return l;
    };
    // Mirrors what Note records for a light, with the light's number in front. The 3 is the number
    // used by both calls below, so the two have to change together.
    auto sendLight = [](const LightParams& l) {
        Nums n = {3, Address(&l), double(l.type)};
        for (const float* f : {l.diffuse, l.specular, l.ambient}) n.insert(n.end(), f, f + 4);
        n.insert(n.end(), {l.position.x, l.position.y, l.position.z, l.direction.x, l.direction.y, l.direction.z,
                           l.range, l.falloff, l.attenuation0, l.attenuation1, l.attenuation2, l.theta, l.phi});
        return n;
    };
    for (int32_t v : TypeEnds<int32_t>()) {
        LightParams l = light();
        l.type = v;
        check("SetLightStateOnBackEnd type=" + std::to_string(v),
              CheckForward([&] { return SetLightStateOnBackEnd(3, &l); }, [&] { return sendLight(l); }));
    }
    // Ties the loop below to the record's layout. With a 4-byte kind and 25 floats and no padding
    // the record has 104 bytes; a field added to the light stops the build here instead of
    // silently going unswept.
    static_assert(sizeof(LightParams) == 4 + 25 * sizeof(float));
    for (int at = 0; at < 25; ++at)
        for (float v : TypeEnds<float>()) {
            LightParams l = light();
            // Reaches the floats by their place in memory, past the 4-byte kind: number 24 covers
            // bytes 100 to 103, the last of the record. memcpy is used because writing through a
            // cast pointer of another type would not be allowed.
            std::memcpy(reinterpret_cast<uint8_t*>(&l) + 4 + at * sizeof(float), &v, sizeof v);
            check("SetLightStateOnBackEnd float " + std::to_string(at) + "=" + std::to_string(v),
                  CheckForward([&] { return SetLightStateOnBackEnd(3, &l); }, [&] { return sendLight(l); }));
        }
    EXPECT_EQ(failures, 0);
}

// The software screen's clear: a rectangle with a negative left or top is
// the whole screen; any other is cut to the screen, and only what is left of
// it takes the background colour.
TEST_F(BackEndSweep, ClearOfAScreenRectangle) {
    // Red 10, green 200 and blue 30 make 0x0AC81E, the value expected below for a cleared pixel.
    // Each channel is different, so swapped channels would be noticed.
    GraphicsDrawState.backgroundRed = 10, GraphicsDrawState.backgroundGreen = 200, GraphicsDrawState.backgroundBlue = 30;
    // The picture before the clear, read as colours. It gives the expected value of the pixels
    // outside the rectangle.
    std::vector<uint32_t> pattern;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) pattern.push_back(PixelAt(SoftwareScreens.main, x, y));
    // The same picture as raw memory, kept to put the screen back before each call.
    const std::vector<uint8_t> painted = ScreenBytes();
    int failures = 0;
    for (int side = 0; side < 4; ++side)
        for (int32_t v : TypeEnds<int32_t>()) {
            // The ordinary rectangle lies inside the screen; the swept side then pushes it across
            // an edge, makes it empty or turns it round.
            Platform::RECT r{5, 6, 20, 30};
            (side == 0 ? r.left : side == 1 ? r.top : side == 2 ? r.right : r.bottom) = v;
            // Without this the clear of one step would still be there in the next, and an area
            // left uncleared would pass as cleared.
            std::memcpy(SoftwareScreens.main.Pixels, painted.data(), painted.size());
            std::string why = Want(0, ClearTargetScreenArea(&r));
            // Only a negative left or top widens the clear to the whole screen. A right or bottom
            // of -1 merely makes the rectangle empty.
            const bool whole = r.left < 0 || r.top < 0;
            for (int y = 0; why.empty() && y < H; ++y)
                for (int x = 0; why.empty() && x < W; ++x) {
                    // No cutting is needed in the rule, because x and y already stay on the
                    // screen. With right at 2147483647 the test is true for columns 5 to 63 of
                    // rows 6 to 29.
                    const bool inside = whole || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                    why = Want(inside ? 0x0AC81E : pattern[size_t(y * W + x)], PixelAt(SoftwareScreens.main, x, y));
                    // Adds the place of the first wrong pixel; both loops stop there because their
                    // conditions look at the message.
                    if (!why.empty()) why = "(" + std::to_string(x) + ", " + std::to_string(y) + ") " + why;
                }
            if (!why.empty() && ++failures <= 10)
                ADD_FAILURE() << "ClearTargetScreenArea side " << side << " = " << v << ": " << why;
        }
    EXPECT_EQ(failures, 0);
}

// Only types 1 and 2 have a side: any other type stores nothing and reads
// as null; a side set for 1 or 2 reads back until it is taken away.
TEST_F(BackEndSweep, SidesExistForTypesOneAndTwoOnly) {
    const GraphicsBackEndSide side = MakeRecordingSide();
    // The library's own sides are noted before anything is stored, since they are what must come
    // back after a side is taken away.
    const GraphicsBackEndSide* const own1 = GetGraphicsBackEndSide(1);
    const GraphicsBackEndSide* const own2 = GetGraphicsBackEndSide(2);
    ASSERT_NE(own1, nullptr);
    ASSERT_NE(own2, nullptr);
    Entry get{"GetGraphicsBackEndSide", {0}, false, nullptr, nullptr, Target::None, nullptr};
    EXPECT_EQ(Sweep(get,
                    [&](const Entry&, const Args& a) -> std::string {
                        const GraphicsBackEndSide* got = GetGraphicsBackEndSide(I(a[0]));
                        // Compared with the swept number itself, so any type other than 1 and 2
                        // has to read as null.
                        const GraphicsBackEndSide* want = a[0] == 1 ? own1 : a[0] == 2 ? own2 : nullptr;
                        return got == want ? "" : "gives the wrong side";
                    }),
              0);
    Entry set{"SetGraphicsBackEndSide", {0}, false, nullptr, nullptr, Target::None, nullptr};
    EXPECT_EQ(Sweep(set,
                    [&](const Entry&, const Args& a) -> std::string {
                        // After storing, both types are read: the chosen one must give the new
                        // side and the other its own. For a type that has no side neither may
                        // change.
                        SetGraphicsBackEndSide(I(a[0]), &side);
                        const bool one = GetGraphicsBackEndSide(1) == (a[0] == 1 ? &side : own1);
                        const bool two = GetGraphicsBackEndSide(2) == (a[0] == 2 ? &side : own2);
                        // The side is a local of this test, so it is taken away in the same step.
                        // Reading both types once more shows that null restores the library's own
                        // side.
                        SetGraphicsBackEndSide(I(a[0]), nullptr);
                        const bool back = GetGraphicsBackEndSide(1) == own1 && GetGraphicsBackEndSide(2) == own2;
                        return one && two && back ? "" : "stores the side for the wrong type";
                    }),
              0);
}

// ---- the screen and graph settings made before the library starts

// A row checked by its own rule: "" when the call behaved.
using Check = std::function<std::string(const Args&)>;
// Wraps a rule written as a function into a row for Sweep. Set pairs to false when the rule can
// only explain one changed argument at a time or when a call is too costly to combine; set wide to
// true when the argument is 64 bits wide.
int SweepRow(const std::string& name, Args normal, Check check, bool pairs = true, bool wide = false) {
    // The name, the ordinary arguments and the width are all that Sweep needs here. The other
    // fields stay empty, because the check makes the call and judges it itself.
    Entry entry{name, std::move(normal), wide, nullptr, nullptr, Target::None, nullptr};
    entry.pairs = pairs;
    return Sweep(entry, [&](const Entry&, const Args& a) { return check(a); });
}
// Keeps the first message of a chain. It is a plain function, so both arguments are worked out
// before it is called: a later check in a chain still runs after an earlier one has failed and
// must be harmless then.
std::string Both(const std::string& first, const std::string& second) { return first.empty() ? second : first; }

// No screen is started here, because these settings are made before the start. The tests flip the
// started flag by hand to see both sides of the rule.
class BackEndSweepSettings : public ScreenFixture {
protected:
    void TearDown() override {
        // A test that stops early may leave the flag at 1 without a started library. It is cleared
        // before the base tear-down, which would otherwise act on a start that never happened.
        LibraryStarted = 0;
        ScreenFixture::TearDown();
    }
};

TEST_F(BackEndSweepSettings, StoredBeforeStartRefusedAfter) {
    // The vertical-sync switch: stored inverted before the start, fixed after.
    EXPECT_EQ(SweepRow("SetWaitForVSync", {1},
                       [](const Args& a) {
                           // Set again in each step, as the step before ended with the flag
                           // changed in between.
                           LibraryStarted = 0;
                           // Want compares the expected value with the one given and yields an
                           // empty string when they agree, so the checks can be chained with Both.
                           std::string why = Want(0, SetWaitForVSync(I(a[0])));
                           // Any value but 0 reads back as 1: a stored 256 or -1 must not come
                           // back as itself or be lost by a cut to one byte.
                           why = Both(why, Want(a[0] != 0 ? 1 : 0, GetWaitForVSync()));
                           const int kept = GetWaitForVSync();
                           LibraryStarted = 1;
                           // Asks for the opposite of what is stored. With the same value a call
                           // that was wrongly accepted would leave no trace.
                           why = Both(why, Want(-1, SetWaitForVSync(kept ? 0 : 1)));
                           why = Both(why, Want(kept, GetWaitForVSync()));
                           LibraryStarted = 0;
                           return why;
                       }),
              0);
    EXPECT_EQ(SweepRow("SetFullScreenScaleMode", {1},
                       [](const Args& a) {
                           LibraryStarted = 0;
                           std::string why = Want(0, SetFullScreenScaleMode(I(a[0])));
                           // Both the requested and the used mode take the value as it comes, with
                           // no check of its range.
                           why = Both(why, Want(a[0], Screen.scaleModeRequested));
                           why = Both(why, Want(a[0], Screen.scaleModeInUse));
                           LibraryStarted = 1;
                           // The refused call brings the value 5, and the check after it shows
                           // that the earlier mode still stands.
                           why = Both(why, Want(-1, SetFullScreenScaleMode(5)));
                           why = Both(why, Want(a[0], Screen.scaleModeRequested));
                           LibraryStarted = 0;
                           return why;
                       }),
              0);
    // The filter is stored as given, the parameter has no effect.
    EXPECT_EQ(SweepRow("SetFullScreenScaleFilter", {1, 0},
                       [](const Args& a) {
                           // The second argument is swept along with the first; since the expected
                           // value depends on the first alone, an effect of the second would show.
                           std::string why = Want(0, SetFullScreenScaleFilter(I(a[0]), I(a[1])));
                           return Both(why, Want(a[0], Screen.scaleFilter));
                       }),
              0);
    EXPECT_EQ(SweepRow("SetGdiDrawingEnabled", {1},
                       [](const Args& a) {
                           std::string why = Want(0, SetGdiDrawingEnabled(I(a[0])));
                           return Both(why, Want(a[0], IsGdiDrawingEnabled()));
                       }),
              0);
    // Flag 1 alone sets 320 x 240 and point sampling.
    EXPECT_EQ(SweepRow("SetLowResolutionEmulation", {0},
                       [](const Args& a) {
                           LibraryStarted = 0;
                           Emulate320x240 = 0;
                           // 7 marks the filter as not yet touched. Afterwards it must read 1 for
                           // the flag 1 and still 7 for each other flag.
                           Screen.scaleFilter = 7;
                           // Gives the screen a known size first, so that a changed size can be
                           // told from one left over by the step before.
                           EXPECT_EQ(SetScreenMode(64, 48, 32, 60), 0);
                           std::string why = Want(0, SetLowResolutionEmulation(I(a[0])));
                           why = Both(why, Want(a[0], Emulate320x240));
                           int32_t w = 0, h = 0;
                           GetMainScreenSize(&w, &h);
                           // The comparison is with exactly 1. A flag of 2 or -1 is stored as
                           // given but leaves the size at 64 x 48.
                           why = Both(why, Want(a[0] == 1 ? 320 : 64, w));
                           why = Both(why, Want(a[0] == 1 ? 240 : 48, h));
                           why = Both(why, Want(a[0] == 1 ? 1 : 7, Screen.scaleFilter));
                           LibraryStarted = 1;
                           // Asks for a different flag than the one stored, so that a change after
                           // the start would be visible.
                           why = Both(why, Want(-1, SetLowResolutionEmulation(a[0] == 1 ? 0 : 1)));
                           why = Both(why, Want(a[0], Emulate320x240));
                           LibraryStarted = 0;
                           // The emulation flag is global and the later rows set screen sizes, so
                           // it goes back to 0 in each step.
                           Emulate320x240 = 0;
                           return why;
                       }),
              0);
    // The size as given; the main screen's 640 x 480 for a side not above 0;
    // the result is the main screen's height.
    EXPECT_EQ(SweepRow("SetMainScreenSize", {64, 48},
                       [](const Args& a) {
                           // For (-5, 48) the result is 48: the given width stays stored as -5,
                           // while the main screen becomes 640 x 48. Each side is replaced on its
                           // own.
                           const int result = SetMainScreenSize(I(a[0]), I(a[1]));
                           std::string why = Want(a[1] > 0 ? a[1] : 480, result);
                           why = Both(why, Want(a[0], GraphicsSystem.screenWidth));
                           why = Both(why, Want(a[1], GraphicsSystem.screenHeight));
                           why = Both(why, Want(a[0] > 0 ? a[0] : 640, GraphicsSystem.mainScreenWidth));
                           return Both(why, Want(a[1] > 0 ? a[1] : 480, GraphicsSystem.mainScreenHeight));
                       }),
              0);
    SetMainScreenSize(0, 0);  // the default aspect back for what follows
    // Before the start: a side not above 0 or a depth other than 8, 16 or 32
    // (0 reads as 16) is refused and the settings stay.
    EXPECT_EQ(SweepRow("SetScreenMode", {64, 48, 32, 60},
                       [](const Args& a) {
                           LibraryStarted = 0;
                           // A known mode to fall back on. Its four numbers differ from the
                           // ordinary ones of the row, so a refused call that changed any of them
                           // would be seen.
                           EXPECT_EQ(SetScreenMode(40, 30, 16, 50), 0);
                           const int64_t depth = a[2] == 0 ? 16 : a[2];
                           // Width, height and depth decide together, and the refresh rate has no
                           // say: any rate is taken and stored as it is.
                           const bool takes = a[0] > 0 && a[1] > 0 && (depth == 8 || depth == 16 || depth == 32);
                           // With a height of 0 the call gives -1 and all four settings must still
                           // be 40, 30, 16 and 50. With a depth of 0 it is accepted, and the depth
                           // reads back as 16.
                           std::string why = Want(takes ? 0 : -1, SetScreenMode(I(a[0]), I(a[1]), I(a[2]), I(a[3])));
                           int32_t w = 0, h = 0, bits = 0;
                           GetScreenModeSettings(&w, &h, &bits);
                           why = Both(why, Want(takes ? a[0] : 40, w));
                           why = Both(why, Want(takes ? a[1] : 30, h));
                           why = Both(why, Want(takes ? depth : 16, bits));
                           return Both(why, Want(takes ? a[3] : 50, GraphicsSystem.refreshRate));
                       }),
              0);
    // The graph creation switches: any value but 0 is on, stored inverted.
    EXPECT_EQ(SweepRow("SetGraphicsFlagA", {1},
                       [](const Args& a) {
                           std::string why = Want(0, SetGraphicsFlagA(I(a[0])));
                           // The switch cannot be read directly. It shows in the creation words
                           // that are filled from the settings, where the meaning is turned round:
                           // on gives 0.
                           GraphCreateParams p{};
                           InitGraphCreateParams(&p);
                           return Both(why, Want(a[0] != 0 ? 0 : 1, p.noSeparateAlphaFile));
                       }),
              0);
    EXPECT_EQ(SweepRow("AllowPaletteGraphs", {1},
                       [](const Args& a) {
                           // Read back the same way as the switch before it, but from another of
                           // the creation words.
                           std::string why = Want(0, AllowPaletteGraphs(I(a[0])));
                           GraphCreateParams p{};
                           InitGraphCreateParams(&p);
                           return Both(why, Want(a[0] != 0 ? 0 : 1, p.noPaletteGraphs));
                       }),
              0);
    EXPECT_EQ(SweepRow("SetGraphicsFlagC", {1},
                       [](const Args& a) {
                           std::string why = Want(0, SetGraphicsFlagC(I(a[0])));
                           return Both(why, Want(a[0] != 0 ? 0 : 1, GetGraphColourKeyOffSetting()));
                       }),
              0);
    // The sweeps leave the switches at whatever end came last. They are put back here, since the
    // settings outlive this test.
    ResetGraphCreateSettings();
    SetGraphicsFlagC(1);
}

// The fixture's one display has four modes; no other display exists.
TEST_F(BackEndSweepSettings, DisplaysAndModesByIndex) {
    // Index 0 is the one display the test environment offers, so each other index, negative ones
    // included, must give null.
    EXPECT_EQ(SweepRow("GetDisplayRecord", {0},
                       [](const Args& a) -> std::string {
                           const Platform::DisplayInfo* d = GetDisplayRecord(I(a[0]));
                           if (a[0] == 0) return d != nullptr && d->Modes.size() == 4 ? "" : "misses the display";
                           return d == nullptr ? "" : "gives a display past the list";
                       }),
              0);
    EXPECT_EQ(SweepRow("GetDisplayModeCountOf", {0},
                       [](const Args& a) { return Want(a[0] == 0 ? 4 : -1, GetDisplayModeCountOf(I(a[0]))); }),
              0);
    EXPECT_EQ(SweepRow("GetDisplayModeInfo", {1, 0},
                       [](const Args& a) {
                           // Filled with 5 beforehand so that the -1 expected after a refusal can
                           // only have been written by the call.
                           DisplayModeInfo info{5, 5, 5, 5};
                           // Both the mode and the display have to exist. The order of the
                           // arguments is mode first, display second.
                           const bool known = a[1] == 0 && a[0] >= 0 && a[0] < 4;
                           std::string why = Want(known ? 0 : -1, GetDisplayModeInfo(&info, I(a[0]), I(a[1])));
                           static const DisplayModeInfo modes[4] = {
                               {640, 480, 32, 60}, {1280, 960, 32, 60}, {1920, 1080, 32, 60}, {800, 600, 16, 60}};
                           // The table is read only for a known mode, because any other index
                           // would reach outside it.
                           const DisplayModeInfo want = known ? modes[a[0]] : DisplayModeInfo{-1, -1, -1, -1};
                           why = Both(why, Want(want.Width, info.Width));
                           why = Both(why, Want(want.Height, info.Height));
                           why = Both(why, Want(want.ColorBits, info.ColorBits));
                           return Both(why, Want(want.RefreshRate, info.RefreshRate));
                       }),
              0);
    // Below 0: the display under the cursor; past the list refused, the
    // choice kept.
    EXPECT_EQ(SweepRow("SelectDisplayIndex", {0},
                       [](const Args& a) {
                           // The choice is cleared before each step, so that 1 and 0 afterwards
                           // can only come from this call.
                           Screen.displayChosen = 0;
                           Screen.chosenDisplay = -1;
                           Platform::POINT cursor{-1, -1};
                           // The cursor belongs to the machine that runs the test, so the expected
                           // result is worked out from where it is at this moment. The start value
                           // of -1 counts as off the display if no position is given.
                           Platform::GetCursorPos(&cursor);
                           const bool under = cursor.x >= 0 && cursor.x < 1920 && cursor.y >= 0 && cursor.y < 1080;
                           // Index 0 is always there. A negative index depends on the cursor lying
                           // within the 1920 x 1080 display, and a positive one is refused.
                           const bool takes = a[0] == 0 || (a[0] < 0 && under);
                           std::string why = Want(takes ? 0 : -1, SelectDisplayIndex(I(a[0])));
                           // On success the chosen display is recorded as 0, even when it was
                           // asked for by a negative index.
                           why = Both(why, Want(takes ? 1 : 0, Screen.displayChosen));
                           return Both(why, Want(takes ? 0 : -1, Screen.chosenDisplay));
                       }),
              0);
    // Five screen formats by id, none for any other.
    EXPECT_EQ(SweepRow("GetScreenColorFormatById", {2},
                       [](const Args& a) -> std::string {
                           const ColorFormatRecord* f = GetScreenColorFormatById(I(a[0]));
                           if (!(a[0] >= 0 && a[0] < 5)) return f == nullptr ? "" : "gives a record past the table";
                           if (f == nullptr) return "gives no record";
                           // Each row holds the bits per pixel and the red, green and blue masks.
                           // The rows are indexed by the format id, which is why the range test
                           // has to come first.
                           static const uint32_t masks[5][4] = {{16, 0xF800, 0x07E0, 0x001F},
                                                                {16, 0xF800, 0x07C0, 0x003E},
                                                                {16, 0x7C00, 0x03E0, 0x001F},
                                                                {32, 0x000000FF, 0x0000FF00, 0x00FF0000},
                                                                {32, 0x00FF0000, 0x0000FF00, 0x000000FF}};
                           const uint32_t* m = masks[a[0]];
                           // The masks are compared one by one; the alpha mask is expected to be 0
                           // for each of the five screen formats.
                           std::string why = Want(m[0], f->ColorBits);
                           why = Both(why, Both(Want(m[1], f->RedMask), Want(m[2], f->GreenMask)));
                           return Both(why, Both(Want(m[3], f->BlueMask), Want(0, f->AlphaMask)));
                       }),
              0);
}

// Three work buffers, 0-2: a size that cannot be had is refused and the
// buffer stays as it was.
TEST_F(BackEndSweepSettings, WorkBuffersByIndexAndSize) {
    // Each call starts from three buffers of 64 bytes, so that a grown one
    // is not copied into the next.
    EXPECT_EQ(SweepRow("ReserveDrawWorkBuffer", {0, 64},
                       [](const Args& a) -> std::string {
                           FreeDrawWorkBuffers();
                           // 64 bytes is also the ordinary size of the row, so the ordinary call
                           // finds a buffer that is already large enough.
                           for (int i = 0; i < 3; ++i) EXPECT_EQ(ReserveDrawWorkBuffer(i, 64), 0);
                           const int index = I(a[0]);  // the caller's int
                           // Remembered so that the two cases below can tell whether the buffer
                           // was replaced. An index outside 0 to 2 is never compared.
                           void* const before = GetDrawWorkBuffer(index);
                           // Read as unsigned, as the library takes it: a swept -1 becomes 2^64 -
                           // 1 and belongs to the sizes no heap can give.
                           const uint64_t size = static_cast<uint64_t>(a[1]);
                           const bool known = index >= 0 && index <= 2;
                           // Sizes up to 2^31 can be had here; from 2^62 on no heap can give them.
                           const bool room = size <= (uint64_t{1} << 31);
                           const int result = ReserveDrawWorkBuffer(index, size);
                           // A refusal because of the size has to keep the old buffer. This case
                           // is handled apart, since the result alone would not show a buffer that
                           // was freed before the new one failed.
                           if (known && !room) {
                               if (result != -1) return "takes a size no heap has";
                               return GetDrawWorkBuffer(index) == before ? "" : "loses the buffer on a refusal";
                           }
                           // Sizes that can be had are accepted for a known index, and an unknown
                           // index is refused whatever the size.
                           std::string why = Want(known ? 0 : -1, result);
                           // A buffer at least as large is kept as it is.
                           if (known && size <= 64 && GetDrawWorkBuffer(index) != before) why = "moves a buffer large enough";
                           return why;
                       },
                       true, true),
              0);
    // Ends the sweep's last state, which may hold a very large buffer, and gives the next row
    // three buffers that certainly exist.
    FreeDrawWorkBuffers();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ReserveDrawWorkBuffer(i, 64), 0);
    EXPECT_EQ(SweepRow("GetDrawWorkBuffer", {0},
                       [](const Args& a) -> std::string {
                           const bool index = a[0] >= 0 && a[0] <= 2;
                           // Only presence is compared: a pointer for 0, 1 and 2, null for each
                           // other index.
                           return (GetDrawWorkBuffer(I(a[0])) != nullptr) == index ? "" : "gives the wrong buffer";
                       }),
              0);
    FreeDrawWorkBuffers();
}

// ---- graph handles, their images and sub-graphs, on a started screen

constexpr int G = 8;  // the picture is G x G
// The colour the fixture fills the picture with, as 0xRRGGBB: 250 is FA, 20 is 14 and 30 is 1E.
const uint32_t kPicture = 0xFA141E;

// A started screen with one small graph on it. The tests compare the number of live graphs before
// and after a call, so a graph that a refused call leaves behind is found. Classes built on this
// one make more graphs and must take the count again afterwards.
class BackEndSweepGraphs : public ScreenFixture {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        Start(W, H, 32);
        picture_ = CreateGraphOfSize(G, G, 0);
        ASSERT_GE(picture_, 0);
        ASSERT_EQ(FillGraphWithColor(picture_, 250, 20, 30, 255), 0);
        // The base number for SameCount. It is taken last, when the fixture's own graph already
        // exists.
        count_ = GetGraphHandleCount();
    }
    void TearDown() override {
        // One test turns this setting on for a while. It is global, so it is put back here in case
        // that test stopped before doing so itself.
        GraphicsSystem.pow2TexturesRequired = 0;
        ScreenFixture::TearDown();
    }
    // No graph made or lost by a call.
    std::string SameCount() const {
        // Counts only; it cannot tell which graph is left over. The message gives the number
        // found, to be compared with the fixture's own.
        return GetGraphHandleCount() == count_ ? "" : "leaves " + std::to_string(GetGraphHandleCount()) + " graphs";
    }
    // A handle that is a graph's at no end value: the ends are never live.
    bool Live(int64_t v) const { return v == picture_; }
    int picture_ = -1;
    // Replaced by the derived fixtures and by tests that create graphs of their own, always after
    // those graphs exist.
    int count_ = 0;
};

// Reads a pixel of a graph as 0xRRGGBB through its software view. A handle without a graph gives
// 0xDEAD, which is none of the test colours, so a missing graph turns into a failed comparison
// instead of a read through null.
uint32_t GraphPixel(int handle, int x, int y) {
    const GraphHandleData* entry = GetGraphEntry(handle);
    return entry != nullptr ? PixelAt(entry->softView, x, y) : 0xDEAD;
}

// ---- the creation words and the description they give

constexpr int kCreationWords = 29;
// The sweep below treats the record as 29 consecutive ints. This line stops the build when a field
// is added or changes its size, so the number and the expected rules get looked at again.
static_assert(sizeof(GraphCreateParams) == kCreationWords * sizeof(int32_t));
// Gives one int of the record by its position, so that a loop can sweep fields without naming
// them. Positions follow the declaration order of the record.
int32_t& Word(GraphCreateParams& p, int word) { return reinterpret_cast<int32_t*>(&p)[word]; }

// The description by its rule, step by step; a byte takes the low eight
// bits of its word.
GraphFormatDesc WantFormatDesc(const GraphCreateParams& p, int64_t width, int64_t height, int64_t alpha,
                               int64_t palette, int64_t paletteBits, int64_t blockType, int64_t mipRequest,
                               bool hardware) {
    // The description holds bytes, so each word is cut: -1 gives 255 and 256 gives 0. Tests on a
    // value have to say whether they look at the word or at the byte made from it, because the two
    // can disagree about 0.
    auto B = [](int64_t v) { return static_cast<uint8_t>(v & 255); };
    // The arguments are cut to 32 bits first, as the call itself does, so that both sides start
    // from the same numbers.
    width = int32_t(width), height = int32_t(height), alpha = int32_t(alpha), palette = int32_t(palette);
    paletteBits = int32_t(paletteBits), blockType = int32_t(blockType), mipRequest = int32_t(mipRequest);
    GraphFormatDesc d{};
    d.hardwareTexture = hardware ? 1 : 0;
    d.managed = B(p.managed), d.cubeMap = B(p.cubeMap), d.word10 = B(p.word10);
    d.explicitFormat = B(p.explicitFormat), d.blockType = B(blockType);
    int64_t mips = 1;
    // An explicit request wins over the creation words; -1 stands for no request and leaves the
    // count to them.
    if (mipRequest != -1) {
        mips = mipRequest;
    } else if (p.mipCount == -1) {
        // Counts the levels down to 1 x 1. For 6 x 5 the sizes are 6 x 5, 3 x 2 and 1 x 1, so the
        // count is 3. A side that reaches 1 stays there while the other goes on, and sides of 1 or
        // less give a single level.
        for (int64_t w = width, h = height; !(w <= 1 && h <= 1); ++mips)
            w = std::max<int64_t>(1, w / 2), h = std::max<int64_t>(1, h / 2);
    } else {
        // A count of 0 means one level. Other values are taken as they are and cut to a byte on
        // the next line.
        mips = p.mipCount == 0 ? 1 : p.mipCount;
    }
    d.mipCount = B(mips);
    // Compared with exactly 1, not with nonzero: a drawable word of 2 leads to the plain branch.
    if (p.drawable == 1) {
        d.drawable = 1, d.alphaChannel = B(p.drawableAlpha), d.mipCount = 1, d.colourKeyAlpha = 0, d.blendImage = 0;
        // This comes after the general copy of the word above and overrides it: a drawable graph
        // is not managed.
        d.managed = 0;
    } else {
        d.drawable = 0, d.alphaChannel = B(alpha), d.colourKeyAlpha = B(p.colourKeyAlpha), d.blendImage = B(p.blendImage);
    }
    if (hardware) {
        // A depth in the words wins. Otherwise only an alpha argument of exactly 1 asks for 32
        // bits, and any other value takes the screen's depth.
        d.bitDepth = B(p.bitDepth != 0 ? p.bitDepth : alpha == 1 ? 32 : GetScreenColorBitDepth());
        d.channelCount = B(p.channelCount);
        // Bits per channel count only together with a positive number of channels. The test is on
        // the whole word, not on its low byte.
        d.bitsPerChannel = B(p.channelCount > 0 ? p.bitsPerChannel : 0);
        d.floatChannels = B(p.floatChannels);
        d.softwareImage = 0;
        // Alpha and colour key exclude each other, and alpha wins. This must come after both bytes
        // have been set.
        if (d.alphaChannel != 0) d.colourKeyAlpha = 0;
        // The three cases are tried in this order: a blend image, then a drawable graph, then a
        // palette. A later one has no effect once an earlier one applies.
        if (d.blendImage != 0) {
            d.bitDepth = 32, d.colourKeyAlpha = 0, d.alphaChannel = 1, d.drawable = 0;
        } else if (d.drawable != 0) {
            // A drawable graph has its own mip count, at least 1, which replaces the one set
            // above. The channel words are likewise taken from the drawable group.
            d.mipCount = B(std::max(1, p.drawableMipCount));
            d.channelCount = B(p.drawableChannelCount), d.bitsPerChannel = B(p.bitsPerChannel);
            d.floatChannels = B(p.drawableFloat);
            d.multisampleCount = B(p.multisampleCount), d.multisampleQuality = B(p.multisampleQuality);
        } else if (palette != 0) {
            // A palette graph has 4 bits only when asked for exactly that; each other number gives
            // 8.
            d.bitDepth = paletteBits == 4 ? 4 : 8;
        }
    } else {
        // The software description starts from what was filled in above and clears what has no
        // meaning for an image in memory. These lines therefore have to stay behind the common
        // part.
        d.blockType = 0;
        // Unlike the device branch, the alpha argument plays no part in the depth here.
        d.bitDepth = B(p.bitDepth != 0 ? p.bitDepth : GetScreenColorBitDepth());
        d.palette = B(palette);
        d.channelCount = d.bitsPerChannel = d.colourKeyAlpha = d.floatChannels = 0;
        d.softwareImage = 1, d.managed = 0, d.cubeMap = 0;
        // A software image can be drawn to unless it is a blend image, whatever the drawable word
        // asked for.
        d.drawable = d.blendImage == 0 ? 1 : 0;
        // Replaces the count worked out above: a software image has no mip levels, so 0 is
        // expected even for an explicit request.
        d.mipCount = d.multisampleCount = d.multisampleQuality = 0;
    }
    return d;
}

// Compares two descriptions byte by byte, which works because their fields are single bytes. The
// message gives the position of the first difference, to be counted off in the record.
std::string SameDesc(const GraphFormatDesc& want, const GraphFormatDesc& got) {
    const uint8_t* w = reinterpret_cast<const uint8_t*>(&want);
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&got);
    for (size_t i = 0; i < sizeof want; ++i)
        if (w[i] != g[i]) return "byte " + std::to_string(i) + " of the description is " + std::to_string(g[i]) +
                                 ", not " + std::to_string(w[i]);
    return "";
}

// The texture format of a description by the format table's rule.
int WantFormatIndex(const GraphFormatDesc& d) {
    // Block types 1 to 11 lead to the formats 12 to 22 and win over everything else in the
    // description. A larger block type is ignored here.
    if (d.blockType >= 1 && d.blockType <= 11) return 11 + d.blockType;
    // Many formats have a drawable twin 14 places further on. The highest plain one that is
    // shifted is 34, so its twin 48 is the last record of the table.
    const int bpc = d.bitsPerChannel, depth = d.bitDepth, twin = d.drawable != 0 ? 14 : 0;
    const bool real = d.floatChannels != 0, alpha = d.alphaChannel != 0, key = d.colourKeyAlpha != 0;
    // Chooses the narrower of two formats. The bits per channel decide when they are given,
    // otherwise the total depth does: a one-channel int format with 8 bits per channel is below 16
    // and takes 27.
    auto below = [&](int bits, int depthLimit) { return bpc != 0 ? bpc < bits : depth < depthLimit; };
    // With one channel and 8 bits the index is 27, and 41 when the graph is drawable. These
    // formats ignore alpha and colour key.
    if (d.channelCount == 1) return (real ? (below(32, 32) ? 29 : 30) : (below(16, 16) ? 27 : 28)) + twin;
    if (d.channelCount == 2) return (real ? (below(32, 64) ? 33 : 34) : (below(16, 32) ? 31 : 32)) + twin;
    // Palette depths come before the real and wide-channel tests, and they have no drawable twin.
    if (depth == 4) return alpha ? 2 : key ? 4 : 0;
    if (depth == 8) return alpha ? 3 : key ? 5 : 1;
    if (real) return (below(32, 128) ? 25 : 26) + twin;
    if (bpc > 8) return 24 + twin;
    // Drawable graphs of ordinary channels have three formats of their own instead of shifted
    // ones: 37 with alpha or a colour key, 35 for 16 bits and 36 otherwise.
    if (twin != 0) return alpha || key ? 37 : depth == 16 ? 35 : 36;
    // Plain formats start at 6. One is added for a depth other than 16, then 2 for alpha or 4 for
    // a colour key: 32 bits with alpha gives 9, and 16 bits with a colour key gives 10.
    return 6 + (depth != 16 ? 1 : 0) + (alpha ? 2 : key ? 4 : 0);
}

TEST_F(BackEndSweepGraphs, HandleQueriesRefuseEveryEnd) {
    const int pic = picture_;
    EXPECT_EQ(SweepRow("GetGraphEntry", {pic},
                       [&](const Args& a) -> std::string {
                           return (GetGraphEntry(I(a[0])) != nullptr) == Live(a[0]) ? "" : "gives the wrong entry";
                       }),
              0);
    // The software graph's own size; the outputs kept on a refusal.
    EXPECT_EQ(SweepRow("GetGraphTexturePixelSize", {pic},
                       [&](const Args& a) {
                           // -7 is no possible size, so it shows whether a refused call has
                           // written to the outputs.
                           int w = -7, h = -7;
                           std::string why = Want(Live(a[0]) ? 0 : -1, GetGraphTexturePixelSize(I(a[0]), &w, &h));
                           why = Both(why, Want(Live(a[0]) ? G : -7, w));
                           return Both(why, Want(Live(a[0]) ? G : -7, h));
                       }),
              0);
    // The flag is cleared when registered; a refusal leaves it alone.
    EXPECT_EQ(SweepRow("RegisterGraphLostFlag", {pic},
                       [&](const Args& a) {
                           // A value that is neither the 0 of a registration nor the result of a
                           // failure, so a refused call that touches the flag is seen.
                           int flag = 5;
                           std::string why = Want(Live(a[0]) ? 0 : -1, RegisterGraphLostFlag(I(a[0]), &flag));
                           // The flag is a local variable. It must be taken off the graph again
                           // before this step ends, or the library would keep the address of
                           // something that no longer exists.
                           if (Live(a[0])) RegisterGraphLostFlag(I(a[0]), nullptr);
                           return Both(why, Want(Live(a[0]) ? 0 : 5, flag));
                       }),
              0);
    EXPECT_EQ(SweepRow("SetGraphDeleteOnDeviceLost", {pic, 1},
                       [&](const Args& a) {
                           // Cleared directly in the entry first, so that the 1 expected below can
                           // only come from this call and not from the previous step.
                           GetGraphEntry(pic)->deleteOnDeviceLost = 0;
                           std::string why = Want(Live(a[0]) ? 0 : -1, SetGraphDeleteOnDeviceLost(I(a[0]), I(a[1])));
                           // The picture's own entry is read even when the swept handle is another
                           // one. This shows that a refused call did not change it.
                           return Both(why, Want(Live(a[0]) && a[1] != 0 ? 1 : 0, GetGraphEntry(pic)->deleteOnDeviceLost));
                       }),
              0);
    // No software graph is a multisampled texture.
    EXPECT_EQ(SweepRow("IsGraphTextureFlagged", {pic},
                       [&](const Args& a) { return Want(0, IsGraphTextureFlagged(I(a[0]))); }),
              0);
    // The software view is made again over the same pixels, whatever the mode.
    EXPECT_EQ(SweepRow("BuildGraphDrawPieces", {pic, 0},
                       [&](const Args& a) {
                           std::string why = Want(Live(a[0]) ? 0 : -1, BuildGraphDrawPieces(I(a[0]), I(a[1]), nullptr));
                           // The far corner is read because a view rebuilt with a wrong size or
                           // row length would miss it first.
                           why = Both(why, Want(kPicture, GraphPixel(pic, G - 1, G - 1)));
                           return Both(why, SameCount());
                       }),
              0);
}

// A sub-graph starts inside its parent (int and float position alike) and
// is cut to what remains of it; anything else is refused and leaves no
// handle behind. A sub-graph made draws like its parent.
TEST_F(BackEndSweepGraphs, SubGraphsStartInsideTheParent) {
    const int pic = picture_;
    // Shared by the two ways of making a sub-graph. The arguments are x, y, width, height and
    // parent; the rule takes the result as a handle, with -1 for a refusal.
    auto rule = [&](const Args& a, int got, int handle) {
        // Only the starting point and the parent decide. The size may be anything, also 0 or
        // negative, and does not cause a refusal.
        const bool takes = Live(a[4]) && a[0] >= 0 && a[0] < G && a[1] >= 0 && a[1] < G;
        if (!takes) return Want(-1, got);
        if (got < 0) return std::string("refuses a sub-graph inside its parent");
        int w = 0, h = 0;
        GetGraphDimensions(handle, &w, &h);
        // The width is the smaller of what was asked and what is left: from x = 7 a width of 4
        // becomes 1, from x = 1 it stays 4. A negative width is smaller than the rest and so
        // passes through unchanged.
        std::string why = Want(std::min<int64_t>(a[2], G - a[0]), w);
        why = Both(why, Want(std::min<int64_t>(a[3], G - a[1]), h));
        // An empty or negative size has no pixel to read, so the colour is compared only when both
        // sides are above 0.
        if (w > 0 && h > 0) why = Both(why, Want(kPicture, GraphPixel(handle, 0, 0)));
        // Drawing must succeed for the empty ones too. This is the check that a strange size does
        // no harm later on.
        why = Both(why, Want(0, DrawGraphAt(10, 10, handle, 1)));
        return why;
    };
    EXPECT_EQ(SweepRow("CreateSubGraphF", {1, 2, 4, 3, pic},
                       [&](const Args& a) {
                           // Each number is passed twice, as int and as float. The parent handle
                           // is the last of the five swept arguments.
                           const int handle = CreateSubGraphF(0, I(a[0]), F(a[0]), I(a[1]), F(a[1]), I(a[2]), F(a[2]),
                                                              I(a[3]), F(a[3]), I(a[4]), nullptr);
                           std::string why = rule(a, handle, handle);
                           // Deleted before the count is taken. With a refused call there is no
                           // handle, and the count shows whether one was left behind all the same.
                           if (handle >= 0) DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       }),
              0);
    EXPECT_EQ(SweepRow("SetUpSubGraph", {1, 2, 4, 3, pic},
                       [&](const Args& a) {
                           // This entry does not make a handle itself but fills one it is given,
                           // so an empty graph handle is made first.
                           const int handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                           const int result = SetUpSubGraph(handle, 0, I(a[0]), F(a[0]), I(a[1]), F(a[1]), I(a[2]),
                                                            F(a[2]), I(a[3]), F(a[3]), I(a[4]), nullptr);
                           // The entry returns a status, not a handle. Translating it lets the
                           // same rule judge both entries.
                           std::string why = rule(a, result == 0 ? handle : -1, handle);
                           // Here the handle is the test's own and goes away whether or not the
                           // set-up succeeded.
                           DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       }),
              0);
    // The float rectangle alone through the float ends, and the mode through
    // the int ends: a float position starts inside the parent or is refused
    // (NaN lies nowhere inside); a float size is cut to what remains of the
    // parent (NaN takes what remains). The software view follows the int
    // rectangle whatever the mode.
    std::vector<float> floats;
    for (double v : FloatEnds()) floats.push_back(float(v));
    for (float v : TypeEnds<float>()) floats.push_back(v);
    int failures = 0;
    // One float rectangle, tried through both entries. The ints stay at (1, 2, 4, 3), which lies
    // inside the parent, so a refusal can only come from the floats.
    auto sub = [&](const std::string& name, int mode, const float f[4]) {
        // Written so that NaN fails: each comparison with it is false. The size is not part of the
        // condition.
        const bool takes = f[0] >= 0 && f[0] < float(G) && f[1] >= 0 && f[1] < float(G);
        for (const bool made : {true, false}) {
            int handle = -1, result = -1;
            if (made) {
                handle = result = CreateSubGraphF(mode, 1, f[0], 2, f[1], 4, f[2], 3, f[3], pic, nullptr);
            } else {
                handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                // The same rectangle through the other entry. Its result is a status, so the
                // handle is kept apart in order to read the entry and to delete it.
                result = SetUpSubGraph(handle, mode, 1, f[0], 2, f[1], 4, f[2], 3, f[3], pic, nullptr);
            }
            std::string why;
            if (!takes) {
                why = Want(-1, result);
            } else if (result < 0) {
                why = "refuses a float rectangle inside its parent";
            } else {
                const GraphHandleData* e = GetGraphEntry(handle);
                // The comparison is false for NaN, so NaN takes the rest of the parent, whereas
                // std::min would depend on the order of its arguments. A negative or infinite
                // negative size is smaller than the rest and stays.
                auto cut = [](float size, float rest) { return size <= rest ? size : rest; };
                // The float position is stored as the place in the whole image and as the place in
                // the source. The parent starts at 0, so here the two agree.
                if (!(e->fImageX == f[0] && e->fImageY == f[1] && e->fSourceX == f[0] && e->fSourceY == f[1]))
                    why = "places the float rectangle elsewhere";
                else if (!(e->fWidth == cut(f[2], float(G) - f[0]) && e->fHeight == cut(f[3], float(G) - f[1])))
                    why = "cuts the float size otherwise";
                // The int rectangle keeps its own size: 1 + 4 and 2 + 3 both stay within 8, so
                // nothing is cut from it whatever the floats say.
                why = Both(why, Both(Want(4, e->width), Want(3, e->height)));
                why = Both(why, Want(GraphPixel(pic, 1, 2), GraphPixel(handle, 0, 0)));
            }
            if (handle >= 0) DeleteGraphHandle(handle);
            why = Both(why, SameCount());
            // The count runs over both entries and all swept values, so ten messages are the limit
            // for the whole test.
            if (!why.empty() && ++failures <= 10)
                ADD_FAILURE() << (made ? "CreateSubGraphF " : "SetUpSubGraph ") << name << ": " << why;
        }
    };
    for (int at = 0; at < 4; ++at)
        for (float v : floats) {
            // The same rectangle as the ints; one of its four numbers is then replaced.
            float f[4] = {1, 2, 4, 3};
            f[at] = v;
            sub("float " + std::to_string(at) + " = " + std::to_string(v), 0, f);
        }
    for (int32_t mode : TypeEnds<int32_t>()) {
        // Fractions the int rectangle does not have, so a mode that took the position from the
        // ints would be seen in the stored floats.
        const float f[4] = {1.5f, 2, 4, 3.25f};
        sub("mode " + std::to_string(mode), mode, f);
    }
    EXPECT_EQ(failures, 0);
    // A handle that is no graph takes no image.
    EXPECT_EQ(SweepRow("SetUpSubGraph_handle", {0},
                       [&](const Args& a) {
                           // The target handle is swept while the rectangle and the parent are
                           // good. A refusal can then only be due to the handle.
                           return Both(Want(-1, SetUpSubGraph(I(a[0]), 0, 0, 0, 0, 0, 2, 2, 2, 2, pic, nullptr)),
                                       SameCount());
                       }),
              0);
}

// The texture sizes of a side, by the rule worked out in 64 bits.
int WantSplit(int64_t side, int64_t maxSize, bool blockMin, bool pow2, std::vector<int64_t>& out) {
    // A maximum of 0 asks for the system's own. Whatever comes out, a value not above 0 is
    // replaced by 256.
    int64_t max = maxSize != 0 ? maxSize : GraphicsSystem.maxTextureSize;
    if (max <= 0) max = 256;
    // Block-compressed textures cannot have a side under 4.
    const int64_t min = blockMin ? 4 : 1;
    out.clear();
    // Without the power-of-two demand a side that fits needs one texture. It is taken as it is, or
    // rounded up to whole blocks of 4: a side of 5 gives 8.
    if (!pow2 && side <= max) {
        const int64_t size = blockMin ? (side + 3) / 4 * 4 : side;
        // Rounding can leave the int range: 2147483647 would become 2147483648, and such a side is
        // refused.
        if (!InIntRange(size)) return -1;
        out.push_back(size);
        return 1;
    }
    // A side at or below the smallest size, negative ones included, gets one texture of that size.
    if (side <= min) {
        out.push_back(min);
        return 1;
    }
    // The halving on the next line runs until the size no longer exceeds the side. From 256 a side
    // of 100 gives 64.
    int64_t e = max;
    while (e > min && e > side) e >>= 1;
    // If the next size up is still allowed, one texture covers the side: 100 takes 128, and 64
    // takes exactly 64. The loop below is reached only when the side is too long for that.
    if (2 * e <= max) {
        out.push_back(e == side ? e : 2 * e);
        return 1;
    }
    // Lays out falling sizes until the side is covered. With 256 as the largest, 300 takes 256 and
    // leaves 44, then 32 and leaves 12, then 8 and leaves 4, then 4: four textures of 256, 32, 8
    // and 4.
    for (;;) {
        // The library's own list has a fixed length, so a side that needs more pieces is refused.
        // The test comes before the next piece is added.
        if (out.size() == GRAPH_MAX_SIDE_SIZES) return -1;
        out.push_back(e);
        side -= e;
        if (side <= 0) break;
        // When more than three quarters of the last piece would remain, that piece is doubled
        // instead of being followed by another large one. For 316 the pieces are 256 and 32 with
        // 28 left; 28 is above 24, so the 32 becomes 64 and the work is done.
        if (side > 3 * e / 4 && e < max) {
            out.back() = 2 * e;
            break;
        }
        while (side < e && e > min) e >>= 1;
    }
    const size_t n = out.size();
    // Two equal pieces at the end are joined when the doubled size is allowed. With blocks, 263
    // gives 256, 4 and 4, which become 256 and 8.
    if (n >= 2 && out[n - 1] == out[n - 2] && 2 * out[n - 1] <= max) {
        out[n - 2] *= 2;
        out.pop_back();
    }
    return static_cast<int>(out.size());
}

TEST_F(BackEndSweepGraphs, TablesAndFormatsByIndex) {
    for (const bool pow2 : {false, true}) {
        // The library reads this switch from its global state, while the rule gets it as an
        // argument. Both must say the same for the comparison to mean anything.
        GraphicsSystem.pow2TexturesRequired = pow2 ? 1 : 0;
        // Turned off so that the first switch alone decides whether sides have to be powers of
        // two.
        GraphicsSystem.nonPow2Conditional = 0;
        EXPECT_EQ(SweepRow(pow2 ? "SplitSideIntoTextureSizes_pow2" : "SplitSideIntoTextureSizes", {300, 256, 0},
                           [&](const Args& a) {
                               // Sized by the library's limit with one entry to spare.
                               int32_t out[GRAPH_MAX_SIDE_SIZES + 1] = {};
                               std::vector<int64_t> want;
                               const int count = SplitSideIntoTextureSizes(I(a[0]), out, I(a[1]), I(a[2]));
                               // The counts are compared first. Only when they agree do the sizes
                               // get compared, which keeps the loop below inside the expected
                               // list.
                               std::string why = Want(WantSplit(a[0], a[1], a[2] != 0, pow2, want), count);
                               for (int i = 0; why.empty() && i < count; ++i) why = Want(want[size_t(i)], out[i]);
                               return why;
                           }),
                  0);
    }
    // Back to the ordinary setting, because the rows after this one and later tests share it.
    GraphicsSystem.pow2TexturesRequired = 0;
    // 49 records; 0-5 left empty for the back end, 7 X8R8G8B8.
    EXPECT_EQ(SweepRow("GetTextureFormatRecord", {7},
                       [](const Args& a) -> std::string {
                           // The record numbers run from 0 to 48, so 49 and each negative number
                           // must give null.
                           const ColorFormatRecord* f = GetTextureFormatRecord(I(a[0]));
                           if (!(a[0] >= 0 && a[0] <= 48)) return f == nullptr ? "" : "gives a record past the table";
                           if (f == nullptr) return "gives no record";
                           if (a[0] <= 5) return Both(Want(0, f->ColorBits), Want(0, f->RedMask));
                           if (a[0] != 7) return "";
                           std::string why = Both(Want(32, f->ColorBits), Want(0xFF0000, f->RedMask));
                           return Both(why, Both(Want(0xFF, f->BlueMask), Want(0, f->AlphaMask)));
                       }),
              0);
    // Four switches: any value but 0 is on.
    EXPECT_EQ(SweepRow("GetTextureColorFormat", {1, 0, 1, 0},
                       [](const Args& a) -> std::string {
                           // The four values go in as swept, while the expected record is asked
                           // for with clean 0 and 1. A value such as 256, whose low byte is 0,
                           // would give another record if a switch were cut to a byte.
                           const ColorFormatRecord* got = GetTextureColorFormat(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                           const ColorFormatRecord* want =
                               GetTextureColorFormat(a[0] != 0, a[1] != 0, a[2] != 0, a[3] != 0);
                           return got == want ? "" : "reads a switch by a byte of its value";
                       }),
              0);
    // The creation words as given.
    EXPECT_EQ(SweepRow("InitGraphParamsExplicit", {32, 1, 0},
                       [](const Args& a) {
                           GraphCreateParams p;
                           // A filling pattern instead of zeros, so that a field the call forgets
                           // to set does not pass as a correct 0.
                           std::memset(&p, 0x5A, sizeof p);
                           InitGraphParamsExplicit(&p, I(a[0]), I(a[1]), I(a[2]));
                           std::string why = Want(a[0], p.bitDepth);
                           why = Both(why, Want(a[1], p.alphaChannel));
                           why = Both(why, Want(a[2], p.colourKeyAlpha));
                           // The words that have no argument are checked too: the transparent
                           // colour starts as 0xFF00FF and the graph is not drawable.
                           why = Both(why, Want(0xFF00FF, p.transparentColour));
                           return Both(why, Want(0, p.drawable));
                       }),
              0);
    EXPECT_EQ(SweepRow("InitScreenGraphParams", {32, 1},
                       [](const Args& a) {
                           GraphCreateParams p;
                           std::memset(&p, 0x5A, sizeof p);
                           // The alpha argument goes into two words, the ordinary one and the one
                           // for drawable graphs, and the drawable word is always 1.
                           InitScreenGraphParams(&p, I(a[0]), I(a[1]));
                           std::string why = Want(a[0], p.bitDepth);
                           why = Both(why, Want(a[1], p.alphaChannel));
                           why = Both(why, Want(a[1], p.drawableAlpha));
                           return Both(why, Want(1, p.drawable));
                       }),
              0);
    // The description's arguments, with the software renderer and with a
    // device, against the description's rule.
    for (const bool hardware : {false, true})
        EXPECT_EQ(SweepRow(hardware ? "FillGraphFormatDesc_hardware" : "FillGraphFormatDesc", {8, 8, 1, 0, 8, 0, -1},
                           [&](const Args& a) {
                               GraphCreateParams p;
                               InitGraphCreateParams(&p);
                               // The software renderer stays in use throughout. This flag is set
                               // just around the call to reach the device branch of the
                               // description, and it is cleared before anything else can look at
                               // it.
                               GraphicsSystem.hardwareActive = hardware ? 1 : 0;
                               GraphFormatDesc d;
                               // Filled with a pattern, since the call is expected to set each
                               // byte of the description.
                               std::memset(&d, 0x5A, sizeof d);
                               FillGraphFormatDesc(&d, &p, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]),
                                                   I(a[6]));
                               GraphicsSystem.hardwareActive = 0;
                               // The rule gets the numbers as swept and cuts them itself, just as
                               // the call has done.
                               return SameDesc(WantFormatDesc(p, a[0], a[1], a[2], a[3], a[4], a[5], a[6], hardware), d);
                           }),
                  0);
}

// Each creation word alone at the int ends, the rest as the settings give
// them: the description by its rule, with the software renderer and with a
// device; a graph made of the words with the software renderer.
TEST_F(BackEndSweepGraphs, CreationWordsAtTheEndsOfTheirRange) {
    int failures = 0;
    // One limit of ten messages for the whole test. The position of the word in the record names
    // the culprit.
    auto report = [&](const std::string& name, int word, int32_t v, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " word " << word << " = " << v << ": " << why;
    };
    // One image in full colour and one with a palette, since the two lead to different graphs in
    // the last two creations below.
    BASEIMAGE colour{}, palette{};
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &colour), 0);
    ASSERT_EQ(CreatePalette8BaseImage(4, 4, &palette, 0), 0);
    for (int word = 0; word < kCreationWords; ++word)
        for (int32_t v : TypeEnds<int32_t>()) {
            GraphCreateParams p{};
            InitGraphCreateParams(&p);
            // The record is made anew for each value and then exactly one word is changed, so a
            // failure points to that word.
            Word(p, word) = v;
            for (const bool hardware : {false, true}) {
                // The description is checked for both kinds of renderer, but graphs are made with
                // the software one only, so the flag must be off again before the creations below.
                GraphicsSystem.hardwareActive = hardware ? 1 : 0;
                GraphFormatDesc d{};
                // 6 x 5 is small and not a power of two, which makes the mip count depend on the
                // halving: a word of -1 for it gives three levels.
                FillGraphFormatDesc(&d, &p, 6, 5, 1, 0, 8, 0, -1);
                GraphicsSystem.hardwareActive = 0;
                report(hardware ? "FillGraphFormatDesc_hardware" : "FillGraphFormatDesc", word, v,
                       SameDesc(WantFormatDesc(p, 6, 5, 1, 0, 8, 0, -1, hardware), d));
            }
            // The made graph: its description, its words and a fill read back.
            auto made = [&](int handle, int alpha, int paletted, const GraphCreateParams& words) -> std::string {
                // Looks into a graph that has been made and compares it with the words it was made
                // from. The alpha and palette arguments are given apart because the creations take
                // them from different places.
                const GraphHandleData* entry = GetGraphEntry(handle);
                if (entry == nullptr || entry->image == nullptr) return "makes no image";
                const GraphImageData& image = *entry->image;
                // The size is read from the entry rather than assumed, since the graphs from
                // images are 4 x 4 and the others 6 x 5.
                std::string why = SameDesc(WantFormatDesc(words, entry->width, entry->height, alpha, paletted,
                                                          paletted ? 8 : 0, 0, -1, false),
                                           image.format);
                // The remaining words do not go into the description but straight into the image
                // or the handle, and they must arrive there uncut.
                why = Both(why, Want(uint32_t(words.transparentColour), image.transparentColour));
                why = Both(why, Want(words.keepOnDeleteAll, entry->keepOnDeleteAll));
                why = Both(why, Want(words.keepUntilEnd, entry->keepUntilEnd));
                why = Both(why, Want(words.singleTexture, image.singleTexture));
                const MemImgBase& base = *image.softImage.Base;
                // A blend image has its own pixel type and neither a colour key nor a readable
                // colour, so the checks after this line do not apply to it.
                if (image.format.blendImage != 0) return Both(why, Want(2, base.ColorType));
                why = Both(why, Want(MemImgScreenColorType, base.ColorType));
                why = Both(why, Want(alpha != 0, base.UseAlpha != 0));
                // Software images are numbered from 51, past the end of the texture format table:
                // 2 more unless the screen's colour type is 0, and 1 more with alpha. A screen of
                // another type with alpha therefore gives 54.
                why = Both(why, Want(51 + (MemImgScreenColorType != 0 ? 2 : 0) + (alpha != 0 ? 1 : 0), image.formatIndex));
                // A palette image holds indexes and not colours, so the packed colour key and the
                // fill are left out for it.
                if (paletted) return why;
                const uint32_t key = uint32_t(words.transparentColour);
                // The key word is 0xRRGGBB. The image holds it packed in its own pixel format with
                // an alpha of 0, so a fully transparent pixel of that colour matches.
                why = Both(why, Want(PackColorByFormat(GetMemImgColorFormat(MemImgScreenColorType, alpha, 0),
                                                       (key >> 16) & 255, (key >> 8) & 255, key & 255, 0),
                                     base.TransColor));
                // Writing and reading back shows that the image can really be used, not merely
                // that its numbers look right.
                why = Both(why, Want(0, FillGraphWithColor(handle, 10, 20, 30, 255)));
                // 10, 20 and 30 make 0x0A141E. The last pixel is taken because an image allocated
                // too small would fail there.
                return Both(why, Want(0x0A141E, GraphPixel(handle, entry->width - 1, entry->height - 1)));
            };
            // This creation takes alpha from the creation words, so the expectation below is given
            // the same word.
            const int handle = MakeGraphWithParams(&p, 6, 5, 0, 0, 0, 0, nullptr);
            report("MakeGraphWithParams", word, v, handle < 0 ? "refuses the words" : made(handle, p.alphaChannel, 0, p));
            DeleteGraphHandle(handle);
            // Into a fresh handle: the result, then the graph.
            auto into = [&](const std::function<int(int)>& create, int alpha, int paletted,
                            const GraphCreateParams& words) {
                // The two remaining creations fill a handle the caller brings, so each gets a
                // fresh one and the helper deletes it afterwards.
                const int fresh = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                std::string why = Want(0, create(fresh));
                why = Both(why, made(fresh, alpha, paletted, words));
                DeleteGraphHandle(fresh);
                return why;
            };
            // Here alpha is an argument with the value 1 and the alpha word is not asked, so the
            // expectation gets 1 too.
            report("CreateGraphImage", word, v,
                   into([&](int h) { return CreateGraphImage(&p, h, 6, 5, 0, 1, 0, 0, 0, -1, nullptr); }, 1, 0, p));
            // From an image: the cube-map word from the image's faces, a
            // palette graph for an 8-bit image unless word 25 forbids it.
            GraphCreateParams derived = p;
            // The two images have no cube faces, so a cube-map word in the caller's record has no
            // effect on the graph that is made.
            derived.cubeMap = 0;
            report("CreateGraphImageForBaseImage", word, v,
                   into([&](int h) { return CreateGraphImageForBaseImage(&p, h, &colour, nullptr, 0, nullptr); }, 0, 0,
                        derived));
            report("CreateGraphImageForBaseImage_palette", word, v,
                   into([&](int h) { return CreateGraphImageForBaseImage(&p, h, &palette, nullptr, 0, nullptr); }, 0,
                        p.noPaletteGraphs == 0 ? 1 : 0, derived));
            // Taken after all four creations of this word and value, so a lost graph is reported
            // once under a common name.
            report("graphs", word, v, SameCount());
        }
    FreeImageBuffer(&colour);
    FreeImageBuffer(&palette);
    EXPECT_EQ(failures, 0);
}

// The texture format of a description: each byte alone at 0 and 255 over a
// few descriptions, against the format table's rule.
TEST_F(BackEndSweepGraphs, TextureFormatOfEveryDescription) {
    // Four starting points: a plain 32-bit texture, a drawable one with alpha, a one-channel one
    // and a 16-bit one with a colour key. Changing one byte at a time from each of them reaches
    // branches that a single start would miss.
    std::vector<GraphFormatDesc> bases(4);
    bases[0].hardwareTexture = 1, bases[0].bitDepth = 32;
    bases[1] = bases[0], bases[1].drawable = 1, bases[1].alphaChannel = 1;
    bases[2] = bases[0], bases[2].channelCount = 1, bases[2].bitsPerChannel = 8;
    bases[3] = bases[0], bases[3].bitDepth = 16, bases[3].colourKeyAlpha = 1;
    int failures = 0;
    for (const GraphFormatDesc& base : bases)
        for (size_t at = 0; at < sizeof(GraphFormatDesc); ++at)
            for (uint8_t v : TypeEnds<uint8_t>()) {
                GraphFormatDesc d = base;
                // The fields are reached by position, since each is one byte. The test therefore
                // covers a field that is added later without being changed.
                reinterpret_cast<uint8_t*>(&d)[at] = v;
                const std::string why = Want(WantFormatIndex(d), SelectTextureFormatIndex(&d));
                if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "byte " << at << " = " << int(v) << " " << why;
            }
    EXPECT_EQ(failures, 0);
}

// Images of every size: one the heap cannot hold is refused and leaves no
// graph; a side below 1 is refused.
TEST_F(BackEndSweepGraphs, ImagesOfEverySize) {
    GraphCreateParams p;
    // The words stay the same for the whole test. Only sizes, flags and handles are swept.
    InitGraphCreateParams(&p);
    // Up to 2^26 pixels (256 MiB) a software image is made here.
    auto fits = [](const Args& a) { return a[0] >= 1 && a[1] >= 1 && a[0] * a[1] <= (int64_t{1} << 26); };
    EXPECT_EQ(SweepRow("MakeGraphWithParams", {8, 8, 0, 0, 0},
                       [&](const Args& a) {
                           const int handle = MakeGraphWithParams(&p, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), 0,
                                                                  nullptr);
                           // A refused image is checked for its result and for the graph count,
                           // because a handle made before the memory was asked for must not
                           // remain.
                           if (!fits(a)) return Both(Want(-1, handle), SameCount());
                           if (handle < 0) return std::string("refuses an image that fits");
                           int w = 0, h = 0;
                           GetGraphDimensions(handle, &w, &h);
                           std::string why = Both(Want(a[0], w), Want(a[1], h));
                           DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       }),
              0);
    EXPECT_EQ(SweepRow("CreateGraphImage", {8, 8, 0, 0, 0, 0, 0, -1},
                       [&](const Args& a) {
                           const int handle = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                           const int result = CreateGraphImage(&p, handle, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]),
                                                               I(a[5]), I(a[6]), I(a[7]), nullptr);
                           // A failed creation leaves the caller's handle in place, so the
                           // deletion below is right for both outcomes.
                           std::string why = Want(fits(a) ? 0 : -1, result);
                           int w = -7, h = -7;
                           GetGraphDimensions(handle, &w, &h);
                           // The size is compared only for a graph that was made. After a failure
                           // the dimensions are read without being judged, which merely shows that
                           // the call can be made.
                           if (result == 0) why = Both(why, Both(Want(a[0], w), Want(a[1], h)));
                           DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       },
                       false),
              0);
    EXPECT_EQ(SweepRow("CreateGraphImage_handle", {0},
                       [&](const Args& a) {
                           // The handle is the only swept argument; size and flags are good, so a
                           // refusal can only be due to the handle.
                           return Both(Want(-1, CreateGraphImage(&p, I(a[0]), 8, 8, 0, 0, 0, 0, 0, -1, nullptr)),
                                       SameCount());
                       }),
              0);
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
    // 7 in the handle's place, a value no end takes, stands for a fresh graph
    // handle (no end value is a live one): it takes a 4 x 4 image whatever
    // the ignored word.
    constexpr int kFresh = 7;
    EXPECT_EQ(SweepRow("CreateGraphImageForBaseImage", {kFresh, 0},
                       [&](const Args& a) {
                           const bool live = a[0] == kFresh;
                           const int handle = live ? CreateHandle(HANDLEKIND_GRAPH, 0, -1) : I(a[0]);
                           const int result = CreateGraphImageForBaseImage(&p, handle, &image, nullptr, I(a[1]), nullptr);
                           std::string why = Want(live ? 0 : -1, result);
                           // Only a handle made in this step is deleted; the swept numbers belong
                           // to nobody.
                           if (live) DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       }),
              0);
    FreeImageBuffer(&image);
}

// ---- loads: a 4 x 2 picture, red on the left half, blue on the right;
// mirrored (mirror 1, whatever the source; other values do not mirror),
// blue on the left.

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
// Wide enough for two colours side by side. The divided graphs further down cut it into cells of 2
// x 1, so that a cell's colour tells its column.
constexpr int PW = 4, PH = 2;

// Adds the two-coloured picture in three forms: as an image in memory, as a file and as the bytes
// of that file. A target graph is there to be loaded into. The tests fill the target green first;
// green is not in the picture, so it marks pixels that no load has touched.
class BackEndSweepLoads : public BackEndSweepGraphs {
protected:
    void SetUp() override {
        BackEndSweepGraphs::SetUp();
        ASSERT_EQ(CreateXRGB8BaseImage(PW, PH, &image_), 0);
        for (int y = 0; y < PH; ++y)
            for (int x = 0; x < PW; ++x) {
                // The left and right halves differ, so that one pixel is enough to tell a mirrored
                // picture from a plain one. Both rows are alike.
                const uint32_t v = x < PW / 2 ? kRed : kBlue;
                // Rows are stepped by the image's pitch, which may be longer than the visible
                // pixels. The four bytes per pixel go with the image format made above.
                std::memcpy(static_cast<uint8_t*>(image_.Pixels) + y * image_.Pitch + x * 4, &v, 4);
            }
        // The file lands in the working directory, and the tests name it without a path, so they
        // have to run in that same directory.
        ASSERT_EQ(WritePngFromBaseImage(u"backend_sweep.png", &image_, 6), 0);
        // The bytes are read back with the C library and not with the library under test. The
        // tests from memory then get the file exactly as it is on disk.
        FILE* f = std::fopen("backend_sweep.png", "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = std::fgetc(f)) != EOF) png_.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
        target_ = CreateGraphOfSize(PW, PH, 0);
        ASSERT_GE(target_, 0);
        // The target has been made since the base class counted, so the number is taken again.
        count_ = GetGraphHandleCount();
    }
    void TearDown() override {
        // The image belongs to this fixture and is freed before the base class ends the library.
        FreeImageBuffer(&image_);
        BackEndSweepGraphs::TearDown();
    }
    // A new graph of the picture: its size and its left pixel, mirrored or
    // not; deleted afterwards.
    std::string NewPicture(int handle, bool mirrored) {
        // Nothing can be read from a handle that was refused, and nothing needs deleting, so this
        // case returns at once.
        if (handle < 0) return "refuses the picture";
        int w = 0, h = 0;
        GetGraphDimensions(handle, &w, &h);
        std::string why = Both(Want(PW, w), Want(PH, h));
        // The top-left pixel is red in the plain picture and blue in the mirrored one.
        why = Both(why, Want(mirrored ? kBlue : kRed, GraphPixel(handle, 0, 0)));
        // The graph is deleted before it is counted. A load that quietly makes a second graph is
        // found that way.
        DeleteGraphHandle(handle);
        return Both(why, SameCount());
    }
    // The target graph, filled green, then loaded into.
    void Green() { ASSERT_EQ(FillGraphWithColor(target_, 0, 255, 0, 255), 0); }
    std::string Reloaded(int64_t handle, int result, bool mirrored) {
        // A handle other than the target must be refused with -1, and the target must still be
        // green. This shows that the load did not go to the wrong graph.
        if (handle != target_) return Both(Want(-1, result), Both(Want(kGreen, GraphPixel(target_, 0, 0)), SameCount()));
        return Both(Want(0, result), Both(Want(mirrored ? kBlue : kRed, GraphPixel(target_, 0, 0)), SameCount()));
    }
    // Reloads are expected to succeed for the target alone; the swept end values name no live
    // graph.
    bool LiveTarget(int64_t v) const { return v == target_; }
    // Owned by the fixture. Loads borrow it and must hand it back unchanged, as one of the rows
    // checks.
    BASEIMAGE image_{};
    // The whole file. Tests that pass a shorter size still point at this buffer.
    std::vector<uint8_t> png_;
    int target_ = -1;
};

// The picture's pixel (x, y), mirrored or not.
uint32_t PicturePixel(int64_t x, bool mirrored) {
    // Mirroring turns column 0 into column 3, so the pixel at 0 is blue. The row plays no part,
    // since both rows are alike.
    if (mirrored) x = PW - 1 - x;
    return x < PW / 2 ? kRed : kBlue;
}

TEST_F(BackEndSweepLoads, NewGraphsFromFilesMemoryAndImages) {
    EXPECT_EQ(SweepRow("LoadGraphFromFile", {0},
                       [&](const Args& a) { return NewPicture(LoadGraphFromFile("backend_sweep.png", I(a[0])), false); }),
              0);
    EXPECT_EQ(SweepRow("LoadGraphFromFileWithFlags", {1, 0, 0},
                       [&](const Args& a) {
                           // The second of the three numbers is the mirror word. The other two may
                           // take any value without changing the picture.
                           return NewPicture(LoadGraphFromFileWithFlags("backend_sweep.png", I(a[0]), I(a[1]), I(a[2])),
                                             a[1] == 1);
                       }),
              0);
    EXPECT_EQ(SweepRow("LoadGraphFromWidePath", {1, 0, 0},
                       [&](const Args& a) {
                           return NewPicture(LoadGraphFromWidePath(u"backend_sweep.png", I(a[0]), I(a[1]), I(a[2])),
                                             a[1] == 1);
                       }),
              0);
    // Without alpha data its size is not read (swept through the 64-bit ends).
    EXPECT_EQ(SweepRow("GraphFromImageMemory", {1, 0, 0},
                       [&](const Args& a) {
                           // The first number is the size of alpha data that is not there. It is
                           // passed as size_t, so that its full 64 bits are swept.
                           return NewPicture(GraphFromImageMemory(png_.data(), png_.size(), nullptr,
                                                                  static_cast<size_t>(a[0]), I(a[1]), I(a[2])),
                                             I(a[2]) == 1);
                       },
                       true, true),
              0);
    // The size of the caller's data from none of it to all of it (a size
    // past the caller's buffer would read memory the caller does not own):
    // only the whole file is a picture.
    for (const size_t size : {size_t{0}, size_t{1}, png_.size() / 2, png_.size() - 1, png_.size()}) {
        // The cut sizes stay inside the buffer. They cover an empty file, a single byte, a broken
        // middle and a file that lacks only its last byte.
        const int handle = GraphFromImageMemory(png_.data(), size, nullptr, 0, 1, 0);
        if (size == png_.size()) EXPECT_EQ(NewPicture(handle, false), "") << "GraphFromImageMemory_size " << size;
        else EXPECT_EQ(handle, -1) << "GraphFromImageMemory_size " << size;
        EXPECT_EQ(SameCount(), "");
    }
    // With reuse, into the live handle only; without, a new graph.
    EXPECT_EQ(SweepRow("CreateGraphFromImageMemoryWithParams", {0, target_, 1, 0},
                       [&](const Args& a) {
                           // The target is green before each call, so that the result can tell a
                           // load into it from a load into a new graph.
                           Green();
                           const int handle = I(a[1]);
                           const int result = CreateGraphFromImageMemoryWithParams(
                               nullptr, I(a[0]), handle, png_.data(), png_.size(), nullptr, 0, I(a[2]), I(a[3]), 0);
                           // Any reuse word but 0 loads into the given handle, and then the handle
                           // decides between success and refusal.
                           if (a[0] != 0) return Reloaded(handle, result, a[3] == 1);
                           // Without reuse the handle is ignored even if it is live: a new graph
                           // comes back and the target stays green.
                           return Both(NewPicture(result, a[3] == 1), Want(kGreen, GraphPixel(target_, 0, 0)));
                       }),
              0);
    EXPECT_EQ(SweepRow("GraphFromBaseImageWithAlpha", {1, 0},
                       [&](const Args& a) {
                           std::string why = NewPicture(GraphFromBaseImageWithAlpha(&image_, nullptr, I(a[0]), I(a[1])),
                                                        a[1] == 1);
                           // The caller's image is the caller's again, unmirrored.
                           uint32_t left = 0;
                           // The library may work on the caller's image while mirroring it.
                           // Reading the first pixel afterwards shows whether the image was left
                           // as it was found.
                           std::memcpy(&left, image_.Pixels, 4);
                           // The highest byte is masked off because an image without alpha gives
                           // no meaning to it.
                           return Both(why, Want(kRed, left & 0xFFFFFF));
                       }),
              0);
    EXPECT_EQ(SweepRow("CreateGraphFromBaseImages", {1},
                       [&](const Args& a) {
                           return NewPicture(CreateGraphFromBaseImages(&image_, nullptr, I(a[0]), nullptr), false);
                       }),
              0);
    EXPECT_EQ(SweepRow("CreateGraphFromBaseImagesWithParams", {0, target_, 1, 0},
                       [&](const Args& a) {
                           Green();
                           const int handle = I(a[1]);
                           const int result = CreateGraphFromBaseImagesWithParams(nullptr, I(a[0]), handle, &image_,
                                                                                  nullptr, I(a[2]), I(a[3]), 0);
                           // The same two cases as for the memory form, with the image as the
                           // source.
                           if (a[0] != 0) return Reloaded(handle, result, a[3] == 1);
                           return Both(NewPicture(result, a[3] == 1), Want(kGreen, GraphPixel(target_, 0, 0)));
                       }),
              0);
    // A soft image handle at no end is live.
    EXPECT_EQ(SweepRow("GraphFromSoftImageHandle", {0},
                       [&](const Args& a) { return Both(Want(-1, GraphFromSoftImageHandle(I(a[0]))), SameCount()); }),
              0);
}

// Each number of a colour format alone at the ends of its type, over a
// 32-bit bitmap of the picture: the bitmap is an image of that format when
// the format is plain and its pixels are four bytes (the view copies the
// format whole), and refused otherwise; the bitmap form of the pair transfer
// then gives the graph what the image form gives for that image.
TEST_F(BackEndSweepLoads, ColourFormatsOfABitmap) {
    // The bitmap hands out the address of its own pixels, so the picture can be written into it
    // directly and the views compared by address.
    uint32_t* bits = nullptr;
    Platform::HBITMAP bitmap = MakeXrgbBitmap(PW, PH, &bits);
    ASSERT_NE(bitmap, nullptr);
    // Copied row by row, because the image's rows may be longer than the bitmap's, which lie PW
    // pixels apart.
    for (int y = 0; y < PH; ++y)
        std::memcpy(bits + y * PW, static_cast<const uint8_t*>(image_.Pixels) + y * image_.Pitch,
                    PW * 4);
    // A second graph receives the same picture by the image form. The bitmap form is then compared
    // with it, so the conversion of odd formats need not be worked out here.
    const int reference = CreateGraphOfSize(PW, PH, 0);
    ASSERT_GE(reference, 0);
    // The reference graph stays alive through the sweep, so it belongs to the expected number.
    count_ = GetGraphHandleCount();
    ColorFormatRecord xrgb{};
    InitColorFormatXRGB8(&xrgb);
    int failures = 0;
    auto row = [&](const std::string& field, const ColorFormatRecord& f) {
        BASEIMAGE out;
        // Filled with a pattern so that any write to the caller's image during a refusal becomes
        // visible.
        std::memset(&out, 0x5A, sizeof out);
        const BASEIMAGE poison = out;
        // The other numbers of the format, such as masks and shifts, are not checked by the
        // library: a plain format with four bytes per pixel is taken whatever they say.
        const bool takes = f.Type == BASEIMAGE_TYPE_PLAIN && f.BytesPerPixel == 4;
        const bool viewed = ViewBitmapAsBaseImage(&f, bitmap, &out);
        std::string why = Want(takes, viewed);
        if (why.empty() && takes) {
            // The format is compared as raw memory, so each number of it must have been copied,
            // also those that make no sense.
            if (std::memcmp(&out.Format, &f, sizeof f) != 0) why = "views the bitmap in another format";
            why = Both(why, Both(Want(PW, out.Width), Want(PH, out.Height)));
            // The view shares the bitmap's pixels instead of copying them, with rows of 16 bytes
            // for four pixels.
            why = Both(why, Both(Want(PW * 4, out.Pitch), out.Pixels == bits ? "" : "views other pixels"));
        } else if (why.empty() && std::memcmp(&out, &poison, sizeof out) != 0) {
            why = "writes the caller's image on a refusal";
        }
        Green();
        // Both graphs start from the same green, so a transfer that writes nothing looks the same
        // in both.
        ASSERT_EQ(FillGraphWithColor(reference, 0, 255, 0, 255), 0);
        const int result = BitmapPairToGraph(&f, bitmap, nullptr, 1, nullptr, nullptr, 0, 0, target_);
        BASEIMAGE same{};
        // The image the bitmap should amount to: the swept format laid over the same pixels.
        same.Format = f, same.Width = PW, same.Height = PH, same.Pitch = PW * 4, same.Pixels = bits;
        // The image form is run only for formats that are taken. Its result, whatever it is, is
        // what the bitmap form has to give.
        const int want = takes ? BitmapPairToGraph(nullptr, nullptr, nullptr, 0, &same, nullptr, 0, 0, reference) : -1;
        why = Both(why, Want(want, result));
        // For a refused format the target must still be green everywhere; otherwise both graphs
        // must agree pixel by pixel.
        for (int y = 0; why.empty() && y < PH; ++y)
            for (int x = 0; why.empty() && x < PW; ++x)
                why = Want(takes ? GraphPixel(reference, x, y) : kGreen, GraphPixel(target_, x, y));
        why = Both(why, SameCount());
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << field << ": " << why;
    };
    ForEachColorFormatEnd(xrgb, row);
    EXPECT_EQ(failures, 0);
    DeleteGraphHandle(reference);
    Platform::DeleteObject(bitmap);
}

TEST_F(BackEndSweepLoads, ReloadsIntoLiveGraphsOnly) {
    EXPECT_EQ(SweepRow("ReloadGraphFromFile", {target_, 0},
                       [&](const Args& a) {
                           // In the two reload rows the handle is swept along with the mirror
                           // word. Reloaded decides by the handle first, so the mirror word
                           // matters only for the target.
                           Green();
                           const int handle = I(a[0]);
                           return Reloaded(handle, ReloadGraphFromFile("backend_sweep.png", handle, I(a[1])), a[1] == 1);
                       }),
              0);
    EXPECT_EQ(SweepRow("ReloadGraphFromMemory", {target_, 1, 0},
                       [&](const Args& a) {
                           Green();
                           const int handle = I(a[0]);
                           return Reloaded(handle,
                                           ReloadGraphFromMemory(png_.data(), png_.size(), handle, nullptr, 0, I(a[1]),
                                                                 I(a[2])),
                                           a[2] == 1);
                       }),
              0);
    // The part of the image from (x, y) on goes to the graph's (0, 0); a
    // start outside the image brings nothing.
    EXPECT_EQ(SweepRow("BitmapPairToGraph", {0, 0, 0, target_},
                       [&](const Args& a) {
                           Green();
                           const int handle = I(a[3]);
                           const int result = BitmapPairToGraph(nullptr, nullptr, nullptr, I(a[0]), &image_, nullptr,
                                                                I(a[1]), I(a[2]), handle);
                           // The first number chooses the bitmap form. There is no bitmap in this
                           // call, so any value but 0 has nothing to read and is refused.
                           if (a[0] != 0 || !LiveTarget(handle))
                               return Both(Want(-1, result), Want(kGreen, GraphPixel(target_, 0, 0)));
                           // A start outside the picture is no error. The call gives 0 and simply
                           // leaves the target as it was.
                           const bool inside = a[1] >= 0 && a[1] < PW && a[2] >= 0 && a[2] < PH;
                           // From column 2 on the picture is blue, so a start of (2, 0) puts blue
                           // at the target's (0, 0).
                           const uint32_t want = !inside ? kGreen : a[1] < PW / 2 ? kRed : kBlue;
                           return Both(Want(0, result), Want(want, GraphPixel(target_, 0, 0)));
                       }),
              0);
    // Fills: each channel held in 0-255.
    EXPECT_EQ(SweepRow("FillGraphWithColor", {target_, 10, 20, 30, 255},
                       [&](const Args& a) {
                           Green();
                           const int handle = I(a[0]);
                           const int result = FillGraphWithColor(handle, I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                           if (!LiveTarget(handle)) return Both(Want(-1, result), Want(kGreen, GraphPixel(target_, 0, 0)));
                           // Each channel is held by itself: (300, -5, 30) gives 255, 0 and 30,
                           // which is 0xFF001E. The alpha is swept as well but does not show in
                           // the colour.
                           const uint32_t want = uint32_t(std::clamp<int64_t>(a[1], 0, 255)) << 16 |
                                                 uint32_t(std::clamp<int64_t>(a[2], 0, 255)) << 8 |
                                                 uint32_t(std::clamp<int64_t>(a[3], 0, 255));
                           // Read at the last pixel, to see that the fill covers the graph to its
                           // end.
                           return Both(Want(0, result), Want(want, GraphPixel(target_, PW - 1, PH - 1)));
                       }),
              0);
}

// A transfer's source rectangle cut to the image (a block-compressed image
// counts its whole blocks), each side alone at the int ends: the place
// moves as far as the left and top edges did (held in the int range), and a
// rectangle with nothing of the image inside is refused with nothing
// written.
TEST_F(BackEndSweepLoads, TransferSourceCutToTheImage) {
    // Shares the pixels of the fixture's image, which stays the owner; only the description is
    // changed.
    BASEIMAGE block = image_;
    // Block type 1 with 5 x 3 pixels covers 2 x 1 blocks, so the area that may be transferred is 8
    // x 4.
    block.Format.Type = 1, block.Width = 5, block.Height = 3;
    int failures = 0;
    for (const BASEIMAGE* image : {static_cast<const BASEIMAGE*>(&image_), static_cast<const BASEIMAGE*>(&block)})
        for (const Platform::POINT place : {Platform::POINT{10, 20}, Platform::POINT{INT32_MAX, INT32_MIN}})
            for (int side = 0; side < 4; ++side)
                for (int32_t v : TypeEnds<int32_t>()) {
                    // The ordinary rectangle lies inside both images, and one of its sides is
                    // replaced by the swept value.
                    Platform::RECT rect{1, 1, 3, 2};
                    (side == 0 ? rect.left : side == 1 ? rect.top : side == 2 ? rect.right : rect.bottom) = v;
                    const bool blocks = image->Format.Type >= 1 && image->Format.Type <= 7;
                    // Rounds up to whole blocks: 5 becomes 8, and 4 would stay 4. The sum is made
                    // in 64 bits so that it cannot overflow.
                    const int64_t w = blocks ? (int64_t{image->Width} + 3) / 4 * 4 : image->Width;
                    const int64_t h = blocks ? (int64_t{image->Height} + 3) / 4 * 4 : image->Height;
                    // Only the left and top are raised to 0, and only these two move the place.
                    // The right and bottom merely get shorter.
                    const int64_t left = std::max<int64_t>(rect.left, 0), top = std::max<int64_t>(rect.top, 0);
                    const int64_t right = std::min<int64_t>(rect.right, w), bottom = std::min<int64_t>(rect.bottom, h);
                    const bool takes = right > left && bottom > top;
                    int x = place.x, y = place.y;
                    // -9 is no result of a cut, as cut edges are never negative, so an output
                    // written in spite of a refusal shows.
                    Platform::RECT cut{-9, -9, -9, -9};
                    std::string why = Want(takes, CutTransferSourceToImage(image, &rect, &x, &y, &cut));
                    // For a left of -5 the edge moves by 5 to 0, so a place of 10 becomes 15. From
                    // the largest int it cannot move further and stays there.
                    why = Both(why, Want(takes ? HeldInt(place.x + (left - rect.left)) : place.x, x));
                    why = Both(why, Want(takes ? HeldInt(place.y + (top - rect.top)) : place.y, y));
                    // Either all four numbers of the cut rectangle are expected or none: after a
                    // refusal each must still be -9.
                    const int64_t want[4] = {takes ? left : -9, takes ? top : -9, takes ? right : -9, takes ? bottom : -9};
                    const int64_t got[4] = {cut.left, cut.top, cut.right, cut.bottom};
                    for (int i = 0; i < 4; ++i) why = Both(why, Want(want[i], got[i]));
                    if (!why.empty() && ++failures <= 10)
                        ADD_FAILURE() << "CutTransferSourceToImage " << (blocks ? "blocks " : "") << "side " << side
                                      << " = " << v << " at (" << place.x << ", " << place.y << "): " << why;
                }
    EXPECT_EQ(failures, 0);
}

// No bytes are no picture: refused, nothing made or changed.
TEST_F(BackEndSweepLoads, EmptyMemoryIsNoPicture) {
    // -5 is neither a handle nor the -1 expected afterwards. The call must have set each entry to
    // -1 itself.
    int handles[4] = {-5, -5, -5, -5};
    EXPECT_EQ(LoadDivGraphWithParams(nullptr, 0, png_.data(), 0, 4, 2, 2, 0, 2, 2, 1, 1, handles, 1, 0, nullptr, 0), -1);
    for (int h : handles) EXPECT_EQ(h, -1);
    Green();
    // The pointer is valid and only the size is 0, so it is the size that has to be looked at
    // before the data.
    EXPECT_EQ(ReloadGraphFromMemory(png_.data(), 0, target_, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(CreateGraphFromImageMemoryWithParams(nullptr, 1, target_, png_.data(), 0, nullptr, 0, 1, 0, 0), -1);
    EXPECT_EQ(CreateGraphFromImageMemoryWithParams(nullptr, 0, -1, png_.data(), 0, nullptr, 0, 1, 0, 0), -1);
    // One check for both loads into the target above: it must still be green after them.
    EXPECT_EQ(GraphPixel(target_, 0, 0), kGreen);
    EXPECT_EQ(SameCount(), "");
}

// Without alpha data its size sizes nothing and is not read: every size
// gives the picture alone.
TEST_F(BackEndSweepLoads, AlphaSizeWithoutAlphaData) {
    for (uint64_t alphaSize : TypeEnds<uint64_t>()) {
        const size_t size = static_cast<size_t>(alphaSize);
        // The size is passed with a null pointer for the alpha data. A loader that believed the
        // size would try to read from null or to reserve that much memory.
        EXPECT_EQ(NewPicture(CreateGraphFromImageMemoryWithParams(nullptr, 0, -1, png_.data(), png_.size(), nullptr,
                                                                  size, 1, 0, 0),
                             false),
                  "")
            << alphaSize;
        Green();
        // Mirrored this time, so that the mirror path gets its share of the sizes.
        EXPECT_EQ(Reloaded(target_, ReloadGraphFromMemory(png_.data(), png_.size(), target_, nullptr, size, 1, 1), true),
                  "")
            << alphaSize;
        int handles[4] = {-5, -5, -5, -5};
        // Four cells in two columns and two rows, each 2 x 1, which covers the 4 x 2 picture
        // exactly.
        EXPECT_EQ(LoadDivGraphWithParams(nullptr, 0, png_.data(), png_.size(), 4, 2, 2, 0, 2, 2, 1, 1, handles, 1, 0,
                                         nullptr, size),
                  0)
            << alphaSize;
        for (int j = 0; j < 4; ++j) {
            // Cell j starts at column 0 or 2 by its place in the row, so even cells are red and
            // odd ones blue.
            EXPECT_EQ(GraphPixel(handles[j], 0, 0), PicturePixel(2 * (j % 2), false)) << alphaSize;
            DeleteGraphHandle(handles[j]);
        }
        EXPECT_EQ(SameCount(), "");
    }
}

// Any asynchronous flag but 0 queues the work for a loader thread and gives
// the handle (0 for a load into a live graph) at once; reading the graph
// waits for the work. 0 does the work before it returns.
TEST_F(BackEndSweepLoads, AsynchronousFlagQueuesTheWork) {
    // The loading system has to be running before its threads are started. They are stopped in the
    // reverse order at the end.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    GraphCreateParams create{};
    InitGraphCreateParams(&create);
    for (int32_t async : TypeEnds<int32_t>()) {
        // 3 x 5 is used by no other graph here, so a size read too early or from the wrong graph
        // would not match by chance.
        const int made = MakeGraphWithParams(&create, 3, 5, 0, 0, 0, async, nullptr);
        ASSERT_GE(made, 0) << async;
        // The handle may come back before the image is made. This read has to wait for it, so it
        // must not see an unfinished size.
        int w = 0, h = 0;
        EXPECT_EQ(GetGraphDimensions(made, &w, &h), 0);
        EXPECT_EQ(w, 3) << async;
        EXPECT_EQ(h, 5) << async;
        // The fill goes to a graph that may just have been completed by a loader thread. The last
        // pixel read below shows that the whole image exists.
        EXPECT_EQ(FillGraphWithColor(made, 1, 2, 3, 255), 0);
        EXPECT_EQ(GraphPixel(made, 2, 4), 0x010203u) << async;
        DeleteGraphHandle(made);
        // Mirrored, so that the mirror word has to travel with the queued work.
        EXPECT_EQ(NewPicture(CreateGraphFromImageMemoryWithParams(nullptr, 0, -1, png_.data(), png_.size(), nullptr, 0,
                                                                  1, 1, async),
                             true),
                  "")
            << async;
        // Not mirrored, with the source image owned by the fixture. The picture is read and the
        // graph deleted before the next load starts.
        EXPECT_EQ(NewPicture(CreateGraphFromBaseImagesWithParams(nullptr, 0, -1, &image_, nullptr, 1, 0, async), false),
                  "")
            << async;
        // The target must be green again first. Otherwise the red of an earlier load could pass
        // for the result of this one.
        Green();
        EXPECT_EQ(Reloaded(target_,
                           CreateGraphFromImageMemoryWithParams(nullptr, 1, target_, png_.data(), png_.size(), nullptr,
                                                                0, 1, 0, async),
                           false),
                  "")
            << async;
        Green();
        EXPECT_EQ(Reloaded(target_,
                           CreateGraphFromBaseImagesWithParams(nullptr, 1, target_, &image_, nullptr, 1, 1, async),
                           true),
                  "")
            << async;
    }
    // Threads first, then the system that feeds them.
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
}

// Mip levels halve each side per level, never below 1.
TEST_F(BackEndSweepLoads, MipLevelsAndTransferRectangles) {
    EXPECT_EQ(SweepRow("CalcMipLevelSize", {64, 32, 2},
                       [](const Args& a) {
                           // The rule repeats the halving step by step: 64 x 32 at level 2 is 32 x
                           // 16 and then 16 x 8.
                           int64_t w = a[0], h = a[1];
                           // Stops as soon as both sides are at 1. Without this the largest level
                           // would loop two thousand million times.
                           for (int64_t i = 0; i < a[2] && (w > 1 || h > 1); ++i) {
                               w = w > 1 ? w / 2 : 1;
                               h = h > 1 ? h / 2 : 1;
                           }
                           int ow = -7, oh = -7;
                           CalcMipLevelSize(I(a[0]), I(a[1]), I(a[2]), &ow, &oh);
                           // Level 0 leaves the sides as they are, so a side of 0 or below is
                           // still raised to 1 at the end.
                           return Both(Want(std::max<int64_t>(w, 1), ow), Want(std::max<int64_t>(h, 1), oh));
                       }),
              0);
    // The transfer of width x height at (x, y) clipped to the area at (16, 8)
    // of 32 x 16, worked out in 64 bits, the source rectangle moved by the
    // origin; a corner past the int range holds at its end (rounded up to
    // whole blocks: at the range's last block); the outputs kept when
    // nothing is left.
    GraphTextureTile tile{};
    // A texture tile that covers (16, 8) to (48, 24) of the image.
    tile.x = 16, tile.y = 8, tile.usedWidth = 32, tile.usedHeight = 16;
    GraphDrawPiece piece{};
    // A drawing piece over the same area whose pixels begin at (3, 5) of its source. The rule
    // below serves both records, with this offset as the only difference.
    piece.x = 16, piece.y = 8, piece.width = 32, piece.height = 16, piece.sourceX = 3, piece.sourceY = 5;
    // The arguments are width, height, x, y, the block switch and the source origin. The two extra
    // numbers are the offset inside the texture: (0, 0) for the tile and (3, 5) for the piece.
    auto rule = [&](const Args& a, int64_t tx, int64_t ty, int got, const Platform::RECT& texture,
                    const Platform::RECT& source) {
        // For the ordinary 20 x 10 at (10, 6) the common part with the area runs from (16, 8) to
        // (30, 16).
        const int64_t left = std::max<int64_t>(16, a[2]), top = std::max<int64_t>(8, a[3]);
        const int64_t right = std::min<int64_t>(48, a[2] + a[0]), bottom = std::min<int64_t>(24, a[3] + a[1]);
        if (left >= right || top >= bottom)
            return Both(Want(-1, got), Both(Want(-9, texture.left), Want(-9, source.left)));
        // Relative to the area's corner: (0, 0) to (14, 8) for the tile, and (3, 5) to (17, 13)
        // for the piece.
        int64_t t[4] = {left - 16 + tx, top - 8 + ty, right - 16 + tx, bottom - 8 + ty};
        // Relative to the transferred image, moved by the origin (2, 1): (16 - 10 + 2, 8 - 6 + 1)
        // to (30 - 10 + 2, 16 - 6 + 1), which is (8, 3) to (22, 11).
        int64_t s[4] = {left - a[2] + a[5], top - a[3] + a[6], right - a[2] + a[5], bottom - a[3] + a[6]};
        // Each corner goes through the same treatment: held in the int range, or with the block
        // switch first rounded up to a multiple of 4, so that 14 becomes 16. The upper end for
        // blocks is the largest multiple of 4 an int can hold.
        for (int64_t* v : {t, s})
            for (int i = 0; i < 4; ++i)
                v[i] = a[4] != 0 ? std::clamp<int64_t>((v[i] + 3) & ~int64_t{3}, INT32_MIN, INT32_MAX & ~3) : HeldInt(v[i]);
        std::string why = Want(0, got);
        const int64_t gt[4] = {texture.left, texture.top, texture.right, texture.bottom};
        const int64_t gs[4] = {source.left, source.top, source.right, source.bottom};
        for (int i = 0; i < 4; ++i) why = Both(why, Both(Want(t[i], gt[i]), Want(s[i], gs[i])));
        return why;
    };
    EXPECT_EQ(SweepRow("CalcTextureTransferRect", {20, 10, 10, 6, 0, 2, 1},
                       [&](const Args& a) {
                           // -9 marks both outputs as unwritten. The rule reads it back when
                           // nothing is left of the transfer.
                           Platform::RECT texture{-9, -9, -9, -9}, source{-9, -9, -9, -9};
                           const Platform::POINT origin{I(a[5]), I(a[6])};
                           const int got = CalcTextureTransferRect(&tile, &origin, I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                                   &texture, &source, I(a[4]));
                           return rule(a, 0, 0, got, texture, source);
                       }),
              0);
    EXPECT_EQ(SweepRow("CalcTileTransferRect", {20, 10, 10, 6, 0, 2, 1},
                       [&](const Args& a) {
                           Platform::RECT texture{-9, -9, -9, -9}, source{-9, -9, -9, -9};
                           const Platform::POINT origin{I(a[5]), I(a[6])};
                           const int got = CalcTileTransferRect(&piece, &origin, I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                                &texture, &source, I(a[4]));
                           return rule(a, 3, 5, got, texture, source);
                       }),
              0);
}

// ---- graph filters on the processor: a patterned 8 x 8 source, an 8 x 8
// destination filled green before each call, a blend graph for the mixes.

// A filter's source rectangle (right and bottom exclusive) and its place, as
// the dispatcher has cut them.
struct Area {
    int x1, y1, x2, y2, destX, destY;
};
// The usual area of a filter call: all of the source, placed at the destination's corner.
constexpr Area kWhole = {0, 0, G, G, 0, 0};

// The graphs the filters work on and the two ways of judging them. Same compares a call with one
// whose arguments are already within their limits; LikeItsOperation compares a public entry with
// the processor operation behind it. Both start each run from the same destination, so a
// difference can only come from the call.
class BackEndSweepFilters : public BackEndSweepGraphs {
protected:
    void SetUp() override {
        // The base class has filled the picture with one colour. It is painted over below.
        BackEndSweepGraphs::SetUp();
        // The library's start builds the product and quotient tables the
        // premultiplied filters and blends divide and multiply by; these
        // screens are started without it.
        StartBaseImageSystem();
        // Each pixel is painted separately: red grows with x, green with y and blue with both, up
        // to 224. Pixel (3, 5) is (96, 160, 128). A filter that mixes up rows, columns or channels
        // is found by such a picture.
        for (int y = 0; y < G; ++y)
            for (int x = 0; x < G; ++x) {
                ASSERT_EQ(FillGraphRectWithColor(picture_, x, y, 1, 1, x * 32, y * 32, (x + y) * 16, 255), 0);
            }
        out_ = CreateGraphOfSize(G, G, 0);
        blend_ = CreateGraphOfSize(G, G, 0);
        gradient_ = CreateGraphOfSize(G, 1, 0);
        ASSERT_GE(out_, 0);
        ASSERT_GE(blend_, 0);
        ASSERT_GE(gradient_, 0);
        // 40, 80 and 160 make 0x2850A0, the number one of the channel-mix checks is worked out
        // from.
        ASSERT_EQ(FillGraphWithColor(blend_, 40, 80, 160, 255), 0);
        // The map for the gradient filter is a single row of eight colours, each different.
        for (int x = 0; x < G; ++x) ASSERT_EQ(FillGraphRectWithColor(gradient_, x, 0, 1, 1, x * 30, 255 - x * 30, 9, 255), 0);
        // Half the picture's size in both directions, which is one of the proportions the
        // conversion from separate colour planes accepts.
        uv_ = CreateGraphOfSize(G / 2, G / 2, 0);
        scratch_ = CreateGraphOfSize(G, G, 0);
        ASSERT_GE(uv_, 0);
        ASSERT_GE(scratch_, 0);
        ASSERT_EQ(FillGraphWithColor(uv_, 90, 200, 30, 255), 0);
        // Five more graphs exist now, so the number for SameCount is taken again.
        count_ = GetGraphHandleCount();
        Reset();
    }
    // Green in each pixel. The picture does not contain it, so untouched pixels can be recognised
    // after a call.
    void Reset() { ASSERT_EQ(FillGraphWithColor(out_, 0, 255, 0, 255), 0); }
    // The output as colours, row by row, with pixel (x, y) at y * G + x. Alpha is not part of it;
    // Words below gives the full memory words.
    std::vector<uint32_t> Snapshot() const {
        std::vector<uint32_t> v;
        for (int y = 0; y < G; ++y)
            for (int x = 0; x < G; ++x) v.push_back(GraphPixel(out_, x, y));
        return v;
    }
    // The operation of a whole-graph call from the picture into the output.
    GraphFilterOperation Op(int code, bool blend = false) const {
        // Built anew for each run, since a filter gets the record by pointer and may change it.
        // Fields that are not set here are 0, so the rectangle starts at (0, 0) and the place is
        // (0, 0).
        GraphFilterOperation op{};
        op.frameSwitch = 1;
        op.code = code;
        op.source = picture_;
        op.destination = out_;
        op.blendFlag = blend ? 1 : 0;
        // -1 names no graph, so a plain filter that reached for the blend graph would fail.
        op.blendGraph = blend ? blend_ : -1;
        op.blendRatio = 1.0f;
        op.x2 = G;
        op.y2 = G;
        // The divisor and the pass count are normally planned by the dispatcher. Direct calls of
        // an operation need sensible values, and 1 means no down-scaling and a single pass.
        op.divisor = 1;
        op.passCount = 1;
        // The entries behind the handles have to be looked up as well, because the processor
        // operations work on the entries.
        op.sourceEntry = GetGraphEntry(picture_);
        op.destEntry = GetGraphEntry(out_);
        op.blendEntry = blend ? GetGraphEntry(blend_) : nullptr;
        return op;
    }
    // The call gives what the call with its arguments held into their rule
    // gives: the same result and the same pixels.
    std::string Same(const std::function<int()>& call, const std::function<int()>& held) {
        // The order matters: reset, call, keep the pixels, reset again, then run the reference.
        // Without the second reset the reference would start from the result of the first run.
        Reset();
        const int got = call();
        const std::vector<uint32_t> pixels = Snapshot();
        Reset();
        const int want = held();
        std::string why = Want(want, got);
        // Pixels are looked at only when the results agree; the message about the result says
        // more.
        if (why.empty() && pixels != Snapshot()) why = "writes other pixels than its held arguments";
        return Both(why, SameCount());
    }
    // The output untouched and the result given.
    std::string Untouched(int want, int got) {
        // The call has already been made when this runs, as its result is the argument, so the
        // caller must reset the output before it.
        std::string why = Want(want, got);
        for (uint32_t v : Snapshot())
            if (why.empty() && v != kGreen) why = "changes the output";
        return Both(why, SameCount());
    }
    // Every word of a graph's 8 x 8 pixels as they lie in memory.
    static std::vector<uint32_t> Words(int handle) {
        // Raw words, alpha included, which makes this a sharper comparison than Snapshot. The copy
        // goes row by row because the pitch may be longer than eight pixels.
        const MEMIMG& view = GetGraphEntry(handle)->softView;
        std::vector<uint32_t> v(size_t(G) * G);
        for (int y = 0; y < G; ++y) std::memcpy(&v[size_t(y) * G], view.Pixels + size_t(y) * view.Base->Pitch, G * 4);
        return v;
    }
    // The picture's pixels into the scratch graph, for a filter in place.
    void PictureIntoScratch() {
        // A filter in place destroys its own source, so the picture is copied to a scratch graph
        // and the original stays good for the next run.
        const MEMIMG& from = GetGraphEntry(picture_)->softView;
        const MEMIMG& to = GetGraphEntry(scratch_)->softView;
        for (int y = 0; y < G; ++y)
            std::memcpy(to.Pixels + size_t(y) * to.Base->Pitch, from.Pixels + size_t(y) * from.Base->Pitch, G * 4);
    }
    int ModelFilter(int code, bool blend, const std::vector<GraphFilterArg>& args, int source, int destination,
                    Area area = kWhole);
    // The call against the code's operation run with no parameters, each from
    // the output reset (green, or the picture for the scratch graph).
    std::string LikeItsOperation(int code, const std::function<int()>& call, int source, int destination,
                                 Area area = kWhole) {
        // In the scratch graph the source has to be there before each run; the ordinary output
        // only needs its green.
        auto reset = [&] {
            if (destination == scratch_) PictureIntoScratch();
            else Reset();
        };
        reset();
        // The model runs first and its pixels are kept, then the destination is reset and the real
        // call made. The two share the graph, so the order of these steps must stay.
        const int want = ModelFilter(code, false, {}, source, destination, area);
        const std::vector<uint32_t> pixels = Words(destination);
        reset();
        std::string why = Want(want, call());
        if (why.empty() && Words(destination) != pixels) why = "writes other pixels than the code's operation";
        // A public entry may use work graphs on the way. The count shows that none of them stays
        // behind.
        return Both(why, SameCount());
    }
    // All of them are graph handles made in the set-up, and -1 until then. The tests treat them as
    // the only live values among swept handles.
    int out_ = -1, blend_ = -1, gradient_ = -1, uv_ = -1, scratch_ = -1;
};

// A float argument: NaN reads as 0, then the clamp.
float HeldF(float v, float lo, float hi) {
    // NaN is the one value that does not equal itself. It has to be replaced first, because a
    // clamp would hand it through.
    if (!(v == v)) v = 0;
    return std::clamp(v, lo, hi);
}
// Each float argument in turn through the float ends and the int ends.
int SweepFloats(const std::string& name, std::vector<float> normal, const std::function<std::string(const std::vector<float>&)>& check) {
    // Joins three lists: the special floats, the int ends rounded to float and the ends of the
    // float type.
    std::vector<float> values;
    for (double v : FloatEnds()) values.push_back(static_cast<float>(v));
    for (int64_t v : IntEnds()) values.push_back(static_cast<float>(v));
    for (float v : TypeEnds<float>()) values.push_back(v);
    int failures = 0;
    for (size_t i = 0; i < normal.size(); ++i)
        for (float v : values) {
            // A fresh copy for each step, so only one number is off its ordinary value at a time.
            std::vector<float> f = normal;
            f[i] = v;
            const std::string why = check(f);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " float " << i << "=" << v << " " << why;
        }
    // Returns the number of failures and leaves the judging to the caller, just as Sweep does.
    return failures;
}

TEST_F(BackEndSweepFilters, ProcessorFiltersHoldTheirArguments) {
    // Mono: Cb and Cr each held in -100 .. 100.
    EXPECT_EQ(SweepFloats("MonoFilterSoft", {30, -20},
                          [&](const std::vector<float>& f) {
                              // The operation record is made inside each function, so neither run
                              // sees what the other one left in it.
                              return Same([&] { auto op = Op(0); return MonoFilterSoft(&op, f[0], f[1]); },
                                          [&] {
                                              auto op = Op(0);
                                              return MonoFilterSoft(&op, HeldF(f[0], -100, 100), HeldF(f[1], -100, 100));
                                          });
                          }),
              0);
    // Gauss: 8, 16 or 32 taps by the pixel width.
    EXPECT_EQ(SweepRow("GaussFilterSoft", {16},
                       [&](const Args& a) {
                           // The three widths are steps, not roundings: 9 already takes 16 taps,
                           // and 17 or more takes 32.
                           const int taps = a[0] <= 8 ? 8 : a[0] <= 16 ? 16 : 32;
                           return Same([&] { auto op = Op(1); return GaussFilterSoft(&op, I(a[0]), 100.0f); },
                                       [&] { auto op = Op(1); return GaussFilterSoft(&op, taps, 100.0f); });
                       }),
              0);
    // A strength below 1e-7 (NaN reads as 0) copies; past 1e30 every tap
    // weighs the same.
    EXPECT_EQ(SweepFloats("GaussFilterSoft_strength", {100},
                          [&](const std::vector<float>& f) {
                              return Same([&] { auto op = Op(1); return GaussFilterSoft(&op, 8, f[0]); },
                                          [&] {
                                              auto op = Op(1);
                                              // NaN is tested before the limits, since each
                                              // comparison with NaN is false and it would
                                              // otherwise slip past them.
                                              const float held = !(f[0] == f[0]) ? 0.0f : f[0];
                                              return GaussFilterSoft(&op, 8, held < 1e-7f ? 0.0f : std::min(held, 1e30f));
                                          });
                          }),
              0);
    // The down-scale's divisor: 2 up to 2, 8 above 4, else 4.
    EXPECT_EQ(SweepRow("DownScaleFilterSoft", {2},
                       [&](const Args& a) {
                           // 3 and 4 give 4, while 5 and above give 8. A divisor of 0 or below
                           // counts as 2.
                           const int d = a[0] <= 2 ? 2 : a[0] > 4 ? 8 : 4;
                           return Same([&] { auto op = Op(2); return DownScaleFilterSoft(&op, I(a[0])); },
                                       [&] { auto op = Op(2); return DownScaleFilterSoft(&op, d); });
                       }),
              0);
    // Bright clip: comparison 2 or 5 or refused; the threshold held in
    // 0 .. 255; any fill but 0 fills; any premultiplied flag but 0 is on.
    const float fill[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    EXPECT_EQ(SweepRow("BrightClipFilterSoft", {5, 1, 0},
                       [&](const Args& a) {
                           // An unknown comparison is the only way this call is refused, so the
                           // other two arguments are swept along without changing that result.
                           if (a[0] != 2 && a[0] != 5) {
                               Reset();
                               auto op = Op(3);
                               return Untouched(-1, BrightClipFilterSoft(&op, I(a[0]), 128.0f, I(a[1]), fill, I(a[2])));
                           }
                           return Same(
                               [&] { auto op = Op(3); return BrightClipFilterSoft(&op, I(a[0]), 128.0f, I(a[1]), fill, I(a[2])); },
                               [&] {
                                   auto op = Op(3);
                                   // The flags go in as clean 0 or 1 on the reference side. A flag
                                   // of 256 that was cut to a byte would lose its effect and give
                                   // other pixels.
                                   return BrightClipFilterSoft(&op, I(a[0]), 128.0f, a[1] != 0, fill, a[2] != 0);
                               });
                       }),
              0);
    EXPECT_EQ(SweepFloats("BrightClipFilterSoft_float", {128, 0.5f, 0.25f, 1, 1},
                          [&](const std::vector<float>& f) {
                              // The first swept number is the threshold and the next four are the
                              // fill colour, each with its own limits.
                              const float colour[4] = {f[1], f[2], f[3], f[4]};
                              const float held[4] = {HeldF(f[1], 0, 1), HeldF(f[2], 0, 1), HeldF(f[3], 0, 1),
                                                     HeldF(f[4], 0, 1)};
                              return Same([&] { auto op = Op(3); return BrightClipFilterSoft(&op, 5, f[0], 1, colour, 0); },
                                          [&] {
                                              auto op = Op(3);
                                              return BrightClipFilterSoft(&op, 5, HeldF(f[0], 0, 255), 1, held, 0);
                                          });
                          }),
              0);
    // Brightness scale: the minimum held in 0 .. 254, the maximum in 1 .. 255.
    EXPECT_EQ(SweepRow("BrightnessScaleFilterSoft", {10, 200, 0},
                       [&](const Args& a) {
                           return Same(
                               [&] { auto op = Op(4); return BrightnessScaleFilterSoft(&op, I(a[0]), I(a[1]), I(a[2])); },
                               [&] {
                                   auto op = Op(4);
                                   // The two ranges are shifted by one against each other, so even
                                   // at their ends the limits leave room: a minimum of 254 goes
                                   // with a maximum of 255 at most.
                                   return BrightnessScaleFilterSoft(&op, int(std::clamp<int64_t>(a[0], 0, 254)),
                                                                    int(std::clamp<int64_t>(a[1], 1, 255)), a[2] != 0);
                               });
                       }),
              0);
    // HSB: mode 0 shifts (hue held in -180 .. 180), 1 sets, any other mode
    // shifts with the hue held in 0 .. 360; saturation held in -100 .. 100,
    // brightness in -100 .. 100.
    EXPECT_EQ(SweepRow("HsbFilterSoft", {0, 0},
                       [&](const Args& a) {
                           // Each mode other than 0 and 1 behaves the same, so 2 stands for all of
                           // them.
                           const int mode = a[0] == 0 ? 0 : a[0] == 1 ? 1 : 2;
                           return Same([&] { auto op = Op(5); return HsbFilterSoft(&op, I(a[0]), 90, 20, 10, I(a[1])); },
                                       [&] { auto op = Op(5); return HsbFilterSoft(&op, mode, 90, 20, 10, a[1] != 0); });
                       }),
              0);
    for (int mode : {0, 1, 2})
        EXPECT_EQ(SweepFloats("HsbFilterSoft_" + std::to_string(mode), {90, 20, 10},
                              [&](const std::vector<float>& f) {
                                  // The hue has a different range in mode 0 than in the others: a
                                  // shift of -90 stays -90 there, but is held at 0 in modes 1 and
                                  // 2.
                                  const float hue = mode == 0 ? HeldF(f[0], -180, 180) : HeldF(f[0], 0, 360);
                                  return Same([&] { auto op = Op(5); return HsbFilterSoft(&op, mode, f[0], f[1], f[2], 0); },
                                              [&] {
                                                  auto op = Op(5);
                                                  return HsbFilterSoft(&op, mode, hue, HeldF(f[1], -100, 100),
                                                                       HeldF(f[2], -100, 100), 0);
                                              });
                              }),
                  0);
    EXPECT_EQ(SweepRow("InvertFilterSoft", {0},
                       [&](const Args& a) {
                           return Same([&] { auto op = Op(6); return InvertFilterSoft(&op, I(a[0])); },
                                       [&] { auto op = Op(6); return InvertFilterSoft(&op, a[0] != 0); });
                       }),
              0);
    // Level: the four ends held in 0 .. 255, the gamma at least 0.001 (NaN
    // and below: 0.001).
    EXPECT_EQ(SweepRow("LevelFilterSoft", {0},
                       [&](const Args& a) {
                           return Same([&] { auto op = Op(7); return LevelFilterSoft(&op, 10, 240, 1.5f, 5, 250, I(a[0])); },
                                       [&] { auto op = Op(7); return LevelFilterSoft(&op, 10, 240, 1.5f, 5, 250, a[0] != 0); });
                       }),
              0);
    EXPECT_EQ(SweepFloats("LevelFilterSoft_float", {10, 240, 1.5f, 5, 250},
                          [&](const std::vector<float>& f) {
                              // NaN does not become 0 here as it does for the other numbers, but
                              // goes straight to the smallest gamma. A gamma has no upper limit.
                              const float gamma = !(f[2] == f[2]) || f[2] < 0.001f ? 0.001f : f[2];
                              return Same(
                                  [&] { auto op = Op(7); return LevelFilterSoft(&op, f[0], f[1], f[2], f[3], f[4], 0); },
                                  [&] {
                                      auto op = Op(7);
                                      return LevelFilterSoft(&op, HeldF(f[0], 0, 255), HeldF(f[1], 0, 255), gamma,
                                                             HeldF(f[3], 0, 255), HeldF(f[4], 0, 255), 0);
                                  });
                          }),
              0);
    // Two colours: the threshold held in -1 .. 256 (NaN 0), each colour
    // channel in 0 .. 1.
    EXPECT_EQ(SweepFloats("TwoColorFilterSoft", {100, 0.1f, 0.2f, 0.3f, 1, 0.9f, 0.8f, 0.7f, 1},
                          [&](const std::vector<float>& f) {
                              // Nine numbers: the threshold, then four channels of the lower and
                              // four of the upper colour.
                              const float low[4] = {f[1], f[2], f[3], f[4]}, high[4] = {f[5], f[6], f[7], f[8]};
                              float hl[4], hh[4];
                              for (int i = 0; i < 4; ++i) hl[i] = HeldF(low[i], 0, 1), hh[i] = HeldF(high[i], 0, 1);
                              return Same([&] { auto op = Op(8); return TwoColorFilterSoft(&op, f[0], low, high, 0); },
                                          [&] {
                                              auto op = Op(8);
                                              return TwoColorFilterSoft(&op, HeldF(f[0], -1, 256), hl, hh, 0);
                                          });
                          }),
              0);
    // Ordinary colours for the flag sweep, where the colours themselves stand still.
    const float low[4] = {0.1f, 0.2f, 0.3f, 1}, high[4] = {0.9f, 0.8f, 0.7f, 1};
    EXPECT_EQ(SweepRow("TwoColorFilterSoft_premultiplied", {0},
                       [&](const Args& a) {
                           return Same([&] { auto op = Op(8); return TwoColorFilterSoft(&op, 100, low, high, I(a[0])); },
                                       [&] { auto op = Op(8); return TwoColorFilterSoft(&op, 100, low, high, a[0] != 0); });
                       }),
              0);
    // Gradient map: the map must be a live graph (no end value is one);
    // any reverse or premultiplied flag but 0 is on.
    EXPECT_EQ(SweepRow("GradientMapFilterSoft", {gradient_, 0, 0},
                       [&](const Args& a) {
                           // The map is judged before anything is written, so with another handle
                           // the output must stay green whatever the flags are.
                           if (a[0] != gradient_) {
                               Reset();
                               auto op = Op(9);
                               return Untouched(-1, GradientMapFilterSoft(&op, I(a[0]), I(a[1]), I(a[2])));
                           }
                           return Same([&] { auto op = Op(9); return GradientMapFilterSoft(&op, gradient_, I(a[1]), I(a[2])); },
                                       [&] {
                                           auto op = Op(9);
                                           return GradientMapFilterSoft(&op, gradient_, a[1] != 0, a[2] != 0);
                                       });
                       }),
              0);
    // Replacement: the colours are 32-bit patterns, any of them taken.
    EXPECT_EQ(SweepRow("ReplacementFilterSoft", {0xFF102030, 0xFF405060, 0},
                       [&](const Args& a) {
                           // The colours are passed on unchanged on both sides. The comparison is
                           // about the flag, and the swept colours show that no pattern causes a
                           // refusal.
                           return Same(
                               [&] { auto op = Op(10); return ReplacementFilterSoft(&op, U(a[0]), U(a[1]), I(a[2])); },
                               [&] { auto op = Op(10); return ReplacementFilterSoft(&op, U(a[0]), U(a[1]), a[2] != 0); });
                       }),
              0);
    // The UV graph must be live: a refusal writes nothing.
    EXPECT_EQ(SweepRow("YuvToRgbFilterSoft", {0},
                       [&](const Args& a) {
                           Reset();
                           // No live graph is among the swept handles, so this row only covers
                           // refusals. A fitting graph is tried in the test of the parameters.
                           auto op = Op(13);
                           return Untouched(-1, YuvToRgbFilterSoft(&op, I(a[0])));
                       }),
              0);
    // Resampling and SSAO have no processor version: nothing is done.
    EXPECT_EQ(SweepRow("BicubicFilterSoft", {16, 16},
                       [&](const Args& a) {
                           Reset();
                           auto op = Op(17);
                           // The result is 0 and not -1: the call counts as done although the
                           // output is left alone.
                           return Untouched(0, BicubicFilterSoft(&op, I(a[0]), I(a[1])));
                       }),
              0);
    EXPECT_EQ(SweepRow("Lanczos3FilterSoft", {16, 16},
                       [&](const Args& a) {
                           Reset();
                           auto op = Op(18);
                           return Untouched(0, Lanczos3FilterSoft(&op, I(a[0]), I(a[1])));
                       }),
              0);
    const float ssao[4] = {1, 1, 1, 1};
    EXPECT_EQ(SweepRow("SsaoFilterSoft", {0, 0, 0},
                       [&](const Args& a) {
                           Reset();
                           auto op = Op(19);
                           // The two graph arguments may name nothing, since they are never looked
                           // at.
                           return Untouched(0, SsaoFilterSoft(&op, I(a[0]), ssao, I(a[1]), 1.0f, I(a[2])));
                       }),
              0);
    EXPECT_EQ(SweepFloats("SsaoFilterSoft_last", {1},
                          [&](const std::vector<float>& f) {
                              Reset();
                              auto op = Op(19);
                              return Untouched(0, SsaoFilterSoft(&op, picture_, ssao, 0, f[0], picture_));
                          }),
              0);
    // Blends: any premultiplied flag but 0 is on.
    EXPECT_EQ(SweepRow("BlendImagesSoft", {0},
                       [&](const Args& a) {
                           // Here the flag of the operation asks for a blend, and the blend graph
                           // is given with it.
                           return Same([&] { auto op = Op(2, true); return BlendImagesSoft(&op, I(a[0])); },
                                       [&] { auto op = Op(2, true); return BlendImagesSoft(&op, a[0] != 0); });
                       }),
              0);
    // The channel mix: a selector outside 0-7 leaves its channel 0.
    EXPECT_EQ(SweepRow("MixChannelsSoft", {0, 5, 2, 3, 0},
                       [&](const Args& a) {
                           std::string why = Same(
                               [&] {
                                   auto op = Op(1, true);
                                   return MixChannelsSoft(&op, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                               },
                               [&] {
                                   auto op = Op(1, true);
                                   // The reference uses -1 for any selector that names no channel,
                                   // so the sweep shows that all such values act alike.
                                   auto held = [](int64_t v) { return v >= 0 && v <= 7 ? int(v) : -1; };
                                   return MixChannelsSoft(&op, held(a[0]), held(a[1]), held(a[2]), held(a[3]), a[4] != 0);
                               });
                           // When the two runs already differ, the number worked out below would
                           // add nothing.
                           if (!why.empty()) return why;
                           // Red from its selector at (3, 5) (the alpha selectors aside).
                           if (a[0] == 3 || a[0] == 7) return std::string();
                           const uint32_t source = GraphPixel(picture_, 3, 5), blended = 0x2850A0;
                           // Selectors 0 to 3 take a channel of the source and 4 to 7 one of the
                           // blend graph. Selector 5 gives 5 % 4 = 1, a shift of 8, and so the
                           // green of 0x2850A0, which is 0x50. A selector out of range gives 0.
                           const uint32_t want = a[0] < 0 || a[0] > 7 ? 0
                                                 : ((a[0] < 4 ? source : blended) >> (16 - 8 * (a[0] % 4))) & 0xFF;
                           // Checked against a number worked out by hand, because Same alone would
                           // accept a mistake that both runs make.
                           return Want(want, GraphPixel(out_, 3, 5) >> 16);
                       }),
              0);
}

// The invert (code 6) of the source rectangle into the destination at
// (destX, destY), by the dispatcher's clipping worked out in 64 bits: an
// empty rectangle is refused; a left or top edge past 0 (of the source or
// the destination) moves both; the rest is cut to both graphs.
struct InvertPlan {
    // -1 for an empty rectangle, otherwise 0, even when the clipping leaves nothing to write.
    int result;
    std::vector<uint32_t> pixels;
};
// Works out the output pixel by pixel without using the library's clipping. The ordinary call
// takes columns 2 to 5 and rows 1 to 4 to the place (3, 2), so columns 3 to 6 and rows 2 to 5 are
// written.
InvertPlan PlanInvert(int source, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t destX, int64_t destY) {
    // Starts as the green output, since pixels outside the clipped rectangle have to keep that
    // colour.
    InvertPlan plan{0, std::vector<uint32_t>(size_t(G) * G, kGreen)};
    // Judged on the numbers as given, before any cutting, so a reversed rectangle is refused even
    // if it lies outside the graph.
    if (x2 <= x1 || y2 <= y1) return {-1, plan.pixels};
    auto held = [](int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); };
    // A source that starts at -2 loses two columns, so its place moves right by the same two: from
    // 3 to 5.
    if (x1 < 0) destX = held(destX - x1), x1 = 0;
    if (y1 < 0) destY = held(destY - y1), y1 = 0;
    // The other way round, a place of -2 skips two columns of the source. This follows the step
    // above because that step may already have moved the place.
    if (destX < 0) x1 = held(x1 - destX), destX = 0;
    if (destY < 0) y1 = held(y1 - destY), destY = 0;
    // The source is cut to its own graph here, and the loops below stop at the edge of the
    // destination.
    x2 = std::min<int64_t>(x2, G), y2 = std::min<int64_t>(y2, G);
    for (int64_t y = y1; y < y2 && destY + (y - y1) < G; ++y)
        for (int64_t x = x1; x < x2 && destX + (x - x1) < G; ++x)
            plan.pixels[size_t((destY + y - y1) * G + destX + x - x1)] = 0xFFFFFF ^ GraphPixel(source, int(x), int(y));
    return plan;
}

TEST_F(BackEndSweepFilters, PublicEntriesClipAndRefuse) {
    const int pic = picture_, out = out_;
    // Codes 0 (mono) and 1 (blur) with no parameters run; codes past the
    // table and handles that are no graph are refused and write nothing.
    auto known = [](int64_t code) { return code >= 0 && code < static_cast<int>(GraphFilterType::Count); };
    EXPECT_EQ(SweepRow("ApplyGraphFilter", {out, 6},
                       [&](const Args& a) {
                           Reset();
                           // The filter works in place on the green output here, so the expected
                           // pixels come from the operation run on that same green graph.
                           if (a[0] == out && known(a[1]))
                               return LikeItsOperation(I(a[1]), [&] { return ApplyGraphFilter(out, I(a[1])); }, out, out);
                           return Untouched(-1, ApplyGraphFilter(I(a[0]), I(a[1])));
                       }),
              0);
    EXPECT_EQ(SweepRow("ApplyGraphFilterToOther", {pic, out, 6},
                       [&](const Args& a) {
                           if (a[0] == pic && a[1] == out && known(a[2])) {
                               std::string why = LikeItsOperation(
                                   I(a[2]), [&] { return ApplyGraphFilterToOther(pic, out, I(a[2])); }, pic, out);
                               // A second check of the invert that does not depend on the model:
                               // the far corner must hold the complement of the source's colour.
                               if (a[2] == 6) why = Both(why, Want(0xFFFFFF ^ GraphPixel(pic, 7, 7), GraphPixel(out, 7, 7)));
                               return why;
                           }
                           // A blur into a graph that is no graph fails its pass.
                           Reset();
                           return Untouched(-1, ApplyGraphFilterToOther(I(a[0]), I(a[1]), I(a[2])));
                       }),
              0);
    EXPECT_EQ(SweepRow("ApplyGraphFilterRectToOther", {2, 1, 6, 5, 3, 2},
                       [&](const Args& a) {
                           Reset();
                           const int result =
                               ApplyGraphFilterRectToOther(pic, out, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), 6);
                           // All six numbers of the rectangle and the place are swept, so the plan
                           // is worked out again from the swept values in each step.
                           const InvertPlan plan = PlanInvert(pic, a[0], a[1], a[2], a[3], a[4], a[5]);
                           std::string why = Want(plan.result, result);
                           if (why.empty() && Snapshot() != plan.pixels) why = "writes other pixels than the clipped rectangle's";
                           return Both(why, SameCount());
                       }),
              0);
    EXPECT_EQ(SweepRow("ApplyGraphFilterRectToOther_handles", {pic, out, 6},
                       [&](const Args& a) {
                           if (a[0] == pic && a[1] == out && known(a[2]))
                               return LikeItsOperation(
                                   I(a[2]), [&] { return ApplyGraphFilterRectToOther(pic, out, 0, 0, G, G, 0, 0, I(a[2])); },
                                   pic, out);
                           Reset();
                           // Either handle or the code is bad here. The rectangle is good, so the
                           // refusal must come from one of these three.
                           return Untouched(-1, ApplyGraphFilterRectToOther(I(a[0]), I(a[1]), 0, 0, G, G, 0, 0, I(a[2])));
                       }),
              0);
    // The whole dispatcher, each argument alone: the blend's own arguments
    // change nothing in a filter call; any blend flag but 0 blends.
    const Args normal = {0, pic, blend_, out, 255, 6, 2, 1, 6, 5, 0, 0, 0, 0, 0, 0, 3, 2};
    // Eighteen numbers in the order of the dispatcher's parameters. The filter's own parameters
    // stay empty, so they read as 0.
    auto run = [&](const Args& a) {
        return RunGraphFilterOrBlend(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]), I(a[7]), I(a[8]),
                                     I(a[9]), I(a[10]), I(a[11]), I(a[12]), I(a[13]), I(a[14]), I(a[15]), I(a[16]),
                                     I(a[17]), {});
    };
    EXPECT_EQ(SweepRow("RunGraphFilterOrBlend", normal,
                       [&](const Args& a) {
                           // Finds the one argument that differs from the ordinary call and gives
                           // its position. This only works with one change at a time, which is why
                           // the row turns pairs off. When nothing differs the result is 18, and
                           // the call is judged like a changed place.
                           const size_t changed = [&] {
                               for (size_t i = 0; i < a.size(); ++i)
                                   if (a[i] != normal[i]) return i;
                               return a.size();
                           }();
                           // Any blend flag but 0 has to act like 1. The reference is therefore
                           // the same call with a flag of 1, not the ordinary call, which does not
                           // blend.
                           if (changed == 0) {
                               Args one = normal;
                               one[0] = 1;
                               return Same([&] { return run(a); }, [&] { return run(one); });
                           }
                           // Positions 1 and 3 are the source and the destination. The blend graph
                           // at position 2 is not in the list, because a filter does not need it.
                           if (changed == 1 || changed == 3 || (changed == 5 && !known(a[5]))) {
                               Reset();
                               return Untouched(-1, run(a));
                           }
                           if (changed == 5)
                               return LikeItsOperation(I(a[5]), [&] { return run(a); }, pic, out, Area{2, 1, 6, 5, 3, 2});
                           // Positions 6 to 9 are the source rectangle, 16 and 17 the place. Both
                           // go through the clipping plan.
                           if ((changed >= 6 && changed <= 9) || changed >= 16) {
                               Reset();
                               const int result = run(a);
                               const InvertPlan plan = PlanInvert(pic, a[6], a[7], a[8], a[9], a[16], a[17]);
                               std::string why = Want(plan.result, result);
                               if (why.empty() && Snapshot() != plan.pixels) why = "writes other pixels than the clipped rectangle's";
                               return Both(why, SameCount());
                           }
                           // What is left are arguments that only a blend uses. Changing them has
                           // to give the same result and pixels as the ordinary call.
                           return Same([&] { return run(a); }, [&] { return run(normal); });
                       },
                       false),
              0);
}

// ---- each filter code's own parameters at the ends of their range, through
// the four public entries

// A colour value and an alpha as the four floats the filters take.
void ColourFloats(int64_t colour, int64_t alpha, float* out) {
    // The colour is split with the screen's own format, so the test and the library must see the
    // same screen. The three channels are then brought from 0 - 255 to 0 - 1.
    int r = 0, g = 0, b = 0;
    SplitScreenColorValue(static_cast<uint32_t>(colour), &r, &g, &b);
    out[0] = float(r) / 255.0f, out[1] = float(g) / 255.0f, out[2] = float(b) / 255.0f;
    // The alpha is not held in any range here: 255 gives 1, and larger or negative values pass on
    // as they are, for the operation itself to limit.
    out[3] = float(static_cast<int32_t>(alpha)) / 255.0f;
}

// What the dispatcher gives for the source rectangle at its place (by
// default the whole 8 x 8 source at (0, 0)), already cut to both graphs:
// the parameters read as the code's table says (missing ones 0),
// then the code's operation run on the processor pass by pass, two passes
// for the blur and one for every other code. The result is the
// dispatcher's: -1 only for a UV graph that is no graph of a fitting size.
int BackEndSweepFilters::ModelFilter(int code, bool blend, const std::vector<GraphFilterArg>& a, int source,
                                     int destination, Area area) {
    // Reading past the end of the list gives 0, so a call without parameters and one with too few
    // behave as if zeros had been given.
    auto in = [&](size_t i) { return i < a.size() ? a[i].intValue : 0; };
    auto real = [&](size_t i) { return i < a.size() ? a[i].realValue : 0.0; };
    GraphFilterOperation op{};
    op.frameSwitch = 1;
    op.blendFlag = blend ? 1 : 0;
    op.code = code;
    op.source = source;
    op.destination = destination;
    op.blendGraph = blend ? blend_ : -1;
    // The ratio matters to a blend only; the model gives it in full there, which goes with the 255
    // of the public calls.
    op.blendRatio = blend ? 1.0f : 0.0f;
    // The rectangle must already lie within both graphs. The model does no clipping of its own.
    op.x1 = area.x1, op.y1 = area.y1, op.x2 = area.x2, op.y2 = area.y2;
    op.destX = area.destX, op.destY = area.destY;
    op.divisor = 1;
    op.sourceEntry = GetGraphEntry(source);
    op.destEntry = GetGraphEntry(destination);
    op.blendEntry = blend ? GetGraphEntry(blend_) : nullptr;
    // The premultiplied forms are separate codes. Filters have them from 21 on, 18 above their
    // plain forms, and blends from 17 on.
    const int pma = blend ? (code >= 17 ? 1 : 0) : (code >= 21 ? 1 : 0);
    // Chosen once and run for each pass. The functions refer to the parameters of this call, so
    // they must not outlive it.
    std::function<int(GraphFilterOperation*)> run;
    if (blend) {
        run = [&](GraphFilterOperation* o) { return MixChannelsSoft(o, in(0), in(1), in(2), in(3), pma); };
    } else {
        // Brings a premultiplied code back to its plain form: 21 becomes 3, the bright clip. The
        // flag worked out above carries the difference.
        switch (code >= 21 ? code - 18 : code) {
        case 0:
            run = [&](GraphFilterOperation* o) {
                // The public parameters use a scale of 255 where the operation uses 100, so 255
                // becomes 100 and 60 about 23.5.
                return MonoFilterSoft(o, float(in(0)) * 100.0f / 255.0f, float(in(1)) * 100.0f / 255.0f);
            };
            break;
        // The strength comes in hundredths, so a parameter of 100 is a strength of 1.
        case 1: run = [&](GraphFilterOperation* o) { return GaussFilterSoft(o, in(0), float(in(1)) / 100.0f); }; break;
        case 2:
            // The divisor is settled here, before the operation runs, and stored in the record,
            // from which the operation below takes it.
            op.divisor = in(0) <= 2 ? 2 : in(0) > 4 ? 8 : 4;
            op.clearSource = 1;
            run = [](GraphFilterOperation* o) { return DownScaleFilterSoft(o, o->divisor); };
            break;
        case 3:
            run = [&](GraphFilterOperation* o) {
                float fill[4] = {};
                // Without the fill flag the colour parameters are not read and the operation gets
                // no colour at all.
                if (in(2) != 0) ColourFloats(in(3), in(4), fill);
                return BrightClipFilterSoft(o, in(0), float(in(1)), in(2), in(2) != 0 ? fill : nullptr, pma);
            };
            break;
        case 4: run = [&](GraphFilterOperation* o) { return BrightnessScaleFilterSoft(o, in(0), in(1), pma); }; break;
        case 6: run = [&](GraphFilterOperation* o) { return InvertFilterSoft(o, pma); }; break;
        case 11: run = [](GraphFilterOperation* o) { return PremultiplyAlphaFilterSoft(o); }; break;
        case 12: run = [](GraphFilterOperation* o) { return StraightAlphaFilterSoft(o); }; break;
        case 13:
        // These two codes have no way to name a second graph, so the operation gets -1 and does
        // nothing, while the dispatcher still reports success.
        case 15: run = [](GraphFilterOperation* o) { return YuvToRgbFilterSoft(o, -1); }; break;
        case 5:
            run = [&](GraphFilterOperation* o) {
                // The hue is passed as it is. Saturation and brightness are brought from the scale
                // of 255 to that of 100.
                return HsbFilterSoft(o, in(0), float(in(1)), float(in(2)) * 100.0f / 255.0f,
                                     float(in(3)) * 100.0f / 255.0f, pma);
            };
            break;
        case 7:
            run = [&](GraphFilterOperation* o) {
                // Only the gamma is scaled: a parameter of 150 means 1.5.
                return LevelFilterSoft(o, float(in(0)), float(in(1)), float(in(2)) / 100.0f, float(in(3)), float(in(4)),
                                       pma);
            };
            break;
        case 8:
            run = [&](GraphFilterOperation* o) {
                float low[4], high[4];
                // The parameters are the threshold, a colour and its alpha, then a second colour
                // and its alpha.
                ColourFloats(in(1), in(2), low);
                ColourFloats(in(3), in(4), high);
                return TwoColorFilterSoft(o, float(in(0)), low, high, pma);
            };
            break;
        case 9: run = [&](GraphFilterOperation* o) { return GradientMapFilterSoft(o, in(0), in(1), pma); }; break;
        case 10:
            run = [&](GraphFilterOperation* o) {
                auto bgra = [&](size_t i) {
                    // Four parameters in the order red, green, blue, alpha are packed with blue
                    // lowest and alpha highest, each cut to its low byte: (10, 20, 30, 255) gives
                    // 0xFF0A141E.
                    return uint32_t(in(i + 2) & 255) | uint32_t(in(i + 1) & 255) << 8 | uint32_t(in(i) & 255) << 16 |
                           uint32_t(in(i + 3) & 255) << 24;
                };
                // The first four parameters are the colour looked for and the next four the colour
                // put in its place.
                return ReplacementFilterSoft(o, bgra(0), bgra(4), pma);
            };
            break;
        case 14:
        case 16: {
            int sw = 0, sh = 0, uw = 0, uh = 0;
            GetGraphDimensions(source, &sw, &sh);
            // The dispatcher looks at the second graph before it starts, so this is the one code
            // where the model itself returns -1.
            if (GetGraphDimensions(in(0), &uw, &uh) < 0) return -1;
            // Each side of the second graph must be the full, half or quarter side of the source,
            // and the two directions are judged separately. For the 8 x 8 source, the 4 x 4 graph
            // of the fixture is half in both.
            if ((uw != sw && uw != sw / 2 && uw != sw / 4) || (uh != sh && uh != sh / 2 && uh != sh / 4)) return -1;
            run = [&](GraphFilterOperation* o) { return YuvToRgbFilterSoft(o, in(0)); };
            break;
        }
        case 17: run = [&](GraphFilterOperation* o) { return BicubicFilterSoft(o, in(0), in(1)); }; break;
        case 18: run = [&](GraphFilterOperation* o) { return Lanczos3FilterSoft(o, in(0), in(1)); }; break;
        case 19:
            run = [&](GraphFilterOperation* o) {
                const float p[4] = {float(real(1)), float(real(2)), float(real(3)), float(real(4))};
                // The same graph is passed at both graph places, taken from parameter 0.
                // Parameters 1 to 4 and 6 are reals.
                return SsaoFilterSoft(o, in(0), p, in(5), float(real(6)), in(0));
            };
            break;
        case 20:
            run = [&](GraphFilterOperation* o) {
                float k[8];
                // Eight reals, and nothing but reals: this code reads no int.
                for (size_t i = 0; i < 8; ++i) k[i] = float(real(i));
                return FloatColorScaleFilterSoft(o, k);
            };
            break;
        // A code added to the library without a rule here makes the test fail visibly, with a
        // result no entry gives.
        default: ADD_FAILURE() << "no model for code " << code; return -2;
        }
    }
    // The blur goes over the picture twice. Code 1 of a blend is the channel mix and runs once.
    op.passCount = !blend && code == 1 ? 2 : 1;
    // A work target is also needed when the pixels move, that is when the source's corner and the
    // place differ.
    op.workTargetFlag = (!blend && code == 1) || area.x1 != area.destX || area.y1 != area.destY ? 1 : 0;
    for (op.passIndex = 0; op.passIndex < op.passCount; ++op.passIndex) {
        // The second pass reads what the first one wrote, so it names the destination as its
        // source.
        op.source = op.passIndex == 0 ? source : destination;
        // The operation's own result is dropped, because the dispatcher does not hand it on
        // either. Operations that write nothing show in the pixels.
        run(&op);
    }
    return 0;
}

// Every parameter of every code, alone at each end of its type ('i' an
// int, 'r' a real), the others ordinary: each entry gives the result and the
// pixels of the code's operation run with the parameters as the table reads
// them. Where an operation holds a parameter its own row above pins the hold;
// here a handle that names nothing is a map, UV graph or scene that is none.
TEST_F(BackEndSweepFilters, EveryFilterParameterAtTheEndsOfItsRange) {
    using L = std::vector<GraphFilterArg>;
    // One code with its ordinary parameters. The codes that take no parameter at all are not
    // listed; the next test runs them.
    struct Case {
        int code;
        bool blend;
        // One letter for each parameter, and the closing zero of the string ends the sweep over
        // them. It must be as long as the list of ordinary values.
        const char* kinds;
        L normal;
    };
    // Made with the screen's own format, as the dispatcher splits them with that same format
    // again.
    const int colour = int(MakeScreenColorValue(64, 128, 160)), light = int(MakeScreenColorValue(230, 220, 200));
    const std::vector<Case> cases = {
        {0, false, "ii", {60, -40}},
        {1, false, "ii", {16, 100}},
        {2, false, "i", {2}},
        {3, false, "iiiii", {5, 128, 1, colour, 200}},
        {4, false, "ii", {10, 200}},
        {5, false, "iiii", {0, 90, 60, 30}},
        {7, false, "iiiii", {10, 240, 150, 5, 250}},
        {8, false, "iiiii", {100, colour, 255, light, 128}},
        {9, false, "ii", {gradient_, 0}},
        // The target is the picture's top-left pixel.
        {10, false, "iiiiiiii", {0, 0, 0, 255, 10, 20, 30, 255}},
        {14, false, "i", {uv_}},
        {16, false, "i", {uv_}},
        {17, false, "ii", {16, 16}},
        {18, false, "ii", {16, 16}},
        {19, false, "irrrrir", {picture_, 1.0, 1.0, 1.0, 1.0, 0, 1.0}},
        {20, false, "rrrrrrrr", {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
        {21, false, "iiiii", {5, 128, 1, colour, 200}},
        {22, false, "ii", {10, 200}},
        {23, false, "iiii", {0, 90, 60, 30}},
        {25, false, "iiiii", {10, 240, 150, 5, 250}},
        {26, false, "iiiii", {100, colour, 255, light, 128}},
        {27, false, "ii", {gradient_, 0}},
        {28, false, "iiiiiiii", {0, 0, 0, 255, 10, 20, 30, 255}},
        {1, true, "iiii", {0, 5, 2, 3}},
        {18, true, "iiii", {0, 5, 2, 3}},
    };
    const int pic = picture_, out = out_;
    int failures = 0;
    // The value is printed by its kind, since a parameter holds either an int or a real.
    auto report = [&](const Case& c, size_t i, const GraphFilterArg& v, const char* entry, const std::string& why) {
        if (!why.empty() && ++failures <= 10)
            ADD_FAILURE() << entry << (c.blend ? " blend " : " code ") << c.code << " parameter " << i << " = "
                          << (c.kinds[i] == 'r' ? std::to_string(v.realValue) : std::to_string(v.intValue)) << ": "
                          << why;
    };
    for (const Case& c : cases) {
        for (size_t i = 0; c.kinds[i] != 0; ++i) {
            // The ends of the parameter's own type: int ends for an int and double ends for a
            // real.
            std::vector<GraphFilterArg> ends;
            if (c.kinds[i] == 'r')
                for (double v : TypeEnds<double>()) ends.emplace_back(v);
            else
                for (int32_t v : TypeEnds<int32_t>()) ends.emplace_back(int(v));
            for (const GraphFilterArg& end : ends) {
                // All parameters go back to ordinary before the one is replaced, so the values
                // never pile up.
                L args = c.normal;
                args[i] = end;
                const GraphFilterArgs list(args.data(), int(args.size()));
                // Into the other graph: the model once, then each entry.
                Reset();
                // The expected result and pixels are worked out once and serve the three entries
                // that write to the other graph.
                const int want = ModelFilter(c.code, c.blend, args, pic, out);
                const std::vector<uint32_t> pixels = Words(out);
                // Each of the entries below resets the output before it is called, because this
                // check reads the pixels straight afterwards.
                auto same = [&](int got) {
                    std::string why = Want(want, got);
                    if (why.empty() && Words(out) != pixels) why = "writes other pixels than the code's operation";
                    return Both(why, SameCount());
                };
                // A blend can be reached only through the general entry, so the other three are
                // left out for it.
                if (c.blend) {
                    Reset();
                    report(c, i, end, "RunGraphFilterOrBlend",
                           same(RunGraphFilterOrBlend(1, pic, blend_, out, 255, c.code, 0, 0, G, G, 0, 0, 0, 0, 0, 0,
                                                      0, 0, list)));
                    continue;
                }
                Reset();
                report(c, i, end, "ApplyGraphFilterToOther", same(ApplyGraphFilterToOther(pic, out, c.code, list)));
                Reset();
                report(c, i, end, "ApplyGraphFilterRectToOther",
                       same(ApplyGraphFilterRectToOther(pic, out, 0, 0, G, G, 0, 0, c.code, list)));
                Reset();
                report(c, i, end, "RunGraphFilterOrBlend",
                       same(RunGraphFilterOrBlend(0, pic, -1, out, 0, c.code, 0, 0, G, G, 0, 0, 0, 0, 0, 0, 0, 0, list)));
                // In place.
                PictureIntoScratch();
                // In place needs its own expected pixels: source and destination are the same
                // graph, so an operation may read pixels it has already written.
                const int wantInPlace = ModelFilter(c.code, false, args, scratch_, scratch_);
                const std::vector<uint32_t> inPlace = Words(scratch_);
                // The model has just overwritten the scratch graph, so the picture goes in again
                // before the real call.
                PictureIntoScratch();
                const int got = ApplyGraphFilter(scratch_, c.code, list);
                std::string why = Want(wantInPlace, got);
                if (why.empty() && Words(scratch_) != inPlace) why = "writes other pixels than the code's operation";
                report(c, i, end, "ApplyGraphFilter", Both(why, SameCount()));
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// Every code with no parameters at all (each reads its parameters as 0)
// through the four entries, against its operation.
TEST_F(BackEndSweepFilters, EveryCodeWithoutParameters) {
    const int pic = picture_, out = out_;
    // The loop runs up to the library's own count, so a new code is tried at once and fails in
    // ModelFilter until a rule for it is written.
    for (int code = 0; code < static_cast<int>(GraphFilterType::Count); ++code) {
        EXPECT_EQ(LikeItsOperation(code, [&] { return ApplyGraphFilterToOther(pic, out, code); }, pic, out), "") << code;
        EXPECT_EQ(LikeItsOperation(code, [&] { return ApplyGraphFilterRectToOther(pic, out, 0, 0, G, G, 0, 0, code); },
                                   pic, out),
                  "")
            << code;
        // The general entry gets a smaller rectangle whose corner (1, 2) differs from its place
        // (0, 1). This covers the way through the work target, which the whole graph at its own
        // place would not need.
        EXPECT_EQ(LikeItsOperation(
                      code, [&] { return RunGraphFilterOrBlend(0, pic, -1, out, 0, code, 1, 2, 7, 8, 0, 0, 0, 0, 0, 0, 0, 1, {}); },
                      pic, out, Area{1, 2, 7, 8, 0, 1}),
                  "")
            << code;
        EXPECT_EQ(LikeItsOperation(code, [&] { return ApplyGraphFilter(scratch_, code); }, scratch_, scratch_), "") << code;
    }
}

// On an opaque picture a premultiplied filter gives what its plain form
// gives: colour divided by an alpha of 255 and multiplied again.
TEST_F(BackEndSweepFilters, PremultipliedFiltersOfAnOpaquePictureMatchTheirPlainForms) {
    const int colour = int(MakeScreenColorValue(64, 128, 160)), light = int(MakeScreenColorValue(230, 220, 200));
    // Pairs of a plain code and its parameters. The colours all have an alpha of 255, since the
    // two forms need to agree only for opaque pixels.
    const std::vector<std::pair<int, std::vector<GraphFilterArg>>> cases = {
        {3, {5, 128, 1, colour, 255}}, {3, {2, 100, 0, 0, 0}},    {4, {10, 200}},
        {5, {0, 90, 60, 30}},          {5, {1, 200, -60, 90}},    {6, {}},
        {7, {10, 240, 150, 5, 250}},   {8, {100, colour, 255, light, 255}},
        {9, {gradient_, 1}},           {10, {0, 32, 16, 255, 10, 20, 30, 255}},
    };
    // The output right after a reset, kept to show later that a filter wrote anything at all.
    const std::vector<uint32_t> untouched = [&] {
        Reset();
        return Words(out_);
    }();
    for (const auto& [code, args] : cases) {
        const GraphFilterArgs list(args.data(), int(args.size()));
        Reset();
        ASSERT_EQ(ApplyGraphFilterToOther(picture_, out_, code, list), 0);
        const std::vector<uint32_t> plain = Words(out_);
        Reset();
        // The premultiplied form lies 18 codes above the plain one.
        ASSERT_EQ(ApplyGraphFilterToOther(picture_, out_, code + 18, list), 0);
        EXPECT_EQ(Words(out_), plain) << "code " << code + 18;
        // Without this, two filters that both did nothing would pass as equal.
        EXPECT_NE(plain, untouched) << "code " << code << " writes nothing";
    }
    // The channel mix likewise, with an opaque blend graph.
    const std::vector<GraphFilterArg> mix = {4, 1, 6, 3};
    const GraphFilterArgs list(mix.data(), int(mix.size()));
    Reset();
    ASSERT_EQ(RunGraphFilterOrBlend(1, picture_, blend_, out_, 255, 1, 0, 0, G, G, 0, 0, 0, 0, 0, 0, 0, 0, list), 0);
    const std::vector<uint32_t> plain = Words(out_);
    Reset();
    // For the channel mix the two forms are the codes 1 and 18, a distance of 17 and not the 18 of
    // the filters.
    ASSERT_EQ(RunGraphFilterOrBlend(1, picture_, blend_, out_, 255, 18, 0, 0, G, G, 0, 0, 0, 0, 0, 0, 0, 0, list), 0);
    EXPECT_EQ(Words(out_), plain);
}

TEST_F(BackEndSweepFilters, WorkImagesAndReadBack) {
    // Output sizes below 0 take the rectangle's; a size no image can hold
    // (past 2^31 bytes) or not above 0 is refused, and nothing is kept.
    EXPECT_EQ(SweepRow("BeginFilterImages", {1, -1, -1},
                       [&](const Args& a) {
                           // The operation is made anew in each step, since the call stores its
                           // work images and sizes in it.
                           auto op = Op(6);
                           const int result = BeginFilterImages(&op, I(a[0]), I(a[1]), I(a[2]), nullptr);
                           // Both sizes have to be 0 or more to count. One negative value is
                           // enough to bring back the size of the rectangle, here 8 x 8.
                           const bool own = a[1] >= 0 && a[2] >= 0;
                           const int64_t w = own ? a[1] : G, h = own ? a[2] : G;
                           // Four bytes per pixel, with the row and then the whole image held
                           // within 2^31 - 1 bytes. The row is tested first, which keeps the
                           // second product within 64 bits.
                           const bool holds = w > 0 && h > 0 && w * 4 <= INT32_MAX && w * 4 * h <= INT32_MAX;
                           std::string why = Want(holds ? 0 : -1, result);
                           // The work size is recorded in the operation even when the images are
                           // then refused, so it is checked in both cases.
                           why = Both(why, Want(w, op.workWidth));
                           why = Both(why, Want(h, op.workHeight));
                           if (result == 0) {
                               why = Both(why, Want(G, op.sourceImage.Width));
                               why = Both(why, Want(w, op.destImage.Width));
                               // Images that were made have to be given back here, since no filter
                               // run follows to do it.
                               DiscardFilterImages(&op);
                           } else if (op.sourceImage.Pixels != nullptr || op.destImage.Pixels != nullptr) {
                               why = "keeps a work image after a refusal";
                           }
                           return why;
                       }),
              0);
    // A rectangle of the source: the work images take its size (held in the
    // int range), and one that does not lie inside the source is refused
    // with nothing kept.
    EXPECT_EQ(SweepRow("BeginFilterImages_rect", {1, 2, 5, 7},
                       [&](const Args& a) {
                           auto op = Op(6);
                           const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                           const int result = BeginFilterImages(&op, 1, -1, -1, &rect);
                           // Left below right and top below bottom, all within 0 and 8. An edge
                           // that equals 8 is still inside, because the right and bottom edges are
                           // exclusive.
                           const bool inside = a[0] >= 0 && a[0] < a[2] && a[2] <= G && a[1] >= 0 && a[1] < a[3] && a[3] <= G;
                           std::string why = Want(inside ? 0 : -1, result);
                           // The size is a difference of two swept numbers and can leave the int
                           // range, so it is held there. For (1, 2, 5, 7) it is 4 x 5.
                           why = Both(why, Want(HeldInt(a[2] - a[0]), op.workWidth));
                           why = Both(why, Want(HeldInt(a[3] - a[1]), op.workHeight));
                           if (result == 0) {
                               why = Both(why, Both(Want(a[2] - a[0], op.sourceImage.Width), Want(a[2] - a[0], op.destImage.Width)));
                               uint32_t first = 0;
                               // The first pixel of the work image must be the source pixel at the
                               // rectangle's corner. Each pixel of the picture has its own place,
                               // so a wrong start shows.
                               std::memcpy(&first, op.sourceImage.Pixels, 4);
                               why = Both(why, Want(GraphPixel(picture_, I(a[0]), I(a[1])), first & 0xFFFFFF));
                               DiscardFilterImages(&op);
                           } else if (op.sourceImage.Pixels != nullptr || op.destImage.Pixels != nullptr) {
                               why = "keeps a work image after a refusal";
                           }
                           return why;
                       }),
              0);
    // The whole graph, or a rectangle inside it; anything else is refused.
    EXPECT_EQ(SweepRow("ReadGraphRectToImage", {picture_},
                       [&](const Args& a) {
                           // Starts empty, so that after a refusal there is nothing to free.
                           BASEIMAGE image{};
                           const int result = ReadGraphRectToImage(I(a[0]), &image, nullptr);
                           std::string why = Want(a[0] == picture_ ? 0 : -1, result);
                           if (result == 0) {
                               why = Both(why, Both(Want(G, image.Width), Want(G, image.Height)));
                               uint32_t last = 0;
                               // The last pixel of the copy, found by the image's own pitch, must
                               // match the last one of the graph.
                               std::memcpy(&last, static_cast<uint8_t*>(image.Pixels) + (G - 1) * image.Pitch + (G - 1) * 4, 4);
                               why = Both(why, Want(GraphPixel(picture_, G - 1, G - 1), last & 0xFFFFFF));
                               FreeImageBuffer(&image);
                           }
                           return why;
                       }),
              0);
    EXPECT_EQ(SweepRow("ReadGraphRectToImage_rect", {1, 2, 5, 7},
                       [&](const Args& a) {
                           BASEIMAGE image{};
                           const Platform::RECT rect{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                           const int result = ReadGraphRectToImage(picture_, &image, &rect);
                           const bool inside = a[0] >= 0 && a[0] < a[2] && a[2] <= G && a[1] >= 0 && a[1] < a[3] && a[3] <= G;
                           std::string why = Want(inside ? 0 : -1, result);
                           if (result == 0) {
                               uint32_t first = 0;
                               // As with the work images, the corner pixel tells whether the copy
                               // began at the right place.
                               std::memcpy(&first, image.Pixels, 4);
                               why = Both(why, Want(GraphPixel(picture_, I(a[0]), I(a[1])), first & 0xFFFFFF));
                               FreeImageBuffer(&image);
                           }
                           return why;
                       }),
              0);
}

// The plan's small rules, each worked out apart.
TEST_F(BackEndSweepFilters, PassPlansAndShaderChoices) {
    EXPECT_EQ(SweepRow("FilterDownScaleShaderName", {2},
                       [](const Args& a) {
                           // The rule for the divisor is written out again in each of these rows,
                           // so that a shared mistake cannot hide in a common helper.
                           const int d = a[0] <= 2 ? 2 : a[0] > 4 ? 8 : 4;
                           const std::string want = "DownScaleX" + std::to_string(d) + ".pso";
                           return want == FilterDownScaleShaderName(I(a[0])) ? "" : "names another shader";
                       }),
              0);
    // d x d samples, two texels apart, about the centre.
    EXPECT_EQ(SweepRow("FilterDownScaleSamples", {2},
                       [](const Args& a) {
                           const int d = a[0] <= 2 ? 2 : a[0] > 4 ? 8 : 4;
                           float points[32];
                           // 32 floats hold the 16 points of the largest divisor, two coordinates
                           // each.
                           std::fill(points, points + 32, 99.0f);
                           const int n = FilterDownScaleSamples(I(a[0]), points);
                           // The number of points is a quarter of the block's texels, because each
                           // one stands between four of them: 1 for 2, 4 for 4 and 16 for 8.
                           std::string why = Want((d / 2) * (d / 2), n);
                           const float reach = float(d / 2 - 1);
                           // The first point lies at the negative end in both directions and the
                           // last at the positive end. For 8 the coordinates run -3, -1, 1, 3, so
                           // the reach is 3.
                           if (why.empty() && !(points[0] == -reach && points[1] == -reach && points[2 * n - 2] == reach))
                               why = "places the samples elsewhere";
                           return why;
                       }),
              0);
    EXPECT_EQ(SweepRow("TrimFilterRectToBlocks", {4},
                       [](const Args& a) {
                           const int d = a[0] <= 2 ? 2 : a[0] > 4 ? 8 : 4;
                           GraphFilterOperation op{};
                           // A width of 17 and a height of 29, neither a multiple of the divisors,
                           // with a corner that is not at 0.
                           op.x1 = 3, op.y1 = 1, op.x2 = 20, op.y2 = 30;
                           TrimFilterRectToBlocks(&op, I(a[0]));
                           // Whole blocks counted from the corner: with 4, the 17 columns keep 16
                           // and end at 19, and the 29 rows keep 28 and end at 29. The corner
                           // stays.
                           return Both(Want(3 + 17 / d * d, op.x2), Want(1 + 29 / d * d, op.y2));
                       }),
              0);
    EXPECT_EQ(SweepRow("FilterBrightClipShaderName", {5, 0},
                       [](const Args& a) {
                           // Only comparison 5 names the greater form. The name function takes any
                           // other number as less, although the filter itself accepts only 2 and
                           // 5.
                           const std::string want =
                               std::string("BrightClip") + (a[0] == 5 ? "Greater" : "Less") + (a[1] != 0 ? "_PMA" : "") + ".pso";
                           const std::string filling = std::string("BrightClipFill") + (a[0] == 5 ? "Greater" : "Less") +
                                                       (a[1] != 0 ? "_PMA" : "") + ".pso";
                           std::string why = want == FilterBrightClipShaderName(I(a[0]), false, I(a[1])) ? "" : "names another shader";
                           if (why.empty() && filling != FilterBrightClipShaderName(I(a[0]), true, I(a[1])))
                               why = "names another filling shader";
                           return why;
                       }),
              0);
    // The block of Y pixels one UV pixel covers.
    EXPECT_EQ(SweepRow("FilterUvBlock", {4, 4, 8, 8},
                       [](const Args& a) {
                           // The arguments are the size of the colour plane first and the size of
                           // the brightness plane second.
                           const int64_t uw = a[0], uh = a[1], yw = a[2], yh = a[3];
                           int64_t bw = 0, bh = 0;
                           // The list of proportions is tried in order, and a pair that fits none
                           // gives 0 x 0. The halves are whole-number halves, so 3 against 7
                           // counts as a half too.
                           if (uw == yw && uh == yh) bw = 1, bh = 1;
                           else if (uw == yw / 2 && uh == yh / 2) bw = 2, bh = 2;
                           else if (uw == yw / 2 && uh == yh) bw = 2, bh = 1;
                           else if (uw == yw && uh == yh / 2) bw = 1, bh = 2;
                           else if (uw == yw / 4 && uh == yh) bw = 4, bh = 1;
                           int gw = -7, gh = -7;
                           FilterUvBlock(I(a[0]), I(a[1]), I(a[2]), I(a[3]), &gw, &gh);
                           return Both(Want(bw, gw), Want(bh, gh));
                       }),
              0);
    // Size classes: the logs rounded up (sizes up to 1 read as 2^0); past
    // the table or a slot other than 0 and 1, none.
    EXPECT_EQ(SweepRow("FilterWorkSizeClass", {100, 60, 18, 0},
                       [](const Args& a) {
                           // The smallest power of two that reaches the number: 100 gives 7
                           // because 128 does, and 60 gives 6. The count stops at 31, which no int
                           // needs to pass.
                           auto log2up = [](int64_t v) {
                               int k = 0;
                               while (k < 31 && (int64_t{1} << k) < v) ++k;
                               return k;
                           };
                           int lw = -7, lh = -7;
                           const bool got = FilterWorkSizeClass(I(a[0]), I(a[1]), I(a[2]), I(a[3]), &lw, &lh);
                           const int wl = log2up(a[0]), hl = log2up(a[1]);
                           // Both classes must be below the number of classes given, and there are
                           // two slots for each. With 18 classes the ordinary size of 100 x 60
                           // fits.
                           const bool want = wl < a[2] && hl < a[2] && a[3] >= 0 && a[3] <= 1;
                           // The two logs are expected also when the answer is no, so the outputs
                           // are written in either case.
                           return Both(Want(want, got), Both(Want(wl, lw), Want(hl, lh)));
                       }),
              0);
    // A work graph of 2^lw x 2^lh; a class no int can double to is refused
    // and the cell reads -1.
    EXPECT_EQ(SweepRow("FilterWorkGraphInCell", {3, 2, 0, 0},
                       [&](const Args& a) {
                           int32_t cell = 0;
                           const int handle = FilterWorkGraphInCell(&cell, I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                           // A side above 2^30 is no int that can double, and 2^26 pixels is the
                           // limit used for images in this test environment. The ordinary call
                           // makes a graph of 8 x 4.
                           const bool makes = a[0] >= 0 && a[0] <= 30 && a[1] >= 0 && a[1] <= 30 && a[0] + a[1] <= 26;
                           if (!makes) return Both(Both(Want(-1, handle), Want(-1, cell)), SameCount());
                           if (handle < 0) return std::string("refuses a work graph that fits");
                           int w = 0, h = 0;
                           GetGraphDimensions(handle, &w, &h);
                           std::string why = Both(Want(int64_t{1} << a[0], w), Want(int64_t{1} << a[1], h));
                           // The cell remembers the graph for the next request. It is a local
                           // variable here, so the graph has to be deleted by hand.
                           why = Both(why, Want(handle, cell));
                           DeleteGraphHandle(handle);
                           return Both(why, SameCount());
                       }),
              0);
    // A software graph is one image: the first pass copies it first.
    EXPECT_EQ(SweepRow("FilterSourceNeedsCopy", {0},
                       [&](const Args& a) {
                           // Pass 0 needs the copy and each other number does not, negative ones
                           // included.
                           std::string why = Want(a[0] == 0, FilterSourceNeedsCopy(GetGraphEntry(picture_), I(a[0])));
                           // Without a source there is nothing to copy, whichever pass it is.
                           return Both(why, Want(false, FilterSourceNeedsCopy(nullptr, I(a[0]))));
                       }),
              0);
    EXPECT_EQ(SweepRow("FilterPassWorkSize", {0},
                       [&](const Args& a) {
                           int w = -7, h = -7;
                           FilterPassWorkSize(GetGraphEntry(picture_), I(a[0]), false, &w, &h);
                           std::string why = Both(Want(G, w), Want(G, h));
                           // With no graph the outputs are set to 0. They still hold 8 from the
                           // first call, so a missing write would show.
                           FilterPassWorkSize(nullptr, I(a[0]), true, &w, &h);
                           return Both(why, Both(Want(0, w), Want(0, h)));
                       }),
              0);
    // Selectors outside 0-7 take the generic shader; any premultiplied flag
    // but 0 is on.
    EXPECT_EQ(SweepRow("ChooseChannelMixShader", {0, 1, 2, 4, 0},
                       [](const Args& a) {
                           const ChannelMixShader got = ChooseChannelMixShader(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                           bool outside = false;
                           // The fifth argument is the premultiplied flag and takes no part in
                           // this.
                           for (int i = 0; i < 4; ++i) outside = outside || a[size_t(i)] < 0 || a[size_t(i)] > 7;
                           if (outside)
                               return got.kind == ChannelMixShader::Generic && got.index == 0 && !got.swap && got.name[0] == 0
                                          ? std::string()
                                          : std::string("takes a shader for a selector outside 0-7");
                           // The reference is the same choice with a clean flag. Which shader
                           // belongs to which mix is not judged here.
                           const ChannelMixShader want =
                               ChooseChannelMixShader(I(a[0]), I(a[1]), I(a[2]), I(a[3]), a[4] != 0);
                           return got.kind == want.kind && got.index == want.index && got.swap == want.swap &&
                                          std::strcmp(got.name, want.name) == 0
                                      ? std::string()
                                      : std::string("reads the premultiplied flag by its value");
                       }),
              0);
    // The resample vertices' reals, each alone through the float ends, both
    // kernels: every number the corners take against the rule worked in
    // double and rounded to float at each step as the vertices hold them
    // (IEEE: NaN and the infinities carry through), the numbers the rule
    // does not set left as they were.
    {
        std::vector<float> floats;
        for (double v : FloatEnds()) floats.push_back(float(v));
        for (float v : TypeEnds<float>()) floats.push_back(v);
        // Rounds to float and back. The rule is worked out in double, but the vertices hold float,
        // so rounding at each step is what makes exact comparison possible.
        auto f = [](double v) { return double(float(v)); };
        int failures = 0;
        for (const bool lanczos : {false, true})
            for (int at = 0; at < 7; ++at)
                for (float value : floats) {
                    // One of the seven reals is replaced at a time. All the ordinary ones are
                    // exact in binary.
                    float r[7] = {0.5f, 0.25f, 0.75f, 0.125f, 0.875f, 64, 32};  // shift, u0, u1, v0, v1, W, H
                    r[at] = value;
                    // Four corners of 21 numbers each. The 99 marks numbers the function does not
                    // write, and the expected list starts the same way.
                    std::vector<float> got(84, 99.0f);
                    PutResampleVertices(got.data(), 16, 8, r[0], r[1], r[2], r[3], r[4], r[5], r[6], lanczos);
                    std::vector<double> want(84, 99.0);
                    for (int corner = 0; corner < 4; ++corner) {
                        // Bit 0 of the corner's number says right and bit 1 says bottom, so the
                        // order is top left, top right, bottom left, bottom right.
                        const int right = corner & 1, bottom = corner >> 1;
                        double* v = &want[size_t(corner) * 21];
                        // Numbers 0 and 1 are the position and 3 is fixed at 1. Numbers 2 and 4
                        // are not written by the function and stay at 99.
                        v[0] = f((right ? 16.0 : 0.0) + r[0]);
                        v[1] = f((bottom ? 8.0 : 0.0) + r[0]);
                        v[3] = 1.0;
                        const double u = right ? r[2] : r[1], t = bottom ? r[4] : r[3];
                        // Six sample pairs for the Lanczos kernel; for the bicubic one two sets of
                        // four pairs, which fill the vertex to its end.
                        for (int k = 0; k < (lanczos ? 6 : 4); ++k) {
                            const double centre = lanczos ? 2.5 : 1.5;
                            // With a width of 64 and u = 0.25 the bicubic sample lies at 0.25 -
                            // 1.5 / 64 = 0.2265625.
                            v[5 + 2 * k] = f(u - f((lanczos ? 0.5 : 1.5) / r[5]));
                            // The samples run down a column about the centre: with a height of 32
                            // and v = 0.125 the first of the bicubic ones lies at 0.125 - 1.5 / 32
                            // = 0.078125.
                            v[6 + 2 * k] = f(t + f((k - centre) / r[6]));
                            if (!lanczos) {
                                // The second set of the bicubic kernel is the neighbouring column,
                                // half a texel to the left instead of one and a half.
                                v[13 + 2 * k] = f(u - f(0.5 / r[5]));
                                v[14 + 2 * k] = f(t + f((k - centre) / r[6]));
                            }
                        }
                    }
                    for (size_t i = 0; i < 84; ++i) {
                        const double g = got[i];
                        // Equal numbers pass, and so do two NaN. A width or height of 0 and the
                        // infinite values lead to such results, and they count as right when the
                        // rule gives them too.
                        if ((g == want[i]) || (g != g && want[i] != want[i])) continue;
                        if (++failures <= 10)
                            ADD_FAILURE() << "PutResampleVertices " << (lanczos ? "lanczos " : "bicubic ") << "real " << at
                                          << " = " << value << ": number " << i << " is " << g << ", not " << want[i];
                        // One message for each set of vertices is enough, as a wrong input usually
                        // spoils many of the numbers.
                        break;
                    }
                }
        EXPECT_EQ(failures, 0);
    }
    // The corners over (0, 0)-(width, height), moved by the shift.
    EXPECT_EQ(SweepRow("PutResampleVertices", {16, 8},
                       [](const Args& a) {
                           std::vector<float> v(84, 99.0f);
                           PutResampleVertices(v.data(), I(a[0]), I(a[1]), 0.5f, 0, 1, 0, 1, 16, 8, false);
                           std::string why;
                           // Entry 21 is the x of the top right corner and entry 43 the y of the
                           // bottom left one. The shift of 0.5 is added after the size has been
                           // rounded to float.
                           if (v[21 + 0] != float(I(a[0])) + 0.5f || v[42 + 1] != float(I(a[1])) + 0.5f ||
                               v[0] != 0.5f || v[3] != 1.0f)
                               why = "places the corners elsewhere";
                           return why;
                       }),
              0);
}

// Without a device the frame plans the passes by the code and the places
// alone: two passes through the work target for the blur, one for every
// other filter or blend, the work target also when the source's corner and
// the destination's place differ. No parameter of the call changes that;
// each number of the parameter record alone at the ends of its type.
TEST_F(BackEndSweepFilters, FramePlanWithEveryParameterAtItsEnds) {
    // One number of the parameter record: where it lies and how its bits are to be read.
    struct Slot {
        size_t offset;
        char kind;  // 'i' int, 'u' unsigned, 'f' float
    };
    std::vector<Slot> slots;
    // An array field becomes several neighbouring slots, four bytes apart.
    auto add = [&](size_t offset, char kind, int count) {
        for (int k = 0; k < count; ++k) slots.push_back({offset + size_t(k) * 4, kind});
    };
// Takes the offset from the field's name, so the list stays right if fields change their order.
#define VODOV_SLOT(field, kind, count) add(offsetof(GraphFilterParams, field), kind, count)
    VODOV_SLOT(gaussWidth, 'i', 1), VODOV_SLOT(gaussStrength, 'f', 1), VODOV_SLOT(clipComparison, 'i', 1);
    VODOV_SLOT(clipThreshold, 'f', 1), VODOV_SLOT(clipFill, 'i', 1), VODOV_SLOT(clipFillColour, 'f', 4);
    VODOV_SLOT(scaleMinimum, 'i', 1), VODOV_SLOT(scaleMaximum, 'i', 1), VODOV_SLOT(hsbMode, 'i', 1);
    VODOV_SLOT(hsbHue, 'f', 1), VODOV_SLOT(hsbSaturation, 'f', 1), VODOV_SLOT(hsbBrightness, 'f', 1);
    VODOV_SLOT(monoCb, 'f', 1), VODOV_SLOT(monoCr, 'f', 1), VODOV_SLOT(levelInMinimum, 'f', 1);
    VODOV_SLOT(levelInMaximum, 'f', 1), VODOV_SLOT(levelGamma, 'f', 1), VODOV_SLOT(levelOutMinimum, 'f', 1);
    VODOV_SLOT(levelOutMaximum, 'f', 1), VODOV_SLOT(twoColorThreshold, 'f', 1), VODOV_SLOT(twoColorLow, 'f', 4);
    VODOV_SLOT(twoColorHigh, 'f', 4), VODOV_SLOT(gradientGraph, 'i', 1), VODOV_SLOT(gradientReverse, 'i', 1);
    VODOV_SLOT(uvGraph, 'i', 1), VODOV_SLOT(resampleWidth, 'i', 1), VODOV_SLOT(resampleHeight, 'i', 1);
    VODOV_SLOT(replaceTarget, 'u', 1), VODOV_SLOT(replaceNew, 'u', 1), VODOV_SLOT(ssaoGraph, 'i', 1);
    VODOV_SLOT(ssaoParams, 'f', 4), VODOV_SLOT(ssaoColour, 'i', 1), VODOV_SLOT(ssaoLast, 'f', 1);
    VODOV_SLOT(ssaoGraph2, 'i', 1), VODOV_SLOT(floatScale, 'f', 8), VODOV_SLOT(mixSelectors, 'i', 4);
    VODOV_SLOT(premultiplied, 'i', 1);
#undef VODOV_SLOT
    // The slots together must fill the record exactly. A field added to the record but missing in
    // the list stops the test here.
    ASSERT_EQ(slots.size() * 4, sizeof(GraphFilterParams));
    int failures = 0;
    for (const Slot& slot : slots) {
        // All values are kept as bit patterns, so one loop can write floats, ints and unsigned
        // numbers alike.
        std::vector<uint32_t> values;
        if (slot.kind == 'f')
            for (float v : TypeEnds<float>()) values.push_back(std::bit_cast<uint32_t>(v));
        else if (slot.kind == 'u')
            for (uint32_t v : TypeEnds<uint32_t>()) values.push_back(v);
        else
            for (int32_t v : TypeEnds<int32_t>()) values.push_back(uint32_t(v));
        for (uint32_t bits : values)
            for (const int code : {1, 5, 19})
                for (const bool blend : {false, true})
                    for (const int destX : {0, 3}) {
                        GraphFilterParams params{};
                        // Written by offset into a record of zeros, so a single number is at its
                        // end and the others are 0.
                        std::memcpy(reinterpret_cast<uint8_t*>(&params) + slot.offset, &bits, 4);
                        // A copy to compare with afterwards. The comparison is made on the bytes,
                        // so a NaN among the values does no harm.
                        const GraphFilterParams given = params;
                        GraphFilterOperation op = Op(code, blend);
                        op.destX = destX;
                        std::string why = Want(0, BeginGraphFilterFrame(&op, &params));
                        // Code 1 is the blur only as a filter. The same code as a blend is the
                        // channel mix and takes one pass.
                        const bool gauss = code == 1 && !blend;
                        why = Both(why, Want(gauss ? 2 : 1, op.passCount));
                        // Moving the place to column 3 while the source starts at 0 calls for the
                        // work target, since both corners have to agree to do without it.
                        why = Both(why, Want(gauss || destX != 0 ? 1 : 0, op.workTargetFlag));
                        if (std::memcmp(&given, &params, sizeof params) != 0) why = "changes the parameters";
                        if (!why.empty() && ++failures <= 10)
                            ADD_FAILURE() << "BeginGraphFilterFrame offset " << slot.offset << " = " << bits << " code "
                                          << code << (blend ? " blend" : "") << ": " << why;
                    }
    }
    EXPECT_EQ(failures, 0);
}

// A channel-mix shader slot: a slot with no shader in it asks the maker for
// the mix as the caller gave it and keeps what the maker gives, -1 for a
// failure; every index of the mix at the int ends.
namespace {
// What the maker was last asked for. It is read by the test to see that the mix arrived whole.
ChannelMixShader madeFor{};
int madeCalls = 0;
// Stands in for the creation of a shader. It fails for index 0 and gives 77 for each other one, so
// one sweep covers both outcomes.
int MakeMixShader(const ChannelMixShader& mix) {
    madeFor = mix;
    ++madeCalls;
    return mix.index == 0 ? -1 : 77;
}
}  // namespace

TEST_F(BackEndSweepFilters, ChannelMixShaderSlotsAtEveryIndex) {
    for (int32_t index : TypeEnds<int32_t>())
        for (const ChannelMixShader::Kind kind : {ChannelMixShader::Generic, ChannelMixShader::Store, ChannelMixShader::Named}) {
            ChannelMixShader mix{};
            mix.kind = kind;
            mix.index = index;
            // The name is carried along for all three kinds and must reach the maker unchanged,
            // though the fake maker does not use it.
            std::snprintf(mix.name, sizeof mix.name, "RGBAMix_SRSRSRBA.pso");
            // -1 means that the slot holds no shader. It is emptied for each step, otherwise the
            // shader kept from the last one would be given without asking the maker.
            int32_t slot = -1;
            madeCalls = 0;
            const int result = ChannelMixShaderInSlot(&slot, mix, MakeMixShader);
            const int want = index == 0 ? -1 : 77;
            EXPECT_EQ(result, want) << index;
            // The slot keeps the same number that is returned, so after a failure it still reads
            // as empty.
            EXPECT_EQ(slot, want) << index;
            // The maker counts its calls. Exactly one shows that the slot neither skips the maker
            // nor asks it twice.
            EXPECT_EQ(madeCalls, 1) << index;
            EXPECT_EQ(madeFor.index, index);
            EXPECT_EQ(madeFor.kind, kind);
            EXPECT_STREQ(madeFor.name, mix.name);
        }
}

// Without a device every graphics-processor side does nothing and gives 0;
// the frame's finish too.
TEST_F(BackEndSweepFilters, ProcessorSidesDoNothingOnTheSoftwareRenderer) {
    const float four[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float weights[16] = {1};
    // A row for one entry of the device side, called with a good operation record and swept
    // numbers.
    struct Side {
        const char* name;
        Args normal;
        std::function<int(GraphFilterOperation*, const Args&)> call;
    };
    const std::vector<Side> sides = {
        {"GraphBlendRgbaMixOnBackEnd", {0, 1, 2, 3, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphBlendRgbaMixOnBackEnd(op, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
         }},
        {"GraphFilterBicubicOnBackEnd", {16, 16},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterBicubicOnBackEnd(op, I(a[0]), I(a[1])); }},
        {"GraphFilterLanczos3OnBackEnd", {16, 16},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterLanczos3OnBackEnd(op, I(a[0]), I(a[1])); }},
        {"GraphFilterBrightClipOnBackEnd", {5, 1, 0},
         [&](GraphFilterOperation* op, const Args& a) {
             // The second number is used twice, as the threshold and as the fill flag, so one
             // sweep drives both.
             return GraphFilterBrightClipOnBackEnd(op, I(a[0]), F(a[1]), I(a[1]), four, I(a[2]));
         }},
        {"GraphFilterBrightScaleOnBackEnd", {10, 200, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphFilterBrightScaleOnBackEnd(op, I(a[0]), I(a[1]), I(a[2]));
         }},
        {"GraphFilterDownScaleOnBackEnd", {2},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterDownScaleOnBackEnd(op, I(a[0])); }},
        {"GraphFilterGaussOnBackEnd", {8, 100},
         [&](GraphFilterOperation* op, const Args& a) { return GraphFilterGaussOnBackEnd(op, I(a[0]), F(a[1]), weights); }},
        {"GraphFilterGradientMapOnBackEnd", {0, 0, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphFilterGradientMapOnBackEnd(op, I(a[0]), I(a[1]), I(a[2]));
         }},
        {"GraphFilterHsbOnBackEnd", {0, 90, 20, 10, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphFilterHsbOnBackEnd(op, I(a[0]), F(a[1]), F(a[2]), F(a[3]), I(a[4]));
         }},
        {"GraphFilterInvertOnBackEnd", {0},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterInvertOnBackEnd(op, I(a[0])); }},
        {"GraphFilterLevelOnBackEnd", {10, 240, 1, 5, 250, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphFilterLevelOnBackEnd(op, F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), I(a[5]));
         }},
        {"GraphFilterMonoOnBackEnd", {30, -20},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterMonoOnBackEnd(op, F(a[0]), F(a[1])); }},
        {"GraphFilterReplacementOnBackEnd", {0x102030, 0x405060, 0},
         [](GraphFilterOperation* op, const Args& a) {
             return GraphFilterReplacementOnBackEnd(op, U(a[0]), U(a[1]), I(a[2]));
         }},
        {"GraphFilterSsaoOnBackEnd", {0, 0, 1, 0},
         [&](GraphFilterOperation* op, const Args& a) {
             return GraphFilterSsaoOnBackEnd(op, I(a[0]), four, I(a[1]), F(a[2]), I(a[3]));
         }},
        {"GraphFilterTwoColorOnBackEnd", {100, 0},
         [&](GraphFilterOperation* op, const Args& a) {
             return GraphFilterTwoColorOnBackEnd(op, F(a[0]), four, four, I(a[1]));
         }},
        {"GraphFilterYuvToRgbOnBackEnd", {0},
         [](GraphFilterOperation* op, const Args& a) { return GraphFilterYuvToRgbOnBackEnd(op, I(a[0])); }},
        {"FinishGraphFilterFrame", {0, 0},
         [](GraphFilterOperation* op, const Args& a) { return FinishGraphFilterFrame(op, I(a[0]), I(a[1])); }},
    };
    for (const Side& side : sides)
        EXPECT_EQ(SweepRow(side.name, side.normal,
                           [&](const Args& a) {
                               // The output is reset first, because Untouched looks for green in
                               // each of its pixels.
                               Reset();
                               // The operation is complete and names live graphs. The entries are
                               // expected to do nothing because there is no device, not because
                               // the record is empty.
                               auto op = Op(6);
                               return Untouched(0, side.call(&op, a));
                           }),
                  0)
            << side.name;
    // Their real numbers through the float ends.
    using Floats = std::vector<float>;
    // Rows for the entries that take real numbers, swept one at a time with the int arguments
    // fixed.
    const std::vector<std::tuple<std::string, Floats, std::function<int(GraphFilterOperation*, const Floats&)>>>
        floatSides = {
            {"GraphFilterBrightClipOnBackEnd_float", {128},
             [&](GraphFilterOperation* op, const Floats& f) {
                 return GraphFilterBrightClipOnBackEnd(op, 5, f[0], 1, four, 0);
             }},
            {"GraphFilterGaussOnBackEnd_float", {100},
             [&](GraphFilterOperation* op, const Floats& f) { return GraphFilterGaussOnBackEnd(op, 8, f[0], weights); }},
            {"GraphFilterHsbOnBackEnd_float", {90, 20, 10},
             [](GraphFilterOperation* op, const Floats& f) { return GraphFilterHsbOnBackEnd(op, 0, f[0], f[1], f[2], 0); }},
            {"GraphFilterLevelOnBackEnd_float", {10, 240, 1, 5, 250},
             [](GraphFilterOperation* op, const Floats& f) {
                 return GraphFilterLevelOnBackEnd(op, f[0], f[1], f[2], f[3], f[4], 0);
             }},
            {"GraphFilterMonoOnBackEnd_float", {30, -20},
             [](GraphFilterOperation* op, const Floats& f) { return GraphFilterMonoOnBackEnd(op, f[0], f[1]); }},
            {"GraphFilterSsaoOnBackEnd_float", {1},
             [&](GraphFilterOperation* op, const Floats& f) { return GraphFilterSsaoOnBackEnd(op, 0, four, 0, f[0], 0); }},
            {"GraphFilterTwoColorOnBackEnd_float", {100},
             [&](GraphFilterOperation* op, const Floats& f) {
                 return GraphFilterTwoColorOnBackEnd(op, f[0], four, four, 0);
             }},
        };
    for (const auto& [name, normal, call] : floatSides)
        EXPECT_EQ(SweepFloats(name, normal,
                              [&, &call = call](const Floats& f) {
                                  Reset();
                                  auto op = Op(6);
                                  return Untouched(0, call(&op, f));
                              }),
                  0)
            << name;
    // The finish copies a run's last pass into the destination only when the
    // run ended elsewhere: a failed run, or one that ended there, copies
    // nothing; any place that is no graph is the screen.
    EXPECT_EQ(SweepRow("FinishFilterThroughWork", {out_, 0},
                       [&](const Args& a) {
                           Reset();
                           auto op = Op(6);
                           const int result = FinishFilterThroughWork(&op, I(a[0]), I(a[1]));
                           // The first number is the place where the run ended and the second its
                           // result. A negative result or a run that ended in the output itself
                           // leaves nothing to copy.
                           if (!(a[1] >= 0 && a[0] != out_)) return Untouched(0, result);
                           std::string why = Want(0, result);
                           // The screen is the source of the copy, so the output must match the
                           // screen's top-left 8 x 8 pixels.
                           for (int y = 0; why.empty() && y < G; ++y)
                               for (int x = 0; why.empty() && x < G; ++x)
                                   why = Want(PixelAt(SoftwareScreens.main, x, y), GraphPixel(out_, x, y));
                           return Both(why, SameCount());
                       }),
              0);
    // Without an archive there is no shader, whatever the kind.
    EXPECT_EQ(SweepRow("FilterShaderFromArchive", {1},
                       [&](const Args& a) { return Both(Want(-1, FilterShaderFromArchive(nullptr, "Mono.pso", I(a[0]))), SameCount()); }),
              0);
}

// A screen-mode change restarts the graphics with the new mode (-1 keeps a
// value; nothing to change and no force: nothing done); a screen too large
// for memory does not start and the old mode comes back. Side sizes not
// above 0 read as 640 x 480 (both, for a 0). Each argument alone: every call
// restarts the graphics twice.
TEST_F(BackEndSweepGraphs, ScreenModeChangesFallBackToTheOldMode) {
    EXPECT_EQ(SweepRow("ChangeScreenModeCore", {64, 48, 32, 0, 60},
                       [&](const Args& a) {
                           // -1 stands for the present value in each of the four places. The
                           // fourth argument, the force, is not part of the new mode.
                           const int64_t w = a[0] == -1 ? W : a[0], h = a[1] == -1 ? H : a[1];
                           const int64_t d = a[2] == -1 ? 32 : a[2], r = a[4] == -1 ? 60 : a[4];
                           // A negative side is replaced by itself, so (-5, 48) gives 640 x 48.
                           // The depth is not checked here: 0 becomes 16 and other numbers are
                           // kept.
                           int64_t ww = w > 0 ? w : 640, wh = h > 0 ? h : 480, wd = d == 0 ? 16 : d, wr = r;
                           // A 0 differs from a negative side: it replaces both sides, so (64, 0)
                           // gives 640 x 480.
                           if (w == 0 || h == 0) ww = 640, wh = 480;
                           // The same limit as for other images: four bytes a pixel, and the whole
                           // within 2^31 - 1 bytes.
                           const bool holds = ww * 4 <= INT32_MAX && ww * 4 * wh <= INT32_MAX;
                           // A mode that cannot be had leaves the old one in force, and the call
                           // still reports 0.
                           if (!holds) ww = W, wh = H, wd = 32, wr = 60;
                           const int result = ChangeScreenModeCore(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                           int32_t gw = 0, gh = 0, bits = 0;
                           GetScreenModeSettings(&gw, &gh, &bits);
                           std::string why = Want(0, result);
                           why = Both(why, Both(Want(ww, gw), Want(wh, gh)));
                           why = Both(why, Both(Want(wd, bits), Want(wr, GraphicsSystem.refreshRate)));
                           // The graphics must be running again in each case, with a screen in
                           // memory of the size the settings name.
                           why = Both(why, Want(1, GraphicsSystem.started));
                           why = Both(why, Both(Want(gw, SoftwareScreens.main.Width), Want(gh, SoftwareScreens.main.Height)));
                           // Back to the fixture's mode, forced so that the restart happens even
                           // if nothing differs. Each step then begins from the same state.
                           EXPECT_EQ(ChangeScreenModeCore(W, H, 32, 1, 60), 0);
                           return why;
                       },
                       false),
              0);
}

// The front screen's refresh timer starts for target -4 alone; 0 always.
TEST_F(BackEndSweepGraphs, FrontScreenTimerForTheFrontScreenOnly) {
    EXPECT_EQ(SweepRow("StartFrontScreenRefreshTimer", {-4},
                       [](const Args& a) {
                           // Removes a timer that the step before may have left, so that the check
                           // below sees only what this call has started.
                           Platform::KillTimer(GetLibraryWindowHandle(), 32767);
                           std::string why = Want(0, StartFrontScreenRefreshTimer(I(a[0])));
                           // Stopping the timer is also the way to ask whether it was there: the
                           // platform reports success only for one that existed.
                           const bool running = Platform::KillTimer(GetLibraryWindowHandle(), 32767) != 0;
                           return Both(why, Want(a[0] == -4, running));
                       }),
              0);
    // The one target that starts a timer is tried again outside the sweep, so the good case is
    // covered whatever values the sweep uses.
    EXPECT_EQ(StartFrontScreenRefreshTimer(-4), 0);
    EXPECT_TRUE(Platform::KillTimer(GetLibraryWindowHandle(), 32767));
}
// ---- divided graphs of the 4 x 2 picture. The caller's list holds
// `total` handles: counts past the four of the list here would have the
// library read past it, so they are left out.


TEST_F(BackEndSweepLoads, DividedGraphs) {
    // Tells the sweep which argument lists to leave out. The first number is the cell count in
    // each of the rows that use it.
    auto overList = [](const Args& a) { return a[0] > 4; };
    // Into existing cells of 2 x 1: cell j at column j % across (mirror 1:
    // counted from the right), row j / across, one step apart; the part of
    // the picture from there on goes to the cell's (0, 0), nothing from
    // outside the picture.
    std::vector<int> cells(4);
    for (int& c : cells) c = CreateGraphOfSize(2, 1, 0);
    // The four cells live through the whole test, so they belong to the expected number of graphs.
    count_ = GetGraphHandleCount();
    {
        Entry entry{"TransferImageToDivGraphs", {4, 2, 2, 1, 0, 1}, false, nullptr, nullptr, Target::None, nullptr};
        // The row is built by hand rather than by SweepRow, because it needs this extra field.
        entry.skip = overList;
        EXPECT_EQ(Sweep(entry,
                        [&](const Entry&, const Args& a) {
                            // Green again in each step, so that a cell whose part lies outside the
                            // picture can be seen to keep its colour.
                            for (int c : cells) FillGraphWithColor(c, 0, 255, 0, 255);
                            const int result = TransferImageToDivGraphs(&image_, nullptr, I(a[0]), I(a[1]), I(a[2]), F(a[2]),
                                                                        I(a[3]), F(a[3]), cells.data(), I(a[4]), I(a[5]),
                                                                        nullptr);
                            // Without cells or columns the division has no meaning. Both are
                            // refused before anything is transferred.
                            if (a[0] < 1 || a[1] < 1) return Both(Want(-1, result), SameCount());
                            std::string why = Want(0, result);
                            for (int64_t j = 0; why.empty() && j < a[0]; ++j) {
                                // With two columns, mirroring gives cell 0 the right column and
                                // cell 1 the left one. Only the order turns round; the pixels
                                // inside a cell do not.
                                const int64_t column = a[4] == 1 ? a[1] - 1 - j % a[1] : j % a[1];
                                // Column times step may leave the int range and is then held at
                                // its end. Such a place lies outside the picture and brings no
                                // pixels, but it is still recorded in the cell.
                                const int64_t x = std::clamp<int64_t>(column * a[2], INT32_MIN, INT32_MAX);
                                const int64_t y = std::clamp<int64_t>(j / a[1] * a[3], INT32_MIN, INT32_MAX);
                                const GraphHandleData* cell = GetGraphEntry(cells[size_t(j)]);
                                why = Both(Want(x, cell->sourceX), Want(y, cell->sourceY));
                                // The recorded source place decides whether pixels arrive. For
                                // cell 1 of the ordinary call it is (2, 0), which is blue.
                                const bool inside = x >= 0 && x < PW && y >= 0 && y < PH;
                                why = Both(why, Want(inside ? PicturePixel(x, false) : kGreen, GraphPixel(cells[size_t(j)], 0, 0)));
                            }
                            return Both(why, SameCount());
                        }),
                  0);
    }
    // Cells made as sub-graphs of the whole picture: steps of 0 take the cell
    // size; mirror 1 runs the columns leftward from step x (across - 1); a
    // cell past the picture, or starting outside it, fails the division.
    {
        Entry entry{"CreateDivGraphFromGraphImage", {4, 2, 2, 1, 0, 0, 0}, false, nullptr, nullptr, Target::None, nullptr};
        entry.skip = overList;
        EXPECT_EQ(Sweep(entry,
                        [&](const Entry&, const Args& a) {
                            GraphLoadParams params;
                            InitGraphLoadParams(&params);
                            // Both the whole graph and the cells need handles made beforehand. The
                            // call fills them, and they are all deleted at the end of the step
                            // whether it succeeded or not.
                            const int whole = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                            int made[4];
                            for (int& h : made) h = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
                            const int result = CreateDivGraphFromGraphImage(
                                &params, 0, whole, &image_, nullptr, I(a[0]), I(a[1]), 1, 0, I(a[2]), F(a[2]), I(a[3]),
                                F(a[3]), I(a[4]), F(a[4]), I(a[5]), F(a[5]), made, 0, I(a[6]), nullptr);
                            const int64_t total = a[0], across = a[1];
                            // The step and the cell size are different things: the step places the
                            // cells, the size says how much each shows. They agree only when the
                            // step is 0.
                            const int64_t sx = a[4] == 0 ? a[2] : a[4], sy = a[5] == 0 ? a[3] : a[5];
                            const bool mirrored = a[6] == 1;
                            // For two columns two pixels apart the mirrored row starts at x = 2
                            // and runs back to 0.
                            const int64_t startX = mirrored ? sx * (across - 1) : 0;
                            int want = total < 1 || across < 1 ? -1 : 0;
                            std::string why;
                            for (int64_t j = 0; want == 0 && j < total; ++j) {
                                const int64_t row = j / across, column = j % across;
                                const int64_t x = startX + (mirrored ? -1 : 1) * sx * column, y = sy * row;
                                // The limit on the right and at the bottom is worked out with the
                                // step and not with the cell size. A cell that is larger than its
                                // step is cut later instead of being refused.
                                if (x + sx > PW || sy * (row + 1) > PH || x < 0 || y < 0 || x >= PW || y >= PH) {
                                    // The first cell that does not fit decides the result. The
                                    // cells before it have been made and are still compared.
                                    want = -1;
                                    break;
                                }
                                int w = 0, h = 0;
                                GetGraphDimensions(made[j], &w, &h);
                                // The size is cut to what is left of the picture, so a width of 9
                                // from x = 2 gives 2.
                                why = Both(why, Both(Want(std::min<int64_t>(a[2], PW - x), w), Want(std::min<int64_t>(a[3], PH - y), h)));
                                if (w > 0 && h > 0) why = Both(why, Want(PicturePixel(x, false), GraphPixel(made[j], 0, 0)));
                            }
                            // The result stands first, as a wrong one explains the rest.
                            why = Both(Want(want, result), why);
                            for (int h : made) DeleteGraphHandle(h);
                            DeleteGraphHandle(whole);
                            return Both(why, SameCount());
                        }),
                  0);
    }
    // From the picture file in memory: new cells of cellWidth x cellHeight,
    // row by row; no cell, no count or a cell past the picture is refused
    // and leaves no graph; mirror 1 mirrors the picture and runs the columns
    // leftward, so that cell 0 shows the picture's right edge mirrored.
    {
        Entry entry{"LoadDivGraphWithParams", {4, 2, 2, 0, 2, 1, 1, 0}, false, nullptr, nullptr, Target::None, nullptr};
        entry.skip = overList;
        EXPECT_EQ(Sweep(entry,
                        [&](const Entry&, const Args& a) {
                            // -5 lets the check after a refusal tell whether the loader has
                            // cleared the list.
                            int handles[4] = {-5, -5, -5, -5};
                            const int result = LoadDivGraphWithParams(nullptr, 0, png_.data(), png_.size(), I(a[0]), I(a[1]),
                                                                      I(a[2]), I(a[3]), I(a[4]), F(a[4]), I(a[5]), F(a[5]),
                                                                      handles, I(a[6]), I(a[7]), nullptr, 0);
                            const int64_t count = a[0], across = a[1], down = a[2], cw = a[4], ch = a[5];
                            const bool mirrored = a[7] == 1;
                            // The float mode, the reuse and the transparency words take no part in
                            // the refusal.
                            int want = count < 1 || across < 1 || down < 1 || cw < 1 || ch < 1 ? -1 : 0;
                            for (int64_t j = 0; want == 0 && j < count; ++j) {
                                const int64_t column = j % across, row = j / across;
                                // Mirrored, cell 0 stands at the last column of the mirrored
                                // picture. With cells of 2 that is x = 2, where the mirrored
                                // picture is red.
                                const int64_t x = mirrored ? cw * (across - 1 - column) : cw * column;
                                // A cell must lie completely inside the picture; nothing is cut in
                                // this form.
                                if (x < 0 || x + cw > PW || ch * (row + 1) > PH) want = -1;
                            }
                            std::string why = Want(want, result);
                            if (why.empty() && result == 0) {
                                for (int64_t j = 0; why.empty() && j < count; ++j) {
                                    const int64_t column = j % across;
                                    const int64_t x = mirrored ? cw * (across - 1 - column) : cw * column;
                                    int w = 0, h = 0;
                                    GetGraphDimensions(handles[j], &w, &h);
                                    // The cells have the size asked for, and the first pixel tells
                                    // which part of the picture they show.
                                    why = Both(Want(cw, w), Want(ch, h));
                                    why = Both(why, Want(PicturePixel(x, mirrored), GraphPixel(handles[j], 0, 0)));
                                }
                                for (int64_t j = 0; j < count; ++j) DeleteGraphHandle(handles[j]);
                            } else if (result != 0) {
                                // The list is cleared to -1 only once the basic numbers are good
                                // and a cell then turns out not to fit. For numbers that are bad
                                // in themselves the entries are not judged.
                                for (int64_t j = 0; j < std::min<int64_t>(count, 4); ++j)
                                    if (count >= 1 && want == -1 && a[1] >= 1 && a[2] >= 1 && cw >= 1 && ch >= 1)
                                        why = Both(why, Want(-1, handles[j]));
                            }
                            return Both(why, SameCount());
                        }),
                  0);
    }
    // With reuse, into the caller's live cells: the picture must hold
    // across x down cells; a reload keeps every handle.
    EXPECT_EQ(SweepRow("LoadDivGraphWithParams_reuse", {0},
                       [&](const Args& a) {
                           // A copy, because the loader writes the handles into the list it is
                           // given and the original cells are needed for the comparison.
                           std::vector<int> live = cells;
                           for (int c : cells) FillGraphWithColor(c, 0, 255, 0, 255);
                           const int result = LoadDivGraphWithParams(nullptr, I(a[0]), png_.data(), png_.size(), 4, 2, 2, 0,
                                                                     2, 2, 1, 1, live.data(), 1, 0, nullptr, 0);
                           std::string why = Want(0, result);
                           if (a[0] != 0) {
                               // Reuse must leave the same four handles in the list. The second
                               // cell then shows the blue half.
                               why = Both(why, live == cells ? "" : "moves a reloaded cell");
                               why = Both(why, Want(kBlue, GraphPixel(cells[1], 0, 0)));
                               return Both(why, SameCount());
                           }
                           why = Both(why, Want(kRed, GraphPixel(live[0], 0, 0)));
                           // Without reuse the loader makes new graphs and must not touch the
                           // cells whose handles it found in the list.
                           why = Both(why, Want(kGreen, GraphPixel(cells[0], 0, 0)));
                           // The new cells are deleted here; the fixture's four stay for the next
                           // step.
                           for (int h : live) DeleteGraphHandle(h);
                           return Both(why, SameCount());
                       }),
              0);
    for (int c : cells) DeleteGraphHandle(c);
}

// The float rectangles of divided graphs: each float alone through the float
// ends, four cells of 2 x 1 in two columns, ints ordinary. Cell j's float
// position is column x float step, row x float step (a step of 0 takes the
// cell's size; IEEE arithmetic, so 0 x inf is NaN); a cell whose position
// does not start inside the picture (NaN starts nowhere) fails the division
// there; a made cell's float size is cut to what remains of the picture.
bool SameFloat(float want, float got) { return (want != want && got != got) || want == got; }
// Works out the result and the float rectangles for four cells in two columns and two rows. The
// cells are looked at only if the caller says they were made and the call succeeded.
std::string FloatCells(const int* cells, float fCellWidth, float fCellHeight, float fStepX, float fStepY, int result,
                       bool made) {
    // A NaN step does not equal 0 and is used as it is, which then fails the first cell. Both
    // zeros count as no step.
    const float sx = fStepX == 0 ? fCellWidth : fStepX, sy = fStepY == 0 ? fCellHeight : fStepY;
    int want = 0;
    for (int j = 0; j < 4 && want == 0; ++j) {
        // For cells of 2 x 1 without steps the places are (0, 0), (2, 0), (0, 1) and (2, 1). An
        // infinite step makes the first column 0 times infinity, which is NaN, so even cell 0 is
        // refused.
        const float fx = float(j % 2) * sx, fy = float(j / 2) * sy;
        // Written with a negation so that NaN counts as outside.
        if (!(fx >= 0 && fx < float(PW) && fy >= 0 && fy < float(PH))) want = -1;
    }
    std::string why = Want(want, result);
    for (int j = 0; why.empty() && made && result == 0 && j < 4; ++j) {
        const GraphHandleData* cell = GetGraphEntry(cells[j]);
        const float fx = float(j % 2) * sx, fy = float(j / 2) * sy;
        // What remains of the picture to the right and below. A size larger than that, or NaN, is
        // replaced by it.
        const float restX = float(PW) - fx, restY = float(PH) - fy;
        if (!SameFloat(fx, cell->fImageX) || !SameFloat(fy, cell->fImageY))
            why = "places cell " + std::to_string(j) + " elsewhere";
        else if (!SameFloat(fCellWidth <= restX ? fCellWidth : restX, cell->fWidth) ||
                 !SameFloat(fCellHeight <= restY ? fCellHeight : restY, cell->fHeight))
            why = "cuts cell " + std::to_string(j) + " otherwise";
        // The pixels follow the int rectangle, which is the ordinary one throughout, so the
        // colours do not depend on the swept float.
        why = Both(why, Want(PicturePixel(2 * (j % 2), false), GraphPixel(cells[j], 0, 0)));
    }
    return why;
}

TEST_F(BackEndSweepLoads, DividedGraphsWithFloatRectangles) {
    std::vector<float> floats;
    for (double v : FloatEnds()) floats.push_back(float(v));
    for (float v : TypeEnds<float>()) floats.push_back(v);
    int failures = 0;
    auto report = [&](const std::string& name, int at, float v, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " float " << at << " = " << v << ": " << why;
    };
    std::vector<int> cells(4);
    for (int& c : cells) c = CreateGraphOfSize(2, 1, 0);
    count_ = GetGraphHandleCount();
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    for (int at = 0; at < 4; ++at)
        for (float v : floats) {
            // The last two are 0, so the steps follow the cell size until one of them is swept.
            float f[4] = {2, 1, 0, 0};  // cell width, cell height, step across, step down
            f[at] = v;
            const int whole = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            int made[4];
            for (int& h : made) h = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            // The ints describe the four ordinary cells, so a refusal can only come from the
            // floats next to them.
            const int result = CreateDivGraphFromGraphImage(&params, 0, whole, &image_, nullptr, 4, 2, 2, 1, 2, f[0], 1,
                                                            f[1], 0, f[2], 0, f[3], made, 0, 0, nullptr);
            report("CreateDivGraphFromGraphImage", at, v, FloatCells(made, f[0], f[1], f[2], f[3], result, true));
            for (int h : made) DeleteGraphHandle(h);
            DeleteGraphHandle(whole);
            report("CreateDivGraphFromGraphImage graphs", at, v, SameCount());
            // The loader's float mode: the cell sizes, steps of one cell.
            if (at < 2) {
                // The loader has no step arguments and places its cells by their size, so only the
                // two size floats are swept through it.
                int handles[4] = {-5, -5, -5, -5};
                const int loaded = LoadDivGraphWithParams(nullptr, 0, png_.data(), png_.size(), 4, 2, 2, 1, 2, f[0],
                                                          1, f[1], handles, 1, 0, nullptr, 0);
                // Steps of 0 tell the rule to use the cell size, which is what the loader does.
                report("LoadDivGraphWithParams", at, v, FloatCells(handles, f[0], f[1], 0, 0, loaded, true));
                for (int h : handles) {
                    // After a success the handles are deleted. After a failure each must read -1,
                    // so there is nothing to delete.
                    if (loaded == 0) DeleteGraphHandle(h);
                    else report("LoadDivGraphWithParams cells", at, v, Want(-1, h));
                }
                report("LoadDivGraphWithParams graphs", at, v, SameCount());
            }
            // Into existing cells: the float source positions by the steps,
            // nothing refused.
            if (at >= 2) {
                // Only the steps matter to this call, since the cells already have their size.
                const int result2 = TransferImageToDivGraphs(&image_, nullptr, 4, 2, 2, f[2], 1, f[3], cells.data(), 0,
                                                             1, nullptr);
                std::string why = Want(0, result2);
                for (int j = 0; why.empty() && j < 4; ++j) {
                    const GraphHandleData* cell = GetGraphEntry(cells[size_t(j)]);
                    // A step of 0 is not replaced here: it leaves the float place at 0 for each
                    // cell. This differs from the divisions above.
                    if (!SameFloat(float(j % 2) * f[2], cell->fSourceX) || !SameFloat(float(j / 2) * f[3], cell->fSourceY))
                        why = "gives cell " + std::to_string(j) + " another float source";
                }
                report("TransferImageToDivGraphs", at, v, Both(why, SameCount()));
            }
        }
    for (int c : cells) DeleteGraphHandle(c);
    EXPECT_EQ(failures, 0);
}

// The division's other words at the int ends: any reuse word but 0 reloads
// the caller's cells (the picture must hold across x down steps); the whole
// graph's handle must be a fresh one; the mode and the texture word change
// nothing here.
TEST_F(BackEndSweepLoads, DividedGraphsOtherWords) {
    std::vector<int> cells(4);
    for (int& c : cells) c = CreateGraphOfSize(2, 1, 0);
    count_ = GetGraphHandleCount();
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    int failures = 0;
    auto report = [&](const std::string& name, int64_t v, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " = " << v << ": " << why;
    };
    // Four cells of 2 x 1 in two columns and two rows, by the words given.
    auto divide = [&](int reuse, int whole, int down, int mode, int texture, int* into) {
        // The ordinary division with five of its words left open. Steps of 0 take the cell size,
        // so the cells are 2 x 1 and next to each other.
        return CreateDivGraphFromGraphImage(&params, reuse, whole, &image_, nullptr, 4, 2, down, mode, 2, 2.0f, 1, 1.0f,
                                            0, 0.0f, 0, 0.0f, into, texture, 0, nullptr);
    };
    auto cellsShowThePicture = [&](const int* into) {
        std::string why;
        // Even cells start in the red half and odd ones in the blue half, for either way of
        // dividing.
        for (int j = 0; why.empty() && j < 4; ++j) why = Want(PicturePixel(2 * (j % 2), false), GraphPixel(into[j], 0, 0));
        return why;
    };
    for (int32_t v : TypeEnds<int32_t>()) {
        // reuse
        for (int c : cells) FillGraphWithColor(c, 0, 255, 0, 255);
        {
            const int whole = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            int made[4];
            for (int& h : made) h = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            // With reuse the caller's live cells are filled and the fresh handles stay unused;
            // without it, the other way round. Both sets exist in each step so that the clean-up
            // is the same.
            int* into = v != 0 ? cells.data() : made;
            std::string why = Want(0, divide(v, whole, 2, 0, 0, into));
            why = Both(why, cellsShowThePicture(into));
            // Without reuse the caller's cells were not part of the call, so they must still be
            // green.
            if (v == 0) why = Both(why, Want(kGreen, GraphPixel(cells[0], 0, 0)));
            for (int h : made) DeleteGraphHandle(h);
            DeleteGraphHandle(whole);
            report("reuse", v, Both(why, SameCount()));
        }
        // down, into the caller's cells: 2 rows of the 1-pixel step fit
        {
            for (int c : cells) FillGraphWithColor(c, 0, 255, 0, 255);
            // The picture has two rows of pixels and each row of cells takes one, so up to 2 fits.
            // A count of 0 or below asks for nothing and fits as well.
            const bool fits = int64_t{v} * 1 <= PH;
            // No whole graph is needed when cells are reused, so -1 is given for its handle.
            std::string why = Want(fits ? 0 : -1, divide(1, -1, v, 0, 0, cells.data()));
            why = Both(why, fits ? cellsShowThePicture(cells.data()) : Want(kGreen, GraphPixel(cells[0], 0, 0)));
            report("down", v, Both(why, SameCount()));
        }
        // the whole graph's handle, the mode and the texture word
        for (int word = 0; word < 3; ++word) {
            const int whole = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            int made[4];
            for (int& h : made) h = CreateHandle(HANDLEKIND_GRAPH, 0, -1);
            const int result = divide(0, word == 0 ? v : whole, 2, word == 1 ? v : 0, word == 2 ? v : 0, made);
            // For the handle the swept number replaces the fresh one, and none of the ends names
            // an empty graph handle, so a refusal is expected. The mode and the texture word must
            // leave the cells as usual.
            std::string why = word == 0 ? Want(-1, result) : Both(Want(0, result), cellsShowThePicture(made));
            for (int h : made) DeleteGraphHandle(h);
            DeleteGraphHandle(whole);
            report(word == 0 ? "wholeHandle" : word == 1 ? "floatMode" : "textureFlag", v, Both(why, SameCount()));
        }
    }
    for (int c : cells) DeleteGraphHandle(c);
    EXPECT_EQ(failures, 0);
}

}  // namespace BackEndRows
