// The Direct3D 9 back end's device loss and re-creation: a lost device is
// found when the window is activated; the back end never resets a device
// in place but releases everything down to the library and builds it anew,
// then re-creates the objects of every handle and has the images restored.
#pragma once

namespace VoDov {

// With a device: ends an open scene, and rebuilds (mode 0) when the device
// reports a loss.
void G_D3D9_CheckDeviceLost();
// The mask screen, the device objects of every handle and pool entry, then
// the whole back end; the termination's result.
int G_D3D9_ReleaseDeviceObjects();
// Mode 1: a new screen mode (width, height, colour depth, refresh rate);
// mode 0: after a loss (input is restarted, the matrices and draw area kept).
// Always 0; a failed set-up leaves the device absent and skips the rest.
int G_D3D9_RecreateDevice(int mode, int width, int height, int depth, int rate);

}  // namespace VoDov
