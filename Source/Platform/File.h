// Files, folders and searches: the Windows file services the library calls,
// over POSIX. Paths are UTF-16; `\` and `/` both separate, and a path whose
// exact spelling is missing is looked up one level at a time without regard
// to ASCII case (game data names files in any case).
#pragma once

#include <ctime>

#include "Source/Platform/Base.h"

namespace Platform {

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    WCHAR cFileName[MAX_PATH];
};

// Opens or creates a file; INVALID_HANDLE_VALUE on failure. Files are always
// shared for reading here. Close with CloseHandle.
HANDLE CreateFileW(const WCHAR* path, DWORD access, DWORD share, DWORD disposition, DWORD attributes);
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytes, DWORD* bytesRead);
// Reads at a file position without moving the file pointer.
BOOL ReadFileAt(HANDLE file, void* buffer, DWORD bytes, ULONGLONG position, DWORD* bytesRead);
BOOL WriteFile(HANDLE file, const void* data, DWORD bytes, DWORD* bytesWritten);
BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method);
BOOL GetFileSizeEx(HANDLE file, LONGLONG* size);
// A close-on-exec copy of an open file's descriptor, for the libraries inside
// the platform layer that read a file by its descriptor (the caller closes
// it); -1 for anything but an open file.
int DuplicateFileDescriptor(HANDLE file);

BOOL DeleteFileW(const WCHAR* path);
// Never replaces an existing target (as Windows' move does).
BOOL MoveFileW(const WCHAR* from, const WCHAR* to);
// The same with UTF-8 paths (the game's own names).
BOOL MoveFileA(const char* from, const char* to);

// Both return the length in units without the terminator, or the size needed
// (with it) when the buffer is too small; 0 on failure.
DWORD GetCurrentDirectoryW(DWORD bufferUnits, WCHAR* buffer);
BOOL SetCurrentDirectoryW(const WCHAR* path);
// The temporary folder ($TMPDIR or /tmp), ending with a separator.
DWORD GetTempPathW(DWORD bufferUnits, WCHAR* buffer);
// Creates a new private file (mode 0600) in the folder named prefix, six
// unique characters, then "." and the extension when one is given; returns it
// open for writing and its path, or INVALID_HANDLE_VALUE.
HANDLE CreateTempFileW(const WCHAR* folder, const WCHAR* prefix, const WCHAR* extension, WCHAR* pathOut,
                       DWORD pathUnits);

// Windows-style search: the last path component is a pattern with `*` and `?`,
// matched without regard to ASCII case. INVALID_HANDLE_VALUE when nothing
// matches. Close with FindClose.
HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE search);

// What GetFileAttributesExW reports of a file or folder.
struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };
// The attributes, times and size of a file or folder, found as CreateFileW
// finds it (a folder's write time changes whenever an entry in it is added,
// removed or renamed); FALSE when there is none.
BOOL GetFileAttributesExW(const WCHAR* path, GET_FILEEX_INFO_LEVELS level, WIN32_FILE_ATTRIBUTE_DATA* data);

// The path as this system spells it: UTF-8, `/` separators, each missing level
// replaced by an existing entry of the same name in another case. A level that
// exists in no case is kept as written (so new files get the caller's name).
// Returns the byte length written (without the terminator), or 0 when the
// buffer is too small.
size_t ResolvePath(const WCHAR* path, char* out, size_t outBytes);

}  // namespace Platform

namespace Platform {

// Creates each level of `relativeFolder` (UTF-8, `/` or `\` separated) beneath
// `baseFolder` with mkdirat, never following a symbolic link and never leaving
// the base folder: an absolute path or a "." or ".." level is refused. Existing
// levels are fine. FALSE when a level could not be created or was refused,
// or a name is null.
BOOL CreateFolderBeneathA(const char* baseFolder, const char* relativeFolder);

}  // namespace Platform

namespace Platform {

// Moves the contents of the folder `stagingName` (one level, no separators)
// inside `baseFolder` into `baseFolder` and then removes the staging folder.
// Only regular files and folders move: symbolic links and other entries are
// never followed and stay behind, like names beginning with '.'. A file
// replaces its namesake (a namesake in another case counts); a folder is
// merged into its namesake, which is created when missing. Every step works
// on folder descriptors opened without following links, and a folder is
// worked in only while it stands in the folder the walk came down from (the
// staging folder and the base folder themselves in the folders they stood
// in when the walk began): one moved out of either tree while the walk is in
// it stops the walk before anything more moves out of it or into it. (A
// folder further up moved away is found when the walk climbs back to it; the
// walk goes on in the folders below it until then.) A folder mounted inside
// either tree (a bind mount too) is no part of it and is never gone down
// into; where the system tells no folder's mount, each folder inside counts
// as mounted. The walk stops at the first entry that cannot be moved (a file onto
// a folder, a folder onto a file, a mounted folder, a failed rename); what
// moved before it stays moved. FALSE when the staging folder is missing or
// something stayed behind.
BOOL MoveFolderContentsBeneathA(const char* baseFolder, const char* stagingName);

// A new staging folder in `baseFolder` named `prefix` (a hidden name, so
// '.' first, without separators) and a few letters, for the caller to fill;
// its name goes to nameOut. The folder stays locked until the handle is
// closed, so that no other process's recovery takes it for the leftover of a
// killed one. INVALID_HANDLE_VALUE on failure.
HANDLE CreateStagingFolderBeneathA(const char* baseFolder, const char* prefix, char* nameOut, size_t nameBytes);

// Moves the contents of the staging folder into `destination` (a relative
// folder beneath the staging folder's base, "" for the base itself; missing
// levels are made) by the rules of MoveFolderContentsBeneathA, but all or
// nothing and in a way a killed process leaves recoverable. Everything that
// would not move or stay behind (hidden names, links, a file onto a folder,
// a folder onto a file) refuses the whole move before anything moves. Before
// the first rename the steps are written to a journal in the staging folder
// and synced to the disk, the new files named by their inodes (a swap keeps
// the names); a process killed after that leaves the journal for
// RecoverStagingFoldersBeneathA. Afterwards the staging folder is gone, made
// good or refused, unless a failed move could not be taken back: then it
// stays with its journal. FALSE when the contents did not move.
BOOL CommitStagingFolderBeneathA(HANDLE staging, const char* destination);

// The most levels that the paths of one commit's journal may hold together:
// each step's target beneath the base folder and its source beneath the
// staging folder count every level. Recovery walks each path one level at a
// time, so this bounds what a journal costs a start (about a second). A
// commit that would need more, or a path of more than PATH_MAX / 2 levels, or
// a level longer than NAME_MAX, is refused before its journal is written and
// anything moves; recovery sets such a journal aside.
inline constexpr size_t StagingJournalMostLevels = size_t{1} << 16;

// The most folders of the staging form that the record of the turn does not
// list which one recovery looks into (RecoverStagingFoldersBeneathA).
inline constexpr size_t StagingMostLookups = 1024;

// Puts in order what killed processes left in `baseFolder`: each staging
// folder made with `prefix` (its name of that form, with the mark the
// creation put in it or a journal) that no live process holds. Any other
// folder, whatever its name begins with, is left alone, but for an empty one
// of that form, which holds nothing of anyone's: it goes (those whose
// status changed last are tried first, and a start stops trying after a few
// hundred that are not empty; such folders are looked at by name only, so
// that a start costs little however many there are). With a journal whose
// steps were all made, its leftovers (the files it replaced) go; with one
// whose steps were made in part, they are taken back, last first, and the
// folder is as before the move. Either way the staging folder then goes, as
// does one without a journal (its move never began); its leftovers go however
// deep they lie, a few descriptors at a time and without recursion.
// A journal that cannot be read for its own fault (a link, not a regular
// file, a file or a level of a step's path this player may not read, larger
// than any commit writes, damaged: a path with an empty, "." or ".." level, a
// NUL, a level longer than a name can be, more levels than a path can hold,
// or more levels in all than StagingJournalMostLevels), steps that cannot be
// taken back for any reason but a shortage of descriptors or memory (the
// way back onto a file that now stands there, out of a folder this player
// may no longer change), and leftovers that cannot be removed for any such
// reason (a folder this player may not empty, say), are never walked again:
// the folder keeps what it still holds but is renamed aside, to its name and
// ".broken", and setAside, when given, hears both names (the second empty
// when the rename failed: every name of that form taken, say). A folder
// mounted inside a staging folder is never gone down into: it counts as
// leftovers that cannot go. A journal not read for a passing reason
// (descriptors short, a read error), steps that cannot be told or taken back
// for a shortage now, and leftovers that would not go for a shortage stay as
// they are for the next recovery, as does a folder that could not be renamed
// aside. The turn is kept in a record beside the staging folders (named
// `prefix` and ".order"; where something that cannot be removed holds that
// name, a folder that holds a file say, under that name, a dot and six
// letters of chance, the last this player wrote counting): each folder
// walked that stays, whatever the reason, is written after the folders this
// recovery left unwalked, so that the next walks it after them, whatever any
// clock says. Each such folder
// also carries the turn in itself (where this player may set its times:
// its modification time becomes that many seconds before 1970), for a
// recovery that finds no record (one that could not be written, say).
// Folders the record does not list (new ones, or all when
// the record is lost; a damaged or planted record counts only for the names
// of staging folders it lists) come before those it lists, in the order of
// the turns they carry: those no walk has left first, the least recently
// changed first, by the time of their last change of status, which no
// process can set at will, and a folder whose time lies ahead of now (the
// clock was set back since) before them all; then those walks have left,
// the longest ago first. A turn that cannot be left in a folder (another
// user owns it, or its file system holds no time before 1970) gives way to
// a stamp with the present, which puts the folder behind those no walk has
// left since; the turns are counted again from 1 before they would pass the
// highest a 32-bit time holds. A recovery looks into every folder the record
// lists and into at most StagingMostLookups others, by name, from where the
// one before stopped (kept in the record), so that each folder is looked
// into within a few starts however many of that form a game folder holds.
// The record goes once no staging folder is left and every name was looked
// into. One recovery walks the steps of journals of at
// most three times StagingJournalMostLevels levels in all (the first
// folder's always): the journals past that wait, unread and untouched, for
// the next, while folders without a journal are still put in order; so a
// start costs a few seconds at most in steps however many
// folders were left, each start puts at least one in order, and every
// folder comes first in its turn.
void RecoverStagingFoldersBeneathA(const char* baseFolder, const char* prefix,
                                   void (*setAside)(void* context, const char* name, const char* aside) = nullptr,
                                   void* context = nullptr);

// Test seam: called after each step of a commit (the journal synced, each
// move, the leftovers removed, the journal removed), counted from 1.
void SetStagingStepHook(void (*afterStep)(int step));

// Test seam: the wall clock that RecoverStagingFoldersBeneathA reads, in
// nanoseconds since 1970 (nullptr: the system's).
void SetStagingWallClock(int64_t (*now)());

// Test seam: sets the times of an open staging folder in place of futimens
// (the same arguments and result; nullptr: futimens), for RecoverStagingFoldersBeneathA.
void SetStagingFolderTimesHook(int (*setTimes)(int folder, const struct timespec* times));

// Test seam: called after each entry that a walk of the calls above or of
// RemoveFolderTreeBeneathA removes or moves (a file, or a folder once
// emptied), counted from 1 for each walk.
void SetFolderWalkHook(void (*afterEntry)(int entry));

// Moves the contents of `source` into `destination` (created when missing)
// with the same walk; the source folder itself stays. Not all or nothing: the
// walk stops at the first entry that cannot be moved, and what moved before it
// stays moved. FALSE when the source is not a folder or an entry could not be
// moved.
BOOL MoveFolderContentsA(const char* source, const char* destination);

}  // namespace Platform

namespace Platform {

// Confined access for names that come from game data or events. Every call
// below works beneath `baseFolder` (UTF-8; nullptr means the confinement root
// when one is set, else the current folder) and takes a relative path (UTF-8,
// `/` or `\` separated; empty and "." levels are skipped). An absolute path, a
// ".." level and a symbolic link at any level, the last included, are refused,
// so nothing outside the base folder is ever reached. A level whose exact
// spelling is missing is looked up without regard to ASCII case, as elsewhere
// in the file layer; a new file gets the caller's spelling.

// Makes `folder` the confinement root (nullptr: none). While a root is set,
// CreateFileW opens every relative path, and every absolute path inside the
// root, beneath it in this way.
BOOL SetConfinementRootA(const char* folder);
// Where an absolute path (UTF-16, `/` or `\` separated) stands to the root:
// the number of its leading units that spell the root with its final
// separator when the path lies inside it, ConfinementOutside when it lies
// elsewhere, 0 when no root is set.
inline constexpr DWORD ConfinementOutside = 0xFFFFFFFF;
DWORD GetConfinementRootUnitsW(const WCHAR* path);

// Opens or creates a file as CreateFileW does (CREATE_NEW creates exclusively).
HANDLE CreateFileBeneathA(const char* baseFolder, const char* relativePath, DWORD access, DWORD disposition);
// Creates a new file (mode 0644 less the umask, as it replaces its target) named prefix,
// six unique characters and `extension` (may be empty) in `relativeFolder` (may be empty),
// open for writing; its relative path goes to pathOut. INVALID_HANDLE_VALUE on failure.
HANDLE CreateTempFileBeneathA(const char* baseFolder, const char* relativeFolder, const char* prefix,
                              const char* extension, char* pathOut, size_t pathBytes);
// Searches a folder as FindFirstFileW does; the last level is the pattern.
// Symbolic links are not listed. Continue with FindNextFileW, end with FindClose.
HANDLE FindFirstFileBeneathA(const char* baseFolder, const char* relativePattern, WIN32_FIND_DATAW* data);
// TRUE when the entry exists and is no symbolic link (a file or a folder).
BOOL FileExistsBeneathA(const char* baseFolder, const char* relativePath);
// Deletes a file (a link of that name goes, never what it points to).
BOOL DeleteFileBeneathA(const char* baseFolder, const char* relativePath);
// Renames a file; an existing target is replaced only when asked.
BOOL MoveFileBeneathA(const char* baseFolder, const char* from, const char* to, BOOL replaceExisting);
// Removes a folder and everything in it, however deep, a few descriptors at a
// time; links inside go themselves, never what they point to. An entry goes
// only while the folder holding it stands in the folder the walk came down
// from (the folder named, in the folder it stood in when the walk began): a
// folder moved out of the tree while the walk is in it, the one named
// included, keeps what it still holds and stops the walk (FALSE). A folder
// further up moved away is found when the walk climbs back to it; the walk
// goes on in the folders below it until then. An emptied folder goes only
// while its name still stands for it: one renamed beside itself (in the
// same folder) is emptied and stays, and a new folder made under its old
// name, which the walk never saw, stays too. A folder mounted inside the
// tree (a bind mount too) is no part of it: it is never gone down into, and
// stays with what it holds (where the system tells no folder's mount, each
// folder inside counts as mounted). FALSE when something stayed.
BOOL RemoveFolderTreeBeneathA(const char* baseFolder, const char* relativePath);

// Results of ReplaceFileBeneathA.
enum ReplaceFileResult : DWORD { REPLACE_DONE = 0, REPLACE_DISK_FULL = 1, REPLACE_FAILED = 2 };
// Replaces (or creates) the file `relativePath` with `size` bytes so that the
// path holds the old content or the new one, never a mixture: a new private
// temporary file beside it (O_EXCL, no links), the bytes written and synced,
// renamed over the file, then the folder synced. Any failure removes the
// temporary file and leaves the old file as it was. A folder or a link of
// that name is never replaced.
DWORD ReplaceFileBeneathA(const char* baseFolder, const char* relativePath, const void* data, size_t size);
// Bytes available to this process on the file system of the folder holding
// `relativePath` (its last level need not exist). FALSE when it cannot be
// opened.
BOOL GetFreeBytesBeneathA(const char* baseFolder, const char* relativePath, uint64_t* freeBytes);
// Test seams of ReplaceFileBeneathA: bytes per write call (0: all at once)
// and a hook called after each step (each write call, the sync, the rename
// and the folder sync), given the step's number from 1.
void SetReplaceFileSeams(size_t writeChunk, void (*afterStep)(int step));

// Test seams: FALSE makes the walks of the calls above and of the staging
// folders take no mount id from statx (as on a kernel before 5.8), from
// name_to_handle_at (a file system that gives no handles) or from /proc
// (absent or hidden); TRUE takes it again. The walks ask in that order, and
// where none tells a folder's mount they take it for another mount than
// the walk's: a removal keeps it, a move stops there.
void UseStatxMountId(BOOL use);
void UseHandleMountId(BOOL use);
void UseProcMountId(BOOL use);

// Test seam: FALSE makes the calls above walk one level at a time with openat,
// as on a kernel without openat2; TRUE tries openat2 again.
void UseOpenAt2ForConfinedAccess(BOOL use);

}  // namespace Platform
