#include "Source/Library/Main/DxSoftImage.h"

namespace VoDov {

// Minimal stand-in until the software-image part lands: no software images exist.
int StartSoftImageSystem() { return 0; }
int EndSoftImageSystem() { return 0; }
int DeleteAllSoftImages() { return 0; }

}  // namespace VoDov
