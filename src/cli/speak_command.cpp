#include "cli/speak_command.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "audio/audio_player.h"
#include "audio/port_audio_output.h"
#include "cli/interrupt_watcher.h"
#include "download/model_store.h"
#include "model/speak_job.h"
#include "synthesis/error.h"
#include "synthesis/speak_rules.h"
#include "synthesis/wav_writer.h"

namespace wendra::cli {

namespace {

void reportError(const char* title, const std::string& details) {
  std::fprintf(stderr, "%s\n%s\n", title, details.c_str());
}

struct SpeakRun {
  std::vector<float> audio;
  std::int64_t sampleRate = 0;
  SpeakOutcome outcome = SpeakOutcome::abandoned;
  std::optional<Error> failure;
  bool done = false;
};

// Runs the job; `onEnded` is called once it has ended, whichever way.
QCoro::Task<> speakInto(SpeakRun& run, QObject& owner, SpeechEngine& engine, SpeakRequest request,
                        AudioPlayer* player, const bool& interrupted, std::function<void()> onEnded) {
  SpeakJobHooks hooks;
  if (player) hooks.startOutput = [player](std::int64_t sampleRate) { player->start(sampleRate); };
  hooks.onLoaded = [&](std::int64_t sampleRate) { run.sampleRate = sampleRate; };
  hooks.onChunked = [](std::size_t) {};
  hooks.onChunkStarted = [](std::size_t, std::size_t) {};
  hooks.onPiece = [&](std::vector<float> piece, std::size_t, std::size_t) {
    if (player) {
      player->enqueue(std::move(piece));
    } else {
      run.audio.insert(run.audio.end(), piece.begin(), piece.end());
    }
  };
  hooks.isCancelled = [&] { return interrupted; };
  try {
    run.outcome = co_await runSpeakJob(QPointer<QObject>(&owner), engine, std::move(request), std::move(hooks));
  } catch (const Error& error) {
    run.failure = error;
  }
  if (player && !run.failure && run.outcome == SpeakOutcome::finished) {
    player->finishFeeding();  // playback ends by itself once the last piece has been heard
  } else if (player) {
    player->stop();
  }
  run.done = true;
  onEnded();
}

}  // namespace

int runSpeak(const SpeakOptions& options, const std::string& text) {
  const std::string trimmed = trimForSpeaking(text);
  if (hasNothingToSay(trimmed, options.language)) {
    reportError(kNoTextTitle, kNoTextDetails);
    return 1;
  }

  // A directory the user names is taken as it is; only the per-user one follows the store's rules.
  SpeakRequest request{trimmed,       options.language, options.voice,
                       options.steps, options.speed,    options.modelsDir.value_or(ModelStore::modelsDir())};

  QObject owner;
  SpeechEngine engine;
  std::optional<AudioPlayer> player;
  if (!options.outputPath) player.emplace(std::make_unique<PortAudioOutput>());

  bool interrupted = false;
  std::optional<InterruptWatcher> interruption(std::in_place, [&] {
    interrupted = true;
    if (player) player->stop();  // silence at once; the job ends at its next check point
  });

  // Done when the job has ended and the last piece has been heard (or playback was cut off).
  SpeakRun run;
  bool waiting = false;
  auto quitWhenQuiet = [&] {
    if (waiting && run.done && !(player && player->isPlaying())) QCoreApplication::quit();
  };
  if (player) QObject::connect(&*player, &AudioPlayer::isPlayingChanged, quitWhenQuiet);
  QCoro::Task<> job = speakInto(run, owner, engine, std::move(request), player ? &*player : nullptr, interrupted,
                                quitWhenQuiet);
  if (!run.done || (player && player->isPlaying())) {
    waiting = true;
    QCoreApplication::exec();
  }
  interruption.reset();

  if (run.failure) {
    reportError(kSynthesisFailedTitle, errorReport(*run.failure));
    return 1;
  }
  // Interrupted while synthesizing (the job stopped) or while the last pieces were still playing.
  if (interrupted) return 130;
  if (options.outputPath) {
    try {
      writeWavFile(*options.outputPath, run.audio, run.sampleRate);
    } catch (const Error& error) {
      reportError("The audio could not be saved.", error.description());
      return 1;
    }
  }
  return 0;
}

}  // namespace wendra::cli
