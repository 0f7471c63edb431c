// The event interpreter.
// Minimal stand-in until the full interpreter lands.
#pragma once

#include <vector>

struct Game_Interpreter {
    int mapEventNumber = -1;     // map event being run, or -1
    int commonEventNumber = -1;  // common event being run, or -1
    int currentLine = 0;         // index of the current command line
    std::vector<Game_Interpreter*> children;
    Game_Interpreter* parent = nullptr;
};
