// Shared helpers of the movie tests: the fixtures, streams over them that count
// what the decoder reads and where it seeks, and picture read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MovieFixtures.h"
#include "Source/Library/Main/DxFile.h"
#include "Source/Library/Main/DxUseCLibOggTheoraInternal.h"

namespace MovieTest {

using Bytes = std::vector<uint8_t>;

const MovieFix::Fixture& Fixture(const std::string& name);
std::string FixturePath(const std::string& name);

// A memory stream that counts the bytes read and records every seek.
struct CountingStream {
    explicit CountingStream(const Bytes& bytes);
    ~CountingStream();
    VoDov::StreamHandle Handle() const { return reinterpret_cast<VoDov::StreamHandle>(this); }
    static const VoDov::StreamRoutines* Routines();

    VoDov::MemoryStreamRecord* memory;
    int64_t bytesRead = 0;
    std::vector<int64_t> seeks;
};

// Opens a fixture held in memory; the stream must outlive the decoder.
VoDov::TheoraDecoder* OpenBytes(CountingStream& stream, int stockSize = 20, int noPlaneGraphs = 0);

// The index that the picture at the top-left of the image carries; -1 when a
// block is neither black nor white.
int ReadIndex(const VoDov::BASEIMAGE& image, const MovieFix::MovieRecipe& recipe);
// The picture that frame f shows: f, or the next picture the movie has.
int ExpectedPicture(const MovieFix::MovieRecipe& recipe, int frame);

// Turns the decode thread into steps run by the waits of the test's thread.
class ManualStepping {
public:
    ManualStepping() { VoDov::TheoraManualStepping = 1; }
    ~ManualStepping() { VoDov::TheoraManualStepping = 0; }
};

// Packets held in valid stock entries, in ascending order.
std::vector<int> StockedPackets(const VoDov::TheoraDecoder* decoder);

}  // namespace MovieTest
