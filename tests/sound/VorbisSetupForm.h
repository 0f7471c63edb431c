// The Vorbis setup header as fields, and Ogg Vorbis files rebuilt around
// changed headers: the sound tests and the sound decode harness change a
// codebook's dimension, a residue's type or a floor's values, and get a file
// whose header is still well formed (every count and length written as the
// changed fields call for) and whose pages carry their right numbers and
// checksums.
//
// Edits are text lines "KIND INDEX FIELD [SUB...] VALUE", for example
// "book 3 dimensions 0" or "residue 0 stagebook 2 1 7". An index one past the
// end of a list appends a copy of its last item. Values are taken modulo the
// field's width when written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace VorbisSetupForm {

// ---- bits, least significant first

class BitReader {
public:
    // Keeps the pointer and copies nothing, so the bytes must outlive the reader.
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(static_cast<uint64_t>(size) * 8) {}
    // The next n bits (n <= 32); sets `failed` past the end.
    uint32_t Read(int n) {
        // Collects one bit per step, the first bit read becoming the lowest: from the byte 0x16,
        // Read(3) gives 6 and the next Read(2) gives 2. A width of 0 returns 0 without touching
        // the stream.
        uint32_t value = 0;
        for (int i = 0; i < n; ++i, ++at_) {
            if (at_ >= bits_) {
                // Bits gathered before the end are thrown away, and the position stays at the end,
                // so later reads of one bit or more fail too.
                failed = true;
                return 0;
            }
            value |= static_cast<uint32_t>((data_[at_ >> 3] >> (at_ & 7)) & 1) << i;
        }
        return value;
    }
    // Nothing clears this once set, which lets Parse read on through short loops and judge the
    // whole packet at its end.
    bool failed = false;

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t at_ = 0;
};

class BitWriter {
public:
    // Takes the low n bits and drops the rest, which is where the wrap to a field's width comes
    // from: -1 written in 5 bits comes out as 31.
    void Write(uint64_t value, int n) {
        for (int i = 0; i < n; ++i, ++at_) {
            // A byte is added only when a bit needs it, so the unused high bits of the last byte
            // stay zero.
            if ((at_ & 7) == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<uint8_t>(1u << (at_ & 7));
        }
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t at_ = 0;
};

// Zero and negative values need 0 bits; 7 needs 3 and 8 needs 4. Parse and Write both take the
// widths of ordered runs and channel numbers from here, so they stay in step.
inline int BitsOf(int64_t v) {
    int n = 0;
    for (; v > 0; v >>= 1) ++n;
    return n;
}

// The largest r with r^dimensions <= entries; 0 without dimensions (the
// count a decoder reads for such a book).
inline int64_t LookupOneValues(int64_t entries, int64_t dimensions) {
    if (dimensions < 1 || entries < 1) return 0;
    int64_t r = 0;
    for (;;) {
        // Counting up in integers avoids the rounding of a floating-point root. For 10 entries and
        // 2 dimensions, 3 * 3 = 9 fits and 4 * 4 = 16 does not, so the result is 3.
        int64_t product = 1;
        bool fits = true;
        // Stopping at the first product above the entry count keeps the numbers small even with
        // thousands of dimensions.
        for (int64_t i = 0; i < dimensions && fits; ++i) {
            product *= r + 1;
            fits = product <= entries;
        }
        if (!fits) return r;
        ++r;
    }
}

// ---- the fields

struct Book {
    // Values that the header stores less one, such as lengths, first and bits, are held here at
    // their real size. The wide signed type lets an edit put any number in; Write cuts it to the
    // field's width.
    int64_t dimensions = 1, entries = 1;
    int64_t ordered = 0, sparse = 0;
    std::vector<int64_t> lengths;  // unordered: per entry, 0 = absent (sparse)
    int64_t first = 1;             // ordered: the first length
    std::vector<int64_t> runs;     // ordered: entries per length from `first` on
    // min and delta stay the raw 32-bit words of the header and are not turned into numbers, so
    // they come back out bit for bit.
    int64_t lookup = 0, min = 0, delta = 0, bits = 1, sequence = 0;
    // Lookup 1 needs LookupOneValues(entries, dimensions) of these, lookup 2 needs entries *
    // dimensions.
    std::vector<int64_t> values;
};

// The fields of both types sit side by side and the type picks which set is written. Changing a
// type 1 floor to type 0 thus writes the type 0 defaults unless further edits fill them in.
struct Floor {
    int64_t type = 1;
    // type 0
    int64_t order = 0, rate = 0, barkmap = 0, ampbits = 0, ampdb = 0;
    std::vector<int64_t> books;
    // type 1
    std::vector<int64_t> partitionClass;
    struct Class {
        int64_t dimensions = 1, subclasses = 0, master = 0;
        std::vector<int64_t> subbooks;  // stored + 1, as in the header
    };
    // Indexed by the numbers in partitionClass; Parse fills it up to the highest class in use.
    std::vector<Class> classes;
    int64_t multiplier = 1, rangebits = 0;
    // One flat list in partition order: a partition whose class has 3 dimensions takes the next 3
    // values.
    std::vector<int64_t> posts;
};

struct Residue {
    int64_t type = 0, begin = 0, end = 0, size = 1, classbook = 0;
    std::vector<int64_t> cascade;                  // per classification
    // Parse gives every classification all 8 slots, with 0 for a stage whose cascade bit is clear,
    // so the stage number is the index. A book put in a slot is not written until its cascade bit
    // is set as well.
    std::vector<std::vector<int64_t>> stagebooks;  // per classification, per set cascade bit (8)
};

struct Mapping {
    int64_t type = 0, submaps = 1;
    // Paired by index; Write stops at the end of the shorter list.
    std::vector<int64_t> mag, ang;
    int64_t reserved = 0;
    std::vector<int64_t> mux;  // per channel, written when submaps > 1
    std::vector<int64_t> time, floor, residue;  // per submap
};

struct Mode {
    int64_t blockflag = 0, window = 0, transform = 0, mapping = 0;
};

struct Setup {
    std::vector<Book> books;
    std::vector<int64_t> times;
    std::vector<Floor> floors;
    std::vector<Residue> residues;
    std::vector<Mapping> mappings;
    std::vector<Mode> modes;
    // Not part of the setup packet. It sets the width of the channel numbers in the mappings and
    // the count of mux values, so it has to match the stream's identification header.
    int64_t channels = 1;
};

// Reads a setup packet (type 5) of a stream with `channels` channels; false
// when it does not read as one.
inline bool Parse(const std::vector<uint8_t>& packet, int64_t channels, Setup* out) {
    // Seven bytes of packet type and name, and at least one byte of fields behind them.
    if (packet.size() < 8 || packet[0] != 5 || std::memcmp(&packet[1], "vorbis", 6) != 0) return false;
    BitReader b(packet.data() + 7, packet.size() - 7);
    // Filled locally and moved out at the very end, so a failed parse leaves *out untouched.
    Setup s;
    s.channels = channels;
    const int64_t books = b.Read(8) + 1;
    // The counts come from the data and an entry count may reach 16 million, so the long loops
    // stop as soon as the bits run out.
    for (int64_t i = 0; i < books && !b.failed; ++i) {
        Book k;
        if (b.Read(24) != 0x564342) return false;
        k.dimensions = b.Read(16);
        k.entries = b.Read(24);
        k.ordered = b.Read(1);
        if (!k.ordered) {
            k.sparse = b.Read(1);
            for (int64_t e = 0; e < k.entries && !b.failed; ++e) {
                // In a sparse book a presence bit comes before each length, and an absent entry
                // has no length bits at all; 0 marks it, as real lengths run from 1 to 32.
                const bool present = k.sparse ? b.Read(1) != 0 : true;
                k.lengths.push_back(present ? b.Read(5) + 1 : 0);
            }
        } else {
            k.first = b.Read(5) + 1;
            for (int64_t e = 0; e < k.entries && !b.failed;) {
                // The width shrinks as entries are used up: with 10 left the count takes 4 bits,
                // and after a run of 6 the remaining 4 need 3 bits.
                const int64_t count = b.Read(BitsOf(k.entries - e));
                k.runs.push_back(count);
                e += count;
                // A run of 0 does not move e forward, so the cap on the number of runs is also
                // what ends a series of zero runs.
                if (e > k.entries || k.runs.size() > 32) return false;
            }
        }
        k.lookup = b.Read(4);
        if (k.lookup == 1 || k.lookup == 2) {
            k.min = b.Read(32);
            k.delta = b.Read(32);
            k.bits = b.Read(4) + 1;
            k.sequence = b.Read(1);
            // Lookup 1 stores one short list shared by all dimensions, lookup 2 a value for every
            // entry and dimension: 81 entries of 4 dimensions give 3 values against 324.
            const int64_t n = k.lookup == 1 ? LookupOneValues(k.entries, k.dimensions) : k.entries * k.dimensions;
            for (int64_t v = 0; v < n && !b.failed; ++v) k.values.push_back(b.Read(static_cast<int>(k.bits)));
        } else if (k.lookup != 0) {
            return false;
        }
        s.books.push_back(std::move(k));
    }
    const int64_t times = b.Read(6) + 1;
    // Needs no test of failed, since the 6-bit count keeps it to 64 rounds and the check at the
    // end catches a short packet.
    for (int64_t i = 0; i < times; ++i) s.times.push_back(b.Read(16));
    const int64_t floors = b.Read(6) + 1;
    for (int64_t i = 0; i < floors && !b.failed; ++i) {
        Floor f;
        f.type = b.Read(16);
        if (f.type == 0) {
            f.order = b.Read(8);
            f.rate = b.Read(16);
            f.barkmap = b.Read(16);
            f.ampbits = b.Read(6);
            f.ampdb = b.Read(8);
            const int64_t n = b.Read(4) + 1;
            for (int64_t j = 0; j < n; ++j) f.books.push_back(b.Read(8));
        } else if (f.type == 1) {
            const int64_t partitions = b.Read(5);
            int64_t classes = 0;
            for (int64_t p = 0; p < partitions; ++p) {
                f.partitionClass.push_back(b.Read(4));
                // The header holds no class count; it is one more than the highest class used.
                // Partitions of classes 0, 2, 1 mean that 3 class records follow.
                classes = std::max(classes, f.partitionClass.back() + 1);
            }
            for (int64_t c = 0; c < classes && !b.failed; ++c) {
                Floor::Class k;
                k.dimensions = b.Read(3) + 1;
                k.subclasses = b.Read(2);
                // The master book is in the stream only when there are subclasses to choose
                // between.
                if (k.subclasses) k.master = b.Read(8);
                // There are 2 to the power of subclasses books: 1 for 0 subclasses, 8 for 3.
                for (int64_t j = 0; j < (int64_t{1} << k.subclasses); ++j) k.subbooks.push_back(b.Read(8));
                f.classes.push_back(k);
            }
            f.multiplier = b.Read(2) + 1;
            f.rangebits = b.Read(4);
            // The test of failed also guards the class lookup below: if the class loop stopped
            // early, f.classes is shorter than the highest class number.
            for (int64_t p = 0; p < partitions && !b.failed; ++p)
                for (int64_t j = 0; j < f.classes[static_cast<size_t>(f.partitionClass[static_cast<size_t>(p)])].dimensions;
                     ++j)
                    f.posts.push_back(b.Read(static_cast<int>(f.rangebits)));
        } else {
            return false;
        }
        s.floors.push_back(std::move(f));
    }
    const int64_t residues = b.Read(6) + 1;
    for (int64_t i = 0; i < residues && !b.failed; ++i) {
        Residue r;
        r.type = b.Read(16);
        if (r.type > 2) return false;
        r.begin = b.Read(24);
        r.end = b.Read(24);
        r.size = b.Read(24) + 1;
        const int64_t classifications = b.Read(6) + 1;
        r.classbook = b.Read(8);
        for (int64_t c = 0; c < classifications; ++c) {
            int64_t cascade = b.Read(3);
            // The cascade comes in two parts: 3 low bits, then a flag and, if it is set, 5 high
            // bits. Low bits 1 with high bits 1 give 1 | 1 << 3 = 9, that is stages 0 and 3.
            if (b.Read(1)) cascade |= int64_t{b.Read(5)} << 3;
            r.cascade.push_back(cascade);
        }
        // A second loop, because the stage books follow only after the cascades of all
        // classifications.
        for (int64_t c = 0; c < classifications; ++c) {
            r.stagebooks.emplace_back(8, 0);
            for (int stage = 0; stage < 8; ++stage)
                if (r.cascade[static_cast<size_t>(c)] & (1 << stage)) r.stagebooks.back()[static_cast<size_t>(stage)] = b.Read(8);
        }
        s.residues.push_back(std::move(r));
    }
    const int64_t mappings = b.Read(6) + 1;
    for (int64_t i = 0; i < mappings && !b.failed; ++i) {
        Mapping m;
        m.type = b.Read(16);
        if (m.type != 0) return false;
        // With the flag clear, submaps keeps its default of 1.
        if (b.Read(1)) m.submaps = b.Read(4) + 1;
        if (b.Read(1)) {
            const int64_t steps = b.Read(8) + 1;
            // Wide enough for the highest channel number: 6 channels need 3 bits for 5. With one
            // channel the width is 0 and the reads take nothing.
            const int width = BitsOf(channels - 1);
            for (int64_t j = 0; j < steps; ++j) {
                m.mag.push_back(b.Read(width));
                m.ang.push_back(b.Read(width));
            }
        }
        m.reserved = b.Read(2);
        // With a single submap there is nothing to choose, so the stream holds no mux values and
        // the list stays empty.
        if (m.submaps > 1)
            for (int64_t c = 0; c < channels; ++c) m.mux.push_back(b.Read(4));
        for (int64_t j = 0; j < m.submaps; ++j) {
            m.time.push_back(b.Read(8));
            m.floor.push_back(b.Read(8));
            m.residue.push_back(b.Read(8));
        }
        s.mappings.push_back(std::move(m));
    }
    const int64_t modes = b.Read(6) + 1;
    for (int64_t i = 0; i < modes; ++i) {
        Mode m;
        m.blockflag = b.Read(1);
        m.window = b.Read(16);
        m.transform = b.Read(16);
        m.mapping = b.Read(8);
        s.modes.push_back(m);
    }
    // The last bit must be set. Testing failed here covers the reads above that were not checked
    // on their own; whatever follows this bit is ignored.
    if (b.Read(1) != 1 || b.failed) return false;
    *out = std::move(s);
    return true;
}

// The packet of the fields. Counts follow the lists; lists that a count
// fixes (lengths, values, posts, stage books, channel muxes) are cut or
// padded to it. Empty when the packet would pass `limitBytes`.
inline std::vector<uint8_t> Write(const Setup& s, size_t limitBytes = size_t{1} << 22) {
    // Edits may leave a field out of range. Where a field steers what follows it, such as a count,
    // a width or a flag, the same cut-down value must be written and used for the loops, or the
    // packet would not read back as written.
    BitWriter w;
    // Cuts a list to the most items its count field can express: 256 books, for example, as the
    // 8-bit field stores the count less one.
    const auto count = [](size_t n, int64_t most) { return static_cast<int64_t>(std::min<size_t>(n, static_cast<size_t>(most))); };
    const auto at = [](const std::vector<int64_t>& v, int64_t i, int64_t pad) {
        return i < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(i)] : pad;
    };
    const int64_t books = count(s.books.size(), 256);
    if (books < 1) return {};
    w.Write(static_cast<uint64_t>(books - 1), 8);
    for (int64_t i = 0; i < books; ++i) {
        const Book& k = s.books[static_cast<size_t>(i)];
        // Both the header field and the loops use this value: an edit to 0x1000002 gives a book of
        // 2 entries.
        const int64_t entries = k.entries & 0xFFFFFF;
        w.Write(0x564342, 24);
        w.Write(static_cast<uint64_t>(k.dimensions), 16);
        w.Write(static_cast<uint64_t>(entries), 24);
        w.Write(static_cast<uint64_t>(k.ordered & 1), 1);
        if (!(k.ordered & 1)) {
            w.Write(static_cast<uint64_t>(k.sparse & 1), 1);
            for (int64_t e = 0; e < entries; ++e) {
                // When an edit raises the entry count, the new entries repeat the last length, or
                // take 1 if the list is empty.
                const int64_t length = at(k.lengths, e, k.lengths.empty() ? 1 : k.lengths.back());
                if (k.sparse & 1) w.Write(length != 0, 1);
                // Without the sparse flag an entry cannot be marked absent, so a length of 0 is
                // still written: -1 in 5 bits is 31, which reads back as 32.
                if (length != 0 || !(k.sparse & 1)) w.Write(static_cast<uint64_t>(length - 1), 5);
                // Tested within the loop because the entry count alone can push the packet past
                // the limit.
                if (w.bytes.size() > limitBytes) return {};
            }
        } else {
            w.Write(static_cast<uint64_t>(k.first - 1), 5);
            int64_t e = 0;
            for (size_t r = 0; e < entries && r < 32; ++r) {
                // The last run takes whatever is left, so the runs add up to the entry count even
                // after an edit: runs 4, 4 with 12 entries are written as 4, 8.
                const bool last = r + 1 >= k.runs.size() || r == 31;
                int64_t n = last ? entries - e : std::min(k.runs[r], entries - e);
                if (n < 0) n = 0;
                // The width must come from the entries still open before this run, as Parse works
                // it out, so e moves on only afterwards.
                w.Write(static_cast<uint64_t>(n), BitsOf(entries - e));
                e += n;
            }
        }
        w.Write(static_cast<uint64_t>(k.lookup), 4);
        // Tested on the 4 bits that are really stored: a lookup of 17 goes out as 1 and so needs
        // the value table behind it.
        if ((k.lookup & 15) == 1 || (k.lookup & 15) == 2) {
            w.Write(static_cast<uint64_t>(k.min), 32);
            w.Write(static_cast<uint64_t>(k.delta), 32);
            // Wraps into 1 to 16, just as the stored 4 bits do: 17 becomes 1 and 0 becomes 16. The
            // result is also the width of the values below.
            const int bits = static_cast<int>(((k.bits - 1) & 15) + 1);
            w.Write(static_cast<uint64_t>(bits - 1), 4);
            w.Write(static_cast<uint64_t>(k.sequence & 1), 1);
            const int64_t dimensions = k.dimensions & 0xFFFF;
            const int64_t n = (k.lookup & 15) == 1 ? LookupOneValues(entries, dimensions) : entries * dimensions;
            // Worked out before the loop starts, as entries * dimensions can reach about 2 to the
            // power of 40; that times 16 bits still fits in 64 bits.
            if (n * bits / 8 > static_cast<int64_t>(limitBytes)) return {};
            for (int64_t v = 0; v < n; ++v) w.Write(static_cast<uint64_t>(at(k.values, v, 0)), bits);
        }
        if (w.bytes.size() > limitBytes) return {};
    }
    const int64_t times = count(s.times.size(), 64);
    // The field stores the count less one, so an empty list has no form in the packet; the same
    // holds for the other lists that end in an empty result.
    if (times < 1) return {};
    w.Write(static_cast<uint64_t>(times - 1), 6);
    for (int64_t i = 0; i < times; ++i) w.Write(static_cast<uint64_t>(s.times[static_cast<size_t>(i)]), 16);
    const int64_t floors = count(s.floors.size(), 64);
    if (floors < 1) return {};
    w.Write(static_cast<uint64_t>(floors - 1), 6);
    for (int64_t i = 0; i < floors; ++i) {
        const Floor& f = s.floors[static_cast<size_t>(i)];
        w.Write(static_cast<uint64_t>(f.type), 16);
        // Any type other than 0 gets the type 1 layout, so a floor edited to type 2 still carries
        // a full body, though Parse would turn it down.
        if ((f.type & 0xFFFF) == 0) {
            w.Write(static_cast<uint64_t>(f.order), 8);
            w.Write(static_cast<uint64_t>(f.rate), 16);
            w.Write(static_cast<uint64_t>(f.barkmap), 16);
            w.Write(static_cast<uint64_t>(f.ampbits), 6);
            w.Write(static_cast<uint64_t>(f.ampdb), 8);
            // A type 0 floor has at least one book; with an empty list, book 0 is written.
            const int64_t n = std::max<int64_t>(1, count(f.books.size(), 16));
            w.Write(static_cast<uint64_t>(n - 1), 4);
            for (int64_t j = 0; j < n; ++j) w.Write(static_cast<uint64_t>(at(f.books, j, 0)), 8);
        } else {
            const int64_t partitions = count(f.partitionClass.size(), 31);
            w.Write(static_cast<uint64_t>(partitions), 5);
            int64_t classes = 0;
            for (int64_t p = 0; p < partitions; ++p) {
                const int64_t c = f.partitionClass[static_cast<size_t>(p)] & 15;
                w.Write(static_cast<uint64_t>(c), 4);
                classes = std::max(classes, c + 1);
            }
            std::vector<int64_t> dimensions;
            for (int64_t c = 0; c < classes; ++c) {
                // A partition may name a class beyond the list after an edit; it then takes a copy
                // of the last class, or the defaults if there are none.
                const Floor::Class k = c < static_cast<int64_t>(f.classes.size()) ? f.classes[static_cast<size_t>(c)]
                                       : f.classes.empty()                         ? Floor::Class{}
                                                                                   : f.classes.back();
                // Wraps into 1 to 8, so 9 becomes 1, and is kept because the post loop below must
                // use the wrapped numbers.
                dimensions.push_back(((k.dimensions - 1) & 7) + 1);
                w.Write(static_cast<uint64_t>(dimensions.back() - 1), 3);
                const int64_t sub = k.subclasses & 3;
                w.Write(static_cast<uint64_t>(sub), 2);
                if (sub) w.Write(static_cast<uint64_t>(k.master), 8);
                for (int64_t j = 0; j < (int64_t{1} << sub); ++j) w.Write(static_cast<uint64_t>(at(k.subbooks, j, 0)), 8);
            }
            w.Write(static_cast<uint64_t>(f.multiplier - 1), 2);
            const int rangebits = static_cast<int>(f.rangebits & 15);
            w.Write(static_cast<uint64_t>(rangebits), 4);
            // Runs on across partitions. Raising a class from 2 to 3 dimensions therefore shifts
            // the posts of the partitions behind it, and posts missing at the end become 0.
            int64_t post = 0;
            for (int64_t p = 0; p < partitions; ++p)
                for (int64_t j = 0; j < dimensions[static_cast<size_t>(f.partitionClass[static_cast<size_t>(p)] & 15)];
                     ++j)
                    w.Write(static_cast<uint64_t>(at(f.posts, post++, 0)), rangebits);
        }
    }
    const int64_t residues = count(s.residues.size(), 64);
    if (residues < 1) return {};
    w.Write(static_cast<uint64_t>(residues - 1), 6);
    for (int64_t i = 0; i < residues; ++i) {
        const Residue& r = s.residues[static_cast<size_t>(i)];
        w.Write(static_cast<uint64_t>(r.type), 16);
        w.Write(static_cast<uint64_t>(r.begin), 24);
        w.Write(static_cast<uint64_t>(r.end), 24);
        w.Write(static_cast<uint64_t>(r.size - 1), 24);
        const int64_t classifications = std::max<int64_t>(1, count(r.cascade.size(), 64));
        w.Write(static_cast<uint64_t>(classifications - 1), 6);
        w.Write(static_cast<uint64_t>(r.classbook), 8);
        for (int64_t c = 0; c < classifications; ++c) {
            // The flag bit says whether the 5 high bits follow. A cascade of 5 is written as 5 and
            // a clear flag; 9 as 1, a set flag and 1.
            const int64_t cascade = at(r.cascade, c, 0) & 0xFF;
            w.Write(static_cast<uint64_t>(cascade & 7), 3);
            w.Write(cascade > 7, 1);
            if (cascade > 7) w.Write(static_cast<uint64_t>(cascade >> 3), 5);
        }
        // Must visit the same bits as the cascade loop. It reads the unmasked value, but stages 0
        // to 7 look at no bit above the mask.
        for (int64_t c = 0; c < classifications; ++c)
            for (int stage = 0; stage < 8; ++stage)
                if (at(r.cascade, c, 0) & (1 << stage))
                    w.Write(static_cast<uint64_t>(
                                c < static_cast<int64_t>(r.stagebooks.size()) ? at(r.stagebooks[static_cast<size_t>(c)], stage, 0) : 0),
                            8);
    }
    const int64_t mappings = count(s.mappings.size(), 64);
    if (mappings < 1) return {};
    w.Write(static_cast<uint64_t>(mappings - 1), 6);
    for (int64_t i = 0; i < mappings; ++i) {
        const Mapping& m = s.mappings[static_cast<size_t>(i)];
        w.Write(static_cast<uint64_t>(m.type), 16);
        // Wraps into 1 to 16, so an edit to 17 gives one submap and then no mux values.
        const int64_t submaps = ((m.submaps - 1) & 15) + 1;
        w.Write(submaps > 1, 1);
        if (submaps > 1) w.Write(static_cast<uint64_t>(submaps - 1), 4);
        // A coupling step needs both channels, so a magnitude added without its angle is not
        // written.
        const int64_t steps = count(std::min(m.mag.size(), m.ang.size()), 256);
        w.Write(steps > 0, 1);
        if (steps > 0) {
            w.Write(static_cast<uint64_t>(steps - 1), 8);
            // Has to be the width that Parse derives from the same channel count; a channel number
            // too large for it loses its high bits.
            const int width = BitsOf(s.channels - 1);
            for (int64_t j = 0; j < steps; ++j) {
                w.Write(static_cast<uint64_t>(m.mag[static_cast<size_t>(j)]), width);
                w.Write(static_cast<uint64_t>(m.ang[static_cast<size_t>(j)]), width);
            }
        }
        w.Write(static_cast<uint64_t>(m.reserved), 2);
        if (submaps > 1)
            for (int64_t c = 0; c < s.channels; ++c) w.Write(static_cast<uint64_t>(at(m.mux, c, 0)), 4);
        // Submaps beyond the lists take time, floor and residue 0.
        for (int64_t j = 0; j < submaps; ++j) {
            w.Write(static_cast<uint64_t>(at(m.time, j, 0)), 8);
            w.Write(static_cast<uint64_t>(at(m.floor, j, 0)), 8);
            w.Write(static_cast<uint64_t>(at(m.residue, j, 0)), 8);
        }
    }
    const int64_t modes = count(s.modes.size(), 64);
    if (modes < 1) return {};
    w.Write(static_cast<uint64_t>(modes - 1), 6);
    for (int64_t i = 0; i < modes; ++i) {
        const Mode& m = s.modes[static_cast<size_t>(i)];
        w.Write(static_cast<uint64_t>(m.blockflag), 1);
        w.Write(static_cast<uint64_t>(m.window), 16);
        w.Write(static_cast<uint64_t>(m.transform), 16);
        w.Write(static_cast<uint64_t>(m.mapping), 8);
    }
    // The closing bit that Parse insists on; the rest of its byte stays zero.
    w.Write(1, 1);
    std::vector<uint8_t> packet = {5, 'v', 'o', 'r', 'b', 'i', 's'};
    packet.insert(packet.end(), w.bytes.begin(), w.bytes.end());
    return packet;
}

// ---- edits

namespace detail {

// The item at `index` of a list, appending a copy of the last item for the
// index one past the end; null for any other index.
template <class T>
T* Item(std::vector<T>& list, int64_t index, size_t most) {
    if (index < 0) return nullptr;
    // A full list does not grow, so the index one past its end then yields null, as it does for an
    // empty list, which has nothing to copy. The pointer returned is good until the list next
    // changes size.
    if (static_cast<size_t>(index) == list.size() && !list.empty() && list.size() < most) list.push_back(list.back());
    return static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
}

// An element of a value list, which grows to hold it (up to 4096).
inline int64_t* Slot(std::vector<int64_t>& list, int64_t index) {
    if (index < 0 || index >= 4096) return nullptr;
    // The gap is filled with zeros, and these take the place of the padding in Write: with 4
    // lengths, setting length 6 leaves entries 4 and 5 at 0, absent in a sparse book.
    if (static_cast<size_t>(index) >= list.size()) list.resize(static_cast<size_t>(index) + 1, 0);
    return &list[static_cast<size_t>(index)];
}

}  // namespace detail

// Applies one edit line; false when it names no field.
inline bool Apply(Setup* s, const std::string& line) {
    using detail::Item;
    using detail::Slot;
    std::istringstream in(line);
    std::string kind, field;
    int64_t index = 0;
    if (!(in >> kind >> index >> field)) return false;
    std::vector<int64_t> numbers;
    // The last number is the value and those before it are the sub-indexes: in "residue 0
    // stagebook 2 1 7" the value is 7, for classification 2 and stage 1. Reading stops at the
    // first word that is no number.
    for (int64_t n; in >> n;) numbers.push_back(n);
    if (numbers.empty()) return false;
    const int64_t value = numbers.back();
    numbers.pop_back();
    // A sub-index left out counts as 0, so "book 3 length 5" sets the length of entry 0.
    const auto sub = [&](size_t i) { return i < numbers.size() ? numbers[i] : 0; };
    // The branches below just find the place to write; an unknown kind or field, or an index out
    // of range, leaves this null.
    int64_t* target = nullptr;
    if (kind == "book") {
        Book* k = Item(s->books, index, 256);
        if (k == nullptr) return false;
        if (field == "dimensions") target = &k->dimensions;
        else if (field == "entries") target = &k->entries;
        else if (field == "ordered") target = &k->ordered;
        else if (field == "sparse") target = &k->sparse;
        else if (field == "length") target = Slot(k->lengths, sub(0));
        else if (field == "first") target = &k->first;
        else if (field == "run") target = Slot(k->runs, sub(0));
        else if (field == "lookup") target = &k->lookup;
        else if (field == "min") target = &k->min;
        else if (field == "delta") target = &k->delta;
        else if (field == "bits") target = &k->bits;
        else if (field == "sequence") target = &k->sequence;
        else if (field == "value") target = Slot(k->values, sub(0));
    } else if (kind == "time") {
        // A time is a bare value, so the line still needs a field word but any word will do.
        target = Item(s->times, index, 64);
    } else if (kind == "floor") {
        Floor* f = Item(s->floors, index, 64);
        if (f == nullptr) return false;
        if (field == "type") target = &f->type;
        else if (field == "order") target = &f->order;
        else if (field == "rate") target = &f->rate;
        else if (field == "barkmap") target = &f->barkmap;
        else if (field == "ampbits") target = &f->ampbits;
        else if (field == "ampdb") target = &f->ampdb;
        else if (field == "book") target = Slot(f->books, sub(0));
        else if (field == "partition") target = Slot(f->partitionClass, sub(0));
        else if (field == "multiplier") target = &f->multiplier;
        else if (field == "rangebits") target = &f->rangebits;
        else if (field == "post") target = Slot(f->posts, sub(0));
        else if (field == "classdimensions" || field == "subclasses" || field == "master" || field == "subbook") {
            // Checked before the casts to size_t, where a negative number would become huge; 16 is
            // all that the 4-bit class numbers can name.
            if (sub(0) < 0 || sub(0) >= 16) return false;
            // Unlike Item, this fills a gap with default classes instead of copies of the last
            // one.
            if (f->classes.size() <= static_cast<size_t>(sub(0))) f->classes.resize(static_cast<size_t>(sub(0)) + 1);
            Floor::Class& c = f->classes[static_cast<size_t>(sub(0))];
            target = field == "classdimensions" ? &c.dimensions
                     : field == "subclasses"    ? &c.subclasses
                     : field == "master"        ? &c.master
                                                : Slot(c.subbooks, sub(1));
        }
    } else if (kind == "residue") {
        Residue* r = Item(s->residues, index, 64);
        if (r == nullptr) return false;
        if (field == "type") target = &r->type;
        else if (field == "begin") target = &r->begin;
        else if (field == "end") target = &r->end;
        else if (field == "size") target = &r->size;
        else if (field == "classbook") target = &r->classbook;
        else if (field == "cascade") target = Slot(r->cascade, sub(0));
        else if (field == "stagebook") {
            // Write looks at 64 classifications of 8 stages at most, so indexes past those are
            // turned down.
            if (sub(0) < 0 || sub(0) >= 64 || sub(1) < 0 || sub(1) >= 8) return false;
            if (r->stagebooks.size() <= static_cast<size_t>(sub(0))) r->stagebooks.resize(static_cast<size_t>(sub(0)) + 1);
            target = Slot(r->stagebooks[static_cast<size_t>(sub(0))], sub(1));
        }
    } else if (kind == "mapping") {
        Mapping* m = Item(s->mappings, index, 64);
        if (m == nullptr) return false;
        if (field == "type") target = &m->type;
        else if (field == "submaps") target = &m->submaps;
        else if (field == "magnitude") target = Slot(m->mag, sub(0));
        else if (field == "angle") target = Slot(m->ang, sub(0));
        else if (field == "reserved") target = &m->reserved;
        else if (field == "mux") target = Slot(m->mux, sub(0));
        else if (field == "time") target = Slot(m->time, sub(0));
        else if (field == "floor") target = Slot(m->floor, sub(0));
        else if (field == "residue") target = Slot(m->residue, sub(0));
    } else if (kind == "mode") {
        Mode* m = Item(s->modes, index, 64);
        if (m == nullptr) return false;
        if (field == "blockflag") target = &m->blockflag;
        else if (field == "window") target = &m->window;
        else if (field == "transform") target = &m->transform;
        else if (field == "mapping") target = &m->mapping;
    }
    // A copy that Item appended stays in the setup even when the field turns out to be unknown, so
    // after false the setup should be dropped, as WithSetupEdits does.
    if (target == nullptr) return false;
    *target = value;
    return true;
}

// ---- Ogg pages

inline uint32_t OggCrc(const uint8_t* p, size_t n) {
    // Built on the first call and shared by later ones. Entry i is the remainder of the byte i
    // shifted in from the top bit down.
    static const std::vector<uint32_t> table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    // Starts at 0, works from the high bit and has no final inversion, as Ogg asks; the CRC-32 of
    // zlib gives other values and cannot stand in.
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

inline void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    // Overwrites four bytes that must already be there, lowest first: 0x01020304 becomes 04 03 02
    // 01.
    for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (8 * k));
}

struct OggPage {
    std::vector<uint8_t> head;  // 27 bytes and the lacing values
    std::vector<uint8_t> body;
};

// The pages of the file, or none when it does not read as pages.
inline std::vector<OggPage> SplitPages(const uint8_t* p, size_t n) {
    std::vector<OggPage> pages;
    size_t at = 0;
    // Needs a full fixed head to go on; fewer than 27 bytes left at the end are passed over.
    while (at + 27 <= n) {
        if (std::memcmp(p + at, "OggS", 4) != 0) return {};
        const size_t segments = p[at + 26];
        // The lacing values must be known to lie inside the file before the loop below adds them
        // up.
        if (at + 27 + segments > n) return {};
        size_t bodySize = 0;
        // The page holds no body size of its own; it is the sum of the lacing values, so 255, 255,
        // 10 means 520 bytes.
        for (size_t i = 0; i < segments; ++i) bodySize += p[at + 27 + i];
        const size_t headSize = 27 + segments;
        if (at + headSize + bodySize > n) return {};
        pages.push_back({std::vector<uint8_t>(p + at, p + at + headSize),
                         std::vector<uint8_t>(p + at + headSize, p + at + headSize + bodySize)});
        at += headSize + bodySize;
    }
    return pages;
}

// Appends one page of `lacing` and `body`, numbered `sequence`.
inline void WritePage(std::vector<uint8_t>& out, const std::vector<uint8_t>& firstHead, uint8_t type, uint32_t sequence,
                      const std::vector<uint8_t>& lacing, const uint8_t* body, size_t bodySize) {
    const size_t at = out.size();
    // Copying the fixed 27 bytes of the first page keeps the version and the stream's serial
    // number; what differs from page to page is overwritten below. The caller keeps lacing to 255
    // values that sum to bodySize.
    out.insert(out.end(), firstHead.begin(), firstHead.begin() + 27);
    out[at + 5] = type;
    std::memset(&out[at + 6], 0, 8);  // granule position 0: a header page
    PutU32(out, at + 18, sequence);
    // The checksum covers the page with its own four bytes at zero, so they are cleared first and
    // filled in once lacing and body are in place.
    PutU32(out, at + 22, 0);
    out[at + 26] = static_cast<uint8_t>(lacing.size());
    out.insert(out.end(), lacing.begin(), lacing.end());
    out.insert(out.end(), body, body + bodySize);
    PutU32(out, at + 22, OggCrc(&out[at], out.size() - at));
}

// The comment and setup packets of a plain Ogg Vorbis file (the first page
// holds the identification header; the setup packet ends the page after
// which the sound's pages come), and the number of header pages.
inline bool SplitHeaders(const std::vector<OggPage>& pages, std::vector<std::vector<uint8_t>>* packets,
                         size_t* headerPages) {
    if (pages.size() < 2) return false;
    // One empty packet to start with; the last item of the list is the packet being collected, and
    // it carries over when a page ends in the middle of it.
    packets->assign(1, {});
    *headerPages = 0;
    for (size_t i = 1; i < pages.size() && *headerPages == 0; ++i) {
        size_t offset = 0;
        const size_t segments = pages[i].head[26];
        for (size_t k = 0; k < segments; ++k) {
            const size_t lace = pages[i].head[27 + k];
            packets->back().insert(packets->back().end(), pages[i].body.begin() + static_cast<std::ptrdiff_t>(offset),
                                   pages[i].body.begin() + static_cast<std::ptrdiff_t>(offset + lace));
            offset += lace;
            // A lacing value below 255 ends a packet. One of 510 bytes is laced as 255, 255, 0, so
            // the closing value can be 0.
            if (lace < 255) {
                if (packets->size() == 2) {
                    // The setup packet must end its page.
                    if (k + 1 != segments) return false;
                    *headerPages = i + 1;
                    // Leaves the segment loop only; the outer loop ends because *headerPages is no
                    // longer 0.
                    break;
                }
                packets->emplace_back();
            }
        }
    }
    // Fails if the pages run out before the setup packet has ended.
    return *headerPages != 0 && packets->size() == 2;
}

// The file again with the given comment and setup packets in place of its
// own, every page numbered and sealed anew; empty when the file is no plain
// Ogg Vorbis file.
inline std::vector<uint8_t> Rebuild(const std::vector<OggPage>& pages, size_t headerPages,
                                    const std::vector<uint8_t>& comment, const std::vector<uint8_t>& setup) {
    std::vector<uint8_t> out;
    // Assumes at least one page, which a successful SplitHeaders assures.
    const std::vector<uint8_t>& first = pages[0].head;
    // The identification page goes out with its own flags, lacing and body, as number 0.
    WritePage(out, first, first[5], 0, std::vector<uint8_t>(first.begin() + 27, first.end()), pages[0].body.data(),
              pages[0].body.size());
    // The comment and setup packets, laced over as many pages as they need.
    std::vector<uint8_t> lacing, body;
    for (const std::vector<uint8_t>* packet : {&comment, &setup}) {
        size_t left = packet->size();
        for (;;) {
            const size_t lace = std::min<size_t>(left, 255);
            lacing.push_back(static_cast<uint8_t>(lace));
            left -= lace;
            // The closing value below 255 is needed even for lengths that are a multiple of 255:
            // 510 bytes give 255, 255, 0 and an empty packet gives a single 0.
            if (lace < 255) break;
        }
        body.insert(body.end(), packet->begin(), packet->end());
    }
    uint32_t sequence = 1;
    size_t bodyAt = 0;
    bool continued = false;
    // A page holds at most 255 lacing values, so 300 of them make pages of 255 and 45. The setup
    // packet comes last, so its end is also the end of a page, as SplitHeaders requires.
    for (size_t from = 0; from < lacing.size(); from += 255) {
        const size_t to = std::min(lacing.size(), from + 255);
        std::vector<uint8_t> part(lacing.begin() + static_cast<std::ptrdiff_t>(from),
                                  lacing.begin() + static_cast<std::ptrdiff_t>(to));
        size_t bytes = 0;
        for (uint8_t l : part) bytes += l;
        // Type 1 marks a page that begins in the middle of a packet.
        WritePage(out, first, continued ? 1 : 0, sequence++, part, body.data() + bodyAt, bytes);
        bodyAt += bytes;
        // A page ending on 255 leaves its packet open, so the next one must be marked as
        // continued.
        continued = part.back() == 255;
    }
    // The header may now take more or fewer pages than before, so the sound pages are renumbered
    // from there. Their flags, granule positions and bodies stay as they were, but a new number
    // calls for a new checksum.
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

// A plain Ogg Vorbis file with its setup header changed by the edit lines;
// empty when the file or an edit cannot be taken.
inline std::vector<uint8_t> WithSetupEdits(const std::vector<uint8_t>& file, const std::vector<std::string>& edits) {
    const std::vector<OggPage> pages = SplitPages(file.data(), file.size());
    std::vector<std::vector<uint8_t>> packets;
    size_t headerPages = 0;
    // Byte 11 of the identification header is the channel count, so 12 bytes must be there before
    // it is read below.
    if (!SplitHeaders(pages, &packets, &headerPages) || pages[0].body.size() < 12) return {};
    Setup setup;
    if (!Parse(packets[1], pages[0].body[11], &setup)) return {};
    // Edits apply in order, so a line may change an item that an earlier line appended; one
    // refused line gives up the whole file.
    for (const std::string& edit : edits)
        if (!Apply(&setup, edit)) return {};
    const std::vector<uint8_t> packet = Write(setup);
    if (packet.empty()) return {};
    // The comment packet goes back unchanged; just the setup packet is new.
    return Rebuild(pages, headerPages, packets[0], packet);
}

}  // namespace VorbisSetupForm
