// The library's log file as it stands: tests compare what an operation
// added to it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include "Source/Library/Main/DxLog.h"

namespace SoundTest {

inline std::string ReadLog() {
    VoDov::StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace SoundTest
