/*
 * Builds a mono 16-bit PCM WAV file in memory and hands it to writeWholeFile. checkWavLimits first
 * rejects counts and rates the header cannot hold; the header is then written field by field with
 * the little-endian helpers, and each float sample is clamped by pcm16 and stored as two bytes,
 * low byte first.
 */
#include "synthesis/wav_writer.h"

#include <algorithm>

#include "synthesis/error.h"
#include "synthesis/file_io.h"

namespace wendra {

namespace {

// 12 bytes of RIFF header, 24 of "fmt " chunk and 8 of "data" chunk header.
constexpr std::size_t kHeaderSize = 44;

// Copies exactly four bytes, the chunk id, with no terminator.
void putBytes(char* out, const char* text) {
  for (int i = 0; i < 4; ++i) out[i] = text[i];
}

// Takes a 32-bit value but writes only its low 16 bits.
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

// x < 1: trunc(max(x, -1) × 32767); x ≥ 1, and a NaN (which fails every comparison): 32767.
std::int16_t pcm16(float x) {
  // 0.5 gives 16383 (16383.5 truncated toward zero) and -2 gives -32767.
  if (!(x < 1.0f)) return 32767;
  return static_cast<std::int16_t>(std::max(x, -1.0f) * 32767.0f);
}

}  // namespace

void checkWavLimits(std::size_t sampleCount, std::int64_t sampleRate) {
  // The limit keeps 36 + 2 × N within 32 bits: 36 + 2 × 2147483629 = 4294967294.
  if (sampleCount > kMaxWavSampleCount) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV file holds at most " +
                                                            std::to_string(kMaxWavSampleCount) + " samples; " +
                                                            std::to_string(sampleCount) + " were given.");
  }
  // Below 2^28, the byte rate rate × 2 written at offset 28 still fits 32 bits.
  if (sampleRate <= 0 || sampleRate >= kWavSampleRateLimit) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV sample rate must be between 1 and " +
                                                            std::to_string(kWavSampleRateLimit - 1) + "; " +
                                                            std::to_string(sampleRate) + " was given.");
  }
}

std::string wavFileBytes(const std::vector<float>& samples, std::int64_t sampleRate) {
  checkWavLimits(samples.size(), sampleRate);
  // Cannot overflow after the checks above.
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
  // At 44100 Hz this is 88200.
  putUInt32(out + 28, rate * 2);  // bytes per second
  putUInt16(out + 32, 2);         // bytes per sample frame
  putUInt16(out + 34, 16);        // bits per sample
  putBytes(out + 36, "data");
  putUInt32(out + 40, dataSize);

  char* pcm = out + kHeaderSize;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Casting through uint16 keeps the two's-complement bits: -1 becomes 0xFFFF and is stored as
    // FF FF.
    const auto value = static_cast<std::uint16_t>(pcm16(samples[i]));
    pcm[2 * i] = static_cast<char>(value & 0xFF);
    pcm[2 * i + 1] = static_cast<char>(value >> 8);
  }
  return bytes;
}

void writeWavFile(const std::string& path, const std::vector<float>& samples, std::int64_t sampleRate) {
  // The whole file is built in memory before the write begins.
  writeWholeFile(path, wavFileBytes(samples, sampleRate));
}

}  // namespace wendra
