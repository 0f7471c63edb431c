// The step count that ends a frame's event processing: kEventStepLimit
// (Game_Interpreter.h), lowered by test and fuzz programs that bound each
// frame's work.
#pragma once

#include <cstdint>

extern int32_t EventStepLimit;
