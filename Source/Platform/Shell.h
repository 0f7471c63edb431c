// Opening a URL or a file with the desktop's associated program.
#pragma once

namespace Platform {

// Hands the URL or absolute path, as one argument, to "xdg-open" (started
// without a shell, not waited for). FALSE when it could not be started.
int ShellOpen(const char* target);

// Test seam: a function that receives every target instead (nullptr: the
// desktop's opener again).
void SetShellOpenHandler(int (*handler)(const char* target));

}  // namespace Platform
