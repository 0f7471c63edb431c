// The error screen: the band that shows a logged error to the player and
// waits for the acknowledgement. Reached through ShowErrorMessage
// (game/base/ErrorReport.h), whose hooks the shell sets at start-up.
#pragma once

#include <string>

#include "game/base/ErrorReport.h"

// Test seam: the input poll of the wait (null restores UpdateInput).
void SetErrorScreenInputPoll(void (*poll)());

// Whether errors are dropped now: the game returns to the title or ends.
bool ErrorScreenSuppressed();
// Draws the band, notes the error in the debug window and LastErrorText and
// waits for the player; the lines are already logged.
void ShowErrorScreen(const std::string& line1, const std::string& line2, const std::string& line3);
