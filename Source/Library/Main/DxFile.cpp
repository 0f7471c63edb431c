#include "Source/Library/Main/DxFile.h"

namespace VoDov {

// Minimal stand-in until the full file area lands.
int StartFileSystem() { return 0; }
int StopFileSystem() { return 0; }

}  // namespace VoDov
