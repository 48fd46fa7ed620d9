#include "speech/speak_job.h"

#include <exception>
#include <optional>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include "core/chunker.h"
#include "core/config.h"
#include "core/error.h"
#include "core/model_store.h"
#include "core/speak_rules.h"
#include "speech/chunk_producer.h"

namespace wendra {

namespace {

// The rate the directory's configuration names, read ahead of the engine's load; nothing when the
// file cannot be read, in which case the load reports why.
std::optional<std::int64_t> configuredSampleRate(const std::string& onnxDir) {
  try {
    return loadConfig(onnxDir + "/tts.json").ae.sampleRate;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool playbackIsFull(const AudioPlayer& player, std::int64_t sampleRate) {
  if (!player.isPlaying() || player.pending() < kPlaybackLeadPieces) return false;
  return static_cast<double>(player.unheardFrames()) >= kPlaybackLeadSeconds * static_cast<double>(sampleRate);
}

QString speakingPartStatus(std::size_t index, std::size_t count) {
  return QStringLiteral("Speaking part %1 of %2…").arg(index + 1).arg(count);
}

QCoro::Task<SpeakOutcome> runSpeakJob(QPointer<QObject> owner, SpeechEngine& engine, SpeakRequest request,
                                      SpeakJobHooks hooks) {
  if (!owner) co_return SpeakOutcome::abandoned;

  const std::string onnxDir = request.modelsDir + "/onnx";
  QFuture<std::int64_t> loading = engine.load(onnxDir);
  std::optional<std::int64_t> outputRate;
  std::exception_ptr outputFailure;
  if (hooks.startOutput) {
    if (std::optional<std::int64_t> expected = configuredSampleRate(onnxDir)) {
      outputRate = expected;
      try {
        hooks.startOutput(*expected);
      } catch (...) {
        outputFailure = std::current_exception();
      }
    }
  }
  const std::int64_t sampleRate = co_await loading;
  if (!owner) co_return SpeakOutcome::abandoned;
  if (outputRate == sampleRate) {
    if (outputFailure) std::rethrow_exception(outputFailure);
  } else if (hooks.startOutput) {
    hooks.startOutput(sampleRate);
  }
  hooks.onLoaded(sampleRate);

  const std::vector<TextChunk> chunks = chunkTextWithRanges(request.text, maxChunkLength(request.language));
  const std::string voicePath = ModelStore::voicePathIn(request.modelsDir, request.voice);
  hooks.onChunked(chunks);
  std::unique_ptr<ChunkProducer> producer;
  if (request.chunksInFlight > 1 && chunks.size() > 1) {
    std::shared_ptr<SharedPipeline> pipeline = co_await engine.sharedPipeline();
    if (!owner) co_return SpeakOutcome::abandoned;
    std::vector<std::string> texts;
    for (const TextChunk& chunk : chunks) texts.push_back(chunk.text);
    ChunkJob job{std::move(texts), request.language, voicePath, request.steps, request.speed, request.cancellation};
    if (!job.cancellation) job.cancellation = std::make_shared<RunCancellation>();
    producer = std::make_unique<ChunkProducer>(std::move(pipeline), std::move(job), request.chunksInFlight);
  }
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    while (hooks.outputIsFull && !hooks.isCancelled() && hooks.outputIsFull()) {
      co_await QCoro::sleepFor(kPlaybackPollInterval);
      if (!owner) co_return SpeakOutcome::abandoned;
    }
    if (hooks.isCancelled()) co_return SpeakOutcome::stopped;
    hooks.onChunkStarted(i, chunks.size());

    // Awaited directly: Qt 6.4's QFuture::then continuations race with a promise that finishes on
    // another thread, so the samples are copied out of the future rather than moved.
    std::vector<float> samples;
    bool stoppedInside = false;
    try {
      // Two statements: GCC 12 miscompiles a conditional expression inside co_await.
      if (producer) {
        samples = co_await producer->next();
      } else {
        samples = co_await engine.synthesize(chunks[i].text, request.language, voicePath, request.steps, request.speed,
                                             request.cancellation);
      }
    } catch (const Error&) {
      // A synthesis ended by the job's own cancellation is a stop, not a failure.
      if (!(owner && hooks.isCancelled())) throw;
      stoppedInside = true;
    }
    if (!owner) co_return SpeakOutcome::abandoned;
    if (stoppedInside || hooks.isCancelled()) co_return SpeakOutcome::stopped;

    hooks.onPiece(pieceForChunk(i, std::move(samples), sampleRate), i, chunks.size());
  }
  co_return SpeakOutcome::finished;
}

}  // namespace wendra
