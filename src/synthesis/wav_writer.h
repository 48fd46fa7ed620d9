#pragma once
// Mono 16-bit PCM WAV files from 32-bit float samples: a canonical 44-byte RIFF/WAVE header, all
// numbers little-endian, then one signed 16-bit value per sample. A sample x below 1 becomes
// trunc(max(x, -1) × 32767); 1 and above, and NaN, become 32767 (so -32768 never occurs).
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synthesis/file_io.h"

namespace wendra {

// Largest sample count whose file sizes still fit the header's 32-bit fields (36 + 2 × N).
inline constexpr std::size_t kMaxWavSampleCount = 2147483629;
// Sample rates must stay below this (and above 0).
inline constexpr std::int64_t kWavSampleRateLimit = 268435456;

// Throws an "App.SynthesisError" wavLimits Error when `sampleCount` or `sampleRate` cannot be
// written as a WAV file. Called by the functions below before they allocate or touch any file;
// exposed so the limits can be checked without building gigabytes of samples.
void checkWavLimits(std::size_t sampleCount, std::int64_t sampleRate);

// The complete file, 44 + 2 × samples.size() bytes. Throws as checkWavLimits.
std::string wavFileBytes(const std::vector<float>& samples, std::int64_t sampleRate);

// Writes wavFileBytes(samples, sampleRate) to `path`, creating the file or replacing the one
// there in one step (through a temporary file beside it). Throws as checkWavLimits (before
// touching the file system), or a "POSIX" Error when the file cannot be written, in which case the
// old file is left as it was and no temporary file remains.
void writeWavFile(const std::string& path, const std::vector<float>& samples, std::int64_t sampleRate);

// The same file written as the samples arrive, for audio that is never held whole in memory
// (`wendra speak -o`): the header goes first with sizes for no samples, each `append` converts and
// writes its samples, and `finish` patches the sizes and puts the file in place. The bytes equal
// wavFileBytes of all appended samples. Until `finish` succeeds the old file at `path` is
// untouched; destroying the stream unfinished (a failure, a stop) removes what was written.
// Owns its ReplacementFile; one thread at a time. Throws as writeWavFile.
class WavFileStream {
 public:
  WavFileStream(const std::string& path, std::int64_t sampleRate);
  void append(const std::vector<float>& samples);
  void finish();

 private:
  ReplacementFile file_;
  std::int64_t sampleRate_;
  std::size_t sampleCount_ = 0;
};

}  // namespace wendra
