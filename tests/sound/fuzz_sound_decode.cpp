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
#include "tests/sound/VorbisSetupForm.h"

namespace {

// ---- Ogg Vorbis files with comments and setup fields taken from the input
//
// An input that begins with the line "LOOPTAGS" carries comment lines up to
// an empty line, then optionally the line "SETUP" and setup-header edit lines
// ("book 3 dimensions 0", see VorbisSetupForm.h) up to an empty line, then an
// Ogg Vorbis file. The file's comment header is replaced by one that holds
// those lines, its setup header is read into fields, edited and written
// again with every count and length it then needs, and every page is written
// again with its number and checksum mended. So a changed comment reaches the
// reader's loop code, and a changed codebook, floor or residue field (packed
// in bits the byte mutations would only tear) reaches the setup check and
// the decoder, instead of failing the page's checksum or the header's lengths.

std::vector<uint8_t> BuildWithComments(const uint8_t* data, size_t size) {
    namespace form = VorbisSetupForm;
    const char magic[] = "LOOPTAGS\n";
    if (size < sizeof magic - 1 || std::memcmp(data, magic, sizeof magic - 1) != 0) return {};
    size_t at = sizeof magic - 1;
    // The lines up to an empty one (at most 64 kept).
    const auto readLines = [&](std::vector<std::string>* lines) {
        for (;;) {
            const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + at, '\n', size - at));
            if (end == nullptr) return false;
            const size_t length = static_cast<size_t>(end - (data + at));
            const size_t next = at + length + 1;
            if (length == 0) {
                at = next;
                return true;
            }
            if (lines->size() < 64) lines->emplace_back(reinterpret_cast<const char*>(data + at), length);
            at = next;
        }
    };
    std::vector<std::string> comments, edits;
    if (!readLines(&comments)) return {};
    const char setupMagic[] = "SETUP\n";
    const bool editSetup = size - at >= sizeof setupMagic - 1 && std::memcmp(data + at, setupMagic, sizeof setupMagic - 1) == 0;
    if (editSetup) {
        at += sizeof setupMagic - 1;
        if (!readLines(&edits)) return {};
    }
    const std::vector<form::OggPage> pages = form::SplitPages(data + at, size - at);
    std::vector<std::vector<uint8_t>> packets;
    size_t headerPages = 0;
    if (!form::SplitHeaders(pages, &packets, &headerPages)) return {};
    std::vector<uint8_t> comment = {3, 'v', 'o', 'r', 'b', 'i', 's', 1, 0, 0, 0, 'x'};
    const size_t countAt = comment.size();
    comment.resize(countAt + 4);
    form::PutU32(comment, countAt, static_cast<uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        const size_t lengthAt = comment.size();
        comment.resize(lengthAt + 4);
        form::PutU32(comment, lengthAt, static_cast<uint32_t>(c.size()));
        comment.insert(comment.end(), c.begin(), c.end());
    }
    comment.push_back(1);
    std::vector<uint8_t> setup = packets[1];
    if (editSetup) {
        // Edits that name no field are passed over; a header that does not
        // read as fields is kept as it is.
        form::Setup fields;
        if (pages[0].body.size() >= 12 && form::Parse(setup, pages[0].body[11], &fields)) {
            for (const std::string& edit : edits) form::Apply(&fields, edit);
            // A header of at most 256 KiB: a few edits of a count would
            // otherwise write megabytes of code lengths for every input.
            std::vector<uint8_t> written = form::Write(fields, size_t{1} << 18);
            if (!written.empty()) setup = std::move(written);
        }
    }
    return form::Rebuild(pages, headerPages, comment, setup);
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
