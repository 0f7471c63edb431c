// Where the error log's lines go in place of the file and stderr: set by test
// and fuzz programs, which run many events a second and share no game folder.
#pragma once

#include <string>

extern void (*ErrorLogHook)(const std::string& line);
