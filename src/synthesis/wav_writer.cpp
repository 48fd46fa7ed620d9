#include "synthesis/wav_writer.h"

#include <bit>
#include <cstring>

#include "synthesis/error.h"
#include "synthesis/file_io.h"

namespace wendra {

namespace {

constexpr std::size_t kHeaderSize = 44;

void putBytes(char* out, const char* text) {
  for (int i = 0; i < 4; ++i) out[i] = text[i];
}

void putUInt16(char* out, std::uint32_t value) {
  out[0] = static_cast<char>(value & 0xFF);
  out[1] = static_cast<char>((value >> 8) & 0xFF);
}

void putUInt32(char* out, std::uint32_t value) {
  out[0] = static_cast<char>(value & 0xFF);
  out[1] = static_cast<char>((value >> 8) & 0xFF);
  out[2] = static_cast<char>((value >> 16) & 0xFF);
  out[3] = static_cast<char>((value >> 24) & 0xFF);
}

constexpr std::uint32_t kOneBits = 0x3F800000u;       // bit pattern of 1.0f
constexpr std::uint32_t kInfinityBits = 0x7F800000u;  // bit pattern of +infinity; NaNs lie above

// x < 1: trunc(max(x, -1) × 32767); x ≥ 1 and NaN: 32767.
// Decided on the bit pattern with integer masks rather than float comparisons: GCC does not turn
// float comparisons into selects while floating-point exceptions are honoured, so the obvious form
// stays a scalar loop with branches, while this one vectorizes (about twice as fast over a minute of
// audio). It agrees with the plain formula for every one of the 2^32 float bit patterns.
inline std::int16_t pcm16(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  // |x| as bits: ordered like |x| itself, with the NaNs above infinity.
  const std::uint32_t magnitude = bits & 0x7FFFFFFFu;
  // All ones when |x| < 1, else zero.
  const std::uint32_t inside = 0u - static_cast<std::uint32_t>(magnitude < kOneBits);
  // Outside values are replaced by 0 before the multiplication so the conversion never overflows.
  const auto scaled = static_cast<std::int32_t>(std::bit_cast<float>(bits & inside) * 32767.0f);
  const bool minusFull = (bits >> 31) != 0 && magnitude <= kInfinityBits;  // x ≤ -1 (not NaN)
  const std::int32_t edge = minusFull ? -32767 : 32767;
  const auto insideMask = static_cast<std::int32_t>(inside);
  return static_cast<std::int16_t>((scaled & insideMask) | (edge & ~insideMask));
}

}  // namespace

void checkWavLimits(std::size_t sampleCount, std::int64_t sampleRate) {
  if (sampleCount > kMaxWavSampleCount) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV file holds at most " +
                                                            std::to_string(kMaxWavSampleCount) + " samples; " +
                                                            std::to_string(sampleCount) + " were given.");
  }
  if (sampleRate <= 0 || sampleRate >= kWavSampleRateLimit) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV sample rate must be between 1 and " +
                                                            std::to_string(kWavSampleRateLimit - 1) + "; " +
                                                            std::to_string(sampleRate) + " was given.");
  }
}

std::string wavFileBytes(const std::vector<float>& samples, std::int64_t sampleRate) {
  checkWavLimits(samples.size(), sampleRate);
  const auto dataSize = static_cast<std::uint32_t>(2 * samples.size());
  const auto rate = static_cast<std::uint32_t>(sampleRate);

  std::string bytes(kHeaderSize + dataSize, '\0');
  char* out = bytes.data();
  putBytes(out + 0, "RIFF");
  putUInt32(out + 4, 36 + dataSize);
  putBytes(out + 8, "WAVE");
  putBytes(out + 12, "fmt ");
  putUInt32(out + 16, 16);  // size of the format block
  putUInt16(out + 20, 1);   // integer PCM
  putUInt16(out + 22, 1);   // one channel
  putUInt32(out + 24, rate);
  putUInt32(out + 28, rate * 2);  // bytes per second
  putUInt16(out + 32, 2);         // bytes per sample frame
  putUInt16(out + 34, 16);        // bits per sample
  putBytes(out + 36, "data");
  putUInt32(out + 40, dataSize);

  char* pcm = out + kHeaderSize;
  const float* in = samples.data();
  const std::size_t count = samples.size();
  // Fixed-size blocks staged in a local array: the compiler vectorizes a block of known length
  // without having to prove that the output bytes never alias the input floats.
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= count; i += kBlock) {
    unsigned char block[2 * kBlock];
    for (std::size_t k = 0; k < kBlock; ++k) {
      const auto value = static_cast<std::uint16_t>(pcm16(in[i + k]));
      block[2 * k] = static_cast<unsigned char>(value & 0xFF);
      block[2 * k + 1] = static_cast<unsigned char>(value >> 8);
    }
    std::memcpy(pcm + 2 * i, block, sizeof block);
  }
  for (; i < count; ++i) {
    const auto value = static_cast<std::uint16_t>(pcm16(in[i]));
    pcm[2 * i] = static_cast<char>(value & 0xFF);
    pcm[2 * i + 1] = static_cast<char>(value >> 8);
  }
  return bytes;
}

void writeWavFile(const std::string& path, const std::vector<float>& samples, std::int64_t sampleRate) {
  writeWholeFile(path, wavFileBytes(samples, sampleRate));
}

}  // namespace wendra
