// The sample game's loading image (a screen's size, 640 x 480 unless the
// game has another) and its progress image, drawn additively ("<LIGHT>"),
// written as PNG files and named in the basic data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamegen {

struct GameDescription;

// Names the two images in texts 9 and 10 and places the progress image on a
// screen of width x height game pixels.
void NameLoadingImages(GameDescription& game, int width = 640, int height = 480);
// Writes an RGB image (3 bytes a pixel, rows top down) as a PNG file; with
// clearBlack as an RGBA file whose pure black pixels have alpha 0.
bool WritePngImage(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                   bool clearBlack = false);
// A length drawn beside the text of a 640 x 480 screen, kept in proportion
// on a screen of width x height as the text's sizes are: by the smaller of
// the two ratios, at least 1.
int ScaledLength(int length, int width, int height);
// Adds the window graphics (pause sign, window skin, choice cursor) and icon 1
// to the game's images; the pause sign and the icon, which show beside the
// messages' text, at the text's scale for a screen of width x height.
void AddWindowImages(GameDescription& game, int width = 640, int height = 480);
// Adds the map's images: the base tiles, two autotiles, the two characters,
// their shadow and the far view (a screen of width x height).
void AddMapImages(GameDescription& game, int width = 640, int height = 480);

// Adds the welcome picture: a banner the welcome event shows over the map
// while its message is open, at the text's scale, and the message window,
// sized for a screen of width x height.
void AddPictureImages(GameDescription& game, int width = 640, int height = 480);

// Writes "Loading.png" and "LoadingBar.png" into the data folder, for a
// screen of width x height.
bool WriteLoadingImages(const std::string& dataFolder, int width = 640, int height = 480);

// The message window picture's place and size on a screen of width x height
// (8, 292 and 624 x 180 on the sample's 640 x 480).
struct Box {
    int x, y, width, height;
};
Box MessageWindowBox(int width, int height);
// The banner's size (160 x 48 on 640 x 480; x and y 0).
Box BannerSize(int width, int height);

}  // namespace gamegen
