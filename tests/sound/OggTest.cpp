#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DecoderUtil.h"
#include "SoundTestUtil.h"
#include "Source/Library/Main/DxSound.h"
#include "Source/Library/Main/DxSoundConvert.h"
#include "VorbisSetupForm.h"
#include "WaveWriter.h"

using namespace VoDov;
using namespace SoundTest;
namespace fs = std::filesystem;

namespace OggTest {
namespace {

bool Have(const char* tool) {
    std::string command = std::string("command -v ") + tool + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

fs::path Dir() {
    fs::path dir = fs::path(VODOV_TEST_BINARY_DIR) / "ogg";
    fs::create_directories(dir);
    return dir;
}

// A sine WAVE written by the project's writer, as encoder input.
fs::path SineWave(const std::string& name, int channels, int rate, int samples, bool noise = false) {
    SoundFixture::WaveShape shape;
    shape.channels = static_cast<uint16_t>(channels);
    shape.rate = static_cast<uint32_t>(rate);
    std::vector<int16_t> values;
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            values.push_back(noise ? static_cast<int16_t>((i * 7919 + c * 104729) * 2654435761u >> 20)
                                   : static_cast<int16_t>(12000 * std::sin(2 * M_PI * (440 + 110 * c) * i / rate)));
    shape.data = SoundFixture::Pcm16(values);
    std::vector<uint8_t> image = SoundFixture::BuildWave(shape);
    fs::path p = Dir() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return p;
}

std::vector<uint8_t> Encode(const std::string& command, const fs::path& out) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadFile(out);
}

std::vector<uint8_t> Vorbis(const std::string& name, int channels, int rate, int samples,
                            const std::string& comments = "", bool noise = false) {
    fs::path in = SineWave(name + ".wav", channels, rate, samples, noise);
    fs::path out = Dir() / (name + ".ogg");
    return Encode("oggenc -Q " + comments + " -o '" + out.string() + "' '" + in.string() + "'", out);
}

std::vector<uint8_t> Opus(const std::string& name, int channels, int rate, int samples) {
    fs::path in = SineWave(name + ".wav", channels, rate, samples);
    fs::path out = Dir() / (name + ".opus");
    return Encode("opusenc --quiet '" + in.string() + "' '" + out.string() + "'", out);
}

#define NEED(tool) \
    if (!Have(tool)) GTEST_SKIP() << tool " is not installed"

TEST(OggVorbis, StereoAt44100DecodesToSixteenBitWithItsExactLength) {
    NEED("oggenc");
    std::vector<uint8_t> file = Vorbis("stereo", 2, 44100, 44100);
    MemoryDecoder d(file);
    ASSERT_TRUE(d.Opened());
    EXPECT_EQ(d->kind, SOUNDDECODER_OGGVORBIS);
    EXPECT_EQ(d->outFormat.channels, 2);
    EXPECT_EQ(d->outFormat.samplesPerSec, 44100u);
    EXPECT_EQ(d->outFormat.bitsPerSample, 16);
    EXPECT_EQ(d->outFormat.blockAlign, 4);
    EXPECT_EQ(d->outFormat.avgBytesPerSec, 176400u);
    EXPECT_EQ(GetDecodedSize(d.Get()), 44100 * 4);
    int64_t start = 0;
    int64_t end = 0;
    EXPECT_EQ(GetLoopArea(d.Get(), &start, &end), -1);
    bool ok = false;
    std::vector<uint8_t> whole = d.DecodeWhole(&ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(whole.size(), 44100u * 4);
    // The sound is there: a sine of amplitude 12000.
    std::vector<int16_t> samples = AsInt16(whole);
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 10000);
    EXPECT_LT(peak, 14000);
    // A seek lands on the sample asked for.
    ASSERT_EQ(SeekSoundDecoder(d.Get(), 20000), 0);
    std::vector<uint8_t> tail = d.DecodeRest(999);
    EXPECT_EQ(tail, std::vector<uint8_t>(whole.begin() + 80000, whole.end()));
}

TEST(OggVorbis, LoopCommentsGiveTheLoopArea) {
    NEED("oggenc");
    struct Case {
        const char* comments;
        int64_t start;
        int64_t end;
    };
    const Case cases[] = {
        {"-c LOOPSTART=1000 -c LOOPLENGTH=5000", 1000, 6000},
        {"-c LOOPSTART=4410", 4410, 22050},
        {"-c LOOPSTART=0 -c LOOPLENGTH=0", 0, 22050},
        {"-c LOOPLENGTH=0", -1, -1},
        {"-c LOOPLENGTH=300", 0, 300},
        {"-c 'LOOPSTART= 7' -c LOOPSTART=9 -c LOOPLENGTH=10", 9, 19},
        {"-c LOOPSTARTX=5", -1, -1},
        // A value that is no number reads as 0 and still replaces the one before.
        {"-c LOOPSTART=100 -c LOOPSTART=x -c LOOPLENGTH=300", 0, 300},
        {"-c LOOPSTART=x", 0, 22050},
        // An end past the 64-bit range is held at its end, past every
        // stream, as any end beyond the stream is.
        {"-c LOOPSTART=9223372036854775807 -c LOOPLENGTH=1", INT64_MAX, INT64_MAX},
        {"-c LOOPSTART=4611686018427387904 -c LOOPLENGTH=9223372036854775807", int64_t{1} << 62, INT64_MAX},
    };
    int n = 0;
    for (const Case& c : cases) {
        MemoryDecoder d(Vorbis("loop" + std::to_string(n++), 1, 22050, 22050, c.comments));
        ASSERT_TRUE(d.Opened()) << c.comments;
        int64_t start = 0;
        int64_t end = 0;
        EXPECT_EQ(GetLoopArea(d.Get(), &start, &end), c.start < 0 ? -1 : 0) << c.comments;
        EXPECT_EQ(start, c.start) << c.comments;
        EXPECT_EQ(end, c.end) << c.comments;
    }
}

TEST(OggVorbis, ACorruptPageEndsTheSoundThere) {
    NEED("oggenc");
    // Noise fills many pages; the body of one in the middle is damaged.
    std::vector<uint8_t> file = Vorbis("corrupt", 1, 44100, 88200, "", true);
    std::vector<size_t> pages;
    for (size_t i = 0; i + 4 <= file.size(); ++i)
        if (std::memcmp(&file[i], "OggS", 4) == 0) pages.push_back(i);
    ASSERT_GE(pages.size(), 6u);
    size_t page = pages[pages.size() / 2];
    file[page + 100] ^= 0xFF;
    MemoryDecoder d(file);
    ASSERT_TRUE(d.Opened());
    int64_t size = GetDecodedSize(d.Get());
    std::vector<uint8_t> got = d.DecodeRest(1234);
    EXPECT_GT(got.size(), 0u);
    EXPECT_LT(static_cast<int64_t>(got.size()), size);
    EXPECT_EQ(IsDecoderAtEnd(d.Get()), 1);
}

TEST(OggVorbis, DisableBitsChooseTheReaders) {
    NEED("oggenc");
    std::vector<uint8_t> file = Vorbis("bits", 1, 22050, 2205);
    struct Case {
        int32_t bits;
        bool opens;
    };
    for (const Case& c : {Case{0, true}, Case{-3, true}, Case{SOUND_DISABLE_OGGVORBIS, false}, Case{-65, false}}) {
        MemoryDecoder d(file, c.bits);
        EXPECT_EQ(d.Opened(), c.opens) << c.bits;
    }
}

TEST(OggVorbis, TheSecondReaderTakesTheVorbisTrackOfAMovie) {
    NEED("oggenc");
    std::vector<uint8_t> audio = Vorbis("movie", 2, 44100, 22050);
    fs::path movie = Dir() / "movie.ogv";
    std::string command = std::string(OGGMUX_TOOL) + " '" + (Dir() / "movie.ogg").string() + "' '" + movie.string() + "' 12";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<uint8_t> file = ReadFile(movie);
    ASSERT_GT(file.size(), audio.size());
    MemoryDecoder plain(audio);
    bool ok = false;
    std::vector<uint8_t> expected = plain.DecodeWhole(&ok);
    MemoryDecoder d(file, -3, 1);
    ASSERT_TRUE(d.Opened());
    EXPECT_EQ(d->kind, SOUNDDECODER_OGGVORBIS);
    EXPECT_EQ(d->outFormat.channels, 2);
    EXPECT_EQ(GetDecodedSize(d.Get()), 22050 * 4);
    EXPECT_EQ(d.DecodeRest(4000), expected);
}

// The Ogg page checksum (polynomial 0x04C11DB7, no reflection).
uint32_t OggCrc(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Sets the checksum of every page of a file image anew after an edit.
void ResealPages(std::vector<uint8_t>* file) {
    std::vector<uint8_t>& f = *file;
    for (size_t at = 0; at + 27 <= f.size();) {
        ASSERT_EQ(std::memcmp(&f[at], "OggS", 4), 0) << at;
        size_t segments = f[at + 26];
        size_t size = 27 + segments;
        for (size_t i = 0; i < segments; ++i) size += f[at + 27 + i];
        ASSERT_LE(at + size, f.size());
        std::memset(&f[at + 22], 0, 4);
        uint32_t crc = OggCrc(&f[at], size);
        for (int i = 0; i < 4; ++i) f[at + 22 + i] = static_cast<uint8_t>(crc >> (8 * i));
        at += size;
    }
}

size_t Find(const std::vector<uint8_t>& file, const char* text, size_t length) {
    auto it = std::search(file.begin(), file.end(), text, text + length);
    return static_cast<size_t>(it - file.begin());
}

TEST(OggVorbis, BothLinksOfAChainedFilePlay) {
    NEED("oggenc");
    std::vector<uint8_t> chain = Vorbis("link1", 1, 22050, 2205, "-s 11");
    std::vector<uint8_t> second = Vorbis("link2", 1, 22050, 4410, "-s 22");
    chain.insert(chain.end(), second.begin(), second.end());
    for (int32_t variant : {0, 1}) {
        MemoryDecoder d(chain, -3, variant);
        ASSERT_TRUE(d.Opened()) << variant;
        EXPECT_EQ(GetDecodedSize(d.Get()), (2205 + 4410) * 2) << variant;
        EXPECT_EQ(d.DecodeRest(1000).size(), (2205u + 4410u) * 2) << variant;
    }
}

// The Vorbis file library gave up on these after it began the later link and
// kept a block of it; the sanitizer build's leak check sees that at exit.
TEST(OggVorbis, AChainedFileWithBrokenHeadersInALaterLinkIsRefused) {
    NEED("oggenc");
    std::vector<uint8_t> first = Vorbis("good", 1, 22050, 2205, "-s 31");
    std::vector<uint8_t> later = Vorbis("later", 1, 22050, 2205, "-s 32");
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>*);
    };
    const Case cases[] = {
        {"damaged setup header",
         [](std::vector<uint8_t>* f) {
             size_t at = Find(*f, "\x05vorbis", 7);
             ASSERT_LT(at + 64, f->size());
             for (size_t i = at + 8; i < at + 64; ++i) (*f)[i] ^= 0x5A;
         }},
        {"no channels",
         [](std::vector<uint8_t>* f) {
             size_t at = Find(*f, "\x01vorbis", 7);
             ASSERT_LT(at + 11, f->size());
             (*f)[at + 11] = 0;
         }},
        {"ends inside its headers",
         [](std::vector<uint8_t>* f) {
             size_t at = Find(*f, "\x03vorbis", 7);
             ASSERT_LT(at, f->size());
             // Keep the later link's first page only.
             size_t second = Find(std::vector<uint8_t>(f->begin() + 4, f->end()), "OggS", 4) + 4;
             f->resize(second);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = later;
        c.damage(&bad);
        ResealPages(&bad);
        std::vector<uint8_t> chain = first;
        chain.insert(chain.end(), bad.begin(), bad.end());
        for (int32_t variant : {0, 1}) {
            MemoryDecoder d(chain, -3, variant);
            EXPECT_FALSE(d.Opened()) << c.name << " " << variant;
        }
    }
    // The first link alone still plays.
    MemoryDecoder d(first, -3);
    EXPECT_TRUE(d.Opened());
}

// The decoding library reads these setup headers without a complaint and
// fails only when it starts decoding: it hangs, divides by zero, runs out of
// stack, or builds gigabytes of tables from a few kilobytes of header. Every
// road into the Vorbis reader refuses them at the open: the decoder over a
// plain file and over a movie's track, a sound loaded whole or streamed from
// memory, and one streamed from a file.
TEST(OggVorbis, SetupHeadersTheDecoderCannotStartOnAreRefusedAtTheOpen) {
    NEED("oggenc");
    namespace form = VorbisSetupForm;
    SetDefaultOutput();
    const std::vector<uint8_t> file = Vorbis("setup", 1, 44100, 44100 * 3, "-s 4100");
    // Later links of a chained file: the same sound under other stream numbers.
    const std::vector<std::vector<uint8_t>> later = {Vorbis("setup_link2", 1, 44100, 44100 * 3, "-s 4101"),
                                                     Vorbis("setup_link3", 1, 44100, 44100 * 3, "-s 4102")};
    // Residue 0's first stage book, the books and the residues as the encoder wrote them.
    const std::vector<form::OggPage> pages = form::SplitPages(file.data(), file.size());
    std::vector<std::vector<uint8_t>> packets;
    size_t headerPages = 0;
    ASSERT_TRUE(form::SplitHeaders(pages, &packets, &headerPages));
    form::Setup setup;
    ASSERT_TRUE(form::Parse(packets[1], 1, &setup));
    ASSERT_EQ(form::Write(setup), packets[1]);
    std::string stage;
    for (size_t c = 0; c < setup.residues[0].cascade.size() && stage.empty(); ++c)
        for (int s = 0; s < 8 && stage.empty(); ++s)
            if (setup.residues[0].cascade[c] & (1 << s)) stage = std::to_string(setup.residues[0].stagebooks[c][static_cast<size_t>(s)]);
    ASSERT_FALSE(stage.empty());
    const std::string added = std::to_string(setup.books.size());  // a book appended after the encoder's
    std::vector<std::string> residuesOfType0;
    for (size_t r = 0; r < setup.residues.size(); ++r) residuesOfType0.push_back("residue " + std::to_string(r) + " type 0");
    // A book of one used entry, entry 0 of `length`.
    const auto loneEntry = [&](const std::string& book, int length) {
        const int64_t entries = setup.books[static_cast<size_t>(std::stoi(book))].entries;
        std::vector<std::string> edits = {"book " + book + " sparse 1",
                                          "book " + book + " length 0 " + std::to_string(length)};
        for (int64_t e = 1; e < entries; ++e) edits.push_back("book " + book + " length " + std::to_string(e) + " 0");
        return edits;
    };
    const std::string classBook = std::to_string(setup.residues[0].classbook);
    // `count` books appended, each of 255 used entries (lengths 7 and 8: a
    // whole tree) and `dimensions`, with lookup type 1.
    const auto wideBooks = [&](int count, int dimensions) {
        std::vector<std::string> edits;
        for (int k = 0; k < count; ++k) {
            const std::string book = "book " + std::to_string(setup.books.size() + static_cast<size_t>(k));
            for (const char* field : {" ordered 1", " first 7", " run 0 1", " run 1 254", " entries 255", " lookup 1"})
                edits.push_back(book + field);
            edits.push_back(book + " dimensions " + std::to_string(dimensions));
        }
        return edits;
    };
    // `count` residues appended, each of `classifications` over an appended
    // class book of `dimensions` and classifications^dimensions entries, of
    // which the encoder's last book's few are used.
    const auto wideResidues = [&](int count, int classifications, int dimensions) {
        int64_t rows = 1;
        for (int d = 0; d < dimensions; ++d) rows *= classifications;
        const std::string book = "book " + added;
        std::vector<std::string> edits = {book + " ordered 0", book + " sparse 1", book + " lookup 0",
                                          book + " length " + std::to_string(setup.books.back().entries) + " 0",
                                          book + " entries " + std::to_string(rows),
                                          book + " dimensions " + std::to_string(dimensions)};
        for (int k = 0; k < count; ++k) {
            const std::string residue = "residue " + std::to_string(setup.residues.size() + static_cast<size_t>(k));
            edits.push_back(residue + " classbook " + added);
            edits.push_back(residue + " cascade " + std::to_string(classifications - 1) + " 0");
        }
        return edits;
    };
    // An appended book of lookup type 2 with two used entries and
    // `entries` x `dimensions` one-bit lookup values, which the library's
    // setup reader keeps as a long each.
    const auto manyValues = [&](int entries, int dimensions) {
        const std::string book = "book " + added;
        return std::vector<std::string>{book + " ordered 0", book + " sparse 1", book + " length 0 1",
                                        book + " length 1 1",
                                        book + " length " + std::to_string(setup.books.back().entries) + " 0",
                                        book + " entries " + std::to_string(entries),
                                        book + " dimensions " + std::to_string(dimensions), book + " lookup 2",
                                        book + " bits 1"};
    };
    const auto zeroLengths = [&](std::vector<std::string> edits) {
        // The copied book's own lengths past the two used entries go.
        const std::string book = "book " + added;
        for (int64_t e = 2; e < setup.books.back().entries; ++e)
            edits.push_back(book + " length " + std::to_string(e) + " 0");
        return edits;
    };

    struct Case {
        std::string name;
        std::vector<std::string> edits;
        bool opens;
        int links = 1;  // the file that many times over, as the links of a chained file
    };
    std::vector<Case> cases = {
        {"as encoded", {}, true},
        {"a residue stage book of dimension 0 with lookup type 1", {"book " + stage + " dimensions 0"}, false},
        {"a residue stage book of dimension 0 with lookup type 2, residues of type 0",
         {"book " + stage + " dimensions 0", "book " + stage + " lookup 2"}, false},
        {"an unused book of dimension 0 with lookup type 1", {"book " + added + " dimensions 0", "book " + added + " lookup 1"},
         false},
        // The decoder's start sorts a book's codes on the stack.
        {"an unused book of 2^20 used entries",
         {"book " + added + " ordered 1", "book " + added + " first 20", "book " + added + " run 0 1048576",
          "book " + added + " entries 1048576", "book " + added + " lookup 0"},
         false},
        {"a book of 65536 used entries", {"book " + added + " ordered 1", "book " + added + " first 16",
                                          "book " + added + " run 0 65536", "book " + added + " entries 65536",
                                          "book " + added + " lookup 0"},
         true},
        {"a book whose codes make no whole tree", {"book 0 length 0 1", "book 0 length 1 1"}, false},
        // A lone used entry makes a tree to the library only at length 1.
        {"a residue stage book of one used entry, of length 5", loneEntry(stage, 5), false},
        {"a residue class book of one used entry, of length 3", loneEntry(classBook, 3), false},
        {"a residue stage book of one used entry, of length 1", loneEntry(stage, 1), true},
        // What the decoder's start builds: 30 value tables of 255 x 65535
        // floats (2 GB), the decode maps of 16 residues of 38^4 class words
        // (1 GB); and at either side of the bound.
        {"30 books of 255 entries x dimension 65535 with lookup type 1", wideBooks(30, 65535), false},
        {"16 residues of 38 classifications over a class book of dimension 4", wideResidues(16, 38, 4), false},
        {"a residue of 38 classifications over a class book of dimension 2", wideResidues(1, 38, 2), true},
        {"a book of 255 entries x dimension 16000 with lookup type 1", wideBooks(1, 16000), true},
        {"a book of 255 entries x dimension 16500 with lookup type 1", wideBooks(1, 16500), false},
        // What the setup reader keeps of every link: 8 MB of lookup values a link.
        {"two links, each with 1023 x 1000 lookup values", zeroLengths(manyValues(1023, 1000)), true, 2},
        {"three links, each with 1023 x 1000 lookup values", zeroLengths(manyValues(1023, 1000)), false, 3},
        // What each link's decoder start builds of its books stays with the
        // link until the file closes: 9.2 MB of value table a link.
        {"a book of 255 entries x dimension 9000 with lookup type 1", wideBooks(1, 9000), true},
        {"two links, each with a book of 255 entries x dimension 9000", wideBooks(1, 9000), false, 2},
    };
    cases[2].edits.insert(cases[2].edits.end(), residuesOfType0.begin(), residuesOfType0.end());
    int n = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = form::WithSetupEdits(file, c.edits);
        ASSERT_FALSE(bad.empty()) << c.name;
        for (int k = 1; k < c.links; ++k) {
            const std::vector<uint8_t> link = form::WithSetupEdits(later[static_cast<size_t>(k - 1)], c.edits);
            ASSERT_FALSE(link.empty()) << c.name;
            bad.insert(bad.end(), link.begin(), link.end());
        }
        const fs::path plain = Dir() / ("setup" + std::to_string(n) + ".ogg");
        const fs::path movie = Dir() / ("setup" + std::to_string(n++) + ".ogv");
        std::ofstream(plain, std::ios::binary).write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
        {
            MemoryDecoder d(bad);
            EXPECT_EQ(d.Opened(), c.opens) << c.name;
        }
        if (c.links == 1) {
            // The same header in a movie's sound track.
            const std::string mux = std::string(OGGMUX_TOOL) + " '" + plain.string() + "' '" + movie.string() + "' 12";
            ASSERT_EQ(std::system(mux.c_str()), 0) << c.name;
            MemoryDecoder track(ReadFile(movie), -3, 1);
            EXPECT_EQ(track.Opened(), c.opens) << c.name << ", as a movie's track";
        }
        for (int mode : {0, 2, 3}) {
            SetSoundCreateMode(mode);
            int h = -1;
            if (mode == 3) {
                SoundLoadParams params;
                FillSoundLoadParams(&params);
                const std::string path = plain.string();
                const std::u16string wide(path.begin(), path.end());
                h = LoadSoundFileBase(&params, wide.c_str(), 1, -1, 0, nullptr);
            } else {
                h = LoadSoundFromImage(bad.data(), static_cast<int>(bad.size()), 1, -1);
            }
            EXPECT_EQ(h != -1, c.opens) << c.name << ", loaded in mode " << mode;
            if (h != -1) {
                EXPECT_EQ(GetSoundTotalSamples(h), 44100 * 3 * c.links) << c.name;
                DeleteSoundHandle(h);
            }
        }
        SetSoundCreateMode(0);
    }
    // The encoder's own headers open and decode, up to its largest: six
    // channels at its top quality.
    for (int channels : {1, 2, 6}) {
        for (const char* quality : {"-1", "10"}) {
            const std::string name = "setup_q" + std::string(quality) + "_" + std::to_string(channels);
            MemoryDecoder d(Vorbis(name, channels, 44100, 4410, std::string("-q ") + quality, true));
            ASSERT_TRUE(d.Opened()) << name;
            bool ok = false;
            EXPECT_EQ(d.DecodeWhole(&ok).size(), 4410u * 2 * static_cast<size_t>(channels)) << name;
            EXPECT_TRUE(ok) << name;
        }
    }
}

TEST(OggVorbis, ASoundLoadsFromAnOggImageAndPlays) {
    NEED("oggenc");
    SetDefaultOutput();
    SetSoundCreateOption(1);
    std::vector<uint8_t> file = Vorbis("play", 1, 44100, 4410);
    int h = LoadSoundFromImage(file.data(), static_cast<int>(file.size()), 1, -1);
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundTotalSamples(h), 4410);
    EXPECT_EQ(GetSoundLengthMs(h), 100);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    std::vector<int> out = Mix16(4410);
    int peak = 0;
    for (int s : out) peak = std::max(peak, std::abs(s));
    EXPECT_GT(peak, 10000);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    DeleteSoundHandle(h);
    SetSoundCreateOption(0);
}

// A loop whose end lies past the 64-bit range loops nowhere: the sound
// loads, plays to its end and stops.
TEST(OggVorbis, ALoopEndPastTheRangeLeavesTheSoundUnlooped) {
    NEED("oggenc");
    SetDefaultOutput();
    std::vector<uint8_t> file =
        Vorbis("farloop", 1, 44100, 4410, "-c LOOPSTART=9223372036854775807 -c LOOPLENGTH=1");
    int h = LoadSoundFromImage(file.data(), static_cast<int>(file.size()), 1, -1);
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundTotalSamples(h), 4410);
    ASSERT_EQ(PlaySoundHandle(h, SOUND_PLAY_BACK, 1), 0);
    // The stream is refilled between mixes, as the sound thread does.
    int peak = 0;
    for (int round = 0; round < 16; ++round) {
        ProcessStreamSounds();
        for (int s : Mix16(1024)) peak = std::max(peak, std::abs(s));
    }
    EXPECT_GT(peak, 10000);
    EXPECT_EQ(IsSoundPlaying(h), 0);
    DeleteSoundHandle(h);
}

TEST(Opus, LengthsAreCountedAt48000) {
    NEED("opusenc");
    struct Case {
        int channels;
        int rate;
        int samples;
        int64_t bytes;  // -1: only the rate is checked
    };
    for (const Case& c : {Case{1, 48000, 48000, 96000}, Case{2, 48000, 48000, 192000}, Case{1, 44100, 44100, -1}}) {
        std::string name = "opus" + std::to_string(c.channels) + "_" + std::to_string(c.rate);
        MemoryDecoder d(Opus(name, c.channels, c.rate, c.samples));
        ASSERT_TRUE(d.Opened()) << name;
        EXPECT_EQ(d->kind, SOUNDDECODER_OPUS);
        EXPECT_EQ(d->outFormat.samplesPerSec, 48000u);
        EXPECT_EQ(d->outFormat.channels, c.channels);
        EXPECT_EQ(d->outFormat.blockAlign, 2 * c.channels);
        int64_t size = GetDecodedSize(d.Get());
        if (c.bytes >= 0) EXPECT_EQ(size, c.bytes) << name;
        else EXPECT_NEAR(static_cast<double>(size), 96000.0, 2000.0);
        EXPECT_EQ(static_cast<int64_t>(d.DecodeRest(777).size()), size) << name;
        int64_t start = 0;
        int64_t end = 0;
        EXPECT_EQ(GetLoopArea(d.Get(), &start, &end), -1);
        ASSERT_EQ(SeekSoundDecoder(d.Get(), 24000), 0);
        EXPECT_EQ(static_cast<int64_t>(d.DecodeRest().size()), size - 24000 * 2 * c.channels);
    }
}

#undef NEED

}  // namespace

}  // namespace OggTest
