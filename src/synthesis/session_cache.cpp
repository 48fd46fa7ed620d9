#include "synthesis/session_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include <xxhash.h>

#include "core/error.h"
#include "core/file_io.h"
#include "synthesis/ort_error.h"

namespace wendra {

namespace {

constexpr std::string_view kMagic = "WNDRORT2";
// The trailer after the model: the key text, then the model's checksum, the key's length and the
// model's length (8 bytes each, little-endian), then the magic.
constexpr std::size_t kTrailerTail = 8 + 8 + 8 + kMagic.size();
constexpr std::size_t kMaxKeyBytes = 4096;
constexpr std::size_t kHashedBytes = 1 << 20;

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 14695981039346656037ull) {
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

void putU64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t getU64(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The processor's model and instruction-set flags: an optimized graph may depend on them.
std::string processorIdentity() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  std::string identity;
  while (std::getline(cpuinfo, line)) {
    if (line.empty()) break;  // the first processor is enough
    if (line.rfind("model name", 0) == 0 || line.rfind("flags", 0) == 0) identity += line + "\n";
  }
  return hex(fnv1a(identity));
}

std::string readAt(int fd, std::uint64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// What the cached file of `graphPath` must say it was made from; nothing when the source cannot
// be read (the load itself then reports why).
std::optional<std::string> sourceKey(const std::string& graphPath) {
  FileDescriptor fd(::open(graphPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHashedBytes));
  const std::string head = readAt(fd.get(), 0, headBytes);
  const std::string tail = readAt(fd.get(), size - headBytes, headBytes);
  if (head.size() != headBytes || tail.size() != headBytes) return std::nullopt;
  return "wendra ORT cache 1\nonnxruntime " + Ort::GetVersionString() + "\nprocessor " + processorIdentity() +
         "\ngraph " + std::filesystem::path(graphPath).filename().string() + "\nsize " + std::to_string(size) +
         "\nmodified " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\nhead " +
         hex(fnv1a(head)) + "\ntail " + hex(fnv1a(tail)) + "\n";
}

bool ownedByUsAndPrivate(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Creates `dir` and its missing parents (the new ones readable by this user alone) and opens it,
// or gives -1 when it is not a real folder of this user closed to other writers.
int openPrivateFolder(const std::string& dir) {
  std::filesystem::path partial;
  for (const auto& part : std::filesystem::path(dir)) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info {};
  if (fd < 0) return -1;
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !ownedByUsAndPrivate(info)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The cached file `name` in the folder `dirFd`, mapped, when it is this user's regular file and
// its trailer says `key`; the model's length is returned through `modelBytes`.
std::shared_ptr<const MappedFile> mapMatching(int dirFd, const std::string& name, const std::string& key,
                                              std::size_t& modelBytes) {
  FileDescriptor fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || !ownedByUsAndPrivate(info)) {
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size < kTrailerTail + key.size()) return nullptr;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (data == MAP_FAILED) return nullptr;
  auto mapped = std::make_shared<const MappedFile>(data, size);
  const auto* bytes = static_cast<const unsigned char*>(data);
  const unsigned char* tail = bytes + size - kTrailerTail;
  const std::uint64_t checksum = getU64(tail);
  const std::uint64_t keyLength = getU64(tail + 8);
  const std::uint64_t modelLength = getU64(tail + 16);
  if (std::string_view(reinterpret_cast<const char*>(tail + 24), kMagic.size()) != kMagic) return nullptr;
  if (keyLength != key.size() || modelLength == 0 || modelLength + keyLength + kTrailerTail != size) return nullptr;
  if (std::string_view(reinterpret_cast<const char*>(bytes + modelLength), keyLength) != key) return nullptr;
  // Every byte of the model, not only the trailer: ONNX Runtime runs a damaged graph it can still
  // parse (a changed weight gives wrong audio without an error). At memory speed this costs a few
  // per cent of the load from the .onnx file that the cache saves, and the pages read are the
  // ones the first synthesis would read anyway.
  if (XXH3_64bits(bytes, static_cast<std::size_t>(modelLength)) != checksum) return nullptr;
  modelBytes = static_cast<std::size_t>(modelLength);
  return mapped;
}

// Removes the temporary files of `name` whose writing process is gone (killed while writing).
void removeOrphans(int dirFd, const std::string& name) {
  const std::string prefix = "." + name + ".tmp.";
  // The directory stream takes its own descriptor (closedir closes it), so dirFd stays open.
  const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view entryName(entry->d_name);
    if (entryName.substr(0, prefix.size()) != prefix) continue;
    const long pid = std::strtol(entry->d_name + prefix.size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlinkat(dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// The checksum of the first `size` bytes of the file `fd`, read as ONNX Runtime wrote them;
// nothing when they cannot all be read.
std::optional<std::uint64_t> checksumOf(int fd, std::uint64_t size) {
  const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state(XXH3_createState(), XXH3_freeState);
  if (!state || XXH3_64bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::vector<char> block(1 << 20);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    const ssize_t n = ::pread(fd, block.data(), wanted, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    XXH3_64bits_update(state.get(), block.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  return XXH3_64bits_digest(state.get());
}

// Appends the trailer to the ORT-format file that ONNX Runtime wrote at `temporary` and renames it
// to `name`; on any failure the temporary file is removed and the cache stays as it was.
void finishCachedFile(int dirFd, const std::string& temporary, const std::string& name, const std::string& key) {
  bool done = false;
  {
    FileDescriptor fd(::openat(dirFd, temporary.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    std::optional<std::uint64_t> checksum;
    if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      checksum = checksumOf(fd.get(), static_cast<std::uint64_t>(info.st_size));
    }
    if (checksum) {
      std::string trailer = key;
      putU64(trailer, *checksum);
      putU64(trailer, key.size());
      putU64(trailer, static_cast<std::uint64_t>(info.st_size));
      trailer += kMagic;
      std::string_view rest = trailer;
      while (!rest.empty()) {
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      // Durable before it is renamed into place: after a crash the name holds a whole file or none.
      done = rest.empty() && ::fchmod(fd.get(), 0600) == 0 && ::fsync(fd.get()) == 0 && fd.close();
    }
  }
  if (done) done = ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) == 0;
  if (!done) ::unlinkat(dirFd, temporary.c_str(), 0);
}

Ort::Session sessionFromFile(Ort::Env& env, const std::string& path, const Ort::SessionOptions& options) {
  return callOrt([&] { return Ort::Session(env, path.c_str(), options); });
}

}  // namespace

MappedFile::~MappedFile() { ::munmap(const_cast<void*>(data_), size_); }

std::string defaultSessionCacheRoot() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.cache";
  }
  return base + "/wendra/ort";
}

std::string sessionCacheDirFor(const std::string& root, const std::string& onnxDir) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(onnxDir, error);
  if (error) absolute = std::filesystem::absolute(onnxDir, error);
  return root + "/" + hex(fnv1a(absolute.lexically_normal().string()));
}

void dropSessionCache(const std::string& root, const std::string& onnxDir) {
  std::error_code ignored;
  std::filesystem::remove_all(sessionCacheDirFor(root, onnxDir), ignored);
}

CachedSession openCachedSession(Ort::Env& env, const std::string& graphPath, const Ort::SessionOptions& options,
                                const std::string& cacheDir) {
  CachedSession result;
  const std::optional<std::string> key = cacheDir.empty() ? std::nullopt : sourceKey(graphPath);
  const FileDescriptor dirFd(key ? openPrivateFolder(cacheDir) : -1);
  if (dirFd.get() < 0) {
    result.session = sessionFromFile(env, graphPath, options);
    return result;
  }
  const std::string name = std::filesystem::path(graphPath).stem().string() + ".ort";

  std::size_t modelLength = 0;
  if (std::shared_ptr<const MappedFile> mapped = mapMatching(dirFd.get(), name, *key, modelLength)) {
    try {
      result.session = callOrt([&] {
        Ort::SessionOptions inPlace = options.Clone();
        inPlace.AddConfigEntry("session.load_model_format", "ORT");
        inPlace.AddConfigEntry("session.use_ort_model_bytes_directly", "1");
        inPlace.AddConfigEntry("session.use_ort_model_bytes_for_initializers", "1");
        return Ort::Session(env, mapped->data(), modelLength, inPlace);
      });
      result.modelBytes = std::move(mapped);
      result.fromCache = true;
      return result;
    } catch (const Error&) {
      // A file that matches its source yet does not load (damaged inside): made again below.
    }
  }

  removeOrphans(dirFd.get(), name);
  std::random_device random;
  const std::string temporary =
      "." + name + ".tmp." + std::to_string(::getpid()) + "." + hex((std::uint64_t{random()} << 32) | random());
  try {
    result.session = callOrt([&] {
      Ort::SessionOptions saving = options.Clone();
      saving.SetOptimizedModelFilePath((cacheDir + "/" + temporary).c_str());
      saving.AddConfigEntry("session.save_model_format", "ORT");
      // ONNX Runtime warns that the saved graph may hold optimizations for this processor alone;
      // the cache key names the processor, so that is known and handled.
      saving.SetLogSeverityLevel(ORT_LOGGING_LEVEL_ERROR);
      return Ort::Session(env, graphPath.c_str(), saving);
    });
  } catch (const Error&) {
    // Saving may be what failed; the plain load says whether the graph itself loads.
    ::unlinkat(dirFd.get(), temporary.c_str(), 0);
    result.session = sessionFromFile(env, graphPath, options);
    return result;
  }
  finishCachedFile(dirFd.get(), temporary, name, *key);
  return result;
}

}  // namespace wendra
