#include "model/speak_job.h"

#include <qcoro/qcorofuture.h>

#include "download/model_store.h"
#include "synthesis/chunker.h"
#include "synthesis/error.h"
#include "synthesis/speak_rules.h"

namespace wendra {

QString speakingPartStatus(std::size_t index, std::size_t count) {
  return QStringLiteral("Speaking part %1 of %2…").arg(index + 1).arg(count);
}

QCoro::Task<SpeakOutcome> runSpeakJob(QPointer<QObject> owner, SpeechEngine& engine, SpeakRequest request,
                                      SpeakJobHooks hooks) {
  if (!owner) co_return SpeakOutcome::abandoned;

  const std::int64_t sampleRate = co_await engine.load(request.modelsDir + "/onnx");
  if (!owner) co_return SpeakOutcome::abandoned;
  hooks.onLoaded(sampleRate);

  const std::vector<std::string> chunks = chunkText(request.text, maxChunkLength(request.language));
  const std::string voicePath = ModelStore::voicePathIn(request.modelsDir, request.voice);
  hooks.onChunked(chunks.size());
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (hooks.isCancelled()) co_return SpeakOutcome::stopped;
    hooks.onChunkStarted(i, chunks.size());

    // Awaited directly: Qt 6.4's QFuture::then continuations race with a promise that finishes on
    // another thread, so the samples are copied out of the future rather than moved.
    std::vector<float> samples;
    bool stoppedInside = false;
    try {
      samples = co_await engine.synthesize(chunks[i], request.language, voicePath, request.steps, request.speed,
                                           request.cancellation);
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
