// The sweep over the Direct3D 9 back end's own functions, with the whole
// graphics system started on the back end (the stand-in over GL, offscreen,
// a 64 x 48 screen). A state setter keeps what it is given (the cache is
// read back) or refuses an index past its table and keeps what it had; a
// wrapper of a device method gives the method's answer for a size, count or
// register past what the device holds; a draw far off the screen draws
// nothing.
#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxMask.h"
#include "Source/Library/Main/DxMath.h"
#include "Source/Library/Main/DxMatrix.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Batch.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Draw.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Filter.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Lost.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Mask.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Pool.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Present.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderConst.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9ShaderStore.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shape.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Stage.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Target.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Texture.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Transfer.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9UserShader.h"
#include "tests/d3d9/FuzzDevice.h"

#include <array>
#include <cmath>
#include <tuple>
#include <cstring>
#include <map>

namespace D3D9Rows {

using namespace VoDov;
using namespace LimitsTest;
using namespace Platform;

int I(int64_t v) { return static_cast<int>(v); }
UINT U(int64_t v) { return static_cast<UINT>(v); }
float F(int64_t v) { return static_cast<float>(v); }

std::string fault;  // what a call did wrong beyond its result
void Expect(bool right, const std::string& what) {
    if (!right && fault.empty()) fault = what;
}
std::string WithFault(int64_t want, int64_t got) {
    const std::string why = Want(want, got);
    return why.empty() ? fault : why;
}

// The float values every float argument takes besides the int ends.
const std::vector<float>& FloatEnds() {
    static const std::vector<float> values = {
        0.0f, -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::denorm_min(), 2147483648.0f, -2147483904.0f};
    return values;
}

Entry MakeRow(std::string name, Args normal, std::function<int64_t(const Args&)> call,
          std::function<std::string(const Args&, int64_t)> expect, bool pairs = true) {
    Entry e;
    e.name = std::move(name);
    e.normal = std::move(normal);
    e.call = std::move(call);
    e.expect = std::move(expect);
    e.target = Target::None;
    e.pairs = pairs;
    return e;
}

// Runs the entry's calls and checks each result with its rule.
int RunRows(const Entry& entry) {
    return Sweep(entry, [](const Entry& e, const Args& a) {
        fault.clear();
        return e.expect(a, e.call(a));
    });
}

struct Graphs {
    int plain = -1;     // 20 x 12
    int drawable = -1;  // 32 x 32, can be drawn into
};
Graphs graphs;
HWND__* window = nullptr;
bool up = false;

int MakeGraph(int width, int height) {
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    BASEIMAGE image = {};
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] =
                0xFF000000u | uint32_t(x * 12) << 16 | uint32_t(y * 20) << 8;
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    const int handle = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
    FreeImageBuffer(&image);
    return handle;
}

// ---- What a caller reads back: pixels of surfaces, the device's view of
// its calls, the shader constants a draw used.

constexpr int kScreenWidth = 64, kScreenHeight = 48;

// The surface the screen is drawn into.
IDirect3DSurface9* ScreenSurfaceNow() {
    return D3D9.SubBackBufferSurface != nullptr ? D3D9.SubBackBufferSurface : D3D9Info.BackBuffer;
}

// A 4-byte surface's pixels as 0xAARRGGBB, top row first; empty when it
// cannot be read.
std::vector<uint32_t> ReadPixels(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC d{};
    if (surface == nullptr || surface->GetDesc(&d) != S_OK) return {};
    std::vector<uint32_t> pixels(size_t(d.Width) * d.Height);
    const size_t bytes = pixels.size() * 4;
    if (ReadD3D9SurfaceBytes(surface, reinterpret_cast<uint8_t*>(pixels.data()), bytes) != bytes) return {};
    return pixels;
}

// What the screen shows once the batch is drawn, 0xRRGGBB.
std::vector<uint32_t> ReadScreen() {
    G_D3D9_FlushVertices(0);
    G_D3D9_EndSceneIfOpen();
    std::vector<uint32_t> pixels = ReadPixels(ScreenSurfaceNow());
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
}

void FillScreen(uint32_t colour) {
    G_D3D9_FlushVertices(0);
    G_D3D9_EndSceneIfOpen();
    D3D9_ColorFill(ScreenSurfaceNow(), nullptr, colour);
}

// The screen as a rule expects it: `inside` says which pixels take `colour`.
template <class Inside>
std::vector<uint32_t> Picture(uint32_t background, uint32_t colour, Inside inside) {
    std::vector<uint32_t> p(size_t(kScreenWidth) * kScreenHeight);
    for (int y = 0; y < kScreenHeight; ++y)
        for (int x = 0; x < kScreenWidth; ++x) p[size_t(y) * kScreenWidth + x] = inside(x, y) ? colour : background;
    return p;
}

// "" when the two pictures agree, else the first pixel that differs.
std::string SamePicture(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got, int width = kScreenWidth) {
    if (got.size() != want.size()) return "the picture cannot be read";
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, not %06X", int(i % size_t(width)),
                          int(i / size_t(width)), got[i], want[i]);
            return text;
        }
    return "";
}

const std::vector<uint32_t>& Black() {
    static const std::vector<uint32_t> black(size_t(kScreenWidth) * kScreenHeight, 0);
    return black;
}

// Floats as a rule gives them: equal bits, or both NaN.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (a != a && b != b); }
bool SameFloats(const float* a, const float* b, int n) {
    for (int i = 0; i < n; ++i)
        if (!SameFloat(a[i], b[i])) return false;
    return true;
}
// A value worked out in double and rounded once, against the float sum the
// code forms: the same non-finite result, or within a few units of the last
// place.
bool NearFloat(float got, double want) {
    const float w = float(want);
    if (!std::isfinite(w) || !std::isfinite(got)) return SameFloat(got, w) || (got != got && w != w);
    return std::fabs(double(got) - want) <= 4e-7 * std::max(1.0, std::fabs(want));
}

std::string ShowFloat(float v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", double(v));
    return text;
}

// A vertex or pixel float register of the back end's constant layer 0.
const float* LayerRegister(int kind, int layer, int reg) {
    return reinterpret_cast<const float*>(D3D9ShaderConstants.Records[kind][layer].Values + size_t(reg) * 16);
}

// The state calls the device saw, by method: the last call's three words.
struct SeenCall {
    DWORD index = 0, type = 0, value = 0;
    int count = 0;
};
std::map<std::string, SeenCall> seenCalls;
void SeeCall(const char* method, DWORD index, DWORD type, DWORD value) {
    SeenCall& c = seenCalls[method];
    c.index = index, c.type = type, c.value = value, ++c.count;
}
struct WatchDeviceCalls {
    WatchDeviceCalls() {
        seenCalls.clear();
        SetD3D9CallHook(&SeeCall);
    }
    ~WatchDeviceCalls() { SetD3D9CallHook(nullptr); }
};

// A field of a record, by its byte offset.
struct Field {
    std::string name;
    size_t offset;
};
std::vector<Field> Fields(const std::string& name, size_t offset, int count, size_t step = 4) {
    std::vector<Field> fields;
    for (int i = 0; i < count; ++i)
        fields.push_back({count == 1 ? name : name + "[" + std::to_string(i) + "]", offset + size_t(i) * step});
    return fields;
}
template <class T, class R>
void Put(R* record, size_t offset, T value) {
    std::memcpy(reinterpret_cast<char*>(record) + offset, &value, sizeof value);
}

template <class T>
std::string ShowValue(T v) {
    if constexpr (std::is_floating_point_v<T>) return ShowFloat(float(v));
    else return std::to_string(v);
}

// Each field of `base` in turn at every end of its type, the other fields
// as given; `check` says what the call with that record did wrong ("" when
// nothing). Returns the number of calls that went wrong; the first few are
// reported.
template <class T, class R, class Check>
int SweepFields(const std::string& row, const R& base, const std::vector<Field>& fields, Check check) {
    int failures = 0;
    for (const Field& f : fields)
        for (T v : TypeEnds<T>()) {
            R record = base;
            Put(&record, f.offset, v);
            fault.clear();
            const std::string why = check(record, f, v);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row << " " << f.name << " = " << ShowValue(v) << ": " << why;
        }
    return failures;
}


// A graph of one colour.
int MakeUniformGraph(int width, int height, uint32_t colour) {
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    BASEIMAGE image = {};
    if (CreateBaseImageWithColorFormat(width, height, &format, &image) != 0) return -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] = colour;
    GraphLoadParams params;
    InitGraphLoadParams(&params);
    const int handle = CreateGraphFromBaseImagesWithParams(&params, 0, -1, &image, nullptr, 1, 0);
    FreeImageBuffer(&image);
    return handle;
}

class GpuSweepD3D9 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        up = StartFuzzD3D9Graphics(u"GpuSweepD3D9");
        window = WinData.MainWindow;
        if (!up) return;
        graphs.plain = MakeGraph(20, 12);
        graphs.drawable = CreateDrawableGraph(32, 32, 1);
    }
    static void TearDownTestSuite() {
        EndGraphicsSystem();
        WinData.MainWindow = nullptr;
        WinData.Active = 0;
        if (window != nullptr) DestroyWindow(window);
        window = nullptr;
        SetLibraryHidden("d3d9.dll", true);
        GraphicsApiType = 0;
        up = false;
    }
    void SetUp() override {
        ASSERT_TRUE(up) << "Direct3D 9 did not start";
        ASSERT_NE(D3D9.Device, nullptr);
    }
    void TearDown() override { D3D9Draw.ApplyAll = 0; }
};

// ---- The state cache: a setter keeps the value it is given as it is, and
// the next call with the same value sends nothing.
TEST_F(GpuSweepD3D9, StateSettersKeepWhatTheyAreGiven) {
    struct Row {
        const char* name;
        int (*set)(int);
        int32_t* field;
    };
    const Row rows[] = {
        {"G_D3D9_State_SetCullMode", G_D3D9_State_SetCullMode, &D3D9State.CullMode},
        {"G_D3D9_State_SetDepthBias", G_D3D9_State_SetDepthBias, &D3D9State.DepthBias},
        {"G_D3D9_State_SetFillMode", G_D3D9_State_SetFillMode, &D3D9State.FillMode},
        {"G_D3D9_State_SetShadeMode", G_D3D9_State_SetShadeMode, &D3D9State.ShadeMode},
        {"G_D3D9_State_SetSpecularEnable", G_D3D9_State_SetSpecularEnable, &D3D9State.SpecularEnable},
        {"G_D3D9_State_SetZEnable", G_D3D9_State_SetZEnable, &D3D9State.ZEnable},
        {"G_D3D9_State_SetZFunc", G_D3D9_State_SetZFunc, &D3D9State.ZFunc},
        {"G_D3D9_State_SetZWriteEnable", G_D3D9_State_SetZWriteEnable, &D3D9State.ZWriteEnable},
        {"G_D3D9_State_SetLighting", G_D3D9_State_SetLighting, &D3D9State.Lighting},
        {"G_D3D9_State_SetUseVertexDiffuseColor", G_D3D9_State_SetUseVertexDiffuseColor,
         &D3D9State.UseVertexDiffuse},
        {"G_D3D9_State_SetUseVertexSpecularColor", G_D3D9_State_SetUseVertexSpecularColor,
         &D3D9State.UseVertexSpecular},
        {"G_D3D9_State_SetFogEnable", G_D3D9_State_SetFogEnable, &D3D9State.FogEnable},
        {"G_D3D9_State_SetFogVertexMode", G_D3D9_State_SetFogVertexMode, &D3D9State.FogVertexMode},
    };
    for (const Row& r : rows) {
        const int32_t before = *r.field;
        EXPECT_EQ(RunRows(MakeRow(r.name, {0}, [&r](const Args& a) { return int64_t{r.set(I(a[0]))}; },
                              [&r](const Args& a, int64_t got) {
                                  Expect(*r.field == a[0], "keeps " + std::to_string(*r.field));
                                  Expect(r.set(I(a[0])) == 0, "the repeat is refused");
                                  return WithFault(0, got);
                              })),
                  0)
            << r.name;
        r.set(before);
    }
}

// The same setters with the apply-all flag up: sent again, kept all the same.
TEST_F(GpuSweepD3D9, StateSettersOfColoursAndFloatsKeepWhatTheyAreGiven) {
    // Colours: kept whole; the ambient colour's channels as floats.
    const uint32_t fogBefore = D3D9State.FogColour;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetFogColor", {0},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetFogColor(uint32_t(a[0]))}; },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9State.FogColour == uint32_t(a[0]), "keeps another colour");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_State_SetFogColor(fogBefore);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetAmbient", {0},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetAmbient(uint32_t(a[0]))}; },
                              [](const Args& a, int64_t got) {
                                  const uint32_t c = uint32_t(a[0]);
                                  Expect(D3D9State.Ambient[0] == float((c >> 16) & 0xFF) / 255.0f &&
                                             D3D9State.Ambient[3] == float(c >> 24) / 255.0f,
                                         "keeps other channels");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_State_SetAmbient(0);
    // Floats: every value kept bit for bit (NaN as NaN), the result 0.
    auto same = [](float a, float b) { return std::memcmp(&a, &b, 4) == 0; };
    const float density = D3D9State.FogDensity, start = D3D9State.FogStart, end = D3D9State.FogEnd;
    std::vector<float> floats = FloatEnds();
    for (int64_t v : IntEnds()) floats.push_back(F(v));
    const char* const densityRow = "G_D3D9_State_SetFogDensity";
    const char* const startEndRow = "G_D3D9_State_SetFogStartEnd";
    for (float f : floats) {
        EXPECT_EQ(G_D3D9_State_SetFogDensity(f), 0) << densityRow << " " << f;
        EXPECT_TRUE(same(D3D9State.FogDensity, f) || (f == 0.0f && D3D9State.FogDensity == 0.0f)) << f;
        for (float g : floats) {
            EXPECT_EQ(G_D3D9_State_SetFogStartEnd(f, g), 0) << startEndRow << " " << f << " " << g;
            EXPECT_TRUE((same(D3D9State.FogStart, f) || D3D9State.FogStart == f) &&
                        (same(D3D9State.FogEnd, g) || D3D9State.FogEnd == g))
                << f << " " << g;
        }
    }
    G_D3D9_State_SetFogDensity(density);
    G_D3D9_State_SetFogStartEnd(start, end);
}

// Lights: an index below 0 is nothing; below 256 the cache keeps the switch
// and the light; above, only the device hears of it.
TEST_F(GpuSweepD3D9, LightsKeepTheirIndexInTheTable) {
    D3DLIGHT9 light{};
    light.Type = 3;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    light.Range = 100.0f;
    const int highest = D3D9State.HighestEnabledLight;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetLightEnable", {0, 1},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetLightEnable(I(a[0]), I(a[1]))}; },
                              [](const Args& a, int64_t got) {
                                  if (a[0] >= 0 && a[0] < 256) {
                                      Expect(D3D9State.LightEnabled[a[0]] == a[1], "keeps another switch");
                                      Expect(D3D9State.HighestEnabledLight >= 0 &&
                                                 D3D9State.HighestEnabledLight < 256,
                                             "the highest light leaves the table");
                                      G_D3D9_State_SetLightEnable(I(a[0]), 0);
                                  }
                                  return WithFault(0, got);
                              })),
              0);
    for (int i = 0; i < 256; ++i) D3D9State.LightEnabled[i] = 0;
    D3D9State.HighestEnabledLight = highest;
    const D3DLIGHT9 kept0 = D3D9State.Lights[0];
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetLightState", {0},
                              [&light](const Args& a) { return int64_t{G_D3D9_State_SetLightState(I(a[0]), &light)}; },
                              [&light](const Args& a, int64_t got) {
                                  if (a[0] >= 0 && a[0] < 256)
                                      Expect(std::memcmp(&D3D9State.Lights[a[0]], &light, sizeof light) == 0,
                                             "keeps another light");
                                  return WithFault(0, got);
                              })),
              0);
    // The light's own floats at their ends: kept as given.
    for (float f : FloatEnds()) {
        D3DLIGHT9 l = light;
        l.Range = l.Theta = l.Phi = l.Falloff = l.Attenuation0 = f;
        EXPECT_EQ(G_D3D9_State_SetLightState(0, &l), 0) << f;
        EXPECT_EQ(std::memcmp(&D3D9State.Lights[0], &l, sizeof l), 0) << f;
    }
    G_D3D9_State_SetLightState(0, &kept0);
}

// Samplers: an index past the sixteen samplers changes nothing; the address
// setters refuse it, the filter and anisotropy setters pass over it.
TEST_F(GpuSweepD3D9, SamplerSettersKeepTheirTables) {
    D3D9DeviceStateCache saved = D3D9State;
    auto restore = [&saved] {
        for (int i = 0; i < 16; ++i) {
            G_D3D9_State_SetTextureAddressU(int(saved.AddressU[i]), i);
            G_D3D9_State_SetTextureAddressV(int(saved.AddressV[i]), i);
            G_D3D9_State_SetTextureAddressW(int(saved.AddressW[i]), i);
            G_D3D9_State_SetMaxAnisotropy(saved.MaxAnisotropy[i], i);
            G_D3D9_State_SetSamplerFilter(i, 16, int(saved.MagFilter[i]));
            G_D3D9_State_SetSamplerFilter(i, 17, int(saved.MinFilter[i]));
            G_D3D9_State_SetSamplerFilter(i, 18, int(saved.MipFilter[i]));
        }
        D3D9State.MaxAnisotropyAll = saved.MaxAnisotropyAll;
        D3D9State.SamplingMode = saved.SamplingMode;
    };
    struct AddressRow {
        const char* name;
        int which;
        std::function<int(int, int)> set;
    };
    const AddressRow rows[] = {
        {"G_D3D9_State_SetTextureAddress", 7, G_D3D9_State_SetTextureAddress},
        {"G_D3D9_State_SetTextureAddressU", 1, G_D3D9_State_SetTextureAddressU},
        {"G_D3D9_State_SetTextureAddressV", 2, G_D3D9_State_SetTextureAddressV},
        {"G_D3D9_State_SetTextureAddressW", 4, G_D3D9_State_SetTextureAddressW},
        {"G_D3D9_State_SetTextureAddressUVW", 7,
         [](int mode, int sampler) { return G_D3D9_State_SetTextureAddressUVW(mode, mode, mode, sampler); }},
    };
    for (const AddressRow& r : rows) {
        EXPECT_EQ(RunRows(MakeRow(r.name, {1, 0}, [&r](const Args& a) { return int64_t{r.set(I(a[0]), I(a[1]))}; },
                                  [&r, &saved](const Args& a, int64_t got) {
                                      const bool fits = a[1] >= -1 && a[1] <= 15;
                                      const uint32_t* columns[3] = {D3D9State.AddressU, D3D9State.AddressV,
                                                                    D3D9State.AddressW};
                                      const uint32_t* before[3] = {saved.AddressU, saved.AddressV, saved.AddressW};
                                      for (int i = 0; i < 16; ++i)
                                          for (int c = 0; c < 3; ++c) {
                                              const bool set = fits && (r.which & (1 << c)) && (a[1] == -1 || a[1] == i);
                                              Expect(columns[c][i] == (set ? uint32_t(a[0]) : before[c][i]),
                                                     "sampler " + std::to_string(i) + " keeps " +
                                                         std::to_string(columns[c][i]));
                                          }
                                      for (int i = 0; i < 16; ++i)
                                          for (int c = 0; c < 3; ++c) const_cast<uint32_t*>(columns[c])[i] = before[c][i];
                                      return WithFault(fits ? 0 : -1, got);
                                  })),
                  0)
            << r.name;
        restore();
    }
    const int maximum = int(D3D9Info.Caps.MaxAnisotropy);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetMaxAnisotropy", {1, 0},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetMaxAnisotropy(I(a[0]), I(a[1]))}; },
                              [maximum, &saved, &restore](const Args& a, int64_t got) {
                                  const int held = int(std::clamp<int64_t>(a[0], 1, std::max(1, maximum)));
                                  if (a[1] >= 0 && a[1] <= 15)
                                      Expect(D3D9State.MaxAnisotropy[a[1]] == held,
                                             "keeps " + std::to_string(D3D9State.MaxAnisotropy[a[1]]));
                                  else if (a[1] == -1)
                                      Expect(D3D9State.MaxAnisotropyAll == held, "keeps another value for all");
                                  else
                                      Expect(std::memcmp(D3D9State.MaxAnisotropy, saved.MaxAnisotropy,
                                                         sizeof saved.MaxAnisotropy) == 0,
                                             "a sampler past the table changed one");
                                  restore();
                                  return WithFault(0, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetSamplerFilter", {0, 16, 1},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_State_SetSamplerFilter(I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [&saved, &restore](const Args& a, int64_t got) {
                                  const bool fits = a[0] >= 0 && a[0] <= 15;
                                  const uint32_t* column = a[1] == 16   ? D3D9State.MagFilter
                                                           : a[1] == 17 ? D3D9State.MinFilter
                                                           : a[1] == 18 ? D3D9State.MipFilter
                                                                        : nullptr;
                                  if (fits && column != nullptr)
                                      Expect(column[a[0]] == uint32_t(a[2]), "keeps another filter");
                                  if (!fits)
                                      Expect(std::memcmp(D3D9State.MagFilter, saved.MagFilter, sizeof saved.MagFilter) ==
                                                     0 &&
                                                 D3D9State.SamplingMode == saved.SamplingMode,
                                             "a sampler past the table changed the filters");
                                  restore();
                                  return WithFault(0, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetSamplingMode", {1},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetSamplingMode(I(a[0]))}; },
                              [&saved, &restore](const Args& a, int64_t got) {
                                  const bool fits = a[0] >= 0 && a[0] <= 2;
                                  const bool same = a[0] == saved.SamplingMode;
                                  Expect(D3D9State.SamplingMode == (fits ? a[0] : saved.SamplingMode),
                                         "keeps mode " + std::to_string(D3D9State.SamplingMode));
                                  restore();
                                  return WithFault(fits || same ? 0 : -1, got);
                              })),
              0);
    // The texture transform: stage -1 is the first four, a stage past the
    // device's stages changes nothing.
    Matrix4x4F m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetTextureTransform", {1, 0},
                              [&m](const Args& a) {
                                  return int64_t{G_D3D9_State_SetTextureTransform(I(a[0]), &m, I(a[1]))};
                              },
                              [&saved](const Args& a, int64_t got) {
                                  const int64_t stages = D3D9Info.TextureStageCount;
                                  for (int i = 0; i < 16; ++i) {
                                      const bool set = (a[1] == -1 && i < 4) ||
                                                       (a[1] == i && i < stages && !(a[0] == 0 && saved.TextureTransformOn[i] == 0));
                                      Expect(D3D9State.TextureTransformOn[i] == (set ? a[0] : saved.TextureTransformOn[i]),
                                             "stage " + std::to_string(i) + " keeps " +
                                                 std::to_string(D3D9State.TextureTransformOn[i]));
                                  }
                                  G_D3D9_State_SetTextureTransform(0, nullptr, -1);
                                  for (int i = 0; i < 16; ++i) {
                                      if (D3D9State.TextureTransformOn[i] != saved.TextureTransformOn[i] && i < stages)
                                          G_D3D9_State_SetTextureTransform(saved.TextureTransformOn[i], nullptr, i);
                                      D3D9State.TextureTransformOn[i] = saved.TextureTransformOn[i];
                                  }
                                  return WithFault(0, got);
                              })),
              0);
}

// The viewport: the sizes as the unsigned fields take them (wrapped), kept
// in the cache; the draw area's setter refuses an empty area.
TEST_F(GpuSweepD3D9, ViewportsKeepTheirWrappedSizes) {
    const D3DVIEWPORT9 saved = D3D9State.Viewport;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetViewportRect", {0, 0, 64, 48},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_State_SetViewportRect(I(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [](const Args& a, int64_t got) {
                                  const D3DVIEWPORT9& v = D3D9State.Viewport;
                                  Expect(v.X == DWORD(a[0]) && v.Y == DWORD(a[1]) && v.Width == DWORD(a[2]) - DWORD(a[0]) &&
                                             v.Height == DWORD(a[3]) - DWORD(a[1]),
                                         "keeps another viewport");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_State_Viewport(&saved);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetViewport", {0, 0, 64, 48},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_SetViewport(I(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [](const Args& a, int64_t got) {
                                  const D3DVIEWPORT9& v = D3D9State.Viewport;
                                  const bool empty = a[0] == a[2] || a[1] == a[3];
                                  if (!empty)
                                      Expect(v.X == DWORD(a[0]) && v.Y == DWORD(a[1]) &&
                                                 v.Width == DWORD(a[2]) - DWORD(a[0]) &&
                                                 v.Height == DWORD(a[3]) - DWORD(a[1]) &&
                                                 D3D9State.Scissor[0] == a[0] && D3D9State.Scissor[3] == a[3],
                                             "keeps another viewport or scissor");
                                  return WithFault(empty ? -1 : 0, got);
                              })),
              0);
    G_D3D9_SetViewport(0, 0, 64, 48);
}

// Shaders, declarations and the stream: what the cache keeps of them.
TEST_F(GpuSweepD3D9, ShaderAndInputSettersKeepTheirArguments) {
    IDirect3DVertexShader9* const vertexBefore = D3D9State.VertexShader;
    IDirect3DPixelShader9* const pixelBefore = D3D9State.PixelShader;
    IDirect3DVertexShader9* const vs = D3D9ShaderObjects.Base2DVertex;
    IDirect3DPixelShader9* const ps = D3D9ShaderObjects.NoTexture[0];
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetVertexShader", {1},
                              [vs](const Args& a) {
                                  G_D3D9_State_ResetVertexShader(0);
                                  return int64_t{G_D3D9_State_SetVertexShader(vs, I(a[0]))};
                              },
                              [vs](const Args& a, int64_t got) {
                                  Expect(D3D9State.VertexShader == vs && D3D9State.UserVertexShader == a[0],
                                         "keeps another shader or user mark");
                                  G_D3D9_State_ResetVertexShader(0);
                                  return WithFault(0, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetPixelShader", {1},
                              [ps](const Args& a) {
                                  G_D3D9_State_ResetPixelShader(0);
                                  return int64_t{G_D3D9_State_SetPixelShader(ps, I(a[0]))};
                              },
                              [ps](const Args& a, int64_t got) {
                                  Expect(D3D9State.PixelShader == ps && D3D9State.UserPixelShader == a[0],
                                         "keeps another shader or user mark");
                                  G_D3D9_State_ResetPixelShader(0);
                                  return WithFault(0, got);
                              })),
              0);
    // The resets keep a user's shader when asked to (any non-zero flag).
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_ResetVertexShader", {0},
                              [vs](const Args& a) {
                                  G_D3D9_State_SetVertexShader(vs, 1);
                                  return int64_t{G_D3D9_State_ResetVertexShader(I(a[0]))};
                              },
                              [vs](const Args& a, int64_t got) {
                                  Expect(D3D9State.VertexShader == (a[0] != 0 ? vs : nullptr), "keeps the wrong shader");
                                  G_D3D9_State_ResetVertexShader(0);
                                  return WithFault(0, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_ResetPixelShader", {0},
                              [ps](const Args& a) {
                                  G_D3D9_State_SetPixelShader(ps, 1);
                                  return int64_t{G_D3D9_State_ResetPixelShader(I(a[0]))};
                              },
                              [ps](const Args& a, int64_t got) {
                                  Expect(D3D9State.PixelShader == (a[0] != 0 ? ps : nullptr), "keeps the wrong shader");
                                  G_D3D9_State_ResetPixelShader(0);
                                  return WithFault(0, got);
                              })),
              0);
    // No handle at the ends is a live shader: refused, nothing bound.
    for (auto [name, set] : {std::pair{"G_D3D9_SetVertexShaderByHandle", &G_D3D9_SetVertexShaderByHandle},
                             std::pair{"G_D3D9_SetPixelShaderByHandle", &G_D3D9_SetPixelShaderByHandle}})
        EXPECT_EQ(RunRows(MakeRow(name, {0}, [set = set](const Args& a) { return int64_t{set(I(a[0]))}; },
                                  [](const Args&, int64_t got) {
                                      Expect(D3D9State.VertexShader == nullptr && D3D9State.PixelShader == nullptr,
                                             "binds a shader");
                                      return WithFault(-1, got);
                                  })),
                  0)
            << name;
    // Declarations: format 0-1, skinning 0-2, texture coordinates 0-8.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetVertexDeclaration", {0, 0, 1},
                              [](const Args& a) {
                                  D3D9State.Declaration = nullptr;
                                  return int64_t{G_D3D9_State_SetVertexDeclaration(I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool fits = a[0] >= 0 && a[0] <= 1 && a[1] >= 0 && a[1] <= 2 && a[2] >= 0 &&
                                                    a[2] <= 8;
                                  Expect(D3D9State.Declaration ==
                                             (fits ? ModelVertexDeclarationTable[a[0] * 27 + a[1] * 9 + a[2]] : nullptr),
                                         "keeps another declaration");
                                  G_D3D9_State_ResetVertexShader(0);
                                  return WithFault(fits ? 0 : -1, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetFVF", {0x144},
                              [](const Args& a) { return int64_t{G_D3D9_State_SetFVF(uint32_t(a[0]))}; },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9State.Fvf == uint32_t(a[0]) && D3D9State.Declaration == nullptr,
                                         "keeps another format code");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_State_SetFVF(0x144);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetVertexBuffer", {28},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_State_SetVertexBuffer(nullptr, uint32_t(a[0]))};
                              },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9State.Stream0 == nullptr && D3D9State.Stream0Stride == uint32_t(a[0]),
                                         "keeps another stride");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_State_SetVertexBuffer(nullptr, 0);
    // Render targets 0-7; any other index is refused and nothing changes.
    IDirect3DSurface9* targets[8];
    std::memcpy(targets, D3D9State.RenderTargets, sizeof targets);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetRenderTarget", {1},
                              [&targets](const Args& a) {
                                  IDirect3DSurface9* s = a[0] >= 0 && a[0] <= 7 ? targets[a[0]] : nullptr;
                                  return int64_t{G_D3D9_State_SetRenderTarget(s, I(a[0]))};
                              },
                              [&targets](const Args& a, int64_t got) {
                                  Expect(std::memcmp(targets, D3D9State.RenderTargets, sizeof targets) == 0,
                                         "changes a target");
                                  return WithFault(a[0] >= 0 && a[0] <= 7 ? 0 : -1, got);
                              })),
              0);
    G_D3D9_State_SetVertexShader(vertexBefore, 0);
    G_D3D9_State_SetPixelShader(pixelBefore, 0);
    D3D9Draw.PrepareNeeded = 1;
}

// The pending draw settings: each setter keeps what it is given.
TEST_F(GpuSweepD3D9, DrawSettingsKeepWhatTheyAreGiven) {
    const D3D9DrawSettings saved = D3D9Draw;
    auto restore = [&saved] {
        FlushPendingVertices(0);
        D3D9Draw = saved;
        D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 1;
    };
    struct SwitchRow {
        const char* name;
        int (*set)(int);
        int32_t* field;
    };
    const SwitchRow switches[] = {
        {"G_D3D9_SetDrawIgnoreTextureColor", G_D3D9_SetDrawIgnoreTextureColor, &D3D9Draw.IgnoreTextureColour},
        {"G_D3D9_SetDrawKeepTargetAlpha", G_D3D9_SetDrawKeepTargetAlpha, &D3D9Draw.KeepTargetAlpha},
        {"G_D3D9_SetDrawVertexAlphaUse", G_D3D9_SetDrawVertexAlphaUse, &D3D9Draw.VertexAlphaUse},
        {"G_D3D9_SetDrawVertexColorUse", G_D3D9_SetDrawVertexColorUse, &D3D9Draw.VertexColourUse},
    };
    for (const SwitchRow& r : switches) {
        EXPECT_EQ(RunRows(MakeRow(r.name, {1}, [&r](const Args& a) { return int64_t{r.set(I(a[0]))}; },
                                  [&r](const Args& a, int64_t got) {
                                      Expect(*r.field == a[0], "keeps " + std::to_string(*r.field));
                                      return WithFault(0, got);
                                  })),
                  0)
            << r.name;
        restore();
    }
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetDrawAlphaTest", {5, 16},
                              [](const Args& a) { return int64_t{G_D3D9_SetDrawAlphaTest(I(a[0]), I(a[1]))}; },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9Draw.AlphaTestFunction == a[0] && D3D9Draw.AlphaTestReference == a[1],
                                         "keeps another test");
                                  return WithFault(0, got);
                              })),
              0);
    restore();
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetDrawBlendMode", {1, 0, 1},
                              [](const Args& a) { return int64_t{G_D3D9_SetDrawBlendMode(I(a[0]), I(a[1]), I(a[2]))}; },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9Draw.BlendMode == a[0] && D3D9Draw.TransparentColour == a[1] &&
                                             D3D9Draw.ImageAlpha == a[2],
                                         "keeps another mode");
                                  return WithFault(0, got);
                              })),
              0);
    restore();
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetDrawBlendImageParam", {1, 64, 16},
                              [](const Args& a) {
                                  const int params[2] = {I(a[1]), I(a[2])};
                                  return int64_t{G_D3D9_SetDrawBlendImageParam(I(a[0]), params)};
                              },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9Draw.BlendImageKind == a[0], "keeps another kind");
                                  if (a[0] == 0) Expect(D3D9Draw.CrossFadeParam == a[1], "keeps another fade");
                                  if (a[0] == 1)
                                      Expect(D3D9Draw.BorderParam == a[1] && D3D9Draw.BorderRange == a[2],
                                             "keeps another border");
                                  return WithFault(0, got);
                              })),
              0);
    restore();
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    IDirect3DTexture9* texture = D3D9PlainTextureOf(&graph->image->tiles[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetDrawBlendTexture", {32, 16},
                              [texture](const Args& a) {
                                  G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
                                  return int64_t{G_D3D9_SetDrawBlendTexture(texture, I(a[0]), I(a[1]))};
                              },
                              [texture](const Args& a, int64_t got) {
                                  Expect(D3D9Draw.BlendTexture == texture && D3D9Draw.BlendTextureWidth == float(a[0]) &&
                                             D3D9Draw.BlendTextureHeight == float(a[1]),
                                         "keeps another size");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_SetDrawBlendTexture(nullptr, 0, 0);
    restore();
}

// The constant layers, on a set of their own: a register run outside the
// kind's file, or a kind or layer outside the tables, is refused and changes
// nothing.
TEST_F(GpuSweepD3D9, ConstantLayersRefuseRunsOutsideTheirFiles) {
    static ShaderConstantLayers layers, before;
    G_D3D9_ShaderConst_Initialize(&layers);
    static uint8_t values[ShaderConstMaxRegisters * 16];
    for (size_t i = 0; i < sizeof values; ++i) values[i] = uint8_t(i * 7 + 1);
    const int registers[6] = {256, 16, 16, 224, 16, 16};
    const int sizes[6] = {16, 16, 4, 16, 16, 4};
    auto fits = [&registers](int64_t kind, int64_t layer, int64_t first, int64_t count) {
        return kind >= 0 && kind < 6 && layer >= 0 && layer < 4 && first >= 0 && count >= 0 &&
               first + count <= registers[kind];
    };
    auto unchanged = [] { return std::memcmp(&layers, &before, sizeof layers) == 0; };
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_Set", {3, 1, 0, 4},
                              [](const Args& a) {
                                  before = layers;
                                  return int64_t{G_D3D9_ShaderConst_Set(&layers, I(a[0]), I(a[1]), I(a[2]), values,
                                                                        I(a[3]), 1)};
                              },
                              [&](const Args& a, int64_t got) {
                                  const bool in = fits(a[0], a[1], a[2], a[3]);
                                  if (in)
                                      Expect(std::memcmp(layers.Records[a[0]][a[1]].Values + a[2] * sizes[a[0]], values,
                                                         size_t(a[3] * sizes[a[0]])) == 0,
                                             "keeps other values");
                                  else
                                      Expect(unchanged(), "changes the layers");
                                  return WithFault(in ? 0 : -1, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_Reset", {3, 1, 0, 4},
                              [](const Args& a) {
                                  before = layers;
                                  return int64_t{G_D3D9_ShaderConst_Reset(&layers, I(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [&](const Args& a, int64_t got) {
                                  const bool in = fits(a[0], a[1], a[2], a[3]);
                                  if (in)
                                      for (int64_t r = a[2]; r < a[2] + a[3]; ++r)
                                          Expect(layers.UsedMarks[a[0]][a[1]][r] == 0, "keeps a mark");
                                  else
                                      Expect(unchanged(), "changes the layers");
                                  return WithFault(in ? 0 : -1, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_Upload", {3, 0, 4},
                              [](const Args& a) {
                                  before = layers;
                                  return int64_t{G_D3D9_ShaderConst_Upload(&layers, I(a[0]), I(a[1]), values, I(a[2]))};
                              },
                              [&](const Args& a, int64_t got) {
                                  const bool in = fits(a[0], 0, a[1], a[2]);
                                  if (in)
                                      Expect(std::memcmp(layers.DeviceValues[a[0]] + a[1] * sizes[a[0]], values,
                                                         size_t(a[2] * sizes[a[0]])) == 0,
                                             "keeps other device values");
                                  else
                                      Expect(unchanged(), "changes the layers");
                                  return WithFault(in ? 0 : -1, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_SetUseMask", {3},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_ShaderConst_SetUseMask(&layers, uint32_t(a[0]))};
                              },
                              [](const Args& a, int64_t got) {
                                  Expect(layers.UseMask == uint32_t(a[0]), "keeps another mask");
                                  for (int i = 0; i < 4; ++i)
                                      Expect(layers.LayerActive[i] == int((uint32_t(a[0]) >> i) & 1),
                                             "layer " + std::to_string(i) + " stands otherwise");
                                  return WithFault(0, got);
                              })),
              0);
    static ConstantLayerRecord record;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_UpdateUsedRanges", {1, 4, 8},
                              [](const Args& a) {
                                  std::memset(&record, 0, sizeof record);
                                  record.UsedRanges[0][0] = 100, record.UsedRanges[0][1] = 110;
                                  record.UsedRangeCount = 1;
                                  return int64_t{G_D3D9_ShaderConst_UpdateUsedRanges(&record, I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool nothing = a[2] <= 0;
                                  const bool in = a[1] >= 0 && a[1] + a[2] <= 256;
                                  if (nothing || !in) {
                                      Expect(record.UsedRangeCount == 1 && record.UsedRanges[0][0] == 100 &&
                                                 record.UsedRanges[0][1] == 110,
                                             "changes the ranges");
                                      return WithFault(nothing ? 0 : -1, got);
                                  }
                                  // Every register of the run is marked (used) or not (removed).
                                  for (int64_t r = a[1]; r < a[1] + a[2]; ++r) {
                                      bool marked = false;
                                      for (int i = 0; i < record.UsedRangeCount; ++i)
                                          marked |= r >= record.UsedRanges[i][0] && r < record.UsedRanges[i][1];
                                      Expect(marked == (a[0] != 0), "register " + std::to_string(r) + " stands otherwise");
                                  }
                                  return WithFault(0, got);
                              })),
              0);
    // The device's registers as the back end's own layers have them.
    G_D3D9_State_ReapplyAll();
}

// The vertex batch: a type, kind or count outside its table leaves the
// batch as it is.
TEST_F(GpuSweepD3D9, TheBatchKeepsToItsTables) {
    static const uint32_t fvf[10] = {0x144, 0x44, 0x144, 0x2C4, 0x2C4, 0x42, 0x142, 0x2D2, 0x2D2, 0x844};
    G_D3D9_FlushVertices(0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SelectVertexInput", {1},
                              [](const Args& a) {
                                  G_D3D9_State_SetFVF(0x100);
                                  G_D3D9_SelectVertexInput(I(a[0]));
                                  return int64_t{0};
                              },
                              [](const Args& a, int64_t) {
                                  const uint32_t want = a[0] >= 0 && a[0] < 10 ? fvf[a[0]] : 0x100;
                                  return Want(want, D3D9State.Fvf);
                              })),
              0);
    G_D3D9_State_SetFVF(0x144);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetBatchTextureKind", {1},
                              [](const Args& a) {
                                  G_D3D9_SetBatchTextureKind(1);
                                  G_D3D9_SetBatchTextureKind(I(a[0]));
                                  return int64_t{D3D9VertexBatch.TextureKind};
                              },
                              [](const Args& a, int64_t got) { return Want(a[0] >= 0 && a[0] <= 2 ? a[0] : 1, got); })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_FlushVertices", {0},
                              [](const Args& a) { return int64_t{G_D3D9_FlushVertices(I(a[0]))}; },
                              // On the main thread a queued flush cannot be handed over.
                              [](const Args& a, int64_t got) { return Want(a[0] == 0 ? 0 : -1, got); })),
              0);
    // Reservations while drawing is suppressed, so that the flushes between
    // them draw nothing.
    D3D9VertexBatch.DrawingSuppressed = 1;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ReserveVertices", {6, 4},
                              [](const Args& a) {
                                  G_D3D9_FlushVertices(0);
                                  G_D3D9_SetBatchTextureKind(0);
                                  G_D3D9_ReserveVertices(3, 4);
                                  return int64_t(reinterpret_cast<intptr_t>(G_D3D9_ReserveVertices(I(a[0]), I(a[1]))));
                              },
                              [](const Args& a, int64_t got) {
                                  const int64_t maximum = D3D9BatchRows[0].MaxVertices;
                                  if (a[0] < 0 || a[0] >= maximum) {
                                      Expect(D3D9VertexBatch.VertexCount == 3 && D3D9VertexBatch.PrimitiveType == 4,
                                             "changes the batch");
                                      return WithFault(0, got);
                                  }
                                  const bool continued = a[1] == 4 && 3 + a[0] < maximum;
                                  Expect(D3D9VertexBatch.VertexCount == (continued ? 3 + a[0] : a[0]) &&
                                             D3D9VertexBatch.PrimitiveType == a[1],
                                         "holds " + std::to_string(D3D9VertexBatch.VertexCount) + " vertices");
                                  const int64_t start = reinterpret_cast<intptr_t>(D3D9VertexBatch.Buffers[0]);
                                  return got == start + (continued ? 3 * D3D9BatchRows[0].Stride : 0)
                                             ? fault
                                             : "gives another place";
                              })),
              0);
    G_D3D9_FlushVertices(0);
    D3D9VertexBatch.DrawingSuppressed = 0;
    // The preparation keeps the flags it prepared for, whatever they are.
    for (auto [name, prepare] : {std::pair{"G_D3D9_PrepareDraw", &G_D3D9_PrepareDraw},
                                 std::pair{"G_D3D9_PrepareDrawIfNeeded", &G_D3D9_PrepareDrawIfNeeded}})
        EXPECT_EQ(RunRows(MakeRow(name, {0x8001},
                                  [prepare = prepare](const Args& a) {
                                      prepare(uint32_t(a[0]));
                                      return int64_t{D3D9Draw.LastPrepareFlags};
                                  },
                                  [](const Args& a, int64_t got) { return Want(uint32_t(a[0]), got); })),
                  0)
            << name;
    G_D3D9_PrepareDraw(0);
}

// The pools: a side the 16-bit entries or the device cannot hold has no
// entry; an index outside the pool is nothing.
TEST_F(GpuSweepD3D9, PoolsRefuseWhatTheyCannotHold) {
    constexpr D3DFORMAT argb = D3DFORMAT(21);
    auto side = [](int64_t v) { return v >= 1 && v <= 16384; };
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPoolSurface", {4, 4},
                              [](const Args& a) { return int64_t{G_D3D9_GetPoolSurface(I(a[0]), I(a[1]), argb, 0)}; },
                              [side](const Args& a, int64_t got) {
                                  const bool fits = side(a[0]) && side(a[1]);
                                  if (got >= 0) {
                                      const PoolSurfaceEntry& e = D3D9PoolSurfaces.Entries[got];
                                      Expect(e.Width == a[0] && e.Height == a[1] && e.Object != nullptr,
                                             "lends another surface");
                                      G_D3D9_ReturnPoolSurface(int(got), 0);
                                      return fits ? fault : "lends a surface of a size it cannot hold";
                                  }
                                  return fits ? std::string("refuses") : fault;
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPoolTexture", {0, 4, 4, 1},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_GetPoolTexture(I(a[0]), I(a[1]), I(a[2]), I(a[3]), argb, 0)};
                              },
                              [side](const Args& a, int64_t got) {
                                  const bool fits = side(a[1]) && side(a[2]) && a[3] >= 0 && a[3] <= 255;
                                  if (got >= 0) {
                                      const PoolTextureEntry& e = D3D9PoolTextures.Entries[got];
                                      Expect(e.Width == a[1] && e.Height == a[2] && e.Levels == a[3] &&
                                                 e.Object != nullptr,
                                             "lends another texture");
                                      G_D3D9_ReturnPoolTexture(int(got), 0);
                                      return fits ? fault : "lends a texture of a size it cannot hold";
                                  }
                                  return fits ? std::string("refuses") : fault;
                              },
                              false)),
              0);
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPoolTextureForTile", {0},
                              [graph](const Args& a) {
                                  return int64_t{G_D3D9_GetPoolTextureForTile(graph->image, &graph->image->tiles[0],
                                                                               I(a[0]))};
                              },
                              [](const Args& a, int64_t got) {
                                  if (got >= 0) G_D3D9_ReturnPoolTexture(int(got), 0);
                                  return a[0] == 0 ? (got >= 0 ? "" : "refuses") : Want(D3D9PoolNeverLent, got);
                              })),
              0);
    // Creation into an entry: inside the pool the entry's key is made.
    for (auto [name, create] : {std::pair{"G_D3D9_CreatePoolSurface", &G_D3D9_CreatePoolSurface},
                                std::pair{"G_D3D9_CreatePoolTexture", &G_D3D9_CreatePoolTexture}}) {
        const bool surfaces = create == &G_D3D9_CreatePoolSurface;
        EXPECT_EQ(RunRows(MakeRow(name, {D3D9PoolEntryCount - 1},
                                  [create = create, surfaces](const Args& a) {
                                      if (a[0] >= 0 && a[0] < D3D9PoolEntryCount) {
                                          if (surfaces) {
                                              PoolSurfaceEntry& e = D3D9PoolSurfaces.Entries[a[0]];
                                              if (e.Used) return int64_t{-2};
                                              e.Width = e.Height = 4, e.Format = argb;
                                          } else {
                                              PoolTextureEntry& e = D3D9PoolTextures.Entries[a[0]];
                                              if (e.Used) return int64_t{-2};
                                              e.Cube = 0, e.Width = e.Height = 4, e.Levels = 1, e.Format = argb;
                                          }
                                      }
                                      return int64_t{create(I(a[0]))};
                                  },
                                  [surfaces](const Args& a, int64_t got) {
                                      if (a[0] < 0 || a[0] >= D3D9PoolEntryCount) return Want(-1, got);
                                      if (got == -2) return std::string();  // a live entry: not overwritten
                                      IUnknownLike*& object =
                                          surfaces ? reinterpret_cast<IUnknownLike*&>(D3D9PoolSurfaces.Entries[a[0]].Object)
                                                   : reinterpret_cast<IUnknownLike*&>(D3D9PoolTextures.Entries[a[0]].Object);
                                      const bool made = object != nullptr;
                                      if (made) object->Release();
                                      object = nullptr;
                                      return made ? Want(0, got) : "makes nothing";
                                  })),
                  0)
            << name;
    }
    // Returns: an index outside the pool or a queued return (which cannot be
    // handed over on the main thread) leaves the pool as it is.
    for (auto [name, ret, get] :
         {std::tuple{"G_D3D9_ReturnPoolSurface", &G_D3D9_ReturnPoolSurface, 0},
          std::tuple{"G_D3D9_ReturnPoolTexture", &G_D3D9_ReturnPoolTexture, 1}}) {
        const int lent = get == 0 ? G_D3D9_GetPoolSurface(8, 8, argb, 0) : G_D3D9_GetPoolTexture(0, 8, 8, 1, argb, 0);
        ASSERT_GE(lent, 0) << name;
        EXPECT_EQ(RunRows(MakeRow(name, {lent, 0},
                                  [ret = ret](const Args& a) { return int64_t{ret(I(a[0]), I(a[1]))}; },
                                  [lent, get = get](const Args& a, int64_t got) {
                                      const uint8_t inUse = get == 0 ? D3D9PoolSurfaces.Entries[lent].InUse
                                                                     : D3D9PoolTextures.Entries[lent].InUse;
                                      const bool returned = a[0] == lent && a[1] == 0;
                                      Expect(inUse == (returned ? 0 : 1), "the lent entry stands otherwise");
                                      if (get == 0) D3D9PoolSurfaces.Entries[lent].InUse = 1;
                                      else D3D9PoolTextures.Entries[lent].InUse = 1;
                                      return WithFault(a[1] == 0 ? 0 : -1, got);
                                  })),
                  0)
            << name;
        ret(lent, 0);
    }
    // Releases: any flag but 0 keeps what is lent.
    for (auto [name, release, get] :
         {std::tuple{"G_D3D9_ReleasePoolSurfaces", &G_D3D9_ReleasePoolSurfaces, 0},
          std::tuple{"G_D3D9_ReleasePoolTextures", &G_D3D9_ReleasePoolTextures, 1}}) {
        EXPECT_EQ(RunRows(MakeRow(name, {1},
                                  [release = release, get = get](const Args& a) {
                                      const int lent = get == 0 ? G_D3D9_GetPoolSurface(8, 8, argb, 0)
                                                                : G_D3D9_GetPoolTexture(0, 8, 8, 1, argb, 0);
                                      if (lent < 0) return int64_t{-5};
                                      const int result = release(I(a[0]));
                                      const bool kept = get == 0 ? D3D9PoolSurfaces.Entries[lent].Used != 0
                                                                 : D3D9PoolTextures.Entries[lent].Used != 0;
                                      Expect(kept == (a[0] != 0), "the lent entry stands otherwise");
                                      release(0);
                                      return int64_t{result};
                                  },
                                  [](const Args&, int64_t got) { return WithFault(0, got); })),
                  0)
            << name;
    }
}

// The brightest colour of a hue: channels held in 0-255 first.
TEST_F(GpuSweepD3D9, TheBrightestColourHoldsItsChannels) {
    auto reference = [](int64_t r, int64_t g, int64_t b) {
        const int64_t c[3] = {std::clamp<int64_t>(r, 0, 255), std::clamp<int64_t>(g, 0, 255),
                              std::clamp<int64_t>(b, 0, 255)};
        if (c[0] == c[1] && c[1] == c[2]) return std::array<int64_t, 3>{255, 255, 255};
        const int64_t M = std::max({c[0], c[1], c[2]}), m = std::min({c[0], c[1], c[2]});
        const int64_t S = 255 * (M - m) / M;
        std::array<int64_t, 3> out{};
        bool maxDone = false, minDone = false;
        for (int i = 0; i < 3; ++i) {
            if (!maxDone && c[i] == M) {
                out[i] = 255, maxDone = true;
            } else if (!minDone && c[i] == m) {
                out[i] = 255 - S, minDone = true;
            } else {
                out[i] = 255 - S * (255 - 255 * (c[i] - m) / (M - m)) / 255;
            }
        }
        return out;
    };
    EXPECT_EQ(RunRows(MakeRow("ColorToMaxBrightnessInt", {200, 100, 50},
                              [](const Args& a) {
                                  uint8_t r = 0, g = 0, b = 0;
                                  ColorToMaxBrightnessInt(I(a[0]), I(a[1]), I(a[2]), &r, &g, &b);
                                  return int64_t{r} << 16 | int64_t{g} << 8 | b;
                              },
                              [reference](const Args& a, int64_t got) {
                                  const auto w = reference(a[0], a[1], a[2]);
                                  return Want(w[0] << 16 | w[1] << 8 | w[2], got);
                              })),
              0);
}

// The wrappers of the device's methods give the method's answer: a size of
// 0 or past the largest side (16384; 2048 for volumes), an index past the
// device's tables, a register run past the file is refused as an invalid
// call. Queued forms cannot be handed over from the main thread: -1.
constexpr D3DFORMAT kArgb = D3DFMT_A8R8G8B8;
// Passed for the queue flag by the rows that call a direct wrapper.
constexpr int64_t kDirect = INT64_MIN;
constexpr HRESULT kBad = D3DERR_INVALIDCALL;
bool Side(int64_t v, int64_t most = 16384) { return v >= 1 && v <= most; }
template <class T>
int64_t Made(HRESULT result, T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
    return result;
}

TEST_F(GpuSweepD3D9, DeviceWrappersGiveTheMethodsAnswers) {
    std::vector<Entry> rows;
    auto sized = [](std::function<bool(const Args&)> fits) {
        return [fits](const Args& a, int64_t got) { return Want(fits(a) ? S_OK : kBad, got); };
    };
    // Creations: a side of 0 or past the largest (16384; 2048 for volumes)
    // is refused, and so is the render-target use of a system-memory
    // texture; what is made keeps the use, the level count and the lock
    // switch it was given. The queued forms give the same with the flag 0,
    // and -1 for any other flag (the main thread cannot hand a request to
    // itself).
    auto levelsOf = [](int64_t asked, int64_t w, int64_t h) {
        int64_t full = 1;
        for (uint64_t s = uint64_t(std::max(w, h)); s > 1; s >>= 1) ++full;
        return asked == 0 ? full : std::min(asked, full);
    };
    auto texture = [levelsOf](const Args& a, int64_t queue) {
        IDirect3DTexture9* t = nullptr;
        const HRESULT r = queue == kDirect ? D3D9_CreateTexture(U(a[0]), U(a[1]), U(a[2]), DWORD(a[3]), kArgb,
                                                         D3DPOOL_SYSTEMMEM, &t)
                                    : D3D9_CreateTextureQueued(U(a[0]), U(a[1]), U(a[2]), DWORD(a[3]), kArgb,
                                                               D3DPOOL_SYSTEMMEM, &t, I(queue));
        if (t != nullptr) {
            D3DSURFACE_DESC d{};
            t->GetLevelDesc(0, &d);
            Expect(d.Width == U(a[0]) && d.Height == U(a[1]) && d.Usage == DWORD(a[3]) &&
                       t->GetLevelCount() == levelsOf(U(a[2]), U(a[0]), U(a[1])),
                   "makes another texture");
        }
        return Made(r, t);
    };
    auto textureMade = [](const Args& a) { return Side(U(a[0])) && Side(U(a[1])) && (DWORD(a[3]) & 1) == 0; };
    rows.push_back(MakeRow("D3D9_CreateTexture", {4, 4, 1, 0}, [texture](const Args& a) { return texture(a, kDirect); },
                           [textureMade](const Args& a, int64_t got) { return WithFault(textureMade(a) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_CreateTextureQueued", {4, 4, 1, 0, 0},
                           [texture](const Args& a) { return texture(a, a[4]); },
                           [textureMade](const Args& a, int64_t got) {
                               return WithFault(a[4] != 0 ? -1 : textureMade(a) ? S_OK : kBad, got);
                           },
                           false));
    auto cube = [levelsOf](const Args& a, int64_t queue) {
        IDirect3DCubeTexture9* t = nullptr;
        const HRESULT r = queue == kDirect ? D3D9_CreateCubeTexture(U(a[0]), U(a[1]), DWORD(a[2]), kArgb, D3DPOOL_SYSTEMMEM, &t)
                                    : D3D9_CreateCubeTextureQueued(U(a[0]), U(a[1]), DWORD(a[2]), kArgb,
                                                                   D3DPOOL_SYSTEMMEM, &t, I(queue));
        if (t != nullptr) {
            IDirect3DSurface9* face = nullptr;
            D3DSURFACE_DESC d{};
            if (t->GetCubeMapSurface(D3DCUBEMAP_FACES(5), 0, &face) == S_OK) face->GetDesc(&d);
            if (face != nullptr) face->Release();
            Expect(d.Width == U(a[0]) && d.Usage == DWORD(a[2]) && t->GetLevelCount() == levelsOf(U(a[1]), U(a[0]), 1),
                   "makes another cube");
        }
        return Made(r, t);
    };
    auto cubeMade = [](const Args& a) { return Side(U(a[0])) && (DWORD(a[2]) & 1) == 0; };
    rows.push_back(MakeRow("D3D9_CreateCubeTexture", {4, 1, 0}, [cube](const Args& a) { return cube(a, kDirect); },
                           [cubeMade](const Args& a, int64_t got) { return WithFault(cubeMade(a) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_CreateCubeTextureQueued", {4, 1, 0, 0}, [cube](const Args& a) { return cube(a, a[3]); },
                           [cubeMade](const Args& a, int64_t got) {
                               return WithFault(a[3] != 0 ? -1 : cubeMade(a) ? S_OK : kBad, got);
                           },
                           false));
    rows.push_back(MakeRow("D3D9_CreateVolumeTexture", {4, 4, 4, 1, 0},
                           [](const Args& a) {
                               IDirect3DVolumeTexture9* t = nullptr;
                               return Made(D3D9_CreateVolumeTexture(U(a[0]), U(a[1]), U(a[2]), U(a[3]), DWORD(a[4]), kArgb,
                                                                    D3DPOOL_SYSTEMMEM, &t),
                                           t);
                           },
                           sized([](const Args& a) {
                               return Side(U(a[0]), 2048) && Side(U(a[1]), 2048) && Side(U(a[2]), 2048) &&
                                      (DWORD(a[4]) & 1) == 0;
                           }),
                           false));
    // Plain surfaces, render targets and depth surfaces: the render target's
    // lock switch decides whether it can be locked; the depth surface's
    // discard switch and the quality level are the device's to ignore.
    auto surface = [](const Args& a, int kind, int64_t queue) {
        IDirect3DSurface9* t = nullptr;
        HRESULT r;
        if (kind == 0)
            r = D3D9_CreateOffscreenPlainSurfaceQueued(U(a[0]), U(a[1]), kArgb, D3DPOOL_SYSTEMMEM, &t, I(queue));
        else if (kind == 1)
            r = queue == kDirect ? D3D9_CreateRenderTarget(U(a[0]), U(a[1]), kArgb, D3DMULTISAMPLE_NONE, U(a[2]), BOOL(a[3]), &t)
                          : D3D9_CreateRenderTargetQueued(U(a[0]), U(a[1]), kArgb, D3DMULTISAMPLE_NONE, U(a[2]),
                                                          BOOL(a[3]), &t, I(queue));
        else
            r = queue == kDirect ? D3D9_CreateDepthStencilSurface(U(a[0]), U(a[1]), D3DFMT_D24S8, D3DMULTISAMPLE_NONE, U(a[2]),
                                                           BOOL(a[3]), &t)
                          : D3D9_CreateDepthStencilSurfaceQueued(U(a[0]), U(a[1]), D3DFMT_D24S8, D3DMULTISAMPLE_NONE,
                                                                 U(a[2]), BOOL(a[3]), &t, I(queue));
        if (t != nullptr) {
            D3DSURFACE_DESC d{};
            t->GetDesc(&d);
            Expect(d.Width == U(a[0]) && d.Height == U(a[1]), "makes another size");
            if (kind == 1) {
                D3DLOCKED_RECT locked{};
                const bool lockable = t->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK;
                if (lockable) t->UnlockRect();
                Expect(lockable == (BOOL(a[3]) != 0), "the lock switch stands otherwise");
            }
        }
        return Made(r, t);
    };
    auto sides = [](const Args& a) { return Side(U(a[0])) && Side(U(a[1])); };
    rows.push_back(MakeRow("D3D9_CreateOffscreenPlainSurface", {4, 4},
                           [](const Args& a) {
                               IDirect3DSurface9* t = nullptr;
                               return Made(D3D9_CreateOffscreenPlainSurface(U(a[0]), U(a[1]), kArgb, D3DPOOL_SYSTEMMEM, &t), t);
                           },
                           sized([](const Args& a) { return Side(U(a[0])) && Side(U(a[1])); })));
    rows.push_back(MakeRow("D3D9_CreateOffscreenPlainSurfaceQueued", {4, 4, 0},
                           [surface](const Args& a) { return surface(a, 0, a[2]); },
                           [sides](const Args& a, int64_t got) { return WithFault(a[2] != 0 ? -1 : sides(a) ? S_OK : kBad, got); },
                           false));
    for (int kind : {1, 2}) {
        const char* direct = kind == 1 ? "D3D9_CreateRenderTarget" : "D3D9_CreateDepthStencilSurface";
        const char* queued = kind == 1 ? "D3D9_CreateRenderTargetQueued" : "D3D9_CreateDepthStencilSurfaceQueued";
        rows.push_back(MakeRow(direct, {4, 4, 0, 1}, [surface, kind](const Args& a) { return surface(a, kind, kDirect); },
                               [sides](const Args& a, int64_t got) { return WithFault(sides(a) ? S_OK : kBad, got); }));
        rows.push_back(MakeRow(queued, {4, 4, 0, 1, 0}, [surface, kind](const Args& a) { return surface(a, kind, a[4]); },
                               [sides](const Args& a, int64_t got) {
                                   return WithFault(a[4] != 0 ? -1 : sides(a) ? S_OK : kBad, got);
                               },
                               false));
    }
    // Buffers: any length but 0 is made, whatever the use and format code
    // (the device keeps neither); a made buffer locks whole at its length.
    // Lengths from 2^30 up are left out: the stand-in keeps a buffer's bytes
    // in memory, and filling gigabytes tests the machine, not the range.
    auto bigBuffer = [](const Args& a) { return U(a[0]) >= (1u << 30); };
    auto lockedLength = [](IDirect3DBuffer9* b, UINT length) {
        void* data = nullptr;
        const bool whole = b->Lock(0, 0, &data, 0) == S_OK;
        if (whole) b->Unlock();
        const bool past = b->Lock(length, 1, &data, 0) == S_OK;
        if (past) b->Unlock();
        return whole && !past;
    };
    rows.push_back(MakeRow("D3D9_CreateVertexBufferQueued", {64, 0, 0, 0},
                           [lockedLength](const Args& a) {
                               IDirect3DVertexBuffer9* b = nullptr;
                               const int r = D3D9_CreateVertexBufferQueued(U(a[0]), DWORD(a[1]), DWORD(a[2]),
                                                                           D3DPOOL_SYSTEMMEM, &b, I(a[3]));
                               if (b != nullptr) Expect(lockedLength(b, U(a[0])), "makes another length");
                               return Made(r, b);
                           },
                           [](const Args& a, int64_t got) { return WithFault(a[3] == 0 && U(a[0]) != 0 ? 0 : -1, got); },
                           false));
    rows.back().skip = bigBuffer;
    rows.push_back(MakeRow("D3D9_CreateIndexBufferQueued", {64, 0, 0},
                           [lockedLength](const Args& a) {
                               IDirect3DIndexBuffer9* b = nullptr;
                               const int r = D3D9_CreateIndexBufferQueued(U(a[0]), DWORD(a[1]), D3DFORMAT(101),
                                                                          D3DPOOL_SYSTEMMEM, &b, I(a[2]));
                               if (b != nullptr) Expect(lockedLength(b, U(a[0])), "makes another length");
                               return Made(r, b);
                           },
                           [](const Args& a, int64_t got) { return WithFault(a[2] == 0 && U(a[0]) != 0 ? 0 : -1, got); },
                           false));
    rows.back().skip = bigBuffer;
    // Shader constants: registers 256 vertex float, 224 pixel float, 16 of
    // the int and bool files.
    static float floats[256 * 4];
    static int ints[16 * 4];
    static BOOL bools[16];
    auto constants = [](int64_t registers) {
        return [registers](const Args& a, int64_t got) {
            return Want(U(a[0]) < registers && uint64_t{U(a[1])} <= uint64_t(registers) - U(a[0]) ? S_OK : kBad, got);
        };
    };
    rows.push_back(MakeRow("D3D9_SetVertexShaderConstantF", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetVertexShaderConstantF(U(a[0]), floats, U(a[1]))}; },
                           constants(256)));
    rows.push_back(MakeRow("D3D9_SetPixelShaderConstantF", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetPixelShaderConstantF(U(a[0]), floats, U(a[1]))}; },
                           constants(224)));
    rows.push_back(MakeRow("D3D9_SetVertexShaderConstantI", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetVertexShaderConstantI(U(a[0]), ints, U(a[1]))}; },
                           constants(16)));
    rows.push_back(MakeRow("D3D9_SetPixelShaderConstantI", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetPixelShaderConstantI(U(a[0]), ints, U(a[1]))}; },
                           constants(16)));
    rows.push_back(MakeRow("D3D9_SetVertexShaderConstantB", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetVertexShaderConstantB(U(a[0]), bools, U(a[1]))}; },
                           constants(16)));
    rows.push_back(MakeRow("D3D9_SetPixelShaderConstantB", {0, 1},
                           [](const Args& a) { return int64_t{D3D9_SetPixelShaderConstantB(U(a[0]), bools, U(a[1]))}; },
                           constants(16)));
    // States: the device's tables; a value is taken as it is.
    rows.push_back(MakeRow("D3D9_SetRenderState", {D3DRS_FOGCOLOR, 0},
                           [](const Args& a) {
                               const HRESULT r = D3D9_SetRenderState(D3DRENDERSTATETYPE(U(a[0])), DWORD(a[1]));
                               D3D9_SetRenderState(D3DRS_FOGCOLOR, D3D9State.FogColour);
                               return int64_t{r};
                           },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < D3DRS_MAX ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_SetTextureStageState", {7, 32, 0},
                           [](const Args& a) { return int64_t{D3D9_SetTextureStageState(U(a[0]), U(a[1]), DWORD(a[2]))}; },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 8 && U(a[1]) < 33 ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_SetSamplerState", {15, 13, 0},
                           [](const Args& a) { return int64_t{D3D9_SetSamplerState(U(a[0]), U(a[1]), DWORD(a[2]))}; },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 16 && U(a[1]) < 14 ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_SetTexture", {7},
                           [](const Args& a) { return int64_t{D3D9_SetTexture(U(a[0]), nullptr)}; },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 16 || (U(a[0]) >= 257 && U(a[0]) < 261) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_SetStreamSource", {15, 0, 0},
                           [](const Args& a) { return int64_t{D3D9_SetStreamSource(U(a[0]), nullptr, U(a[1]), U(a[2]))}; },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 16 ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_SetFVF", {0x144},
                           [](const Args& a) {
                               const HRESULT r = D3D9_SetFVF(DWORD(a[0]));
                               D3D9_SetFVF(D3D9State.Fvf);
                               return int64_t{r};
                           },
                           [](const Args&, int64_t got) { return Want(S_OK, got); }));
    rows.push_back(MakeRow("D3D9_SetDialogBoxMode", {0},
                           [](const Args& a) { return int64_t{D3D9_SetDialogBoxMode(BOOL(a[0]))}; },
                           [](const Args&, int64_t got) { return Want(S_OK, got); }));
    rows.push_back(MakeRow("G_D3D9_SetDialogMode", {0},
                           [](const Args& a) { return int64_t{G_D3D9_SetDialogMode(I(a[0]))}; },
                           [](const Args&, int64_t got) { return Want(0, got); }));
    static D3DLIGHT9 light{};
    light.Type = 3;
    rows.push_back(MakeRow("D3D9_SetLight", {0},
                           [](const Args& a) { return int64_t{D3D9_SetLight(U(a[0]), &light)}; },
                           [](const Args&, int64_t got) { return Want(S_OK, got); }));
    rows.push_back(MakeRow("D3D9_LightEnable", {0, 0},
                           [](const Args& a) {
                               const HRESULT r = D3D9_LightEnable(U(a[0]), BOOL(a[1]));
                               D3D9_LightEnable(U(a[0]), FALSE);
                               return int64_t{r};
                           },
                           [](const Args&, int64_t got) { return Want(S_OK, got); }));
    rows.push_back(MakeRow("D3D9_SetRenderTarget", {1},
                           [](const Args& a) {
                               const HRESULT r = D3D9_SetRenderTarget(U(a[0]), U(a[0]) == 0 ? D3D9State.RenderTargets[0] : nullptr);
                               return int64_t{r};
                           },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 8 ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_GetBackBuffer", {0, 0},
                           [](const Args& a) {
                               IDirect3DSurface9* s = nullptr;
                               return Made(D3D9_GetBackBuffer(U(a[0]), U(a[1]), &s), s);
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] == 0 && a[1] == 0 ? S_OK : kBad, got); }));
    // Clear: no rectangles but a count is refused; the colour and stencil as
    // they are, the depth of a clear without a depth part unread.
    rows.push_back(MakeRow("D3D9_Clear", {0, 0x00102030, 0},
                           [](const Args& a) {
                               const RECT r{0, 0, 1, 1};
                               return int64_t{D3D9_Clear(U(a[0]), U(a[0]) == 1 ? &r : nullptr, D3DCLEAR_TARGET, DWORD(a[1]),
                                                         0.0f, DWORD(a[2]))};
                           },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) <= 1 ? S_OK : kBad, got); }));
    // The adapter queries: one adapter.
    const UINT adapters = D3D9.Direct3D->GetAdapterCount();
    rows.push_back(MakeRow("D3D9_GetAdapterCaps", {0},
                           [](const Args& a) {
                               D3DCAPS9 caps{};
                               return int64_t{D3D9_GetAdapterCaps(U(a[0]), D3DDEVTYPE_HAL, &caps)};
                           },
                           [adapters](const Args& a, int64_t got) { return Want(U(a[0]) < adapters ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_GetAdapterIdentifier", {0, 0},
                           [](const Args& a) {
                               D3DADAPTER_IDENTIFIER9 id{};
                               return int64_t{D3D9_GetAdapterIdentifier(U(a[0]), DWORD(a[1]), &id)};
                           },
                           [adapters](const Args& a, int64_t got) { return Want(U(a[0]) < adapters ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_GetAdapterMonitor", {0},
                           [](const Args& a) { return int64_t{D3D9_GetAdapterMonitor(U(a[0])) != nullptr}; },
                           [adapters](const Args& a, int64_t got) { return Want(U(a[0]) < adapters ? 1 : 0, got); }));
    rows.push_back(MakeRow("D3D9_CheckDeviceFormat", {0, 0, 3, 21},
                           [](const Args& a) {
                               return int64_t{D3D9_CheckDeviceFormat(U(a[0]), D3DDEVTYPE_HAL, kArgb, DWORD(a[1]),
                                                                     D3DRESOURCETYPE(U(a[2])), D3DFORMAT(U(a[3])))};
                           },
                           [adapters](const Args& a, int64_t got) {
                               if (U(a[0]) >= adapters) return Want(kBad, got);
                               if (U(a[3]) != 21) return Want(D3DERR_NOTAVAILABLE, got);
                               const bool depth = (U(a[1]) & 2) != 0;
                               if (depth) return Want(D3DERR_NOTAVAILABLE, got);
                               return Want(S_OK, got);
                           }));
    rows.push_back(MakeRow("D3D9_CheckDepthStencilMatch", {0, 21, 75},
                           [](const Args& a) {
                               return int64_t{D3D9_CheckDepthStencilMatch(U(a[0]), D3DDEVTYPE_HAL, kArgb,
                                                                          D3DFORMAT(U(a[1])), D3DFORMAT(U(a[2])))};
                           },
                           [adapters](const Args& a, int64_t got) {
                               if (U(a[0]) >= adapters) return Want(kBad, got);
                               return Want(U(a[1]) == 21 && U(a[2]) == 75 ? S_OK : D3DERR_NOTAVAILABLE, got);
                           }));
    rows.push_back(MakeRow("G_D3D9_CheckDepthFormat", {0, 21, 75},
                           [](const Args& a) {
                               return int64_t{G_D3D9_CheckDepthFormat(U(a[0]), D3DDEVTYPE_HAL, kArgb, D3DFORMAT(U(a[1])),
                                                                      D3DFORMAT(U(a[2])))};
                           },
                           [adapters](const Args& a, int64_t got) {
                               return Want(U(a[0]) < adapters && U(a[1]) == 21 && U(a[2]) == 75 ? 0 : -1, got);
                           }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
}

// Objects passed first: a level, offset or size past the object is refused.
TEST_F(GpuSweepD3D9, ObjectWrappersRefuseWhatLiesPastTheObject) {
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3D9_CreateTexture(8, 8, 4, 0, kArgb, D3DPOOL_SYSTEMMEM, &texture), S_OK);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(D3D9_CreateCubeTexture(8, 1, 0, kArgb, D3DPOOL_SYSTEMMEM, &cube), S_OK);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(D3D9_CreateOffscreenPlainSurface(8, 8, kArgb, D3DPOOL_SYSTEMMEM, &surface), S_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(D3D9_CreateRenderTarget(8, 8, kArgb, D3DMULTISAMPLE_NONE, 0, TRUE, &target), S_OK);
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_SYSTEMMEM, &buffer, 0), 0);
    std::vector<Entry> rows;
    rows.push_back(MakeRow("D3D9_GetSurfaceLevel", {0},
                           [texture](const Args& a) {
                               IDirect3DSurface9* s = nullptr;
                               return Made(D3D9_GetSurfaceLevel(texture, U(a[0]), &s), s);
                           },
                           [](const Args& a, int64_t got) { return Want(U(a[0]) < 4 ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_GetSurfaceLevelQueued", {0, 0},
                           [texture](const Args& a) {
                               IDirect3DSurface9* s = nullptr;
                               return Made(D3D9_GetSurfaceLevelQueued(texture, U(a[0]), &s, I(a[1])), s);
                           },
                           [](const Args& a, int64_t got) {
                               return Want(a[1] != 0 ? -1 : U(a[0]) < 4 ? S_OK : kBad, got);
                           }));
    rows.push_back(MakeRow("D3D9_GetCubeMapSurfaceQueued", {0, 0, 0},
                           [cube](const Args& a) {
                               IDirect3DSurface9* s = nullptr;
                               return Made(D3D9_GetCubeMapSurfaceQueued(cube, D3DCUBEMAP_FACES(U(a[0])), U(a[1]), &s,
                                                                        I(a[2])),
                                           s);
                           },
                           [](const Args& a, int64_t got) {
                               return Want(a[2] != 0 ? -1 : U(a[0]) < 6 && U(a[1]) < 1 ? S_OK : kBad, got);
                           }));
    // Locks of a rectangle: inside the 8 x 8 object, not empty, whatever the
    // flags (the objects lie in system memory, where no flag changes what is
    // kept). The locked memory starts at the rectangle's first pixel: a
    // word written there is the surface's pixel at the rectangle's corner.
    auto rectFits = [](const Args& a) {
        return a[0] >= 0 && a[1] >= 0 && a[2] <= 8 && a[3] <= 8 && a[0] < a[2] && a[1] < a[3];
    };
    auto placed = [](IDirect3DSurface9* s, const Args& a, const D3DLOCKED_RECT& locked) {
        const uint32_t mark = 0xA5C3E1F0u, none = 0;
        std::memcpy(locked.pBits, &mark, 4);
        const std::vector<uint32_t> pixels = ReadPixels(s);
        std::memcpy(locked.pBits, &none, 4);
        Expect(locked.Pitch == 32 && pixels.size() == 64 && pixels[size_t(a[1]) * 8 + size_t(a[0])] == mark,
               "the locked memory lies elsewhere");
    };
    auto surfaceLock = [surface, placed](const Args& a, int64_t queue, DWORD flags) {
        const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
        D3DLOCKED_RECT locked{};
        const HRESULT result = queue == kDirect ? D3D9_LockSurfaceRect(surface, &locked, &r, flags)
                                                : D3D9_LockSurfaceRectQueued(surface, &locked, &r, flags, I(queue));
        if (result == S_OK) {
            placed(surface, a, locked);
            D3D9_UnlockSurfaceRect(surface);
        }
        return int64_t{result};
    };
    rows.push_back(MakeRow("D3D9_LockSurfaceRect", {0, 0, 8, 8, 0},
                           [surfaceLock](const Args& a) { return surfaceLock(a, kDirect, DWORD(a[4])); },
                           [rectFits](const Args& a, int64_t got) { return WithFault(rectFits(a) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_LockSurfaceRectQueued", {0, 0, 8, 8, 0, 0},
                           [surfaceLock](const Args& a) { return surfaceLock(a, a[5], DWORD(a[4])); },
                           [rectFits](const Args& a, int64_t got) {
                               return WithFault(a[5] != 0 ? -1 : rectFits(a) ? S_OK : kBad, got);
                           },
                           false));
    rows.push_back(MakeRow("D3D9_LockTextureRectQueued", {0, 0, 8, 8, 0, 0, 0},
                           [texture, placed](const Args& a) {
                               const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                               D3DLOCKED_RECT locked{};
                               const HRESULT result =
                                   D3D9_LockTextureRectQueued(texture, U(a[4]), &locked, &r, DWORD(a[6]), I(a[5]));
                               if (result == S_OK) {
                                   if (U(a[4]) == 0) {
                                       IDirect3DSurface9* level = nullptr;
                                       texture->GetSurfaceLevel(0, &level);
                                       placed(level, a, locked);
                                       level->Release();
                                   }
                                   D3D9_UnlockTextureRectQueued(texture, U(a[4]), 0);
                               }
                               return int64_t{result};
                           },
                           [](const Args& a, int64_t got) {
                               const int64_t side = U(a[4]) < 4 ? 8 >> U(a[4]) : 0;
                               const bool fits = a[0] >= 0 && a[1] >= 0 && a[2] <= side && a[3] <= side && a[0] < a[2] &&
                                                 a[1] < a[3];
                               return WithFault(a[5] != 0 ? -1 : fits ? S_OK : kBad, got);
                           },
                           false));
    rows.push_back(MakeRow("D3D9_LockCubeRectQueued", {0, 0, 0, 0, 8, 8, 0},
                           [cube, placed](const Args& a) {
                               const RECT r{I(a[2]), I(a[3]), I(a[4]), I(a[5])};
                               D3DLOCKED_RECT locked{};
                               const HRESULT result = D3D9_LockCubeRectQueued(cube, D3DCUBEMAP_FACES(U(a[0])), U(a[1]),
                                                                              &locked, &r, DWORD(a[6]), 0);
                               if (result == S_OK) {
                                   IDirect3DSurface9* face = nullptr;
                                   cube->GetCubeMapSurface(D3DCUBEMAP_FACES(U(a[0])), 0, &face);
                                   placed(face, {a[2], a[3]}, locked);
                                   face->Release();
                                   D3D9_UnlockCubeRectQueued(cube, D3DCUBEMAP_FACES(U(a[0])), U(a[1]), 0);
                               }
                               return int64_t{result};
                           },
                           [](const Args& a, int64_t got) {
                               const bool fits = a[2] >= 0 && a[3] >= 0 && a[4] <= 8 && a[5] <= 8 && a[2] < a[4] &&
                                                 a[3] < a[5];
                               return WithFault(U(a[0]) < 6 && U(a[1]) < 1 && fits ? S_OK : kBad, got);
                           },
                           false));
    rows.push_back(MakeRow("D3D9_LockCubeRectQueued_queue", {0},
                           [cube](const Args& a) {
                               D3DLOCKED_RECT locked{};
                               const HRESULT result =
                                   D3D9_LockCubeRectQueued(cube, D3DCUBEMAP_FACES(0), 0, &locked, nullptr, 0, I(a[0]));
                               if (result == S_OK) D3D9_UnlockCubeRectQueued(cube, D3DCUBEMAP_FACES(0), 0, 0);
                               return int64_t{result};
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : S_OK, got); }));
    // Unlocks of what is not locked.
    rows.push_back(MakeRow("D3D9_UnlockTextureRectQueued", {0, 0},
                           [texture](const Args& a) { return int64_t{D3D9_UnlockTextureRectQueued(texture, U(a[0]), I(a[1]))}; },
                           [](const Args& a, int64_t got) { return Want(a[1] != 0 ? -1 : kBad, got); }));
    rows.push_back(MakeRow("D3D9_UnlockCubeRectQueued", {0, 0, 0},
                           [cube](const Args& a) {
                               return int64_t{D3D9_UnlockCubeRectQueued(cube, D3DCUBEMAP_FACES(U(a[0])), U(a[1]), I(a[2]))};
                           },
                           [](const Args& a, int64_t got) { return Want(a[2] != 0 ? -1 : kBad, got); }));
    rows.push_back(MakeRow("D3D9_UnlockSurfaceRectQueued", {0},
                           [surface](const Args& a) { return int64_t{D3D9_UnlockSurfaceRectQueued(surface, I(a[0]))}; },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : kBad, got); }));
    rows.push_back(MakeRow("D3D9_UnlockBufferQueued", {0},
                           [buffer](const Args& a) { return int64_t{D3D9_UnlockBufferQueued(buffer, I(a[0]))}; },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : kBad, got); }));
    // Buffer locks: offset and size inside the 64 bytes (size 0: the rest).
    auto bufferFits = [](const Args& a) {
        const uint64_t offset = U(a[0]), size = U(a[1]);
        return offset <= 64 && size <= 64 - offset;
    };
    rows.push_back(MakeRow("D3D9_LockBuffer", {0, 16, 0},
                           [buffer](const Args& a) {
                               void* data = nullptr;
                               const HRESULT r = D3D9_LockBuffer(buffer, U(a[0]), U(a[1]), &data, DWORD(a[2]));
                               if (r == S_OK) D3D9_UnlockBuffer(buffer);
                               return int64_t{r};
                           },
                           [bufferFits](const Args& a, int64_t got) { return Want(bufferFits(a) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_LockBufferQueued", {0, 16, 0, 0},
                           [buffer](const Args& a) {
                               void* data = nullptr;
                               const HRESULT r = D3D9_LockBufferQueued(buffer, U(a[0]), U(a[1]), &data, DWORD(a[3]), I(a[2]));
                               if (r == S_OK) {
                                   void* whole = nullptr;
                                   D3D9_UnlockBuffer(buffer);
                                   D3D9_LockBuffer(buffer, 0, 0, &whole, 0);
                                   Expect(static_cast<uint8_t*>(data) == static_cast<uint8_t*>(whole) + U(a[0]),
                                          "the locked bytes lie elsewhere");
                                   D3D9_UnlockBuffer(buffer);
                               }
                               return int64_t{r};
                           },
                           [bufferFits](const Args& a, int64_t got) {
                               return WithFault(a[2] != 0 ? -1 : bufferFits(a) ? S_OK : kBad, got);
                           },
                           false));
    // Fills of the 8 x 8 render target: the rectangle cut to the surface
    // takes the colour, all four channels; the rest keeps the colour before.
    auto filled = [target](const Args& a, int64_t queue) {
        D3D9_ColorFill(target, nullptr, 0x10203040u);
        const RECT r{I(a[1]), I(a[2]), I(a[3]), I(a[4])};
        const HRESULT result = queue == kDirect ? D3D9_ColorFill(target, &r, DWORD(a[0]))
                                                : D3D9_ColorFillQueued(target, &r, DWORD(a[0]), I(queue));
        const std::vector<uint32_t> pixels = ReadPixels(target);
        const bool done = result == S_OK;
        for (int y = 0; y < 8 && pixels.size() == 64; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = done && x >= a[1] && x < a[3] && y >= a[2] && y < a[4];
                if (pixels[size_t(y) * 8 + size_t(x)] != (inside ? uint32_t(a[0]) : 0x10203040u)) {
                    Expect(false, "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") holds another colour");
                    return int64_t{result};
                }
            }
        Expect(pixels.size() == 64, "the target cannot be read");
        return int64_t{result};
    };
    rows.push_back(MakeRow("D3D9_ColorFill", {0x11223344, 2, 1, 6, 7},
                           [filled](const Args& a) { return filled(a, kDirect); },
                           [](const Args&, int64_t got) { return WithFault(S_OK, got); }, false));
    rows.push_back(MakeRow("D3D9_ColorFillQueued", {0x11223344, 2, 1, 6, 7, 0},
                           [filled](const Args& a) { return filled(a, a[5]); },
                           [](const Args& a, int64_t got) { return WithFault(a[5] != 0 ? -1 : S_OK, got); }, false));
    rows.push_back(MakeRow("D3D9_ReleaseQueued", {0},
                           [surface](const Args& a) {
                               surface->AddRef();
                               const int left = D3D9_ReleaseQueued(surface, I(a[0]));
                               if (a[0] != 0) surface->Release();
                               return int64_t{left};
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : 1, got); }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    buffer->Release();
    target->Release();
    surface->Release();
    cube->Release();
    texture->Release();
}

// Shapes: with a device every shape's call gives 0 wherever it lies (a
// thickness below 2 is refused); a filled box off the clip area adds no
// vertices.
TEST_F(GpuSweepD3D9, ShapesGiveTheirResultsAnywhere) {
    std::vector<Entry> rows;
    auto zero = [](const Args&, int64_t got) { return WithFault(0, got); };
    auto thick = [](size_t at) {
        return [at](const Args& a, int64_t got) { return Want(a[at] < 2 ? -1 : 0, got); };
    };
    rows.push_back(MakeRow("G_D3D9_DrawFillBox", {10, 10, 30, 30},
                           [](const Args& a) {
                               G_D3D9_FlushVertices(0);
                               const int r = G_D3D9_DrawFillBox(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0xFFFFFF);
                               const Rect64 box = OrderedRect(a[0], a[1], a[2], a[3]);
                               const bool off = box.right <= 0 || box.bottom <= 0 || box.left >= 64 || box.top >= 48 ||
                                                box.left == box.right || box.top == box.bottom;
                               if (off) Expect(D3D9VertexBatch.VertexCount == 0, "adds vertices off the screen");
                               return int64_t{r};
                           },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawBoxOutline", {10, 10, 30, 30},
                           [](const Args& a) { return int64_t{G_D3D9_DrawBoxOutline(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0xFFFFFF)}; },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawLine", {10, 10, 30, 30},
                           [](const Args& a) { return int64_t{G_D3D9_DrawLine(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0xFFFFFF)}; },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawTriangle", {10, 10, 30, 10, 20, 30, 1},
                           [](const Args& a) {
                               return int64_t{G_D3D9_DrawTriangle(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), I(a[5]),
                                                                  0xFFFFFF, I(a[6]))};
                           },
                           zero, false));
    rows.push_back(MakeRow("G_D3D_DrawCircle", {30, 20, 8, 1},
                           [](const Args& a) {
                               return int64_t{G_D3D_DrawCircle(I(a[0]), I(a[1]), I(a[2]), 0xFFFFFF, I(a[3]), 1, 1)};
                           },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawOval", {30, 20, 8, 6, 1},
                           [](const Args& a) {
                               return int64_t{G_D3D9_DrawOval(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0xFFFFFF, I(a[4]), 1, 1)};
                           },
                           // A radius of 0 is refused wherever the oval lies.
                           [](const Args& a, int64_t got) { return Want(a[2] == 0 || a[3] == 0 ? -1 : 0, got); }));
    rows.push_back(MakeRow("G_D3D9_DrawCircleThickness", {30, 20, 8, 3},
                           [](const Args& a) {
                               return int64_t{G_D3D9_DrawCircleThickness(I(a[0]), I(a[1]), I(a[2]), 0xFFFFFF, I(a[3]))};
                           },
                           thick(3)));
    rows.push_back(MakeRow("G_D3D9_DrawThickOval", {30, 20, 8, 6, 3},
                           [](const Args& a) {
                               return int64_t{G_D3D9_DrawThickOval(I(a[0]), I(a[1]), I(a[2]), I(a[3]), 0xFFFFFF, I(a[4]))};
                           },
                           // Refused wherever it lies when a ring radius,
                           // inner (r + e - t / 2, e = 1 for an even t) or
                           // outer (r + t / 2), is not positive.
                           [](const Args& a, int64_t got) {
                               const int64_t t = a[4], h = t / 2, even = t % 2 == 0 ? 1 : 0;
                               const bool rings = a[2] + even - h > 0 && a[2] + h > 0 && a[3] + even - h > 0 &&
                                                  a[3] + h > 0;
                               return Want(t < 2 || !rings ? -1 : 0, got);
                           }));
    rows.push_back(MakeRow("G_D3D9_DrawQuadrangle", {10, 10, 30, 30, 1},
                           [](const Args& a) {
                               const float x1 = F(a[0]), y1 = F(a[1]), x2 = F(a[2]), y2 = F(a[3]);
                               return int64_t{G_D3D9_DrawQuadrangle(x1, y1, x2, y1, x2, y2, x1, y2, 0xFFFFFF, I(a[4]))};
                           },
                           zero));
    // A caller's vertex list: a count that is not positive or a primitive
    // type outside 1-6 is refused; a tile the graph does not have too.
    static float list[64 * 7];
    for (int i = 0; i < 64; ++i) {
        list[i * 7 + 0] = float(i % 8) * 4, list[i * 7 + 1] = float(i / 8) * 4, list[i * 7 + 3] = 1.0f;
        uint32_t white = 0xFFFFFFFF;
        std::memcpy(&list[i * 7 + 4], &white, 4);
    }
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    rows.push_back(MakeRow("G_D3D9_DrawVertexList2D", {6, 4, 0, 0},
                           [graph](const Args& a) {
                               const int count = a[0] > 64 ? 64 - int(a[0] & 1) : I(a[0]);
                               return int64_t{G_D3D9_DrawVertexList2D(list, count, I(a[1]), graph, 0, I(a[2]), 0, 0, I(a[3]))};
                           },
                           [graph](const Args& a, int64_t got) {
                               const bool fits = a[0] > 0 && a[1] >= 1 && a[1] <= 6 && a[3] >= 0 &&
                                                 a[3] < graph->image->tileCount;
                               return Want(fits ? 0 : -1, got);
                           }));
    // The grid: 2 x 2 at least, 499 columns at most, 65536 vertices at most.
    static std::vector<float> grid(size_t(65536) * 7, -100.0f);
    rows.push_back(MakeRow("G_D3D9_DrawVertexGrid", {8, 8},
                           [](const Args& a) { return int64_t{G_D3D9_DrawVertexGrid(grid.data(), I(a[0]), I(a[1]))}; },
                           [](const Args& a, int64_t got) {
                               const bool fits = a[0] >= 2 && a[1] >= 2 && a[0] <= 499 && a[0] * a[1] <= 65536;
                               return Want(fits ? 0 : -1, got);
                           }));
    // Curves whose box meets the screen are walked step by step: a radius
    // of 2^30 there takes a billion steps, which tests the walk's speed,
    // not the range. They are left out; far off the screen they stay in.
    auto longWalk = [](size_t rx, size_t ry, size_t extra) {
        return [rx, ry, extra](const Args& a) {
            const int64_t reachX = std::abs(a[rx]) + (extra ? std::abs(a[extra]) : 0);
            const int64_t reachY = std::abs(a[ry]) + (extra ? std::abs(a[extra]) : 0);
            const bool meets = a[0] - reachX < 64 && a[0] + reachX >= 0 && a[1] - reachY < 48 && a[1] + reachY >= 0;
            return meets && std::max(reachX, reachY) > (1 << 20);
        };
    };
    for (Entry& e : rows) {
        if (e.name == "G_D3D_DrawCircle") e.skip = longWalk(2, 2, 0);
        if (e.name == "G_D3D9_DrawOval") e.skip = longWalk(2, 3, 0);
        if (e.name == "G_D3D9_DrawCircleThickness") e.skip = longWalk(2, 2, 3);
        if (e.name == "G_D3D9_DrawThickOval") e.skip = longWalk(2, 3, 4);
    }
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    G_D3D9_FlushVertices(0);
    // The shape colour: the colour's channels times the draw colour's.
    EXPECT_EQ(RunRows(MakeRow("D3D9PrimitiveColour", {0x123456},
                              [](const Args& a) { return int64_t{D3D9PrimitiveColour(uint32_t(a[0]))}; },
                              [](const Args& a, int64_t got) {
                                  int r = 0, g = 0, b = 0;
                                  SplitScreenColorValue(uint32_t(a[0]), &r, &g, &b);
                                  const uint32_t D = D3D9DrawColor;
                                  const uint32_t want = (D & 0xFF000000u) | (uint32_t(r) * ((D >> 16) & 255) / 255) << 16 |
                                                        (uint32_t(g) * ((D >> 8) & 255) / 255) << 8 |
                                                        uint32_t(b) * (D & 255) / 255;
                                  return Want(want, got);
                              })),
              0);
}

// Image draws: with a live graph each draw gives 0 wherever it lies; a
// stretch to no width, a scale of 0 or one no float holds is refused.
TEST_F(GpuSweepD3D9, ImageDrawsGiveTheirResultsAnywhere) {
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    std::vector<Entry> rows;
    auto zero = [](const Args&, int64_t got) { return WithFault(0, got); };
    rows.push_back(MakeRow("G_D3D9_DrawGraph", {10, 10, 1, 0},
                           [graph](const Args& a) {
                               return int64_t{G_D3D9_DrawGraph(I(a[0]), I(a[1]), F(a[0]), F(a[1]), graph, nullptr, I(a[2]), I(a[3]))};
                           },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawGraphStretched", {10, 10, 30, 30},
                           [graph](const Args& a) {
                               return int64_t{G_D3D9_DrawGraphStretched(I(a[0]), I(a[1]), I(a[2]), I(a[3]), F(a[0]), F(a[1]),
                                                                        F(a[2]), F(a[3]), graph, nullptr, 1, 0)};
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] == a[2] || a[1] == a[3] ? -1 : 0, got); }));
    rows.push_back(MakeRow("G_D3D9_DrawGraphQuad", {10, 10, 30, 30},
                           [graph](const Args& a) {
                               const float x1 = F(a[0]), y1 = F(a[1]), x2 = F(a[2]), y2 = F(a[3]);
                               return int64_t{G_D3D9_DrawGraphQuad(x1, y1, x2, y1, x1, y2, x2, y2, graph, nullptr, 1, 0)};
                           },
                           zero));
    rows.push_back(MakeRow("G_D3D9_DrawGraphQuadBlended", {10, 10, 30, 12, 8, 30, 32, 28},
                           [graph](const Args& a) {
                               return int64_t{G_D3D9_DrawGraphQuadBlended(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]),
                                                                          I(a[5]), I(a[6]), I(a[7]), graph, nullptr, 1, 0)};
                           },
                           zero, false));
    rows.push_back(MakeRow("G_D3D9_DrawRotaGraph", {20, 20, 1, 0, 0},
                           [graph](const Args& a) {
                               return int64_t{G_D3D9_DrawRotaGraph(I(a[0]), I(a[1]), F(a[0]), F(a[1]), double(a[2]), double(a[3]) / 1e6,
                                                                   graph, nullptr, 1, I(a[4]), I(a[4]), 0)};
                           },
                           [](const Args& a, int64_t got) { return Want(a[2] == 0 ? -1 : 0, got); }));
    rows.push_back(MakeRow("G_D3D9_DrawRotaGraphFast", {20, 20, 1, 0, 0},
                           [graph](const Args& a) {
                               return int64_t{G_D3D9_DrawRotaGraphFast(I(a[0]), I(a[1]), F(a[0]), F(a[1]), F(a[2]),
                                                                       F(a[3]) / 1e6f, graph, nullptr, 1, I(a[4]), I(a[4]))};
                           },
                           [](const Args& a, int64_t got) { return Want(a[2] == 0 ? -1 : 0, got); }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    // Scales and angles at the float ends: one no float holds is refused.
    for (float f : FloatEnds()) {
        const bool bad = f == 0.0f || !std::isfinite(f);
        EXPECT_EQ(G_D3D9_DrawRotaGraph(20, 20, 20, 20, f, 0.0, graph, nullptr, 1, 0, 0, 0), bad ? -1 : 0) << f;
        EXPECT_EQ(G_D3D9_DrawRotaGraphFast(20, 20, 20, 20, 1.0f, f, graph, nullptr, 1, 0, 0), std::isfinite(f) ? 0 : -1) << f;
    }
    // One tile's quad: the tile of the graph at any corners.
    const GraphDrawPiece* piece = graph->pieces;
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_DrawTileQuad", {10, 10, 30, 30, 0},
                              [piece](const Args& a) {
                                  const float x1 = F(a[0]), y1 = F(a[1]), x2 = F(a[2]), y2 = F(a[3]);
                                  G_D3D9_DrawTileQuad(x1, y1, x2, y1, x1, y2, x2, y2, piece, I(a[4]));
                                  return int64_t{0};
                              },
                              zero)),
              0);
    G_D3D9_FlushVertices(0);
}

// Targets and the blend image.
TEST_F(GpuSweepD3D9, TargetsKeepToTheirSlots) {
    // Slots 1-7 only; a handle that is no graph unbinds the slot.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetRenderTarget", {1, 0, 0, 0},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_SetRenderTarget(I(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool slot = a[0] >= 1 && a[0] <= 7 && GraphicsSystem.shadersUsable != 0;
                                  if (slot) G_D3D9_SetRenderTarget(I(a[0]), 0, 0, 0);
                                  return Want(slot ? 0 : -1, got);
                              })),
              0);
    IDirect3DSurface9* const screen = D3D9State.RenderTargets[0];
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetDrawTarget", {-1, 0, 0},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_SetDrawTarget(I(a[0]), I(a[1]), I(a[2]), nullptr, nullptr, nullptr,
                                                                      nullptr)};
                              },
                              [screen](const Args&, int64_t got) {
                                  Expect(D3D9State.RenderTargets[0] == screen, "draws into another target");
                                  return WithFault(0, got);
                              })),
              0);
    GraphHandleData* drawable = GetGraphEntry(graphs.drawable);
    ASSERT_NE(drawable, nullptr);
    const int own = G_D3D9_CheckDrawableGraph(0, drawable);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CheckDrawableGraph", {graphs.drawable},
                              [drawable](const Args& a) { return int64_t{G_D3D9_CheckDrawableGraph(I(a[0]), drawable)}; },
                              [own](const Args&, int64_t got) { return Want(own, got); })),
              0);
    // The added colour comes from the draw state: the arguments change nothing.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetAddedDrawColor", {0, 0, 0},
                              [](const Args& a) { return int64_t{G_D3D9_SetAddedDrawColor(I(a[0]), I(a[1]), I(a[2]))}; },
                              [](const Args&, int64_t got) {
                                  float c22[4];
                                  std::memcpy(c22, D3D9ShaderConstants.Records[3][0].Values + 22 * 16, 16);
                                  const float* core = GraphicsDrawState.addedColourF;
                                  Expect(c22[0] == 0.0f && c22[1] == core[0] && c22[2] == core[1] && c22[3] == core[2],
                                         "c22 holds another colour");
                                  return WithFault(0, got);
                              })),
              0);
    GraphHandleData* plain = GetGraphEntry(graphs.plain);
    const int32_t blendImage = GraphicsDrawState.blendImage, kind = GraphicsDrawState.blendImageKind;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetBlendImage", {1, 64, 16},
                              [plain](const Args& a) {
                                  GraphicsDrawState.blendImageKind = 1;
                                  return int64_t{G_D3D9_SetBlendImage(plain, I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9Draw.BlendImageKind == 1 && D3D9Draw.BorderParam == a[1] &&
                                             D3D9Draw.BorderRange == a[2],
                                         "keeps another border");
                                  return WithFault(0, got);
                              })),
              0);
    G_D3D9_SetBlendImage(nullptr, 0, 0, 0);
    GraphicsDrawState.blendImage = blendImage, GraphicsDrawState.blendImageKind = kind;
    G_D3D9_SetDrawTarget(-1, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// Functions of tables and flags.
TEST_F(GpuSweepD3D9, TablesAndFlagsKeepToTheirRanges) {
    std::vector<Entry> rows;
    rows.push_back(MakeRow("BuildModelVertexElements", {0},
                           [](const Args& a) {
                               D3DVERTEXELEMENT9 elements[32];
                               std::memset(elements, 0x5A, sizeof elements);
                               const int n = BuildModelVertexElements(I(a[0]), elements);
                               if (n < 0) Expect(elements[0].Stream == 0x5A5A, "writes elements");
                               return int64_t{n};
                           },
                           [](const Args& a, int64_t got) {
                               if (a[0] < 0 || a[0] >= D3D9ModelDeclarationCount) return WithFault(-1, got);
                               return got > 0 ? fault : "gives no elements";
                           }));
    rows.push_back(MakeRow("BuildVertexTypeElements", {0},
                           [](const Args& a) {
                               D3DVERTEXELEMENT9 elements[32];
                               return int64_t{BuildVertexTypeElements(I(a[0]), elements)};
                           },
                           [](const Args& a, int64_t got) {
                               if (a[0] >= 0 && a[0] < D3D9VertexTypeCount) return got > 0 ? "" : std::string("gives none");
                               return Want(0, got);
                           }));
    rows.push_back(MakeRow("D3D9StageTableEntry", {0, 0, 0, 0, 0},
                           [](const Args& a) {
                               const D3D9StageEntry& e = D3D9StageTableEntry(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]));
                               const D3D9StageEntry& held =
                                   D3D9StageTableEntry(int(std::clamp<int64_t>(a[0], 0, 6)), int(std::clamp<int64_t>(a[1], 0, 3)),
                                                       a[2] != 0, a[3] != 0, int(std::clamp<int64_t>(a[4], 0, 2)));
                               return int64_t{&e == &held};
                           },
                           [](const Args&, int64_t got) { return Want(1, got); }));
    rows.push_back(MakeRow("D3D9ShadowMapFormatIndices", {16, 0},
                           [](const Args& a) {
                               int32_t t = -1, d = -1;
                               D3D9ShadowMapFormatIndices(I(a[0]), I(a[1]), &t, &d);
                               return int64_t{t} * 100 + d;
                           },
                           [](const Args& a, int64_t got) {
                               return Want(a[0] == 16 ? (a[1] != 0 ? 4300 : 4200) : 4402, got);
                           }));
    static uint8_t code[64] = {};
    code[4] = 0xFE, code[5] = 0xFF, code[24] = 1;
    rows.push_back(MakeRow("ReadD3D9ConstantTable", {64},
                           [](const Args& a) {
                               const void* first = nullptr;
                               const int n = ReadD3D9ConstantTable(code, I(a[0]), &first);
                               Expect(first == (n > 0 ? code + 40 : nullptr), "points elsewhere");
                               return int64_t{n};
                           },
                           [](const Args& a, int64_t got) { return WithFault(a[0] >= 60 ? 1 : 0, got); }));
    rows.push_back(MakeRow("GetD3D9ShaderStoreText", {0},
                           [](const Args& a) { return int64_t{GetD3D9ShaderStoreText(I(a[0])) != nullptr}; },
                           [](const Args& a, int64_t got) { return Want(a[0] >= 0 && a[0] <= 2 ? 1 : 0, got); }));
    // Before the library's start (the suite starts only the graphics):
    // any flag but 0 allows the Ex interfaces.
    rows.push_back(MakeRow("SetUseDirect3D9Ex", {1},
                           [](const Args& a) {
                               const int32_t noEx = D3D9.NoEx;
                               const int r = SetUseDirect3D9Ex(I(a[0]));
                               Expect(D3D9.NoEx == (a[0] != 0 ? 0 : 1), "keeps another Ex choice");
                               D3D9.NoEx = noEx;
                               return int64_t{r};
                           },
                           [](const Args&, int64_t got) { return WithFault(0, got); }));
    // The front screen's timer: -4 starts it; 0 whatever the flag.
    rows.push_back(MakeRow("G_D3D9_SetFrontScreenPresent", {0},
                           [](const Args& a) { return int64_t{G_D3D9_SetFrontScreenPresent(I(a[0]))}; },
                           [](const Args&, int64_t got) { return Want(0, got); }));
    rows.push_back(MakeRow("D3D9_PresentTimer", {0},
                           [](const Args& a) { return int64_t{D3D9_PresentTimer(I(a[0]))}; },
                           [](const Args&, int64_t got) { return Want(0, got); }));
    // The model shaders: 1 when all that is wanted (an index of 0 or more)
    // is bound. Nothing fills the model code tables, so a wanted shader is
    // never bound: 1 only when nothing is wanted.
    rows.push_back(MakeRow("G_D3D9_SetupModelShader", {0, -1, 0, -1},
                           [](const Args& a) { return int64_t{G_D3D9_SetupModelShader(I(a[0]), I(a[1]), I(a[2]), I(a[3]))}; },
                           [](const Args& a, int64_t got) { return Want(a[0] < 0 && a[2] < 0 ? 1 : 0, got); }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    G_D3D9_State_ReapplyAll();
}

// Whole targets: rectangles cut to the target, far corners worked out wide.
TEST_F(GpuSweepD3D9, WholeTargetOperationsCutTheirRectangles) {
    GraphHandleData* drawable = GetGraphEntry(graphs.drawable);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_FillGraph", {10, 20, 30, 255, 0},
                              [drawable](const Args& a) {
                                  return int64_t{G_D3D9_FillGraph(drawable, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]))};
                              },
                              // The channels are taken as bytes; a queued fill from
                              // the main thread is handed nowhere, the call still 0.
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
    // A pixel of the screen (64 x 48): outside it there is none (all bits set).
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPixel", {10, 10},
                              [](const Args& a) { return int64_t{G_D3D9_GetPixel(I(a[0]), I(a[1]))}; },
                              [](const Args& a, int64_t got) {
                                  const bool inside = a[0] >= 0 && a[0] < 64 && a[1] >= 0 && a[1] < 48;
                                  if (inside) return got != 0xFFFFFFFF ? "" : std::string("gives no pixel");
                                  return Want(0xFFFFFFFF, got);
                              })),
              0);
    // The screen's rectangle cut to the screen; an empty rest is refused.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_LockBackBuffer", {0, 0, 16, 16, 1},
                              [](const Args& a) {
                                  const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                                  BASEIMAGE out{};
                                  const int result = G_D3D9_LockBackBuffer(&r, &out, -1, nullptr, 0, 0, 0, I(a[4]));
                                  if (result == 0) {
                                      const int64_t w = std::min<int64_t>(a[2], 64) - std::max<int64_t>(a[0], 0);
                                      const int64_t h = std::min<int64_t>(a[3], 48) - std::max<int64_t>(a[1], 0);
                                      Expect(out.Width == w && out.Height == h && out.Pixels != nullptr,
                                             "locks " + std::to_string(out.Width) + " x " + std::to_string(out.Height));
                                      G_D3D9_UnlockBackBuffer();
                                  }
                                  return int64_t{result};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool some = std::min<int64_t>(a[2], 64) > std::max<int64_t>(a[0], 0) &&
                                                    std::min<int64_t>(a[3], 48) > std::max<int64_t>(a[1], 0);
                                  return WithFault(some ? 0 : -1, got);
                              })),
              0);
    // A copy from the screen into the drawable graph: 0 wherever the
    // rectangles lie (the device refuses what lies outside).
    auto copy = MakeRow("G_D3D9_CopyRectToGraph", {0, 0, 0, 0, 8, 8, 2, 2},
                        [drawable](const Args& a) {
                            return int64_t{G_D3D9_CopyRectToGraph(drawable, nullptr, -1, I(a[0]), I(a[1]), 0, 0, I(a[2]),
                                                                  I(a[3]), I(a[4]), I(a[5]), I(a[6]), I(a[7]))};
                        },
                        [](const Args&, int64_t got) { return Want(0, got); });
    EXPECT_EQ(RunRows(copy), 0);
    // Buffer writes: elements outside the 16 of the buffer are refused.
    for (auto [name, index] : {std::pair{"G_D3D9_UpdateVertexBuffer", false}, std::pair{"G_D3D9_UpdateIndexBuffer", true}}) {
        static VertexBufferHandleData buffer;
        std::memset(&buffer, 0, sizeof buffer);
        buffer.elementSize = 4;
        buffer.elementCount = 16;
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        if (index) {
            ASSERT_EQ(D3D9_CreateIndexBufferQueued(64, 0, D3DFORMAT(102), D3DPOOL_SYSTEMMEM, &ib, 0), 0);
            std::memcpy(buffer.backEnd, &ib, sizeof ib);
        } else {
            ASSERT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_SYSTEMMEM, &vb, 0), 0);
            std::memcpy(buffer.backEnd, &vb, sizeof vb);
        }
        static uint32_t source[16];
        EXPECT_EQ(RunRows(MakeRow(name, {0, 4},
                                  [index = index](const Args& a) {
                                      const int count = a[1] > 16 ? 16 : I(a[1]);  // the source holds 16
                                      return int64_t{index ? G_D3D9_UpdateIndexBuffer(&buffer, I(a[0]), source, count)
                                                           : G_D3D9_UpdateVertexBuffer(&buffer, I(a[0]), source, count)};
                                  },
                                  [](const Args& a, int64_t got) {
                                      const int64_t count = a[1] > 16 ? 16 : a[1];
                                      return Want(a[0] >= 0 && count >= 0 && a[0] + count <= 16 ? 0 : -1, got);
                                  })),
                  0)
            << name;
        if (vb != nullptr) vb->Release();
        if (ib != nullptr) ib->Release();
    }
}

// The multisample search: the highest count the device takes (the stand-in
// takes 1, 2 and 4 for colour and depth) not above the count asked for,
// held in 0-16; the stop flag refuses a count the device does not take.
TEST_F(GpuSweepD3D9, TheMultisampleSearchHoldsItsCount) {
    auto expect = [](const Args& a, int64_t got, int samples, int quality) {
        const int64_t held = std::clamp<int64_t>(a[0], 0, 16);
        auto taken = [](int64_t n) { return n == 0 || n == 1 || n == 2 || n == 4; };
        if (a[2] != 0 && !taken(held)) {
            Expect(quality == 0, "keeps a quality");
            return WithFault(-1, got);
        }
        int64_t found = held;
        while (!taken(found)) --found;
        Expect(samples == found && quality == 0,
               "finds " + std::to_string(samples) + " samples, quality " + std::to_string(quality));
        return WithFault(0, got);
    };
    EXPECT_EQ(RunRows(MakeRow("CheckMultiSampleD3D9", {4, 0, 0},
                              [&expect](const Args& a) {
                                  int samples = I(a[0]), quality = I(a[1]);
                                  const int r = CheckMultiSampleD3D9(kArgb, &samples, &quality, I(a[2]));
                                  return int64_t{r} << 32 | uint32_t(samples) << 8 | uint32_t(quality & 0xFF);
                              },
                              [&expect](const Args& a, int64_t packed) {
                                  return expect(a, int32_t(packed >> 32), int((packed >> 8) & 0xFFFFFF),
                                                int(packed & 0xFF));
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("CheckMultiSampleD3D9Queued", {4, 0, 0, 0},
                              [](const Args& a) {
                                  int samples = I(a[0]), quality = I(a[1]);
                                  const int r = CheckMultiSampleD3D9Queued(kArgb, &samples, &quality, I(a[2]), I(a[3]));
                                  return int64_t{r} << 32 | uint32_t(samples) << 8 | uint32_t(quality & 0xFF);
                              },
                              [&expect](const Args& a, int64_t packed) {
                                  // Queue flag 1 asks the main thread, which the main thread cannot.
                                  if (a[3] == 1) return Want(-1, int32_t(packed >> 32));
                                  return expect(a, int32_t(packed >> 32), int((packed >> 8) & 0xFFFFFF),
                                                int(packed & 0xFF));
                              })),
              0);
}

// Draws and copies of the device: a primitive type outside 1-6, an index
// past the stated range, a rectangle or point outside the surfaces is
// refused. (The counts and strides that say how much of the caller's memory
// is read are the caller's word and are not swept.)
TEST_F(GpuSweepD3D9, DeviceDrawsAndCopiesRefuseWhatLiesOutside) {
    static float vertices[64 * 7] = {};
    for (int i = 0; i < 64; ++i) vertices[i * 7 + 0] = -50.0f, vertices[i * 7 + 3] = 1.0f;
    static const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    auto typeFits = [](int64_t t) { return t >= 1 && t <= 6; };
    G_D3D9_FlushVertices(0);
    G_D3D9_SelectVertexInput(2);
    std::vector<Entry> rows;
    rows.push_back(MakeRow("D3D9_DrawPrimitiveUP", {4},
                           [](const Args& a) { return int64_t{D3D9_DrawPrimitiveUP(D3DPRIMITIVETYPE(U(a[0])), 1, vertices, 28)}; },
                           [typeFits](const Args& a, int64_t got) { return Want(typeFits(a[0]) ? S_OK : kBad, got); }));
    rows.push_back(MakeRow("D3D9_DrawIndexedPrimitiveUP", {4, 0},
                           [](const Args& a) {
                               return int64_t{D3D9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(U(a[0])), U(a[1]), 4, 1, indices,
                                                                          D3DFORMAT(101), vertices, 28)};
                           },
                           [typeFits](const Args& a, int64_t got) {
                               return Want(typeFits(a[0]) && a[1] == 0 ? S_OK : kBad, got);
                           }));
    // Without an index buffer an indexed draw is refused whatever it names.
    D3D9_SetIndices(nullptr);
    D3D9State.IndexBuffer = nullptr;
    rows.push_back(MakeRow("D3D9_DrawIndexedPrimitive", {4, 0, 0, 4, 0, 1},
                           [](const Args& a) {
                               return int64_t{D3D9_DrawIndexedPrimitive(D3DPRIMITIVETYPE(U(a[0])), I(a[1]), U(a[2]), U(a[3]),
                                                                        U(a[4]), U(a[5]))};
                           },
                           [](const Args&, int64_t got) { return Want(kBad, got); }, false));
    IDirect3DSurface9* source = nullptr;
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(D3D9_CreateOffscreenPlainSurface(8, 8, kArgb, D3DPOOL_SYSTEMMEM, &source), S_OK);
    ASSERT_EQ(D3D9_CreateRenderTarget(8, 8, kArgb, D3DMULTISAMPLE_NONE, 0, FALSE, &target), S_OK);
    rows.push_back(MakeRow("D3D9_UpdateSurfaceQueued", {0, 0, 4, 4, 2, 2, 0},
                           [source, target](const Args& a) {
                               const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                               const POINT p{I(a[4]), I(a[5])};
                               return int64_t{D3D9_UpdateSurfaceQueued(source, &r, target, &p, I(a[6]))};
                           },
                           [](const Args& a, int64_t got) {
                               if (a[6] != 0) return Want(-1, got);
                               const int64_t w = a[2] - a[0], h = a[3] - a[1];
                               const bool fits = a[0] >= 0 && a[1] >= 0 && w > 0 && h > 0 && a[2] <= 8 && a[3] <= 8 &&
                                                 a[4] >= 0 && a[5] >= 0 && a[4] + w <= 8 && a[5] + h <= 8;
                               return Want(fits ? S_OK : kBad, got);
                           }));
    IDirect3DTexture9* from = nullptr;
    IDirect3DTexture9* to = nullptr;
    ASSERT_EQ(D3D9_CreateTexture(8, 8, 1, 0, kArgb, D3DPOOL_SYSTEMMEM, &from), S_OK);
    ASSERT_EQ(D3D9_CreateTexture(8, 8, 1, 0, kArgb, D3DPOOL_DEFAULT, &to), S_OK);
    rows.push_back(MakeRow("D3D9_UpdateTextureQueued", {0},
                           [from, to](const Args& a) { return int64_t{D3D9_UpdateTextureQueued(from, to, I(a[0]))}; },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : S_OK, got); }));
    // Shader creation from a queue: only at once (flag 0) from the main thread.
    rows.push_back(MakeRow("D3D9_CreatePixelShaderQueued", {1},
                           [](const Args& a) {
                               IDirect3DPixelShader9* shader = nullptr;
                               return int64_t{D3D9_CreatePixelShaderQueued(nullptr, &shader, I(a[0]))};
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : kBad, got); }));
    rows.push_back(MakeRow("D3D9_CreateVertexShaderQueued", {1},
                           [](const Args& a) {
                               IDirect3DVertexShader9* shader = nullptr;
                               return int64_t{D3D9_CreateVertexShaderQueued(nullptr, &shader, I(a[0]))};
                           },
                           [](const Args& a, int64_t got) { return Want(a[0] != 0 ? -1 : kBad, got); }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    // Counts of 0 draw nothing and succeed; a stride of 0 or an empty vertex
    // range is refused. (Their far ends would read past the caller's
    // memory: the caller's word.)
    FillScreen(0);
    EXPECT_EQ(D3D9_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertices, 28), S_OK);
    EXPECT_EQ(D3D9_DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 0), kBad);
    EXPECT_EQ(D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 0, indices, D3DFORMAT(101), vertices, 28), S_OK);
    EXPECT_EQ(D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, indices, D3DFORMAT(101), vertices, 0), kBad);
    EXPECT_EQ(D3D9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0, 1, indices, D3DFORMAT(101), vertices, 28), kBad);
    EXPECT_EQ(SamePicture(Black(), ReadScreen()), "");
    from->Release();
    to->Release();
    source->Release();
    target->Release();
    G_D3D9_State_ReapplyAll();
}

// The mask screen's textures: power-of-two sides up to the device's 16384;
// objects that exist keep their size.
TEST_F(GpuSweepD3D9, TheMaskScreenKeepsItsTextureSize) {
    ASSERT_EQ(D3D9MaskScreen.image, nullptr) << "no mask in this suite";
    auto power = [](int64_t n) {
        int64_t p = 1;
        while (p < n && p < (int64_t{1} << 30)) p <<= 1;
        return p;
    };
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CreateMaskScreen", {64, 48},
                              [](const Args& a) { return int64_t{G_D3D9_CreateMaskScreen(I(a[0]), I(a[1]))}; },
                              [power](const Args& a, int64_t got) {
                                  const int64_t w = power(a[0]), h = power(a[1]);
                                  const bool fits = w <= 16384 && h <= 16384;
                                  if (fits)
                                      Expect(D3D9MaskScreen.textureWidth == w && D3D9MaskScreen.textureHeight == h &&
                                                 D3D9MaskScreen.image != nullptr && D3D9MaskScreen.screenSurface != nullptr,
                                             "makes " + std::to_string(D3D9MaskScreen.textureWidth) + " x " +
                                                 std::to_string(D3D9MaskScreen.textureHeight));
                                  // Made once more at another size, the objects stay as they are.
                                  if (fits) {
                                      Expect(G_D3D9_CreateMaskScreen(I(a[0]) / 2 + 300, 700) == 0 &&
                                                 D3D9MaskScreen.textureWidth == w && D3D9MaskScreen.textureHeight == h,
                                             "the made objects change their size");
                                  }
                                  G_D3D9_ReleaseMaskScreen();
                                  return WithFault(fits ? 0 : -1, got);
                              })),
              0);
    ASSERT_EQ(G_D3D9_CreateMaskScreen(64, 48), 0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_FillMaskScreen", {1},
                              [](const Args& a) { return int64_t{G_D3D9_FillMaskScreen(I(a[0]))}; },
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
    // A resize: the stashed set's rectangle (cut to the textures) copied
    // into the new set, then the stash released.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_FinishMaskScreenResize", {64, 48},
                              [](const Args& a) {
                                  G_D3D9_StashMaskScreen();
                                  if (G_D3D9_CreateMaskScreen(128, 64) != 0) return int64_t{-5};
                                  const int r = G_D3D9_FinishMaskScreenResize(I(a[0]), I(a[1]));
                                  Expect(D3D9MaskScreen.previousImage == nullptr && D3D9MaskScreen.previousSurface == nullptr &&
                                             D3D9MaskScreen.textureWidth == 128,
                                         "keeps the stash");
                                  G_D3D9_ReleaseMaskScreen();
                                  G_D3D9_CreateMaskScreen(64, 48);
                                  return int64_t{r};
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); })),
              0);
    G_D3D9_ReleaseMaskScreen();
    G_D3D9_SetDrawTarget(-1, 0, 0, nullptr, nullptr, nullptr, nullptr);
}

// The texture and blend set-up and the user's draws.
TEST_F(GpuSweepD3D9, UserSetUpsAndDrawsTakeAnyFlags) {
    const D3D9DrawSettings saved = D3D9Draw;
    // With the blend set-up due, the set-up runs whole: 0 whatever the flags.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ApplyDrawTextures", {0, 1, 1},
                              [](const Args& a) {
                                  D3D9Draw.BlendDirty = 1;
                                  return int64_t{G_D3D9_ApplyDrawTextures(nullptr, I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
    // A caller's record: its stage count held in 0-16, its values as given.
    static UserDrawSetting record;
    static D3D9BlendStateCache blendBefore;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ApplyDrawTextures_record", {2, 128, 5, 1},
                              [](const Args& a) {
                                  std::memset(&record, 0, sizeof record);
                                  record.StageCount = I(a[0]);
                                  record.AlphaTestEnable = 1;
                                  record.AlphaRef = I(a[1]);
                                  record.AlphaFunc = I(a[2]);
                                  record.TextureFactor = I(a[3]);
                                  for (TextureStageRecord& st : record.Stages) {
                                      st.Texture = 0;
                                      st.TexCoordIndex = st.ResultToTemp = -1;
                                      st.AlphaArg1 = st.AlphaArg2 = st.AlphaOp = st.ColorArg1 = st.ColorArg2 = st.ColorOp = -1;
                                  }
                                  blendBefore = D3D9BlendState;
                                  return int64_t{G_D3D9_ApplyDrawTextures(&record, 0, 1, 1)};
                              },
                              // A reference of -1 leaves the sent one as it is; the
                              // factor is a colour, sent whole.
                              [](const Args& a, int64_t got) {
                                  Expect(D3D9BlendState.AlphaRef == (a[1] == -1 ? blendBefore.AlphaRef : a[1]) &&
                                             D3D9BlendState.TextureFactor == uint32_t(a[3]),
                                         "sends another reference or factor");
                                  return WithFault(0, got);
                              })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_State_SetUserDrawSetting", {0, 1, 1},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_State_SetUserDrawSetting(nullptr, I(a[0]), I(a[1]), I(a[2]))};
                              },
                              [](const Args&, int64_t got) {
                                  Expect(D3D9Draw.BlendDirty == 1 && D3D9Draw.TextureDirty == 1 && D3D9Draw.PrepareNeeded == 1,
                                         "leaves the next draw's set-up undone");
                                  return WithFault(0, got);
                              })),
              0);
    // The user-shader preparation gives the binding of the user's pixel
    // shader: none is chosen in this suite, so -1.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_PrepareUserShaderDraw", {0, 0, 0, 0},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_PrepareUserShaderDraw(uint32_t(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [](const Args&, int64_t got) { return Want(-1, got); })),
              0);
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    G_D3D9_State_ResetVertexShader(0);
    G_D3D9_State_ResetPixelShader(0);
    // The user's vertex list: 0 with a device whatever the type, flags,
    // tile or shadow-map handle (no handle at the ends is a live map).
    static float list[6 * 7];
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_DrawUserVertexList", {4, 1, 0, 0, 0, 0, 0},
                              [graph](const Args& a) {
                                  for (int i = 0; i < 6; ++i) list[i * 7] = -50.0f, list[i * 7 + 3] = 1.0f;
                                  return int64_t{G_D3D9_DrawUserVertexList(list, 6, I(a[0]), graph, 0, I(a[1]), I(a[2]),
                                                                           I(a[3]), I(a[4]), I(a[5]), I(a[6]))};
                              },
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
    // Shader creation for a handle: no handle at the ends is a live shader.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CreateShader", {0, 0, 64, 0, 0},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_CreateShader(I(a[0]), I(a[1]), nullptr, I(a[2]), I(a[3]), I(a[4]))};
                              },
                              [](const Args&, int64_t got) { return Want(-1, got); })),
              0);
    // Which transfers convert: a block type 1-5 unlike the texture's format.
    GraphImageData* image = graph->image;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SelectTransferFormat", {0, 0},
                              [image](const Args& a) {
                                  int colour = -1, alpha = -1;
                                  const int r = G_D3D9_SelectTransferFormat(image, I(a[0]), &colour, I(a[1]), &alpha);
                                  return int64_t{r} * 100 + colour * 10 + alpha;
                              },
                              [](const Args& a, int64_t got) {
                                  auto converts = [](int64_t t) { return t >= 1 && t <= 5 ? 1 : 0; };
                                  return Want(converts(a[0]) * 10 + converts(a[1]), got);
                              })),
              0);
    // The textures of an image made again: at once (queue 0) only.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CreateImageTexture", {0},
                              [image](const Args& a) {
                                  G_D3D9_ReleaseImageTexture(image);
                                  const int r = G_D3D9_CreateImageTexture(image, I(a[0]));
                                  if (r != 0) G_D3D9_CreateImageTexture(image, 0);
                                  return int64_t{r};
                              },
                              [](const Args& a, int64_t got) { return Want(a[0] == 0 ? 0 : -1, got); })),
              0);
    FlushPendingVertices(0);
    D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 1;
    (void)saved;
}

// The filter sides on a filter run of their own: the plain graph (20 x 12)
// filtered into the drawable one. Each side's numbers go into constants:
// any value runs the pass (0); what names no graph or shader is refused.
class GpuSweepD3D9Filters : public GpuSweepD3D9 {
protected:
    void SetUp() override {
        GpuSweepD3D9::SetUp();
        std::memset(&op, 0, sizeof op);
        op.code = 2;
        op.source = graphs.plain;
        op.destination = graphs.drawable;
        op.x2 = 20, op.y2 = 12;
        op.divisor = 1;
        op.blendRatio = 1.0f;
        ASSERT_EQ(GFilter_D3D9_Begin(&op, nullptr), 0);
    }
    void TearDown() override {
        GFilter_D3D9_End();
        GpuSweepD3D9::TearDown();
    }
    static GraphFilterOperation op;
};
GraphFilterOperation GpuSweepD3D9Filters::op;

TEST_F(GpuSweepD3D9Filters, SidesRunWithAnyNumbers) {
    std::vector<Entry> rows;
    auto zero = [](const Args&, int64_t got) { return Want(0, got); };
    GraphFilterOperation* o = &op;
    static const float colour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static float weights[16] = {0.25f, 0.25f, 0.25f, 0.25f};
    rows.push_back(MakeRow("GFilter_D3D9_Mono", {0, 0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_Mono(o, F(a[0]), F(a[1]))}; }, zero));
    rows.push_back(MakeRow("GFilter_D3D9_Gauss", {16},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_Gauss(o, I(a[0]), weights)}; }, zero));
    rows.push_back(MakeRow("GFilter_D3D9_DownScale", {2},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_DownScale(o, I(a[0]))}; }, zero));
    rows.push_back(MakeRow("GFilter_D3D9_BrightClip", {0, 128, 1, 0},
                           [o](const Args& a) {
                               return int64_t{GFilter_D3D9_BrightClip(o, I(a[0]), F(a[1]), I(a[2]), colour, I(a[3]))};
                           },
                           zero));
    rows.push_back(MakeRow("GFilter_D3D9_BrightScale", {10, 200, 0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_BrightScale(o, I(a[0]), I(a[1]), I(a[2]))}; },
                           zero));
    rows.push_back(MakeRow("GFilter_D3D9_Hsb", {1, 0, 0, 0, 0},
                           [o](const Args& a) {
                               return int64_t{GFilter_D3D9_Hsb(o, I(a[0]), F(a[1]), F(a[2]), F(a[3]), I(a[4]))};
                           },
                           zero));
    rows.push_back(MakeRow("GFilter_D3D9_Invert", {0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_Invert(o, I(a[0]))}; }, zero));
    rows.push_back(MakeRow("GFilter_D3D9_TwoColor", {128, 0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_TwoColor(o, F(a[0]), colour, colour, I(a[1]))}; },
                           zero));
    rows.push_back(MakeRow("GFilter_D3D9_Replacement", {0xFF000000, 0xFFFFFFFF, 0},
                           [o](const Args& a) {
                               return int64_t{GFilter_D3D9_Replacement(o, uint32_t(a[0]), uint32_t(a[1]), I(a[2]))};
                           },
                           zero));
    // A gradient map or UV graph that is no graph: refused (the UV graph is
    // read only by the codes that take one, not by this run's).
    rows.push_back(MakeRow("GFilter_D3D9_GradientMap", {0, 0, 0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_GradientMap(o, I(a[0]), I(a[1]), I(a[2]))}; },
                           [](const Args& a, int64_t got) { return Want(a[0] == graphs.plain ? 0 : -1, got); }));
    rows.push_back(MakeRow("GFilter_D3D9_YuvToRgb", {0},
                           [o](const Args& a) { return int64_t{GFilter_D3D9_YuvToRgb(o, I(a[0]))}; }, zero));
    // Resampling to a size of 0 or less is refused.
    for (auto [name, resample] : {std::pair{"GFilter_D3D9_Bicubic", &GFilter_D3D9_Bicubic},
                                  std::pair{"GFilter_D3D9_Lanczos3", &GFilter_D3D9_Lanczos3}})
        rows.push_back(MakeRow(name, {40, 24},
                               [o, resample = resample](const Args& a) { return int64_t{resample(o, I(a[0]), I(a[1]))}; },
                               [](const Args& a, int64_t got) { return Want(a[0] > 0 && a[1] > 0 ? 0 : -1, got); }));
    for (const Entry& e : rows) EXPECT_EQ(RunRows(e), 0) << e.name;
    // The level side: its four floats at the float ends. Its lookup graph
    // (made by the core's level operation) stands in as the plain graph.
    const char* const level = "GFilter_D3D9_Level";
    const int32_t lookup = GraphFilterShaders.levelLookupGraph;
    GraphFilterShaders.levelLookupGraph = graphs.plain;
    for (float f : FloatEnds()) {
        EXPECT_EQ(GFilter_D3D9_Level(o, f, 1.0f, 0.0f, 1.0f, 0), 0) << level << " " << f;
        EXPECT_EQ(GFilter_D3D9_Level(o, 0.0f, f, f, f, 1), 0) << level << " " << f;
    }
    for (int64_t v : IntEnds()) EXPECT_EQ(GFilter_D3D9_Level(o, 0.0f, 1.0f, 0.0f, 1.0f, I(v)), 0) << level << " " << v;
    GraphFilterShaders.levelLookupGraph = lookup;
    // The channel mix of a blend: any channel numbers (outside 0-7 the
    // generic mix takes them).
    op.blendFlag = 1;
    op.blendGraph = graphs.plain;
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_BlendRgbaMix", {0, 1, 2, 7, 0},
                              [o](const Args& a) {
                                  return int64_t{GFilter_D3D9_BlendRgbaMix(o, I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]))};
                              },
                              zero)),
              0);
    op.blendFlag = 0;
}

// The frame around the sides: work textures by size class, the saved draw
// state, the shader selection, the pass draw.
TEST_F(GpuSweepD3D9Filters, TheFrameKeepsItsTables) {
    GraphFilterOperation* o = &op;
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_GetWorkTexture", {0, 16, 16, 16, 0},
                              [](const Args& a) {
                                  return int64_t{GFilter_D3D9_GetWorkTexture(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]))};
                              },
                              // A size of 0 or less is the smallest class (one pixel).
                              [](const Args& a, int64_t got) {
                                  const bool fits = a[2] <= 16384 && a[3] <= 16384 && (a[4] == 0 || a[4] == 1);
                                  if (!fits) return Want(-1, got);
                                  GraphHandleData* g = GetGraphEntry(int(got));
                                  return g != nullptr && g->width >= std::max<int64_t>(a[2], 1) &&
                                                 g->height >= std::max<int64_t>(a[3], 1)
                                             ? std::string()
                                             : "gives no graph";
                              })),
              0);
    // Push and pop: the draw state comes back as it was.
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_PushDrawParam", {0},
                              [](const Args& a) {
                                  const DrawState before = GraphicsDrawState;
                                  D3D9FilterSavedState saved{};
                                  GFilter_D3D9_PushDrawParam(&saved, I(a[0]));
                                  Expect(GraphicsDrawState.samplingMode == 1 && GraphicsDrawState.depthTest == 0,
                                         "leaves the pass's state unset");
                                  GFilter_D3D9_PopDrawParam(&saved);
                                  Expect(GraphicsDrawState.blendMode == before.blendMode &&
                                             GraphicsDrawState.blendParam == before.blendParam &&
                                             GraphicsDrawState.samplingMode == before.samplingMode,
                                         "does not come back");
                                  return int64_t{0};
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); })),
              0);
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_SaveShaders", {1},
                              [](const Args& a) {
                                  D3D9FilterShaderSelection saved{};
                                  GFilter_D3D9_SaveShaders(&saved, I(a[0]));
                                  return int64_t{saved.count};
                              },
                              [](const Args& a, int64_t got) { return Want(std::clamp<int64_t>(a[0], 0, 2), got); })),
              0);
    // Shaders from the filter archive by name: a pixel shader as kind 1.
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_LoadShader", {1},
                              [](const Args& a) {
                                  const int handle = GFilter_D3D9_LoadShader("Invert.pso", I(a[0]));
                                  if (handle > 0) DeleteHandle(handle);
                                  return int64_t{handle > 0 ? 1 : handle};
                              },
                              [](const Args& a, int64_t got) { return Want(a[0] == 1 ? 1 : -1, got); })),
              0);
    // The pass draw with a filter shader chosen: any divisor below 1 is 1.
    const int shader = GFilter_D3D9_LoadShader("Invert.pso", 1);
    ASSERT_GT(shader, 0);
    const int32_t before = GraphicsDrawState.userPixelShader;
    GraphicsDrawState.userPixelShader = shader;
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_DrawPass", {1},
                              [o](const Args& a) { return int64_t{GFilter_D3D9_DrawPass(o, I(a[0]), nullptr)}; },
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
    GraphicsDrawState.userPixelShader = before;
    DeleteHandle(shader);
    // The finish copies the last target's rectangle back: nothing after a
    // failed pass, nothing from a target that is no graph; 0 either way.
    EXPECT_EQ(RunRows(MakeRow("GFilter_D3D9_Finish", {0, 0},
                              [o](const Args& a) { return int64_t{GFilter_D3D9_Finish(o, I(a[0]), I(a[1]))}; },
                              [](const Args&, int64_t got) { return Want(0, got); })),
              0);
}

// Image transfers of a 20 x 12 image into the plain graph (20 x 12, one
// tile): a transfer that reaches no tile does nothing (0); a queued one
// cannot be handed over from the main thread (-1).
TEST_F(GpuSweepD3D9, TransfersClipToTheirTiles) {
    ColorFormatRecord format;
    InitColorFormatARGB8(&format);
    static BASEIMAGE image;
    ASSERT_EQ(CreateBaseImageWithColorFormat(20, 12, &format, &image), 0);
    static BASEIMAGE noAlpha;
    std::memset(&noAlpha, 0, sizeof noAlpha);
    // The source rectangle cut to the image; the destination moved with its
    // cut left and top edges (held in the int range).
    auto reaches = [](const Args& a) {
        const int64_t left = std::max<int64_t>(a[0], 0), top = std::max<int64_t>(a[1], 0);
        const int64_t w = std::min<int64_t>(a[2], 20) - left, h = std::min<int64_t>(a[3], 12) - top;
        if (w <= 0 || h <= 0) return false;
        const int64_t x = HeldInt(a[4] + (left - a[0])), y = HeldInt(a[5] + (top - a[1]));
        return x < 20 && x + w > 0 && y < 12 && y + h > 0;
    };
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_TransferImageToTexture", {0, 0, 20, 12, 0, 0, 0, 0},
                              [](const Args& a) {
                                  const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                                  return int64_t{G_D3D9_TransferImageToTexture(&r, I(a[4]), I(a[5]), graphs.plain, &image,
                                                                               &noAlpha, 0, 0, I(a[6]), I(a[7]))};
                              },
                              [reaches](const Args& a, int64_t got) {
                                  return Want(reaches(a) && a[7] != 0 ? -1 : 0, got);
                              })),
              0);
    // One level (and the mipmaps) of the tile's texture from the image.
    GraphHandleData* graph = GetGraphEntry(graphs.plain);
    ASSERT_NE(graph, nullptr);
    GraphTextureTile* tile = &graph->image->tiles[0];
    D3D9TileObjects* objects = D3D9TileObjectsOf(tile);
    TransferSource source{};
    source.Image = &image;
    source.Alpha = &noAlpha;
    source.TextureFormat = kArgb;
    source.ImageBytes = size_t(image.Pitch) * 12;
    const ColorFormatRecord* record = G_D3D9_GetColorDataOfFormat(kArgb);
    const RECT from{0, 0, 20, 12};
    const RECT to{0, 0, 20, 12};
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_TransferTextureLevel", {1, 20, 12, 0},
                              [&](const Args& a) {
                                  return int64_t{G_D3D9_TransferTextureLevel(source, from, to, I(a[0]), objects->Texture,
                                                                             tile->textureWidth, tile->textureHeight,
                                                                             I(a[1]), I(a[2]), record, I(a[3]))};
                              },
                              // The tile's texture lies in video memory: locked
                              // directly (no surface between) it is refused.
                              [](const Args& a, int64_t got) { return Want(a[3] != 0 || a[0] == 0 ? -1 : 0, got); })),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_TransferMipmaps", {1, 0},
                              [&](const Args& a) {
                                  return int64_t{G_D3D9_TransferMipmaps(source, from, to, I(a[0]), objects->Texture,
                                                                        tile->textureWidth, tile->textureHeight, record,
                                                                        I(a[1]))};
                              },
                              [](const Args& a, int64_t got) { return Want(a[1] != 0 || a[0] == 0 ? -1 : 0, got); })),
              0);
    FreeImageBuffer(&image);
}

// A shadow map's objects for the size its handle holds: a size not set up
// (0 or less) or past the device's 16384 makes nothing; a queued creation
// cannot be handed over from the main thread.
TEST_F(GpuSweepD3D9, ShadowMapsAreMadeForTheirSize) {
    static ShadowMapHandleData map;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CreateShadowMap", {64, 64, 0},
                              [](const Args& a) {
                                  std::memset(&map, 0, sizeof map);
                                  map.width = I(a[0]);
                                  map.height = I(a[1]);
                                  const int r = G_D3D9_CreateShadowMap(&map, I(a[2]));
                                  const D3D9ShadowMapObjects* o = D3D9ShadowMapObjectsOf(&map);
                                  if (r == 0)
                                      Expect(o->Texture != nullptr && o->Surface != nullptr && o->Depth != nullptr,
                                             "makes no objects");
                                  G_D3D9_ReleaseShadowMap(&map);
                                  return int64_t{r};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool fits = Side(a[0]) && Side(a[1]) && a[2] == 0;
                                  return WithFault(fits ? 0 : -1, got);
                              })),
              0);
}


// ---- The state cache's records: what the setter is given is what the
// cache, the device and the constant registers hold, bit for bit.
TEST_F(GpuSweepD3D9, StateRecordsKeepTheirNumbersBitForBit) {
    const D3D9DeviceStateCache saved = D3D9State;
    int32_t enabled[256];
    std::memcpy(enabled, D3D9State.LightEnabled, sizeof enabled);
    for (int i = 0; i < 256; ++i) D3D9State.LightEnabled[i] = 0;
    G_D3D9_State_SetAmbient(0);
    // The material: the cache, vertex c11-c13 and pixel c2-c4 hold it; c1 is
    // the ambient colour (0 here) times the material ambient plus the
    // emissive, worked out in double.
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 0.75f, 1.0f};
    material.Ambient = {0.25f, 0.5f, 1.0f, 1.0f};
    material.Specular = {1.0f, 0.5f, 0.25f, 1.0f};
    material.Emissive = {0.125f, 0.0f, 0.5f, 0.0f};
    material.Power = 8.0f;
    std::vector<Field> materialFields = Fields("Diffuse", offsetof(D3DMATERIAL9, Diffuse), 4);
    for (auto [name, at] : {std::pair{"Ambient", offsetof(D3DMATERIAL9, Ambient)},
                            std::pair{"Specular", offsetof(D3DMATERIAL9, Specular)},
                            std::pair{"Emissive", offsetof(D3DMATERIAL9, Emissive)}})
        for (const Field& f : Fields(name, at, 4)) materialFields.push_back(f);
    materialFields.push_back({"Power", offsetof(D3DMATERIAL9, Power)});
    EXPECT_EQ(SweepFields<float>("G_D3D9_State_SetMaterial", material, materialFields,
                                 [](const D3DMATERIAL9& m, const Field&, float) -> std::string {
                                     if (const int r = G_D3D9_State_SetMaterial(&m); r != 0) return Want(0, r);
                                     if (!SameFloats(&D3D9State.Material.Diffuse.r, &m.Diffuse.r, 17))
                                         return "the cache holds another material";
                                     const float power[1] = {m.Power};
                                     if (!SameFloats(LayerRegister(0, 0, 11), &m.Diffuse.r, 4) ||
                                         !SameFloats(LayerRegister(0, 0, 12), &m.Specular.r, 4) ||
                                         !SameFloats(LayerRegister(0, 0, 13), power, 1) ||
                                         !SameFloats(LayerRegister(3, 0, 2), &m.Diffuse.r, 4) ||
                                         !SameFloats(LayerRegister(3, 0, 4), power, 1))
                                         return "the material registers hold other numbers";
                                     const float* ambient = &m.Ambient.r;
                                     const float* emissive = &m.Emissive.r;
                                     for (int i = 0; i < 4; ++i)
                                         if (!NearFloat(LayerRegister(0, 0, 1)[i], 0.0 * ambient[i] + emissive[i]) ||
                                             !NearFloat(LayerRegister(3, 0, 1)[i], 0.0 * ambient[i] + emissive[i]))
                                             return "c1 holds " + ShowFloat(LayerRegister(0, 0, 1)[i]);
                                     D3DMATERIAL9 device{};
                                     D3D9_GetMaterial(&device);
                                     if (!SameFloats(&device.Diffuse.r, &m.Diffuse.r, 17))
                                         return "the device holds another material";
                                     return "";
                                 }),
              0);
    // The device's own pair: what is set is what is got.
    EXPECT_EQ(SweepFields<float>("D3D9_SetMaterial", material, materialFields,
                                 [](const D3DMATERIAL9& m, const Field&, float) -> std::string {
                                     if (const HRESULT r = D3D9_SetMaterial(&m); r != S_OK) return Want(S_OK, r);
                                     D3DMATERIAL9 got{};
                                     if (D3D9_GetMaterial(&got) != S_OK) return "nothing to get";
                                     return SameFloats(&got.Diffuse.r, &m.Diffuse.r, 17) ? ""
                                                                                          : "the device holds another";
                                 }),
              0);
    // The getter only writes its record: whatever it held, the device's.
    EXPECT_EQ(SweepFields<float>("D3D9_GetMaterial", material, materialFields,
                                 [&material](const D3DMATERIAL9& m, const Field&, float) -> std::string {
                                     D3D9_SetMaterial(&material);
                                     D3DMATERIAL9 out = m;
                                     if (const HRESULT r = D3D9_GetMaterial(&out); r != S_OK) return Want(S_OK, r);
                                     return SameFloats(&out.Diffuse.r, &material.Diffuse.r, 17) ? ""
                                                                                                : "gives another material";
                                 }),
              0);
    // A light: the cache keeps it whole; its colours and the range,
    // falloff and attenuations go to its block as they are; the type picks
    // the point and spot switches.
    D3DLIGHT9 light{};
    light.Type = 1;
    light.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
    light.Specular = {0.25f, 0.5f, 1.0f, 1.0f};
    light.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    light.Position = {1.0f, 2.0f, 3.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    light.Range = 100.0f;
    light.Falloff = 1.0f;
    light.Attenuation0 = 1.0f;
    light.Theta = 0.5f;
    light.Phi = 1.0f;
    std::vector<Field> lightFloats;
    for (auto [name, at, n] : {std::tuple{"Diffuse", offsetof(D3DLIGHT9, Diffuse), 4},
                               std::tuple{"Specular", offsetof(D3DLIGHT9, Specular), 4},
                               std::tuple{"Ambient", offsetof(D3DLIGHT9, Ambient), 4},
                               std::tuple{"Position", offsetof(D3DLIGHT9, Position), 3},
                               std::tuple{"Direction", offsetof(D3DLIGHT9, Direction), 3},
                               std::tuple{"Range..Phi", offsetof(D3DLIGHT9, Range), 7}})
        for (const Field& f : Fields(name, at, n)) lightFloats.push_back(f);
    const D3DLIGHT9 kept0 = D3D9State.Lights[0];
    auto lightHeld = [](const D3DLIGHT9& l) -> std::string {
        if (const int r = G_D3D9_State_SetLightState(0, &l); r != 0) return Want(0, r);
        if (std::memcmp(&D3D9State.Lights[0], &l, sizeof l) != 0) return "the cache holds another light";
        const float* block = LayerRegister(3, 0, 32);
        const float range[4] = {l.Range * l.Range, l.Falloff, l.Attenuation0, l.Attenuation1};
        if (!SameFloats(block + 8, &l.Diffuse.r, 4) || !SameFloats(block + 12, &l.Specular.r, 4) ||
            !SameFloats(block + 16, &l.Ambient.r, 4) || !SameFloats(LayerRegister(0, 0, 16), &l.Diffuse.r, 4) ||
            !SameFloats(block + 20, range, 4) || !SameFloat(block[24], l.Attenuation2))
            return "the light block holds other numbers";
        const uint8_t* bools = D3D9ShaderConstants.Records[2][0].Values;
        int32_t point = 0, spot = 0;
        std::memcpy(&point, bools + 5 * 4, 4);
        std::memcpy(&spot, bools + 6 * 4, 4);
        if ((point != 0) != (l.Type == 1 || l.Type == 2) || (spot != 0) != (l.Type == 2))
            return "the point and spot switches stand otherwise";
        return "";
    };
    EXPECT_EQ(SweepFields<float>("G_D3D9_State_SetLightState", light, lightFloats,
                                 [&](const D3DLIGHT9& l, const Field&, float) { return lightHeld(l); }),
              0);
    EXPECT_EQ(SweepFields<UINT>("G_D3D9_State_SetLightState", light, {{"Type", offsetof(D3DLIGHT9, Type)}},
                                [&](const D3DLIGHT9& l, const Field&, UINT) { return lightHeld(l); }),
              0);
    G_D3D9_State_SetLightState(0, &kept0);
    // The device takes any light (it has no getter): the index reaches it.
    {
        WatchDeviceCalls watch;
        auto sent = [](const D3DLIGHT9& l, const Field&, auto) -> std::string {
            seenCalls.clear();
            if (const HRESULT r = D3D9_SetLight(3, &l); r != S_OK) return Want(S_OK, r);
            return seenCalls["SetLight"].count == 1 && seenCalls["SetLight"].index == 3 ? "" : "the device saw no light";
        };
        EXPECT_EQ(SweepFields<float>("D3D9_SetLight", light, lightFloats, sent), 0);
        EXPECT_EQ(SweepFields<UINT>("D3D9_SetLight", light, {{"Type", offsetof(D3DLIGHT9, Type)}}, sent), 0);
    }
    D3D9_SetLight(3, &kept0);
    std::memcpy(D3D9State.LightEnabled, enabled, sizeof enabled);
    G_D3D9_State_SetAmbient(0);
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_SetMaterial(&saved.Material);
    D3D9Draw.ApplyAll = 0;
}

// Matrices: every element at every end, kept bit for bit where the rule
// keeps them (the texture transform's cache, the view and world matrices'
// transposed registers); the projection reads the core's matrices, not its
// argument.
TEST_F(GpuSweepD3D9, MatricesKeepTheirNumbersBitForBit) {
    auto matrixOf = [](float v, int at) {
        Matrix4x4F m{};
        for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
        m.m[at / 4][at % 4] = v;
        return m;
    };
    auto transposedIn = [](const float* registers, const Matrix4x4F& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (!SameFloat(registers[r * 4 + c], m.m[c][r])) return false;
        return true;
    };
    const D3DMATRIX keptTexture = D3D9State.TextureTransform[0];
    const int32_t keptOn = D3D9State.TextureTransformOn[0];
    float projection[16];
    std::memcpy(projection, LayerRegister(0, 0, 2), sizeof projection);
    int failures = 0;
    auto fail = [&failures](const char* row, float v, int at, const char* why) {
        if (++failures <= 10) ADD_FAILURE() << row << " m[" << at / 4 << "][" << at % 4 << "] = " << ShowFloat(v) << ": " << why;
    };
    WatchDeviceCalls watch;
    for (float v : TypeEnds<float>())
        for (int at : {0, 6, 12, 15}) {
            const Matrix4x4F m = matrixOf(v, at);
            if (G_D3D9_State_SetTextureTransform(1, &m, 0) != 0 ||
                std::memcmp(&D3D9State.TextureTransform[0], &m, sizeof m) != 0 || D3D9State.TextureTransformOn[0] != 1)
                fail("G_D3D9_State_SetTextureTransform", v, at, "the cache holds another matrix");
            if (G_D3D9_State_ViewMatrix(&m) != 0 || !transposedIn(LayerRegister(0, 0, 6), m))
                fail("G_D3D9_State_ViewMatrix", v, at, "c6-c9 hold another matrix");
            if (G_D3D9_State_SetWorldMatrix(&m) != 0 || !transposedIn(LayerRegister(0, 0, 94), m))
                fail("G_D3D9_State_SetWorldMatrix", v, at, "c94-c97 hold another matrix");
            if (G_D3D9_ApplyProjection(&m) != 0 || std::memcmp(LayerRegister(0, 0, 2), projection, sizeof projection) != 0)
                fail("G_D3D9_ApplyProjection", v, at, "the projection follows its argument");
            D3DMATRIX d;
            std::memcpy(&d, &m, sizeof d);
            seenCalls.clear();
            if (D3D9_SetTransform(D3DTS_WORLD, &d) != S_OK || seenCalls["SetTransform"].index != D3DTS_WORLD)
                fail("D3D9_SetTransform", v, at, "the device refused it");
        }
    EXPECT_EQ(failures, 0);
    G_D3D9_State_SetTextureTransform(keptOn, reinterpret_cast<const Matrix4x4F*>(&keptTexture), 0);
    Matrix4x4F identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    G_D3D9_State_ViewMatrix(&identity);
    G_D3D9_State_SetWorldMatrix(&identity);
    G_D3D9_State_ReapplyAll();
}

// Viewports and scissor rectangles: the cache keeps all six fields of a
// viewport whose rectangle changed (its depth range is not compared), the
// four edges of a scissor rectangle; the device takes either as it is.
TEST_F(GpuSweepD3D9, ViewportAndScissorRecordsKeepTheirNumbers) {
    const D3DVIEWPORT9 saved = D3D9State.Viewport;
    const D3DVIEWPORT9 base{0, 0, 64, 48, 0.0f, 1.0f};
    const std::vector<Field> sizes = {{"X", offsetof(D3DVIEWPORT9, X)},
                                      {"Y", offsetof(D3DVIEWPORT9, Y)},
                                      {"Width", offsetof(D3DVIEWPORT9, Width)},
                                      {"Height", offsetof(D3DVIEWPORT9, Height)}};
    const std::vector<Field> depths = {{"MinZ", offsetof(D3DVIEWPORT9, MinZ)}, {"MaxZ", offsetof(D3DVIEWPORT9, MaxZ)}};
    auto cached = [](const D3DVIEWPORT9& v) -> std::string {
        const D3DVIEWPORT9& c = D3D9State.Viewport;
        return c.X == v.X && c.Y == v.Y && c.Width == v.Width && c.Height == v.Height && SameFloat(c.MinZ, v.MinZ) &&
                       SameFloat(c.MaxZ, v.MaxZ)
                   ? ""
                   : "the cache holds another viewport";
    };
    auto viewport = [&](const D3DVIEWPORT9& v, const Field&, auto) -> std::string {
        G_D3D9_State_Viewport(&base);
        const D3DVIEWPORT9 before = D3D9State.Viewport;
        if (const int r = G_D3D9_State_Viewport(&v); r != 0) return Want(0, r);
        const bool sameRect = v.X == before.X && v.Y == before.Y && v.Width == before.Width && v.Height == before.Height;
        return cached(sameRect ? before : v);
    };
    EXPECT_EQ(SweepFields<DWORD>("G_D3D9_State_Viewport", base, sizes, viewport), 0);
    EXPECT_EQ(SweepFields<float>("G_D3D9_State_Viewport", base, depths, viewport), 0);
    // With its rectangle moved, the depth range is taken too.
    const D3DVIEWPORT9 moved{1, 0, 63, 48, 0.0f, 1.0f};
    EXPECT_EQ(SweepFields<float>("G_D3D9_State_Viewport", moved, depths, viewport), 0);
    {
        WatchDeviceCalls watch;
        auto device = [](const D3DVIEWPORT9& v, const Field&, auto) -> std::string {
            seenCalls.clear();
            if (const HRESULT r = D3D9_SetViewport(&v); r != S_OK) return Want(S_OK, r);
            const SeenCall& c = seenCalls["SetViewport"];
            return c.index == v.X && c.type == v.Y && c.value == v.Width ? "" : "the device saw another viewport";
        };
        EXPECT_EQ(SweepFields<DWORD>("D3D9_SetViewport", base, sizes, device), 0);
        EXPECT_EQ(SweepFields<float>("D3D9_SetViewport", base, depths, device), 0);
    }
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_Viewport(&saved);
    D3D9Draw.ApplyAll = 0;
    const RECT area{0, 0, 64, 48};
    const std::vector<Field> edges = {{"left", offsetof(RECT, left)},
                                      {"top", offsetof(RECT, top)},
                                      {"right", offsetof(RECT, right)},
                                      {"bottom", offsetof(RECT, bottom)}};
    EXPECT_EQ(SweepFields<int32_t>("G_D3D9_State_SetScissorRect", area, edges,
                                   [](const RECT& r, const Field&, int32_t) -> std::string {
                                       if (const int got = G_D3D9_State_SetScissorRect(&r); got != 0) return Want(0, got);
                                       const int32_t* c = D3D9State.Scissor;
                                       return c[0] == r.left && c[1] == r.top && c[2] == r.right && c[3] == r.bottom
                                                  ? ""
                                                  : "the cache holds another rectangle";
                                   }),
              0);
    {
        WatchDeviceCalls watch;
        EXPECT_EQ(SweepFields<int32_t>("D3D9_SetScissorRect", area, edges,
                                       [](const RECT& r, const Field&, int32_t) -> std::string {
                                           seenCalls.clear();
                                           if (const HRESULT got = D3D9_SetScissorRect(&r); got != S_OK)
                                               return Want(S_OK, got);
                                           const SeenCall& c = seenCalls["SetScissorRect"];
                                           return c.index == DWORD(r.left) && c.type == DWORD(r.top) &&
                                                          c.value == DWORD(r.right)
                                                      ? ""
                                                      : "the device saw another rectangle";
                                       }),
                  0);
    }
    D3D9Draw.ApplyAll = 1;
    G_D3D9_State_SetScissorRect(&area);
    D3D9Draw.ApplyAll = 0;
}

// What the adapter and the device report goes into the caller's record
// whatever the record held before.
TEST_F(GpuSweepD3D9, ReportsFillTheirRecordsWhateverTheyHeld) {
    D3DCAPS9 adapter{}, device{};
    ASSERT_EQ(D3D9_GetAdapterCaps(0, D3DDEVTYPE_HAL, &adapter), S_OK);
    ASSERT_EQ(D3D9_GetDeviceCaps(&device), S_OK);
    D3DADAPTER_IDENTIFIER9 identity{};
    ASSERT_EQ(D3D9_GetAdapterIdentifier(0, 0, &identity), S_OK);
    const std::vector<Field> caps = Fields("AdapterOrdinal..StretchRectFilterCaps", offsetof(D3DCAPS9, AdapterOrdinal), 16);
    // Every field at one end at once: one call per end.
    auto filled = [](auto record, DWORD v, size_t from, int count) {
        for (int i = 0; i < count; ++i) Put(&record, from + size_t(i) * 4, v);
        return record;
    };
    for (DWORD v : TypeEnds<DWORD>()) {
        D3DCAPS9 out = filled(D3DCAPS9{}, v, caps[0].offset, 16);
        EXPECT_EQ(D3D9_GetAdapterCaps(0, D3DDEVTYPE_HAL, &out), S_OK) << v;
        EXPECT_EQ(std::memcmp(&out, &adapter, sizeof out), 0) << "D3D9_GetAdapterCaps keeps what its record held: " << v;
        out = filled(D3DCAPS9{}, v, caps[0].offset, 16);
        EXPECT_EQ(D3D9_GetDeviceCaps(&out), S_OK) << v;
        EXPECT_EQ(std::memcmp(&out, &device, sizeof out), 0) << "D3D9_GetDeviceCaps keeps what its record held: " << v;
        D3DADAPTER_IDENTIFIER9 id = filled(D3DADAPTER_IDENTIFIER9{}, v, offsetof(D3DADAPTER_IDENTIFIER9, VendorId), 2);
        EXPECT_EQ(D3D9_GetAdapterIdentifier(0, 0, &id), S_OK) << v;
        EXPECT_EQ(std::memcmp(&id, &identity, sizeof id), 0) << "D3D9_GetAdapterIdentifier keeps what it held: " << v;
    }
}

// The device's rectangles: a clear takes the part of its rectangle inside
// the viewport, a copy between render targets takes rectangles inside both
// surfaces; what lies outside changes nothing. What the pixels show is
// read back.
TEST_F(GpuSweepD3D9, DeviceRectanglesChangeOnlyWhatTheyCover) {
    const RECT edgesOf{0, 0, 0, 0};
    (void)edgesOf;
    const std::vector<Field> edges = {{"left", offsetof(RECT, left)},
                                      {"top", offsetof(RECT, top)},
                                      {"right", offsetof(RECT, right)},
                                      {"bottom", offsetof(RECT, bottom)}};
    D3D9_SetViewport(&D3D9State.Viewport);
    IDirect3DSurface9* depth = nullptr;
    const bool hasDepth = D3D9_GetDepthStencilSurface(&depth) == S_OK;
    if (depth != nullptr) depth->Release();
    const D3DVIEWPORT9& view = D3D9State.Viewport;
    // Clear: one rectangle, the target flag, a colour; inside the viewport
    // the rectangle's pixels take the colour.
    auto cleared = [&](const RECT& r, DWORD flags, float z) -> std::string {
        FillScreen(0x00102030);
        const HRESULT result = D3D9_Clear(1, &r, flags, 0x00A0B0C0, z, 0);
        const bool refused = (flags & 6) != 0 && !hasDepth;
        if (result != (refused ? kBad : S_OK)) return Want(refused ? kBad : S_OK, result);
        const bool colour = !refused && (flags & 1) != 0;
        return SamePicture(Picture(0x102030, 0xA0B0C0,
                                   [&](int x, int y) {
                                       return colour && x >= r.left && x < r.right && y >= r.top && y < r.bottom &&
                                              x >= LONG(view.X) && x < LONG(view.X + view.Width) && y >= LONG(view.Y) &&
                                              y < LONG(view.Y + view.Height);
                                   }),
                           ReadScreen());
    };
    const RECT box{8, 8, 24, 20};
    EXPECT_EQ(SweepFields<int32_t>("D3D9_Clear", box, edges,
                                   [&](const RECT& r, const Field&, int32_t) { return cleared(r, 1, 1.0f); }),
              0);
    for (DWORD flags : TypeEnds<DWORD>()) EXPECT_EQ(cleared(box, flags, 1.0f), "") << "D3D9_Clear flags " << flags;
    for (float z : TypeEnds<float>()) EXPECT_EQ(cleared(box, 1, z), "") << "D3D9_Clear z " << ShowFloat(z);
    // Copies between two 8 x 8 render targets: the source's left half red,
    // its right half blue; the destination green.
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    ASSERT_EQ(D3D9_CreateRenderTarget(8, 8, kArgb, D3DMULTISAMPLE_NONE, 0, FALSE, &from), S_OK);
    ASSERT_EQ(D3D9_CreateRenderTarget(8, 8, kArgb, D3DMULTISAMPLE_NONE, 0, FALSE, &to), S_OK);
    const RECT left{0, 0, 4, 8}, right{4, 0, 8, 8};
    D3D9_ColorFill(from, &left, 0xFFFF0000u);
    D3D9_ColorFill(from, &right, 0xFF0000FFu);
    const std::vector<uint32_t> source = ReadPixels(from);
    auto inside = [](const RECT& r) { return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= 8 && r.bottom <= 8; };
    struct Pair {
        RECT a, b;
    };
    const Pair whole{{0, 0, 8, 8}, {0, 0, 8, 8}};
    std::vector<Field> pairFields;
    for (const Field& f : edges) pairFields.push_back({"sourceRect." + f.name, f.offset});
    for (const Field& f : edges) pairFields.push_back({"destinationRect." + f.name, sizeof(RECT) + f.offset});
    EXPECT_EQ(SweepFields<int32_t>("D3D9_StretchRect", whole, pairFields,
                                   [&](const Pair& p, const Field&, int32_t) -> std::string {
                                       D3D9_ColorFill(to, nullptr, 0xFF00FF00u);
                                       const bool fits = inside(p.a) && inside(p.b);
                                       const HRESULT r = D3D9_StretchRect(from, &p.a, to, &p.b, D3DTEXF_NONE);
                                       if (r != (fits ? S_OK : kBad)) return Want(fits ? S_OK : kBad, r);
                                       const std::vector<uint32_t> got = ReadPixels(to);
                                       if (got.size() != 64) return "the destination cannot be read";
                                       const bool same =
                                           int64_t{p.a.right} - p.a.left == int64_t{p.b.right} - p.b.left &&
                                           int64_t{p.a.bottom} - p.a.top == int64_t{p.b.bottom} - p.b.top;
                                       for (int y = 0; y < 8; ++y)
                                           for (int x = 0; x < 8; ++x) {
                                               const bool in = fits && x >= p.b.left && x < p.b.right && y >= p.b.top &&
                                                               y < p.b.bottom;
                                               if (in && !same) continue;  // a stretch: nearest texels
                                               const uint32_t want =
                                                   in ? source[size_t(y - p.b.top + p.a.top) * 8 + size_t(x - p.b.left + p.a.left)]
                                                      : 0xFF00FF00u;
                                               if (got[size_t(y) * 8 + size_t(x)] != want)
                                                   return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                                          ") holds another colour";
                                           }
                                       return "";
                                   }),
              0);
    from->Release();
    to->Release();
    FillScreen(0);
}

// Declarations: an element of a type the device has no vertex format for,
// or of a stream past 15, is refused; a made declaration gives its elements
// back as they were given.
TEST_F(GpuSweepD3D9, DeclarationsGiveTheirElementsBack) {
    struct List {
        D3DVERTEXELEMENT9 e[3];
    };
    const List base{{{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITION, 0},
                     {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                     D3DDECL_END}};
    auto made = [](const List& l, const Field&, auto) -> std::string {
        IDirect3DVertexDeclaration9* d = nullptr;
        const HRESULT r = D3D9_CreateVertexDeclaration(l.e, &d);
        const uint8_t type = l.e[0].Type;
        const bool fits = l.e[0].Stream < 16 && type <= D3DDECLTYPE_FLOAT16_4 && type != 13 && type != 14;
        std::string why = r == (fits ? S_OK : kBad) ? "" : Want(fits ? S_OK : kBad, r);
        if (d != nullptr) {
            D3DVERTEXELEMENT9 back[8] = {};
            UINT count = 8;
            if (why.empty() && (d->GetDeclaration(back, &count) != S_OK || count != 3 ||
                                std::memcmp(back, l.e, sizeof l.e) != 0))
                why = "gives other elements back";
            d->Release();
        }
        return why;
    };
    EXPECT_EQ(SweepFields<uint16_t>("D3D9_CreateVertexDeclaration", base,
                                    {{"Stream", offsetof(D3DVERTEXELEMENT9, Stream)},
                                     {"Offset", offsetof(D3DVERTEXELEMENT9, Offset)}},
                                    made),
              0);
    EXPECT_EQ(SweepFields<uint8_t>("D3D9_CreateVertexDeclaration", base,
                                   {{"Type", offsetof(D3DVERTEXELEMENT9, Type)},
                                    {"Method", offsetof(D3DVERTEXELEMENT9, Method)},
                                    {"Usage", offsetof(D3DVERTEXELEMENT9, Usage)},
                                    {"UsageIndex", offsetof(D3DVERTEXELEMENT9, UsageIndex)}},
                                   made),
              0);
    // The table builders write their layouts whatever the caller's
    // array held: every element's fields at each end before the call.
    struct Element {
        uint8_t usage, index, type;
    };
    const WORD sizes[] = {4, 8, 12, 16, 4, 4};
    auto layout = [&sizes](const std::vector<Element>& list) {
        std::vector<D3DVERTEXELEMENT9> out;
        WORD offset = 0;
        for (const Element& e : list) {
            out.push_back({0, offset, e.type, 0, e.usage, e.index});
            offset = WORD(offset + sizes[e.type]);
        }
        return out;
    };
    constexpr uint8_t P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, C = D3DDECLUSAGE_COLOR,
                      T = D3DDECLUSAGE_TEXCOORD, BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT,
                      TA = D3DDECLUSAGE_TANGENT, BN = D3DDECLUSAGE_BINORMAL;
    constexpr uint8_t F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
                      CO = D3DDECLTYPE_D3DCOLOR, UB = D3DDECLTYPE_UBYTE4;
    auto model = [&](int index) {
        std::vector<Element> l = {{P, 0, F3}};
        const int format = index / 27, skinning = index / 9 % 3, sets = index % 9;
        if (skinning == 1) l.insert(l.end(), {{BI, 0, UB}, {BW, 0, F4}});
        if (skinning == 2) l.insert(l.end(), {{BI, 0, UB}, {BI, 1, UB}, {BW, 0, F4}, {BW, 1, F4}});
        if (format == 1) l.insert(l.end(), {{TA, 0, F3}, {BN, 0, F3}});
        l.insert(l.end(), {{N, 0, F3}, {C, 0, CO}, {C, 1, CO}});
        for (int t = 0; t < sets; ++t) l.push_back({T, uint8_t(t), F4});
        return layout(l);
    };
    auto vertexType = [&](int type) {
        std::vector<Element> l;
        switch (type) {
        case 0:
        case 2: l = {{P, 0, F4}, {C, 0, CO}, {T, 0, F2}}; break;
        case 1: l = {{P, 0, F4}, {C, 0, CO}}; break;
        case 3:
        case 4: l = {{P, 0, F4}, {C, 0, CO}, {C, 1, CO}, {T, 0, F2}, {T, 1, F2}}; break;
        case 5: l = {{P, 0, F3}, {C, 0, CO}}; break;
        case 6: l = {{P, 0, F3}, {C, 0, CO}, {T, 0, F2}}; break;
        case 7: l = {{P, 0, F3}, {N, 0, F3}, {C, 0, CO}, {C, 1, CO}, {T, 0, F2}, {T, 1, F2}}; break;
        case 8:
            l = {{P, 0, F3}, {P, 1, F4}, {N, 0, F3}, {TA, 0, F3}, {BN, 0, F3}, {C, 0, CO}, {C, 1, CO}, {T, 0, F2}, {T, 1, F2}};
            break;
        case 9:
            l = {{P, 0, F4}, {C, 0, CO}};
            for (uint8_t t = 0; t < 8; ++t) l.push_back({T, t, F2});
            break;
        default: break;
        }
        return layout(l);
    };
    // Entry 21 (format 0, two bone sets, three coordinate sets): the normal at
    // 52, the colours at 64 and 68, the sets at 72, 88 and 104.
    ASSERT_EQ(model(21)[5].Offset, 52);
    ASSERT_EQ(model(21)[8].Offset, 72);
    auto written = [](D3DVERTEXELEMENT9 (&out)[32], int n, const std::vector<D3DVERTEXELEMENT9>& want) -> std::string {
        if (n != int(want.size())) return "gives " + std::to_string(n) + " elements, not " + std::to_string(want.size());
        if (!want.empty() && std::memcmp(out, want.data(), want.size() * sizeof out[0]) != 0) return "writes other elements";
        return std::memcmp(&out[n], &D3DDECL_END, sizeof out[0]) == 0 ? "" : "closes the list otherwise";
    };
    int failures = 0;
    auto fill = [](D3DVERTEXELEMENT9 (&out)[32], uint16_t wide, uint8_t narrow) {
        for (D3DVERTEXELEMENT9& e : out) e = {wide, wide, narrow, narrow, narrow, narrow};
    };
    for (uint16_t wide : TypeEnds<uint16_t>())
        for (uint8_t narrow : TypeEnds<uint8_t>())
            for (int64_t index : {int64_t{0}, int64_t{21}, int64_t{27}, int64_t{53}, int64_t{54}, int64_t{-1},
                                  int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
                D3DVERTEXELEMENT9 out[32];
                fill(out, wide, narrow);
                const int n = BuildModelVertexElements(I(index), out);
                std::string why;
                if (index < 0 || index >= D3D9ModelDeclarationCount)
                    why = n == -1 && out[0].Stream == wide ? "" : "writes an entry the table does not have";
                else
                    why = written(out, n, model(int(index)));
                if (!why.empty() && ++failures <= 10)
                    ADD_FAILURE() << "BuildModelVertexElements(" << index << ") over " << wide << "/" << int(narrow) << ": " << why;
                fill(out, wide, narrow);
                const int m = BuildVertexTypeElements(I(index % 11), out);
                why = written(out, m, vertexType(int(index % 11)));
                if (!why.empty() && ++failures <= 10)
                    ADD_FAILURE() << "BuildVertexTypeElements(" << index % 11 << "): " << why;
            }
    for (int index = 0; index < D3D9ModelDeclarationCount; ++index) {
        D3DVERTEXELEMENT9 out[32] = {};
        EXPECT_EQ(written(out, BuildModelVertexElements(index, out), model(index)), "") << index;
    }
    for (int type = 0; type < D3D9VertexTypeCount; ++type) {
        D3DVERTEXELEMENT9 out[32] = {};
        EXPECT_EQ(written(out, BuildVertexTypeElements(type, out), vertexType(type)), "") << type;
    }
    EXPECT_EQ(failures, 0);
}

// ---- Pictures of the shapes and image draws, read back from the screen: a
// black screen and a white draw colour for the rows that read it (held in a
// scope of their own, so that the suite starts the device once).
class PictureScope {
public:
    PictureScope() : drawColour_(D3D9DrawColor) {
        D3D9DrawColor = 0xFFFFFFFFu;
        FillScreen(0);
    }
    ~PictureScope() {
        G_D3D9_FlushVertices(0);
        D3D9DrawColor = drawColour_;
        FillScreen(0);
    }

private:
    uint32_t drawColour_;
};

// The screen after a draw on a black screen: "" when it shows `want`.
template <class Draw>
std::string Drawn(const std::vector<uint32_t>& want, Draw draw, int64_t result) {
    FillScreen(0);
    const int64_t got = draw();
    if (got != result) return Want(result, got);
    return SamePicture(want, ReadScreen());
}


// The plain graph's pixel (its colours run with x and y).
uint32_t PlainPixel(int x, int y) { return uint32_t(x * 12) << 16 | uint32_t(y * 20) << 8; }

// The shapes take the colour's red, green and blue (the draw colour is
// white) wherever they lie on the screen: a colour at each end of its range.
TEST_F(GpuSweepD3D9, ShapesPaintTheirColourWhereTheRuleSays) {
    const PictureScope pictures;
    int failures = 0;
    auto check = [&failures](const char* row, uint32_t colour, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row << " colour " << colour << ": " << why;
    };
    for (uint32_t colour : TypeEnds<uint32_t>()) {
        const uint32_t c = colour & 0xFFFFFF;
        check("G_D3D9_DrawFillBox", colour,
              Drawn(Picture(0, c, [](int x, int y) { return x >= 10 && x < 30 && y >= 8 && y < 20; }),
                    [colour] { return G_D3D9_DrawFillBox(30, 20, 10, 8, colour); }, 0));
        check("G_D3D9_DrawBoxOutline", colour,
              Drawn(Picture(0, c,
                            [](int x, int y) {
                                return x >= 10 && x < 30 && y >= 8 && y < 20 && (x == 10 || x == 29 || y == 8 || y == 19);
                            }),
                    [colour] { return G_D3D9_DrawBoxOutline(10, 8, 30, 20, colour); }, 0));
        // A horizontal line stops a tenth short of its end: its last pixel
        // stays out.
        check("G_D3D9_DrawLine", colour,
              Drawn(Picture(0, c, [](int x, int y) { return y == 8 && x >= 10 && x < 30; }),
                    [colour] { return G_D3D9_DrawLine(10, 8, 30, 8, colour); }, 0));
        // The triangle's left and top edges are inside, its slanted one is
        // not (pixel centres at whole numbers).
        check("G_D3D9_DrawTriangle", colour,
              Drawn(Picture(0, c, [](int x, int y) { return x >= 10 && y >= 8 && (x - 10) + (y - 8) < 20; }),
                    [colour] { return G_D3D9_DrawTriangle(10, 8, 30, 8, 10, 28, colour, 1); }, 0));
        check("G_D3D9_DrawQuadrangle", colour,
              Drawn(Picture(0, c, [](int x, int y) { return x >= 10 && x < 30 && y >= 8 && y < 20; }),
                    [colour] { return G_D3D9_DrawQuadrangle(10, 8, 30, 8, 30, 20, 10, 20, colour, 1); }, 0));
        // A filled circle of radius 0 is its centre; a filled oval of radii 5
        // and 1 its centre row from 45 to 55 and the centre column above and
        // below.
        check("G_D3D_DrawCircle", colour,
              Drawn(Picture(0, c, [](int x, int y) { return x == 20 && y == 20; }),
                    [colour] { return G_D3D_DrawCircle(20, 20, 0, colour, 1, 0, 0); }, 0));
        check("G_D3D9_DrawOval", colour,
              Drawn(Picture(0, c, [](int x, int y) { return (y == 24 && x >= 25 && x <= 35) || (x == 30 && (y == 23 || y == 25)); }),
                    [colour] { return G_D3D9_DrawOval(30, 24, 5, 1, colour, 1, 0, 0); }, 0));
    }
    EXPECT_EQ(failures, 0);
}

// The thick outlines paint the rows of their span table: each row from the
// outer left to the inner left edge and from the inner right edge to the
// outer right (or the whole outer span where there is no inner one), cut
// to the screen, in the colour given; nothing else.
TEST_F(GpuSweepD3D9, ThickOutlinesPaintTheirSpanTables) {
    const PictureScope pictures;
    auto fromTable = [](auto fill, uint32_t colour) {
        std::vector<SpanTableEntry> table(kScreenHeight);
        fill(table.data());
        return Picture(0, colour & 0xFFFFFF, [&table](int x, int y) {
            const SpanTableEntry& e = table[size_t(y)];
            if (e.flags == 0) return false;
            if ((e.flags & 0xC) != 0 && e.innerLeft < e.innerRight)
                return (x >= e.outerLeft && x <= e.innerLeft) || (x >= e.innerRight && x <= e.outerRight);
            return x >= e.outerLeft && x <= e.outerRight;
        });
    };
    // A ring of radius 10 at (30, 24),
    // thickness 3: rows 13 to 35, on row 24 the pixels 19-21 and 39-41.
    const std::vector<uint32_t> ring = fromTable(
        [](SpanTableEntry* t) { CalcCircleThicknessSpans(30, 24, 10, 3, t); }, 0xFFFFFF);
    for (int x : {19, 20, 21, 39, 40, 41}) EXPECT_EQ(ring[size_t(24) * kScreenWidth + size_t(x)], 0xFFFFFFu) << x;
    for (int x : {18, 22, 30, 38, 42}) EXPECT_EQ(ring[size_t(24) * kScreenWidth + size_t(x)], 0u) << x;
    int failures = 0;
    auto check = [&failures](const std::string& what, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << what << ": " << why;
    };
    for (uint32_t colour : TypeEnds<uint32_t>())
        check("G_D3D9_DrawCircleThickness colour " + std::to_string(colour),
              Drawn(fromTable([](SpanTableEntry* t) { CalcCircleThicknessSpans(30, 24, 10, 3, t); }, colour),
                    [colour] { return G_D3D9_DrawCircleThickness(30, 24, 10, colour, 3); }, 0));
    // The radius and the thickness at their ends, on a ring centred on the
    // screen: far rings draw their band across it (or nothing where both
    // edges lie outside), a thickness below 2 is refused.
    for (int64_t r : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{INT32_MAX}})
        for (int64_t t : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{3}, int64_t{INT32_MAX}}) {
            if (r == INT32_MAX && t == INT32_MAX) continue;  // checked below, off the centre
            const int R = I(r), T = I(t);
            check("G_D3D9_DrawCircleThickness r " + std::to_string(r) + " t " + std::to_string(t),
                  T < 2 ? Drawn(Black(), [R, T] { return G_D3D9_DrawCircleThickness(30, 24, R, 0xFF00FF, T); }, -1)
                        : Drawn(fromTable([R, T](SpanTableEntry* s) { CalcCircleThicknessSpans(30, 24, R, T, s); }, 0xFF00FF),
                                [R, T] { return G_D3D9_DrawCircleThickness(30, 24, R, 0xFF00FF, T); }, 0));
        }
    // Outer radius 3221225470, inner 1073741824: the hole's edge crosses the
    // screen at x = 20.
    const int far = 20 - 1073741824;
    check("G_D3D9_DrawCircleThickness far",
          Drawn(fromTable([far](SpanTableEntry* s) { CalcCircleThicknessSpans(far, 24, INT32_MAX, INT32_MAX, s); }, 0xFF00FF),
                [far] { return G_D3D9_DrawCircleThickness(far, 24, INT32_MAX, 0xFF00FF, INT32_MAX); }, 0));
    for (uint32_t colour : TypeEnds<uint32_t>())
        check("G_D3D9_DrawThickOval colour " + std::to_string(colour),
              Drawn(fromTable([](SpanTableEntry* t) { CalcOvalThicknessSpans(30, 24, 12, 8, 3, t); }, colour),
                    [colour] { return G_D3D9_DrawThickOval(30, 24, 12, 8, colour, 3); }, 0));
    for (int64_t t : {int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
        const int T = I(t);
        const bool rings = T >= 2 && ThickOvalHasRings(12, 8, T);
        check("G_D3D9_DrawThickOval t " + std::to_string(t),
              rings ? Drawn(fromTable([T](SpanTableEntry* s) { CalcOvalThicknessSpans(30, 24, 12, 8, T, s); }, 0xFF00FF),
                            [T] { return G_D3D9_DrawThickOval(30, 24, 12, 8, 0xFF00FF, T); }, 0)
                    : Drawn(Black(), [T] { return G_D3D9_DrawThickOval(30, 24, 12, 8, 0xFF00FF, T); }, -1));
    }
    EXPECT_EQ(failures, 0);
}

// The circles and ovals with their trims: a radius far off the screen
// draws nothing, as a negative radius does; a trim of any non-zero value
// takes the right column or bottom row one pixel in.
TEST_F(GpuSweepD3D9, CirclesAndOvalsTakeAnyTrimAndRadius) {
    const PictureScope pictures;
    // A filled circle of radius 1 at (16, 16): rows 15-17, row 16 from 15
    // to 17; trimmed right, row 16 ends at 16.
    auto disc = [](int trimRight, int trimBottom) {
        return Picture(0, 0xFFFFFF, [trimRight, trimBottom](int x, int y) {
            const int right = trimRight != 0 ? 16 : 17;
            if (trimBottom != 0 && y == 17) return false;
            return (y == 16 && x >= 15 && x <= right) || (x == 16 && (y == 15 || y == (trimBottom != 0 ? 16 : 17)));
        });
    };
    int failures = 0;
    for (int64_t trim : IntEnds()) {
        const int T = I(trim);
        for (auto [name, right] : {std::pair{"trimRight", true}, std::pair{"trimBottom", false}}) {
            const std::string why = Drawn(disc(right ? T : 0, right ? 0 : T), [T, right = right] {
                return G_D3D_DrawCircle(16, 16, 1, 0xFFFFFF, 1, right ? T : 0, right ? 0 : T);
            }, 0);
            const std::string oval = Drawn(disc(right ? T : 0, right ? 0 : T), [T, right = right] {
                return G_D3D9_DrawOval(16, 16, 1, 1, 0xFFFFFF, 1, right ? T : 0, right ? 0 : T);
            }, 0);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << "G_D3D_DrawCircle " << name << " " << trim << ": " << why;
            if (!oval.empty() && ++failures <= 10) ADD_FAILURE() << "G_D3D9_DrawOval " << name << " " << trim << ": " << oval;
        }
    }
    // Radii at the int range's ends with the centre far away: nothing on the
    // screen; a negative radius draws nothing anywhere.
    for (int64_t r : {int64_t{INT32_MIN}, int64_t{INT32_MAX}}) {
        const int R = I(r);
        EXPECT_EQ(Drawn(Black(), [R] { return G_D3D_DrawCircle(INT32_MIN, INT32_MIN, R, 0xFFFFFF, 1, 0, 0); }, 0), "")
            << "G_D3D_DrawCircle r " << r;
        EXPECT_EQ(Drawn(Black(), [R] { return G_D3D_DrawCircle(30, 24, R, 0xFFFFFF, 0, 0, 0); }, 0), "")
            << "G_D3D_DrawCircle r " << r << " about the screen";
    }
    EXPECT_EQ(failures, 0);
}

// Image draws: the plain graph (20 x 12) at (10, 10) shows its own pixels;
// float positions at the ends of their range come with the whole position
// the graphics core gives them (held in the int range) and lie off the
// screen: nothing drawn, 0.
TEST_F(GpuSweepD3D9, ImageDrawsShowTheGraphOrNothing) {
    const PictureScope pictures;
    // A graph of its own: other rows write into the plain graph.
    const int own = MakeGraph(20, 12);
    ASSERT_GT(own, 0);
    GraphHandleData* graph = GetGraphEntry(own);
    ASSERT_NE(graph, nullptr);
    const std::vector<uint32_t> placed = Picture(0, 0, [](int, int) { return false; });
    std::vector<uint32_t> atTen(placed);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) atTen[size_t(y + 10) * kScreenWidth + size_t(x + 10)] = PlainPixel(x, y);
    EXPECT_EQ(Drawn(atTen, [graph] { return G_D3D9_DrawGraph(10, 10, 10.0f, 10.0f, graph, nullptr, 1, 1); }, 0), "");
    EXPECT_EQ(Drawn(atTen,
                    [graph] {
                        return G_D3D9_DrawGraphStretched(10, 10, 30, 22, 10.0f, 10.0f, 30.0f, 22.0f, graph, nullptr, 1, 1);
                    },
                    0),
              "");
    EXPECT_EQ(Drawn(atTen,
                    [graph] {
                        return G_D3D9_DrawGraphQuadBlended(10, 10, 30, 10, 10, 22, 30, 22, graph, nullptr, 1, 0);
                    },
                    0),
              "");
    auto held = [](float v) { return HeldTrunc(v); };
    int failures = 0;
    auto check = [&failures](const std::string& what, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << what << ": " << why;
    };
    for (float v : TypeEnds<float>()) {
        // Off the area the position is held at an int end: past the screen.
        const int at = v != v ? INT32_MIN : held(v);
        for (int which : {0, 1}) {
            const int x = which == 0 ? at : 10, y = which == 0 ? 10 : at;
            const float fx = which == 0 ? v : 10.0f, fy = which == 0 ? 10.0f : v;
            check("G_D3D9_DrawGraph " + std::to_string(which) + " " + ShowFloat(v),
                  Drawn(Black(), [=] { return G_D3D9_DrawGraph(x, y, fx, fy, graph, nullptr, 1, 1); }, 0));
            // A stretch whose rectangle lies above and left of the screen keeps
            // off it whichever one edge goes to an end.
            for (int corner : {0, 1}) {
                int i[4] = {-100, -100, -80, -80};
                float f[4] = {-100, -100, -80, -80};
                const int k = corner * 2 + which;
                i[k] = at, f[k] = v;
                check("G_D3D9_DrawGraphStretched " + std::to_string(k) + " " + ShowFloat(v),
                      Drawn(Black(), [=] {
                          return G_D3D9_DrawGraphStretched(i[0], i[1], i[2], i[3], f[0], f[1], f[2], f[3], graph,
                                                           nullptr, 1, 1);
                      }, 0));
            }
        }
        // Quadrangles whose corners lie above and left of the screen keep
        // off it whichever one coordinate goes to an end.
        for (int k = 0; k < 8; ++k) {
            float c[8] = {-100, -100, -80, -100, -100, -80, -80, -80};
            c[k] = v;
            check("G_D3D9_DrawGraphQuad " + std::to_string(k) + " " + ShowFloat(v),
                  Drawn(Black(), [&] { return G_D3D9_DrawGraphQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, nullptr, 1, 0); }, 0));
            check("G_D3D9_DrawTileQuad " + std::to_string(k) + " " + ShowFloat(v),
                  Drawn(Black(), [&] {
                      G_D3D9_DrawTileQuad(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph->pieces, 0);
                      return 0;
                  }, 0));
            // Around the quadrangle: corners TL, TR, BR, BL.
            check("G_D3D9_DrawQuadrangle " + std::to_string(k) + " " + ShowFloat(v),
                  Drawn(Black(), [&] { return G_D3D9_DrawQuadrangle(c[0], c[1], c[2], c[3], c[6], c[7], c[4], c[5], 0xFFFFFF, 1); }, 0));
        }
    }
    EXPECT_EQ(failures, 0);
    DeleteHandle(own);
}


// A screen of three colours for the reads: red, a green box (10-19,
// 5-14), a blue bottom-right pixel.
void PaintReadPattern() {
    FillScreen(0xFFFF0000u);
    const RECT box{10, 5, 20, 15}, corner{63, 47, 64, 48};
    D3D9_ColorFill(ScreenSurfaceNow(), &box, 0xFF00FF00u);
    D3D9_ColorFill(ScreenSurfaceNow(), &corner, 0xFF0000FFu);
}
uint32_t ReadPatternAt(int64_t x, int64_t y) {
    if (x >= 10 && x < 20 && y >= 5 && y < 15) return 0x00FF00;
    return x == 63 && y == 47 ? 0x0000FF : 0xFF0000;
}

// Reads of the screen: a pixel inside it gives its colour, a rectangle cut
// to it gives its pixels; outside there is nothing.
TEST_F(GpuSweepD3D9, ReadsGiveTheScreensPixels) {
    const PictureScope pictures;
    PaintReadPattern();
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPixel", {12, 6},
                              [](const Args& a) { return int64_t{G_D3D9_GetPixel(I(a[0]), I(a[1]))}; },
                              [](const Args& a, int64_t got) {
                                  const bool inside = a[0] >= 0 && a[0] < 64 && a[1] >= 0 && a[1] < 48;
                                  return Want(inside ? 0xFF000000u | ReadPatternAt(a[0], a[1]) : 0xFFFFFFFFu, got);
                              })),
              0);
    // Every pixel of the screen once, and the corners around it.
    int wrong = 0;
    for (int y = -1; y <= 48; ++y)
        for (int x = -1; x <= 64; ++x) {
            const bool inside = x >= 0 && x < 64 && y >= 0 && y < 48;
            const uint32_t want = inside ? 0xFF000000u | ReadPatternAt(x, y) : 0xFFFFFFFFu;
            if (G_D3D9_GetPixel(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "G_D3D9_GetPixel(" << x << ", " << y << ")";
        }
    // The lock: the rectangle cut to the screen, its rows as the screen has
    // them; the words of the interface it does not read change nothing.
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_LockBackBuffer", {8, 4, 24, 16, 1, -1, 0, 0, 0},
                              [](const Args& a) {
                                  const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                                  BASEIMAGE out{};
                                  const int result =
                                      G_D3D9_LockBackBuffer(&r, &out, I(a[5]), nullptr, I(a[6]), I(a[7]), I(a[8]), I(a[4]));
                                  if (result == 0) {
                                      const int64_t left = std::max<int64_t>(a[0], 0), top = std::max<int64_t>(a[1], 0);
                                      const int64_t w = std::min<int64_t>(a[2], 64) - left;
                                      const int64_t h = std::min<int64_t>(a[3], 48) - top;
                                      Expect(out.Width == w && out.Height == h && out.Pixels != nullptr,
                                             "locks " + std::to_string(out.Width) + " x " + std::to_string(out.Height));
                                      for (int64_t y = 0; fault.empty() && y < h; ++y)
                                          for (int64_t x = 0; x < w; ++x) {
                                              uint32_t p;
                                              std::memcpy(&p, static_cast<uint8_t*>(out.Pixels) + y * out.Pitch + x * 4, 4);
                                              if ((p & 0xFFFFFF) != ReadPatternAt(left + x, top + y)) {
                                                  Expect(false, "pixel (" + std::to_string(left + x) + ", " +
                                                                    std::to_string(top + y) + ") reads otherwise");
                                                  break;
                                              }
                                          }
                                      G_D3D9_UnlockBackBuffer();
                                  }
                                  return int64_t{result};
                              },
                              [](const Args& a, int64_t got) {
                                  const bool some = std::min<int64_t>(a[2], 64) > std::max<int64_t>(a[0], 0) &&
                                                    std::min<int64_t>(a[3], 48) > std::max<int64_t>(a[1], 0);
                                  return WithFault(some ? 0 : -1, got);
                              },
                              false)),
              0);
    // A graph's lock reads the face its surface index names: an index
    // outside 0-5 is face 0; a plain graph has no faces 1-5 to read.
    GraphHandleData* drawable = GetGraphEntry(graphs.drawable);
    ASSERT_NE(drawable, nullptr);
    G_D3D9_FillGraph(drawable, 0x12, 0x34, 0x56, 0xFF, 0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_LockBackBuffer_graph", {0},
                              [drawable](const Args& a) {
                                  const RECT r{0, 0, 4, 4};
                                  BASEIMAGE out{};
                                  const int result = G_D3D9_LockBackBuffer(&r, &out, -1, drawable, I(a[0]), 0, 0, 1);
                                  if (result == 0) {
                                      uint32_t p = 0;
                                      std::memcpy(&p, out.Pixels, 4);
                                      Expect(out.Width == 4 && (p & 0xFFFFFF) == 0x123456, "reads another face");
                                      G_D3D9_UnlockBackBuffer();
                                  }
                                  return int64_t{result};
                              },
                              [](const Args& a, int64_t got) { return WithFault(a[0] >= 1 && a[0] <= 5 ? -1 : 0, got); })),
              0);
}

// A copy from the screen into the drawable graph (32 x 32): a source
// rectangle inside the screen and a destination inside the graph copy the
// pixels; any other lands nowhere (the device refuses it) and the graph
// keeps what it held. The source handle and the two words the back end
// does not read change nothing for a drawable graph.
TEST_F(GpuSweepD3D9, CopiesIntoAGraphLandWhereTheRuleSays) {
    const PictureScope pictures;
    PaintReadPattern();
    GraphHandleData* drawable = GetGraphEntry(graphs.drawable);
    ASSERT_NE(drawable, nullptr);
    IDirect3DSurface9* to = D3D9TileObjectsOf(&drawable->image->tiles[0])->Surfaces[0];
    ASSERT_NE(to, nullptr);
    D3DSURFACE_DESC desc{};
    to->GetDesc(&desc);
    const int tw = int(desc.Width);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CopyRectToGraph", {8, 4, 22, 16, 2, 3, -1, 0, 0, 0, 0},
                              [drawable, to, tw](const Args& a) {
                                  D3D9_ColorFill(to, nullptr, 0xFF808080u);
                                  const int r = G_D3D9_CopyRectToGraph(drawable, nullptr, I(a[6]), I(a[7]), I(a[8]), I(a[9]),
                                                                       I(a[10]), I(a[0]), I(a[1]), I(a[2]), I(a[3]),
                                                                       I(a[4]), I(a[5]));
                                  const std::vector<uint32_t> got = ReadPixels(to);
                                  const bool fromInside = a[0] >= 0 && a[1] >= 0 && a[0] < a[2] && a[1] < a[3] &&
                                                          a[2] <= 64 && a[3] <= 48;
                                  const int64_t w = a[2] - a[0], h = a[3] - a[1];
                                  const bool toInside = a[4] >= 0 && a[5] >= 0 && a[4] + w <= 32 && a[5] + h <= 32;
                                  const bool copied = fromInside && toInside;
                                  for (int y = 0; y < 32 && fault.empty(); ++y)
                                      for (int x = 0; x < 32; ++x) {
                                          const bool in = copied && x >= a[4] && x < a[4] + w && y >= a[5] && y < a[5] + h;
                                          const uint32_t want =
                                              in ? ReadPatternAt(x - a[4] + a[0], y - a[5] + a[1]) : 0x808080u;
                                          if ((got[size_t(y) * size_t(tw) + size_t(x)] & 0xFFFFFF) != want) {
                                              Expect(false, "graph pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                                                ") holds another colour");
                                              break;
                                          }
                                      }
                                  return int64_t{r};
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); },
                              false)),
              0);
    // Into a graph that is not drawable the copy goes through the lock of
    // the source: -1 is the draw target, any other negative handle the
    // screen; a handle of 0 or more that names no graph is refused. The
    // copied pixels land in a graph of its own (8 x 8, its pixels green).
    const int scratch = MakeGraph(8, 8);
    ASSERT_GT(scratch, 0);
    GraphHandleData* plain = GetGraphEntry(scratch);
    ASSERT_NE(plain, nullptr);
    IDirect3DTexture9* texture = D3D9PlainTextureOf(&plain->image->tiles[0]);
    ASSERT_NE(texture, nullptr);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), S_OK);
    D3DSURFACE_DESC plainDesc{};
    level->GetDesc(&plainDesc);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_CopyRectToGraph_plain", {-1},
                              [plain, level, &plainDesc](const Args& a) {
                                  G_D3D9_FillGraph(plain, 0, 255, 0, 255, 0);
                                  const std::vector<uint32_t> before = ReadPixels(level);
                                  const int r = G_D3D9_CopyRectToGraph(plain, nullptr, I(a[0]), -1, -1, 0, 0, 8, 3, 14, 9,
                                                                       1, 2);
                                  const std::vector<uint32_t> after = ReadPixels(level);
                                  const int tw = int(plainDesc.Width);
                                  for (int y = 0; y < 8 && fault.empty(); ++y)
                                      for (int x = 0; x < 8; ++x) {
                                          const bool in = r == 0 && x >= 1 && x < 7 && y >= 2 && y < 8;
                                          const uint32_t was = before[size_t(y) * size_t(tw) + size_t(x)] & 0xFFFFFF;
                                          const uint32_t want = in ? ReadPatternAt(x - 1 + 8, y - 2 + 3) : was;
                                          if ((after[size_t(y) * size_t(tw) + size_t(x)] & 0xFFFFFF) != want) {
                                              Expect(false, "graph pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                                                ") holds another colour");
                                              break;
                                          }
                                      }
                                  return int64_t{r};
                              },
                              [](const Args& a, int64_t got) { return WithFault(a[0] < 0 ? 0 : -1, got); })),
              0);
    level->Release();
    DeleteHandle(scratch);
}

// Buffer writes: elements outside the 16 of the buffer are refused before
// the source is read (a count past them reads nothing); inside, the source
// lands at its element and the rest keeps its bytes.
TEST_F(GpuSweepD3D9, BufferWritesLandAtTheirElements) {
    for (auto [name, index] : {std::pair{"G_D3D9_UpdateVertexBuffer", false}, std::pair{"G_D3D9_UpdateIndexBuffer", true}}) {
        static VertexBufferHandleData buffer;
        std::memset(&buffer, 0, sizeof buffer);
        buffer.elementSize = 4;
        buffer.elementCount = 16;
        IDirect3DVertexBuffer9* vb = nullptr;
        IDirect3DIndexBuffer9* ib = nullptr;
        IDirect3DBuffer9* object = nullptr;
        if (index) {
            ASSERT_EQ(D3D9_CreateIndexBufferQueued(64, 0, D3DFORMAT(102), D3DPOOL_SYSTEMMEM, &ib, 0), 0);
            std::memcpy(buffer.backEnd, &ib, sizeof ib);
            object = ib;
        } else {
            ASSERT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_SYSTEMMEM, &vb, 0), 0);
            std::memcpy(buffer.backEnd, &vb, sizeof vb);
            object = vb;
        }
        static uint32_t source[16];
        for (int i = 0; i < 16; ++i) source[i] = 0xC0DE0000u + uint32_t(i);
        EXPECT_EQ(RunRows(MakeRow(name, {0, 4},
                                  [index = index, object](const Args& a) {
                                      void* data = nullptr;
                                      D3D9_LockBuffer(object, 0, 0, &data, 0);
                                      std::memset(data, 0x77, 64);
                                      D3D9_UnlockBuffer(object);
                                      const int r = index ? G_D3D9_UpdateIndexBuffer(&buffer, I(a[0]), source, I(a[1]))
                                                          : G_D3D9_UpdateVertexBuffer(&buffer, I(a[0]), source, I(a[1]));
                                      D3D9_LockBuffer(object, 0, 0, &data, 0);
                                      uint32_t held[16];
                                      std::memcpy(held, data, 64);
                                      D3D9_UnlockBuffer(object);
                                      const bool written = r == 0;
                                      for (int i = 0; i < 16; ++i) {
                                          const bool in = written && i >= a[0] && i < a[0] + a[1];
                                          if (held[i] != (in ? source[i - a[0]] : 0x77777777u)) {
                                              Expect(false, "element " + std::to_string(i) + " holds another value");
                                              break;
                                          }
                                      }
                                      return int64_t{r};
                                  },
                                  [](const Args& a, int64_t got) {
                                      return WithFault(a[0] >= 0 && a[1] >= 0 && a[0] + a[1] <= 16 ? 0 : -1, got);
                                  })),
                  0)
            << name;
        object->Release();
    }
}

// A target slot binds the drawable graph's level-0 surface of the face its
// index names (face 0 for a plain graph's other indices), or nothing for a
// handle that names no graph; slots outside 1-7 are refused and the slots
// keep what they had.
TEST_F(GpuSweepD3D9, TargetSlotsBindTheGraphsSurface) {
    GraphHandleData* drawable = GetGraphEntry(graphs.drawable);
    ASSERT_NE(drawable, nullptr);
    D3D9TileObjects* o = D3D9TileObjectsOf(&drawable->image->tiles[0]);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_SetRenderTarget", {1, graphs.drawable, 0, 0},
                              [](const Args& a) {
                                  return int64_t{G_D3D9_SetRenderTarget(I(a[0]), I(a[1]), I(a[2]), I(a[3]))};
                              },
                              [o](const Args& a, int64_t got) {
                                  const bool slot = a[0] >= 1 && a[0] <= 7 && GraphicsSystem.shadersUsable != 0;
                                  if (!slot) {
                                      for (int i = 1; i < 8; ++i)
                                          Expect(D3D9State.RenderTargets[i] == nullptr, "slot " + std::to_string(i) + " changed");
                                      return WithFault(-1, got);
                                  }
                                  IDirect3DSurface9* want = nullptr;
                                  if (a[1] == graphs.drawable)
                                      want = o->Multisample != nullptr ? o->Multisample
                                                                       : o->Surfaces[a[2] >= 0 && a[2] < 6 ? a[2] : 0];
                                  Expect(D3D9State.RenderTargets[a[0]] == want, "binds another surface");
                                  G_D3D9_SetRenderTarget(I(a[0]), 0, 0, 0);
                                  return WithFault(0, got);
                              })),
              0);
}

// The pools: a queued get or return from the main thread cannot be handed
// over (no wait could answer it) and changes nothing; an entry of the pool
// given to the creators gets its object, whatever entry it is.
TEST_F(GpuSweepD3D9, PoolsAnswerQueuedRequestsFromTheMainThread) {
    constexpr D3DFORMAT argb = D3DFORMAT(21);
    static int32_t poolCount;
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPoolSurface", {4, 4, 0},
                              [](const Args& a) {
                                  poolCount = D3D9PoolSurfaces.Count;
                                  return int64_t{G_D3D9_GetPoolSurface(I(a[0]), I(a[1]), argb, I(a[2]))};
                              },
                              [](const Args& a, int64_t got) {
                                  if (got >= 0) G_D3D9_ReturnPoolSurface(int(got), 0);
                                  if (a[2] == 0 && a[0] == 4 && a[1] == 4) return got >= 0 ? "" : std::string("refuses");
                                  if (a[2] != 0) Expect(D3D9PoolSurfaces.Count == poolCount, "the pool changed");
                                  return a[2] != 0 ? WithFault(D3D9PoolNeverLent, got) : std::string();
                              },
                              false)),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_GetPoolTexture", {0, 4, 4, 1, 0},
                              [](const Args& a) {
                                  poolCount = D3D9PoolTextures.Count;
                                  return int64_t{G_D3D9_GetPoolTexture(I(a[0]), I(a[1]), I(a[2]), I(a[3]), argb, I(a[4]))};
                              },
                              [](const Args& a, int64_t got) {
                                  if (got >= 0) G_D3D9_ReturnPoolTexture(int(got), 0);
                                  if (a[4] == 0) return std::string();  // swept by the row of the sizes
                                  Expect(D3D9PoolTextures.Count == poolCount, "the pool changed");
                                  return WithFault(D3D9PoolNeverLent, got);
                              },
                              false)),
              0);
    // Entry 0 (lent or not) and the last entry: the object of the entry's
    // key is made; the entry is put back as it was.
    for (auto [name, surface] : {std::pair{"G_D3D9_CreatePoolSurface", true}, std::pair{"G_D3D9_CreatePoolTexture", false}})
        for (int entry : {0, D3D9PoolEntryCount - 1}) {
            if (surface) {
                const PoolSurfaceEntry kept = D3D9PoolSurfaces.Entries[entry];
                PoolSurfaceEntry& e = D3D9PoolSurfaces.Entries[entry];
                e.Width = 4, e.Height = 2, e.Format = argb, e.Object = nullptr;
                EXPECT_EQ(G_D3D9_CreatePoolSurface(entry), 0) << name << " " << entry;
                D3DSURFACE_DESC d{};
                if (e.Object != nullptr) e.Object->GetDesc(&d);
                EXPECT_TRUE(d.Width == 4 && d.Height == 2 && d.Pool == D3DPOOL_SYSTEMMEM) << name << " " << entry;
                if (e.Object != nullptr) e.Object->Release();
                e = kept;
            } else {
                const PoolTextureEntry kept = D3D9PoolTextures.Entries[entry];
                PoolTextureEntry& e = D3D9PoolTextures.Entries[entry];
                e.Cube = 0, e.Width = 4, e.Height = 2, e.Levels = 1, e.Format = argb, e.Object = nullptr;
                EXPECT_EQ(G_D3D9_CreatePoolTexture(entry), 0) << name << " " << entry;
                D3DSURFACE_DESC d{};
                if (e.Object != nullptr) static_cast<IDirect3DTexture9*>(e.Object)->GetLevelDesc(0, &d);
                EXPECT_TRUE(d.Width == 4 && d.Height == 2 && d.Usage == D3DUSAGE_DYNAMIC) << name << " " << entry;
                if (e.Object != nullptr) e.Object->Release();
                e = kept;
            }
        }
}

// The caller's vertex lists: a quad of two triangles over (8-23, 8-19) in
// white; the flags, the two words the back end ignores and the extra
// preparation flags leave the picture as it is; counts of 0 or less draw
// nothing.
TEST_F(GpuSweepD3D9, VertexListsDrawTheirTriangles) {
    const PictureScope pictures;
    static float list[6 * 7];
    auto makeList = [] {
        const float xy[6][2] = {{8, 8}, {24, 8}, {8, 20}, {24, 20}, {8, 20}, {24, 8}};
        for (int i = 0; i < 6; ++i) {
            float* v = &list[i * 7];
            v[0] = xy[i][0] - 0.5f, v[1] = xy[i][1] - 0.5f, v[2] = 0.0f, v[3] = 1.0f;
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(&v[4], &white, 4);
            v[5] = v[6] = 0.0f;
        }
    };
    const std::vector<uint32_t> quad = Picture(0, 0xFFFFFF, [](int x, int y) { return x >= 8 && x < 24 && y >= 8 && y < 20; });
    // (The primitive type has its row with the shapes; here it is a list of
    // triangles.)
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_DrawVertexList2D", {6, 0, 0, 0, 0, 0},
                              [&](const Args& a) -> int64_t {
                                  makeList();
                                  FillScreen(0);
                                  const int count = a[0] > 6 ? 6 : I(a[0]);  // the list holds 6
                                  const int r = G_D3D9_DrawVertexList2D(list, count, 4, nullptr, I(a[3]), I(a[1]),
                                                                        I(a[4]), I(a[5]), I(a[2]));
                                  const std::string why = SamePicture(count == 6 ? quad : Black(), ReadScreen());
                                  Expect(why.empty(), why);
                                  return r;
                              },
                              [](const Args& a, int64_t got) { return WithFault(a[0] > 0 ? 0 : -1, got); },
                              false)),
              0);
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_DrawUserVertexList", {6, 0, 0, 0, 0, 0, 0},
                              [&](const Args& a) -> int64_t {
                                  makeList();
                                  FillScreen(0);
                                  const int count = a[0] > 6 ? 6 : I(a[0]);
                                  const int r = G_D3D9_DrawUserVertexList(list, count, 4, nullptr, uint32_t(a[1]), I(a[2]),
                                                                          I(a[3]), I(a[4]), I(a[5]), I(a[6]), 0);
                                  const std::string why = SamePicture(count == 6 ? quad : Black(), ReadScreen());
                                  Expect(why.empty(), why);
                                  return r;
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); },
                              false)),
              0);
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    G_D3D9_State_ResetVertexShader(0);
    G_D3D9_State_ResetPixelShader(0);
}


// ---- Transfers into a graph's texture, read back texel by texel: a graph
// of its own (20 x 12, one tile), an image of 20 x 12 without alpha whose
// pixel (3, 2) is the graph's transparent colour.
// (A scene of its own, not a fixture: the suite starts the device once.)
class TransferScene {
public:
    void Make() {
        handle = MakeGraph(20, 12);
        ASSERT_GT(handle, 0);
        graph = GetGraphEntry(handle);
        ASSERT_NE(graph, nullptr);
        tile = &graph->image->tiles[0];
        ASSERT_EQ(D3D9PlainTextureOf(tile)->GetSurfaceLevel(0, &level), S_OK);
        key = graph->image->transparentColour & 0xFFFFFF;
        ColorFormatRecord format;
        InitColorFormatXRGB8(&format);
        ASSERT_EQ(CreateBaseImageWithColorFormat(20, 12, &format, &image), 0);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + size_t(y) * image.Pitch)[x] = Source(x, y);
        std::memset(&noAlpha, 0, sizeof noAlpha);
        before = Texels();
    }
    ~TransferScene() {
        if (level != nullptr) level->Release();
        FreeImageBuffer(&image);
        if (handle > 0) DeleteHandle(handle);
    }
    void Whole();
    void Levels();
    uint32_t Source(int64_t x, int64_t y) const {
        return x == 3 && y == 2 ? key : uint32_t(x * 10 + 5) << 16 | uint32_t(y * 15 + 3) << 8 | 0x40;
    }
    // The graph's 20 x 12 texels, 0xAARRGGBB.
    std::vector<uint32_t> Texels() {
        const std::vector<uint32_t> all = ReadPixels(level);
        std::vector<uint32_t> used;
        if (all.size() != size_t(tile->textureWidth) * size_t(tile->textureHeight)) return used;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) used.push_back(all[size_t(y) * size_t(tile->textureWidth) + size_t(x)]);
        return used;
    }
    // The texels back as they were before the call.
    void Restore() {
        D3DLOCKED_RECT locked{};
        IDirect3DSurface9* work = nullptr;
        D3D9_CreateOffscreenPlainSurface(UINT(tile->textureWidth), UINT(tile->textureHeight), kArgb, D3DPOOL_SYSTEMMEM,
                                         &work);
        work->LockRect(&locked, nullptr, 0);
        for (int y = 0; y < 12; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), &before[size_t(y) * 20], 80);
        work->UnlockRect();
        const RECT all{0, 0, 20, 12};
        const POINT at{0, 0};
        D3D9_UpdateSurfaceQueued(work, &all, level, &at, 0);
        work->Release();
    }
    // "" when the texels in `dest` (graph coordinates, right and bottom
    // exclusive) hold the image's pixels from (sx, sy) on, with the alpha
    // the rule gives, and the rest holds what it held.
    // With `repeatRight` the column right of the destination repeats its
    // last column (the edge a level transfer fills at the used width).
    std::string Landed(bool written, int64_t dx, int64_t dy, int64_t w, int64_t h, int64_t sx, int64_t sy, int64_t option,
                       int64_t colourKey, bool repeatRight = false) {
        const std::vector<uint32_t> got = Texels();
        if (got.size() != 240) return "the texture cannot be read";
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                uint32_t want = before[size_t(y) * 20 + size_t(x)];
                const bool repeated = written && repeatRight && x == dx + w && y >= dy && y < dy + h;
                if ((written && x >= dx && x < dx + w && y >= dy && y < dy + h) || repeated) {
                    const uint32_t rgb = Source(sx + (repeated ? w - 1 : x - dx), sy + y - dy);
                    uint32_t alpha = 0xFF;
                    if (option != 0) alpha = rgb >> 16 & 0xFF;
                    else if (colourKey != 0 && rgb == key) alpha = 0;
                    want = alpha << 24 | rgb;
                }
                if (got[size_t(y) * 20 + size_t(x)] != want) {
                    char text[96];
                    std::snprintf(text, sizeof text, "texel (%d, %d) is %08X, not %08X", x, y, got[size_t(y) * 20 + size_t(x)],
                                  want);
                    return text;
                }
            }
        return "";
    }
    int handle = -1;
    GraphHandleData* graph = nullptr;
    GraphTextureTile* tile = nullptr;
    IDirect3DSurface9* level = nullptr;
    uint32_t key = 0;
    BASEIMAGE image{}, noAlpha{};
    std::vector<uint32_t> before;
};

// The whole transfer: the source cut to the image moves the destination by
// what it cut; the tile takes what lands on it; a handle that names no
// graph is refused; a conversion option that is not 0 writes the red
// channel as alpha; the transparent-colour switch makes the key colour's
// pixels transparent (not with the red as alpha); a queued transfer cannot be handed over from the main thread.
TEST_F(GpuSweepD3D9, TheImageLandsWhereItsRectangleSays) {
    TransferScene scene;
    scene.Make();
    if (!HasFatalFailure()) scene.Whole();
}
void TransferScene::Whole() {
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_TransferImageToTexture", {2, 1, 14, 9, 3, 2, handle, 0, 0, 0, 0},
                              [this](const Args& a) {
                                  Restore();
                                  const RECT r{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                                  const int result = G_D3D9_TransferImageToTexture(&r, I(a[4]), I(a[5]), I(a[6]), &image,
                                                                                   &noAlpha, I(a[7]), I(a[8]), I(a[9]),
                                                                                   I(a[10]));
                                  const int64_t left = std::max<int64_t>(a[0], 0), top = std::max<int64_t>(a[1], 0);
                                  const int64_t w = std::min<int64_t>(a[2], 20) - left, h = std::min<int64_t>(a[3], 12) - top;
                                  const int64_t x = HeldInt(a[4] + (left - a[0])), y = HeldInt(a[5] + (top - a[1]));
                                  const std::string why =
                                      Landed(result == 0 && w > 0 && h > 0, x, y, w, h, left, top, a[7], a[8]);
                                  Expect(why.empty(), why);
                                  return int64_t{result};
                              },
                              [this](const Args& a, int64_t got) {
                                  const int64_t left = std::max<int64_t>(a[0], 0), top = std::max<int64_t>(a[1], 0);
                                  const int64_t w = std::min<int64_t>(a[2], 20) - left, h = std::min<int64_t>(a[3], 12) - top;
                                  if (w <= 0 || h <= 0) return WithFault(0, got);
                                  if (a[6] != handle) return WithFault(-1, got);
                                  const int64_t x = HeldInt(a[4] + (left - a[0])), y = HeldInt(a[5] + (top - a[1]));
                                  const bool reaches = x < 20 && x + w > 0 && y < 12 && y + h > 0;
                                  return WithFault(reaches && a[10] != 0 ? -1 : 0, got);
                              },
                              false)),
              0);
}

// One level of the tile's texture (and the levels of a mip-mapped one),
// through a pooled surface: the source rectangle lies in the image and has
// the destination's size, the destination lies in the texture size given,
// and the format record is the texture format's own; anything else is
// refused and the texture keeps what it held. What is written is the
// image's rectangle, converted.
TEST_F(GpuSweepD3D9, LevelsTakeOnlyRectanglesThatFit) {
    TransferScene scene;
    scene.Make();
    if (!HasFatalFailure()) scene.Levels();
}
void TransferScene::Levels() {
    TransferSource source{};
    source.Image = &image;
    source.Alpha = &noAlpha;
    source.TextureFormat = kArgb;
    source.ImageBytes = size_t(image.Pitch) * 12;
    const ColorFormatRecord* own = G_D3D9_GetColorDataOfFormat(kArgb);
    ASSERT_NE(own, nullptr);
    IDirect3DBaseTexture9* texture = D3D9PlainTextureOf(tile);
    const int tw = tile->textureWidth, th = tile->textureHeight;
    auto fits = [tw, th](const Args& a) {
        const bool from = a[0] >= 0 && a[1] >= 0 && a[0] < a[2] && a[1] < a[3] && a[2] <= 20 && a[3] <= 12;
        const bool to = a[8] > 0 && a[9] > 0 && a[4] >= 0 && a[5] >= 0 && a[4] < a[6] && a[5] < a[7] && a[6] <= a[8] &&
                        a[7] <= a[9] && a[8] <= tw && a[9] <= th;
        return from && to && a[2] - a[0] == a[6] - a[4] && a[3] - a[1] == a[7] - a[5];
    };
    for (bool mipmaps : {false, true}) {
        const char* name = mipmaps ? "G_D3D9_TransferMipmaps" : "G_D3D9_TransferTextureLevel";
        EXPECT_EQ(RunRows(MakeRow(name, {2, 1, 14, 9, 4, 3, 16, 11, tw, th},
                                  [&, mipmaps](const Args& a) {
                                      Restore();
                                      const RECT from{I(a[0]), I(a[1]), I(a[2]), I(a[3])};
                                      const RECT to{I(a[4]), I(a[5]), I(a[6]), I(a[7])};
                                      const int r = mipmaps ? G_D3D9_TransferMipmaps(source, from, to, 1, texture, I(a[8]),
                                                                                     I(a[9]), own, 0)
                                                            : G_D3D9_TransferTextureLevel(source, from, to, 1, texture,
                                                                                          I(a[8]), I(a[9]), 20, 12, own, 0);
                                      const std::string why = Landed(r == 0, a[4], a[5], a[6] - a[4], a[7] - a[5], a[0],
                                                                     a[1], 0, 0);
                                      Expect(why.empty(), why);
                                      return int64_t{r};
                                  },
                                  [fits](const Args& a, int64_t got) { return WithFault(fits(a) ? 0 : -1, got); },
                                  false)),
                  0)
            << name;
        // The format record field by field: only the texture format's own
        // record is taken.
        std::vector<Field> narrow, wide;
        for (const char* f : {"Type", "ChannelCount", "ChannelBits", "IsFloat", "BytesPerPixel", "ColorBits",
                              "UnusedShift", "UnusedBits", "RedBits", "GreenBits", "BlueBits", "AlphaBits", "RedShift",
                              "GreenShift", "BlueShift", "AlphaShift"})
            narrow.push_back({f, narrow.size()});
        for (const Field& f : Fields("Palette[0]", offsetof(ColorFormatRecord, Palette), 4, 1)) narrow.push_back(f);
        for (const char* f : {"RedMask", "GreenMask", "BlueMask", "AlphaMask", "UnusedMask"})
            wide.push_back({f, offsetof(ColorFormatRecord, RedMask) + 4 * wide.size()});
        // (The level's destination ends at a used width of 19: its right
        // column is repeated into column 19.)
        auto record = [&, mipmaps](const ColorFormatRecord& r, const Field&, auto) -> std::string {
            Restore();
            const RECT from{2, 1, 13, 9}, to{8, 3, 19, 11};
            const int got = mipmaps ? G_D3D9_TransferMipmaps(source, from, to, 1, texture, tw, th, &r, 0)
                                    : G_D3D9_TransferTextureLevel(source, from, to, 1, texture, tw, th, 19, 12, &r, 0);
            const bool same = std::memcmp(&r, own, sizeof r) == 0;
            if (got != (same ? 0 : -1)) return Want(same ? 0 : -1, got);
            return Landed(same, 8, 3, 11, 8, 2, 1, 0, 0, !mipmaps);
        };
        EXPECT_EQ(SweepFields<uint8_t>(name, *own, narrow, record), 0);
        EXPECT_EQ(SweepFields<uint32_t>(name, *own, wide, record), 0);
        EXPECT_EQ(SweepFields<int32_t>(name, *own, {{"HighestPaletteIndex", offsetof(ColorFormatRecord, HighestPaletteIndex)}},
                                       record),
                  0);
    }
}


// The filter frame's begin: the plan follows the code and, for the hue
// operation, the hue mode of the parameters (mode 1 is one pass, any other
// two while shaders are usable); no other parameter changes it.
TEST_F(GpuSweepD3D9, TheFilterPlanReadsOnlyTheHueMode) {
    std::vector<Field> ints, floats, words;
    for (auto [name, at] : {std::pair{"gaussWidth", offsetof(GraphFilterParams, gaussWidth)},
                            std::pair{"clipComparison", offsetof(GraphFilterParams, clipComparison)},
                            std::pair{"clipFill", offsetof(GraphFilterParams, clipFill)},
                            std::pair{"scaleMinimum", offsetof(GraphFilterParams, scaleMinimum)},
                            std::pair{"scaleMaximum", offsetof(GraphFilterParams, scaleMaximum)},
                            std::pair{"hsbMode", offsetof(GraphFilterParams, hsbMode)},
                            std::pair{"gradientGraph", offsetof(GraphFilterParams, gradientGraph)},
                            std::pair{"gradientReverse", offsetof(GraphFilterParams, gradientReverse)},
                            std::pair{"uvGraph", offsetof(GraphFilterParams, uvGraph)},
                            std::pair{"resampleWidth", offsetof(GraphFilterParams, resampleWidth)},
                            std::pair{"resampleHeight", offsetof(GraphFilterParams, resampleHeight)},
                            std::pair{"ssaoGraph", offsetof(GraphFilterParams, ssaoGraph)},
                            std::pair{"ssaoColour", offsetof(GraphFilterParams, ssaoColour)},
                            std::pair{"ssaoGraph2", offsetof(GraphFilterParams, ssaoGraph2)},
                            std::pair{"mixSelectors[0]", offsetof(GraphFilterParams, mixSelectors)},
                            std::pair{"premultiplied", offsetof(GraphFilterParams, premultiplied)}})
        ints.push_back({name, at});
    for (auto [name, at] : {std::pair{"gaussStrength", offsetof(GraphFilterParams, gaussStrength)},
                            std::pair{"clipThreshold", offsetof(GraphFilterParams, clipThreshold)},
                            std::pair{"clipFillColour[0]", offsetof(GraphFilterParams, clipFillColour)},
                            std::pair{"hsbHue", offsetof(GraphFilterParams, hsbHue)},
                            std::pair{"hsbSaturation", offsetof(GraphFilterParams, hsbSaturation)},
                            std::pair{"hsbBrightness", offsetof(GraphFilterParams, hsbBrightness)},
                            std::pair{"monoCb", offsetof(GraphFilterParams, monoCb)},
                            std::pair{"monoCr", offsetof(GraphFilterParams, monoCr)},
                            std::pair{"levelInMinimum", offsetof(GraphFilterParams, levelInMinimum)},
                            std::pair{"levelInMaximum", offsetof(GraphFilterParams, levelInMaximum)},
                            std::pair{"levelGamma", offsetof(GraphFilterParams, levelGamma)},
                            std::pair{"levelOutMinimum", offsetof(GraphFilterParams, levelOutMinimum)},
                            std::pair{"levelOutMaximum", offsetof(GraphFilterParams, levelOutMaximum)},
                            std::pair{"twoColorThreshold", offsetof(GraphFilterParams, twoColorThreshold)},
                            std::pair{"twoColorLow[0]", offsetof(GraphFilterParams, twoColorLow)},
                            std::pair{"twoColorHigh[0]", offsetof(GraphFilterParams, twoColorHigh)},
                            std::pair{"ssaoParams[0]", offsetof(GraphFilterParams, ssaoParams)},
                            std::pair{"ssaoLast", offsetof(GraphFilterParams, ssaoLast)},
                            std::pair{"floatScale[0]", offsetof(GraphFilterParams, floatScale)}})
        floats.push_back({name, at});
    words = {{"replaceTarget", offsetof(GraphFilterParams, replaceTarget)},
             {"replaceNew", offsetof(GraphFilterParams, replaceNew)}};
    GraphFilterParams base{};
    const bool shaders = GraphicsSystem.shadersUsable != 0;
    auto planned = [&](const GraphFilterParams& p, const Field& f, auto v) -> std::string {
        for (int code : {5, 9}) {
            GraphFilterOperation op{};
            op.code = code;
            op.source = graphs.plain;
            op.destination = graphs.drawable;
            op.x2 = 20, op.y2 = 12;
            op.divisor = 1;
            if (const int r = GFilter_D3D9_Begin(&op, &p); r != 0) return Want(0, r);
            const int passes = op.passCount, work = op.workTargetFlag;
            GFilter_D3D9_End();
            const bool oneHue = f.name == "hsbMode" && int64_t(v) == 1;
            const int want = !shaders || code == 9 || oneHue ? 1 : 2;
            if (passes != want || work != 1)
                return "code " + std::to_string(code) + " plans " + std::to_string(passes) + " passes";
        }
        return "";
    };
    EXPECT_EQ(SweepFields<int32_t>("GFilter_D3D9_Begin", base, ints, planned), 0);
    EXPECT_EQ(SweepFields<float>("GFilter_D3D9_Begin", base, floats, planned), 0);
    EXPECT_EQ(SweepFields<uint32_t>("GFilter_D3D9_Begin", base, words, planned), 0);
}

// The user shader selection a filter pass replaces: the save writes the
// draw state's shaders and its stage images 0 to count - 1 (count held in
// 0-2) whatever the record held; the restore puts back what the record
// holds.
TEST_F(GpuSweepD3D9, ShaderSelectionsGoBackAsTheyWere) {
    DrawState& d = GraphicsDrawState;
    const DrawState kept = d;
    d.userVertexShader = 11, d.userPixelShader = 12, d.textureStages[0] = 13, d.textureStages[1] = 14;
    const std::vector<Field> fields = {{"vertexShader", offsetof(D3D9FilterShaderSelection, vertexShader)},
                                       {"pixelShader", offsetof(D3D9FilterShaderSelection, pixelShader)},
                                       {"stages[0]", offsetof(D3D9FilterShaderSelection, stages)},
                                       {"count", offsetof(D3D9FilterShaderSelection, count)}};
    const D3D9FilterShaderSelection base{21, 22, {23, 24}, 2};
    EXPECT_EQ(SweepFields<int32_t>("GFilter_D3D9_SaveShaders", base, fields,
                                   [](const D3D9FilterShaderSelection& prior, const Field&, int32_t) -> std::string {
                                       for (int count : {INT32_MIN, -1, 0, 1, 2, INT32_MAX}) {
                                           D3D9FilterShaderSelection out = prior;
                                           GFilter_D3D9_SaveShaders(&out, count);
                                           const int held = std::clamp(count, 0, 2);
                                           if (out.vertexShader != 11 || out.pixelShader != 12 || out.count != held ||
                                               out.stages[0] != (held > 0 ? 13 : 0) || out.stages[1] != (held > 1 ? 14 : 0))
                                               return "saves another selection for count " + std::to_string(count);
                                       }
                                       return "";
                                   }),
              0);
    EXPECT_EQ(SweepFields<int32_t>("GFilter_D3D9_RestoreShaders", base, fields,
                                   [&d](const D3D9FilterShaderSelection& s, const Field&, int32_t) -> std::string {
                                       d.userVertexShader = 11, d.userPixelShader = 12, d.textureStages[0] = 13;
                                       d.textureStages[1] = 14;
                                       GFilter_D3D9_RestoreShaders(&s);
                                       const int64_t count = std::clamp<int64_t>(s.count, 0, 2);
                                       return d.userVertexShader == s.vertexShader && d.userPixelShader == s.pixelShader &&
                                                      d.textureStages[0] == (count > 0 ? s.stages[0] : 13) &&
                                                      d.textureStages[1] == (count > 1 ? s.stages[1] : 14)
                                                  ? ""
                                                  : "the draw state holds another selection";
                                   }),
              0);
    d = kept;
}

// The sides' numbers reach the constants their pass draws with as the rule
// forms them (worked out in double here), NaN and the infinities included:
// the mono tint's offsets, the hue, saturation (times 5 above 0) and
// brightness, the two-colour threshold / 255, the bright-clip threshold.
TEST_F(GpuSweepD3D9Filters, SidesHandTheirNumbersToThePass) {
    GraphFilterOperation* o = &op;
    auto clear = [] { std::memset(D3D9ShaderConstants.Records[3][1].Values, 0x7F, 16 * 3); };
    static const float colour[4] = {0.5f, 0.25f, 0.75f, 1.0f};
    int failures = 0;
    auto check = [&failures](const char* row, int which, float v, int result, int reg,
                             std::array<double, 4> want) {
        // The side's layer of the pixel registers keeps what its pass drew
        // with (the pass gives the registers back, their values stay).
        const float* got = LayerRegister(3, 1, reg);
        std::string why = result == 0 ? "" : Want(0, result);
        for (int i = 0; i < 4 && why.empty(); ++i)
            if (!NearFloat(got[i], want[size_t(i)]))
                why = "c" + std::to_string(reg) + "[" + std::to_string(i) + "] is " + ShowFloat(got[i]);
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << row << " argument " << which << " = " << ShowFloat(v) << ": " << why;
    };
    for (float v : TypeEnds<float>())
        for (int which : {0, 1, 2}) {
            const float cb = which == 0 ? v : 0.25f, cr = which == 1 ? v : 0.125f;
            const double b = cb, r = cr;
            clear();
            if (which < 2)
                check("GFilter_D3D9_Mono", which, v, GFilter_D3D9_Mono(o, cb, cr), 1,
                      {r * double(1.402f), -b * double(0.34414f) - r * double(0.71414f), b * double(1.772f), 0.0});
            const float hue = which == 0 ? v : 30.0f, saturation = which == 1 ? v : 0.5f, bright = which == 2 ? v : -0.25f;
            clear();
            check("GFilter_D3D9_Hsb", which, v, GFilter_D3D9_Hsb(o, 1, hue, saturation, bright, 0), 0,
                  {hue, saturation > 0.0f ? double(saturation) * 5.0 : double(saturation), bright, 0.0});
            if (which == 0) {
                clear();
                check("GFilter_D3D9_TwoColor", 0, v, GFilter_D3D9_TwoColor(o, v, colour, colour, 0), 0,
                      {double(0.299f), double(0.587f), double(0.114f), double(v) / 255.0});
                clear();
                check("GFilter_D3D9_BrightClip", 0, v, GFilter_D3D9_BrightClip(o, 2, v, 1, colour, 0), 0, {v, v, v, v});
            }
        }
    EXPECT_EQ(failures, 0);
}

// A caller's draw-setting record: every render-state value goes to the
// device as it is, but -1, which leaves the value sent before; the stage
// count is held in 0-16 and the stages are walked from 0 while the one
// before did not end the chain (0 and 1 always); a walked stage's texture
// handle gives its graph's texture (a word naming no graph gives none), its
// coordinate index, result and six operation values go out as they are,
// but -1. The stages after the walk are unbound.
std::string SettingApplied(const UserDrawSetting& r, const D3D9BlendStateCache& was, const D3D9StageCacheEntry* stagesWere,
                           IDirect3DBaseTexture9* plainTexture) {
    const D3D9BlendStateCache& b = D3D9BlendState;
    auto state = [](int32_t got, int32_t before, int32_t given) { return got == (given == -1 ? before : given); };
    if (!state(b.AlphaTestEnable, was.AlphaTestEnable, r.AlphaTestEnable) || !state(b.AlphaRef, was.AlphaRef, r.AlphaRef) ||
        !state(b.AlphaFunc, was.AlphaFunc, r.AlphaFunc) || !state(b.BlendEnable, was.BlendEnable, r.BlendEnable) ||
        !state(b.SeparateAlphaEnable, was.SeparateAlphaEnable, r.SeparateAlphaEnable) ||
        !state(b.SrcBlend, was.SrcBlend, r.SrcBlend) || !state(b.DestBlend, was.DestBlend, r.DestBlend) ||
        !state(b.BlendOp, was.BlendOp, r.BlendOp) || !state(b.SrcBlendAlpha, was.SrcBlendAlpha, r.SrcBlendAlpha) ||
        !state(b.DestBlendAlpha, was.DestBlendAlpha, r.DestBlendAlpha) ||
        !state(b.BlendOpAlpha, was.BlendOpAlpha, r.BlendOpAlpha))
        return "another render state went out";
    if (b.TextureFactor != uint32_t(r.TextureFactor)) return "another texture factor went out";
    const uint32_t f = uint32_t(r.TextureFactor);
    const float c5[4] = {float(f & 0xFF) / 255.0f, float(f >> 8 & 0xFF) / 255.0f, float(f >> 16 & 0xFF) / 255.0f,
                         float(f >> 24) / 255.0f};
    if (!SameFloats(D3D9State.PixelConstantC5, c5, 4)) return "c5 holds another factor";
    const int count = std::clamp(r.StageCount, 0, 16);
    int walked = 0;
    while (walked < count && (walked < 2 || r.Stages[walked - 1].AlphaOp != D3DTOP_DISABLE)) ++walked;
    for (int n = 0; n < 16; ++n) {
        const D3D9StageCacheEntry& c = D3D9StageCache[n];
        const D3D9StageCacheEntry& o = stagesWere[n];
        const TextureStageRecord& s = r.Stages[n];
        const std::string at = "stage " + std::to_string(n) + ": ";
        if (n >= walked) {
            if (c.Texture != nullptr) return at + "keeps a texture past the walk";
            continue;
        }
        if (c.Texture != (s.Texture == graphs.plain ? plainTexture : nullptr)) return at + "takes another texture";
        if (uint32_t(n) < D3D9Info.TextureStageCount &&
            c.TexCoordIndex != (s.TexCoordIndex == -1 ? o.TexCoordIndex : uint32_t(s.TexCoordIndex)))
            return at + "sends another coordinate index";
        if (D3D9Info.TempRegisterSupported != 0 && s.ResultToTemp != -1 &&
            c.ResultArg != (s.ResultToTemp != 0 ? D3DTA_TEMP : D3DTA_CURRENT))
            return at + "sends another result";
        const int32_t given[6] = {s.AlphaArg1, s.AlphaArg2, s.AlphaOp, s.ColorArg1, s.ColorArg2, s.ColorOp};
        const int32_t got[6] = {c.AlphaArg1, c.AlphaArg2, c.AlphaOp, c.ColorArg1, c.ColorArg2, c.ColorOp};
        const int32_t before[6] = {o.AlphaArg1, o.AlphaArg2, o.AlphaOp, o.ColorArg1, o.ColorArg2, o.ColorOp};
        for (int k = 0; k < 6 && uint32_t(n) < D3D9Info.TextureStageCount; ++k)
            if (got[k] != (given[k] == -1 ? before[k] : given[k])) return at + "sends another operation value";
    }
    return "";
}

UserDrawSetting OrdinarySetting() {
    UserDrawSetting r{};
    r.AlphaTestEnable = 1, r.AlphaRef = 128, r.AlphaFunc = 5;
    r.BlendEnable = 1, r.SeparateAlphaEnable = 0, r.TextureFactor = int32_t(0x80FFFFFFu);
    r.SrcBlend = 5, r.DestBlend = 6, r.BlendOp = 1, r.SrcBlendAlpha = 5, r.DestBlendAlpha = 6, r.BlendOpAlpha = 1;
    r.StageCount = 2;
    auto stage = [](intptr_t texture, int32_t coord, int16_t arg1, int16_t op) {
        TextureStageRecord s{};
        s.Texture = texture, s.TexCoordIndex = coord, s.ResultToTemp = 0;
        s.AlphaArg1 = s.ColorArg1 = arg1, s.AlphaArg2 = s.ColorArg2 = int16_t(D3DTA_DIFFUSE);
        s.AlphaOp = s.ColorOp = op;
        return s;
    };
    r.Stages[0] = stage(graphs.plain, 0, int16_t(D3DTA_TEXTURE), int16_t(D3DTOP_MODULATE));
    r.Stages[1] = stage(0, 1, int16_t(D3DTA_CURRENT), int16_t(D3DTOP_DISABLE));
    return r;
}

std::vector<Field> SettingStateFields() {
    std::vector<Field> f;
    for (auto [name, at] : {std::pair{"AlphaTestEnable", offsetof(UserDrawSetting, AlphaTestEnable)},
                            std::pair{"AlphaRef", offsetof(UserDrawSetting, AlphaRef)},
                            std::pair{"AlphaFunc", offsetof(UserDrawSetting, AlphaFunc)},
                            std::pair{"BlendEnable", offsetof(UserDrawSetting, BlendEnable)},
                            std::pair{"SeparateAlphaEnable", offsetof(UserDrawSetting, SeparateAlphaEnable)},
                            std::pair{"TextureFactor", offsetof(UserDrawSetting, TextureFactor)},
                            std::pair{"SrcBlend", offsetof(UserDrawSetting, SrcBlend)},
                            std::pair{"DestBlend", offsetof(UserDrawSetting, DestBlend)},
                            std::pair{"BlendOp", offsetof(UserDrawSetting, BlendOp)},
                            std::pair{"SrcBlendAlpha", offsetof(UserDrawSetting, SrcBlendAlpha)},
                            std::pair{"DestBlendAlpha", offsetof(UserDrawSetting, DestBlendAlpha)},
                            std::pair{"BlendOpAlpha", offsetof(UserDrawSetting, BlendOpAlpha)},
                            std::pair{"StageCount", offsetof(UserDrawSetting, StageCount)}})
        f.push_back({name, at});
    return f;
}
// The fields of stage n of a setting record.
std::vector<Field> StageFields(int n, bool words) {
    const size_t at = offsetof(UserDrawSetting, Stages) + size_t(n) * sizeof(TextureStageRecord);
    if (words)
        return {{"Stages[" + std::to_string(n) + "].TexCoordIndex", at + offsetof(TextureStageRecord, TexCoordIndex)},
                {"Stages[" + std::to_string(n) + "].ResultToTemp", at + offsetof(TextureStageRecord, ResultToTemp)}};
    std::vector<Field> f;
    for (auto [name, off] : {std::pair{"AlphaArg1", offsetof(TextureStageRecord, AlphaArg1)},
                             std::pair{"AlphaArg2", offsetof(TextureStageRecord, AlphaArg2)},
                             std::pair{"AlphaOp", offsetof(TextureStageRecord, AlphaOp)},
                             std::pair{"ColorArg1", offsetof(TextureStageRecord, ColorArg1)},
                             std::pair{"ColorArg2", offsetof(TextureStageRecord, ColorArg2)},
                             std::pair{"ColorOp", offsetof(TextureStageRecord, ColorOp)}})
        f.push_back({"Stages[" + std::to_string(n) + "]." + name, at + off});
    return f;
}

TEST_F(GpuSweepD3D9, SettingRecordsGoToTheDeviceAsTheyAre) {
    GraphHandleData* plain = GetGraphEntry(graphs.plain);
    ASSERT_NE(plain, nullptr);
    IDirect3DBaseTexture9* plainTexture = D3D9TileObjectsOf(&plain->image->tiles[0])->Texture;
    const UserDrawSetting base = OrdinarySetting();
    for (auto [name, viaState] : {std::pair{"G_D3D9_ApplyDrawTextures", false}, std::pair{"G_D3D9_State_SetUserDrawSetting", true}}) {
        auto applied = [&, viaState = viaState](const UserDrawSetting& r, const Field&, auto) -> std::string {
            const D3D9BlendStateCache was = D3D9BlendState;
            D3D9StageCacheEntry stages[16];
            std::memcpy(stages, D3D9StageCache, sizeof stages);
            UserDrawSetting given = r;
            const int got = viaState ? G_D3D9_State_SetUserDrawSetting(&given, 0, 1, 1) : G_D3D9_ApplyDrawTextures(&given, 0, 1, 1);
            if (got != 0) return Want(0, got);
            if (std::memcmp(&given, &r, sizeof r) != 0) return "changes the caller's record";
            if (viaState && !(D3D9Draw.BlendDirty == 1 && D3D9Draw.TextureDirty == 1 && D3D9Draw.PrepareNeeded == 1))
                return "leaves the next draw's set-up undone";
            return SettingApplied(r, was, stages, plainTexture);
        };
        EXPECT_EQ(SweepFields<int32_t>(name, base, SettingStateFields(), applied), 0) << name;
        for (int n : {0, 1}) {
            EXPECT_EQ(SweepFields<int32_t>(name, base, StageFields(n, true), applied), 0) << name;
            EXPECT_EQ(SweepFields<int16_t>(name, base, StageFields(n, false), applied), 0) << name;
        }
        // The texture words as handles: only a live graph's handle gives a
        // texture.
        EXPECT_EQ(SweepFields<int64_t>(name, base,
                                       {{"Stages[0].Texture", offsetof(UserDrawSetting, Stages) +
                                                                  offsetof(TextureStageRecord, Texture)}},
                                       applied),
                  0)
            << name;
    }
    FlushPendingVertices(0);
    D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 1;
    G_D3D9_State_ReapplyAll();
}

// ---- The stage table: its entries as the blend classes describe them.

// What a stage does with its colour or alpha: the operation and the
// arguments it reads (-2: not read).
struct StageOp {
    int op, arg1, arg2;
};
StageOp Read(int op, int a1, int a2) {
    if (op == D3DTOP_DISABLE) return {op, -2, -2};
    if (op == D3DTOP_SELECTARG1) return {op, a1, -2};
    if (op == D3DTOP_SELECTARG2) return {op, -2, a2};
    return {op, a1, a2};
}
bool operator==(const StageOp& a, const StageOp& b) { return a.op == b.op && a.arg1 == b.arg1 && a.arg2 == b.arg2; }
struct StageWant {
    int coord;
    StageOp colour, alpha;
};

// The single-texture entries (kind 0) by the class table: class 0 T or
// T x D; 1 the same, then a stage towards the texture factor by the current
// alpha; 2 and 5 the complement; 3 and 6 4 x T x D; 4 and 5 T x Da without
// vertex colour, else a second stage x Da; 6 a second stage x Da. Alpha:
// source 0 the vertex alpha; else the texture's, times the vertex alpha
// when that is in use. The blend-image kinds (1-3) as far as they are
// described: class 1 has none; the first stages of each kind; the telling
// entries (class 0, nothing in use, source 0) whole.
std::vector<StageWant> DescribedEntry(int cls, int kind, int vc, int va, int as, bool* whole) {
    constexpr int TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TFA = D3DTA_TFACTOR,
                  CMP = D3DTA_COMPLEMENT, ARP = D3DTA_ALPHAREPLICATE;
    constexpr int SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE, MOD4 = D3DTOP_MODULATE4X;
    std::vector<StageWant> s;
    *whole = true;
    if (kind == 0) {
        const int t = cls == 2 || cls == 5 ? TEX | CMP : TEX;
        const StageOp alpha = as == 0 ? Read(SEL2, -1, DIF) : va != 0 ? Read(MOD, TEX, DIF) : Read(SEL1, TEX, -1);
        const StageOp second = Read(MOD, CUR, DIF | ARP), keep = Read(SEL1, CUR, -1);
        switch (cls) {
        case 3: s = {{0, Read(MOD4, t, DIF), alpha}}; break;
        case 6:
            s = {{0, Read(MOD4, t, DIF), alpha}};
            if (va != 0) s.push_back({0, second, keep});
            break;
        case 4:
        case 5:
            if (vc != 0) {
                s = {{0, Read(MOD, t, DIF), alpha}};
                if (va != 0) s.push_back({0, second, keep});
            } else {
                s = {{0, va != 0 ? Read(MOD, t, DIF | ARP) : Read(SEL1, t, -1), alpha}};
            }
            break;
        default:
            s = {{0, vc != 0 ? Read(MOD, t, DIF) : Read(SEL1, t, -1), alpha}};
            if (cls == 1) s.push_back({0, Read(D3DTOP_BLENDCURRENTALPHA, CUR, TFA), keep});
            break;
        }
        return s;
    }
    if (cls == 1) return s;
    const bool telling = cls == 0 && vc == 0 && va == 0 && as == 0;
    *whole = telling;
    if (kind == 1)
        s = {{0, Read(SEL1, TEX, -1), Read(SEL1, TEX, -1)},
             {1, Read(D3DTOP_BLENDFACTORALPHA, CUR, TEX), Read(D3DTOP_BLENDFACTORALPHA, CUR, TEX)}};
    else if (kind == 2)
        // The threshold's alpha is added to the factor's (the border range
        // turns the operation as it needs).
        s = {{0, Read(SEL1, DIF, -1), Read(D3DTOP_ADD, TEX, TFA)}};
    else
        s = {{1, Read(SEL1, TEX, -1), Read(SEL1, TEX, -1)}, {0, Read(SEL1, CUR, -1), Read(MOD, CUR, TEX)}};
    if (telling && kind == 2) s.push_back({1, Read(SEL1, TEX, -1), Read(MOD, CUR, DIF)});
    return s;
}

std::string MatchesDescription(const D3D9StageEntry& e, int cls, int kind, int vc, int va, int as) {
    bool whole = true;
    const std::vector<StageWant> want = DescribedEntry(cls, kind, vc, va, as, &whole);
    if (whole && e.Count != int(want.size())) return "holds " + std::to_string(e.Count) + " stages";
    if (e.Count < int(want.size()) || e.Count > 16) return "holds " + std::to_string(e.Count) + " stages";
    for (size_t i = 0; i < want.size(); ++i) {
        const TextureStageRecord& r = e.Stages[i];
        if (r.TexCoordIndex != want[i].coord || !(Read(r.ColorOp, r.ColorArg1, r.ColorArg2) == want[i].colour) ||
            !(Read(r.AlphaOp, r.AlphaArg1, r.AlphaArg2) == want[i].alpha))
            return "stage " + std::to_string(i) + " does something else";
    }
    const TextureStageRecord& end = e.Stages[e.Count];
    if (end.TexCoordIndex != -1 || end.ResultToTemp != -1 || end.ColorOp != D3DTOP_DISABLE ||
        end.AlphaOp != D3DTOP_DISABLE || end.ColorArg1 != -1 || end.ColorArg2 != -1 || end.AlphaArg1 != -1 ||
        end.AlphaArg2 != -1)
        return "is not closed by the terminating stage";
    return "";
}

TEST_F(GpuSweepD3D9, TheStageTableHoldsWhatTheClassesDescribe) {
    for (int cls = 0; cls < 7; ++cls)
        for (int kind = 0; kind < 4; ++kind)
            for (int vc = 0; vc < 2; ++vc)
                for (int va = 0; va < 2; ++va)
                    for (int as = 0; as < 3; ++as)
                        EXPECT_EQ(MatchesDescription(D3D9StageTableEntry(cls, kind, vc, va, as), cls, kind, vc, va, as), "")
                            << cls << " " << kind << " " << vc << " " << va << " " << as;
    // Blend row 3 without a texture: the vertex colour and alpha, one stage.
    const D3D9StageEntry& row3 = D3D9StageRow3Entry();
    EXPECT_EQ(row3.Count, 1);
    EXPECT_TRUE(Read(row3.Stages[0].ColorOp, row3.Stages[0].ColorArg1, row3.Stages[0].ColorArg2) ==
                    Read(D3DTOP_SELECTARG1, D3DTA_DIFFUSE, -1) &&
                Read(row3.Stages[0].AlphaOp, row3.Stages[0].AlphaArg1, row3.Stages[0].AlphaArg2) ==
                    Read(D3DTOP_SELECTARG2, -1, D3DTA_DIFFUSE));
    // Indices outside the table are held at its ends: the entry there.
    EXPECT_EQ(RunRows(MakeRow("D3D9StageTableEntry", {0, 0, 0, 0, 0},
                              [](const Args& a) {
                                  const int cls = int(std::clamp<int64_t>(a[0], 0, 6)), kind = int(std::clamp<int64_t>(a[1], 0, 3));
                                  const int as = int(std::clamp<int64_t>(a[4], 0, 2));
                                  const std::string why =
                                      MatchesDescription(D3D9StageTableEntry(I(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4])), cls,
                                                         kind, a[2] != 0, a[3] != 0, as);
                                  Expect(why.empty(), why);
                                  return int64_t{0};
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); })),
              0);
}

// The constant layers' set marks its registers used only when asked with
// 1; the initialiser makes the layers whatever the record held.
TEST_F(GpuSweepD3D9, ConstantLayersMarkAndStartAsAsked) {
    static ShaderConstantLayers layers, fresh;
    G_D3D9_ShaderConst_Initialize(&layers);
    static uint8_t values[16 * 16];
    EXPECT_EQ(RunRows(MakeRow("G_D3D9_ShaderConst_Set", {1},
                              [](const Args& a) {
                                  ConstantLayerRecord& r = layers.Records[3][1];
                                  G_D3D9_ShaderConst_UpdateUsedRanges(&r, 0, 0, 256);
                                  const int got = G_D3D9_ShaderConst_Set(&layers, 3, 1, 4, values, 3, I(a[0]));
                                  for (int reg = 0; reg < 16; ++reg) {
                                      bool used = false;
                                      for (int i = 0; i < r.UsedRangeCount; ++i)
                                          used |= reg >= r.UsedRanges[i][0] && reg < r.UsedRanges[i][1];
                                      Expect(used == (a[0] == 1 && reg >= 4 && reg < 7),
                                             "register " + std::to_string(reg) + " stands otherwise");
                                  }
                                  return int64_t{got};
                              },
                              [](const Args&, int64_t got) { return WithFault(0, got); })),
              0);
    std::memset(&fresh, 0, sizeof fresh);
    ASSERT_EQ(G_D3D9_ShaderConst_Initialize(&fresh), 0);
    for (uint32_t v : TypeEnds<uint32_t>()) {
        std::memset(&layers, 0xA5, sizeof layers);
        layers.UseMask = v;
        for (auto& kind : layers.Records)
            for (ConstantLayerRecord& r : kind) r.UsedRangeCount = int32_t(v), r.RegisterCount = v, r.RegisterSize = v;
        EXPECT_EQ(G_D3D9_ShaderConst_Initialize(&layers), 0);
        EXPECT_EQ(std::memcmp(&layers, &fresh, sizeof layers), 0) << "G_D3D9_ShaderConst_Initialize over " << v;
    }
    for (int32_t v : {INT32_MIN, -1}) {
        for (auto& kind : layers.Records)
            for (ConstantLayerRecord& r : kind) r.UsedRangeCount = v;
        G_D3D9_ShaderConst_Initialize(&layers);
        EXPECT_EQ(std::memcmp(&layers, &fresh, sizeof layers), 0) << "G_D3D9_ShaderConst_Initialize over " << v;
    }
}

// ---- The mask screen's three steps, on a mask of the screen's size: the
// draw target's rectangle (the part the target has) goes into the mask
// screen before a masked draw;
// the mask screen comes back onto the target where the mask's byte is 0;
// the mask's bytes go into the mask image's alpha. Each cut to the draw
// area, the mask and the textures.
class MaskScene {
public:
    void Make() {
        made = true;
        ASSERT_EQ(CreateMaskLayer(), 0);
        SetMaskScreenEnabled(1);
        ASSERT_NE(D3D9MaskScreen.image, nullptr);
        ASSERT_NE(D3D9MaskScreen.screenSurface, nullptr);
        ASSERT_GE(MaskScreen.width, 64);
        ASSERT_GE(MaskScreen.height, 48);
        for (int y = 0; y < MaskScreen.height; ++y)
            for (int x = 0; x < MaskScreen.width; ++x)
                MaskScreen.buffer[size_t(y) * size_t(MaskScreen.pitch) + size_t(x)] = x >= 32 ? uint8_t(0x10 + y) : 0;
    }
    ~MaskScene() {
        if (!made) return;
        SetMaskScreenEnabled(0);
        DeleteMaskLayer();
        G_D3D9_SetDrawTarget(-1, 0, 0, nullptr, nullptr, nullptr, nullptr);
        FillScreen(0);
    }
    void Steps();
    bool made = false;
    // The part of a rectangle the steps take: the draw area, the mask's size
    // and the textures.
    static RECT Cut(const RECT& r, bool toTextures) {
        const RECT& c = GraphicsDrawState.clip;
        int64_t l = std::max<int64_t>(r.left, 0), t = std::max<int64_t>(r.top, 0);
        int64_t rr = std::min<int64_t>(r.right, D3D9MaskScreen.textureWidth);
        int64_t b = std::min<int64_t>(r.bottom, D3D9MaskScreen.textureHeight);
        if (!toTextures) {
            l = std::max<int64_t>(l, c.left), t = std::max<int64_t>(t, c.top);
            rr = std::min<int64_t>({rr, c.right, MaskScreen.width}), b = std::min<int64_t>({b, c.bottom, MaskScreen.height});
        }
        if (rr <= l || b <= t) return RECT{0, 0, 0, 0};
        return RECT{LONG(l), LONG(t), LONG(rr), LONG(b)};
    }
    static std::vector<uint8_t> ImageAlphas() {
        std::vector<uint8_t> a;
        D3DLOCKED_RECT locked{};
        const RECT all{0, 0, 64, 48};
        if (D3D9_LockTextureRectQueued(D3D9MaskScreen.image, 0, &locked, &all, 0, 0) != S_OK) return a;
        const int bytes = D3D9MaskScreen.alphaFormat == D3DFMT_A8R8G8B8 ? 4 : 2;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                a.push_back(static_cast<uint8_t*>(locked.pBits)[size_t(y) * size_t(locked.Pitch) + size_t(x * bytes + bytes - 1)]);
        D3D9_UnlockTextureRectQueued(D3D9MaskScreen.image, 0, 0);
        return a;
    }
    static void ClearImageAlphas() {
        D3DLOCKED_RECT locked{};
        if (D3D9_LockTextureRectQueued(D3D9MaskScreen.image, 0, &locked, nullptr, 0, 0) != S_OK) return;
        for (int y = 0; y < D3D9MaskScreen.textureHeight; ++y)
            std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), 0, size_t(locked.Pitch));
        D3D9_UnlockTextureRectQueued(D3D9MaskScreen.image, 0, 0);
    }
    static const std::vector<Field>& Edges() {
        static const std::vector<Field> edges = {{"left", offsetof(RECT, left)},
                                                 {"top", offsetof(RECT, top)},
                                                 {"right", offsetof(RECT, right)},
                                                 {"bottom", offsetof(RECT, bottom)}};
        return edges;
    }
};

TEST_F(GpuSweepD3D9, MaskStepsCoverTheirCutRectangles) {
    MaskScene scene;
    scene.Make();
    if (!HasFatalFailure()) scene.Steps();
}
void MaskScene::Steps() {
    const RECT box{4, 6, 40, 30};
    EXPECT_EQ(SweepFields<int32_t>("G_D3D9_UpdateMaskImage", box, Edges(),
                                   [](const RECT& r, const Field&, int32_t) -> std::string {
                                       ClearImageAlphas();
                                       if (const int got = G_D3D9_UpdateMaskImage(&r); got != 0) return Want(0, got);
                                       const RECT c = Cut(r, false);
                                       const std::vector<uint8_t> a = ImageAlphas();
                                       if (a.size() != 64 * 48) return "the mask image cannot be read";
                                       for (int y = 0; y < 48; ++y)
                                           for (int x = 0; x < 64; ++x) {
                                               const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                                               const uint8_t want =
                                                   in ? MaskScreen.buffer[size_t(y) * size_t(MaskScreen.pitch) + size_t(x)] : 0;
                                               if (a[size_t(y) * 64 + size_t(x)] != want)
                                                   return "alpha (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                                          std::to_string(a[size_t(y) * 64 + size_t(x)]);
                                           }
                                       return "";
                                   }),
              0);
    IDirect3DSurface9* target = D3D9Info.BackBuffer;
    IDirect3DSurface9* screen = D3D9MaskScreen.screenSurface;
    auto fill = [](IDirect3DSurface9* s, uint32_t c) {
        G_D3D9_FlushVertices(0);
        G_D3D9_EndSceneIfOpen();
        D3D9_ColorFill(s, nullptr, c);
    };
    D3DSURFACE_DESC screenDesc{};
    screen->GetDesc(&screenDesc);
    const int sw = int(screenDesc.Width);
    EXPECT_EQ(SweepFields<int32_t>("G_D3D9_PrepareMaskedDraw", box, Edges(),
                                   [&](const RECT& r, const Field&, int32_t) -> std::string {
                                       fill(target, 0xFF203040u);
                                       fill(screen, 0xFF000000u);
                                       if (const int got = G_D3D9_PrepareMaskedDraw(&r); got != 0) return Want(0, got);
                                       RECT c = Cut(r, true);
                                       c.right = std::min<LONG>(c.right, 64), c.bottom = std::min<LONG>(c.bottom, 48);
                                       const std::vector<uint32_t> p = ReadPixels(screen);
                                       for (int y = 0; y < 48; ++y)
                                           for (int x = 0; x < 64; ++x) {
                                               const bool in = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                                               if ((p[size_t(y) * size_t(sw) + size_t(x)] & 0xFFFFFF) != (in ? 0x203040u : 0u))
                                                   return "mask screen (" + std::to_string(x) + ", " + std::to_string(y) +
                                                          ") holds another colour";
                                           }
                                       return "";
                                   }),
              0);
    // The composition: the mask's bytes are 0 left of x = 32 and not 0 on
    // the right; the mask screen (white) lands on the target (blue) where
    // they are 0, inside the cut rectangle.
    ClearImageAlphas();
    const RECT all{0, 0, 64, 48};
    ASSERT_EQ(G_D3D9_UpdateMaskImage(&all), 0);
    EXPECT_EQ(SweepFields<int32_t>("G_D3D9_ComposeMaskedDraw", box, Edges(),
                                   [&](const RECT& r, const Field&, int32_t) -> std::string {
                                       G_D3D9_PrepareMaskedDraw(&all);
                                       fill(screen, 0xFFFFFFFFu);
                                       fill(target, 0xFF0000FFu);
                                       if (const int got = G_D3D9_ComposeMaskedDraw(&r); got != 0) return Want(0, got);
                                       G_D3D9_FlushVertices(0);
                                       G_D3D9_EndSceneIfOpen();
                                       const RECT c = Cut(r, false);
                                       const std::vector<uint32_t> p = ReadPixels(target);
                                       for (int y = 0; y < 48; ++y)
                                           for (int x = 0; x < 64; ++x) {
                                               const bool in = x < 32 && x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                                               if ((p[size_t(y) * 64 + size_t(x)] & 0xFFFFFF) != (in ? 0xFFFFFFu : 0x0000FFu))
                                                   return "target (" + std::to_string(x) + ", " + std::to_string(y) +
                                                          ") holds another colour";
                                           }
                                       return "";
                                   }),
              0);
}

// Clearing the draw target: the rectangle's part inside the target takes
// the background colour; the viewport afterwards is the draw area.
TEST_F(GpuSweepD3D9, ClearsTakeTheirRectangle) {
    const PictureScope pictures;
    DrawState& d = GraphicsDrawState;
    const DrawState kept = d;
    d.backgroundRed = 0x12, d.backgroundGreen = 0x34, d.backgroundBlue = 0x56, d.backgroundAlpha = 0xFF;
    const RECT box{8, 8, 24, 20};
    const std::vector<Field> edges = {{"left", offsetof(RECT, left)},
                                      {"top", offsetof(RECT, top)},
                                      {"right", offsetof(RECT, right)},
                                      {"bottom", offsetof(RECT, bottom)}};
    EXPECT_EQ(SweepFields<int32_t>("G_D3D9_ClearDrawTarget", box, edges,
                                   [](const RECT& r, const Field&, int32_t) -> std::string {
                                       FillScreen(0);
                                       if (const int got = G_D3D9_ClearDrawTarget(&r); got != 0) return Want(0, got);
                                       const D3DVIEWPORT9& v = D3D9State.Viewport;
                                       const RECT& c = GraphicsDrawState.clip;
                                       if (v.X != DWORD(c.left) || v.Y != DWORD(c.top) || v.Width != DWORD(c.right - c.left))
                                           return "leaves another viewport";
                                       return SamePicture(Picture(0, 0x123456,
                                                                  [&r](int x, int y) {
                                                                      return x >= r.left && x < r.right && y >= r.top &&
                                                                             y < r.bottom;
                                                                  }),
                                                          ReadScreen());
                                   }),
              0);
    d = kept;
}

// The sub back buffer's copy: whatever source rectangle, the scaled screen
// rectangle of the back buffer shows the sub back buffer's texels (one
// colour here), the rest of it keeps its own; the state the copy changed
// comes back.
TEST_F(GpuSweepD3D9, TheSubBackBufferCopyFillsTheScaledRectangle) {
    const PictureScope pictures;
    ASSERT_EQ(D3D9.SubBackBufferSurface, nullptr);
    ASSERT_EQ(G_D3D9_SetupSubBackBuffer(), 0);
    ASSERT_NE(D3D9.SubBackBufferSurface, nullptr);
    const RECT whole{0, 0, 64, 48};
    const std::vector<Field> edges = {{"left", offsetof(RECT, left)},
                                      {"top", offsetof(RECT, top)},
                                      {"right", offsetof(RECT, right)},
                                      {"bottom", offsetof(RECT, bottom)}};
    EXPECT_EQ(SweepFields<int32_t>("D3D9_CopySubBackBuffer", whole, edges,
                                   [](const RECT& source, const Field&, int32_t) -> std::string {
                                       G_D3D9_FlushVertices(0);
                                       G_D3D9_EndSceneIfOpen();
                                       D3D9_ColorFill(D3D9.SubBackBufferSurface, nullptr, 0xFF336699u);
                                       D3D9_ColorFill(D3D9Info.BackBuffer, nullptr, 0xFF000000u);
                                       IDirect3DSurface9* targets[8];
                                       std::memcpy(targets, D3D9State.RenderTargets, sizeof targets);
                                       const D3DVIEWPORT9 view = D3D9State.Viewport;
                                       if (const int got = D3D9_CopySubBackBuffer(&source); got != 0) return Want(0, got);
                                       if (std::memcmp(targets, D3D9State.RenderTargets, sizeof targets) != 0 ||
                                           std::memcmp(&view, &D3D9State.Viewport, sizeof view) != 0)
                                           return "leaves the targets or the viewport changed";
                                       const RECT r = Screen.scaledRect;
                                       const std::vector<uint32_t> p = ReadPixels(D3D9Info.BackBuffer);
                                       if (p.size() != 64 * 48) return "the back buffer cannot be read";
                                       for (int y = 0; y < 48; ++y)
                                           for (int x = 0; x < 64; ++x) {
                                               const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                                               if ((p[size_t(y) * 64 + size_t(x)] & 0xFFFFFF) != (in ? 0x336699u : 0u))
                                                   return "back buffer (" + std::to_string(x) + ", " + std::to_string(y) +
                                                          ") holds another colour";
                                           }
                                       return "";
                                   }),
              0);
    // The window's present takes the screen's size whatever the records held.
    RECT reference[2];
    ComputeD3D9PresentRects(&reference[0], &reference[1]);
    EXPECT_TRUE(reference[0].left == 0 && reference[0].top == 0 && reference[0].right == 64 && reference[0].bottom == 48);
    for (int32_t v : TypeEnds<int32_t>()) {
        RECT out[2] = {{v, v, v, v}, {v, v, v, v}};
        ComputeD3D9PresentRects(&out[0], &out[1]);
        EXPECT_EQ(std::memcmp(out, reference, sizeof out), 0) << "ComputeD3D9PresentRects over " << v;
    }
    // The sub back buffer goes as it came.
    G_D3D9_FlushVertices(0);
    G_D3D9_EndSceneIfOpen();
    D3D9.SubBackBufferSurface->Release();
    D3D9.SubBackBufferSurface = nullptr;
    if (D3D9.SubBackBufferTexture != nullptr) D3D9.SubBackBufferTexture->Release();
    D3D9.SubBackBufferTexture = nullptr;
    G_D3D9_SetDrawTarget(-1, 0, 0, nullptr, nullptr, nullptr, nullptr);
}


// The image draws' switches: any transparency (a switch: any value but 0
// is on), alpha-test word or word the back end ignores leaves the picture
// of an opaque image without a transparent colour as it is: the graph at
// (10, 10). The turned draws at scale 1 without a turn give the same
// picture.
TEST_F(GpuSweepD3D9, ImageDrawSwitchesLeaveAnOpaqueImage) {
    const PictureScope pictures;
    const int own = MakeGraph(20, 12);
    ASSERT_GT(own, 0);
    GraphHandleData* graph = GetGraphEntry(own);
    ASSERT_NE(graph, nullptr);
    std::vector<uint32_t> atTen(size_t(kScreenWidth) * kScreenHeight, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) atTen[size_t(y + 10) * kScreenWidth + size_t(x + 10)] = PlainPixel(x, y);
    int failures = 0;
    auto check = [&failures](const std::string& what, const std::string& why) {
        if (!why.empty() && ++failures <= 10) ADD_FAILURE() << what << ": " << why;
    };
    for (int64_t w : IntEnds()) {
        const int v = I(w);
        const std::string at = " " + std::to_string(v);
        check("G_D3D9_DrawGraphQuad transparent" + at,
              Drawn(atTen, [=] { return G_D3D9_DrawGraphQuad(9.5f, 9.5f, 29.5f, 9.5f, 9.5f, 21.5f, 29.5f, 21.5f, graph, nullptr, v, 0); }, 0));
        check("G_D3D9_DrawGraphQuad extra" + at,
              Drawn(atTen, [=] { return G_D3D9_DrawGraphQuad(9.5f, 9.5f, 29.5f, 9.5f, 9.5f, 21.5f, 29.5f, 21.5f, graph, nullptr, 1, v); }, 0));
        check("G_D3D9_DrawGraphQuadBlended transparent" + at,
              Drawn(atTen, [=] { return G_D3D9_DrawGraphQuadBlended(10, 10, 30, 10, 10, 22, 30, 22, graph, nullptr, v, 0); }, 0));
        check("G_D3D9_DrawGraphQuadBlended extra" + at,
              Drawn(atTen, [=] { return G_D3D9_DrawGraphQuadBlended(10, 10, 30, 10, 10, 22, 30, 22, graph, nullptr, 1, v); }, 0));
        check("G_D3D9_DrawGraphStretched transparent" + at,
              Drawn(atTen, [=] {
                  return G_D3D9_DrawGraphStretched(10, 10, 30, 22, 10, 10, 30, 22, graph, nullptr, v, 1);
              }, 0));
        check("G_D3D9_DrawGraphStretched alphaTest" + at,
              Drawn(atTen, [=] {
                  return G_D3D9_DrawGraphStretched(10, 10, 30, 22, 10, 10, 30, 22, graph, nullptr, 1, v);
              }, 0));
        // The turned draws' flags are the caller's preparation flags: 0 and
        // the transparency bit (the image is opaque) leave the picture, and
        // so does a bit no step reads (bit 31); with every step switched on
        // both turned draws prepare alike and show the same picture.
        const bool plainFlags = v == 0 || v == 1 || v == INT32_MIN;
        if (plainFlags)
            check("G_D3D9_DrawRotaGraph flags" + at,
                  Drawn(atTen, [=] { return G_D3D9_DrawRotaGraph(20, 16, 20, 16, 1.0, 0.0, graph, nullptr, v, 0, 0, 0); }, 0));
        else {
            FillScreen(0);
            const int fast = G_D3D9_DrawRotaGraphFast(20, 16, 20, 16, 1.0f, 0.0f, graph, nullptr, v, 0, 0);
            const std::vector<uint32_t> picture = ReadScreen();
            check("G_D3D9_DrawRotaGraph flags" + at,
                  fast != 0 ? Want(0, fast)
                            : Drawn(picture, [=] { return G_D3D9_DrawRotaGraph(20, 16, 20, 16, 1.0, 0.0, graph, nullptr, v, 0, 0, 0); }, 0));
        }
        check("G_D3D9_DrawRotaGraph integerMode" + at,
              Drawn(atTen, [=] { return G_D3D9_DrawRotaGraph(20, 16, 20, 16, 1.0, 0.0, graph, nullptr, 1, 0, 0, v); }, 0));
        if (plainFlags)
            check("G_D3D9_DrawRotaGraphFast flags" + at,
                  Drawn(atTen, [=] { return G_D3D9_DrawRotaGraphFast(20, 16, 20, 16, 1.0f, 0.0f, graph, nullptr, v, 0, 0); }, 0));
    }
    // Float positions at their ends (with the whole position held in the
    // int range, NaN's off the area as well) lie off the screen: nothing.
    for (float f : TypeEnds<float>()) {
        const int at = f != f ? INT32_MIN : HeldTrunc(f);
        const std::string what = " " + ShowFloat(f);
        check("G_D3D9_DrawRotaGraph fx" + what,
              Drawn(Black(), [=] { return G_D3D9_DrawRotaGraph(at, 16, f, 16, 1.0, 0.0, graph, nullptr, 1, 0, 0, 0); }, 0));
        check("G_D3D9_DrawRotaGraph fy" + what,
              Drawn(Black(), [=] { return G_D3D9_DrawRotaGraph(20, at, 20, f, 1.0, 0.0, graph, nullptr, 1, 0, 0, 0); }, 0));
        check("G_D3D9_DrawRotaGraphFast fx" + what,
              Drawn(Black(), [=] { return G_D3D9_DrawRotaGraphFast(at, 16, f, 16, 1.0f, 0.0f, graph, nullptr, 1, 0, 0); }, 0));
        check("G_D3D9_DrawRotaGraphFast fy" + what,
              Drawn(Black(), [=] { return G_D3D9_DrawRotaGraphFast(20, at, 20, f, 1.0f, 0.0f, graph, nullptr, 1, 0, 0); }, 0));
        // A scale or turn no float holds is refused and draws nothing.
        if (!std::isfinite(f)) {
            check("G_D3D9_DrawRotaGraph angle" + what,
                  Drawn(Black(), [=] { return G_D3D9_DrawRotaGraph(20, 16, 20, 16, 1.0, double(f), graph, nullptr, 1, 0, 0, 0); }, -1));
            check("G_D3D9_DrawRotaGraphFast scale" + what,
                  Drawn(Black(), [=] { return G_D3D9_DrawRotaGraphFast(20, 16, 20, 16, f, 0.0f, graph, nullptr, 1, 0, 0); }, -1));
        }
    }
    EXPECT_EQ(failures, 0);
    DeleteHandle(own);
}


// The transparency switch of the image draws is a switch: any value
// sets up the draw from the draw state. A draw after one that took the
// vertex colour in place of the texture's shows the graph again, once the
// draw state no longer asks for it, whatever the switch's value.
TEST_F(GpuSweepD3D9, ImageDrawsTakeTheDrawStateAtAnyTransparency) {
    const PictureScope pictures;
    const int own = MakeGraph(20, 12);
    ASSERT_GT(own, 0);
    GraphHandleData* graph = GetGraphEntry(own);
    ASSERT_NE(graph, nullptr);
    std::vector<uint32_t> atTen(size_t(kScreenWidth) * kScreenHeight, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) atTen[size_t(y + 10) * kScreenWidth + size_t(x + 10)] = PlainPixel(x, y);
    using DrawAt = std::function<int(int)>;
    const std::pair<const char*, DrawAt> draws[] = {
        {"G_D3D9_DrawGraph", [graph](int t) { return G_D3D9_DrawGraph(10, 10, 10.0f, 10.0f, graph, nullptr, t, 1); }},
        {"G_D3D9_DrawGraphStretched",
         [graph](int t) { return G_D3D9_DrawGraphStretched(10, 10, 30, 22, 10, 10, 30, 22, graph, nullptr, t, 1); }},
        {"G_D3D9_DrawGraphQuad",
         [graph](int t) {
             return G_D3D9_DrawGraphQuad(9.5f, 9.5f, 29.5f, 9.5f, 9.5f, 21.5f, 29.5f, 21.5f, graph, nullptr, t, 0);
         }},
        {"G_D3D9_DrawGraphQuadBlended",
         [graph](int t) { return G_D3D9_DrawGraphQuadBlended(10, 10, 30, 10, 10, 22, 30, 22, graph, nullptr, t, 0); }},
    };
    DrawState& d = GraphicsDrawState;
    const int32_t ignoreColour = d.ignoreColour;
    int failures = 0;
    for (const auto& row : draws)
        for (int64_t w : IntEnds()) {
            const char* const name = row.first;
            const DrawAt& draw = row.second;
            const int v = I(w);
            const std::string why = Drawn(atTen, [&] {
                // As the graphics core's setters do: the state changed.
                d.ignoreColour = 1, d.changed = 1;
                draw(1);
                G_D3D9_FlushVertices(0);
                d.ignoreColour = 0, d.changed = 1;
                return draw(v);
            }, 0);
            if (!why.empty() && ++failures <= 10) ADD_FAILURE() << name << " transparent " << v << ": " << why;
        }
    d.ignoreColour = ignoreColour, d.changed = 1;
    EXPECT_EQ(failures, 0);
    DeleteHandle(own);
}

// Far turns and scales of the turned draws on a graph of one colour: a
// turn by any finite float is the turn of its sine and cosine, a scale far
// past the screen places the corners that far: the corners about the
// centre, drawn as a free quadrangle, give the picture the device makes of
// them.
TEST_F(GpuSweepD3D9, FarTurnsAndScalesShowTheTurnedGraph) {
    const PictureScope pictures;
    const int own = MakeUniformGraph(20, 12, 0xFF40A0E0u);
    ASSERT_GT(own, 0);
    GraphHandleData* graph = GetGraphEntry(own);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(GraphicsDrawState.samplingMode, 0);
    for (float f : TypeEnds<float>()) {
        if (!std::isfinite(f)) continue;  // refused: with the image draws' switches
        // An even graph at a whole position, scale 1: centre (19.5, 15.5),
        // half extents 10 and 6, each corner turned on its own.
        float s = 0, c = 1;
        ComputeSinCos(f, &s, &c);
        float x[4], y[4];
        const float px[4] = {0, 20, 0, 20}, py[4] = {0, 0, 12, 12};
        for (int i = 0; i < 4; ++i) {
            const float dx = px[i] - 10.0f, dy = py[i] - 6.0f;
            x[i] = 19.5f + (dx * c - dy * s);
            y[i] = 15.5f + (dx * s + dy * c);
        }
        FillScreen(0);
        ASSERT_EQ(G_D3D9_DrawGraphQuad(x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3], graph, nullptr, 1, 0), 0);
        const std::vector<uint32_t> turned = ReadScreen();
        EXPECT_EQ(Drawn(turned, [=] { return G_D3D9_DrawRotaGraph(20, 16, 20, 16, 1.0, double(f), graph, nullptr, 1, 0, 0, 0); }, 0),
                  "")
            << "G_D3D9_DrawRotaGraph angle " << ShowFloat(f);
        // The fast turn's corners at the scale about (19.5, 15.5): the upper
        // two placed, the lower two their mirror images through the centre.
        const float ax = (0.0f - 10.0f) * f, bx = (20.0f - 10.0f) * f, ay = (0.0f - 6.0f) * f;
        FillScreen(0);
        ASSERT_EQ(G_D3D9_DrawGraphQuad(19.5f + ax, 15.5f + ay, 19.5f + bx, 15.5f + ay, 19.5f - bx, 15.5f - ay, 19.5f - ax,
                                       15.5f - ay, graph, nullptr, 1, 0),
                  0);
        const std::vector<uint32_t> scaled = ReadScreen();
        EXPECT_EQ(Drawn(scaled, [=] { return G_D3D9_DrawRotaGraphFast(20, 16, 20, 16, f, 0.0f, graph, nullptr, 1, 0, 0); }, 0),
                  "")
            << "G_D3D9_DrawRotaGraphFast scale " << ShowFloat(f);
    }
    DeleteHandle(own);
}

}  // namespace D3D9Rows
