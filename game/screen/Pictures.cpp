// Minimal stand-in until the full pictures land.
#include "game/screen/Pictures.h"

std::vector<PictureRecord> GamePictures;

void LoadPictureGraphic(PictureRecord& record, const std::string&) { ++record.loads; }
void ApplyPictureFilter(PictureRecord&, int32_t) {}
void UpdatePictures() {}
void DrawPictureLayer(int32_t) {}
void DrawFarPictures(int32_t) {}
void ReloadAllPictures(int32_t) {}
