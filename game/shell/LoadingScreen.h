// The loading screen and the window title during start-up.
#pragma once

#include <cstdint>

// -1000 loads the images, -999 releases them, -100 to -1 fade in, 0 to 100
// show the progress, 101 to 199 the full bar fading out; others do nothing.
void DrawLoadingScreen(int step);
// -1 before the library starts, then 0 to 4 as the gauge through the start-up.
void UpdateStartupTitle(int stage);

// Set once a title with "<GUAGE>" is in use, for the rest of the run.
extern int32_t TitleGaugeFlag;
// The title UpdateStartupTitle built last (what the caption was set to).
const char* LastStartupTitle();
