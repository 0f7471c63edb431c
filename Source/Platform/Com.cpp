#include "Source/Platform/Com.h"

namespace Platform {

// Minimal stand-in until the full COM area lands: no class is registered.
HRESULT CoCreateInstance(const CLSID&, void*, DWORD, const IID&, void** result) {
    if (result != nullptr) *result = nullptr;
    return REGDB_E_CLASSNOTREG;
}

}  // namespace Platform

namespace Platform {

static int comStarts = 0;

HRESULT CoInitializeEx(void*, DWORD) {
    ++comStarts;
    return 0;
}

void CoUninitialize() {
    if (comStarts > 0) --comStarts;
}

}  // namespace Platform
