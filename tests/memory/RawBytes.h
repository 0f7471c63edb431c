// Byte access that the address sanitizer does not watch: the tests read the
// heap's offset slot and damage its guards on purpose, where a caller's access
// would be reported.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define VODOV_TEST_RAW __attribute__((no_sanitize("address"), noinline))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VODOV_TEST_RAW __attribute__((no_sanitize("address"), noinline))
#endif
#endif
#ifndef VODOV_TEST_RAW
#define VODOV_TEST_RAW __attribute__((noinline))
#endif

VODOV_TEST_RAW inline void RawPoke(void* address, uint8_t value) { *static_cast<volatile uint8_t*>(address) = value; }

VODOV_TEST_RAW inline int32_t RawOffsetBefore(const void* user) {
    const volatile uint8_t* at = static_cast<const uint8_t*>(user) - 4;
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return static_cast<int32_t>(value);
}
