/*
 * Checks a fixed-size ring buffer that lends out its own storage: write and read call back with
 * one or more spans to fill or to copy from. The first test follows the positions by hand on one
 * thread, and the second runs a writer and a reader at the same time.
 */
#include "util/spsc_ring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tonwick {
namespace {

using ::testing::ElementsAre;

// Writes `values`, recording the length of each part the ring hands out.
std::vector<std::size_t> write(SpscRing<int>& ring, const std::vector<int>& values) {
  std::vector<std::size_t> parts;
  auto from = values.begin();
  // The callback can run twice for one write, so the source position is kept outside it.
  ring.write(values.size(), [&](std::span<int> part) {
    parts.push_back(part.size());
    for (int& slot : part) slot = *from++;
  });
  return parts;
}

std::vector<int> read(SpscRing<int>& ring, std::size_t count) {
  std::vector<int> values;
  ring.read(count, [&](std::span<const int> part) { values.insert(values.end(), part.begin(), part.end()); });
  return values;
}

TEST(SpscRingTest, HandsOutRunsInOrderAndSplitsThemAtTheEnd) {
  SpscRing<int> ring(5);
  EXPECT_EQ(ring.free_space(), 5u);
  EXPECT_THAT(write(ring, {1, 2, 3}), ElementsAre(3));
  EXPECT_EQ(ring.available(), 3u);
  EXPECT_EQ(ring.free_space(), 2u);
  EXPECT_THAT(read(ring, 2), ElementsAre(1, 2));
  // After three writes, slots 3 and 4 remain before the end of the five. The reads have freed
  // slots 0 and 1, so four values split into 2 and 2.
  EXPECT_THAT(write(ring, {4, 5, 6, 7}), ElementsAre(2, 2));
  EXPECT_EQ(ring.free_space(), 0u);
  EXPECT_THAT(read(ring, 5), ElementsAre(3, 4, 5, 6, 7));
  EXPECT_EQ(ring.available(), 0u);
  EXPECT_THAT(write(ring, {}), ElementsAre());
}

// One thread writes a counting sequence in uneven runs as space allows, the
// other reads it back; nothing is lost, repeated or reordered.
TEST(SpscRingTest, CarriesASequenceBetweenTwoThreads) {
  constexpr int kCount = 200'000;
  SpscRing<int> ring(97);
  std::jthread producer([&] {
    int next = 0;
    for (std::size_t run = 1; next < kCount; run = run % 13 + 1) {
      // Asks for no more than is free or still to be sent. A full ring gives a count of 0 and the
      // run is tried again with the next length.
      const std::size_t count = std::min({run, ring.free_space(), static_cast<std::size_t>(kCount - next)});
      ring.write(count, [&](std::span<int> part) {
        for (int& slot : part) slot = next++;
      });
      if (count == 0) std::this_thread::yield();
    }
  });
  int expected = 0;
  bool in_order = true;
  while (expected < kCount && in_order) {
    const std::size_t count = ring.available();
    ring.read(count, [&](std::span<const int> part) {
      // After the first mismatch the && stops expected from advancing, so the failure message
      // points just past the value that was due.
      for (const int value : part) in_order = in_order && value == expected++;
    });
    if (count == 0) std::this_thread::yield();
  }
  EXPECT_TRUE(in_order) << "at " << expected;
  EXPECT_EQ(expected, kCount);
}

}  // namespace
}  // namespace tonwick
