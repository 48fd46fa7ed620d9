/*
 * Builds the mono float stream format, refusing non-finite or non-positive sample rates.
 */
#include "audio/audio_output.h"

#include <cmath>

namespace wendra {

std::optional<AudioFormat> standardAudioFormat(double sampleRate) {
  if (!std::isfinite(sampleRate) || sampleRate <= 0) return std::nullopt;
  return AudioFormat{sampleRate, 1};
}

}  // namespace wendra
