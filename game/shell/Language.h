// The locale names of the data character sets and the choice of the game's
// default font face.
#pragma once

// Locale names by data character set; the code page follows the ".".
// Entries 7 to 9 are empty: the system's narrow code page.
extern const char* const LocaleNameTable[10];

// The table's entry for a data character set; a set outside 0-9 (a damaged
// "Game.dat" can say 255) converts like the empty entries.
const char* LocaleNameOf(int characterSet);

// Chooses the default font face for the basic data's character set from the
// installed faces and prepares the four font slots and the font kinds. Run
// once per reset pass after the basic data is read.
void SelectFonts();
