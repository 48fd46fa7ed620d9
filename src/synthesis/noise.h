#pragma once
// Gaussian noise for the initial latent, drawn from the operating system's CSPRNG.
// Not thread-safe: one source per call site (each call of sampleNoisyLatent makes its own).

#include <cstdint>
#include <vector>

namespace wendra {

// Integers uniform on [0, 2^24] inclusive (2^24 + 1 values).
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  virtual std::uint32_t nextUniform24() = 0;
};

// Reads the kernel's getrandom() in blocks and turns 32-bit words into uniform integers by
// rejection, so every one of the 2^24 + 1 values is equally likely.
class OsRandomSource final : public UniformSource {
 public:
  std::uint32_t nextUniform24() override;

 private:
  std::uint32_t nextWord();
  std::vector<std::uint32_t> block_;
  std::size_t next_ = 0;
};

inline constexpr std::uint32_t kUniform24Max = 1u << 24;  // the largest value, inclusive

// One standard normal value from two uniform integers: u1 = 0.0001 + 0.9999 k1 / 2^24 (exactly 1
// for k1 = 2^24, never 0), u2 = k2 / 2^24, value = sqrt(-2 ln u1) cos(6.2831855 u2).
float boxMullerCosine(std::uint32_t k1, std::uint32_t k2);

}  // namespace wendra
