/*
 * Encodes mono float audio as 16-bit little-endian PCM WAV in one of two ways. wavFileBytes builds
 * the whole file in memory, and writeWavFile writes it through replaceFileAtomically.
 * WavFileStream writes it piece by piece instead, and both ways share checkWavLimits, putHeader
 * and putSamples. A stream writes a placeholder header at construction and appends converted
 * blocks. On finish it rewrites the header with the real sizes if its OutputFile can patch earlier
 * bytes, otherwise keeping the unknown-size marker, and then commits. The required order is
 * construction, any number of append calls, then one finish.
 */
#include "core/wav_writer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/error.h"
#include "core/file_io.h"

namespace wendra {

namespace {

constexpr std::size_t kHeaderSize = 44;

// Copies exactly four bytes, the length of each RIFF tag used here, with no terminator.
void putBytes(char* out, const char* text) {
  for (int i = 0; i < 4; ++i) out[i] = text[i];
}

// Little-endian, lowest byte first as RIFF requires: 16000 (0x3E80) is written 80 3E.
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
  if (!(x < 1.0f)) return 32767;
  // Example: 0.5 gives 16383.5, truncated to 16383. -2 is clamped to -1 and gives -32767, so
  // -32768 never appears.
  return static_cast<std::int16_t>(std::max(x, -1.0f) * 32767.0f);
}

}  // namespace

void checkWavLimits(std::size_t sampleCount, std::int64_t sampleRate) {
  if (sampleCount > kMaxWavSampleCount) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV file holds at most " +
                                                            std::to_string(kMaxWavSampleCount) + " samples; " +
                                                            std::to_string(sampleCount) + " were given.");
  }
  // The upper bound is exclusive: kWavSampleRateLimit itself is refused, as is zero.
  if (sampleRate <= 0 || sampleRate >= kWavSampleRateLimit) {
    throw synthesisError(SynthesisErrorCode::wavLimits, "A WAV sample rate must be between 1 and " +
                                                            std::to_string(kWavSampleRateLimit - 1) + "; " +
                                                            std::to_string(sampleRate) + " was given.");
  }
}

namespace {

// The 44-byte header for `sampleCount` samples at `sampleRate` (both already checked), or for a
// stream of unknown length.
void putHeader(char* out, std::optional<std::size_t> sampleCount, std::int64_t sampleRate) {
  // Example: 1000 samples give a data block of 2000 bytes and a RIFF size of 2036. That is the
  // 44-byte header minus the 8 bytes of the RIFF tag and its size field, plus the data.
  const std::uint32_t dataSize = sampleCount ? static_cast<std::uint32_t>(2 * *sampleCount) : kUnknownWavSize;
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  putBytes(out + 0, "RIFF");
  putUInt32(out + 4, sampleCount ? 36 + dataSize : kUnknownWavSize);
  putBytes(out + 8, "WAVE");
  putBytes(out + 12, "fmt ");
  putUInt32(out + 16, 16);  // size of the format block
  putUInt16(out + 20, 1);   // integer PCM
  putUInt16(out + 22, 1);   // one channel
  putUInt32(out + 24, rate);
  // Example: 24000 Hz gives 48000 bytes per second for one 16-bit channel.
  putUInt32(out + 28, rate * 2);  // bytes per second
  putUInt16(out + 32, 2);         // bytes per sample frame
  putUInt16(out + 34, 16);        // bits per sample
  putBytes(out + 36, "data");
  putUInt32(out + 40, dataSize);
}

void putSamples(char* pcm, const float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The signed sample is reinterpreted as its 16-bit two's-complement pattern before the split,
    // so -32767 becomes 0x8001 and is written 01 80.
    const auto value = static_cast<std::uint16_t>(pcm16(samples[i]));
    pcm[2 * i] = static_cast<char>(value & 0xFF);
    pcm[2 * i + 1] = static_cast<char>(value >> 8);
  }
}

}  // namespace

std::string wavFileBytes(const std::vector<float>& samples, std::int64_t sampleRate) {
  checkWavLimits(samples.size(), sampleRate);
  // Sized for header and samples at once and zero-filled; both parts are then written in place.
  std::string bytes(kHeaderSize + 2 * samples.size(), '\0');
  putHeader(bytes.data(), samples.size(), sampleRate);
  putSamples(bytes.data() + kHeaderSize, samples.data(), samples.size());
  return bytes;
}

void writeWavFile(const std::string& path, const std::vector<float>& samples, std::int64_t sampleRate) {
  replaceFileAtomically(path, wavFileBytes(samples, sampleRate));
}

WavFileStream::WavFileStream(const std::string& path, std::int64_t sampleRate)
    : WavFileStream((checkWavLimits(0, sampleRate), OutputFile(path)), sampleRate) {}

WavFileStream::WavFileStream(OutputFile file, std::int64_t sampleRate)
    : file_(std::move(file)), sampleRate_(sampleRate) {
  checkWavLimits(0, sampleRate_);
  // Sizes of an empty file for now, which finish() replaces with the real ones; a stream says
  // "unknown" for good.
  std::string header(kHeaderSize, '\0');
  // Patchability decides the header now: a size of 0 that finish corrects, or the unknown-size
  // marker that stays.
  putHeader(header.data(), file_.canPatch() ? std::optional<std::size_t>(0) : std::nullopt, sampleRate_);
  file_.write(header);
}

void WavFileStream::append(const std::vector<float>& samples) {
  // Only a patchable file, whose header will carry a real size, checks its running count against
  // the limit. The check comes before any write, so an oversize piece writes nothing.
  if (file_.canPatch()) checkWavLimits(sampleCount_ + samples.size(), sampleRate_);
  // Converted a block at a time, so memory stays small whatever the piece's length.
  constexpr std::size_t kBlock = 1 << 16;
  std::string block;
  // Example: 150000 samples go out as blocks of 65536, 65536 and 18928. `block` is reused, so it
  // never holds more than 131072 bytes.
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const std::size_t count = std::min(kBlock, samples.size() - at);
    block.resize(2 * count);
    putSamples(block.data(), samples.data() + at, count);
    file_.write(block);
  }
  // Counted only after every block is written, so a write that throws midway leaves the count
  // without that piece.
  sampleCount_ += samples.size();
}

void WavFileStream::finish() {
  if (file_.canPatch()) {
    std::string header(kHeaderSize, '\0');
    putHeader(header.data(), sampleCount_, sampleRate_);
    // Overwrites the placeholder at offset 0 with the final sizes before the commit.
    file_.writeAt(0, header);
  }
  // Runs for both kinds of file; an unpatchable stream's header keeps kUnknownWavSize.
  file_.commit();
}

}  // namespace wendra
