// Text, clipboard, path and window helpers the whole runtime shares.
//
// The converters return their result from a ring of ten strings per converter
// and per thread: a result stays valid until the same converter has produced
// ten more on the same thread, so callers pass results straight on without
// freeing them, and the download worker never overwrites a result of the main
// thread. Input texts end at their first zero byte.
//
// A locale name such as "jpn_jpn.932" carries its code page after the first
// "."; a name without one (or an empty name) means the system's narrow code
// page, UTF-8 here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Source/Platform/Base.h"

// The code page a locale name carries; 65001 when it names none.
int CodePageOfLocale(const char* localeName);

const std::u16string& Utf8ToWide(std::string_view text);
const std::string& WideToUtf8(std::u16string_view text);
// A copy of the ring entry. An empty text gives an empty string and length 0
// without taking a ring entry. length may be null.
std::string CodePageToUtf8(std::string_view text, const char* localeName, int32_t* length = nullptr);
const std::string& Utf8ToCodePage(std::string_view text, const char* localeName);
// A leading byte-order mark (U+FEFF or U+FFFE) is dropped from texts of two
// or more characters.
const std::string& WideToLocaleCodePage(std::u16string_view text, const char* localeName);
const std::u16string& LocaleCodePageToWide(std::string_view text, const char* localeName);
// As CodePageToUtf8, but the code blocks of a stored text (0x01, a length
// byte L of at most 15, L - 1 more bytes) are copied unchanged. A longer
// length byte makes the whole text convert as one run; a block cut short by
// the end of the text is copied up to that end.
std::string CodePageToUtf8KeepingCodes(std::string_view text, const char* localeName);

// Base64 without line breaks.
std::string EncodeBase64(const void* bytes, size_t count);
// Letters, digits and "&*-.=_" stay, a space becomes "+", every other byte
// "%XX" with upper-case digits.
std::string EncodeUrlForm(std::string_view text);
// The number's decimal text in the next of ten 256-byte buffers shared by
// every number-to-text user of the thread.
const char* IntToTextRing(int32_t value);
// Every occurrence of pattern replaced, left to right; inserted text is never
// searched again. An empty pattern returns the text unchanged.
std::string ReplaceAll(std::string text, std::string_view pattern, std::string_view replacement);

// The folder of the running program with its trailing separator.
std::string GetExeFolderA();
std::u16string GetExeFolderW();
std::string GetExeFolderUtf8();

// true when the text is not empty and the clipboard took it.
bool CopyTextToClipboard(std::string_view utf8);
// The clipboard's text; empty when there is none or it cannot be read.
std::u16string PasteTextFromClipboard();

// Moves everything inside source into destination (created when missing)
// with the file layer's folder move: files replace their namesakes, folders
// are merged and removed from the source once empty. Names beginning with
// "." stay, and so do symbolic links and special files, which are never
// followed. false when either path is missing or empty, both name the same
// folder (in any case), or an entry could not be moved (the walk stops
// there). The source folder itself stays.
bool MoveFolderContents(const char* source, const char* destination);

// Well-formed UTF-8 up to the terminating zero: lead and continuation bytes,
// shortest forms only, no surrogates, nothing above U+10FFFF; false for a
// null text.
bool IsValidUtf8(const char* text);
// Whether a path named by game data or an event may be used by a file
// command: well-formed UTF-8 (what the file layer will open is then exactly
// what is tested), relative, no drive, ":" or "%", no "." or ".." level, not
// empty.
bool IsSafeGamePath(const char* path);
// The check an event command makes of a name it is given, before the
// command's own step: an empty name passes, as it names no file and that
// step then fails on it the way it fails on any file it cannot make or find
// (silently, or with its own message); every other name must pass
// IsSafeGamePath. The file layer keeps refusing the empty path, so it never
// stands for the game folder itself.
bool IsSafeCommandPath(const char* path);
// A name of more than three characters ending in ".avi", ".mp4", ".mpg" or
// ".ogv" in any case.
bool IsMovieFileName(const char* name);
// Display width of UTF-8 text: one per single-byte character and half-width
// form, two per other character. A character cut short by the end counts
// nothing.
int32_t CountTextWidth(const char* text);
// Backslashes stay and every stored backslash code (01 02 01) becomes "\".
std::string RestoreBackslashes(std::string text);

// 1 after the player maximised the game window, 0 after a restore.
extern int32_t WindowMaximisedFlag;
// The window hook that records maximise and restore; always 0, so the
// library's window procedure handles the message as usual.
intptr_t WindowStateHook(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The monitors' rectangles, collected by CollectMonitorRects.
struct MonitorList {
    Platform::RECT* Rects;
    int32_t Count;
    int32_t Capacity;
};
// The monitor enumeration callback: appends the rectangle while the list has
// room; always continues (1). list is a MonitorList pointer.
int32_t CollectMonitorRects(void* monitor, void* deviceContext, const Platform::RECT* rect, intptr_t list);
