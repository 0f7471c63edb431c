// Minimal stand-in until the full pictures land.
#include "game/screen/Pictures.h"

#include "game/base/InputState.h"
#include "game/base/SaveBuffer.h"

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

// The records hold only their source, text and division so far; the save
// carries those.
bool WritePictureListToSave(const std::vector<PictureRecord>& pictures, SaveBuffer& save) {
    if (pictures.size() > 32767) return false;
    save.WriteInt16(static_cast<int16_t>(pictures.size()));
    for (const PictureRecord& p : pictures) {
        save.WriteInt32(p.number);
        save.WriteByte(static_cast<uint8_t>((p.isString ? 1 : 0) | (p.isWindow ? 2 : 0)));
        save.WriteLongString(p.text);
        save.WriteLongString(p.sourceName);
        save.WriteInt32(p.divisionX);
        save.WriteInt32(p.divisionY);
    }
    return true;
}

bool ReadPictureListFromSave(std::vector<PictureRecord>& pictures, SaveBuffer& save, bool intoGame) {
    int16_t count;
    if (!save.ReadInt16(count)) return false;
    if (count < 0) return false;
    if (!save.CountFits(count, 4 + 1 + 4 + 4 + 4 + 4)) return false;
    pictures.assign(static_cast<size_t>(count), PictureRecord());
    for (PictureRecord& p : pictures) {
        uint8_t kind;
        if (!save.ReadInt32(p.number) || !save.ReadByte(kind) || !save.ReadLongString(p.text, true) ||
            !save.ReadLongString(p.sourceName, false) || !save.ReadInt32(p.divisionX) || !save.ReadInt32(p.divisionY))
            return false;
        p.isString = (kind & 1) != 0;
        p.isWindow = (kind & 2) != 0;
        if (intoGame && !p.sourceName.empty()) LoadPictureGraphic(p, p.sourceName);
    }
    return true;
}
