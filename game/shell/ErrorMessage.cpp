#include "game/shell/ErrorMessage.h"

#include "Source/Library/Main/DxLog.h"

#include <string>

// Minimal stand-in until the full error screen lands.
void ShowErrorMessage(const char* line1, const char* line2, const char* line3) {
    std::u16string text;
    for (const char* line : {line1, line2, line3}) {
        if (line == nullptr) continue;
        // The lines are UTF-8; bytes above 0x7f are logged as '?' here.
        for (const char* c = line; *c != 0; ++c) text.push_back(static_cast<unsigned char>(*c) < 0x80 ? char16_t(*c) : u'?');
        text.push_back(u' ');
    }
    text.push_back(u'\n');
    VoDov::LogWideText(text.c_str());
}
