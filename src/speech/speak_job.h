#pragma once
// One speak job: load the engine, cut the text into chunks and synthesize them one after another,
// handing each piece (the chunk's samples, after a 0.3 s pause for every chunk but the first) to
// the caller the moment it exists. The window's speak action and `wendra speak` both run it; what
// they do with the pieces (play, keep, show progress) is theirs.
//
// Threads: start and resume on the UI thread (a thread with a Qt event loop); the engine's work
// runs on the engine's own thread while the job is suspended. The job checks for cancellation
// before each chunk and after each chunk's synthesis; the request's RunCancellation, when the
// caller cancels it together with its flag, also ends a chunk's synthesis in the middle (between
// denoising steps, or inside a model run), and the job then ends as stopped. Other failures
// propagate as exceptions out of the coroutine (the engine's errors unchanged).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "audio/audio_player.h"
#include "core/chunker.h"
#include "engine/speech_engine.h"

namespace wendra {

// The refusal of every way of speaking (the window, `wendra speak`) when the model files are not
// all in place.
inline constexpr const char* kNotDownloadedTitle = "The speech model is not downloaded yet.";
inline constexpr const char* kNotDownloadedDetails =
    "Open the download screen or Settings and download the model first.";

struct SpeakRequest {
  std::string text;      // already trimmed; checked to have something to say
  std::string language;  // a catalog code
  std::string voice;     // a voice id
  std::int64_t steps = 8;
  float speed = 1.05f;
  std::string modelsDir;  // holds onnx/ and voice_styles/
  // Cancelled by whoever stops the job, alongside what `isCancelled` reports; may be empty.
  std::shared_ptr<RunCancellation> cancellation;
  // Chunks synthesized at once (a ChunkProducer over the loaded pipeline) when above 1; the pieces
  // still come in the order of the text. For writing files; playback keeps to one at a time.
  std::size_t chunksInFlight = 1;
};

struct SpeakJobHooks {
  // Opens the audio output at `sampleRate`; may throw. Optional. The job calls it while the engine
  // loads, with the rate the model directory's configuration names, so the sound device starts in
  // the shadow of the load; its error is held back until the load has succeeded (a failed load
  // reports its own error, as if the output had never been opened), and it is called again after
  // the load only when the loaded rate differs.
  std::function<void(std::int64_t sampleRate)> startOutput;
  // The engine is loaded and reports its rate (the output, if any, is open at that rate); may throw.
  std::function<void(std::int64_t sampleRate)> onLoaded;
  // The text has been cut into these chunks (with their ranges in the request's text); synthesis
  // starts now.
  std::function<void(const std::vector<TextChunk>& chunks)> onChunked;
  // Chunk `index` of `count` is about to be synthesized.
  std::function<void(std::size_t index, std::size_t count)> onChunkStarted;
  // The piece for chunk `index` of `count` exists.
  std::function<void(std::vector<float> piece, std::size_t index, std::size_t count)> onPiece;
  // Polled at the two check points.
  std::function<bool()> isCancelled;
  // Optional: true while the output already holds as much unheard audio as the job may run ahead
  // of what is heard (see playbackIsFull). The job then waits, looking again every
  // kPlaybackPollInterval, before it synthesizes the next chunk, so its memory does not grow with
  // the text. A job writing a file has no such hook and never waits.
  std::function<bool()> outputIsFull;
};

// How far a job that plays may run ahead of what is heard: the piece playing and the next one,
// so the next is ready before the current one ends, and more only while less than
// kPlaybackLeadSeconds of audio waits to be heard (short pieces cost as much to start as long ones).
inline constexpr std::int64_t kPlaybackLeadPieces = 2;
inline constexpr double kPlaybackLeadSeconds = 8;
inline constexpr std::chrono::milliseconds kPlaybackPollInterval{20};
bool playbackIsFull(const AudioPlayer& player, std::int64_t sampleRate);

enum class SpeakOutcome { finished, stopped, abandoned };

// Runs the job. `owner` is held weakly: when it is gone after any wait (its engine with it), the
// job ends as `abandoned` without calling another hook or touching `engine`.
QCoro::Task<SpeakOutcome> runSpeakJob(QPointer<QObject> owner, SpeechEngine& engine, SpeakRequest request,
                                      SpeakJobHooks hooks);

// "Speaking part " + (index + 1) + " of " + count + "…"
QString speakingPartStatus(std::size_t index, std::size_t count);

}  // namespace wendra
