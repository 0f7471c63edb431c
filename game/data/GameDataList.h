// Finding the game data: the data list file that names the archive extension
// and carries the archive key text, and the staging folder of downloads.
// Minimal stand-in until the data list lands.
#pragma once

#include <cstdint>
#include <string>

// Mode -1 asks for key material, 0 does not. The key text (empty when no data
// list exists); extensionOut (with its dot) may be replaced.
std::string FindGameDataList(int32_t mode, std::string& extensionOut);
void PrepareNetDownloadFolder();
