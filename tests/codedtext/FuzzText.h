// The fuzz input as a text, kept in a string of its own size so that
// AddressSanitizer sees any read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string FuzzText(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}
