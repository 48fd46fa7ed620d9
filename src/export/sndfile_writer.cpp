#include "export/sndfile_writer.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>

#include "core/error.h"

namespace wendra {

namespace {

struct FormatSettings {
  int sndfileFormat;
  std::vector<std::int64_t> rates;  // the rates the encoder takes; empty: any
  std::optional<int> bitrateMode;
  std::optional<double> compressionLevel;  // libsndfile's 0 (best) .. 1 (smallest)
};

// The quality fit for speech. libsndfile sets bit rates through a compression level; these levels
// give about 32 kb/s for mono Opus (variable rate) and 64 kb/s for mono MP3 (constant rate) at
// 44.1 and 48 kHz (measured; see docs/benchmarks.md).
FormatSettings settingsFor(AudioFileFormat format) {
  switch (format) {
    case AudioFileFormat::flac: return {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, {}, std::nullopt, std::nullopt};
    case AudioFileFormat::opus:
      return {SF_FORMAT_OGG | SF_FORMAT_OPUS, {8000, 12000, 16000, 24000, 48000}, SF_BITRATE_MODE_VARIABLE, 0.89};
    case AudioFileFormat::mp3:
      // MPEG-1 rates only: at the lower MPEG-2 rates decoders do not trim the encoder's delay and
      // padding, and the file would play up to 0.2 s longer than the speech.
      return {SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {32000, 44100, 48000}, SF_BITRATE_MODE_CONSTANT, 0.88};
    case AudioFileFormat::wav: break;
  }
  throw synthesisError(SynthesisErrorCode::invalidArgument, "SndfileWriter writes FLAC, Opus and MP3 only");
}

constexpr std::int64_t kResampledRate = 48000;

using Io = SndfileWriter::Io;

sf_count_t ioLength(void* data) {
  const Io& io = *static_cast<Io*>(data);
  if (io.stream) return io.written;
  struct stat info {};
  return ::fstat(io.fd, &info) == 0 ? info.st_size - io.base : -1;
}
sf_count_t ioTell(void* data) {
  const Io& io = *static_cast<Io*>(data);
  if (io.stream) return io.written;
  const off_t position = ::lseek(io.fd, 0, SEEK_CUR);
  return position < 0 ? -1 : position - io.base;
}
sf_count_t ioSeek(sf_count_t offset, int whence, void* data) {
  const Io& io = *static_cast<Io*>(data);
  if (!io.stream) {
    const off_t position = ::lseek(io.fd, whence == SEEK_SET ? offset + io.base : offset, whence);
    return position < 0 ? -1 : position - io.base;
  }
  // A stream stays where it is: only a seek to the current position succeeds.
  const sf_count_t target = whence == SEEK_SET ? offset : io.written + offset;
  if (target == io.written) return target;
  errno = ESPIPE;
  return -1;
}
sf_count_t ioRead(void* buffer, sf_count_t count, void* data) {
  const Io& io = *static_cast<Io*>(data);
  if (io.stream) return 0;
  const ssize_t n = ::read(io.fd, buffer, static_cast<std::size_t>(count));
  return n < 0 ? 0 : n;
}
sf_count_t ioWrite(const void* buffer, sf_count_t count, void* data) {
  Io& io = *static_cast<Io*>(data);
  const char* bytes = static_cast<const char*>(buffer);
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(io.fd, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (io.writeError == 0) io.writeError = n < 0 ? errno : ENOSPC;
      break;
    }
    done += n;
  }
  io.written += done;
  return done;
}

SF_VIRTUAL_IO kVirtualIo{ioLength, ioSeek, ioRead, ioWrite, ioTell};

}  // namespace

void SndfileWriter::Close::operator()(sf_private_tag* file) const { sf_close(file); }

SndfileWriter::SndfileWriter(OutputFile file, std::string name, std::int64_t sampleRate, AudioFileFormat format,
                             const std::string& title)
    : path_(std::move(name)), file_(std::move(file)) {
  const FormatSettings settings = settingsFor(format);
  std::int64_t fileRate = sampleRate;
  if (!settings.rates.empty() &&
      std::find(settings.rates.begin(), settings.rates.end(), sampleRate) == settings.rates.end()) {
    resampler_.emplace(sampleRate, kResampledRate);
    fileRate = kResampledRate;
  }
  SF_INFO info{};
  info.samplerate = static_cast<int>(fileRate);
  info.channels = 1;
  info.format = settings.sndfileFormat;
  io_.fd = file_.descriptor();
  io_.stream = !file_.canPatch();
  if (!io_.stream) io_.base = ::lseek(io_.fd, 0, SEEK_CUR);
  encoder_.reset(sf_open_virtual(&kVirtualIo, SFM_WRITE, &info, &io_));
  if (!encoder_) fail();
  // Samples past full scale are clipped rather than wrapped around.
  sf_command(encoder_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // libsndfile 1.2 answers SFC_SET_BITRATE_MODE with SF_FALSE even when it applies it, so these
  // are checked by the handle's error state instead of their return values.
  if (settings.bitrateMode) {
    int mode = *settings.bitrateMode;
    sf_command(encoder_.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  }
  if (settings.compressionLevel) {
    double level = *settings.compressionLevel;
    sf_command(encoder_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  if (sf_error(encoder_.get()) != SF_ERR_NO_ERROR) fail();
  if (!title.empty()) sf_set_string(encoder_.get(), SF_STR_TITLE, title.c_str());
  sf_set_string(encoder_.get(), SF_STR_SOFTWARE, "Wendra TTS");
}

// The encoder is closed before the replacement file removes its temporary file.
SndfileWriter::~SndfileWriter() { encoder_.reset(); }

void SndfileWriter::append(const std::vector<float>& samples) {
  if (resampler_) {
    write(resampler_->process(samples));
  } else {
    write(samples);
  }
}

void SndfileWriter::write(const std::vector<float>& samples) {
  if (!encoder_) throw posixError(EBADF, path_);
  if (samples.empty()) return;
  const sf_count_t written = sf_writef_float(encoder_.get(), samples.data(), static_cast<sf_count_t>(samples.size()));
  if (io_.writeError != 0) failWriting();
  if (written != static_cast<sf_count_t>(samples.size())) fail();
}

void SndfileWriter::finish() {
  if (resampler_) write(resampler_->finish());
  if (!encoder_) throw posixError(EBADF, path_);
  // Closing writes what the encoder still holds (the last frames, FLAC's stream summary).
  const int closed = sf_close(encoder_.release());
  if (io_.writeError != 0) failWriting();
  if (closed != 0) {
    throw Error("libsndfile", closed, "Could not write \"" + path_ + "\": " + sf_error_number(closed),
                "SndfileError(code: " + std::to_string(closed) + ", path: " + quotedForRendering(path_) + ")");
  }
  file_.commit();
}

void SndfileWriter::failWriting() {
  encoder_.reset();
  throw posixError(io_.writeError, path_);
}

void SndfileWriter::fail() {
  SNDFILE* file = encoder_.get();
  const int code = sf_error(file);
  const std::string description = "Could not write \"" + path_ + "\": " + sf_strerror(file);
  encoder_.reset();
  throw Error("libsndfile", code, description,
              "SndfileError(code: " + std::to_string(code) + ", path: " + quotedForRendering(path_) + ")");
}

}  // namespace wendra
