// The file layer.
// Minimal stand-in until the full file area lands.
#pragma once

namespace VoDov {

int StartFileSystem();
int StopFileSystem();

}  // namespace VoDov
