// The text-entry field of an interpreter that waits for typed text, drawn
// by the frame after the running transition.
#pragma once

struct Game_Interpreter;

// Draws the entry of the interpreter, or of the innermost event it called:
// the typed text, the cursor and the input method's composition, in the
// colours of the system data (type 12, entries 10 to 12), at the place of
// system values 40 and 41 times the screen magnification, in the font kind
// that system value 42 chooses. Nothing while no entry is open.
void DrawTextInputField(const Game_Interpreter& interpreter);

// The field of every interpreter that can wait for text: the main
// interpreter, each map event's and each parallel common event's.
void DrawTextInputFields();
