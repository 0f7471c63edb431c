/*
 * Reads the tileset file into Tileset records and renumbers chips. LoadTilesets fetches the image,
 * and ParseTilesets derives TilesetFormat from the version byte before it calls ReadTileset for
 * each record. ReadTileset takes its field sizes from that shared value, so it must be set first.
 * Records of formats 1 to 3 are brought to the layout of format 4 in memory.
 */
#include "game/data/Tileset.h"

#include <algorithm>
#include <cstdio>

#include "Source/Platform/Window.h"
#include "game/data/DataImage.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

std::vector<Tileset> TilesetList(1);
int32_t TilesetFormat = 4;

namespace {

// Fewest bytes a stored record can take: nine empty strings (int32 each), the
// separator, the tag list count, the skipped byte and the flag count.
constexpr size_t kMinRecordBytes = 9 * 4 + 1 + 4 + 1 + 4;

void ShowBox(const std::string& text, const std::string& caption, Platform::UINT type) {
    std::u16string wideText = Utf8ToWide(text), wideCaption = Utf8ToWide(caption);
    ShowPlayerBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

void ShowLoadFailedBox() {
    ShowBox(GetMessageText("タイルセットデータの読み込みに失敗しました"), GetMessageText("ファイル読み込みエラー"),
            Platform::MB_OKCANCEL);
}

// Inserts count zero entries at index (or at the end of a shorter list).
template <typename T>
void InsertZeros(std::vector<T>& list, size_t index, size_t count) {
    // A list shorter than index gets the zeros at its end: 5 entries with index 8 and count 8
    // become 13.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), count, T{});
}

}  // namespace

bool ReadTileset(DataReader& r, Tileset& t) {
    if (!r.ReadDataString(t.name)) return false;
    size_t stored = TilesetFormat == 4 ? 32 : TilesetFormat == 3 ? 16 : 8;
    t.imageNames.assign(32, std::string());
    for (size_t i = 0; i < stored; ++i)
        if (!r.ReadDataString(t.imageNames[i])) return false;
    uint8_t separator;
    if (!r.ReadByte(separator)) return false;
    // A wrong separator is only reported; reading the record goes on.
    if (separator != 0xFF)
        ShowBox(GetMessageText("タイルセットのロードに失敗しました、ファイル破損の可能性があります"), "", Platform::MB_OK);
    if (!r.ReadByteList(t.chipTags) || !r.Skip(1)) return false;
    int32_t m;
    if (!r.ReadInt32(m)) return false;
    bool byteFlags = TilesetFormat == 1;
    if (!r.CanHold(m, byteFlags ? 1 : 4)) return r.Fail();
    t.chipFlags.resize(static_cast<size_t>(m));
    for (int32_t& flag : t.chipFlags) {
        if (byteFlags) {
            uint8_t b;
            r.ReadByte(b);
            flag = b;
        } else {
            r.ReadInt32(flag);
        }
    }

    // Older formats store fewer autotile entries: bring the record up to 32.
    if (TilesetFormat == 1 || TilesetFormat == 2) {
        // Old entry 8 moves to 16 here and to 32 in the next step. Tags and flags shift alike, so
        // one index still means the same chip in both.
        InsertZeros(t.chipTags, 8, 8);
        InsertZeros(t.chipFlags, 8, 8);
        for (int32_t& flag : t.chipFlags)
            if (flag & (0x10 | 0x100)) flag |= 0x200;
    }
    if (TilesetFormat >= 1 && TilesetFormat <= 3) {
        InsertZeros(t.chipTags, 16, 16);
        InsertZeros(t.chipFlags, 16, 16);
    }
    return true;
}

void ParseTilesets(std::vector<uint8_t>& image, const std::string& fullPath, std::vector<Tileset>& list) {
    DataFileHeader header;
    DataReader r;
    if (!OpenCommonHeader(image, 'M', 6, header, r)) return ShowLoadFailedBox();
    uint8_t version;
    // Versions 0xCF to 0xD2 give formats 1 to 4; any other leaves without a box, with list and
    // TilesetFormat unchanged.
    if (!r.ReadByte(version) || version < 0xCF || version > 0xD2) return;
    TilesetFormat = version - 0xCE;
    int32_t count;
    if (!r.ReadInt32(count) || !r.CanHold(count, kMinRecordBytes)) return ShowLoadFailedBox();
    list.resize(static_cast<size_t>(count));
    for (Tileset& t : list)
        if (!ReadTileset(r, t)) return ShowLoadFailedBox();
    uint8_t closing;
    if (!r.ReadByte(closing) || closing != 0xCF) return ShowLoadFailedBox();
    // Runs last because the checked range ends at the read position; list stays filled whatever
    // the check finds.
    CheckDataBody(image, 10, r.Position(), header, fullPath);
}

void LoadTilesets(std::vector<Tileset>& list) {
    std::string fullPath = DataFolderPath + "BasicData/TileSetData.dat";
    std::vector<uint8_t> image;
    // A file that cannot be loaded leaves list as it was.
    if (!LoadDataImage(fullPath, image)) return;
    ParseTilesets(image, fullPath, list);
}

int32_t ConvertChipNumber(int32_t n) {
    if (n >= 8) return n + 24;
    if (n >= 0) return n;
    // Maps -11 to 8 and -34 to 31, filling the gap between the unchanged 0 to 7 and the shifted
    // numbers, which start at 8 + 24 = 32. What remains, -10 to -1 and below -34, ends in the
    // error message and 0.
    if (n >= -34 && n <= -11) return -3 - n;
    const std::string number = FormatMessageText("変換しようとしたチップ番号 [%d]", n);
    ShowErrorMessage(GetMessageText("チップ番号変換に失敗しました、開発者に連絡してください"), number,
                     FormatCurrentEventLocation());
    return 0;
}
