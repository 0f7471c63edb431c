// A device rebuild tells the movies shown in graphs that their device
// surfaces are gone, on both hardware back ends.
#include "RendererFixture.h"

#include "MovieFixtures.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsHandle.h"
#include "Source/Library/Main/DxGraphicsLoad.h"
#include "Source/Library/Main/DxMovie.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"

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

}  // namespace
}  // namespace D3D9DrawTest
