// Every key the code looks up is a row, no looked-up text reaches the C
// library's printf family (which reads "%I64d" as a flag and a width), and
// no Japanese text reaches the player without the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <cctype>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "game/texts/MessageTable.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Reads one string literal (with an optional u8/u prefix) at `at`, escapes
// resolved; adjacent literals are joined. nullopt when the argument does not
// begin with a literal.
std::optional<std::string> ReadLiterals(const std::string& text, size_t& at) {
    auto skipBlank = [&] {
        for (;;) {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
            if (text.compare(at, 2, "//") == 0) {
                at = text.find('\n', at);
                if (at == std::string::npos) at = text.size();
                continue;
            }
            return;
        }
    };
    std::optional<std::string> out;
    for (;;) {
        skipBlank();
        size_t start = at;
        if (text.compare(start, 2, "u8") == 0) start += 2;
        else if (text.compare(start, 1, "u") == 0) start += 1;
        if (start >= text.size() || text[start] != '"') return out;
        std::string value;
        size_t i = start + 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] != '\\') {
                value += text[i];
                continue;
            }
            const char e = text[++i];
            switch (e) {
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            case '0': value += '\0'; break;
            case 'u': {
                const auto code = static_cast<char32_t>(std::stoul(text.substr(i + 1, 4), nullptr, 16));
                value += static_cast<char>(0xE0 | (code >> 12));
                value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                value += static_cast<char>(0x80 | (code & 0x3F));
                i += 4;
                break;
            }
            default: value += e; break;
            }
        }
        at = i + 1;
        out = out.value_or("") + value;
    }
}

struct Use {
    std::string file;
    size_t line;
    std::string key;
};

// Functions that pass one of their arguments on as a key, by file.
struct Wrapper {
    const char* file;
    const char* function;
    size_t argument;
};
constexpr Wrapper kWrappers[] = {
    {"game/shell/GameStart.cpp", "FillMessage", 0},
    {"game/shell/GameStart.cpp", "TestPlayLog", 0},
    {"game/shell/SystemKeys.cpp", "DrawNameList", 1},
    {"game/data/MapData.cpp", "ShowBox", 1},
    {"game/data/BasicData.cpp", "ShowBox", 1},
    {"game/interpreter/CommandDatabase.cpp", "giveQuery", 2},
};

// The lookups of the table, on its own floor and through the hook below it.
constexpr const char* kLookups[] = {"GetMessageText", "GetMessageTextW", "FormatMessageText", "LookUpMessageText",
                                    "FormatLookedUpText"};

// The files that define the lookups: their calls pass keys on.
bool IsLookupSource(const fs::path& path) {
    const std::string file = path.filename().string();
    return file == "MessageTable.h" || file == "MessageTable.cpp" || file == "MessageFormat.h" ||
           file == "MessageFormat.cpp";
}

struct Scan {
    std::vector<Use> keys;          // literal keys
    std::vector<std::string> runTime;  // "file:line" of keys formed at run time
    std::vector<std::string> printfUses;  // looked-up texts handed to printf
};

size_t LineOf(const std::string& text, size_t at) {
    return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Offsets just past the "(" of every call of `name` (a whole word).
std::vector<size_t> FindCalls(const std::string& text, std::string_view name) {
    std::vector<size_t> out;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at > 0 && IsWordChar(text[at - 1])) continue;
        size_t end = at + name.size();
        if (end < text.size() && IsWordChar(text[end])) continue;
        while (end < text.size() && (text[end] == ' ' || text[end] == '\n')) ++end;
        if (end < text.size() && text[end] == '(') out.push_back(end + 1);
    }
    return out;
}

bool HoldsWord(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !IsWordChar(text[at - 1])) && (end >= text.size() || !IsWordChar(text[end]))) return true;
    }
    return false;
}

// The text pointer declared from a lookup ("format" in "const char* format = GetMessageText(").
std::string AssignedName(const std::string& text, size_t callAt) {
    size_t at = callAt;
    while (at > 0 && text[at - 1] == ' ') --at;
    if (at == 0 || text[at - 1] != '=') return {};
    --at;
    while (at > 0 && text[at - 1] == ' ') --at;
    const size_t end = at;
    while (at > 0 && IsWordChar(text[at - 1])) --at;
    // Only a declared text pointer can go on as a format unnoticed.
    size_t type = at;
    while (type > 0 && text[type - 1] == ' ') --type;
    if (type == 0 || text[type - 1] != '*') return {};
    return text.substr(at, end - at);
}

// The offset where the index-th top-level argument of a call begins.
size_t ArgumentAt(const std::string& text, size_t begin, size_t index) {
    int depth = 0;
    bool quoted = false;
    for (size_t at = begin; at < text.size(); ++at) {
        const char c = text[at];
        if (quoted) {
            if (c == '\\') ++at;
            else if (c == '"') quoted = false;
            continue;
        }
        if (index == 0) return at;
        if (c == '"') quoted = true;
        else if (c == '(' || c == '{' || c == '[') ++depth;
        else if (c == ')' || c == '}' || c == ']') {
            if (depth-- == 0) return std::string::npos;
        } else if (c == ',' && depth == 0) {
            --index;
        }
    }
    return std::string::npos;
}

Scan ScanSources() {
    Scan scan;
    const fs::path root = fs::path(VODOV_TEST_SOURCE_DIR).parent_path().parent_path();
    for (const char* folder : {"game", "Source"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            if (IsLookupSource(entry.path())) continue;
            const std::string text = ReadFile(entry.path());
            const std::string name = fs::relative(entry.path(), root).string();
            std::set<std::string> holders;
            for (const char* lookup : kLookups) {
                for (size_t at : FindCalls(text, lookup)) {
                    const size_t line = LineOf(text, at);
                    size_t read = at;
                    const auto key = ReadLiterals(text, read);
                    if (key) scan.keys.push_back({name, line, *key});
                    else scan.runTime.push_back(name + ":" + std::to_string(line));
                    if (std::string_view(lookup) == "GetMessageText") {
                        const std::string holder = AssignedName(text, text.rfind(lookup, at));
                        if (!holder.empty()) holders.insert(holder);
                    }
                }
            }
            for (const Wrapper& wrapper : kWrappers) {
                if (name != wrapper.file) continue;
                for (size_t at : FindCalls(text, wrapper.function)) {
                    size_t read = ArgumentAt(text, at, wrapper.argument);
                    if (read == std::string::npos) continue;
                    const auto key = ReadLiterals(text, read);
                    if (key) scan.keys.push_back({name, LineOf(text, at), *key});
                }
            }
            for (const char* family : {"printf", "fprintf", "sprintf", "snprintf", "vprintf", "vfprintf", "vsprintf",
                                       "vsnprintf"}) {
                for (size_t begin : FindCalls(text, family)) {
                    // The call's arguments up to its closing parenthesis.
                    size_t at = begin;
                    for (int depth = 1; at < text.size() && depth > 0; ++at)
                        depth += text[at] == '(' ? 1 : text[at] == ')' ? -1 : 0;
                    const std::string arguments = text.substr(begin, at - begin);
                    bool uses = arguments.find("GetMessageText") != std::string::npos;
                    for (const std::string& holder : holders) uses = uses || HoldsWord(arguments, holder);
                    if (uses) scan.printfUses.push_back(name + ":" + std::to_string(LineOf(text, begin)));
                }
            }
        }
    }
    return scan;
}

const Scan& Scanned() {
    static const Scan scan = ScanSources();
    return scan;
}

TEST(MessageSourceScan, EveryLiteralKeyIsARowWithEnglish) {
    std::map<std::string_view, const MessageRow*> rows;
    for (const MessageRow& row : GetMessageRows()) rows[row.key] = &row;
    ASSERT_FALSE(Scanned().keys.empty());
    for (const Use& use : Scanned().keys) {
        const auto found = rows.find(use.key);
        ASSERT_NE(found, rows.end()) << use.file << ":" << use.line << " " << use.key;
        EXPECT_FALSE(found->second->english.empty()) << use.key;
    }
}

// Keys formed at run time: each file that passes one, with every key it can
// pass (read from the file by hand).
const std::map<std::string, std::vector<std::string>>& KnownRunTimeKeys() {
    static const std::map<std::string, std::vector<std::string>> known = {
        // Captions and texts of the start-up's message boxes and log lines.
        {"game/shell/GameStart.cpp", {}},
        {"game/data/MapData.cpp", {}},
        {"game/data/BasicData.cpp", {}},
        {"game/shell/SystemKeys.cpp",
         {"【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）",
          "・マップファイル", "・タイルセット設定", "・ユーザデータベース・システムデータベース", "・コモンイベント",
          "以上のファイルを最新版に更新しています。", "※可変データベースは更新されませんのでご注意下さい。",
          "高スペック用/なめらか", "中スペック用/ノーマル", "低スペック用/ガクガク"}},
        {"game/interpreter/Game_Variables.cpp",
         {"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
          "システムDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
          "可変DBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました",
          "ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
          "システムDBの「変数」を格納すべき場所に「文字列」を代入しようとしました",
          "可変DBの「変数」を格納すべき場所に「文字列」を代入しようとしました"}},
        {"game/interpreter/CommandDatabase.cpp", {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"}},
        // The missing-bracket message of each escape kind.
        {"game/screen/TextEscapes.cpp",
         {"エラー：\\v?の「]」が見つかりません", "エラー：\\v[の「]」が見つかりません", "エラー：\\sの「]」が見つかりません", "エラー：\\selfの「]」が見つかりません", "エラー：\\cselfの「]」が見つかりません", "エラー：\\sysの「]」が見つかりません", "エラー：\\sysSの「]」が見つかりません", "エラー：\\?dbの「]」が見つかりません", "エラー：\\cの「]」が見つかりません", "エラー：\\fontの「]」が見つかりません", "エラー：\\fの「]」が見つかりません", "エラー：\\mの「]」が見つかりません", "エラー：\\-の「]」が見つかりません", "エラー：\\spの「]」が見つかりません", "エラー：\\spaceの「]」が見つかりません", "エラー：\\iの「]」が見つかりません", "エラー：\\mxの「]」が見つかりません", "エラー：\\myの「]」が見つかりません", "エラー：\\axの「]」が見つかりません", "エラー：\\ayの「]」が見つかりません", "エラー：\\wE[の「]」が見つかりません", "エラー：\\cE[の「]」が見つかりません", "エラー：\\cS[の「]」が見つかりません", "エラー：\\isize[の「]」が見つかりません", "エラー：\\bx[の「]」が見つかりません", "エラー：\\f+[の「]」が見つかりません", "エラー：\\pic[の「]」が見つかりません"}},
        // The anchor names of the picture list.
        {"game/shell/DebugListings.cpp", {"左上", "中心", "左下", "右上", "右下", "中央上", "中央下"}},
        {"game/interpreter/CommandDebug.cpp",
         {"# 開始 ﾋﾟｸﾁｬ番号監視 %d", "# 終了 ﾋﾟｸﾁｬ番号監視 %d", "# 開始 変数監視=> %d", "# 停止 変数監視=> %d"}},
        // The key names of the system strings: modifier, arrow and
        // punctuation keys, and the pad buttons.
        {"game/base/InputState.cpp",
         {"左Ctrl", ";", "左Shift", ",", "右Shift", "左Alt", ":", "右Ctrl", "右Alt", "↑", "←", "→", "↓"}},
        {"game/screen/KeySettings.cpp",
         {"ボタン1", "ボタン2", "ボタン3", "ボタン4", "ボタン5", "ボタン6", "ボタン7", "ボタン8", "ボタン9", "ボタン10",
          "ボタン11", "ボタン12", "ボタン13", "ボタン14", "ボタン15"}},
    };
    return known;
}

TEST(MessageSourceScan, KeysFormedAtRunTimeAreKnownRows) {
    const auto& known = KnownRunTimeKeys();
    std::set<std::string_view> rows;
    for (const MessageRow& row : GetMessageRows()) rows.insert(row.key);
    for (const auto& [file, keys] : known)
        for (const std::string& key : keys) EXPECT_TRUE(rows.count(key)) << file << ": " << key;
    for (const std::string& at : Scanned().runTime)
        EXPECT_TRUE(known.count(at.substr(0, at.find(':')))) << "a key formed at run time in " << at;
}

TEST(MessageSourceScan, NoLookedUpTextReachesThePrintfFamily) {
    for (const std::string& at : Scanned().printfUses) ADD_FAILURE() << at;
}

// Japanese texts of the runtime that are no message rows, and so keep their
// one language, each with the reason.
const std::map<std::string, std::vector<std::string>> kNoRows = {
    // Face names the font choice asks the system for.
    {"game/shell/Language.cpp", {"微軟正黑體", "新細明體", "黑体", "楷体", "宋体", "中易宋体"}},
    // A line of the library log of test play.
    {"game/shell/GameIniWriter.cpp", {"Game.ini はリンクのため書き込みませんでした\n"}},
    // The debug window's own labels.
    {"game/shell/DebugWindow.cpp", {"F3:デバッグウィンドウ切換", "ログ保存", "デバッグウィンドウ"}},
    // The note under the missing-synthesizer box and the box of a window
    // that cannot be made, written in each language.
    {"game/shell/GameStart.cpp",
     {"ウインドウの作成に失敗しました: ", "\r\n\r\nMIDI の音色ファイル（サウンドフォント）「",
      "」を読めませんでした。\r\nDebian の timgm6mb-soundfont を入れるか、環境変数 VODOV_SOUNDFONT に .sf2 "
      "ファイルのパスを指定してください。"}},
    // The error log's note on an update's folder set aside at recovery, written in each language.
    {"game/interpreter/ZipExtract.cpp",
     {"更新の途中で残ったフォルダ ", " を片付けられませんでした（記録が読めないか、中身を削除できないか、移したファイルを戻せません）。",
      "中身はそのまま ", " に移しました。",
      "中身はそのまま残しました。"}},
    // The download's copy failure, which the table does not carry.
    {"game/interpreter/Download.cpp",
     {"[ダウンロード] ファイルがダウンロードできませんでした。以下のファイルが読み取り専用になっていないかご確認下さい。"}},
};

// Where the parenthesis that opens at `begin` - 1 closes (strings skipped).
size_t CallEnd(const std::string& text, size_t begin) {
    int depth = 1;
    for (size_t at = begin; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"' || c == '\'') {
            for (++at; at < text.size() && text[at] != c; ++at)
                if (text[at] == '\\') ++at;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return at;
        }
    }
    return text.size();
}

struct Literal {
    size_t at;
    std::string value;  // adjacent pieces joined, escapes resolved
};

// Every string literal of a source outside its comments.
std::vector<Literal> Literals(const std::string& text) {
    std::vector<Literal> out;
    for (size_t at = 0; at < text.size();) {
        if (text.compare(at, 2, "//") == 0) {
            at = std::min(text.find('\n', at), text.size());
        } else if (text.compare(at, 2, "/*") == 0) {
            at = std::min(text.find("*/", at), text.size() - 2) + 2;
        } else if (text[at] == '\'') {
            for (++at; at < text.size() && text[at] != '\''; ++at)
                if (text[at] == '\\') ++at;
            ++at;
        } else if (text[at] == '"') {
            const size_t start = at;
            out.push_back({start, ReadLiterals(text, at).value_or("")});
            if (at == start) ++at;
        } else {
            ++at;
        }
    }
    return out;
}

bool IsJapanese(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// A text the player can meet goes through the table: every Japanese literal
// of the runtime is the key of a lookup, a key the file looks up at run time,
// or a text that is no row at all.
TEST(MessageSourceScan, NoJapaneseTextReachesThePlayerWithoutTheTable) {
    std::set<std::string_view> rows;
    for (const MessageRow& row : GetMessageRows()) rows.insert(row.key);
    for (const auto& [file, texts] : kNoRows)
        for (const std::string& text : texts) EXPECT_FALSE(rows.count(text)) << file << ": a row, to be looked up: " << text;

    const fs::path root = fs::path(VODOV_TEST_SOURCE_DIR).parent_path().parent_path();
    size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "game")) {
        const auto ext = entry.path().extension();
        if ((ext != ".cpp" && ext != ".h") || IsLookupSource(entry.path())) continue;
        const std::string text = ReadFile(entry.path());
        const std::string name = fs::relative(entry.path(), root).string();
        std::vector<std::pair<size_t, size_t>> lookups;
        auto addCalls = [&](std::string_view function) {
            for (size_t begin : FindCalls(text, function)) lookups.emplace_back(begin, CallEnd(text, begin));
        };
        for (const char* lookup : kLookups) addCalls(lookup);
        for (const Wrapper& wrapper : kWrappers)
            if (name == wrapper.file) addCalls(wrapper.function);
        // The keys a file looks up at run time count only where it does.
        const bool looksUpAtRunTime = std::any_of(Scanned().runTime.begin(), Scanned().runTime.end(),
                                                  [&](const std::string& at) { return at.starts_with(name + ":"); });
        const auto known = looksUpAtRunTime ? KnownRunTimeKeys().find(name) : KnownRunTimeKeys().end();
        const auto noRows = kNoRows.find(name);
        for (const Literal& literal : Literals(text)) {
            if (!IsJapanese(literal.value)) continue;
            ++seen;
            if (std::any_of(lookups.begin(), lookups.end(),
                            [&](const auto& call) { return literal.at >= call.first && literal.at < call.second; }))
                continue;
            // A key the file completes at run time ("ボタン" and a number).
            if (known != KnownRunTimeKeys().end() &&
                std::any_of(known->second.begin(), known->second.end(),
                            [&](const std::string& key) { return key.starts_with(literal.value); }))
                continue;
            if (noRows != kNoRows.end() && std::count(noRows->second.begin(), noRows->second.end(), literal.value) != 0)
                continue;
            ADD_FAILURE() << name << ":" << LineOf(text, literal.at) << " reaches the player untranslated: "
                          << literal.value;
        }
    }
    EXPECT_GT(seen, 100u);  // the scan saw the runtime's texts
}

}  // namespace
