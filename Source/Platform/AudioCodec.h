// The audio compression manager: conversion streams from compressed wave
// formats to 16-bit PCM at the source's channels and rate. MPEG audio (tags
// 0x55 and 0x50) decodes through libmpg123, MS-ADPCM (2) and IMA-ADPCM (0x11)
// through decoders of our own; every other format is not possible. Reached
// through "msacm32.dll" in the module registry.
#pragma once

#include "Source/Platform/AudioOut.h"
#include "Source/Platform/Base.h"

namespace Platform {

using MMRESULT = UINT;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;

inline constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr WORD WAVE_FORMAT_MPEG = 0x0050;
inline constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
inline constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;

struct AcmStream;
using HACMSTREAM = AcmStream*;

struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    uintptr_t dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    uintptr_t dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    uintptr_t dwDstUser;
    DWORD dwReservedDriver[10];
};

// The PCM format a source decodes to (the destination's tag preset to PCM).
MMRESULT acmFormatSuggest(void* driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationBytes,
                          DWORD flags);
// The source format is read with its extra bytes (cbSize of them after the
// 18-byte head); the caller keeps them readable.
MMRESULT acmStreamOpen(HACMSTREAM* stream, void* driver, const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                       void* filter, uintptr_t callback, uintptr_t instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmMetrics(void* object, UINT metric, void* value);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
// Converts what it can: never more output than cbDstLength, and with the
// block-align flag whole source blocks only; cbSrcLengthUsed tells the
// source bytes taken.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);

}  // namespace Platform
