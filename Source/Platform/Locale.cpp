#include "Source/Platform/Locale.h"

#include <iconv.h>

#include <atomic>
#include <bit>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

namespace Platform {
namespace {

// A character (single byte, or lead byte * 256 + trail) whose Windows mapping
// glibc lacks or might give differently.
struct WindowsMapping {
    uint16_t code;
    WCHAR unit;
};

// Windows maps the five bytes that the 1252 standard leaves undefined to the
// C1 controls of the same value; glibc rejects them.
constexpr WindowsMapping kCp1252Mappings[] = {
    {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D},
};

// Windows 932 reads the single bytes 0x80, 0xA0 and 0xFD-0xFF, which glibc
// rejects. The double-byte entries are the points where Shift-JIS converters
// commonly disagree (wave dash, backslash, parallel, minus, cent, pound, not);
// glibc's CP932 agrees with Windows on them today, and they stay pinned here.
constexpr WindowsMapping kCp932Mappings[] = {
    {0x0080, 0x0080}, {0x00A0, 0xF8F0}, {0x00FD, 0xF8F1}, {0x00FE, 0xF8F2}, {0x00FF, 0xF8F3},
    {0x815F, 0xFF3C}, {0x8160, 0xFF5E}, {0x8161, 0x2225}, {0x817C, 0xFF0D},
    {0x8191, 0xFFE0}, {0x8192, 0xFFE1}, {0x81CA, 0xFFE2},
};

struct CodePage {
    CodePage(UINT number, const char* iconvName, uint8_t leadLow1, uint8_t leadHigh1, uint8_t leadLow2,
             uint8_t leadHigh2, std::span<const WindowsMapping> mappings)
        : number(number), iconvName(iconvName), leadLow1(leadLow1), leadHigh1(leadHigh1), leadLow2(leadLow2),
          leadHigh2(leadHigh2), mappings(mappings) {}

    UINT number;
    const char* iconvName;
    // Windows' lead-byte ranges; a range with low > high is empty.
    uint8_t leadLow1, leadHigh1, leadLow2, leadHigh2;
    std::span<const WindowsMapping> mappings;

    // One iconv handle per code page, opened on first use and kept; iconv
    // handles carry state, so one conversion at a time uses it.
    std::mutex lock;
    iconv_t handle = reinterpret_cast<iconv_t>(-1);
    bool openFailed = false;

    bool IsLead(uint8_t byte) const {
        return (byte >= leadLow1 && byte <= leadHigh1) || (byte >= leadLow2 && byte <= leadHigh2);
    }

    const WindowsMapping* FindMapping(uint16_t code) const {
        for (const WindowsMapping& m : mappings) {
            if (m.code == code) return &m;
        }
        return nullptr;
    }

    bool Open() {
        if (handle != reinterpret_cast<iconv_t>(-1)) return true;
        if (openFailed) return false;
        const char* wide = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
        handle = iconv_open(wide, iconvName);
        openFailed = handle == reinterpret_cast<iconv_t>(-1);
        return !openFailed;
    }

    // Converts one character of `length` bytes; returns the UTF-16 units
    // written to out (room for 2), 0 when the bytes are no character.
    int DecodeOne(const uint8_t* bytes, size_t length, WCHAR* out) {
        iconv(handle, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
        size_t inLeft = length;
        char buffer[4 * sizeof(WCHAR)];
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        if (iconv(handle, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return 0;
        size_t units = (sizeof(buffer) - outLeft) / sizeof(WCHAR);
        if (units == 0 || units > 2) return 0;
        std::memcpy(out, buffer, units * sizeof(WCHAR));
        return static_cast<int>(units);
    }
};

CodePage g_codePages[] = {
    {932, "CP932", 0x81, 0x9F, 0xE0, 0xFC, kCp932Mappings},
    {936, "CP936", 0x81, 0xFE, 1, 0, {}},
    {949, "CP949", 0x81, 0xFE, 1, 0, {}},
    {950, "CP950", 0x81, 0xFE, 1, 0, {}},
    {1252, "CP1252", 1, 0, 1, 0, kCp1252Mappings},
};

CodePage* FindCodePage(UINT number) {
    for (CodePage& page : g_codePages) {
        if (page.number == number) return &page;
    }
    return nullptr;
}

std::atomic<UINT> g_oemCodePageForTest{0};

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

const char* LocaleFromEnvironment() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return "";
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* text, int length, WCHAR* out, int outUnits) {
    CodePage* page = FindCodePage(codePage);
    if (!page || !text || length == 0 || length < -1 || outUnits < 0 || (outUnits > 0 && !out)) return 0;
    const size_t byteCount = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);

    std::lock_guard<std::mutex> guard(page->lock);
    if (!page->Open()) return 0;
    size_t units = 0;
    for (size_t i = 0; i < byteCount;) {
        const size_t charBytes = page->IsLead(bytes[i]) ? 2 : 1;
        if (i + charBytes > byteCount) return 0;  // a lead byte without its trail byte
        const uint16_t code = charBytes == 2 ? static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]) : bytes[i];
        WCHAR decoded[2];
        int decodedUnits;
        if (const WindowsMapping* mapping = page->FindMapping(code)) {
            decoded[0] = mapping->unit;
            decodedUnits = 1;
        } else {
            decodedUnits = page->DecodeOne(bytes + i, charBytes, decoded);
            if (decodedUnits == 0) return 0;
        }
        if (outUnits > 0) {
            if (units + decodedUnits > static_cast<size_t>(outUnits)) return 0;
            std::memcpy(out + units, decoded, decodedUnits * sizeof(WCHAR));
        }
        units += decodedUnits;
        i += charBytes;
    }
    return static_cast<int>(units);
}

UINT OemCodePageFromLocaleName(const char* name) {
    if (!name) return 437;
    // "language[_territory][.codeset][@modifier]"
    const size_t languageLength = std::strcspn(name, "_-.@");
    const char* territory = name[languageLength] == '_' || name[languageLength] == '-' ? name + languageLength + 1 : "";
    auto language = [&](const char* code) { return languageLength == 2 && StartsWithNoCase(name, code); };
    if (language("ja")) return 932;
    if (language("ko")) return 949;
    if (language("zh")) {
        const bool traditional = StartsWithNoCase(territory, "tw") || StartsWithNoCase(territory, "hk") ||
                                 StartsWithNoCase(territory, "mo");
        return traditional ? 950 : 936;
    }
    return 437;
}

UINT GetOEMCP() {
    if (UINT forced = g_oemCodePageForTest.load(std::memory_order_relaxed)) return forced;
    const char* name = std::setlocale(LC_CTYPE, nullptr);
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) name = LocaleFromEnvironment();
    return OemCodePageFromLocaleName(name);
}

void SetOemCodePageForTest(UINT codePage) { g_oemCodePageForTest.store(codePage, std::memory_order_relaxed); }

}  // namespace Platform
