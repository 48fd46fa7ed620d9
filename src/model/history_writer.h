#pragma once
// The one owner of "history.json" while the application runs. It reads the file when it is made,
// and afterwards writes every change of the list on a thread of its own, so that neither encoding
// long texts, comparing them, nor the disk ever holds up the window.
//
// Changes are written in the order they were made. Whatever queues up while a write is under way is
// written together by the next one: a burst of changes costs one write of the final list.
//
// Another process may write the file too (the command-line tool, an older version of the
// application). The writer remembers the file's stamp after each read and write; when the file on
// disk no longer has it, the writer reads the other list and replays on it the changes it has not
// yet written (an added entry with its own id and date, a removal by id, a clear), so that neither
// side's entries are lost. A file that cannot be decoded is set aside as saveHistory does. After
// each write (failed or not) the resulting list goes to `onWritten`, so the model can show what the
// file now holds. Failures are not reported: the changes stay pending and go with the next write.
//
// On start the thread removes the temporary files that writers killed mid-write left beside the
// file, and reads the file for itself.
//
// Threads: made, changed, flushed and destroyed on one thread (the UI thread); after the
// constructor's read only the writer's thread touches the file, and `onWritten` is called there. The destructor writes
// whatever is still queued and waits for it, so a normal quit loses nothing.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/history.h"

namespace wendra {

// One change of the list, as the application model made it.
struct HistoryChange {
  enum class Kind { add, remove, clear };
  Kind kind = Kind::clear;
  HistoryItem item;  // add: the new entry (id and date already given); remove: the entry whose id goes
};

// Applies `change` to `items` as the model's operations do: addToHistory, removeFromHistory by id,
// or an empty list.
void applyHistoryChange(std::vector<HistoryItem>& items, const HistoryChange& change);

class HistoryWriter {
 public:
  // The list after the change numbered `lastChange` (and every change before it).
  using Written = std::function<void(std::vector<HistoryItem> items, std::uint64_t lastChange)>;

  // Reads the file at `path` on the calling thread (see takeLoaded) and starts the writer's thread,
  // which reads it again for itself.
  HistoryWriter(std::string path, Written onWritten);
  ~HistoryWriter();
  HistoryWriter(const HistoryWriter&) = delete;
  HistoryWriter& operator=(const HistoryWriter&) = delete;

  // The list the file held when the writer was made (loadHistory's result); empty after the first call.
  std::vector<HistoryItem> takeLoaded();

  // Queues a change for writing; returns its number (1 for the first, then counting up).
  std::uint64_t change(HistoryChange change);

  // Blocks until every change queued so far has been written (or its write failed) and the start's
  // tidying is done.
  void flush();

 private:
  void run();
  void write(std::vector<HistoryChange> changes, std::uint64_t lastChange);

  const std::string path_;
  const Written onWritten_;
  std::vector<HistoryItem> loaded_;

  // The writer thread's own: the list as the file held it at the last read or write, that file's
  // stamp (nothing when there was no readable file), and the changes not yet written.
  std::vector<HistoryItem> written_;
  std::optional<FileStamp> writtenStamp_;
  std::vector<HistoryChange> unwritten_;

  std::mutex mutex_;
  std::condition_variable wake_;  // changes queued, or stopping
  std::condition_variable done_;  // a write or the start's tidying finished
  std::vector<HistoryChange> queue_;
  std::uint64_t queued_ = 0;   // number of the last change queued
  std::uint64_t handled_ = 0;  // number of the last change written
  bool started_ = false;       // the start's tidying and reading are done
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace wendra
