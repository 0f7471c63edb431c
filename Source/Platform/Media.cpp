#include "Source/Platform/Media.h"

namespace Platform {

HRESULT CreateFilterGraph(const IID&, void** result) {
    if (result != nullptr) *result = nullptr;
    return REGDB_E_CLASSNOTREG;
}

}  // namespace Platform
