// The library log: "Log.txt" (UTF-8 with a byte-order mark, recreated at each
// start, opened and closed around every write) plus the debugger output. Each
// line is the milliseconds since the log start, ":", one tab per indent level
// and the text, with CR LF line ends. The on-screen log lives here too.
#pragma once

#include <cstdint>

#include "Source/Platform/Base.h"

namespace VoDov {

// Appends one piece of text in the wide format. Returns -1 when errorCode is
// non-zero (the code is recorded even with the log off), else 0.
int32_t WriteLogLine(int32_t errorCode, const Platform::WCHAR* text);
int32_t StartLogFile();
int32_t EndLogFile();
// 0 switches the log off, anything else on.
int32_t SetLogEnabled(int32_t flag);
int32_t IncreaseLogIndent();
int32_t DecreaseLogIndent();
int32_t BuildLogFilePath(Platform::WCHAR* buffer, size_t bufferBytes);

int32_t LogRawWide(const Platform::WCHAR* text);
int32_t LogWideText(const char16_t* text);
int32_t LogErrorTextWide(int32_t errorCode, const char16_t* text);
int32_t LogCharText(const char* text);
int32_t LogTextCp932(const char* text);
int32_t WriteLogText(const char* text);
// Formatted lines; each gets "\n" appended.
int32_t LogFormatWide(const char16_t* format, ...);
int32_t LogFormatErrorWide(int32_t errorCode, const char16_t* format, ...);
int32_t LogPrintfWide(const Platform::WCHAR* format, ...);
int32_t LogFormatCp932(const char* format, ...);

// The on-screen log: lines of coloured text the screen flip can draw over the
// picture, in a font of its own (or a font the caller gives), line by line
// from the top of its area (the whole screen by default). Nothing in this
// program adds lines or shows it; it starts and ends with the library.
inline constexpr int32_t ON_SCREEN_LOG_LINES = 80;
inline constexpr int32_t ON_SCREEN_LOG_LINE_CHARS = 255;

struct OnScreenLogLine {
    Platform::WCHAR Text[ON_SCREEN_LOG_LINE_CHARS];
    uint32_t Color[ON_SCREEN_LOG_LINE_CHARS][2];  // text colour, edge colour
};

int32_t InitOnScreenLog();
// 1 when the main window and the current back end's output exist.
int32_t CanDrawOnScreenLog();
// Makes the log's own font when it is missing (first use, or deleted since).
int32_t CreateOnScreenLogFont();
int32_t IsOnScreenLogShown();
int32_t DrawOnScreenLog();
// Deletes the log's own font.
int32_t EndOnScreenLog();

// Test seams: the line store, the shown flag, the draw area (all 0: the whole
// screen) and the user font (0: none), which nothing in this program sets,
// and the log's own font handle.
OnScreenLogLine* OnScreenLogLinesForTest();
void SetOnScreenLogForTest(int32_t shown, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t userFont);
int32_t OnScreenLogFontForTest();

}  // namespace VoDov
