#include "model/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>

#include "synthesis/error.h"
#include "synthesis/icu_text.h"
#include "synthesis/json_file.h"

namespace wendra {

namespace {

// The canonical 8-4-4-4-12 form in either case. QUuid::fromString alone would also take braces and
// call anything else the nil UUID, so the shape is checked first.
bool isUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphenPlace ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

HistoryItem decodeItem(const nlohmann::json& element, const std::string& where, const std::string& path) {
  auto stringOf = [&](const char* key) -> std::string {
    return requireString(requiredMember(element, key, where, path), where + " / \"" + key + "\"", path)
        .get<std::string>();
  };
  HistoryItem item;
  const std::string idText = stringOf("id");
  if (!isUuidText(idText)) {
    throw decodingError(DecodingErrorCode::dataCorrupted, path, where + " / \"id\" is not a UUID.");
  }
  item.id = QUuid::fromString(QString::fromLatin1(idText.data(), static_cast<qsizetype>(idText.size())));
  item.text = stringOf("text");
  item.voice = stringOf("voice");
  item.lang = stringOf("lang");
  const nlohmann::json& date = requiredMember(element, "date", where, path);
  if (!date.is_number()) {
    throw decodingError(DecodingErrorCode::typeMismatch, path, where + " / \"date\" is not a number.");
  }
  item.date = date.get<double>();
  return item;
}

icu::UnicodeString nfcForm(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  throwIfIcuFailed(status, "Loading the NFC normalizer");
  icu::UnicodeString composed = nfc->normalize(toUnicodeString(text), status);
  throwIfIcuFailed(status, "NFC normalization");
  return composed;
}

// Closes the descriptor on every path out of saveHistory.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, because a failing close can be the first sign of a lost write.
  bool close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

// A new, empty file with a name of its own in `folder`, opened for writing (-1 on failure). O_EXCL with a random
// name instead of mkstemp so that the file gets the usual umask-derived mode rather than 0600.
int createTemporaryFile(const std::filesystem::path& folder, const std::string& baseName, std::string& createdPath) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    const std::string candidate = (folder / ("." + baseName + "." + suffix + ".tmp")).string();
    createdPath = candidate;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `bytes` into a temporary file in `folder`, flushes it to disk and renames it over `path`.
bool replaceFile(const std::filesystem::path& folder, const std::filesystem::path& path, std::string_view bytes) {
  std::string temporaryPath;
  FileDescriptor fd(createTemporaryFile(folder, path.filename().string(), temporaryPath));
  if (fd.get() < 0) return false;
  const bool replaced = writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 && fd.close() &&
                        ::rename(temporaryPath.c_str(), path.c_str()) == 0;
  if (!replaced) {
    ::unlink(temporaryPath.c_str());
    return false;
  }
  // Makes the rename itself durable. The new content is already in place, so a failure here
  // changes nothing the caller could act on.
  FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) ::fsync(folderFd.get());
  return true;
}

}  // namespace

std::string historyFilePath(const std::string& applicationDir) { return applicationDir + "/history.json"; }

std::vector<HistoryItem> loadHistory(const std::string& path) {
  try {
    const nlohmann::json document = readJsonFile(path);
    requireArray(document, "the history", path);
    std::vector<HistoryItem> items;
    items.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i) {
      items.push_back(decodeItem(document[i], "history item " + std::to_string(i), path));
    }
    return items;
  } catch (...) {
    return {};
  }
}

std::string encodeHistory(const std::vector<HistoryItem>& items) {
  // ordered_json keeps the keys in field order, which makes the file easier to read by eye.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const HistoryItem& item : items) {
    array.push_back({{"id", item.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                     {"text", item.text},
                     {"voice", item.voice},
                     {"lang", item.lang},
                     {"date", item.date}});
  }
  return array.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

bool saveHistory(const std::string& path, const std::vector<HistoryItem>& items) noexcept {
  try {
    const std::filesystem::path target(path);
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    return replaceFile(folder, target, encodeHistory(items));
  } catch (...) {
    return false;
  }
}

void addToHistory(std::vector<HistoryItem>& items, const std::string& text, const std::string& voice,
                  const std::string& lang, double now) {
  const icu::UnicodeString key = nfcForm(text);
  std::erase_if(items, [&](const HistoryItem& item) { return nfcForm(item.text) == key; });
  items.insert(items.begin(), HistoryItem{QUuid::createUuid(), text, voice, lang, now});
  if (items.size() > kHistoryLimit) items.resize(kHistoryLimit);
}

void removeFromHistory(std::vector<HistoryItem>& items, const QUuid& id) {
  std::erase_if(items, [&](const HistoryItem& item) { return item.id == id; });
}

double secondsSinceReferenceDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  constexpr sys_days referenceDate{year{2001} / January / 1};
  return duration<double>(time - referenceDate).count();
}

}  // namespace wendra
