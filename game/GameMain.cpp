// Entry of the player program: the command line from argv, the start-up and
// the game, then the orderly end: exit code 0 after the game ran, 1 when the
// start-up was abandoned after its message box (no data, a bad archive,
// another copy running, a window that could not be made).
#include <string>

#include "game/shell/GameStart.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const int started = StartGame(commandLine);
    ShutDownGame(started == -1 ? 1 : 0);
}
