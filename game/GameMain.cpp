// Entry of the player program: the command line from argv, the start-up and
// the game, then the orderly end (which ends the process with exit code 0).
#include <string>

#include "game/shell/GameStart.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    StartGame(commandLine);
    ShutDownGame();
}
