// LEAST FORM of the picture operations (PictureServices.h) until the picture
// code provides them: records get only their number, name and place, nothing
// is drawn, and every call is written to a log that tests read. Replaced
// whole, with this header, by the real picture operations.
#pragma once

#include <string>
#include <vector>

// One line per call: the operation's name, then its values separated by ",".
extern std::vector<std::string> PictureCallLog;
