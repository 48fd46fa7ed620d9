/*
 * Runs one worker thread that takes the queued message from next_ and speaks it through perform.
 * Meanwhile the command thread queues, cancels or pauses through fields guarded by mutex_. Each
 * message gets its own RunCancellation: speak cancels a waiting message that it replaces, and
 * cancel cancels both the running and the waiting one. perform either sends a short message
 * through the utterance cache or synthesizes chunks one ahead of the one being sent, holding back
 * through waitForPlayback. It ends the message through the writer, which drops anything from a
 * message that is no longer live.
 */
#include "speechd/speaker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "core/error.h"
#include "core/model_store.h"
#include "core/speak_rules.h"
#include "speechd/message_steps.h"
#include "synthesis/run_cancellation.h"

namespace wendra::speechd {

namespace {

std::int16_t toPcm16(float sample, float gain) {
  // Clamping before scaling makes gains above 1 saturate instead of wrapping: 0.6 at gain 2 gives
  // 32767, and -0.5 at gain 1 gives -16383.5, which lrint rounds to -16384.
  const float scaled = std::clamp(sample * gain, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(std::lrint(scaled));
}

}  // namespace

Speaker::Speaker(SpeechEngine& engine, ProtocolWriter& writer, UtteranceCache& cache, SpeakerSetup setup)
    : engine_(engine), writer_(writer), cache_(cache), setup_(std::move(setup)), thread_([this] { run(); }) {}

Speaker::~Speaker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock and followed by notify_all, so both the wait in run and the one in
    // waitForPlayback wake; join then waits for the thread before the members go.
    quitting_ = true;
    if (current_) current_->cancel();
    if (nextCancellation_) nextCancellation_->cancel();
  }
  wake_.notify_all();
  thread_.join();
}

void Speaker::speak(Message message) {
  {
    std::lock_guard lock(mutex_);
    // Only a message still waiting is replaced. The running one keeps its own token, and the new
    // message gets a fresh one. The pause flag is cleared so that a pause meant for an earlier
    // message does not stop this one.
    if (nextCancellation_) nextCancellation_->cancel();
    next_ = std::move(message);
    nextCancellation_ = std::make_shared<RunCancellation>();
    pauseRequested_ = false;
  }
  wake_.notify_all();
}

void Speaker::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (current_) current_->cancel();
    if (nextCancellation_) nextCancellation_->cancel();
    next_.reset();
    nextCancellation_.reset();
  }
  wake_.notify_all();  // a speaker waiting for playback to catch up stops waiting
}

void Speaker::pause() {
  {
    std::lock_guard lock(mutex_);
    pauseRequested_ = true;
  }
  wake_.notify_all();
}

void Speaker::waitForPlayback(const std::shared_ptr<RunCancellation>& cancellation) {
  using namespace std::chrono;
  // Example: 441000 samples sent at 44100 Hz make 10 s of audio, minus the 8 s lead, so the wait
  // lasts until 2 s after the first block went out; a time already past returns at once.
  if (samplesSent_ == 0) return;
  const auto playedBy =
      audioStart_ + duration_cast<steady_clock::duration>(duration<double>(
                        static_cast<double>(samplesSent_) / setup_.sampleRate - kSynthesisLeadSeconds));
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, playedBy, [&] { return quitting_ || pauseRequested_ || cancellation->isCancelled(); });
}

void Speaker::run() {
  for (;;) {
    Message message;
    std::shared_ptr<RunCancellation> cancellation;
    {
      std::unique_lock lock(mutex_);
      // Cleared under the lock, so a cancel arriving while the thread is idle cannot touch a
      // finished message's token.
      current_.reset();
      wake_.wait(lock, [this] { return quitting_ || next_.has_value(); });
      if (quitting_) return;
      message = std::move(*next_);
      next_.reset();
      cancellation = current_ = std::move(nextCancellation_);
    }
    try {
      perform(message, cancellation);
    } catch (...) {
      // Whatever went wrong (the engine's error or a foreign exception such as bad_alloc), the
      // message ends as stopped and the module stays up for the next one.
      const Error error = currentExceptionAsError();
      // A failure caused by cancellation is not logged; the stopped ending is dropped by the
      // writer if STOP already ended the message.
      if (!cancellation->isCancelled()) {
        std::fprintf(stderr, "sd_wendra: %s: %s\n", kSynthesisFailedTitle, errorReport(error).c_str());
      }
      writer_.finish(message.id, ProtocolWriter::Ending::stopped);
    }
  }
}

QFuture<std::vector<float>> Speaker::synthesize(const Message& message, const std::string& text,
                                                const std::shared_ptr<RunCancellation>& cancellation) {
  return engine_.synthesize(text, message.language, ModelStore::voicePathIn(setup_.modelsDir, message.voice),
                            setup_.steps, static_cast<float>(message.speed), cancellation);
}

bool Speaker::sendSamples(const Message& message, const std::vector<float>& samples) {
  std::vector<std::int16_t> block;
  block.reserve(kBlockSamples);
  for (std::size_t start = 0; start < samples.size(); start += kBlockSamples) {
    const std::size_t end = std::min(samples.size(), start + kBlockSamples);
    block.clear();
    for (std::size_t i = start; i < end; ++i) block.push_back(toPcm16(samples[i], message.gain));
    // samplesSent_ is reset at the start of each message, so the clock starts at that message's
    // first block.
    if (samplesSent_ == 0) audioStart_ = std::chrono::steady_clock::now();
    if (!writer_.audio(message.id, block, setup_.sampleRate)) return false;
    samplesSent_ += static_cast<std::int64_t>(block.size());
  }
  return true;
}

bool Speaker::speakShort(const Message& message, const std::string& text,
                         const std::shared_ptr<RunCancellation>& cancellation) {
  // The key holds the SET rate, not the derived speed. A result is cached only when its synthesis
  // was not cancelled.
  const UtteranceKey key{message.voice, message.language, message.rate, text};
  Samples samples = cache_.find(key);
  if (!samples) {
    QFuture<std::vector<float>> future = synthesize(message, text, cancellation);
    future.waitForFinished();
    if (cancellation->isCancelled()) return false;
    samples = std::make_shared<const std::vector<float>>(future.result());
    cache_.insert(key, samples);
  }
  return sendSamples(message, *samples);
}

void Speaker::perform(const Message& message, const std::shared_ptr<RunCancellation>& cancellation) {
  // A message stopped while it waited for the thread is skipped and sends no event.
  if (!writer_.isLive(message.id)) return;
  samplesSent_ = 0;
  // An icon sends BEGIN, one 706 event and END, with no audio.
  if (message.kind == Message::Kind::icon) {
    writer_.begin(message.id);
    writer_.icon(message.id, message.pieces.empty() ? "" : message.pieces.front().value);
    writer_.finish(message.id, ProtocolWriter::Ending::end);
    return;
  }

  MessageSteps steps(message.pieces, message.language, *cancellation);
  const Step* first = steps.at(0);
  const Step* second = first ? steps.at(1) : nullptr;
  if (cancellation->isCancelled()) return;
  // One chunk and nothing else: a character, a key or a short text, spoken through the cache.
  if (first && !second && !first->isMark &&
      (message.kind != Message::Kind::text || first->value.size() <= kShortMessageBytes)) {
    if (!speakShort(message, first->value, cancellation)) return;
    writer_.finish(message.id, ProtocolWriter::Ending::end);
    return;
  }

  // Each chunk's synthesis is queued on the engine before the chunk before it is sent, so the
  // engine works on the next chunk while the server plays this one.
  std::deque<QFuture<std::vector<float>>> queued;
  std::size_t nextToQueue = 0;
  // Skips marks and queues at most one chunk per call, so no more than two syntheses of a message
  // are pending at once.
  auto queueNextChunk = [&] {
    while (const Step* step = steps.at(nextToQueue)) {
      ++nextToQueue;
      if (!step->isMark) {
        queued.push_back(synthesize(message, step->value, cancellation));
        return;
      }
    }
  };
  queueNextChunk();

  std::size_t chunkIndex = 0;
  for (std::size_t index = 0; const Step* step = steps.at(index); ++index) {
    if (cancellation->isCancelled() || !writer_.isLive(message.id)) return;
    if (step->isMark) {
      writer_.begin(message.id);
      writer_.indexMark(message.id, step->value);
      // The pause takes effect only at a mark whose name starts with "__spd_"; other marks are
      // sent and passed.
      if (pauseRequested_ && step->value.rfind("__spd_", 0) == 0) {
        cancellation->cancel();  // the chunk queued ahead is not needed any more
        writer_.finish(message.id, ProtocolWriter::Ending::paused);
        return;
      }
      continue;
    }
    if (queued.empty()) return;  // the steps ended early: cancelled while they were made
    QFuture<std::vector<float>> future = queued.front();
    queued.pop_front();
    // Waiting before queueNextChunk keeps the next synthesis from starting while the audio already
    // sent runs more than the lead ahead.
    waitForPlayback(cancellation);
    if (cancellation->isCancelled()) return;
    queueNextChunk();
    future.waitForFinished();
    if (cancellation->isCancelled()) return;
    // chunkIndex counts the chunks alone, not the marks between them.
    std::vector<float> piece = pieceForChunk(chunkIndex++, future.result(), setup_.sampleRate);
    if (!sendSamples(message, piece)) return;
  }
  // A cancelled message gets no END, since STOP or PAUSE has already ended it.
  if (cancellation->isCancelled()) return;
  writer_.finish(message.id, ProtocolWriter::Ending::end);
}

}  // namespace wendra::speechd
