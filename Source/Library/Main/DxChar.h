// Character-code formats: the current narrow and wide text formats, the
// primitives that measure, read and write one character or walk a string, and
// the conversions between any two formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VoDov {

// A code-page number naming a text format.
using CharCodeFormat = int32_t;

inline constexpr CharCodeFormat CharFormatShiftJis = 932;
inline constexpr CharCodeFormat CharFormatGbk = 936;
inline constexpr CharCodeFormat CharFormatUhc = 949;
inline constexpr CharCodeFormat CharFormatBig5 = 950;
inline constexpr CharCodeFormat CharFormatWindows1252 = 1252;
inline constexpr CharCodeFormat CharFormatUtf16Le = 1200;
inline constexpr CharCodeFormat CharFormatUtf16Be = 1201;
// The library's own numbers, not system code pages.
inline constexpr CharCodeFormat CharFormatIso8859_15 = 32764;
inline constexpr CharCodeFormat CharFormatPassThrough = 32765;  // byte value = character U+0000-U+00FF
inline constexpr CharCodeFormat CharFormatUtf32Le = 32766;
inline constexpr CharCodeFormat CharFormatUtf32Be = 32767;
inline constexpr CharCodeFormat CharFormatUtf8 = 65001;

// CharSetKind: the character-set number the font code reads.
inline constexpr int32_t CharSetShiftJis = 1;
inline constexpr int32_t CharSetUhc = 2;
inline constexpr int32_t CharSetBig5 = 3;
inline constexpr int32_t CharSetGb2312 = 4;
inline constexpr int32_t CharSetWindows1252 = 5;
inline constexpr int32_t CharSetIso8859_15 = 6;
inline constexpr int32_t CharSetUtf8 = 7;

// ---- Current formats -------------------------------------------------------

// Nothing to prepare: conversion tables are built on first use. Returns 0.
int32_t StartCharCodeModule();
// Makes format the narrow format (unchecked) and sets CharSetKind from it; the
// wide format becomes 1200 when not yet chosen. Returns 0.
int32_t SelectCharCodeFormat(CharCodeFormat format);
// Chooses the narrow format from the system's OEM code page unless a
// CharSetKind is already set.
void PickDefaultCharFormat();
void SetCharSetKind(int32_t kind);
void SetWideCharCodeFormat(CharCodeFormat format);
int32_t GetCharSetKind();
// The current narrow and wide formats, picking the defaults when still 0.
CharCodeFormat GetCharCodeFormat();
CharCodeFormat GetWideCharCodeFormat();

// ---- Single characters -----------------------------------------------------
// A character code is the byte (or lead * 256 + trail) for the code-page
// formats and the code point for the UTF formats. Texts end with one zero
// unit of the format's unit size. A character cut short by the terminator
// reads as the end of the text. In UTF-8 an ill-formed sequence (a lead byte
// followed by a byte that is not 10xxxxxx, an overlong form, a surrogate or a
// value above U+10FFFF) reads as U+FFFD over the bytes it spans up to the
// first byte that does not continue it.

// Bytes per code unit: 1, 2 or 4; -1 for an unrecognised format.
int32_t CharFormatUnitSize(CharCodeFormat format);
// Byte length of the character at text (a terminator measures one unit; a
// cut-short character measures up to the terminator); -1 at a byte that starts
// no character or for an unrecognised format.
int32_t CharByteCount(const void* text, CharCodeFormat format);
int32_t GetCharByteCount(CharCodeFormat format, const void* text);
// The code of the character at text; byteCountOut (may be null) gets its byte
// length. A terminator gives 0 and the unit size; a byte that starts no
// character, a cut-short character or an unrecognised format 0 and 0.
uint32_t GetCharCodeAt(const void* text, CharCodeFormat format, int32_t* byteCountOut);
// As GetCharCodeAt, and adds the character's length in code units to
// *unitCounter (may be null).
uint32_t ReadCharCode(const void* text, CharCodeFormat format, int32_t* byteCountOut, int32_t* unitCounter);
// Encodes code into destination (null only measures) when it fits in
// capacityBytes; returns its byte length, 0 when it does not fit or cannot be
// written in the format.
int32_t StoreCharCodeAt(uint32_t code, CharCodeFormat format, void* destination, size_t capacityBytes);
// As StoreCharCodeAt without a capacity.
int32_t WriteCharCode(uint32_t code, CharCodeFormat format, void* destination);

// ---- Walking a string ------------------------------------------------------

// Character number index; index = character count gives the terminator;
// beyond that, or past a byte that starts no character, null.
const void* CharCodeStrCharAt(const void* text, CharCodeFormat format, int32_t index);
// Characters before the terminator, a byte that starts no character or a code 0.
int32_t CharCodeStrCharCount(const void* text, CharCodeFormat format);
// Bytes for the codes of the text as 32-bit values closed by a 0 entry:
// 4 * (characters + 1). Fills codesOut when given. Stops as CharCodeStrCharCount.
size_t DecodeCharCodeString(const void* text, CharCodeFormat format, uint32_t* codesOut);

// ---- Conversion ------------------------------------------------------------

// The code of the character in destinationFormat, 0 when it has none there.
uint32_t RecodeCharacter(uint32_t code, CharCodeFormat sourceFormat, CharCodeFormat destinationFormat);
// Converts source (sourceUnits code units; negative: up to the terminator; a
// zero unit ends it either way) into destination within destinationBytes and
// returns the bytes written, terminator included. With a null destination
// returns the bytes the whole result needs. 0 when the destination cannot
// hold even the terminator.
size_t ConvertString(const void* source, int32_t sourceUnits, CharCodeFormat sourceFormat, void* destination,
                     size_t destinationBytes, CharCodeFormat destinationFormat);

}  // namespace VoDov
