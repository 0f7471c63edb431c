// The sweep over the Direct3D 11 back end's own functions, with the back end
// started for real on the stand-in (offscreen, 64 x 48 x 32): the state
// cache's setters, the buffers and the batch, the shapes and image draws,
// the masks, targets, textures, filters, output and the thin object layer.
// Each call is judged by its result and by the state it leaves: a setter
// stores what its rule gives, and a refused call leaves the whole state
// record as it was.
#include "SweepSupport.h"

#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <memory>

using namespace VoDov;
using namespace LimitsTest;
using namespace Platform;

namespace D3D11SweepRows {

constexpr int W = 64, H = 48;  // the screen

int I(int64_t v) { return static_cast<int>(v); }
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }
float F(double v) { return static_cast<float>(v); }

// ---- The live back end, started once per suite.
HWND Window_ = nullptr;

bool StartD3D11() {
    static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    (void)egl, (void)dri;
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW c = {};
        c.cbSize = sizeof c;
        c.lpfnWndProc = DefWindowProcW;
        c.lpszClassName = u"D3D11SweepWindow";
        if (RegisterClassExW(&c) == 0) return false;
        registered = true;
    }
    InitBaseFunctions();
    LibraryStarted = 0;
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    D3D11Adapters = D3D11AdapterList{};
    StoreWindowModeFlag(1);
    SetLibraryHidden("d3d11.dll", false);
    SetLibraryHidden("dxgi.dll", false);
    SetLibraryHidden("d3d9.dll", true);
    Window_ = CreateWindowExW(0, u"D3D11SweepWindow", u"sweep", WS_POPUP, 0, 0, W, H, nullptr, nullptr, nullptr,
                              nullptr);
    if (Window_ == nullptr) return false;
    WinData.MainWindow = Window_;
    WinData.Active = 1;
    WinData.ClientOnScreen = {0, 0, W, H};
    GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = W;
    GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = H;
    GraphicsSystem.colourDepth = 32;
    if (StartGraphicsSystem() != 0) return false;
    SetDrawTargetScreen(-2);
    return GraphicsApiType == 2 && GD3D11.Context != nullptr;
}

void EndD3D11() {
    if (GraphicsSystem.started) EndGraphicsSystem();
    else if (GD3D11.Device != nullptr) G_D3D11_TerminateDevice();
    WinData = WindowData{};
    if (Window_ != nullptr) DestroyWindow(Window_);
    Window_ = nullptr;
    GraphicsDrawState = DrawState{};
    GraphicsSystem = GraphicsSystemState{};
    GraphicsApiType = 0;
    LibraryStarted = 0;
    SetLibraryHidden("d3d11.dll", true);
    SetLibraryHidden("dxgi.dll", true);
}

D3D11DeviceStateData& S = D3D11DeviceState;

// The state record as it was before the call under test.
const D3D11DeviceStateData& Before() {
    static auto* copy = new D3D11DeviceStateData{};
    return *copy;
}
void TakeBefore() { std::memcpy(const_cast<D3D11DeviceStateData*>(&Before()), &S, sizeof S); }
bool Unchanged() { return std::memcmp(&Before(), &S, sizeof S) == 0; }

float* FloatsOf(D3D11ConstantBuffer* record) { return static_cast<float*>(record->data); }
int32_t* WordsOf(D3D11ConstantBuffer* record) { return static_cast<int32_t*>(record->data); }
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// One row: the call, the result its rule gives for the arguments (worked
// out before the call, from the state then), and the state it must leave
// ("" when it is as the rule says). A refusal (-1) must leave the whole
// state record unchanged unless the row says otherwise.
struct Row {
    std::string name;
    Args normal;
    std::function<int64_t(const Args&)> call;
    std::function<int64_t(const Args&)> want;
    std::function<std::string(const Args&)> state = nullptr;
    bool pairs = true;
    std::function<bool(const Args&)> skip = nullptr;
    bool wholeOnRefusal = true;
    std::function<void()> before = nullptr, after = nullptr;
};

void RunRows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        Entry e;
        e.name = r.name;
        e.normal = r.normal;
        e.pairs = r.pairs;
        e.skip = r.skip;
        e.target = Target::None;
        e.before = r.before;
        e.after = r.after;
        Sweep(e, [&](const Entry&, const Args& a) -> std::string {
            TakeBefore();
            const int64_t want = r.want(a);
            const int64_t got = r.call(a);
            std::string why = Want(want, got);
            if (why.empty() && want == -1 && r.wholeOnRefusal && !Unchanged()) why = "changed the state it refused";
            if (why.empty() && r.state) why = r.state(a);
            return why;
        });
        // Back to the ordinary values, for the rows after.
        r.call(r.normal);
    }
}

// Float arguments: each (and each pair) at the float ends.
const std::vector<double>& FloatEnds() {
    static const std::vector<double> values = {-INFINITY, -1e30, -double(FLT_MAX), double(INT32_MIN), -1073741824.0,
                                               -1.0,      -0.5,  0.0,              0.5,               1.0,
                                               1073741824.0, double(INT32_MAX), double(FLT_MAX), 1e30, INFINITY,
                                               NAN};
    return values;
}
using FArgs = std::vector<double>;
std::string DescribeF(const FArgs& a) {
    std::string s = "(";
    for (size_t i = 0; i < a.size(); ++i) s += (i ? ", " : "") + std::to_string(a[i]);
    return s + ")";
}
struct FRow {
    std::string name;
    FArgs normal;
    std::function<int64_t(const FArgs&)> call;
    std::function<int64_t(const FArgs&)> want;
    std::function<std::string(const FArgs&)> state = nullptr;
    bool pairs = true;
    std::function<bool(const FArgs&)> skip = nullptr;
};
void RunFloatRows(const std::vector<FRow>& rows) {
    for (const FRow& r : rows) {
        int failures = 0;
        auto run = [&](const FArgs& a) {
            if (r.skip && r.skip(a)) return;
            TakeBefore();
            const int64_t want = r.want(a);
            const int64_t got = r.call(a);
            std::string why = Want(want, got);
            if (why.empty() && want == -1 && !Unchanged()) why = "changed the state it refused";
            if (why.empty() && r.state) why = r.state(a);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << r.name << DescribeF(a) << " " << why;
        };
        const size_t n = r.normal.size();
        for (size_t i = 0; i < n; ++i)
            for (double v : FloatEnds()) {
                FArgs a = r.normal;
                a[i] = v;
                run(a);
            }
        if (r.pairs)
            for (size_t i = 0; i < n; ++i)
                for (size_t j = i + 1; j < n; ++j)
                    for (double v : FloatEnds())
                        for (double u : FloatEnds()) {
                            FArgs a = r.normal;
                            a[i] = v;
                            a[j] = u;
                            run(a);
                        }
        r.call(r.normal);
    }
}

auto Zero = [](const auto&) -> int64_t { return 0; };
auto Refused = [](const auto&) -> int64_t { return -1; };
std::string Check(bool ok, const char* what) { return ok ? "" : std::string("left ") + what + " wrong"; }

class Live : public ::testing::Test {
protected:
    static void SetUpTestSuite() { started_ = StartD3D11(); }
    static void TearDownTestSuite() { EndD3D11(); }
    void SetUp() override {
        ASSERT_TRUE(started_) << "the Direct3D 11 back end did not start on the stand-in: install libgl1-mesa-dri, "
                                 "libegl-mesa0 and libglx-mesa0 (scripts/deps.sh) and run with "
                                 "SDL_VIDEODRIVER=offscreen";
    }
    static bool started_;
};
bool Live::started_ = false;


// ---- The state cache's setters.
class GpuSweepD3D11State : public Live {};

// A flag or value kept as given: 0, and the field holds it.
#define KEPT_ROW(function, field)                                                                 \
    Row {                                                                                         \
        #function, {1}, [](const Args& a) -> int64_t { return function(I(a[0])); }, Zero,         \
            [](const Args& a) { return Check(int64_t(field) == int64_t(I(a[0])), #field); }        \
    }

TEST_F(GpuSweepD3D11State, FlagsAndValuesKeptAsGiven) {
    RunRows({
        KEPT_ROW(G_D3D11_State_SetDepthBias, S.rasterizerDesc.DepthBias),
        KEPT_ROW(G_D3D11_State_SetDepthEnable, S.depthStencilDesc.DepthEnable),
        KEPT_ROW(G_D3D11_State_SetFogEnable, S.fogEnable),
        KEPT_ROW(G_D3D11_State_SetLighting, S.lighting),
        KEPT_ROW(G_D3D11_State_SetKeepDestAlpha, S.keepDestAlpha),
        KEPT_ROW(G_D3D11_SetFogEnabled, S.fogEnable),
        KEPT_ROW(G_D3D11_SetFogMode, S.fogMode),
        Row{"G_D3D11_State_SetFillMode", {3}, [](const Args& a) -> int64_t { return G_D3D11_State_SetFillMode(I(a[0])); },
            Zero, [](const Args& a) { return Check(S.rasterizerDesc.FillMode == U(a[0]), "the fill mode"); }},
        Row{"G_D3D11_State_SetDepthFunc", {4}, [](const Args& a) -> int64_t { return G_D3D11_State_SetDepthFunc(I(a[0])); },
            Zero, [](const Args& a) { return Check(S.depthStencilDesc.DepthFunc == U(a[0]), "the depth function"); }},
        Row{"G_D3D11_State_SetDepthWriteEnable", {1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetDepthWriteEnable(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.depthStencilDesc.DepthWriteMask == (a[0] != 0 ? D3D11_DEPTH_WRITE_MASK_ALL
                                                                               : D3D11_DEPTH_WRITE_MASK_ZERO),
                             "the depth write mask");
            }},
        Row{"G_D3D11_State_SetCullMode", {0}, [](const Args& a) -> int64_t { return G_D3D11_State_SetCullMode(I(a[0])); },
            Zero,
            [](const Args& a) {
                const D3D11_CULL_MODE want = a[0] == 1 ? D3D11_CULL_BACK : a[0] == 2 ? D3D11_CULL_FRONT : D3D11_CULL_NONE;
                return Check(S.rasterizerDesc.CullMode == want, "the cull mode");
            }},
        Row{"G_D3D11_State_SetAlphaTestRef", {-1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetAlphaTestRef(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.alphaTestRef == a[0] && SameFloat(FloatsOf(S.pixelConstants)[5], float(I(a[0])) / 255.0f),
                             "the alpha-test reference");
            }},
        Row{"G_D3D11_State_SetAlphaTestFunc", {8},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetAlphaTestFunc(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.alphaTestFunc == a[0] && WordsOf(S.pixelConstants)[8] == a[0], "the alpha-test function");
            }},
        Row{"G_D3D11_State_SetFogColor", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetFogColor(U(a[0])); }, Zero,
            [](const Args& a) {
                const float* f = FloatsOf(S.commonConstants);
                const uint32_t c = U(a[0]);
                return Check(S.fogColor == c && f[188] == float((c >> 16) & 0xFF) / 255.0f &&
                                 f[189] == float((c >> 8) & 0xFF) / 255.0f && f[190] == float(c & 0xFF) / 255.0f &&
                                 f[191] == 1.0f,
                             "the fog colour");
            }},
        Row{"G_D3D11_SetFogColor", {0}, [](const Args& a) -> int64_t { return G_D3D11_SetFogColor(U(a[0])); }, Zero,
            [](const Args& a) { return Check(S.fogColor == U(a[0]), "the fog colour"); }},
        Row{"G_D3D11_State_SetUseVertexDiffuseColor", {1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetUseVertexDiffuseColor(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.useVertexDiffuse == a[0] && FloatsOf(S.transformConstants)[60] == (a[0] != 0 ? 1.0f : 0.0f),
                             "the vertex diffuse switch");
            }},
        Row{"G_D3D11_State_SetUseVertexSpecularColor", {1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetUseVertexSpecularColor(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.useVertexSpecular == a[0] && FloatsOf(S.transformConstants)[61] == (a[0] != 0 ? 1.0f : 0.0f),
                             "the vertex specular switch");
            }},
        Row{"G_D3D11_State_SetSpecularEnable", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetSpecularEnable(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.specularEnable == a[0] && FloatsOf(S.transformConstants)[62] == (a[0] != 0 ? 1.0f : 0.0f),
                             "the specular switch");
            }},
        Row{"G_D3D11_State_SetMulAlphaColor", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetMulAlphaColor(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(FloatsOf(S.pixelConstants)[4] == (a[0] != 0 ? 1.0f : 0.0f), "the multiply-alpha switch");
            }},
        Row{"G_D3D11_State_SetIgnoreColor", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetIgnoreColor(I(a[0])); }, Zero,
            [](const Args& a) {
                const float want = a[0] != 0 ? 1.0f : 0.0f;
                const float* f = FloatsOf(S.pixelConstants);
                return Check(S.ignoreColor == a[0] && f[12] == want && f[13] == want && f[14] == want,
                             "the ignore-colour switch");
            }},
        Row{"G_D3D11_State_SetPixelOption15", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetPixelOption15(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.pixelOption15 == a[0] && FloatsOf(S.pixelConstants)[15] == (a[0] != 0 ? 1.0f : 0.0f),
                             "pixel option 15");
            }},
        Row{"G_D3D11_State_SetPixelOption9", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetPixelOption9(I(a[0])); }, Zero,
            [](const Args& a) {
                return Check(S.pixelOption9 == a[0] && WordsOf(S.pixelConstants)[9] == (a[0] != 0 ? 1 : 0),
                             "pixel option 9");
            }},
        Row{"G_D3D11_State_SetBlendModeSetting", {0, 0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetBlendModeSetting(I(a[0]), I(a[1]), I(a[2])); },
            Zero,
            [](const Args& a) {
                return Check(S.blendMode == a[0] && S.alphaTest16 == a[1] && S.useAlphaBlend == a[2],
                             "the blend mode setting");
            }},
        Row{"G_D3D11_State_SetAlphaTestMode", {-1, 0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetAlphaTestMode(I(a[0]), I(a[1])); }, Zero,
            [](const Args& a) { return Check(S.alphaTestMode == a[0] && S.alphaTestParam == a[1], "the alpha-test mode"); }},
        Row{"G_D3D11_State_SetBlendTextureParam", {0, 0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetBlendTextureParam(I(a[0]), I(a[1]), I(a[2])); },
            Zero,
            [](const Args& a) {
                bool ok = S.blendTextureKind == a[0];
                if (a[0] == 0) ok = ok && S.blendTextureParam == a[1];
                if (a[0] == 1) ok = ok && S.blendTextureParams1[0] == a[1] && S.blendTextureParams1[1] == a[2];
                return Check(ok, "the blend texture's parameters");
            }},
    });
}

TEST_F(GpuSweepD3D11State, RangedSetters) {
    RunRows({
        // The blend cache has rows 0-31 and the user description (-1).
        Row{"G_D3D11_State_SetBlendMode", {0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetBlendMode(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] < -1 || a[0] > 31 ? -1 : 0; },
            [](const Args& a) {
                if (a[0] < -1 || a[0] > 31) return std::string();
                return Check(S.blendIndex == a[0] && S.blendKeepDestAlpha == a[1], "the blend row");
            }},
        Row{"G_D3D11_State_SetLightEnable", {0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetLightEnable(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 5 ? -1 : 0; },
            [](const Args& a) {
                if (a[0] < 0 || a[0] > 5) return std::string();
                int highest = Before().highestLight;
                const int index = I(a[0]);
                if (Before().lightEnable[index] != a[1]) {
                    if (a[1] != 0 && index > highest) highest = index;
                    if (a[1] == 0 && index == highest)
                        while (highest >= 1 && S.lightEnable[highest] == 0) --highest;
                }
                return Check(S.lightEnable[index] == a[1] && S.highestLight == highest, "the light switch");
            }},
        Row{"G_D3D11_SetLightEnable", {0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_SetLightEnable(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 5 ? -1 : 0; },
            [](const Args& a) {
                if (a[0] < 0 || a[0] > 5) return std::string();
                return Check(S.lightEnable[a[0]] == a[1], "the light switch");
            }},
        Row{"G_D3D11_State_SetDrawMode", {1}, [](const Args& a) -> int64_t { return G_D3D11_State_SetDrawMode(I(a[0])); },
            [](const Args& a) -> int64_t { return a[0] == Before().drawMode || (a[0] >= 0 && a[0] <= 2) ? 0 : -1; },
            [](const Args& a) {
                if (a[0] < 0 || a[0] > 2) return Check(S.drawMode == Before().drawMode, "the draw mode");
                const UINT filter = a[0] == 0 ? 0 : a[0] == 1 ? 21 : 85;
                bool ok = S.drawMode == a[0];
                for (const D3D11_SAMPLER_DESC& d : S.samplerDesc) ok = ok && d.Filter == filter;
                return Check(ok, "the draw mode and the sampler filters");
            }},
    });
}

// The samplers a sampler index names: all for -1 (or any negative where
// the setter says so), one for 0-15.
bool SamplersAre(int64_t sampler, const std::function<bool(const D3D11_SAMPLER_DESC&)>& is) {
    for (int i = 0; i < D3D11SamplerSlots; ++i) {
        const bool named = sampler < 0 || sampler == i;
        if (named ? !is(S.samplerDesc[i]) : std::memcmp(&S.samplerDesc[i], &Before().samplerDesc[i],
                                                       sizeof S.samplerDesc[i]) != 0)
            return false;
    }
    return true;
}
Row AddressRow(const char* name, int (*setter)(int, int), int axis) {
    return Row{name, {3, -1}, [setter](const Args& a) -> int64_t { return setter(I(a[0]), I(a[1])); },
               [](const Args& a) -> int64_t { return a[1] < -1 || a[1] >= D3D11SamplerSlots ? -1 : 0; },
               [axis](const Args& a) {
                   if (a[1] < -1 || a[1] >= D3D11SamplerSlots) return std::string();
                   return Check(SamplersAre(a[1],
                                            [&](const D3D11_SAMPLER_DESC& d) {
                                                const UINT m = axis == 0 ? d.AddressU : axis == 1 ? d.AddressV : d.AddressW;
                                                return m == U(a[0]);
                                            }),
                                "the address modes");
               }};
}
TEST_F(GpuSweepD3D11State, Samplers) {
    RunRows({
        AddressRow("G_D3D11_State_SetTextureAddressU", G_D3D11_State_SetTextureAddressU, 0),
        AddressRow("G_D3D11_State_SetTextureAddressV", G_D3D11_State_SetTextureAddressV, 1),
        AddressRow("G_D3D11_State_SetTextureAddressW", G_D3D11_State_SetTextureAddressW, 2),
        Row{"G_D3D11_State_SetTextureAddress", {3, -1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetTextureAddress(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[1] >= D3D11SamplerSlots ? -1 : 0; },
            [](const Args& a) {
                if (a[1] >= D3D11SamplerSlots) return std::string();
                const UINT m = U(a[0]);
                return Check(SamplersAre(a[1],
                                         [&](const D3D11_SAMPLER_DESC& d) {
                                             return d.AddressU == m && d.AddressV == m && d.AddressW == m;
                                         }),
                             "the address modes");
            }},
        Row{"G_D3D11_State_SetTextureAddressUVW", {3, 3, 3, -1},
            [](const Args& a) -> int64_t {
                return G_D3D11_State_SetTextureAddressUVW(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
            },
            [](const Args& a) -> int64_t { return a[3] < -1 || a[3] >= D3D11SamplerSlots ? -1 : 0; },
            [](const Args& a) {
                if (a[3] < -1 || a[3] >= D3D11SamplerSlots) return std::string();
                return Check(SamplersAre(a[3],
                                         [&](const D3D11_SAMPLER_DESC& d) {
                                             return d.AddressU == U(a[0]) && d.AddressV == U(a[1]) &&
                                                    d.AddressW == U(a[2]);
                                         }),
                             "the address modes");
            }},
        Row{"G_D3D11_State_SetSampleFilter", {21, -1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetSampleFilter(I(a[0]), I(a[1])); }, Zero,
            [](const Args& a) {
                if (a[1] >= D3D11SamplerSlots) return Check(Unchanged(), "the state (an index past the samplers)");
                int drawMode = Before().drawMode;
                if (a[1] >= 0 || a[0] == 0 || a[0] == 21 || a[0] == 85) drawMode = -1;
                return Check(S.drawMode == drawMode &&
                                 SamplersAre(a[1], [&](const D3D11_SAMPLER_DESC& d) { return d.Filter == U(a[0]); }),
                             "the filters");
            }},
        Row{"G_D3D11_State_SetMaxAnisotropy", {1, -1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetMaxAnisotropy(I(a[0]), I(a[1])); }, Zero,
            [](const Args& a) {
                if (a[1] >= D3D11SamplerSlots) return Check(Unchanged(), "the state (an index past the samplers)");
                const int64_t value = std::clamp<int64_t>(a[0], 1, 16);
                return Check(S.maxAnisotropy == (a[1] < 0 ? value : -1) &&
                                 SamplersAre(a[1], [&](const D3D11_SAMPLER_DESC& d) { return d.MaxAnisotropy == value; }),
                             "the anisotropy");
            }},
    });
}

// first + count within the slots, worked out in 64 bits.
bool SlotsFit(int64_t first, int64_t count, int64_t slots) { return first >= 0 && count >= 0 && first + count <= slots; }
TEST_F(GpuSweepD3D11State, SlotRanges) {
    static ID3D11Buffer* savedVS[D3D11ConstantSlots];
    static ID3D11Buffer* savedPS[D3D11ConstantSlots];
    std::memcpy(savedVS, S.vsConstantBuffers, sizeof savedVS);
    std::memcpy(savedPS, S.psConstantBuffers, sizeof savedPS);
    // Every slot given the pixel-constant buffer; the record form names its record.
    static ID3D11Buffer* buffers[D3D11ConstantSlots];
    static D3D11ConstantBuffer* records[D3D11ConstantSlots];
    for (int i = 0; i < D3D11ConstantSlots; ++i) buffers[i] = S.pixelConstants->buffer, records[i] = S.pixelConstants;
    static ID3D11ShaderResourceView* views[D3D11ShaderResourceSlots] = {};
    auto slotsHold = [](ID3D11Buffer* const* slots, const Args& a) {
        for (int64_t i = a[0]; i < a[0] + a[1]; ++i)
            if (slots[i] != buffers[0]) return std::string("left a slot without its buffer");
        return std::string();
    };
    RunRows({
        Row{"G_D3D11_State_SetVSConstantBuffers", {0, 4},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetVSConstantBuffers(I(a[0]), I(a[1]), buffers); },
            [](const Args& a) -> int64_t { return SlotsFit(a[0], a[1], D3D11ConstantSlots) ? 0 : -1; },
            [=](const Args& a) { return a[0] < 0 || a[1] < 0 || a[0] + a[1] > 14 ? "" : slotsHold(S.vsConstantBuffers, a); }},
        Row{"G_D3D11_State_SetPSConstantBuffers", {0, 4},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetPSConstantBuffers(I(a[0]), I(a[1]), buffers); },
            [](const Args& a) -> int64_t { return SlotsFit(a[0], a[1], D3D11ConstantSlots) ? 0 : -1; },
            [=](const Args& a) { return a[0] < 0 || a[1] < 0 || a[0] + a[1] > 14 ? "" : slotsHold(S.psConstantBuffers, a); }},
        Row{"G_D3D11_State_SetPSConstantBufferRecords", {0, 4},
            [](const Args& a) -> int64_t {
                return G_D3D11_State_SetPSConstantBufferRecords(I(a[0]), I(a[1]), records);
            },
            [](const Args& a) -> int64_t { return SlotsFit(a[0], a[1], D3D11ConstantSlots) ? 0 : -1; },
            [=](const Args& a) { return a[0] < 0 || a[1] < 0 || a[0] + a[1] > 14 ? "" : slotsHold(S.psConstantBuffers, a); }},
        // A count of 0 or less does nothing; else the slots must lie in the 128.
        Row{"G_D3D11_State_SetPSShaderResources", {0, 4},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetPSShaderResources(I(a[0]), I(a[1]), views); },
            [](const Args& a) -> int64_t {
                return a[1] <= 0 || SlotsFit(a[0], a[1], D3D11ShaderResourceSlots) ? 0 : -1;
            },
            [](const Args& a) {
                if (a[1] <= 0) return Check(Unchanged(), "the state (a count of none)");
                return std::string();
            }},
        // The render targets' slots are 0-7; the same target again changes nothing.
        Row{"G_D3D11_State_SetRenderTarget", {0},
            [](const Args& a) -> int64_t {
                const int i = a[0] >= 0 && a[0] <= 7 ? I(a[0]) : 0;
                return G_D3D11_State_SetRenderTarget(S.targetTexture[i], S.targetView[i], I(a[0]));
            },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 7 ? -1 : 0; },
            [](const Args&) { return Check(Unchanged(), "the state (the same target)"); }},
    });
    G_D3D11_State_SetVSConstantBuffers(0, D3D11ConstantSlots, savedVS);
    G_D3D11_State_SetPSConstantBuffers(0, D3D11ConstantSlots, savedPS);
}

TEST_F(GpuSweepD3D11State, FloatValues) {
    RunFloatRows({
        FRow{"G_D3D11_State_SetFogStartEnd", {0, 1},
             [](const FArgs& a) -> int64_t { return G_D3D11_State_SetFogStartEnd(F(a[0]), F(a[1])); }, Zero,
             [](const FArgs& a) {
                 const float s = F(a[0]), e = F(a[1]);
                 const float* f = FloatsOf(S.commonConstants);
                 const bool stored = !SameFloat(Before().fogStart, s) || !SameFloat(Before().fogEnd, e) ||
                                     Before().fogStart != s || Before().fogEnd != e;
                 if (!stored) return std::string();
                 return Check(SameFloat(S.fogStart, s) && SameFloat(S.fogEnd, e) && SameFloat(f[184], e / (e - s)) &&
                                  SameFloat(f[185], -1.0f / (e - s)),
                              "the fog range");
             }},
        FRow{"G_D3D11_SetFogStartEnd", {0, 1},
             [](const FArgs& a) -> int64_t { return G_D3D11_SetFogStartEnd(F(a[0]), F(a[1])); }, Zero,
             [](const FArgs& a) {
                 return Check(SameFloat(S.fogStart, F(a[0])) && SameFloat(S.fogEnd, F(a[1])), "the fog range");
             }},
        FRow{"G_D3D11_State_SetFogDensity", {1},
             [](const FArgs& a) -> int64_t { return G_D3D11_State_SetFogDensity(F(a[0])); }, Zero,
             [](const FArgs& a) {
                 return Check(SameFloat(S.fogDensity, F(a[0])) && SameFloat(FloatsOf(S.commonConstants)[186], F(a[0])),
                              "the fog density");
             }},
        FRow{"G_D3D11_State_SetModelParam", {0},
             [](const FArgs& a) -> int64_t { return G_D3D11_State_SetModelParam(F(a[0])); }, Zero,
             [](const FArgs& a) {
                 const float* t = FloatsOf(S.transformConstants);
                 bool ok = true;
                 for (int i = 56; i < 60; ++i) ok = ok && SameFloat(t[i], F(a[0]));
                 return Check(ok, "the model parameter");
             }},
        FRow{"G_D3D11_State_SetViewportRect", {0, 0, W, H},
             [](const FArgs& a) -> int64_t {
                 return G_D3D11_State_SetViewportRect(F(a[0]), F(a[1]), F(a[2]), F(a[3]));
             },
             Zero,
             [](const FArgs& a) {
                 const D3D11_VIEWPORT& v = S.viewport;
                 const float x1 = F(a[0]), y1 = F(a[1]), x2 = F(a[2]), y2 = F(a[3]);
                 const bool same = Before().viewport.TopLeftX == x1 && Before().viewport.TopLeftY == y1 &&
                                   Before().viewport.Width == x2 - x1 && Before().viewport.Height == y2 - y1;
                 if (same) return std::string();
                 return Check(SameFloat(v.TopLeftX, x1) && SameFloat(v.TopLeftY, y1) && SameFloat(v.Width, x2 - x1) &&
                                  SameFloat(v.Height, y2 - y1) && v.MinDepth == 0.0f && v.MaxDepth == 1.0f,
                              "the viewport");
             }},
    });
}

#undef KEPT_ROW

}  // namespace D3D11SweepRows
