#pragma once
// Mono 16-bit PCM WAV files from 32-bit float samples: a canonical 44-byte RIFF/WAVE header, all
// numbers little-endian, then one signed 16-bit value per sample. A sample x below 1 becomes
// trunc(max(x, -1) × 32767); 1 and above, and NaN, become 32767 (so -32768 never occurs).
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"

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

// Writes wavFileBytes(samples, sampleRate) to `path` by the rules of OutputFile: a regular file is
// created or replaced in one step (through a temporary file beside it), a link is followed, a
// device or FIFO is written in place. Throws as checkWavLimits (before touching the file system),
// or a "POSIX" Error when the file cannot be written, in which case the old file is left as it was
// and no temporary file remains.
void writeWavFile(const std::string& path, const std::vector<float>& samples, std::int64_t sampleRate);

// The sizes a streamed WAV file carries in its header (RIFF size and data size) when it goes where
// nothing can be patched afterwards (a pipe, a device): "unknown, read to the end", the
// convention of streaming writers such as FFmpeg's, which common readers follow.
inline constexpr std::uint32_t kUnknownWavSize = 0xFFFFFFFF;

// The same file written as the samples arrive, for audio that is never held whole in memory
// (`wendra speak -o`): the header goes first, each `append` converts and writes its samples, and
// `finish` completes the file. Where the output can be patched (a file being replaced, a regular
// file on standard output) the header first holds sizes for no samples and `finish` writes the
// real ones, so the bytes equal wavFileBytes of all appended samples; until `finish` succeeds the
// old file is untouched, and destroying the stream unfinished (a failure, a stop) removes what was
// written. Where it cannot (a pipe, a device, written in place as OutputFile says) both sizes are
// kUnknownWavSize, nothing is patched, no sample count limit applies and what was sent stays sent.
// Owns its OutputFile; one thread at a time. Throws as writeWavFile.
class WavFileStream {
 public:
  WavFileStream(const std::string& path, std::int64_t sampleRate);
  WavFileStream(OutputFile file, std::int64_t sampleRate);
  void append(const std::vector<float>& samples);
  void finish();
  // Whether the file's header carries its sizes, and so the sample count limit applies.
  bool hasSizeLimit() const { return file_.canPatch(); }

 private:
  OutputFile file_;
  std::int64_t sampleRate_;
  std::size_t sampleCount_ = 0;
};

}  // namespace wendra
