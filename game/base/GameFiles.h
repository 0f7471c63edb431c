// Files named by game data or events live beneath the game folder. Every such
// open goes through here: the name must pass the game's one path rule
// (IsSafeGamePath), then it is opened beneath the game folder without
// following any symbolic link, levels matched in any case.
#pragma once

#include <string>
#include <vector>

#include "Source/Platform/Base.h"

// Makes `folder` the game folder for these calls and for the file layer's
// opens of relative names. False when it cannot be opened.
bool SetGameFolderRoot(const std::string& folder);

// As Platform::CreateFileW; INVALID_HANDLE_VALUE for a name the rule refuses.
Platform::HANDLE OpenGameFile(const std::string& path, Platform::DWORD access, Platform::DWORD disposition);
bool DeleteGameFile(const std::string& path);

enum class ReplaceResult { Written, Link, Failed };
// Replaces the file `name` (one level) in `folder` (the program's own folder)
// with `bytes`: a new private temporary file beside it, renamed over it. A
// name that is a symbolic link is left alone (Link).
ReplaceResult ReplaceFolderFile(const std::string& folder, const std::string& name, const std::string& bytes);

// Files that event commands write and folders they list; callers check names
// with IsSafeGamePath first.
// Writes text to the file at the relative path, creating its folders
// (CreateFolderPath beneath the game folder); each
// line feed goes to disk as carriage return and line feed. false when the
// folders or the file cannot be made or the write falls short (a short
// write removes the partial file).
bool WriteGameTextFile(const std::string& relativePath, const std::string& text);

// The folder relative game paths start from: the game folder with its final
// "/", or "./" while none is set.
std::string GameFolderBase();

enum class GameFolderListing { Listed, Missing, NotFolder };
// Names of every entry of the relative folder (the game folder itself for an
// empty path) except "." and "..", sorted by their upper-cased UTF-16 names.
GameFolderListing ListGameFolder(const std::string& relativePath, std::vector<std::string>& names);
