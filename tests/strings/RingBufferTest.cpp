/*
 * Checks a growing byte ring whose stored data may run past the end of its storage and continue at
 * the start. Put plays the producer: it asks for room, writes into the storage itself and updates
 * WritePosition and DataSize, while TakeFromRingBuffer moves the read side. The tests follow the
 * positions through growth, wrapping, peeking and failed calls.
 */
#include "Source/Library/Main/DxRingBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace VoDov;

namespace {

// Adds bytes the way producers do.
void Put(RingBuffer& ring, const void* data, int32_t n) {
    // Room must be made before the first write, since growing can replace the storage and move
    // both positions.
    ASSERT_EQ(GrowRingBuffer(&ring, n), 0);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < n; ++i) {
        if (ring.WritePosition == ring.Capacity) ring.WritePosition = 0;
        ring.Buffer[ring.WritePosition++] = bytes[i];
    }
    // The loop can end with WritePosition equal to Capacity; the stored position must be below it.
    ring.WritePosition %= ring.Capacity;
    ring.DataSize += n;
}

class RingBufferTest : public ::testing::Test {
protected:
    void SetUp() override { InitRingBuffer(&ring); }
    // Also runs after a test that has released the ring itself, so a second release has to work.
    void TearDown() override { ReleaseRingBuffer(&ring); }
    RingBuffer ring;
};

}  // namespace

TEST_F(RingBufferTest, GrowsByTheRule) {
    EXPECT_EQ(ring.Buffer, nullptr);
    EXPECT_EQ(GrowRingBuffer(&ring, 10), 0);
    EXPECT_EQ(ring.Capacity, 1010);
    EXPECT_EQ(GrowRingBuffer(&ring, 1010), 0);  // fits: nothing to do
    EXPECT_EQ(ring.Capacity, 1010);

    uint8_t data[1000];
    for (int i = 0; i < 1000; ++i) data[i] = static_cast<uint8_t>(i * 7);
    Put(ring, data, 1000);
    EXPECT_EQ(GrowRingBuffer(&ring, 100), 0);
    // The rule is stored bytes * 3 / 2 + request + 1000, here 2600. It counts the data held, not
    // the old capacity of 1010.
    EXPECT_EQ(ring.Capacity, 1000 * 3 / 2 + 100 + 1000);
    EXPECT_EQ(ring.ReadPosition, 0);
    EXPECT_EQ(ring.WritePosition, 1000);
    uint8_t out[1000];
    ASSERT_EQ(TakeFromRingBuffer(&ring, out, 1000, 0), 0);
    EXPECT_EQ(std::memcmp(out, data, 1000), 0);
}

TEST_F(RingBufferTest, GrowthUnwrapsData) {
    uint8_t data[1010];
    for (int i = 0; i < 1010; ++i) data[i] = static_cast<uint8_t>(i);
    GrowRingBuffer(&ring, 10);  // capacity 1010
    Put(ring, data, 1000);
    uint8_t out[1010];
    ASSERT_EQ(TakeFromRingBuffer(&ring, out, 990, 0), 0);
    // Writing starts at 1000: ten bytes fill the end and ten go to the start. With the ten unread
    // ones, 30 bytes are stored in two pieces, which growth must join in order.
    Put(ring, data, 20);  // wraps around the end of the storage
    EXPECT_EQ(ring.WritePosition, 10);
    EXPECT_EQ(GrowRingBuffer(&ring, 2000), 0);
    ASSERT_EQ(ring.DataSize, 30);
    ASSERT_EQ(TakeFromRingBuffer(&ring, out, 30, 0), 0);
    EXPECT_EQ(std::memcmp(out, data + 990, 10), 0);
    EXPECT_EQ(std::memcmp(out + 10, data, 20), 0);
}

TEST_F(RingBufferTest, TakeWrapsAndPeeks) {
    uint8_t data[1010] = {};
    GrowRingBuffer(&ring, 10);  // capacity 1010
    Put(ring, data, 1008);
    uint8_t out[1010];
    ASSERT_EQ(TakeFromRingBuffer(&ring, out, 1008, 0), 0);
    const uint8_t five[] = {1, 2, 3, 4, 5};
    Put(ring, five, 5);  // 2 bytes before the end, 3 from the start
    EXPECT_EQ(ring.ReadPosition, 1008);

    // A last argument of 1 copies without removing, so position and size stay.
    EXPECT_EQ(TakeFromRingBuffer(&ring, out, 5, 1), 0);
    EXPECT_EQ(std::memcmp(out, five, 5), 0);
    EXPECT_EQ(ring.ReadPosition, 1008);
    EXPECT_EQ(ring.DataSize, 5);

    // Asking for more than is stored takes nothing at all.
    EXPECT_EQ(TakeFromRingBuffer(&ring, out, 6, 0), -1);
    EXPECT_EQ(ring.DataSize, 5);
    // Clears what the peek left, or the next comparison could pass without a copy.
    std::memset(out, 0, 5);
    EXPECT_EQ(TakeFromRingBuffer(&ring, out, 5, 0), 0);
    EXPECT_EQ(std::memcmp(out, five, 5), 0);
    // 1008 + 5 wraps at 1010 to 3.
    EXPECT_EQ(ring.ReadPosition, 3);
    EXPECT_EQ(ring.DataSize, 0);
}

TEST_F(RingBufferTest, FailedGrowthKeepsData) {
    const uint8_t data[] = {9, 8, 7};
    Put(ring, data, 3);  // capacity 1003
    uint8_t* before = ring.Buffer;
    // 3 * 3 / 2 + (INT_MAX - 10) + 1000 goes past INT_MAX by 994, so growth must fail and leave
    // the old storage in place.
    EXPECT_EQ(GrowRingBuffer(&ring, INT_MAX - 10), -1);
    EXPECT_EQ(ring.Buffer, before);
    EXPECT_EQ(ring.Capacity, 1003);
    uint8_t out[3];
    ASSERT_EQ(TakeFromRingBuffer(&ring, out, 3, 0), 0);
    EXPECT_EQ(std::memcmp(out, data, 3), 0);
}

TEST_F(RingBufferTest, ReleaseClears) {
    GrowRingBuffer(&ring, 5);
    EXPECT_EQ(ReleaseRingBuffer(&ring), 0);
    EXPECT_EQ(ring.Buffer, nullptr);
    EXPECT_EQ(ring.Capacity, 0);
    EXPECT_EQ(ring.DataSize, 0);
}
