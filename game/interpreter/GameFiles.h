// Files that event commands write and folders they list, beneath the game
// folder. Callers check names with IsSafeGamePath first.
#pragma once

#include <string>
#include <vector>

// Writes text to the file at the relative path, creating its folders; each
// line feed goes to disk as carriage return and line feed. false when the
// folders or the file cannot be made or the write falls short (a short
// write removes the partial file).
bool WriteGameTextFile(const std::string& relativePath, const std::string& text);

enum class GameFolderListing { Listed, Missing, NotFolder };
// Names of every entry of the relative folder (the game folder itself for an
// empty path) except "." and "..", sorted by their upper-cased UTF-16 names.
GameFolderListing ListGameFolder(const std::string& relativePath, std::vector<std::string>& names);
