// Models and Live2D: the start and end the library start-up calls.
// Minimal stand-in until the model part lands.
#pragma once

namespace VoDov {

// 0, or a negative value that fails the library start.
int InitializeModelHandles();
int TerminateModelSystem();
// -1 when the Live2D core library is absent.
int InitializeLive2DHandles();
int ShutdownLive2D();
// Draws the model work recorded but not drawn yet (none here): 0.
int FlushPendingModelData();

}  // namespace VoDov
