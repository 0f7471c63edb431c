// The text-entry field of an interpreter that waits for typed text, drawn
// by the frame after the running transition.
#pragma once

struct Game_Interpreter;

// Draws the entry of the interpreter, or of the innermost event it called:
// the typed text, the cursor and the input method's composition, in the
// colours of the system data (type 12, entries 10 to 12), at the entry's
// place times the screen magnification. Nothing while no entry is open.
void DrawTextInputField(const Game_Interpreter& interpreter);

// The field of every interpreter that can wait for text: the main
// interpreter, each map event's and each parallel common event's.
void DrawTextInputFields();
