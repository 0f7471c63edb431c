// Base types and constants of the platform layer: the Windows-shaped names the
// library and the game use, with their Windows sizes on 64-bit Linux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Platform {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using BOOL = int32_t;
using LONG = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using HRESULT = int32_t;
// Wide text is UTF-16 everywhere, never the 32-bit wchar_t of this platform.
using WCHAR = char16_t;
using HANDLE = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr DWORD MAX_PATH = 260;

}  // namespace Platform

namespace Platform {

// A kernel object behind a HANDLE (file, search, event, thread). CloseHandle
// destroys any of them, as on Windows.
struct KernelObject {
    virtual ~KernelObject() = default;
};

// Closes a handle made by any area of the platform layer; FALSE for null or
// INVALID_HANDLE_VALUE.
BOOL CloseHandle(HANDLE handle);

// 64-bit values as the Windows calls pass them.
struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

// 100 ns intervals since 1601-01-01 UTC.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Rectangle of the Windows layout: right and bottom are exclusive edges.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct POINT {
    LONG x;
    LONG y;
};

}  // namespace Platform
