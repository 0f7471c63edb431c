// Minimal stand-in until the full char lands.
#include "Source/Platform/Locale.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Platform {
namespace {

std::string CodePageName(UINT codePage) {
    switch (codePage) {
        case 65001: return "UTF-8";
        case 1200: return "UTF-16LE";
        case 932: return "CP932";
        case 936: return "CP936";
        case 949: return "CP949";
        case 950: return "CP950";
        default: return "CP" + std::to_string(codePage);
    }
}

// Converts a whole buffer; invalid input bytes become '?'.
bool Convert(const std::string& from, const std::string& to, const char* src, size_t srcBytes, std::vector<char>& out) {
    // One converter per pair and thread, reset before each use.
    struct Converters {
        std::map<std::string, iconv_t> map;
        ~Converters() {
            for (auto& [name, cd] : map)
                if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
        }
    };
    thread_local Converters converters;
    auto [it, added] = converters.map.try_emplace(from + ">" + to, reinterpret_cast<iconv_t>(-1));
    if (added) it->second = iconv_open(to.c_str(), from.c_str());
    iconv_t cd = it->second;
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(srcBytes * 4 + 16, 0);
    char* in = const_cast<char*>(src);
    size_t inLeft = srcBytes;
    char* o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = static_cast<size_t>(o - out.data());
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // Skip one undecodable byte and put a replacement in its place.
        ++in;
        --inLeft;
        const char* repl = to == "UTF-16LE" ? "?\0" : "?";
        size_t replBytes = to == "UTF-16LE" ? 2 : 1;
        if (outLeft < replBytes) {
            size_t used = static_cast<size_t>(o - out.data());
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = out.size() - used;
        }
        std::memcpy(o, repl, replBytes);
        o += replBytes;
        outLeft -= replBytes;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

}  // namespace

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcBytes, WCHAR* dst, int dstUnits) {
    size_t n = srcBytes < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    std::vector<char> out;
    if (!Convert(CodePageName(codePage), "UTF-16LE", src, n, out)) return 0;
    int units = static_cast<int>(out.size() / 2);
    if (dstUnits == 0) return units;
    if (units > dstUnits) return 0;
    std::memcpy(dst, out.data(), out.size());
    return units;
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* src, int srcUnits, char* dst, int dstBytes, const char*,
                        BOOL* usedDefault) {
    size_t n = 0;
    if (srcUnits < 0) {
        while (src[n] != 0) ++n;
        ++n;
    } else {
        n = static_cast<size_t>(srcUnits);
    }
    if (usedDefault) *usedDefault = FALSE;
    std::vector<char> out;
    if (!Convert("UTF-16LE", CodePageName(codePage), reinterpret_cast<const char*>(src), n * 2, out)) return 0;
    int bytes = static_cast<int>(out.size());
    if (dstBytes == 0) return bytes;
    if (bytes > dstBytes) return 0;
    std::memcpy(dst, out.data(), out.size());
    return bytes;
}

}  // namespace Platform
