// A fresh game folder per test and a look at everything in it.
#pragma once

#include <string>
#include <vector>

// Makes a new empty folder below the current one; returns its path with "/".
std::string MakeScratchFolder(const std::string& prefix);
// Every entry below folder, relative, folders ending in "/", sorted.
std::vector<std::string> ListTree(const std::string& folder);
std::string ReadWholeFile(const std::string& path);
void RemoveTree(const std::string& folder);

struct ZipEntrySpec {
    std::string name;
    std::string data;
    bool utf8Flag = false;
    unsigned unixMode = 0;  // 0: no Unix attributes
};
// A zip archive of the entries, built with minizip into memory.
std::string BuildZip(const std::vector<ZipEntrySpec>& entries, const std::string& scratchFolder);
