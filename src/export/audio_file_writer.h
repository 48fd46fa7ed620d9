#pragma once
// Speech written to an audio file as it is synthesized, in the format the file's suffix names:
//   .flac            FLAC, 16-bit, lossless
//   .opus .ogg       Ogg Opus, about 32 kb/s (speech needs no more)
//   .mp3             MP3, 64 kb/s constant bit rate
//   anything else    WAV, the 16-bit PCM file of wav_writer.h (what Save WAV… writes)
// All are mono. Opus (8, 12, 16, 24, 48 kHz) and MP3 (32, 44.1, 48 kHz) take only some sample
// rates; speech at another rate is resampled (libsoxr) to 48000 Hz on the way. The compressed formats carry a
// title.
//
// Every writer writes by the rules of OutputFile (core/file_io.h). A regular file (or a link's
// target) is replaced only when `finish` succeeds and keeps the old file's mode; until then it is
// untouched, and a writer destroyed unfinished (a failure, a cancel) leaves nothing of its own
// behind. A FIFO or a device is written through in place as the audio is encoded (what was sent
// stays sent); a folder is refused.
//
// A writer owns its file and encoder; one thread at a time calls it. The compressed formats encode
// on a thread of their own behind it (background_writer.h), so encoding overlaps synthesis. Errors are Errors: "POSIX"
// for the file system, "libsndfile" for the encoder (code = its error number), as wav_writer.h for WAV limits.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"

namespace wendra {

enum class AudioFileFormat { wav, flac, opus, mp3 };

// The format the suffix of `path` names (any case); WAV for every other suffix and for none.
AudioFileFormat audioFileFormatFor(std::string_view path);

class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;
  // Encodes and writes `samples` (mono, at the rate the writer was opened with, nominally in [-1, 1]).
  virtual void append(const std::vector<float>& samples) = 0;
  // Completes the file and puts it in place of whatever was at the path.
  virtual void finish() = 0;
  // Whether the format caps how much audio one file holds (a WAV file whose header carries its
  // sizes: see kMaxWavSampleCount), so that a text too long for it is refused before synthesis.
  virtual bool hasSizeLimit() const { return false; }
};

// Opens a writer for `path` in audioFileFormatFor(path). `title` goes into the metadata of the
// formats that have some. Throws when the file or the encoder cannot be set up.
std::unique_ptr<AudioFileWriter> openAudioFileWriter(const std::string& path, std::int64_t sampleRate,
                                                     const std::string& title);
// The same for an output already opened (standard output, say), in `format`; `name` is what errors
// call it.
std::unique_ptr<AudioFileWriter> openAudioFileWriter(OutputFile file, const std::string& name, AudioFileFormat format,
                                                     std::int64_t sampleRate, const std::string& title);

// The title an exported file gets: the text's first words, at most about 60 characters, cut at a
// word boundary, white space and line breaks collapsed to single spaces. Empty for a text of white
// space. `text` is UTF-8.
std::string titleFromText(std::string_view text);

}  // namespace wendra
