// Writes the movie fixtures into the folder given (default: the current one):
// the Ogg ones, and the other containers when the ffmpeg program is there.
#include <cstdio>

#include "MovieFixtures.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    for (const MovieFix::Fixture& f : MovieFix::MakeAllFixtures(folder))
        std::printf("%s.ogv %zu bytes\n", f.name.c_str(), f.bytes.size());
    // The other containers, while ffmpeg is there to make them.
    for (const std::string& name : MovieFix::ContainerMovieNames()) {
        const std::string path = MovieFix::MakeContainerMovie(folder, name, MovieFix::MovieRecipe{});
        std::printf("%s %s\n", name.c_str(), path.empty() ? "not made (ffmpeg missing or refused)" : "written");
    }
    // And the ones whose streams change midway.
    MovieFix::MovieRecipe recipe;
    recipe.codedWidth = recipe.pictureWidth = 128;
    recipe.codedHeight = recipe.pictureHeight = 96;
    recipe.frames = 50;
    recipe.fpsNumerator = 25;
    for (const std::string& name : MovieFix::SwitchingMovieNames()) {
        const std::string path = MovieFix::MakeSwitchingMovie(folder, name, recipe);
        std::printf("%s %s\n", name.c_str(), path.empty() ? "not made (ffmpeg missing or refused)" : "written");
    }
    return 0;
}
