#pragma once
// The compressed formats of audio_file_writer.h (FLAC, Ogg Opus, MP3), encoded by libsndfile into
// an OutputFile: libsndfile writes through callbacks on its descriptor. Where the file is being
// replaced, only a successful `finish` renames the temporary file over the target. Where it is a
// stream (a FIFO, a device) the callbacks write through in order and refuse every seek backwards:
// Ogg Opus is a stream format anyway, and FLAC and MP3 then simply lack the summary that the
// encoder would have patched into their first bytes (total length, seek table, the LAME tag), which
// decoders do without (an MP3 then keeps the encoder's delay and padding: some 60 ms of silence). The callbacks
// remember a failed write themselves, because libsndfile 1.2's MP3 encoder drops write errors (a full disk would
// otherwise end in a truncated file put in place). Owns the output file, the libsndfile handle and the resampler (when
// the format does not take the rate); one thread at a time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "export/audio_file_writer.h"
#include "export/resampler.h"

struct sf_private_tag;

namespace wendra {

class SndfileWriter : public AudioFileWriter {
 public:
  // `format` is flac, opus or mp3; `name` is what errors call the file.
  SndfileWriter(OutputFile file, std::string name, std::int64_t sampleRate, AudioFileFormat format,
                const std::string& title);
  ~SndfileWriter() override;

  void append(const std::vector<float>& samples) override;
  void finish() override;

  // What libsndfile's I/O callbacks work on: the output's descriptor (owned by the output file)
  // and the first write error they met.
  struct Io {
    int fd = -1;
    bool stream = false;       // written in place, in order: no seeking back
    std::int64_t base = 0;     // where the encoder's byte 0 is in a file that can seek
    std::int64_t written = 0;  // bytes written to a stream
    int writeError = 0;        // an errno; 0 while no write failed
  };

 private:
  void write(const std::vector<float>& samples);
  [[noreturn]] void fail();
  [[noreturn]] void failWriting();

  struct Close {
    void operator()(sf_private_tag* file) const;
  };
  std::string path_;
  OutputFile file_;
  Io io_;
  std::unique_ptr<sf_private_tag, Close> encoder_;
  std::optional<Resampler> resampler_;
};

}  // namespace wendra
