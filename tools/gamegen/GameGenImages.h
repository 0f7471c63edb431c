// The sample game's loading image (640 x 480) and its progress image, drawn
// additively ("<LIGHT>"), written as PNG files and named in the basic data.
#pragma once

#include <string>

namespace gamegen {

struct GameDescription;

// Names the two images in texts 9 and 10 and places the progress image.
void NameLoadingImages(GameDescription& game);
// Writes "Loading.png" and "LoadingBar.png" into the data folder.
bool WriteLoadingImages(const std::string& dataFolder);

}  // namespace gamegen
