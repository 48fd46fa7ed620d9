/*
 * Writes every reply and message event to one descriptor under one mutex, so each goes out whole
 * even when the command thread and the speaker thread write at once. The message state (current_,
 * live_, begun_) is checked and changed under the same lock as the write. An event of a message
 * that has ended, or that a newer message has replaced, is therefore dropped rather than written.
 * After the first failed write, every later write is skipped.
 */
#include "speechd/protocol_writer.h"

#include <unistd.h>

#include <cerrno>

namespace wendra::speechd {

namespace {

constexpr char kEscape = 0x7D;

}  // namespace

// For example, '\n' (0x0A) becomes 0x7D 0x2A and 0x7D becomes 0x7D 0x5D, so the escaped payload
// never contains a newline.
std::string escapeAudioBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 64 + 8);
  for (char c : bytes) {
    if (c == '\n' || c == kEscape) {
      out.push_back(kEscape);
      out.push_back(static_cast<char>(c ^ 0x20));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string unescapeAudioBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A 0x7D that is the last byte has nothing to pair with and is copied as it is.
    if (bytes[i] == kEscape && i + 1 < bytes.size()) {
      out.push_back(static_cast<char>(bytes[++i] ^ 0x20));
    } else {
      out.push_back(bytes[i]);
    }
  }
  return out;
}

// Loops because write may take fewer bytes than asked. EINTR retries; any other error marks the
// writer failed, even after part of the bytes went out.
bool ProtocolWriter::writeLocked(std::string_view bytes) {
  if (failed_) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;  // EPIPE and the like: nobody is listening any more
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ProtocolWriter::reply(std::string_view text) {
  std::lock_guard lock(mutex_);
  writeLocked(text);
}

std::uint64_t ProtocolWriter::beginMessage() {
  std::lock_guard lock(mutex_);
  // Ids start at 1, so any older id stops matching at once. Clearing begun_ makes the new
  // message's first event write 701 BEGIN.
  ++current_;
  live_ = true;
  begun_ = false;
  return current_;
}

bool ProtocolWriter::isLive(std::uint64_t message) const {
  std::lock_guard lock(mutex_);
  return live_ && message == current_;
}

bool ProtocolWriter::hasLiveMessage() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool ProtocolWriter::begin(std::uint64_t message) {
  std::lock_guard lock(mutex_);
  if (!live_ || message != current_) return false;
  if (!begun_) {
    begun_ = true;
    writeLocked("701 BEGIN\n");
  }
  return true;
}

bool ProtocolWriter::namedEvent(std::uint64_t message, std::string_view code, std::string_view name,
                                std::string_view text) {
  std::string event;
  // Built before taking the lock; indexMark(m, "p1") gives "700-p1\n700 INDEX MARK\n".
  event.append(code).append("-").append(name).append("\n").append(code).append(" ").append(text).append("\n");
  std::lock_guard lock(mutex_);
  if (!live_ || message != current_) return false;
  return writeLocked(event);
}

bool ProtocolWriter::indexMark(std::uint64_t message, std::string_view name) {
  return namedEvent(message, "700", name, "INDEX MARK");
}

bool ProtocolWriter::icon(std::uint64_t message, std::string_view name) {
  return namedEvent(message, "706", name, "ICON");
}

bool ProtocolWriter::audio(std::uint64_t message, const std::vector<std::int16_t>& samples, std::int64_t sampleRate) {
  // Encoded outside the lock: only the write itself needs it.
  std::string raw(samples.size() * 2, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Little-endian two's complement: -2 is 0xFFFE, sent as FE FF.
    const auto value = static_cast<std::uint16_t>(samples[i]);
    raw[2 * i] = static_cast<char>(value & 0xFF);
    raw[2 * i + 1] = static_cast<char>(value >> 8);
  }
  std::string event = "705-bits=16\n705-num_channels=1\n705-sample_rate=" + std::to_string(sampleRate) +
                      "\n705-num_samples=" + std::to_string(samples.size()) + "\n705-big_endian=0\n705-AUDIO";
  // A NUL byte separates the "705-AUDIO" header line from the escaped payload.
  event.push_back('\0');
  event += escapeAudioBytes(raw);
  event += "\n705 AUDIO\n";

  std::lock_guard lock(mutex_);
  if (!live_ || message != current_) return false;
  if (!begun_) {
    begun_ = true;
    writeLocked("701 BEGIN\n");
  }
  return writeLocked(event);
}

bool ProtocolWriter::finishLocked(Ending ending) {
  if (!begun_) writeLocked("701 BEGIN\n");
  // live_ is cleared before the ending is written, so the message counts as ended even when that
  // write fails.
  live_ = false;
  switch (ending) {
    case Ending::end: return writeLocked("702 END\n");
    case Ending::stopped: return writeLocked("703 STOP\n");
    case Ending::paused: return writeLocked("704 PAUSE\n");
  }
  return false;
}

bool ProtocolWriter::finish(std::uint64_t message, Ending ending) {
  std::lock_guard lock(mutex_);
  if (!live_ || message != current_) return false;
  return finishLocked(ending);
}

// Unlike finish, this checks no id, so STOP on the command thread can end whichever message is
// live.
bool ProtocolWriter::finishCurrent(Ending ending) {
  std::lock_guard lock(mutex_);
  if (!live_) return false;
  return finishLocked(ending);
}

bool ProtocolWriter::healthy() const {
  std::lock_guard lock(mutex_);
  return !failed_;
}

}  // namespace wendra::speechd
