// Localised message texts.
//
// Every text the runtime shows is written in the code as its Japanese source
// text (the key, UTF-8) and passed through GetMessageText, which yields the
// text of the current MessageLanguage: 0 Japanese (the key itself), 1 English.
// Keys match only byte for byte. An absent key, or any other language,
// yields "<ERROR STRING>".
//
// Narrow results live in a ring of 30 strings per thread: a result stays
// intact while the same thread makes 29 more successful lookups; failed
// lookups take no slot. A caller that keeps a result longer copies it.
// Most texts are printf-style formats: format them with FormatMessageText
// (the library's formatter, in UTF-8; game/base/MessageFormat.h), never with
// the C library's printf family, which reads "%I64d" differently.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "game/base/MessageFormat.h"

// The current language's text for a key, UTF-8.
const char* GetMessageText(std::string_view key);
// The same lookup in UTF-16; the text stays valid until the first
// GetMessageTextW call after the language changed.
const char16_t* GetMessageTextW(std::u16string_view key);

// How a row's English text came about.
enum class MessageRowKind : uint8_t {
    Kept,  // came with the row and is used as it stands
    Same,  // the key itself serves in English
    New,   // written for this runtime
};
struct MessageRow {
    MessageRowKind kind;
    std::string_view key;
    std::string_view english;  // the key for Same rows
};
// Every row of the table, in table order.
std::span<const MessageRow> GetMessageRows();

// The current language's text for `key`, formatted with the arguments of the key.
template <typename... Args>
std::string FormatMessageText(std::string_view key, Args... args) {
    return MessageTextDetail::Format(GetMessageText(key), args...);
}
