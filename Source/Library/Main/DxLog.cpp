/*
 * Builds time-stamped, indented log lines and appends them to a file, and separately keeps
 * coloured characters that can be drawn on the screen. The narrow and formatted entry points lead
 * into WriteLogLine, which starts the log on first use, composes the line in a buffer and appends
 * it while holding the log's lock. Start time, indent and the open-line flag sit in one LogState,
 * so a piece written without a line feed is continued by the next write. The on-screen half shares
 * none of that: DrawOnScreenLog sets itself up, makes its font when needed and lays out the stored
 * lines.
 */
#include "Source/Library/Main/DxLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxFont.h"
#include "Source/Library/Main/DxGraphics.h"
#include "Source/Library/Main/DxGraphicsScreen.h"
#include "Source/Library/Main/DxHandle.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxPrintf.h"
#include "Source/Library/Main/DxThread.h"
#include "Source/Library/Main/Windows/DxGraphicsD3D11Object.h"
#include "Source/Library/Main/Windows/DxLogWin.h"
#include "Source/Library/Main/Windows/DxSystemWin.h"
#include "Source/Library/Main/Windows/DxWindow.h"

namespace VoDov {

using Platform::WCHAR;

namespace {

constexpr size_t ComposeUnits = 1024;

struct LogState {
    // Holds the opposite of the flag given to SetLogEnabled, so the zero start value means the log
    // is on.
    int32_t LogOff = 0;
    int32_t Started = 0;
    int32_t Indent = 0;
    // 1 while the last write left its line open; the next write then adds no time and no tabs.
    int32_t MidLine = 0;
    int32_t StartTime = 0;
    WCHAR Folder[3072 / sizeof(WCHAR)] = {};
    WCHAR FileName[512 / sizeof(WCHAR)] = {};
    TracedCriticalSection Lock;
};

// Built on first use, so a write from any static initialiser finds it ready.
LogState& Log() {
    // The object is never deleted, so a write from a static destructor still finds it.
    static LogState* state = new LogState;
    return *state;
}

size_t Length(const WCHAR* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Copies text into buffer of capacity units; false (and an empty buffer) when it
// does not fit.
bool Append(WCHAR* buffer, size_t capacity, size_t& used, const WCHAR* text) {
    const size_t n = Length(text);
    // The extra unit is for the terminator: with a capacity of 8, 7 characters fit and 8 do not.
    if (used + n + 1 > capacity) return false;
    std::memcpy(buffer + used, text, n * sizeof(WCHAR));
    used += n;
    buffer[used] = 0;
    return true;
}

// Converts text from one format to the wide format and writes it.
int32_t WriteConverted(int32_t errorCode, const void* text, int32_t format) {
    const int32_t wideFormat = GetWideCharCodeFormat();
    if (format == wideFormat) return WriteLogLine(errorCode, static_cast<const WCHAR*>(text));
    // With no destination the call just measures. The result, in bytes, decides between the stack
    // buffer and the heap and then limits the real conversion below.
    const size_t bytes = ConvertString(text, -1, format, nullptr, 0, wideFormat);
    WCHAR local[1024];
    WCHAR* wide = local;
    if (bytes > sizeof(local)) {
        wide = static_cast<WCHAR*>(ALLOC_TAGGED(bytes));
        if (wide == nullptr) return -1;
    }
    ConvertString(text, -1, format, wide, bytes, wideFormat);
    const int32_t result = WriteLogLine(errorCode, wide);
    if (wide != local) FREE_TAGGED(wide);
    return result;
}

// Appends the line feed that the formatted entry points add.
void EndWithLineFeed(WCHAR* buffer, size_t capacity, int32_t length) {
    // A negative length from a failed format counts as 0, which leaves an empty line. Callers
    // declare two units more than the formatter may fill, so 1024 characters in a buffer of 1026
    // still pass the test below.
    size_t n = length < 0 ? 0 : static_cast<size_t>(length);
    if (n + 2 <= capacity) {
        buffer[n] = u'\n';
        buffer[n + 1] = 0;
    }
}

}  // namespace

// Switching off neither closes nor resets a running log; switching on again goes on with the same
// start time and indent.
int32_t SetLogEnabled(int32_t flag) {
    Log().LogOff = flag == 0 ? 1 : 0;
    return 0;
}

// Steps counted before the log has started are lost, because StartLogFile sets the indent back to
// 0.
int32_t IncreaseLogIndent() {
    ++Log().Indent;
    return 0;
}

int32_t DecreaseLogIndent() {
    LogState& log = Log();
    // The floor matters: WriteLogLine casts the indent to size_t, where -1 would become a huge tab
    // count.
    if (log.Indent > 0) --log.Indent;
    return 0;
}

int32_t BuildLogFilePath(WCHAR* buffer, size_t bufferBytes) {
    LogState& log = Log();
    const size_t capacity = bufferBytes / sizeof(WCHAR);
    if (capacity == 0) return -1;
    buffer[0] = 0;
    // The folder is fixed at the first build: the log stays where it began.
    if (log.Folder[0] == 0) GetCurrentDirectoryViaRoutines(log.Folder, sizeof(log.Folder));
    size_t used = 0;
    const size_t folderLength = Length(log.Folder);
    const bool separated = folderLength > 0 && (log.Folder[folderLength - 1] == u'\\' || log.Folder[folderLength - 1] == u'/');
    if (!Append(buffer, capacity, used, log.Folder) || (!separated && !Append(buffer, capacity, used, u"\\")) ||
        !Append(buffer, capacity, used, log.FileName)) {
        // Append leaves behind what it has already copied, so a partial path is wiped here.
        buffer[0] = 0;
        return -1;
    }
    return 0;
}

// Returns 0 without starting anything when the log is off or already running. When the file cannot
// be created Started stays 0, so the next write tries again.
int32_t StartLogFile() {
    LogState& log = Log();
    if (log.Started != 0 || log.LogOff != 0) return 0;
    // The name has to be in place before BuildLogFilePath reads it.
    std::memcpy(log.FileName, u"Log.txt", sizeof(u"Log.txt"));
    WCHAR path[2048 / sizeof(WCHAR)];
    BuildLogFilePath(path, sizeof(path));
    InitLock(&log.Lock);
    if (CreateLogFileWin(path) < 0) return -1;
    log.Indent = 0;
    log.MidLine = 0;
    log.StartTime = GetTickCountMs();
    log.Started = 1;
    return 0;
}

// The folder is kept, so a write after this starts a new log in the same place.
int32_t EndLogFile() {
    LogState& log = Log();
    if (log.Started != 0) DeleteLock(&log.Lock);
    log.Started = 0;
    return 0;
}

// Also returns -1, even for an errorCode of 0, when the log cannot be started or the compose
// buffer cannot be allocated.
int32_t WriteLogLine(int32_t errorCode, const WCHAR* text) {
    const int32_t result = errorCode != 0 ? -1 : 0;
    if (errorCode != 0) SetLastErrorText(errorCode, text);
    LogState& log = Log();
    if (log.LogOff != 0) return result;
    if (log.Started == 0 && StartLogFile() != 0) return -1;

    // The compose buffer is had before the lock: the allocator writes to the
    // log under its own lock, so the log must never wait for it under the log lock.
    const size_t length = Length(text);
    // Read once, so that the size worked out here and the tabs written below agree even if the
    // indent changes in between.
    const size_t indent = static_cast<size_t>(log.Indent);
    // Every LF may become CR LF; 16 units cover the time prefix.
    const size_t need = indent + 2 * length + 16;
    WCHAR local[ComposeUnits];
    WCHAR* out = local;
    // Without indent, 503 characters need 2 * 503 + 16 = 1022 units and stay on the stack; 504
    // need 1024 and go to the heap.
    if (need > ComposeUnits - 1) {
        out = static_cast<WCHAR*>(ALLOC_TAGGED(need * sizeof(WCHAR)));
        if (out == nullptr) return -1;
    }
    EnterLock(&log.Lock, __FILE__, __LINE__);
    size_t used = 0;
    if (log.MidLine == 0) {
        char digits[16];
        const int32_t n = CharCodeSNPrintf(32765, 0, 32765, 1200, digits, sizeof(digits), "%d:",
                                           GetTickCountMs() - log.StartTime);
        // The prefix holds nothing but digits, a colon and perhaps a minus sign, so a cast per
        // byte is enough to widen it.
        for (int32_t i = 0; i < n; ++i) out[used++] = static_cast<WCHAR>(digits[i]);
        for (size_t i = 0; i < indent; ++i) out[used++] = u'\t';
    }
    // A lone LF becomes CR LF. At the first LF that already has its CR the text
    // is taken to carry its own line ends, and the rest is copied as it is.
    size_t from = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != u'\n') continue;
        if (i > 0 && text[i - 1] == u'\r') break;
        std::memcpy(out + used, text + from, (i - from) * sizeof(WCHAR));
        used += i - from;
        out[used++] = u'\r';
        out[used++] = u'\n';
        from = i + 1;
    }
    // For "a\nb\r\nc\n" the loop writes "a\r\n", sets from to 2 and stops at the second line feed;
    // this copies "b\r\nc\n" unchanged, its last lone line feed included.
    std::memcpy(out + used, text + from, (length - from) * sizeof(WCHAR));
    used += length - from;
    out[used] = 0;
    // Judged on the composed text: when it ends in something other than a line feed, the line
    // stays open for the next write.
    log.MidLine = used > 0 && out[used - 1] != u'\n' ? 1 : 0;

    WCHAR path[3072 / sizeof(WCHAR)];
    BuildLogFilePath(path, sizeof(path));
    AppendLogFileWin(path, out);
    LeaveLock(&log.Lock);
    // Freed after the log lock is released, for the same lock order as the allocation above.
    if (out != local) FREE_TAGGED(out);
    return result;
}

int32_t LogRawWide(const WCHAR* text) { return WriteLogLine(0, text); }

int32_t LogWideText(const char16_t* text) { return WriteConverted(0, text, 1200); }

int32_t LogErrorTextWide(int32_t errorCode, const char16_t* text) { return WriteConverted(errorCode, text, 1200); }

int32_t LogCharText(const char* text) { return WriteConverted(0, text, GetCharCodeFormat()); }

int32_t LogTextCp932(const char* text) { return WriteConverted(0, text, 932); }

// The result is -1 however the write went, so a caller can log a message and return its own
// failure in one statement.
int32_t WriteLogText(const char* text) {
    LogCharText(text);
    return -1;
}

int32_t LogFormatWide(const char16_t* format, ...) {
    WCHAR buffer[1024 + 2];
    va_list arguments;
    va_start(arguments, format);
    const int32_t n = CharCodeFormatString(1200, 1, GetCharCodeFormat(), 1200, buffer, 1024, format, arguments);
    va_end(arguments);
    EndWithLineFeed(buffer, sizeof(buffer) / sizeof(WCHAR), n);
    LogWideText(buffer);
    return 0;
}

// Passes the result of the write on, so a non-zero errorCode gives -1, while the other formatted
// entry points return 0.
int32_t LogFormatErrorWide(int32_t errorCode, const char16_t* format, ...) {
    WCHAR buffer[1024 + 2];
    va_list arguments;
    va_start(arguments, format);
    const int32_t n = CharCodeFormatString(1200, 1, GetCharCodeFormat(), 1200, buffer, 1024, format, arguments);
    va_end(arguments);
    EndWithLineFeed(buffer, sizeof(buffer) / sizeof(WCHAR), n);
    return LogErrorTextWide(errorCode, buffer);
}

int32_t LogPrintfWide(const WCHAR* format, ...) {
    WCHAR buffer[2048 + 2];
    va_list arguments;
    va_start(arguments, format);
    const int32_t n = FormatWideTextV(buffer, 2048, format, arguments);
    va_end(arguments);
    EndWithLineFeed(buffer, sizeof(buffer) / sizeof(WCHAR), n);
    WriteLogLine(0, buffer);
    return 0;
}

int32_t LogFormatCp932(const char* format, ...) {
    char buffer[2048 + 2];
    va_list arguments;
    va_start(arguments, format);
    int32_t n = CharCodeFormatString(932, 0, 932, GetWideCharCodeFormat(), buffer, 2048, format, arguments);
    va_end(arguments);
    // A failed format ends up as a lone line feed. It is added by hand because EndWithLineFeed
    // takes wide text.
    if (n < 0) n = 0;
    buffer[n] = '\n';
    buffer[n + 1] = '\0';
    LogTextCp932(buffer);
    return 0;
}

// ---------------------------------------------------------------------------
// On-screen log

namespace {

struct OnScreenLogState {
    int32_t Initialised;
    int32_t Shown;
    int32_t FontSize;
    int32_t OwnFont;  // -1 none yet, -2 creation failed, else a font handle
    int32_t FontNeeded;
    int32_t UserFont;
    int32_t AreaLeft, AreaTop, AreaRight, AreaBottom;  // all 0: the whole screen
    OnScreenLogLine Lines[ON_SCREEN_LOG_LINES];
};

OnScreenLogState OnScreen;

}  // namespace

int32_t CanDrawOnScreenLog() {
    if (GetLibraryWindowHandle() == nullptr) return 0;
    // Direct3D 11 draws on its device; the software renderer and Direct3D 9
    // both stand on the vertical-blank layer's DirectDraw object.
    if (GraphicsApiType == 2) return D3D11_HasDevice() != 0 ? 1 : 0;
    return GetDirectDraw7Object() != nullptr ? 1 : 0;
}

int32_t InitOnScreenLog() {
    // Tested before the early return below, so a draw after the window or device has gone fails
    // even though the log is initialised.
    if (CanDrawOnScreenLog() == 0) return -1;
    if (OnScreen.Initialised != 0) return 0;
    OnScreen.Initialised = 1;
    OnScreen.FontSize = 16;
    OnScreen.OwnFont = -1;
    OnScreen.FontNeeded = 1;
    OnScreen.Shown = 0;
    std::memset(OnScreen.Lines, 0, sizeof(OnScreen.Lines));
    return 0;
}

// Returns 0 whenever no font is asked for, even if an earlier attempt to make one failed.
int32_t CreateOnScreenLogFont() {
    if (OnScreen.FontNeeded == 0) return 0;
    FontCreateParams params;
    GetFontCreateParams(&params);
    OnScreen.OwnFont = CreateFontToHandleBase(&params, nullptr, OnScreen.FontSize, 4, 1, -1, -1, 0, -1, 0);
    if (OnScreen.OwnFont < 0) OnScreen.OwnFont = -2;
    else SetFontLostFlag(OnScreen.OwnFont, &OnScreen.FontNeeded);
    // Cleared after a failure too, so a font that cannot be made is not tried again at every draw.
    // The lost flag registered above can set it again later.
    OnScreen.FontNeeded = 0;
    return OnScreen.OwnFont < 0 ? -1 : 0;
}

int32_t IsOnScreenLogShown() { return OnScreen.Shown; }

int32_t DrawOnScreenLog() {
    if (InitOnScreenLog() != 0) return -1;
    int32_t left = OnScreen.AreaLeft, top = OnScreen.AreaTop;
    int32_t width = OnScreen.AreaRight - left, height = OnScreen.AreaBottom - top;
    // An area without width or height stands for the whole screen.
    if (width == 0 || height == 0) {
        left = top = 0;
        GetMainScreenSize(&width, &height);
    }
    CreateOnScreenLogFont();
    int32_t font = OnScreen.OwnFont, lineHeight = OnScreen.FontSize;
    // A negative size means there is no usable user font. The log then takes its own font and
    // forgets the handle.
    const int32_t userSize = OnScreen.UserFont > 0 ? GetFontHandleSize(OnScreen.UserFont) : -1;
    if (userSize >= 0) {
        font = OnScreen.UserFont;
        lineHeight = userSize;
    } else {
        OnScreen.UserFont = 0;
    }
    // A font of height 0 has no lines to lay out.
    const int32_t lines = lineHeight > 0 ? std::min(height / lineHeight, ON_SCREEN_LOG_LINES) : 0;
    // The last cell of a line is not drawn, so the scan ends there even if a line has no
    // terminator.
    constexpr int32_t shownChars = ON_SCREEN_LOG_LINE_CHARS - 1;
    // A height of 480 with a 16-pixel font gives 30 lines; 1440 would give 90 and is held to the
    // 80 that are stored.
    for (int32_t index = 0; index < lines; ++index) {
        const OnScreenLogLine& line = OnScreen.Lines[index];
        const int32_t y = top + index * lineHeight;
        int32_t x = left;
        // Runs of characters that share their colours are drawn in one call.
        for (int32_t at = 0; at < shownChars && line.Text[at] != 0;) {
            int32_t end = at + 1;
            while (end < shownChars && line.Text[end] != 0 && line.Color[end][0] == line.Color[at][0] &&
                   line.Color[end][1] == line.Color[at][1])
                ++end;
            DrawTextWithFontCore(x, y, line.Text + at, end - at, line.Color[at][0], font, line.Color[at][1], 0);
            // The measured width puts the next run right behind this one: "ERR ok" with three red
            // and three white characters takes two calls.
            x += MeasureTextWidthCore(line.Text + at, end - at, -1, font, 0);
            at = end;
        }
    }
    return 0;
}

// The stored lines and the shown flag survive this; the next InitOnScreenLog clears them.
int32_t EndOnScreenLog() {
    if (OnScreen.Initialised == 0) return 0;
    // The markers -1 and -2 are not handles and must not reach DestroyHandle.
    if (OnScreen.OwnFont > 0) DestroyHandle(OnScreen.OwnFont);
    OnScreen.FontNeeded = 1;
    OnScreen.OwnFont = -1;
    OnScreen.Initialised = 0;
    return 0;
}

OnScreenLogLine* OnScreenLogLinesForTest() { return OnScreen.Lines; }

void SetOnScreenLogForTest(int32_t shown, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           int32_t userFont) {
    OnScreen.Shown = shown;
    OnScreen.AreaLeft = left;
    OnScreen.AreaTop = top;
    OnScreen.AreaRight = right;
    OnScreen.AreaBottom = bottom;
    OnScreen.UserFont = userFont;
}

int32_t OnScreenLogFontForTest() { return OnScreen.OwnFont; }

}  // namespace VoDov
