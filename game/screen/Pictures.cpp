// Minimal stand-in until the full pictures land.
#include "game/screen/Pictures.h"

#include "game/base/InputState.h"

std::vector<PictureRecord> GamePictures;

void LoadPictureGraphic(PictureRecord& record, const std::string&) { ++record.loads; }
void ApplyPictureFilter(PictureRecord&, int32_t) {}
void UpdatePictures() {}
void DrawPictureLayer(int32_t) {}
void DrawFarPictures(int32_t) {}
void ReloadAllPictures(int32_t) {}

int32_t GetPictureInfo(const PictureRecord& record, int32_t kind) {
    if (kind != 8) return 0;
    const int32_t x = CurrentInput.MouseX, y = CurrentInput.MouseY;
    return x >= record.screenLeft && x < record.screenRight && y >= record.screenTop && y < record.screenBottom ? 1 : 0;
}
