// Coded texts: UTF-8 text with code blocks between its characters, and the
// walkers that every floor needs (the data and save readers upgrade stored
// texts, the interpreter searches and copies them, the screen draws them).
//
// A code block is byte 0x01, a length byte L (the bytes after the 0x01: L
// itself, the code and the arguments), the code number, then the arguments.
// Numeric arguments are base-64 digits with 14 added to each, most
// significant first; the leading digit is not reduced, so it may pass 63.
// Coded texts come from downloads, files, imports and saves, so any byte may
// be 0x01: the walkers skip only well-formed blocks (IsCodeBlockAt) and treat
// every other 0x01 as an ordinary byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Code numbers of the blocks.
enum TextCode : uint8_t {
    TextCodeBackslash = 1,      // a literal backslash
    TextCodeColour = 2,         // 3 digits, 0x01: colour 0..9999
    TextCodeFontSize = 3,       // 2 digits, 0x01: size 2..999
    TextCodeLineHeight = 4,     // 2 digits, 0x01: height of the current line
    TextCodeEdgeOn = 5,
    TextCodeEdgeOff = 6,
    TextCodeLetterSpacing = 7,  // 1 byte n + 120
    TextCodeRuby = 9,           // base text "," ruby text "]" follow
    TextCodeFastOff = 11,
    TextCodeSpeed = 12,         // 3 digits, 0x01: 1..60000, 65535 the default
    TextCodeWait = 14,
    TextCodeKeyWait = 15,
    TextCodeAutoClose = 16,
    TextCodeFontSlot = 17,      // 1 byte n + 14, 0x01
    TextCodeLineSpacing = 18,   // 2 digits: n + 1000
    TextCodeAlignLeft = 19,
    TextCodeAlignCentre = 20,
    TextCodeAlignRight = 21,
    TextCodeIcon = 22,          // 3 digits
    TextCodeImage = 23,         // file name follows up to "]"
    TextCodeMoveX = 24,         // 2 digits, 0x01: n + 5000
    TextCodeMoveY = 25,
    TextCodeSmoothOn = 26,
    TextCodeSmoothOff = 27,
    TextCodePenX = 29,
    TextCodePenY = 30,
    TextCodeIconSecond = 31,    // 3 digits
    TextCodeFastOn = 32,
    TextCodeEdgeColour = 33,    // 3 digits: n + 1
    TextCodeImageSecond = 34,   // file name follows up to "]"
    TextCodeEdgeWidth = 35,     // 2 digits, 0x01
    TextCodeShadowColour = 36,  // 3 digits: n + 1
    TextCodeImageSize = 37,     // 3 digits
    TextCodeLineStartX = 38,    // 2 digits, 0x01: n + 5000
    TextCodeFontSizeBy = 39,    // 2 digits, 0x01: n + 5000
    TextCodeShadowOn = 40,
    TextCodeShadowOff = 41,
};

// The kind that TokeniseTextCodes records for an escape. 10-52 are value
// escapes (replaced by text); the others become blocks, drop a CR or insert
// a picture's file name.
enum EscapeKind : int32_t {
    EscapeBackslash = 1,        // "\\"
    EscapeUnknown = 2,          // a backslash that starts no escape
    EscapeVariable = 10,        // "\v[", "\v1[" .. "\v9[" are 11 .. 19
    EscapeString = 20,          // "\s["
    EscapeSelf = 30,            // "\self["
    EscapeCommonSelf = 31,      // "\cself["
    EscapeSystemValue = 40,     // "\sys["
    EscapeSystemString = 41,    // "\sysS["
    EscapeUserDatabase = 50,    // "\udb["
    EscapeVariableDatabase = 51,  // "\cdb["
    EscapeSystemDatabase = 52,  // "\sdb["
    EscapeCarriageReturn = 100,
    EscapeColour = 101,
    EscapeFont = 102,
    EscapeFontSize = 103,
    EscapeLineHeight = 104,
    EscapeEdgeOn = 105,
    EscapeEdgeOff = 106,
    EscapeLetterSpacing = 107,
    EscapeRuby = 108,
    EscapeFastOn = 112,
    EscapeFastOff = 113,
    EscapeSpeed = 114,
    EscapeWait = 116,
    EscapeKeyWait = 117,
    EscapeAutoClose = 120,
    EscapeLineSpacing = 122,
    EscapeAlignLeft = 123,
    EscapeAlignCentre = 124,
    EscapeAlignRight = 125,
    EscapeIcon = 126,
    EscapeImage = 127,
    EscapeMoveX = 130,
    EscapeMoveY = 131,
    EscapeSmoothOn = 132,
    EscapeSmoothOff = 133,
    EscapePenX = 135,
    EscapePenY = 136,
    EscapeIconSecond = 137,
    EscapeEdgeColour = 141,
    EscapeImageSecond = 142,
    EscapeEdgeWidth = 143,
    EscapeShadowColour = 144,
    EscapeImageSize = 145,
    EscapeLineStartX = 146,
    EscapeFontSizeBy = 147,
    EscapeShadowOn = 148,
    EscapeShadowOff = 149,
    EscapePicture = 150,
};

// The block length L of a code (the bytes after its 0x01), 0 for a number
// that no block carries.
int32_t TextCodeLength(int32_t code);

// The byte length (L + 1) of a well-formed block starting at p, else 0: byte
// 0x01, L of at least 2, the whole block inside the text, and for a code of
// the table its own L and every digit at least 14 (the value byte of the
// font-slot code may be any byte).
size_t CodeBlockSizeAt(const std::string& text, size_t p);
inline bool IsCodeBlockAt(const std::string& text, size_t p) { return CodeBlockSizeAt(text, p) != 0; }

// Appends count base-64 digits of value (count 2 or 3; value not negative).
void AppendTextCodeDigits(std::string& out, int32_t value, int32_t count);
// The block of a code without arguments (0x01 0x02 code).
std::string MakeTextCodeBlock(TextCode code);
// The block of a numeric code with its value (clamped by the caller).
std::string MakeTextCodeBlock(TextCode code, int32_t value);

// Appends, in increasing position order, the byte offset and kind of every
// escape found in text. With valuesOnly only the value escapes (10-52) are
// recorded and everything else stays as written. Blocks are skipped whole.
void TokeniseTextCodes(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                       bool valuesOnly);

// Gives blocks without arguments back their escape writing, drops the
// position and icon blocks of length 5 and keeps every other block.
std::string RestoreTextEscapes(std::string text);
// Turns the two-byte code marks of texts stored before format version 125
// into blocks; unchanged when the text holds no 0x01.
std::string UpgradeTextCodes(std::string text);
// The offset of the first match of pattern at or after start, -1 when none
// (or for an empty pattern or a negative start). Patterns of 1 to 3 bytes
// skip blocks unless they begin with 0x01; longer ones match anywhere.
int32_t FindInCodedText(const std::string& text, const std::string& pattern, int32_t start);
// The readable bytes: blocks dropped, ruby reduced to its base text, image
// escapes with their file names dropped.
std::string CodedTextToPlain(const std::string& text);
