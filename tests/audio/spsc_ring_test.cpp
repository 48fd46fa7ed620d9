/*
 * Tests a ring of fixed capacity with one pusher and one popper: the first test checks capacity,
 * fullness and order across wraparound on one thread; the second passes values from a producer
 * thread to this one.
 */
#include "audio/spsc_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace wendra {
namespace {

TEST(SpscRingTest, HoldsExactlyItsCapacityInOrder) {
  SpscRing<int> ring(5);  // rounded up to 8
  ASSERT_EQ(ring.capacity(), 8u);
  // Two rounds, so the second one wraps around the end of the slots.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(ring.push(round * 100 + i));
    // A full ring refuses the push rather than overwriting the oldest value.
    EXPECT_FALSE(ring.push(-1));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ring.pop(), round * 100 + i);
    // After five pops, three values remain, so five more fill all eight slots again.
    for (int i = 8; i < 13; ++i) EXPECT_TRUE(ring.push(round * 100 + i));
    for (int i = 5; i < 13; ++i) EXPECT_EQ(ring.pop(), round * 100 + i);
    EXPECT_EQ(ring.pop(), std::nullopt);
  }
}

TEST(SpscRingTest, CarriesEveryValueOnceAndInOrderBetweenTwoThreads) {
  constexpr std::uint64_t kCount = 200000;
  // Sixteen slots against 200000 values keeps the ring repeatedly full and empty while both
  // threads run.
  SpscRing<std::uint64_t> ring(16);
  std::thread producer([&ring] {
    for (std::uint64_t i = 0; i < kCount;) {
      // A refused push is retried, so each value goes in exactly once.
      if (ring.push(i)) ++i;
    }
  });
  std::uint64_t expected = 0;
  bool inOrder = true;
  while (expected < kCount) {
    if (const auto value = ring.pop()) inOrder = inOrder && *value == expected++;
  }
  producer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(ring.pop(), std::nullopt);
}

}  // namespace
}  // namespace wendra
