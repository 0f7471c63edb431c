// Minimal stand-in until the data list lands: no data list and no staging folder.
#include "game/data/GameDataList.h"

std::string FindGameDataList(int32_t, std::string&) { return {}; }
void PrepareNetDownloadFolder() {}
