// Code-page conversion services (Windows-shaped) over iconv.
// Minimal stand-in until the full char lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

// Converts srcBytes bytes (-1: up to and including the NUL) of codePage text
// to UTF-16. With dstUnits 0 returns the units needed; 0 on failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcBytes, WCHAR* dst, int dstUnits);
// Converts UTF-16 (srcUnits -1: up to and including the NUL) to codePage.
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcUnits, char* dst, int dstBytes,
                        const char* defaultChar, BOOL* usedDefault);

}  // namespace Platform
