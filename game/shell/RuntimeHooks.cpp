// The hooks through which the lower floors of the runtime reach the higher
// ones. This file is compiled into every program that links the whole
// runtime (the `game` target), so the hooks are in place before main runs,
// in the game as in each test program.
#include "game/base/ErrorReport.h"
#include "game/base/GameIni.h"
#include "game/interpreter/CommandDispatch.h"
#include "game/interpreter/EventLocation.h"
#include "game/interpreter/SystemValues.h"
#include "game/save/SaveManager.h"
#include "game/shell/ErrorScreen.h"
#include "game/shell/GameIniWriter.h"
#include "game/shell/GameScene.h"
#include "game/shell/GameStart.h"

namespace {

// Before the program starts itself again: the settings as the file holds
// them, with the start count cleared, and no private fonts left behind.
void PrepareProgramRestart() {
    int start = 0, softMode = 0, windowMode = 0, sound = 0, frameSkip = 0;
    ReadGameIni(&start, &softMode, &windowMode, &sound, &frameSkip);
    WriteGameIni(0, frameSkip);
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
