// The rows themselves: count, unique keys, conversions, and the English we wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "TextsSupport.h"
#include "game/texts/MessageTable.h"

namespace {

// Kana, kanji and half-width katakana: none of them belongs in English we write.
bool HoldsJapanese(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow, and the mask drops its length bits. For "あ"
        // (E3 81 82) two follow: 0xE3 & 0x0F is 3, then (3 << 6) | 1 is 0xC1, and (0xC1 << 6) | 2
        // is 0x3042, inside the first range below.
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        // The size check keeps a text cut off inside a character from being read past its end.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        // Arrows such as ← (U+2190) and full-width forms such as ％ (U+FF05) lie outside these
        // ranges, so English may hold them.
        if ((code >= 0x3040 && code <= 0x30FF) || (code >= 0x3400 && code <= 0x9FFF) ||
            (code >= 0xFF66 && code <= 0xFF9F))
            return true;
    }
    return false;
}

TEST(MessageRows, SevenHundredTwelveRowsWithUniqueKeys) {
    const auto rows = GetMessageRows();
    ASSERT_EQ(rows.size(), 712u);
    std::set<std::string_view> keys;
    for (const MessageRow& row : rows) EXPECT_TRUE(keys.insert(row.key).second) << row.key;
}

// English may drop conversions from the end of its key's list but not skip or reorder them: for a
// key with d then s, d alone passes and s alone fails.
TEST(MessageRows, EnglishTakesAPrefixOfTheKeysConversions) {
    for (const MessageRow& row : GetMessageRows()) {
        const auto key = Conversions(row.key);
        const auto english = Conversions(row.english);
        // Has to stop the test before std::equal, which would run past the end of the key's list
        // if English had more conversions.
        ASSERT_LE(english.size(), key.size()) << row.key;
        EXPECT_TRUE(std::equal(english.begin(), english.end(), key.begin())) << row.key << " / " << row.english;
    }
}

TEST(MessageRows, EnglishWrittenHereIsPresentPlainAndKeepsTheLineBreaks) {
    size_t written = 0;
    for (const MessageRow& row : GetMessageRows()) {
        if (row.kind == MessageRowKind::Same) {
            EXPECT_EQ(row.english, row.key);
        }
        if (row.kind != MessageRowKind::New) continue;
        ++written;
        EXPECT_FALSE(row.english.empty()) << row.key;
        EXPECT_FALSE(HoldsJapanese(row.english)) << row.key << " / " << row.english;
        EXPECT_EQ(std::count(row.english.begin(), row.english.end(), '\n'),
                  std::count(row.key.begin(), row.key.end(), '\n'))
            << row.key;
    }
    // Pins the number of New rows, so adding one or changing a row's kind means changing this
    // count too.
    EXPECT_EQ(written, 542u);
}

TEST(MessageRows, ConversionsAreReadAsTheFormatterReadsThem) {
    struct Case {
        const char* text;
        std::vector<std::string> want;
    } cases[] = {
        {"%d%%%s", {"d", "s"}},
        {"%5d %.2i %-3s", {"d", "i", "s"}},
        {"%I64d.%I64dms", {"I64d", "I64d"}},
        {"100%", {}},
        {"％d", {}},
    };
    // A "%%" is passed over as a pair, so the last "%" of "%d%%%s" still starts a conversion. The
    // full-width "％" is three bytes, none of them '%'.
    for (const Case& c : cases) EXPECT_EQ(Conversions(c.text), c.want) << c.text;
}

// English that the rows' own notes state.
TEST(MessageRows, StatedEnglish) {
    // The trailing space is part of the key: "■ " gives "/" while "■" gives "@".
    struct Case {
        const char* key;
        const char* english;
    } cases[] = {
        {"■ ", "/"},
        {"□ ", "|"},
        {"■", "@"},
        {"★", "*"},
        {"←", "←"},
        {"↑", "↑"},
        {"→", "→"},
        {"↓", "↓"},
        {"ｺﾓﾝ%d/", "Common%d/"},
        {"%d行]", "%dline]"},
        {"New", "New"},
    };
    LanguageScope english(1);
    for (const Case& c : cases) EXPECT_STREQ(GetMessageText(c.key), c.english) << c.key;

    const std::string midi = GetMessageText(
        "実行ファイルの場所に「 GuruGuruSMF4.dll 」が見つかりませんでした。\r\nMIDI再生なしで起動します。");
    EXPECT_NE(midi.find("without MIDI playback"), std::string::npos) << midi;

    const std::string warning = FormatMessageText(
        "編集されたゲームデータのバージョンよりGame.exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
        "その場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%s\r\nGame.exeのバージョン:%s",
        "DATA", "EXE");
    // Each searched text ends in its argument. With the two swapped, the first search would give
    // npos, which is less than nothing, and the check would fail.
    EXPECT_LT(warning.find("Game data version : DATA"), warning.find("Game.exe version : EXE")) << warning;
}

}  // namespace
