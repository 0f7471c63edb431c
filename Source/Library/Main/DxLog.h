// Minimal stand-in until the full log lands.
#pragma once
#include <cstdint>
namespace VoDov {
int32_t LogFormatWide(const char16_t* format, ...);
}
