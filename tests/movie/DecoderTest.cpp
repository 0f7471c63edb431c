// The Theora decoder: the open and what it refuses, the index tables, the
// movie information, frame selection and the close.
#include "MovieSupport.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "Source/Library/Main/DxLog.h"

using namespace VoDov;
using namespace MovieTest;

namespace {

std::string ReadLog() {
    StartLogFile();
    std::ifstream in("Log.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Packets that the frame shows: the pictures before it that the movie has.
int PacketOf(const MovieFix::MovieRecipe& recipe, int frame) {
    int packet = 0;
    for (int f = 0; f < frame; ++f)
        if (ExpectedPicture(recipe, f) == f) ++packet;
    return packet;
}

TEST(TheoraOpen, RefusesSourcesThatAreNoTheoraMovie) {
    const std::string before = ReadLog();
    {
        const Bytes notOgg = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
        CountingStream stream(notOgg);
        EXPECT_EQ(OpenBytes(stream), nullptr);
        EXPECT_EQ(stream.bytesRead, 4);
        EXPECT_TRUE(stream.seeks.empty()) << "not rewound";
    }
    {
        const Bytes& vorbis = Fixture("vorbis_only").bytes;
        CountingStream stream(vorbis);
        EXPECT_EQ(OpenBytes(stream), nullptr);
        EXPECT_EQ(stream.bytesRead, int64_t(vorbis.size()) + 4) << "read to the end";
    }
    {
        // The headers alone: a movie without a single picture.
        MovieFix::MovieRecipe recipe;
        recipe.frames = 0;
        const Bytes empty = MovieFix::MakeTheoraMovie(recipe);
        CountingStream stream(empty);
        EXPECT_EQ(OpenBytes(stream), nullptr);
    }
    EXPECT_EQ(ReadLog(), before) << "refusals are silent";
}

// Identification-header fields that later steps divide by or size with.
TEST(TheoraOpen, RefusesZeroRatesAndSizes) {
    struct Case {
        const char* what;
        size_t offset;  // in the identification packet
        size_t length;
    };
    const Case cases[] = {
        {"rate numerator", 22, 4},
        {"rate denominator", 26, 4},
        {"picture width", 14, 3},
        {"picture height", 17, 3},
    };
    const Bytes& original = Fixture("rate30_key1").bytes;
    const size_t packetStart = 27 + original[26];
    ASSERT_EQ(std::memcmp(&original[packetStart], "\x80theora", 7), 0);
    for (const Case& c : cases) {
        Bytes bytes = original;
        std::memset(&bytes[packetStart + c.offset], 0, c.length);
        MovieFix::FixPageChecksums(bytes);
        CountingStream stream(bytes);
        EXPECT_EQ(OpenBytes(stream), nullptr) << c.what;
    }
    CountingStream stream(original);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr) << "the unchanged file opens";
    CloseTheoraMovie(d);
}

// A coded frame beyond the bound that every movie road keeps is refused
// before anything is made for it; one at the bound opens.
TEST(TheoraOpen, CodedFramesBeyondTheMovieBoundAreRefused) {
    struct Case {
        int blocksWide, blocksHigh;  // of 16 x 16 pixels
        bool opens;
    };
    const Case cases[] = {{320, 180, false}, {512, 512, false}, {256, 192, true}};
    const Bytes& original = Fixture("rate30_key1").bytes;
    const size_t packetStart = 27 + original[26];
    ASSERT_EQ(std::memcmp(&original[packetStart], "\x80theora", 7), 0);
    for (const Case& c : cases) {
        Bytes bytes = original;
        bytes[packetStart + 10] = static_cast<uint8_t>(c.blocksWide >> 8);
        bytes[packetStart + 11] = static_cast<uint8_t>(c.blocksWide);
        bytes[packetStart + 12] = static_cast<uint8_t>(c.blocksHigh >> 8);
        bytes[packetStart + 13] = static_cast<uint8_t>(c.blocksHigh);
        MovieFix::FixPageChecksums(bytes);
        CountingStream stream(bytes);
        TheoraDecoder* d = OpenBytes(stream);
        EXPECT_EQ(d != nullptr, c.opens) << c.blocksWide * 16 << " x " << c.blocksHigh * 16;
        if (d != nullptr) CloseTheoraMovie(d);
    }
}

TEST(TheoraOpen, IndexesEveryFixture) {
    struct Case {
        const char* name;
        double rate;
        int frames;
        int packets;
        int width, height;
    };
    const Case cases[] = {
        {"rate30_key1", 30.0, 30, 30, 64, 64},
        {"ntsc_key8", 30000.0 / 1001.0, 100, 100, 64, 64},
        {"pal_key64", 25.0, 100, 100, 64, 64},
        {"gaps", 30.0, 50, 45, 64, 64},
        {"offset", 30.0, 20, 20, 100, 100},
        {"chroma422", 30.0, 20, 20, 64, 64},
        {"with_vorbis", 30.0, 30, 30, 64, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MovieFix::Fixture& fixture = Fixture(c.name);
        // Once from memory, once from a file stream.
        for (int fromFile = 0; fromFile < 2; ++fromFile) {
            CountingStream memory(fixture.bytes);
            StreamHandle file = 0;
            TheoraDecoder* d = nullptr;
            if (fromFile != 0) {
                const std::string path = FixturePath(c.name);
                const std::u16string wide(path.begin(), path.end());
                file = OpenStreamFile(wide.c_str(), 0, 1, 0);
                ASSERT_NE(file, 0u);
                d = Theora_OpenMovie(GetFileStreamFunctions(), file, 20, 0, 0);
            } else {
                d = OpenBytes(memory);
            }
            ASSERT_NE(d, nullptr);
            TheoraMovieInfo info{};
            EXPECT_EQ(Theora_GetMovieInfo(d, &info), 0);
            EXPECT_DOUBLE_EQ(info.frameRate, c.rate);
            EXPECT_EQ(info.totalFrames, c.frames);
            EXPECT_EQ(info.width, c.width);
            EXPECT_EQ(info.height, c.height);
            EXPECT_EQ(d->packetCount, c.packets);
            EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
            // Frame f shows picture f, or the next one where frames are left out.
            for (int f = 0; f < d->frameCount; ++f)
                ASSERT_EQ(d->frameTable[f], PacketOf(fixture.recipe, f)) << "frame " << f;
            // The pages cover every packet, one after another, from offset 0.
            ASSERT_GT(d->pageCount, 0);
            EXPECT_EQ(d->pageTable[0].offset, 0);
            int next = 0;
            for (int p = 0; p < d->pageCount; ++p) {
                EXPECT_EQ(d->pageTable[p].firstPacket, next);
                next += d->pageTable[p].packetsInPage;
            }
            EXPECT_EQ(next, c.packets);
            // Pages of several packets: all but their last come without a
            // granule position and take the number after the packet before.
            if (!fixture.recipe.onePacketPerPage) {
                EXPECT_LT(d->pageCount * 2, c.packets);
            }
            // Keyframes where the encoder was told to put them.
            EXPECT_EQ(d->keyframeFlags[0], 1);
            CloseTheoraMovie(d);
            if (file != 0) {
                // The source is still the caller's, and still open.
                char byte = 0;
                EXPECT_EQ(SeekStreamFile(file, 0, 0), 0);
                EXPECT_EQ(ReadStreamFile(&byte, 1, 1, file), 1u);
                EXPECT_EQ(byte, 'O');
                CloseStreamFile(file);
            }
        }
    }
}

// The exact index of every packet: at 30000/1001 the picture's time would
// put some packets a frame early.
TEST(TheoraOpen, ThousandFramesAtNtscRateMapOneToOne) {
    MovieFix::MovieRecipe recipe;
    recipe.frames = 1000, recipe.fpsNumerator = 30000, recipe.fpsDenominator = 1001, recipe.keyInterval = 64;
    recipe.codedWidth = recipe.codedHeight = recipe.pictureWidth = recipe.pictureHeight = 16;
    recipe.onePacketPerPage = true;  // every packet carries its granule position
    const Bytes bytes = MovieFix::MakeTheoraMovie(recipe);
    CountingStream stream(bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->frameCount, 1000);
    for (int f = 0; f < 1000; ++f) ASSERT_EQ(d->frameTable[f], f);
    CloseTheoraMovie(d);
}

// Granule positions are untrusted: a jump grows the frame table, a jump past
// the table limit refuses the movie.
TEST(TheoraOpen, GranuleJumpsGrowTheFrameTableUpToItsLimit) {
    struct Case {
        int64_t jump;
        bool opens;
    };
    for (const Case c : {Case{5000, true}, Case{(1 << 20), true}, Case{int64_t(1) << 24, false},
                         Case{int64_t(1) << 40, false}}) {
        SCOPED_TRACE(c.jump);
        MovieFix::MovieRecipe recipe;
        recipe.frames = 6, recipe.keyInterval = 1, recipe.jumpAt = 3, recipe.jumpBy = c.jump;
        recipe.onePacketPerPage = true;
        const Bytes bytes = MovieFix::MakeTheoraMovie(recipe);
        CountingStream stream(bytes);
        TheoraDecoder* d = OpenBytes(stream);
        EXPECT_EQ(d != nullptr, c.opens);
        if (d == nullptr) continue;
        EXPECT_EQ(d->frameCount, 6 + c.jump);
        EXPECT_EQ(d->frameTable[3], 3);
        EXPECT_EQ(d->frameTable[3 + c.jump - 1], 3);
        EXPECT_EQ(d->frameTable[3 + c.jump], 3);
        EXPECT_EQ(d->frameTable[4 + c.jump], 4);
        CloseTheoraMovie(d);
    }
}

TEST(TheoraSelect, SeekAdvanceAndTime) {
    CountingStream stream(Fixture("gaps").bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->frameCount, 50);
    // Out-of-range frames clamp to the ends.
    SeekTheoraFrame(d, 20);
    SeekTheoraFrame(d, -5);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
    EXPECT_EQ(d->currentPacket, 0);
    SeekTheoraFrame(d, 50);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 49);
    EXPECT_EQ(d->currentPacket, 44);
    // Frames 10 to 12 are left out and show picture 13: a seek from 10 to 12
    // keeps the packet and changes nothing, not even the frame.
    SeekTheoraFrame(d, 10);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 10);
    DecodeTheoraFrameImage(d, 1, 0, 0, 0);
    EXPECT_EQ(d->rgbImageDone, 1);
    SeekTheoraFrame(d, 12);
    EXPECT_EQ(GetTheoraCurrentFrame(d), 10);
    EXPECT_EQ(d->rgbImageDone, 1);
    EXPECT_EQ(d->seekRequest, 0);
    // Advances: nothing for 0 and below, wrapping past the end.
    struct Advance {
        int from, by, to;
    };
    for (const Advance a : {Advance{8, 0, 8}, Advance{8, -1, 8}, Advance{48, 3, 1}, Advance{5, 49, 4},
                            Advance{5, 100, 5}}) {
        SeekTheoraFrame(d, a.from);
        ASSERT_EQ(GetTheoraCurrentFrame(d), a.from);
        EXPECT_EQ(AdvanceTheoraFrames(d, a.by), 0);
        EXPECT_EQ(GetTheoraCurrentFrame(d), a.to) << a.from << " + " << a.by;
        EXPECT_EQ(d->currentPacket, d->frameTable[a.to]);
    }
    CloseTheoraMovie(d);

    CountingStream pal(Fixture("pal_key64").bytes);
    d = OpenBytes(pal);
    ASSERT_NE(d, nullptr);
    struct Time {
        int64_t us;
        int frame;
    };
    for (const Time t : {Time{1000000, 25}, Time{999999, 24}, Time{-1, 0}, Time{INT64_MAX, 99},
                         Time{INT64_MIN, 0}}) {
        EXPECT_EQ(Theora_SeekTime(d, t.us), 0);
        EXPECT_EQ(GetTheoraCurrentFrame(d), t.frame) << t.us;
    }
    CloseTheoraMovie(d);
}

TEST(TheoraOpen, PictureSizeIsReportedAndImageKeepsTheCodedSize) {
    CountingStream stream(Fixture("offset").bytes);
    TheoraDecoder* d = OpenBytes(stream);
    ASSERT_NE(d, nullptr);
    TheoraMovieInfo info{};
    Theora_GetMovieInfo(d, &info);
    EXPECT_EQ(info.width, 100);
    EXPECT_EQ(info.height, 100);
    const BASEIMAGE* image = GetTheoraFrameImage(d);
    EXPECT_EQ(image->Width, 112);
    EXPECT_EQ(image->Height, 112);
    CloseTheoraMovie(d);
}

// The close asks the running thread to end and waits for it before freeing.
TEST(TheoraClose, WaitsForTheDecodingThreadAndLeavesTheSourceOpen) {
    for (int round = 0; round < 5; ++round) {
        CountingStream stream(Fixture("ntsc_key8").bytes);
        TheoraDecoder* d = OpenBytes(stream);
        ASSERT_NE(d, nullptr);
        AdvanceTheoraFrames(d, 40 + round);  // the thread has work to do
        EXPECT_EQ(CloseTheoraMovie(d), 0);
        EXPECT_EQ(GetMemoryStreamFunctions()->Seek(reinterpret_cast<StreamHandle>(stream.memory), 0, 0), 0);
        char magic[4] = {};
        EXPECT_EQ(GetMemoryStreamFunctions()->Read(magic, 1, 4, reinterpret_cast<StreamHandle>(stream.memory)), 4u);
        EXPECT_EQ(std::memcmp(magic, "OggS", 4), 0);
    }
}

}  // namespace
