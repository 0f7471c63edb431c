// Code pages and the user's locale: the multibyte-to-UTF-16 conversion from
// which the library builds its code-page tables, and the OEM code page that
// chooses the library's default narrow text format.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

// Converts `length` bytes of `text` in `codePage` (932, 936, 949, 950 or 1252)
// to UTF-16 with the mappings Windows uses. A length of -1 converts up to and
// including the terminating zero. With outUnits 0 nothing is written and the
// number of units needed is returned. Returns the number of units, or 0 on
// failure: unknown code page, bad arguments, an output buffer that is too
// small, or an invalid or incomplete sequence (always rejected, as with
// MB_ERR_INVALID_CHARS, the only way the library converts).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, WCHAR* out, int outUnits);

// The OEM code page of the user's locale (the program's LC_CTYPE when it set
// one, else LC_ALL, LC_CTYPE or LANG): 932 Japanese, 936 simplified Chinese,
// 949 Korean, 950 traditional Chinese, 437 for every other locale.
UINT GetOEMCP();

// The OEM code page that a locale name such as "ja_JP.UTF-8" stands for under
// GetOEMCP's rule.
UINT OemCodePageFromLocaleName(const char* name);

// Test seam: GetOEMCP answers codePage from now on; 0 returns to the locale.
void SetOemCodePageForTest(UINT codePage);

}  // namespace Platform
