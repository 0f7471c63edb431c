// The string operation command (code 122): a source text, one operation on
// it and the target's text, and the store.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxInputString.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Platform/File.h"
#include "game/base/CodedText.h"
#include "game/base/ErrorReport.h"
#include "game/base/FolderPath.h"
#include "game/base/ShellState.h"
#include "game/base/TextHelpers.h"
#include "game/data/BasicData.h"
#include "game/data/CommonEvent.h"
#include "game/data/Tileset.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/Game_Interpreter.h"
#include "game/interpreter/Game_Variables.h"
#include "game/base/GameFiles.h"
#include "game/map/Game_Map.h"
#include "game/screen/PictureRecord.h"
#include "game/screen/Pictures.h"
#include "game/screen/ScreenState.h"
#include "game/screen/TextResources.h"
#include "game/screen/TextEscapes.h"
#include "game/texts/MessageTable.h"

namespace {

// Older data counts an entry's length in code-page bytes, half as much again
// as its characters. The product truncates toward zero; one beyond int's
// range gives INT32_MIN, as the processor's conversion does (the caller then
// clamps it to the shortest entry), instead of an undefined conversion.
int32_t HalfAgainAsLong(int32_t length) {
    const double scaled = length * 1.5;
    if (scaled <= -2147483649.0 || scaled >= 2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

constexpr const char* kNotFound = "<<NotFound>>";
constexpr const char* kNoFile = "<NoFile>";

const char* OutsideFolderText() {
    return GetMessageText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
}
const char* AbsoluteOrParentText() {
    return GetMessageText("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。");
}

enum Operation : int32_t {
    OpAssign = 0x000,
    OpAppend = 0x100,
    OpFirstLine = 0x200,
    OpCutFirstLine = 0x300,
    OpCutFirstChar = 0x400,
    OpFileRead = 0x500,
    OpFileWrite = 0x600,
    OpFolderList = 0x700,
    OpRemove = 0x800,
    OpReplace = 0x900,
    OpBefore = 0xA00,
    OpAfter = 0xB00,
    OpBase64 = 0xE00,
    OpAppendToo = 0xF00,
    OpPlain = 0x40000,
    OpCutLastChar = 0x40100,
};

bool ReadsTarget(int32_t op) {
    return op == OpAppend || op == OpFileWrite || op == OpRemove || op == OpReplace || op == OpBefore ||
           op == OpAfter || op == OpAppendToo;
}

std::string RemoveAll(std::string text, std::string_view what) {
    text.erase(std::remove_if(text.begin(), text.end(), [&](char c) { return what.find(c) != std::string_view::npos; }),
               text.end());
    return text;
}

// The decimal number at the start of the text (strtol's reading, cut to 32 bits).
int32_t LeadingNumber(const std::string& text) {
    return static_cast<int32_t>(static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10)));
}

// Byte length of the character or code block at the start of text; 0 when
// it cannot be determined.
size_t FirstUnitLength(std::string_view text) {
    if (text.empty()) return 0;
    size_t length;
    if (text[0] == '\x01') {
        length = text.size() > 1 ? static_cast<uint8_t>(text[1]) + 1u : 1u;
    } else {
        char buffer[8] = {};
        text.copy(buffer, std::min<size_t>(text.size(), 4));
        int32_t count = VoDov::GetCharByteCount(VoDov::CharFormatUtf8, buffer);
        if (count <= 0) return 0;
        length = static_cast<size_t>(count);
    }
    return std::clamp<size_t>(length, 1, text.size());
}

std::string ToUpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool DataIsUtf8() { return GameBasicData.utf8Flag == 1; }

int32_t DataVersion() {
    return GameBasicData.numberSettings.size() > 15 ? GameBasicData.numberSettings[15] : 0;
}

// A whole file read through the file layer (archives included); false when
// it cannot be opened or read.
bool ReadWholeFile(const std::string& name, std::string& bytes) {
    int handle = VoDov::OpenFileForRead(name.c_str(), 0);
    if (handle == 0 || handle == -1) return false;
    int64_t size = VoDov::GetFileSizeByName(name.c_str());
    bool ok = size >= 0 && size <= 0x7FFFFFFF;
    if (ok) {
        bytes.assign(static_cast<size_t>(size), '\0');
        ok = VoDov::ReadFileData(bytes.data(), size, handle) == size;
    }
    VoDov::DeleteHandle(handle);
    return ok;
}

// A text file's contents as UTF-8, following the game's code-page rules.
std::string DecodeTextFile(std::string bytes, bool forceCodePage) {
    bytes.resize(std::min(bytes.size(), bytes.find('\0')));
    bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (!DataIsUtf8() || (!bom && (forceCodePage || !IsValidUtf8(bytes.c_str()))))
        bytes = CodePageToUtf8(bytes, DataLocaleName());
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    return bytes;
}

// Outcome of a token or file read: the text to store, or nothing.
struct StringSource {
    bool store = true;
    std::string text;
};

// Length of a sound in milliseconds; the sound is released at once.
std::string SoundLength(const std::string& name) {
    int handle = VoDov::LoadBgmSound(name.c_str());
    if (handle == -1 || handle == 0) return "-1";
    int64_t length = VoDov::GetSoundLengthMs(handle);
    VoDov::DeleteHandle(handle);
    return std::to_string(length);
}

std::string FileExists(const std::string& path) {
    VoDov::FileSearchRecordChar record{};
    VoDov::SearchHandle search = VoDov::BeginFileSearch(path.c_str(), &record);
    if (search == -1) return "0";
    VoDov::CloseFileSearch(search);
    return "1";
}

// "<TILE>" and the tile's table index for an event that shows a map tile;
// otherwise its graphic and, a line each, its overlay graphics.
std::string MapEventFileName(int32_t position) {
    if (position < 0 || static_cast<size_t>(position) >= CurrentMap.events.size()) return kNotFound;
    const Game_Event& event = CurrentMap.events[static_cast<size_t>(position)];
    if (event.graphicNumber >= 0) return "<TILE>" + std::to_string(int64_t{event.graphicNumber} + 32);
    std::string names = event.graphicName;
    for (const std::string& overlay : event.overlayGraphics) names += "\n" + overlay;
    return names;
}

// The library's default font draws the entry: the game's text size at the
// screen's magnification and its thickness, in the face of font slot 4 when
// the game set one; antialiased unless the game's font setting says plain.
void PrepareTextEntryFont() {
    const ScreenState& s = GameScreenState;
    // The size is a stored system value: any number may come.
    const int64_t size = int64_t{s.defaultTextSize} * std::max(WindowMagnification, 1);
    VoDov::SetDefaultFontSize(static_cast<int32_t>(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX)));
    const std::string& face = !s.slotFourFace.empty() ? s.slotFourFace : GameTextResources.defaultFace;
    VoDov::SetDefaultFontName(face.c_str(), -1);
    VoDov::SetDefaultFontThickness(s.textValue125);
    const std::vector<int8_t>& bytes = GameBasicData.settingBytes;
    const bool plain = bytes.size() > 14 && bytes[14] != 0;
    VoDov::SetDefaultFontKind(plain ? 0 : 2);
}

// A string picture's text, or the source another picture was shown from.
std::string PictureFileName(int32_t number) {
    const PictureRecord* picture = GamePictures.Find(number);
    if (picture == nullptr || picture->removed) return kNotFound;
    return picture->isString ? picture->text.text : picture->sourceName;
}

}  // namespace

namespace {

StringSource ReadFileOrToken(const Game_Interpreter& in, const std::string& name, bool base64, bool forceCodePage) {
    // An empty name (a name variable not set yet) names no file: it reads as
    // a missing one, without opening anything.
    if (name.empty()) return {true, kNoFile};
    if (name.find(':') != std::string::npos || name.find("..") != std::string::npos ||
        (!name.starts_with("<<") && !IsSafeGamePath(name.c_str()))) {
        if (TestPlayFlag)
            ShowErrorMessage(AbsoluteOrParentText(), OutsideFolderText(),
                             FormatCurrentEventLocation());
        return {false, {}};
    }
    std::string_view rest = name;
    auto take = [&](std::string_view token) {
        if (!rest.starts_with(token)) return false;
        rest.remove_prefix(token.size());
        return true;
    };
    if (!base64 && name.starts_with("<<")) {
        auto number = [&] { return LeadingNumber(std::string(rest)); };
        // Paths inside tokens follow the same rule as plain file names.
        auto safe = [&] { return IsSafeGamePath(std::string(rest).c_str()); };
        if (take("<<GET_SOUNDTIME>>")) return {true, safe() ? SoundLength(std::string(rest)) : "-1"};
        if (take("<<GET_FILE_EXIST>>")) return {true, safe() ? FileExists(std::string(rest)) : "0"};
        if (take("<<GET_MAPEVENT_ID_FROM_NAME>>")) {
            // The map's name index: of two events with one name, the later one.
            const auto found = CurrentMap.eventNameIndex.find(std::string(rest));
            if (found == CurrentMap.eventNameIndex.end()) return {true, kNotFound};
            return {true, std::to_string(found->second)};
        }
        if (take("<<GET_MAPEVENT_NAME_FROM_ID>>")) {
            int32_t id = number();
            std::string found = kNotFound;
            for (const Game_Event& event : CurrentMap.events)
                if (event.id == id) found = event.name;
            return {true, found};
        }
        if (take("<<GET_COMMONEVENT_ID_FROM_NAME>>")) {
            for (size_t i = 0; i < CommonEventTable.size(); ++i)
                if (CommonEventTable[i].name == rest) return {true, std::to_string(i)};
            return {true, kNotFound};
        }
        if (take("<<GET_FILENAME_FROM_PICTURE>>")) return {true, PictureFileName(number())};
        if (take("<<GET_TILE_FILENAME>>")) {
            // The map's own copy, which a tileset change replaces.
            int32_t n = number();
            const std::vector<std::string>& names = CurrentMap.tileset.imageNames;
            if (n < 0 || n > 31 || static_cast<size_t>(n) >= names.size()) return {true, kNotFound};
            return {true, names[static_cast<size_t>(n)]};
        }
        if (take("<<GET_MAPEV_FILENAME>>")) return {true, MapEventFileName(number())};
        if (take("<<GET_STRING_WIDTH_COUNT>>")) {
            std::string text = CodedTextToPlain(
                ExpandTextEscapes(std::string(rest), in.eventId, in.mapId, in.commonEventId));
            text = ReplaceAll(ReplaceAll(text, "\r\n", ""), "\n", "");
            return {true, std::to_string(CountTextWidth(text.c_str()))};
        }
    }
    std::string bytes;
    if (!IsSafeGamePath(name.c_str()) || !ReadWholeFile(name, bytes)) return {true, kNoFile};
    if (base64) return {true, EncodeBase64(bytes.data(), bytes.size())};
    return {true, DecodeTextFile(std::move(bytes), forceCodePage)};
}

void ShowTextWriteFailure(const std::string& name) {
    ShowErrorMessage(GetMessageText("【テキスト出力】 ファイルを出力できませんでした。"),
                     GetMessageText("フォルダが存在しないか、アクセス制限されている可能性があります"), name);
}

void WriteTextFile(const std::string& rawName, const std::string& target) {
    if (rawName.empty()) {
        // The author is told in test play; a player meets the write's own
        // failure, as for any name no file can be made under (nothing is
        // opened: an empty name would name the game folder itself).
        if (TestPlayFlag)
            ShowErrorMessage(
                GetMessageText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                FormatCurrentEventLocation(), "");
        else
            ShowTextWriteFailure(rawName);
        return;
    }
    if (rawName.find(':') != std::string::npos || rawName.find("..") != std::string::npos) {
        if (TestPlayFlag)
            ShowErrorMessage(AbsoluteOrParentText(), OutsideFolderText(),
                             FormatCurrentEventLocation());
        return;
    }
    std::string name = RestoreTextEscapes(rawName);
    if (!IsSafeGamePath(name.c_str())) {
        ShowErrorMessage(OutsideFolderText(), name, FormatCurrentEventLocation());
        return;
    }
    // The folders on the path are made before the name is judged: a refused
    // name leaves them, as a failed write does.
    CreateFolderPath(ReplaceAll(name, "\\", "/"), GameFolderBase());
    std::string upper = ToUpperAscii(ReplaceAll(name, "\\", "/"));
    if (upper.find("BASICDATA/") != std::string::npos &&
        (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        ShowErrorMessage(
            GetMessageText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"),
            name, FormatCurrentEventLocation());
        return;
    }
    std::string text = RestoreTextEscapes(target);
    if (!DataIsUtf8()) text = Utf8ToCodePage(text, DataLocaleName());
    if (!WriteGameTextFile(name, text)) ShowTextWriteFailure(name);
}

StringSource ListFolder(const std::string& name) {
    // A leading "/" names no folder of the game: the author learns why the
    // list did not come, and the text is stored as it was given.
    if (RemoveAll(name, "\x01").starts_with('/')) {
        if (TestPlayFlag)
            ShowErrorMessage(GetMessageText("[文字列操作] ﾃｽﾄ専用ｴﾗｰ:フォルダのファイルリスト取得では"),
                             GetMessageText("先頭に「/」を入れても機能しません。"), FormatCurrentEventLocation());
        return {true, name};
    }
    if (!name.empty() && !IsSafeGamePath(name.c_str())) {
        if (TestPlayFlag) ShowErrorMessage(AbsoluteOrParentText(), name, FormatCurrentEventLocation());
        return {false, {}};
    }
    std::vector<std::string> entries;
    GameFolderListing listing = ListGameFolder(RemoveAll(name, "\x01"), entries);
    if (listing == GameFolderListing::Missing) {
        if (!name.empty()) {
            ShowErrorMessage(GetMessageText("【文字列操作】指定されたフォルダが存在しません。"), name,
                             FormatCurrentEventLocation());
            return {false, {}};
        }
        return {true, "<<ERROR>>"};
    }
    if (listing == GameFolderListing::NotFolder) return {true, "<<ERROR>>"};
    std::string joined;
    for (size_t i = 0; i < entries.size(); ++i) joined += (i ? "\n" : "") + entries[i];
    return {true, joined};
}

}  // namespace

bool Game_Interpreter::CommandStringOperation() {
    const int32_t options = Argument(2);
    const int32_t sourceKind = options & 0xF;
    const int32_t op = options & 0x40F00;
    const bool indirectTarget = (options & 0x10) != 0;
    auto expand = [&](const std::string& text) { return ExpandTextEscapes(text, eventId, mapId, commonEventId); };
    auto targetId = [&] { return indirectTarget ? ReadVariable(Argument(1)) : Argument(1); };
    auto location = [] { return FormatCurrentEventLocation(); };

    if (sourceKind == 3 && TextEntryOpen != 0) return false;

    std::string target;
    if (ReadsTarget(op)) target = ReadString(targetId());

    // Where kinds 1 and 2 write back the rest of a cut.
    int32_t restId = Argument(3);
    std::string source;
    switch (sourceKind) {
    case 0: source = expand(StringArgument(0)); break;
    case 1: source = ReadString(Argument(3)); break;
    case 2:
        if (IsNumericVariableId(Argument(3))) restId = ReadVariable(Argument(3));
        source = ReadString(restId);
        break;
    case 3: {
        TextEntryStatus = 1;
        TextEntryOpen = 1;
        PrepareTextEntryFont();
        VoDov::SetImeEnabled(1);
        int32_t length = ReadVariable(Argument(3));
        if (DataVersion() < 230 || !DataIsUtf8()) length = HalfAgainAsLong(length);
        length = std::clamp(length, 4, 5000);
        textInputHandle = VoDov::CreateKeyInput(length, (options & 0x1000) != 0, 0, 0, 0, 0);
        VoDov::ActivateKeyInput(textInputHandle);
        if (options & 0x2000) {
            std::string start = RestoreBackslashes(ReadString(targetId()));
            VoDov::SetKeyInputText(textInputHandle, start.c_str());
        }
        textInputTarget = targetId();
        textInputText = target;
        target.clear();
        break;
    }
    default: break;
    }
    const bool keepsRest = sourceKind == 1 || sourceKind == 2;

    std::string result;
    switch (op) {
    case OpAppend:
    case OpAppendToo: result = source; break;
    case OpFirstLine:
    case OpCutFirstLine: {
        source = RemoveAll(source, "\r");
        int32_t at = FindInCodedText(source, "\n", 0);
        std::string rest;
        if (at >= 0) {
            rest = source.substr(static_cast<size_t>(at) + 1);
            source.resize(static_cast<size_t>(at));
        }
        result = source;
        if (op == OpCutFirstLine && keepsRest) WriteString(restId, rest);
        break;
    }
    case OpCutFirstChar: {
        size_t length = FirstUnitLength(source);
        if (length == 0 && !source.empty()) {
            ShowErrorMessage(
                GetMessageText("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"),
                source, location());
            return true;
        }
        result = source.substr(0, length);
        if (keepsRest) WriteString(restId, source.substr(length));
        break;
    }
    case OpCutLastChar: {
        size_t at = 0, last = 0;
        while (at < source.size()) {
            size_t length = FirstUnitLength(std::string_view(source).substr(at));
            if (length == 0) length = 1;
            last = at;
            at += length;
        }
        result = source.substr(last);
        if (keepsRest) WriteString(restId, source.substr(0, last));
        break;
    }
    case OpFileRead:
    case OpBase64: {
        StringSource read = ReadFileOrToken(*this, RestoreTextEscapes(source), op == OpBase64, Argument(4) != 0);
        if (!read.store) return true;
        result = read.text;
        break;
    }
    case OpFileWrite: WriteTextFile(source, target); return true;
    case OpFolderList: {
        StringSource list = ListFolder(RestoreTextEscapes(source));
        if (!list.store) return true;
        result = list.text;
        break;
    }
    case OpRemove:
        for (int32_t at; !source.empty() && (at = FindInCodedText(target, source, 0)) >= 0;)
            target.erase(static_cast<size_t>(at), source.size());
        break;
    case OpReplace: {
        std::string replacement = expand(StringArgument(1));
        for (int32_t at = 0; !source.empty() && (at = FindInCodedText(target, source, at)) >= 0;) {
            target.replace(static_cast<size_t>(at), source.size(), replacement);
            at += static_cast<int32_t>(replacement.size());
        }
        break;
    }
    case OpBefore:
    case OpAfter: {
        source = RemoveAll(source, "\r");
        int32_t at = source.empty() ? -1 : FindInCodedText(target, source, 0);
        if (at < 0) target = kNotFound;
        else if (op == OpBefore) target.resize(static_cast<size_t>(at));
        else target.erase(0, static_cast<size_t>(at) + source.size());
        break;
    }
    case OpPlain: result = CodedTextToPlain(source); break;
    default: result = source; break;
    }

    std::string stored = target + expand(result);
    int32_t id = targetId();
    if (IsNumericVariableId(id)) WriteVariable(id, LeadingNumber(stored));
    else WriteString(id, stored);
    return true;
}

void RegisterStringCommands() {
    RegisterCommandHandler(static_cast<int32_t>(EventCommandCode::StringOperation),
                           &Game_Interpreter::CommandStringOperation, CommandAfter::ReturnResult);
}
