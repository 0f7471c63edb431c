/*
 * Carries out the database operation command on cells that are addressed as variable IDs, so their
 * contents pass through the same variable and string access as the rest of the interpreter. One
 * flag word is split into mode, operator, database and direction; type, data and item come as
 * numbers or are looked up by name. Direction 0 initialises entries or writes a cell, in the
 * variable database whatever the selector says. Direction 1 brings a cell, a count, a name or a
 * number found by name from the selected database into a destination. Numbers are combined through
 * ApplyDatabaseOperator in both directions, while texts can be set or appended. A failed check
 * shows a message and ends the command, which still returns true so that the event goes on.
 */
#include "game/interpreter/CommandDatabase.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <cstdlib>

#include "game/data/Database.h"
#include "game/data/DatabaseFile.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/TextEscapes.h"
#include "game/base/ErrorReport.h"
#include "game/texts/MessageTable.h"

namespace {

// A message through the table, formatted with up to two numbers.
std::string Message(const char* japanese, int32_t a = 0, int32_t b = 0) {
    const char* format = GetMessageText(japanese);
    // The first call only measures. The second may write one byte more than the text holds, which
    // is the terminator's place in the string. A format that fails or comes out empty gives an
    // empty text.
    int n = std::snprintf(nullptr, 0, format, a, b);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::snprintf(text.data(), text.size() + 1, format, a, b);
    return text;
}

void Report(const std::string& line1, const std::string& line2, const std::string& line3) {
    ShowErrorMessage(line1, line2, line3);
}

// Cell IDs of types, data or items beyond their ranges name other cells or
// nothing, as the variable store decides; the arithmetic wraps like the ID.
int32_t CellId(int64_t base, int32_t type, int32_t data, int32_t item) {
    // Items take the last two digits, data the four before them: user database type 2, data 3,
    // item 4 is 1000000000 + 2000000 + 300 + 4 = 1002000304. Data 10000 would therefore land on
    // data 0 of the next type. The sum is built in 64 bits so that it cannot overflow before it is
    // cut to 32.
    int64_t id = base + int64_t{type} * 1000000 + int64_t{data} * 100 + item;
    return static_cast<int32_t>(static_cast<uint32_t>(id));
}

// Indexed by the selector: 0 variable, 1 system, 2 user database. DatabaseBySelector,
// kDatabaseTypeLabel and DatabaseNameIndex must keep the same order.
constexpr int64_t kDatabaseBase[3] = {1100000000, 1300000000, 1000000000};

Database& DatabaseBySelector(int32_t selector) {
    if (selector == 1) return SystemDatabase;
    if (selector == 2) return UserDatabase;
    return VariableDatabase;
}

const char* const kDatabaseTypeLabel[3] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};

}  // namespace

// Working in 64 bits keeps overflow defined until the final cast wraps it: 2147483647 + 1 becomes
// -2147483648, and -2147483648 / -1 gives -2147483648 instead of trapping.
std::optional<int32_t> ApplyDatabaseOperator(int32_t op, int32_t current, int32_t operand) {
    int64_t a = current, b = operand, r;
    switch (op) {
    case 0: r = b; break;
    case 1: r = a + b; break;
    case 2: r = a - b; break;
    case 3: r = a * b; break;
    case 4: r = a / (b == 0 ? 1 : b); break;
    // The remainder takes the sign of the current value: -7 and 3 give -1.
    case 5: r = b == 0 ? 0 : a % b; break;
    case 6: r = a > b ? a : b; break;
    case 7: r = a < b ? a : b; break;
    default: return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(r));
}

// With item 5, "A\d[2]B" becomes "A7B". The whole marker including its brackets is replaced by the
// sum.
std::string RewriteItemNameNumbers(std::string name, int32_t item) {
    for (size_t at = name.find("\\d["); at != std::string::npos; at = name.find("\\d[", at)) {
        size_t close = name.find(']', at + 3);
        if (close == std::string::npos) break;
        // Text that does not start with a number counts as 0, so "\d[]" turns into the item number
        // itself.
        int64_t number = std::strtol(name.substr(at + 3, close - at - 3).c_str(), nullptr, 10);
        std::string digits = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(number + item)));
        name.replace(at, close - at + 1, digits);
        // The search goes on behind the inserted digits, so a replaced part is not scanned again.
        at += digits.size();
    }
    return name;
}

bool Game_Interpreter::CommandDatabase() {
    // The stored arguments are kept beside the values read from them, because the special forms
    // -1, -2 and -3 are recognised by what the command holds. A variable that happens to contain
    // -3 does not turn a cell read into a name query.
    const int32_t storedData = Argument(2), storedItem = Argument(3);
    int32_t type = ReadVariable(Argument(1));
    int32_t data = ReadVariable(storedData);
    int32_t item = ReadVariable(storedItem);
    // From the lowest digit up: mode, operator, database, direction, then the by-name bits.
    // 0x21110 means mode 0, operator 1 (add), system database, read, data found by name.
    const uint32_t flags = static_cast<uint32_t>(Argument(4));
    const int32_t mode = flags & 0xF;
    const int32_t op = (flags >> 4) & 0xF;
    const int32_t selector = (flags >> 8) & 0xF;
    const int32_t direction = (flags >> 12) & 0xF;
    // Selectors beyond the three databases and unknown directions address nothing.
    if (selector > 2 || direction > 1) return true;
    // Taken before the name lookups, which may replace data and item; the initialise branch still
    // needs the numbers as they were read.
    const int32_t readData = data, readItem = item;
    const std::string location = FormatCurrentEventLocation();
    auto expand = [&](const std::string& text) { return ExpandTextEscapes(text, eventId, commonEventId, mapId); };

    // Strings 1 to 3 hold the type, data and item names, string 0 the text operand. With fewer
    // than four strings the by-name bits are ignored and the numbers stand.
    const bool byType = flags & 0x10000, byData = flags & 0x20000, byItem = flags & 0x40000;
    if ((byType || byData || byItem) && StringCount() >= 4) {
        const DatabaseNames& names = DatabaseNameIndex[selector];
        // The type has to be settled first, since the data and item names are searched in the maps
        // of that type.
        if (byType) {
            auto found = names.types.find(StringArgument(1));
            if (found == names.types.end()) {
                Report(GetMessageText("【DB操作】 以下のタイプ名は存在しません"), StringArgument(1), location);
                return true;
            }
            type = found->second;
        }
        // A name among the data or item names of the type.
        auto lookUp = [&](const std::vector<std::map<std::string, int32_t>>& maps,
                          const std::string& name) -> std::optional<int32_t> {
            // The type may still be a number taken from a variable, so it is checked before it
            // selects a map. A type outside the index is treated like an unknown name.
            if (type < 0 || static_cast<size_t>(type) >= maps.size()) return std::nullopt;
            auto found = maps[static_cast<size_t>(type)].find(name);
            if (found == maps[static_cast<size_t>(type)].end()) return std::nullopt;
            return found->second;
        };
        if (byData) {
            std::optional<int32_t> found = lookUp(names.data, StringArgument(2));
            if (!found) {
                Report(Message("【DB操作】 タイプ%d  には以下のデータ名は存在しません", type), StringArgument(2), location);
                return true;
            }
            data = *found;
        }
        if (byItem) {
            std::optional<int32_t> found = lookUp(names.items, StringArgument(3));
            if (!found) {
                Report(Message("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません", type, data), StringArgument(3),
                       location);
                return true;
            }
            item = *found;
        }
    }

    if (direction == 0) {
        // Initialise: the whole type back to its loaded size, or one entry.
        if (storedData == -2 || storedItem == -2) {
            // A data number of -2 initialises the whole type; otherwise an item number of -2
            // resets the single entry. Resizing comes before the loop so that entries 0 to count -
            // 1 are there to be initialised.
            if (readData == -2) {
                int32_t count;
                if (type >= 0 && static_cast<size_t>(type) < VariableDatabaseShape.types.size()) {
                    count = std::max(VariableDatabaseShape.types[static_cast<size_t>(type)].dataCount, 0);
                    VariableDatabase.EnsureDatabaseType(type, count);
                } else {
                    // A type the files never defined keeps the entries it has
                    // (a missing one is reported by the resize).
                    count = std::max(VariableDatabase.GetDataCount(type), 0);
                    if (type < 0 || static_cast<size_t>(type) >= VariableDatabase.types.size())
                        VariableDatabase.EnsureDatabaseType(type, 0);
                }
                for (int32_t d = 0; d < count; ++d) VariableDatabase.InitialiseDatabaseData(type, d);
            } else if (readItem == -2) {
                VariableDatabase.InitialiseDatabaseData(type, data);
            }
            return true;
        }
        // All three numbers are checked before giving up, so one command can show up to three
        // messages.
        bool negative = false;
        if (type < 0) {
            Report(GetMessageText("DB操作：タイプ番号がマイナスです！"), std::to_string(type), location);
            negative = true;
        }
        if (data < 0) {
            Report(Message("DB操作：データ番号がマイナスです！ => データ %d", data), location, "");
            negative = true;
        }
        if (item < 0) {
            Report(GetMessageText("DB操作：内容番号がマイナスです！"), std::to_string(item), location);
            negative = true;
        }
        if (negative) return true;
        // Writes always go to the variable database.
        const int32_t cell = CellId(kDatabaseBase[0], type, data, item);
        // The kind of the cell decides which of the two current values is read and which operands
        // are accepted; numbers and texts are not converted into each other.
        const bool cellNumeric = IsNumericVariableId(cell);
        // The cell is read first, as any access that may grow the database.
        const int32_t current = cellNumeric ? ReadVariable(cell) : 0;
        const std::string currentText = cellNumeric ? std::string() : ReadString(cell);
        const int32_t operandArg = Argument(5);
        auto writeNumber = [&](int32_t operand) {
            std::optional<int32_t> result = ApplyDatabaseOperator(op, current, operand);
            // Operators 8 to 15 give no result and leave the cell as it was. For texts, operators
            // other than 0 (set) and 1 (append) do the same.
            if (result) WriteVariable(cell, *result);
        };
        auto writeText = [&](const std::string& operand) {
            if (op == 0) WriteString(cell, operand);
            else if (op == 1) WriteString(cell, currentText + operand);
        };
        // Mode 0 takes argument 5 as the operand's own ID. Mode 1 goes one step further and reads
        // from argument 5 the ID of the operand. Mode 2 uses the command's string 0 and fits text
        // cells only. Other modes write nothing.
        if (mode == 0) {
            const bool operandNumeric = IsNumericVariableId(operandArg);
            if (cellNumeric && !operandNumeric) {
                Report(GetMessageText("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), location, "");
            } else if (!cellNumeric && operandNumeric) {
                Report(GetMessageText("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), location,
                       std::to_string(cell));
            } else if (cellNumeric) {
                writeNumber(ReadVariable(operandArg));
            } else {
                writeText(ReadString(operandArg));
            }
        } else if (mode == 1) {
            const int32_t source = ReadVariable(operandArg);
            const bool sourceNumeric = IsNumericVariableId(source);
            if (cellNumeric && !sourceNumeric) {
                Report(GetMessageText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                       Message("代入先 %d", cell), location);
            } else if (!cellNumeric && sourceNumeric) {
                Report(GetMessageText("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), location, "");
            } else if (cellNumeric) {
                writeNumber(ReadVariable(source));
            } else {
                writeText(ReadString(source));
            }
        } else if (mode == 2) {
            if (cellNumeric)
                Report(GetMessageText("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), location, "");
            else
                writeText(expand(StringArgument(0)));
        }
        return true;
    }

    // Reads.
    const Database& database = DatabaseBySelector(selector);
    // In mode 1 a variable tells where the result goes; in the other modes argument 5 is the
    // destination itself.
    const int32_t dest = mode == 1 ? ReadVariable(Argument(5)) : Argument(5);
    const bool destNumeric = IsNumericVariableId(dest);
    auto giveNumber = [&](int32_t value) {
        // Plain assignment ignores the current value, so the destination is not read for operator
        // 0.
        std::optional<int32_t> result = ApplyDatabaseOperator(op, op == 0 ? 0 : ReadVariable(dest), value);
        if (result) WriteVariable(dest, *result);
    };
    auto giveText = [&](const std::string& text) {
        if (op == 0) WriteString(dest, text);
        else if (op == 1) WriteString(dest, ReadString(dest) + text);
    };
    // A number found by name, or a name, into dest.
    auto giveQuery = [&](bool byName, int32_t number, const char* nameForm, auto nameOf) {
        // After a lookup by name the answer is the number found, which needs a numeric
        // destination; otherwise it is the name, which needs a text one. nameOf runs only in the
        // second case, once the destination has been checked.
        if (byName) {
            if (!destNumeric)
                Report(GetMessageText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), location, "");
            else
                giveNumber(number);
        } else if (destNumeric) {
            Report(Message(nameForm, dest), location, "");
        } else {
            giveText(expand(nameOf()));
        }
    };

    // Both marks together ask for the type. This has to be tested before the two single marks,
    // either of which would also match.
    if (storedData == -3 && storedItem == -3) {
        giveQuery(byType, type, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)",
                  [&] { return GetDatabaseTypeName(database, type); });
        return true;
    }
    // -3 in the item place asks about the data entry, since the item is what the query leaves
    // open; -3 in the data place below asks about the item in the same way.
    if (storedItem == -3) {
        giveQuery(byData, data, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)",
                  [&] { return GetDatabaseDataName(database, type, data, 0); });
        return true;
    }
    if (storedData == -3) {
        giveQuery(byItem, item, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)",
                  [&] { return RewriteItemNameNumbers(GetDatabaseItemName(database, type, item), item); });
        return true;
    }
    // -1 in the data place asks for the number of entries, in the item place for the number of
    // items.
    if (storedData == -1 || storedItem == -1) {
        const bool typeExists = type >= 0 && static_cast<size_t>(type) < database.types.size();
        int32_t value = -1;
        if (storedData == -1) {
            value = database.GetDataCount(type);
            // The system database's first three types carry ten extra entries.
            if (selector == 1 && type >= 1 && type <= 3 && value != -1) value -= 10;
        }
        // With both marks set the item count replaces the data count. A value of -1 stands for a
        // missing type and is reported, while 0 is a valid count.
        if (storedItem == -1) value = typeExists ? database.GetItemCount(type) : -1;
        if (value == -1) {
            Report(GetMessageText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                   Message(kDatabaseTypeLabel[selector], type), location);
            return true;
        }
        giveNumber(value);
        return true;
    }

    bool negative = false;
    if (type < 0) {
        Report(GetMessageText("DB操作：タイプ番号がマイナスです！"), location, "");
        negative = true;
    }
    if (data < 0) {
        Report(Message("DB操作：データ番号がマイナスです！ => データ %d", data), location, "");
        negative = true;
    }
    if (item < 0) {
        Report(GetMessageText("DB操作：内容番号がマイナスです！"), location, "");
        negative = true;
    }
    if (negative) return true;
    // Unlike writes, reads use the base of the selected database.
    const int32_t cell = CellId(kDatabaseBase[selector], type, data, item);
    if (IsNumericVariableId(cell)) {
        if (!destNumeric)
            Report(GetMessageText("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                   Message("代入先 %d 代入元 %d", dest, cell), location);
        else
            giveNumber(ReadVariable(cell));
    } else if (destNumeric) {
        Report(Message("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)", cell, dest), location,
               "");
    } else {
        // Escapes in a cell's text are expanded on the way out, so the destination receives the
        // finished text. A write from mode 0 or 1 hands the text on without this step.
        giveText(expand(ReadString(cell)));
    }
    return true;
}

void RegisterDatabaseCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::DatabaseOperation), &Game_Interpreter::CommandDatabase,
                           CommandAfter::Next);
}
