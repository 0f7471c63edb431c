// Key strings of the game's archives: compatibility constants of the archive
// obfuscation format, not secrets. Keep every such constant here, with its
// default, and never write any of them to a log.
#pragma once

// Archives of the current format (code 10) and of its second key scheme (code 11).
inline constexpr char ArchiveKeyCurrent[] = "Tq7vLm2xR9cWb4nH8sKf3jPz6dYg5a";
inline constexpr char ArchiveKeySecondScheme[] = "Ne4uJr8kVw2sCx6hQb9mLt3fZp7yDg5aRc1oWi8e";
static_assert(sizeof ArchiveKeyCurrent - 1 == 30 && sizeof ArchiveKeySecondScheme - 1 == 40);
