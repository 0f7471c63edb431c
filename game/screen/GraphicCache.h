// The game's shared images and the pictures' file names.
// Minimal stand-in until the graphic cache lands.
#pragma once

#include <cstdint>
#include <string>

// The file name of picture number, "<<NotFound>>" when there is no such picture.
std::string GetPictureFileName(int32_t number);
