// The choice of the game's default font face for the data character set
// (whose locale names are in game/base/ShellState.h).
#pragma once

#include "game/base/ShellState.h"

// Chooses the default font face for the basic data's character set from the
// installed faces and prepares the four font slots and the font kinds. Run
// once per reset pass after the basic data is read.
void SelectFonts();
