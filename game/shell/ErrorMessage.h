// The error screen's message box.
// Minimal stand-in until the full error screen lands.
#pragma once

// Shows up to three UTF-8 lines and waits for the player. The stand-in only
// writes them to the library log.
void ShowErrorMessage(const char* line1, const char* line2, const char* line3);
