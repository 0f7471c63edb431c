// Pictures and the graphic cache.
// Minimal stand-in until the full pictures land: nothing is shown.
#pragma once

#include <cstdint>
#include <string>

void UpdatePictures();
// Layer 0 pictures 0 to 99999, 1 from 100000, -1 from -99999 to -1.
void DrawPictureLayer(int32_t layer);
// Every picture numbered -100000 or below (pass 1 draws).
void DrawFarPictures(int32_t pass);
void ReloadGraphicFile(const std::string& name);
void ReloadAllPictures(int32_t flag);
void ReLoadGraphic(int32_t flag);
void ClearGraphicCache();
void LoadIconList();
