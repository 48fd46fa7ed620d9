#include "cli/speak_command.h"

#include <cstdio>
#include <vector>

#include "download/model_store.h"
#include "engine/speech_engine.h"
#include "synthesis/chunker.h"
#include "synthesis/error.h"
#include "synthesis/speak_rules.h"
#include "synthesis/wav_writer.h"

namespace wendra::cli {

namespace {

void reportError(const char* title, const std::string& details) {
  std::fprintf(stderr, "%s\n%s\n", title, details.c_str());
}

}  // namespace

int runSpeak(const SpeakOptions& options, const std::string& text) {
  std::string trimmed = trimForSpeaking(text);
  if (hasNothingToSay(trimmed, options.language)) {
    reportError(kNoTextTitle, kNoTextDetails);
    return 1;
  }
  if (!options.outputPath) {
    reportError("Playback through the speakers is not available yet.", "Write the speech to a file with -o FILE.wav.");
    return 1;
  }

  // A directory the user names is taken as it is; only the per-user one follows the store's rules.
  const std::string modelsDir = options.modelsDir.value_or(ModelStore::modelsDir());
  std::vector<float> audio;
  std::int64_t sampleRate = 0;
  try {
    SpeechEngine engine;
    sampleRate = engine.load(modelsDir + "/onnx").result();
    std::vector<std::string> chunks = chunkText(trimmed, maxChunkLength(options.language));
    const std::string voicePath = ModelStore::voicePathIn(modelsDir, options.voice);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      std::vector<float> samples =
          engine.synthesize(chunks[i], options.language, voicePath, options.steps, options.speed).result();
      std::vector<float> piece = pieceForChunk(i, std::move(samples), sampleRate);
      audio.insert(audio.end(), piece.begin(), piece.end());
    }
  } catch (const Error& error) {
    reportError(kSynthesisFailedTitle, errorReport(error));
    return 1;
  }

  try {
    writeWavFile(*options.outputPath, audio, sampleRate);
  } catch (const Error& error) {
    reportError("The audio could not be saved.", error.description());
    return 1;
  }
  return 0;
}

}  // namespace wendra::cli
