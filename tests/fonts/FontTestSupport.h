// Shared pieces of the fonts tests: the installed files they read with
// FreeType themselves, and font files made from them for one test.
#pragma once

#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace fonttest {

inline const char* const DejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* const IpaexGothic = "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf";
inline const char* const IpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
inline const char* const NotoSansCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// A FreeType face of a file (for a collection the face of that family), or
// null. Freed by CloseFace.
FT_Face OpenFace(const char* path, const char* family = nullptr);
void CloseFace(FT_Face face);

// A copy of DejaVu Sans whose family reads `family` (exactly 11 bytes, the
// length of "DejaVu Sans"), in the test's folder; with `hugeBox` its em is 16
// units and its bounding box 20000 units wide, so that at 16 pixels a glyph
// cell is 20000 pixels. Returns the file name ("" on failure).
std::string MakeRenamedDejaVu(const char* family, bool hugeBox);

}  // namespace fonttest
