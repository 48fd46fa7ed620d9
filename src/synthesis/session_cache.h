#pragma once
// The graphs of a model set in ONNX Runtime's own optimized format, kept in a per-user cache so
// that later loads map the file into memory and have ONNX Runtime use its bytes in place (no
// parsing of the .onnx file, no copies of the weights, no graph optimization).
//
// Layout: ROOT/<a hash of the model set's folder path>/<graph>.ort, ROOT being
// $XDG_CACHE_HOME/wendra/ort. Each cached file is the ORT-format model followed by a trailer that
// names what it was made from: the source file's name, size, modification time and a hash of its
// first and last MB, the ONNX Runtime version and the processor (optimized graphs may use its
// instruction set); and a checksum (XXH3) of the model's bytes as written. A file whose trailer
// does not match the source as it is now — stale, truncated, swapped with another graph's, from
// another version, or garbage — or whose bytes no longer match their checksum (damaged on the
// disk or by another program) is not used: the session is made from the .onnx file and the
// cached file is made again.
//
// Safety: a cached graph is code-like input (ONNX Runtime maps it and runs what it says), so a
// set's folder is used only when it is a real folder (not a link) of this user that no one else
// may write to, and each file only when it is a regular file of this user; otherwise the cache is
// left alone and the .onnx file is loaded. New files are written under a temporary name and
// renamed into place when complete, so a process killed while writing leaves no half file under
// the real name (only a temporary one, removed by a later write once its writer is gone).
//
// Stateless functions; any thread. Several processes may use and rebuild one cache at once.

#include <cstddef>
#include <memory>
#include <string>

#include <onnxruntime_cxx_api.h>

namespace wendra {

// $XDG_CACHE_HOME/wendra/ort, or ~/.cache/wendra/ort when XDG_CACHE_HOME is unset or relative.
std::string defaultSessionCacheRoot();

// The cache folder of the model set in `onnxDir` under `root`.
std::string sessionCacheDirFor(const std::string& root, const std::string& onnxDir);

// Removes the cache folder of the model set in `onnxDir`; failures are ignored (a cache left
// behind is rebuilt when it no longer matches).
void dropSessionCache(const std::string& root, const std::string& onnxDir);

// A whole file mapped read-only into memory; unmapped when destroyed. Any thread.
class MappedFile {
 public:
  MappedFile(const void* data, std::size_t size) : data_(data), size_(size) {}
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  const void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  const void* data_;
  std::size_t size_;
};

struct CachedSession {
  Ort::Session session{nullptr};
  // The mapped cache file whose bytes the session uses in place: it must outlive the session.
  // Empty when the session was made from the .onnx file.
  std::shared_ptr<const MappedFile> modelBytes;
  bool fromCache = false;
};

// The session of the graph at `graphPath`, made with `options`. With an empty `cacheDir` it is
// made from the file as usual. Otherwise from the graph's cached ORT-format file in `cacheDir`
// when that matches the source, and else from the .onnx file, writing the cached file on the way.
// Throws ONNX Runtime's error for a graph it cannot load; a cache it cannot read or write is never
// an error.
CachedSession openCachedSession(Ort::Env& env, const std::string& graphPath, const Ort::SessionOptions& options,
                                const std::string& cacheDir);

}  // namespace wendra
