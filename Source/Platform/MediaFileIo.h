// FFmpeg's input callbacks over a file of the platform's file layer, shared by
// the filter graph and the source reader. Only the platform's media sources
// include this (it names FFmpeg's types).
#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVIOContext;
struct AVDictionary;

namespace Platform::MediaFileIo {

// The file handle is the I/O context's opaque pointer.
int ReadPacket(void* file, uint8_t* buffer, int size);
int64_t Seek(void* file, int64_t offset, int whence);
// No demuxer may open another file or address: playlists, references and
// segment lists end here.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);

}  // namespace Platform::MediaFileIo
