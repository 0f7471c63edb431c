// Entry of the player program: the command line from argv, the start-up and
// the game, then the orderly end: exit code 0 after the game ran or was
// closed, 1 when the start-up was abandoned after its message box (no data, a
// bad archive, another copy running, a window that could not be made).
#include <string>

#include "Source/Platform/Window.h"
#include "game/shell/GameStart.h"

namespace {

// SIGTERM and SIGINT are the program's close requests from its first moment:
// taken before the libraries' own start-up code runs (the sanitizers' start
// alone comes first), so that a close asked for while the program loads
// ends it in order, with exit code 0, instead of killing it.
void TakeCloseSignalsFirst(int, char**, char**) { Platform::TakeCloseSignals(); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const takeCloseSignalsFirst)(int, char**,
                                                                                  char**) = TakeCloseSignalsFirst;

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    const int started = StartGame(commandLine);
    ShutDownGame(started == -1 ? 1 : 0);
}
