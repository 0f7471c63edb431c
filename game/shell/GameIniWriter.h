// Writing "Game.ini" back when the game ends or restarts.
#pragma once

// Rewrites the whole file from the settings of game/base/GameIni.h; false when
// it cannot be opened (after telling the player) or written.
bool WriteGameIni(int start, int frameSkip);
