// The hooks through which the lower floors of the runtime reach the higher
// ones. This file is compiled into every program that links the whole
// runtime (the `game` target), so the hooks are in place before main runs,
// in the game as in each test program.
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/base/ShellState.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/SystemValues.h"
#include "game/save/SaveManager.h"
#include "game/shell/ErrorScreen.h"
#include "game/shell/GameIniWriter.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"

namespace {

// Before the program starts itself again: the start count cleared and the
// frame skip as the game runs now (the player may have changed it since
// start-up), as a normal exit writes them; no private fonts left behind.
void PrepareProgramRestart() {
    WriteGameIni(0, FrameSkipSetting);
    RemovePrivateFonts();
}

bool InstallRuntimeHooks() {
    ErrorsSuppressedHook = ErrorScreenSuppressed;
    ErrorScreenHook = ShowErrorScreen;
    CurrentEventLocationHook = FormatRunningEventLocation;
    ProgramRestartHook = PrepareProgramRestart;
    ReloadAllGraphicsHook = ReloadAllGraphics;
    InstallSaveEntries();
    return true;
}

[[maybe_unused]] const bool runtimeHooksInstalled = InstallRuntimeHooks();

}  // namespace
