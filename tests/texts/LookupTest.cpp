// Looking texts up: languages, exact keys, the ring of results, threads and formatting.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TextsSupport.h"
#include "game/texts/MessageTable.h"

namespace {

// What a failed lookup returns, in the narrow and in the wide form. It is a text and not null, so
// callers can show or format it without a check.
constexpr const char* kError = "<ERROR STRING>";

// Rows with short texts in both languages, each English differing from its key.
std::vector<MessageRow> ShortRows(size_t count) {
    std::vector<MessageRow> out;
    for (const MessageRow& row : GetMessageRows()) {
        // Sizes are UTF-8 bytes. Rows whose two texts are equal are left out, as they could not
        // show which language answered.
        if (row.key.size() < 60 && row.english.size() < 60 && row.english != row.key) out.push_back(row);
        // If the table runs out first, the list is shorter than asked. A test that needs the exact
        // number has to check it.
        if (out.size() == count) break;
    }
    return out;
}

TEST(MessageLookup, EachLanguageGivesItsTextForEveryRow) {
    for (int32_t language : {0, 1}) {
        LanguageScope scope(language);
        for (const MessageRow& row : GetMessageRows()) {
            // A row's key is its Japanese text, so in language 0 a lookup returns the key itself.
            const std::string_view want = language == 0 ? row.key : row.english;
            ASSERT_EQ(GetMessageText(row.key), want);
            const std::u16string_view wide = GetMessageTextW(Utf8ToWideForTest(row.key));
            ASSERT_EQ(wide, Utf8ToWideForTest(want)) << row.key;
        }
    }
    LanguageScope japanese(0);
    EXPECT_STREQ(GetMessageText("New"), "New");
    EXPECT_STREQ(GetMessageText("Main 初期化開始\n"), "Main 初期化開始\n");
}

TEST(MessageLookup, OnlyTheExactKeyMatches) {
    std::set<std::string_view> keys;
    for (const MessageRow& row : GetMessageRows()) keys.insert(row.key);
    const std::string crlf = "Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。";
    // Each text but the empty one is a near miss of a real key, off by a blank, a line break or
    // the width of its characters.
    const char* misses[] = {
        "画面モード調整 ",                                           // a trailing blank added
        "行",                                                         // a trailing blank taken away
        "Game.iniに書き込めませんでした。\nアクセス権限などをご確認下さい。",  // LF for CR LF
        "コモン%d/",                                                 // full-width for half-width
        "第二次初期化 開始\n",                                        // a plain blank for a full-width one
        "",
    };
    // The real keys have to be in the table. Without these checks a miss could fail merely because
    // its row is gone, which says nothing about exact matching.
    ASSERT_TRUE(keys.count(crlf));
    ASSERT_TRUE(keys.count("ｺﾓﾝ%d/"));
    ASSERT_TRUE(keys.count("行 "));
    ASSERT_TRUE(keys.count("第二次初期化\u3000開始\n"));
    for (int32_t language : {0, 1}) {
        LanguageScope scope(language);
        for (const char* miss : misses) {
            ASSERT_FALSE(keys.count(miss)) << miss;
            EXPECT_STREQ(GetMessageText(miss), kError) << miss;
            EXPECT_EQ(std::u16string_view(GetMessageTextW(Utf8ToWideForTest(miss))), u"<ERROR STRING>") << miss;
        }
    }
}

TEST(MessageLookup, OtherLanguagesSelectNoTexts) {
    // A language without texts gives the error string even for a known key and does not fall back
    // to Japanese. The lookups after the loop show that a valid language works again afterwards.
    for (int32_t language : {2, -1}) {
        LanguageScope scope(language);
        EXPECT_STREQ(GetMessageText("エラー"), kError);
        EXPECT_STREQ(GetMessageText("New"), kError);
        EXPECT_EQ(std::u16string_view(GetMessageTextW(u"エラー")), u"<ERROR STRING>");
    }
    LanguageScope english(1);
    EXPECT_STREQ(GetMessageText("エラー"), "Error");
    EXPECT_EQ(std::u16string_view(GetMessageTextW(u"エラー")), u"Error");
}

// Runs the body on a thread of its own, whose ring no earlier lookup touched.
template <typename Body>
void OnFreshThread(Body body) {
    std::thread thread(body);
    thread.join();
}

TEST(MessageLookup, ThirtyResultsStayIntactAndTheThirtyFirstReusesTheFirstSlot) {
    OnFreshThread([] {
        LanguageScope english(1);
        const auto rows = ShortRows(31);
        // Leaves only this lambda when it fails, which is enough to keep the loops below from
        // reading past the rows.
        ASSERT_EQ(rows.size(), 31u);
        std::vector<const char*> results;
        for (size_t i = 0; i < 30; ++i) {
            results.push_back(GetMessageText(rows[i].key));
            // A failed lookup in between takes no slot.
            EXPECT_STREQ(GetMessageText("no such key"), kError);
        }
        // Compares the texts, which shows that all thirty results are still whole after the last
        // lookup.
        for (size_t i = 0; i < 30; ++i) EXPECT_EQ(results[i], rows[i].english) << i;
        // Compares addresses: no later result may share the first one's slot.
        for (size_t i = 1; i < 30; ++i) EXPECT_NE(results[i], results[0]) << i;

        const char* thirtyFirst = GetMessageText(rows[30].key);
        // The ring has thirty slots, so lookup 31 gets the address of lookup 1 back, and the old
        // pointer now shows the new text. The other 29 stay as they were.
        EXPECT_EQ(thirtyFirst, results[0]);
        EXPECT_EQ(std::string_view(results[0]), rows[30].english);
        for (size_t i = 1; i < 30; ++i) EXPECT_EQ(results[i], rows[i].english) << i;
    });
}

// The inner result has to survive the lookup of the outer format. With a single shared buffer the
// format would overwrite the name before it is filled in.
TEST(MessageLookup, OneResultFormatsIntoAnother) {
    const char* key = "【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています";
    {
        LanguageScope japanese(0);
        EXPECT_EQ(FormatMessageText(key, GetMessageText("ユーザDB"), 3, 7),
                  "【ユーザDB】エラー：タイプ 3 に存在しないデータ番号 7 を読みに行っています");
    }
    LanguageScope english(1);
    const std::string text = FormatMessageText(key, GetMessageText("ユーザDB"), 3, 7);
    EXPECT_NE(text.find("[User DB]"), std::string::npos) << text;
    // Arguments are filled in by position, so a translation has to keep the fields in the order of
    // the key. Here 3 is the type and 7 the data number.
    EXPECT_LT(text.find("3"), text.find("7")) << "the type is named before the data number: " << text;
}

TEST(MessageLookup, ASwitchRebuildsEachTableOnItsNextCall) {
    LanguageScope japanese(0);
    EXPECT_STREQ(GetMessageText("確認"), "確認");
    // Used only until the language changes. A wide result points into its table, and the next wide
    // lookup after a switch replaces that table, so callers must not keep the pointer.
    const char16_t* before = GetMessageTextW(u"確認");
    EXPECT_EQ(std::u16string_view(before), u"確認");
    // Setting the variable is all a switch takes. The narrow and the wide table each notice it on
    // their own next call.
    MessageLanguage = 1;
    EXPECT_STREQ(GetMessageText("確認"), "Confirmation");
    const char16_t* after = GetMessageTextW(u"確認");
    EXPECT_EQ(std::u16string_view(after), u"Confirmation");
    MessageLanguage = 0;
    EXPECT_STREQ(GetMessageText("確認"), "確認");
    EXPECT_EQ(std::u16string_view(GetMessageTextW(u"確認")), u"確認");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(MessageLookupDeathTest, AWideResultDiesWithItsTable) {
    // This style starts the test program afresh for the child process, which suits a program whose
    // other tests start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in a child process, so its language changes do not reach the other tests. Only
    // AddressSanitizer reports the read of freed memory, hence the condition around this test, and
    // volatile keeps the compiler from dropping that read.
    EXPECT_DEATH(
        {
            MessageLanguage = 0;
            const char16_t* before = GetMessageTextW(u"確認");
            MessageLanguage = 1;
            GetMessageTextW(u"確認");
            volatile char16_t first = before[0];
            (void)first;
        },
        "heap-use-after-free");
}
#endif

TEST(MessageLookup, AWorkersResultOutlivesTheMainThreadsLookups) {
    LanguageScope english(1);
    const auto rows = ShortRows(40);
    // Passes the turn between the threads: 1 says that the worker holds its result, 2 that the
    // main thread has done its lookups.
    std::atomic<int> stage{0};
    std::string seen;
    std::thread worker([&] {
        const char* text = GetMessageText(rows[0].key);
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        // Copied while the worker still runs, because its ring belongs to the thread and the
        // pointer must not be used after the thread ends.
        seen = text;
    });
    while (stage != 1) std::this_thread::yield();
    // A thousand lookups go round a ring of thirty slots 33 times, so a ring shared between the
    // threads would have lost the worker's text.
    for (int i = 0; i < 1000; ++i) GetMessageText(rows[static_cast<size_t>(i) % rows.size()].key);
    stage = 2;
    worker.join();
    EXPECT_EQ(seen, rows[0].english);
}

TEST(MessageLookup, SwitchingThreadsSeeOnlyWholeTexts) {
    LanguageScope restore(1);
    const auto rows = ShortRows(20);
    std::atomic<int> broken{0};
    auto run = [&](int32_t phase) {
        for (int i = 0; i < 100000; ++i) {
            // At the same step the two threads ask for opposite languages, so that tables are
            // rebuilt while the other thread is looking texts up.
            MessageLanguage = (i + phase) & 1;
            const MessageRow& row = rows[static_cast<size_t>(i) % rows.size()];
            const std::string_view text = GetMessageText(row.key);
            // The other thread may switch between the assignment and the lookup, so either
            // language is right. A mixed text or the error string counts as broken.
            if (text != row.key && text != row.english) ++broken;
        }
    };
    std::thread other(run, 1);
    run(0);
    other.join();
    EXPECT_EQ(broken, 0);
}

// The information line writes 64-bit numbers as "%I64d".
TEST(MessageFormat, SixtyFourBitConversionsInBothLanguages) {
    const char* key = "FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s";
    // The first number does not fit into 32 bits, so a cut value or a shift of the later arguments
    // would show in the result. The second checks the sign.
    const int64_t whole = 12345678901234, tenth = -5;
    struct Case {
        int32_t language;
        const char* want;
    } cases[] = {
        {0, "FPS[描画60=12345678901234.-5ms<x>/内部59]ﾏｳｽX1 Y2/ｽﾌﾟﾗｲﾄ3枚 [(4.5k)Ev処理]=y"},
        {1, "FPS[Screen60=12345678901234.-5ms<x>/Inner59]MouseX1 Y2/Sprite3 [(4.5k)Ev time]=y"},
    };
    for (const Case& c : cases) {
        LanguageScope scope(c.language);
        EXPECT_EQ(FormatMessageText(key, 60, whole, tenth, "x", 59, 1, 2, 3, 4, 5, "y"), c.want);
    }
}

TEST(MessageFormat, LongResultsAreNotCut) {
    LanguageScope english(1);
    // The text in front adds 22 bytes to each name, so the longest result has 100022. A fixed
    // buffer would show up as a cut at one of these sizes.
    for (size_t length : {200u, 252u, 253u, 1000u, 100000u}) {
        const std::string name(length, 'n');
        const std::string text = FormatMessageText("データファイル %s がありません", name.c_str());
        EXPECT_EQ(text, "Cannot find data file " + name) << length;
    }
    std::string kana;
    // 150 characters of three bytes each make 450 bytes, so a limit counted in characters would
    // differ from one counted in bytes.
    for (int i = 0; i < 150; ++i) kana += "あ";
    EXPECT_EQ(FormatMessageText("データファイル %s がありません", kana.c_str()), "Cannot find data file " + kana);
    // With an unknown key the error string itself serves as the format. It has no field, so the
    // argument goes unused.
    EXPECT_EQ(FormatMessageText("no such key", 1), kError);
}

// Texts whose fields are all plain "%d" are filled without the formatter;
// every such text of the table, in both languages, must come out as the
// formatter writes it, and every other format must be left to the formatter.
TEST(MessageFormat, NumberOnlyTextsMatchTheFormatter) {
    // Eight values, among them both ends of the 32-bit range. Texts with more fields than this are
    // skipped below.
    const int32_t values[] = {INT_MIN, -1, 0, 7, INT_MAX, 123, -45, 99};
    size_t filled = 0;
    for (const MessageRow& row : GetMessageRows()) {
        for (const std::string_view text : {row.key, row.english}) {
            const std::string format(text);
            size_t fields = 0;
            // Steps over two characters, so "%%" counts once and its second sign does not start
            // another field.
            for (size_t at = format.find('%'); at != std::string::npos; at = format.find('%', at + 2)) ++fields;
            if (fields > std::size(values)) continue;
            std::string fast;
            // A refusal here means that the text is left to the formatter, so there is nothing to
            // compare.
            if (!MessageTextDetail::FormatNumbers(format.c_str(), std::span(values, fields), fast)) continue;
            // Eight numbers take at most 11 characters each, 88 in all, so 200 more bytes are
            // enough.
            std::string want(format.size() + 200, '\0');
            // All eight values are passed whatever the format asks for, as printf-style formatting
            // ignores the ones left over.
            const int32_t n = VoDov::CharCodeSNPrintf(MessageTextDetail::kUtf8, 0, MessageTextDetail::kUtf8,
                                                      MessageTextDetail::kUtf16, want.data(), want.size() + 1,
                                                      format.c_str(), values[0], values[1], values[2], values[3],
                                                      values[4], values[5], values[6], values[7]);
            ASSERT_GE(n, 0) << format;
            want.resize(static_cast<size_t>(n));
            ASSERT_EQ(fast, want) << format;
            ++filled;
        }
    }
    // Keeps the test from passing without work, should nearly every text be refused above.
    EXPECT_GT(filled, 100u);
    LanguageScope japanese(0);
    EXPECT_EQ(FormatMessageText("DB操作：データ番号がマイナスです！ => データ %d", -3),
              "DB操作：データ番号がマイナスです！ => データ -3");
    struct Case {
        const char* format;
        size_t values;
    } others[] = {{"a %s b", 1}, {"a %5d b", 1}, {"100%%", 1}, {"%d and %d", 1}, {"%I64d", 1}, {"%", 1}};
    for (const Case& c : others) {
        std::string out;
        EXPECT_FALSE(MessageTextDetail::FormatNumbers(c.format, std::span(values, c.values), out)) << c.format;
    }
}

}  // namespace
