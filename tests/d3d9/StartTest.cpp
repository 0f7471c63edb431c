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
#include "Source/Library/Main/Windows/DxGraphicsD3D9DrawSettings.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9State.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D9Shader.h"
#include "Source/Library/Main/DxGraphicsMatrix.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"
#include "Source/Library/Main/Windows/DxWindowData.h"
#include "Source/Platform/Display.h"
#include "Source/Platform/Module.h"
#include "Source/Platform/ShaderContainer.h"
#include "Source/Platform/Window.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "D3D9Fixture.h"

namespace {

using namespace d3d9test;

// Goes through the public entry points rather than G_D3D9_SetupGraphics, so it also covers the
// choice of back end. The state is checked while the device lives, then EndGraphicsSystem has to
// bring the live object count down to 0.
TEST_F(D3D9Back, GraphicsStartPicksDirect3D9AndLogsTheDeviceReport) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    EXPECT_EQ(GraphicsApiType, 1);
    EXPECT_EQ(GraphicsSystem.hardwareActive, 1);
    EXPECT_EQ(GraphicsSystem.deviceReady, 1);
    ASSERT_NE(D3D9.DeviceEx, nullptr);
    const std::string log = Log();
    // The fragments must appear in the log in this order; MissingInOrder gives an empty string
    // when they all do. Some stop short of text that varies, such as the measured time after the
    // lock transfer line, and the lone success entry has to follow the line about hardware vertex
    // processing.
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
    // The log is read again because the string taken earlier was copied before termination and
    // can't hold the release lines.
    EXPECT_EQ(MissingInOrder(Log(), {"Direct3DDevice9 の解放 2", "d3d9.dll の解放 1"}), "");
}

// Lowers the pixel shader to 1.4 (the vertex shader stays 3.0).
void PixelShader14(D3DCAPS9* caps) { caps->PixelShaderVersion = D3DPS_VERSION(1, 4); }

// Each row changes one thing the device or display offers, runs a whole start and termination, and
// checks the return value, the log order and the chosen formats. Rows are independent, because the
// loop first puts every setting they touch back to its default.
TEST_F(D3D9Back, SetUpFollowsWhatTheDeviceOffers) {
    // Prepare runs after the defaults are restored and before set-up, so it overrides them. Lines
    // must appear in order in this case's part of the log. Check runs before termination, while
    // D3D9 and D3D9Info still describe the started device.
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
             // The refusal is remembered in NoEx, and set-up goes on with the plain interfaces.
             // The count runs over ReadLog rather than Log, so the failure must have been written
             // once in the whole log up to here, which rules out a second try at the Ex device.
             EXPECT_EQ(D3D9.NoEx, 1);
             EXPECT_EQ(CountOf(ReadLog(), "Direct3DDevice9Ex の作成に失敗しました"), 1);
         }},
        {"pixel shader 1.4", [](D3D9Back*) { SetD3D9CapsHook(&PixelShader14); }, 0,
         {"エミュレーション頂点シェーダーバージョンコード：300", "ピクセルシェーダーバージョンコード：104"},
         [] {
             // Version 1.4 is logged as 104, major times 100 plus minor. The vertex shader still
             // reports 3.0, yet it is now logged as the emulated version, since the low pixel
             // shader version alone turns hardware vertex processing off.
             EXPECT_EQ(D3D9Info.HardwareVertexProcessing, 0);
             EXPECT_EQ(D3D9Info.PixelShader20, 0);
         }},
        {"16-bit full screen",
         [](D3D9Back* t) {
             // The loop's default is a window, so the flag must become 0 here for the display's
             // own depth to matter. A 16-bit mode then gives D3DFMT_X1R5G5B5 as the screen format
             // and in slot 35.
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
             // Both formats have to be hidden for the 16-bit search to come up empty. The 32-bit
             // depth line in the expected log shows that the start got past the depth formats
             // before it failed with -1, so the termination below runs on a half-finished start.
             SetD3D9FormatHidden(D3DFMT_R5G6B5, true);
             SetD3D9FormatHidden(D3DFMT_X1R5G5B5, true);
         },
         -1, {"32bit Zバッファフォーマット", "使用できる 16bit カラーフォーマットが見つかりませんでした"}, [] {}},
        {"no X8R8G8B8 textures", [](D3D9Back*) { SetD3D9FormatHidden(D3DFMT_X8R8G8B8, true); }, 0,
         {"32bit カラーフォーマットは D3DFMT_R5G6B5 です", "バックバッファはロックできません"},
         [] {
             // With X8R8G8B8 hidden the 32-bit colour search falls back to a 16-bit format, and
             // slots 0 and 1 follow it. The start still succeeds, but the back buffer counts as
             // not lockable.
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
             // The log calls the two compressed formats unusable, yet their slots aren't left
             // unknown: slot 12 gets a 16-bit format with one alpha bit and slot 16 a 32-bit
             // format with full alpha.
             EXPECT_EQ(D3D9Info.TextureFormats[12], D3DFMT_A1R5G5B5);
             EXPECT_EQ(D3D9Info.TextureFormats[16], D3DFMT_A8R8G8B8);
         }},
        {"200 x 150 screen",
         [](D3D9Back*) {
             // The lock test's side starts at 256 and is halved until it fits the screen: 256 is
             // more than 150 rows and 128 is not, so one halving gives 128, as on the 240-row
             // screen.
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
        // The refused Ex device leaves NoEx at 1, so without this line the later cases would begin
        // from that remembered refusal instead of from a fresh choice.
        D3D9.NoEx = 0;
        StoreWindowModeFlag(1);
        SetDisplayEnvironment(nullptr);
        ClearDisplayList();
        GraphicsSystem.screenWidth = 320;
        GraphicsSystem.screenHeight = 240;
        c.Prepare(this);
        // Taken after Prepare and right before the start, so that Log covers this case alone and a
        // line from an earlier case can't satisfy the order check.
        logStart = ReadLog().size();
        EXPECT_EQ(G_D3D9_SetupGraphics(), c.Result);
        const std::string log = Log();
        EXPECT_EQ(MissingInOrder(log, c.Lines), "") << log;
        c.Check();
        // Termination also runs for the case whose set-up returned -1. The count of 0 therefore
        // proves that a failed start leaves no object behind that termination can't find.
        G_D3D9_TerminateDevice();
        EXPECT_EQ(GetD3D9LiveObjectCount(), 0);
    }
}

// The same background colour is in force for both starts, but only the window shows it; the
// full-screen start must present black.
TEST_F(D3D9Back, FirstFramesShowTheBackgroundInAWindowAndBlackScaledFullScreen) {
    // Capture has to be on before set-up, because the frames checked here are presented during
    // set-up itself and nothing is drawn afterwards.
    SetD3D9PresentCapture(true);
    GraphicsDrawState.backgroundRed = 10;
    GraphicsDrawState.backgroundGreen = 20;
    GraphicsDrawState.backgroundBlue = 30;
    GraphicsDrawState.backgroundAlpha = 255;
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    std::vector<uint32_t> frame(320 * 240);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 320, 240));
    // Red 10, green 20 and blue 30 pack to 0A, 14 and 1E under an opaque alpha. The first and the
    // last pixel (index 239 * 320 + 319 = 76799) are read, so a clear that covers only part of the
    // frame fails.
    EXPECT_EQ(frame[0], 0xFF0A141Eu);
    EXPECT_EQ(frame[239 * 320 + 319], 0xFF0A141Eu);
    G_D3D9_TerminateDevice();

    UseDisplay(320, 240, 32);
    StoreWindowModeFlag(0);
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_TRUE(ReadLastD3D9Frame(frame.data(), 320, 240));
    // The pixel at column 100, row 100 is compared without its top byte, since only the colour
    // matters here.
    EXPECT_EQ(frame[100 * 320 + 100] & 0xFFFFFFu, 0u);
}

TEST_F(D3D9Back, MultisampleSearchLowersTheCountAndLimitsTheQuality) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    // Only the colour format is passed to the check, but the depth format in use is asked as well.
    // That is why D16 gets the smaller number of levels: with the colour's 3 alone the first case
    // would end at quality 2 instead of 1.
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
        // Both values are read and written through pointers, so each case works on copies. In the
        // third case the count comes back as the refused 8 and only the quality is set to 0, so a
        // caller has to look at the result before using the count.
        int samples = c.Samples, quality = c.Quality;
        EXPECT_EQ(CheckMultiSampleD3D9(D3DFMT_X8R8G8B8, &samples, &quality, c.Stop), c.Result) << c.Samples;
        EXPECT_EQ(samples, c.OutSamples) << c.Samples;
        EXPECT_EQ(quality, c.OutQuality) << c.Samples;
    }
}

// Shared between a loader thread and the test's thread. Only done is atomic; result and texture
// may be read once done is true, because the loader writes them first.
struct LoaderJob {
    std::atomic<bool> done{false};
    HRESULT result = 0;
    IDirect3DTexture9* texture = nullptr;
};
// The loader routine is handed nothing but its record, so it finds its job through this pointer.
// It must be set before the record is queued and must point at a living job until the routine has
// finished.
LoaderJob* job = nullptr;

void CreateTextureFromLoader(ASyncLoadRecord*) {
    // The final 1 asks for the call to be passed to the main thread, so this loader thread waits
    // until RunQueuedMainThreadCalls has served it. The flag on the next line must stay last,
    // since it is what makes the result and the texture readable to the test.
    job->result = D3D9_CreateTextureQueued(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &job->texture, 1);
    job->done = true;
}

// Covers the direct path, the path through the main thread's queue, the refusal when that queue is
// full, and the answer to a lost device. The test's own thread plays the main thread, so the
// loader's calls progress only while it serves them.
TEST_F(D3D9Back, ObjectLayerQueuesLoaderCallsAndReportsLoss) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_DEFAULT, &buffer, 0), -1);  // no device
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_EQ(D3D9_CreateVertexBufferQueued(64, 0, 0, D3DPOOL_DEFAULT, &buffer, 0), 0);
    EXPECT_EQ(D3D9_ReleaseQueued(buffer, 0), 0);
    // A queued request from the main thread itself cannot be served.
    IDirect3DTexture9* texture = nullptr;
    // The main thread would be waiting for itself, so the request has to fail at once and leave
    // the pointer null.
    EXPECT_EQ(D3D9_CreateTextureQueued(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, 1), -1);
    EXPECT_EQ(texture, nullptr);

    LoaderJob local;
    job = &local;
    // The loading system is started before its threads, and a record gets its Routine before it is
    // queued, since a loader thread may pick it up straight away. The two stops further down run
    // in the reverse order.
    ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
    ASSERT_EQ(StartASyncLoadThreads(2), 0);
    ASyncLoadRecord* record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = CreateTextureFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    // One deadline of 20 seconds is shared by the three waiting loops below, so a request that is
    // never served fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // done alone isn't enough: it is set inside the routine, while the record is still in use.
    // Waiting for the record count to reach 0 as well means the first job is wholly over before
    // job is pointed at another one.
    while ((!local.done || GetASyncLoadRecordCount() != 0) && std::chrono::steady_clock::now() < deadline) {
        RunQueuedMainThreadCalls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(local.done);
    // With 0x8000 requests already waiting, the next one is refused at once.
    LoaderJob full;
    job = &full;
    // The same filler fills all 0x8000 places and its routine does nothing but return 0. As it is
    // a local of this test, the queue has to be emptied before it goes out of scope.
    MainThreadRequest filler{[](MainThreadRequest*) { return 0; }, 0, 0};
    ASSERT_EQ(FillMainThreadRequestsForTest(&filler, 0x8000), 0x8000);
    record = AllocASyncLoadData(0);
    ASSERT_NE(record, nullptr);
    record->Routine = CreateTextureFromLoader;
    ASSERT_EQ(QueueASyncLoadJob(record), 0);
    // Loader threads are woken by hand: the message pump's pass would also
    // serve (and so empty) the waiting requests.
    while (!full.done && std::chrono::steady_clock::now() < deadline) {
        WakeASyncLoadThread(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(full.done);
    EXPECT_EQ(full.result, -1);
    EXPECT_EQ(full.texture, nullptr);
    // Asked to add 0 requests, the fill function just returns how many are waiting, so this loop
    // serves the queue until that number reaches 0.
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
    // Both jobs are locals, so the pointer is cleared before they go. The loader threads have been
    // stopped by now and can't read it any more.
    job = nullptr;

    // A lost device and one that is waiting for its reset are reported alike as 1, and S_OK as 0,
    // so callers can't tell the two losses apart by this value.
    for (HRESULT lost : {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}) {
        SetD3D9DeviceLoss(lost);
        EXPECT_EQ(D3D9_TestCooperativeLevel(), 1);
    }
    SetD3D9DeviceLoss(S_OK);
    EXPECT_EQ(D3D9_TestCooperativeLevel(), 0);
}

TEST_F(D3D9Back, DeclarationsAndColourRecords) {
    D3DVERTEXELEMENT9 e[24];
    // The return value counts the elements without the end marker. The last of the 6 starts at 52
    // and takes 4 bytes, so a vertex of this type is 56 bytes long.
    ASSERT_EQ(BuildModelVertexElements(27, e), 6);
    EXPECT_EQ(e[1].Usage, D3DDECLUSAGE_TANGENT);
    EXPECT_EQ(e[3].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(e[5].Offset + 4, 56);
    ASSERT_EQ(BuildModelVertexElements(21, e), 11);
    // Each gap between neighbours is the size of the earlier element: the normal, e[5], runs from
    // 52 to 64 and so takes 12 bytes. The end marker, known by stream 0xFF, follows at e[11], so
    // the array needs one place more than the count returned.
    const int offsets[] = {0, 12, 16, 20, 36, 52, 64, 68, 72, 88, 104};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(e[i].Offset, offsets[i]) << i;
    EXPECT_EQ(e[5].Usage, D3DDECLUSAGE_NORMAL);
    EXPECT_EQ(e[11].Stream, 0xFF);
    // This is the longest list asked for here: 18 elements and the marker fill 19 of the 24
    // places. The last one starts at 208 and takes 16 bytes, which gives 224.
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
    // The set holds 66 declarations. If creating them didn't release the old set first, the count
    // after the earlier call would have been before + 66 rather than before.
    EXPECT_EQ(GetD3D9LiveObjectCount(), before - 66);
    // Called once on empty tables and once on full ones; both must end with exactly one set alive.
    G_D3D9_CreateVertexDeclarations();
    G_D3D9_CreateVertexDeclarations();
    EXPECT_EQ(GetD3D9LiveObjectCount(), before);

    // Null is the answer for a format that has no colour record. V8U8 gets the very record of
    // A8L8, so the two can't be told apart through it.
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

// ---- Shader-constant layers and draw settings.
namespace {

struct Register {
    float v[4];
    // Compares bits, not numbers, so 0.0 and -0.0 would differ. That suits these tests, where
    // values are copied to the device and never calculated.
    bool operator==(const Register& o) const { return std::memcmp(v, o.v, sizeof v) == 0; }
};
// A pixel (stage 1) or vertex (stage 0) float register as the shaders see it.
Register OnDevice(int stage, int reg) {
    Register r{};
    EXPECT_TRUE(ReadD3D9ShaderConstants(D3D9.Device, stage, 'f', UINT(reg), 1, r.v));
    return r;
}
std::vector<Register> Fill(float base, int count) {
    std::vector<Register> out(static_cast<size_t>(count));
    // Only the first component tells the registers apart: Fill(10, 4) gives first components 10,
    // 11, 12 and 13, with 10 in the other three. A register sent to the wrong place is therefore
    // noticed.
    for (int i = 0; i < count; ++i) out[size_t(i)] = {{base + float(i), base, base, base}};
    return out;
}

}  // namespace

// Bit n of the use mask makes layer n active, and the highest active layer that uses a register
// owns it. In the calls below, kind 3 is the pixel float registers and kind 0 the vertex ones,
// followed by layer, first register, values and count. State carries on from block to block, so
// their order matters.
TEST_F(D3D9Back, ConstantLayersSendTheHighestActiveLayersRegisters) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    GraphicsSystem.shadersUsable = 1;
    ShaderConstantLayers& L = D3D9ShaderConstants;
    ASSERT_EQ(G_D3D9_ShaderConst_Initialize(&L), 0);
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 1), 0);
    const Register zero{};
    const Register sentinel{{-7, -7, -7, -7}};
    // The start wrote the built-in registers: the device starts from zeros here.
    const std::vector<Register> zeros(8);
    D3D9.Device->SetPixelShaderConstantF(0, zeros[0].v, 8);

    // A set into inactive layer 1 waits; mask 3 sends exactly its registers.
    const std::vector<Register> a = Fill(10, 4);
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 1, 0, a.data(), 4, 1), 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(OnDevice(1, r), zero) << r;
    // Written straight to the device, behind the layers' back. If the mask change sent whole
    // blocks instead of the used registers, this value would be overwritten.
    D3D9.Device->SetPixelShaderConstantF(5, sentinel.v, 1);  // a register no layer uses
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 3), 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(OnDevice(1, r), a[size_t(r)]) << r;
    EXPECT_EQ(OnDevice(1, 5), sentinel);
    EXPECT_EQ(L.Owner[3][2], 1);

    // Back to mask 1: layer 0 never used them, so the device keeps them.
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 1), 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(OnDevice(1, r), a[size_t(r)]) << r;
    // Losing the owner doesn't clear the device register: the old value stays there, and only the
    // owner entry says that no active layer stands behind it.
    EXPECT_EQ(L.Owner[3][2], ShaderConstNoOwner);

    // Layers 0, 1 and 3 active, layer 3 owning register 2: layer 1's set
    // reaches the device merged.
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 0xB), 0);
    const std::vector<Register> top = Fill(90, 1);
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 3, 2, top.data(), 1, 1), 0);
    const std::vector<Register> b = Fill(20, 4);
    // The set covers registers 0 to 3 with 20 to 23 as first components, but register 2 belongs to
    // layer 3. The device must end up with 20, 21, 90 and 23.
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 1, 0, b.data(), 4, 1), 0);
    EXPECT_EQ(OnDevice(1, 0), b[0]);
    EXPECT_EQ(OnDevice(1, 1), b[1]);
    EXPECT_EQ(OnDevice(1, 2), top[0]);
    EXPECT_EQ(OnDevice(1, 3), b[3]);

    // Layer 1 gives register 1 up: it passes to an active lower layer that
    // uses it (layer 0), not to an inactive one (layer 2).
    const std::vector<Register> base = Fill(30, 1), hidden = Fill(40, 1);
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 0, 1, base.data(), 1, 1), 0);
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 2, 1, hidden.data(), 1, 1), 0);
    EXPECT_EQ(OnDevice(1, 1), b[1]) << "layer 1 still covers layer 0";
    // Takes one register, number 1, out of layer 1. Its owner is looked for again among the active
    // layers below, so the 30 set into layer 0 earlier, which was covered until now, is sent at
    // this moment.
    ASSERT_EQ(G_D3D9_ShaderConst_Reset(&L, 3, 1, 1, 1), 0);
    EXPECT_EQ(L.Owner[3][1], 0);
    EXPECT_EQ(OnDevice(1, 1), base[0]);
    // A register nobody else uses keeps its last device value.
    ASSERT_EQ(G_D3D9_ShaderConst_Reset(&L, 3, 1, 3, 1), 0);
    EXPECT_EQ(L.Owner[3][3], ShaderConstNoOwner);
    EXPECT_EQ(OnDevice(1, 3), b[3]);

    // A new owner of vertex float register 255 is sent.
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 1), 0);
    const std::vector<Register> last = Fill(50, 1);
    // Mask 1 leaves layer 1 inactive, so the value waits and the device still reads zero. Register
    // 255 is the last of its range, which checks the upper end of the transfer.
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 0, 1, 255, last.data(), 1, 1), 0);
    EXPECT_EQ(OnDevice(0, 255), zero);
    ASSERT_EQ(G_D3D9_ShaderConst_SetUseMask(&L, 3), 0);
    EXPECT_EQ(OnDevice(0, 255), last[0]);
    // DeviceValues keeps what was last sent, 16 bytes a register, so register 255 begins at 255 *
    // 16.
    EXPECT_EQ(std::memcmp(L.DeviceValues[0] + 255 * 16, last[0].v, 16), 0);

    // Without usable shaders the values still reach the device copy only.
    GraphicsSystem.shadersUsable = 0;
    const std::vector<Register> quiet = Fill(60, 1);
    ASSERT_EQ(G_D3D9_ShaderConst_Set(&L, 3, 0, 100, quiet.data(), 1, 1), 0);
    EXPECT_EQ(OnDevice(1, 100), zero);
    EXPECT_EQ(std::memcmp(L.DeviceValues[3] + 100 * 16, quiet[0].v, 16), 0);
}

// A viewport rectangle whose ends lie far apart in the int range: the sizes
// wrap into the unsigned fields as they always did, the subtraction itself
// never overflows.
TEST_F(D3D9Back, ViewportRectanglesFarApartWrapTheirSizes) {
    ASSERT_EQ(StartGraphicsSystem(), 0);
    const struct {
        // In the second case the width is 2147483647 + 62956 = 2147546603, more than an int holds.
        // In the third the width wraps to 1 and the height to 4294967295, since both ends are at
        // the limits of int.
        int X1, Y1, X2, Y2;
    } cases[] = {{0, 0, 320, 240}, {-62956, 5, INT32_MAX, 20}, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}};
    for (const auto& c : cases) {
        G_D3D9_State_SetViewportRect(c.X1, c.Y1, c.X2, c.Y2);
        EXPECT_EQ(D3D9State.Viewport.X, DWORD(c.X1));
        EXPECT_EQ(D3D9State.Viewport.Y, DWORD(c.Y1));
        // The expected size is subtracted in uint32_t, where wrapping is defined; the same
        // subtraction in int would overflow.
        EXPECT_EQ(D3D9State.Viewport.Width, DWORD(uint32_t(c.X2) - uint32_t(c.X1))) << c.X1 << " " << c.X2;
        EXPECT_EQ(D3D9State.Viewport.Height, DWORD(uint32_t(c.Y2) - uint32_t(c.Y1))) << c.Y1 << " " << c.Y2;
    }
}

TEST(D3D9ConstantRanges, UnionAndSubtractionKeepRangesSortedDisjointAndApart) {
    // Steps give a first register and a count, but the stored ranges give a first register and the
    // one after the last: adding 0 to 3 and then 4 to 7 makes {0, 8}. In the bridge case 1 to 10
    // touches or overlaps all three earlier ranges, so only {0, 12} remains.
    const struct {
        const char* Name;
        std::vector<std::array<int, 3>> Steps;  // used, first, count
        std::vector<std::pair<int, int>> Expected;
    } cases[] = {
        {"touching ranges join", {{1, 0, 4}, {1, 4, 4}}, {{0, 8}}},
        {"a removed middle splits", {{1, 0, 8}, {0, 2, 4}}, {{0, 2}, {6, 8}}},
        {"apart ranges stay apart, sorted", {{1, 10, 2}, {1, 0, 2}, {1, 5, 1}}, {{0, 2}, {5, 6}, {10, 12}}},
        {"a bridge joins three", {{1, 0, 2}, {1, 5, 1}, {1, 10, 2}, {1, 1, 10}}, {{0, 12}}},
        {"removal shortens both sides", {{1, 0, 4}, {1, 6, 4}, {0, 2, 6}}, {{0, 2}, {8, 10}}},
        {"removal of all", {{1, 3, 4}, {0, 0, 256}}, {}},
        {"count 0 changes nothing", {{1, 3, 4}, {1, 20, 0}, {0, 4, 0}}, {{3, 7}}},
        {"the last register", {{1, 250, 6}, {0, 255, 1}}, {{250, 255}}},
    };
    for (const auto& c : cases) {
        // A zeroed record is an empty list. The steps are applied to it one after another, and
        // only the first UsedRangeCount entries count as its contents.
        ConstantLayerRecord record{};
        for (const auto& s : c.Steps) ASSERT_EQ(G_D3D9_ShaderConst_UpdateUsedRanges(&record, s[0], s[1], s[2]), 0);
        std::vector<std::pair<int, int>> got;
        for (int i = 0; i < record.UsedRangeCount; ++i)
            got.emplace_back(record.UsedRanges[i][0], record.UsedRanges[i][1]);
        EXPECT_EQ(got, c.Expected) << c.Name;
    }
}

// Three things are told apart for each setter: whether waiting vertices are flushed, which dirty
// flags it raises, and whether it asks for preparation. It runs first without a device, then on
// real changes and repeats, then with ApplyAll set.
TEST_F(D3D9Back, DrawSettingsFlushAndFlagOnlyRealChanges) {
    // No device: every setter refuses and stores nothing.
    {
        G_D3D9_ResetDrawSettings();
        unsigned char before[sizeof D3D9Draw];
        // The bytes of the whole structure are kept, so a refused setter that stores anything at
        // all is caught, whichever field it touches.
        std::memcpy(before, &D3D9Draw, sizeof before);
        const int border[2] = {7, 9};
        const int refused[] = {G_D3D9_SetDrawTexture(reinterpret_cast<IDirect3DTexture9*>(0x1000)),
                               G_D3D9_SetDrawBlendTexture(reinterpret_cast<IDirect3DTexture9*>(0x1000), 8, 8),
                               G_D3D9_SetDrawBlendImageParam(1, border),
                               G_D3D9_SetDrawAlphaTest(5, 9),
                               G_D3D9_SetDrawBlendMode(3, 1, 1),
                               G_D3D9_SetDrawIgnoreTextureColor(1),
                               G_D3D9_SetDrawVertexAlphaUse(1),
                               G_D3D9_SetDrawVertexColorUse(1),
                               G_D3D9_SetDrawKeepTargetAlpha(1)};
        for (size_t i = 0; i < std::size(refused); ++i) EXPECT_EQ(refused[i], -1) << "setter " << i;
        EXPECT_EQ(std::memcmp(before, &D3D9Draw, sizeof before), 0);
    }
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    GraphicsApiType = 1;
    G_D3D9_ResetDrawSettings();
    // These aren't real textures, just two different addresses. The setters may compare and store
    // them but must not call through them, and the settings are reset at the end so that no later
    // code meets them.
    auto* t1 = reinterpret_cast<IDirect3DTexture9*>(0x1000);
    auto* t2 = reinterpret_cast<IDirect3DTexture9*>(0x2000);
    auto clean = [] { D3D9Draw.BlendDirty = D3D9Draw.TextureDirty = D3D9Draw.PrepareNeeded = 0; };
    const int borderSame[2] = {100, 8}, borderWider[2] = {100, 64};
    // The steps build on each other, since every repeat relies on the value set just before it.
    // Going from one texture to another dirties only the texture; going from none to one, or back
    // to none, dirties the blend too.
    const struct {
        const char* Name;
        std::function<int()> Call;
        bool Flush, BlendDirty, TextureDirty;
    } steps[] = {
        {"first texture", [&] { return G_D3D9_SetDrawTexture(t1); }, true, true, true},
        {"the same texture again", [&] { return G_D3D9_SetDrawTexture(t1); }, false, false, false},
        {"another texture", [&] { return G_D3D9_SetDrawTexture(t2); }, true, false, true},
        {"no texture", [&] { return G_D3D9_SetDrawTexture(nullptr); }, true, true, true},
        {"border kind", [&] { return G_D3D9_SetDrawBlendImageParam(1, borderSame); }, true, true, false},
        {"same border", [&] { return G_D3D9_SetDrawBlendImageParam(1, borderSame); }, false, false, false},
        {"another range", [&] { return G_D3D9_SetDrawBlendImageParam(1, borderWider); }, true, true, false},
        {"blend mode", [&] { return G_D3D9_SetDrawBlendMode(1, 0, 1); }, true, true, false},
        {"same blend mode", [&] { return G_D3D9_SetDrawBlendMode(1, 0, 1); }, false, false, false},
        {"alpha test", [&] { return G_D3D9_SetDrawAlphaTest(5, 128); }, true, true, false},
        {"vertex colour", [&] { return G_D3D9_SetDrawVertexColorUse(1); }, true, true, false},
        {"same vertex colour", [&] { return G_D3D9_SetDrawVertexColorUse(1); }, false, false, false},
        {"keep target alpha", [&] { return G_D3D9_SetDrawKeepTargetAlpha(1); }, true, true, false},
        {"blend texture", [&] { return G_D3D9_SetDrawBlendTexture(t1, 64, 32); }, true, true, true},
    };
    for (const auto& s : steps) {
        // Clears the flags between steps, so that those read afterwards were raised by this step
        // alone. The flush count is compared as a difference because it only runs on.
        clean();
        const int before = D3D9FlushCount;
        EXPECT_EQ(s.Call(), 0) << s.Name;
        EXPECT_EQ(D3D9FlushCount - before, s.Flush ? 1 : 0) << s.Name;
        EXPECT_EQ(D3D9Draw.BlendDirty, s.BlendDirty ? 1 : 0) << s.Name;
        EXPECT_EQ(D3D9Draw.TextureDirty, s.TextureDirty ? 1 : 0) << s.Name;
        EXPECT_EQ(D3D9Draw.PrepareNeeded, s.Flush ? 1 : 0) << s.Name;
    }
    // The two border arrays differ in their second value only, so 64 here shows that a change of
    // range alone was taken and stored.
    EXPECT_EQ(D3D9Draw.BorderRange, 64);
    EXPECT_FLOAT_EQ(D3D9Draw.BlendTextureInvWidth, 1.0f / 64);
    // Apply-all: an unchanged texture is taken again without a flush; an
    // unchanged switch is taken again with one.
    D3D9Draw.ApplyAll = 1;
    clean();
    int before = D3D9FlushCount;
    EXPECT_EQ(G_D3D9_SetDrawBlendTexture(t1, 64, 32), 0);
    EXPECT_EQ(D3D9FlushCount, before);
    EXPECT_EQ(D3D9Draw.TextureDirty, 1);
    EXPECT_EQ(G_D3D9_SetDrawVertexColorUse(1), 0);
    EXPECT_EQ(D3D9FlushCount, before + 1);
    // The same blend-image parameters are taken again without a flush; the
    // same alpha test and blend mode with one.
    clean();
    EXPECT_EQ(G_D3D9_SetDrawBlendImageParam(1, borderWider), 0);
    EXPECT_EQ(D3D9FlushCount, before + 1);
    EXPECT_EQ(D3D9Draw.BlendDirty, 1);
    EXPECT_EQ(G_D3D9_SetDrawAlphaTest(5, 128), 0);
    EXPECT_EQ(G_D3D9_SetDrawBlendMode(1, 0, 1), 0);
    // The count is still measured from before: one flush came from the vertex colour switch above,
    // none from the image parameters, and one each from the alpha test and the blend mode.
    EXPECT_EQ(D3D9FlushCount, before + 3);
    // D3D9Draw is shared by the whole program, so the switch is turned off again; left on, it
    // would make every later setter send unchanged values.
    D3D9Draw.ApplyAll = 0;
    G_D3D9_ResetDrawSettings();
}

// ---- The device-state cache.
namespace {

std::vector<std::string> deviceCalls;
// The hook turns each device call into one line of method, index, type and value, so that whole
// sequences can be compared: cull value 3 becomes "SetRenderState 0 22 3". Lines pile up in
// deviceCalls until a test clears it.
void RecordCall(const char* method, DWORD index, DWORD type, DWORD value) {
    const std::string m = method;
    // Pointers vary from run to run: only whether one was given counts.
    const bool pointer = m == "SetRenderTarget" || m == "SetVertexDeclaration" || m == "SetVertexShader" ||
                         m == "SetPixelShader" || m == "SetStreamSource" || m == "SetIndices";
    deviceCalls.push_back(m + " " + std::to_string(index) + " " + std::to_string(type) + " " +
                          (pointer ? (value != 0 ? "p" : "null") : std::to_string(value)));
}
// Render states are passed as DWORD, so a float travels as its bit pattern: 2.0f arrives as
// 0x40000000, not as 2.
DWORD FloatBits(float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}
IDirect3DPixelShader9* MakePixelShader(float red) {
    ShaderContainer c;
    c.Stage = ShaderStage::Pixel;
    c.Flavour = 9;
    c.Text = "void main() { oC0 = vec4(" + std::to_string(red) + ", 0.0, 0.0, 1.0); }";
    std::vector<uint8_t> bytes = WriteShaderContainer(c);
    // The device reads the code as DWORDs, so the length is rounded up to a multiple of 4: 45
    // bytes become 48. The caller owns the shader that comes back and has to release it.
    bytes.resize((bytes.size() + 3) / 4 * 4);
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(D3D9.Device->CreatePixelShader(reinterpret_cast<const DWORD*>(bytes.data()), &shader), S_OK);
    return shader;
}

}  // namespace

// Checks three sides of each setter: the calls that reach the device, the number of flushes, and
// the value the cache keeps. The cache keeps the caller's value while the call carries the
// device's, so Z enable 2 stays 2 in the cache but goes out as 0.
TEST_F(D3D9Back, StateCacheSendsOnlyChangesInTheDevicesTerms) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    GraphicsApiType = 1;
    GraphicsSystem.shadersUsable = 1;
    G_D3D9_ShaderConst_Initialize(&D3D9ShaderConstants);
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    G_D3D9_ResetDrawSettings();
    D3D9State = D3D9DeviceStateCache{};
    G_D3D9_State_ClearDeviceObjects();
    // Fixed by hand so that the clamp is the same on any device: a request for 64 goes out as 16,
    // and a later 32 is clamped to the same 16 and sends nothing.
    D3D9Info.Caps.MaxAnisotropy = 16;
    D3D9Info.TextureStageCount = 8;
    SetD3D9CallHook(RecordCall);

    IDirect3DPixelShader9* userA = MakePixelShader(0.25f);
    IDirect3DPixelShader9* userB = MakePixelShader(0.5f);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_POSITIONT, 0}, D3DDECL_END};
    ASSERT_EQ(D3D9.Device->CreateVertexDeclaration(elements, &declaration), S_OK);
    IDirect3DSurface9* target = nullptr;
    ASSERT_EQ(D3D9.Device->CreateRenderTarget(100, 50, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              S_OK);
    const std::string cull = "SetRenderState 0 22 ";

    // Before prepares the state unrecorded, and Flushes covers Act alone. Check may clear the
    // record and act again, as its calls are no longer compared by the loop. Cases run on the
    // state that earlier ones left, so moving one can change what another sends.
    const struct {
        const char* Name;
        std::function<void()> Before;  // not recorded
        std::function<void()> Act;
        std::vector<std::string> Calls;
        int Flushes;
        std::function<void()> Check;
    } cases[] = {
        {"cull 1 twice", [] { D3D9State.CullMode = 0; },
         [] { G_D3D9_State_SetCullMode(1), G_D3D9_State_SetCullMode(1); }, {cull + "3"}, 1, [] {}},
        {"cull 1 twice under apply-all", [] { D3D9Draw.ApplyAll = 1; },
         [] { G_D3D9_State_SetCullMode(1), G_D3D9_State_SetCullMode(1); }, {cull + "3", cull + "3"}, 0,
         [] { D3D9Draw.ApplyAll = 0; }},
        {"cull 5 then 1", [] {}, [] { G_D3D9_State_SetCullMode(5); }, {cull + "3"}, 1,
         [&] {
             // The cache compares the caller's numbers, not the device's. Modes 5 and 1 both mean
             // 3 to the device, yet going from one to the other sends 3 again, because 5 and 1
             // differ.
             EXPECT_EQ(D3D9State.CullMode, 5);
             deviceCalls.clear();
             G_D3D9_State_SetCullMode(1);
             EXPECT_EQ(deviceCalls, std::vector<std::string>{cull + "3"});
         }},
        {"Z enable 2", [] {}, [] { G_D3D9_State_SetZEnable(2); }, {"SetRenderState 0 7 0"}, 1,
         [] { EXPECT_EQ(D3D9State.ZEnable, 2); }},
        {"anisotropy 64 to all", [] {}, [] { G_D3D9_State_SetMaxAnisotropy(64, -1); },
         {"SetSamplerState 0 10 16", "SetSamplerState 1 10 16", "SetSamplerState 2 10 16", "SetSamplerState 3 10 16"},
         1, [] { EXPECT_EQ(D3D9State.MaxAnisotropyAll, 16); }},
        {"anisotropy 32 to all: clamped equal", [] {}, [] { G_D3D9_State_SetMaxAnisotropy(32, -1); }, {}, 0, [] {}},
        {"anisotropy 0 to sampler 2", [] {}, [] { G_D3D9_State_SetMaxAnisotropy(0, 2); },
         {"SetSamplerState 2 10 1"}, 0, [] { EXPECT_EQ(D3D9State.MaxAnisotropyAll, -1); }},
        {"sampling mode 3 refused", [] { G_D3D9_State_SetSamplingMode(0); },
         [] { EXPECT_EQ(G_D3D9_State_SetSamplingMode(3), -1); }, {}, 1,
         [] { EXPECT_EQ(D3D9State.SamplingMode, 0); }},
        {"a filter per sampler, then bilinear",
         [] {
             // Pretends that another mode is set, so that asking for mode 0 isn't skipped as
             // unchanged and really puts the filters to point.
             D3D9State.SamplingMode = 1;
             G_D3D9_State_SetSamplingMode(0);
         },
         [] {
             G_D3D9_State_SetSamplerFilter(0, 16, 1);  // already point: not sent
             EXPECT_EQ(D3D9State.SamplingMode, 3);
         },
         {}, 0,
         [] {
             deviceCalls.clear();
             EXPECT_EQ(G_D3D9_State_SetSamplingMode(1), 0);
             // 48 is 3 filter states for each of 16 samplers. Setting a single filter has turned
             // the mode into 3, so the next change of mode has to go through all the samplers.
             EXPECT_EQ(deviceCalls.size(), 48u) << "every point filter turns linear";
             EXPECT_EQ(D3D9State.MinFilter[15], 2u);
         }},
        {"light 5 on and off", [] {},
         [] { G_D3D9_State_SetLightEnable(5, 1), G_D3D9_State_SetLightEnable(5, 0); },
         {"LightEnable 5 0 1", "LightEnable 5 0 0"}, 2, [] { EXPECT_EQ(D3D9State.HighestEnabledLight, 0); }},
        {"unchanged fog start and end", [] { D3D9State.FogStart = 0.0f, D3D9State.FogEnd = 1.0f; },
         [] { G_D3D9_State_SetFogStartEnd(0.0f, 1.0f); }, {}, 1, [] {}},
        {"fog end alone", [] {}, [] { G_D3D9_State_SetFogStartEnd(0.0f, 2.0f); },
         {"SetRenderState 0 37 " + std::to_string(FloatBits(2.0f))}, 1, [] {}},
        {"user pixel shaders and the keep flag", [&] { G_D3D9_State_SetPixelShader(userA, 1); },
         [&] {
             G_D3D9_State_SetPixelShader(userA, 1);  // the same: nothing
             // Cleared by hand, so that the check two lines down sees only what setting userB
             // does.
             D3D9Draw.PrepareNeeded = 0;
             G_D3D9_State_SetPixelShader(userB, 1);
             EXPECT_EQ(D3D9Draw.PrepareNeeded, 0) << "a user shader does not ask for preparation";
             // With the flag at 1 a user shader is kept and nothing is sent; with 0 it is unbound.
             // Hence only two calls are recorded: userB going in and the null at the end.
             G_D3D9_State_ResetPixelShader(1);
             EXPECT_EQ(D3D9State.PixelShader, userB);
             G_D3D9_State_ResetPixelShader(0);
         },
         {"SetPixelShader 0 0 p", "SetPixelShader 0 0 null"}, 0,
         [] { EXPECT_EQ(D3D9State.PixelShader, nullptr); }},
        {"format code 0 unbinds a declaration", [&] { G_D3D9_State_SetVertexDeclarationObject(declaration); },
         [] { G_D3D9_State_SetFVF(0); }, {"SetVertexDeclaration 0 0 null"}, 0,
         [] { EXPECT_EQ(D3D9State.Declaration, nullptr); }},
        {"render target 0 sets the viewport and ends the scene",
         [] {
             // A scene is opened on the device and in the flag, so that the switch of target has
             // one to end. The viewport then follows the new target's 100 x 50.
             ASSERT_EQ(D3D9_BeginScene(), S_OK);
             D3D9SceneOpen = 1;
         },
         [&] { G_D3D9_State_SetRenderTarget(target, 0); },
         {"SetRenderTarget 0 0 p", "EndScene 0 0 0", "SetViewport 0 0 100"}, 2,
         [] {
             EXPECT_EQ(D3D9SceneOpen, 0);
             EXPECT_EQ(D3D9State.Viewport.Height, 50u);
         }},
        {"addresses 3 to all, unchanged", [] { G_D3D9_State_SetTextureAddress(3, -1); },
         [] { EXPECT_EQ(G_D3D9_State_SetTextureAddress(3, -1), 0); }, {}, 0, [] {}},
        {"an out-of-range declaration", [] {},
         [] {
             EXPECT_EQ(G_D3D9_State_SetVertexDeclaration(2, 0, 0), -1);
             EXPECT_EQ(G_D3D9_State_SetVertexDeclaration(0, 3, 0), -1);
             EXPECT_EQ(G_D3D9_State_SetVertexDeclaration(0, 0, 9), -1);
             EXPECT_EQ(G_D3D9_State_SetVertexDeclaration(0, -1, 0), -1);
         },
         {}, 0, [] {}},
        {"indices below 0 do nothing", [] {},
         [] {
             // Indices below 0 send nothing, but the results differ: the render target reports -1
             // and the others 0. For anisotropy -1 means all samplers, so -2 is the first value
             // that names none.
             EXPECT_EQ(G_D3D9_State_SetLightEnable(-1, 1), 0);
             EXPECT_EQ(G_D3D9_State_SetRenderTarget(nullptr, -1), -1);
             EXPECT_EQ(G_D3D9_State_SetSamplerFilter(-1, 16, 2), 0);
             EXPECT_EQ(G_D3D9_State_SetMaxAnisotropy(4, -2), 0);
             EXPECT_EQ(G_D3D9_State_SetTextureTransform(1, nullptr, -2), 0);
         },
         {}, 0, [] {}},
    };
    for (const auto& c : cases) {
        c.Before();
        deviceCalls.clear();
        const int before = D3D9FlushCount;
        c.Act();
        EXPECT_EQ(deviceCalls, c.Calls) << c.Name;
        EXPECT_EQ(D3D9FlushCount - before, c.Flushes) << c.Name;
        c.Check();
    }
    // Recording ends before the clean-up. The objects are unbound through the cache and again
    // directly, since the cache skips what it believes is already set; only then are the test's
    // own references released.
    SetD3D9CallHook(nullptr);
    G_D3D9_State_SetRenderTarget(D3D9Info.BackBuffer, 0);
    G_D3D9_State_SetVertexDeclarationObject(nullptr);
    D3D9_SetVertexDeclaration(nullptr);
    D3D9_SetPixelShader(nullptr);
    D3D9_SetRenderTarget(0, D3D9Info.BackBuffer);
    target->Release();
    declaration->Release();
    userA->Release();
    userB->Release();
}

TEST_F(D3D9Back, StateCacheWritesTheBuiltInShadersRegisters) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    GraphicsApiType = 1;
    GraphicsSystem.shadersUsable = 1;
    G_D3D9_ShaderConst_Initialize(&D3D9ShaderConstants);
    G_D3D9_ShaderConst_SetUseMask(&D3D9ShaderConstants, 1);
    G_D3D9_ResetDrawSettings();
    D3D9State = D3D9DeviceStateCache{};
    G_D3D9_State_ClearDeviceObjects();
    // The view moves by (10, 20, 30), so the light at (1, 2, 3) must arrive in register 14 as (11,
    // 22, 33), while its direction stays as it is because a translation doesn't affect it.
    GraphicsMatrices.viewF = Matrix4x4F{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}}};

    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Ambient = {0.5f, 0.5f, 0.5f, 1.0f};
    material.Specular = {0.1f, 0.2f, 0.3f, 0.4f};
    material.Emissive = {0.125f, 0.0f, 0.0f, 0.0f};
    material.Power = 8.0f;
    ASSERT_EQ(G_D3D9_State_SetMaterial(&material), 0);
    ASSERT_EQ(G_D3D9_State_SetAmbient(0xFF804020), 0);
    D3DLIGHT9 spot{};
    spot.Type = 2;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Ambient = {0.5f, 1.0f, 0.25f, 1.0f};
    spot.Position = {1, 2, 3};
    spot.Direction = {0, 0, 1};
    spot.Range = 3.0f;
    // Equal cone angles leave no width for the falloff between them. Pixel register 38 must then
    // hold the cosine of half the angle, cos(0.25), and a finite factor of 100000.
    spot.Theta = spot.Phi = 0.5f;
    ASSERT_EQ(G_D3D9_State_SetLightState(0, &spot), 0);
    ASSERT_EQ(G_D3D9_State_SetLightEnable(0, 1), 0);
    // Register 10 holds the fog as an offset and a slope: 6 / 4 = 1.5 and -1 / 4. At distance 2
    // that gives 1.5 - 0.5 = 1, and at distance 6 it gives 0.
    ASSERT_EQ(G_D3D9_State_SetFogStartEnd(2.0f, 6.0f), 0);
    ASSERT_EQ(G_D3D9_State_SetFogDensity(0.5f), 0);
    ASSERT_EQ(G_D3D9_State_SetFogColor(0xFF336699), 0);
    ASSERT_EQ(G_D3D9_State_SetFogVertexMode(3), 0);
    const Matrix4x4F view = GraphicsMatrices.viewF;
    ASSERT_EQ(G_D3D9_State_ViewMatrix(&view), 0);
    // The translation is in the last row here, but the shaders get the matrix transposed, so 5
    // ends up as the last component of register 94 and register 97 reads 0, 0, 0, 1.
    const Matrix4x4F world{{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {5, 6, 7, 1}}};
    ASSERT_EQ(G_D3D9_State_SetWorldMatrix(&world), 0);

    auto reg = [](int stage, int r) {
        std::array<float, 4> v{};
        EXPECT_TRUE(ReadD3D9ShaderConstants(D3D9.Device, stage, 'f', UINT(r), 1, v.data()));
        return v;
    };
    using F4 = std::array<float, 4>;
    const float ambientR = float(0x80) / 255, ambientG = float(0x40) / 255, ambientB = float(0x20) / 255;
    // Material ambient scales the light and emissive is added afterwards: red is 128 / 255 * 0.5 +
    // 0.125, about 0.376. Emissive is 0 for green and blue, so they are plain products.
    const F4 lightingC1 = {ambientR * 0.5f + 0.125f, ambientG * 0.5f, ambientB * 0.5f, 1.0f};
    const struct {
        const char* Name;
        int Stage, Register;
        F4 Expected;
    } cases[] = {
        {"vertex c1: ambient x material ambient + emissive", 0, 1, lightingC1},
        {"pixel c1 likewise", 1, 1, lightingC1},
        {"vertex c6: view, transposed", 0, 6, {1, 0, 0, 10}},
        {"vertex c9", 0, 9, {0, 0, 0, 1}},
        {"vertex c10: fog", 0, 10, {6.0f / 4.0f, -1.0f / 4.0f, 0.5f, 2.7182817f}},
        {"vertex c11: diffuse", 0, 11, {0.5f, 0.25f, 1.0f, 1.0f}},
        {"vertex c12: specular", 0, 12, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"vertex c13: power", 0, 13, {8.0f, 0, 0, 0}},
        {"pixel c2: diffuse", 1, 2, {0.5f, 0.25f, 1.0f, 1.0f}},
        {"pixel c8: fog colour", 1, 8, {0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1.0f}},
        {"vertex c14: light position in view space", 0, 14, {11, 22, 33, 1}},
        {"vertex c15: light direction", 0, 15, {0, 0, 1, 0}},
        {"vertex c18: light ambient x material ambient", 0, 18, {0.25f, 0.5f, 0.125f, 1.0f}},
        {"vertex c19: range squared", 0, 19, {9.0f, 0, 0, 0}},
        {"pixel c38: theta equal to phi", 1, 38, {0, std::cos(0.25f), 100000.0f, 0}},
        {"vertex c94: world, transposed", 0, 94, {2, 0, 0, 5}},
        {"vertex c97", 0, 97, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        const F4 got = reg(c.Stage, c.Register);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[size_t(i)], c.Expected[size_t(i)], 1e-5f) << c.Name << " [" << i << "]";
    }
    BOOL bools[7] = {};
    // The switches are boolean registers of the vertex stage, read with 'b' and apart from the
    // float registers above.
    ASSERT_TRUE(ReadD3D9ShaderConstants(D3D9.Device, 0, 'b', 0, 7, bools));
    EXPECT_EQ(bools[0], TRUE) << "fog linear";
    EXPECT_EQ(bools[3], TRUE) << "fog on";
    EXPECT_EQ(bools[4], TRUE) << "light 0 on";
    EXPECT_EQ(bools[5], TRUE) << "light 0 point or spot";
    EXPECT_EQ(bools[6], TRUE) << "light 0 spot";
    // GraphicsMatrices outlives the test, so the shifted view is taken out again before another
    // test calculates with it.
    GraphicsMatrices.viewF = Matrix4x4F{};
}

// ---- The shader store.
namespace {

// The caps hook is a plain function that receives only the caps, so the versions it reports come
// in through these variables. They must be set before the set-up that reads them.
int capsVertexMajor = 3, capsPixelMajor = 3, capsVertexMinor = 0, capsPixelMinor = 0;
void ShaderVersions(D3DCAPS9* caps) {
    caps->VertexShaderVersion = D3DVS_VERSION(capsVertexMajor, capsVertexMinor);
    caps->PixelShaderVersion = D3DPS_VERSION(capsPixelMajor, capsPixelMinor);
}

}  // namespace

TEST_F(D3D9Back, BuiltInShadersAllCompileAndDrawWithEitherVertexStage) {
    // Must precede set-up, so that each built-in shader is compiled as it is created and a broken
    // text shows up there rather than at a first draw.
    SetD3D9ShaderCompileAtCreation(true);
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    EXPECT_EQ(GraphicsSystem.shadersUsable, 1);
    EXPECT_EQ(CountOf(Log(), "プログラマブルシェーダーを使用します"), 1);
    // A reference to the global tables, not a copy: after the second start below, t shows the new
    // shaders.
    const D3D9ShaderTables& t = D3D9ShaderObjects;
    ASSERT_NE(t.Base2DVertex, nullptr);
    std::vector<IDirect3DPixelShader9*> pixels(std::begin(t.NoTexture), std::end(t.NoTexture));
    pixels.insert(pixels.end(), std::begin(t.Blend), std::end(t.Blend));
    pixels.push_back(t.MaskBlend);
    pixels.insert(pixels.end(), std::begin(t.MaskChannel), std::end(t.MaskChannel));
    pixels.insert(pixels.end(), std::begin(t.MaskChannelReverse), std::end(t.MaskChannelReverse));
    // Guards the list itself: 14 without texture, 224 blends and 9 for masks make 247 shaders. A
    // table that changes size is noticed here instead of being drawn only in part.
    ASSERT_EQ(pixels.size(), 14u + 224u + 9u);
    // One draw per pixel shader behind the fixed-function vertex stage and
    // behind the 2-D vertex shader.
    IDirect3DDevice9* d = D3D9.Device;
    // The format must match Vertex byte for byte: 16 for the position, 4 for the colour and 16 for
    // two texture coordinates, 36 in all. The positions are already in screen space, so no
    // transformation is needed.
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2), S_OK);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u0, v0, u1, v1;
    };
    const Vertex triangle[3] = {{0, 0, 0, 1, 0xFFFFFFFF, 0, 0, 0, 0},
                                {8, 0, 0, 1, 0xFFFFFFFF, 1, 0, 1, 0},
                                {0, 8, 0, 1, 0xFFFFFFFF, 0, 1, 0, 1}};
    for (IDirect3DVertexShader9* vertex : {static_cast<IDirect3DVertexShader9*>(nullptr), t.Base2DVertex}) {
        ASSERT_EQ(d->SetVertexShader(vertex), S_OK);
        for (size_t i = 0; i < pixels.size(); ++i) {
            ASSERT_NE(pixels[i], nullptr) << i;
            ASSERT_EQ(d->SetPixelShader(pixels[i]), S_OK);
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]), S_OK) << i;
        }
    }
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);

    // A second start of the shaders releases the first set and does not
    // decode the texts again.
    const int live = GetD3D9LiveObjectCount();
    const int decoded = D3D9Shaders.TextsDecoded;
    IDirect3DPixelShader9* first = t.Blend[0];
    ASSERT_EQ(G_D3D9_InitShaders(), 1);
    // An unchanged count means that as many objects were released as were created; a first set
    // left alive would raise it.
    EXPECT_EQ(GetD3D9LiveObjectCount(), live);
    EXPECT_EQ(D3D9Shaders.TextsDecoded, decoded);
    EXPECT_NE(t.Blend[0], nullptr);
    (void)first;
    // Every entry of the RGBA-mix store has its code (the filters make them
    // into shaders on first use).
    for (int i = 0; i < 512; ++i) {
        EXPECT_NE(D3D9Shaders.MixCode[i], nullptr) << i;
        EXPECT_GT(D3D9Shaders.MixSize[i], 0) << i;
    }
}

TEST_F(D3D9Back, ShaderUseFollowsTheShaderVersions) {
    // Both stages need at least version 2.0. The last case has a 3.0 vertex stage, but its 1.4
    // pixel stage is enough to rule shaders out, while the start itself still succeeds.
    const struct {
        int VertexMajor, VertexMinor, PixelMajor, PixelMinor;
        int Usable;
    } cases[] = {{1, 1, 1, 1, 0}, {2, 0, 2, 0, 1}, {3, 0, 2, 0, 1}, {2, 0, 3, 0, 1}, {3, 0, 1, 4, 0}};
    SetD3D9CapsHook(ShaderVersions);
    for (const auto& c : cases) {
        capsVertexMajor = c.VertexMajor, capsVertexMinor = c.VertexMinor;
        capsPixelMajor = c.PixelMajor, capsPixelMinor = c.PixelMinor;
        // logStart isn't moved in this loop, so the log keeps growing and the part before this
        // pass is cut off by its length. The message must then appear exactly once in what is
        // left.
        const size_t before = Log().size();
        ASSERT_EQ(G_D3D9_SetupGraphics(), 0) << c.VertexMajor << "/" << c.PixelMajor;
        EXPECT_EQ(GraphicsSystem.shadersUsable, c.Usable) << c.VertexMajor << "/" << c.PixelMajor;
        const std::string log = Log().substr(before);
        EXPECT_EQ(CountOf(log, c.Usable ? "プログラマブルシェーダーを使用します" : "プログラマブルシェーダーを使用しません"), 1)
            << c.VertexMajor << "/" << c.PixelMajor;
        G_D3D9_TerminateDevice();
    }
    SetD3D9CapsHook(nullptr);
}

TEST_F(D3D9Back, ModelShaderIndicesFollowLightsFogAndShadowMaps) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    D3D9State = D3D9DeviceStateCache{};
    // The indices are worked out only on refresh, so the lambda refreshes before it reads. The
    // order is vertex, pixel, the two alternatives, then the flag for lights beyond the first
    // three.
    auto indices = [] {
        G_D3D9_RefreshModelShaderIndex();
        const ModelShaderIndex& m = D3D9ModelShaderIndex;
        return std::array<int, 5>{m.Vertex, m.Pixel, m.AlternativeVertex, m.AlternativePixel, m.MoreThanThreeLights};
    };
    EXPECT_EQ(indices(), (std::array<int, 5>{0, 0, 0, 0, 0})) << "lighting, fog and shadows off";
    ShadowMapIsDrawTarget = 1;
    EXPECT_EQ(indices(), (std::array<int, 5>{3840, 76800, 0, 0, 0})) << "a shadow map drawn";
    ShadowMapIsDrawTarget = 0;
    // Light 0 a point light, light 1 directional: not non-increasing.
    D3D9State.Lighting = 1;
    D3D9State.LightEnabled[0] = D3D9State.LightEnabled[1] = 1;
    D3D9State.Lights[0].Type = 1;
    D3D9State.Lights[1].Type = 3;
    EXPECT_EQ(indices()[0], 0);
    // The table is indexed by the types of the first three lights as base-4 digits: point,
    // directional, none is (1 * 4 + 3) * 4 + 0 = 28. The types rise from 1 to 3, so the entry is
    // 0; swapped, they reach entry 52.
    EXPECT_EQ(D3D9Shaders.ThreeLights[(1 * 4 + 3) * 4 + 0], 0);
    // In order (directional, point): combination numbers count up.
    D3D9State.Lights[0].Type = 3;
    D3D9State.Lights[1].Type = 1;
    EXPECT_GT(indices()[0], 0);
    // Lights 0, 1 and 4 are only three, yet the flag is expected: one enabled light past the first
    // three places is enough.
    D3D9State.LightEnabled[4] = 1;
    EXPECT_EQ(indices()[4], 1) << "more than three lights";
    // No model shader code exists: the set-up binds nothing.
    EXPECT_EQ(G_D3D9_SetupModelShader(2, -1, 2, -1), 0);
    D3D9State = D3D9DeviceStateCache{};
}

TEST_F(D3D9Back, BlendShaderClassesGiveTheClassTablesColours) {
    ASSERT_EQ(G_D3D9_SetupGraphics(), 0);
    ASSERT_EQ(GraphicsSystem.shadersUsable, 1);
    IDirect3DDevice9* d = D3D9.Device;
    IDirect3DTexture9* texture = nullptr;
    // A texture in the default pool can be locked only if it is dynamic. One texel is enough, as
    // it gives the same colour wherever the quad samples it.
    ASSERT_EQ(d->CreateTexture(1, 1, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3DLOCKED_RECT l{};
    ASSERT_EQ(texture->LockRect(0, &l, nullptr, 0), S_OK);
    const uint32_t texel = 0xC0804020, vertexColour = 0x80FFC080;
    std::memcpy(l.pBits, &texel, 4);
    ASSERT_EQ(texture->UnlockRect(0), S_OK);
    ASSERT_EQ(d->SetTexture(0, texture), S_OK);
    ASSERT_EQ(d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), S_OK);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f}, none[4] = {0, 0, 0, 0};
    d->SetPixelShaderConstantF(5, factor, 1);
    d->SetPixelShaderConstantF(22, none, 1);
    struct Vertex {
        float x, y, z, rhw;
        uint32_t colour;
        float u, v;
    };
    // Shifted by half a pixel, because Direct3D 9 puts pixel centres on whole coordinates; the
    // quad then covers exactly 8 x 8 pixels.
    const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, vertexColour, 0, 0},
                            {7.5f, -0.5f, 0, 1, vertexColour, 1, 0},
                            {-0.5f, 7.5f, 0, 1, vertexColour, 0, 1},
                            {7.5f, 7.5f, 0, 1, vertexColour, 1, 1}};
    auto channel = [](uint32_t c, int shift) { return float((c >> shift) & 0xFF) / 255.0f; };
    for (int type = 0; type < 7; ++type) {
        // The class table's colour, channel by channel (red, green, blue).
        const float da = channel(vertexColour, 24), a = channel(texel, 24) * da;
        uint32_t expected = 0;
        for (int i = 0; i < 3; ++i) {
            const int shift = 16 - 8 * i;
            const float t = channel(texel, shift), dc = channel(vertexColour, shift);
            // For class 0 the product gives red 0x80 * 0xFF, green 0x40 * 0xC0 and blue 0x20 *
            // 0x80, each over 255, which is 0x803010. Classes 3 and 6 multiply by 4 and clamp, so
            // their product for red stops at 1.0. Classes 5 and 6 repeat 2 and 3 and are then
            // scaled by the vertex alpha.
            float v = type == 2 || type == 5 ? (1 - t) * dc : type == 3 || type == 6 ? std::min(4 * t * dc, 1.0f) : t * dc;
            if (type >= 4) v *= da;
            // Class 1 moves from the constant in register 5 towards the product by texel alpha
            // times vertex alpha, about 0.378 here. Red goes from 0.25 towards 0.502 and ends near
            // 0.345, or 88.
            if (type == 1) v = factor[i] + (v - factor[i]) * a;
            expected |= uint32_t(std::lround(v * 255.0f)) << shift;
        }
        ASSERT_EQ(d->SetPixelShader(D3D9ShaderObjects.Blend[type * 8]), S_OK);  // blend 0, no switches
        ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), S_OK);
        ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), S_OK);
        IDirect3DSurface9* copy = nullptr;
        // GetRenderTargetData needs a system-memory surface of the same size and format as the
        // back buffer, so both are repeated here.
        ASSERT_EQ(d->CreateOffscreenPlainSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), S_OK);
        ASSERT_EQ(d->GetRenderTargetData(D3D9Info.BackBuffer, copy), S_OK);
        ASSERT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), S_OK);
        const uint32_t got = static_cast<const uint32_t*>(l.pBits)[2 * 320 + 2] & 0xFFFFFF;
        copy->UnlockRect();
        copy->Release();
        // One step of difference per channel is allowed, since the shader's rounding to 8 bits
        // needn't match lround.
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE(std::abs(int((got >> shift) & 0xFF) - int((expected >> shift) & 0xFF)), 1)
                << "class " << type << std::hex << " got " << got << " expected " << expected;
    }
    d->SetPixelShader(nullptr);
    d->SetTexture(0, nullptr);
    texture->Release();
}
