// The library's own string functions. CharCodeStr* take the CharCodeFormat of
// their strings first; CharStr* and WideStr* apply them to the current narrow
// and wide formats. Capacities are bytes including the terminator; lengths are
// code units of the format. An unrecognised format writes and finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Unit-wise (bytes, 16-bit or 32-bit units by the format).
int32_t CharCodeStrLen(int32_t format, const void* text);
void CharCodeStrCpy(int32_t format, void* destination, const void* source);
void CharCodeStrCpyS(int32_t format, void* destination, size_t capacity, const void* source);
void CharCodeStrCat(int32_t format, void* destination, const void* source);
void CharCodeStrCatS(int32_t format, void* destination, size_t capacity, const void* source);
// Copies at most n units; zero-fills the rest of n; no terminator when the
// source has n units or more.
void CharCodeStrNCpy(int32_t format, void* destination, const void* source, size_t n);
void CharCodeStrNCpyS(int32_t format, void* destination, size_t capacity, const void* source, size_t n);
// -1, 0 or 1 comparing units as unsigned values.
int32_t CharCodeStrCmp(int32_t format, const void* a, const void* b);
int32_t CharCodeStrNCmp(int32_t format, const void* a, const void* b, size_t n);
int32_t CharCodeStrCmpAscii(int32_t format, const void* a, const char* asciiText);
// First occurrence of the pattern's units (may start inside a character).
void* CharCodeStrStr(int32_t format, const void* text, const void* pattern);

// Character-wise.
void* CharCodeStrChr(int32_t format, const void* text, uint32_t code);
void* CharCodeStrUpr(int32_t format, void* text);
void* CharCodeStrLwr(int32_t format, void* text);
int32_t CharCodeStrICmp(int32_t format, const void* a, const void* b);

// Number conversions. StrToInt saturates to 32 bits; StrToInt64 wraps and gives
// -1 for 256 digits or more; both give -1 when a working buffer is missing.
int32_t CharCodeStrToInt(int32_t format, const void* text);
int64_t CharCodeStrToInt64(int32_t format, const void* text);
// Radix 2 to 36; any other writes the empty text. The destination must hold
// the result.
void* CharCodeIntToStr(int32_t format, int32_t value, void* destination, int32_t radix);

// The current narrow format.
int32_t CharStrLen(const char* text);
void CharStrCpy(char* destination, const char* source);
void CharStrCpyS(char* destination, size_t capacity, const char* source);
void CharStrCatS(char* destination, size_t capacity, const char* source);
int32_t CharStrCmp(const char* a, const char* b);

// The current wide format.
void WideStrCpy(Platform::WCHAR* destination, const Platform::WCHAR* source);
void WideStrCpyS(Platform::WCHAR* destination, size_t capacity, const Platform::WCHAR* source);
void WideStrCat(Platform::WCHAR* destination, const Platform::WCHAR* source);
void WideStrCatS(Platform::WCHAR* destination, size_t capacity, const Platform::WCHAR* source);
void WideStrNCpyS(Platform::WCHAR* destination, size_t capacity, const Platform::WCHAR* source, size_t n);
int32_t WideStrCmp(const Platform::WCHAR* a, const Platform::WCHAR* b);
int32_t WideStrICmp(const Platform::WCHAR* a, const Platform::WCHAR* b);
Platform::WCHAR* WideStrChr(const Platform::WCHAR* text, Platform::WCHAR code);
Platform::WCHAR* WideStrStr(const Platform::WCHAR* text, const Platform::WCHAR* pattern);
Platform::WCHAR* WideStrUpr(Platform::WCHAR* text);
Platform::WCHAR* WideIntToStr(int32_t value, Platform::WCHAR* destination, int32_t radix);

}  // namespace VoDov
