#pragma once
// The compressed formats of audio_file_writer.h (FLAC, Ogg Opus, MP3), encoded by libsndfile into
// a ReplacementFile: libsndfile writes through callbacks on the temporary file's descriptor, and
// only a successful `finish` renames it over the target. The callbacks remember a failed write
// themselves, because libsndfile 1.2's MP3 encoder drops write errors (a full disk would otherwise
// end in a truncated file put in place). Owns the replacement file, the libsndfile handle
// and the resampler (when the format does not take the rate); one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/audio_file_writer.h"
#include "export/resampler.h"
#include "synthesis/file_io.h"

struct sf_private_tag;

namespace wendra {

class SndfileWriter : public AudioFileWriter {
 public:
  // `format` is flac, opus or mp3.
  SndfileWriter(const std::string& path, std::int64_t sampleRate, AudioFileFormat format, const std::string& title);
  ~SndfileWriter() override;

  void append(const std::vector<float>& samples) override;
  void finish() override;

  // What libsndfile's I/O callbacks work on: the temporary file's descriptor (owned by the
  // replacement file) and the first write error they met.
  struct Io {
    int fd = -1;
    int writeError = 0;  // an errno; 0 while no write failed
  };

 private:
  void write(const std::vector<float>& samples);
  [[noreturn]] void fail();
  [[noreturn]] void failWriting();

  struct Close {
    void operator()(sf_private_tag* file) const;
  };
  std::string path_;
  ReplacementFile file_;
  Io io_;
  std::unique_ptr<sf_private_tag, Close> encoder_;
  std::optional<Resampler> resampler_;
};

}  // namespace wendra
