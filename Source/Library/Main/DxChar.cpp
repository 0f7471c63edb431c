// Minimal stand-in until the full char lands.
#include "Source/Library/Main/DxChar.h"

#include <cstring>
#include <vector>

#include "Source/Platform/Locale.h"

namespace VoDov {

size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat) {
    // Source as UTF-16.
    std::vector<char16_t> wide;
    if (sourceFormat == 1200) {
        const char16_t* s = static_cast<const char16_t*>(source);
        for (int i = 0; (sourceUnits < 0 || i < sourceUnits) && s[i] != 0; ++i) wide.push_back(s[i]);
    } else {
        const char* s = static_cast<const char*>(source);
        int n = 0;
        while ((sourceUnits < 0 || n < sourceUnits) && s[n] != 0) ++n;
        if (n > 0) {
            int units = Platform::MultiByteToWideChar(static_cast<Platform::UINT>(sourceFormat), 0, s, n, nullptr, 0);
            wide.resize(static_cast<size_t>(units));
            if (units > 0)
                Platform::MultiByteToWideChar(static_cast<Platform::UINT>(sourceFormat), 0, s, n, wide.data(), units);
        }
    }
    std::vector<char> out;
    if (destinationFormat == 1200) {
        out.resize((wide.size() + 1) * 2, 0);
        if (!wide.empty()) std::memcpy(out.data(), wide.data(), wide.size() * 2);
    } else {
        int bytes = wide.empty() ? 0
                                 : Platform::WideCharToMultiByte(static_cast<Platform::UINT>(destinationFormat), 0,
                                                                 wide.data(), static_cast<int>(wide.size()), nullptr,
                                                                 0, nullptr, nullptr);
        out.resize(static_cast<size_t>(bytes) + 1, 0);
        if (bytes > 0)
            Platform::WideCharToMultiByte(static_cast<Platform::UINT>(destinationFormat), 0, wide.data(),
                                          static_cast<int>(wide.size()), out.data(), bytes, nullptr, nullptr);
    }
    if (destination == nullptr) return out.size();
    if (destinationBytes < out.size()) return 0;
    std::memcpy(destination, out.data(), out.size());
    return out.size();
}

}  // namespace VoDov
