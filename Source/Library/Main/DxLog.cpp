#include "Source/Library/Main/DxLog.h"

#include "Source/Library/Main/Windows/DxSystemWin.h"

namespace VoDov {

// Minimal stand-in until the full log area lands: nothing is written.
int32_t LogWideText(const char16_t*) { return 0; }

int32_t LogErrorTextWide(int32_t errorCode, const char16_t* text) {
    if (errorCode == 0) return 0;
    SetLastErrorText(errorCode, text);
    return -1;
}

int32_t LogFormatWide(const char16_t*, ...) { return 0; }

}  // namespace VoDov
