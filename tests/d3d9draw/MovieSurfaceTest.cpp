// A device rebuild tells the movies shown in graphs that their device
// surfaces are gone, on both hardware back ends.
#include "RendererFixture.h"

#include "MovieFixtures.h"
#include "Source/Library/Main/DxASyncLoad.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsDraw.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"

#include <fstream>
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

}  // namespace
}  // namespace D3D9DrawTest
