#include "Source/Library/Main/DxFont.h"

namespace VoDov {

// Minimal stand-in until the font system lands: no font handles exist yet.
int InitializeFontSystem() { return 0; }
int TerminateFontSystem() { return 0; }

}  // namespace VoDov
