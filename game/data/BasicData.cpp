/*
 * Fills the game's basic settings from a data image: setting bytes first, then texts, then number
 * settings, then one text whose bytes lie scattered over the image. The lists only grow while
 * parsing, so entries a shorter file does not carry keep the values they had, normally the
 * defaults. Setting byte 17 has to be read before the texts, as it chooses the character set they
 * are converted with. Sizes and divisors are brought into range at the end, once everything is
 * read.
 */
#include "game/data/BasicData.h"

#include <algorithm>
#include <cstdio>

#include "Source/Platform/Window.h"
#include "game/data/DataImage.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

BasicData GameBasicData;

namespace {

void ShowBox(const std::string& text, const char* caption, Platform::UINT type) {
    std::u16string wideText = Utf8ToWide(text), wideCaption = Utf8ToWide(GetMessageText(caption));
    ShowPlayerBox(nullptr, wideText.c_str(), wideCaption.c_str(), type);
}

// Hundreds are the major version and the rest is padded to two digits: 306 gives "3.06".
std::string VersionText(int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%02d", v / 100, v % 100);
    return buf;
}

// Returns false so that a failing step can report and leave in one statement. The box appears
// whatever the report argument of ParseBasicData says.
bool Broken(DataReader&) {
    ShowErrorMessage(
        GetMessageText("基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), "", "");
    return false;
}

}  // namespace

void ConstructBasicDataDefaults(BasicData& data) {
    data.settingBytes = {32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                         0,  1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    // Entries 16 and 17 agree with setting byte 0: 32 x 20 = 640 and 32 x 15 = 480, the same sizes
    // the parser derives when setting byte 21 is 0.
    data.numberSettings = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 306, 0, 0};
    data.texts.assign(13, std::string());
    data.texts[0] = GetMessageText("新規ゲーム名");
    data.texts[1] = "0000-0000";
    data.utf8Flag = -1;
    data.customTitle = -1;
}

void ConstructBasicDataDefaults() { ConstructBasicDataDefaults(GameBasicData); }

// Lists too short for an entry count as character set 1 and language 0, so this also works on data
// that was never given its defaults.
int32_t GameDataMessageLanguage(const BasicData& data) {
    const std::vector<int8_t>& b = data.settingBytes;
    const int c = b.size() > 17 ? b[17] : 1;
    if (c >= 2) return 1;
    return b.size() > 20 ? b[20] : 0;
}

int32_t UsualSamplingMode() {
    const std::vector<int8_t>& b = GameBasicData.settingBytes;
    return b.size() > 18 ? b[18] : 0;
}

bool ParseBasicData(std::vector<uint8_t>& image, BasicData& data, bool report) {
    DataFileHeader header;
    DataReader r;
    if (!OpenCommonHeader(image, 'M', 9, header, r)) return Broken(r);
    data.utf8Flag = r.utf8 ? 1 : 0;

    int32_t b, t, closingPos, scatteredLen, s, tableP, tableQ;
    // The count comes from the file, so it is tested against the reader before the list grows by
    // it.
    if (!r.ReadInt32(b) || !r.CanHold(b, 1)) return Broken(r);
    if (data.settingBytes.size() < static_cast<size_t>(b)) data.settingBytes.resize(static_cast<size_t>(b));
    for (int32_t i = 0; i < b; ++i) r.ReadSByte(data.settingBytes[static_cast<size_t>(i)]);

    // The texts below are converted with the character set just read.
    int c = data.settingBytes.size() > 17 ? data.settingBytes[17] : 1;
    // Values below 2, negative ones included, all become character set 1.
    DataCharacterSet = c < 2 ? 1 : c;
    MessageLanguage = GameDataMessageLanguage(data);

    if (!r.ReadInt32(t) || !r.CanHold(t, 4)) return Broken(r);
    if (data.texts.size() < static_cast<size_t>(t)) data.texts.resize(static_cast<size_t>(t));
    for (int32_t i = 0; i < t; ++i)
        if (!r.ReadDataString(data.texts[static_cast<size_t>(i)])) return Broken(r);

    // Text 2 is filled from the scattered bytes further down, so it must exist even when the file
    // stores fewer than three texts.
    if (data.texts.size() < 3) data.texts.resize(3);
    if (!r.ReadInt32(closingPos) || !r.ReadInt32(scatteredLen) || !r.ReadInt32(s)) return Broken(r);
    // A negative length would turn into a huge unsigned one in the table test and in the assign
    // below.
    if (scatteredLen < 0 || !r.CanHold(s, 2)) return Broken(r);
    if (data.numberSettings.size() < static_cast<size_t>(s)) data.numberSettings.resize(static_cast<size_t>(s));
    for (int32_t i = 0; i < s; ++i) r.ReadInt16(data.numberSettings[static_cast<size_t>(i)]);

    if (report && data.numberSettings.size() > 18 && data.numberSettings[18] > kProgramDataVersion) {
        std::string text = GetMessageText(
            "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
            "その場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s");
        // Two %s fields: fill them one after the other.
        size_t first = text.find("%s");
        // The first field is filled before the second is searched, so the next find lands on the
        // program's own version. With number setting 18 at 310, the box shows 3.10 and then 3.06.
        if (first != std::string::npos) text.replace(first, 2, VersionText(data.numberSettings[18]));
        size_t second = text.find("%s");
        if (second != std::string::npos) text.replace(second, 2, VersionText(kProgramDataVersion));
        ShowBox(text, "エラー", Platform::MB_OK);
    }

    if (!r.ReadInt32(tableP) || !r.ReadInt32(tableQ)) return Broken(r);
    // Both tables of L int16 must lie inside the image.
    uint64_t tableBytes = 2ull * static_cast<uint64_t>(scatteredLen);
    // The sums are made in 64 bits and cannot wrap. Five entries take 10 bytes, so a table at
    // position 90 just fits an image of 100 bytes.
    if (tableP < 0 || tableQ < 0 || tableP + tableBytes > image.size() || tableQ + tableBytes > image.size())
        return Broken(r);
    std::string& text2 = data.texts[2];
    text2.assign(static_cast<size_t>(scatteredLen), '\0');
    // Text 2 byte i is the image byte at the position of table P entry i,
    // XOR-ed with the low byte of table Q entry i.
    DataReader pr(image.data(), image.size(), static_cast<size_t>(tableP));
    DataReader qr(image.data(), image.size(), static_cast<size_t>(tableQ));
    for (int32_t i = 0; i < scatteredLen; ++i) {
        int16_t p = 0, q = 0;
        pr.ReadInt16(p);
        qr.ReadInt16(q);
        // The stored int16 is taken as unsigned, so -1 means position 65535 and no table entry can
        // point beyond the first 64 KiB.
        size_t at = static_cast<uint16_t>(p);
        if (at >= image.size()) return Broken(r);
        // For example, p = 300 and q = 0x0112 with image byte 300 being 0x53 give 0x53 ^ 0x12 =
        // 0x41, the letter "A".
        text2[static_cast<size_t>(i)] = static_cast<char>(image[at] ^ static_cast<uint8_t>(q));
    }

    if (closingPos < 0 || static_cast<size_t>(closingPos) >= image.size() ||
        (image[static_cast<size_t>(closingPos)] != 0xC2 && image[static_cast<size_t>(closingPos)] != 0xC3))
        return Broken(r);

    // Entries 1 to 14 are at least 1 from here on: a stored 0 or -3 becomes 1. Entry 0 is left
    // alone.
    for (size_t i = 1; i <= 14 && i < data.numberSettings.size(); ++i)
        data.numberSettings[i] = std::max<int16_t>(data.numberSettings[i], 1);
    // Makes the fixed indexes below valid. Sizes added here start at 0 and are raised to
    // kMinScreenSide by the clamps.
    if (data.numberSettings.size() < 21) data.numberSettings.resize(21);
    data.numberSettings[16] = std::clamp<int16_t>(data.numberSettings[16], kMinScreenSide, kMaxScreenWidth);
    data.numberSettings[17] = std::clamp<int16_t>(data.numberSettings[17], kMinScreenSide, kMaxScreenHeight);
    if (data.settingBytes.size() < 35) data.settingBytes.resize(35);
    // Everything later divides by the tile size.
    data.settingBytes[0] = static_cast<int8_t>(std::clamp<int>(data.settingBytes[0], kMinTileSize, kMaxTileSize));
    // This must follow the tile clamp: with tiles of 8 to 96 the results run from 160 x 120 to
    // 1920 x 1440, so they need no clamp of their own.
    if (data.settingBytes[21] == 0) {
        data.numberSettings[16] = static_cast<int16_t>(data.settingBytes[0] * 20);
        data.numberSettings[17] = static_cast<int16_t>(data.settingBytes[0] * 15);
    }
    // A file without the UTF-8 mark that does not store entry 15 ends up here too, as the default
    // of 10000 is still in place.
    if (data.utf8Flag == 0 && data.numberSettings[15] >= 10000) data.numberSettings[15] = 229;
    return true;
}

bool LoadBasicData(const std::string& path, bool report) {
    std::vector<uint8_t> image;
    if (!LoadDataImage(path, image)) {
        // A read stopped for a quit is no missing file.
        if (report && (DataReadStopHook == nullptr || !DataReadStopHook()))
            ShowBox(FormatDataMessage(GetMessageText("基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。"
                                                 "\r\n\r\n・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
                                  path),
                    "読み込みエラー", Platform::MB_OKCANCEL);
        return false;
    }
    return ParseBasicData(image, GameBasicData, report);
}
