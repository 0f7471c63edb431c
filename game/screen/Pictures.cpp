// Minimal stand-in until the full pictures land.
#include "game/screen/Pictures.h"

void UpdatePictures() {}
void DrawPictureLayer(int32_t) {}
void DrawFarPictures(int32_t) {}
void ReloadGraphicFile(const std::string&) {}
void ReloadAllPictures(int32_t) {}
void ReLoadGraphic(int32_t) {}
void ClearGraphicCache() {}
void LoadIconList() {}
