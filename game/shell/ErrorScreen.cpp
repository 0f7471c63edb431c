// Minimal stand-in until the full shell lands.
#include "game/shell/ErrorScreen.h"

#include <cstdio>

void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3) {
    std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());
}
