#include "game/shell/ErrorMessage.h"

#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxLog.h"

#include <initializer_list>

// Minimal stand-in until the full error screen lands: the lines go to the
// library log, nothing is shown and nothing waits.
void ShowErrorMessage(const char* line1, const char* line2, const char* line3) {
    for (const char* line : {line1, line2, line3}) {
        if (line == nullptr || *line == 0) continue;
        char16_t text[512];
        if (VoDov::ConvertString(line, -1, VoDov::CharFormatUtf8, text, sizeof text - 2 * sizeof(char16_t),
                                 VoDov::CharFormatUtf16Le) == 0)
            continue;
        size_t n = 0;
        while (text[n] != 0) ++n;
        text[n] = u'\n';
        text[n + 1] = 0;
        VoDov::LogWideText(text);
    }
}
