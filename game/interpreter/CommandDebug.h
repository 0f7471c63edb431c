// The debug-text command (code 106): a message box, picture and value
// watches, or a line in the test-play debug window.
#pragma once

#include <cstdint>
#include <map>

// Picture numbers whose operations are logged; the value is always 1.
extern std::map<int32_t, int32_t> PictureWatchList;
