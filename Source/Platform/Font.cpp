#include "Source/Platform/Font.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace Platform {

namespace {

bool FakeFaces = false;
std::vector<std::string> Faces;

bool SameFace(const char* a, const char* b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a), reinterpret_cast<const FcChar8*>(b)) == 0;
}

// fontconfig keeps its configuration for the process; it is released at
// exit so that nothing it allocated outlives the program's own memory.
bool StartFontconfig() {
    static const bool started = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return started;
}

}  // namespace

int IsFontFaceAvailable(const char* face) {
    if (face == nullptr || *face == 0) return 0;
    if (FakeFaces) {
        for (const std::string& f : Faces)
            if (SameFace(f.c_str(), face)) return 1;
        return 0;
    }
    if (!StartFontconfig()) return 0;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (pattern == nullptr || objects == nullptr) {
        if (pattern != nullptr) FcPatternDestroy(pattern);
        if (objects != nullptr) FcObjectSetDestroy(objects);
        return 0;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    int found = 0;
    // The listing matches loosely (blanks aside); the family must be the name.
    for (int i = 0; fonts != nullptr && i < fonts->nfont && !found; ++i) {
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
            if (SameFace(reinterpret_cast<const char*>(family), face)) {
                found = 1;
                break;
            }
    }
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

void SetInstalledFontFacesForTest(const char* const* faces, int count) {
    FakeFaces = faces != nullptr;
    Faces.clear();
    for (int i = 0; FakeFaces && i < count; ++i) Faces.emplace_back(faces[i]);
}

}  // namespace Platform

#include "Source/Platform/File.h"

#include <algorithm>

namespace Platform {

namespace {

std::vector<std::string> privateFonts;

std::string ResolvedFontPath(const WCHAR* name) {
    char path[4096];
    if (name == nullptr || ResolvePath(name, path, sizeof path) == 0) return {};
    return path;
}

}  // namespace

int AddFontResourceExW(const WCHAR* name, DWORD, void*) {
    std::string path = ResolvedFontPath(name);
    if (path.empty() || !StartFontconfig()) return 0;
    int count = 0;
    FcBlanks* blanks = nullptr;
    FcPattern* font = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, blanks, &count);
    if (font == nullptr) return 0;
    FcPatternDestroy(font);
    if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(path.c_str()))) return 0;
    privateFonts.push_back(path);
    return 1;
}

BOOL RemoveFontResourceExW(const WCHAR* name, DWORD, void*) {
    std::string path = ResolvedFontPath(name);
    auto found = std::find(privateFonts.begin(), privateFonts.end(), path);
    if (path.empty() || found == privateFonts.end()) return 0;
    privateFonts.erase(found);
    if (privateFonts.empty()) FcConfigAppFontClear(FcConfigGetCurrent());
    return 1;
}

}  // namespace Platform
