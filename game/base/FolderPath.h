// Folders for files the game writes under a relative path.
#pragma once

#include <string>

// Creates every folder level of `path` (UTF-8, relative, "\" counts as "/")
// beneath `baseFolder` and returns the part after the last "/": the file
// name, which is not created. Every ".." is deleted from the path first, so a
// path that climbs ("../Out/a.txt") makes its folders beneath the base folder
// all the same; levels are made without following a symbolic link, and a
// level that cannot be made is passed over (the write that follows fails).
// The base folder is the current folder when it returns.
std::string CreateFolderPath(std::string path, std::string baseFolder);
