// The sweep over the Direct3D 11 back end's own functions, with the back end
// started for real on the stand-in (offscreen, 64 x 48 x 32): the state
// cache's setters, the buffers and the batch, the shapes and image draws,
// the masks, targets, textures, filters, output and the thin object layer.
// Each call is judged by its result and by the state it leaves: a setter
// stores what its rule gives, and a refused call leaves the whole state
// record as it was.
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Buffer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Core.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11StateObject.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Prepare.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/D3D11.h"
#include "Source/Platform/D3D11Objects.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/ShaderContainer.h"
#include "Source/Platform/Window.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <memory>

namespace D3D11SweepRows {

using namespace VoDov;
using namespace LimitsTest;
using namespace Platform;

constexpr int W = 64, H = 48;  // the screen

int I(int64_t v) { return static_cast<int>(v); }
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }
float F(double v) { return static_cast<float>(v); }

// ---- The live back end, started once per suite.
HWND Window_ = nullptr;
int Picture_ = -1;   // an 8 x 8 graph
int Drawable_ = -1;  // an 8 x 8 graph that can be drawn into, with alpha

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

int32_t PrepareCountBefore_ = 0;
int32_t PrepareCountBefore() { return PrepareCountBefore_; }
// The state record as it was before the call under test.
const D3D11DeviceStateData& Before() {
    static auto* copy = new D3D11DeviceStateData{};
    return *copy;
}
void TakeBefore() {
    std::memcpy(const_cast<D3D11DeviceStateData*>(&Before()), &S, sizeof S);
    PrepareCountBefore_ = D3D11PrepareCount;
}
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
    bool wide = false;  // the swept arguments are 64-bit
    // Run before each call, ahead of the record of the state before it.
    std::function<void()> each = nullptr;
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
        e.wide = r.wide;
        Sweep(e, [&](const Entry&, const Args& a) -> std::string {
            if (r.each) r.each();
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
    // Just past each end of the int range too: for a float, whose nearest
    // value below INT_MIN is 2^31 + 256 away, that value.
    static const std::vector<double> values = {-INFINITY,     -1e30,         -double(FLT_MAX), -2147483904.0,
                                               double(INT32_MIN), -1073741824.0, -1.0,       -0.5,
                                               0.0,           0.5,           1.0,              1073741824.0,
                                               double(INT32_MAX), 2147483648.0, double(FLT_MAX), 1e30,
                                               INFINITY,      NAN};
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
    std::function<void()> each = nullptr;
};
void RunFloatRows(const std::vector<FRow>& rows) {
    for (const FRow& r : rows) {
        int failures = 0;
        auto run = [&](const FArgs& a) {
            if (r.skip && r.skip(a)) return;
            if (r.each) r.each();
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
    static void SetUpTestSuite() {
        started_ = StartD3D11();
        if (started_) {
            Picture_ = CreateGraphOfSize(8, 8, 0);
            Drawable_ = CreateDrawableGraph(8, 8, 1);
            started_ = Picture_ != -1 && Drawable_ != -1;
        }
    }
    static void TearDownTestSuite() {
        DeleteGraphHandle(Picture_);
        DeleteGraphHandle(Drawable_);
        Picture_ = Drawable_ = -1;
        EndD3D11();
    }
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
#define KEPT_ROW(name, function, field)                                                           \
    Row {                                                                                         \
        name, {1}, [](const Args& a) -> int64_t { return function(I(a[0])); }, Zero,         \
            [](const Args& a) { return Check(int64_t(field) == int64_t(I(a[0])), #field); }        \
    }

TEST_F(GpuSweepD3D11State, FlagsAndValuesKeptAsGiven) {
    RunRows({
        KEPT_ROW("G_D3D11_State_SetDepthBias", G_D3D11_State_SetDepthBias, S.rasterizerDesc.DepthBias),
        KEPT_ROW("G_D3D11_State_SetDepthEnable", G_D3D11_State_SetDepthEnable, S.depthStencilDesc.DepthEnable),
        KEPT_ROW("G_D3D11_State_SetFogEnable", G_D3D11_State_SetFogEnable, S.fogEnable),
        KEPT_ROW("G_D3D11_State_SetLighting", G_D3D11_State_SetLighting, S.lighting),
        KEPT_ROW("G_D3D11_State_SetKeepDestAlpha", G_D3D11_State_SetKeepDestAlpha, S.keepDestAlpha),
        KEPT_ROW("G_D3D11_SetFogEnabled", G_D3D11_SetFogEnabled, S.fogEnable),
        KEPT_ROW("G_D3D11_SetFogMode", G_D3D11_SetFogMode, S.fogMode),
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
        // Only the place and size are compared: a viewport equal in them
        // changes nothing (its depth range included); any other is kept
        // whole, all six fields as given.
        FRow{"G_D3D11_State_SetViewport", {0, 0, W, H, 0, 1},
             [](const FArgs& a) -> int64_t {
                 const D3D11_VIEWPORT v = {F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5])};
                 return G_D3D11_State_SetViewport(&v);
             },
             Zero,
             [](const FArgs& a) {
                 const D3D11_VIEWPORT& was = Before().viewport;
                 const bool same = Before().applyAll == 0 && was.TopLeftX == F(a[0]) && was.TopLeftY == F(a[1]) &&
                                   was.Width == F(a[2]) &&
                                   was.Height == F(a[3]);
                 const D3D11_VIEWPORT want = same ? was : D3D11_VIEWPORT{F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5])};
                 return Check(std::memcmp(&S.viewport, &want, sizeof want) == 0, "the viewport");
             },
             false},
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

// A shader pointer other than the one bound: the bound one's opposite
// between none and the shader the start-up bound, so that each call reaches
// past the early return.
template <class T>
T* Other(T* bound, T* some) { return bound == some ? nullptr : some; }

TEST_F(GpuSweepD3D11State, ShadersBuffersAndTextures) {
    // A box drawn and sent binds the 2-D shaders, the layout and the batch buffer.
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, 2, 2, 0xFFFFFF), 0);
    ASSERT_EQ(FlushD3D11Vertices(-1, nullptr), 0);
    static ID3D11VertexShader* vs0;
    static ID3D11PixelShader* ps0;
    static ID3D11InputLayout* layout0;
    static ID3D11Buffer* buffer0;
    static uint32_t stride0;
    vs0 = S.vertexShader, ps0 = S.pixelShader, layout0 = S.inputLayout, buffer0 = S.vertexBuffer,
    stride0 = S.vertexStride;
    ASSERT_NE(vs0, nullptr);
    ASSERT_NE(ps0, nullptr);
    ASSERT_NE(buffer0, nullptr);
    const int vs2D = S.vertexShader2D, ps2D = S.pixelShader2D;
    static ID3D11Texture2D* texture0;
    texture0 = S.targetTexture[0];
    RunRows({
        Row{"G_D3D11_State_SetVertexShader", {1},
            [](const Args& a) -> int64_t {
                return G_D3D11_State_SetVertexShader(Other(S.vertexShader, vs0), I(a[0]));
            },
            Zero,
            [](const Args& a) {
                return Check(S.vertexShader == Other(Before().vertexShader, vs0) && S.vertexShader2D == a[0],
                             "the vertex shader");
            }},
        Row{"G_D3D11_State_SetPixelShader", {1},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetPixelShader(Other(S.pixelShader, ps0), I(a[0])); },
            Zero,
            [](const Args& a) {
                return Check(S.pixelShader == Other(Before().pixelShader, ps0) && S.pixelShader2D == a[0],
                             "the pixel shader");
            }},
        Row{"G_D3D11_State_SetVertexBuffer", {20},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetVertexBuffer(buffer0, U(a[0])); }, Zero,
            [](const Args& a) { return Check(S.vertexBuffer == buffer0 && S.vertexStride == U(a[0]), "the stride"); }},
        // A 2-D vertex shader and a layout bound before each call: keep-2-D
        // leaves them, anything else unbinds both.
        Row{"G_D3D11_State_ResetVertexShader", {0},
            [](const Args& a) -> int64_t {
                G_D3D11_State_SetVertexShader(vs0, 1);
                G_D3D11_State_SetInputLayout(layout0);
                return G_D3D11_State_ResetVertexShader(I(a[0]));
            },
            Zero,
            [](const Args& a) {
                const bool kept = a[0] != 0;
                return Check(S.vertexShader == (kept ? vs0 : nullptr) && S.inputLayout == (kept ? layout0 : nullptr) &&
                                 S.vertexShader2D == (kept ? 1 : 0),
                             "the vertex shader");
            }},
        // With a texture: the size and its inverse are kept (0 for a side of 0).
        Row{"G_D3D11_State_SetBlendTexture", {8, 8},
            [](const Args& a) -> int64_t {
                G_D3D11_State_SetBlendTexture(nullptr, nullptr, 0, 0);
                return G_D3D11_State_SetBlendTexture(texture0, nullptr, I(a[0]), I(a[1]));
            },
            Zero,
            [](const Args& a) {
                const float iw = a[0] != 0 ? 1.0f / float(I(a[0])) : 0.0f, ih = a[1] != 0 ? 1.0f / float(I(a[1])) : 0.0f;
                return Check(S.blendTexture == texture0 && S.blendTextureWidth == a[0] && S.blendTextureHeight == a[1] &&
                                 SameFloat(S.blendTextureInvWidth, iw) && SameFloat(S.blendTextureInvHeight, ih),
                             "the blend texture's size");
            }},
        // No live shader handle is at any end value.
        Row{"G_D3D11_SetVertexShaderByHandle", {0},
            [](const Args& a) -> int64_t { return G_D3D11_SetVertexShaderByHandle(I(a[0])); }, Refused},
        Row{"G_D3D11_SetPixelShaderByHandle", {0},
            [](const Args& a) -> int64_t { return G_D3D11_SetPixelShaderByHandle(I(a[0])); }, Refused},
        Row{"G_D3D11_SetGeometryShaderByHandle", {0},
            [](const Args& a) -> int64_t { return G_D3D11_SetGeometryShaderByHandle(I(a[0])); }, Refused},
    });
    G_D3D11_State_SetBlendTexture(nullptr, nullptr, 0, 0);
    G_D3D11_State_SetVertexShader(vs0, vs2D);
    G_D3D11_State_SetInputLayout(layout0);
    G_D3D11_State_SetPixelShader(ps0, ps2D);
    G_D3D11_State_SetVertexBuffer(buffer0, stride0);
}

// A light of the given range and angles.
LightParams MakeLight(float range, float theta, float phi) {
    LightParams l{};
    l.type = 1;
    for (int k = 0; k < 4; ++k) l.diffuse[k] = l.specular[k] = l.ambient[k] = 0.5f;
    l.position = {1, 2, 3};
    l.direction = {0, 0, 1};
    l.range = range;
    l.attenuation0 = 1;
    l.theta = theta;
    l.phi = phi;
    return l;
}
// The light's floats in the common buffer: range squared, the cosine of half
// the outer angle, and the spot factor.
std::string LightKept(int index, const LightParams& l) {
    const float* f = FloatsOf(S.commonConstants) + index * 28;
    const float outer = float(std::cos(double(l.phi / 2.0f))), inner = float(std::cos(double(l.theta / 2.0f)));
    const float spot = std::fabs(inner - outer) < 1e-7f ? 100000.0f : 1.0f / (inner - outer);
    return Check(std::memcmp(S.lights[index], &l, sizeof l) == 0 && SameFloat(f[7], l.range * l.range) &&
                     SameFloat(f[15], outer) && SameFloat(f[19], spot),
                 "the light");
}

// Every constant a light puts in the common buffer, from the record as
// given: its type's bits, its place and direction through the view matrix,
// range squared, falloff, the colours, the attenuations, the cosine of half
// the outer angle and the spot factor.
std::string LightConstants(int index, const LightParams& l) {
    const float* f = FloatsOf(S.commonConstants) + index * 28;
    const float(*view)[4] = GraphicsMatrices.viewF.m;
    bool ok = std::memcmp(S.lights[index], &l, sizeof l) == 0 && std::memcmp(&f[0], &l.type, 4) == 0;
    const float p[3] = {l.position.x, l.position.y, l.position.z}, d[3] = {l.direction.x, l.direction.y, l.direction.z};
    for (int c = 0; c < 3; ++c) {
        ok = ok && SameFloat(f[4 + c], p[0] * view[0][c] + p[1] * view[1][c] + p[2] * view[2][c] + view[3][c]);
        ok = ok && SameFloat(f[8 + c], d[0] * view[0][c] + d[1] * view[1][c] + d[2] * view[2][c]);
        ok = ok && SameFloat(f[12 + c], l.diffuse[c]) && SameFloat(f[16 + c], l.specular[c]);
    }
    for (int k = 0; k < 4; ++k) ok = ok && SameFloat(f[20 + k], l.ambient[k]);
    ok = ok && SameFloat(f[24], l.attenuation0) && SameFloat(f[25], l.attenuation1) && SameFloat(f[26], l.attenuation2);
    ok = ok && SameFloat(f[7], l.range * l.range) && SameFloat(f[11], l.falloff);
    if (!ok) return Check(false, "the light's constants");
    return LightKept(index, l);
}
// The light record's fields, each in turn at its type's ends.
TEST_F(GpuSweepD3D11State, LightFields) {
    using Set = void (*)(LightParams*, double);
    static const std::pair<const char*, Set> floats[] = {
        {"diffuse", [](LightParams* l, double v) { for (float& c : l->diffuse) c = F(v); }},
        {"specular", [](LightParams* l, double v) { for (float& c : l->specular) c = F(v); }},
        {"ambient", [](LightParams* l, double v) { for (float& c : l->ambient) c = F(v); }},
        {"position.x", [](LightParams* l, double v) { l->position.x = F(v); }},
        {"position.y", [](LightParams* l, double v) { l->position.y = F(v); }},
        {"position.z", [](LightParams* l, double v) { l->position.z = F(v); }},
        {"direction.x", [](LightParams* l, double v) { l->direction.x = F(v); }},
        {"direction.y", [](LightParams* l, double v) { l->direction.y = F(v); }},
        {"direction.z", [](LightParams* l, double v) { l->direction.z = F(v); }},
        {"falloff", [](LightParams* l, double v) { l->falloff = F(v); }},
        {"attenuation0", [](LightParams* l, double v) { l->attenuation0 = F(v); }},
        {"attenuation1", [](LightParams* l, double v) { l->attenuation1 = F(v); }},
        {"attenuation2", [](LightParams* l, double v) { l->attenuation2 = F(v); }},
        {"range", [](LightParams* l, double v) { l->range = F(v); }},
        {"theta", [](LightParams* l, double v) { l->theta = F(v); }},
        {"phi", [](LightParams* l, double v) { l->phi = F(v); }},
    };
    int failures = 0;
    auto run = [&](const char* field, const LightParams& l) {
        for (int direct = 0; direct < 2; ++direct) {
            const int got = direct ? G_D3D11_SetLightState(2, &l) : G_D3D11_State_SetLightState(2, &l);
            std::string why = got == 0 ? LightConstants(2, l) : "gives " + std::to_string(got) + ", not 0";
            if (!why.empty() && ++failures <= 10)
                ADD_FAILURE() << (direct ? "G_D3D11_SetLightState " : "G_D3D11_State_SetLightState ") << field << " "
                              << why;
        }
    };
    // Any type is kept as given (the shaders treat an unknown one as none).
    for (int64_t v : IntEnds()) {
        LightParams l = MakeLight(100, 0.5f, 1.0f);
        l.type = I(v);
        run(("type " + std::to_string(v)).c_str(), l);
    }
    for (const auto& [field, set] : floats)
        for (double v : FloatEnds()) {
            LightParams l = MakeLight(100, 0.5f, 1.0f);
            set(&l, v);
            run((std::string(field) + " " + std::to_string(v)).c_str(), l);
        }
}

TEST_F(GpuSweepD3D11State, Lights) {
    RunRows({
        Row{"G_D3D11_State_SetLightState", {0},
            [](const Args& a) -> int64_t {
                const LightParams l = MakeLight(100, 0.5f, 1.0f);
                return G_D3D11_State_SetLightState(I(a[0]), &l);
            },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 5 ? -1 : 0; },
            [](const Args& a) { return a[0] < 0 || a[0] > 5 ? "" : LightKept(I(a[0]), MakeLight(100, 0.5f, 1.0f)); }},
        Row{"G_D3D11_SetLightState", {0},
            [](const Args& a) -> int64_t {
                const LightParams l = MakeLight(50, 0.5f, 1.0f);
                return G_D3D11_SetLightState(I(a[0]), &l);
            },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 5 ? -1 : 0; },
            [](const Args& a) { return a[0] < 0 || a[0] > 5 ? "" : LightKept(I(a[0]), MakeLight(50, 0.5f, 1.0f)); }},
    });
    RunFloatRows({
        FRow{"G_D3D11_State_SetLightState_range_angles", {100, 0.5, 1.0},
             [](const FArgs& a) -> int64_t {
                 const LightParams l = MakeLight(F(a[0]), F(a[1]), F(a[2]));
                 return G_D3D11_State_SetLightState(1, &l);
             },
             Zero, [](const FArgs& a) { return LightKept(1, MakeLight(F(a[0]), F(a[1]), F(a[2]))); }},
    });
}

TEST_F(GpuSweepD3D11State, TextureTransform) {
    static Matrix4x4F m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = float(r * 4 + c + 1);
    auto kept = [](const Args& a) {
        static const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        if (Before().textureTransformEnable == 0 && a[0] == 0) return Check(Unchanged(), "the state (no transform)");
        const float(*want)[4] = a[0] == 1 ? m.m : identity;
        const float* t = FloatsOf(S.textureConstants) + 48;
        bool ok = S.textureTransformEnable == a[0] && std::memcmp(S.textureTransform, want, sizeof S.textureTransform) == 0;
        for (int c = 0; c < 2; ++c)
            for (int r = 0; r < 4; ++r) ok = ok && t[c * 4 + r] == want[r][c];
        return Check(ok, "the texture transform");
    };
    RunRows({
        Row{"G_D3D11_State_SetTextureTransform", {0},
            [](const Args& a) -> int64_t { return G_D3D11_State_SetTextureTransform(I(a[0]), m.m); }, Zero, kept},
        Row{"G_D3D11_SetTextureTransform", {0},
            [](const Args& a) -> int64_t { return G_D3D11_SetTextureTransform(I(a[0]), &m); }, Zero, kept},
    });
}

// Each element of a matrix at every float end, one at a time (the others
// those of an ordinary matrix): `state` gives "" when the device holds what
// the rule makes of it.
void SweepMatrix(const char* name, const std::function<int(const Matrix4x4F&)>& call,
                 const std::function<std::string(const Matrix4x4F&)>& state) {
    int failures = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (double v : FloatEnds()) {
                Matrix4x4F m{};
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j) m.m[i][j] = float(i * 4 + j + 1);
                m.m[r][c] = F(v);
                const int got = call(m);
                std::string why = got == 0 ? state(m) : "gives " + std::to_string(got) + ", not 0";
                if (!why.empty() && ++failures <= 10)
                    ADD_FAILURE() << name << " m[" << r << "][" << c << "] = " << v << " " << why;
            }
}
// The first `columns` columns of the matrix, bit for bit (a NaN kept as NaN).
bool HoldsColumns(const float* to, const Matrix4x4F& m, int columns) {
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::memcmp(&to[c * 4 + r], &m.m[r][c], sizeof(float)) != 0) return false;
    return true;
}

TEST_F(GpuSweepD3D11State, Matrices) {
    // The view and world matrices' first three columns go to the transform
    // constants as given (the fourth is the projective one the shaders do
    // not read); a texture transform in use is kept whole and its first two
    // columns go to the texture constants.
    SweepMatrix("G_D3D11_SetViewMatrix", [](const Matrix4x4F& m) { return G_D3D11_SetViewMatrix(&m); },
                [](const Matrix4x4F& m) {
                    return Check(HoldsColumns(FloatsOf(S.transformConstants) + 32, m, 3), "the view matrix");
                });
    SweepMatrix("G_D3D11_SetWorldMatrix", [](const Matrix4x4F& m) { return G_D3D11_SetWorldMatrix(&m); },
                [](const Matrix4x4F& m) {
                    return Check(HoldsColumns(FloatsOf(S.transformConstants) + 44, m, 3), "the world matrix");
                });
    SweepMatrix("G_D3D11_SetTextureTransform", [](const Matrix4x4F& m) { return G_D3D11_SetTextureTransform(1, &m); },
                [](const Matrix4x4F& m) {
                    return Check(S.textureTransformEnable == 1 &&
                                     std::memcmp(S.textureTransform, m.m, sizeof S.textureTransform) == 0 &&
                                     HoldsColumns(FloatsOf(S.textureConstants) + 48, m, 2),
                                 "the texture transform");
                });
    G_D3D11_SetTextureTransform(0, nullptr);
    // The projection is made from the graphics core's own matrices: the one
    // handed in changes nothing.
    static float made[16];
    Matrix4x4F ordinary{};
    ASSERT_EQ(G_D3D11_ApplyProjection(&ordinary), 0);
    std::memcpy(made, FloatsOf(S.transformConstants) + 16, sizeof made);
    SweepMatrix("G_D3D11_ApplyProjection", [](const Matrix4x4F& m) { return G_D3D11_ApplyProjection(&m); },
                [](const Matrix4x4F&) {
                    return Check(std::memcmp(made, FloatsOf(S.transformConstants) + 16, sizeof made) == 0,
                                 "the projection");
                });
}

// The state-object cache's slots: a description the cache holds maps to its
// slot, any other is a one-off (-1). Each number field in turn at its ends,
// from a description the cache holds.
TEST_F(GpuSweepD3D11State, CacheSlots) {
    int failures = 0;
    auto expect = [&](const char* what, double v, int got, int want) {
        if (got != want && ++failures <= 10)
            ADD_FAILURE() << what << " = " << v << " gives slot " << got << ", not " << want;
    };
    // Samplers: no LOD bias, the whole LOD range, a black border, and an
    // anisotropy of 1, 2 or 16 (the slot's last three).
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER(0);
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_MODE(1);
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    sampler.MinLOD = -FLT_MAX;
    sampler.MaxLOD = FLT_MAX;
    const int base = GetD3D11SamplerCacheSlot(sampler);
    ASSERT_GE(base, 0);
    for (int64_t v : IntEnds()) {
        D3D11_SAMPLER_DESC d = sampler;
        d.MaxAnisotropy = U(v);
        const int step = d.MaxAnisotropy == 1 ? 0 : d.MaxAnisotropy == 2 ? 1 : d.MaxAnisotropy == 16 ? 2 : -1;
        expect("sampler MaxAnisotropy", double(d.MaxAnisotropy), GetD3D11SamplerCacheSlot(d), step < 0 ? -1 : base + step);
    }
    using SamplerField = float* (*)(D3D11_SAMPLER_DESC*);
    static const std::pair<const char*, SamplerField> samplerFloats[] = {
        {"sampler MipLODBias", [](D3D11_SAMPLER_DESC* d) { return &d->MipLODBias; }},
        {"sampler BorderColor[0]", [](D3D11_SAMPLER_DESC* d) { return &d->BorderColor[0]; }},
        {"sampler BorderColor[3]", [](D3D11_SAMPLER_DESC* d) { return &d->BorderColor[3]; }},
        {"sampler MinLOD", [](D3D11_SAMPLER_DESC* d) { return &d->MinLOD; }},
        {"sampler MaxLOD", [](D3D11_SAMPLER_DESC* d) { return &d->MaxLOD; }},
    };
    for (const auto& [what, field] : samplerFloats)
        for (double v : FloatEnds()) {
            D3D11_SAMPLER_DESC d = sampler;
            const float held = *field(&d);
            *field(&d) = F(v);
            expect(what, v, GetD3D11SamplerCacheSlot(d), F(v) == held ? base : -1);
        }
    // Rasterisers: solid or wireframe, any cull mode, depth clip and
    // multisampling on or off; anything else (a depth bias, a scissor,
    // antialiased lines, counter-clockwise fronts) is a one-off.
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_MODE(3);
    raster.CullMode = D3D11_CULL_MODE(1);
    raster.DepthClipEnable = 1;
    auto slot = [](const D3D11_RASTERIZER_DESC& d) -> int {
        const bool held = d.FrontCounterClockwise == 0 && d.DepthBias == 0 && d.DepthBiasClamp == 0.0f &&
                          d.SlopeScaledDepthBias == 0.0f && d.ScissorEnable == 0 && d.AntialiasedLineEnable == 0 &&
                          d.FillMode >= 2 && d.FillMode <= 3 && d.CullMode >= 1 && d.CullMode <= 3 &&
                          (d.DepthClipEnable == 0 || d.DepthClipEnable == 1) &&
                          (d.MultisampleEnable == 0 || d.MultisampleEnable == 1);
        return held ? int(d.FillMode) * 4 + int(d.CullMode) * 16 + d.DepthClipEnable * 2 + d.MultisampleEnable : -1;
    };
    using IntField = int* (*)(D3D11_RASTERIZER_DESC*);
    static const std::pair<const char*, IntField> rasterInts[] = {
        {"FrontCounterClockwise", [](D3D11_RASTERIZER_DESC* d) { return &d->FrontCounterClockwise; }},
        {"DepthBias", [](D3D11_RASTERIZER_DESC* d) { return &d->DepthBias; }},
        {"DepthClipEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->DepthClipEnable; }},
        {"ScissorEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->ScissorEnable; }},
        {"MultisampleEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->MultisampleEnable; }},
        {"AntialiasedLineEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->AntialiasedLineEnable; }},
    };
    for (const auto& [what, field] : rasterInts)
        for (int64_t v : IntEnds()) {
            D3D11_RASTERIZER_DESC d = raster;
            *field(&d) = I(v);
            expect(what, double(v), GetD3D11RasterizerCacheSlot(d), slot(d));
        }
    for (int64_t v : IntEnds()) {
        D3D11_RASTERIZER_DESC d = raster;
        d.FillMode = D3D11_FILL_MODE(U(v));
        expect("FillMode", double(U(v)), GetD3D11RasterizerCacheSlot(d), slot(d));
        d = raster;
        d.CullMode = D3D11_CULL_MODE(U(v));
        expect("CullMode", double(U(v)), GetD3D11RasterizerCacheSlot(d), slot(d));
    }
    for (double v : FloatEnds()) {
        D3D11_RASTERIZER_DESC d = raster;
        d.DepthBiasClamp = F(v);
        expect("DepthBiasClamp", v, GetD3D11RasterizerCacheSlot(d), slot(d));
        d = raster;
        d.SlopeScaledDepthBias = F(v);
        expect("SlopeScaledDepthBias", v, GetD3D11RasterizerCacheSlot(d), slot(d));
    }
    // Depth-stencil states: no stencil (full masks, faces that keep and
    // always pass), depth on or off, any write mask and comparison.
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = 1;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_FUNC(4);
    depth.StencilReadMask = depth.StencilWriteMask = 255;
    depth.FrontFace = depth.BackFace = {1, 1, 1, D3D11_COMPARISON_ALWAYS};
    auto depthSlot = [](const D3D11_DEPTH_STENCIL_DESC& d) -> int {
        auto plain = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
            return f.StencilFailOp == 1 && f.StencilDepthFailOp == 1 && f.StencilPassOp == 1 &&
                   f.StencilFunc == D3D11_COMPARISON_ALWAYS;
        };
        const bool held = d.StencilEnable == 0 && d.StencilReadMask == 255 && d.StencilWriteMask == 255 &&
                          plain(d.FrontFace) && plain(d.BackFace) && (d.DepthEnable == 0 || d.DepthEnable == 1) &&
                          d.DepthFunc <= 8 && d.DepthWriteMask <= 1;
        return held ? d.DepthEnable * 18 + (d.DepthWriteMask == 1 ? 9 : 0) + int(d.DepthFunc) : -1;
    };
    using DepthField = void (*)(D3D11_DEPTH_STENCIL_DESC*, int64_t);
    static const std::pair<const char*, DepthField> depthFields[] = {
        {"DepthEnable", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->DepthEnable = I(v); }},
        {"DepthWriteMask", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->DepthWriteMask = D3D11_DEPTH_WRITE_MASK(U(v)); }},
        {"DepthFunc", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->DepthFunc = D3D11_COMPARISON_FUNC(U(v)); }},
        {"StencilEnable", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->StencilEnable = I(v); }},
        {"StencilReadMask", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->StencilReadMask = BYTE(v); }},
        {"StencilWriteMask", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->StencilWriteMask = BYTE(v); }},
        {"FrontFace.StencilFailOp", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->FrontFace.StencilFailOp = U(v); }},
        {"FrontFace.StencilDepthFailOp",
         [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->FrontFace.StencilDepthFailOp = U(v); }},
        {"FrontFace.StencilPassOp", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->FrontFace.StencilPassOp = U(v); }},
        {"FrontFace.StencilFunc",
         [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->FrontFace.StencilFunc = D3D11_COMPARISON_FUNC(U(v)); }},
        {"BackFace.StencilFailOp", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->BackFace.StencilFailOp = U(v); }},
        {"BackFace.StencilDepthFailOp",
         [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->BackFace.StencilDepthFailOp = U(v); }},
        {"BackFace.StencilPassOp", [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->BackFace.StencilPassOp = U(v); }},
        {"BackFace.StencilFunc",
         [](D3D11_DEPTH_STENCIL_DESC* d, int64_t v) { d->BackFace.StencilFunc = D3D11_COMPARISON_FUNC(U(v)); }},
    };
    for (const auto& [what, set] : depthFields)
        for (int64_t v : IntEnds()) {
            D3D11_DEPTH_STENCIL_DESC d = depth;
            set(&d, v);
            expect(what, double(v), GetD3D11DepthStencilCacheSlot(d), depthSlot(d));
        }
}

// ---- The batch, the common buffers, the one-off arrays.
class GpuSweepD3D11Buffer : public Live {};

alignas(16) uint8_t Zeros_[8192] = {};

std::vector<uint32_t> TexturePixels(ID3D11Texture2D* texture);

// The grid rows' screen: cleared to black, then a grid of white vertices
// spread evenly over the rectangle (GridLeft, GridTop) - (GridRight,
// GridBottom), drawn by the untextured two-dimensional pixel shader with no
// blending.
constexpr int GridLeft = 8, GridTop = 6, GridRight = 40, GridBottom = 30;
bool GridRefused(int64_t columns, int64_t rows) {
    return columns < 2 || rows < 2 || columns > 499 || columns * rows > 65536;
}
struct GridVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
const void* GridOver(int columns, int rows) {
    static std::vector<GridVertex> grid(65536);
    if (GridRefused(columns, rows)) return grid.data();
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i)
            grid[size_t(j) * columns + i] = {
                float(GridLeft + double(GridRight - GridLeft) * i / (columns - 1)),
                float(GridTop + double(GridBottom - GridTop) * j / (rows - 1)), 0, 1, 0xFFFFFFFF, 0, 0};
    return grid.data();
}
std::vector<uint32_t> ScreenPixels() {
    FlushD3D11Vertices(-1, nullptr);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    GetD3D11ScreenTarget(&texture, &view);
    return TexturePixels(texture);
}
// The screen cleared to black for white shapes drawn by the untextured
// two-dimensional pixel shader with no blending and no depth test; the
// screen's texture.
ID3D11Texture2D* StartProbe() {
    FlushD3D11Vertices(-1, nullptr);
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    GetD3D11ScreenTarget(&texture, &view);
    static const float black[4] = {0, 0, 0, 1};
    D3D11_ClearRenderTargetView(view, black);
    G_D3D11_State_SetBlendMode(0, 0);
    G_D3D11_State_SetDepthEnable(0);
    G_D3D11_State_SetCullMode(0);
    G_D3D11_State_SetPixelShader(D3D11Shaders.noTexture[0], 1);
    return texture;
}
void StartGrid() { StartProbe(); }
// A white 8 x 8 square at (x, y) and depth z, as two triangles of untextured
// two-dimensional vertices.
struct ProbeVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
struct Square {
    ProbeVertex v[6];
};
Square SquareAt(int x, int y, float z) {
    const float x0 = float(x), y0 = float(y), x1 = x0 + 8, y1 = y0 + 8;
    const uint32_t c = 0xFFFFFFFF;
    return {{{x0, y0, z, 1, c}, {x1, y0, z, 1, c}, {x0, y1, z, 1, c}, {x1, y0, z, 1, c}, {x1, y1, z, 1, c},
             {x0, y1, z, 1, c}}};
}
// The screen holds the grid's rectangle in white (when drawn) and black
// everywhere else.
std::string GridDrawn(bool drawn) {
    const std::vector<uint32_t> pixels = ScreenPixels();
    if (pixels.size() != size_t(W) * H) return "no screen to read";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = drawn && x >= GridLeft && x < GridRight && y >= GridTop && y < GridBottom;
            const uint32_t want = inside ? 0xFFFFFFFF : 0xFF000000;
            if (pixels[size_t(y) * W + x] != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(pixels[size_t(y) * W + x]) + (inside ? ", not the grid's" : ", not the screen's");
        }
    return "";
}

TEST_F(GpuSweepD3D11Buffer, BatchAndArrays) {
    RunRows({
        Row{"GetD3D11BatchFormat", {0, 1},
            [](const Args& a) -> int64_t { return GetD3D11BatchFormat(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t {
                if (a[0] == 0) return a[1] == 1 ? 1 : a[1] == 2 ? 2 : 0;
                return a[1] == 0 ? 3 : a[1] == 1 ? 4 : 0;
            }},
        // A negative type keeps the batch's type.
        Row{"FlushD3D11Vertices", {-1},
            [](const Args& a) -> int64_t { return FlushD3D11Vertices(I(a[0]), nullptr); }, Zero,
            [](const Args& a) {
                return Check(S.batchCount == 0 && S.batchType == (a[0] >= 0 ? a[0] : Before().batchType) &&
                                 S.batchWrite == S.batchMapped && S.batchMapped != nullptr,
                             "the batch");
            },
            true, nullptr, true, nullptr, [] { FlushD3D11Vertices(0, nullptr); }},
        // Room for count vertices (1 when a write pointer came back): a count
        // below 0 or beyond the 64 KiB buffer at the batch's stride is refused.
        Row{"ReserveD3D11Vertices", {0, 6},
            [](const Args& a) -> int64_t {
                return ReserveD3D11Vertices(I(a[0]), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, I(a[1])) != nullptr;
            },
            [](const Args& a) -> int64_t {
                const int64_t stride = D3D11VertexStrides[GetD3D11BatchFormat(S.batchType, S.batchTextureKind)];
                return a[1] >= 0 && a[1] * stride <= D3D11StandardVertexBufferSize ? 1 : 0;
            },
            [](const Args& a) {
                const int64_t stride = D3D11VertexStrides[GetD3D11BatchFormat(S.batchType, S.batchTextureKind)];
                if (a[1] < 0 || a[1] * stride > D3D11StandardVertexBufferSize)
                    return Check(Unchanged(), "the state (a count refused)");
                // A negative type is no type: the flush it brings keeps the batch's.
                return Check(S.batchType == (a[0] >= 0 ? a[0] : Before().batchType) && S.batchTopology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST &&
                                 S.batchWrite - S.batchMapped == S.batchCount * stride,
                             "the batch");
            },
            true, nullptr, true, nullptr,
            [] {
                // The reserved vertices are zero: a batch of nothing visible.
                std::memset(S.batchMapped, 0, size_t(S.batchWrite - S.batchMapped));
                FlushD3D11Vertices(0, nullptr);
            }},
        // The array must hold what the count names: counts the buffer cap
        // (128 MiB) refuses are read from nowhere; those it takes are skipped
        // past the 8 KiB array.
        Row{"G_D3D11_DrawVertexArray", {0, 3, 1},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawVertexArray(I(a[0]), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Zeros_, I(a[1]), I(a[2]));
            },
            [](const Args& a) -> int64_t {
                if (a[0] < 0 || a[0] >= D3D11Vertex_FormatCount || a[1] <= 0) return -1;
                return a[1] * D3D11VertexStrides[a[0]] > (int64_t(128) << 20) ? -1 : 0;
            },
            nullptr, true,
            [](const Args& a) {
                return a[0] >= 0 && a[0] < D3D11Vertex_FormatCount && a[1] > 0 &&
                       a[1] * D3D11VertexStrides[a[0]] <= (int64_t(128) << 20) &&
                       (a[1] * D3D11VertexStrides[a[0]] > int64_t(sizeof Zeros_) || a[0] == D3D11Vertex_Lit3D);
            },
            false},
        Row{"G_D3D11_DrawIndexedArray", {0, 3, 3, 1},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawIndexedArray(I(a[0]), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Zeros_, I(a[1]), Zeros_,
                                                I(a[2]), DXGI_FORMAT_R16_UINT, I(a[3]));
            },
            [](const Args& a) -> int64_t {
                if (a[0] < 0 || a[0] >= D3D11Vertex_FormatCount || a[1] <= 0 || a[2] <= 0) return -1;
                const int64_t cap = int64_t(128) << 20;
                return a[1] * D3D11VertexStrides[a[0]] > cap || a[2] * 2 > cap ? -1 : 0;
            },
            nullptr, true,
            [](const Args& a) {
                if (a[0] < 0 || a[0] >= D3D11Vertex_FormatCount || a[1] <= 0 || a[2] <= 0) return false;
                const int64_t cap = int64_t(128) << 20, vb = a[1] * D3D11VertexStrides[a[0]];
                if (vb > cap) return false;
                // The vertices are read first: past the array they are skipped.
                if (vb > int64_t(sizeof Zeros_) || a[0] == D3D11Vertex_Lit3D) return true;
                return a[2] * 2 <= cap && a[2] * 2 > int64_t(sizeof Zeros_);
            },
            false},
        // A grid of columns x rows vertices: fewer than 2 either way, more
        // than 499 columns, or more vertices than 16-bit indices name is
        // refused with the screen as it was; an accepted grid covers its
        // rectangle and nothing else.
        Row{"G_D3D11_DrawGridStrip", {8, 8},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawGridStrip(GridOver(I(a[0]), I(a[1])), I(a[0]), I(a[1]));
            },
            [](const Args& a) -> int64_t { return GridRefused(a[0], a[1]) ? -1 : 0; },
            [](const Args& a) { return GridDrawn(!GridRefused(a[0], a[1])); }, true, nullptr, true, nullptr,
            nullptr, false, StartGrid},
    });
}

// Grids the ends above do not reach: the smallest, one of the most columns
// whose row pairs each fill the index list (drawn pair by pair), and the
// most vertices 16-bit indices name.
TEST_F(GpuSweepD3D11Buffer, GridStripShapes) {
    for (const auto& [columns, rows] : {std::pair{2, 2}, {8, 8}, {499, 3}, {499, 131}, {256, 256}}) {
        StartGrid();
        EXPECT_EQ(G_D3D11_DrawGridStrip(GridOver(columns, rows), columns, rows), 0) << columns << " x " << rows;
        EXPECT_EQ(GridDrawn(true), "") << columns << " x " << rows;
    }
    FlushD3D11Vertices(-1, nullptr);
}

TEST_F(GpuSweepD3D11Buffer, CommonBuffersAndRecords) {
    // Each row starts from no common buffer: a request it cannot hold
    // (above 128 MiB) is refused; else the size becomes the request plus
    // 16 KiB rounded up to 16 bytes, and a request within the size is 0.
    auto commonRow = [](const char* name, int (*ensure)(int64_t), int64_t D3D11DeviceStateData::*size,
                        int (*release)()) {
        Row r{name, {1},
              [ensure, release](const Args& a) -> int64_t {
                  release();
                  return ensure(a[0]);
              },
              [](const Args& a) -> int64_t { return a[0] > (int64_t(128) << 20) ? -1 : 0; },
              [size](const Args& a) {
                  const int64_t want = a[0] <= 0 || a[0] > (int64_t(128) << 20) ? 0 : (a[0] + 16399) / 16 * 16;
                  return Check(S.*size == want, "the buffer's size");
              }};
        r.wide = true;
        r.wholeOnRefusal = false;  // the release before the call changes the record
        return r;
    };
    std::vector<Row> rows = {
        commonRow("G_D3D11_EnsureCommonVertexBuffer", G_D3D11_EnsureCommonVertexBuffer,
                  &D3D11DeviceStateData::commonVertexBufferSize, G_D3D11_ReleaseCommonVertexBuffer),
        commonRow("G_D3D11_EnsureCommonIndexBuffer", G_D3D11_EnsureCommonIndexBuffer,
                  &D3D11DeviceStateData::commonIndexBufferSize, G_D3D11_ReleaseCommonIndexBuffer),
        // A record of a size of 16 bytes times n (n at least 1); else none.
        Row{"G_D3D11_CreateConstantBufferRecord", {16},
            [](const Args& a) -> int64_t {
                const int count = GetD3D11ConstantBufferRecordCount();
                D3D11ConstantBuffer* record = G_D3D11_CreateConstantBufferRecord(I(a[0]), nullptr);
                const bool made = record != nullptr && record->size == a[0] &&
                                  GetD3D11ConstantBufferRecordCount() == count + 1;
                G_D3D11_ReleaseConstantBufferRecord(record);
                return made ? 1 : record == nullptr ? 0 : -99;
            },
            [](const Args& a) -> int64_t { return a[0] > 0 && a[0] % 16 == 0 ? 1 : 0; }},
    };
    RunRows(rows);
}

// ---- Shapes.
class GpuSweepD3D11Shape : public Live {};

// A round shape of a reach beyond 4096 that meets the screen: its walk
// takes time with the radius (the speed of the walk, not the range).
bool LongWalk(int64_t x, int64_t y, int64_t rx, int64_t ry) {
    rx = rx < 0 ? -rx : rx, ry = ry < 0 ? -ry : ry;
    if (std::max(rx, ry) <= 4096) return false;
    return x - rx - 2 < W && x + rx + 2 >= 0 && y - ry - 2 < H && y + ry + 2 >= 0;
}
// The rings a thick oval has (inner and outer radii on both axes above 0).
bool HasRings(int64_t rx, int64_t ry, int64_t t) {
    const int64_t h = t / 2, e = t % 2 == 0 ? 1 : 0;
    return rx + e - h > 0 && ry + e - h > 0 && rx + h > 0 && ry + h > 0;
}
// Nothing left in the batch or the state when the shape covers no pixel.
std::function<std::string(const Args&)> NothingWhen(std::function<bool(const Args&)> empty) {
    return [empty](const Args& a) { return empty(a) ? Check(Unchanged(), "the state (nothing to draw)") : ""; };
}

// ---- The circles' pixels, as their chunks hand them to the device.
// A point (x + 0.1, y + 0.1) is pixel (x, y); a span's two vertices, (x0 +
// 0.1, row + 0.2 or 0.1) and (x1 + 1.1, the same), cover columns x0 .. x1.
struct Covered {
    bool pixel[H][W];
    int spans[H];   // spans per row
    bool outside;   // a point or span that is no pixel of the screen
};
Covered Covered_;
void CoverChunk(const void* vertices, int count, int topology) {
    struct V {
        float x, y, z, rhw;
        uint32_t colour;
    };
    const V* v = static_cast<const V*>(vertices);
    auto mark = [](int64_t x, int64_t y) {
        if (x < 0 || x >= W || y < 0 || y >= H) Covered_.outside = true;
        else Covered_.pixel[y][x] = true;
    };
    if (topology == 1)
        for (int i = 0; i < count; ++i) mark(int64_t(std::floor(v[i].x)), int64_t(std::floor(v[i].y)));
    else
        for (int i = 0; i + 1 < count; i += 2) {
            const int64_t row = int64_t(std::floor(v[i].y)), x0 = int64_t(std::floor(v[i].x)),
                          x1 = int64_t(std::floor(v[i + 1].x)) - 1;
            if (row >= 0 && row < H) ++Covered_.spans[row];
            for (int64_t x = x0; x <= x1; ++x) mark(x, row);
        }
}
void StartCovering() {
    std::memset(&Covered_, 0, sizeof Covered_);
    D3D11ShapeChunkHook = CoverChunk;
}
void EndCovering() { D3D11ShapeChunkHook = nullptr; }

// The midpoint walk of a circle of radius R in closed form. At step k it
// holds r and d = 2 (k + 1)^2 + r^2 + (r - 1)^2 - 2 R^2 (d = 3 - 2R at k = 0,
// and each update keeps it so), and takes r - 1 for step k + 1 exactly when
// r^2 + (r - 1)^2 reaches 2 (R^2 - (k + 1)^2): r at step k >= 1 is the
// largest value whose y^2 + (y - 1)^2 stays below 2 (R^2 - k^2), -1 where
// none does. Worked in 128 bits, so that every int radius and centre fits.
struct CircleWalk {
    int64_t R;
    int64_t last;  // the last step k the walk takes (k <= r)
    explicit CircleWalk(int64_t radius) : R(radius) {
        int64_t lo = 0, hi = R + 1;  // k <= r(k) holds at lo, fails at hi
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (mid <= r(mid) ? lo : hi) = mid;
        }
        last = lo;
    }
    int64_t r(int64_t k) const {
        if (k == 0) return R;
        using W128 = __int128;
        const W128 limit = 2 * (W128(R) * R - W128(k) * k);
        if (limit <= 1) return -1;
        auto h = [](W128 y) { return 2 * y * y - 2 * y + 1; };
        int64_t y = int64_t((1.0L + std::sqrt(static_cast<long double>(2 * limit - 1))) / 2.0L);
        while (h(W128(y) + 1) < limit) ++y;
        while (y > 0 && h(y) >= limit) --y;
        return y;
    }
    // d >= 0 at step k: r falls for step k + 1.
    bool falls(int64_t k) const { return r(k + 1) < r(k); }
    // The last step whose r is at least j (-1 for none).
    int64_t lastAtLeast(int64_t j) const {
        if (R < j) return -1;
        int64_t lo = 0, hi = last + 1;
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (r(mid) >= j ? lo : hi) = mid;
        }
        return lo;
    }
    // The first step whose r is at most j (last + 1 for none).
    int64_t firstAtMost(int64_t j) const {
        int64_t lo = -1, hi = last + 1;
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (r(mid) <= j ? hi : lo) = mid;
        }
        return hi;
    }
};
const RECT& Clip() { return GraphicsDrawState.clip; }
// The outline's pixels on the screen: the axis points of step 0 and the
// eight points (+-r, +-k), (+-k, +-r) of each later step, those inside the
// clip. A negative radius draws nothing.
void OutlineModel(int64_t cx, int64_t cy, int64_t radius, bool (*out)[W]) {
    if (radius < 0) return;
    const CircleWalk w(radius);
    for (int y = Clip().top; y < Clip().bottom; ++y)
        for (int x = Clip().left; x < Clip().right; ++x) {
            const int64_t a = std::abs(x - cx), b = std::abs(y - cy), m = std::min(a, b), M = std::max(a, b);
            out[y][x] = m == 0 ? M == radius : m <= w.last && w.r(m) == M;
        }
}
// The filled circle's spans: step k gives rows y +- k the half-width r, and
// when d >= 0 rows y +- r the half-width k; a row takes the first span of the
// walk that meets the clip's columns, cut to them.
void FilledModel(int64_t cx, int64_t cy, int64_t radius, bool (*out)[W]) {
    if (radius < 0) return;
    const CircleWalk w(radius);
    for (int y = Clip().top; y < Clip().bottom; ++y) {
        const int64_t j = std::abs(y - cy);
        struct Span {
            int64_t step, half;
        };
        Span spans[2];
        int n = 0;
        if (j <= w.last) spans[n++] = {j, w.r(j)};
        const int64_t k = w.lastAtLeast(j);
        if (k >= 0 && w.r(k) == j && w.falls(k)) {
            const Span s{k, k};
            if (n == 1 && k < j) spans[1] = spans[0], spans[0] = s, n = 2;
            else spans[n++] = s;
        }
        for (int i = 0; i < n; ++i) {
            const int64_t x0 = cx - spans[i].half, x1 = cx + spans[i].half;
            if (x1 < Clip().left || x0 >= Clip().right) continue;
            for (int64_t x = std::max<int64_t>(x0, Clip().left); x <= std::min<int64_t>(x1, Clip().right - 1); ++x)
                out[y][x] = true;
            break;
        }
    }
}
// The thick outline: rings of radius r + t/2 and r - t/2 (+ 1 for an even
// t), each walked as the outline; every step puts rows y +- py from x - px
// to x + px and rows y +- px from x - py to x + py. A row keeps the outer
// ring's widest put and the inner ring's narrowest, each edge as a 16-bit
// value; it is drawn from the outer left to the inner left edge and from the
// inner right edge to the outer right, or whole when it has no inner hole.
void ThickModel(int64_t cx, int64_t cy, int64_t radius, int64_t thickness, bool (*out)[W]) {
    const int64_t outer = radius + thickness / 2, inner = radius - thickness / 2 + (thickness % 2 == 0 ? 1 : 0);
    auto narrow = [](int64_t v) { return std::clamp<int64_t>(v, -32768, 32767); };
    for (int y = Clip().top; y < Clip().bottom; ++y) {
        const int64_t j = std::abs(y - cy);
        // The widest and narrowest half-widths a ring puts on this row.
        auto halves = [&](int64_t R, int64_t* wide, int64_t* narrowest) {
            if (R < 0) return false;
            const CircleWalk w(R);
            bool any = false;
            int64_t most = 0, least = 0;
            auto take = [&](int64_t h) {
                most = any ? std::max(most, h) : h;
                least = any ? std::min(least, h) : h;
                any = true;
            };
            if (j <= w.last) take(w.r(j));
            // The steps whose r is j: from the first at most j to the last at least j.
            const int64_t first = w.firstAtMost(j), lastOf = w.lastAtLeast(j);
            if (first <= lastOf && first <= w.last && w.r(first) == j) take(first), take(lastOf);
            *wide = most, *narrowest = least;
            return any;
        };
        int64_t ow = 0, on = 0, iw = 0, in = 0;
        if (!halves(outer, &ow, &on)) continue;
        const bool hole = halves(inner, &iw, &in);
        const int64_t e0 = narrow(cx - ow), e1 = narrow(cx + ow);
        auto put = [&](int64_t x0, int64_t x1) {
            for (int64_t x = std::max<int64_t>(x0, Clip().left); x <= std::min<int64_t>(x1, Clip().right - 1); ++x)
                out[y][x] = true;
        };
        const int64_t e2 = hole ? narrow(cx - in) : 0, e3 = hole ? narrow(cx + in) : 0;
        if (hole && e2 < e3) put(e0, e2), put(e3, e1);
        else put(e0, e1);
    }
}
// The circle drawn is the model's: every pixel, nothing off the screen, and
// a filled row or a thick row drawn by at most one or two spans.
std::string CoveredIs(const bool (*want)[W], int spansPerRow) {
    for (int y = 0; y < H; ++y) {
        if (spansPerRow != 0 && Covered_.spans[y] > spansPerRow) return "drew row " + std::to_string(y) + " twice";
        for (int x = 0; x < W; ++x)
            if (Covered_.pixel[y][x] != want[y][x])
                return std::string(want[y][x] ? "left out" : "drew") + " pixel (" + std::to_string(x) + ", " +
                       std::to_string(y) + ")";
    }
    return Covered_.outside ? "drew off the screen" : "";
}

TEST_F(GpuSweepD3D11Shape, Shapes) {
    RunRows({
        // The ordered rectangle cut to the clip: nothing when it is empty.
        Row{"G_D3D11_DrawFillBox", {2, 2, 10, 10, 0xFFFFFF},
            [](const Args& a) -> int64_t { return G_D3D11_DrawFillBox(I(a[0]), I(a[1]), I(a[2]), I(a[3]), U(a[4])); },
            Zero, NothingWhen([](const Args& a) {
                const RECT& c = GraphicsDrawState.clip;
                const int64_t l = std::max<int64_t>(std::min(I(a[0]), I(a[2])), c.left),
                              r = std::min<int64_t>(std::max(I(a[0]), I(a[2])), c.right),
                              t = std::max<int64_t>(std::min(I(a[1]), I(a[3])), c.top),
                              b = std::min<int64_t>(std::max(I(a[1]), I(a[3])), c.bottom);
                return r <= l || b <= t;
            })},
        Row{"G_D3D11_DrawBoxOutline", {2, 2, 10, 10, 0xFFFFFF},
            [](const Args& a) -> int64_t { return G_D3D11_DrawBoxOutline(I(a[0]), I(a[1]), I(a[2]), I(a[3]), U(a[4])); },
            Zero, NothingWhen([](const Args& a) { return a[0] == a[2] || a[1] == a[3]; })},
        Row{"G_D3D11_DrawLine", {2, 2, 10, 10, 0xFFFFFF},
            [](const Args& a) -> int64_t { return G_D3D11_DrawLine(I(a[0]), I(a[1]), I(a[2]), I(a[3]), U(a[4])); },
            Zero, NothingWhen([](const Args& a) { return a[0] == a[2] && a[1] == a[3]; })},
        Row{"G_D3D11_DrawTriangle", {2, 2, 10, 2, 2, 10, 0xFFFFFF, 1},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawTriangle(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), U(a[6]), I(a[7]));
            },
            Zero},
        Row{"G_D3D11_DrawQuadrangle_colour", {0xFFFFFF, 1},
            [](const Args& a) -> int64_t { return G_D3D11_DrawQuadrangle(2, 2, 10, 2, 10, 10, 2, 10, U(a[0]), I(a[1])); },
            Zero},
        // A radius of 0 on either axis is refused.
        Row{"G_D3D11_DrawOval", {20, 20, 8, 5, 0xFFFFFF, 1, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawOval(I(a[0]), I(a[1]), I(a[2]), I(a[3]), U(a[4]), I(a[5]), I(a[6]), I(a[7]));
            },
            [](const Args& a) -> int64_t { return a[2] == 0 || a[3] == 0 ? -1 : 0; }, nullptr, true,
            [](const Args& a) { return LongWalk(a[0], a[1], a[2], a[3]); }},
        // A thickness below 2, or radii that leave no ring, is refused.
        Row{"G_D3D11_DrawThickOval", {20, 20, 8, 5, 0xFFFFFF, 3},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawThickOval(I(a[0]), I(a[1]), I(a[2]), I(a[3]), U(a[4]), I(a[5]));
            },
            [](const Args& a) -> int64_t { return a[5] < 2 || !HasRings(a[2], a[3], a[5]) ? -1 : 0; }, nullptr, true,
            [](const Args& a) {
                const int64_t reach = a[5] / 2 + 1;
                return LongWalk(a[0], a[1], std::abs(a[2]) + reach, std::abs(a[3]) + reach);
            }},
        // The walk's pixels, outline or filled, cut to the clip (a negative
        // radius draws nothing); the walk goes on past what the clip does
        // not see, so a radius of any size takes no longer.
        Row{"G_D3D11_DrawCircle", {20, 20, 8, 0xFFFFFF, 1, 0, 0},
            [](const Args& a) -> int64_t {
                StartCovering();
                const int result = G_D3D11_DrawCircle(I(a[0]), I(a[1]), I(a[2]), U(a[3]), I(a[4]), I(a[5]), I(a[6]));
                EndCovering();
                return result;
            },
            Zero,
            [](const Args& a) {
                static bool want[H][W];
                std::memset(want, 0, sizeof want);
                if (a[4] != 0) FilledModel(a[0], a[1], a[2], want);
                else OutlineModel(a[0], a[1], a[2], want);
                return CoveredIs(want, a[4] != 0 ? 1 : 0);
            }},
        Row{"G_D3D11_DrawCircleThickness", {20, 20, 8, 0xFFFFFF, 3},
            [](const Args& a) -> int64_t {
                StartCovering();
                const int result = G_D3D11_DrawCircleThickness(I(a[0]), I(a[1]), I(a[2]), U(a[3]), I(a[4]));
                EndCovering();
                return result;
            },
            [](const Args& a) -> int64_t { return a[4] < 2 ? -1 : 0; },
            [](const Args& a) {
                static bool want[H][W];
                std::memset(want, 0, sizeof want);
                if (a[4] >= 2) ThickModel(a[0], a[1], a[2], a[4], want);
                return CoveredIs(want, 2);
            }},
        // The caller's list (the array holds 8 KiB): a count of 0 or less or a
        // topology outside 1-6 is refused; a fan of fewer than 3 draws none.
        // The two unnamed flags are not read.
        Row{"G_D3D11_DrawVertexList2D", {6, 4, 0, 0, 0, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_DrawVertexList2D(Zeros_, I(a[0]), I(a[1]), nullptr, I(a[2]), I(a[3]), I(a[5]), I(a[6]),
                                                I(a[4]));
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 || a[1] < 1 || a[1] > 6 ? -1 : 0; }, nullptr, true,
            [](const Args& a) { return a[0] > 0 && a[1] >= 1 && a[1] <= 6 && a[0] * 28 > int64_t(sizeof Zeros_); },
            false},
        // The colour's channels times the batch's vertex colour, in its byte order.
        Row{"D3D11ShapeColour", {0xFFFFFF},
            [](const Args& a) -> int64_t { return D3D11ShapeColour(U(a[0])); },
            [](const Args& a) -> int64_t {
                int r = 0, g = 0, b = 0;
                SplitScreenColorValue(U(a[0]), &r, &g, &b);
                const uint32_t vc = S.vertexColor2D, alpha = vc >> 24;
                if (D3D11VertexColorBgra != 0)
                    return alpha << 24 | (uint32_t(r) * ((vc >> 16) & 255) / 255) << 16 |
                           (uint32_t(g) * ((vc >> 8) & 255) / 255) << 8 | (uint32_t(b) * (vc & 255) / 255);
                return alpha << 24 | (uint32_t(b) * ((vc >> 16) & 255) / 255) << 16 |
                       (uint32_t(g) * ((vc >> 8) & 255) / 255) << 8 | (uint32_t(r) * (vc & 255) / 255);
            }},
    });
    RunFloatRows({
        FRow{"G_D3D11_DrawQuadrangle", {2, 2, 10, 2, 10, 10, 2, 10},
             [](const FArgs& a) -> int64_t {
                 return G_D3D11_DrawQuadrangle(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                               0xFFFFFF, 1);
             },
             Zero},
    });
    FlushD3D11Vertices(-1, nullptr);
}

// ---- Draw preparation.
class GpuSweepD3D11Prepare : public Live {};

TEST_F(GpuSweepD3D11Prepare, Prepare) {
    RunRows({
        // Any flag word prepares: the count rises and nothing more is needed.
        Row{"PrepareD3D11Draw", {0x20},
            [](const Args& a) -> int64_t {
                PrepareD3D11Draw(U(a[0]));
                return 0;
            },
            Zero,
            [](const Args&) {
                return Check(S.prepareNeeded == 0 && D3D11PrepareCount == PrepareCountBefore() + 1,
                             "the preparation count");
            }},
        // The wipe level is held in 0-255; the second parameter picks the band.
        Row{"ComputeD3D11WipeFactor", {128, 100},
            [](const Args& a) -> int64_t {
                const D3D11WipeFactor w = ComputeD3D11WipeFactor(I(a[0]), I(a[1]));
                const int64_t h = std::clamp<int64_t>(a[0], 0, 255);
                int64_t x, split, rise;
                float scale;
                if (a[1] <= 64) scale = 4, x = 1280 - h * 1280 / 255, split = 1024, rise = 64;
                else if (a[1] <= 128) scale = 2, x = 768 - h * 768 / 255, split = 512, rise = 128;
                else scale = 1, x = 512 - h * 512 / 255, split = 256, rise = 255;
                const float offset = x < split ? float(255 - x * 255 / split) / -255.0f
                                               : float((x - split) * rise / 256) / 255.0f;
                return w.scale == scale && w.offset == offset ? 0 : -99;
            },
            Zero},
        Row{"G_D3D11_SetAddedDrawColor", {0, 0, 0},
            [](const Args& a) -> int64_t { return G_D3D11_SetAddedDrawColor(I(a[0]), I(a[1]), I(a[2])); }, Zero,
            [](const Args& a) {
                const float* f = FloatsOf(S.pixelConstants);
                return Check(f[16] == float(I(a[0])) / 255.0f && f[17] == float(I(a[1])) / 255.0f &&
                                 f[18] == float(I(a[2])) / 255.0f && f[19] == 0.0f,
                             "the added colour");
            }},
        // With a graph: its texture becomes the blend texture and the kind and
        // parameters are kept.
        Row{"G_D3D11_SetBlendImage", {1, 10, 20},
            [](const Args& a) -> int64_t {
                return G_D3D11_SetBlendImage(GetGraphEntry(Picture_), I(a[0]), I(a[1]), I(a[2]));
            },
            Zero,
            [](const Args& a) {
                bool ok = S.blendTexture != nullptr && S.blendTextureKind == a[0];
                if (a[0] == 0) ok = ok && S.blendTextureParam == a[1];
                if (a[0] == 1) ok = ok && S.blendTextureParams1[0] == a[1] && S.blendTextureParams1[1] == a[2];
                return Check(ok, "the blend image");
            }},
        Row{"G_D3D11_SetBlendImage_none", {1, 10, 20},
            [](const Args& a) -> int64_t { return G_D3D11_SetBlendImage(nullptr, I(a[0]), I(a[1]), I(a[2])); }, Zero,
            [](const Args&) {
                return Check(S.blendTexture == nullptr && GraphicsDrawState.blendImage == -1, "the blend image");
            }},
        // Rows outside the table's 32 describe nothing.
        Row{"MakeD3D11BlendDesc", {0, 0},
            [](const Args& a) -> int64_t {
                const D3D11_BLEND_DESC d = MakeD3D11BlendDesc(I(a[0]), I(a[1]));
                D3D11_BLEND_DESC want = {};
                if (a[0] >= 0 && a[0] < 32) {
                    const D3D11BlendRow& r = D3D11BlendTable[a[0]];
                    for (D3D11_RENDER_TARGET_BLEND_DESC& t : want.RenderTarget) {
                        t.BlendEnable = r.enable;
                        t.SrcBlend = D3D11_BLEND(r.source);
                        t.DestBlend = D3D11_BLEND(r.destination);
                        t.BlendOp = D3D11_BLEND_OP(r.operation);
                        t.SrcBlendAlpha = D3D11_BLEND(a[1] != 0 ? 1 : r.sourceAlpha);
                        t.DestBlendAlpha = D3D11_BLEND(a[1] != 0 ? 2 : r.destinationAlpha);
                        t.BlendOpAlpha = D3D11_BLEND_OP(a[1] != 0 ? 1 : r.alphaOperation);
                        t.RenderTargetWriteMask = BYTE(r.writeMask);
                    }
                }
                return std::memcmp(&d, &want, sizeof d) == 0 ? 0 : -99;
            },
            Zero},
        // The colour of the same hue and saturation at full value; channels
        // held in 0-255.
        Row{"RGBToMaxValueRGB", {10, 100, 200},
            [](const Args& a) -> int64_t {
                uint8_t r = 0, g = 0, b = 0;
                RGBToMaxValueRGB(I(a[0]), I(a[1]), I(a[2]), &r, &g, &b);
                return int64_t(r) << 16 | g << 8 | b;
            },
            [](const Args& a) -> int64_t {
                int64_t c[3] = {std::clamp<int64_t>(a[0], 0, 255), std::clamp<int64_t>(a[1], 0, 255),
                                std::clamp<int64_t>(a[2], 0, 255)};
                int64_t out[3] = {255, 255, 255};
                const int64_t most = std::max({c[0], c[1], c[2]}), least = std::min({c[0], c[1], c[2]});
                if (most != 0 && most != least) {
                    const int64_t s = (most - least) * 255 / most;
                    for (int i = 0; i < 3; ++i)
                        out[i] = c[i] == most    ? 255
                                 : c[i] == least ? 255 - s
                                                 : 255 - s * (255 - (c[i] - least) * 255 / (most - least)) / 255;
                }
                return out[0] << 16 | out[1] << 8 | out[2];
            }},
    });
    G_D3D11_SetBlendImage(nullptr, 0, 0, 0);
    PrepareD3D11Draw(0x20);
}

// ---- The object layer: each method of the device, its context, the
// factory, the adapter and the swap chain through its one wrapper.
// The device's own records behind the state interfaces, so that a row can
// read the description a made object keeps.
BlendStateImpl* DescOf(ID3D11BlendState*);
RasterizerStateImpl* DescOf(ID3D11RasterizerState*);
DepthStencilStateImpl* DescOf(ID3D11DepthStencilState*);
void* DescOf(ID3D11SamplerState*);
void Release(ID3D11BlendState* s) { D3D11_ReleaseBlendState(s); }
void Release(ID3D11RasterizerState* s) { D3D11_ReleaseRasterizerState(s); }
void Release(ID3D11DepthStencilState* s) { D3D11_ReleaseDepthStencilState(s); }
void Release(ID3D11SamplerState* s) { D3D11_ReleaseSamplerState(s); }

class GpuSweepD3D11Object : public Live {
protected:
    void TearDown() override {
        // The device's bindings back in line with the state cache.
        G_D3D11_State_ReapplyAll();
    }
};

// A wrapper that hands a context method on: 0, and the state cache is not
// touched.
std::function<std::string(const Args&)> CacheUntouched() {
    return [](const Args&) { return Check(Unchanged(), "the state cache"); };
}

// What a depth-tested draw meets in the screen's depth buffer: six white
// squares, at depths 0, 0.5 and 1 under the tests less-or-equal and
// greater-or-equal, none writing depth; a bit for each square drawn.
int DepthProbe() {
    FlushD3D11Vertices(-1, nullptr);
    // The device's bindings as the state cache has them.
    G_D3D11_State_ReapplyAll();
    ID3D11Texture2D* texture = StartProbe();
    G_D3D11_State_SetDepthTarget(D3D11ScreenDepthBuffer.texture, D3D11ScreenDepthBuffer.view);
    G_D3D11_State_SetDepthEnable(1);
    G_D3D11_State_SetDepthWriteEnable(0);
    const D3D11_COMPARISON_FUNC tests[2] = {D3D11_COMPARISON_LESS_EQUAL, D3D11_COMPARISON_GREATER_EQUAL};
    for (int t = 0; t < 2; ++t) {
        G_D3D11_State_SetDepthFunc(tests[t]);
        for (int k = 0; k < 3; ++k) {
            const Square square = SquareAt(k * 10, t * 10, float(k) / 2);
            G_D3D11_DrawVertexArray(D3D11Vertex_NoTex2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, square.v, 6, 1);
        }
    }
    G_D3D11_State_SetDepthEnable(0);
    G_D3D11_State_SetDepthFunc(D3D11_COMPARISON_LESS_EQUAL);
    const std::vector<uint32_t> pixels = TexturePixels(texture);
    if (pixels.size() != size_t(W) * H) return -1;
    int drawn = 0;
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            if (pixels[size_t(t * 10 + 4) * W + size_t(k * 10 + 4)] == 0xFFFFFFFF) drawn |= 1 << (t * 3 + k);
    return drawn;
}
int DepthProbeAfter(float depth) {
    D3D11_ClearDepthStencilView(D3D11ScreenDepthBuffer.view, D3D11_CLEAR_DEPTH, depth, 0);
    return DepthProbe();
}

// A depth-stencil buffer of the screen's size with a stencil byte, and a
// state that draws where the stencil equals the reference.
struct StencilBuffer {
    ID3D11Texture2D* texture = nullptr;
    ID3D11DepthStencilView* view = nullptr;
    ID3D11DepthStencilState* equal = nullptr;
};
StencilBuffer Stencil_;
bool MakeStencilBuffer() {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = W;
    d.Height = H;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    D3D11_DEPTH_STENCIL_DESC e{};
    e.DepthEnable = 0;
    e.StencilEnable = 1;
    e.StencilReadMask = 0xFF;
    e.StencilWriteMask = 0;
    e.FrontFace = {1, 1, 1, D3D11_COMPARISON_EQUAL};  // keep the stencil whatever the test gives
    e.BackFace = e.FrontFace;
    return D3D11_CreateTexture2D(&d, nullptr, &Stencil_.texture) == S_OK &&
           D3D11_CreateDepthStencilView(Stencil_.texture, nullptr, &Stencil_.view) == S_OK &&
           D3D11_CreateDepthStencilState(&e, &Stencil_.equal) == S_OK;
}
void ReleaseStencilBuffer() {
    if (Stencil_.equal != nullptr) D3D11_ReleaseDepthStencilState(Stencil_.equal);
    if (Stencil_.view != nullptr) D3D11_ReleaseDepthStencilView(Stencil_.view);
    if (Stencil_.texture != nullptr) D3D11_ReleaseTexture2D(Stencil_.texture);
    Stencil_ = StencilBuffer{};
}
constexpr uint8_t StencilReferences[4] = {0, 1, 252, 255};
// What a stencil-tested draw meets in that buffer: four white squares, each
// drawn where the stencil equals its reference; a bit for each square drawn.
int StencilProbe() {
    ID3D11Texture2D* texture = StartProbe();
    G_D3D11_State_SetDepthTarget(Stencil_.texture, Stencil_.view);
    G_D3D11_State_ReapplyAll();
    // A draw of nothing binds the state cache's objects and the common
    // vertex buffer; each square then goes through that buffer under the
    // stencil state.
    const ProbeVertex none[6] = {};
    G_D3D11_DrawVertexArray(D3D11Vertex_NoTex2D, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, none, 6, 1);
    for (int k = 0; k < 4; ++k) {
        const Square square = SquareAt(k * 10, 0, 0);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (D3D11_Map(S.commonVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) != S_OK) return -1;
        std::memcpy(mapped.pData, square.v, sizeof square.v);
        D3D11_Unmap(S.commonVertexBuffer, 0);
        D3D11_OMSetDepthStencilState(Stencil_.equal, StencilReferences[k]);
        D3D11_Draw(6, 0);
    }
    G_D3D11_State_SetDepthTarget(D3D11ScreenDepthBuffer.texture, D3D11ScreenDepthBuffer.view);
    G_D3D11_State_ReapplyAll();
    const std::vector<uint32_t> pixels = TexturePixels(texture);
    if (pixels.size() != size_t(W) * H) return -1;
    int drawn = 0;
    for (int k = 0; k < 4; ++k)
        if (pixels[size_t(4) * W + size_t(k * 10 + 4)] == 0xFFFFFFFF) drawn |= 1 << k;
    return drawn;
}

TEST_F(GpuSweepD3D11Object, ContextMethods) {
    static ID3D11Buffer* buffers[D3D11ShaderResourceSlots];
    static ID3D11SamplerState* samplers[D3D11ShaderResourceSlots];
    static ID3D11ShaderResourceView* views[D3D11ShaderResourceSlots];
    static UINT strides[D3D11ShaderResourceSlots], offsets[D3D11ShaderResourceSlots];
    for (int i = 0; i < D3D11ShaderResourceSlots; ++i) {
        buffers[i] = S.pixelConstants->buffer;
        samplers[i] = nullptr;
        views[i] = nullptr;
        strides[i] = 20;
        offsets[i] = 0;
    }
    // An array drawn through the common buffers binds them.
    ASSERT_EQ(G_D3D11_DrawIndexedArray(0, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, Zeros_, 3, Zeros_, 3,
                                       DXGI_FORMAT_R16_UINT, 1),
              0);
    RunRows({
        // Counts past a few thousand vertices only take the rasteriser's time.
        Row{"D3D11_Draw", {3, 0}, [](const Args& a) -> int64_t { return D3D11_Draw(U(a[0]), U(a[1])); }, Zero,
            CacheUntouched(), true, [](const Args& a) { return U(a[0]) > 4096; }},
        Row{"D3D11_DrawIndexed", {3, 0, 0},
            [](const Args& a) -> int64_t { return D3D11_DrawIndexed(U(a[0]), U(a[1]), I(a[2])); }, Zero,
            CacheUntouched(), true, [](const Args& a) { return U(a[0]) > 4096; }},
        // With no topology set the device draws nothing, whatever the count:
        // the far counts there, the screen read back unchanged.
        Row{"D3D11_Draw_no_topology", {3, 0},
            [](const Args& a) -> int64_t {
                const uint32_t was = ReadPixelD3D11(W / 2, H / 2);
                const int result = D3D11_Draw(U(a[0]), U(a[1]));
                return ReadPixelD3D11(W / 2, H / 2) == was ? result : -99;
            },
            Zero, CacheUntouched(), false, nullptr, true,
            [] { D3D11_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED); },
            [] { D3D11_IASetPrimitiveTopology(S.topology); }},
        Row{"D3D11_DrawIndexed_no_topology", {3, 0, 0},
            [](const Args& a) -> int64_t {
                const uint32_t was = ReadPixelD3D11(W / 2, H / 2);
                const int result = D3D11_DrawIndexed(U(a[0]), U(a[1]), I(a[2]));
                return ReadPixelD3D11(W / 2, H / 2) == was ? result : -99;
            },
            Zero, CacheUntouched(), false, nullptr, true,
            [] { D3D11_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED); },
            [] { D3D11_IASetPrimitiveTopology(S.topology); }},
        Row{"D3D11_CSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_CSSetShader(nullptr, nullptr, U(a[0])); }, Zero, CacheUntouched()},
        Row{"D3D11_DSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_DSSetShader(nullptr, nullptr, U(a[0])); }, Zero, CacheUntouched()},
        Row{"D3D11_HSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_HSSetShader(nullptr, nullptr, U(a[0])); }, Zero, CacheUntouched()},
        Row{"D3D11_GSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_GSSetShader(S.geometryShader, nullptr, U(a[0])); }, Zero,
            CacheUntouched()},
        Row{"D3D11_VSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_VSSetShader(S.vertexShader, nullptr, U(a[0])); }, Zero,
            CacheUntouched()},
        Row{"D3D11_PSSetShader", {0},
            [](const Args& a) -> int64_t { return D3D11_PSSetShader(S.pixelShader, nullptr, U(a[0])); }, Zero,
            CacheUntouched()},
        Row{"D3D11_IASetIndexBuffer", {0},
            [](const Args& a) -> int64_t {
                return D3D11_IASetIndexBuffer(S.commonIndexBuffer, DXGI_FORMAT_R16_UINT, U(a[0]));
            },
            Zero, CacheUntouched()},
        Row{"D3D11_IASetVertexBuffers", {0, 1},
            [](const Args& a) -> int64_t {
                return D3D11_IASetVertexBuffers(U(a[0]), U(a[1]), buffers, strides, offsets);
            },
            Zero, CacheUntouched()},
        Row{"D3D11_OMSetBlendState", {0xFFFFFFFF},
            [](const Args& a) -> int64_t { return D3D11_OMSetBlendState(S.blend, nullptr, U(a[0])); }, Zero,
            CacheUntouched()},
        Row{"D3D11_OMSetDepthStencilState", {0},
            [](const Args& a) -> int64_t { return D3D11_OMSetDepthStencilState(S.depthStencil, U(a[0])); }, Zero,
            CacheUntouched()},
        Row{"D3D11_OMSetRenderTargets", {8},
            [](const Args& a) -> int64_t { return D3D11_OMSetRenderTargets(U(a[0]), S.targetView, S.depthView); }, Zero,
            CacheUntouched()},
        Row{"D3D11_PSSetConstantBuffers", {0, 4},
            [](const Args& a) -> int64_t { return D3D11_PSSetConstantBuffers(U(a[0]), U(a[1]), buffers); }, Zero,
            CacheUntouched()},
        Row{"D3D11_VSSetConstantBuffers", {0, 4},
            [](const Args& a) -> int64_t { return D3D11_VSSetConstantBuffers(U(a[0]), U(a[1]), buffers); }, Zero,
            CacheUntouched()},
        Row{"D3D11_PSSetSamplers", {0, 4},
            [](const Args& a) -> int64_t { return D3D11_PSSetSamplers(U(a[0]), U(a[1]), samplers); }, Zero,
            CacheUntouched()},
        Row{"D3D11_PSSetShaderResources", {0, 4},
            [](const Args& a) -> int64_t { return D3D11_PSSetShaderResources(U(a[0]), U(a[1]), views); }, Zero,
            CacheUntouched()},
        Row{"D3D11_RSSetViewports", {1},
            [](const Args& a) -> int64_t { return D3D11_RSSetViewports(U(a[0]), &S.viewport); }, Zero, CacheUntouched()},
        // Buffers have one subresource; a second map of a mapped buffer is refused.
        Row{"D3D11_Map", {0, 0},
            [](const Args& a) -> int64_t {
                D3D11_MAPPED_SUBRESOURCE mapped = {};
                const HRESULT hr = D3D11_Map(S.commonVertexBuffer, U(a[0]), D3D11_MAP_WRITE_DISCARD, U(a[1]), &mapped);
                if (hr == S_OK) D3D11_Unmap(S.commonVertexBuffer, 0);
                return hr;
            },
            [](const Args& a) -> int64_t { return a[0] == 0 ? S_OK : E_INVALIDARG; }, CacheUntouched()},
        Row{"D3D11_Unmap", {0},
            [](const Args& a) -> int64_t {
                D3D11_MAPPED_SUBRESOURCE mapped = {};
                D3D11_Map(S.commonVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
                const int result = D3D11_Unmap(S.commonVertexBuffer, U(a[0]));
                // Unmapped whatever the subresource: a second map is taken.
                const bool again = D3D11_Map(S.commonVertexBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) == S_OK;
                if (again) D3D11_Unmap(S.commonVertexBuffer, 0);
                return again ? result : -99;
            },
            Zero, CacheUntouched()},
        // The whole of a 80-byte constant buffer; a buffer has one subresource.
        Row{"QueueOrUpdateSubresource", {0, 0, 0},
            [](const Args& a) -> int64_t {
                return QueueOrUpdateSubresource(S.pixelConstants->buffer, U(a[0]), nullptr, Zeros_, U(a[1]), U(a[2]));
            },
            Zero, CacheUntouched()},
        Row{"D3D11_ResolveSubresource", {0, 0},
            [](const Args& a) -> int64_t {
                return D3D11_ResolveSubresource(S.targetTexture[0], U(a[0]), S.targetTexture[0], U(a[1]),
                                                DXGI_FORMAT_R8G8B8A8_UNORM);
            },
            Zero, CacheUntouched()},
    });
}

// A clear of a depth buffer (the screen's) or of a stencil byte (a buffer of
// the test's own), read as later draws meet it.
TEST_F(GpuSweepD3D11Object, DepthClears) {
    ASSERT_TRUE(MakeStencilBuffer());
    // The depth draws tell the buffer's two ends and its middle apart.
    ASSERT_EQ(DepthProbeAfter(0.0f), 0b111001);
    ASSERT_EQ(DepthProbeAfter(0.5f), 0b110011);
    ASSERT_EQ(DepthProbeAfter(1.0f), 0b100111);
    RunRows({
        // Only the depth bit clears the depth: other bits are not read.
        Row{"D3D11_ClearDepthStencilView", {1},
            [](const Args& a) -> int64_t {
                return D3D11_ClearDepthStencilView(D3D11ScreenDepthBuffer.view, U(a[0]), 1.0f, 0);
            },
            Zero,
            [](const Args& a) {
                if (!Unchanged()) return std::string("changed the state cache");
                const int drawn = DepthProbe();
                return Check(drawn == DepthProbeAfter((U(a[0]) & D3D11_CLEAR_DEPTH) != 0 ? 1.0f : 0.5f),
                             "the depth the draws met");
            },
            true, nullptr, true, nullptr, nullptr, false,
            [] { D3D11_ClearDepthStencilView(D3D11ScreenDepthBuffer.view, D3D11_CLEAR_DEPTH, 0.5f, 0); }},
        // The stencil value is 8 bits: the int ends reach it as 0, 1, 252
        // and 255, and the buffer holds that byte.
        Row{"D3D11_ClearDepthStencilView_stencil", {0},
            [](const Args& a) -> int64_t {
                return D3D11_ClearDepthStencilView(Stencil_.view, 3, 1.0f, uint8_t(a[0]));
            },
            Zero,
            [](const Args& a) {
                if (!Unchanged()) return std::string("changed the state cache");
                int want = 0;
                for (int k = 0; k < 4; ++k) want |= StencilReferences[k] == uint8_t(a[0]) ? 1 << k : 0;
                return Check(StencilProbe() == want, "the stencil the draws met");
            },
            true, nullptr, true, nullptr, nullptr, false,
            [] { D3D11_ClearDepthStencilView(Stencil_.view, D3D11_CLEAR_STENCIL, 1.0f, 0x5A); }},
    });
    RunFloatRows({
        // The depth is held to 0 .. 1, NaN taken as 0: draws after it meet
        // the held value.
        FRow{"D3D11_ClearDepthStencilView_depth", {1},
             [](const FArgs& a) -> int64_t {
                 return D3D11_ClearDepthStencilView(D3D11ScreenDepthBuffer.view, 1, F(a[0]), 0);
             },
             Zero,
             [](const FArgs& a) {
                 const float held = std::isnan(a[0]) ? 0.0f : std::clamp(F(a[0]), 0.0f, 1.0f);
                 const int drawn = DepthProbe();
                 return Check(drawn == DepthProbeAfter(held), "the depth the draws met");
             }},
    });
    ReleaseStencilBuffer();
}

TEST_F(GpuSweepD3D11Object, CreationsAndDxgi) {
    static const D3D11_INPUT_ELEMENT_DESC elements[32] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    // Code that is no shader container: refused for any size up to the
    // array's (a size past it would name bytes the caller does not have).
    auto creation = [](const char* name, auto create, D3D11ObjectKind kind) {
        return Row{name, {16},
                   [create, kind](const Args& a) -> int64_t {
                       const int32_t count = GetD3D11ObjectCount(kind);
                       const HRESULT hr = create(size_t(uint64_t(a[0])));
                       return GetD3D11ObjectCount(kind) == count ? hr : -99;
                   },
                   [](const Args&) -> int64_t { return E_INVALIDARG; }, CacheUntouched(), true,
                   [](const Args& a) { return uint64_t(a[0]) > sizeof Zeros_; }};
    };
    RunRows({
        creation("D3D11_CreateVertexShader",
                 [](size_t size) {
                     ID3D11VertexShader* made = nullptr;
                     return D3D11_CreateVertexShader(Zeros_, size, nullptr, &made);
                 },
                 D3D11Object_VertexShader),
        creation("D3D11_CreatePixelShader",
                 [](size_t size) {
                     ID3D11PixelShader* made = nullptr;
                     return D3D11_CreatePixelShader(Zeros_, size, nullptr, &made);
                 },
                 D3D11Object_PixelShader),
        creation("D3D11_CreateGeometryShader",
                 [](size_t size) {
                     ID3D11GeometryShader* made = nullptr;
                     return D3D11_CreateGeometryShader(Zeros_, size, nullptr, &made);
                 },
                 D3D11Object_GeometryShader),
        // More than 32 elements, or code that is no vertex shader, is refused.
        Row{"D3D11_CreateInputLayout", {1, 16},
            [](const Args& a) -> int64_t {
                ID3D11InputLayout* made = nullptr;
                const int32_t count = GetD3D11ObjectCount(D3D11Object_InputLayout);
                const HRESULT hr = D3D11_CreateInputLayout(elements, U(a[0]), Zeros_, size_t(uint64_t(a[1])), &made);
                return GetD3D11ObjectCount(D3D11Object_InputLayout) == count ? hr : -99;
            },
            [](const Args&) -> int64_t { return E_INVALIDARG; }, CacheUntouched(), true,
            [](const Args& a) { return uint64_t(a[1]) > sizeof Zeros_; }},
        // One adapter (index 0), with one output per display.
        Row{"DXGIFactory_EnumAdapters", {0},
            [](const Args& a) -> int64_t {
                IDXGIAdapter* adapter = nullptr;
                const HRESULT hr = DXGIFactory_EnumAdapters(U(a[0]), &adapter);
                if (adapter != nullptr) adapter->Release();
                return hr;
            },
            [](const Args& a) -> int64_t { return a[0] == 0 ? S_OK : DXGI_ERROR_NOT_FOUND; }, CacheUntouched()},
        Row{"DXGIAdapter_EnumOutputs", {0},
            [](const Args& a) -> int64_t {
                IDXGIOutput* output = nullptr;
                const HRESULT hr = DXGIAdapter_EnumOutputs(GD3D11.Adapter, U(a[0]), &output);
                if (output != nullptr) output->Release();
                return hr;
            },
            [](const Args& a) -> int64_t {
                return U(a[0]) < UINT(std::max(Platform::GetDisplayCount(), 1)) ? S_OK : DXGI_ERROR_NOT_FOUND;
            },
            CacheUntouched()},
        Row{"DXGIFactory_MakeWindowAssociation", {3},
            [](const Args& a) -> int64_t { return DXGIFactory_MakeWindowAssociation(Window_, U(a[0])); },
            [](const Args&) -> int64_t { return S_OK; }, CacheUntouched()},
        // The chain has buffer 0 alone.
        Row{"DXGISwapChain_GetBuffer", {0},
            [](const Args& a) -> int64_t {
                ID3D11Texture2D* buffer = nullptr;
                const HRESULT hr = DXGISwapChain_GetBuffer(OutputWindows[MainOutputIndex].swapChain, U(a[0]), &buffer);
                if (buffer != nullptr) D3D11_ReleaseTexture2D(buffer);
                return hr;
            },
            [](const Args& a) -> int64_t { return a[0] == 0 ? S_OK : E_NOINTERFACE; }, CacheUntouched()},
        Row{"DXGISwapChain_Present", {0, 0},
            [](const Args& a) -> int64_t {
                return DXGISwapChain_Present(OutputWindows[MainOutputIndex].swapChain, U(a[0]), U(a[1]));
            },
            [](const Args&) -> int64_t { return S_OK; }, nullptr},
        // The library holds the back buffer: the chain refuses to resize
        // whatever the sizes (the library's own resize lets go first).
        Row{"DXGISwapChain_ResizeBuffers", {2, W, H, 0},
            [](const Args& a) -> int64_t {
                return DXGISwapChain_ResizeBuffers(OutputWindows[MainOutputIndex].swapChain, U(a[0]), U(a[1]), U(a[2]),
                                                   DXGI_FORMAT_R8G8B8A8_UNORM, U(a[3]));
            },
            [](const Args&) -> int64_t { return DXGI_ERROR_INVALID_CALL; }, CacheUntouched()},
    });
}

// State objects take their description whole: any flag, mask, bias or LOD
// is kept as given (the GL state is worked out when the object is bound),
// so each field at each end makes one object that holds exactly that record.
TEST_F(GpuSweepD3D11Object, StateCreationsKeepTheirDescription) {
    int failures = 0;
    auto made = [&](const char* what, double v, D3D11ObjectKind kind, auto create, const auto& desc) {
        const int32_t before = GetD3D11ObjectCount(kind);
        auto* object = create(desc);
        const int32_t after = GetD3D11ObjectCount(kind);
        bool kept = object != nullptr;
        if (kept) {
            using Desc = std::decay_t<decltype(desc)>;
            if constexpr (!std::is_same_v<Desc, D3D11_SAMPLER_DESC>) {
                const Desc& held = static_cast<decltype(DescOf(object))>(object)->desc_;
                kept = std::memcmp(&held, &desc, sizeof desc) == 0;
            }
        }
        if ((object == nullptr || after != before + 1 || !kept) && ++failures <= 10)
            ADD_FAILURE() << what << " = " << v << ": made " << (object != nullptr) << ", count " << before << " -> "
                          << after << ", description kept " << kept;
        if (object != nullptr) Release(object);
        if (GetD3D11ObjectCount(kind) != before && ++failures <= 10)
            ADD_FAILURE() << what << " = " << v << ": the release leaves the count at " << GetD3D11ObjectCount(kind);
    };
    auto blend = [](const D3D11_BLEND_DESC& d) {
        ID3D11BlendState* s = nullptr;
        return D3D11_CreateBlendState(&d, &s) == S_OK ? s : nullptr;
    };
    auto raster = [](const D3D11_RASTERIZER_DESC& d) {
        ID3D11RasterizerState* s = nullptr;
        return D3D11_CreateRasterizerState(&d, &s) == S_OK ? s : nullptr;
    };
    auto depth = [](const D3D11_DEPTH_STENCIL_DESC& d) {
        ID3D11DepthStencilState* s = nullptr;
        return D3D11_CreateDepthStencilState(&d, &s) == S_OK ? s : nullptr;
    };
    auto sampler = [](const D3D11_SAMPLER_DESC& d) {
        ID3D11SamplerState* s = nullptr;
        return D3D11_CreateSamplerState(&d, &s) == S_OK ? s : nullptr;
    };
    for (int v : TypeEnds<int>()) {
        D3D11_BLEND_DESC b{};
        b.AlphaToCoverageEnable = v;
        made("AlphaToCoverageEnable", v, D3D11Object_BlendState, blend, b);
        b = {};
        b.IndependentBlendEnable = v;
        made("IndependentBlendEnable", v, D3D11Object_BlendState, blend, b);
        b = {};
        b.RenderTarget[0].BlendEnable = v;
        made("RenderTarget[0].BlendEnable", v, D3D11Object_BlendState, blend, b);
        using RasterField = int* (*)(D3D11_RASTERIZER_DESC*);
        static const std::pair<const char*, RasterField> rasterInts[] = {
            {"FrontCounterClockwise", [](D3D11_RASTERIZER_DESC* d) { return &d->FrontCounterClockwise; }},
            {"DepthBias", [](D3D11_RASTERIZER_DESC* d) { return &d->DepthBias; }},
            {"DepthClipEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->DepthClipEnable; }},
            {"ScissorEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->ScissorEnable; }},
            {"MultisampleEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->MultisampleEnable; }},
            {"AntialiasedLineEnable", [](D3D11_RASTERIZER_DESC* d) { return &d->AntialiasedLineEnable; }},
        };
        for (const auto& [what, field] : rasterInts) {
            D3D11_RASTERIZER_DESC r{};
            *field(&r) = v;
            made(what, v, D3D11Object_RasterizerState, raster, r);
        }
        D3D11_DEPTH_STENCIL_DESC d{};
        d.DepthEnable = v;
        made("DepthEnable", v, D3D11Object_DepthStencilState, depth, d);
        d = {};
        d.StencilEnable = v;
        made("StencilEnable", v, D3D11Object_DepthStencilState, depth, d);
    }
    for (BYTE v : TypeEnds<BYTE>()) {
        D3D11_BLEND_DESC b{};
        b.RenderTarget[7].RenderTargetWriteMask = v;
        made("RenderTarget[7].RenderTargetWriteMask", v, D3D11Object_BlendState, blend, b);
        D3D11_DEPTH_STENCIL_DESC d{};
        d.StencilReadMask = v;
        made("StencilReadMask", v, D3D11Object_DepthStencilState, depth, d);
        d = {};
        d.StencilWriteMask = v;
        made("StencilWriteMask", v, D3D11Object_DepthStencilState, depth, d);
    }
    using OpField = UINT* (*)(D3D11_DEPTH_STENCIL_DESC*);
    static const std::pair<const char*, OpField> ops[] = {
        {"FrontFace.StencilFailOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->FrontFace.StencilFailOp; }},
        {"FrontFace.StencilDepthFailOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->FrontFace.StencilDepthFailOp; }},
        {"FrontFace.StencilPassOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->FrontFace.StencilPassOp; }},
        {"BackFace.StencilFailOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->BackFace.StencilFailOp; }},
        {"BackFace.StencilDepthFailOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->BackFace.StencilDepthFailOp; }},
        {"BackFace.StencilPassOp", [](D3D11_DEPTH_STENCIL_DESC* d) { return &d->BackFace.StencilPassOp; }},
    };
    for (UINT v : TypeEnds<UINT>()) {
        for (const auto& [what, field] : ops) {
            D3D11_DEPTH_STENCIL_DESC d{};
            *field(&d) = v;
            made(what, v, D3D11Object_DepthStencilState, depth, d);
        }
        D3D11_SAMPLER_DESC s{};
        s.MaxAnisotropy = v;
        made("MaxAnisotropy", v, D3D11Object_SamplerState, sampler, s);
    }
    using FloatField = float* (*)(void*);
    static const std::pair<const char*, FloatField> floats[] = {
        {"DepthBiasClamp", [](void* d) { return &static_cast<D3D11_RASTERIZER_DESC*>(d)->DepthBiasClamp; }},
        {"SlopeScaledDepthBias", [](void* d) { return &static_cast<D3D11_RASTERIZER_DESC*>(d)->SlopeScaledDepthBias; }},
    };
    static const std::pair<const char*, FloatField> samplerFloats[] = {
        {"MipLODBias", [](void* d) { return &static_cast<D3D11_SAMPLER_DESC*>(d)->MipLODBias; }},
        {"BorderColor[0]", [](void* d) { return &static_cast<D3D11_SAMPLER_DESC*>(d)->BorderColor[0]; }},
        {"MinLOD", [](void* d) { return &static_cast<D3D11_SAMPLER_DESC*>(d)->MinLOD; }},
        {"MaxLOD", [](void* d) { return &static_cast<D3D11_SAMPLER_DESC*>(d)->MaxLOD; }},
    };
    for (float v : TypeEnds<float>()) {
        for (const auto& [what, field] : floats) {
            D3D11_RASTERIZER_DESC r{};
            *field(&r) = v;
            made(what, v, D3D11Object_RasterizerState, raster, r);
        }
        for (const auto& [what, field] : samplerFloats) {
            D3D11_SAMPLER_DESC s{};
            *field(&s) = v;
            made(what, v, D3D11Object_SamplerState, sampler, s);
        }
    }
}

// Resources: a size of 0 or past the device's most, a sample count of 0 or
// one the device cannot draw, and an array that is no cube are refused with
// nothing made; flags and strides are kept as given, and a texture keeps
// the levels its size allows (0: the whole chain).
TEST_F(GpuSweepD3D11Object, ResourceCreations) {
    int failures = 0;
    auto report = [&](const char* what, UINT v, const std::string& problem) {
        if (!problem.empty() && ++failures <= 10) ADD_FAILURE() << what << " = " << v << ": " << problem;
    };
    // Calls create, then reads what a caller sees: the result, the count of
    // the kind, and the description the made resource reports.
    auto judge = [](D3D11ObjectKind kind, auto create, auto release, const auto& desc, HRESULT wantHr,
                    const auto& wantDesc) -> std::string {
        const int32_t before = GetD3D11ObjectCount(kind);
        auto [hr, object] = create(desc);
        std::string problem;
        if (hr != wantHr) problem = "result " + std::to_string(hr) + ", not " + std::to_string(wantHr);
        if (GetD3D11ObjectCount(kind) != before + (wantHr == S_OK ? 1 : 0)) problem += " count off";
        if (object != nullptr) {
            std::decay_t<decltype(desc)> got{};
            object->GetDesc(&got);
            if (std::memcmp(&got, &wantDesc, sizeof got) != 0) problem += " description differs";
            release(object);
        } else if (wantHr == S_OK) {
            problem += " nothing made";
        }
        if (GetD3D11ObjectCount(kind) != before) problem += " release leaves the count";
        return problem;
    };
    const bool queued = true;
    auto texture2D = [&](bool viaQueue) {
        return [viaQueue](const D3D11_TEXTURE2D_DESC& d) {
            ID3D11Texture2D* t = nullptr;
            const HRESULT hr = viaQueue ? QueueOrCreateTexture2D(&d, nullptr, &t, nullptr)
                                        : D3D11_CreateTexture2D(&d, nullptr, &t);
            return std::pair{hr, t};
        };
    };
    auto releaseTexture2D = [](ID3D11Texture2D* t) { D3D11_ReleaseTexture2D(t); };
    D3D11_TEXTURE2D_DESC plain2D{};
    plain2D.Width = plain2D.Height = 4;
    plain2D.MipLevels = 1;
    plain2D.ArraySize = 1;
    plain2D.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    plain2D.SampleDesc = {1, 0};
    plain2D.Usage = D3D11_USAGE_DEFAULT;
    plain2D.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    using Field2D = UINT* (*)(D3D11_TEXTURE2D_DESC*);
    struct Case2D {
        const char* what;
        Field2D field;
        bool (*refused)(UINT);
    };
    static const Case2D cases2D[] = {
        {"Width", [](D3D11_TEXTURE2D_DESC* d) { return &d->Width; }, [](UINT v) { return v == 0 || v > 16384; }},
        {"Height", [](D3D11_TEXTURE2D_DESC* d) { return &d->Height; }, [](UINT v) { return v == 0 || v > 16384; }},
        {"MipLevels", [](D3D11_TEXTURE2D_DESC* d) { return &d->MipLevels; }, [](UINT) { return false; }},
        // An array of one (or of none, read as one) is a plain texture.
        {"ArraySize", [](D3D11_TEXTURE2D_DESC* d) { return &d->ArraySize; }, [](UINT v) { return v > 1; }},
        {"SampleDesc.Count", [](D3D11_TEXTURE2D_DESC* d) { return &d->SampleDesc.Count; },
         [](UINT v) { return v != 1; }},
        {"SampleDesc.Quality", [](D3D11_TEXTURE2D_DESC* d) { return &d->SampleDesc.Quality; },
         [](UINT) { return false; }},
        {"BindFlags", [](D3D11_TEXTURE2D_DESC* d) { return &d->BindFlags; }, [](UINT) { return false; }},
        {"CPUAccessFlags", [](D3D11_TEXTURE2D_DESC* d) { return &d->CPUAccessFlags; }, [](UINT) { return false; }},
        {"MiscFlags", [](D3D11_TEXTURE2D_DESC* d) { return &d->MiscFlags; }, [](UINT) { return false; }},
    };
    for (bool viaQueue : {false, queued})
        for (const Case2D& c : cases2D)
            for (UINT v : TypeEnds<UINT>()) {
                D3D11_TEXTURE2D_DESC d = plain2D;
                *c.field(&d) = v;
                D3D11_TEXTURE2D_DESC want = d;
                // A 4 x 4 texture has three levels at most.
                if (c.field(&d) == &d.MipLevels) want.MipLevels = v == 0 ? 3 : std::min<UINT>(v, 3);
                const bool refused = c.refused(v);
                report(c.what, v, judge(D3D11Object_Texture2D, texture2D(viaQueue), releaseTexture2D, d,
                                        refused ? E_INVALIDARG : S_OK, want));
            }

    auto texture3D = [](const D3D11_TEXTURE3D_DESC& d) {
        ID3D11Texture3D* t = nullptr;
        const HRESULT hr = D3D11_CreateTexture3D(&d, nullptr, &t, nullptr);
        return std::pair{hr, t};
    };
    auto releaseTexture3D = [](ID3D11Texture3D* t) { D3D11_ReleaseTexture3D(t); };
    D3D11_TEXTURE3D_DESC plain3D{};
    plain3D.Width = plain3D.Height = plain3D.Depth = 2;
    plain3D.MipLevels = 1;
    plain3D.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    plain3D.Usage = D3D11_USAGE_DEFAULT;
    plain3D.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    using Field3D = UINT* (*)(D3D11_TEXTURE3D_DESC*);
    static const std::pair<const char*, Field3D> cases3D[] = {
        {"Width", [](D3D11_TEXTURE3D_DESC* d) { return &d->Width; }},
        {"Height", [](D3D11_TEXTURE3D_DESC* d) { return &d->Height; }},
        {"Depth", [](D3D11_TEXTURE3D_DESC* d) { return &d->Depth; }},
        {"MipLevels", [](D3D11_TEXTURE3D_DESC* d) { return &d->MipLevels; }},
        {"BindFlags", [](D3D11_TEXTURE3D_DESC* d) { return &d->BindFlags; }},
        {"CPUAccessFlags", [](D3D11_TEXTURE3D_DESC* d) { return &d->CPUAccessFlags; }},
        {"MiscFlags", [](D3D11_TEXTURE3D_DESC* d) { return &d->MiscFlags; }},
    };
    for (const auto& [what, field] : cases3D)
        for (UINT v : TypeEnds<UINT>()) {
            D3D11_TEXTURE3D_DESC d = plain3D;
            *field(&d) = v;
            D3D11_TEXTURE3D_DESC want = d;
            // Volumes keep one level; a side of 0 or past 2048 is refused.
            want.MipLevels = 1;
            const bool side = field(&d) == &d.Width || field(&d) == &d.Height || field(&d) == &d.Depth;
            const bool refused = side && (v == 0 || v > 2048);
            report(what, v, judge(D3D11Object_Texture3D, texture3D, releaseTexture3D, d, refused ? E_INVALIDARG : S_OK,
                                  want));
        }

    auto buffer = [&](bool viaQueue) {
        return [viaQueue](const D3D11_BUFFER_DESC& d) {
            ID3D11Buffer* b = nullptr;
            const HRESULT hr =
                viaQueue ? D3D11_CreateBufferQueued(&d, nullptr, &b, nullptr) : D3D11_CreateBuffer(&d, nullptr, &b);
            return std::pair{hr, b};
        };
    };
    auto releaseBuffer = [](ID3D11Buffer* b) { D3D11_ReleaseBuffer(b); };
    D3D11_BUFFER_DESC plainBuffer{};
    plainBuffer.ByteWidth = 64;
    plainBuffer.Usage = D3D11_USAGE_DEFAULT;
    plainBuffer.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    using FieldBuffer = UINT* (*)(D3D11_BUFFER_DESC*);
    static const std::pair<const char*, FieldBuffer> casesBuffer[] = {
        {"BindFlags", [](D3D11_BUFFER_DESC* d) { return &d->BindFlags; }},
        {"CPUAccessFlags", [](D3D11_BUFFER_DESC* d) { return &d->CPUAccessFlags; }},
        {"MiscFlags", [](D3D11_BUFFER_DESC* d) { return &d->MiscFlags; }},
        {"StructureByteStride", [](D3D11_BUFFER_DESC* d) { return &d->StructureByteStride; }},
    };
    for (bool viaQueue : {false, queued}) {
        for (const auto& [what, field] : casesBuffer)
            for (UINT v : TypeEnds<UINT>()) {
                D3D11_BUFFER_DESC d = plainBuffer;
                *field(&d) = v;
                report(what, v, judge(D3D11Object_Buffer, buffer(viaQueue), releaseBuffer, d, S_OK, d));
            }
        // An empty buffer is refused (its large sizes are the length of the
        // data the caller hands in, copied that far).
        D3D11_BUFFER_DESC empty = plainBuffer;
        empty.ByteWidth = 0;
        report("ByteWidth", 0, judge(D3D11Object_Buffer, buffer(viaQueue), releaseBuffer, empty, E_INVALIDARG, empty));
    }
}

// A view of one kind made from a description and let go again: the result
// and how many views of the kind the making added.
template <class View, class Desc, class Create, class Release>
std::function<std::pair<HRESULT, int32_t>(D3D11ObjectKind)> MakeView(ID3D11Texture2D* of, const Desc& d, Create create,
                                                                     Release release) {
    return [of, d, create, release](D3D11ObjectKind kind) {
        View* view = nullptr;
        const int32_t before = GetD3D11ObjectCount(kind);
        const HRESULT hr = create(of, &d, &view);
        const int32_t made = GetD3D11ObjectCount(kind) - before;
        if (view != nullptr) release(view);
        return std::pair{hr, made};
    };
}

// Views of a 4 x 4 texture of three levels, of a cube of one level and of a
// depth texture: a level or a slice past the resource's is refused with
// nothing made; a dimension, flag or count the resource does not use is
// ignored; a cube is drawn into one face at a time, named as an array of one.
TEST_F(GpuSweepD3D11Object, ViewCreations) {
    auto texture = [](UINT arraySize, UINT mips, DXGI_FORMAT format, UINT bind) {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = d.Height = 4;
        d.MipLevels = mips;
        d.ArraySize = arraySize;
        d.Format = format;
        d.SampleDesc = {1, 0};
        d.Usage = D3D11_USAGE_DEFAULT;
        d.BindFlags = bind;
        d.MiscFlags = arraySize == 6 ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
        ID3D11Texture2D* t = nullptr;
        EXPECT_EQ(D3D11_CreateTexture2D(&d, nullptr, &t), S_OK);
        return t;
    };
    ID3D11Texture2D* colour =
        texture(1, 0, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* cube =
        texture(6, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    ID3D11Texture2D* depth = texture(1, 1, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL);
    ASSERT_TRUE(colour != nullptr && cube != nullptr && depth != nullptr);
    int failures = 0;
    // The result and the count of views a caller sees, then the release.
    auto judge = [&](const char* what, UINT v, D3D11ObjectKind kind, bool refused, auto create) {
        const int32_t before = GetD3D11ObjectCount(kind);
        const auto [hr, made] = create(kind);
        const HRESULT want = refused ? E_INVALIDARG : S_OK;
        if ((hr != want || made != (refused ? 0 : 1) || GetD3D11ObjectCount(kind) != before) && ++failures <= 10)
            ADD_FAILURE() << what << " = " << v << ": result " << hr << ", not " << want << "; made " << made
                          << "; after the release " << GetD3D11ObjectCount(kind) - before;
    };
    for (UINT v : TypeEnds<UINT>()) {
        auto srv = [](ID3D11Texture2D* of, const D3D11_SHADER_RESOURCE_VIEW_DESC& d) {
            return MakeView<ID3D11ShaderResourceView>(
                of, d, [](auto... a) { return D3D11_CreateShaderResourceView(a...); },
                [](auto view) { D3D11_ReleaseShaderResourceView(view); });
        };
        D3D11_SHADER_RESOURCE_VIEW_DESC s{};
        s.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        s.ViewDimension = v;
        judge("SRV ViewDimension", v, D3D11Object_ShaderResourceView, false, srv(colour, s));
        s = {};
        s.MostDetailedMip = v;
        judge("SRV MostDetailedMip", v, D3D11Object_ShaderResourceView, v >= 3, srv(colour, s));
        s = {};
        s.MipLevels = v;
        judge("SRV MipLevels", v, D3D11Object_ShaderResourceView, false, srv(colour, s));
        // Slices count only in an array view: the cube's six faces.
        s = {};
        s.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        s.FirstArraySlice = v;
        judge("SRV FirstArraySlice", v, D3D11Object_ShaderResourceView, v >= 6, srv(cube, s));
        s = {};
        s.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        s.ArraySize = v;
        judge("SRV ArraySize", v, D3D11Object_ShaderResourceView, v > 6, srv(cube, s));

        auto rtv = [](ID3D11Texture2D* of, const D3D11_RENDER_TARGET_VIEW_DESC& d) {
            return MakeView<ID3D11RenderTargetView>(
                of, d, [](auto... a) { return D3D11_CreateRenderTargetView(a...); },
                [](auto view) { D3D11_ReleaseRenderTargetView(view); });
        };
        D3D11_RENDER_TARGET_VIEW_DESC r{};
        r.MipSlice = v;
        judge("RTV MipSlice", v, D3D11Object_RenderTargetView, v >= 3, rtv(colour, r));
        for (ID3D11Texture2D* of : {colour, cube}) {
            const bool isCube = of == cube;
            D3D11_RENDER_TARGET_VIEW_DESC c{};
            c.ViewDimension = v;
            c.ArraySize = 1;
            judge("RTV ViewDimension", v, D3D11Object_RenderTargetView, isCube, rtv(of, c));
            c = {};
            c.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            c.ArraySize = 1;
            c.FirstArraySlice = v;
            judge("RTV FirstArraySlice", v, D3D11Object_RenderTargetView, isCube && v >= 6, rtv(of, c));
            c = {};
            c.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            c.ArraySize = v;
            judge("RTV ArraySize", v, D3D11Object_RenderTargetView, isCube && v != 1, rtv(of, c));
        }

        auto dsv = [depth](const D3D11_DEPTH_STENCIL_VIEW_DESC& d) {
            return MakeView<ID3D11DepthStencilView>(
                depth, d, [](auto... a) { return D3D11_CreateDepthStencilView(a...); },
                [](auto view) { D3D11_ReleaseDepthStencilView(view); });
        };
        D3D11_DEPTH_STENCIL_VIEW_DESC z{};
        z.Format = DXGI_FORMAT_D32_FLOAT;
        z.ViewDimension = v;
        judge("DSV ViewDimension", v, D3D11Object_DepthStencilView, false, dsv(z));
        z = {};
        z.Flags = v;
        judge("DSV Flags", v, D3D11Object_DepthStencilView, false, dsv(z));
        z = {};
        z.MipSlice = v;
        judge("DSV MipSlice", v, D3D11Object_DepthStencilView, v >= 1, dsv(z));
    }
    D3D11_ReleaseTexture2D(colour);
    D3D11_ReleaseTexture2D(cube);
    D3D11_ReleaseTexture2D(depth);
}

// A chain for the window: a side of 0 takes the window's, a buffer the
// device cannot make (a side past its most, a sample count it cannot draw)
// is refused as memory it lacks; usage, count, effect and flags are kept in
// the description the chain reports; stereo, scaling, alpha mode and the
// full-screen rate and ordering are not used.
TEST_F(GpuSweepD3D11Object, SwapChainForWindow) {
    int failures = 0;
    DXGI_SWAP_CHAIN_DESC1 plain{};
    plain.Width = 16;
    plain.Height = 8;
    plain.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    plain.SampleDesc = {1, 0};
    plain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    plain.BufferCount = 1;
    auto judge = [&](const char* what, UINT v, const DXGI_SWAP_CHAIN_DESC1& d, const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f,
                     HRESULT wantHr) {
        IDXGISwapChain* chain = nullptr;
        const HRESULT hr = DXGIFactory2_CreateSwapChainForHwnd(GD3D11.Device, Window_, &d, f, nullptr, &chain);
        std::string problem;
        if (hr != wantHr) problem = "result " + std::to_string(hr) + ", not " + std::to_string(wantHr);
        if ((chain != nullptr) != (wantHr == S_OK)) problem += " chain made " + std::to_string(chain != nullptr);
        if (chain != nullptr) {
            DXGI_SWAP_CHAIN_DESC got{};
            chain->GetDesc(&got);
            DXGI_SWAP_CHAIN_DESC want{};
            want.BufferDesc.Width = d.Width == 0 ? UINT(W) : d.Width;
            want.BufferDesc.Height = d.Height == 0 ? UINT(H) : d.Height;
            want.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            want.SampleDesc = d.SampleDesc;
            want.BufferUsage = d.BufferUsage;
            want.BufferCount = d.BufferCount;
            want.OutputWindow = Window_;
            want.Windowed = got.Windowed;
            want.SwapEffect = d.SwapEffect;
            want.Flags = d.Flags;
            if (std::memcmp(&got, &want, sizeof got) != 0) problem += " description differs";
            if (f != nullptr && f->Windowed != 0 && got.Windowed == 0) problem += " full screen";
            DXGISwapChain_SetFullscreenState(chain, FALSE, nullptr);
            chain->Release();
        }
        if (!problem.empty() && ++failures <= 10) ADD_FAILURE() << what << " = " << v << ":" << problem;
    };
    using Field = UINT* (*)(DXGI_SWAP_CHAIN_DESC1*);
    struct Case {
        const char* what;
        Field field;
        bool (*refused)(UINT);
    };
    static const Case cases[] = {
        {"Width", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->Width; }, [](UINT v) { return v > 16384; }},
        {"Height", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->Height; }, [](UINT v) { return v > 16384; }},
        {"SampleDesc.Count", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->SampleDesc.Count; },
         [](UINT v) { return v > 1; }},
        {"SampleDesc.Quality", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->SampleDesc.Quality; },
         [](UINT) { return false; }},
        {"BufferUsage", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->BufferUsage; }, [](UINT) { return false; }},
        {"BufferCount", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->BufferCount; }, [](UINT) { return false; }},
        {"Scaling", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->Scaling; }, [](UINT) { return false; }},
        {"SwapEffect", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->SwapEffect; }, [](UINT) { return false; }},
        {"AlphaMode", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->AlphaMode; }, [](UINT) { return false; }},
        {"Flags", [](DXGI_SWAP_CHAIN_DESC1* d) { return &d->Flags; }, [](UINT) { return false; }},
    };
    for (const Case& c : cases)
        for (UINT v : TypeEnds<UINT>()) {
            DXGI_SWAP_CHAIN_DESC1 d = plain;
            *c.field(&d) = v;
            judge(c.what, v, d, nullptr, c.refused(v) ? E_OUTOFMEMORY : S_OK);
        }
    for (int v : TypeEnds<int>()) {
        DXGI_SWAP_CHAIN_DESC1 d = plain;
        d.Stereo = v;
        judge("Stereo", UINT(v), d, nullptr, S_OK);
    }
    using FullField = UINT* (*)(DXGI_SWAP_CHAIN_FULLSCREEN_DESC*);
    static const std::pair<const char*, FullField> full[] = {
        {"RefreshRate.Numerator", [](DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f) { return &f->RefreshRate.Numerator; }},
        {"RefreshRate.Denominator", [](DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f) { return &f->RefreshRate.Denominator; }},
        {"ScanlineOrdering", [](DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f) { return &f->ScanlineOrdering; }},
        {"Scaling", [](DXGI_SWAP_CHAIN_FULLSCREEN_DESC* f) { return &f->Scaling; }},
    };
    for (const auto& [what, field] : full)
        for (UINT v : TypeEnds<UINT>()) {
            DXGI_SWAP_CHAIN_FULLSCREEN_DESC f{};
            f.Windowed = TRUE;
            *field(&f) = v;
            judge(what, v, plain, &f, S_OK);
        }
    // Any value but 0 asks for a window; 0 asks for the whole output, which
    // the chain takes when it can (the row hands it back at once).
    for (int v : TypeEnds<int>()) {
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC f{};
        f.Windowed = v;
        judge("Windowed", UINT(v), plain, &f, S_OK);
    }
}

// ---- Image draws of the 8 x 8 graph.
class GpuSweepD3D11Draw : public Live {
protected:
    void TearDown() override { FlushD3D11Vertices(-1, nullptr); }
};

GraphHandleData* Graph() { return GetGraphEntry(Picture_); }
// The graph at (x, y) misses the clip: nothing is drawn and nothing changes.
bool GraphMisses(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const RECT& c = GraphicsDrawState.clip;
    const RECT r = HeldRect(x1, y1, x2, y2);
    return !(r.left < c.right && r.right > c.left && r.top < c.bottom && r.bottom > c.top);
}
// What a draw put in the batch, which each row's call empties first: the
// vertices the device is handed.
struct DrawnVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(DrawnVertex) == 28);
std::vector<DrawnVertex> Batch() {
    const size_t n = S.batchMapped == nullptr ? 0 : size_t(S.batchWrite - S.batchMapped) / sizeof(DrawnVertex);
    std::vector<DrawnVertex> v(n);
    if (n != 0) std::memcpy(v.data(), S.batchMapped, n * sizeof(DrawnVertex));
    return v;
}
void EmptyBatch() { FlushD3D11Vertices(-1, nullptr); }
bool SameVertices(const std::vector<DrawnVertex>& a, const std::vector<DrawnVertex>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const DrawnVertex &p = a[i], &q = b[i];
        if (!SameFloat(p.x, q.x) || !SameFloat(p.y, q.y) || !SameFloat(p.z, q.z) || !SameFloat(p.rhw, q.rhw) ||
            p.colour != q.colour || !SameFloat(p.u, q.u) || !SameFloat(p.v, q.v))
            return false;
    }
    return true;
}
std::string VerticesAre(const std::vector<DrawnVertex>& want) {
    return Check(SameVertices(Batch(), want), "vertices other than the rule's");
}
// The dispatcher hands its arguments on: the batch holds what the direct
// draw puts there for the same arguments.
template <class Direct>
std::string SameAsDirect(Direct direct) {
    const std::vector<DrawnVertex> got = Batch();
    EmptyBatch();
    direct();
    return Check(SameVertices(got, Batch()), "vertices other than the direct draw's");
}
bool InsideClip(const RECT& r) {
    const RECT& c = GraphicsDrawState.clip;
    return r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom;
}
// The quad of the position and stretched draws: each corner of the graph
// scaled and placed at (fx, fy); unless the draw's rectangle lies inside the
// clip, a corner outside the float clip is moved onto it and its texture
// coordinates by the same distance in texels. Six vertices, corners 0 1 2 3
// 2 1, in the batch's colour at the 2-D depth.
std::vector<DrawnVertex> ScaledQuad(float fx, float fy, float sx, float sy, bool inside) {
    const GraphDrawPiece& piece = Graph()->pieces[0];
    const float* clip = GraphicsDrawState.clipF;
    DrawnVertex c[4];
    for (int i = 0; i < 4; ++i) {
        const GraphDrawVertex& p = piece.vertices[i];
        float x = fx + p.x * sx, y = fy + p.y * sy, u = p.u, v = p.v;
        if (!inside) {
            const float dx = x < clip[0] ? clip[0] - x : x > clip[2] ? clip[2] - x : 0.0f;
            const float dy = y < clip[1] ? clip[1] - y : y > clip[3] ? clip[3] - y : 0.0f;
            x += dx, y += dy;
            u += dx * (1.0f / (float(piece.tile->textureWidth) * sx));
            v += dy * (1.0f / (float(piece.tile->textureHeight) * sy));
        }
        c[i] = DrawnVertex{x, y, GraphicsDrawState.draw2DDepth, 1.0f, S.vertexColor2D, u, v};
    }
    return {c[0], c[1], c[2], c[3], c[2], c[1]};
}
// The fast turned draw: each corner about the graph's centre, scaled (a
// mirrored axis by the negative scale), turned by the sine table's steps (no
// turn at an angle of 0) and placed at (fx, fy).
std::vector<DrawnVertex> FastTurnedQuad(float fx, float fy, float sx, float sy, float angle) {
    const GraphDrawPiece& piece = Graph()->pieces[0];
    float sine = 0.0f, cosine = 1.0f;
    if (angle != 0.0f) LookupSinCos(angle, &sine, &cosine);
    const float hw = Graph()->fWidth / 2.0f, hh = Graph()->fHeight / 2.0f;
    DrawnVertex c[4];
    for (int i = 0; i < 4; ++i) {
        const GraphDrawVertex& p = piece.vertices[i];
        const float dx = (p.x - hw) * sx, dy = (p.y - hh) * sy;
        const float x = angle != 0.0f ? fx + dx * cosine - dy * sine : fx + dx;
        const float y = angle != 0.0f ? fy + dy * cosine + dx * sine : fy + dy;
        c[i] = DrawnVertex{x, y, GraphicsDrawState.draw2DDepth, 1.0f, S.vertexColor2D, p.u, p.v};
    }
    return {c[0], c[1], c[2], c[3], c[2], c[1]};
}
bool Finite(double v) { return std::isfinite(v); }
// The quadrangle draw that has no blend graph: an axis-aligned one goes to
// the stretched draw with its corners truncated and held in the int range
// (a stretch to no width or height is refused); any other is drawn.
bool AxisAligned(const FArgs& a) {
    return F(a[0]) == F(a[4]) && F(a[2]) == F(a[6]) && F(a[1]) == F(a[3]) && F(a[5]) == F(a[7]);
}
int64_t QuadResult(const FArgs& a) {
    if (AxisAligned(a))
        return HeldTrunc(F(a[0])) == HeldTrunc(F(a[6])) || HeldTrunc(F(a[1])) == HeldTrunc(F(a[7])) ? -1 : 0;
    return 0;
}

TEST_F(GpuSweepD3D11Draw, PositionAndStretch) {
    // A stretch's scale from its float corners; its rectangle from the ints.
    auto stretched = [](const Args& a) {
        if (GraphMisses(std::min(a[0], a[2]), std::min(a[1], a[3]), std::max(a[0], a[2]), std::max(a[1], a[3])))
            return VerticesAre({});
        const float fx1 = float(I(a[0])), fy1 = float(I(a[1])), fx2 = float(I(a[2])), fy2 = float(I(a[3]));
        const RECT bounds = {LONG(std::min(a[0], a[2])), LONG(std::min(a[1], a[3])), LONG(std::max(a[0], a[2])),
                             LONG(std::max(a[1], a[3]))};
        return VerticesAre(ScaledQuad(fx1, fy1, (fx2 - fx1) / Graph()->fWidth, (fy2 - fy1) / Graph()->fHeight,
                                      InsideClip(bounds)));
    };
    auto placed = [](const Args& a) {
        if (GraphMisses(a[0], a[1], a[0] + 8, a[1] + 8)) return VerticesAre({});
        return VerticesAre(ScaledQuad(float(I(a[0])), float(I(a[1])), 1, 1, InsideClip(HeldRect(a[0], a[1], a[0] + 8, a[1] + 8))));
    };
    RunRows({
        Row{"DrawGraphD3D11", {4, 4, 1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphD3D11(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), Graph(), nullptr, I(a[2]),
                                      I(a[3]));
            },
            Zero, placed, true, nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawGraphD3D11Dispatch", {4, 4, 1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphD3D11Dispatch(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), Graph(), nullptr,
                                              I(a[2]), I(a[3]));
            },
            Zero, placed, true, nullptr, true, nullptr, nullptr, false, EmptyBatch},
        // A stretch to no width or height is refused; one off the clip draws nothing.
        Row{"DrawGraphStretchedD3D11", {4, 4, 20, 20, 1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphStretchedD3D11(I(a[0]), I(a[1]), I(a[2]), I(a[3]), float(I(a[0])), float(I(a[1])),
                                               float(I(a[2])), float(I(a[3])), Graph(), nullptr, I(a[4]), I(a[5]));
            },
            [](const Args& a) -> int64_t { return a[0] == a[2] || a[1] == a[3] ? -1 : 0; },
            [stretched](const Args& a) { return a[0] == a[2] || a[1] == a[3] ? std::string() : stretched(a); }, true,
            nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawGraphStretchedD3D11Dispatch", {4, 4, 20, 20, 1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphStretchedD3D11Dispatch(I(a[0]), I(a[1]), I(a[2]), I(a[3]), float(I(a[0])),
                                                       float(I(a[1])), float(I(a[2])), float(I(a[3])), Graph(), nullptr,
                                                       I(a[4]), I(a[5]));
            },
            [](const Args& a) -> int64_t { return a[0] == a[2] || a[1] == a[3] ? -1 : 0; },
            [stretched](const Args& a) { return a[0] == a[2] || a[1] == a[3] ? std::string() : stretched(a); }, true,
            nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawRotatedGraphD3D11", {20, 20, 1, 0, 0, 1},
            [](const Args& a) -> int64_t {
                return DrawRotatedGraphD3D11(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), 1.0, 0.5, Graph(),
                                             nullptr, I(a[2]), I(a[3]), I(a[4]), I(a[5]));
            },
            Zero},
        // The fast form takes only the float place: the ints change nothing.
        Row{"DrawRotatedGraphFastD3D11", {20, 20, 1, 0, 0},
            [](const Args& a) -> int64_t {
                return DrawRotatedGraphFastD3D11(I(a[0]), I(a[1]), 20.0f, 20.0f, 1.0f, 0.5f, Graph(), nullptr, I(a[2]),
                                                 I(a[3]), I(a[4]));
            },
            Zero,
            [](const Args& a) {
                return VerticesAre(FastTurnedQuad(20, 20, a[3] == 1 ? -1.0f : 1.0f, a[4] == 1 ? -1.0f : 1.0f, 0.5f));
            },
            true, nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawRotatedGraphD3D11Dispatch", {20, 20, 1, 0, 0, 1},
            [](const Args& a) -> int64_t {
                return DrawRotatedGraphD3D11Dispatch(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), 1.0, 0.5,
                                                     Graph(), nullptr, I(a[2]), I(a[3]), I(a[4]), I(a[5]));
            },
            Zero,
            [](const Args& a) {
                return SameAsDirect([&] {
                    DrawRotatedGraphD3D11(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), 1.0, 0.5, Graph(), nullptr,
                                          I(a[2]), I(a[3]), I(a[4]), I(a[5]));
                });
            },
            true, nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawRotatedGraphFastD3D11Dispatch", {20, 20, 1, 0, 0, 0},
            [](const Args& a) -> int64_t {
                return DrawRotatedGraphFastD3D11Dispatch(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), 1.0f, 0.5f,
                                                         Graph(), nullptr, I(a[2]), I(a[3]), I(a[4]), I(a[5]));
            },
            Zero,
            [](const Args& a) {
                return SameAsDirect([&] {
                    DrawRotatedGraphFastD3D11(I(a[0]), I(a[1]), float(I(a[0])), float(I(a[1])), 1.0f, 0.5f, Graph(),
                                              nullptr, I(a[2]), I(a[3]), I(a[4]));
                });
            },
            true, nullptr, true, nullptr, nullptr, false, EmptyBatch},
        Row{"DrawGraphQuadD3D11_flags", {1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphQuadD3D11(2, 2, 12, 3, 3, 12, 12, 12, Graph(), nullptr, I(a[0]), I(a[1]));
            },
            Zero},
        Row{"DrawGraphQuadD3D11Dispatch_flags", {1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphQuadD3D11Dispatch(2, 2, 12, 3, 3, 12, 12, 12, Graph(), nullptr, I(a[0]), I(a[1]));
            },
            Zero},
        Row{"DrawGraphQuadAffineD3D11_flags", {1, 0},
            [](const Args& a) -> int64_t {
                return DrawGraphQuadAffineD3D11(2, 2, 12, 3, 3, 12, 12, 12, Graph(), nullptr, I(a[0]), I(a[1]));
            },
            Zero},
        Row{"DrawModiTexD3D11_simple", {0},
            [](const Args& a) -> int64_t {
                return DrawModiTexD3D11(2, 2, 12, 3, 3, 12, 12, 12, &Graph()->pieces[0], I(a[0]));
            },
            Zero},
    });
    auto each = EmptyBatch;
    RunFloatRows({
        // Inside the clip by the ints: the corners at the float place, uncut.
        FRow{"DrawGraphD3D11_float", {4, 4},
             [](const FArgs& a) -> int64_t { return DrawGraphD3D11(4, 4, F(a[0]), F(a[1]), Graph(), nullptr, 1, 0); },
             Zero, [](const FArgs& a) { return VerticesAre(ScaledQuad(F(a[0]), F(a[1]), 1, 1, true)); }, true, nullptr,
             each},
        FRow{"DrawGraphD3D11Dispatch_float", {4, 4},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphD3D11Dispatch(4, 4, F(a[0]), F(a[1]), Graph(), nullptr, 1, 0);
             },
             Zero, [](const FArgs& a) { return VerticesAre(ScaledQuad(F(a[0]), F(a[1]), 1, 1, true)); }, true, nullptr,
             each},
        FRow{"DrawGraphStretchedD3D11_float", {4, 4, 20, 20},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphStretchedD3D11(4, 4, 20, 20, F(a[0]), F(a[1]), F(a[2]), F(a[3]), Graph(), nullptr, 1, 0);
             },
             Zero,
             [](const FArgs& a) {
                 return VerticesAre(ScaledQuad(F(a[0]), F(a[1]), (F(a[2]) - F(a[0])) / Graph()->fWidth,
                                               (F(a[3]) - F(a[1])) / Graph()->fHeight, true));
             },
             true, nullptr, each},
        FRow{"DrawGraphStretchedD3D11Dispatch_float", {4, 4, 20, 20},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphStretchedD3D11Dispatch(4, 4, 20, 20, F(a[0]), F(a[1]), F(a[2]), F(a[3]), Graph(),
                                                        nullptr, 1, 0);
             },
             Zero,
             [](const FArgs& a) {
                 return VerticesAre(ScaledQuad(F(a[0]), F(a[1]), (F(a[2]) - F(a[0])) / Graph()->fWidth,
                                               (F(a[3]) - F(a[1])) / Graph()->fHeight, true));
             },
             true, nullptr, each},
        // A scale or angle that is not finite is refused; a scale of 0 draws nothing.
        FRow{"DrawRotatedGraphD3D11_float", {20, 20, 1, 0.5},
             [](const FArgs& a) -> int64_t {
                 return DrawRotatedGraphD3D11(20, 20, F(a[0]), F(a[1]), a[2], a[3], Graph(), nullptr, 1, 0, 0, 0);
             },
             [](const FArgs& a) -> int64_t { return Finite(a[2]) && Finite(a[3]) ? 0 : -1; },
             [](const FArgs& a) {
                 if (!Finite(a[2]) || !Finite(a[3])) return std::string();
                 return a[2] == 0 ? Check(Unchanged(), "the state (a scale of 0)")
                                  : Check(Batch().size() == 6, "other than one quad");
             },
             true, nullptr, each},
        FRow{"DrawRotatedGraphD3D11Dispatch_float", {20, 20, 1, 0.5},
             [](const FArgs& a) -> int64_t {
                 return DrawRotatedGraphD3D11Dispatch(20, 20, F(a[0]), F(a[1]), a[2], a[3], Graph(), nullptr, 1, 0, 0, 0);
             },
             [](const FArgs& a) -> int64_t { return Finite(a[2]) && Finite(a[3]) ? 0 : -1; },
             [](const FArgs& a) {
                 return SameAsDirect(
                     [&] { DrawRotatedGraphD3D11(20, 20, F(a[0]), F(a[1]), a[2], a[3], Graph(), nullptr, 1, 0, 0, 0); });
             },
             true, nullptr, each},
        FRow{"DrawRotatedGraphFastD3D11_float", {20, 20, 1, 0.5},
             [](const FArgs& a) -> int64_t {
                 return DrawRotatedGraphFastD3D11(20, 20, F(a[0]), F(a[1]), F(a[2]), F(a[3]), Graph(), nullptr, 1, 0, 0);
             },
             [](const FArgs& a) -> int64_t { return Finite(F(a[2])) && Finite(F(a[3])) ? 0 : -1; },
             [](const FArgs& a) {
                 if (!Finite(F(a[2])) || !Finite(F(a[3]))) return std::string();
                 if (F(a[2]) == 0) return Check(Unchanged(), "the state (a scale of 0)");
                 return VerticesAre(FastTurnedQuad(F(a[0]), F(a[1]), F(a[2]), F(a[2]), F(a[3])));
             },
             true, nullptr, each},
        FRow{"DrawRotatedGraphFastD3D11Dispatch_float", {20, 20, 1, 0.5},
             [](const FArgs& a) -> int64_t {
                 return DrawRotatedGraphFastD3D11Dispatch(20, 20, F(a[0]), F(a[1]), F(a[2]), F(a[3]), Graph(), nullptr,
                                                          1, 0, 0, 0);
             },
             [](const FArgs& a) -> int64_t { return Finite(F(a[2])) && Finite(F(a[3])) ? 0 : -1; },
             [](const FArgs& a) {
                 if (!Finite(F(a[2])) || !Finite(F(a[3]))) return std::string();
                 if (F(a[2]) == 0) return Check(Unchanged(), "the state (a scale of 0)");
                 return VerticesAre(FastTurnedQuad(F(a[0]), F(a[1]), F(a[2]), F(a[2]), F(a[3])));
             },
             true, nullptr, each},
        FRow{"DrawGraphQuadD3D11", {2, 2, 12, 3, 3, 12, 12, 12},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphQuadD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                           Graph(), nullptr, 1, 0);
             },
             Zero,
             // One piece: the modified-texture draw of that piece.
             [](const FArgs& a) {
                 return SameAsDirect([&] {
                     DrawModiTexD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                      &Graph()->pieces[0], 0);
                 });
             },
             true, nullptr, each},
        FRow{"DrawGraphQuadD3D11Dispatch", {2, 2, 12, 3, 3, 12, 12, 12},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphQuadD3D11Dispatch(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]),
                                                   F(a[7]), Graph(), nullptr, 1, 0);
             },
             Zero,
             [](const FArgs& a) {
                 return SameAsDirect([&] {
                     DrawGraphQuadD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]), Graph(),
                                        nullptr, 1, 0);
                 });
             },
             true, nullptr, each},
        FRow{"DrawGraphQuadAffineD3D11", {2, 2, 12, 2, 2, 12, 12, 12},
             [](const FArgs& a) -> int64_t {
                 return DrawGraphQuadAffineD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]),
                                                 F(a[7]), Graph(), nullptr, 1, 0);
             },
             QuadResult,
             [](const FArgs& a) {
                 if (QuadResult(a) != 0) return std::string();
                 return SameAsDirect([&] {
                     if (AxisAligned(a))
                         DrawGraphStretchedD3D11(HeldTrunc(F(a[0])), HeldTrunc(F(a[1])), HeldTrunc(F(a[6])),
                                                 HeldTrunc(F(a[7])), F(a[0]), F(a[1]), F(a[6]), F(a[7]), Graph(),
                                                 nullptr, 1, 1);
                     else
                         DrawGraphQuadD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                            Graph(), nullptr, 1, 0);
                 });
             },
             true, nullptr, each},
        FRow{"DrawModiTexD3D11", {2, 2, 12, 3, 3, 12, 12, 12},
             [](const FArgs& a) -> int64_t {
                 return DrawModiTexD3D11(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), F(a[7]),
                                         &Graph()->pieces[0], 0);
             },
             Zero},
    });
}

// ---- Textures: fills, copies, transfers, read-backs.
class GpuSweepD3D11Texture : public Live {
protected:
    void TearDown() override {
        G_D3D11_UnlockBackBuffer();
        ReleaseD3D11TextureCommonBuffer();
    }
};

constexpr uint32_t kFill = 0x123456;  // the screen's colour in the read-back rows

TEST_F(GpuSweepD3D11Texture, FillsCopiesAndReads) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.multisampleCount = 4;
    static int Multisampled_;
    Multisampled_ = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_NE(Multisampled_, -1);
    ASSERT_NE(GetD3D11Tile(&GetGraphEntry(Multisampled_)->image->tiles[0])->multiSampled, nullptr);
    static BASEIMAGE image = {};
    ColorFormatRecord format;
    InitColorFormatXRGB8(&format);
    ASSERT_EQ(CreateBaseImageWithColorFormat(8, 8, &format, &image), 0);
    // The whole screen in one colour, sent to the device.
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, W, H, kFill), 0);
    ASSERT_EQ(FlushD3D11Vertices(-1, nullptr), 0);
    static ID3D11Texture2D* screen;
    static ID3D11ShaderResourceView* screenView;
    screen = OutputWindows[MainOutputIndex].backBuffer;
    screenView = OutputWindows[MainOutputIndex].backBufferView;
    ASSERT_NE(screen, nullptr);
    RunRows({
        // A pixel of the screen reads as its colour; one off it is refused (all bits set).
        Row{"ReadPixelD3D11", {3, 3},
            [](const Args& a) -> int64_t { return ReadPixelD3D11(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t {
                return a[0] >= 0 && a[0] < W && a[1] >= 0 && a[1] < H ? 0xFF000000u | kFill : 0xFFFFFFFFu;
            }},
        // A drawable graph is cleared to the colour, each channel held in
        // 0-255 by the texture's normalised bytes; any other is not drawable (2).
        Row{"G_D3D11_FillGraph", {10, 20, 30, 255},
            [](const Args& a) -> int64_t {
                return G_D3D11_FillGraph(GetGraphEntry(Drawable_), I(a[0]), I(a[1]), I(a[2]), I(a[3]));
            },
            Zero,
            [](const Args& a) {
                const RECT one = {0, 0, 1, 1};
                BASEIMAGE out = {};
                if (G_D3D11_LockBackBuffer(&one, &out, GetGraphEntry(Drawable_), 0, 0, 0) != 0)
                    return std::string("left a graph that cannot be read");
                uint32_t value = 0;
                std::memcpy(&value, out.Pixels, std::min<size_t>(out.Format.BytesPerPixel, 4));
                int r = 0, g = 0, b = 0, al = 0;
                SplitColorByFormat(&out.Format, value, &r, &g, &b, &al);
                G_D3D11_UnlockBackBuffer();
                auto byte = [](int64_t v) { return std::clamp<int64_t>(v, 0, 255); };
                return Check(r == byte(a[0]) && g == byte(a[1]) && b == byte(a[2]) && al == byte(a[3]),
                             "the graph's colour");
            }},
        Row{"G_D3D11_FillGraph_plain", {10, 20, 30, 255},
            [](const Args& a) -> int64_t {
                return G_D3D11_FillGraph(GetGraphEntry(Picture_), I(a[0]), I(a[1]), I(a[2]), I(a[3]));
            },
            [](const Args&) -> int64_t { return 2; }},
        // Into a drawable graph the rectangle is stretched on the device,
        // wherever it lies.
        Row{"G_D3D11_CopyRectToGraph", {0, 0, 0, 0, 8, 8, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_CopyRectToGraph(GetGraphEntry(Drawable_), GetGraphEntry(Picture_), Picture_, I(a[0]),
                                               I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]), I(a[6]), I(a[7]));
            },
            Zero},
        Row{"G_D3D11_CopyRectToGraph_screen", {0, 0, 0, 0, 8, 8, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_CopyRectToGraph(GetGraphEntry(Drawable_), nullptr, -1, I(a[0]), I(a[1]), I(a[2]),
                                               I(a[3]), I(a[4]), I(a[5]), I(a[6]), I(a[7]));
            },
            Zero},
        // The screen's level (and its mip, halved down to 1 x 1) is read;
        // a tile the graph does not have is refused.
        Row{"G_D3D11_LockBackBuffer", {0, 0, 0},
            [](const Args& a) -> int64_t {
                const RECT r = {0, 0, 4, 4};
                BASEIMAGE out = {};
                const int result = G_D3D11_LockBackBuffer(&r, &out, nullptr, I(a[0]), I(a[1]), I(a[2]));
                G_D3D11_UnlockBackBuffer();
                return result;
            },
            Zero},
        Row{"G_D3D11_LockBackBuffer_graph", {0, 0, 0},
            [](const Args& a) -> int64_t {
                const RECT r = {0, 0, 4, 4};
                BASEIMAGE out = {};
                const int result = G_D3D11_LockBackBuffer(&r, &out, GetGraphEntry(Drawable_), I(a[0]), I(a[1]), I(a[2]));
                G_D3D11_UnlockBackBuffer();
                return result;
            },
            [](const Args& a) -> int64_t { return a[2] == 0 ? 0 : -1; }},
        // A multisampled graph is resolved first, for a surface and mip its
        // view list has (surface x 1 + mip = 0 alone); the read itself is of
        // the level asked (held to the last), so it takes any of them.
        Row{"G_D3D11_LockBackBuffer_multisampled", {0, 0},
            [](const Args& a) -> int64_t {
                const RECT r = {0, 0, 4, 4};
                BASEIMAGE out = {};
                const int result =
                    G_D3D11_LockBackBuffer(&r, &out, GetGraphEntry(Multisampled_), I(a[0]), I(a[1]), 0);
                G_D3D11_UnlockBackBuffer();
                return result;
            },
            Zero},
        // The rectangle is cut to the level; nothing left is refused.
        Row{"MapTargetForRead", {0, 0, 0, 0, 4, 4},
            [](const Args& a) -> int64_t {
                const RECT r = {I(a[2]), I(a[3]), I(a[4]), I(a[5])};
                BASEIMAGE out = {};
                ID3D11Texture2D* staging = nullptr;
                const int result = MapTargetForRead(screen, screenView, I(a[0]), I(a[1]), &r, &out, &staging);
                if (staging != nullptr) {
                    D3D11_Unmap(staging, 0);
                    D3D11_ReleaseTexture2D(staging);
                }
                return result;
            },
            [](const Args& a) -> int64_t {
                int width = W, height = H;
                for (int64_t i = 0; i < a[1] && (width > 1 || height > 1); ++i)
                    width = std::max(width / 2, 1), height = std::max(height / 2, 1);
                const int64_t l = std::max<int64_t>(a[2], 0), t = std::max<int64_t>(a[3], 0),
                              r = std::min<int64_t>(a[4], width), b = std::min<int64_t>(a[5], height);
                return r <= l || b <= t ? -1 : 0;
            }},
        // A tile without a multisampled texture has nothing to resolve.
        Row{"ResolveTileTexture", {0},
            [](const Args& a) -> int64_t {
                GraphHandleData* g = GetGraphEntry(Drawable_);
                return ResolveTileTexture(GetD3D11Tile(&g->image->tiles[0]), I(a[0]), DXGI_FORMAT_R8G8B8A8_UNORM);
            },
            Zero},
        // Block kinds 1-7 need converting unless the texture has the block's
        // own format; no image kind (or plain) needs none.
        Row{"G_D3D11_SelectTransferFormat", {0, 0},
            [](const Args& a) -> int64_t {
                int colour = -1, alpha = -1;
                const int result =
                    G_D3D11_SelectTransferFormat(GetGraphEntry(Picture_)->image, I(a[0]), &colour, I(a[1]), &alpha);
                return result == 0 ? colour * 2 + alpha : -99;
            },
            [](const Args& a) -> int64_t {
                const int64_t colour = a[0] >= 1 && a[0] <= 7 ? 1 : 0, alpha = a[1] >= 1 && a[1] <= 7 ? 1 : 0;
                return colour * 2 + alpha;
            }},
        // An empty rectangle transfers nothing; a graph that is not live is
        // refused; parts off the graph are left out.
        Row{"G_D3D11_TransferImageToTexture", {0, 0, Picture_, 0, 0, 1},
            [](const Args& a) -> int64_t {
                const RECT r = {0, 0, 8, 8};
                return G_D3D11_TransferImageToTexture(&r, I(a[0]), I(a[1]), I(a[2]), &image, nullptr, I(a[3]),
                                                      I(a[4]), I(a[5]), nullptr);
            },
            [](const Args& a) -> int64_t { return GetGraphEntry(I(a[2])) != nullptr ? 0 : -1; }},
        Row{"G_D3D11_TransferImageToTexture_rect", {0, 0, 8, 8},
            [](const Args& a) -> int64_t {
                const RECT r = {I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                return G_D3D11_TransferImageToTexture(&r, 0, 0, Picture_, &image, nullptr, 0, 0, 1, nullptr);
            },
            Zero},
    });
    FreeImageBuffer(&image);
    DeleteGraphHandle(Multisampled_);
    // The memory it takes grows with the request: the int range's end is
    // taken (its pages are never touched); the requests between 64 MiB and
    // it are left out.
    Row common{"Graphics_D3D11_Texture_SetupCommonBuffer", {1},
               [](const Args& a) -> int64_t {
                   ReleaseD3D11TextureCommonBuffer();
                   return Graphics_D3D11_Texture_SetupCommonBuffer(a[0]);
               },
               [](const Args& a) -> int64_t { return a[0] > INT32_MAX ? -1 : 0; }, nullptr, true,
               [](const Args& a) { return a[0] > (int64_t(1) << 26) && a[0] < INT32_MAX; }};
    common.wide = true;
    RunRows({common});
}

// ---- Draw targets, render targets and the mask screen.
class GpuSweepD3D11Target : public Live {
protected:
    void TearDown() override {
        for (int slot = 1; slot < 8; ++slot) G_D3D11_SetRenderTarget(slot, 0, 0, 0);
        G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
        G_D3D11_State_ReapplyAll();
    }
};

// The drawable graph's 8 x 8 pixels as read back, row by row.
std::vector<uint32_t> DrawablePixels() {
    const RECT whole = {0, 0, 8, 8};
    BASEIMAGE out = {};
    std::vector<uint32_t> pixels;
    if (G_D3D11_LockBackBuffer(&whole, &out, GetGraphEntry(Drawable_), 0, 0, 0) != 0) return pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint32_t value = 0;
            std::memcpy(&value, static_cast<const uint8_t*>(out.Pixels) + y * out.Pitch + x * out.Format.BytesPerPixel,
                        std::min<size_t>(out.Format.BytesPerPixel, 4));
            pixels.push_back(value);
        }
    G_D3D11_UnlockBackBuffer();
    return pixels;
}

// A box handed to the device's update: the texels inside it take the
// caller's bytes when it lies in the texture and is not empty; any other box
// changes nothing (a 2-D texture does not read its depth sides).
TEST_F(GpuSweepD3D11Texture, UpdateBoxes) {
    static uint8_t bytes[8 * 8 * 4];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(0x40 + i % 4 * 0x20);
    static ID3D11Resource* texture;
    texture = GetD3D11Tile(&GetGraphEntry(Drawable_)->image->tiles[0])->texture;
    ASSERT_NE(texture, nullptr);
    auto fill = [] { G_D3D11_FillGraph(GetGraphEntry(Drawable_), 10, 20, 30, 255); };
    static uint32_t filled, written;
    fill();
    filled = DrawablePixels().at(0);
    ASSERT_EQ(QueueOrUpdateSubresource(texture, 0, nullptr, bytes, 32, 0), 0);
    written = DrawablePixels().at(0);
    ASSERT_NE(filled, written);
    RunRows({
        Row{"QueueOrUpdateSubresource_box", {0, 0, 0, 8, 8, 1},
            [](const Args& a) -> int64_t {
                const D3D11_BOX box = {U(a[0]), U(a[1]), U(a[2]), U(a[3]), U(a[4]), U(a[5])};
                return QueueOrUpdateSubresource(texture, 0, &box, bytes, 32, 0);
            },
            Zero,
            [](const Args& a) {
                const uint64_t left = U(a[0]), top = U(a[1]), right = U(a[3]), bottom = U(a[4]);
                const bool taken = left < right && top < bottom && right <= 8 && bottom <= 8;
                const std::vector<uint32_t> got = DrawablePixels();
                if (got.size() != 64) return std::string("left a graph that cannot be read");
                for (uint64_t y = 0; y < 8; ++y)
                    for (uint64_t x = 0; x < 8; ++x) {
                        const bool inside = taken && x >= left && x < right && y >= top && y < bottom;
                        if (got[y * 8 + x] != (inside ? written : filled))
                            return "left texel (" + std::to_string(x) + ", " + std::to_string(y) + ") wrong";
                    }
                return std::string();
            },
            false, nullptr, true, nullptr, nullptr, false, fill},
    });
}

// A read of the screen takes the rectangle cut to it: its size that of the
// cut rectangle, its first pixel the screen's at the cut corner; a
// rectangle with nothing left is refused.
TEST_F(GpuSweepD3D11Texture, LockRects) {
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, W, H, kFill), 0);
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, 1, 1, 0xA01020), 0);
    ASSERT_EQ(G_D3D11_DrawFillBox(1, 1, 2, 2, 0x20A010), 0);
    ASSERT_EQ(FlushD3D11Vertices(-1, nullptr), 0);
    // The screen's first two rows and columns as stored.
    static uint32_t corner[2][2];
    {
        BASEIMAGE out = {};
        ASSERT_EQ(G_D3D11_LockBackBuffer(nullptr, &out, nullptr, 0, 0, 0), 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(&corner[y][x], static_cast<const uint8_t*>(out.Pixels) + y * out.Pitch + x * 4, 4);
        ASSERT_EQ(out.Format.BytesPerPixel, 4);
        G_D3D11_UnlockBackBuffer();
        ASSERT_NE(corner[0][0], corner[1][1]);
    }
    RunRows({
        Row{"G_D3D11_LockBackBuffer_rect", {1, 1, 4, 4},
            [](const Args& a) -> int64_t {
                const RECT r = {I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                BASEIMAGE out = {};
                int result = G_D3D11_LockBackBuffer(&r, &out, nullptr, 0, 0, 0);
                if (result == 0) {
                    const int64_t left = std::max<int64_t>(a[0], 0), top = std::max<int64_t>(a[1], 0);
                    const int64_t right = std::min<int64_t>(a[2], W), bottom = std::min<int64_t>(a[3], H);
                    uint32_t first = 0;
                    std::memcpy(&first, out.Pixels, 4);
                    const bool read = out.Width == right - left && out.Height == bottom - top && left < 2 && top < 2 &&
                                      first == corner[top][left];
                    result = read ? 0 : -99;
                }
                G_D3D11_UnlockBackBuffer();
                return result;
            },
            [](const Args& a) -> int64_t {
                return std::min<int64_t>(a[2], W) <= std::max<int64_t>(a[0], 0) ||
                               std::min<int64_t>(a[3], H) <= std::max<int64_t>(a[1], 0)
                           ? -1
                           : 0;
            },
            nullptr, false},
    });
}

// The colour (0xRRGGBB) of the first pixel of a graph, or of the screen
// for none, as read back.
int64_t FirstColour(int graph) {
    const RECT one = {0, 0, 1, 1};
    BASEIMAGE out = {};
    if (G_D3D11_LockBackBuffer(&one, &out, graph == 0 ? nullptr : GetGraphEntry(graph), 0, 0, 0) != 0) return -1;
    uint32_t value = 0;
    std::memcpy(&value, out.Pixels, std::min<size_t>(out.Format.BytesPerPixel, 4));
    int r = 0, g = 0, b = 0, al = 0;
    SplitColorByFormat(&out.Format, value, &r, &g, &b, &al);
    G_D3D11_UnlockBackBuffer();
    return int64_t(r) << 16 | g << 8 | b;
}

// Into a graph that cannot be drawn, the copy reads its source through the
// read-back's handle: -1 the draw target (the screen here), any other
// negative value the screen, a live graph that graph; any other handle
// names nothing and is refused with the graph unchanged.
TEST_F(GpuSweepD3D11Texture, CopyFromHandles) {
    ASSERT_EQ(G_D3D11_DrawFillBox(0, 0, W, H, kFill), 0);
    ASSERT_EQ(FlushD3D11Vertices(-1, nullptr), 0);
    static int64_t screen, drawn;
    ASSERT_EQ(G_D3D11_FillGraph(GetGraphEntry(Drawable_), 0x60, 0x50, 0x40, 255), 0);
    screen = FirstColour(0);
    drawn = FirstColour(Drawable_);
    ASSERT_NE(screen, drawn);
    static uint8_t zeros[8 * 8 * 4];
    auto blank = [] {
        ID3D11Resource* texture = GetD3D11Tile(&GetGraphEntry(Picture_)->image->tiles[0])->texture;
        QueueOrUpdateSubresource(texture, 0, nullptr, zeros, 32, 0);
    };
    blank();
    ASSERT_EQ(FirstColour(Picture_), 0);
    RunRows({
        Row{"G_D3D11_CopyRectToGraph_source", {Drawable_},
            [](const Args& a) -> int64_t {
                return G_D3D11_CopyRectToGraph(GetGraphEntry(Picture_), nullptr, I(a[0]), 0, 0, 0, 0, 8, 8, 0, 0);
            },
            [](const Args& a) -> int64_t { return a[0] < 0 || GetGraphEntry(I(a[0])) != nullptr ? 0 : -1; },
            [](const Args& a) {
                const int64_t want = a[0] < 0 ? screen : GetGraphEntry(I(a[0])) != nullptr ? drawn : 0;
                return Check(FirstColour(Picture_) == want, "the graph's colour");
            },
            false, nullptr, true, nullptr, nullptr, false, blank},
    });
}

// The clear takes the whole target whatever rectangle it is handed: every
// corner of the screen, and its middle, read back in the background colour
// after a fill of another.
TEST_F(GpuSweepD3D11Texture, ClearWholeTarget) {
    DrawState& s = GraphicsDrawState;
    const DrawState kept = s;
    s.backgroundRed = 0x21, s.backgroundGreen = 0x43, s.backgroundBlue = 0x65, s.backgroundAlpha = 255;
    RunRows({
        Row{"G_D3D11_ClearDrawTarget", {0, 0, W, H},
            [](const Args& a) -> int64_t {
                const RECT r = {I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                return G_D3D11_ClearDrawTarget(&r);
            },
            Zero,
            [](const Args&) {
                bool ok = true;
                for (const auto& [x, y] : {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {W / 2, H / 2}})
                    ok = ok && ReadPixelD3D11(x, y) == 0xFF214365;
                return Check(ok, "a pixel of the screen other than the background colour");
            },
            false, nullptr, true, nullptr, nullptr, false,
            [] {
                G_D3D11_DrawFillBox(0, 0, W, H, kFill);
                FlushD3D11Vertices(-1, nullptr);
            }},
    });
    s.backgroundRed = kept.backgroundRed, s.backgroundGreen = kept.backgroundGreen;
    s.backgroundBlue = kept.backgroundBlue, s.backgroundAlpha = kept.backgroundAlpha;
}

TEST_F(GpuSweepD3D11Target, Targets) {
    GraphCreateParams params;
    InitGraphCreateParams(&params);
    params.drawable = 1;
    params.multisampleCount = 4;
    static int multisampled;
    multisampled = MakeGraphWithParams(&params, 8, 8, 0, 0, 0, 0, nullptr);
    ASSERT_NE(multisampled, -1);
    RunRows({
        // The multisampled graph left is resolved for a surface and mip its
        // view list has (surface x 1 + mip = 0 alone), else not at all.
        Row{"G_D3D11_SetDrawTarget_multisampled", {-2, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_SetDrawTarget(I(a[0]), I(a[1]), I(a[2]), nullptr, GetGraphEntry(multisampled), nullptr,
                                             nullptr);
            },
            Zero},
        // The screen becomes the target; the surface and mip of the graph
        // left are resolved only where it has them.
        Row{"G_D3D11_SetDrawTarget", {-2, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_SetDrawTarget(I(a[0]), I(a[1]), I(a[2]), nullptr, GetGraphEntry(Drawable_), nullptr,
                                             nullptr);
            },
            Zero},
        Row{"G_D3D11_SetDrawTargetWithView", {-2, 0, 0},
            [](const Args& a) -> int64_t {
                return G_D3D11_SetDrawTargetWithView(I(a[0]), I(a[1]), I(a[2]), nullptr, GetGraphEntry(Drawable_),
                                                     nullptr, nullptr, nullptr, nullptr);
            },
            Zero},
        // Slots 0-7; the graph's view list (one face, one mip) has entry
        // surface x 1 + mip = 0 alone.
        Row{"G_D3D11_SetRenderTarget", {1, 0, 0},
            [](const Args& a) -> int64_t {
                const int result = G_D3D11_SetRenderTarget(I(a[0]), Drawable_, I(a[1]), I(a[2]));
                if (a[0] >= 1 && a[0] <= 7) G_D3D11_SetRenderTarget(I(a[0]), 0, 0, 0);
                return result;
            },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 7 || a[1] + a[2] != 0 ? -1 : 0; },
            nullptr, true, nullptr, false,
            nullptr, [] { G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr); }},
        // No graph at the handle: the slot is emptied.
        Row{"G_D3D11_SetRenderTarget_handle", {1, 0},
            [](const Args& a) -> int64_t { return G_D3D11_SetRenderTarget(I(a[0]), I(a[1]), 0, 0); },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 7 ? -1 : 0; }, nullptr, true,
            [](const Args& a) { return a[0] == 0; }, false},
    });
    DeleteGraphHandle(multisampled);
}

TEST_F(GpuSweepD3D11Target, MaskScreen) {
    G_D3D11_ReleaseMaskScreen();
    RunRows({
        // Sizes of 0 or less, or beyond the 16384 a texture takes, are
        // refused and keep the size before.
        Row{"G_D3D11_CreateMaskScreen", {W, H},
            [](const Args& a) -> int64_t {
                G_D3D11_ReleaseMaskScreen();
                D3D11MaskScreen.width = D3D11MaskScreen.height = 7;
                return G_D3D11_CreateMaskScreen(I(a[0]), I(a[1]));
            },
            [](const Args& a) -> int64_t { return a[0] > 0 && a[1] > 0 && a[0] <= 16384 && a[1] <= 16384 ? 0 : -1; },
            [](const Args& a) {
                const bool made = a[0] > 0 && a[1] > 0 && a[0] <= 16384 && a[1] <= 16384;
                const int64_t w = made ? a[0] : 7, h = made ? a[1] : 7;
                return Check(D3D11MaskScreen.width == w && D3D11MaskScreen.height == h &&
                                 (D3D11MaskScreen.screen != nullptr) == made,
                             "the mask screen's size");
            },
            true, [](const Args& a) { return a[0] > 0 && a[1] > 0 && a[0] * a[1] > 4096 * 4096; }, false},
        Row{"G_D3D11_FillMaskScreen", {0},
            [](const Args& a) -> int64_t { return G_D3D11_FillMaskScreen(I(a[0])); }, Zero},
        Row{"G_D3D11_FinishMaskScreenResize", {W, H},
            [](const Args& a) -> int64_t { return G_D3D11_FinishMaskScreenResize(I(a[0]), I(a[1])); }, Zero},
    });
    G_D3D11_ReleaseMaskScreen();
}

// The first byte of each texel of the mask image, as a staging copy reads.
std::vector<uint8_t> MaskImageBytes() {
    std::vector<uint8_t> bytes;
    ID3D11Texture2D* image = D3D11MaskScreen.image;
    if (image == nullptr) return bytes;
    D3D11_TEXTURE2D_DESC d{};
    image->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (D3D11_CreateTexture2D(&d, nullptr, &staging) != S_OK) return bytes;
    D3D11_CopyResource(staging, image);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        const UINT texel = d.Format == DXGI_FORMAT_R8_UNORM || d.Format == DXGI_FORMAT_A8_UNORM ? 1 : 4;
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x)
                bytes.push_back(static_cast<const uint8_t*>(mapped.pData)[y * mapped.RowPitch + x * texel]);
        D3D11_Unmap(staging, 0);
    }
    D3D11_ReleaseTexture2D(staging);
    return bytes;
}

// The mask image takes the core's mask bytes inside the rectangle, cut to
// the mask; a rectangle that lies off the mask, or is empty, changes nothing.
TEST_F(GpuSweepD3D11Target, MaskImageUpdate) {
    ASSERT_EQ(CreateMaskScreenBuffers(1, W, H), 0);
    ASSERT_NE(MaskScreen.buffer, nullptr);
    ASSERT_NE(D3D11MaskScreen.image, nullptr);
    const int width = D3D11MaskScreen.width, height = D3D11MaskScreen.height;
    int failures = 0;
    const RECT plain = {2, 3, 10, 9};
    for (int field = 0; field < 4; ++field)
        for (int v : TypeEnds<int>()) {
            RECT rect = plain;
            (field == 0 ? rect.left : field == 1 ? rect.top : field == 2 ? rect.right : rect.bottom) = v;
            std::memset(MaskScreen.buffer, 0, size_t(MaskScreen.pitch) * MaskScreen.height);
            G_D3D11_FillMaskScreen(0);
            std::memset(MaskScreen.buffer, 0xFF, size_t(MaskScreen.pitch) * MaskScreen.height);
            const int result = G_D3D11_UpdateMaskImage(&rect);
            const std::vector<uint8_t> got = MaskImageBytes();
            const LONG l = std::max<LONG>(rect.left, 0), t = std::max<LONG>(rect.top, 0);
            const LONG r = std::min<LONG>(rect.right, width), b = std::min<LONG>(rect.bottom, height);
            std::string problem;
            if (result != 0) problem = "result " + std::to_string(result);
            if (got.size() != size_t(width) * height) problem += " image not read";
            for (int y = 0; problem.empty() && y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool inside = x >= l && x < r && y >= t && y < b;
                    if (got[size_t(y) * width + x] != (inside ? 0xFF : 0)) {
                        problem = "texel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                                  std::to_string(got[size_t(y) * width + x]);
                        break;
                    }
                }
            if (!problem.empty() && ++failures <= 10)
                ADD_FAILURE() << "rect field " << field << " = " << v << ": " << problem;
        }
    ReleaseMaskScreen();
}

// Each texel of a 4-byte texture, as a staging copy reads.
std::vector<uint32_t> TexturePixels(ID3D11Texture2D* texture) {
    std::vector<uint32_t> pixels;
    if (texture == nullptr) return pixels;
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    d.MipLevels = 1;
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (D3D11_CreateTexture2D(&d, nullptr, &staging) != S_OK) return pixels;
    D3D11_CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (D3D11_Map(staging, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        for (UINT y = 0; y < d.Height; ++y)
            for (UINT x = 0; x < d.Width; ++x) {
                uint32_t v = 0;
                std::memcpy(&v, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
                pixels.push_back(v);
            }
        D3D11_Unmap(staging, 0);
    }
    D3D11_ReleaseTexture2D(staging);
    return pixels;
}

// With a mask in effect, the prepare step copies the real target inside the
// rectangle (cut to the mask) into the mask screen; outside, and for a
// rectangle off the mask or empty, nothing changes.
TEST_F(GpuSweepD3D11Target, MaskedDrawPrepare) {
    ASSERT_EQ(CreateMaskScreenBuffers(1, W, H), 0);
    ASSERT_NE(D3D11MaskScreen.screen, nullptr);
    const int32_t wasInEffect = MaskScreen.inEffect;
    MaskScreen.inEffect = 1;
    std::memset(MaskScreen.buffer, 0xFF, size_t(MaskScreen.pitch) * MaskScreen.height);
    G_D3D11_FillMaskScreen(0);
    const int width = D3D11MaskScreen.width, height = D3D11MaskScreen.height;
    const RECT whole = {0, 0, width, height};
    static const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    int failures = 0;
    const RECT plain = {2, 3, 10, 9};
    for (int field = 0; field < 4; ++field)
        for (int v : TypeEnds<int>()) {
            RECT rect = plain;
            (field == 0 ? rect.left : field == 1 ? rect.top : field == 2 ? rect.right : rect.bottom) = v;
            G_D3D11_PrepareMaskedDraw(&whole);
            ID3D11Texture2D* real = D3D11MaskScreen.savedTexture;
            ASSERT_NE(real, nullptr);
            D3D11_ClearRenderTargetView(D3D11MaskScreen.savedTarget, red);
            D3D11_ClearRenderTargetView(D3D11MaskScreen.screenTarget, blue);
            const uint32_t realColour = TexturePixels(real).at(0);
            const uint32_t maskColour = TexturePixels(D3D11MaskScreen.screen).at(0);
            const int result = G_D3D11_PrepareMaskedDraw(&rect);
            const std::vector<uint32_t> got = TexturePixels(D3D11MaskScreen.screen);
            const uint32_t inColour = realColour, outColour = maskColour;
            const LONG l = std::max<LONG>(rect.left, 0), t = std::max<LONG>(rect.top, 0);
            const LONG r = std::min<LONG>(rect.right, width), b = std::min<LONG>(rect.bottom, height);
            std::string problem;
            if (result != 0) problem = "result " + std::to_string(result);
            if (got.size() < size_t(width) * height) problem += " not read";
            const int rowWidth = got.size() >= size_t(width) * height ? int(got.size() / height) : width;
            for (int y = 0; problem.empty() && y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool inside = x >= l && x < r && y >= t && y < b;
                    const uint32_t texel = got[size_t(y) * rowWidth + x];
                    if (texel != (inside ? inColour : outColour)) {
                        problem = "texel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                                  std::to_string(texel) + ", not " + std::to_string(inside ? inColour : outColour);
                        break;
                    }
                }
            if (!problem.empty() && ++failures <= 10)
                ADD_FAILURE() << "rect field " << field << " = " << v << ": " << problem;
        }
    MaskScreen.inEffect = wasInEffect;
    ReleaseMaskScreen();
}

// ---- Shaders and buffers through handles.
class GpuSweepD3D11Shader : public Live {};

TEST_F(GpuSweepD3D11Shader, ShadersAndBuffers) {
    static int shader;
    shader = CreateHandle(HANDLEKIND_SHADER, 0, -1);
    ASSERT_NE(shader, -1);
    // A buffer handle's record of 16 elements of 20 bytes, its device buffer in the back-end area.
    static VertexBufferHandleData vb;
    vb = VertexBufferHandleData{};
    vb.elementSize = 20;
    vb.elementCount = 16;
    const D3D11_BUFFER_DESC desc = {320, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    ASSERT_EQ(D3D11_CreateBuffer(&desc, nullptr, &buffer), S_OK);
    std::memcpy(vb.backEnd, &buffer, sizeof buffer);
    static const D3D11ShaderCode codes[4] = {};
    RunRows({
        // The range must lie inside the buffer's 16 elements; none is 0.
        Row{"G_D3D11_UpdateBufferData", {0, 4},
            [](const Args& a) -> int64_t { return G_D3D11_UpdateBufferData(&vb, I(a[0]), Zeros_, I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[1] < 0 || a[0] + a[1] > 16 ? -1 : 0; }},
        // Code of no shader: the three kinds refuse it; other kinds make no
        // object and keep the code. A size of 0 or less is refused; sizes
        // past the 8 KiB array are left out (they name bytes not there).
        Row{"G_D3D11_CreateShader", {1, 16, 0},
            [](const Args& a) -> int64_t {
                void* code = Zeros_;
                if (a[2] != 0) code = std::memset(ALLOC_TAGGED(sizeof Zeros_), 0, sizeof Zeros_);
                const int result = G_D3D11_CreateShader(shader, I(a[0]), code, I(a[1]), I(a[2]), nullptr);
                return result;
            },
            [](const Args& a) -> int64_t { return a[1] <= 0 || (a[0] >= 0 && a[0] <= 2) ? -1 : 0; },
            [](const Args& a) {
                if (a[1] <= 0 || (a[0] >= 0 && a[0] <= 2)) return std::string();
                const ShaderHandleData* entry = GetShaderEntry(shader);
                return Check(entry != nullptr && entry->kind == a[0] && GetD3D11ShaderCodeSize(entry) == a[1],
                             "the shader's kind and code");
            },
            true, [](const Args& a) { return a[1] > int64_t(sizeof Zeros_); }, false},
        // Only the live shader handle takes the code (read back from it).
        Row{"G_D3D11_CreateShader_handle", {shader},
            [](const Args& a) -> int64_t { return G_D3D11_CreateShader(I(a[0]), 3, Zeros_, 16, 0, nullptr); },
            [](const Args& a) -> int64_t { return a[0] == shader ? 0 : -1; },
            [](const Args& a) {
                if (a[0] != shader) return std::string();
                const ShaderHandleData* entry = GetShaderEntry(shader);
                return Check(entry != nullptr && entry->kind == 3 && GetD3D11ShaderCodeSize(entry) == 16,
                             "the shader's kind and code");
            },
            true, nullptr, false},
        // Empty code entries: the first one fails (-1 - its index); none is 0.
        Row{"CreateVertexShaderArray", {4},
            [](const Args& a) -> int64_t {
                ID3D11VertexShader* made[4] = {};
                return CreateVertexShaderArray(codes, made, I(a[0]));
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 ? 0 : -1; }},
        Row{"CreatePixelShaderArray", {4},
            [](const Args& a) -> int64_t {
                ID3D11PixelShader* made[4] = {};
                return CreatePixelShaderArray(codes, made, I(a[0]));
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 ? 0 : -1; }},
        Row{"ModelShaderFlagTest", {1, 0},
            [](const Args& a) -> int64_t { return ModelShaderFlagTest(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] != 0 && a[1] != 5 ? 1 : 0; }},
        // Mesh kinds 0-1 and skinning kinds 0-2.
        Row{"Graphics_D3D11_InputLayout_Model_Create", {0, 0},
            [](const Args& a) -> int64_t { return Graphics_D3D11_InputLayout_Model_Create(I(a[0]), I(a[1])); },
            [](const Args& a) -> int64_t { return a[0] < 0 || a[0] > 1 || a[1] < 0 || a[1] > 2 ? -1 : 0; }},
    });
    DeleteHandle(shader);
    D3D11_ReleaseBuffer(buffer);
}

// ---- The filters' Direct3D 11 sides, on an operation from the 8 x 8 graph
// into the drawable one.
class GpuSweepD3D11Filter : public Live {
protected:
    void TearDown() override { G_D3D11_State_ReapplyAll(); }
};

GraphFilterOperation Op(int code = 0) {
    GraphFilterOperation op{};
    op.code = code;
    op.source = Picture_;
    op.destination = Drawable_;
    op.blendGraph = -1;
    op.x2 = op.y2 = 8;
    op.divisor = 1;
    op.sourceEntry = GetGraphEntry(Picture_);
    op.destEntry = GetGraphEntry(Drawable_);
    return op;
}
// A filter side on a fresh operation.
template <class F>
int64_t OnOp(F side, int code = 0) {
    GraphFilterOperation op = Op(code);
    return side(&op);
}

TEST_F(GpuSweepD3D11Filter, Sides) {
    static const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const float params[4] = {1, 1, 1, 1};
    static const float weights[16] = {1};
    static int invert;
    invert = GFilter_D3D11_LoadShader("Invert.pso", 1);
    ASSERT_NE(invert, -1) << "the filter shaders' archive is not open";
    RunRows({
        // Each work size class holds graphs up to 2^17 on a side, slots 0 and 1.
        Row{"GFilter_D3D11_GetWorkTexture", {0, 8, 8, 0},
            [](const Args& a) -> int64_t {
                const int graph = GFilter_D3D11_GetWorkTexture(I(a[0]), I(a[1]), I(a[2]), I(a[3]));
                GraphHandleData* g = GetGraphEntry(graph);
                if (graph == -1) return -1;
                return g != nullptr && g->width >= a[1] && g->height >= a[2] ? 0 : -99;
            },
            [](const Args& a) -> int64_t {
                return a[1] <= (int64_t(1) << 17) && a[2] <= (int64_t(1) << 17) && a[3] >= 0 && a[3] <= 1 ? 0 : -1;
            },
            nullptr, true,
            // The graph made grows with the size: past 256 on a side only its
            // time and memory would be measured.
            [](const Args& a) {
                const bool fits = a[1] <= (int64_t(1) << 17) && a[2] <= (int64_t(1) << 17) && a[3] >= 0 && a[3] <= 1;
                return fits && (a[1] > 256 || a[2] > 256);
            },
            false},
        // No shader at the handle: refused; with one, every option draws.
        Row{"GFilter_D3D11_DrawPass", {invert, 1, 1, -1, 0, -1, 0},
            [](const Args& a) -> int64_t {
                GraphFilterOperation op = Op();
                return GFilter_D3D11_DrawPass(I(a[0]), &op, I(a[1]), I(a[2]), I(a[3]), I(a[4]), nullptr, I(a[5]),
                                              I(a[6]));
            },
            [](const Args& a) -> int64_t { return a[0] == invert ? 0 : -1; }, nullptr, true, nullptr, false},
        // A failed pass, or one that ended in the destination, is finished;
        // else the screen's rectangle is copied in.
        Row{"GFilter_D3D11_Finish", {Drawable_, 0},
            [](const Args& a) -> int64_t {
                GraphFilterOperation op = Op();
                return GFilter_D3D11_Finish(&op, I(a[0]), I(a[1]));
            },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_Gauss", {8, 0},
            [](const Args& a) -> int64_t {
                GraphFilterOperation op = Op(1);
                op.passIndex = I(a[1]) == 0 ? 0 : 1;
                return GFilter_D3D11_Gauss(&op, I(a[0]), weights);
            },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_DownScale", {2},
            [](const Args& a) -> int64_t { return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_DownScale(op, I(a[0])); }); },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_BrightClip", {2, 1, 0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) {
                    return GFilter_D3D11_BrightClip(op, I(a[0]), 0.5f, I(a[1]), colour, I(a[2]));
                });
            },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_BrightScale", {0, 255, 0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_BrightScale(op, I(a[0]), I(a[1]), I(a[2])); });
            },
            Zero, [](const Args& a) {
                const float* f = FloatsOf(S.pixelModelConstants);
                const float want = 255.0f / float(std::max<int64_t>(1, a[1] - a[0]));
                return Check(f[0] == float(I(a[0])) / 255.0f && f[1] == want, "the brightness scale's constants");
            },
            true, nullptr, false},
        Row{"GFilter_D3D11_Hsb_mode", {0, 0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Hsb(op, I(a[0]), 0, 0, 0, I(a[1])); });
            },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_Invert", {0},
            [](const Args& a) -> int64_t { return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Invert(op, I(a[0])); }); },
            Zero, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_Level_premultiplied", {0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Level(op, 0, 1, 0, 1, I(a[0])); });
            },
            [](const Args&) -> int64_t { return GetGraphEntry(GraphFilterShaders.levelLookupGraph) != nullptr ? 0 : -1; },
            nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_TwoColor_premultiplied", {0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_TwoColor(op, 128, colour, colour, I(a[0])); });
            },
            Zero, nullptr, true, nullptr, false},
        // A gradient graph that is not live is refused.
        Row{"GFilter_D3D11_GradientMap", {Picture_, 0, 0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) {
                    return GFilter_D3D11_GradientMap(op, I(a[0]), I(a[1]), I(a[2]));
                });
            },
            [](const Args& a) -> int64_t { return GetGraphEntry(I(a[0])) != nullptr ? 0 : -1; }, nullptr, true,
            nullptr, false},
        Row{"GFilter_D3D11_Replacement", {0xFF000000, 0xFFFFFFFF, 0},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) {
                    return GFilter_D3D11_Replacement(op, U(a[0]), U(a[1]), I(a[2]));
                });
            },
            Zero, nullptr, true, nullptr, false},
        // A UV graph that is not live is simply not read.
        Row{"GFilter_D3D11_YuvToRgb", {-1},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_YuvToRgb(op, I(a[0])); }, 14);
            },
            Zero, nullptr, true, nullptr, false},
        // A size of 0 or less either way is refused.
        Row{"GFilter_D3D11_Bicubic", {16, 16},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Bicubic(op, I(a[0]), I(a[1])); });
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 || a[1] <= 0 ? -1 : 0; }, nullptr, true, nullptr, false},
        Row{"GFilter_D3D11_Lanczos3", {16, 16},
            [](const Args& a) -> int64_t {
                return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Lanczos3(op, I(a[0]), I(a[1])); });
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 || a[1] <= 0 ? -1 : 0; }, nullptr, true, nullptr, false},
        // The scene must be a live graph.
        Row{"GFilter_D3D11_SSAO", {Drawable_, 0, 0},
            [](const Args& a) -> int64_t {
                GraphFilterOperation op = Op(19);
                op.passIndex = I(a[2]);
                return GFilter_D3D11_SSAO(&op, I(a[0]), params, I(a[1]), 0.5f);
            },
            [](const Args& a) -> int64_t { return GetGraphEntry(I(a[0])) != nullptr ? 0 : -1; }, nullptr, true,
            nullptr, false},
        // Selectors outside the eight channels take the generic shader.
        Row{"GFilter_D3D11_BlendRgbaMix", {0, 1, 2, 3, 0},
            [](const Args& a) -> int64_t {
                GraphFilterOperation op = Op(0);
                op.blendFlag = 1;
                op.blendGraph = Picture_;
                return GFilter_D3D11_BlendRgbaMix(&op, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
            },
            Zero, nullptr, true, nullptr, false},
    });
    RunRows({
        // Kind 1 makes a pixel shader of the archive's file; any other kind
        // asks for a vertex shader, which the pixel shader's code is not.
        Row{"GFilter_D3D11_LoadShader", {1},
            [](const Args& a) -> int64_t {
                const int shader = GFilter_D3D11_LoadShader("Invert.pso", I(a[0]));
                if (shader == -1) return -1;
                const ShaderHandleData* entry = GetShaderEntry(shader);
                const bool pixel = entry != nullptr && entry->kind == 1;
                DeleteHandle(shader);
                return pixel ? 0 : -99;
            },
            [](const Args& a) -> int64_t { return a[0] == 1 ? 0 : -1; }, nullptr, true, nullptr, false},
    });
    RunFloatRows({
        FRow{"GFilter_D3D11_Mono", {0, 0},
             [](const FArgs& a) -> int64_t {
                 return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Mono(op, F(a[0]), F(a[1])); });
             },
             Zero},
        FRow{"GFilter_D3D11_BrightClip_threshold", {0.5},
             [](const FArgs& a) -> int64_t {
                 return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_BrightClip(op, 2, F(a[0]), 1, colour, 0); });
             },
             Zero},
        FRow{"GFilter_D3D11_Hsb", {0, 0, 0},
             [](const FArgs& a) -> int64_t {
                 return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_Hsb(op, 0, F(a[0]), F(a[1]), F(a[2]), 0); });
             },
             Zero},
        FRow{"GFilter_D3D11_Level", {0, 1, 0, 1},
             [](const FArgs& a) -> int64_t {
                 return OnOp([&](GraphFilterOperation* op) {
                     return GFilter_D3D11_Level(op, F(a[0]), F(a[1]), F(a[2]), F(a[3]), 0);
                 });
             },
             [](const FArgs&) -> int64_t { return GetGraphEntry(GraphFilterShaders.levelLookupGraph) != nullptr ? 0 : -1; }},
        FRow{"GFilter_D3D11_TwoColor", {128},
             [](const FArgs& a) -> int64_t {
                 return OnOp([&](GraphFilterOperation* op) { return GFilter_D3D11_TwoColor(op, F(a[0]), colour, colour, 0); });
             },
             Zero},
        FRow{"GFilter_D3D11_SSAO_last", {0.5},
             [](const FArgs& a) -> int64_t {
                 GraphFilterOperation op = Op(19);
                 op.passIndex = 2;
                 return GFilter_D3D11_SSAO(&op, Drawable_, params, 0xFFFFFF, F(a[0]));
             },
             Zero},
    });
    // The shader handle is the filter table's to keep.
    DeleteHandle(invert);
}

// ---- The textured rectangle copy.
// What the copy does to the state record as it should, done before it: the
// batch flushed and the common vertex buffer grown to its 4 vertices of 72
// bytes (a suite run alone meets the copy before any other draw made it).
void CopyReady() {
    FlushD3D11Vertices(-1, nullptr);
    G_D3D11_EnsureCommonVertexBuffer(4 * 72);
}
TEST_F(GpuSweepD3D11Filter, StretchRect) {
    RunRows({
        Row{"StretchRectD3D11", {0, 0, 8, 8, 0, 0, 8, 8, 0, 0},
            [](const Args& a) -> int64_t {
                GraphHandleData* from = GetGraphEntry(Picture_);
                GraphHandleData* to = GetGraphEntry(Drawable_);
                D3D11TextureTile* f = GetD3D11Tile(&from->image->tiles[0]);
                D3D11TextureTile* t = GetD3D11Tile(&to->image->tiles[0]);
                const RECT s = {I(a[0]), I(a[1]), I(a[2]), I(a[3])}, d = {I(a[4]), I(a[5]), I(a[6]), I(a[7])};
                return StretchRectD3D11(f->texture, f->view, &s, t->texture, t->targets[0], &d, I(a[8]), I(a[9]));
            },
            Zero, CacheUntouched(), true, nullptr, true, nullptr, nullptr, false,
            CopyReady},
    });
}

// The copy with a second and a third image, through a pixel shader that
// writes the first image's red, the second's green (at the second
// coordinate) and the third's blue (at the first coordinate times 1.5, so
// that the third sampler's wrap shows past the image's right and bottom
// edges). Each 8 x 8 image holds its own texel numbers: image k has k x 70 +
// 1 + the texel's index in every colour channel.
struct ThreeImages {
    ID3D11Texture2D* image[3] = {};
    ID3D11ShaderResourceView* view[3] = {};
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    ID3D11PixelShader* shader = nullptr;
};
ThreeImages Three_;
bool MakeThreeImages() {
    ThreeImages& t = Three_;
    D3D11_TEXTURE2D_DESC d{};
    d.Width = d.Height = 8;
    d.MipLevels = d.ArraySize = 1;
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    for (int k = 0; k < 3; ++k) {
        uint32_t texels[64];
        // The first image's odd texels half transparent, for the copy's blend.
        for (uint32_t i = 0; i < 64; ++i)
            texels[i] = (k * 70 + 1 + i) * 0x010101u | (k == 0 && i % 2 != 0 ? 0x80000000u : 0xFF000000u);
        const D3D11_SUBRESOURCE_DATA init = {texels, 32, 0};
        if (D3D11_CreateTexture2D(&d, &init, &t.image[k]) != S_OK ||
            D3D11_CreateShaderResourceView(t.image[k], nullptr, &t.view[k]) != S_OK)
            return false;
    }
    d.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (D3D11_CreateTexture2D(&d, nullptr, &t.target) != S_OK ||
        D3D11_CreateRenderTargetView(t.target, nullptr, &t.targetView) != S_OK)
        return false;
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Samplers = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    c.Text = "layout(location = 0) in vec2 vUv[2];\n"
             "layout(binding = 0) uniform sampler2D first;\n"
             "layout(binding = 1) uniform sampler2D second;\n"
             "layout(binding = 2) uniform sampler2D third;\n"
             "layout(location = 0) out vec4 result;\n"
             "void main() {\n"
             "    result = vec4(texture(first, vUv[0]).r, texture(second, vUv[1]).g,\n"
             "                  texture(third, vUv[0] * 1.5).b, 1.0);\n"
             "}\n";
    const std::vector<uint8_t> code = WriteShaderContainer(c);
    return D3D11_CreatePixelShader(code.data(), code.size(), nullptr, &t.shader) == S_OK;
}
void ReleaseThreeImages() {
    ThreeImages& t = Three_;
    for (int k = 0; k < 3; ++k) {
        if (t.view[k] != nullptr) D3D11_ReleaseShaderResourceView(t.view[k]);
        if (t.image[k] != nullptr) D3D11_ReleaseTexture2D(t.image[k]);
    }
    if (t.targetView != nullptr) D3D11_ReleaseRenderTargetView(t.targetView);
    if (t.target != nullptr) D3D11_ReleaseTexture2D(t.target);
    if (t.shader != nullptr) D3D11_ReleasePixelShader(t.shader);
    t = ThreeImages{};
}
// The texel a point sample reads along one side at pixel p of 8: the
// coordinate runs from a / 8 to b / 8 (each side as the float it becomes)
// across the target, and the clamping sampler holds it to the edge texels.
int64_t ClampedTexel(int64_t a, int64_t b, int p) {
    const double f = (p + 0.5) / 8.0, at = double(float(a)) + (double(float(b)) - double(float(a))) * f;
    return std::clamp<int64_t>(int64_t(std::floor(std::clamp(at, -16.0, 16.0))), 0, 7);
}
// The target's 8 x 8 pixels for a second rectangle (left, top, right,
// bottom), the third image's flag and its sampler's wrap flag: a non-zero
// flag is set whatever its value; with no third image the shader reads an
// empty slot, 0.
std::string ThreeImagesDrawn(const Args& a) {
    const std::vector<uint32_t> pixels = TexturePixels(Three_.target);
    if (pixels.size() != 64) return "no target to read";
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t first = 1 + y * 8 + x;
            const uint32_t second = 71 + uint32_t(ClampedTexel(a[1], a[3], y) * 8 + ClampedTexel(a[0], a[2], x));
            uint32_t third = 0;
            if (a[4] != 0) {
                // 1.5 (p + 0.5) texels: a quarter texel off every edge.
                const int tx = (3 * (2 * x + 1)) / 4, ty = (3 * (2 * y + 1)) / 4;
                const int wx = a[5] != 0 ? tx % 8 : std::min(tx, 7), wy = a[5] != 0 ? ty % 8 : std::min(ty, 7);
                third = 141 + uint32_t(wy * 8 + wx);
            }
            const uint32_t want = 0xFF000000u | third << 16 | second << 8 | first;
            if (pixels[size_t(y) * 8 + x] != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(pixels[size_t(y) * 8 + x]) + ", not " + std::to_string(want);
        }
    return Check(Unchanged(), "the state cache");
}

TEST_F(GpuSweepD3D11Filter, StretchRectSecondAndThird) {
    ASSERT_TRUE(MakeThreeImages());
    // Nothing bound in the third slot before the copy: what a copy without
    // its third image reads there.
    ID3D11ShaderResourceView* const none = nullptr;
    G_D3D11_State_SetPSShaderResources(2, 1, &none);
    G_D3D11_ApplyPendingStates();
    RunRows({
        Row{"StretchRectD3D11_second_third", {0, 0, 8, 8, 1, 0},
            [](const Args& a) -> int64_t {
                const ThreeImages& t = Three_;
                const RECT second = {I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                return StretchRectD3D11(t.image[0], t.view[0], nullptr, t.target, t.targetView, nullptr, 0, 0,
                                        nullptr, t.shader, t.image[1], t.view[1], &second, nullptr, I(a[4]),
                                        t.view[2], I(a[5]));
            },
            Zero, ThreeImagesDrawn, false, nullptr, true, nullptr, nullptr, false,
            [] {
                CopyReady();
                static const float clear[4] = {0, 0, 0, 0};
                D3D11_ClearRenderTargetView(Three_.targetView, clear);
            }},
    });
    ReleaseThreeImages();
}

// The plain copy of the first image into the target, read back: the
// destination rectangle's pixels (those whose centres it holds, either way
// round) take the texel the point sample reads at the source rectangle's
// coordinate there, held to the image's edges; every other pixel keeps the
// target's 0. A non-zero linear or blend flag is set whatever its value: the
// copy is the one at 1 (which the fixture shows to differ from 0).
struct CopyArgs {
    RECT from, to;
    int linear, blend;
};
CopyArgs CopyOf(const Args& a) {
    return {{I(a[0]), I(a[1]), I(a[2]), I(a[3])}, {I(a[4]), I(a[5]), I(a[6]), I(a[7])}, I(a[8]), I(a[9])};
}
std::vector<uint32_t> CopiedPixels(const CopyArgs& c) {
    CopyReady();
    static const float clear[4] = {0, 0, 0, 0};
    D3D11_ClearRenderTargetView(Three_.targetView, clear);
    const ThreeImages& t = Three_;
    if (StretchRectD3D11(t.image[0], t.view[0], &c.from, t.target, t.targetView, &c.to, c.linear, c.blend) != 0)
        return {};
    return TexturePixels(t.target);
}
// Along one side: the source texel pixel p reads, or -1 where the
// destination does not hold p's centre. The source coordinate runs from
// s0 to s1 as the destination runs from d0 to d1 (each side as the float it
// becomes).
int64_t CopiedTexel(int64_t s0, int64_t s1, int64_t d0, int64_t d1, int p) {
    const double c = p + 0.5, a = double(float(d0)), b = double(float(d1));
    if (!(std::min(a, b) < c && c < std::max(a, b))) return -1;
    const double f = (c - a) / (b - a), at = double(float(s0)) + (double(float(s1)) - double(float(s0))) * f;
    return std::clamp<int64_t>(int64_t(std::floor(std::clamp(at, -16.0, 16.0))), 0, 7);
}
std::string CopyDrawn(const Args& a) {
    if (!Unchanged()) return "changed the state cache";
    const CopyArgs c = CopyOf(a);
    const std::vector<uint32_t> pixels = TexturePixels(Three_.target);
    if (pixels.size() != 64) return "no target to read";
    if (c.linear != 0 || c.blend != 0) {
        CopyArgs held = c;
        held.linear = c.linear != 0 ? 1 : 0;
        held.blend = c.blend != 0 ? 1 : 0;
        return Check(CopiedPixels(held) == pixels, "a copy other than the one with the flag at 1");
    }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const int64_t tx = CopiedTexel(c.from.left, c.from.right, c.to.left, c.to.right, x),
                          ty = CopiedTexel(c.from.top, c.from.bottom, c.to.top, c.to.bottom, y);
            uint32_t want = 0;
            if (tx >= 0 && ty >= 0) {
                const uint32_t i = uint32_t(ty * 8 + tx);
                want = (1 + i) * 0x010101u | (i % 2 != 0 ? 0x80000000u : 0xFF000000u);
            }
            if (pixels[size_t(y) * 8 + x] != want)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       std::to_string(pixels[size_t(y) * 8 + x]) + ", not " + std::to_string(want);
        }
    return "";
}

// The source rectangle starts a texel in so that no pixel's sample meets a
// texel's edge for the one-sided ends, and ends at the image's edge, where
// a destination side far out leaves the sample.
TEST_F(GpuSweepD3D11Filter, StretchRectPixels) {
    ASSERT_TRUE(MakeThreeImages());
    const CopyArgs plain = {{1, 1, 8, 8}, {0, 0, 8, 8}, 0, 0};
    CopyArgs linear = plain, blend = plain;
    linear.linear = 1;
    blend.blend = 1;
    ASSERT_NE(CopiedPixels(linear), CopiedPixels(plain));
    ASSERT_NE(CopiedPixels(blend), CopiedPixels(plain));
    RunRows({
        Row{"StretchRectD3D11_pixels", {1, 1, 8, 8, 0, 0, 8, 8, 0, 0},
            [](const Args& a) -> int64_t {
                const CopyArgs c = CopyOf(a);
                const ThreeImages& t = Three_;
                return StretchRectD3D11(t.image[0], t.view[0], &c.from, t.target, t.targetView, &c.to, c.linear,
                                        c.blend);
            },
            Zero, CopyDrawn, false, nullptr, true, nullptr, nullptr, false,
            [] {
                CopyReady();
                static const float clear[4] = {0, 0, 0, 0};
                D3D11_ClearRenderTargetView(Three_.targetView, clear);
            }},
    });
    ReleaseThreeImages();
}

// ---- Output records, the swap chain and the present's rectangles. Calls
// that let go of the main window's buffers are followed by the ones that
// make them again, and the render-target slots that held them take the new
// ones.
class GpuSweepD3D11Output : public Live {
protected:
    void TearDown() override {
        G_D3D11_SetFullscreenState(0);
        G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
        G_D3D11_State_ReapplyAll();
    }
};

bool InRecords(int64_t index) { return index >= 0 && index < D3D11OutputWindowCount; }
bool IsMain(int64_t index) { return index == MainOutputIndex; }
// Runs a call on the main record with its buffers unbound from the state
// cache first and bound again (as they are then) afterwards.
int AroundMain(const std::function<int()>& call) {
    OutputWindowRecord& r = OutputWindows[MainOutputIndex];
    bool held[8] = {};
    for (int slot = 0; slot < 8; ++slot)
        if (S.targetView[slot] != nullptr && S.targetView[slot] == r.backBufferTarget) {
            held[slot] = true;
            G_D3D11_State_SetRenderTarget(nullptr, nullptr, slot);
        }
    const int result = call();
    if (r.backBuffer == nullptr) ResizeOutputBuffers(MainOutputIndex, W, H);
    for (int slot = 0; slot < 8; ++slot)
        if (held[slot]) G_D3D11_State_SetRenderTarget(r.backBuffer, r.backBufferTarget, slot);
    return result;
}
// The largest sample count the device takes for both the colour format and
// 16-bit depth, at most the count asked (held in 1-32).
int64_t SupportedSamples(int64_t asked, bool strict) {
    int64_t count = std::clamp<int64_t>(asked, 1, 32);
    auto takes = [](DXGI_FORMAT f, int64_t c) {
        UINT levels = 0;
        return GD3D11.Device->CheckMultisampleQualityLevels(f, UINT(c), &levels) == S_OK && levels != 0;
    };
    while (count != 1 && !takes(DXGI_FORMAT_R8G8B8A8_UNORM, count)) {
        if (strict) return -1;
        --count;
    }
    while (count != 1 && !takes(DXGI_FORMAT_D16_UNORM, count)) --count;
    return count;
}

TEST_F(GpuSweepD3D11Output, Records) {
    // The picture's place and the screen's rectangle, uncut.
    static RECT picture, whole;
    ASSERT_EQ(ComputeD3D11PresentRects(INT32_MAX, INT32_MAX, &whole, &picture), 0);
    // The rectangles a back buffer of the given size gives, or "" when
    // they are the rule's: the picture's far edges cut to the buffer and the
    // screen's by the same share (worked in 128 bits); the entry values of
    // the two records are never read.
    static auto presentRects = [](int64_t backWidth, int64_t backHeight, const RECT& source, const RECT& destination) {
        using W128 = __int128;
        RECT s = whole, d = picture;
        if (d.right > backWidth) {
            const W128 excess = W128(d.right) - backWidth;
            s.right = LONG(W128(s.right) - excess * (W128(s.right) - s.left) / (W128(d.right) - d.left));
            d.right = LONG(backWidth);
        }
        if (d.bottom > backHeight) {
            const W128 excess = W128(d.bottom) - backHeight;
            s.bottom = LONG(W128(s.bottom) - excess * (W128(s.bottom) - s.top) / (W128(d.bottom) - d.top));
            d.bottom = LONG(backHeight);
        }
        const bool same = std::memcmp(&s, &source, sizeof s) == 0 && std::memcmp(&d, &destination, sizeof d) == 0;
        return Check(same, "the source or destination rectangle");
    };
    RunRows({
        // A window already in the list gives its own record.
        Row{"AddOutputWindow", {1},
            [](const Args& a) -> int64_t { return AddOutputWindow(Window_, I(a[0])); },
            [](const Args&) -> int64_t { return MainOutputIndex; }, CacheUntouched()},
        Row{"ReleaseOutputBuffers", {0},
            [](const Args& a) -> int64_t {
                if (!IsMain(a[0])) return ReleaseOutputBuffers(I(a[0]));
                return AroundMain([&] {
                    const int result = ReleaseOutputBuffers(I(a[0]));
                    return OutputWindows[MainOutputIndex].backBuffer == nullptr ? result : -99;
                });
            },
            [](const Args& a) -> int64_t { return InRecords(a[0]) ? 0 : -1; }, nullptr, true, nullptr, false},
        // A record without a swap chain has no buffers to set up.
        Row{"SetupOutputBuffers", {0},
            [](const Args& a) -> int64_t {
                if (!IsMain(a[0])) return SetupOutputBuffers(I(a[0]));
                return AroundMain([&] {
                    ReleaseOutputBuffers(I(a[0]));
                    return SetupOutputBuffers(I(a[0]));
                });
            },
            [](const Args& a) -> int64_t { return IsMain(a[0]) ? 0 : -1; }, nullptr, true, nullptr, false},
        // Sizes of 0, past the 16384 a texture takes, or of a record without
        // a chain are refused (the present retries a failed resize); the
        // main record is put back at the screen's size after each.
        Row{"ResizeOutputBuffers", {0, W, H},
            [](const Args& a) -> int64_t {
                if (!IsMain(a[0])) return ResizeOutputBuffers(I(a[0]), I(a[1]), I(a[2]));
                return AroundMain([&] {
                    const int result = ResizeOutputBuffers(I(a[0]), I(a[1]), I(a[2]));
                    const bool pending = D3D11ResizePending != 0;
                    ResizeOutputBuffers(MainOutputIndex, W, H);
                    // A size of 0 is refused before anything is let go; a
                    // size the chain refuses leaves the resize pending.
                    return pending == (result != 0 && a[1] != 0 && a[2] != 0) ? result : -99;
                });
            },
            [](const Args& a) -> int64_t {
                if (a[1] == 0 || a[2] == 0 || !IsMain(a[0])) return -1;
                return U(a[1]) <= 16384 && U(a[2]) <= 16384 ? 0 : -1;
            },
            nullptr, true, nullptr, false},
        // The main record's chain made again; a record without a window cannot have one.
        Row{"RecreateOutputWindow", {0},
            [](const Args& a) -> int64_t {
                if (!IsMain(a[0])) return RecreateOutputWindow(I(a[0]));
                return AroundMain([&] { return RecreateOutputWindow(I(a[0])); });
            },
            [](const Args& a) -> int64_t { return IsMain(a[0]) ? 0 : -1; }, nullptr, true, nullptr, false},
        // A record that already has a chain (the main one) is refused and
        // keeps it: a second would leave the first behind. The others have
        // no window to make one for.
        Row{"CreateSwapChain", {1},
            [](const Args& a) -> int64_t {
                IDXGISwapChain* const chain = OutputWindows[MainOutputIndex].swapChain;
                const int result = CreateSwapChain(I(a[0]));
                return OutputWindows[MainOutputIndex].swapChain == chain ? result : -99;
            },
            Refused, nullptr, true, nullptr, false},
        // Records in use are let go (the main one is added again after).
        Row{"ReleaseOutputWindow", {1},
            [](const Args& a) -> int64_t {
                if (!IsMain(a[0])) return ReleaseOutputWindow(I(a[0]));
                return AroundMain([&] {
                    const int result = ReleaseOutputWindow(I(a[0]));
                    return AddOutputWindow(Window_, 1) == MainOutputIndex ? result : -99;
                });
            },
            [](const Args& a) -> int64_t { return IsMain(a[0]) ? 0 : -1; }, nullptr, true, nullptr, false},
        // Counts held in 1-32 and then stepped down to one the device takes
        // (strictly: taken as asked or refused).
        Row{"CheckMultiSampleParam", {4, 0, 0},
            [](const Args& a) -> int64_t {
                int count = I(a[0]), quality = I(a[1]);
                const int result = CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, I(a[2]));
                return result == 0 ? count : result;
            },
            [](const Args& a) -> int64_t { return SupportedSamples(a[0], a[2] != 0); }},
        // The picture's rectangle cut to the back buffer; nothing left is refused.
        Row{"ComputeD3D11PresentRects", {W, H},
            [](const Args& a) -> int64_t {
                RECT source{}, destination{};
                const int result = ComputeD3D11PresentRects(I(a[0]), I(a[1]), &source, &destination);
                if (result != 0) return result;
                return presentRects(a[0], a[1], source, destination).empty() ? 0 : -99;
            },
            [](const Args& a) -> int64_t { return a[0] <= picture.left || a[1] <= picture.top ? -1 : 0; }},
        // The records' values on entry, each field at the int ends, with a
        // back buffer that cuts both far edges.
        Row{"ComputeD3D11PresentRects_entry", {0, 0, 0, 0, 0, 0, 0, 0},
            [](const Args& a) -> int64_t {
                RECT source = {I(a[0]), I(a[1]), I(a[2]), I(a[3])}, destination = {I(a[4]), I(a[5]), I(a[6]), I(a[7])};
                const int result = ComputeD3D11PresentRects(picture.right - 1, picture.bottom - 1, &source, &destination);
                if (result != 0) return result;
                return presentRects(picture.right - 1, picture.bottom - 1, source, destination).empty() ? 0 : -99;
            },
            Zero, nullptr, false},
        // Only -4 starts the front screen's timer.
        Row{"G_D3D11_SetFrontScreenPresent", {0},
            [](const Args& a) -> int64_t { return G_D3D11_SetFrontScreenPresent(I(a[0])); }, Zero, CacheUntouched(),
            true, [](const Args& a) { return a[0] == -4; }},
        Row{"G_D3D11_SetFullscreenState", {0},
            [](const Args& a) -> int64_t {
                const int result = G_D3D11_SetFullscreenState(I(a[0]));
                const bool kept = D3D11MainFullscreenState == (a[0] != 0 ? 1 : 0);
                G_D3D11_SetFullscreenState(0);
                return kept ? result : -99;
            },
            Zero},
        Row{"DXGISwapChain_SetFullscreenState", {0},
            [](const Args& a) -> int64_t {
                IDXGISwapChain* chain = OutputWindows[MainOutputIndex].swapChain;
                const HRESULT hr = DXGISwapChain_SetFullscreenState(chain, I(a[0]), nullptr);
                DXGISwapChain_SetFullscreenState(chain, 0, nullptr);
                return hr;
            },
            [](const Args&) -> int64_t { return S_OK; }, CacheUntouched()},
    });
}

// The device made again: any mode flag (1 takes the size, depth and rate
// given), each rebuild back at the screen's own size.
TEST_F(GpuSweepD3D11Output, Rebuild) {
    RunRows({
        Row{"G_D3D11_RebuildDevice", {1, 32, 60},
            [](const Args& a) -> int64_t {
                const int result = G_D3D11_RebuildDevice(I(a[0]), W, H, I(a[1]), I(a[2]));
                const bool screen = GraphicsSystem.screenWidth == W && GraphicsSystem.screenHeight == H;
                return screen ? result : -99;
            },
            Zero, nullptr, false, nullptr, false,
            nullptr, [] { G_D3D11_RebuildDevice(1, W, H, 32, 60); }},
        // The screen's size: a side of 0 or less is no size a screen can
        // have and is refused with the device, the screen size and the back
        // buffer as they were; a side past the device's most leaves no
        // device (-1). What the player and the caller see is the back
        // buffer's size and the main screen's size the library reports.
        Row{"G_D3D11_RebuildDevice", {W, H},
            [](const Args& a) -> int64_t {
                const int result = G_D3D11_RebuildDevice(1, I(a[0]), I(a[1]), 32, 60);
                if (result != 0 && GD3D11.Device == nullptr) return result;
                const bool taken = result == 0;
                DXGI_SWAP_CHAIN_DESC d{};
                OutputWindows[MainOutputIndex].swapChain->GetDesc(&d);
                int32_t width = 0, height = 0;
                GetMainScreenSize(&width, &height);
                const int64_t wantW = taken ? a[0] : W, wantH = taken ? a[1] : H;
                if (int64_t(d.BufferDesc.Width) != wantW || int64_t(d.BufferDesc.Height) != wantH) return -99;
                return width == wantW && height == wantH ? result : -98;
            },
            [](const Args& a) -> int64_t { return a[0] <= 0 || a[1] <= 0 || a[0] > 16384 || a[1] > 16384 ? -1 : 0; },
            nullptr, false,
            // Each rebuild makes a device: the ends and 1 are enough.
            [](const Args& a) {
                auto end = [](int64_t v) { return v == INT32_MIN || v == -1 || v == 0 || v == 1 || v == INT32_MAX; };
                return !((end(a[0]) || a[0] == W) && (end(a[1]) || a[1] == H));
            },
            false, nullptr, [] { G_D3D11_RebuildDevice(1, W, H, 32, 60); }},
    });
}

// ---- Masked draws composed back, viewports the device keeps and vertex
// lists with their transparency switch, each read in the target's pixels.

// The compose step draws the mask screen back into the real target inside
// the rectangle (cut to the mask), where the mask's byte is 0; elsewhere,
// and for a rectangle off the mask or empty, the target keeps what it had.
TEST_F(GpuSweepD3D11Target, MaskedDrawCompose) {
    ASSERT_EQ(CreateMaskScreenBuffers(1, W, H), 0);
    ASSERT_NE(D3D11MaskScreen.screen, nullptr);
    const int32_t wasInEffect = MaskScreen.inEffect;
    MaskScreen.inEffect = 1;
    // Columns 0, 3, 6, ... and row 5 let the draw through; the rest hold it back.
    auto passes = [](int x, int y) { return x % 3 == 0 || y == 5; };
    for (int y = 0; y < MaskScreen.height; ++y)
        for (int x = 0; x < MaskScreen.width; ++x)
            MaskScreen.buffer[size_t(y) * MaskScreen.pitch + x] = passes(x, y) ? 0 : 0xFF;
    G_D3D11_FillMaskScreen(0);
    const int width = std::min(D3D11MaskScreen.width, MaskScreen.width);
    const int height = std::min(D3D11MaskScreen.height, MaskScreen.height);
    static const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    int failures = 0;
    auto run = [&](const RECT& rect, const char* what) {
        G_D3D11_PrepareMaskedDraw(&rect);
        ID3D11Texture2D* real = D3D11MaskScreen.savedTexture;
        ASSERT_NE(real, nullptr);
        D3D11_ClearRenderTargetView(D3D11MaskScreen.savedTarget, red);
        D3D11_ClearRenderTargetView(D3D11MaskScreen.screenTarget, blue);
        const uint32_t outColour = TexturePixels(real).at(0);
        const uint32_t inColour = TexturePixels(D3D11MaskScreen.screen).at(0);
        const int result = G_D3D11_ComposeMaskedDraw(&rect);
        D3D11_TEXTURE2D_DESC d{};
        D3D11Texture2D_GetDesc(real, &d);
        const std::vector<uint32_t> got = TexturePixels(real);
        const LONG l = std::max<LONG>(rect.left, 0), t = std::max<LONG>(rect.top, 0);
        const LONG r = std::min<LONG>(rect.right, width), b = std::min<LONG>(rect.bottom, height);
        std::string problem;
        if (result != 0) problem = "result " + std::to_string(result);
        if (got.size() != size_t(d.Width) * d.Height) problem += " not read";
        for (int y = 0; problem.empty() && y < int(d.Height); ++y)
            for (int x = 0; x < int(d.Width); ++x) {
                const bool drawn = x >= l && x < r && y >= t && y < b && passes(x, y);
                const uint32_t texel = got[size_t(y) * d.Width + x];
                if (texel != (drawn ? inColour : outColour)) {
                    problem = "texel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(texel) +
                              ", not " + std::to_string(drawn ? inColour : outColour);
                    break;
                }
            }
        if (!problem.empty() && ++failures <= 10)
            ADD_FAILURE() << what << " {" << rect.left << ", " << rect.top << ", " << rect.right << ", "
                          << rect.bottom << "}: " << problem;
    };
    // Each side at every edge of the mask and at the int range's ends.
    const RECT plain = {2, 3, 10, 9};
    run(plain, "plain");
    run(RECT{0, 0, width, height}, "the whole mask");
    for (int field = 0; field < 4; ++field) {
        std::vector<int> values = TypeEnds<int>();
        for (int v : {1, width - 1, width, height - 1, height}) values.push_back(v);
        for (int v : values) {
            RECT rect = plain;
            (field == 0 ? rect.left : field == 1 ? rect.top : field == 2 ? rect.right : rect.bottom) = v;
            run(rect, "rect");
        }
    }
    MaskScreen.inEffect = wasInEffect;
    ReleaseMaskScreen();
}

// A green quad over (8, 8) - (24, 20), as a two-dimensional vertex list.
constexpr DrawnVertex GreenQuad[4] = {{8, 8, 0.5f, 1, 0xFF00FF00u, 0, 0},
                                      {24, 8, 0.5f, 1, 0xFF00FF00u, 0, 0},
                                      {8, 20, 0.5f, 1, 0xFF00FF00u, 0, 0},
                                      {24, 20, 0.5f, 1, 0xFF00FF00u, 0, 0}};

// The pixels of render target 0 as drawn so far, row by row.
std::vector<uint32_t> TargetPixels() {
    FlushD3D11Vertices(-1, nullptr);
    return TexturePixels(S.targetTexture[0]);
}

// Transparency is a switch: any value but 0 draws as 1 does, through the
// graph's alpha over what the screen holds; 0 copies the graph as it is.
// The two further values are not read. The polygon record's switch is the same.
TEST_F(GpuSweepD3D11Target, VertexListTransparencyIsASwitch) {
    ASSERT_EQ(G_D3D11_FillGraph(GetGraphEntry(Drawable_), 0, 255, 0, 128), 0);
    GraphHandleData* graph = GetGraphEntry(Drawable_);
    ASSERT_NE(graph->image->format.alphaChannel, 0);
    G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    static const float red[4] = {1, 0, 0, 1};
    static const DrawnVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, 0, 0},
                                        {8, 0, 0, 1, 0xFFFFFFFFu, 1, 0},
                                        {0, 8, 0, 1, 0xFFFFFFFFu, 0, 1},
                                        {8, 8, 0, 1, 0xFFFFFFFFu, 1, 1}};
    static const GraphDrawVertex corners[4] = {{0, 0, 0, 0}, {8, 0, 1, 0}, {0, 8, 0, 1}, {8, 8, 1, 1}};
    // Each draw starts from a red screen and the state the other switch left.
    auto list = [&](int transparent, int sixth, int seventh) {
        G_D3D11_DrawVertexList2D(quad, 4, 5, graph, transparent == 0 ? 1 : 0, 0, 0, 0, 0);
        FlushD3D11Vertices(-1, nullptr);
        D3D11_ClearRenderTargetView(S.targetView[0], red);
        const int result = G_D3D11_DrawVertexList2D(quad, 4, 5, graph, transparent, 0, sixth, seventh, 0);
        std::vector<uint32_t> got = TargetPixels();
        if (result != 0) got.clear();
        return got;
    };
    auto polygon = [&](int transparent) {
        Vertex2DPolygon p{1, corners, Drawable_, transparent == 0 ? 1 : 0};
        G_D3D11_DrawGraphPolygon(&p, graph, nullptr);
        FlushD3D11Vertices(-1, nullptr);
        D3D11_ClearRenderTargetView(S.targetView[0], red);
        p.transparent = transparent;
        const int result = G_D3D11_DrawGraphPolygon(&p, graph, nullptr);
        std::vector<uint32_t> got = TargetPixels();
        if (result != 0) got.clear();
        return got;
    };
    const std::vector<uint32_t> on = list(1, 0, 0), off = list(0, 0, 0);
    ASSERT_EQ(on.size(), size_t(W) * H);
    ASSERT_NE(on, off) << "the switch shows no difference to read";
    ASSERT_NE(on[0], on[size_t(W) * H - 1]) << "the quad drew nothing";
    for (int v : TypeEnds<int>()) {
        EXPECT_EQ(list(v, 0, 0), v != 0 ? on : off) << "transparency " << v;
        EXPECT_EQ(list(1, v, 0), on) << "sixth " << v;
        EXPECT_EQ(list(1, 0, v), on) << "seventh " << v;
    }
    const std::vector<uint32_t> polygonOn = polygon(1), polygonOff = polygon(0);
    ASSERT_NE(polygonOn, polygonOff);
    for (int v : TypeEnds<int>()) EXPECT_EQ(polygon(v), v != 0 ? polygonOn : polygonOff) << "polygon transparency " << v;
}

// The device takes every viewport and holds each field where it can draw: a
// field that is no number counts as 0, a place or size past what the device
// can draw (an infinity too) is held at its far end (a size below 0 at 0),
// and the depth range within 0 to 1. What reads it is the draw: a small shape
// lands where the held viewport puts it.
TEST_F(GpuSweepD3D11Target, ViewportsTheDeviceKeeps) {
    G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    static const float red[4] = {1, 0, 0, 1};
    const DrawnVertex* quad = GreenQuad;
    const D3D11_VIEWPORT before = {0, 0, W, H, 0, 1};
    auto draw = [&](const D3D11_VIEWPORT& viewport) {
        D3D11_RSSetViewports(1, &before);
        const int result = D3D11_RSSetViewports(1, &viewport);
        D3D11_ClearRenderTargetView(S.targetView[0], red);
        G_D3D11_DrawVertexList2D(quad, 4, 5, nullptr, 0, 0, 0, 0, 0);
        std::vector<uint32_t> got = TargetPixels();
        D3D11_RSSetViewports(1, &S.viewport);
        if (result != 0) got.clear();
        return got;
    };
    const D3D11_VIEWPORT normal = {16, 8, 32, 24, 0, 1};
    const std::vector<uint32_t> wholeScreen = draw(before), plain = draw(normal);
    ASSERT_EQ(plain.size(), size_t(W) * H);
    ASSERT_NE(plain, wholeScreen) << "the viewport moves nothing";
    ASSERT_NE(plain, draw(D3D11_VIEWPORT{16, 8, 0, 24, 0, 1})) << "the shape drew nothing";
    constexpr double far = 1073741824.0;  // 2^30: a place and size the device holds at its own ends
    int failures = 0;
    for (int field = 0; field < 6; ++field)
        for (double value : FloatEnds()) {
            D3D11_VIEWPORT viewport = normal;
            float* f = &viewport.TopLeftX + field;
            *f = F(value);
            D3D11_VIEWPORT held = normal;
            float* h = &held.TopLeftX + field;
            if (std::isnan(*f)) *h = 0;
            else if (field >= 4) *h = std::clamp(*f, 0.0f, 1.0f);
            else if (field >= 2 && *f < 0) *h = 0;
            else *h = F(std::clamp(double(*f), -far, far));
            const std::vector<uint32_t> got = draw(viewport), want = draw(held);
            if (got != want && ++failures <= 10)
                ADD_FAILURE() << "viewport field " << field << " = " << value << " draws otherwise than "
                              << "the held viewport";
        }
}

// The library puts its own viewport back after each copy it makes through
// the device (a masked draw's preparation here): whatever that viewport
// holds, the draws after the copy land where they landed before it.
TEST_F(GpuSweepD3D11Target, AViewportPutBackAfterACopyDrawsAsBefore) {
    G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
    static const float red[4] = {1, 0, 0, 1};
    const DrawnVertex* quad = GreenQuad;
    auto draw = [&] {
        D3D11_ClearRenderTargetView(S.targetView[0], red);
        G_D3D11_DrawVertexList2D(quad, 4, 5, nullptr, 0, 0, 0, 0, 0);
        return TargetPixels();
    };
    const D3D11_VIEWPORT whole = {0, 0, W, H, 0, 1};
    for (int field = 0; field < 6; ++field)
        for (double value : FloatEnds()) {
            D3D11_VIEWPORT viewport = {16, 8, 32, 24, 0, 1};
            (&viewport.TopLeftX)[field] = F(value);
            ASSERT_EQ(G_D3D11_State_SetViewport(&viewport), 0);
            const std::vector<uint32_t> before = draw();
            ReleaseMaskScreen();
            ASSERT_EQ(CreateMaskScreenBuffers(1, W + 16, H + 8), 0);
            const int32_t wasInEffect = MaskScreen.inEffect;
            MaskScreen.inEffect = 1;
            const RECT rect = {0, 0, W, H};
            G_D3D11_PrepareMaskedDraw(&rect);
            MaskScreen.inEffect = wasInEffect;
            ReleaseMaskScreen();
            G_D3D11_SetDrawTarget(-2, 0, 0, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(draw(), before) << "viewport field " << field << " = " << value;
        }
    ASSERT_EQ(G_D3D11_State_SetViewport(&whole), 0);
}

#undef KEPT_ROW

}  // namespace D3D11SweepRows
