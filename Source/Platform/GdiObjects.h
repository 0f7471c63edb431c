// The objects behind GDI handles, shared by the bitmap and the font areas of
// this layer (never included outside Source/Platform).
#pragma once

#include "Source/Platform/Base.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {

struct HWND__;
struct FontObject;

// A bitmap (a DIB section), or a font when `font` is set.
struct GdiObject {
    LONG width;
    LONG height;
    int bitCount;
    DWORD masks[3];  // 16/32-bit sections
    std::vector<uint8_t> colours;  // 8-bit sections: the colour table, 4 bytes an entry (blue, green, red, 0)
    size_t pitch;
    uint8_t* bits;
    FontObject* font;
};

struct GdiContext {
    GdiObject* selected = nullptr;  // the bitmap
    HWND__* window = nullptr;       // a window's context
    bool screen = false;            // the screen's context
    bool drew = false;              // something was drawn on the window
    GdiObject* font = nullptr;
    DWORD textColour = 0;          // 0x00BBGGRR
    DWORD backColour = 0xFFFFFF;
    int backMode = 2;  // OPAQUE
};

// Frees a font's own data (Font.cpp); the GdiObject is freed by its caller.
void DestroyFontObject(FontObject* font);

// A font for this layer's own windows to write `text` in (Font.cpp): the
// installed sans-serif face fontconfig ranks first among the proportional
// ones that have every character of the text, at pixelHeight pixels to the
// em. Null when no face can be had; freed with DeleteObject.
GdiObject* CreateProportionalFontFor(const char16_t* text, int pixelHeight);

}  // namespace Platform
