// Reads what the library log gained since a mark, for tests that look for the
// heap's reports. The log lies in the test's working folder.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "Source/Library/Main/DxLog.h"

class LogMark {
public:
    LogMark() { start_ = Read().size(); }
    // The text written since the mark (UTF-8).
    std::string Since() const {
        const std::string all = Read();
        return all.size() >= start_ ? all.substr(start_) : all;
    }

private:
    static std::string Read() {
        VoDov::StartLogFile();
        std::ifstream in("Log.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t start_;
};
