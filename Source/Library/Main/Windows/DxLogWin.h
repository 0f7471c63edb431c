// The log file's platform side.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Recreates the file at path holding only the UTF-8 byte-order mark. Returns 0,
// also when the file cannot be created.
int32_t CreateLogFileWin(const Platform::WCHAR* path);
// Appends text (wide format) as UTF-8 and sends it to the debugger output.
// Returns 0; a file that cannot be opened only loses the text.
int32_t AppendLogFileWin(const Platform::WCHAR* path, const Platform::WCHAR* text);

}  // namespace VoDov
