/*
 * Picks an audio writer from the suffix of a path and makes the title an exported file carries.
 * audioFileFormatFor reads the suffix of the last path segment, in lower case, and falls back to
 * WAV; openAudioFileWriter then writes WAV through a streaming WavFileStream adapter and every
 * other format through a SndfileWriter wrapped in a BackgroundAudioFileWriter. titleFromText is
 * independent of the writers: it walks the UTF-8 text one code point at a time, collapsing runs of
 * white space.
 */
#include "export/audio_file_writer.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/wav_writer.h"
#include "export/background_writer.h"
#include "export/sndfile_writer.h"

namespace wendra {

namespace {

// The WAV file of wav_writer.h, written as the samples arrive.
class WavWriter : public AudioFileWriter {
 public:
  WavWriter(OutputFile file, std::int64_t sampleRate) : stream_(std::move(file), sampleRate) {}
  void append(const std::vector<float>& samples) override { stream_.append(samples); }
  void finish() override { stream_.finish(); }
  bool hasSizeLimit() const override { return stream_.hasSizeLimit(); }

 private:
  WavFileStream stream_;
};

// Only the last path segment is searched, so "a.b/c" has no suffix; "x.tar.FLAC" gives "flac", and
// ".flac" gives "flac" as well.
std::string lowerCaseSuffix(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return {};
  std::string suffix(name.substr(dot + 1));
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
  return suffix;
}

// Counted in code points, not in UTF-16 units or bytes.
constexpr std::int32_t kTitleLength = 60;  // code points

}  // namespace

AudioFileFormat audioFileFormatFor(std::string_view path) {
  const std::string suffix = lowerCaseSuffix(path);
  if (suffix == "flac") return AudioFileFormat::flac;
  if (suffix == "opus" || suffix == "ogg") return AudioFileFormat::opus;
  if (suffix == "mp3") return AudioFileFormat::mp3;
  return AudioFileFormat::wav;
}

std::unique_ptr<AudioFileWriter> openAudioFileWriter(const std::string& path, std::int64_t sampleRate,
                                                     const std::string& title) {
  return openAudioFileWriter(OutputFile(path), path, audioFileFormatFor(path), sampleRate, title);
}

std::unique_ptr<AudioFileWriter> openAudioFileWriter(OutputFile file, const std::string& name, AudioFileFormat format,
                                                     std::int64_t sampleRate, const std::string& title) {
  // A WAV file keeps the canonical 44-byte header of every other WAV the application writes, so
  // it carries no title.
  if (format == AudioFileFormat::wav) return std::make_unique<WavWriter>(std::move(file), sampleRate);
  // Compressed formats are encoded on the wrapper's own thread, so the caller only queues samples.
  return std::make_unique<BackgroundAudioFileWriter>(
      std::make_unique<SndfileWriter>(std::move(file), name, sampleRate, format, title));
}

std::string titleFromText(std::string_view text) {
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  icu::UnicodeString title;
  std::int32_t length = 0;          // code points in `title`
  std::optional<std::int32_t> cut;  // where the last space went into `title`
  bool pendingSpace = false;
  for (std::int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    const UChar32 c = unicode.char32At(i);
    if (u_isUWhiteSpace(c) || u_iscntrl(c)) {
      // Leading white space is dropped because the title is still empty, and trailing white space
      // is dropped because no word follows to append it.
      pendingSpace = !title.isEmpty();
      continue;
    }
    if (pendingSpace) {
      // A space that would reach the limit ends the title, so it never ends in a space: at 59 code
      // points, 59 + 1 >= 60 stops.
      if (length + 1 >= kTitleLength) break;
      // The UTF-16 index, which is what truncate takes.
      cut = title.length();
      title.append(static_cast<UChar>(' '));
      ++length;
      pendingSpace = false;
    }
    if (length >= kTitleLength) {
      // Too long: end at the last word boundary, or inside a first word that fills it all.
      if (cut) title.truncate(*cut);
      break;
    }
    title.append(c);
    ++length;
  }
  std::string utf8;
  title.toUTF8String(utf8);
  return utf8;
}

}  // namespace wendra
