#include "speechd/module.h"

#include <cstdio>
#include <sstream>

#include "core/error.h"
#include "core/model_store.h"
#include "speech/speak_job.h"

namespace wendra::speechd {

namespace {

// Short messages are cached up to this much audio in all (about 90 s at 44.1 kHz).
constexpr std::size_t kCacheSamples = 4u << 20;

// `text` as continuation lines of reply `code` ("399-…"), one per line of the text, so that
// nothing it contains can end the reply early or start another.
std::string continuationLines(const std::string& code, const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string clean;
    for (char c : line) {
      if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') clean.push_back(c);
    }
    if (!clean.empty()) out += code + "-" + clean + "\n";
  }
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text += lines[i];
  }
  return text;
}

}  // namespace

Module::Module(int inputFd, int outputFd, ModuleConfig config)
    : config_(std::move(config)),
      reader_(inputFd, kMaxMessageBytes),
      writer_(outputFd),
      settings_(config_.defaultLanguage),
      cache_(config_.cacheEntries, kCacheSamples) {}

Module::~Module() {
  if (speaker_) speaker_->cancel();
  speaker_.reset();
}

Module::Block Module::readBlock() {
  Block block;
  while (std::optional<Line> line = reader_.next()) {
    if (line->text == "." && !line->tooLong) {
      block.complete = true;
      return block;
    }
    if (line->text == "..") line->text.erase(0, 1);
    block.bytes += line->text.size() + 1;
    block.tooLarge = block.tooLarge || line->tooLong || block.bytes > kMaxMessageBytes;
    // Past the limit the lines are still read to the closing dot, but no longer kept.
    if (!block.tooLarge) block.lines.push_back(std::move(line->text));
  }
  inputEnded_ = true;
  return block;
}

int Module::run() {
  while (!quit_ && !inputEnded_) {
    std::optional<Line> line = reader_.next();
    if (!line) break;
    const std::string& command = line->text;
    if (line->tooLong) {
      // No command is that long; the line has been dropped, and the next one is read as usual.
      writer_.reply("300 ERR UNKNOWN COMMAND\n");
    } else if (command == "INIT") {
      init();
    } else if (command == "AUDIO") {
      audio();
    } else if (command == "LOGLEVEL") {
      logLevel();
    } else if (command == "SET") {
      set();
    } else if (command == "LIST VOICES") {
      listVoices();
    } else if (command == "SPEAK") {
      speak(Message::Kind::text);
    } else if (command == "CHAR") {
      speak(Message::Kind::character);
    } else if (command == "KEY") {
      speak(Message::Kind::key);
    } else if (command == "SOUND_ICON") {
      speak(Message::Kind::icon);
    } else if (command == "STOP") {
      stop();
    } else if (command == "PAUSE") {
      if (speaker_ && writer_.hasLiveMessage()) speaker_->pause();
    } else if (command == "QUIT") {
      stop();
      writer_.reply("210 OK QUIT\n");
      quit_ = true;
    } else if (command.rfind("DEBUG ", 0) == 0 && (command == "DEBUG OFF" || command.rfind("DEBUG ON ", 0) == 0)) {
      // Our log always goes to standard error, which the server already keeps in the module log.
      writer_.reply(command == "DEBUG OFF" ? "200 OK DEBUGGING OFF\n" : "200 OK DEBUGGING ON\n");
    } else if (command.rfind("DEBUG", 0) == 0) {
      writer_.reply("302 ERROR BAD SYNTAX\n");
    } else {
      writer_.reply("300 ERR UNKNOWN COMMAND\n");
    }
  }
  // The end of input is the server going away: stop speaking and leave quietly.
  if (speaker_) speaker_->cancel();
  return 0;
}

void Module::init() {
  if (engine_) {
    writer_.reply("299 OK LOADED SUCCESSFULLY\n");
    return;
  }
  const std::string modelsDir = config_.modelsDir.value_or(ModelStore::modelsDir());
  // A folder named in the configuration is taken as it is; the store's own follows its rules.
  if (!config_.modelsDir && !ModelStore::allComplete(modelsDir)) {
    std::fprintf(stderr, "sd_wendra: %s (%s)\n", kNotDownloadedTitle, modelsDir.c_str());
    writer_.reply(continuationLines("399", std::string(kNotDownloadedTitle) + "\n" + kModelMissingCure) +
                  "399 ERR CANT INIT MODULE\n");
    return;
  }
  // The programs' engine setup: threads for this machine and the user's cache of optimized models.
  EngineSetup setup = EngineSetup::fromEnvironment();
  setup.loaderOutput = stderr;
  auto engine = std::make_unique<SpeechEngine>(setup);
  std::int64_t sampleRate = 0;
  try {
    sampleRate = engine->load(modelsDir + "/onnx").result();
  } catch (...) {
    const Error error = currentExceptionAsError();
    std::fprintf(stderr, "sd_wendra: the models in %s did not load: %s\n", modelsDir.c_str(),
                 errorReport(error).c_str());
    writer_.reply(continuationLines("399", "The speech model could not be loaded.\n" + error.description() + "\n" +
                                               kModelMissingCure) +
                  "399 ERR CANT INIT MODULE\n");
    return;
  }
  engine_ = std::move(engine);
  speaker_ = std::make_unique<Speaker>(*engine_, writer_, cache_, SpeakerSetup{modelsDir, config_.steps, sampleRate});
  // The first synthesis costs several times a later one; done now, it is not paid by the first
  // message the user hears (and a message arriving meanwhile cuts it short).
  (void)engine_->warmUp(ModelStore::voicePathIn(modelsDir, settings_.voice()));
  writer_.reply("299-Wendra TTS: " + std::to_string(listedVoices().size()) +
                " voices\n"
                "299 OK LOADED SUCCESSFULLY\n");
}

void Module::audio() {
  writer_.reply("207 OK RECEIVING AUDIO SETTINGS\n");
  const Block block = readBlock();
  if (!block.complete) return;
  if (block.tooLarge) {
    writer_.reply("303 ERROR INVALID PARAMETER OR VALUE\n");
    return;
  }
  bool serverAudio = true;
  for (const std::string& line : block.lines) {
    if (line.rfind("audio_output_method=", 0) == 0 && line != "audio_output_method=server") serverAudio = false;
  }
  if (!serverAudio) {
    // The module hands its audio to the server (speech-dispatcher 0.11 and newer always asks so).
    std::fprintf(stderr, "sd_wendra: only the server's own audio output is supported\n");
    writer_.reply("303 ERROR INVALID PARAMETER OR VALUE\n");
    return;
  }
  writer_.reply("203 OK AUDIO INITIALIZED\n");
}

void Module::logLevel() {
  writer_.reply("207 OK RECEIVING LOGLEVEL SETTINGS\n");
  const Block block = readBlock();
  if (!block.complete) return;
  bool valid = !block.tooLarge;
  for (const std::string& line : block.lines) valid = valid && line.rfind("log_level=", 0) == 0;
  writer_.reply(valid ? "203 OK LOGLEVEL SET\n" : "303 ERROR INVALID PARAMETER OR VALUE\n");
}

void Module::set() {
  writer_.reply("203 OK RECEIVING SETTINGS\n");
  const Block block = readBlock();
  if (!block.complete) return;
  bool valid = !block.tooLarge;
  for (const std::string& line : block.lines) {
    const auto equals = line.find('=');
    if (equals == std::string::npos || equals == 0) {
      valid = false;
      continue;
    }
    valid = settings_.apply(line.substr(0, equals), line.substr(equals + 1)) && valid;
  }
  writer_.reply(valid ? "203 OK SETTINGS RECEIVED\n" : "303 ERROR INVALID PARAMETER OR VALUE\n");
}

void Module::listVoices() {
  std::string reply;
  for (const ListedVoice& voice : listedVoices()) {
    reply += "200-" + voice.name + "\t" + voice.language + "\t" + voice.variant + "\n";
  }
  reply += "200 OK VOICE LIST SENT\n";
  writer_.reply(reply);
}

void Module::speak(Message::Kind kind) {
  writer_.reply("202 OK RECEIVING MESSAGE\n");
  Block block = readBlock();
  if (!block.complete) return;
  // Speaking while a message is still live is the server's mistake; the live one carries on.
  if (!speaker_ || block.tooLarge || writer_.hasLiveMessage()) {
    if (!speaker_) std::fprintf(stderr, "sd_wendra: a message before INIT\n");
    if (block.tooLarge) std::fprintf(stderr, "sd_wendra: a message of more than %zu bytes\n", kMaxMessageBytes);
    writer_.reply("301 ERROR CANT SPEAK\n");
    return;
  }

  Message message;
  message.kind = kind;
  message.language = settings_.language();
  message.voice = settings_.voice();
  message.speed = settings_.speed();
  message.rate = settings_.rate();
  message.gain = settings_.gain();
  // CHAR, KEY and SOUND_ICON carry one line; anything after it is ignored.
  const std::string firstLine = block.lines.empty() ? "" : block.lines.front();
  switch (kind) {
    case Message::Kind::text: message.pieces = parseSsml(joinLines(block.lines)); break;
    case Message::Kind::character: message.pieces = {{SsmlPiece::Kind::text, charText(firstLine)}}; break;
    case Message::Kind::key: message.pieces = {{SsmlPiece::Kind::text, keyText(firstLine)}}; break;
    case Message::Kind::icon: message.pieces = {{SsmlPiece::Kind::text, firstLine}}; break;
  }
  writer_.reply("200 OK SPEAKING\n");
  message.id = writer_.beginMessage();
  speaker_->speak(std::move(message));
}

void Module::stop() {
  // The event goes out first, so the server can send the next message at once; the synthesis
  // under way then ends in the background without a word reaching the server.
  writer_.finishCurrent(ProtocolWriter::Ending::stopped);
  if (speaker_) speaker_->cancel();
}

}  // namespace wendra::speechd
