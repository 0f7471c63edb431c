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
