#pragma once
// An audio file as a real decoder sees it: ffprobe for the codec, rate and title, ffmpeg for every
// sample (as 32-bit floats at the file's own rate; gapless, so MP3's and Opus's encoder delay and
// padding are trimmed as a player trims them).

#include <cstdint>
#include <string>
#include <vector>

namespace wendra::test {

struct DecodedAudio {
  std::string codec;  // ffprobe's codec_name: "pcm_s16le", "flac", "opus", "mp3"
  std::int64_t sampleRate = 0;
  std::string title;  // the title tag, from the stream or the container; empty when none
  std::vector<float> samples;
  std::string error;  // what the decoder said when it failed; empty on success

  double seconds() const { return sampleRate > 0 ? static_cast<double>(samples.size()) / sampleRate : 0; }
};

DecodedAudio decodeAudioFile(const std::string& path);

}  // namespace wendra::test
