#include "synthesis/noise.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>

#include "core/error.h"

namespace wendra {

namespace {

constexpr std::size_t kBlockWords = 4096;
constexpr std::uint64_t kValueCount = std::uint64_t{kUniform24Max} + 1;
// Largest multiple of kValueCount that fits in 32 bits; words at or above it are redrawn.
constexpr std::uint64_t kAcceptBelow = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % kValueCount);

}  // namespace

std::uint32_t OsRandomSource::nextWord() {
  if (next_ == block_.size()) {
    block_.resize(kBlockWords);
    auto* bytes = reinterpret_cast<unsigned char*>(block_.data());
    std::size_t wanted = block_.size() * sizeof(std::uint32_t);
    std::size_t filled = 0;
    while (filled < wanted) {
      ssize_t n = ::getrandom(bytes + filled, wanted - filled, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw posixError(errno, "getrandom");
      }
      filled += static_cast<std::size_t>(n);
    }
    next_ = 0;
  }
  return block_[next_++];
}

std::uint32_t OsRandomSource::nextUniform24() {
  for (;;) {
    std::uint32_t word = nextWord();
    if (word < kAcceptBelow) return static_cast<std::uint32_t>(word % kValueCount);
  }
}

float boxMullerCosine(std::uint32_t k1, std::uint32_t k2) {
  constexpr float kScale = 1.0f / static_cast<float>(kUniform24Max);
  // 0.0001f + 0.9999f does not round to exactly 1 in float, so the top value is pinned.
  float u1 = k1 >= kUniform24Max ? 1.0f : 0.0001f + 0.9999f * (static_cast<float>(k1) * kScale);
  float u2 = static_cast<float>(k2) * kScale;
  return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
}

}  // namespace wendra
