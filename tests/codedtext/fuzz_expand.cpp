// Fuzz target: expanding any bytes, in both modes and with the first-line
// rule, over a small store and small databases.
#include <memory>

#include "game/base/CodedText.h"
#include "game/base/ErrorLogHook.h"
#include "game/base/ErrorReport.h"
#include "game/data/CommonEvent.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/TextEscapes.h"
#include "tests/codedtext/FuzzText.h"

namespace {

// Expands each input three times with different flags, against global databases and variables that
// Prepare fills once. Type builds a table whose rows hold one zero per item kind in 1000-1999 and
// one empty string per kind in 2000-2999, so kinds {1000, 2000} give one of each. Some stored
// names and strings contain escapes themselves, so expanding one value can bring in further
// escapes.
DatabaseType Type(std::vector<int32_t> kinds, size_t rows) {
    DatabaseType t;
    t.itemKinds = std::move(kinds);
    size_t numbers = 0, strings = 0;
    for (int32_t k : t.itemKinds) {
        numbers += k >= 1000 && k <= 1999;
        strings += k >= 2000 && k <= 2999;
    }
    t.entries.assign(rows, DatabaseData{std::vector<int32_t>(numbers, 0), std::vector<std::string>(strings)});
    return t;
}

void Prepare() {
    // Error lines go nowhere: not a file appended and closed for each one,
    // nor stderr.
    ErrorLogHook = [](const std::string&) {};
    for (Database* db : {&UserDatabase, &VariableDatabase, &SystemDatabase}) {
        *db = Database();
        db->types = {Type({1000, 2000}, 3), Type({1000}, 2)};
        db->typeInfos.assign(2, DatabaseTypeInfo());
        db->typeInfos[0].name = "T\\v[1]";
        db->typeInfos[0].dataNames = {"a\\s[0]", "b:", "c]"};
        // Row 1 holds a string that refers to its own database and nests one variable escape
        // inside another.
        db->types[0].entries[1].strings[0] = "\\udb[0:1:1]\\v[\\v[1]]";
    }
    VariableDatabase.kind = 1;
    SystemDatabase.kind = 2;
    // Types 0 and 1 stay as built above; 2 to 16 are added with one row each, then type 14 is
    // given 20 rows.
    VariableDatabase.types.resize(17, Type({1000}, 1));
    VariableDatabase.typeInfos.resize(17);
    VariableDatabase.types[14] = Type({1000}, 20);
    ResizeCommonEventList(3);
    GameVariables = std::make_unique<Game_Variables>();
    GameVariables->SetStringVariable(3000000, "\\udb[0:1]\\c[3]");
    GameVariables->SetVariable(2000001, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static initialiser runs Prepare on the first call alone; later inputs reuse the same
    // data.
    static bool prepared = (Prepare(), true);
    (void)prepared;
    const std::string text = FuzzText(data, size);
    const std::string prefix = "<", suffix = ">";
    ExpandTextEscapes(text, 1, 2, 1);
    ExpandTextEscapes(text, 1, 2, 1, true);
    ExpandTextEscapes(text, -5, 0, 2, false, true, &prefix, &suffix, true);
    // Cleared so that no error text is carried over into the next input.
    LastErrorText.clear();
    return 0;
}
