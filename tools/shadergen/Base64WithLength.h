// The Base64 form the library decodes its built-in blobs from: six
// characters holding the length (little-endian, 32 bits), then the bytes
// (A-Z a-z 0-9 + /, no fill characters).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::string Base64WithLength(const std::vector<uint8_t>& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    auto encode = [&](const uint8_t* p, size_t n, size_t characters) {
        uint32_t v = 0;
        for (size_t i = 0; i < 3; ++i) v = (v << 8) | (i < n ? p[i] : 0);
        for (size_t i = 0; i < characters; ++i) out += alphabet[(v >> (18 - 6 * i)) & 63];
    };
    const auto length = static_cast<uint32_t>(bytes.size());
    const uint8_t head[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    encode(head, 3, 4);
    encode(head + 3, 1, 2);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) encode(&bytes[i], 3, 4);
    if (bytes.size() - i == 1) encode(&bytes[i], 1, 2);
    if (bytes.size() - i == 2) encode(&bytes[i], 2, 3);
    return out;
}
