// Short forms of the commands the interpreter tests build lists from.
#pragma once

#include <cstdint>
#include <vector>

// 121: normal variable n = constant c.
inline std::vector<int32_t> SetVarCmd(int32_t n, int32_t c) { return {121, 2000000 + n, c, 0, 0xC}; }
// 121: normal variable n += 1.
inline std::vector<int32_t> IncVarCmd(int32_t n) { return {121, 2000000 + n, 1, 0, 0xC | (1 << 8)}; }
// 121: any variable ID = constant c.
inline std::vector<int32_t> SetIdCmd(int32_t id, int32_t c) { return {121, id, c, 0, 0xC}; }
// 121: variable ID target = value of variable ID source.
inline std::vector<int32_t> CopyIdCmd(int32_t target, int32_t source) { return {121, target, source, 0, 0x8}; }
