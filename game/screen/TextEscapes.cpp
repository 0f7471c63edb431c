#include "game/screen/TextEscapes.h"

#include <algorithm>
#include <vector>

#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/ShellState.h"
#include "game/data/Database.h"
#include "game/interpreter/Game_Variables.h"
#include "game/screen/GraphicCache.h"
#include "game/texts/MessageTable.h"

namespace {

// Variable IDs are formed in 64 bits and wrapped to 32, as 32-bit arithmetic
// would give them, without signed overflow.
int32_t WrapId(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

int32_t ReadNumberVariable(int32_t id) { return GameVariables ? GameVariables->GetVariable(id) : 0; }
std::string ReadStringVariable(int32_t id) { return GameVariables ? GameVariables->GetStringVariable(id) : std::string(); }

// Characters of an escape up to and including its "[", 0 for escapes
// without a number.
size_t OpeningLength(int32_t kind) {
    if (kind == EscapeVariable || kind == EscapeString) return 3;
    if (kind >= 11 && kind <= 19) return 4;
    switch (kind) {
    case EscapeSelf: return 6;
    case EscapeCommonSelf: return 7;
    case EscapeSystemValue: return 5;
    case EscapeSystemString: return 6;
    case EscapeUserDatabase:
    case EscapeVariableDatabase:
    case EscapeSystemDatabase:
    case EscapePicture: return 5;
    case EscapeColour:
    case EscapeFontSize:
    case EscapeLineHeight:
    case EscapeLetterSpacing:
    case EscapeIcon: return 3;
    case EscapeFont: return 6;
    case EscapeLineSpacing:
    case EscapeImageSize: return 7;
    case EscapeSpeed:
    case EscapeIconSecond:
    case EscapeMoveX:
    case EscapeMoveY:
    case EscapePenX:
    case EscapePenY:
    case EscapeLineStartX:
    case EscapeFontSizeBy:
    case EscapeEdgeColour:
    case EscapeShadowColour:
    case EscapeEdgeWidth: return 4;
    default: return 0;
    }
}

const char* MissingBracketMessage(int32_t kind) {
    if (kind >= 11 && kind <= 19) return "エラー：\\v?の「]」が見つかりません";
    switch (kind) {
    case EscapeVariable: return "エラー：\\v[の「]」が見つかりません";
    case EscapeString: return "エラー：\\sの「]」が見つかりません";
    case EscapeSelf: return "エラー：\\selfの「]」が見つかりません";
    case EscapeCommonSelf: return "エラー：\\cselfの「]」が見つかりません";
    case EscapeSystemValue: return "エラー：\\sysの「]」が見つかりません";
    case EscapeSystemString: return "エラー：\\sysSの「]」が見つかりません";
    case EscapeUserDatabase:
    case EscapeVariableDatabase:
    case EscapeSystemDatabase: return "エラー：\\?dbの「]」が見つかりません";
    case EscapeColour: return "エラー：\\cの「]」が見つかりません";
    case EscapeFont: return "エラー：\\fontの「]」が見つかりません";
    case EscapeFontSize: return "エラー：\\fの「]」が見つかりません";
    case EscapeLineHeight: return "エラー：\\mの「]」が見つかりません";
    case EscapeLetterSpacing: return "エラー：\\-の「]」が見つかりません";
    case EscapeSpeed: return "エラー：\\spの「]」が見つかりません";
    case EscapeLineSpacing: return "エラー：\\spaceの「]」が見つかりません";
    case EscapeIcon:
    case EscapeIconSecond: return "エラー：\\iの「]」が見つかりません";
    case EscapeMoveX: return "エラー：\\mxの「]」が見つかりません";
    case EscapeMoveY: return "エラー：\\myの「]」が見つかりません";
    case EscapePenX: return "エラー：\\axの「]」が見つかりません";
    case EscapePenY: return "エラー：\\ayの「]」が見つかりません";
    case EscapeEdgeWidth: return "エラー：\\wE[の「]」が見つかりません";
    case EscapeEdgeColour: return "エラー：\\cE[の「]」が見つかりません";
    case EscapeShadowColour: return "エラー：\\cS[の「]」が見つかりません";
    case EscapeImageSize: return "エラー：\\isize[の「]」が見つかりません";
    case EscapeLineStartX: return "エラー：\\bx[の「]」が見つかりません";
    case EscapeFontSizeBy: return "エラー：\\f+[の「]」が見つかりません";
    case EscapePicture: return "エラー：\\pic[の「]」が見つかりません";
    default: return "";
    }
}

// The block of an escape without a number and how many characters it replaces.
bool FixedEscape(int32_t kind, size_t& length, TextCode& code) {
    switch (kind) {
    case EscapeBackslash: length = 2, code = TextCodeBackslash; return true;
    case EscapeUnknown: length = 1, code = TextCodeBackslash; return true;
    case EscapeEdgeOn: length = 2, code = TextCodeEdgeOn; return true;
    case EscapeEdgeOff: length = 2, code = TextCodeEdgeOff; return true;
    case EscapeFastOff: length = 2, code = TextCodeFastOff; return true;
    case EscapeFastOn: length = 2, code = TextCodeFastOn; return true;
    case EscapeWait: length = 2, code = TextCodeWait; return true;
    case EscapeKeyWait: length = 2, code = TextCodeKeyWait; return true;
    case EscapeAutoClose: length = 2, code = TextCodeAutoClose; return true;
    case EscapeAlignLeft: length = 3, code = TextCodeAlignLeft; return true;
    case EscapeAlignCentre: length = 3, code = TextCodeAlignCentre; return true;
    case EscapeAlignRight: length = 3, code = TextCodeAlignRight; return true;
    case EscapeSmoothOn: length = 3, code = TextCodeSmoothOn; return true;
    case EscapeSmoothOff: length = 3, code = TextCodeSmoothOff; return true;
    case EscapeRuby: length = 3, code = TextCodeRuby; return true;
    case EscapeShadowOn: length = 4, code = TextCodeShadowOn; return true;
    case EscapeShadowOff: length = 4, code = TextCodeShadowOff; return true;
    case EscapeImage: length = 5, code = TextCodeImage; return true;
    case EscapeImageSecond: length = 6, code = TextCodeImageSecond; return true;
    default: return false;
    }
}

int32_t ClampNumber(int64_t value, int64_t low, int64_t high) {
    return static_cast<int32_t>(std::clamp(value, low, high));
}

// The block of a drawing escape with the number n, showing its range message.
std::string NumberBlock(int32_t kind, int32_t n) {
    const int64_t v = n;
    switch (kind) {
    case EscapeColour:
        if (n > 9999)
            ShowErrorMessage(GetMessageText("エラー：\\cの[]内は9999以下までしか受け付けません"),
                             FormatMessageText("指定色 > %d", n), FormatCurrentEventLocation());
        return MakeTextCodeBlock(TextCodeColour, ClampNumber(v, 0, 9999));
    case EscapeFont:
        if (n < 0 || n > 3)
            ShowErrorMessage(GetMessageText("エラー：\\fontの[ ]内の値が0～3の範囲を超えています"), "", "");
        return MakeTextCodeBlock(TextCodeFontSlot, static_cast<int32_t>((static_cast<uint32_t>(n) + 14u) & 0xFFu));
    case EscapeFontSize: return MakeTextCodeBlock(TextCodeFontSize, ClampNumber(v, 2, 999));
    case EscapeLineHeight: {
        // The leading digit must still fit in its byte.
        const int64_t widest = std::clamp<int64_t>(ScreenWidth, 1, (255 - 14) * 64 + 63);
        return MakeTextCodeBlock(TextCodeLineHeight, ClampNumber(v, 1, widest));
    }
    case EscapeLetterSpacing:
        if (TestPlayFlag && (n < -100 || n > 100))
            ShowErrorMessage(GetMessageText("エラー：\\-の数値が-100～100の範囲を超えています"), std::to_string(n),
                             FormatCurrentEventLocation());
        return MakeTextCodeBlock(TextCodeLetterSpacing, ClampNumber(v, -100, 100) + 120);
    case EscapeSpeed: return MakeTextCodeBlock(TextCodeSpeed, n < 1 ? 65535 : ClampNumber(v, 1, 60000));
    case EscapeLineSpacing: return MakeTextCodeBlock(TextCodeLineSpacing, ClampNumber(v + 1000, 0, 2000));
    case EscapeIcon: return MakeTextCodeBlock(TextCodeIcon, ClampNumber(v, 0, 9999));
    case EscapeIconSecond: return MakeTextCodeBlock(TextCodeIconSecond, ClampNumber(v, 0, 9999));
    case EscapeImageSize: return MakeTextCodeBlock(TextCodeImageSize, ClampNumber(v, 0, 999));
    case EscapeMoveX: return MakeTextCodeBlock(TextCodeMoveX, ClampNumber(v, -5000, 5000) + 5000);
    case EscapeMoveY: return MakeTextCodeBlock(TextCodeMoveY, ClampNumber(v, -5000, 5000) + 5000);
    case EscapePenX: return MakeTextCodeBlock(TextCodePenX, ClampNumber(v, -5000, 5000) + 5000);
    case EscapePenY: return MakeTextCodeBlock(TextCodePenY, ClampNumber(v, -5000, 5000) + 5000);
    case EscapeLineStartX: return MakeTextCodeBlock(TextCodeLineStartX, ClampNumber(v, -5000, 5000) + 5000);
    case EscapeFontSizeBy: return MakeTextCodeBlock(TextCodeFontSizeBy, ClampNumber(v, -5000, 5000) + 5000);
    case EscapeEdgeColour: return MakeTextCodeBlock(TextCodeEdgeColour, ClampNumber(v, -1, 9999) + 1);
    case EscapeShadowColour: return MakeTextCodeBlock(TextCodeShadowColour, ClampNumber(v, -1, 9999) + 1);
    case EscapeEdgeWidth: return MakeTextCodeBlock(TextCodeEdgeWidth, ClampNumber(v, 1, 5));
    default: return {};
    }
}

class Expansion {
public:
    Expansion(std::string& text, int32_t eventId, int32_t mapId, int32_t commonEventId)
        : text_(text), eventId_(eventId), mapId_(mapId), commonEventId_(commonEventId) {}

    int passLimit = 1;

    void Expand(size_t p, int32_t kind) {
        if (kind >= EscapeUserDatabase && kind <= EscapeSystemDatabase) return ExpandDatabase(p, kind);
        size_t length = 0;
        TextCode code{};
        if (kind == EscapeCarriageReturn) return void(text_.erase(p, 1));
        if (FixedEscape(kind, length, code)) return void(text_.replace(p, length, MakeTextCodeBlock(code)));
        const size_t opening = OpeningLength(kind);
        if (opening == 0) return;
        size_t close = text_.find(']', p);
        size_t spanEnd;
        if (close == std::string::npos) {
            ShowErrorMessage(GetMessageText(MissingBracketMessage(kind)), FormatCurrentEventLocation(), "");
            spanEnd = p + 2;
        } else {
            spanEnd = close + 1;
        }
        const int32_t n = ReadEscapeNumber(text_, p + opening);
        text_.replace(p, spanEnd - p, Value(kind, n));
    }

private:
    std::string Value(int32_t kind, int32_t n) {
        const int64_t v = n;
        if (kind >= EscapeVariable && kind <= 19)
            return std::to_string(ReadNumberVariable(WrapId(2000000 + 100000 * int64_t{kind - EscapeVariable} + v)));
        switch (kind) {
        case EscapeString: return ReadStringVariable(WrapId(3000000 + v));
        case EscapeSelf:
            if (GameVariables) GameVariables->mapContext = mapId_;
            return std::to_string(ReadNumberVariable(WrapId(1000000 + 10 * int64_t{eventId_} + v)));
        case EscapeCommonSelf: {
            const int32_t id = WrapId(15000000 + 100 * int64_t{commonEventId_} + v);
            if (n >= 5 && n <= 9) return ReadStringVariable(id);
            return std::to_string(ReadNumberVariable(id));
        }
        case EscapeSystemValue: return std::to_string(ReadNumberVariable(WrapId(9000000 + v)));
        case EscapeSystemString: return ReadStringVariable(WrapId(9900000 + v));
        case EscapePicture: return GetPictureFileName(n);
        default: return NumberBlock(kind, n);
        }
    }

    // "\udb[t]", "\udb[t:d]" and "\udb[t:d:f]" (and the other two databases).
    // The colons are searched to the end of the whole text, as stored games
    // expect.
    void ExpandDatabase(size_t p, int32_t kind) {
        const Database& db = kind == EscapeUserDatabase       ? UserDatabase
                             : kind == EscapeVariableDatabase ? VariableDatabase
                                                              : SystemDatabase;
        const int64_t base = kind == EscapeUserDatabase ? 1000 : kind == EscapeVariableDatabase ? 1100 : 1300;
        const size_t open = p + 5;
        const size_t first = text_.find(':', p);
        const size_t second = first == std::string::npos ? std::string::npos : text_.find(':', first + 1);
        const size_t after = second != std::string::npos ? second + 1 : first != std::string::npos ? first + 1 : open;
        const size_t close = text_.find(']', after);
        if (close == std::string::npos) {
            ShowErrorMessage(GetMessageText(MissingBracketMessage(kind)), FormatCurrentEventLocation(), "");
            return;
        }
        const int32_t t = ReadEscapeNumber(text_, open);
        std::string value;
        if (second != std::string::npos) {
            const int32_t d = ReadEscapeNumber(text_, first + 1), f = ReadEscapeNumber(text_, second + 1);
            const int32_t id = WrapId(((base + t) * 10000 + d) * 100 + f);
            value = ReadStringVariable(id);
            if (value == "<<ERROR>>") {
                value = std::to_string(ReadNumberVariable(id));
            } else {
                passLimit = 2;
            }
        } else if (first != std::string::npos) {
            value = GetDatabaseDataName(db, t, ReadEscapeNumber(text_, first + 1), 0);
            passLimit = 2;
        } else {
            value = GetDatabaseTypeName(db, t);
        }
        text_.replace(p, close + 1 - p, value);
    }

    std::string& text_;
    int32_t eventId_, mapId_, commonEventId_;
};

bool IsAtoiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t ReadEscapeNumber(const std::string& text, size_t position, size_t end) {
    end = std::min(end, text.size());
    size_t i = position;
    while (i < end && IsAtoiSpace(text[i])) ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 31);
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::string ExpandTextEscapes(std::string text, int32_t eventId, int32_t mapId, int32_t commonEventId, bool valuesOnly,
                              bool addAffixes, const std::string* prefix, const std::string* suffix,
                              bool firstLineNumber) {
    if (firstLineNumber && !text.empty() && text[0] == '@') {
        const size_t lf = text.find('\n');
        if (lf == std::string::npos) {
            text.clear();
        } else {
            int32_t number = 0;
            if (lf - 1 <= 9) {
                number = ReadEscapeNumber(text, 1, lf);
            } else {
                ShowErrorMessage(GetMessageText("＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
            }
            if (GameVariables) GameVariables->SetVariable(9000000, number);
            text.erase(0, lf + 1);
        }
    }
    if (addAffixes) {
        if (prefix != nullptr) text.insert(0, *prefix);
        if (suffix != nullptr) text += *suffix;
    }
    Expansion expansion(text, eventId, mapId, commonEventId);
    std::vector<int32_t> kinds, positions;
    for (int pass = 0; pass < expansion.passLimit && pass < 2; ++pass) {
        kinds.clear();
        positions.clear();
        TokeniseTextCodes(text, kinds, positions, valuesOnly);
        for (size_t k = kinds.size(); k-- > 0;) expansion.Expand(static_cast<size_t>(positions[k]), kinds[k]);
    }
    return text;
}
