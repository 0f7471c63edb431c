#include "DshowSupport.h"

#include <cstring>

namespace DshowTest {

using namespace Platform;

VoDov::D_CMediaType VideoType(const GUID& subtype, int32_t width, int32_t height, uint32_t clrUsed, size_t colours) {
    VoDov::D_CMediaType t;
    t.majortype = MEDIATYPE_Video;
    t.subtype = subtype;
    t.formattype = FORMAT_VideoInfo;
    std::vector<uint8_t> block(sizeof(VIDEOINFOHEADER) + colours * 4);
    VIDEOINFOHEADER info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biClrUsed = clrUsed;
    std::memcpy(block.data(), &info, sizeof info);
    for (size_t i = 0; i < colours; ++i) {
        block[sizeof info + i * 4 + 0] = static_cast<uint8_t>(i + 1);  // blue
        block[sizeof info + i * 4 + 1] = 0x22;
        block[sizeof info + i * 4 + 2] = 0x33;
    }
    t.SetFormat(block.data(), static_cast<DWORD>(block.size()));
    return t;
}

}  // namespace DshowTest
