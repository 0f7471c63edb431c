// Movies shown in graphs on each back end: a device rebuild tells them that
// their device surfaces are gone, a loader job opens them as the main thread
// does, and each start of the graphics decides whether a movie's graph takes
// drawing.
#include "RendererFixture.h"

#include "MovieFixtures.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsFilter.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxGraphicsState.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Platform/D3D9.h"
#include "Source/Platform/Module.h"

#include <fstream>
#include <functional>
#include <string>

namespace D3D9DrawTest {
namespace {

using namespace VoDov;

class MovieSurfaces : public RendererFixture {};

TEST_F(MovieSurfaces, ARebuildMarksTheMovieSurfacesLost) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 4;
    const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
    const std::string path = std::string(VODOV_TEST_BINARY_DIR) + "/lost_surfaces.ogv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    StartFileSystem();
    const bool movies = InitializeMovieHandles() == 0;
    for (Renderer renderer : {Renderer::Direct3D9, Renderer::Direct3D11}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        const int graph = LoadGraphFromFileWithFlags(path.c_str(), 1, 0, 0);
        ASSERT_GE(graph, 0) << NameOf(renderer);
        const int plain = CreateDrawableGraph(16, 16, 0);  // a graph without a movie beside it
        ASSERT_GE(plain, 0);
        MovieHandleData* movie = GetMovieHandleRecord(GetGraphEntry(graph)->image->movie);
        ASSERT_NE(movie, nullptr);
        ASSERT_EQ(movie->theora, 1);
        ASSERT_EQ(movie->decoder->surfaceLost, 0);
        ASSERT_EQ(ResetGraphicsDevice(), 0);
        EXPECT_EQ(movie->decoder->surfaceLost, 1) << NameOf(renderer);
        DeleteGraphHandle(plain);
        DeleteGraphHandle(graph);
        End();
    }
    if (movies) TerminateMovieHandles();
}

// A movie opened by a loader job makes its plane graphs on that thread; their
// device work must still be done by the main thread, so the picture is the
// one a movie opened on the main thread shows, on both hardware back ends and
// for both the Theora decoder and the platform's reader. Both back ends
// convert the planes with the same filter: their pictures are the same.
TEST_F(MovieSurfaces, ALoaderJobMovieDrawsAsAMainThreadOne) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 4;
    const std::string folder = VODOV_TEST_BINARY_DIR;
    std::vector<std::string> paths = {folder + "/loader_job.ogv"};
    const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
    std::ofstream(paths[0], std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::string mp4 = MovieFix::MakeContainerMovie(folder, "loader_job.mp4", recipe);
    if (!mp4.empty()) paths.push_back(mp4);
    StartFileSystem();
    const bool movies = InitializeMovieHandles() == 0;
    std::vector<std::vector<uint32_t>> pictures[2];
    for (Renderer renderer : {Renderer::Direct3D11, Renderer::Direct3D9}) {
        if (!Start(renderer)) GTEST_SKIP() << "no " << NameOf(renderer) << " device";
        ASSERT_EQ(StartASyncLoad(GetCallingThreadId()), 0);
        ASSERT_EQ(StartASyncLoadThreads(2), 0);
        for (const std::string& path : paths) {
            SCOPED_TRACE(NameOf(renderer) + std::string(" ") + path);
            const int direct = LoadGraphFromFileWithFlags(path.c_str(), 1, 0, 0);
            SetAsyncLoadEnabled(1);
            const int queued = LoadGraphFromFileWithFlags(path.c_str(), 1, 0, 0);
            SetAsyncLoadEnabled(0);
            ASSERT_GE(direct, 0);
            ASSERT_GE(queued, 0);
            ASSERT_EQ(WaitHandleASyncDone(queued), 0);
            ASSERT_NE(GetGraphEntry(queued), nullptr);
            const int movie = GetGraphEntry(queued)->image->movie;
            ASSERT_NE(GetMovieHandleRecord(movie), nullptr);
            ASSERT_EQ(DrawGraphAt(0, 0, direct, 0), 0);
            const std::vector<uint32_t> want = ReadScreen(recipe.pictureWidth, recipe.pictureHeight);
            ASSERT_EQ(DrawGraphAt(0, 0, queued, 0), 0);
            const std::vector<uint32_t> got = ReadScreen(recipe.pictureWidth, recipe.pictureHeight);
            ASSERT_EQ(got.size(), want.size());
            int differ = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i] != want[i] && ++differ <= 3)
                    ADD_FAILURE() << "pixel " << i << ": " << std::hex << got[i] << " against " << want[i];
            EXPECT_EQ(differ, 0);
            EXPECT_EQ(Log().find("作成に失敗しました"), std::string::npos) << Log();
            pictures[renderer == Renderer::Direct3D9].push_back(want);
            DeleteGraphHandle(queued);
            DeleteGraphHandle(direct);
        }
        StopASyncLoadThreads();
        StopASyncLoad();
        End();
    }
    if (movies) TerminateMovieHandles();
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    for (size_t i = 0; i < pictures[0].size(); ++i) {
        int differ = 0;
        for (size_t p = 0; p < pictures[0][i].size(); ++p)
            if (pictures[0][i][p] != pictures[1][i][p] && ++differ <= 3)
                ADD_FAILURE() << paths[i] << " pixel " << p << ": " << std::hex << pictures[1][i][p]
                              << " on Direct3D 9 against " << pictures[0][i][p] << " on Direct3D 11";
        EXPECT_EQ(differ, 0) << paths[i];
    }
}

// What each start of the graphics opens to a library caller: the back end it
// chose, the answers of the queries, whether the graph of a Theora movie
// (without and with an alpha half) takes drawing and keeps the alpha half's
// transparency, the textures a graph lies in, and a filter that changes a
// graph's pixels. Direct3D 9 makes every Theora graph drawable, even without
// shaders. The software renderer's row starts on Direct3D 11 and then changes
// the screen mode when no device can be made any more: the software renderer
// that takes over answers as one started on its own.
class DeviceStarts : public RendererFixture {
protected:
    // The graphics started (again) in one window, the back end chosen before
    // the start as in a fresh process, with every library in reach.
    bool StartChoosing(int type) {
        if (window == nullptr && !Start(Renderer::Direct3D11)) return false;
        EndGraphicsSystem();
        LibraryStarted = 0;
        for (const char* name : {"d3d11.dll", "dxgi.dll", "d3d9.dll"}) Platform::SetLibraryHidden(name, false);
        if (SelectGraphicsBackend(type) != 0 || StartGraphicsSystem() != 0) return false;
        return SetDrawTargetScreen(-2) == 0;
    }
};

TEST_F(DeviceStarts, EachStartOpensWhatItsDeviceOffers) {
    struct Row {
        const char* what;
        std::function<bool()> start;  // false: that device is missing here
        int apiType, hardware, halfPixelFree, shaderLevel;
        int plainTarget, alphaHalfTarget;  // SetDrawTargetScreen on the movie's graph
        int textureWidth, textureHeight;   // the texture behind a 100 x 50 graph
        const char* logLine;               // what the start writes, or none
    };
    const Row rows[] = {
        {"type 3: Direct3D 11", [this] { return StartChoosing(3); }, 2, 1, 1, 500, 0, -1, 100, 50,
         "使用する機能レベル:D3D_FEATURE_LEVEL_11_"},
        {"type 2: Direct3D 9 Ex", [this] { return StartChoosing(2); }, 1, 1, 0, 300, 0, 0, 100, 50,
         "IDirect3DDevice9Ex オブジェクトを取得します"},
        {"software renderer after Direct3D 11 and a mode change without a device",
         [this] {
             if (!StartChoosing(3)) return false;
             for (const char* name : {"d3d11.dll", "dxgi.dll", "d3d9.dll"}) Platform::SetLibraryHidden(name, true);
             return SetScreenMode(200, 150, 32, 60) == 0 && GraphicsApiType == 0;
         },
         0, 0, 0, 0, 0, -1, 100, 50, nullptr},
        {"Direct3D 9 without shaders, square textures of powers of two",
         [this] {
             // An adapter whose pixel shaders stop at version 1.4.
             Platform::SetD3D9CapsHook([](Platform::D3DCAPS9* caps) {
                 caps->PixelShaderVersion = Platform::D3DPS_VERSION(1, 4);
                 caps->TextureCaps |= Platform::D3DPTEXTURECAPS_POW2 | Platform::D3DPTEXTURECAPS_SQUAREONLY;
             });
             return StartChoosing(2);
         },
         1, 1, 0, 0, 0, 0, 64, 64, "プログラマブルシェーダーを使用しません"},
    };
    MovieFix::MovieRecipe recipe;
    recipe.frames = 2;
    const std::vector<uint8_t> bytes = MovieFix::MakeTheoraMovie(recipe);
    StartFileSystem();
    const bool movies = InitializeMovieHandles() == 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        logStart += Log().size();
        if (!row.start()) {
            ADD_FAILURE() << "did not start";
            continue;
        }
        LibraryStarted = 1;  // the queries answer as after the library's start
        EXPECT_EQ(GraphicsApiType, row.apiType);
        EXPECT_EQ(IsHardwareRendering(), row.hardware);
        EXPECT_EQ(IsHalfPixelOffsetFree(), row.halfPixelFree);
        EXPECT_EQ(GetShaderModelLevel(), row.shaderLevel);
        if (row.logLine != nullptr) {
            EXPECT_NE(Log().find(row.logLine), std::string::npos) << Log();
        }

        const int targets[2] = {row.plainTarget, row.alphaHalfTarget};
        uint32_t shown[2] = {};
        for (int half : {0, 1}) {
            SCOPED_TRACE(half ? "alpha half" : "no alpha half");
            GraphLoadParams params;
            InitGraphLoadParams(&params);
            params.movieParams.rightHalfAlpha = half;
            const int graph =
                CreateGraphFromImageMemoryWithParams(&params, 0, -1, bytes.data(), bytes.size(), nullptr, 0, 1, 0);
            ASSERT_GE(graph, 0);
            ASSERT_EQ(ClearTargetScreenWhole(), 0);
            ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);  // the first frame goes in, over black
            const std::vector<uint32_t> first = ReadScreen(32, 1);
            ASSERT_EQ(first.size(), 32u);
            shown[half] = first[17];
            EXPECT_EQ(SetDrawTargetScreen(graph), targets[half]);
            if (targets[half] == 0) {
                // What the caller draws into the movie's graph shows with it.
                ASSERT_EQ(DrawRectangle(0, 0, 4, 4, MakeScreenColorValue(255, 255, 255), 1), 0);
                ASSERT_EQ(SetDrawTargetScreen(-2), 0);
                ASSERT_EQ(ClearTargetScreenWhole(), 0);
                ASSERT_EQ(DrawGraphAt(0, 0, graph, 1), 0);
                const std::vector<uint32_t> screen = ReadScreen(8, 8);
                ASSERT_EQ(screen.size(), 64u);
                EXPECT_EQ(screen[1 * 8 + 1], 0xFFFFFFu);
                EXPECT_NE(screen[6 * 8 + 6], 0xFFFFFFu);
            }
            SetDrawTargetScreen(-2);
            DeleteGraphHandle(graph);
        }
        // The alpha half lets the black show through.
        EXPECT_NE(shown[1], shown[0]) << std::hex << shown[0];

        // A graph lies in the textures the device takes and shows whole.
        const int halves = CreateGraphOfSize(100, 50, 0);
        ASSERT_GE(halves, 0);
        int width = 0, height = 0;
        ASSERT_EQ(GetGraphTexturePixelSize(halves, &width, &height), 0);
        EXPECT_EQ(width, row.textureWidth);
        EXPECT_EQ(height, row.textureHeight);
        ASSERT_EQ(FillGraphRectWithColor(halves, 0, 0, 50, 50, 255, 0, 0, 255), 0);
        ASSERT_EQ(FillGraphRectWithColor(halves, 50, 0, 50, 50, 0, 0, 255, 255), 0);
        ASSERT_EQ(ClearTargetScreenWhole(), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, halves, 0), 0);
        const std::vector<uint32_t> picture = ReadScreen(100, 50);
        ASSERT_EQ(picture.size(), 5000u);
        for (const int at : {0, 49, 49 * 100 + 49}) EXPECT_EQ(picture[at], 0xFF0000u) << at;
        for (const int at : {50, 99, 49 * 100 + 99}) EXPECT_EQ(picture[at], 0x0000FFu) << at;
        DeleteGraphHandle(halves);

        // A filter changes the graph's pixels whichever side runs it.
        const int graph = CreateDrawableGraph(4, 4, 0);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(FillGraphWithColor(graph, 200, 100, 50, 255), 0);
        EXPECT_EQ(ApplyGraphFilter(graph, static_cast<int>(GraphFilterType::Invert)), 0);
        ASSERT_EQ(ClearTargetScreenWhole(), 0);
        ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
        const std::vector<uint32_t> screen = ReadScreen(4, 4);
        ASSERT_EQ(screen.size(), 16u);
        EXPECT_EQ(screen[5], 0x379BCDu);
        DeleteGraphHandle(graph);
    }
    End();
    if (movies) TerminateMovieHandles();
}

}  // namespace
}  // namespace D3D9DrawTest
