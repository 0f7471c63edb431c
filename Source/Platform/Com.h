// COM: object creation by class id.
#pragma once

#include "Source/Platform/Base.h"

namespace Platform {

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using CLSID = GUID;
using IID = GUID;

inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// The one class known here: the DirectDraw 7 object, kept only for its
// vertical-blank wait.
inline constexpr CLSID CLSID_DirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

struct HWND__;

// The methods of the DirectDraw 7 object that the library calls. Initialize
// and SetCooperativeLevel succeed; WaitForVerticalBlank sleeps until the next
// multiple of the refresh period of the cooperating window's display (60 Hz
// when unknown) on the monotonic clock (the clock seam in tests).
class IDirectDraw7 {
public:
    virtual HRESULT Initialize(GUID* driver) = 0;
    virtual HRESULT SetCooperativeLevel(HWND__* window, DWORD flags) = 0;
    virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
    virtual DWORD Release() = 0;

protected:
    ~IDirectDraw7() = default;
};

// A test's own class: CoCreateInstance hands its id to `create` (null
// removes it). Nothing else registers classes.
using TestClassCreator = HRESULT (*)(const IID& interfaceId, void** result);
void RegisterTestClass(const CLSID& classId, TestClassCreator create);

// Knows CLSID_DirectDraw7 with IID_IDirectDraw7 and the filter graph
// (Media.h); any other class is not registered.
// A variant of the property calls: only the 64-bit integer kinds are used.
inline constexpr WORD VT_EMPTY = 0;
inline constexpr WORD VT_I8 = 20;
inline constexpr WORD VT_UI8 = 21;
struct PROPVARIANT {
    WORD vt;
    WORD reserved1, reserved2, reserved3;
    union {
        LONGLONG hVal;
        ULONGLONG uhVal;
    };
};
HRESULT PropVariantClear(PROPVARIANT* value);
// The task allocator: blocks handed out by the platform's calls.
void* CoTaskMemAlloc(size_t bytes);
void CoTaskMemFree(void* block);

HRESULT CoCreateInstance(const CLSID& classId, void* outer, DWORD context, const IID& interfaceId, void** result);

}  // namespace Platform

namespace Platform {

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// Nothing needs setting up for COM here: the start succeeds and counts, the
// end uncounts, so that a start and end pair as on Windows.
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();

}  // namespace Platform
