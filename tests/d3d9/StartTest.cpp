// The Direct3D 9 back end's start-up, device formats, object layer, vertex
// declarations and termination, over the stand-in.
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VoDov;
using namespace Platform;

std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int CountOf(const std::string& text, const std::string& piece) {
    int count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
    return count;
}

// Each piece found after the one before; the first missing one is returned.
std::string MissingInOrder(const std::string& log, const std::vector<std::string>& pieces) {
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = log.find(p, at);
        if (found == std::string::npos) return p;
        at = found + p.size();
    }
    return "";
}

class D3D9Back : public ::testing::Test {
protected:
    void SetUp() override {
        static void* egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
        static void* dri = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        (void)egl, (void)dri;
        IDirect3D9* probe = Direct3DCreate9(D3D_SDK_VERSION);
        if (probe == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context offscreen";
        probe->Release();
        ResetD3D9Seams();
        LibraryStarted = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        D3D9 = D3D9BackEndObjects{};
        D3D9Info = D3D9DeviceInfo{};
        StoreWindowModeFlag(1);
        SetLibraryHidden("d3d9.dll", false);
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW c = {};
            c.cbSize = sizeof c;
            c.lpfnWndProc = DefWindowProcW;
            c.lpszClassName = u"D3D9BackTestWindow";
            ASSERT_NE(RegisterClassExW(&c), 0);
            registered = true;
        }
        window = CreateWindowExW(0, u"D3D9BackTestWindow", u"d3d9", WS_POPUP, 0, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        WinData.MainWindow = window;
        WinData.Active = 1;  // the library window counts as active: no wait for activation
        GraphicsSystem.screenWidth = GraphicsSystem.mainScreenWidth = 320;
        GraphicsSystem.screenHeight = GraphicsSystem.mainScreenHeight = 240;
        SetLogEnabled(1);
        ASSERT_EQ(SetUseDirect3D9Ex(1), 0);
        logStart = ReadLog().size();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        if (GraphicsSystem.started)
            EndGraphicsSystem();
        else
            G_D3D9_TerminateDevice();
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0) << "stand-in objects left alive";
        EXPECT_EQ(D3D9.Device, nullptr);
        EXPECT_EQ(D3D9.Direct3D, nullptr);
        WinData.MainWindow = nullptr;
        WinData.Active = 0;
        if (window != nullptr) DestroyWindow(window);
        SetDisplayEnvironment(nullptr);
        SetD3D9PresentCapture(false);
        ResetD3D9Seams();
        SetLibraryHidden("d3d9.dll", true);
        StoreWindowModeFlag(1);
        Screen = ScreenSettings{};
        GraphicsDrawState.backgroundRed = GraphicsDrawState.backgroundGreen = GraphicsDrawState.backgroundBlue = 0;
        GraphicsDrawState.backgroundAlpha = 0;
        GraphicsSystem = GraphicsSystemState{};
        GraphicsApiType = 0;
        LibraryStarted = 0;
    }
public:
    void UseDisplay(int width, int height, int bits);

protected:
    std::string Log() const {
        const std::string all = ReadLog();
        return all.size() >= logStart ? all.substr(logStart) : all;
    }
    void UseDisplayNow(int width, int height, int bits) {
        DisplayInfo display{};
        display.Bounds = {0, 0, width, height};
        display.WorkArea = display.Bounds;
        display.DpiX = display.DpiY = 96;
        display.BitsPerPixel = bits;
        display.RefreshRate = 60;
        display.Modes = {{width, height, 32, 60}};
        display.Primary = true;
        environment.Displays = {display};
        SetDisplayEnvironment(&environment);
        ClearDisplayList();
    }

    HWND window = nullptr;
    size_t logStart = 0;
    DisplayEnvironment environment;
};

void D3D9Back::UseDisplay(int width, int height, int bits) { UseDisplayNow(width, height, bits); }

TEST_F(D3D9Back, GraphicsStartPicksDirect3D9AndLogsTheDeviceReport) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsApiType, 1);
    EXPECT_EQ(GraphicsSystem.hardwareActive, 1);
    EXPECT_EQ(GraphicsSystem.deviceReady, 1);
    ASSERT_NE(D3D9.DeviceEx, nullptr);
    const std::string log = Log();
    const std::vector<std::string> order = {
        "IDirect3D9Ex オブジェクトを取得します.... 成功",
        "IDirect3DDevice9Ex オブジェクトを取得します.... ハードウエア頂点演算を使用します",
        "成功",
        "Driver:vodov-opengl  Description:",
        "画面のフォーマットは D3DFMT_X8R8G8B8 です",
        "16bit Zバッファフォーマットは D3DFMT_D16 です",
        "24bit Zバッファフォーマットは D3DFMT_D24X8 です",
        "32bit Zバッファフォーマットは D3DFMT_D32 です",
        "16bit カラーフォーマットは D3DFMT_R5G6B5 です",
        "32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "アルファ付き 16bit カラーフォーマットは D3DFMT_A4R4G4B4 です",
        "アルファ付き 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "アルファテスト用 16bit カラーフォーマットは D3DFMT_A1R5G5B5 です",
        "アルファテスト用 32bit カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "ＤＸＴ１テクスチャフォーマットはD3DFMT_DXT1 です",
        "ＤＸＴ２テクスチャフォーマットは使えません",
        "ＤＸＴ３テクスチャフォーマットはD3DFMT_DXT3 です",
        "ＤＸＴ４テクスチャフォーマットは使えません",
        "ＤＸＴ５テクスチャフォーマットはD3DFMT_DXT5 です",
        "ABGR 整数 16 ビット型カラーフォーマットは D3DFMT_A16B16G16R16 です",
        "２チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_G32R32F です",
        "描画用 16bit カラーフォーマットは D3DFMT_R5G5B5 です",
        "描画用 32bit カラーフォーマットは D3DFMT_X8R8G8B8 です",
        "描画用１チャンネル整数 8 ビット型カラーフォーマットは D3DFMT_A8R8G8B8 です",
        "描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは D3DFMT_G32R32F です",
        "A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます",
        "一度に描画できるプリミティブの最大数:1048575",
        "同時にレンダリングできるバッファの数:8",
        "最大テクスチャサイズ　幅:16384 高さ:16384",
        "テクスチャステージテンポラリレジスタ：使用可",
        "減算合成のハードウェア対応：ネイティブ",
        "ハードウェア頂点シェーダーバージョンコード：300",
        "エミュレーション頂点シェーダーバージョンコード：エミュレーション無し",
        "ピクセルシェーダーバージョンコード：300",
        "バックバッファロック転送の時間:",
        "バックバッファロックを使用",
    };
    EXPECT_EQ(MissingInOrder(log, order), "") << log;
    EXPECT_EQ(D3D9Info.TextureFormats[0], D3DFMT_X8R8G8B8);  // a 32-bit desktop
    EXPECT_EQ(D3D9Info.TextureFormats[13], D3DFMT_A8R8G8B8);
    EXPECT_EQ(D3D9Info.TextureFormats[20], D3DFMT_UNKNOWN);
    EXPECT_EQ(D3D9Info.TextureFormats[49], D3DFMT_X8R8G8B8);
    EXPECT_EQ(D3D9LockTestSide, 128);  // 256 halved below the 240 rows
    EXPECT_EQ(GraphicsSystem.maxTextureSize, 16384);
    EXPECT_EQ(GraphicsSystem.shadersUsable, 1);
    EXPECT_NE(VertexDeclarationTable[0], nullptr);
    EXPECT_EQ(D3D9_TestCooperativeLevel(), 0);
    ASSERT_EQ(EndGraphicsSystem(), 0);
    EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
    EXPECT_EQ(MissingInOrder(Log(), {"Direct3DDevice9 の解放 2", "d3d9.dll の解放 1"}), "");
}

// Lowers the pixel shader to 1.4 (the vertex shader stays 3.0).
void PixelShader14(D3DCAPS9* caps) { caps->PixelShaderVersion = D3DPS_VERSION(1, 4); }

TEST_F(D3D9Back, SetUpFollowsWhatTheDeviceOffers) {
    struct Case {
        const char* What;
        std::function<void(D3D9Back*)> Prepare;
        int Result;
        std::vector<std::string> Lines;
        std::function<void()> Check;
    };
    const Case cases[] = {
        {"no Ex entry", [](D3D9Back*) { SetD3D9ExRefused(true, false); }, 0,
         {"IDirect3D9Ex オブジェクトを取得します.... IDirect3D9 オブジェクトを取得します.... 成功",
          "IDirect3DDevice9 オブジェクトを取得します.... "},
         [] { EXPECT_EQ(D3D9.Direct3DEx, nullptr); }},
        {"Ex device refused", [](D3D9Back*) { SetD3D9ExRefused(false, true); }, 0,
         {"Direct3DDevice9Ex の作成に失敗しました", "IDirect3D9 オブジェクトを取得します.... 成功",
          "IDirect3DDevice9 オブジェクトを取得します.... ハードウエア頂点演算を使用します"},
         [] {
             EXPECT_EQ(D3D9.NoEx, 1);
             EXPECT_EQ(CountOf(ReadLog(), "Direct3DDevice9Ex の作成に失敗しました"), 1);
         }},
        {"pixel shader 1.4", [](D3D9Back*) { SetD3D9CapsHook(&PixelShader14); }, 0,
         {"エミュレーション頂点シェーダーバージョンコード：300", "ピクセルシェーダーバージョンコード：104"},
         [] {
             EXPECT_EQ(D3D9Info.HardwareVertexProcessing, 0);
             EXPECT_EQ(D3D9Info.PixelShader20, 0);
         }},
        {"16-bit full screen",
         [](D3D9Back* t) {
             t->UseDisplay(320, 240, 16);
             StoreWindowModeFlag(0);
         },
         0, {"画面解像度を 320 x 240  リフレッシュレートを 60Hz に変更します", "画面のフォーマットは D3DFMT_X1R5G5B5 です"},
         [] { EXPECT_EQ(D3D9Info.TextureFormats[35], D3DFMT_X1R5G5B5); }},
        {"24-bit full screen",
         [](D3D9Back* t) {
             t->UseDisplay(320, 240, 24);
             StoreWindowModeFlag(0);
         },
         // The depth refuses the device; the fall-back to 800 x 600 then takes a mode of the list.
         0, {"非対応のバックバッファービット深度が指定されました", "画面のフォーマットは D3DFMT_X8R8G8B8 です"},
         [] { EXPECT_EQ(GraphicsSystem.screenWidth, 800); }},
        {"no 16-bit textures",
         [](D3D9Back*) {
             SetD3D9FormatHidden(D3DFMT_R5G6B5, true);
             SetD3D9FormatHidden(D3DFMT_X1R5G5B5, true);
         },
         -1, {"32bit Zバッファフォーマット", "使用できる 16bit カラーフォーマットが見つかりませんでした"}, [] {}},
        {"no X8R8G8B8 textures", [](D3D9Back*) { SetD3D9FormatHidden(D3DFMT_X8R8G8B8, true); }, 0,
         {"32bit カラーフォーマットは D3DFMT_R5G6B5 です", "バックバッファはロックできません"},
         [] {
             EXPECT_EQ(D3D9Info.TextureFormats[7], D3DFMT_R5G6B5);
             EXPECT_EQ(D3D9Info.TextureFormats[0], D3DFMT_R5G6B5);
             EXPECT_EQ(D3D9Info.TextureFormats[1], D3DFMT_R5G6B5);
         }},
        {"no DXT1 or DXT5",
         [](D3D9Back*) {
             SetD3D9FormatHidden(D3DFMT_DXT1, true);
             SetD3D9FormatHidden(D3DFMT_DXT5, true);
         },
         0, {"ＤＸＴ１テクスチャフォーマットは使えません", "ＤＸＴ５テクスチャフォーマットは使えません"},
         [] {
             EXPECT_EQ(D3D9Info.TextureFormats[12], D3DFMT_A1R5G5B5);
             EXPECT_EQ(D3D9Info.TextureFormats[16], D3DFMT_A8R8G8B8);
         }},
        {"200 x 150 screen",
         [](D3D9Back*) {
             GraphicsSystem.screenWidth = 200;
             GraphicsSystem.screenHeight = 150;
         },
         0, {"バックバッファロック転送の時間:"}, [] { EXPECT_EQ(D3D9LockTestSide, 128); }},
        {"no copy through a drawable surface", [](D3D9Back*) { SetD3D9ReadBackRefused(true); }, 0,
         {"バックバッファロックを使用します"}, [] { EXPECT_EQ(D3D9Info.UseBackBufferLock, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ResetD3D9Seams();
        D3D9.NoEx = 0;
        StoreWindowModeFlag(1);
        SetDisplayEnvironment(nullptr);
        ClearDisplayList();
        GraphicsSystem.screenWidth = 320;
        GraphicsSystem.screenHeight = 240;
        c.Prepare(this);
        logStart = ReadLog().size();
        EXPECT_EQ(G_D3D9_SetupGraphics(), c.Result);
        const std::string log = Log();
        EXPECT_EQ(MissingInOrder(log, c.Lines), "") << log;
        c.Check();
        G_D3D9_TerminateDevice();
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
    }
}

TEST_F(D3D9Back, FirstFramesShowTheBackgroundInAWindowAndBlackScaledFullScreen) {
    SetD3D9PresentCapture(true);
    GraphicsDrawState.backgroundRed = 10;
    GraphicsDrawState.backgroundGreen = 20;
    GraphicsDrawState.backgroundBlue = 30;
    GraphicsDrawState.backgroundAlpha = 255;
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    std::vector<uint32_t> frame(320 * 240);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 320, 240));
    EXPECT_EQ(frame[0], 0xFF0A141Eu);
    EXPECT_EQ(frame[239 * 320 + 319], 0xFF0A141Eu);
    G_D3D9_TerminateDevice();

    UseDisplay(320, 240, 32);
    StoreWindowModeFlag(0);
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 320, 240));
    EXPECT_EQ(frame[100 * 320 + 100] & 0xFFFFFFu, 0u);
}

TEST_F(D3D9Back, MultisampleSearchLowersTheCountAndLimitsTheQuality) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    SetD3D9MultiSampleQualities(D3DFMT_X8R8G8B8, 3);
    SetD3D9MultiSampleQualities(D3DFMT_D16, 2);
    const struct {
        int Samples, Quality, Stop;
        int Result, OutSamples, OutQuality;
    } cases[] = {
        {8, 10, 0, 0, 4, 1},   // 4 samples, quality min(3, 2) - 1
        {4, 0, 0, 0, 4, 0},
        {8, 10, 1, -1, 8, 0},  // the stop flag gives up at the first refusal
        {-1, 5, 0, 0, 0, 0},   // below 0 means none
        {0, 5, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int samples = c.Samples, quality = c.Quality;
        EXPECT_EQ(CheckMultiSampleD3D9(D3DFMT_X8R8G8B8, &samples, &quality, c.Stop), c.Result) << c.Samples;
        EXPECT_EQ(samples, c.OutSamples) << c.Samples;
        EXPECT_EQ(quality, c.OutQuality) << c.Samples;
    }
}

struct LoaderJob {
    std::atomic<bool> done{false};
    HRESULT result = 0;
    IDirect3DTexture9* texture = nullptr;
};
LoaderJob* job = nullptr;

void CreateTextureFromLoader(ASyncLoadRecord*) {
    job->result = D3D9_CreateTextureQueued(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &job->texture, 1);
    job->done = true;
}

TEST_F(D3D9Back, ObjectLayerQueuesLoaderCallsAndReportsLoss) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_DEFAULT, &buffer, 0), -1);  // no device
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_DEFAULT, &buffer, 0), 0);
    EXPECT_EQ(D3D9_ReleaseQueued(buffer, 0), 0);
    // A queued request from the main thread itself cannot be served.
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3D9_CreateTextureQueued(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, 1), -1);
    EXPECT_EQ(texture, nullptr);

    LoaderJob local;
    job = &local;
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    ASyncLoadRecord* record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = CreateTextureFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((!local.done || GetASyncLoadRecordCount() != 0) && std::chrono::steady_clock::now() < deadline) {
        RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(local.done);
    // With 0x8000 requests already waiting, the next one is refused at once.
    LoaderJob full;
    job = &full;
    MainThreadRequest filler{[](MainThreadRequest*) { return 0; }, 0, 0};
    ASSERT_EQ(FillMainThreadRequestsForTest(&filler, 0x8000), 0x8000);
    record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = CreateTextureFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    while (!full.done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(full.done);
    EXPECT_EQ(full.result, -1);
    EXPECT_EQ(full.texture, nullptr);
    while (FillMainThreadRequestsForTest(&filler, 0) != 0 && std::chrono::steady_clock::now() < deadline)
        RunQueuedMainThreadCalls();
    EXPECT_EQ(FillMainThreadRequestsForTest(&filler, 0), 0);
    job = &local;
    EXPECT_EQ(StopASyncLoadThreads(), 0);
    EXPECT_EQ(StopASyncLoad(), 0);
    LimitLoaderThreads(0);
    EXPECT_EQ(local.result, S_OK);
    ASSERT_NE(local.texture, nullptr);
    EXPECT_EQ(D3D9_ReleaseQueued(local.texture, 0), 0);
    job = nullptr;

    for (HRESULT lost : {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}) {
        SetD3D9DeviceLoss(lost);
        EXPECT_EQ(D3D9_TestCooperativeLevel(), 1);
    }
    SetD3D9DeviceLoss(S_OK);
    EXPECT_EQ(D3D9_TestCooperativeLevel(), 0);
}

TEST_F(D3D9Back, DeclarationsAndColourRecords) {
    D3DVERTEXELEMENT9 e[24];
    ASSERT_EQ(BuildModelVertexElements(27, e), 6);
    EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_TANGENT);
    EXPECT_EQ(e[3].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(e[5].Offset + 4, 56);
    ASSERT_EQ(BuildModelVertexElements(21, e), 11);
    const int offsets[] = {0, 12, 16, 20, 36, 52, 64, 68, 72, 88, 104};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(e[i].Offset, offsets[i]) << i;
    EXPECT_EQ(e[5].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(e[11].Stream, 0xFF);
    ASSERT_EQ(BuildModelVertexElements(53, e), 18);
    EXPECT_EQ(e[17].Offset + 16, 224);
    ASSERT_EQ(BuildVertexTypeElements(8, e), 9);
    EXPECT_EQ(e[8].Offset + 8, 88);

    // Termination without a device only empties.
    EXPECT_EQ(G_D3D9_ReleaseVertexDeclarations(), 0);
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    const int before = GetD3D9LiveObjectCount();
    G_D3D9_CreateVertexDeclarations();
    EXPECT_EQ(GetD3D9LiveObjectCount(), before);  // the set made at start was replaced
    G_D3D9_ReleaseVertexDeclarations();
    EXPECT_EQ(GetD3D9LiveObjectCount(), before - 66);
    G_D3D9_CreateVertexDeclarations();
    G_D3D9_CreateVertexDeclarations();
    EXPECT_EQ(GetD3D9LiveObjectCount(), before);

    EXPECT_EQ(G_D3D9_GetColorDataOfFormat(D3DFMT_A8), nullptr);
    EXPECT_EQ(G_D3D9_GetColorDataOfFormat(D3DFMT_DXT1), nullptr);
    EXPECT_EQ(G_D3D9_GetColorDataOfFormat(D3DFMT_V8U8), G_D3D9_GetColorDataOfFormat(D3DFMT_A8L8));
    const ColorFormatRecord* x = G_D3D9_GetColorDataOfFormat(D3DFMT_X8R8G8B8);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->BytesPerPixel, 4);
    EXPECT_EQ(x->AlphaMask, 0u);
    EXPECT_EQ(G_D3D9_GetColorDataOfFormat(D3DFMT_A4R4G4B4)->AlphaMask, 0xF000u);
}

}  // namespace
