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

// Minimal stand-in until the full COM area lands: no class is registered.
HRESULT CoCreateInstance(const CLSID& classId, void* outer, DWORD context, const IID& interfaceId, void** result);

}  // namespace Platform

namespace Platform {

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
// Nothing needs setting up for COM here: the start succeeds and counts, the
// end uncounts, so that a start and end pair as on Windows.
HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();

}  // namespace Platform
