// The main window and the message pump.
#pragma once

namespace VoDov {

// Minimal stand-in until the full window area lands: one pass of the message
// pump; 0, or -1 when the program should end.
int PumpMessages();

}  // namespace VoDov
