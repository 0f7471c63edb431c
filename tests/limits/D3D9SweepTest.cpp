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
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxIntRange.h"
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

#include <cmath>
#include <cstring>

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

}  // namespace D3D9Rows
