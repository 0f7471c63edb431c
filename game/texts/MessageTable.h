// Localised message texts.
// Minimal stand-in until the full texts lands.
#pragma once

// The text of the current language for a Japanese source text (UTF-8).
const char* GetMessageText(const char* japanese);
