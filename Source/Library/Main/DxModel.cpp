#include "Source/Library/Main/DxModel.h"

namespace VoDov {

// Minimal stand-in until the model part lands: no models, and the Live2D core
// library is absent, as it is on this system.
int InitializeModelHandles() { return 0; }
int TerminateModelSystem() { return 0; }
int InitializeLive2DHandles() { return -1; }
int ShutdownLive2D() { return 0; }
int FlushPendingModelData() { return 0; }

}  // namespace VoDov
