/*
 * Writes a range of rows of one database type as CSV text and reads such text back into rows that
 * already exist. Loading skips the header row, splits the bytes with a small state machine and
 * stores each finished field through the Database members, or only counts rows when store is
 * false. Columns match items by position, not by header name. The parser adds no rows, so the type
 * has to be sized beforehand.
 */
#include "game/data/DatabaseCsv.h"

#include <cstdio>
#include <vector>

#include "Source/Platform/File.h"
#include "game/data/DataImage.h"
#include "game/data/Database.h"
#include "game/base/ErrorReport.h"
#include "game/base/GameFiles.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/texts/MessageTable.h"

namespace {

// Leading blanks, an optional sign, then digits up to the first other byte;
// 0 without digits, held to the int32 range.
int32_t ParseNumber(const std::string& field) {
    size_t i = 0;
    while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
    int64_t value = 0;
    for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
        // Capping at each step keeps long digit runs from overflowing. The cap is one above the
        // int32 maximum so that -2147483648 can be reached; a positive 99999999999 is cut to
        // 2147483647 below.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Doubling marks a quote as part of the text, which ParseDatabaseCsv turns back into one;
        // commas and line breaks need only the enclosing quotes.
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string BuildDatabaseCsvText(const Database& db, int32_t type, int32_t firstData, int32_t count) {
    // The UTF-8 byte order mark lets ParseDatabaseCsv take the text as UTF-8 without testing it.
    std::string out = "\xEF\xBB\xBF";
    int32_t items = db.GetItemCount(type);
    for (int32_t i = 0; i < items; ++i) out += Quoted(GetDatabaseItemName(db, type, i)) + ",";
    out += "\r\n";
    const std::vector<int32_t> noKinds;
    // A missing type has 0 items, so types is not indexed for it.
    const std::vector<int32_t>& kinds = items > 0 ? db.types[static_cast<size_t>(type)].itemKinds : noKinds;
    for (int32_t k = 0; k < count; ++k) {
        int32_t data = firstData + k;
        for (int32_t i = 0; i < items; ++i) {
            int32_t kindClass = kinds[static_cast<size_t>(i)] / 1000;
            if (kindClass == 1) out += std::to_string(GetDatabaseNumber(db, type, data, i)) + ",";
            if (kindClass == 2) out += Quoted(GetDatabaseString(db, type, data, i)) + ",";
        }
        out += "\r\n";
    }
    return out;
}

int32_t ParseDatabaseCsv(Database& db, std::string_view text, int32_t type, int32_t firstData, int32_t rowLimit,
                         bool store) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    bool utf8 = false;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        utf8 = true;
    } else {
        utf8 = IsValidUtf8(std::string(text).c_str());
    }
    // Text without a line feed counts as header alone, which leaves nothing to parse and gives 0.
    size_t lf = text.find('\n');
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);

    std::vector<int32_t> kindClasses;
    for (int32_t i = 0; i < db.GetItemCount(type); ++i)
        kindClasses.push_back(db.types[static_cast<size_t>(type)].itemKinds[static_cast<size_t>(i)] / 1000);

    enum class State { FieldStart, Quoted, Unquoted, AfterQuote };
    State state = State::FieldStart;
    size_t column = 0;
    int32_t rows = 0;
    int32_t data = firstData;
    std::string field;

    auto storeField = [&]() {
        // A column within the items implies an existing type.
        int32_t item = static_cast<int32_t>(column);
        // Fields beyond the items or the existing entries are dropped without a report.
        if (column < kindClasses.size() && data >= 0 &&
            data < static_cast<int32_t>(db.types[static_cast<size_t>(type)].entries.size())) {
            if (kindClasses[column] == 1) {
                if (int32_t* cell = db.GetNumberCellAddress(type, data, item)) *cell = ParseNumber(field);
            } else if (kindClasses[column] == 2) {
                db.SetStringItem(type, data, item, utf8 ? field : CodePageToUtf8(field, DataLocaleName(), 0));
            }
        }
        field.clear();
    };

    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // The block is copied whole, so a quote, comma or line feed among its bytes does not act
        // as CSV syntax. A length byte of 3 makes 4 bytes in all; a block cut off by the end of
        // the text is shortened.
        if (c == '\x01') {
            // A text-code block: 0x01, its length byte b, b - 1 more bytes.
            size_t length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) + 1u : 1u;
            if (length > text.size() - i) length = text.size() - i;
            if (store) {
                if (state == State::FieldStart) state = State::Unquoted;
                if (state != State::AfterQuote) field.append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        ++i;
        bool rowEnd = false;
        switch (c) {
        case '"':
            if (state == State::FieldStart) {
                state = State::Quoted;
            } else if (state == State::Quoted) {
                // Two quotes in a row are one literal quote; a single one closes the field. The
                // value is stored at once, and AfterQuote then ignores ordinary text up to the
                // next comma or line feed.
                if (i < text.size() && text[i] == '"') {
                    field += '"';
                    ++i;
                } else {
                    if (store) storeField();
                    field.clear();
                    state = State::AfterQuote;
                }
            }
            break;
        case ',':
            if (state == State::Quoted) {
                field += ',';
            } else {
                // An empty field before a comma is stored as 0 or empty text, whereas an empty
                // last field at the line end leaves its cell unchanged.
                if (store && state != State::AfterQuote) storeField();
                ++column;
                state = State::FieldStart;
            }
            break;
        case '\n':
            if (state == State::Quoted) {
                // Carriage returns are skipped outside text-code blocks, so a line break in a
                // quoted field is put back as CR LF here.
                if (store) field += "\r\n";
            } else {
                if (store && state == State::Unquoted) storeField();
                rowEnd = true;
            }
            break;
        case '\r': break;
        default:
            if (store && state != State::AfterQuote) {
                if (state == State::FieldStart) state = State::Unquoted;
                field += c;
            }
            break;
        }
        if (rowEnd) {
            field.clear();
            ++rows;
            ++data;
            if (rows >= rowLimit) return rows;
            column = 0;
            state = State::FieldStart;
        }
    }
    // A last row without a line end keeps its last field.
    if (store && state == State::Unquoted) storeField();
    // Counts the row still open; the next line takes it back if nothing of it was begun. Two ended
    // rows give 3 and then 2, while one ended row followed by 4,5 without a line end stays at 2.
    int32_t result = data - firstData + 1;
    if (state == State::FieldStart && column == 0) --result;
    return result;
}

int32_t LoadDataFile(Database& db, const std::string& path, int32_t type, int32_t firstData, int32_t rowLimit,
                     bool store) {
    std::vector<uint8_t> image;
    if (!LoadDataImage(path, image)) {
        ShowErrorMessage(GetMessageText("読み込みエラー"),
                         FormatDataMessage(GetMessageText("データファイル %s がありません"), path),
                         FormatCurrentEventLocation());
        return 0;
    }
    // The view points into image and copies nothing, so image has to live until parsing is done.
    std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    return ParseDatabaseCsv(db, text, type, firstData, rowLimit, store);
}

bool SaveDatabaseFile(const Database& db, const std::string& path, int32_t type, int32_t firstData, int32_t count) {
    // A temporary file beside the target takes the text and is renamed over
    // it only once written whole: a failed write leaves the old file as it
    // was, and a name that is a link is never written through.
    const size_t slash = path.find_last_of("/\\");
    // The folder keeps its separator: Data/a.csv splits into Data/ and a.csv, and a bare name
    // gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return ReplaceFolderFile(folder, name, BuildDatabaseCsvText(db, type, firstData, count)) == ReplaceResult::Written;
}
