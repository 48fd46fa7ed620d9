#pragma once
// The synthesized audio of short messages that a screen reader says again and again ("a",
// "space", "link", "button", "blank"), so that a repeat plays at once instead of waiting for the
// models. Keyed by everything that changes the samples: voice, language, rate and text (the
// volume is applied on the way out, so it is not part of the key). Bounded both in entries and in
// samples held; the least recently used entry goes first.
//
// Ownership: the cache owns its entries; a lookup hands out a shared reference that stays valid
// after the entry is evicted. Threads: every member may be called from any thread.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace wendra::speechd {

struct UtteranceKey {
  std::string voice;
  std::string language;
  int rate = 0;
  std::string text;
  bool operator==(const UtteranceKey&) const = default;
};

using Samples = std::shared_ptr<const std::vector<float>>;

class UtteranceCache {
 public:
  UtteranceCache(std::size_t maxEntries, std::size_t maxSamples);

  // The samples stored under `key`, which becomes the most recently used; empty when absent.
  Samples find(const UtteranceKey& key);
  // Stores `samples` under `key` and evicts the least recently used entries until both bounds
  // hold. Audio larger than the whole sample bound is not stored.
  void insert(const UtteranceKey& key, Samples samples);

  std::size_t size() const;
  std::size_t samplesHeld() const;

 private:
  struct KeyHash {
    std::size_t operator()(const UtteranceKey& key) const noexcept;
  };
  using Order = std::list<UtteranceKey>;  // most recently used first
  struct Entry {
    Samples samples;
    Order::iterator position;
  };

  const std::size_t maxEntries_;
  const std::size_t maxSamples_;
  mutable std::mutex mutex_;
  Order order_;
  std::unordered_map<UtteranceKey, Entry, KeyHash> entries_;
  std::size_t samplesHeld_ = 0;
};

}  // namespace wendra::speechd
