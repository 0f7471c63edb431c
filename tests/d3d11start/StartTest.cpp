// The Direct3D 11 back end's start-up and shut-down, shader store, swap
// chains and present, device rebuild and start-up resources, over the
// stand-in on llvmpipe.
#include "Source/Library/Main/DxArchive_Writer.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsShader.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSystem.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Output.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Resource.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Shader.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11State.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace VoDov;
using namespace Platform;

// Reads the whole log as bytes. Binary mode matters, since the tests keep the length of this
// string as an offset and later cut the log there; newline translation could shift it. A file that
// cannot be opened gives an empty string.
std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each piece found after the one before; the first missing one is returned.
std::string MissingInOrder(const std::string& log, const std::vector<std::string>& pieces) {
    // The search position moves past the piece just found, so two equal pieces in the list need
    // two occurrences in the log. Text between pieces is ignored, so a list need not name the
    // lines it does not care about.
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = log.find(p, at);
        if (found == std::string::npos) return p;
        at = found + p.size();
    }
    // An empty string means that nothing is missing, which is why callers compare the result with
    // "" and get the missing piece printed on failure.
    return "";
}

// Sums the object counts over the kinds the enumeration knows, so a leaked view or shader shows
// here as well as a leaked buffer. The fixture expects zero once the device has ended.
int32_t LiveObjects() {
    int32_t total = 0;
    for (int k = 0; k < D3D11Object_KindCount; ++k) total += GetD3D11ObjectCount(D3D11ObjectKind(k));
    return total;
}

// Gives a test a 640 x 480 window and library state reset to "not started", but does not start the
// graphics. The test calls StartGraphicsSystem itself, so that hidden formats, sample limits or
// displays set beforehand take part in the start. TearDown ends whatever is still running, checks
// for leaks and puts the process-wide settings back.
class D3D11Start : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs once per test, but the function-local statics make these loads happen once
        // per process. RTLD_NODELETE keeps the libraries mapped even if a later dlclose drops the
        // last reference. A null result is not checked here; the device probe below decides
        // whether the tests can run.
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        // Asks whether a device can be made at all on this machine. If not, the test is skipped
        // rather than failed, and SetUp leaves before it has touched any library state.
        ID3D11Device* probe = nullptr;
        if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &probe,
                              nullptr, nullptr) != S_OK)
            GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
        probe->Release();
        LibraryStarted = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        D3D11Adapters = D3D11AdapterList{};
        StoreWindowModeFlag(1);
        // TearDown leaves both DLLs hidden, and a test may have hidden one itself, so they must be
        // shown again before a start can find them.
        SetLibraryHidden("d3d11.dll", false);
        SetLibraryHidden("dxgi.dll", false);
        // A window class name can be registered just once per process, and a second
        // RegisterClassExW with the same name returns 0. The flag is set after the assertion, so a
        // failed registration is tried again by the next test.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"D3D11StartTestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        // WS_POPUP gives a window without a frame, so the 640 x 480 asked for is also the client
        // size that is written to WinData below.
        window = CreateWindowExW(0, u"D3D11StartTestWindow", u"d3d11", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        WinData.MainWindow = window;
        WinData.Active = 1;
        // The tests change this rectangle to imitate a resized client. Here it equals the screen
        // size, so presenting needs no separate buffer for drawing until a test alters it.
        WinData.ClientOnScreen = {0, 0, 640, 480};
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = 640;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = 480;
        GraphicsSystem.colourDepth = 32;
        SetLogEnabled(1);
        // Both marks are taken last. Log text written and memory taken while setting up are
        // therefore not counted as the test's own.
        logStart = ReadLog().size();
        allocationsAtStart = GetAllocationCount();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped the test. In that case there is no
        // window or state to undo, so the checks below are left out.
        if (IsSkipped()) return;
        // A test may already have ended the graphics itself, and ending is done only if they still
        // run. The second branch covers a device that exists although the graphics system does not
        // count as started.
        if (GraphicsSystem.started) EndGraphicsSystem();
        else if (GD3D11.Device != nullptr) G_D3D11_TerminateDevice();
        EXPECT_EQ(LiveObjects(), 0);
        // The device's end leaves no block of the library's memory behind
        // (the exit's memory dump lists every such block as never freed).
        if (GetAllocationCount() != allocationsAtStart) {
            // The log length is noted before the dump, so that the failure message holds just the
            // dumped blocks and not the whole log.
            const size_t at = ReadLog().size();
            DumpAllocations();
            ADD_FAILURE() << "left behind: " << ReadLog().substr(at);
        }
        EXPECT_EQ(GD3D11.Device, nullptr);
        WinData = WindowData{};
        if (window != nullptr) DestroyWindow(window);
        // The settings from here to the hidden libraries belong to the process, not to the fixture
        // object. One left over would change the next test's start, so a new switch used in a test
        // needs its reset here too. The refused creation armed with a count in
        // StartFollowsWhatTheSystemOffers also depends on the reset below.
        SetDisplayEnvironment(nullptr);
        ClearDisplayList();
        SetD3D11PresentCapture(false);
        SetD3D11RefusedCreation(nullptr);
        SetD3D11MaxSampleCount(0);
        for (DXGI_FORMAT f : {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_D32_FLOAT,
                              DXGI_FORMAT_D24_UNORM_S8_UINT})
            SetD3D11FormatHidden(f, false);
        for (const char* name : {"CreateDXGIFactory2", "CreateDXGIFactory1"}) SetProcHidden("dxgi.dll", name, false);
        SetLibraryHidden("d3d11.dll", true);
        SetLibraryHidden("dxgi.dll", true);
        // The store text goes back to none and the unpacked shader stores are freed with it, so
        // that a later start does not work from the oversized table of
        // StoreWithAnOversizedTableFailsTheStart.
        SetD3D11StandardStoreTextForTest(nullptr);
        FreeAllShaderStores();
        Screen = ScreenSettings{};
        GraphicsDrawState = DrawState{};
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        LibraryStarted = 0;
        // PresentRectanglesFollowTheWindowSettings ends with a scale of 0.001, which would leave
        // the next test nothing to present.
        SetWindowScaleRate(1.0, 1.0);
    }
    // Returns what was logged since logStart. Tests move logStart forward to look at a single
    // step. If the log has become shorter than the mark, the whole of it is returned, because
    // substr with a start past the end would throw.
    std::string Log() const {
        const std::string all = ReadLog();
        return all.size() >= logStart ? all.substr(logStart) : all;
    }
    // Lays the displays side by side, each 1920 x 1080: with a count of 2 the first spans x 0 to
    // 1920 and the second 1920 to 3840. The first one is primary. There are two names, so a count
    // above 2 would give several displays the second name.
    void UseDisplays(int count) {
        environment.Displays.clear();
        for (int i = 0; i < count; ++i) {
            DisplayInfo display{};
            display.Bounds = {1920 * i, 0, 1920 * (i + 1), 1080};
            display.WorkArea = display.Bounds;
            display.DpiX = display.DpiY = 96;
            display.BitsPerPixel = 32;
            display.RefreshRate = 60;
            display.Modes = {{1920, 1080, 32, 60}, {640, 480, 32, 60}};
            display.Primary = i == 0;
            display.Name = i == 0 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2";
            environment.Displays.push_back(display);
        }
        // The environment is passed by address, so it has to outlive its use; it is a fixture
        // member for that reason, and TearDown takes the pointer back. The list is cleared
        // afterwards so that displays gathered earlier are not kept.
        SetDisplayEnvironment(&environment);
        ClearDisplayList();
    }
    // The last presented frame, 0xAARRGGBB, top row first.
    std::vector<uint32_t> Frame(UINT width, UINT height) {
        std::vector<uint32_t> pixels(size_t(width) * height);
        // A failed read gives an empty vector, which a test can tell apart from a black frame.
        // Check for it before indexing.
        if (!ReadLastPresentedFrame(pixels.data(), width, height)) pixels.clear();
        return pixels;
    }

    HWND window = nullptr;
    // Byte offset into Log.txt at which Log() begins.
    size_t logStart = 0;
    int32_t allocationsAtStart = 0;
    DisplayEnvironment environment;
};

TEST_F(D3D11Start, GraphicsStartPicksDirect3D11AndLogsTheStart) {
    // A result of 0 does not prove that Direct3D 11 is in use: a start that has to give it up also
    // returns 0, with GraphicsApiType 0. The checks that follow make the difference.
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsApiType, 2);
    EXPECT_EQ(GraphicsSystem.hardwareActive, 1);
    EXPECT_EQ(GraphicsSystem.shadersUsable, 1);
    EXPECT_EQ(GraphicsSystem.halfPixelFree, 1);
    EXPECT_EQ(GraphicsSystem.maxTextureSize, 16384);
    EXPECT_EQ(GetShaderModelLevel(), 500);
    const std::string log = Log();
    // These lines must appear in this order, with other lines allowed between them. The
    // IDXGIDevice1 entry stops before its result, so either outcome passes. The names of the
    // adapter and of the graphics device tie the test to llvmpipe.
    const std::vector<std::string> order = {
        "d3d11.dll の読み込み.... 成功",
        "dxgi.dll の読み込み.... 成功",
        "API CreateDXGIFactory2 のアドレスを取得します.... 成功",
        "IDXGIFactory2 を作成します.... 成功",
        "IDXGIAdapter を列挙",
        "\tAdapter No.0 Desc:llvmpipe",
        "API D3D11CreateDevice のアドレスを取得します.... 成功",
        "IDXGIAdapter を取得します.... 成功",
        "Direct3D 11 FeatureLevel 11_0 以上を対象とします",
        "ID3D11Device オブジェクトを取得します.... 成功",
        "IDXGIDevice1 を取得します.... ",
        "[ウインドウモード 640x480]",
        "IDXGISwapChain2 を作成します.... 成功",
        "IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x00000000",
        "IDXGIOutput を取得します.... 成功",
        "Graphics Device:llvmpipe",
        "画面のフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です",
        "16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
        "32bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です",
        "ＤＸＴ１テクスチャフォーマットは DXGI_FORMAT_BC1_UNORM です",
        "ＤＸＴ２テクスチャフォーマットは使えません",
        "ABGR 整数 16 ビット型カラーフォーマットは DXGI_FORMAT_R16G16B16A16_UNORM です",
        "描画用 16bit カラーフォーマットは DXGI_FORMAT_B5G6R5_UNORM です",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは DXGI_FORMAT_R32G32_FLOAT です",
        "16bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
        "24bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です",
        "32bit Zバッファフォーマットは DXGI_FORMAT_D32_FLOAT です",
        "使用する機能レベル:D3D_FEATURE_LEVEL_11_0",
        "同時にレンダリングできるバッファの数:8",
        "最大テクスチャサイズ　幅:16384 高さ:16384",
        "標準描画用の頂点バッファの作成.... 成功",
        "シェーダーコード関係の初期化.... 成功",
        "各種シェーダー用定数バッファの作成.... 成功",
        "各種 ID3D11InputLayout の作成.... 成功",
        "画像の単純転送処理の初期化... 成功",
        "深度バッファを作成します.... 成功",
    };
    // Prints the first missing piece, followed by the log it was looked for in.
    EXPECT_EQ(MissingInOrder(log, order), "") << log;
    EXPECT_EQ(TextureFormatTable[6], DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(TextureFormatTable[12], DXGI_FORMAT_BC1_UNORM);
    for (int row = 19; row <= 23; ++row) EXPECT_EQ(TextureFormatTable[row], DXGI_FORMAT_UNKNOWN) << row;
    EXPECT_EQ(TextureFormatTable[49], TextureFormatTable[36]);  // a 32-bit screen
    EXPECT_EQ(TextureFormatTable[50], DXGI_FORMAT_R8_UNORM);
    // Rows 1 and 2 are the ones the log calls the 24-bit and the 32-bit depth format.
    // StartFollowsWhatTheSystemOffers checks what they fall back to.
    EXPECT_EQ(DepthFormatTable[1].depthView, DXGI_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(DepthFormatTable[2].depthView, DXGI_FORMAT_D32_FLOAT);
    // The null check is fatal because the next line dereferences the record. In B5G6R5 red takes
    // the top five of sixteen bits, hence the mask 0xF800. A block-compressed format such as BC1
    // has no bits per channel, and its lookup gives null.
    ASSERT_NE(GetD3D11FormatColorRecord(DXGI_FORMAT_B5G6R5_UNORM), nullptr);
    EXPECT_EQ(GetD3D11FormatColorRecord(DXGI_FORMAT_B5G6R5_UNORM)->RedMask, 0xF800u);
    EXPECT_EQ(GetD3D11FormatColorRecord(DXGI_FORMAT_BC1_UNORM), nullptr);
    // The graphics are ended inside the test so that the release lines can be read from the log.
    // TearDown then finds them no longer started and does not end them twice.
    ASSERT_EQ(EndGraphicsSystem(), 0);
    EXPECT_EQ(MissingInOrder(Log(), {"d3d11.dll の解放 1", "dxgi.dll の解放 1", "Direct3D11 のオブジェクト数を出力",
                                     "Direct3D11 のオブジェクト合計数 : 0"}),
              "")
        << Log();
}

// Takes something away from the system before each start and checks which choice the library makes
// instead. The cases share one test body, so the fixture is torn down and set up again between
// them.
TEST_F(D3D11Start, StartFollowsWhatTheSystemOffers) {
    struct Case {
        const char* What;
        std::function<void()> Prepare;
        // 2 when Direct3D 11 came up, 0 when the start gave it up.
        int ApiType;
        std::vector<std::string> Lines;
        // Runs while the graphics are still up, because the format tables and factories it looks
        // at belong to the running device.
        std::function<void()> Check;
    };
    // The 16-bit drawing format falls from B5G6R5 to B8G8R8X8 and then to R8G8B8A8. The 32-bit
    // depth format falls from D32 to D24 and then to D16. The factories fall from 2 to 1 and then
    // to the plain one. In the last case two vertex shaders are allowed and the next is refused;
    // the log counts from zero, so it names No.2.
    const Case cases[] = {
        {"no B5G6R5 render target", [] { SetD3D11FormatHidden(DXGI_FORMAT_B5G6R5_UNORM, true); }, 2,
         {"描画用 16bit カラーフォーマットは DXGI_FORMAT_B8G8R8X8_UNORM です"},
         [] { EXPECT_EQ(TextureFormatTable[35], DXGI_FORMAT_B8G8R8X8_UNORM); }},
        {"neither B5G6R5 nor B8G8R8X8",
         [] {
             // Both have to be hidden: with B5G6R5 alone missing, the case above stops at
             // B8G8R8X8.
             SetD3D11FormatHidden(DXGI_FORMAT_B5G6R5_UNORM, true);
             SetD3D11FormatHidden(DXGI_FORMAT_B8G8R8X8_UNORM, true);
         },
         2, {"描画用 16bit カラーフォーマットは DXGI_FORMAT_R8G8B8A8_UNORM です"},
         [] { EXPECT_EQ(TextureFormatTable[35], DXGI_FORMAT_R8G8B8A8_UNORM); }},
        {"no D32", [] { SetD3D11FormatHidden(DXGI_FORMAT_D32_FLOAT, true); }, 2,
         {"32bit Zバッファフォーマットは DXGI_FORMAT_D24_UNORM_S8_UINT です"},
         [] { EXPECT_EQ(DepthFormatTable[2].depthView, DXGI_FORMAT_D24_UNORM_S8_UINT); }},
        {"neither D24 nor D32",
         [] {
             // With D24 gone as well, the 24-bit and the 32-bit rows both end at D16, so two log
             // lines change.
             SetD3D11FormatHidden(DXGI_FORMAT_D32_FLOAT, true);
             SetD3D11FormatHidden(DXGI_FORMAT_D24_UNORM_S8_UINT, true);
         },
         2,
         {"24bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です",
          "32bit Zバッファフォーマットは DXGI_FORMAT_D16_UNORM です"},
         [] { EXPECT_EQ(DepthFormatTable[2].texture, DXGI_FORMAT_D16_UNORM); }},
        {"without factory 2", [] { SetProcHidden("dxgi.dll", "CreateDXGIFactory2", true); }, 2,
         {"API CreateDXGIFactory2 のアドレスを取得します.... 失敗", "IDXGIFactory1 を作成します.... 成功",
          "IDXGISwapChain を作成します.... 成功", "IDXGIFactory->CreateSwapChain の戻り値：0x00000000"},
         [] {
             // Without the second factory the swap chain comes from the older CreateSwapChain, as
             // the expected log lines show.
             EXPECT_EQ(GD3D11.Factory2, nullptr);
             EXPECT_NE(GD3D11.Factory1, nullptr);
         }},
        {"without factories 2 and 1",
         [] {
             // Hiding the second factory alone would still let CreateDXGIFactory1 succeed, as in
             // the case before.
             SetProcHidden("dxgi.dll", "CreateDXGIFactory2", true);
             SetProcHidden("dxgi.dll", "CreateDXGIFactory1", true);
         },
         2, {"API CreateDXGIFactory1 のアドレスを取得します.... 失敗", "IDXGIFactory を作成します.... 成功"},
         [] { EXPECT_EQ(GD3D11.Factory1, nullptr); }},
        {"dxgi.dll hidden", [] { SetLibraryHidden("dxgi.dll", true); }, 0,
         {"d3d11.dll の読み込み.... 成功", "dxgi.dll の読み込み.... 失敗", "d3d11.dll の解放 1"},
         [] { EXPECT_EQ(GraphicsSystem.hardwareActive, 0); }},
        {"the third standard vertex shader refused", [] { SetD3D11RefusedCreationAfter("VertexShader", 2); }, 0,
         {"シェーダーコード関係の初期化.... 標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.2 "
          "の作成に失敗しました",
          "Direct3D11 のオブジェクト合計数 : 0"},
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        logStart = ReadLog().size();
        c.Prepare();
        ASSERT_EQ(StartGraphicsSystem(), 0);
        EXPECT_EQ(GraphicsApiType, c.ApiType);
        // The log is taken before the graphics are ended. The DLL release and the object total of
        // 0 expected in the last two cases must therefore come from the failed start cleaning up
        // after itself.
        const std::string log = Log();
        EXPECT_EQ(MissingInOrder(log, c.Lines), "") << log;
        c.Check();
        ASSERT_EQ(EndGraphicsSystem(), 0);
        EXPECT_EQ(LiveObjects(), 0);
        // Called by hand so that the next case begins like a test of its own, with the hidden
        // parts visible again. The SetUp after the last case is matched by the TearDown that
        // GoogleTest calls. A fatal failure earlier in the loop leaves the test with one SetUp
        // still open, which that same call closes.
        TearDown();
        SetUp();
    }
}

// The 3-D choice: lights (3, 3, 2, 1, 0, 0) light per pixel; the same three
// in three slots light per vertex; the indices follow the store's order.
TEST_F(D3D11Start, ThreeDimensionalChoiceFollowsLightsFogAndShadows) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    // The choice looks at whether a store entry holds code, so the 3-D codes have to be unpacked
    // before it is asked.
    ASSERT_EQ(Unpack3DShaderCode(), 1);
    D3D11DeviceStateData& S = D3D11DeviceState;
    struct Case {
        std::vector<int> Types;  // per enabled slot
        int Fog, Alpha, Shadow;
        bool PerPixel;
        int Vertex, Pixel;
    };
    // Six-light number of (3,3,2,1,0,0): counted over the non-increasing
    // sequences before it; three-light (3,3,2) is 18, reduced (2,2,1) is 8.
    const int sixL = D3D11ShaderCodes.sixLightIndex[3 * 1024 + 3 * 256 + 2 * 64 + 1 * 16];
    ASSERT_GE(sixL, 0);
    // Per pixel, the vertex entry is fog + 4 with shadows, and the pixel entry is 8 + alpha + 14
    // times the light number, with 84 added to that number for shadows. Per vertex, the vertex
    // entry is 2366 + light number + 20 * (fog + 4 with shadows); the pixel entry starts at 2542
    // and uses the reduced number, plus 10 for shadows. Fourth case: 2366 + 18 + 120 = 2504 and
    // 2542 + 1 + 252 = 2795.
    const Case cases[] = {
        {{3, 3, 2, 1}, 0, 0, 0, true, 0, 8 + 2 * (7 * sixL + 0)},
        {{3, 3, 2, 1}, 3, 1, 1, true, 3 + 4, 8 + 1 + 2 * (7 * (sixL + 84) + 0)},
        {{3, 3, 2}, 0, 0, 0, false, 2366 + 18, 2542 + 2 * (7 * 8)},
        {{3, 3, 2}, 2, 1, 1, false, 2366 + 18 + 20 * (2 + 4), 2542 + 1 + 2 * (7 * (8 + 10))},
        {{3, 3, 2}, 7, 0, 0, false, 2366 + 18, 2542 + 2 * (7 * 8)},  // a fog mode past 3 counts as none
        {{1}, 1, 0, 0, false, 2366 + 1 + 20, 2542 + 2 * (7 * 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lights " << c.Types.size() << " fog " << c.Fog);
        S.lighting = 1;
        for (int i = 0; i < 6; ++i) {
            // The device state is global, so slots beyond this case's lights are switched off and
            // given type 0; otherwise the lights of the case before would still count.
            S.lightEnable[i] = i < int(c.Types.size()) ? 1 : 0;
            const int32_t type = i < int(c.Types.size()) ? c.Types[size_t(i)] : 0;
            // The type is the first four bytes of a light's data. The rest is left as it is, since
            // the expected entries depend on the type alone.
            std::memcpy(S.lights[i], &type, 4);
        }
        // Fog stays enabled throughout, so the mode alone decides: mode 0 means no fog.
        S.fogEnable = 1;
        S.fogMode = c.Fog;
        S.alphaCheck = c.Alpha;
        // Blend mode 0 and no texture are held fixed for every case. The expected pixel entries
        // rely on this, as they use the first of the seven pairs that belong to a light set.
        S.blendMode = 0;
        S.texture = nullptr;
        GraphicsDrawState.shadowMapCount = c.Shadow;
        const D3D11ThreeDChoice choice = ChooseD3D11ThreeDShaders();
        EXPECT_EQ(choice.perPixel, c.PerPixel ? 1 : 0);
        EXPECT_EQ(choice.vertexEntry, c.Vertex);
        EXPECT_EQ(choice.pixelEntry, c.Pixel);
    }
    // Without the per-pixel entry the same lights take the vertex path.
    for (int i = 0; i < 6; ++i) {
        // The last case left a single light, so the four lights of the first case are set again.
        // With fog, alpha check and shadows off, the per-pixel entry emptied below is the one they
        // would choose.
        const int32_t type = i < 4 ? std::vector<int>{3, 3, 2, 1}[size_t(i)] : 0;
        S.lightEnable[i] = i < 4 ? 1 : 0;
        std::memcpy(S.lights[i], &type, 4);
    }
    S.fogMode = 0;
    S.alphaCheck = 0;
    GraphicsDrawState.shadowMapCount = 0;
    // A reference into the shared store, not a copy. The entry is emptied for a single choice and
    // put back before anything is checked, because the set-up at the end of this test needs its
    // code.
    D3D11ShaderCode& entry = D3D11ShaderCodes.threeD[8 + 2 * (7 * sixL)];
    const D3D11ShaderCode kept = entry;
    entry = {nullptr, 0};
    const D3D11ThreeDChoice fallback = ChooseD3D11ThreeDShaders();
    entry = kept;
    EXPECT_EQ(fallback.perPixel, 0);
    // The vertex path takes three lights, so of (3,3,2,1) the first three count and give number
    // 18, as in the three-light cases.
    EXPECT_EQ(fallback.vertexEntry, 2366 + 18);
    S.lighting = 0;
    S.fogMode = 2;
    // Without lighting there is one vertex entry per fog mode, 2362 to 2365, right below the lit
    // ones that begin at 2366. Fog mode 2 gives 2364.
    EXPECT_EQ(ChooseD3D11ThreeDShaders().vertexEntry, 2362 + 2);
    // The chosen pair is made and bound.
    S.lighting = 1;
    // By now the emptied entry has been restored, so the four lights take the per-pixel path again
    // and both shaders can be created.
    EXPECT_EQ(Graphics_D3D11_Shader_Normal3DDraw_Setup(), 1);
    EXPECT_NE(S.vertexShader, nullptr);
    EXPECT_NE(S.pixelShader, nullptr);
}

// The index tables take the types as digits, base 4 for the full types and base 3 for the reduced
// ones, and give the number of the sorted set. The type tables go the other way, from number to
// types.
TEST_F(D3D11Start, LightTablesNumberTheSortedSets) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    const D3D11ShaderStoreData& s = D3D11ShaderCodes;
    EXPECT_EQ(s.sixLightIndex[0], 0);
    EXPECT_EQ(s.sixLightIndex[1 * 1024], 1);
    // The highest index, 4095, holds the last set. Its number 83 means 84 sets, which is the step
    // that shadows add in the test above.
    EXPECT_EQ(s.sixLightIndex[3 * 1024 + 3 * 256 + 3 * 64 + 3 * 16 + 3 * 4 + 3], 83);
    // The digits 1, 2 are out of order. Such an index holds -1, so lights have to be sorted in
    // descending order before the lookup.
    EXPECT_EQ(s.sixLightIndex[1 * 1024 + 2 * 256], -1);  // not non-increasing
    EXPECT_EQ(s.threeLightIndex[3 * 16 + 3 * 4 + 3], 19);
    // 2 * 9 + 2 * 3 + 2 = 26 is the last base-3 index, and its number 9 means ten reduced sets.
    EXPECT_EQ(s.reducedLightIndex[2 * 9 + 2 * 3 + 2], 9);
    // Reduced type 2 stands for full type 3, so the types stored for the reduced sets are full
    // ones.
    EXPECT_EQ(s.reducedLightTypes[9][0], 3);
    EXPECT_EQ(s.sixLightTypes[83][5], 3);
}

TEST_F(D3D11Start, LookupVolumeHoldsFullValueColours) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    ASSERT_NE(D3D11MaxValueVolume.texture, nullptr);
    uint8_t r = 0, g = 0, b = 0;
    // Scales a colour until its largest part is 255 and keeps the proportions: 128 becomes 255,
    // and 64 becomes 64 * 255 / 128 = 127.5, cut to 127.
    RGBToMaxValueRGB(128, 64, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 127, 0}));
    // Black has no largest part to scale by, so it gives white instead of dividing by zero.
    RGBToMaxValueRGB(0, 0, 0, &r, &g, &b);
    EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
    // 8 << 20 is 8,388,608 bytes: 128 x 128 x 128 texels of four bytes.
    std::vector<uint8_t> texels(size_t(8) << 20);
    FillLookupVolumeTexels(texels.data());
    EXPECT_EQ((std::vector<int>{texels[0], texels[1], texels[2], texels[3]}), (std::vector<int>{255, 255, 255, 255}));
    // The last texel of the first row, so red runs along the row. Its bytes are in the order blue,
    // green, red, alpha, which puts the 255 for red third.
    const uint8_t* red = &texels[127 * 4];
    EXPECT_EQ((std::vector<int>{red[0], red[1], red[2], red[3]}), (std::vector<int>{0, 0, 255, 255}));
    // (0, 0, 8): the colour (0, 0, 16) at full value is pure blue.
    const uint8_t* blue = &texels[size_t(8) * 128 * 128 * 4];
    EXPECT_EQ((std::vector<int>{blue[0], blue[1], blue[2], blue[3]}), (std::vector<int>{255, 0, 0, 255}));
}

// A 2 x 2 picture (top row, then bottom row, 0xAABBGGRR) stretched over the
// screen and presented; the frame as presented.
std::vector<uint32_t> PresentTwoByTwo(uint32_t top, uint32_t bottom,
                                      const std::function<std::vector<uint32_t>()>& frame) {
    // On a little-endian machine 0xAABBGGRR lies in memory as R, G, B, A, which is what the
    // texture format expects. Frames are read back as 0xAARRGGBB, so red goes in as 0xFF0000FF and
    // comes out as 0xFFFF0000.
    const uint32_t texels[4] = {top, top, bottom, bottom};  // R8G8B8A8 in memory
    D3D11_TEXTURE2D_DESC desc = {2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch is 8 bytes: two texels of four bytes.
    const D3D11_SUBRESOURCE_DATA data = {texels, 8, 0};
    ID3D11Texture2D* picture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    std::vector<uint32_t> shown;
    // Any step that fails gives an empty vector, so a caller has to check for that before
    // indexing. Here nothing has been made yet that would need releasing.
    if (D3D11_CreateTexture2D(&desc, &data, &picture) != S_OK) return shown;
    if (D3D11_CreateShaderResourceView(picture, nullptr, &view) == S_OK) {
        ID3D11Texture2D* screen = nullptr;
        ID3D11RenderTargetView* target = nullptr;
        GetD3D11ScreenTarget(&screen, &target);
        // The frame is read only after both the stretch and the present have returned 0; otherwise
        // an older frame could be taken for this one.
        if (StretchRectD3D11(picture, view, nullptr, screen, target, nullptr, 0, 0) == 0 && PresentScreenCore() == 0)
            shown = frame();
        // Releases the view and then the picture, the two objects made here. Left alive, they
        // would show up in the object count at TearDown.
        D3D11_ReleaseShaderResourceView(view);
    }
    D3D11_ReleaseTexture2D(picture);
    return shown;
}

// A 2 x 2 picture, red above blue, stretched over the screen and presented.
TEST_F(D3D11Start, PresentShowsTheScreenTheRightWayUp) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    // Capture has to be on before the present whose frame is to be read back.
    SetD3D11PresentCapture(true);
    const std::vector<uint32_t> frame = PresentTwoByTwo(0xFF0000FF, 0xFFFF0000, [&] { return Frame(640, 480); });
    ASSERT_FALSE(frame.empty());
    // The two samples lie near opposite corners, far from the middle row, where the stretch could
    // mix the two colours. An upside-down frame would swap them.
    EXPECT_EQ(frame[10 * 640 + 10], 0xFFFF0000u);
    EXPECT_EQ(frame[470 * 640 + 630], 0xFF0000FFu);
    EXPECT_EQ(GetD3D11LastPresentInterval(), 1u);  // v-sync on by default
    // The present interval follows this setting at the next present, without a new start. TearDown
    // resets the screen settings.
    Screen.noVSyncWait = 1;
    ASSERT_EQ(PresentScreenCore(), 0);
    EXPECT_EQ(GetD3D11LastPresentInterval(), 0u);
}

// A message box drawn in a window of its own takes the thread's GL for a
// while: SDL draws it through a renderer whose context it makes current, and
// the box's close deletes that context, leaving none current. A picture made
// after it keeps its texels and the next present shows it; also while the
// other context is still current.
TEST_F(D3D11Start, AnotherContextTakenMeanwhileLeavesPicturesAndPresentsWhole) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    SetD3D11PresentCapture(true);
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "the other context deleted" : "the other context still current");
        SDL_Window* box = SDL_CreateWindow("box", 0, 0, 64, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(box, nullptr) << SDL_GetError();
        // Creating a context in SDL also makes it current on this thread, so the library's own
        // context is no longer the current one from here on.
        SDL_GLContext context = SDL_GL_CreateContext(box);
        ASSERT_NE(context, nullptr) << SDL_GetError();
        if (closed) {
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(box);
            // Makes sure that the first round really tests a thread with no current context.
            ASSERT_EQ(SDL_GL_GetCurrentContext(), nullptr);
        }
        const std::vector<uint32_t> frame = PresentTwoByTwo(0xFF00FF00, 0xFFFF0000, [&] { return Frame(640, 480); });
        // Not a fatal check, because the second round still has to delete its context and window
        // below.
        EXPECT_FALSE(frame.empty());
        if (!frame.empty()) {
            EXPECT_EQ(frame[10 * 640 + 10], 0xFF00FF00u);
            EXPECT_EQ(frame[470 * 640 + 630], 0xFF0000FFu);
        }
        // In the second round the other context must stay current until the picture has been made
        // and presented, so it goes only now.
        if (!closed) {
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(box);
        }
    }
}

TEST_F(D3D11Start, ClientOfAnotherSizeGetsASubBackBufferAndResizedBuffers) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(D3D11SubBackBuffer.texture, nullptr);
    // A client 800 wide and 600 high (900 - 100 and 700 - 100). The present is what notices that
    // it no longer matches the back buffer.
    WinData.ClientOnScreen = {100, 100, 900, 700};
    ASSERT_EQ(PresentScreenCore(), 0);
    ASSERT_NE(D3D11SubBackBuffer.texture, nullptr);
    // The sub back buffer keeps the screen's own width of 640 while the swap chain's buffer takes
    // the client's 800 x 600. Drawing coordinates therefore stay the same when the window changes
    // size.
    EXPECT_EQ(D3D11SubBackBuffer.width, 640);
    EXPECT_EQ(OutputWindows[0].backBufferDesc.Width, 800u);
    EXPECT_EQ(OutputWindows[0].backBufferDesc.Height, 600u);
    // Drawing goes to the sub back buffer now.
    EXPECT_EQ(D3D11DeviceState.targetView[0], D3D11SubBackBuffer.drawTarget);
}

// The rectangles are computed from the window settings and the buffer size alone, so this test
// needs no graphics start.
TEST_F(D3D11Start, PresentRectanglesFollowTheWindowSettings) {
    struct Case {
        const char* What;
        std::function<void()> Prepare;
        int BackWidth, BackHeight;
        RECT Source, Destination;
    };
    // In the third case the buffer is 1000 wide at scale 2, so 1000 / 2 = 500 source columns fit
    // and the rest of the screen is cut off rather than squeezed. The 320 x 240 emulation takes a
    // quarter of the screen's area and fills the whole buffer with it.
    const Case cases[] = {
        {"plain", [] {}, 640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}},
        {"scale 2", [] { SetWindowScaleRate(2.0, 2.0); }, 1280, 960, {0, 0, 640, 480}, {0, 0, 1280, 960}},
        {"scale 2 into a narrower buffer", [] { SetWindowScaleRate(2.0, 2.0); }, 1000, 960, {0, 0, 500, 480},
         {0, 0, 1000, 960}},
        {"maximised, centred",
         [] {
             WinData.Maximised = 1;
             // Scaled by 1.5 to 960 x 720; the bottom edge, one pixel short
             // of the client's, meets it.
             WinData.MaximisedClient = {0, 0, 1201, 721};
         },
         1201, 721, {0, 0, 640, 480}, {120, 0, 1080, 721}},
        {"320 x 240 emulation", [] { Emulate320x240 = 1; }, 640, 480, {0, 0, 320, 240}, {0, 0, 640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        c.Prepare();
        RECT source = {}, destination = {};
        ASSERT_EQ(ComputeD3D11PresentRects(c.BackWidth, c.BackHeight, &source, &destination), 0);
        EXPECT_EQ((std::vector<LONG>{source.left, source.top, source.right, source.bottom}),
                  (std::vector<LONG>{c.Source.left, c.Source.top, c.Source.right, c.Source.bottom}));
        EXPECT_EQ((std::vector<LONG>{destination.left, destination.top, destination.right, destination.bottom}),
                  (std::vector<LONG>{c.Destination.left, c.Destination.top, c.Destination.right,
                                     c.Destination.bottom}));
        // These settings are global and a case sets just its own, so they are put back before the
        // next one.
        SetWindowScaleRate(1.0, 1.0);
        WinData.Maximised = 0;
        Emulate320x240 = 0;
    }
    // A scale small enough to leave nothing is not presented (no division by zero).
    SetWindowScaleRate(0.001, 0.001);
    RECT source = {}, destination = {};
    EXPECT_EQ(ComputeD3D11PresentRects(640, 480, &source, &destination), -1);
}

TEST_F(D3D11Start, MultisampleRequestFollowsTheDevice) {
    // The request and the device's limit are both set before the start, where the swap chain is
    // made. The 4 samples asked for come down to the 2 the device has, and the setting is
    // rewritten so that later code sees the real count.
    GraphicsSystem.screenMultiSampleCount = 4;
    SetD3D11MaxSampleCount(2);
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsSystem.screenMultiSampleCount, 2);
    EXPECT_EQ(OutputWindows[0].swapChainDesc.SampleDesc.Count, 2u);
    // Values that need correcting: both are passed by address, and the check writes back what it
    // settled on.
    int count = 0, quality = 3;
    EXPECT_EQ(CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 0), 0);
    EXPECT_EQ(count, 1);  // a count below 1 is taken as 1
    EXPECT_EQ(quality, 0);
    count = 4;
    // With 1 as the last argument, a count of 4 on a device that has 2 is answered with -1.
    EXPECT_EQ(CheckMultiSampleParam(DXGI_FORMAT_R8G8B8A8_UNORM, &count, &quality, 1), -1);
    // A multisampled screen presents through its resolve.
    SetD3D11PresentCapture(true);
    GraphicsDrawState.backgroundRed = 255;
    GraphicsDrawState.backgroundAlpha = 255;
    ClearTargetScreenWhole();
    ASSERT_EQ(PresentScreenCore(), 0);
    const std::vector<uint32_t> frame = Frame(640, 480);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[240 * 640 + 320], 0xFFFF0000u);
}

TEST_F(D3D11Start, FailedResizeIsRetriedAndPresentsNothingMeanwhile) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    WinData.ClientOnScreen = {0, 0, 800, 600};
    // From here on creating a 2-D texture fails, so the resize that the new client size calls for
    // cannot be completed.
    SetD3D11RefusedCreation("Texture2D");
    EXPECT_EQ(PresentScreenCore(), -1);
    // The old buffer is already gone when the resize fails. Code that uses backBuffer has to
    // expect null until a later present succeeds.
    EXPECT_EQ(OutputWindows[0].backBuffer, nullptr);
    EXPECT_NE(Log().find("バックバッファのサイズ変更に失敗しました"), std::string::npos);
    SetD3D11RefusedCreation(nullptr);
    D3D11SubBackBuffer.texture != nullptr ? void() : void(ReleaseSubBackBuffer());
    // The client has not changed since the failure, so the missing buffers themselves must make
    // this present try again.
    EXPECT_EQ(PresentScreenCore(), 0);
    ASSERT_NE(OutputWindows[0].backBuffer, nullptr);
    EXPECT_EQ(OutputWindows[0].backBufferDesc.Width, 800u);
}

TEST_F(D3D11Start, RebuildReleasesEverythingAndComesBackTheSame) {
    // The displays have to be in place before the start, because that is when the adapters and
    // their outputs are listed.
    UseDisplays(2);
    // logStart is moved forward below, so the beginning of this test's log is kept for counting
    // the adapter lists.
    const size_t testStart = logStart;
    ASSERT_EQ(StartGraphicsSystem(), 0);
    SetD3D11PresentCapture(true);
    // The first present fits the back buffer to the client; what is cleared
    // after it is what the frames show.
    ASSERT_EQ(PresentScreenCore(), 0);
    GraphicsDrawState.backgroundGreen = 128;
    GraphicsDrawState.backgroundAlpha = 255;
    // The first frames fit the back buffer to the client: the cleared
    // screen is presented twice.
    for (int frame = 0; frame < 2; ++frame) {
        ClearTargetScreenWhole();
        ASSERT_EQ(PresentScreenCore(), 0);
    }
    // The cleared colour, opaque green 128: what a frame shows before the
    // rebuild and must show after it.
    const std::vector<uint32_t> before(640 * 480, 0xFF008000u);
    // Leaves the first start out of Log(), so that the lines checked next can come only from the
    // rebuild.
    logStart = ReadLog().size();
    ASSERT_EQ(RebuildGraphicsDevice(1, 800, 600, 32, 60), 0);
    // The order is the point: the object total has reached 0 before the DLL is loaded again, so
    // nothing of the old device is carried over.
    EXPECT_EQ(MissingInOrder(Log(), {"Direct3D11 のオブジェクト合計数 : 0", "d3d11.dll の読み込み.... 成功"}), "");
    EXPECT_EQ(OutputWindows[0].backBufferDesc.Width, 800u);
    ASSERT_EQ(RebuildGraphicsDevice(1, 640, 480, 32, 60), 0);
    // The client is set to the size of the rebuilt screen, so that the frame can be compared pixel
    // by pixel with the one expected.
    WinData.ClientOnScreen = {0, 0, 640, 480};
    ClearTargetScreenWhole();
    ASSERT_EQ(PresentScreenCore(), 0);
    EXPECT_EQ(Frame(640, 480), before);
    // The adapters were listed once, with both outputs.
    const std::string all = ReadLog().substr(testStart);
    EXPECT_EQ(MissingInOrder(all, {"IDXGIAdapter を列挙", "\t\tOutput Device No.0 Name:\\\\.\\DISPLAY1",
                                   "\t\tOutput Device No.1 Name:\\\\.\\DISPLAY2"}),
              "");
    size_t lists = 0;
    // Searching on from at + 1 steps past the start of the last match, so each listing is counted
    // once. Two rebuilds have run by now, and a second listing would make the count 2.
    for (size_t at = all.find("IDXGIAdapter を列挙"); at != std::string::npos; at = all.find("IDXGIAdapter を列挙", at + 1))
        ++lists;
    EXPECT_EQ(lists, 1u);
    // A rebuild that cannot make its device says so, as on the other
    // renderers; the next one that can brings the picture back.
    SetLibraryHidden("d3d11.dll", true);
    // The -1 arguments name no new size or depth. The frame read at the end is still 640 x 480.
    EXPECT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), -1);
    SetLibraryHidden("d3d11.dll", false);
    ASSERT_EQ(RebuildGraphicsDevice(0, -1, -1, -1, -1), 0);
    ClearTargetScreenWhole();
    ASSERT_EQ(PresentScreenCore(), 0);
    EXPECT_EQ(Frame(640, 480), before);
}

// A store whose size table claims more than the block holds fails as a
// memory shortage would.
TEST_F(D3D11Start, StoreWithAnOversizedTableFailsTheStart) {
    // 258 table entries of two bytes each, 516 bytes in all and nothing behind them. The first
    // entry is little-endian, 0xFF then 0x7F, which reads as 0x7FFF.
    std::vector<uint8_t> plain(258 * 2, 0);
    plain[0] = 0xFF, plain[1] = 0x7F;  // the first entry claims 32767 bytes
    const std::vector<uint8_t> packed = EncodeArchiveLZ(plain.data(), plain.size());
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Packs up to three bytes into 24 bits, with zeros for missing ones, and writes the leading
    // 6-bit groups as characters. The bytes FF 7F 00 give 63, 55, 60, 0, so "/38A". A short group
    // of n bytes needs n + 1 characters and no padding is written.
    auto encode = [&](const uint8_t* p, size_t n, size_t characters) {
        uint32_t v = 0;
        for (size_t i = 0; i < 3; ++i) v = (v << 8) | (i < n ? p[i] : 0);
        for (size_t i = 0; i < characters; ++i) text += alphabet[(v >> (18 - 6 * i)) & 63];
    };
    const uint32_t length = uint32_t(packed.size());
    // The packed length goes in front, low byte first.
    const uint8_t head[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    encode(head, 3, 4);
    // The header is encoded apart from the data: three bytes in four characters and the last one
    // in two. The data thus starts a fresh group at character 6 instead of sharing one with the
    // header.
    encode(head + 3, 1, 2);
    size_t i = 0;
    for (; i + 3 <= packed.size(); i += 3) encode(&packed[i], 3, 4);
    // One or two bytes may be left after the full groups; they take two or three characters.
    if (packed.size() - i > 0) encode(&packed[i], packed.size() - i, packed.size() - i + 1);
    // Stores unpacked earlier are dropped first, so that the start has to read the text given
    // here.
    FreeAllShaderStores();
    SetD3D11StandardStoreTextForTest(text.c_str());
    ASSERT_EQ(StartGraphicsSystem(), 0);
    // The start itself still returns 0; the library goes on without Direct3D 11.
    EXPECT_EQ(GraphicsApiType, 0);
    EXPECT_EQ(MissingInOrder(Log(), {"シェーダーコード関係の初期化.... "
                                     "シェーダーコードを展開するメモリ領域の確保に失敗しました"}),
              "");
}

// Vertex and index buffer handles get their device buffers back; a size
// past 32 bits is logged as a failed creation.
TEST_F(D3D11Start, HandleObjectsAreMadeAgainAfterARebuild) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    const int handle = CreateHandle(HANDLEKIND_VERTEX_BUFFER, 0, -1);
    ASSERT_NE(handle, -1);
    // The cast is valid because the handle was created as a vertex buffer. The null check guards
    // the writes that follow.
    auto* buffer = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(handle));
    ASSERT_NE(buffer, nullptr);
    // The sizes are written directly, 4 * 28 = 112 bytes, with no device buffer made yet. The
    // handle then looks as it does after a rebuild: described but without its device object.
    buffer->elementCount = 4;
    buffer->elementSize = 28;
    EXPECT_EQ(G_D3D11_RecreateHandleObjects(), 0);
    ID3D11Buffer* made = nullptr;
    // The buffer pointer is kept at the start of the raw backEnd storage; memcpy reads it without
    // treating those bytes as another type.
    std::memcpy(&made, buffer->backEnd, sizeof made);
    EXPECT_NE(made, nullptr);
    const int huge = CreateHandle(HANDLEKIND_VERTEX_BUFFER, 0, -1);
    auto* big = reinterpret_cast<VertexBufferHandleData*>(LookupHandle(huge));
    ASSERT_NE(big, nullptr);
    // 0x40000000 * 88 is 94,489,280,512 bytes. Its low 32 bits are zero, so a size computed in 32
    // bits would come out as 0 rather than as too large.
    big->elementCount = 0x40000000;
    big->elementSize = 88;
    logStart = ReadLog().size();
    // One handle that fails does not make the whole call fail: the result is still 0, and the log
    // is where the failure shows.
    EXPECT_EQ(G_D3D11_RecreateHandleObjects(), 0);
    EXPECT_NE(Log().find("頂点バッファハンドル用の頂点バッファの作成に失敗しました"), std::string::npos);
    // Takes the impossible size away again before TearDown ends the graphics.
    big->elementCount = 0;
}

}  // namespace
