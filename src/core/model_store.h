#pragma once
// Which model files the application needs, how large each must be, and where they live on disk.
// Stateless: one fixed list and pure functions of the environment; every function may be called
// from any thread (the list is built once under a thread-safe one-time initialisation). Nothing
// here creates a directory; the downloader creates what it needs.
//
// The application folder is "$XDG_DATA_HOME/Wendra TTS" ($XDG_DATA_HOME defaults to
// ~/.local/share, and a relative value is ignored as the XDG rules say). Inside it:
// "Models" holds the installed files at their relative paths, "Downloads" the partial files of
// unfinished downloads, flat (one "<path with '/' replaced by '_'>.part" per file).

#include <cstdint>
#include <string>
#include <vector>

namespace wendra {

// One required model file.
struct ModelFile {
  std::string path;   // relative to the models directory, components separated by "/"
  std::int64_t size;  // expected size in bytes
  bool exact;         // true: must have exactly `size` bytes; false: `size` is an estimate
};

}  // namespace wendra

namespace wendra::ModelStore {

// An inexact file is complete above this many bytes: a voice style that small cannot hold its
// tensors, while the real files vary in size from one revision to the next.
inline constexpr std::int64_t kInexactMinimumBytes = 100000;

// The 16 files in download order; an entry's position is its slot in the downloader's arrays.
const std::vector<ModelFile>& files();

std::string applicationDir();
std::string modelsDir();
std::string downloadsDir();

// voicePathIn(modelsDir(), voice); the id is not checked.
std::string voicePath(const std::string& voice);
// The voice-style file of `voice` in any models directory: modelsDir + "/voice_styles/" + voice + ".json".
std::string voicePathIn(const std::string& modelsDir, const std::string& voice);

// partPathIn(downloadsDir(), file).
std::string partPath(const ModelFile& file);
// The partial file of `file` in any downloads directory: "onnx/tts.json" -> downloadsDir + "/onnx_tts.json.part".
std::string partPathIn(const std::string& downloadsDir, const ModelFile& file);

// The size of the regular file at `path` (symbolic links followed); 0 when there is none or its
// size cannot be read. Never throws.
std::int64_t fileSize(const std::string& path) noexcept;

// Listed sizes of inexact entries are estimates; a download may reach this many times the
// estimate before it is stopped as too large.
inline constexpr std::int64_t kInexactSizeLimitFactor = 64;

// The most bytes a download of `file` may bring: its size for an exact entry, otherwise a generous
// multiple of the estimate. A server sending more is lying or broken and must not fill the disk.
std::int64_t sizeLimit(const ModelFile& file);

// Whether a file of `size` bytes on disk is finished: exactly `file.size` for an exact entry,
// more than kInexactMinimumBytes otherwise (the listed size of such an entry is only an estimate).
bool isComplete(const ModelFile& file, std::int64_t size);

// Whether every one of `list` is in `modelsDir` at its relative path and complete (isComplete).
// Stops at the first that is not.
bool allComplete(const std::string& modelsDir, const std::vector<ModelFile>& list = files());

}  // namespace wendra::ModelStore
