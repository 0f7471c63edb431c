// Installed font families, through fontconfig.
#pragma once

namespace Platform {

// 1 when an installed font family is named `face` (UTF-8), letter case
// aside; 0 otherwise. Faces that exist only on Windows are simply absent.
int IsFontFaceAvailable(const char* face);

// Test seam: the installed families are the `count` names of `faces` from
// now on; a null list returns to fontconfig.
void SetInstalledFontFacesForTest(const char* const* faces, int count);

}  // namespace Platform

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr DWORD FR_PRIVATE = 0x10;
// Adds a font file (a path relative to the current folder) to this process's
// fonts as a fontconfig application font: 1, or 0 when fontconfig cannot
// read it as a font.
int AddFontResourceExW(const WCHAR* name, DWORD flags, void* reserved);
// Removes a file added before: non-zero when it was added. fontconfig drops
// application fonts only all together, so the fonts go when the last added
// file is removed.
BOOL RemoveFontResourceExW(const WCHAR* name, DWORD flags, void* reserved);

}  // namespace Platform
