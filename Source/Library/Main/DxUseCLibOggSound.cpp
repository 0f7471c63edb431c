// The Ogg Vorbis and Opus readers of the sound decoders, over vorbisfile and
// opusfile, reading through the decoder's stream routines.
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Source/Library/Main/DxIntRange.h"
#include "Source/Library/Main/DxChar.h"
#include "Source/Library/Main/DxMemory.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "Source/Library/Main/DxString.h"

namespace VoDov {

namespace {

// ---- stream callbacks ----

size_t VorbisRead(void* buffer, size_t size, size_t count, void* source) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr) return static_cast<size_t>(-1);
    return d->routines.Read(buffer, size, count, d->stream);
}

int VorbisSeek(void* source, ogg_int64_t offset, int origin) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr) return -1;
    return d->routines.Seek(d->stream, offset, origin);
}

long VorbisTell(void* source) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr) return -1;
    return static_cast<long>(d->routines.Tell(d->stream));
}

int NoClose(void*) { return 0; }

int OpusRead(void* source, unsigned char* buffer, int n) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr || n < 0) return -1;
    return static_cast<int>(d->routines.Read(buffer, 1, static_cast<size_t>(n), d->stream));
}

int OpusSeek(void* source, opus_int64 offset, int origin) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr) return -1;
    return d->routines.Seek(d->stream, offset, origin);
}

opus_int64 OpusTell(void* source) {
    auto* d = static_cast<SoundDecoder*>(source);
    if (d == nullptr) return -1;
    return d->routines.Tell(d->stream);
}

// ---- Ogg Vorbis ----

struct VorbisTrackView;

// The vorbisfile handle is larger than the decoder's state area: it lives in
// a block of its own.
struct VorbisState {
    int32_t opened;
    int32_t bytesPerSample;
    OggVorbis_File* file;
    int64_t loopStart;
    int64_t loopEnd;
    VorbisTrackView* track;  // the Vorbis pages of a multiplexed file; none for a plain one
};
static_assert(sizeof(VorbisState) <= sizeof(SoundDecoder::state));

VorbisState* VorbisOf(SoundDecoder* d) { return reinterpret_cast<VorbisState*>(d->state); }

// The loop area named by the LOOPSTART= and LOOPLENGTH= comments.
void ReadLoopComments(VorbisState* v, vorbis_comment* comments) {
    v->loopStart = -1;
    v->loopEnd = -1;
    if (comments == nullptr) return;
    bool hasStart = false;
    bool hasLength = false;
    int64_t start = 0;
    int64_t length = 0;
    for (int i = 0; i < comments->comments; ++i) {
        const char* text = comments->user_comments[i];
        if (text == nullptr) continue;
        // The value is read as the loop text file's are: a comment whose
        // text is no number still sets its value, to 0, and a later comment
        // replaces an earlier one.
        if (std::strncmp(text, "LOOPSTART=", 10) == 0) {
            start = CharCodeStrToInt64(CharFormatUtf8, text + 10);
            hasStart = true;
        } else if (std::strncmp(text, "LOOPLENGTH=", 11) == 0) {
            length = CharCodeStrToInt64(CharFormatUtf8, text + 11);
            hasLength = true;
        }
    }
    bool positiveLength = hasLength && length > 0;
    if (!hasStart && !positiveLength) return;
    if (!hasStart) {
        v->loopStart = 0;
        v->loopEnd = length;
    } else if (!positiveLength) {
        v->loopStart = start;
        v->loopEnd = static_cast<int64_t>(static_cast<int32_t>(ov_pcm_total(v->file, -1)));
    } else {
        // An end past the 64-bit range is held at its end: past every
        // stream, it is refused later as any end beyond the stream is.
        v->loopStart = start;
        v->loopEnd = HeldSum64(start, length);
    }
}

// ---- link header check ----
//
// vorbisfile's open of a seekable stream fetches the headers of every link of
// a chained file; when a later link's headers fail, it gives up the open but
// keeps the list of that link's stream numbers it had started. The open
// fails for such a file in any case, so the file is refused before it:
// every page is read in order, as the library's page reader sees them, and
// the headers of each link (a run of first-of-stream pages) are taken the way
// the library's open takes them.

// ---- setup header check ----
//
// The decoding library's setup reader lets through codebooks it cannot
// decode with, and fails on them only when it starts decoding:
// - a book with a value lookup (type 1 or 2) and dimension 0: for type 1 its
//   count of lookup values loops for ever when the decoder starts (every
//   book is made then, used or not); a type 2 one divides by the dimension
//   when a residue of type 0 decodes with it;
// - a book whose code lengths make no whole code tree fails the decoder's
//   start, but only once: the library keeps the books it made, that one
//   cleared to dimension 0, and the next start (after a seek) divides by the
//   dimension of a residue's class book. A single used entry makes a tree
//   to the library only with a length of 1;
// - a book of more than kMostUsedEntries used entries: the decoder's start
//   sorts its codes in blocks on the stack, 12 bytes an entry, and a book of
//   a million entries overflows a thread's whole stack.
// Every other field the decoder divides by or loops on (floor 0's order,
// rate, bark map and books, floor 1's posts, residue partition sizes and
// class books, couplings, modes) the setup reader checks itself.
//
// The library also builds whatever the header's counts call for, used or
// not, and a few kilobytes of header can ask for gigabytes: its setup reader
// keeps each book's code lengths and lookup values until the decoder starts,
// and the start builds each book's code tables and a value table of used
// entries x dimension floats, and each residue's decode map of
// classifications ^ (its class book's dimension) rows; each block then takes
// a floor 0 vector as long as the floor's order and its longest book, for
// every channel. A link's books, once started, stay built until the file
// closes; its decode maps go when the decoder moves on to the next link. The
// library works at such a header for minutes, and when an allocation fails
// it writes through the null it got. ReadSetupCost works all of that out
// from the header (each term as the library sizes it), and a file whose
// links would take more than kMostSetupBytes at once is refused.
//
// The header is read as far as the residues (codebooks, time-domain
// placeholders, floors, residues) and such a file is refused with the
// headers that fail, as the file the library cannot decode that it is; a
// header that cannot be read that far is left to the library, which refuses
// it itself.

class SetupBits {
public:
    SetupBits(const uint8_t* data, int64_t size) : data_(data), bits_(size * 8) {}
    // The next n bits (n <= 32), least significant first; -1 past the end.
    int64_t Read(int n) {
        if (n == 0) return 0;
        if (at_ + n > bits_) {
            at_ = bits_;
            return -1;
        }
        int64_t value = 0;
        for (int i = 0; i < n; ++i, ++at_) value |= int64_t{(data_[at_ >> 3] >> (at_ & 7)) & 1} << i;
        return value;
    }
    bool Skip(int64_t n) {
        if (n < 0 || n > bits_ - at_) return false;
        at_ += n;
        return true;
    }

private:
    const uint8_t* data_;
    int64_t bits_;
    int64_t at_ = 0;
};

int BitsOf(int64_t v) {
    int n = 0;
    for (; v > 0; v >>= 1) ++n;
    return n;
}

// The most used entries a codebook may have: far above any encoder's books,
// far below what the decoder's start can sort on a thread's stack.
constexpr int64_t kMostUsedEntries = 65536;

// The most bytes the library may build from the setup headers of one file
// at once: 25 times what the encoder's largest header takes (six channels at
// its top quality, 0.66 MB; a stereo one takes about 0.13 MB).
constexpr int64_t kMostSetupBytes = int64_t{16} << 20;

// The largest r with r^dimensions <= entries (dimensions >= 1).
int64_t LookupOneValues(int64_t entries, int64_t dimensions) {
    if (dimensions == 1) return entries;
    auto fits = [&](int64_t r) {
        int64_t product = 1;
        for (int64_t i = 0; i < dimensions; ++i) {
            product *= r;
            if (product > entries) return false;
        }
        return true;
    };
    int64_t r = 0;
    while (r < entries && fits(r + 1)) ++r;
    return r;
}

// What the library builds from one setup header, in bytes, each sum held
// just past kMostSetupBytes.
struct SetupCost {
    int64_t kept = 0;   // by the setup reader, until the link's decoder starts
    int64_t books = 0;  // the books a decoder start builds, kept until the file closes
    int64_t start = 0;  // the rest a decoder start builds, and for each block
    static void Add(int64_t& sum, int64_t bytes) {
        constexpr int64_t over = kMostSetupBytes + 1;
        sum = std::min(sum + std::min(bytes, over), over);
    }
};

// False when a codebook's lengths make no tree the decoder can start on, a
// book with a value lookup has no dimension, a book has more used entries
// than the decoder can sort, or a residue's class book has no dimension;
// true otherwise, also when the header cannot be read that far. `cost` gets
// what the library builds from the header (as far as it was read) for a
// stream of `channels` channels.
bool ReadSetupCost(const ogg_packet& packet, int64_t channels, SetupCost* cost) {
    *cost = SetupCost{};
    if (packet.bytes < 7 || packet.packet[0] != 5) return true;
    SetupBits b(packet.packet + 7, packet.bytes - 7);
    const int64_t books = b.Read(8) + 1;
    if (books <= 0) return true;
    std::vector<int64_t> dimensions;
    for (int64_t i = 0; i < books; ++i) {
        if (b.Read(24) != 0x564342) return true;
        const int64_t dims = b.Read(16), entries = b.Read(24), ordered = b.Read(1);
        if (dims < 0 || entries < 0 || ordered < 0) return true;
        dimensions.push_back(dims);
        // The setup reader's code lengths, a byte for each entry.
        SetupCost::Add(cost->kept, entries);
        // The code tree: the used entries' shares 2^(32 - length) must sum
        // to 2^32 exactly, unless one entry alone is used (or none).
        uint64_t share = 0;
        int64_t used = 0;
        int64_t length1 = 0;  // the length of the first used entry
        auto take = [&](int64_t length, int64_t count) {
            if (length > 32) return false;
            if (used == 0) length1 = length;
            share += static_cast<uint64_t>(count) << (32 - length);
            used += count;
            return true;
        };
        if (!ordered) {
            const int64_t sparse = b.Read(1);
            if (sparse < 0) return true;
            for (int64_t e = 0; e < entries; ++e) {
                const int64_t present = sparse ? b.Read(1) : 1;
                if (present < 0) return true;
                if (!present) continue;
                const int64_t length = b.Read(5) + 1;
                if (length <= 0 || !take(length, 1)) return true;
            }
        } else {
            int64_t length = b.Read(5) + 1;
            if (length <= 0) return true;
            for (int64_t e = 0; e < entries; ++length) {
                const int64_t count = b.Read(BitsOf(entries - e));
                if (count < 0) return true;
                e += count;
                if (e > entries) return true;
                if (count > 0 && !take(length, count)) return true;
            }
        }
        if (used > 1 && share != uint64_t{1} << 32) return false;
        if (used == 1 && length1 != 1) return false;
        if (used > kMostUsedEntries) return false;
        // The start's code tables for the used entries (their codes while
        // sorted, then the sorted codes, their entries and lengths: 13 bytes
        // an entry) and a first-bits table of at most 2^8 entries.
        if (used > 0) SetupCost::Add(cost->books, 13 * used + 4 * 256);
        const int64_t lookup = b.Read(4);
        if (lookup == 1 || lookup == 2) {
            if (dims < 1) return false;
            if (b.Read(32) < 0 || b.Read(32) < 0) return true;
            const int64_t valueBits = b.Read(4) + 1;
            if (valueBits <= 0 || b.Read(1) < 0) return true;
            const int64_t values = lookup == 1 ? LookupOneValues(entries, dims) : entries * dims;
            if (!b.Skip(values * valueBits)) return true;
            // The lookup values as read (a long each), and the start's value
            // table: a float for each dimension of each used entry.
            SetupCost::Add(cost->kept, 8 * values);
            SetupCost::Add(cost->books, 4 * used * dims);
        } else if (lookup != 0) {
            return true;
        }
    }
    const int64_t times = b.Read(6) + 1;
    if (times <= 0 || !b.Skip(16 * times)) return true;
    const int64_t floors = b.Read(6) + 1;
    if (floors <= 0) return true;
    for (int64_t i = 0; i < floors; ++i) {
        const int64_t type = b.Read(16);
        if (type == 0) {
            const int64_t order = b.Read(8);
            if (order < 0 || !b.Skip(16 + 16 + 6 + 8)) return true;
            const int64_t count = b.Read(4) + 1;
            if (count <= 0) return true;
            // Each block takes, for each channel, a vector of the order and
            // one vector of the floor's book, and one more float.
            int64_t longest = 0;
            for (int64_t k = 0; k < count; ++k) {
                const int64_t book = b.Read(8);
                if (book < 0) return true;
                if (book < books) longest = std::max(longest, dimensions[static_cast<size_t>(book)]);
            }
            SetupCost::Add(cost->start, 4 * channels * (order + longest + 1));
        } else if (type == 1) {
            const int64_t partitions = b.Read(5);
            if (partitions < 0) return true;
            std::vector<int64_t> classOf;
            int64_t classes = 0;
            for (int64_t p = 0; p < partitions; ++p) {
                classOf.push_back(b.Read(4));
                if (classOf.back() < 0) return true;
                classes = std::max(classes, classOf.back() + 1);
            }
            std::vector<int64_t> classDimensions;
            for (int64_t c = 0; c < classes; ++c) {
                classDimensions.push_back(b.Read(3) + 1);
                const int64_t subclasses = b.Read(2);
                if (classDimensions.back() <= 0 || subclasses < 0) return true;
                if (subclasses && b.Read(8) < 0) return true;
                if (!b.Skip(8 * (int64_t{1} << subclasses))) return true;
            }
            if (b.Read(2) < 0) return true;
            const int64_t rangeBits = b.Read(4);
            if (rangeBits < 0) return true;
            for (int64_t p = 0; p < partitions; ++p)
                if (!b.Skip(rangeBits * classDimensions[static_cast<size_t>(classOf[static_cast<size_t>(p)])]))
                    return true;
        } else {
            return true;
        }
    }
    const int64_t residues = b.Read(6) + 1;
    if (residues <= 0) return true;
    for (int64_t i = 0; i < residues; ++i) {
        const int64_t type = b.Read(16);
        if (type < 0 || type > 2 || !b.Skip(24 + 24 + 24)) return true;
        const int64_t classifications = b.Read(6) + 1, classBook = b.Read(8);
        if (classifications <= 0 || classBook < 0) return true;
        int64_t stages = 0;
        for (int64_t c = 0; c < classifications; ++c) {
            int64_t cascade = b.Read(3);
            const int64_t more = b.Read(1);
            if (cascade < 0 || more < 0) return true;
            if (more) {
                const int64_t high = b.Read(5);
                if (high < 0) return true;
                cascade |= high << 3;
            }
            for (; cascade != 0; cascade &= cascade - 1) ++stages;
        }
        if (!b.Skip(8 * stages)) return true;
        if (classBook >= books) continue;  // the setup reader refuses it
        const int64_t words = dimensions[static_cast<size_t>(classBook)];
        if (words < 1) return false;
        // The decode map: a row of `words` classes for each of the
        // classifications^words class words, each row a block of its own
        // (counted with 16 bytes of the allocator's), and a pointer to it.
        int64_t rows = 1;
        for (int64_t w = 0; w < words && rows <= kMostSetupBytes; ++w) rows *= classifications;
        SetupCost::Add(cost->start, rows * (8 + 16 + 4 * words));
        // Each classification's stage books: a pointer for it, eight for its stages.
        SetupCost::Add(cost->start, 72 * classifications);
    }
    return true;
}

// What the setup headers of a file's links take together: the library's
// setup reader keeps every link's tables from the open on, and the books a
// decoder start builds stay with their link, so a play through every link
// holds them all; the rest a start builds is one link's at a time.
struct SetupTotals {
    int64_t kept = 0;
    int64_t books = 0;
    int64_t start = 0;  // the most of any link
};

// The headers of one link, taken page by page.
class LinkHeaderCheck {
public:
    enum Result { Pending, Complete, Failed };

    explicit LinkHeaderCheck(SetupTotals* totals) : totals_(totals) {
        ogg_stream_init(&stream_, 0);
        vorbis_info_init(&info_);
        vorbis_comment_init(&comments_);
    }
    ~LinkHeaderCheck() {
        vorbis_comment_clear(&comments_);
        vorbis_info_clear(&info_);
        ogg_stream_clear(&stream_);
    }
    LinkHeaderCheck(const LinkHeaderCheck&) = delete;
    LinkHeaderCheck& operator=(const LinkHeaderCheck&) = delete;

    Result Take(ogg_page* page) {
        if (result_ != Pending) return result_;
        int serial = ogg_page_serialno(page);
        if (inFirstPages_) {
            // The Vorbis stream's own page right after its first page ends
            // the run of first pages; so does any page that is not a first page.
            if (haveStream_ && serial == stream_.serialno) {
                inFirstPages_ = false;
                ogg_stream_pagein(&stream_, page);
                return TakePackets();
            }
            if (!ogg_page_bos(page)) {
                inFirstPages_ = false;
                return result_ = haveStream_ ? TakePackets() : Failed;
            }
            for (int seen : serials_)
                if (seen == serial) return result_ = Failed;
            serials_.push_back(serial);
            if (!haveStream_) {
                ogg_stream_reset_serialno(&stream_, serial);
                ogg_stream_pagein(&stream_, page);
                ogg_packet packet;
                if (ogg_stream_packetout(&stream_, &packet) > 0 && vorbis_synthesis_idheader(&packet)) {
                    haveStream_ = true;
                    if (vorbis_synthesis_headerin(&info_, &comments_, &packet) != 0) return result_ = Failed;
                    headers_ = 1;
                }
            }
            return Pending;
        }
        if (serial == stream_.serialno) {
            ogg_stream_pagein(&stream_, page);
            return TakePackets();
        }
        // The library lets one first page of another link pass while it
        // still waits for these headers, not a second.
        if (ogg_page_bos(page)) {
            if (sawLaterFirstPage_) return result_ = Failed;
            sawLaterFirstPage_ = true;
        }
        return Pending;
    }

    // The stream ended before the headers did.
    Result Finish() { return result_ == Pending ? Failed : result_; }

private:
    Result TakePackets() {
        while (headers_ < 3) {
            ogg_packet packet;
            int got = ogg_stream_packetout(&stream_, &packet);
            if (got == 0) return Pending;
            if (got < 0) return result_ = Failed;
            // The setup header is judged before the library's setup reader
            // builds anything from it.
            if (headers_ == 2 && !SetupFits(packet)) return result_ = Failed;
            if (vorbis_synthesis_headerin(&info_, &comments_, &packet) != 0) return result_ = Failed;
            ++headers_;
        }
        return result_ = Complete;
    }

    bool SetupFits(const ogg_packet& packet) {
        SetupCost cost;
        if (!ReadSetupCost(packet, info_.channels, &cost)) return false;
        SetupCost::Add(totals_->kept, cost.kept);
        SetupCost::Add(totals_->books, cost.books);
        totals_->start = std::max(totals_->start, cost.start);
        return totals_->kept + totals_->books + totals_->start <= kMostSetupBytes;
    }

    SetupTotals* totals_;
    ogg_stream_state stream_;
    vorbis_info info_;
    vorbis_comment comments_;
    std::vector<int> serials_;
    Result result_ = Pending;
    bool inFirstPages_ = true;
    bool haveStream_ = false;
    bool sawLaterFirstPage_ = false;
    int headers_ = 0;
};

// ---- page walk ----

enum class Walk { Done, NoPosition, SeekFailed };

// Hands `visit` (page, its offset in the stream) every page from where the
// stream stands, in order, as the library's page reader finds them, until
// `visit` answers false or the stream ends. A stream that does not begin with
// a first page, or shows no page at all within the window the library
// searches, is left after its first page or that window. The stream is put
// back where it was.
template <class Visit>
Walk WalkPages(const StreamRoutines* r, StreamHandle s, Visit visit) {
    // The library looks for the first page within this many bytes.
    constexpr long kFirstPageWindow = 65536;
    constexpr long kChunk = 65536;
    const int64_t start = r->Tell(s);
    if (start < 0) return Walk::NoPosition;
    // A stream shorter than a chunk is read in one step with room for one
    // byte more: the same reads and ends as in chunks, without a 64 KiB block
    // for a few bytes.
    long chunk = kChunk;
    if (r->Seek(s, 0, SEEK_END) == 0) {
        const int64_t end = r->Tell(s);
        if (end >= start && end - start < kChunk) chunk = static_cast<long>(end - start) + 1;
    }
    if (r->Seek(s, start, SEEK_SET) != 0) return Walk::SeekFailed;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    bool anyPage = false;
    int64_t consumed = 0;
    for (bool atEnd = false;;) {
        ogg_page page;
        long step = ogg_sync_pageseek(&sync, &page);
        if (step < 0) {
            consumed -= step;
            continue;
        }
        if (step == 0) {
            if (atEnd) break;
            if (!anyPage && consumed >= kFirstPageWindow) break;
            char* buffer = ogg_sync_buffer(&sync, chunk);
            if (buffer == nullptr) break;
            size_t got = r->Read(buffer, 1, static_cast<size_t>(chunk), s);
            if (got == static_cast<size_t>(-1) || got > static_cast<size_t>(chunk)) got = 0;
            ogg_sync_wrote(&sync, static_cast<long>(got));
            atEnd = got == 0;
            continue;
        }
        const int64_t at = start + consumed;
        consumed += step;
        if (!anyPage) {
            anyPage = true;
            // A stream that does not begin with a first page is no Vorbis
            // file to the library: nothing of it is kept.
            if (!ogg_page_bos(&page)) break;
        }
        if (!visit(&page, at)) break;
    }
    ogg_sync_clear(&sync);
    return r->Seek(s, start, SEEK_SET) == 0 ? Walk::Done : Walk::SeekFailed;
}

// False when some link of the stream would fail the library's open after it
// began that link; true otherwise (the library then decides). The stream is
// left where it was.
bool LinksHaveWholeHeaders(const StreamRoutines* r, StreamHandle s) {
    std::vector<std::unique_ptr<LinkHeaderCheck>> checks;
    SetupTotals totals;
    bool ok = true;
    bool lastWasFirst = false;
    const Walk walk = WalkPages(r, s, [&](ogg_page* page, int64_t) {
        bool first = ogg_page_bos(page) != 0;
        for (size_t i = 0; i < checks.size() && ok;) {
            LinkHeaderCheck::Result result = checks[i]->Take(page);
            if (result == LinkHeaderCheck::Failed) ok = false;
            if (result == LinkHeaderCheck::Complete) {
                checks.erase(checks.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (ok && first && !lastWasFirst) {
            // A new link begins here.
            checks.push_back(std::make_unique<LinkHeaderCheck>(&totals));
            LinkHeaderCheck::Result result = checks.back()->Take(page);
            if (result == LinkHeaderCheck::Failed) ok = false;
        }
        lastWasFirst = first;
        return ok;
    });
    if (walk == Walk::NoPosition) return true;
    for (const auto& check : checks)
        if (ok && check->Finish() == LinkHeaderCheck::Failed) ok = false;
    return ok && walk == Walk::Done;
}

// ---- the Vorbis track of a multiplexed file ----
//
// vorbisfile reads files whose links hold a Vorbis stream alone. Beside the
// pages of another stream (a movie's pictures) its open leaves the file at
// its end, and its seeks fail or land elsewhere, depending on where the other
// stream's pages fall. Such a file is read through a view that holds only the
// pages of each link's Vorbis stream, in file order: to vorbisfile a plain,
// possibly chained, Vorbis file. Where the other streams' pages stand (before,
// between or after the Vorbis headers) makes no difference to it.

// A run of the view's bytes that lies in one piece in the source.
struct TrackPiece {
    int64_t source;  // offset in the source stream
    int64_t view;    // offset in the view
    int64_t size;
};

struct VorbisTrackView {
    StreamRoutines routines;  // the source stream's
    StreamHandle stream;
    std::vector<TrackPiece> pieces;
    int64_t size;
    int64_t position;
    int32_t endFlag;
};

VorbisTrackView* ViewOf(StreamHandle s) { return reinterpret_cast<VorbisTrackView*>(s); }

int64_t TrackTell(StreamHandle s) { return ViewOf(s)->position; }

// As a memory stream: a target outside the view is held to its ends.
int TrackSeek(StreamHandle s, int64_t offset, int origin) {
    VorbisTrackView* v = ViewOf(s);
    const int64_t base = origin == SEEK_CUR ? v->position : origin == SEEK_END ? v->size : 0;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) offset = 0;
    v->position = offset < -base ? 0 : offset > v->size - base ? v->size : base + offset;
    v->endFlag = 0;
    return 0;
}

size_t TrackRead(void* buffer, size_t elementSize, size_t count, StreamHandle s) {
    VorbisTrackView* v = ViewOf(s);
    if (elementSize == 0 || count == 0) return 0;
    const size_t left = static_cast<size_t>(v->size - v->position);
    const size_t wanted = count > left / elementSize ? left / elementSize * elementSize : count * elementSize;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    // The piece that holds the position: the last one that starts at or before it.
    size_t index = static_cast<size_t>(
        std::upper_bound(v->pieces.begin(), v->pieces.end(), v->position,
                         [](int64_t at, const TrackPiece& p) { return at < p.view; }) -
        v->pieces.begin());
    for (; done < wanted && index > 0 && index <= v->pieces.size(); ++index) {
        const TrackPiece& p = v->pieces[index - 1];
        const int64_t inside = v->position - p.view;
        if (inside < 0 || inside >= p.size) break;
        const size_t take =
            static_cast<size_t>(std::min<int64_t>(p.size - inside, static_cast<int64_t>(wanted - done)));
        if (v->routines.Seek(v->stream, p.source + inside, SEEK_SET) != 0) break;
        size_t got = v->routines.Read(out + done, 1, take, v->stream);
        if (got == static_cast<size_t>(-1) || got > take) got = 0;
        done += got;
        v->position += static_cast<int64_t>(got);
        if (got < take) break;
    }
    v->endFlag = done < wanted || v->position >= v->size ? 1 : 0;
    return done / elementSize;
}

int TrackEof(StreamHandle s) { return ViewOf(s)->endFlag; }
int TrackIdle(StreamHandle) { return 1; }
int TrackClose(StreamHandle) { return 0; }

const StreamRoutines TrackRoutines = {TrackTell, TrackSeek, TrackRead, TrackEof, TrackIdle, TrackClose};

size_t TrackVorbisRead(void* buffer, size_t size, size_t count, void* source) {
    if (source == nullptr) return static_cast<size_t>(-1);
    return TrackRead(buffer, size, count, reinterpret_cast<StreamHandle>(source));
}
int TrackVorbisSeek(void* source, ogg_int64_t offset, int origin) {
    return source == nullptr ? -1 : TrackSeek(reinterpret_cast<StreamHandle>(source), offset, origin);
}
long TrackVorbisTell(void* source) {
    return source == nullptr ? -1 : static_cast<long>(TrackTell(reinterpret_cast<StreamHandle>(source)));
}

// Whether a first page opens a Vorbis stream: its packet is a Vorbis
// identification header.
bool OpensVorbisStream(ogg_page* page) {
    ogg_stream_state stream;
    ogg_stream_init(&stream, ogg_page_serialno(page));
    ogg_packet packet;
    const bool vorbis = ogg_stream_pagein(&stream, page) == 0 && ogg_stream_packetout(&stream, &packet) > 0 &&
                        vorbis_synthesis_idheader(&packet) != 0;
    ogg_stream_clear(&stream);
    return vorbis;
}

// Whether the stream's first link begins with first pages of more than one
// stream. Reads only as far as that run of first pages.
bool FirstLinkIsMultiplexed(const StreamRoutines* r, StreamHandle s) {
    int firstPages = 0;
    WalkPages(r, s, [&](ogg_page* page, int64_t) {
        if (!ogg_page_bos(page)) return false;
        return ++firstPages < 2;
    });
    return firstPages >= 2;
}

// Gathers the pages of each link's first Vorbis stream. False when none is
// found.
bool GatherVorbisTrack(VorbisTrackView* v) {
    bool lastWasFirst = false;
    bool haveSerial = false;
    int serial = 0;
    const Walk walk = WalkPages(&v->routines, v->stream, [&](ogg_page* page, int64_t at) {
        const bool first = ogg_page_bos(page) != 0;
        if (first && !lastWasFirst) haveSerial = false;  // a new link begins here
        lastWasFirst = first;
        if (first && !haveSerial && OpensVorbisStream(page)) {
            serial = ogg_page_serialno(page);
            haveSerial = true;
        }
        if (!haveSerial || ogg_page_serialno(page) != serial) return true;
        const int64_t size = page->header_len + page->body_len;
        if (!v->pieces.empty() && v->pieces.back().source + v->pieces.back().size == at) {
            v->pieces.back().size += size;  // right after the page before
        } else {
            v->pieces.push_back(TrackPiece{at, v->size, size});
        }
        v->size += size;
        return true;
    });
    return walk == Walk::Done && !v->pieces.empty();
}

void FreeTrackView(VorbisState* v);

int OpenVorbisFile(SoundDecoder* d, VorbisState* v) {
    const StreamRoutines* routines = &d->routines;
    StreamHandle stream = d->stream;
    void* source = d;
    ov_callbacks callbacks{VorbisRead, VorbisSeek, NoClose, VorbisTell};
    if (FirstLinkIsMultiplexed(&d->routines, d->stream)) {
        v->track = new (std::nothrow) VorbisTrackView{d->routines, d->stream, {}, 0, 0, 0};
        if (v->track == nullptr || !GatherVorbisTrack(v->track)) {
            FreeTrackView(v);
            return -1;
        }
        routines = &TrackRoutines;
        stream = reinterpret_cast<StreamHandle>(v->track);
        source = v->track;
        callbacks = ov_callbacks{TrackVorbisRead, TrackVorbisSeek, NoClose, TrackVorbisTell};
    }
    if (!LinksHaveWholeHeaders(routines, stream)) {
        FreeTrackView(v);
        return -1;
    }
    v->file = static_cast<OggVorbis_File*>(AllocTaggedZeroed(sizeof(OggVorbis_File), __FILE__, __LINE__));
    if (v->file == nullptr || ov_open_callbacks(source, v->file, nullptr, 0, callbacks) != 0) {
        if (v->file != nullptr) FreeTagged(v->file);
        v->file = nullptr;
        FreeTrackView(v);
        return -1;
    }
    return 0;
}

void FreeTrackView(VorbisState* v) {
    delete v->track;
    v->track = nullptr;
}

// ---- Opus ----

struct OpusState {
    int32_t opened;
    int32_t blockSize;
    OggOpusFile* file;
};
static_assert(sizeof(OpusState) <= sizeof(SoundDecoder::state));

OpusState* OpusOf(SoundDecoder* d) { return reinterpret_cast<OpusState*>(d->state); }

}  // namespace

// ---- Ogg Vorbis entry points ----

int SndConv_SetupOggVorbis(SoundDecoder* d) {
    std::memset(d->state, 0, sizeof d->state);
    VorbisState* v = VorbisOf(d);
    int32_t bytes = d->oggBytesPerSample == 1 ? 1 : 2;
    // Both readers are vorbisfile; a multiplexed file is handed to it as the
    // pages of its first Vorbis stream alone. The second reader is asked for
    // movies, whose Vorbis track shares the file with video.
    if (OpenVorbisFile(d, v) != 0) return -1;
    v->opened = 1;
    vorbis_info* info = ov_info(v->file, -1);
    vorbis_comment* comments = ov_comment(v->file, -1);
    if (info == nullptr || info->channels < 1 || info->channels > 255 || info->rate < 1) {
        SndConv_CloseOggVorbis(d);
        return -1;
    }
    // vorbisfile leaves a chained file at the start of its second link after
    // the open: both readers start such a file over.
    if (ov_pcm_tell(v->file) != 0 && ov_pcm_seek(v->file, 0) != 0) {
        SndConv_CloseOggVorbis(d);
        return -1;
    }
    ReadLoopComments(v, comments);
    v->bytesPerSample = bytes;
    SoundWaveFormat out{};
    out.formatTag = 1;
    out.channels = static_cast<uint16_t>(info->channels);
    out.samplesPerSec = static_cast<uint32_t>(info->rate);
    out.bitsPerSample = static_cast<uint16_t>(8 * bytes);
    out.blockAlign = static_cast<uint16_t>(bytes * info->channels);
    out.avgBytesPerSec = static_cast<uint32_t>(info->rate) * out.blockAlign;
    d->outFormat = out;
    d->outCapacity = 4096;
    int64_t total = ov_pcm_total(v->file, -1);
    d->dataSize = total < 0 ? 0 : total * bytes * info->channels;
    d->kind = SOUNDDECODER_OGGVORBIS;
    return 0;
}

int SndConv_ConvertOggVorbis(SoundDecoder* d) {
    VorbisState* v = VorbisOf(d);
    if (!v->opened) return -1;
    int link = 0;
    long got = ov_read(v->file, reinterpret_cast<char*>(d->outBuffer), static_cast<int>(d->outCapacity), 0,
                       v->bytesPerSample, v->bytesPerSample == 1 ? 0 : 1, &link);
    if (got <= 0) return -1;
    // A later link with another channel count would not fit the format handed out.
    vorbis_info* info = ov_info(v->file, link);
    if (info == nullptr || info->channels != d->outFormat.channels) return -1;
    d->outWaiting = got;
    return 0;
}

int SndConv_SeekOggVorbis(SoundDecoder* d, int64_t sample) {
    VorbisState* v = VorbisOf(d);
    if (!v->opened) return -1;
    if (ov_pcm_seek(v->file, sample) != 0) return -1;
    d->outWaiting = 0;
    d->outReadOffset = 0;
    d->outPosition = sample * d->outFormat.blockAlign;
    return 0;
}

int64_t SndConv_GetDecodedSizeOggVorbis(SoundDecoder* d) {
    VorbisState* v = VorbisOf(d);
    if (!v->opened) return 0;
    int64_t total = ov_pcm_total(v->file, -1);
    return total < 0 ? 0 : total * v->bytesPerSample * d->outFormat.channels;
}

int SndConv_GetLoopAreaOggVorbis(SoundDecoder* d, int64_t* start, int64_t* end) {
    VorbisState* v = VorbisOf(d);
    *start = v->opened ? v->loopStart : -1;
    *end = v->opened ? v->loopEnd : -1;
    return *start < 0 ? -1 : 0;
}

int SndConv_CloseOggVorbis(SoundDecoder* d) {
    VorbisState* v = VorbisOf(d);
    if (v->file != nullptr) {
        if (v->opened) ov_clear(v->file);
        FreeTagged(v->file);
    }
    v->file = nullptr;
    v->opened = 0;
    FreeTrackView(v);
    return 0;
}

// ---- Opus entry points ----

int SndConv_SetupOpus(SoundDecoder* d) {
    std::memset(d->state, 0, sizeof d->state);
    OpusState* o = OpusOf(d);
    OpusFileCallbacks callbacks{OpusRead, OpusSeek, OpusTell, NoClose};
    o->file = op_open_callbacks(d, &callbacks, nullptr, 0, nullptr);
    if (o->file == nullptr) return -1;
    o->opened = 1;
    const OpusHead* head = op_head(o->file, -1);
    if (head == nullptr || head->channel_count < 1) {
        SndConv_CloseOpus(d);
        return -1;
    }
    SoundWaveFormat out{};
    out.formatTag = 1;
    out.channels = static_cast<uint16_t>(head->channel_count);
    out.samplesPerSec = 48000;
    out.bitsPerSample = 16;
    out.blockAlign = static_cast<uint16_t>(2 * head->channel_count);
    out.avgBytesPerSec = 48000u * out.blockAlign;
    o->blockSize = out.blockAlign;
    d->outFormat = out;
    d->outCapacity = 4096;
    int64_t total = op_pcm_total(o->file, -1);
    d->dataSize = total < 0 ? 0 : total * o->blockSize;
    d->kind = SOUNDDECODER_OPUS;
    return 0;
}

int SndConv_ConvertOpus(SoundDecoder* d) {
    OpusState* o = OpusOf(d);
    if (!o->opened) return -1;
    int link = 0;
    int got = op_read(o->file, reinterpret_cast<opus_int16*>(d->outBuffer),
                      static_cast<int>(d->outCapacity / o->blockSize), &link);
    if (got <= 0) return -1;
    // Values written are got x the link's channels: another count than the
    // format's would hand out bytes op_read never wrote.
    if (op_channel_count(o->file, link) != d->outFormat.channels) return -1;
    d->outWaiting = static_cast<int64_t>(got) * o->blockSize;
    return 0;
}

int SndConv_SeekOpus(SoundDecoder* d, int64_t sample) {
    OpusState* o = OpusOf(d);
    if (!o->opened) return -1;
    if (op_pcm_seek(o->file, sample) != 0) return -1;
    d->outWaiting = 0;
    d->outReadOffset = 0;
    d->outPosition = sample * d->outFormat.blockAlign;
    return 0;
}

int64_t SndConv_GetDecodedSizeOpus(SoundDecoder* d) {
    OpusState* o = OpusOf(d);
    if (!o->opened) return 0;
    int64_t total = op_pcm_total(o->file, -1);
    return total < 0 ? 0 : total * o->blockSize;
}

int SndConv_CloseOpus(SoundDecoder* d) {
    OpusState* o = OpusOf(d);
    if (o->opened && o->file != nullptr) op_free(o->file);
    o->file = nullptr;
    o->opened = 0;
    return 0;
}

}  // namespace VoDov
