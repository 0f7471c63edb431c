// The one renderer of coded text: lays a text context out (draw off: measures
// every item and records the line metrics) or draws it as far as its
// typewriter position allows (draw on).
#pragma once

#include <cstdint>

struct TextContext;

// angle in radians (taken as 0 for data older than version 230); scaleX and
// scaleY are 1 for the windows and the zoom of string pictures.
void DrawMessageText(TextContext& context, bool draw, double angle, double scaleX, double scaleY);
// Lays the text out; width is the widest line, height the lowest line
// bottom (each 0 without lines).
void MeasureMessageText(TextContext& context, int32_t& width, int32_t& height);
