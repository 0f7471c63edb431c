// Shared helpers of the image readers: exact reads against the bytes left in
// the stream and the pixel-area limit.
#pragma once

#include <cstdint>
#include <cstring>

#include "Source/Library/Main/DxImageLoad.h"

namespace VoDov {

// A reader's view of its stream. Every read is checked against the bytes
// that remain, so a short source never hands out partial elements.
class ReaderIo {
public:
    explicit ReaderIo(ImageReaderStream* stream) : s_(stream) {
        const int64_t start = Tell();
        s_->Routines.Seek(s_->Handle, 0, 2);
        size_ = s_->Routines.Tell(s_->Handle);
        s_->Routines.Seek(s_->Handle, start, 0);
    }
    int64_t Size() const { return size_; }
    int64_t Tell() const { return s_->Routines.Tell(s_->Handle); }
    int64_t Remaining() const {
        const int64_t left = size_ - Tell();
        return left > 0 ? left : 0;
    }
    bool SeekTo(int64_t offset) {
        if (offset < 0 || offset > size_) return false;
        s_->Routines.Seek(s_->Handle, offset, 0);
        return Tell() == offset;
    }
    bool Skip(int64_t bytes) { return bytes >= 0 && bytes <= Remaining() && SeekTo(Tell() + bytes); }
    bool Read(void* buffer, uint64_t bytes) {
        if (bytes == 0) return true;
        if (bytes > static_cast<uint64_t>(Remaining())) return false;
        return s_->Routines.Read(buffer, static_cast<size_t>(bytes), 1, s_->Handle) == 1;
    }

private:
    ImageReaderStream* s_;
    int64_t size_ = 0;
};

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Bytes of a width x height x bytesPerPixel area, or 0 when a side is not
// positive or above the side limit, or the area is above the load limit.
inline uint64_t CheckedPixelBytes(int64_t width, int64_t height, int64_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0) return 0;
    if (width > INT32_MAX || height > INT32_MAX) return 0;
    const int64_t side = GetImageLoadMaxPixelSide();
    if (width > side || height > side) return 0;
    const uint64_t limit = GetImageLoadMaxPixelBytes();
    const uint64_t row = static_cast<uint64_t>(width) * static_cast<uint64_t>(bytesPerPixel);
    if (row > limit) return 0;
    const uint64_t total = row * static_cast<uint64_t>(height);
    if (total / static_cast<uint64_t>(height) != row || total > limit) return 0;
    return total;
}

// Draws a DIB (header and bits) through GDI into a 24-bit top-down section
// and makes image an RGB24 copy of it. 0 on success, -1 on failure.
int DrawDibIntoRgb24Image(const Platform::BITMAPINFO* info, const void* bits, int64_t width, int64_t height,
                          BASEIMAGE* image);

}  // namespace VoDov
