#include "game/base/DebugWindow.h"

int32_t DebugWindowOpen = 0;
std::string DebugWindowText;
bool DebugWindowChanged = false;

void AppendDebugText(const std::string& text) {
    DebugWindowText += text;
    if (DebugWindowText.size() <= DebugTextKeptBytes) return;
    // Down to three quarters of the bound, so that a cut is rare however
    // often lines are added, starting where an entry begins; an entry too
    // long for that keeps its own end.
    size_t cut = DebugWindowText.size() - DebugTextKeptBytes / 4 * 3;
    const size_t lineEnd = DebugWindowText.find("\r\n", cut - 1);
    if (lineEnd != std::string::npos && lineEnd + 2 < DebugWindowText.size()) cut = lineEnd + 2;
    DebugWindowText.erase(0, cut);
}
