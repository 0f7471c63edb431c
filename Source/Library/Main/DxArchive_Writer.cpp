// Archive writer: LZ and Huffman encoders and the archive image builder.
#include "Source/Library/Main/DxArchive_Writer.h"

#include "Source/Library/Main/DxArchive_.h"
#include "Source/Library/Main/DxArchive_Internal.h"
#include "Source/Library/Main/DxArchive_Settings.h"

#include <algorithm>
#include <cstring>

namespace VoDov {

namespace {

// Packs a tree of files and folders into one archive image in memory: header, file data, then the
// directory block. The builder walks the tree depth first and grows four byte buffers that refer
// to each other by offset, packing and keying each file on the way. WriteArchiveImage then joins
// the buffers, packs and keys the directory block and fills in the header. The encoders, name
// layout and key positions mirror what the stream code undoes, so a change here needs the same
// change there.
constexpr uint32_t LZMinLength = 4;
// The length field has 5 bits in the control byte and 8 in the extension byte, so it reaches 8191;
// with the minimum of 4 added that is 8195.
constexpr uint32_t LZMaxLength = 8195;
// Distance minus 1 is stored in at most 3 bytes.
constexpr uint32_t LZMaxDistance = 1u << 24;
constexpr int LZHashBits = 17;
// Bounds the candidates tried at each position, trading some compression for speed on repetitive
// data.
constexpr int LZChainLimit = 32;
// Cannot be a real position, because EncodeArchiveLZ refuses input longer than 0xF0000000 bytes.
constexpr uint32_t NoPosition = 0xFFFFFFFFu;

// Writes escape, control byte, optional length extension and 1 to 3 distance bytes, low byte
// first. Length 100 at distance 300 gives field 96 and d 299: control 5 (before the escape shift),
// extension 3, then 0x2B and 0x01.
void PutReference(std::vector<uint8_t>& out, uint8_t escape, uint32_t length, uint32_t distance) {
    const uint32_t lengthField = length - LZMinLength;
    const uint32_t d = distance - 1;
    const uint32_t distanceBytes = d < 0x100 ? 1 : d < 0x10000 ? 2 : 3;
    const bool extension = lengthField >= 32;
    const uint32_t v = ((lengthField & 31) << 3) | (extension ? 4u : 0u) | (distanceBytes - 1);
    out.push_back(escape);
    // Skips the escape value, because escape followed by escape stands for a literal. The largest
    // v is 254, as the low two bits never exceed 2, so v + 1 still fits a byte.
    out.push_back(static_cast<uint8_t>(v < escape ? v : v + 1));
    if (extension) out.push_back(static_cast<uint8_t>(lengthField >> 5));
    for (uint32_t i = 0; i < distanceBytes; ++i) out.push_back(static_cast<uint8_t>(d >> (8 * i)));
}

// Has to match the bytes PutReference writes. Length must be at least LZMinLength, or the
// subtraction wraps.
uint32_t ReferenceCost(uint32_t length, uint32_t distance) {
    const uint32_t d = distance - 1;
    return 2 + (length - LZMinLength >= 32 ? 1 : 0) + (d < 0x100 ? 1 : d < 0x10000 ? 2 : 3);
}

// Reads 4 bytes, so the caller must have that many left. The shift keeps the top 17 bits, an index
// within the head table. Collisions are harmless, as matches are compared byte by byte.
uint32_t Hash4(const uint8_t* p) { return (ArchiveLoad32(p) * 2654435761u) >> (32 - LZHashBits); }

// Writes bits most significant first (the Huffman header).
struct MsbBitWriter {
    std::vector<uint8_t>& out;
    // Starting at 8 makes the first Put open a new byte. Unused low bits of the last byte stay
    // zero.
    int used = 8;  // bits used in the last byte
    void Put(uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            if ((value >> i) & 1u) out.back() |= static_cast<uint8_t>(0x80u >> used);
            ++used;
        }
    }
};

// Zero needs 1 bit, 255 needs 8 and 256 needs 9. The result lies between 1 and 64, so width minus
// 1 fits the 6-bit header field; the test against 64 avoids an undefined shift.
int BitWidth(uint64_t value) {
    int width = 1;
    while (width < 64 && (value >> width) != 0) ++width;
    return width;
}

// Code k stands for a field of 2k + 2 bits, from 2 up to 16. A magnitude of 300 is not below 256
// but is below 1024, so it gets k = 4 and 10 bits.
int WeightWidthCode(uint32_t magnitude) {
    int k = 0;
    while (k < 7 && magnitude >= (1u << (2 * k + 2))) ++k;
    return k;
}

}  // namespace

std::vector<uint8_t> EncodeArchiveLZ(const void* data, uint64_t size) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    // An empty result means failure; success always yields at least the 9 header bytes, even for
    // empty input. The limit also leaves room for the doubled escapes, so the packed size still
    // fits its 32-bit field.
    if (size > 0xF0000000ull) return {};
    const uint32_t n = static_cast<uint32_t>(size);

    uint64_t frequency[256] = {};
    for (uint32_t i = 0; i < n; ++i) ++frequency[src[i]];
    // The rarest byte value becomes the escape, since each literal use of it costs two bytes. It
    // occurs in at most 1 of 256 bytes on average.
    uint8_t escape = 0;
    for (int b = 1; b < 256; ++b)
        if (frequency[b] < frequency[escape]) escape = static_cast<uint8_t>(b);

    // Reserves the header: original size, packed size and escape byte. They are filled in at the
    // end, when the packed size is known.
    std::vector<uint8_t> out(9, 0);
    out.reserve(9 + n + n / 64 + 16);
    std::vector<uint32_t> head(1u << LZHashBits, NoPosition);
    std::vector<uint32_t> previous(n, NoPosition);
    auto insert = [&](uint32_t position) {
        // The last three positions cannot supply the 4 bytes to hash.
        if (position + 4 > n) return;
        const uint32_t h = Hash4(src + position);
        // Links to the previous position with the same hash, so a chain runs from the nearest
        // candidate to the farthest.
        previous[position] = head[h];
        head[h] = position;
    };

    uint32_t i = 0;
    while (i < n) {
        uint32_t bestLength = 0, bestDistance = 0;
        if (i + LZMinLength <= n) {
            const uint32_t limit = std::min(LZMaxLength, n - i);
            uint32_t candidate = head[Hash4(src + i)];
            for (int chain = 0; candidate != NoPosition && chain < LZChainLimit; ++chain) {
                const uint32_t distance = i - candidate;
                // Later candidates in the chain are farther still, so the search can stop.
                if (distance > LZMaxDistance) break;
                // A candidate can only beat the best match if it also agrees at that match's
                // length. The index stays inside the input, because a match that reaches limit
                // ends the loop.
                if (src[candidate + bestLength] == src[i + bestLength]) {
                    uint32_t length = 0;
                    while (length < limit && src[candidate + length] == src[i + length]) ++length;
                    // Only a longer match replaces the best one, so among equals the nearest, with
                    // the shortest distance field, is kept. Matches may overlap the current
                    // position: 100 equal bytes become one literal and a reference of length 99 at
                    // distance 1.
                    if (length > bestLength) {
                        bestLength = length;
                        bestDistance = distance;
                        if (length == limit) break;
                    }
                }
                candidate = previous[candidate];
            }
        }
        // The length test must come first for ReferenceCost to be valid. Length 4 at distance 10
        // costs 3 bytes and is used; at distance 300 it costs 4 and literals are written instead.
        if (bestLength >= LZMinLength && ReferenceCost(bestLength, bestDistance) < bestLength) {
            PutReference(out, escape, bestLength, bestDistance);
            // Positions inside the match are entered too, so that later matches can begin there.
            for (uint32_t k = 0; k < bestLength; ++k) insert(i + k);
            i += bestLength;
        } else {
            out.push_back(src[i]);
            if (src[i] == escape) out.push_back(escape);
            insert(i);
            ++i;
        }
    }
    ArchiveStore32(out.data(), n);
    ArchiveStore32(out.data() + 4, static_cast<uint32_t>(out.size()));
    out[8] = escape;
    return out;
}

std::vector<uint8_t> EncodeHuffmanData(const void* data, uint64_t size) {
    const uint8_t* src = static_cast<const uint8_t*>(data);
    uint64_t count[256] = {};
    for (uint64_t i = 0; i < size; ++i) ++count[src[i]];
    uint64_t largest = 0;
    for (uint64_t c : count) largest = std::max(largest, c);
    uint16_t weights[256];
    for (int v = 0; v < 256; ++v) {
        uint64_t w = count[v];
        // Scales the weights to 16 bits but keeps a byte that occurs at 1 or more. With a largest
        // count of 200000, a count of 2 would scale to 0 and is raised to 1.
        if (largest > 0xFFFF) w = count[v] == 0 ? 0 : std::max<uint64_t>(1, count[v] * 0xFFFF / largest);
        weights[v] = static_cast<uint16_t>(w);
    }
    HuffmanTree tree;
    // Built from the stored weights and not from the exact counts, since the weights are all a
    // decoder gets to rebuild the same tree.
    BuildHuffmanTree(weights, &tree);

    // Codes, root step first, as bit arrays (a code can be up to 255 bits).
    uint64_t code[256][4] = {};
    int length[256] = {};
    for (int v = 0; v < 256; ++v) {
        uint8_t steps[256];
        int depth = 0;
        // Climbs from leaf to root, so the steps come out last first; the loop below reverses
        // them, putting the first step from the root in bit 0.
        for (int node = v; node != HuffmanRoot; node = tree.parent[node])
            steps[depth++] = tree.child[1][tree.parent[node]] == node ? 1 : 0;
        for (int j = 0; j < depth; ++j)
            if (steps[depth - 1 - j]) code[v][j >> 6] |= 1ull << (j & 63);
        length[v] = depth;
    }
    uint64_t codedBits = 0;
    for (int v = 0; v < 256; ++v) codedBits += count[v] * static_cast<uint64_t>(length[v]);
    const uint64_t codedBytes = (codedBits + 7) / 8;

    std::vector<uint8_t> out;
    out.reserve(160 + codedBytes);
    MsbBitWriter header{out};
    // Sizes are stored as a 6-bit width minus 1 and then the value: 1000 takes 10 bits, so 9 is
    // written first.
    const int sizeWidth = BitWidth(size);
    header.Put(static_cast<uint64_t>(sizeWidth - 1), 6);
    header.Put(size, sizeWidth);
    const int secondWidth = BitWidth(codedBytes);
    header.Put(static_cast<uint64_t>(secondWidth - 1), 6);
    header.Put(codedBytes, secondWidth);
    for (int v = 0; v < 256; ++v) {
        uint32_t magnitude = weights[v];
        uint32_t sign = 0;
        // The first weight is stored as it is and the others as a signed difference from the one
        // before, which keeps similar neighbours short.
        if (v > 0) {
            const int delta = static_cast<int>(weights[v]) - static_cast<int>(weights[v - 1]);
            sign = delta < 0 ? 1 : 0;
            magnitude = static_cast<uint32_t>(delta < 0 ? -delta : delta);
        }
        const int k = WeightWidthCode(magnitude);
        header.Put(static_cast<uint64_t>(k), 3);
        header.Put(sign, 1);
        header.Put(magnitude, 2 * k + 2);
    }

    // Coded data, least significant bit of each byte first.
    const size_t dataStart = out.size();
    // Eight spare bytes let the 8-byte loads and stores below run past the last coded byte; they
    // are cut off at the end.
    out.resize(dataStart + codedBytes + 8, 0);
    uint8_t* dst = out.data() + dataStart;
    uint64_t bit = 0;
    for (uint64_t i = 0; i < size; ++i) {
        const uint8_t v = src[i];
        const int len = length[v];
        // Steps of 32 never straddle two 64-bit words of the code, and 32 bits shifted by up to 7
        // still fit the word.
        for (int j = 0; j < len; j += 32) {
            const int chunk = std::min(32, len - j);
            uint64_t bits = (code[v][j >> 6] >> (j & 63)) & ((1ull << chunk) - 1);
            // Or the chunk into place; at most 5 bytes are touched.
            uint64_t word;
            std::memcpy(&word, dst + (bit >> 3), 8);
            word |= bits << (bit & 7);
            // Storing the word back puts its low bits in the first byte only on a little-endian
            // machine, which the coded format counts on.
            std::memcpy(dst + (bit >> 3), &word, 8);
            bit += static_cast<uint64_t>(chunk);
        }
    }
    out.resize(dataStart + codedBytes);
    return out;
}

namespace {

// Collects the parts of one archive. Entries are addressed by offset and not by pointer, because
// the buffers move as they grow. It refers to the caller's options, which must outlive it.
struct ArchiveBuilder {
    ArchiveBuilder(const ArchiveWriterOptions& o) : options(o), codePage(static_cast<int>(o.codePage)),
        partSize(static_cast<uint64_t>(o.huffmanPartSize) * 1024) {}
    const ArchiveWriterOptions& options;
    int codePage;
    uint64_t partSize;
    // One byte more than the longest key string and zero-filled, so a copy of full length is still
    // terminated.
    char keyString[ArchiveKeyStringMax + 1] = {};
    std::vector<uint8_t> names, files, directories, area;
    // Upper-cased names of the folders above the one being written, outermost first.
    std::vector<std::vector<uint8_t>> folderNames;
    bool failed = false;

    // Appends a name record and gives its offset: unit count, parity, the upper-cased name, then
    // the name as written, both padded with zeros. A 5-byte name takes 2 units, so the record is 4
    // + 8 + 8 = 20 bytes.
    uint64_t AddName(const std::string& name, std::vector<uint8_t>* upperOut) {
        const uint64_t capacity = name.size() + 8;
        std::vector<uint8_t> upper(capacity);
        uint64_t consumed = 0;
        uint16_t parity = 0;
        // Names never hold separators, so the whole name is one segment.
        const int64_t length = MakeUpperName(codePage, reinterpret_cast<const uint8_t*>(name.data()), name.size(),
                                             upper.data(), capacity, &consumed, &parity);
        const uint64_t units = (static_cast<uint64_t>(length) + 4) / 4;
        upper.resize(units * 4);
        std::vector<uint8_t> written(units * 4, 0);
        std::memcpy(written.data(), name.data(), static_cast<size_t>(length));
        const uint64_t offset = names.size();
        uint8_t head[4];
        ArchiveStore16(head, static_cast<uint16_t>(units));
        ArchiveStore16(head + 2, parity);
        names.insert(names.end(), head, head + 4);
        names.insert(names.end(), upper.begin(), upper.end());
        names.insert(names.end(), written.begin(), written.end());
        if (upperOut) *upperOut = std::move(upper);
        return offset;
    }

    // The space must already have been made by resizing files; this only overwrites it. The copy
    // avoids any need for alignment in the byte buffer.
    void PutFileEntry(uint64_t offset, const ArchiveFileEntry& entry) {
        std::memcpy(files.data() + offset, &entry, sizeof entry);
    }

    void PutDirectoryEntry(uint64_t offset, const ArchiveDirectoryEntry& entry) {
        std::memcpy(directories.data() + offset, &entry, sizeof entry);
    }

    // Gives the file's bytes as they go into the archive, still without key, and records the
    // packed sizes in entry. Sizes left at ArchiveNone tell the reader that the stage was skipped.
    // Empty files are stored raw whatever form was asked for.
    std::vector<uint8_t> StoredBytes(const ArchiveWriterNode& file, ArchiveFileEntry* entry) {
        const std::vector<uint8_t>& content = file.data;
        std::vector<uint8_t> packed;
        const std::vector<uint8_t>* base = &content;
        if (content.empty() || file.form == ArchiveStoredForm::Raw) return content;
        if (file.form == ArchiveStoredForm::LZ || file.form == ArchiveStoredForm::LZHuffman) {
            packed = EncodeArchiveLZ(content.data(), content.size());
            if (packed.empty()) {
                failed = true;
                return {};
            }
            entry->lzSize = packed.size();
            if (file.form == ArchiveStoredForm::LZ) return packed;
            base = &packed;
        }
        // From here on n counts the bytes entering the Huffman stage, which is the LZ stream if
        // there is one, not the file size.
        const uint64_t n = base->size();
        if (options.huffmanPartSize == 255 || 2 * partSize >= n) {
            std::vector<uint8_t> coded = EncodeHuffmanData(base->data(), n);
            entry->huffmanSize = coded.size();
            return coded;
        }
        // Only the first and last partSize bytes are coded, joined into one stream, and the middle
        // follows unpacked. The branch above guarantees that the two ends do not overlap.
        std::vector<uint8_t> ends(base->begin(), base->begin() + static_cast<ptrdiff_t>(partSize));
        ends.insert(ends.end(), base->end() - static_cast<ptrdiff_t>(partSize), base->end());
        std::vector<uint8_t> stored = EncodeHuffmanData(ends.data(), ends.size());
        entry->huffmanSize = stored.size();
        stored.insert(stored.end(), base->begin() + static_cast<ptrdiff_t>(partSize),
                      base->end() - static_cast<ptrdiff_t>(partSize));
        return stored;
    }

    // Writes the directory entry of a folder and all that lies below it. The slot at
    // directoryOffset must already exist. parent is the offset of the parent's directory entry and
    // ownEntry that of this folder's own file entry.
    void AddFolder(const ArchiveWriterNode& folder, uint64_t directoryOffset, uint64_t parent, uint64_t ownEntry) {
        const uint64_t first = files.size();
        // All entries of this folder are reserved before any subfolder is visited, otherwise the
        // children's entries would break up the run that lookups index into.
        files.resize(first + folder.children.size() * ArchiveFileEntrySize);
        PutDirectoryEntry(directoryOffset, {ownEntry, parent, folder.children.size(), first});
        for (size_t i = 0; i < folder.children.size() && !failed; ++i) {
            const ArchiveWriterNode& child = folder.children[i];
            const uint64_t entryOffset = first + i * ArchiveFileEntrySize;
            ArchiveFileEntry entry{};
            std::vector<uint8_t> upper;
            entry.nameOffset = AddName(child.name, &upper);
            entry.attributes = child.attributes | (child.folder ? ArchiveAttributeFolder : 0);
            entry.creationTime = child.creationTime;
            entry.lastAccessTime = child.lastAccessTime;
            entry.lastWriteTime = child.lastWriteTime;
            entry.lzSize = ArchiveNone;
            entry.huffmanSize = ArchiveNone;
            if (child.folder) {
                const uint64_t childDirectory = directories.size();
                directories.resize(childDirectory + ArchiveDirectoryEntrySize);
                // For a folder, the data offset leads to its directory entry; the reader follows
                // it to enter the folder.
                entry.dataOffset = childDirectory;
                PutFileEntry(entryOffset, entry);
                // The folder's name is on the stack only while its contents are written, as it is
                // part of the key of each file below it.
                folderNames.push_back(std::move(upper));
                AddFolder(child, childDirectory, directoryOffset, entryOffset);
                folderNames.pop_back();
                continue;
            }
            entry.size = child.data.size();
            // Taken before the stored bytes are appended, so it is where they will begin within
            // the data area.
            entry.dataOffset = area.size();
            std::vector<uint8_t> stored = StoredBytes(child, &entry);
            if (!options.noKey && entry.size != 0) {
                std::vector<const uint8_t*> chain{upper.data()};
                std::vector<uint64_t> chainBytes{upper.size()};
                // The chain runs from the file's own name through the innermost folder to the
                // outermost. As the names enter the key, equal files in different places get
                // different key strings.
                for (size_t k = folderNames.size(); k-- > 0;) {
                    chain.push_back(folderNames[k].data());
                    chainBytes.push_back(folderNames[k].size());
                }
                char joined[FileKeyStringBytes];
                const int length = JoinFileKeyString(keyString, codePage, chain.data(), chainBytes.data(),
                                                     static_cast<int>(chain.size()), joined);
                uint8_t key[7];
                DeriveArchiveKeyBytes(joined, static_cast<size_t>(length), key);
                // Applied after packing and started at the unpacked size, which is the position
                // FinishStoredRun and ReadArchiveStream use to remove it.
                ApplyArchiveKey(stored.data(), stored.size(), entry.size, key);
            }
            area.insert(area.end(), stored.begin(), stored.end());
            PutFileEntry(entryOffset, entry);
        }
    }
};

}  // namespace

// Builds the complete image, or gives an empty vector when packing fails or the directory block
// exceeds its 32-bit size field.
std::vector<uint8_t> WriteArchiveImage(const ArchiveWriterNode& root, const ArchiveWriterOptions& options) {
    ArchiveBuilder builder(options);
    const std::string& key = options.useDefaultKey ? std::string(DefaultArchiveKeyString) : options.keyString;
    // Longer key strings are cut to ArchiveKeyStringMax bytes. The length is measured afterwards
    // with strlen, so a zero byte inside the string ends it as well.
    std::memcpy(builder.keyString, key.data(), std::min<size_t>(key.size(), ArchiveKeyStringMax));
    const int keyLength = static_cast<int>(std::strlen(builder.keyString));

    // Makes the root the first directory, at offset 0, which the reader takes to mean the root.
    builder.directories.resize(ArchiveDirectoryEntrySize);
    builder.AddFolder(root, 0, ArchiveNone, ArchiveNone);
    if (builder.failed) return {};

    // Names, files, directories: the two table offsets in the header are computed from this order
    // and count from the start of the block.
    std::vector<uint8_t> block = builder.names;
    block.insert(block.end(), builder.files.begin(), builder.files.end());
    block.insert(block.end(), builder.directories.begin(), builder.directories.end());
    if (block.size() > 0xFFFFFFFFull) return {};

    ArchiveHeader header{};
    header.signature = ArchiveSignature;
    header.version = ArchiveVersion;
    // The size before packing, not the number of bytes stored.
    header.directoryBlockSize = static_cast<uint32_t>(block.size());
    header.dataStart = ArchiveHeaderSize;
    header.directoryBlockOffset = ArchiveHeaderSize + builder.area.size();
    header.fileTableOffset = builder.names.size();
    header.directoryTableOffset = builder.names.size() + builder.files.size();
    header.codePage = options.codePage;
    header.flags = (options.noKey ? ArchiveFlagNoKey : 0) | (options.plainDirectory ? ArchiveFlagPlainDirectory : 0);
    header.huffmanPartSize = options.huffmanPartSize;

    std::vector<uint8_t> stored = block;
    if (!options.plainDirectory) {
        // Packed in the same order as a file with both stages, but always as one whole Huffman
        // stream, whatever the part size.
        std::vector<uint8_t> packed = EncodeArchiveLZ(block.data(), block.size());
        if (packed.empty()) return {};
        stored = EncodeHuffmanData(packed.data(), packed.size());
    }
    if (!options.noKey) {
        uint8_t archiveKey[7];
        DeriveArchiveKeyBytes(builder.keyString, static_cast<size_t>(keyLength), archiveKey);
        // The directory uses the key string alone and starts at position 0, since file and folder
        // names are only known once it has been read.
        ApplyArchiveKey(stored.data(), stored.size(), 0, archiveKey);
    }

    std::vector<uint8_t> image(ArchiveHeaderSize);
    std::memcpy(image.data(), &header, sizeof header);
    image.insert(image.end(), builder.area.begin(), builder.area.end());
    image.insert(image.end(), stored.begin(), stored.end());
    return image;
}

}  // namespace VoDov
