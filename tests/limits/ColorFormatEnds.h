// Every number field of a colour format record at each end of its type, one
// field at a time: the rows that take a caller's format all sweep it alike.
#pragma once

#include "SweepSupport.h"

#include "Source/Library/Main/DxBaseImage.h"

#include <cstdint>
#include <functional>
#include <string>

namespace LimitsTest {

// Calls `row` with `base` changed in one field (or, for the palette, one
// channel of every entry), named "<field>=<value>".
inline void ForEachColorFormatEnd(const VoDov::ColorFormatRecord& base,
                                  const std::function<void(const std::string&, const VoDov::ColorFormatRecord&)>& row) {
    using VoDov::ColorFormatRecord;
    using VoDov::ColorPaletteEntry;
    // Takes a pointer to member so that one loop serves each of the byte fields listed below;
    // `base` and `row` are captured by reference and used only while the function runs.
    auto bytes = [&](const char* name, uint8_t ColorFormatRecord::*field) {
        for (uint8_t v : TypeEnds<uint8_t>()) {
            // A fresh copy for each value keeps the other fields at the caller's values. The copy
            // dies at the end of the pass, so a row that keeps the record must copy it.
            ColorFormatRecord f = base;
            f.*field = v;
            // std::to_string widens the byte to int, so 255 under "RedBits" gives "RedBits=255",
            // not a character.
            row(std::string(name) + "=" + std::to_string(v), f);
        }
    };
    // Related fields are not adjusted to match: with RedBits at 255, RedShift and RedMask stay as
    // in `base`, so a row must expect records that contradict themselves.
    bytes("Type", &ColorFormatRecord::Type);
    bytes("ChannelCount", &ColorFormatRecord::ChannelCount);
    bytes("ChannelBits", &ColorFormatRecord::ChannelBits);
    bytes("IsFloat", &ColorFormatRecord::IsFloat);
    bytes("BytesPerPixel", &ColorFormatRecord::BytesPerPixel);
    bytes("ColorBits", &ColorFormatRecord::ColorBits);
    bytes("UnusedShift", &ColorFormatRecord::UnusedShift);
    bytes("UnusedBits", &ColorFormatRecord::UnusedBits);
    bytes("RedBits", &ColorFormatRecord::RedBits);
    bytes("GreenBits", &ColorFormatRecord::GreenBits);
    bytes("BlueBits", &ColorFormatRecord::BlueBits);
    bytes("AlphaBits", &ColorFormatRecord::AlphaBits);
    bytes("RedShift", &ColorFormatRecord::RedShift);
    bytes("GreenShift", &ColorFormatRecord::GreenShift);
    bytes("BlueShift", &ColorFormatRecord::BlueShift);
    bytes("AlphaShift", &ColorFormatRecord::AlphaShift);
    // The five masks share the label "mask"; only the order of calls tells them apart.
    for (uint32_t ColorFormatRecord::*mask : {&ColorFormatRecord::RedMask, &ColorFormatRecord::GreenMask,
                                              &ColorFormatRecord::BlueMask, &ColorFormatRecord::AlphaMask,
                                              &ColorFormatRecord::UnusedMask})
        for (uint32_t v : TypeEnds<uint32_t>()) {
            ColorFormatRecord f = base;
            f.*mask = v;
            row("mask=" + std::to_string(v), f);
        }
    // The index is signed, so its ends are taken from int32_t, not from the masks' unsigned type.
    for (int32_t v : TypeEnds<int32_t>()) {
        ColorFormatRecord f = base;
        f.HighestPaletteIndex = v;
        row("HighestPaletteIndex=" + std::to_string(v), f);
    }
    for (uint8_t ColorPaletteEntry::*channel : {&ColorPaletteEntry::Blue, &ColorPaletteEntry::Green,
                                                &ColorPaletteEntry::Red, &ColorPaletteEntry::Alpha})
        for (uint8_t v : TypeEnds<uint8_t>()) {
            ColorFormatRecord f = base;
            // The reference makes the write reach the record's own palette; the other three
            // channels keep their values.
            for (ColorPaletteEntry& e : f.Palette) e.*channel = v;
            row("palette=" + std::to_string(v), f);
        }
}

}  // namespace LimitsTest
