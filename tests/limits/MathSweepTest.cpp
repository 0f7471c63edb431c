// The sweep over the pure maths of the library: the matrix and vector kit,
// the model matrix conversions and the float helpers. Every number a call
// reads, a parameter or a field of a record it takes, meets each end of its
// type's range in turn while the others keep ordinary values; the call's
// results are compared, bit for bit (any two NaNs alike), with the rule's
// formula worked in long double and rounded once to the function's type.
// The ordinary values are small, so that beside an end value every other
// term of a sum is exact and far below half a step of the end's magnitude:
// the one rounding the model makes is then the result the rule gives.
#include "SweepSupport.h"

#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace MathSweeps {

using namespace LimitsTest;
using namespace VoDov;

using Reals = std::vector<double>;
using LD = long double;

std::string Describe(const Reals& a) {
    std::string s = "(";
    char buffer[40];
    for (size_t i = 0; i < a.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%.17g", a[i]);
        s += (i ? ", " : "") + std::string(buffer);
    }
    return s + ")";
}

// Equal as the same value: bit for bit, any two NaNs alike.
bool Same(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One number of the inputs a row sweeps: its name and where it lies.
template <typename T>
struct Slot {
    std::string name;
    T* at;
};

template <typename T, size_t R, size_t C>
void AddMatrix(std::vector<Slot<T>>& slots, const std::string& name, T (&m)[R][C]) {
    for (size_t r = 0; r < R; ++r)
        for (size_t c = 0; c < C; ++c) slots.push_back({name + "[" + std::to_string(r) + "][" + std::to_string(c) + "]", &m[r][c]});
}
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
    int failures = 0;
    auto run = [&](const std::string& what) {
        const Reals want = model(), got = call();
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], want[i]);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << name << " with " << what << " gives " << Describe(got) << ", not " << Describe(want);
    };
    reset();
    run("its ordinary values");
    for (const Slot<T>& s : slots)
        for (T v : TypeEnds<T>()) {
            reset();
            *s.at = v;
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, " = %.9g", double(v));
            run(s.name + buffer);
        }
    return failures;
}

template <typename M>
Reals Flat(const M& m) {
    Reals r;
    for (auto& row : m.m)
        for (auto v : row) r.push_back(double(v));
    return r;
}
Reals Join(Reals a, const Reals& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Every element -77: what a refused call must leave.
template <typename M>
M Marked() {
    M m;
    for (auto& row : m.m)
        for (auto& v : row) v = -77;
    return m;
}
// Small values, no two rows or columns alike, each 0, 1 or 2: a product
// with an end value is exact and the other terms of a sum stay below 13.
template <typename M>
void Ordinary(M& m, int salt) {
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
        Reals r = {0};
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) {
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
    Matrix4x4F out = a;
    MultiplyMatrix(&out, &out, &b);
    EXPECT_EQ(Flat(out), Flat(want));
    out = b;
    MultiplyMatrix(&out, &a, &out);
    EXPECT_EQ(Flat(out), Flat(want));
    out = a;
    MultiplyMatrix(&out, &out, &identity);
    EXPECT_EQ(Flat(out), Flat(a));
    out = a;
    TransposeMatrix(&out, &out);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(out.m[r][c], a.m[c][r]);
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
        auto reset = [&] { v = {2, 3, 6}; };
        // Below a squared length of 1e-7: 0.
        failures += SweepSlots<float>(
            "Vector3Length", slots, reset, [&] { return Reals{Vector3Length(v)}; },
            [&] {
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
                PlaneD out = {-77, -77, -77, -77};
                const int r = NormalizePlaneD(&out, &point, &normal);
                return Reals{double(r), out.a, out.b, out.c, out.d};
            },
            [&] {
                const LD squared = SquaredLength(normal.x, normal.y, normal.z);
                if (squared < LD(1e-9)) return Reals{0, -1, -1, -1, -1};
                const LD length = std::sqrt(squared);
                const double a = double(normal.x / length), b = double(normal.y / length), c = double(normal.z / length);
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
        auto model = [&](LD w) {
            Reals r = {0};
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
    LD m[3][3];
    for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == i) continue;
        for (int c = 0, cc = 0; c < 4; ++c)
            if (c != j) m[rr][cc++] = a.m[r][c];
        ++rr;
    }
    const LD det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                   m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    return (i + j) % 2 ? -det : det;
}

// The sign of a zero a sum of cofactor terms gives depends on the order of
// its terms, which the rule leaves open: zeros are compared as zeros.
Reals Unsigned(Reals r) {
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
        for (int j = 0; j < 4; ++j) det += LD(in.m[0][j]) * Cofactor(in, 0, j);
        if (!(std::fabs(det) >= LD(1e-7))) return Join({-1}, Reals(16, -77));
        Reals r = {0};
        for (int row = 0; row < 4; ++row)
            for (int c = 0; c < 4; ++c) r.push_back(double(static_cast<decltype(one)>(Cofactor(in, c, row) / det)));
        return Unsigned(r);
    };
    // A scale and a translation: the determinant is 8 and every ordinary
    // step exact.
    auto ordinary = [](auto& m) {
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

struct LV {
    LD x, y, z;
};
LV Cross(const LV& a, const LV& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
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
                      const LV z = Unit(d), x = Unit(Cross(u, d)), y = Unit(Cross(d, x));
                      const LV axes[3] = {x, y, z};
                      Matrix4x4D m{};
                      for (int c = 0; c < 3; ++c) {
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
            for (int j = 0; j < 3; ++j) r.push_back(double(static_cast<float>(in.m[j][i])));
            r.push_back(i == 3 ? 1 : 0);
        }
        return r;
    };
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
                Matrix3x4D out = Marked<Matrix3x4D>();
                const Matrix3x4D* r = MultiplyMatrix3x4D(&out, &first, &second);
                return Join({double(r == &out)}, Flat(out));
            },
            [&] {
                Reals r = {1};
                for (int row = 0; row < 3; ++row)
                    for (int c = 0; c < 4; ++c) {
                        LD sum = c == 3 ? LD(second.m[row][3]) : LD(0);
                        for (int k = 0; k < 3; ++k) sum += LD(second.m[row][k]) * first.m[k][c];
                        r.push_back(double(sum));
                    }
                return r;
            });
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace MathSweeps
