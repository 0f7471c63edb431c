// The error screen of the shell.
// Minimal stand-in until the full shell lands.
#pragma once

#include <string>

// Shows up to three lines to the player and waits for a key.
void ShowErrorMessage(const std::string& line1, const std::string& line2, const std::string& line3);
