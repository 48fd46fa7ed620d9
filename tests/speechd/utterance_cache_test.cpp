/*
 * Checks UtteranceCache: a lookup hits only when voice, language, rate and text all match, a
 * repeated key replaces its entry, and eviction drops least recently used entries until both the
 * entry bound and the sample bound hold.
 */
#include "speechd/utterance_cache.h"

#include <gtest/gtest.h>

namespace wendra::speechd {
namespace {

// Builds a shared, immutable buffer of count equal samples, the form in which the cache stores and
// hands out audio.
Samples samples(std::size_t count, float value = 0.5f) {
  return std::make_shared<const std::vector<float>>(count, value);
}

TEST(UtteranceCacheTest, EverythingThatChangesTheSoundIsPartOfTheKey) {
  UtteranceCache cache(16, 1000);
  const UtteranceKey key{"M1", "en", 0, "link"};
  cache.insert(key, samples(10, 0.1f));
  EXPECT_EQ(cache.find(key)->front(), 0.1f);
  for (const UtteranceKey& other : {UtteranceKey{"F1", "en", 0, "link"}, UtteranceKey{"M1", "de", 0, "link"},
                                    UtteranceKey{"M1", "en", 10, "link"}, UtteranceKey{"M1", "en", 0, "Link"}}) {
    EXPECT_EQ(cache.find(other), nullptr) << other.voice << other.language << other.rate << other.text;
  }
  cache.insert(key, samples(20, 0.2f));  // replaced, not added
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.samplesHeld(), 20u);
}

TEST(UtteranceCacheTest, EvictsTheLeastRecentlyUsedToStayWithinBothBounds) {
  UtteranceCache cache(3, 100);
  auto key = [](const std::string& text) { return UtteranceKey{"M1", "en", 0, text}; };
  cache.insert(key("a"), samples(10));
  cache.insert(key("b"), samples(10));
  cache.insert(key("c"), samples(10));
  ASSERT_NE(cache.find(key("a")), nullptr);  // "b" is now the oldest
  cache.insert(key("d"), samples(10));
  EXPECT_EQ(cache.find(key("b")), nullptr);
  EXPECT_EQ(cache.size(), 3u);

  const Samples held = cache.find(key("c"));
  ASSERT_NE(cache.find(key("a")), nullptr);
  // Before this insert a, c and d hold 30 samples; adding 90 makes 120, so d and then c go,
  // leaving exactly 100, which the bound allows.
  cache.insert(key("big"), samples(90));  // room for it once "c" and "d" have gone; "a" was used last
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.samplesHeld(), 100u);
  EXPECT_NE(cache.find(key("a")), nullptr);
  EXPECT_EQ(cache.find(key("c")), nullptr);
  EXPECT_EQ(held->size(), 10u);  // what was handed out stays valid

  // An entry over the sample bound is refused without evicting anything, which is why big is still
  // found below.
  cache.insert(key("huge"), samples(101));  // larger than the whole cache: not kept
  EXPECT_EQ(cache.find(key("huge")), nullptr);
  EXPECT_NE(cache.find(key("big")), nullptr);

  // An entry bound of zero keeps nothing.
  UtteranceCache off(0, 100);
  off.insert(key("a"), samples(1));
  EXPECT_EQ(off.find(key("a")), nullptr);
}

}  // namespace
}  // namespace wendra::speechd
