// Window services (Windows-shaped): message boxes.
// Minimal stand-in until the full window lands.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr int IDOK = 1;

// Shows a message box; the text goes to stderr while no handler is set.
int MessageBoxW(HANDLE owner, const WCHAR* text, const WCHAR* caption, UINT type);

// Test seam: replaces the message box (null restores the default).
using MessageBoxHandler = int (*)(const WCHAR* text, const WCHAR* caption, UINT type);
void SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace Platform
