// The loading screen and the window title during start-up.
// Minimal stand-in until the loading screen lands: nothing is drawn.
#pragma once

// -1000 loads the images, -999 releases them, -100 to 0 fade in, 0 to 100
// show the progress, above 100 fade out.
void DrawLoadingScreen(int step);
// -1 before the window exists, then 0 to 4 through the start-up.
void UpdateStartupTitle(int stage);
