// Text conversion helpers of the shell.
// Minimal stand-in until the full shell lands.
#pragma once

#include <string>

// Converts text in the code page named by the locale ("jpn_jpn.932") to UTF-8.
std::string CodePageToUtf8(const std::string& text, const char* localeName, int flags);
// Converts UTF-8 text to the code page named by the locale.
std::string Utf8ToCodePage(const std::string& text, const char* localeName);
// Converts UTF-8 text to UTF-16.
std::u16string Utf8ToWide(const std::string& text);
