// The conditional branch commands (codes 111 and 112). The handlers are
// Game_Interpreter::CommandBranchVariable and
// Game_Interpreter::CommandBranchString.
#pragma once

#include <cstdint>

// The integer comparisons of branches, page and start conditions:
// 0 L > R, 1 L >= R, 2 L == R, 3 L <= R, 4 L < R, 5 L != R,
// 6 (L & R) == R; every other code never holds.
inline bool CompareByCode(int32_t code, int32_t left, int32_t right) {
    switch (code) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    case 6: return (left & right) == right;
    default: return false;
    }
}
