// Opens a sound decoder on arbitrary bytes, decodes in odd blocks, seeks and
// decodes the whole stream.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxLog.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"

namespace {

// ---- Ogg Vorbis files with comments taken from the input
//
// An input that begins with the line "LOOPTAGS" carries comment lines up to
// an empty line, then an Ogg Vorbis file. The file's comment header is
// replaced by one that holds those lines, and every page is written again
// with its number and checksum mended, so that a changed comment reaches the
// reader's loop code instead of failing the page's checksum or the header's
// lengths.

uint32_t OggCrc(const uint8_t* p, size_t n) {
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

struct OggPage {
    std::vector<uint8_t> head;  // 27 bytes and the lacing values
    std::vector<uint8_t> body;
};

// The pages of the file, or none when it does not read as pages.
std::vector<OggPage> SplitPages(const uint8_t* p, size_t n) {
    std::vector<OggPage> pages;
    size_t at = 0;
    while (at + 27 <= n) {
        if (std::memcmp(p + at, "OggS", 4) != 0) return {};
        const size_t segments = p[at + 26];
        if (at + 27 + segments > n) return {};
        size_t bodySize = 0;
        for (size_t i = 0; i < segments; ++i) bodySize += p[at + 27 + i];
        const size_t headSize = 27 + segments;
        if (at + headSize + bodySize > n) return {};
        pages.push_back({std::vector<uint8_t>(p + at, p + at + headSize),
                         std::vector<uint8_t>(p + at + headSize, p + at + headSize + bodySize)});
        at += headSize + bodySize;
    }
    return pages;
}

// Appends one page of `segments` lacing values and `body`, numbered `sequence`.
void WritePage(std::vector<uint8_t>& out, const std::vector<uint8_t>& firstHead, uint8_t type, uint32_t sequence,
               const std::vector<uint8_t>& lacing, const uint8_t* body, size_t bodySize) {
    const size_t at = out.size();
    out.insert(out.end(), firstHead.begin(), firstHead.begin() + 27);
    out[at + 5] = type;
    std::memset(&out[at + 6], 0, 8);  // granule position 0: a header page
    PutU32(out, at + 18, sequence);
    PutU32(out, at + 22, 0);
    out[at + 26] = static_cast<uint8_t>(lacing.size());
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), body, body + bodySize);
    PutU32(out, at + 22, OggCrc(&out[at], out.size() - at));
}

std::vector<uint8_t> BuildWithComments(const uint8_t* data, size_t size) {
    const char magic[] = "LOOPTAGS\n";
    if (size < sizeof magic - 1 || std::memcmp(data, magic, sizeof magic - 1) != 0) return {};
    std::vector<std::string> comments;
    size_t at = sizeof magic - 1;
    for (;;) {
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
        if (end == nullptr) return {};
        const size_t length = static_cast<size_t>(end - (data + at));
        const size_t next = at + length + 1;
        if (length == 0) {
            at = next;
            break;
        }
        if (comments.size() < 64) comments.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at = next;
    }
    std::vector<OggPage> pages = SplitPages(data + at, size - at);
    // The three header packets: the first page holds the identification,
    // the pages up to the one where the third packet ends the other two.
    if (pages.size() < 2) return {};
    std::vector<std::vector<uint8_t>> packets(1);
    size_t headerPages = 0;
    for (size_t i = 1; i < pages.size() && headerPages == 0; ++i) {
        size_t offset = 0;
        const size_t segments = pages[i].head[26];
        for (size_t k = 0; k < segments; ++k) {
            const size_t lace = pages[i].head[27 + k];
            packets.back().insert(packets.back().end(), pages[i].body.begin() + offset,
                                  pages[i].body.begin() + offset + lace);
            offset += lace;
            if (lace < 255) {
                if (packets.size() == 2) {
                    // The third packet must end its page.
                    if (k + 1 != segments) return {};
                    headerPages = i + 1;
                    break;
                }
                packets.emplace_back();
            }
        }
    }
    if (headerPages == 0 || packets.size() != 2) return {};
    std::vector<uint8_t> comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 1, 0, 0, 0, 'x'};
    const size_t countAt = comment.size();
    comment.resize(countAt + 4);
    PutU32(comment, countAt, static_cast<uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        const size_t lengthAt = comment.size();
        comment.resize(lengthAt + 4);
        PutU32(comment, lengthAt, static_cast<uint32_t>(c.size()));
        comment.insert(comment.end(), c.begin(), c.end());
    }
    comment.push_back(1);
    const std::vector<uint8_t>& setup = packets[1];

    std::vector<uint8_t> out;
    const std::vector<uint8_t>& first = pages[0].head;
    WritePage(out, first, first[5], 0, std::vector<uint8_t>(first.begin() + 27, first.end()), pages[0].body.data(),
              pages[0].body.size());
    // The comment and setup packets, laced over as many pages as they need.
    std::vector<uint8_t> lacing, body;
    for (const std::vector<uint8_t>* packet : {static_cast<const std::vector<uint8_t>*>(&comment), &setup}) {
        size_t left = packet->size();
        for (;;) {
            const size_t lace = std::min<size_t>(left, 255);
            lacing.push_back(static_cast<uint8_t>(lace));
            left -= lace;
            if (lace < 255) break;
        }
        body.insert(body.end(), packet->begin(), packet->end());
    }
    uint32_t sequence = 1;
    size_t bodyAt = 0;
    bool continued = false;
    for (size_t from = 0; from < lacing.size(); from += 255) {
        const size_t to = std::min(lacing.size(), from + 255);
        std::vector<uint8_t> part(lacing.begin() + from, lacing.begin() + to);
        size_t bytes = 0;
        for (uint8_t l : part) bytes += l;
        WritePage(out, first, continued ? 1 : 0, sequence++, part, body.data() + bodyAt, bytes);
        bodyAt += bytes;
        continued = part.back() == 255;
    }
    for (size_t i = headerPages; i < pages.size(); ++i) {
        const size_t pageAt = out.size();
        out.insert(out.end(), pages[i].head.begin(), pages[i].head.end());
        out.insert(out.end(), pages[i].body.begin(), pages[i].body.end());
        PutU32(out, pageAt + 18, sequence++);
        PutU32(out, pageAt + 22, 0);
        PutU32(out, pageAt + 22, OggCrc(&out[pageAt], out.size() - pageAt));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace VoDov;
    const std::vector<uint8_t> built = BuildWithComments(data, size);
    if (!built.empty()) {
        data = built.data();
        size = built.size();
    }
    // Refused files are logged: formatted as ever, but not appended to a log
    // file that grows with every input.
    static const int quiet = SetLogEnabled(0);
    (void)quiet;
    if (size > (1u << 24)) return 0;
    // The whole decode reserves the length the stream states, which a
    // damaged rate or size field makes tens of megabytes for a few kilobytes
    // of sound; the sanitizer maps and poisons every such block afresh. Past
    // 1 MiB the decode is refused, which is a path of its own.
    SoundWholeDecodeLimit = int64_t{1} << 20;
    MemoryStreamRecord* stream = CreateMemoryStream(data, static_cast<int32_t>(size));
    if (stream == nullptr) return 0;
    const StreamRoutines* routines = GetMemoryStreamFunctions();
    SoundDecoder decoder{};
    // The last byte picks the Ogg reader, as a movie's sound would.
    int32_t variant = size > 0 && (data[size - 1] & 1) ? 1 : 0;
    if (OpenSoundDecoder(&decoder, routines, reinterpret_cast<StreamHandle>(stream), 0, 2, variant) == 0) {
        int64_t total = GetDecodedSize(&decoder);
        int64_t start = 0;
        int64_t end = 0;
        GetLoopArea(&decoder, &start, &end);
        std::vector<uint8_t> block(4099);
        int64_t decoded = 0;
        // Odd block sizes from 1 to 4099 bytes; the step stays below 4099. The
        // first 16 KiB meet every size class and refill the decoder's output
        // several times; decoding on only repeats that (a short input of a
        // rich format decodes to megabytes), and the whole decode below still
        // reads the length the stream states.
        for (int64_t step = 1; decoded < (int64_t{16} << 10); step = (step * 3 + 1) % 4099) {
            int64_t n = step + 1;
            int64_t got = DecodeSoundBlock(&decoder, block.data(), n);
            decoded += got;
            if (got < n) break;
        }
        int64_t samples = decoder.outFormat.blockAlign ? total / decoder.outFormat.blockAlign : 0;
        SeekSoundDecoder(&decoder, samples / 2);
        // A block cut short met the end of the stream: one that holds less
        // than it states was just decoded to its end looking for its middle,
        // and a seek past the stated end would decode it all once more.
        if (DecodeSoundBlock(&decoder, block.data(), 333) == 333) {
            SeekSoundDecoder(&decoder, samples + 5);
            DecodeSoundBlock(&decoder, block.data(), 17);
        }
        void* whole = nullptr;
        int64_t wholeSize = 0;
        SoundWaveFormat format{};
        if (DecodeWholeSound(&decoder, &format, &whole, &wholeSize) == 0) FreeTagged(whole);
        CloseSoundDecoder(&decoder);
    }
    routines->Close(reinterpret_cast<StreamHandle>(stream));
    return 0;
}
