// The sweep over the image, matrix, shape-walk, model and soft-image
// functions: the colour formats and half floats, the video frame
// converters, the math wrappers, the matrix builders and camera settings,
// the circle and oval walk helpers, the software renderer's own images and
// draws, the model helpers of both device back ends, and the handles of
// shaders, lights, buffers, masks, soft images and models. Each row checks
// what the function's rule gives for every argument (and pair of arguments)
// at the ends of its range, and that a refused call changes nothing.
#include "../graphics2/Graphics2Support.h"
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxBaseImageVideo.h"
#include "Source/Library/Main/DxGraphicsOvalSkip.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxModel.h"
#include "Source/Library/Main/DxMemImgDrawShape.h"
#include "Source/Library/Main/Windows/DxModelD3D11.h"
#include "Source/Library/Main/Windows/DxModelD3D11Draw.h"
#include "Source/Library/Main/Windows/DxModelD3D9.h"
#include "Source/Library/Main/Windows/DxModelD3D9Skin.h"
#include "Source/Library/Main/Windows/DxModelD3D9Toon.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace ImageModelSweeps {

using namespace LimitsTest;
using namespace VoDov;

int I(int64_t v) { return static_cast<int>(v); }

// ---- Floating-point rows ------------------------------------------------------------

// The values every floating-point argument takes in turn: the int ends, far
// values, the type's own ends, the smallest steps, the signed zero and the
// values that are no number at all.
const std::vector<double>& DoubleEnds() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (int64_t i : IntEnds()) v.push_back(static_cast<double>(i));
        for (double d : {1e30, -1e30, static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX), DBL_MAX, -DBL_MAX,
                         1e-45, -1e-45, 5e-324, -0.0, 0.5, HUGE_VAL, -HUGE_VAL, std::nan("")})
            v.push_back(d);
        return v;
    }();
    return values;
}
// Those a float argument can take (a double beyond the float range has no
// float of its own).
const std::vector<double>& FloatEnds() {
    static const std::vector<double> values = [] {
        std::vector<double> v;
        for (double d : DoubleEnds())
            if (!(std::fabs(d) > FLT_MAX) || std::isinf(d)) v.push_back(static_cast<float>(d));
        return v;
    }();
    return values;
}

using Reals = std::vector<double>;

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

// A row over floating-point arguments: `call` gives the values the call
// returns or writes, `model` those the function's rule gives.
struct RealRow {
    std::string name;
    Reals normal;
    bool single = false;  // the arguments are floats
    std::function<Reals(const Reals&)> call, model;
};

int SweepReal(const RealRow& row) {
    const std::vector<double>& values = row.single ? FloatEnds() : DoubleEnds();
    int failures = 0;
    auto run = [&](const Reals& args) {
        const Reals got = row.call(args), want = row.model(args);
        bool same = got.size() == want.size();
        for (size_t i = 0; same && i < got.size(); ++i) same = Same(got[i], want[i]);
        if (!same && ++failures <= 10)
            ADD_FAILURE() << row.name << Describe(args) << " gives " << Describe(got) << ", not " << Describe(want);
    };
    run(row.normal);
    for (size_t i = 0; i < row.normal.size(); ++i)
        for (double v : values) {
            Reals args = row.normal;
            args[i] = v;
            run(args);
        }
    for (size_t i = 0; i < row.normal.size(); ++i)
        for (size_t j = i + 1; j < row.normal.size(); ++j)
            for (double v : values)
                for (double u : values) {
                    Reals args = row.normal;
                    args[i] = v;
                    args[j] = u;
                    run(args);
                }
    return failures;
}

float F(double v) { return static_cast<float>(v); }

// A row over int (or 64-bit) arguments checked against the rule's result.
int SweepInt(const std::string& name, Args normal, std::function<int64_t(const Args&)> call,
             std::function<int64_t(const Args&)> model, bool wide = false,
             std::function<bool(const Args&)> skip = nullptr) {
    Entry entry{name, normal, wide, call,
                [model](const Args& a, int64_t got) { return Want(model(a), got); }, Target::None, nullptr, true,
                skip};
    const int ordinary = entry.expect(normal, entry.call(normal)).empty() ? 0 : 1;
    if (ordinary) ADD_FAILURE() << name << LimitsTest::Describe(normal) << " fails with its ordinary arguments";
    return ordinary + Sweep(entry, [](const Entry& e, const Args& args) { return e.expect(args, e.call(args)); });
}

// ---- The math wrappers ----------------------------------------------------------

TEST(ImageModelSweepMath, TheWrappersGiveTheCLibrarysValueAtEveryEnd) {
    int failures = 0;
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

// The byte-block helpers: a size within the block is served byte for byte;
// the sizes past it say the block is larger than it is, and the function is
// entitled to fill what it is told it has.
TEST(ImageModelSweepMath, TheByteBlocksServeEverySizeWithinTheBlock) {
    constexpr size_t kRoom = 64;
    const auto beyond = [](const Args& a) { return static_cast<uint64_t>(a[0]) > kRoom; };
    std::vector<uint8_t> a(kRoom), b(kRoom);
    for (size_t i = 0; i < kRoom; ++i) a[i] = uint8_t(i * 7 + 1), b[i] = uint8_t(i < 40 ? i * 7 + 1 : i);
    int failures = 0;
    failures += SweepInt("CompareBytes", {32}, [&](const Args& s) { return CompareBytes(a.data(), b.data(), size_t(s[0])); },
                         [&](const Args& s) -> int64_t {
                             for (size_t i = 0; i < size_t(s[0]); ++i)
                                 if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;
                             return 0;
                         },
                         false, beyond);
    auto copyRow = [&](const std::string& name, bool move) {
        return SweepInt(name, {16},
                        [&, move](const Args& s) -> int64_t {
                            std::vector<uint8_t> to(kRoom, 0xEE);
                            if (move) MoveBytes(to.data(), a.data(), size_t(s[0]));
                            else CopyBytes(to.data(), a.data(), size_t(s[0]));
                            // The count of leading bytes copied, or -2 when any
                            // byte past them changed.
                            const size_t n = size_t(s[0]);
                            for (size_t i = 0; i < kRoom; ++i)
                                if (to[i] != (i < n ? a[i] : 0xEE)) return -2;
                            return int64_t(n);
                        },
                        [](const Args& s) { return s[0]; }, false, beyond);
    };
    failures += copyRow("CopyBytes", false);
    failures += copyRow("MoveBytes", true);
    // Overlapping moves, both ways.
    failures += SweepInt("MoveBytes_overlap", {8},
                         [&](const Args& s) -> int64_t {
                             std::vector<uint8_t> to = a;
                             MoveBytes(to.data() + 3, to.data(), size_t(s[0]));
                             for (size_t i = 0; i < size_t(s[0]); ++i)
                                 if (to[i + 3] != a[i]) return -2;
                             return s[0];
                         },
                         [](const Args& s) { return s[0]; }, false,
                         [](const Args& s) { return static_cast<uint64_t>(s[0]) > kRoom - 3; });
    EXPECT_EQ(failures, 0);
}

}  // namespace ImageModelSweeps
