#pragma once
// A fixed-capacity, lock-free queue between exactly one producer thread and exactly one consumer
// thread. Neither side ever allocates, frees, locks or waits, which is what lets the real-time
// audio callback use it. Capacity is set at construction (rounded up to a power of two) and is
// the only place that allocates.
//
// Threads: construct and destroy on any thread while no one pushes or pops; afterwards `push`
// from the producer thread only and `pop` from the consumer thread only.

#include <atomic>
#include <bit>
#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>

namespace wendra {

template <typename T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "slots are copied without constructors");

 public:
  explicit SpscRing(std::size_t capacity)
      : capacity_(std::bit_ceil(capacity < 1 ? std::size_t{1} : capacity)), slots_(std::make_unique<T[]>(capacity_)) {}
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Appends `value`; false (nothing changes) when the ring is full. Producer only.
  bool push(const T& value) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail - head_.load(std::memory_order_acquire) == capacity_) return false;
    slots_[tail & (capacity_ - 1)] = value;
    // Release publishes the slot's contents before the consumer can see the new tail.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }

  // The oldest value, removed; nothing when the ring is empty. Consumer only.
  std::optional<T> pop() {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
    T value = slots_[head & (capacity_ - 1)];
    // Release hands the slot back to the producer only after it has been read.
    head_.store(head + 1, std::memory_order_release);
    return value;
  }

 private:
  const std::size_t capacity_;
  std::unique_ptr<T[]> slots_;
  // Free-running counters (wrap-around is harmless for unsigned arithmetic); kept on separate
  // cache lines so the two threads do not fight over one line.
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace wendra
