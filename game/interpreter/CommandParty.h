// The party command (270).
#pragma once

#include <string>
#include <vector>

// The six graphic names the party command's save action kept last (empty at
// start); its restore action reads them back.
extern std::vector<std::string> SavedPartyGraphics;
