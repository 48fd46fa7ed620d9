#include "cli/speak_command.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "audio/audio_player.h"
#include "audio/port_audio_output.h"
#include "cli/diagnostics.h"
#include "cli/speak_output.h"
#include "core/error.h"
#include "core/model_store.h"
#include "core/speak_rules.h"
#include "export/audio_file_writer.h"
#include "speech/chunk_producer.h"
#include "speech/interrupt_watcher.h"
#include "speech/speak_job.h"
#include "synthesis/run_cancellation.h"

namespace wendra::cli {

namespace {

constexpr const char* kNotSavedTitle = "The audio could not be saved.";
constexpr const char* kNoSoundOutputTitle = "There is no sound output to play on.";
constexpr const char* kNoSoundOutputHint = "Use -o FILE to write the speech to an audio file instead.";

// --verbose, or WENDRA_VERBOSE set to anything but empty or 0.
bool verboseAsked(const SpeakOptions& options) {
  const char* variable = std::getenv("WENDRA_VERBOSE");
  return options.verbose || (variable && *variable && std::string(variable) != "0");
}

struct SpeakRun {
  std::optional<std::string> outputPath;    // -o: the pieces go into this audio file as they are made
  std::string title;                        // the file's metadata title
  std::unique_ptr<AudioFileWriter> output;  // open from the engine's load until the file is finished
  SpeakOutcome outcome = SpeakOutcome::abandoned;
  std::optional<Error> failure;
  bool failedToSave = false;  // `failure` came from writing the output file
  bool failedToPlay = false;  // `failure` came from opening the sound output: nothing was heard
  bool loaded = false;        // the engine's load has ended (ONNX Runtime cannot stop one midway)
  bool done = false;
  std::int64_t sampleRate = 44100;  // the loaded model's, once it is known
};

// Runs the job; `onEnded` is called once it has ended, whichever way.
QCoro::Task<> speakInto(SpeakRun& run, QObject& owner, SpeechEngine& engine, SpeakRequest request, AudioPlayer* player,
                        const bool& interrupted, std::function<void()> onEnded) {
  // Writing the output may fail (a full disk); such a failure is the file's, not the synthesis's.
  auto writing = [&](auto&& write) {
    try {
      write();
    } catch (...) {
      run.failedToSave = true;
      throw;
    }
  };
  SpeakJobHooks hooks;
  // The sound device opens while the engine loads; the output file once the rate is known.
  if (player) {
    hooks.startOutput = [&run, player](std::int64_t sampleRate) {
      try {
        player->start(sampleRate);
      } catch (...) {
        run.failedToPlay = true;
        throw;
      }
    };
  }
  hooks.onLoaded = [&](std::int64_t sampleRate) {
    run.loaded = true;
    run.sampleRate = sampleRate;
    if (run.outputPath) {
      // Standard output gets WAV, whatever follows; a named file, the format its suffix names.
      const std::string& path = *run.outputPath;
      const AudioFileFormat format = path == kStandardOutputPath ? AudioFileFormat::wav : audioFileFormatFor(path);
      writing([&] { run.output = openAudioFileWriter(openSpeakOutput(path), path, format, sampleRate, run.title); });
    }
  };
  // A WAV file that cannot hold the whole text is refused before its hours of synthesis.
  hooks.onChunked = [&, characters = codePointCount(request.text), language = request.language,
                     speed = request.speed](const std::vector<TextChunk>& chunks) {
    if (run.output && run.output->hasSizeLimit()) {
      writing([&] { checkSpeechFitsOneWavFile(characters, chunks.size(), language, speed, run.sampleRate); });
    }
  };
  hooks.onChunkStarted = [](std::size_t, std::size_t) {};
  hooks.onPiece = [&](std::vector<float> piece, std::size_t, std::size_t) {
    if (run.output) writing([&] { run.output->append(piece); });
    if (player) player->enqueue(std::move(piece));
  };
  hooks.isCancelled = [&] { return interrupted; };
  if (player) hooks.outputIsFull = [&, player] { return playbackIsFull(*player, run.sampleRate); };
  try {
    run.outcome = co_await runSpeakJob(QPointer<QObject>(&owner), engine, std::move(request), std::move(hooks));
    if (run.outcome == SpeakOutcome::finished && run.output) writing([&] { run.output->finish(); });
  } catch (...) {
    run.failure = currentExceptionAsError();  // whatever its type: the tool must end and say why
  }
  if (run.outcome != SpeakOutcome::finished || run.failure) run.output.reset();  // removes the unfinished file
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
    return kExitFailure;
  }
  // A directory the user names is taken as it is; only the per-user one follows the store's rules.
  if (!options.modelsDir && !ModelStore::allComplete(ModelStore::modelsDir())) {
    // The window's title; the details name this tool's way to the models.
    reportError(kNotDownloadedTitle, "Run `wendra download` to download it, or pass --models DIR.");
    return kExitFailure;
  }
  // An output that cannot be written (a folder, a missing folder) is refused before any work.
  if (options.outputPath) {
    try {
      checkSpeakOutput(*options.outputPath);
    } catch (const Error& error) {
      reportError(kNotSavedTitle, error.description());
      return kExitFailure;
    }
  }

  auto cancellation = std::make_shared<RunCancellation>();
  SpeakRequest request{trimmed,       options.language, options.voice,
                       options.steps, options.speed,    options.modelsDir.value_or(ModelStore::modelsDir()),
                       cancellation};

  EngineSetup engineSetup = EngineSetup::fromEnvironment();
  // Progress is for those who ask; standard output is for results only.
  engineSetup.loaderOutput = verboseAsked(options) ? stderr : nullptr;
  // A file is written in order from several chunks synthesized at once, as many as fit the cores.
  if (options.outputPath) {
    request.chunksInFlight = chunksInFlightFor(engineSetup.threads.intraOpThreads, physicalCoreCount());
  }
  std::optional<AudioPlayer> player;
  // Done when the job has ended and the last piece has been heard (or playback was cut off).
  SpeakRun run;
  bool interrupted = false;
  int stopSignal = 0;  // the first signal that ended the run
  // Ctrl+C and the other stop signals end the job at once: the synthesis under way is cut off and
  // the sound stops. A load under way cannot be cut short, so the run leaves it behind (below).
  // Watched from before the engine and the sound device start (opening the device can take a good
  // part of a second), so an early Ctrl+C is handled like any other.
  std::optional<InterruptWatcher> interruption(std::in_place, [&](int signal) {
    interrupted = true;
    if (stopSignal == 0) stopSignal = signal;
    cancellation->cancel();
    if (player) player->stop();
    if (!run.loaded) QCoreApplication::quit();
  });

  QObject owner;
  SpeechEngine engine(engineSetup);
  if (!options.outputPath) player.emplace(std::make_unique<PortAudioOutput>());

  run.outputPath = options.outputPath;
  run.title = titleFromText(trimmed);
  bool waiting = false;
  auto quitWhenQuiet = [&] {
    if (waiting && run.done && !(player && player->isPlaying())) QCoreApplication::quit();
  };
  if (player) QObject::connect(&*player, &AudioPlayer::isPlayingChanged, quitWhenQuiet);
  QCoro::Task<> job =
      speakInto(run, owner, engine, std::move(request), player ? &*player : nullptr, interrupted, quitWhenQuiet);
  if (!run.done || (player && player->isPlaying())) {
    waiting = true;
    QCoreApplication::exec();
  }
  interruption.reset();
  if (!run.done) {
    // Stopped while the engine was still loading, which can take long (enormous graphs) and cannot
    // be interrupted: nothing was written yet, so the process ends here without waiting for it.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitStatusAfter(stopSignal));
  }

  if (stopSignal != 0 && stopSignal != SIGINT) return exitStatusAfter(stopSignal);
  if (run.failure && !interrupted) {
    if (run.failedToSave) {
      reportError(kNotSavedTitle, run.failure->description());
    } else if (run.failedToPlay) {
      reportError(kNoSoundOutputTitle, errorReport(*run.failure) + "\n" + kNoSoundOutputHint);
      return kExitNoSoundOutput;
    } else {
      reportError(kSynthesisFailedTitle, errorReport(*run.failure));
    }
    return kExitFailure;
  }
  // Interrupted while synthesizing (the job stopped) or while the last pieces were still playing.
  if (interrupted) return kExitInterrupted;
  return kExitSuccess;
}

}  // namespace wendra::cli
