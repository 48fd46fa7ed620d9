/*
 * Keeps the list of past spoken texts: it decodes a JSON array file into `HistoryItem`s with a
 * strict shape check, encodes them back, and writes the file by atomic replacement. Reading never
 * throws: any decoding failure becomes an empty optional. Saving first moves an undecodable file
 * aside, so it is never written over. The in-memory list is kept newest first and capped, with
 * entries whose texts match after NFC normalization treated as duplicates, and stored texts are
 * cut to a byte limit on a UTF-8 character boundary.
 */
#include "model/history.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include <QString>
#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>

#include "core/error.h"
#include "core/file_io.h"
#include "core/icu_text.h"
#include "core/json_file.h"

namespace wendra {

namespace {

// The canonical 8-4-4-4-12 form in either case. QUuid::fromString alone would also take braces and
// call anything else the nil UUID, so the shape is checked first.
bool isUuidText(std::string_view text) {
  // Hyphens must sit at 8, 13, 18 and 23 and every other place must be a hex digit, so
  // "0123abcd-…" passes but a braced form of 38 characters fails here.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphenPlace ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// `where` names the element in error messages, e.g. "history item 3 / "id"", so a decoding error
// points at the exact entry and key.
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
  // Integers and floats are both accepted and read as a double.
  if (!date.is_number()) {
    throw decodingError(DecodingErrorCode::typeMismatch, path, where + " / \"date\" is not a number.");
  }
  item.date = date.get<double>();
  return item;
}

// Comparing NFC forms makes a precomposed "é" and "e" plus a combining accent count as the same
// text; ICU failures throw.
icu::UnicodeString nfcForm(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  throwIfIcuFailed(status, "Loading the NFC normalizer");
  icu::UnicodeString composed = nfc->normalize(toUnicodeString(text), status);
  throwIfIcuFailed(status, "NFC normalization");
  return composed;
}

std::vector<HistoryItem> decodeHistoryFile(const std::string& path) {
  const nlohmann::json document = readJsonFile(path, kMaxHistoryFileBytes);
  requireArray(document, "the history", path);
  std::vector<HistoryItem> items;
  // A non-array has already thrown in `requireArray`, so `size` here counts elements.
  items.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    items.push_back(decodeItem(document[i], "history item " + std::to_string(i), path));
  }
  return items;
}

}  // namespace

std::string historyFilePath(const std::string& applicationDir) { return applicationDir + "/history.json"; }

std::string unreadableHistoryPath(const std::string& historyPath) { return historyPath + ".unreadable"; }

// A missing file and a corrupt one both give an empty history.
std::vector<HistoryItem> loadHistory(const std::string& path) {
  return readHistory(path).value_or(std::vector<HistoryItem>{});
}

std::optional<std::vector<HistoryItem>> readHistory(const std::string& path) noexcept {
  try {
    // Any exception, including a read over `kMaxHistoryFileBytes`, becomes `nullopt`.
    return decodeHistoryFile(path);
  } catch (...) {
    return std::nullopt;
  }
}

std::string encodeHistory(const std::vector<HistoryItem>& items) {
  // ordered_json keeps the keys in field order, which makes the file easier to read by eye.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const HistoryItem& item : items) {
    // Written in upper case without braces, which `isUuidText` accepts on reading back.
    array.push_back({{"id", item.id.toString(QUuid::WithoutBraces).toUpper().toStdString()},
                     {"text", item.text},
                     {"voice", item.voice},
                     {"lang", item.lang},
                     {"date", item.date}});
  }
  // No indentation; non-ASCII text stays as UTF-8, and invalid UTF-8 is replaced with U+FFFD
  // instead of throwing.
  return array.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::ordered_json::error_handler_t::replace);
}

bool saveHistory(const std::string& path, const std::vector<HistoryItem>& items) noexcept {
  // Short-circuits: if an unreadable file cannot be moved aside, nothing is written over it.
  return setAsideUnreadableHistory(path) && writeHistoryFile(path, items).has_value();
}

bool setAsideUnreadableHistory(const std::string& path) noexcept {
  // The file there may hold years of entries that merely fail to decode (cut short, edited by
  // hand): it is moved aside, replacing an older one, rather than written over.
  std::error_code error;
  // No file, or a file that decodes, needs no moving; this decodes the file a second time.
  if (!std::filesystem::is_regular_file(path, error) || readHistory(path)) return true;
  return std::rename(path.c_str(), unreadableHistoryPath(path).c_str()) == 0;
}

std::optional<FileStamp> writeHistoryFile(const std::string& path, const std::vector<HistoryItem>& items) noexcept {
  try {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, which `create_directories` would not accept as the
    // current folder.
    if (folder.empty()) folder = ".";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::nullopt;
    return replaceFileAtomically(path, encodeHistory(items));
  } catch (...) {
    return std::nullopt;
  }
}

std::string historyText(std::string_view text) {
  // Cuts at a character start: with the limit at byte 1000 and bytes 999–1001 forming one
  // three-byte character, `end` steps back to 999 and the whole character is dropped.
  if (text.size() <= kMaxHistoryTextBytes) return std::string(text);
  std::size_t end = kMaxHistoryTextBytes;
  // Back to the first byte of the character that would be cut (continuation bytes are 10xxxxxx).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Each call gets a fresh random id, so identical texts still make distinct items.
HistoryItem newHistoryItem(std::string_view text, const std::string& voice, const std::string& lang, double now) {
  return HistoryItem{QUuid::createUuid(), historyText(text), voice, lang, now};
}

void addToHistory(std::vector<HistoryItem>& items, const std::string& text, const std::string& voice,
                  const std::string& lang, double now) {
  addToHistory(items, newHistoryItem(text, voice, lang, now));
}

// An existing entry with the same normalized text is removed and the new item goes first, so
// speaking a text again moves it to the top; the oldest entries past `kHistoryLimit` are dropped.
void addToHistory(std::vector<HistoryItem>& items, HistoryItem item) {
  const icu::UnicodeString key = nfcForm(item.text);
  std::erase_if(items, [&](const HistoryItem& entry) { return nfcForm(entry.text) == key; });
  items.insert(items.begin(), std::move(item));
  if (items.size() > kHistoryLimit) items.resize(kHistoryLimit);
}

void removeFromHistory(std::vector<HistoryItem>& items, const QUuid& id) {
  // An id not in the list leaves it unchanged.
  std::erase_if(items, [&](const HistoryItem& item) { return item.id == id; });
}

// Seconds from the fixed reference day, as a double, with fractions kept and negative values
// before that day.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  constexpr sys_days referenceDate{year{2001} / January / 1};
  return duration<double>(time - referenceDate).count();
}

}  // namespace wendra
