#pragma once
// sd_wendra's side of speech-dispatcher's output-module protocol: reads commands on one
// descriptor, answers on another (through the ProtocolWriter), and serves until QUIT or the end
// of input. INIT loads the engine once and keeps it for the life of the module; SPEAK, CHAR, KEY
// and SOUND_ICON hand a message to the Speaker; STOP ends the message at once and cancels its
// synthesis, PAUSE ends it at its next "__spd_" mark (see Speaker); SET changes the voice settings of the next message;
// LIST VOICES lists the catalog's voices. A malformed or unknown command gets an error reply and changes nothing.
//
// Ownership: the module owns the engine, the speaker, the cache and the writer; it borrows the two
// descriptors. Threads: `run` on one thread (the command thread); the speaker has its own, and the
// engine its own worker.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/speech_engine.h"
#include "speechd/line_reader.h"
#include "speechd/module_config.h"
#include "speechd/protocol_writer.h"
#include "speechd/speaker.h"
#include "speechd/utterance_cache.h"
#include "speechd/voice_settings.h"

namespace wendra::speechd {

// The failure reply of INIT when the model files are missing names the two cures.
inline constexpr const char* kModelMissingCure =
    "Open Wendra TTS (wendra-tts) and download the model, or run: wendra download";
// A SPEAK body larger than this is refused (after it has been read to its end), and so is any
// line longer than this: the module never keeps more than this much of what it is sent.
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;

class Module {
 public:
  Module(int inputFd, int outputFd, ModuleConfig config);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // Serves commands until QUIT or the end of input; returns the process's exit status.
  int run();

 private:
  struct Block {
    std::vector<std::string> lines;
    std::size_t bytes = 0;
    bool tooLarge = false;  // more than kMaxMessageBytes (the lines past it are not kept)
    bool complete = false;  // false: the input ended before the closing dot
  };
  // The lines up to the closing "." line, a doubled leading dot undone.
  Block readBlock();

  void init();
  void audio();
  void logLevel();
  void set();
  void listVoices();
  void speak(Message::Kind kind);
  void stop();

  const ModuleConfig config_;
  LineReader reader_;
  ProtocolWriter writer_;
  VoiceSettings settings_;
  UtteranceCache cache_;
  bool quit_ = false;
  bool inputEnded_ = false;
  // Present after a successful INIT. The speaker is declared after the engine, so it is destroyed
  // first: its thread stops before the engine it borrows goes.
  std::unique_ptr<SpeechEngine> engine_;
  std::unique_ptr<Speaker> speaker_;
};

}  // namespace wendra::speechd
