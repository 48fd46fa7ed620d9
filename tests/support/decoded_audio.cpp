/*
 * Decodes an audio file for the tests using two child processes: ffprobe reports codec, sample
 * rate and title tag, then ffmpeg writes the samples as raw 32-bit floats, which are copied into
 * the result. A failing step leaves its stderr text in error and returns what was read so far.
 */
#include "support/decoded_audio.h"

#include <cstring>
#include <sstream>

#include "support/process.h"

namespace wendra::test {

DecodedAudio decodeAudioFile(const std::string& path) {
  DecodedAudio decoded;
  // Ogg keeps its comments with the stream, the other formats with the container.
  const ProcessResult info = runProcess("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                             "stream=codec_name,sample_rate:stream_tags=title:"
                                                             "format_tags=title",
                                                             "-of", "default=noprint_wrappers=1", path});
  if (info.status != 0) {
    decoded.error = info.err;
    return decoded;
  }
  std::istringstream lines(info.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "codec_name") decoded.codec = value;
    // stoll throws if ffprobe prints a rate that is not a number.
    if (key == "sample_rate") decoded.sampleRate = std::stoll(value);
    if (key == "TAG:title" || key == "TAG:TITLE") decoded.title = value;
  }
  const ProcessResult pcm = runProcess("/usr/bin/ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-"});
  if (pcm.status != 0) {
    decoded.error = pcm.err;
    return decoded;
  }
  // Only whole floats are kept: trailing bytes short of four are dropped by the division.
  decoded.samples.resize(pcm.out.size() / sizeof(float));
  std::memcpy(decoded.samples.data(), pcm.out.data(), decoded.samples.size() * sizeof(float));
  return decoded;
}

}  // namespace wendra::test
