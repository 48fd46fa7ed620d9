#include "model/history_writer.h"

#include <utility>

namespace wendra {

void applyHistoryChange(std::vector<HistoryItem>& items, const HistoryChange& change) {
  switch (change.kind) {
    case HistoryChange::Kind::add: addToHistory(items, change.item); break;
    case HistoryChange::Kind::remove: removeFromHistory(items, change.item.id); break;
    case HistoryChange::Kind::clear: items.clear(); break;
  }
}

HistoryWriter::HistoryWriter(std::string path, Written onWritten)
    : path_(std::move(path)), onWritten_(std::move(onWritten)), loaded_(loadHistory(path_)) {
  thread_ = std::thread([this] { run(); });
}

HistoryWriter::~HistoryWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::vector<HistoryItem> HistoryWriter::takeLoaded() { return std::exchange(loaded_, {}); }

std::uint64_t HistoryWriter::change(HistoryChange change) {
  std::uint64_t number = 0;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(change));
    number = ++queued_;
  }
  wake_.notify_one();
  return number;
}

void HistoryWriter::flush() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return started_ && handled_ == queued_; });
}

void HistoryWriter::run() {
  // A writer that was killed mid-write left its temporary file beside the file it was replacing
  // (the link's target, when the file is a link).
  try {
    removeStaleTemporaryFiles(resolveWriteTarget(path_));
  } catch (...) {
  }
  // The writer reads the file once more for itself, on this thread, rather than have the caller copy
  // its list: a long history is then read twice but copied on no one's time. Should the file change
  // in between, this newer list is the right base for our changes anyway. The stamp comes first:
  // should the file change during the read, the next write finds a stamp that differs and reads it
  // again, rather than taking the newer file for the one read.
  const std::optional<FileStamp> stamp = fileStamp(path_);
  if (std::optional<std::vector<HistoryItem>> items = readHistory(path_)) {
    written_ = std::move(*items);
    writtenStamp_ = stamp;
  }
  {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  done_.notify_all();

  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, with everything written
    std::vector<HistoryChange> changes = std::exchange(queue_, {});
    const std::uint64_t lastChange = queued_;
    lock.unlock();
    write(std::move(changes), lastChange);
    lock.lock();
    handled_ = lastChange;
    done_.notify_all();
  }
}

void HistoryWriter::write(std::vector<HistoryChange> changes, std::uint64_t lastChange) {
  for (HistoryChange& change : changes) unwritten_.push_back(std::move(change));
  bool wayIsClear = true;
  const std::optional<FileStamp> stamp = fileStamp(path_);
  if (stamp != writtenStamp_) {
    // Someone else wrote the file since we last read or wrote it: their list is the base our own
    // changes are replayed on. A file that is gone leaves ours as the base, as at a first start.
    if (std::optional<std::vector<HistoryItem>> theirs = readHistory(path_)) {
      written_ = std::move(*theirs);
      writtenStamp_ = stamp;
    } else {
      wayIsClear = setAsideUnreadableHistory(path_);
    }
  }
  std::vector<HistoryItem> items = written_;
  for (const HistoryChange& change : unwritten_) applyHistoryChange(items, change);
  if (wayIsClear) {
    if (const std::optional<FileStamp> written = writeHistoryFile(path_, items)) {
      written_ = items;
      writtenStamp_ = written;
      unwritten_.clear();
    }
  }
  if (onWritten_) onWritten_(std::move(items), lastChange);
}

}  // namespace wendra
