/*
 * Gives the movie tests their input and a way to read back the output. The fixtures are generated
 * on first use into a folder below the test binary directory and stay in a map keyed by name.
 * CountingStream passes its own address as the stream handle, so the static routines can reach its
 * counters and forward each call to the memory stream inside. ReadIndex and ExpectedPicture then
 * let a test compare the picture decoded with the picture due.
 */
#include "MovieSupport.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "Source/Library/Main/DxBaseImage.h"
#include "Source/Library/Main/DxMemory.h"

using namespace VoDov;

namespace MovieTest {

namespace {

class MovieEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        StartBaseImageSystem();
        StartFileSystem();
    }
    void TearDown() override { EndBaseImageSystem(); }
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MovieEnvironment);

std::string Folder() {
    static const std::string folder = [] {
        const std::string f = std::string(VODOV_TEST_BINARY_DIR) + "/movie_fixtures";
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

const std::map<std::string, MovieFix::Fixture>& All() {
    static const std::map<std::string, MovieFix::Fixture> all = [] {
        std::map<std::string, MovieFix::Fixture> m;
        for (auto& f : MovieFix::MakeAllFixtures(Folder())) m[f.name] = f;
        return m;
    }();
    return all;
}

// The handle given to the decoder is the CountingStream's address, not the memory stream's; Inner
// must unwrap it before a call is forwarded.
CountingStream* Self(StreamHandle stream) { return reinterpret_cast<CountingStream*>(stream); }
StreamHandle Inner(StreamHandle stream) { return reinterpret_cast<StreamHandle>(Self(stream)->memory); }

}  // namespace

const MovieFix::Fixture& Fixture(const std::string& name) {
    auto it = All().find(name);
    if (it == All().end()) throw std::runtime_error("no fixture " + name);
    return it->second;
}

std::string FixturePath(const std::string& name) {
    // Called for its check alone: an unknown name throws here instead of yielding a path to no
    // file.
    Fixture(name);
    return Folder() + "/" + name + ".ogv";
}

CountingStream::CountingStream(const Bytes& bytes)
    : memory(CreateMemoryStream(bytes.data(), static_cast<int32_t>(bytes.size()))) {}

CountingStream::~CountingStream() { GetMemoryStreamFunctions()->Close(reinterpret_cast<StreamHandle>(memory)); }

// Closing throws because the inner stream belongs to CountingStream, whose destructor closes it.
const StreamRoutines* CountingStream::Routines() {
    static const StreamRoutines routines = {
        [](StreamHandle s) { return GetMemoryStreamFunctions()->Tell(Inner(s)); },
        [](StreamHandle s, int64_t offset, int origin) {
            Self(s)->seeks.push_back(offset);
            return GetMemoryStreamFunctions()->Seek(Inner(s), offset, origin);
        },
        [](void* buffer, size_t size, size_t count, StreamHandle s) {
            const size_t got = GetMemoryStreamFunctions()->Read(buffer, size, count, Inner(s));
            // Read returns whole items, so the byte count is items times item size.
            Self(s)->bytesRead += static_cast<int64_t>(got * size);
            return got;
        },
        [](StreamHandle s) { return GetMemoryStreamFunctions()->Eof(Inner(s)); },
        [](StreamHandle s) { return GetMemoryStreamFunctions()->IdleCheck(Inner(s)); },
        [](StreamHandle) -> int { throw std::logic_error("the decoder closed its source"); },
    };
    return &routines;
}

TheoraDecoder* OpenBytes(CountingStream& stream, int stockSize, int noPlaneGraphs) {
    return Theora_OpenMovie(CountingStream::Routines(), stream.Handle(), stockSize, noPlaneGraphs, 0);
}

// Bits run row by row from the top left, lowest first, and each is sampled at its block's centre.
// With 4 columns, bit 5 sits in column 1 of row 1 and adds 32 when white. Green from 61 to 160
// belongs to neither colour and gives -1.
int ReadIndex(const BASEIMAGE& image, const MovieFix::MovieRecipe& recipe) {
    const int columns = recipe.pictureWidth / MovieFix::kBlock;
    int index = 0;
    for (int bit = 0; bit < MovieFix::IndexBits(recipe); ++bit) {
        const int x = (bit % columns) * MovieFix::kBlock + MovieFix::kBlock / 2;
        const int y = (bit / columns) * MovieFix::kBlock + MovieFix::kBlock / 2;
        const uint8_t* pixel = static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch + x * 4;
        // Black blocks have no green at the fixture's colour, white ones plenty.
        if (pixel[1] > 160)
            index |= 1 << bit;
        else if (pixel[1] > 60)
            return -1;
    }
    return index;
}

// With frames 3 and 4 left out, frame 3 steps past both and gives 5, while frame 2 stays 2.
int ExpectedPicture(const MovieFix::MovieRecipe& recipe, int frame) {
    while (std::find(recipe.leftOut.begin(), recipe.leftOut.end(), frame) != recipe.leftOut.end()) ++frame;
    return frame;
}

std::vector<int> StockedPackets(const TheoraDecoder* d) {
    std::vector<int> packets;
    for (int i = 0; i < d->stockSize; ++i)
        if (d->stock[i].valid != 0) packets.push_back(d->stock[i].packet);
    std::sort(packets.begin(), packets.end());
    return packets;
}

}  // namespace MovieTest
