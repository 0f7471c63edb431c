// Chip setting (240), tileset change (241) and map chip setting (242).
#pragma once

#include <cstdint>

// The four-digit shape code of an autotile from its nine neighbour flags
// (rows from the top, each from the left; 1 joins; the centre is unused):
// thousands top-left, hundreds top-right, tens bottom-left, units
// bottom-right quarter.
int32_t ComputeAutotileShape(const uint8_t flags[9]);
