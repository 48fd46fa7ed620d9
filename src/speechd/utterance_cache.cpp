/*
 * Implements the bounded least-recently-used audio cache with a hash map from key to samples and
 * list position, and a list of keys ordered most recent first, both guarded by one mutex. find
 * moves a hit to the front of the list. insert first removes any old entry for the key, then puts
 * the new one at the front and drops entries from the back until both the entry bound and the
 * sample bound hold.
 */
#include "speechd/utterance_cache.h"

#include <functional>

namespace wendra::speechd {

std::size_t UtteranceCache::KeyHash::operator()(const UtteranceKey& key) const noexcept {
  std::size_t h = std::hash<std::string>{}(key.text);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<std::string>{}(key.voice));
  mix(std::hash<std::string>{}(key.language));
  mix(std::hash<int>{}(key.rate));
  return h;
}

UtteranceCache::UtteranceCache(std::size_t maxEntries, std::size_t maxSamples)
    : maxEntries_(maxEntries), maxSamples_(maxSamples) {}

Samples UtteranceCache::find(const UtteranceKey& key) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  // splice relinks the existing node rather than copying the key, so the position iterator stored
  // in the entry stays valid.
  order_.splice(order_.begin(), order_, it->second.position);
  return it->second.samples;
}

void UtteranceCache::insert(const UtteranceKey& key, Samples samples) {
  if (!samples || samples->size() > maxSamples_ || maxEntries_ == 0) return;
  std::lock_guard lock(mutex_);
  if (const auto it = entries_.find(key); it != entries_.end()) {
    samplesHeld_ -= it->second.samples->size();
    order_.erase(it->second.position);
    entries_.erase(it);
  }
  order_.push_front(key);
  samplesHeld_ += samples->size();
  entries_.emplace(key, Entry{std::move(samples), order_.begin()});
  // The new entry sits at the front and fits the sample bound on its own, and maxEntries_ is at
  // least one here, so the loop stops before evicting it.
  while (entries_.size() > maxEntries_ || samplesHeld_ > maxSamples_) {
    const auto last = entries_.find(order_.back());
    samplesHeld_ -= last->second.samples->size();
    entries_.erase(last);
    order_.pop_back();
  }
}

std::size_t UtteranceCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t UtteranceCache::samplesHeld() const {
  std::lock_guard lock(mutex_);
  return samplesHeld_;
}

}  // namespace wendra::speechd
