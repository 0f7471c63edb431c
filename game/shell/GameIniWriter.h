// Writing "Game.ini" back when the game ends or restarts.
#pragma once

// Rewrites the whole file from the settings of game/base/GameIni.h; false when
// it cannot be opened (after telling the player) or written.
bool WriteGameIni(int start, int frameSkip);

// The message language whose comment the file's "SEandBGM" line carries, as
// a run of the game wrote it: 0 Japanese, 1 English; -1 when it carries
// neither (no file, or a line the player wrote without it).
int GameIniCommentLanguage();
