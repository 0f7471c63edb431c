// Minimal stand-in until the loading screen lands.
#include "game/shell/LoadingScreen.h"

void DrawLoadingScreen(int) {}
void UpdateStartupTitle(int) {}
