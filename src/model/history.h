#pragma once
// The history of spoken texts: its item type, the list operations the application model performs,
// and the "history.json" file that keeps the list across restarts.
//
// These are plain values and functions; nothing here keeps state or locks the file, so any thread
// may call them as long as it owns the list it changes. The application's file has one owner, its
// HistoryWriter (history_writer.h), which calls them on its own thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUuid>

#include "core/file_io.h"

namespace wendra {

// One spoken text with the voice and language it was spoken with.
struct HistoryItem {
  QUuid id;           // identity of the entry; a fresh random (version 4) UUID per recorded entry
  std::string text;   // the spoken text, already trimmed by the speak job
  std::string voice;  // voice id, e.g. "F1"
  std::string lang;   // language code, "na" for the automatic choice
  double date = 0;    // when it was recorded: seconds since 2001-01-01 00:00:00 UTC, with fraction
  bool operator==(const HistoryItem&) const = default;
};

// Most entries the list operations keep. A loaded file may hold more; it is used as it is.
inline constexpr std::size_t kHistoryLimit = 50;

// The largest history file read: 50 entries of long texts, with room for escapes. A larger file (or
// one that is not a regular file: a FIFO, a link to a device) counts as unreadable.
inline constexpr std::uint64_t kMaxHistoryFileBytes = 16 << 20;

// The most UTF-8 bytes of a spoken text an entry keeps. A longer text is kept as its beginning, cut
// at a character boundary: enough to recognise it in the list and take it back, while 50 entries
// stay a file of a few megabytes that is rewritten quickly at every change.
inline constexpr std::size_t kMaxHistoryTextBytes = 100'000;

// applicationDir + "/history.json".
std::string historyFilePath(const std::string& applicationDir);

// Where saveHistory puts a history file it could not read: `historyPath` + ".unreadable".
std::string unreadableHistoryPath(const std::string& historyPath);

// The list stored at `path`, newest first, exactly as stored (neither trimmed nor deduplicated).
// A missing, unreadable or malformed file yields an empty list; nothing is reported, because a lost
// history must never keep the application from starting. Any "id" casing is accepted.
std::vector<HistoryItem> loadHistory(const std::string& path);

// The same, or nothing when there is no file at `path` or it cannot be read or decoded.
std::optional<std::vector<HistoryItem>> readHistory(const std::string& path) noexcept;

// The file content for `items`: one compact JSON array (no line breaks), each item an object with
// "id" (canonical upper-case UUID), "text", "voice", "lang" (strings) and "date" (number). Strings
// are written as UTF-8; malformed UTF-8 in them becomes U+FFFD rather than failing the save.
std::string encodeHistory(const std::vector<HistoryItem>& items);

// Writes encodeHistory(items) to `path`, creating its folder (with parents) first. The new content
// takes the old file's place in one step (a temporary file beside it, flushed to disk, then renamed
// over it), so a failure at any point leaves the old file as it was and no temporary file behind.
// A file at `path` that cannot be read or decoded is first moved to unreadableHistoryPath(path)
// (replacing an older one there), so nothing the user had is destroyed; when that move fails,
// nothing is written. Returns false on failure; the application ignores that and simply writes
// again at the next change.
bool saveHistory(const std::string& path, const std::vector<HistoryItem>& items) noexcept;

// The steps of saveHistory for a writer that knows more about the file. setAsideUnreadableHistory
// moves a regular file at `path` that cannot be read or decoded to unreadableHistoryPath(path) and
// says whether the way is clear (also when there was nothing to move). writeHistoryFile creates the
// folder and replaces the file; it returns the written file's stamp, or nothing on failure.
bool setAsideUnreadableHistory(const std::string& path) noexcept;
std::optional<FileStamp> writeHistoryFile(const std::string& path, const std::vector<HistoryItem>& items) noexcept;

// `text` as an entry keeps it: all of it, or its first kMaxHistoryTextBytes bytes, less the bytes of
// a character that would be cut.
std::string historyText(std::string_view text);

// A new entry for `text` (as historyText keeps it) with a fresh random UUID and the date `now`.
HistoryItem newHistoryItem(std::string_view text, const std::string& voice, const std::string& lang, double now);

// Records `text` as the newest entry: removes every item whose text is canonically equivalent to it
// (Unicode NFC forms compared; case and white space are not folded), inserts a new item with a fresh
// random UUID and `now` at the front, and keeps only the first kHistoryLimit items. Duplicates of
// other texts that a loaded file may hold are left alone.
void addToHistory(std::vector<HistoryItem>& items, const std::string& text, const std::string& voice,
                  const std::string& lang, double now);

// The same with an entry already made (newHistoryItem): its id and date are kept.
void addToHistory(std::vector<HistoryItem>& items, HistoryItem item);

// Removes every item with this id; an unknown id changes nothing.
void removeFromHistory(std::vector<HistoryItem>& items, const QUuid& id);

// `time` as seconds since 2001-01-01 00:00:00 UTC, the epoch of the file's "date".
double secondsSinceReferenceDate(std::chrono::system_clock::time_point time);

}  // namespace wendra
