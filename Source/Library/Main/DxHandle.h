// Typed handles.
// Minimal stand-in until the full files lands.
#pragma once

namespace VoDov {

// Deletes a library handle of any kind; 0 when deleted, -1 when not live.
int DeleteHandle(int handle);

}  // namespace VoDov
