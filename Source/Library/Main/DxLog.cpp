// Minimal stand-in until the full log lands.
#include "Source/Library/Main/DxLog.h"
namespace VoDov {
int32_t LogFormatWide(const char16_t*, ...) { return 0; }
}
