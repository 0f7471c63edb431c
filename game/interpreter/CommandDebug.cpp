// Minimal stand-in until the full command area lands: registers nothing.
#include "game/interpreter/CommandDispatch.h"

void RegisterDebugCommands() {}
