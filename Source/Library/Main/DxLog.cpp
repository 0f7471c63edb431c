// Minimal stand-in until the full log area lands: the log writes nothing.
#include "Source/Library/Main/DxLog.h"

namespace VoDov {

int LogWideText(const char16_t*) { return 0; }
int LogFormatWide(const char16_t*, ...) { return 0; }

}  // namespace VoDov
