/*
 * Converts text between UTF-8, UTF-16 and the data code pages, and adds text, path, clipboard and
 * window helpers. The converters cut their input at the first zero and hand it to Convert, which
 * goes through it one character at a time; ConvertNarrow skips that step when both code pages are
 * equal. Many results lie in thread-local rings, so a returned reference or pointer must be used
 * or copied before the same function has run ten more times on that thread. The path tests judge
 * only the spelling of a name and do not look at the disk.
 */
#include "game/base/TextHelpers.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Source/Library/Main/DxChar.h"
#include "Source/Platform/File.h"
#include "Source/Platform/System.h"
#include "Source/Platform/Time.h"
#include "Source/Platform/Window.h"

namespace {

// Ten results per converter and thread.
template <typename String>
struct Ring {
    // Next moves on before it hands out a slot, so a result is overwritten by the tenth later
    // call. The slots keep their strings, so later conversions can reuse the memory.
    std::array<String, 10> Items;
    size_t Index = 0;
    String& Next() {
        Index = (Index + 1) % Items.size();
        return Items[Index];
    }
};

// Without a zero, find gives npos and substr keeps the whole text.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }
std::u16string_view UpToZero(std::u16string_view text) { return text.substr(0, text.find(u'\0')); }

// Text in one code page into another through the library's character
// tables, one character at a time. As the system's own conversion does, a
// character the target cannot hold becomes "?" and a byte that starts no
// character becomes U+FFFD (or "?"); nothing is cut off. units counts the
// source's code units.
template <typename Out, typename In>
void Convert(const In* text, size_t units, int from, int to, Out& out) {
    using Unit = typename Out::value_type;
    // The text must not lie inside out, because out is emptied before the text is copied.
    out.clear();
    if (units == 0) return;
    // GetCharCodeAt is given no length, so the copy provides a terminator behind a view that may
    // have none.
    const std::basic_string<In> source(text, units);  // ends in a terminator
    const char* p = reinterpret_cast<const char*>(source.c_str());
    const char* const end = p + units * sizeof(In);
    const bool unicodeTarget = to == VoDov::CharFormatUtf8 || to == VoDov::CharFormatUtf16Le;
    out.reserve(units);
    while (p < end) {
        int32_t bytes = 0;
        const uint32_t code = VoDov::GetCharCodeAt(p, from, &bytes);
        uint32_t target;
        // An unreadable unit is stepped over by its own size, 1 byte for narrow text and 2 for
        // UTF-16, so the loop advances even on damaged input.
        if (bytes <= 0) {
            bytes = sizeof(In);
            target = unicodeTarget ? 0xFFFD : '?';
        } else {
            if (code == 0) break;
            // Recoding is needed only between different formats; a result of 0 means no
            // counterpart and becomes "?".
            target = from == to ? code : VoDov::RecodeCharacter(code, from, to);
            if (target == 0) target = '?';
        }
        // Room for 8 bytes, which is 8 narrow units or 4 UTF-16 units. StoreCharCodeAt counts in
        // bytes, so its result is divided by the unit size: a surrogate pair gives 4 bytes,
        // appended as 2 units.
        Unit encoded[8 / sizeof(Unit)];
        int32_t n = VoDov::StoreCharCodeAt(target, to, encoded, sizeof encoded);
        // A character that cannot be stored is tried again as "?"; if that fails too, nothing is
        // appended for it.
        if (n <= 0) n = VoDov::StoreCharCodeAt('?', to, encoded, sizeof encoded);
        out.append(encoded, static_cast<size_t>(n > 0 ? n : 0) / sizeof(Unit));
        p += bytes;
    }
}

void ConvertNarrow(std::string_view text, int from, int to, std::string& out) {
    text = UpToZero(text);
    // With equal code pages the bytes pass unchanged, so malformed sequences are kept here and not
    // replaced as Convert would do.
    if (from == to) {
        out.assign(text);
        return;
    }
    Convert(text.data(), text.size(), from, to, out);
}

}  // namespace

int CodePageOfLocale(const char* localeName) {
    // Reads the number after the first dot: "jpn_jpn.932" gives 932. A null or empty name, one
    // without a dot, or one with no number after it gives 0, which stands for UTF-8 here.
    const char* dot = localeName != nullptr ? std::strchr(localeName, '.') : nullptr;
    const int page = dot != nullptr ? std::atoi(dot + 1) : 0;
    return page != 0 ? page : VoDov::CharFormatUtf8;
}

const std::u16string& Utf8ToWide(std::string_view text) {
    thread_local Ring<std::u16string> ring;
    std::u16string& out = ring.Next();
    text = UpToZero(text);
    Convert(text.data(), text.size(), VoDov::CharFormatUtf8, VoDov::CharFormatUtf16Le, out);
    return out;
}

const std::string& WideToUtf8(std::u16string_view text) {
    thread_local Ring<std::string> ring;
    std::string& out = ring.Next();
    text = UpToZero(text);
    Convert(text.data(), text.size(), VoDov::CharFormatUtf16Le, VoDov::CharFormatUtf8, out);
    return out;
}

// Returns a copy, unlike the converters that return a reference into their ring. length, when
// given, receives the size of the result in bytes, not characters, and 0 for an empty text.
std::string CodePageToUtf8(std::string_view text, const char* localeName, int32_t* length) {
    text = UpToZero(text);
    if (text.empty()) {
        if (length != nullptr) *length = 0;
        return {};
    }
    thread_local Ring<std::string> ring;
    std::string& out = ring.Next();
    ConvertNarrow(text, CodePageOfLocale(localeName), VoDov::CharFormatUtf8, out);
    if (length != nullptr) *length = static_cast<int32_t>(out.size());
    return out;
}

const std::string& Utf8ToCodePage(std::string_view text, const char* localeName) {
    thread_local Ring<std::string> ring;
    std::string& out = ring.Next();
    ConvertNarrow(text, VoDov::CharFormatUtf8, CodePageOfLocale(localeName), out);
    return out;
}

const std::string& WideToLocaleCodePage(std::u16string_view text, const char* localeName) {
    thread_local Ring<std::string> ring;
    std::string& out = ring.Next();
    text = UpToZero(text);
    // Drops a leading byte order mark of either order when more text follows. Only the mark goes;
    // the remaining units are still read as little-endian.
    if (text.size() >= 2 && (text[0] == 0xFEFF || text[0] == 0xFFFE)) text.remove_prefix(1);
    Convert(text.data(), text.size(), VoDov::CharFormatUtf16Le, CodePageOfLocale(localeName), out);
    return out;
}

const std::u16string& LocaleCodePageToWide(std::string_view text, const char* localeName) {
    thread_local Ring<std::u16string> ring;
    std::u16string& out = ring.Next();
    text = UpToZero(text);
    Convert(text.data(), text.size(), CodePageOfLocale(localeName), VoDov::CharFormatUtf16Le, out);
    return out;
}

// Converts the runs between code blocks and copies the blocks byte for byte, since their bytes are
// data and not characters. For "A", 01, 02, 05, "B" the block has length byte 2 and covers 3
// bytes, so "A" and "B" are converted separately around it.
std::string CodePageToUtf8KeepingCodes(std::string_view text, const char* localeName) {
    text = UpToZero(text);
    if (text.find('\x01') == std::string_view::npos) return CodePageToUtf8(text, localeName);
    std::string output;
    size_t runStart = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x01') {
            ++i;
            continue;
        }
        output += CodePageToUtf8(text.substr(runStart, i - runStart), localeName);
        const size_t length = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // A length byte above 15 is not accepted as a block. The output collected so far is
        // dropped and the whole text is converted as plain characters.
        if (length > 15) return CodePageToUtf8(text, localeName);
        // The block is the 0x01, its length byte and length - 1 more bytes;
        // one cut short by the end of the text is copied up to that end.
        const size_t end = std::min(text.size(), i + std::max<size_t>(length + 1, 1));
        output.append(text.substr(i, end - i));
        i = end;
        runStart = i;
    }
    // The run after the last block is still pending when the loop ends; it may be empty.
    output += CodePageToUtf8(text.substr(runStart), localeName);
    thread_local Ring<std::string> ring;
    std::string& stored = ring.Next();
    stored = std::move(output);
    return stored;
}

std::string EncodeBase64(const void* bytes, size_t count) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    if (in == nullptr) return out;
    out.reserve((count + 2) / 3 * 4);
    // Each group of three bytes forms 24 bits, written as four digits of 6 bits. Missing bytes
    // count as 0 and their digits become "=": the single byte 0x4D gives the values 19 and 16, so
    // "TQ==".
    for (size_t i = 0; i < count; i += 3) {
        const uint32_t b0 = in[i];
        const uint32_t b1 = i + 1 < count ? in[i + 1] : 0;
        const uint32_t b2 = i + 2 < count ? in[i + 2] : 0;
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < count ? digits[v >> 6 & 63] : '=';
        out += i + 2 < count ? digits[v & 63] : '=';
    }
    return out;
}

std::string EncodeUrlForm(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    text = UpToZero(text);
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // "&" and "=" pass unchanged, so a whole list of name=value pairs can be given at once.
        // Other bytes are escaped one by one: "a b/c" becomes "a+b%2Fc", and a two-byte UTF-8
        // character becomes two escapes.
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '&' ||
                           c == '*' || c == '-' || c == '.' || c == '=' || c == '_';
        if (plain) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

const char* IntToTextRing(int32_t value) {
    thread_local char buffers[10][256];
    thread_local size_t index = 0;
    index = (index + 1) % 10;
    std::snprintf(buffers[index], sizeof buffers[index], "%d", value);
    return buffers[index];
}

std::string ReplaceAll(std::string text, std::string_view pattern, std::string_view replacement) {
    // An empty pattern would match at every position, so the text is returned as it is.
    if (pattern.empty()) return text;
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        // The search goes on behind the inserted text, so a replacement that contains the pattern
        // is not replaced again: "a" to "aa" turns "aba" into "aabaa" and ends.
        at += replacement.size();
    }
    return text;
}

std::u16string GetExeFolderW() {
    Platform::WCHAR path[4096];
    const Platform::DWORD units = Platform::GetModuleFileNameW(nullptr, path, 4096);
    // A result that fills the buffer means the path was cut, so it is treated like a failure and
    // gives an empty folder.
    if (units == 0 || units >= 4096) return {};
    std::u16string folder(path, units);
    const size_t cut = folder.find_last_of(u"/\\");
    // Keeps the last separator, so a file name can be appended directly.
    folder.resize(cut == std::u16string::npos ? 0 : cut + 1);
    return folder;
}

std::string GetExeFolderUtf8() { return WideToUtf8(GetExeFolderW()); }

// The narrow code page of paths is UTF-8 here.
std::string GetExeFolderA() { return GetExeFolderUtf8(); }

bool CopyTextToClipboard(std::string_view utf8) {
    utf8 = UpToZero(utf8);
    // Returning here leaves the clipboard's present content alone when there is nothing to copy.
    if (utf8.empty()) return false;
    const std::u16string& wide = Utf8ToWide(utf8);
    return Platform::WriteClipboardText(wide.c_str());
}

std::u16string PasteTextFromClipboard() {
    // The clipboard is outside input: a text longer than this is cut.
    constexpr size_t MaxUnits = size_t(1) << 24;
    std::u16string text;
    // A failed read returns an empty text, so the caller cannot tell it from an empty clipboard.
    if (!Platform::ReadClipboardText(text, MaxUnits)) return {};
    return text;
}

namespace {

bool EndsWithSeparator(const std::string& path) { return !path.empty() && (path.back() == '/' || path.back() == '\\'); }

// Paths compare without regard to ASCII case; UTF-8 multi-byte sequences
// hold no ASCII bytes, so they compare byte for byte.
bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Both separators count as equal, so "Save\A" and "save/a" are the same path.
        char x = a[i] == '\\' ? '/' : a[i], y = b[i] == '\\' ? '/' : b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool MoveFolderContents(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr || *source == 0 || *destination == 0) return false;
    std::string from = source, to = destination;
    if (from.size() > 260 || to.size() > 260) return false;
    if (!EndsWithSeparator(from)) from += '/';
    if (!EndsWithSeparator(to)) to += '/';
    // Runs after both paths have been given their closing separator, so "Save" and "save/" are
    // recognised as one folder and it is not moved into itself.
    if (SamePathIgnoringCase(from, to)) return false;
    return Platform::MoveFolderContentsA(from.c_str(), to.c_str()) != Platform::FALSE;
}

// Takes the number of following bytes and the first code bits from the lead byte, then adds 6 bits
// for each following byte. Null is refused, an empty text is valid.
bool IsValidUtf8(const char* text) {
    if (text == nullptr) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int follow;
        uint32_t code;
        if (*p < 0x80) follow = 0, code = *p;
        else if ((*p & 0xE0) == 0xC0) follow = 1, code = *p & 0x1Fu;
        else if ((*p & 0xF0) == 0xE0) follow = 2, code = *p & 0x0Fu;
        else if ((*p & 0xF8) == 0xF0) follow = 3, code = *p & 0x07u;
        else return false;
        ++p;
        for (int i = 0; i < follow; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) return false;  // the terminator fails here too
            code = code << 6 | (*p & 0x3Fu);
        }
        // Only the shortest form of a Unicode scalar value counts.
        static constexpr uint32_t kShortest[4] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 AF decode to 0x2F, below the 0x80 that a two-byte form must reach, so this
        // second spelling of "/" is refused. ED A0 80 decodes to the surrogate 0xD800 and is
        // refused as well.
        if (code < kShortest[follow] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    }
    return true;
}

bool IsSafeGamePath(const char* path) {
    // The file layer decodes a name before it folds its levels: only a name
    // that decodes to exactly its own characters has the levels tested below.
    if (path == nullptr || !IsValidUtf8(path)) return false;
    const std::string_view p(path);
    if (p.empty() || p[0] == '/' || p[0] == '\\') return false;  // absolute, or "//" and "\\"
    // Two dots anywhere after the first character are refused, even inside a name such as "a..b".
    // The search starts at 1, so a leading "..name" gets through, while "../x" is caught by the
    // "./" test below.
    if (p == ".." || p.find("..", 1) != std::string_view::npos) return false;
    if (p.find_first_of(":%") != std::string_view::npos) return false;
    // This also refuses a level that merely ends in a dot, as in "a./b".
    if (p.find("./") != std::string_view::npos || p.find(".\\") != std::string_view::npos) return false;
    // No "." level anywhere (a trailing "a/." or a bare ".").
    size_t start = 0;
    // Cuts the name at either separator and tests each level, including the one after the last
    // separator: "a/." gives "a" and then ".", which is refused.
    for (;;) {
        const size_t end = p.find_first_of("/\\", start);
        const std::string_view level = p.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (level == "." || level == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

// Accepts an empty path, which IsSafeGamePath refuses; null is refused by both.
bool IsSafeCommandPath(const char* path) { return path != nullptr && (*path == 0 || IsSafeGamePath(path)); }

bool IsMovieFileName(const char* name) {
    if (name == nullptr) return false;
    const size_t n = std::strlen(name);
    // The dot must stand fourth from the end, so only three-letter extensions can match; the
    // length test keeps n - 4 from wrapping. "Intro.MP4" is lowered to "mp4" and matches.
    if (n <= 3 || name[n - 4] != '.') return false;
    char ext[4];
    for (int i = 0; i < 3; ++i) {
        const char c = name[n - 3 + i];
        ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    ext[3] = 0;
    return std::strcmp(ext, "avi") == 0 || std::strcmp(ext, "mp4") == 0 || std::strcmp(ext, "mpg") == 0 ||
           std::strcmp(ext, "ogv") == 0;
}

int32_t CountTextWidth(const char* text) {
    if (text == nullptr) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    auto lengthOf = [](unsigned char c) {
        if (c >= 0x20 && c <= 0x7E) return 1;
        if (c >= 0xC2 && c <= 0xDF) return 2;
        if (c >= 0xE0 && c <= 0xEF) return 3;
        if (c >= 0xF0 && c <= 0xF4) return 4;
        return 0;
    };
    int32_t width = 0;
    size_t unitStart = 0, i = 0;
    while (p[i] != 0) {
        const int n = lengthOf(p[i]);
        // A byte that starts no unit, such as a control character, leaves unitStart behind and so
        // enlarges the next unit: 0x0A before "A" makes one unit of size 2, counted as 2. With no
        // unit after it, it adds nothing.
        if (n == 0) {
            ++i;  // joins the next unit
            continue;
        }
        size_t end = i;
        // Steps byte by byte so that the terminator is noticed before anything behind it is read.
        for (int k = 1; k < n; ++k)
            if (p[++end] == 0) return width;  // cut short by the end: counts nothing
        const size_t size = end + 1 - unitStart;
        const unsigned char* u = p + unitStart;
        if (size == 1 || (size >= 3 && u[0] == 0xEF && u[1] >= 0xBC && u[2] >= 0x80)) width += 1;
        else width += 2;
        i = unitStart = end + 1;
    }
    return width;
}

std::string RestoreBackslashes(std::string text) {
    // The detour through the mark means that marks already in the text come out as backslashes
    // too, while its own backslashes return unchanged.
    text = ReplaceAll(std::move(text), "\\", "\x01\x02\x01");
    return ReplaceAll(std::move(text), "\x01\x02\x01", "\\");
}

int32_t WindowMaximisedFlag = 0;

intptr_t WindowStateHook(void*, uint32_t message, uintptr_t wParam, intptr_t) {
    // Follows the two window commands as they arrive; any other command or message leaves the flag
    // as it was.
    if (message == Platform::WM_SYSCOMMAND) {
        if (wParam == 0xF120) WindowMaximisedFlag = 0;       // SC_RESTORE
        else if (wParam == 0xF030) WindowMaximisedFlag = 1;  // SC_MAXIMIZE
    }
    return 0;
}

int32_t CollectMonitorRects(void*, void*, const Platform::RECT* rect, intptr_t list) {
    auto* monitors = reinterpret_cast<MonitorList*>(list);
    // list carries the address of a MonitorList. Once it is full, further monitors are ignored,
    // which keeps the writes inside its capacity.
    if (monitors != nullptr && rect != nullptr && monitors->Count < monitors->Capacity)
        monitors->Rects[monitors->Count++] = *rect;
    // A nonzero result lets the system's monitor enumeration go on to the next monitor.
    return 1;
}
