// The sample game's loading image (640 x 480) and its progress image, drawn
// additively ("<LIGHT>"), written as PNG files and named in the basic data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamegen {

struct GameDescription;

// Names the two images in texts 9 and 10 and places the progress image.
void NameLoadingImages(GameDescription& game);
// Writes an RGB image (3 bytes a pixel, rows top down) as a PNG file; with
// clearBlack as an RGBA file whose pure black pixels have alpha 0.
bool WritePngImage(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   bool clearBlack = false);
// Adds the window graphics (pause sign, window skin, choice cursor) and icon 1
// to the game's images.
void AddWindowImages(GameDescription& game);
// Adds the map's images: the base tiles, two autotiles, the two characters,
// their shadow and the far view.
void AddMapImages(GameDescription& game);

// Adds the welcome picture: a banner the welcome event shows over the map
// while its message is open.
void AddPictureImages(GameDescription& game);

// Writes "Loading.png" and "LoadingBar.png" into the data folder.
bool WriteLoadingImages(const std::string& dataFolder);

}  // namespace gamegen
