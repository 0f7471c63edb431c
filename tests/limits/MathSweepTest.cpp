// The sweep over the pure maths of the library: the matrix and vector kit,
// the model matrix conversions, the float wrappers and conversions, the
// matrix builders and setters, the camera, the light rotation of a shadow
// map and the view test of a box. Every number a call reads, a parameter or
// a field of a record it takes, meets each end of its type's range in turn
// while the others keep ordinary values; the call's results are compared,
// bit for bit (any two NaNs alike), with the rule's result. Where the rule
// is a formula the model works it in long double and rounds once to the
// function's type; the ordinary values are small, so that beside an end
// value every other term of a sum is exact and far below half a step of the
// end's magnitude, and the one rounding the model makes is the result the
// rule gives.
#include "../graphics2/Graphics2Support.h"
#include "SweepSupport.h"
#include "ValueRows.h"

#include "Source/Platform/Gdi.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsRestore.h"
#include "Source/Library/Main/DxGraphicsSave.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemImg.h"
#include "Source/Library/Main/DxMemImgDraw.h"
#include "Source/Library/Main/DxMemImgDrawBlit.h"
#include "Source/Library/Main/DxMemImgDrawCore.h"
#include "Source/Library/Main/DxMemImgDrawRota.h"
#include "Source/Library/Main/DxModelShape.h"
#include "Source/Library/Main/DxMemImgDrawTriangle.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLive2DCubism4.h"
#include "Source/Library/Main/DxLive2DCubism4State.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoftImage.h"
#include "Source/Library/Main/DxUseCLibLive2DCubism4.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxModelRecords.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "tests/d3d9/FuzzDevice.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

namespace MathSweeps {

using namespace LimitsTest;
using namespace VoDov;

// The sweep hands its arguments over as int64_t. This brings one down to the int parameter of the
// function under test, so it is meant for values the int range already holds.
int I(int64_t v) { return static_cast<int>(v); }

using namespace LimitsTest::ValueRows;
using LD = long double;

// One number of the inputs a row sweeps: its name and where it lies.
template <typename T>
struct Slot {
    std::string name;
    // Points into a variable of the test that built the slot and owns nothing. The variable must
    // outlive the slots and stay where it is. The resets therefore assign to it in place, and the
    // addresses stay good through the whole sweep.
    T* at;
};

// Taking the array by reference lets R and C come from its type, so a 3 x 4 matrix gives 12 slots
// and a 4 x 4 gives 16 with no size passed. The slots go in row by row under names such as
// "in.m[2][3]", which is the name a failure prints.
template <typename T, size_t R, size_t C>
void AddMatrix(std::vector<Slot<T>>& slots, const std::string& name, T (&m)[R][C]) {
    for (size_t r = 0; r < R; ++r)
        for (size_t c = 0; c < C; ++c) slots.push_back({name + "[" + std::to_string(r) + "][" + std::to_string(c) + "]", &m[r][c]});
}
// The slot's type comes from the vector's own x, so a Vector3F fits only a list of float slots and
// a Vector3D only one of double slots. Mixing the two in one row does not compile, which keeps the
// end values matched to the type the function reads.
template <typename V>
void AddVector(std::vector<Slot<decltype(V::x)>>& slots, const std::string& name, V& v) {
    slots.push_back({name + ".x", &v.x});
    slots.push_back({name + ".y", &v.y});
    slots.push_back({name + ".z", &v.z});
}

// A row: `reset` puts every input at its ordinary value; then each slot in
// turn takes each end of its type. `call` gives what the function returns
// and writes, `model` what the rule gives for the same inputs.
template <typename T>
int SweepSlots(const std::string& name, const std::vector<Slot<T>>& slots, const std::function<void()>& reset,
               const std::function<Reals()>& call, const std::function<Reals()>& model) {
    // Counts each run that differs, though only the first ten are printed. The count is what a
    // test compares with 0, so a failure past the tenth still fails the test without flooding the
    // log.
    int failures = 0;
    auto run = [&](const std::string& what) {
        // The model is worked before the call. Some models read library state that the call then
        // changes, such as the world matrix that a view setter multiplies with, so swapping the
        // two would compare the call with its own effects.
        const Reals want = model(), got = call();
        bool same = got.size() == want.size();
        // The sizes are compared first and the loop stops at the first difference, so neither list
        // is read past its end when a call and its model give different numbers of values.
        for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], want[i]);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << name << " with " << what << " gives " << Describe(got) << ", not " << Describe(want);
    };
    // The ordinary values run once alone. If this run fails, the row's formula or setup is wrong,
    // and the end values are not what to look at first.
    reset();
    run("its ordinary values");
    for (const Slot<T>& s : slots)
        for (T v : TypeEnds<T>()) {
            // Without a reset before each value, the end written to the previous slot would stay
            // in the inputs. One slot at a time leaves its ordinary value, so the printed name and
            // value describe the whole difference from the ordinary run.
            reset();
            *s.at = v;
            // Nine significant digits tell any two floats apart. A double may print shortened, but
            // its slot name still stands beside it. The longest such number, with its sign and
            // exponent, stays well inside 40 characters.
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, " = %.9g", double(v));
            run(s.name + buffer);
        }
    return failures;
}

// Lays a matrix out row by row as doubles. A double holds each float exactly, so float and double
// matrices go through the same comparison and lose nothing by it. The loops follow the array's own
// size and serve the 3 x 4 and 4 x 4 shapes alike.
template <typename M>
Reals Flat(const M& m) {
    Reals r;
    for (auto& row : m.m)
        for (auto v : row) r.push_back(double(v));
    return r;
}
// The first list comes by value and grows as a copy, so a caller can join onto a list it still
// needs. The tests mostly use it to put a return code in front of the matrix elements, which
// checks both in one comparison.
Reals Join(Reals a, const Reals& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Every element -77: what a refused call must leave.
template <typename M>
M Marked() {
    // The value -77 is exact in float and in double and lies outside the 0 to 2 that Ordinary
    // gives. An element that a successful call forgot to write therefore shows as well.
    M m;
    for (auto& row : m.m)
        for (auto& v : row) v = -77;
    return m;
}
// Small values, no two rows or columns alike, each 0, 1 or 2: a product
// with an end value is exact and the other terms of a sum stay below 13.
template <typename M>
void Ordinary(M& m, int salt) {
    // The salt shifts the pattern, so the two factors of a product do not start out equal. With
    // salt 0 the first row is 0, 2, 1, 0 and the second 1, 0, 2, 1; with salt 1 the first row is
    // 1, 0, 2, 1.
    for (size_t r = 0; r < std::size(m.m); ++r)
        for (size_t c = 0; c < std::size(m.m[0]); ++c) m.m[r][c] = (r + 2 * c + salt) % 3;
}

// ---- The matrix kit ---------------------------------------------------------------

TEST(MathSweepMatrix, ConversionsProductsAndTransposeFollowTheFormula) {
    int failures = 0;
    {
        Matrix4x4D in{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "in.m", in.m);
        failures += SweepSlots<double>(
            "MatrixDoubleToFloat", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                const int r = MatrixDoubleToFloat(&out, &in);
                return Join({double(r)}, Flat(out));
            },
            [&] {
                // The leading 0 is the return code the call must give. Each element is then
                // narrowed once, straight from the double; under IEEE rounding, a value too far
                // beyond the float range becomes an infinity here.
                Reals r = {0};
                for (auto& row : in.m)
                    for (double v : row) r.push_back(double(static_cast<float>(v)));
                return r;
            });
    }
    {
        Matrix4x4F in{};
        std::vector<Slot<float>> slots;
        AddMatrix(slots, "in.m", in.m);
        failures += SweepSlots<float>(
            "MatrixFloatToDouble", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4D out = Marked<Matrix4x4D>();
                const int r = MatrixFloatToDouble(&out, &in);
                return Join({double(r)}, Flat(out));
            },
            [&] { return Join({0}, Flat(in)); });
        // The same matrix and slots serve a second function. This is sound because the sweep
        // resets the input before it runs anything, so nothing of the previous row's last end
        // value is left.
        failures += SweepSlots<float>(
            "TransposeMatrix", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                const int r = TransposeMatrix(&out, &in);
                return Join({double(r)}, Flat(out));
            },
            [&] {
                Reals r = {0};
                for (int row = 0; row < 4; ++row)
                    for (int c = 0; c < 4; ++c) r.push_back(in.m[c][row]);
                return r;
            });
    }
    // out = a x b, each element the sum over k of a(r, k) b(k, c).
    auto product = [](const auto& a, const auto& b, auto one) {
        // The parameter `one` is passed for its type alone: 0.0f makes the sum round to float, 0.0
        // to double. With the ordinary values of salt 0 and salt 1, element (0, 0) is 0 x 1 + 2 x
        // 2 + 1 x 0 + 0 x 1 = 4.
        Reals r = {0};
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) {
                // Summing in long double keeps a product of two floats finite and exact. The
                // largest float times 2 becomes infinite only at the cast to float below, which is
                // where the rule's single rounding belongs.
                LD sum = 0;
                for (int k = 0; k < 4; ++k) sum += LD(a.m[row][k]) * LD(b.m[k][c]);
                r.push_back(double(static_cast<decltype(one)>(sum)));
            }
        return r;
    };
    {
        Matrix4x4F a{}, b{};
        std::vector<Slot<float>> slots;
        AddMatrix(slots, "a.m", a.m);
        AddMatrix(slots, "b.m", b.m);
        failures += SweepSlots<float>(
            "MultiplyMatrix", slots, [&] { Ordinary(a, 0), Ordinary(b, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                const int r = MultiplyMatrix(&out, &a, &b);
                return Join({double(r)}, Flat(out));
            },
            [&] { return product(a, b, 0.0f); });
    }
    {
        Matrix4x4D a{}, b{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "a.m", a.m);
        AddMatrix(slots, "b.m", b.m);
        failures += SweepSlots<double>(
            "MultiplyMatrixD", slots, [&] { Ordinary(a, 0), Ordinary(b, 1); },
            [&] {
                Matrix4x4D out = Marked<Matrix4x4D>();
                const int r = MultiplyMatrixD(&out, &a, &b);
                return Join({double(r)}, Flat(out));
            },
            [&] { return product(a, b, 0.0); });
    }
    EXPECT_EQ(failures, 0);
}

// The product and the transpose may write over an input: the result is the
// one of the inputs as they were.
TEST(MathSweepMatrix, ProductsAndTransposeMayWriteOverTheirInput) {
    // The expected product is summed in plain float. That is enough because the inputs are whole
    // numbers from 0 to 2, so each sum is a small whole number and exact in whatever order the
    // terms are added.
    Matrix4x4F a{}, b{}, identity{}, want{};
    Ordinary(a, 0);
    Ordinary(b, 1);
    ASSERT_EQ(CreateIdentityMatrix(&identity), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(identity.m[r][c], r == c ? 1.0f : 0.0f);
            want.m[r][c] = 0;
            for (int k = 0; k < 4; ++k) want.m[r][c] += a.m[r][k] * b.m[k][c];
        }
    // A routine that wrote its output element by element would read elements it had already
    // replaced, and the later ones would come out wrong. Working in a copy keeps `a` whole for the
    // expected values and for the cases that follow.
    Matrix4x4F out = a;
    MultiplyMatrix(&out, &out, &b);
    EXPECT_EQ(Flat(out), Flat(want));
    // The second factor needs its own case. A routine that saved only a row of the first factor
    // before writing would pass the case above and fail this one.
    out = b;
    MultiplyMatrix(&out, &a, &out);
    EXPECT_EQ(Flat(out), Flat(want));
    // Multiplying by the identity must give the input back unchanged. The loop above has already
    // checked the identity's elements, so a difference here points to the product.
    out = a;
    MultiplyMatrix(&out, &out, &identity);
    EXPECT_EQ(Flat(out), Flat(a));
    out = a;
    TransposeMatrix(&out, &out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], a.m[c][r]);
    // The double matrix starts at -77, so the identity builder has to write the twelve zeros as
    // well as the four ones. A builder that set only the diagonal would fail here.
    Matrix4x4D identityD = Marked<Matrix4x4D>();
    ASSERT_EQ(CreateIdentityMatrixD(&identityD), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(identityD.m[r][c], r == c ? 1.0 : 0.0);
}


// ---- Vectors ----------------------------------------------------------------------

LD SquaredLength(LD x, LD y, LD z) { return x * x + y * y + z * z; }

TEST(MathSweepVector, TheVectorKitFollowsItsFormulas) {
    int failures = 0;
    // (2, 3, 6) is 7 long: the ordinary results are exact.
    {
        Vector3F v{};
        std::vector<Slot<float>> slots;
        AddVector(slots, "v", v);
        // Squares to 4 + 9 + 36 = 49. Assigning the whole vector keeps its address, which the
        // slots hold.
        auto reset = [&] { v = {2, 3, 6}; };
        // Below a squared length of 1e-7: 0.
        failures += SweepSlots<float>(
            "Vector3Length", slots, reset, [&] { return Reals{Vector3Length(v)}; },
            [&] {
                // A NaN compares false with the limit, so it passes on to the square root and the
                // expected length is NaN, not 0. The long double sum also keeps the square of a
                // large float finite, so the length itself can still be an ordinary float.
                const LD squared = SquaredLength(v.x, v.y, v.z);
                return Reals{squared < LD(1e-7) ? 0.0 : double(static_cast<float>(std::sqrt(squared)))};
            });
        // Below a squared length of 1e-7: (-1, -1, -1).
        failures += SweepSlots<float>(
            "NormalizeVector3", slots, reset,
            [&] {
                const Vector3F n = NormalizeVector3(v);
                return Reals{n.x, n.y, n.z};
            },
            [&] {
                const LD squared = SquaredLength(v.x, v.y, v.z);
                if (squared < LD(1e-7)) return Reals{-1, -1, -1};
                // The length stays in long double until after the division, so each component is
                // rounded once. Rounding the length to float first could move the last bit of a
                // component, and the comparison is bit for bit.
                const LD length = std::sqrt(squared);
                return Reals{static_cast<float>(v.x / length), static_cast<float>(v.y / length),
                             static_cast<float>(v.z / length)};
            });
    }
    {
        Vector3F a{}, b{};
        std::vector<Slot<float>> slots;
        AddVector(slots, "a", a);
        AddVector(slots, "b", b);
        // The ordinary values give 1 x 2 + 2 x 1 + 1 x 0 = 4. In the model the cast on the first
        // factor of each product is what makes the whole product long double; without it the
        // multiplication would already round in float.
        failures += SweepSlots<float>(
            "DotVector3", slots, [&] { a = {1, 2, 1}, b = {2, 1, 0}; },
            [&] { return Reals{DotVector3(a, b)}; },
            [&] { return Reals{static_cast<float>(LD(a.x) * b.x + LD(a.y) * b.y + LD(a.z) * b.z)}; });
    }
    {
        Vector3D a{}, b{};
        std::vector<Slot<double>> slots;
        AddVector(slots, "a", a);
        AddVector(slots, "b", b);
        // With these values a x b is (2, -1, -3) and a - b is (-1, 1, -1). No component of either
        // result is zero, so a swapped operand shows in the ordinary run as a changed sign.
        auto reset = [&] { a = {1, 2, 0}, b = {2, 1, 1}; };
        failures += SweepSlots<double>(
            "CrossVector3D", slots, reset,
            [&] {
                Vector3D out = {-77, -77, -77};
                const int r = CrossVector3D(&out, &a, &b);
                return Reals{double(r), out.x, out.y, out.z};
            },
            [&] {
                return Reals{0, double(LD(a.y) * b.z - LD(a.z) * b.y), double(LD(a.z) * b.x - LD(a.x) * b.z),
                             double(LD(a.x) * b.y - LD(a.y) * b.x)};
            });
        failures += SweepSlots<double>(
            "SubtractVector3D", slots, reset,
            [&] {
                Vector3D out = {-77, -77, -77};
                const int r = SubtractVector3D(&out, &a, &b);
                return Reals{double(r), out.x, out.y, out.z};
            },
            [&] { return Reals{0, double(LD(a.x) - b.x), double(LD(a.y) - b.y), double(LD(a.z) - b.z)}; });
    }
    {
        Vector3D v{};
        std::vector<Slot<double>> slots;
        AddVector(slots, "v", v);
        // Without a check for no length: a zero vector gives NaNs.
        failures += SweepSlots<double>(
            "NormalizeVector3D", slots, [&] { v = {2, 3, 6}; },
            [&] {
                Vector3D out = {-77, -77, -77};
                const int r = NormalizeVector3D(&out, &v);
                return Reals{double(r), out.x, out.y, out.z};
            },
            [&] {
                // There is no limit to test before dividing here, unlike the float version above.
                // The model follows the division wherever it leads, and the return code stays 0.
                const LD length = std::sqrt(SquaredLength(v.x, v.y, v.z));
                return Reals{0, double(v.x / length), double(v.y / length), double(v.z / length)};
            });
    }
    {
        Vector3D point{}, normal{};
        std::vector<Slot<double>> slots;
        AddVector(slots, "point", point);
        AddVector(slots, "normal", normal);
        // Below a squared normal of 1e-9 the plane is (-1, -1, -1, -1); d is
        // worked from the unit normal as stored. A normal along an axis and
        // a point of powers of two keep each product of d exact.
        failures += SweepSlots<double>(
            "NormalizePlaneD", slots, [&] { point = {1, 2, 1}, normal = {0, 0, 4}; },
            [&] {
                // Five values are compared: the return code and the four of the plane. Marking the
                // plane first shows whether the fallback writes all four as well.
                PlaneD out = {-77, -77, -77, -77};
                const int r = NormalizePlaneD(&out, &point, &normal);
                return Reals{double(r), out.a, out.b, out.c, out.d};
            },
            [&] {
                const LD squared = SquaredLength(normal.x, normal.y, normal.z);
                // The fallback still returns 0, so a caller cannot tell it by the return code. A
                // NaN normal is not below the limit and goes on to give NaN components.
                if (squared < LD(1e-9)) return Reals{0, -1, -1, -1, -1};
                const LD length = std::sqrt(squared);
                const double a = double(normal.x / length), b = double(normal.y / length), c = double(normal.z / length);
                // For the point (1, 2, 1) and the normal (0, 0, 4) the unit normal is (0, 0, 1)
                // and d is -(1 x 0 + 2 x 0 + 1 x 1) = -1. The components used here are already
                // rounded to double; using the unrounded ones could change the last bit of d.
                return Reals{0, a, b, c, double(-(LD(point.x) * a + LD(point.y) * b + LD(point.z) * c))};
            });
    }
    EXPECT_EQ(failures, 0);
}

// (x, y, z, 1) x m, with and without the translation row, and (x, y, z, w) x m.
TEST(MathSweepVector, VectorsTransformThroughEveryElement) {
    int failures = 0;
    {
        Vector3F v{};
        Matrix4x4F m{};
        std::vector<Slot<float>> slots;
        AddVector(slots, "v", v);
        AddMatrix(slots, "m.m", m.m);
        auto reset = [&] { v = {1, 2, 1}, Ordinary(m, 2); };
        // One model serves both functions. For w of 0 it leaves the fourth row out instead of
        // multiplying by 0, since an infinity or a NaN there times 0 would be NaN and spoil a
        // result that does not depend on that row. Ordinary column 0 gives 2 + 0 + 1 = 3, and 5
        // with the translation's 2.
        auto model = [&](LD w) {
            Reals r = {0};
            // Only three columns are worked, yet the slots cover all sixteen elements. An end
            // value in the fourth column therefore has to leave both functions' results as they
            // were.
            for (int c = 0; c < 3; ++c)
                r.push_back(static_cast<float>(LD(v.x) * m.m[0][c] + LD(v.y) * m.m[1][c] + LD(v.z) * m.m[2][c] +
                                               (w == 0 ? LD(0) : LD(m.m[3][c]))));
            return r;
        };
        failures += SweepSlots<float>(
            "TransformVector", slots, reset,
            [&] {
                Vector3F out = {-77, -77, -77};
                const int r = TransformVector(&out, &v, &m);
                return Reals{double(r), out.x, out.y, out.z};
            },
            [&] { return model(1); });
        failures += SweepSlots<float>(
            "RotateVectorByMatrix", slots, reset,
            [&] {
                Vector3F out = {-77, -77, -77};
                const int r = RotateVectorByMatrix(&out, &v, &m);
                return Reals{double(r), out.x, out.y, out.z};
            },
            [&] { return model(0); });
    }
    {
        Vector3D in{};
        double w = 0;
        Matrix4x4D m{};
        std::vector<Slot<double>> slots;
        AddVector(slots, "inXyz", in);
        // The fourth component is an argument of its own, passed by value and handed back through
        // its own pointer, so it gets a slot by hand beside the three AddVector makes.
        slots.push_back({"inW", &w});
        AddMatrix(slots, "m.m", m.m);
        failures += SweepSlots<double>(
            "TransformVector4Double", slots, [&] { in = {1, 2, 1}, w = 2, Ordinary(m, 2); },
            [&] {
                Vector3D out = {-77, -77, -77};
                double outW = -77;
                const int r = TransformVector4Double(&out, &outW, &in, w, &m);
                return Reals{double(r), out.x, out.y, out.z, outW};
            },
            [&] {
                // Here the fourth column counts too and becomes the outgoing w. With the ordinary
                // values column 0 gives 1 x 2 + 2 x 0 + 1 x 1 + 2 x 2 = 7.
                Reals r = {0};
                for (int c = 0; c < 4; ++c)
                    r.push_back(double(LD(in.x) * m.m[0][c] + LD(in.y) * m.m[1][c] + LD(in.z) * m.m[2][c] + LD(w) * m.m[3][c]));
                return r;
            });
    }
    EXPECT_EQ(failures, 0);
}


// ---- Inverse and look-at ------------------------------------------------------------

// The cofactor of element (i, j) of a 4 x 4 matrix, in long double.
template <typename M>
LD Cofactor(const M& a, int i, int j) {
    // The nine elements left once row i and column j are struck out. The counters rr and cc move
    // on only for what is kept, so the smaller matrix fills without gaps whichever row and column
    // go.
    LD m[3][3];
    for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int c = 0, cc = 0; c < 4; ++c)
            if (c != j) m[rr][cc++] = a.m[r][c];
        ++rr;
    }
    const LD det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The signs alternate like a chessboard, with plus at (0, 0). For the ordinary scale and
    // translation below, the cofactor of (0, 0) is the determinant of the remaining rows, 4 x 1 x
    // 1 = 4.
    return (i + j) % 2 ? -det : det;
}

// The sign of a zero a sum of cofactor terms gives depends on the order of
// its terms, which the rule leaves open: zeros are compared as zeros.
Reals Unsigned(Reals r) {
    // Negative zero compares equal to 0, so this assignment turns it into positive zero. NaN
    // compares unequal to itself and to 0, so it is left as it is. Both the call's result and the
    // model's must go through here, or the comparison would still see the sign.
    for (double& v : r)
        if (v == 0) v = 0;
    return r;
}

// The inverse by cofactors over the determinant; below a determinant of
// 1e-7 in absolute value (NaN included) -1 and the output as it was.
TEST(MathSweepMatrix, InversesDivideTheCofactorsOrRefuse) {
    int failures = 0;
    auto model = [](const auto& in, auto one) {
        LD det = 0;
        // Expands the determinant along the first row, so the model uses the same cofactors for
        // the determinant and for the elements of the inverse.
        for (int j = 0; j < 4; ++j) det += LD(in.m[0][j]) * Cofactor(in, 0, j);
        // The test is written as "not at least" so that a NaN determinant, which fails every
        // ordered comparison, is refused too. An infinite element meeting one of the zeros of the
        // ordinary matrix is one way to get there. The sixteen values of -77 are the marked output
        // left as it was.
        if (!(std::fabs(det) >= LD(1e-7))) return Join({-1}, Reals(16, -77));
        Reals r = {0};
        // The cofactor is taken at (c, row), not (row, c): the inverse is the transposed cofactor
        // matrix over the determinant. For the ordinary matrix, element (0, 0) is 4 / 8 = 0.5 and
        // element (3, 0), which undoes the translation of 1 under a scale of 2, is -0.5.
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) r.push_back(double(static_cast<decltype(one)>(Cofactor(in, c, row) / det)));
        return Unsigned(r);
    };
    // A scale and a translation: the determinant is 8 and every ordinary
    // step exact.
    auto ordinary = [](auto& m) {
        // Clearing the whole matrix first matters because the other nine elements are slots as
        // well. Without it an end value written there would stay for the runs that follow.
        m = {};
        m.m[0][0] = 2, m.m[1][1] = 4, m.m[2][2] = 1, m.m[3][3] = 1;
        m.m[3][0] = 1, m.m[3][1] = 2, m.m[3][2] = 4;
    };
    {
        Matrix4x4F in{};
        std::vector<Slot<float>> slots;
        AddMatrix(slots, "in.m", in.m);
        failures += SweepSlots<float>(
            "InverseMatrix", slots, [&] { ordinary(in); },
            [&] {
                // Marked before the call, because a refusal must leave the output alone and the
                // model expects exactly these values back in that case.
                Matrix4x4F out = Marked<Matrix4x4F>();
                const int r = InverseMatrix(&out, &in);
                return Unsigned(Join({double(r)}, Flat(out)));
            },
            [&] { return model(in, 0.0f); });
    }
    {
        Matrix4x4D in{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "in.m", in.m);
        failures += SweepSlots<double>(
            "InverseMatrixD", slots, [&] { ordinary(in); },
            [&] {
                Matrix4x4D out = Marked<Matrix4x4D>();
                const int r = InverseMatrixD(&out, &in);
                return Unsigned(Join({double(r)}, Flat(out)));
            },
            [&] { return model(in, 0.0); });
    }
    EXPECT_EQ(failures, 0);
}

// A vector in long double, so that the models of the look-at matrix and of the light rotation can
// chain subtractions, cross products and normalising without rounding to the stored type in
// between.
struct LV {
    LD x, y, z;
};
// The order of the operands decides the direction: swapping them negates the result. The models
// below rely on this to get the axes pointing the way the rule says.
LV Cross(const LV& a, const LV& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// There is no guard for a zero length. Such a vector gives 0 / 0, so its components are NaN and
// the matrix built from it is expected to carry them.
LV Unit(const LV& v) {
    const LD length = std::sqrt(SquaredLength(v.x, v.y, v.z));
    return {v.x / length, v.y / length, v.z / length};
}

// z = unit(target - eye), x = unit(up x (target - eye)), y = unit((target -
// eye) x x) as the columns of the rotation, -(axis . eye) in the fourth row.
TEST(MathSweepMatrix, TheLookAtMatrixTakesEveryCoordinate) {
    Vector3D eye{}, target{}, up{};
    std::vector<Slot<double>> slots;
    AddVector(slots, "eye", eye);
    AddVector(slots, "target", target);
    AddVector(slots, "up", up);
    // With these values the difference is (0, 0, 4), so z is (0, 0, 1), up x difference is (4, 0,
    // 0), which gives x as (1, 0, 0), and y comes out as (0, 1, 0). The rotation is the identity
    // and element (3, 2) is -(1 x -4) = 4.
    EXPECT_EQ(SweepSlots<double>(
                  "BuildLookAtMatrixD", slots, [&] { eye = {0, 0, -4}, target = {0, 0, 0}, up = {0, 1, 0}; },
                  [&] {
                      Matrix4x4D out = Marked<Matrix4x4D>();
                      const int r = BuildLookAtMatrixD(&out, &eye, &target, &up);
                return Join({double(r)}, Flat(out));
                  },
                  [&] {
                      const LV d = {LD(target.x) - eye.x, LD(target.y) - eye.y, LD(target.z) - eye.z};
                      const LV u = {up.x, up.y, up.z};
                      // Both cross products take the difference before it is normalised. Only the
                      // finished axes are brought to unit length, so a rounding of z does not find
                      // its way into x and y.
                      const LV z = Unit(d), x = Unit(Cross(u, d)), y = Unit(Cross(d, x));
                      const LV axes[3] = {x, y, z};
                      Matrix4x4D m{};
                      for (int c = 0; c < 3; ++c) {
                          // Each axis fills a column, so a row vector multiplied by this matrix
                          // gets its coordinates along x, y and z. The elements are rounded to
                          // double here because the fourth row is worked from them.
                          m.m[0][c] = double(axes[c].x), m.m[1][c] = double(axes[c].y), m.m[2][c] = double(axes[c].z);
                          // From the axis as it is stored, in the matrix's
                          // precision: x . eye cancels to nothing for an eye
                          // far along the view, and what is left is the
                          // rounding of the stored axis.
                          m.m[3][c] = -(m.m[0][c] * eye.x + m.m[1][c] * eye.y + m.m[2][c] * eye.z);
                      }
                      m.m[3][3] = 1;
                      return Join({0}, Flat(m));
                  }),
              0);
}

// ---- The model matrices ------------------------------------------------------------

TEST(MathSweepModelMatrix, ConversionsAndProductsFollowTheLayout) {
    int failures = 0;
    {
        Matrix3x4D in{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "in.m", in.m);
        // Each element rounded to the nearest float.
        failures += SweepSlots<double>(
            "ConvertMatrix3x4DToMatrix3x4F", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix3x4F out = Marked<Matrix3x4F>();
                // The function hands back the output pointer, not a status. The comparison turns
                // it into a 1 at the front of the list, and the model expects that 1.
                const Matrix3x4F* r = ConvertMatrix3x4DToMatrix3x4F(&out, &in);
                return Join({double(r == &out)}, Flat(out));
            },
            [&] {
                Reals r = {1};
                for (auto& row : in.m)
                    for (double v : row) r.push_back(double(static_cast<float>(v)));
                return r;
            });
    }
    // The transpose of the 3 x 4 into the first three columns, (0, 0, 0, 1)
    // in the fourth; in the double-precision setting the input is a double
    // matrix rounded to floats.
    auto laidOut = [](const auto& in) {
        Reals r;
        for (int i = 0; i < 4; ++i) {
            // Column i of the 3 x 4 matrix becomes row i of the result, so the translation in its
            // last column ends up in the fourth row. The cast changes nothing for a float input
            // and is the rounding to float for a double one.
            for (int j = 0; j < 3; ++j) r.push_back(double(static_cast<float>(in.m[j][i])));
            r.push_back(i == 3 ? 1 : 0);
        }
        return r;
    };
    // A library-wide setting, kept so that it can be put back. The conversion takes a float matrix
    // with it at 0 and a double one with it at 1, so it has to agree with the matrix passed in
    // each row.
    const int32_t precision = MatrixDoublePrecision;
    {
        Matrix3x4F in{};
        std::vector<Slot<float>> slots;
        AddMatrix(slots, "in.m", in.m);
        failures += SweepSlots<float>(
            "ConvertMatrix3x4FToMatrix4x4F", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                ConvertMatrix3x4FToMatrix4x4F(&out, &in);
                return Flat(out);
            },
            [&] { return laidOut(in); });
        // Set before the row that passes a float matrix. The function takes either type through
        // the same parameter, so the setting is what has to tell it how to read the memory.
        MatrixDoublePrecision = 0;
        failures += SweepSlots<float>(
            "ConvertModelMatrixToMatrix4x4F", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                ConvertModelMatrixToMatrix4x4F(&out, &in);
                return Flat(out);
            },
            [&] { return laidOut(in); });
    }
    {
        Matrix3x4D in{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "in.m", in.m);
        // From here the same function is given a double matrix. Leaving the setting at 0 would
        // have the elements read as floats from memory that holds doubles.
        MatrixDoublePrecision = 1;
        failures += SweepSlots<double>(
            "ConvertModelMatrixToMatrix4x4F", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix4x4F out = Marked<Matrix4x4F>();
                ConvertModelMatrixToMatrix4x4F(&out, &in);
                return Flat(out);
            },
            [&] { return laidOut(in); });
    }
    // Put back before the remaining rows and for the tests that run after this one. No fatal
    // assertion stands between the change and this line, so a failing row does not skip it.
    MatrixDoublePrecision = precision;
    {
        Matrix4x4D in{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "in.m", in.m);
        // m[r][k] = in[k][r]; the input's fourth column is not read.
        failures += SweepSlots<double>(
            "ConvertMatrix4x4DToMatrix3x4D", slots, [&] { Ordinary(in, 1); },
            [&] {
                Matrix3x4D out = Marked<Matrix3x4D>();
                const Matrix3x4D* r = ConvertMatrix4x4DToMatrix3x4D(&out, &in);
                return Join({double(r == &out)}, Flat(out));
            },
            [&] {
                Reals r = {1};
                for (int row = 0; row < 3; ++row)
                    for (int k = 0; k < 4; ++k) r.push_back(in.m[k][row]);
                return r;
            });
    }
    {
        Matrix3x4D first{}, second{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "first.m", first.m);
        AddMatrix(slots, "second.m", second.m);
        // The first applied, then the second.
        failures += SweepSlots<double>(
            "MultiplyMatrix3x4D", slots, [&] { Ordinary(first, 0), Ordinary(second, 1); },
            [&] {
                // Returns the output pointer, which the model expects as the leading 1.
                Matrix3x4D out = Marked<Matrix3x4D>();
                const Matrix3x4D* r = MultiplyMatrix3x4D(&out, &first, &second);
                return Join({double(r == &out)}, Flat(out));
            },
            [&] {
                Reals r = {1};
                for (int row = 0; row < 3; ++row)
                    for (int c = 0; c < 4; ++c) {
                        // The missing fourth row of a 3 x 4 matrix stands for (0, 0, 0, 1), so the
                        // second matrix's translation is added in the last column alone. The first
                        // matrix stands on the right of the product. For the ordinary values
                        // element (0, 3) is 1 + 1 x 0 + 0 x 1 + 2 x 2 = 5.
                        LD sum = c == 3 ? LD(second.m[row][3]) : LD(0);
                        for (int k = 0; k < 3; ++k) sum += LD(second.m[row][k]) * first.m[k][c];
                        r.push_back(double(sum));
                    }
                return r;
            });
    }
    EXPECT_EQ(failures, 0);
}

// ---- The math wrappers ----------------------------------------------------------

TEST(MathSweepWrappers, TheWrappersGiveTheCLibrarysValueAtEveryEnd) {
    int failures = 0;
    // The models of the float wrappers widen the argument to double first, so the C library's
    // double function is what runs. Without that the float overload would be picked, and its last
    // bit may differ from a double result rounded once.
    failures += SweepReal({"AcosFloat", {0.5}, true, [](const Reals& a) { return Reals{AcosFloat(F(a[0]))}; },
                           [](const Reals& a) { return Reals{F(std::acos(double(F(a[0]))))}; }});
    failures += SweepReal({"Atan2Double", {1, 2}, false,
                           [](const Reals& a) { return Reals{Atan2Double(a[0], a[1])}; },
                           [](const Reals& a) { return Reals{std::atan2(a[0], a[1])}; }});
    failures += SweepReal({"ExpFloat", {1}, true, [](const Reals& a) { return Reals{ExpFloat(F(a[0]))}; },
                           [](const Reals& a) { return Reals{F(std::exp(double(F(a[0]))))}; }});
    failures += SweepReal({"Log10Double", {100}, false, [](const Reals& a) { return Reals{Log10Double(a[0])}; },
                           [](const Reals& a) { return Reals{std::log10(a[0])}; }});
    failures += SweepReal({"PowFloat", {2, 3}, true, [](const Reals& a) { return Reals{PowFloat(F(a[0]), F(a[1]))}; },
                           [](const Reals& a) { return Reals{F(std::pow(double(F(a[0])), double(F(a[1]))))}; }});
    failures += SweepReal({"SqrtFloat", {4}, true, [](const Reals& a) { return Reals{SqrtFloat(F(a[0]))}; },
                           [](const Reals& a) { return Reals{F(std::sqrt(double(F(a[0]))))}; }});
    failures += SweepReal({"SqrtDouble", {4}, false, [](const Reals& a) { return Reals{SqrtDouble(a[0])}; },
                           [](const Reals& a) { return Reals{std::sqrt(a[0])}; }});
    failures += SweepReal({"ComputeSinCos", {1}, true,
                           [](const Reals& a) {
                               // A sine or cosine lies from -1 to 1, so -7 cannot be mistaken for
                               // a result. An output the function did not write shows at once.
                               float s = -7, c = -7;
                               ComputeSinCos(F(a[0]), &s, &c);
                               return Reals{s, c};
                           },
                           [](const Reals& a) {
                               return Reals{F(std::sin(double(F(a[0])))), F(std::cos(double(F(a[0]))))};
                           }});
    failures += SweepReal({"ComputeSinCosDouble", {1}, false,
                           [](const Reals& a) {
                               double s = -7, c = -7;
                               ComputeSinCosDouble(a[0], &s, &c);
                               return Reals{s, c};
                           },
                           [](const Reals& a) { return Reals{std::sin(a[0]), std::cos(a[0])}; }});
    EXPECT_EQ(failures, 0);
}

// The return code goes in front of the sixteen elements, so that a refusal is compared together
// with the marked matrix it must not touch.
Reals WithMatrix(double result, const Matrix4x4D& m) {
    Reals r = {result};
    const Reals f = Flat(m);
    r.insert(r.end(), f.begin(), f.end());
    return r;
}

TEST(MathSweepBuilders, BuildersRefuseWithoutDepthAndOtherwiseTakeEveryValue) {
    int failures = 0;
    // This makes the default aspect 480 / 640 = 0.75, the number the models below use for a
    // negative aspect. It has to come before the rows, because the default is kept in the library
    // from one call to the next.
    SetDefaultAspectSize(640, 480);
    // A depth range of no extent, or a field of view whose half has no sine,
    // is refused and leaves the matrix as it was.
    failures += SweepReal({"BuildPerspectiveMatrixD", {1, 1, 100, 1}, false,
                           [](const Reals& a) {
                               Matrix4x4D m = Marked<Matrix4x4D>();
                               return WithMatrix(double(BuildPerspectiveMatrixD(&m, a[0], a[1], a[2], a[3])), m);
                           },
                           [](const Reals& a) {
                               Matrix4x4D m = Marked<Matrix4x4D>();
                               const double aspect = a[3] < 0 ? 0.75 : a[3];
                               const double s = std::sin(a[0] / 2), c = std::cos(a[0] / 2);
                               double result = -1;
                               // Written as the negation of the refusal, so a NaN in either
                               // comparison does not refuse: both are then false and the matrix is
                               // built with NaN in it. A near and far closer than 0.0001 refuse,
                               // as does a half angle whose sine is smaller than that.
                               if (!(std::fabs(a[2] - a[1]) < 0.0001 || std::fabs(s) < 0.0001)) {
                                   result = 0;
                                   m = Matrix4x4D{};
                                   // For a depth range of 1 to 100, q is 100 / 99 and element (3,
                                   // 2) is -100 / 99. After the division by w, a depth of 1 maps
                                   // to 0 and a depth of 100 to 1.
                                   const double y = c / s, q = a[2] / (a[2] - a[1]);
                                   m.m[0][0] = aspect * y, m.m[1][1] = y, m.m[2][2] = q, m.m[2][3] = 1;
                                   m.m[3][2] = -a[1] * q;
                               }
                               return WithMatrix(result, m);
                           }});
    failures += SweepReal({"BuildOrthoMatrixD", {100, 1, 100, 1}, false,
                           [](const Reals& a) {
                               Matrix4x4D m = Marked<Matrix4x4D>();
                               return WithMatrix(double(BuildOrthoMatrixD(&m, a[0], a[1], a[2], a[3])), m);
                           },
                           [](const Reals& a) {
                               Matrix4x4D m = Marked<Matrix4x4D>();
                               const double aspect = a[3] < 0 ? 0.75 : a[3];
                               double result = -1;
                               if (!(std::fabs(a[1] - a[2]) < 0.0001)) {
                                   result = 0;
                                   m = Matrix4x4D{};
                                   // The model works in double here, so the order of the
                                   // operations is part of the rule: the size is divided by the
                                   // aspect and 2 is then divided by that. Rewriting it as 2 x
                                   // aspect / size may round differently. A size of 0 is not
                                   // refused and gives an infinite scale.
                                   m.m[0][0] = 2 / (a[0] / aspect), m.m[1][1] = 2 / a[0];
                                   // For a range of 1 to 100 the scale is 1 / 99 and the offset 1
                                   // / (1 - 100) = -1 / 99, so depth 1 lands on 0 and depth 100 on
                                   // 1.
                                   m.m[2][2] = 1 / (a[2] - a[1]), m.m[3][2] = a[1] / (a[1] - a[2]), m.m[3][3] = 1;
                               }
                               return WithMatrix(result, m);
                           }});
    failures += SweepReal({"BuildViewportMatrixD", {320, 240, 640, 480}, false,
                           [](const Reals& a) {
                               Matrix4x4D m = Marked<Matrix4x4D>();
                               return WithMatrix(double(BuildViewportMatrixD(&m, a[0], a[1], a[2], a[3])), m);
                           },
                           [](const Reals& a) {
                               Matrix4x4D m{};
                               // The y scale is negative because screen rows grow downwards. With
                               // a centre of (320, 240) and a size of 640 x 480, a y of 1 becomes
                               // 240 - 240 = 0, the top row, and a y of -1 becomes 480. There is
                               // no refusal in this row, so the model's code is a plain 0.
                               m.m[0][0] = a[2] * 0.5, m.m[1][1] = a[3] * -0.5, m.m[2][2] = 1, m.m[3][3] = 1;
                               m.m[3][0] = a[0], m.m[3][1] = a[1];
                               return WithMatrix(0, m);
                           }});
    // The elements are held at 1 to 16, no two alike, while the vector is swept, so an element
    // taken from the wrong place changes the sum. The ordinary vector (1, 2, 3, 1) gives 1 + 10 +
    // 27 + 13 = 51 for column 0.
    failures += SweepReal({"TransformVector4Double", {1, 2, 3, 1}, false,
                           [](const Reals& a) {
                               Matrix4x4D m{};
                               for (int r = 0; r < 4; ++r)
                                   for (int c = 0; c < 4; ++c) m.m[r][c] = r * 4 + c + 1;
                               const Vector3D in = {a[0], a[1], a[2]};
                               Vector3D out = {-7, -7, -7};
                               double w = -7;
                               const int result = TransformVector4Double(&out, &w, &in, a[3], &m);
                               return Reals{double(result), out.x, out.y, out.z, w};
                           },
                           [](const Reals& a) {
                               Reals r = {0};
                               for (int c = 0; c < 4; ++c)
                                   r.push_back(a[0] * (c + 1) + a[1] * (4 + c + 1) + a[2] * (8 + c + 1) + a[3] * (12 + c + 1));
                               return r;
                           }});
    // Stored as given and read back through the default aspect a builder
    // takes for a negative aspect: height / width, 0.75 when either is 0.
    failures += SweepInt("SetDefaultAspectSize", {640, 480},
                         [](const Args& a) -> int64_t {
                             const int r = SetDefaultAspectSize(int32_t(a[0]), int32_t(a[1]));
                             Matrix4x4D m = Marked<Matrix4x4D>();
                             // A size of 2 and an aspect of -1 make the builder fall back on the
                             // default, and its first element is then 2 / (2 / aspect). That is
                             // the only way this row looks at what was stored.
                             BuildOrthoMatrixD(&m, 2, 0, 1, -1);
                             const double aspect = m.m[0][0];
                             const double want = a[0] == 0 || a[1] == 0 ? 0.75 : double(a[1]) / double(a[0]);
                             // The expected aspect goes through the same two divisions as the
                             // builder's element, so both sides carry the same rounding. For 640 x
                             // 480 it is 0.75 on both. The model expects the setter to return its
                             // second argument; -2 takes its place when the aspect differs.
                             return Same(aspect, 2 / (2 / want)) ? r : -2;
                         },
                         [](const Args& a) { return a[1]; });
    // The sweep leaves its last pair of sizes in the library, so the pair set at the top of the
    // test goes in again for whatever builds a matrix later.
    SetDefaultAspectSize(640, 480);
    EXPECT_EQ(failures, 0);
}

// ---- Float conversions ------------------------------------------------------------

TEST(MathSweepFloat, ConversionsRoundAndHoldAtEveryEnd) {
    int failures = 0;
    failures += SweepReal({"MakeFloatColor4", {0.25, 0.5, 0.75, 1}, true,
                           [](const Reals& a) {
                               float out[4] = {-7, -7, -7, -7};
                               const float* r = MakeFloatColor4(out, F(a[0]), F(a[1]), F(a[2]), F(a[3]));
                               return Reals{out[0], out[1], out[2], out[3], double(r == out)};
                           },
                           [](const Reals& a) { return Reals{F(a[0]), F(a[1]), F(a[2]), F(a[3]), 1}; }});
    // The exponent rebased and held to the half's five bits, the mantissa
    // truncated; a value below the half range gives 0.
    failures += SweepReal({"FloatToHalf", {1}, true, [](const Reals& a) { return Reals{double(FloatToHalf(F(a[0])))}; },
                           [](const Reals& a) {
                               const float f = F(a[0]);
                               uint32_t x;
                               // Copying the bytes reads the float's bits without breaking the
                               // language's aliasing rules, as a pointer cast would.
                               std::memcpy(&x, &f, 4);
                               // A float's exponent is stored with 127 added and a half's with 15,
                               // so the difference of 112 comes off. For 1.0 the field is 127 and
                               // e is 15, which gives the half 0x3C00; a field of 143 or more is
                               // held at 31.
                               const int e = std::min(int((x >> 23) & 255) - 112, 31);
                               // A negative e returns a plain 0 and drops the sign, which covers
                               // negative zero too. Otherwise the top ten mantissa bits move down
                               // by 13 and the rest are cut off without rounding: 1.5 gives
                               // 0x3E00. The mantissa is carried along even where the exponent is
                               // held at 31.
                               return Reals{x == 0 || e < 0 ? 0.0
                                                            : double(((x >> 16) & 0x8000) | uint32_t(e) << 10 |
                                                                     (x & 0x7FE000) >> 13)};
                           }});
    // Rounded to the nearest float; from half a step past the largest on
    // infinite.
    failures += SweepReal({"ConvertDoubleToFloat", {1.5}, false, [](const Reals& a) { return Reals{ConvertDoubleToFloat(a[0])}; },
                           [](const Reals& a) {
                               // The largest float is 0x1.fffffep127 and the next step would be 2
                               // to the 128th, so 0x1.ffffffp127 is the midpoint, and a tie there
                               // goes to infinity. The branches settle the values beyond the float
                               // range before the cast, whose result the language does not define
                               // for them. NaN fails all four tests and reaches it.
                               const double d = a[0];
                               if (d >= 0x1.ffffffp127) return Reals{HUGE_VALF};
                               if (d <= -0x1.ffffffp127) return Reals{-HUGE_VALF};
                               if (d > double(FLT_MAX)) return Reals{FLT_MAX};
                               if (d < -double(FLT_MAX)) return Reals{-FLT_MAX};
                               return Reals{static_cast<float>(d)};
                           }});
    // Toward zero, held in the int range, NaN 0.
    failures += SweepReal({"MemImgTruncToInt", {12.75}, false, [](const Reals& a) { return Reals{double(MemImgTruncToInt(a[0]))}; },
                           [](const Reals& a) {
                               // NaN has to be caught first: it would fail both range tests and
                               // reach the cast, which the language leaves undefined for it. The
                               // two tests also keep values beyond the int range away from the
                               // cast. What remains is cut toward zero, so 12.75 gives 12 and
                               // -12.75 would give -12.
                               const double d = a[0];
                               if (std::isnan(d)) return Reals{0};
                               if (d <= INT32_MIN) return Reals{double(INT32_MIN)};
                               if (d >= INT32_MAX) return Reals{double(INT32_MAX)};
                               return Reals{double(static_cast<int32_t>(d))};
                           }});
    EXPECT_EQ(failures, 0);
}

// ---- Lights, texture transforms and the camera -------------------------------------

class MathSweepLive : public Graphics2Test::ScreenFixture {
protected:
    // Each test of this fixture calls it first. The camera tests pass the same 64 x 48 to
    // ResetCameraForDrawSize, so change the sizes together.
    void StartLive() { Start(64, 48, 32); }
};

// A new directional light for every direction, even one without length or
// beyond the float range; released, the table is as it was.
TEST_F(MathSweepLive, EveryDirectionMakesALightThatReleases) {
    StartLive();
    // Differences from this count are compared, not the count itself, so lights that already stand
    // before the test do not matter.
    const int lights = GetLightTableView().liveCount;
    EXPECT_EQ(SweepReal({"NewDirectionalLight", {0, -1, 0}, true,
                         [&](const Reals& a) {
                             const int handle = NewDirectionalLight(F(a[0]), F(a[1]), F(a[2]));
                             // Counted between the making and the releasing, since afterwards the
                             // table is back where it was. The expected list reads: a handle that
                             // is not negative, one light more, a release that returned 0, no
                             // light more.
                             const int live = GetLightTableView().liveCount;
                             const int released = ReleaseLight(handle);
                             return Reals{double(handle >= 0), double(live - lights), double(released),
                                          double(GetLightTableView().liveCount - lights)};
                         },
                         [](const Reals&) { return Reals{1, 1, 0, 0}; }}),
              0);
}

// A shadow map number that names none is refused, for every direction too.
TEST_F(MathSweepLive, ADirectionForNoShadowMapIsRefused) {
    StartLive();
    Vector3F direction = {0, -1, 0};
    // The test makes no shadow map of its own, so each number swept here must be refused with -1,
    // as must number 0 in the row over the direction.
    int failures = SweepInt("SetShadowMapLightDirection", {5},
                            [&](const Args& a) { return SetShadowMapLightDirection(I(a[0]), &direction); },
                            [](const Args&) { return -1; });
    std::vector<Slot<float>> slots;
    AddVector(slots, "direction", direction);
    failures += SweepSlots<float>(
        "SetShadowMapLightDirection", slots, [&] { direction = {0, -1, 0}; },
        [&] { return Reals{double(SetShadowMapLightDirection(0, &direction))}; }, [] { return Reals{-1}; });
    EXPECT_EQ(failures, 0);
}

TEST_F(MathSweepLive, TheTextureTransformIsPendingForEveryStage) {
    StartLive();
    EXPECT_EQ(SweepInt("SetTextureTransform", {1, 0},
                         [](const Args& a) -> int64_t {
                             Matrix4x4F m{};
                             CreateIdentityMatrix(&m);
                             // Cleared before each call, so that a 1 afterwards comes from this
                             // call and not from an earlier one.
                             GraphicsMatrices.textureTransformPending = 0;
                             const int r = SetTextureTransform(I(a[0]), &m, I(a[1]));
                             // Folds two results into one number. A return of 0 with the flag set
                             // gives 1; a return of 0 without it gives 0; a return of -1 gives -2
                             // or -1. Only the first matches the model.
                             return r * 2 + GraphicsMatrices.textureTransformPending;
                         },
                       [](const Args&) { return 1; }),
              0);
}

TEST_F(MathSweepLive, TheCameraStoresEveryValueAndMapsThroughItsMatrices) {
    StartLive();
    int failures = 0;
    // Builds the row that the simple camera setters share: call the setter, read the fields back,
    // and expect 0 followed by the arguments exactly as passed. A setter that limited or rounded a
    // value would fail, since end values must be stored unchanged too.
    auto stored = [&](const std::string& name, Reals normal, std::function<int(const Reals&)> call,
                      std::function<Reals()> read) {
        return SweepReal({name, normal, false,
                          [=](const Reals& a) {
                              Reals r = {double(call(a))};
                              const Reals got = read();
                              r.insert(r.end(), got.begin(), got.end());
                              return r;
                          },
                          [](const Reals& a) {
                              Reals r = {0};
                              r.insert(r.end(), a.begin(), a.end());
                              return r;
                          }});
    };
    failures += stored("SetCameraFieldOfView", {1}, [](const Reals& a) { return SetCameraFieldOfView(a[0]); },
                       [] { return Reals{GraphicsMatrices.fieldOfView}; });
    failures += stored("SetCameraOrthoSize", {100}, [](const Reals& a) { return SetCameraOrthoSize(a[0]); },
                       [] { return Reals{GraphicsMatrices.orthoSize}; });
    failures += stored("SetCameraNearFar", {1, 1000}, [](const Reals& a) { return SetCameraNearFar(a[0], a[1]); },
                       [] { return Reals{GraphicsMatrices.nearZ, GraphicsMatrices.farZ}; });
    failures += stored("SetCameraAspect", {1}, [](const Reals& a) { return SetCameraAspect(a[0]); },
                       [] { return Reals{GraphicsMatrices.aspect}; });
    failures += stored("SetCameraCentreD", {32, 24}, [](const Reals& a) { return SetCameraCentreD(a[0], a[1]); },
                       [] { return Reals{Camera.centreX, Camera.centreY}; });
    // The camera of the draw size: centred on it, the depth range from its
    // distance.
    failures += SweepInt("ResetCameraForDrawSize", {64, 48},
                         [](const Args& a) -> int64_t {
                             ResetCameraForDrawSize(I(a[0]), I(a[1]));
                             // The height is halved as an integer here, while the centres below
                             // are halved as doubles. A height of 49 therefore gives a centre of
                             // 24.5 but a distance worked from 24. For 48 the distance is about
                             // 41.57, so near is about 4.157 and far about 20041.57.
                             const float d = static_cast<float>(I(a[1]) / 2) / 0.57735026f;
                             const bool ok = Same(Camera.centreX, I(a[0]) / 2.0) && Same(Camera.centreY, I(a[1]) / 2.0) &&
                                             Same(GraphicsMatrices.nearZ, double(d * 0.1f)) &&
                                             Same(GraphicsMatrices.farZ, double(d + 20000.0f)) &&
                                             GraphicsMatrices.projectionType == 0;
                             return ok ? 0 : -2;
                         },
                         [](const Args&) { return 0; });
    // The sweep above leaves the camera of its last size behind. The next two rows need the
    // matrices of the 64 x 48 screen, in which their ordinary point (32, 24) is the middle.
    ResetCameraForDrawSize(64, 48);
    // (x, y, z, 1) through the to-screen matrix (or its inverse), divided by w.
    auto through = [](const Matrix4x4D& m, const Reals& a) {
        // A row vector times the matrix, with the fourth result as the divisor. A zero divisor is
        // not guarded, so the expected values are then infinite or NaN, and the library must give
        // the same.
        double r[4];
        for (int c = 0; c < 4; ++c) r[c] = a[0] * m.m[0][c] + a[1] * m.m[1][c] + a[2] * m.m[2][c] + 1.0 * m.m[3][c];
        return Reals{r[0] / r[3], r[1] / r[3], r[2] / r[3]};
    };
    // The model reads the matrix out of the library's own state at each run. This row therefore
    // checks how a point is carried through the matrix, not whether the matrix is the right one.
    failures += SweepReal({"WorldToScreenPosition", {32, 24, 10}, false,
                           [](const Reals& a) {
                               const Vector3D v = WorldToScreenPosition(a[0], a[1], a[2]);
                               return Reals{v.x, v.y, v.z};
                           },
                           [&](const Reals& a) { return through(GraphicsMatrices.toScreen, a); }});
    failures += SweepReal({"ScreenToWorldPosition", {32, 24, 0.5}, false,
                           [](const Reals& a) {
                               const Vector3D v = ScreenToWorldPosition(a[0], a[1], a[2]);
                               return Reals{v.x, v.y, v.z};
                           },
                           [&](const Reals& a) { return through(GraphicsMatrices.toScreenInverse, a); }});
    EXPECT_EQ(failures, 0);
}

// ---- The matrix setters -----------------------------------------------------------------

// Each setter keeps the matrix as given with its float copy and works the
// derived matrices again from it; a NaN or an infinity is kept as well, it
// is the caller's matrix.
TEST_F(MathSweepLive, TheMatrixSettersKeepEveryElement) {
    StartLive();
    // The setters below write the library's shared matrices, end values included. A copy of the
    // whole state is the simplest way back, because each setter also changes matrices derived from
    // the one it is given.
    const GraphicsMatrixState saved = GraphicsMatrices;
    GraphicsMatrixState& g = GraphicsMatrices;
    int failures = 0;
    // The matrix as kept and its float copy, then a derived matrix.
    auto kept = [](const Matrix4x4D& m, const Matrix4x4F& f) { return Join(Flat(m), Flat(f)); };
    // Narrows each element on its own with a single rounding, which is what the kept float copy
    // must hold.
    auto floats = [](const Matrix4x4D& m) {
        Matrix4x4F f{};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) f.m[r][c] = static_cast<float>(m.m[r][c]);
        return f;
    };
    // Uses the library's own product, which MultiplyMatrixD's row in the matrix kit's test holds
    // against the formula. Here it shows that the derived matrix was worked again and from the
    // right factors in the right order.
    auto product = [](const Matrix4x4D& a, const Matrix4x4D& b) {
        Matrix4x4D out{};
        MultiplyMatrixD(&out, &a, &b);
        return Flat(out);
    };
    {
        Matrix4x4D m{};
        std::vector<Slot<double>> slots;
        AddMatrix(slots, "m.m", m.m);
        auto reset = [&] { Ordinary(m, 1); };
        // The model reads the view, projection and viewport product before the setter runs. The
        // to-screen matrix must equal the new world matrix times that product; a result left over
        // from the previous run would differ.
        failures += SweepSlots<double>(
            "SetWorldMatrixD", slots, reset,
            [&] {
                const int r = SetWorldMatrixD(&m);
                return Join(Join({double(r)}, kept(g.world, g.worldF)), Flat(g.toScreen));
            },
            [&] { return Join(Join({0}, kept(m, floats(m))), product(m, g.viewProjectionViewport)); });
        // The state is not put back between these rows, so the world matrix here is the last one
        // the row above set, with an end value still in one element. The model reads it live, so
        // both sides use the same factor.
        failures += SweepSlots<double>(
            "SetViewMatrixD", slots, reset,
            [&] {
                const int r = SetViewMatrixD(&m);
                return Join(Join({double(r)}, kept(g.view, g.viewF)), Flat(g.worldView));
            },
            [&] { return Join(Join({0}, kept(m, floats(m))), product(g.world, m)); });
        failures += SweepSlots<double>(
            "SetViewportMatrixD", slots, reset,
            [&] {
                const int r = SetViewportMatrixD(&m);
                return Join({double(r)}, kept(g.viewport, g.viewportF));
            },
            [&] { return Join({0}, kept(m, floats(m))); });
        failures += SweepSlots<double>(
            "ApplyProjectionMatrix", slots, reset,
            [&] {
                const int r = ApplyProjectionMatrix(&m);
                return Join({double(r)}, kept(g.projection, g.projectionF));
            },
            [&] { return Join({0}, kept(m, floats(m))); });
        // The caller's own projection: kept as the source and applied as it is.
        failures += SweepSlots<double>(
            "SetProjectionMatrixD", slots, reset,
            [&] {
                const int r = SetProjectionMatrixD(&m);
                // The 2 the model expects is the projection type this setter records. It differs
                // from the 0 that ResetCameraForDrawSize leaves, so the type shows that the
                // projection now comes from the caller.
                return Join(Join({double(r), double(g.projectionType)}, Flat(g.projectionSource)),
                            kept(g.projection, g.projectionF));
            },
            [&] { return Join(Join({0, 2}, Flat(m)), kept(m, floats(m))); });
        // Put back before the float setters, so they start from the matrices of the started screen
        // and not from the end values left by the rows above.
        g = saved;
    }
    {
        Matrix4x4F m{};
        std::vector<Slot<float>> slots;
        AddMatrix(slots, "m.m", m.m);
        auto reset = [&] { Ordinary(m, 1); };
        // Widening a float to double is exact, so the kept double matrix must match these values
        // to the bit, and the float copy must match the matrix passed in.
        auto doubles = [](const Matrix4x4F& f) {
            Matrix4x4D d{};
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) d.m[r][c] = f.m[r][c];
            return d;
        };
        failures += SweepSlots<float>(
            "SetWorldMatrix", slots, reset,
            [&] {
                const int r = SetWorldMatrix(&m);
                return Join({double(r)}, kept(g.world, g.worldF));
            },
            [&] { return Join({0}, kept(doubles(m), m)); });
        failures += SweepSlots<float>(
            "SetViewMatrix", slots, reset,
            [&] {
                const int r = SetViewMatrix(&m);
                return Join({double(r)}, kept(g.view, g.viewF));
            },
            [&] { return Join({0}, kept(doubles(m), m)); });
        // The state has to be back before the kept world matrix is read as the expected value for
        // the next row.
        g = saved;
        // Straight to the device, which the software renderer has none of:
        // the kept world matrix stays and goes to the device again before
        // the next draw.
        const Reals world = kept(g.world, g.worldF);
        failures += SweepSlots<float>(
            "SetWorldMatrixDirect", slots, reset,
            [&] {
                // Both fields are set to the opposite of what the model expects afterwards, 1 and
                // 0, so the row fails if the call leaves either of them alone.
                g.worldPending = 0, g.allApplied = 1;
                const int r = SetWorldMatrixDirect(&m);
                return Join({double(r), double(g.worldPending), double(g.allApplied)}, kept(g.world, g.worldF));
            },
            [&] { return Join({0, 1, 0}, world); });
        // The software renderer has no texture stages: the transform waits
        // for the device, for every element.
        failures += SweepSlots<float>(
            "SetTextureTransform", slots, reset,
            [&] {
                // Cleared for each element's value, since a flag still set from the previous run
                // would pass whatever the call did.
                g.textureTransformPending = 0;
                const int r = SetTextureTransform(1, &m, 0);
                return Reals{double(r), double(g.textureTransformPending)};
            },
            [] { return Reals{0, 1}; });
        g = saved;
    }
    EXPECT_EQ(failures, 0);
}

// The camera keeps its position and target; its up is the one square to
// the view, unit(((target - position) x up) x (target - position)); the view
// matrix looks from the position to the target with that up.
TEST_F(MathSweepLive, TheCameraLooksFromEveryPosition) {
    StartLive();
    // The look-at call writes two places, the camera record and the graphics matrices, so both are
    // copied here and both put back at the end.
    const GraphicsMatrixState saved = GraphicsMatrices;
    const CameraState camera = Camera;
    int failures = 0;
    // For the ordinary values the difference is (0, 0, 40), its cross product with the up vector
    // is (-40, 0, 0), and that crossed with the difference is (0, 1600, 0), which normalises to
    // (0, 1, 0). The view appears twice in the result because the library keeps it in both places.
    auto model = [](const Vector3D& p, const Vector3D& t, const Vector3D& u) {
        Vector3D d{}, side{}, upward{}, up{};
        SubtractVector3D(&d, &t, &p);
        CrossVector3D(&side, &d, &u);
        CrossVector3D(&upward, &side, &d);
        NormalizeVector3D(&up, &upward);
        Matrix4x4D view{};
        BuildLookAtMatrixD(&view, &p, &t, &up);
        return Join(Join({0, p.x, p.y, p.z, t.x, t.y, t.z, up.x, up.y, up.z}, Flat(view)), Flat(view));
    };
    // Takes the return code as its parameter so that the setter, written as the argument, has
    // finished before the body reads the camera. Reading the camera first would compare the state
    // of the previous run.
    auto read = [](int r) {
        const CameraState& c = Camera;
        return Join(Join({double(r), c.position.x, c.position.y, c.position.z, c.target.x, c.target.y, c.target.z, c.up.x,
                          c.up.y, c.up.z},
                         Flat(c.view)),
                    Flat(GraphicsMatrices.view));
    };
    {
        Vector3D p{}, t{}, u{};
        std::vector<Slot<double>> slots;
        AddVector(slots, "position", p);
        AddVector(slots, "target", t);
        AddVector(slots, "up", u);
        failures += SweepSlots<double>(
            "SetCameraLookAtD", slots, [&] { p = {32, 24, -40}, t = {32, 24, 0}, u = {0, 1, 0}; },
            [&] { return read(SetCameraLookAtD(&p, &t, &u)); }, [&] { return model(p, t, u); });
    }
    {
        Vector3F p{}, t{}, u{};
        std::vector<Slot<float>> slots;
        AddVector(slots, "position", p);
        AddVector(slots, "target", t);
        AddVector(slots, "up", u);
        // The float version must behave as if its vectors were widened to double first, which
        // loses nothing. The model widens them in the same way and then uses the same
        // double-precision steps.
        failures += SweepSlots<float>(
            "SetCameraLookAt", slots, [&] { p = {32, 24, -40}, t = {32, 24, 0}, u = {0, 1, 0}; },
            [&] { return read(SetCameraLookAt(&p, &t, &u)); },
            [&] { return model({p.x, p.y, p.z}, {t.x, t.y, t.z}, {u.x, u.y, u.z}); });
    }
    GraphicsMatrices = saved;
    Camera = camera;
    EXPECT_EQ(failures, 0);
}

// d = unit(direction); s = (0, 1, 0) x d, or (1, 0, 0) x d where that one
// has a squared length not above 1e-7; u = unit(d x s); the rotation's
// columns unit(s), u and d in both copies, and the direction kept.
TEST(MathSweepShadow, TheLightRotationOfEveryDirection) {
    Vector3F direction{};
    std::vector<Slot<float>> slots;
    AddVector(slots, "direction", direction);
    EXPECT_EQ(SweepSlots<float>(
                  "StoreShadowMapLightDirection", slots, [&] { direction = {1, -2, 2}; },
                  [&] {
                      // A fresh record for each run, and no started screen: the function works on
                      // the record it is given, so nothing needs putting back afterwards.
                      ShadowMapHandleData entry{};
                      StoreShadowMapLightDirection(&entry, &direction);
                      return Join(Join(Flat(entry.lightRotation[0]), Flat(entry.lightRotation[1])),
                                  {entry.lightDirection.x, entry.lightDirection.y, entry.lightDirection.z});
                  },
                  [&] {
                      // For (1, -2, 2) the length is 3 and d is (1/3, -2/3, 2/3). The cross
                      // product with (0, 1, 0) is then (2/3, 0, -1/3), far above the limit.
                      const LV d = Unit({direction.x, direction.y, direction.z});
                      LV s = Cross({0, 1, 0}, d);
                      // A direction along the y axis has no usable cross product with (0, 1, 0). A
                      // y at the largest float beside 1 and 2 comes to this case, and (1, 0, 0) x
                      // (0, -1, 0) gives (0, 0, -1) for a light straight down. A NaN compares
                      // false and keeps the first product.
                      if (SquaredLength(s.x, s.y, s.z) <= LD(1e-7)) s = Cross({1, 0, 0}, d);
                      // Worked from s before s is normalised. The length of s makes no difference
                      // to the direction, and u gets a single normalising of its own.
                      const LV u = Unit(Cross(d, s));
                      s = Unit(s);
                      Matrix4x4F m{};
                      const LV columns[3] = {s, u, d};
                      for (int c = 0; c < 3; ++c) {
                          m.m[0][c] = static_cast<float>(columns[c].x);
                          m.m[1][c] = static_cast<float>(columns[c].y);
                          m.m[2][c] = static_cast<float>(columns[c].z);
                      }
                      m.m[3][3] = 1;
                      return Join(Join(Flat(m), Flat(m)), {direction.x, direction.y, direction.z});
                  }),
              0);
}

// A box lies outside the view when every corner lies behind one and the
// same of the view's six planes (a x + b y + c z + d below 0); a corner
// inside them all keeps it in view. The draw size's camera looks along +z
// from in front of the screen's middle.
TEST_F(MathSweepLive, EveryCornerDecidesWhetherABoxIsOutsideTheView) {
    StartLive();
    // Sets the six planes the model and the function both read.
    ResetCameraForDrawSize(64, 48);
    Vector3F corners[8] = {};
    std::vector<Slot<float>> slots;
    for (int i = 0; i < 8; ++i) AddVector(slots, "corners[" + std::to_string(i) + "]", corners[i]);
    auto model = [&] {
        // Starts with all bits set, so the first corner's bits pass through the AND unchanged.
        // After the last corner only the planes that have all eight corners behind them are left.
        int common = ~0;
        for (const Vector3F& p : corners) {
            int bits = 0;
            // Each plane needs a bit of its own; which bit it gets does not change the answer,
            // since only zero or not zero is looked at.
            static constexpr int planeBits[6] = {2, 1, 8, 4, 32, 16};
            for (int i = 0; i < 6; ++i) {
                const PlaneD& plane = GraphicsMatrices.frustumPlanes[i];
                // A corner with a NaN coordinate makes the sum NaN for each plane, and NaN is not
                // below 0. Such a corner gets no bits and counts as inside, so the box is kept in
                // view.
                if (LD(plane.a) * p.x + LD(plane.b) * p.y + LD(plane.c) * p.z + plane.d < 0) bits |= planeBits[i];
            }
            if (bits == 0) return Reals{0};
            common &= bits;
        }
        // Seven corners behind one plane and the eighth only behind another leave no common bit,
        // so the answer is 0 although no corner lies in the view. The test can keep a box that is
        // not visible, but does not drop one that has a corner inside.
        return Reals{common != 0 ? 1.0 : 0.0};
    };
    auto box = [&](float x, float y, float z) {
        // The three low bits of i choose the side along x, y and z, so corner 5, binary 101, lies
        // at x + 8, y, z + 8. Starting at (28, 20), the box spans 28 to 36 and 20 to 28, around
        // the screen's middle at (32, 24).
        for (int i = 0; i < 8; ++i) corners[i] = {x + (i & 1) * 8, y + (i >> 1 & 1) * 8, z + (i >> 2) * 8};
    };
    // Wholly behind the camera, and wholly in the middle of the view.
    int failures = SweepSlots<float>("IsBoxOutsideView", slots, [&] { box(28, 20, -4096); },
                                     [&] { return Reals{double(IsBoxOutsideView(corners))}; }, model);
    failures += SweepSlots<float>("IsBoxOutsideView", slots, [&] { box(28, 20, 64); },
                                  [&] { return Reals{double(IsBoxOutsideView(corners))}; }, model);
    // The model takes its planes from the library, so planes that were wrong would mislead both
    // sides alike. These two boxes have known answers and do not go through the model.
    box(28, 20, -4096);
    EXPECT_EQ(IsBoxOutsideView(corners), 1);
    box(28, 20, 64);
    EXPECT_EQ(IsBoxOutsideView(corners), 0);
    EXPECT_EQ(failures, 0);
}

// ---- The texture transform on a device ------------------------------------------------

// On Direct3D 9 the transform reaches the device as given: stage 0 keeps it,
// stage -1 gives it to the first four stages, for every element's value.
class GpuSweepMathD3D9 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Started once for the suite and shared by its tests. The result is only recorded here,
        // and SetUp turns it into a failure of each test.
        up = StartFuzzD3D9Graphics(u"GpuSweepMathD3D9");
        // Kept apart from the library's record because the teardown clears that record before it
        // destroys the window.
        window = WinData.MainWindow;
    }
    static void TearDownTestSuite() {
        // The graphics system ends while its window still stands. The library's record of the
        // window is then cleared, and only after that is the window destroyed, so the record does
        // not name a window that is gone.
        EndGraphicsSystem();
        WinData.MainWindow = nullptr;
        WinData.Active = 0;
        if (window != nullptr) Platform::DestroyWindow(window);
        window = nullptr;
        // Hides the Direct3D 9 library again and sets the API type to 0, so that later tests in
        // the same process do not start out with this suite's choice.
        Platform::SetLibraryHidden("d3d9.dll", true);
        GraphicsApiType = 0;
        up = false;
    }
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so the body does not run
    // without a device.
    void SetUp() override { ASSERT_TRUE(up) << "Direct3D 9 did not start"; }
    static inline bool up = false;
    static inline Platform::HWND window = nullptr;
};

TEST_F(GpuSweepMathD3D9, TheTextureTransformReachesTheDeviceAsGiven) {
    Matrix4x4F m{};
    std::vector<Slot<float>> slots;
    AddMatrix(slots, "m.m", m.m);
    // Gives 17 values for a stage: whether its transform is on, then the sixteen elements. The
    // kept matrix has a type of its own, so its bytes are copied into a Matrix4x4F to be read as
    // elements.
    auto device = [](int stage) {
        Reals r = {double(D3D9State.TextureTransformOn[stage])};
        Matrix4x4F kept{};
        std::memcpy(&kept, &D3D9State.TextureTransform[stage], sizeof kept);
        return Join(r, Flat(kept));
    };
    int failures = 0;
    // Stage 0 compares one return code and one stage, 18 values in all. Stage -1 compares the code
    // and stages 0 to 3, which is 1 + 4 x 17 = 69.
    for (int stage : {0, -1})
        failures += SweepSlots<float>(
            "SetTextureTransform", slots, [&] { Ordinary(m, 1); },
            [&] {
                const int r = SetTextureTransform(1, &m, stage);
                Reals got = {double(r)};
                for (int n = stage < 0 ? 0 : stage; n <= (stage < 0 ? 3 : stage); ++n) got = Join(got, device(n));
                return got;
            },
            [&] {
                Reals want = {0};
                // The elements must come back unchanged, end values included, because the
                // transform is passed on without being worked on.
                for (int n = stage < 0 ? 0 : stage; n <= (stage < 0 ? 3 : stage); ++n) want = Join(want, Join({1}, Flat(m)));
                return want;
            });
    // Passes 0 where the sweep passed 1, for the same four stages, so the sweep's last end value
    // does not stay switched on for what runs next on this device.
    SetTextureTransform(0, &m, -1);
    EXPECT_EQ(failures, 0);
}

}  // namespace MathSweeps
