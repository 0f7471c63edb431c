// Starting the running program again.
#pragma once

#include <string>
#include <vector>

namespace Platform {

// The arguments the running program was started with (its argv).
std::vector<std::string> GetProgramArguments();

// Makes folder the current directory and replaces the process with a new
// start of its own executable with the arguments it was started with; no
// shell is involved and nothing else is run. Returns only when that failed,
// with the reason in error.
void RestartOwnProgram(const std::string& folder, std::string& error);

}  // namespace Platform
