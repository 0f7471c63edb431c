// The variable operation command (code 121) and the assignment and
// calculation operators of event arithmetic. The handler is
// Game_Interpreter::CommandVariableOperation.
#pragma once

#include <cstdint>

// Assignment codes of argument 4 bits 8-11.
enum AssignOperator : int32_t {
    AssignSet = 0,
    AssignAdd = 1,
    AssignSubtract = 2,
    AssignMultiply = 3,
    AssignDivide = 4,
    AssignRemainder = 5,
    AssignLowerBound = 6,
    AssignUpperBound = 7,
    AssignAbsolute = 8,
    AssignAngle = 9,
    AssignSine = 10,
    AssignCosine = 11,
};

// Calculation codes of argument 4 bits 12-15.
enum CalcOperator : int32_t {
    CalcAdd = 0,
    CalcSubtract = 1,
    CalcMultiply = 2,
    CalcDivide = 3,
    CalcRemainder = 4,
    CalcAnd = 5,
    CalcRandomRange = 6,
};

// Integer event arithmetic (general path): sums and products exact and
// clamped to -2000000000 .. 2000000000, a divisor of 0 counts as 1.
// A (calc) B; codes 7-15 give 0. The random range steps the game's generator.
int32_t ApplyCalcOperator(int32_t calc, int32_t a, int32_t b);
// The assignment of v to a place holding cur; a and b are the operands (for
// the angle). False, with nothing to store, for codes 12-15.
bool ApplyAssignOperator(int32_t assign, int32_t cur, int32_t v, int32_t a, int32_t b, int32_t& result);

// Clamp of the general results.
inline constexpr int32_t kEventValueLimit = 2000000000;

// Up once the variable operation plus has met its first map position off
// the map in this run: its test-play warning is shown at most once.
extern bool VariablePlusPositionWarned;
