#pragma once
// Voice styles: the two conditioning tensors that select a speaker, read from one or more
// voice-style JSON files ({"style_ttl": {...}, "style_dp": {...}}, each component holding
// "data" (array of arrays of arrays of numbers), "dims" (array of integers) and "type" (string)).

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wendra {

// The largest voice-style file read: the real ones have about 300 kB, and a download stops one at
// 64 times its listed estimate (18.7 MB).
inline constexpr std::uint64_t kMaxVoiceStyleFileBytes = 32 << 20;

// The two ready-made model inputs of a voice. The Style owns its tensors (and their memory).
// Immutable once built: the engine shares one through std::shared_ptr<const Style> between all
// syntheses with that voice, and concurrent read-only use from several threads is fine.
struct Style {
  Ort::Value ttl;  // float [N, T1, T2]: conditions the text encoder and the vector estimator
  Ort::Value dp;   // float [N, D1, D2]: conditions the duration predictor
};

// Builds a Style with one batch entry per file of `paths`, in order. T1, T2 and D1, D2 are entries
// 1 and 2 of the first file's "dims" (entry 0 is ignored); every file must hold exactly T1 × T2
// values under "style_ttl" and D1 × D2 under "style_dp". With `verbose`, prints
// "Loaded N voice styles" and an empty line to standard output.
// Throws, with the first problem met: a "POSIX" Error for an unreadable file (also one that is not
// a regular file or is larger than kMaxVoiceStyleFileBytes); an
// "App.DecodingError" Error for a file that is not JSON, misses a key or has a value of the wrong
// type; an "App.SynthesisError" invalidStyle Error for "dims" with fewer than three entries or
// non-positive inner entries, sizes that overflow, or a "data" count that does not fit its slot;
// invalidArgument for an empty `paths`; an "ONNXRuntime" Error when a tensor cannot be created.
// Stateless; any thread.
Style loadVoiceStyle(const std::vector<std::string>& paths, bool verbose);

}  // namespace wendra
