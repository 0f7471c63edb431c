// Folders for files the game writes under a relative path.
#pragma once

#include <string>

// Creates every folder level of `path` (UTF-8, relative) beneath `baseFolder`
// and returns the part after the last "/" ("\" counts as "/"). A path with a
// ".." or "." level is refused: nothing is created and the result is empty.
// The base folder is the current folder when it returns.
std::string CreateFolderPath(std::string path, std::string baseFolder);
