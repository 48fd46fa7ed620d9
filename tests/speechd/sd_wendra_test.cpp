// sd_wendra run as speech-dispatcher runs it, on the fixture models: whole protocol sessions, the
// replies and events in order, and the audio the module hands to the server compared with what
// the engine makes of the same chunks.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/speak_rules.h"
#include "engine/speech_engine.h"
#include "speechd/module_session.h"
#include "support/temp_dir.h"

namespace wendra::test {
namespace {

const std::string kModule = WENDRA_SD_MODULE;

// The fixture's own speed for SET rate=0 and the window's steps.
constexpr float kDefaultSpeed = 1.05f;
constexpr std::int64_t kSteps = 8;

std::vector<std::int16_t> pcm(const std::vector<float>& samples, float gain = 1.0f) {
  std::vector<std::int16_t> out;
  for (float s : samples)
    out.push_back(static_cast<std::int16_t>(std::lrint(std::clamp(s * gain, -1.0f, 1.0f) * 32767.0f)));
  return out;
}

class SdWendraTest : public ::testing::Test {
 protected:
  SdWendraTest() { config_ = dir_.write("wendra.conf", "WendraModelsDirectory \"" + fixtureModelsDir() + "\"\n"); }

  // A module past INIT and AUDIO, as the server leaves it before the first message.
  std::unique_ptr<ModuleSession> started() {
    auto session = std::make_unique<ModuleSession>(kModule, config_);
    session->send("INIT\n");
    EXPECT_EQ(session->line(), "299-Wendra TTS: 310 voices");
    EXPECT_EQ(session->line(), "299 OK LOADED SUCCESSFULLY");
    EXPECT_EQ(session->command("AUDIO", "audio_output_method=server"),
              "207 OK RECEIVING AUDIO SETTINGS|203 OK AUDIO INITIALIZED");
    return session;
  }

  // What the engine makes of `text`, as the module's 16-bit samples.
  std::vector<std::int16_t> engineAudio(const std::string& text, const std::string& voice = "M1",
                                        float speed = kDefaultSpeed, const std::string& language = "en") {
    engine_.load(fixtureOnnxDir()).waitForFinished();
    return pcm(engine_.synthesize(text, language, fixtureVoicePath(voice), kSteps, speed).result());
  }

  TempDir dir_;
  std::string config_;
  SpeechEngine engine_;
};

TEST_F(SdWendraTest, ServesTheCommandsAroundSpeakingAndQuitsCleanly) {
  auto session = started();
  session->send("LIST VOICES\n");
  std::vector<std::string> voices;
  for (std::string line = session->line(); line.rfind("200-", 0) == 0; line = session->line()) {
    voices.push_back(line.substr(4));
    if (voices.size() > 1000) break;
  }
  ASSERT_EQ(voices.size(), 310u);  // ten voices in each of the 31 languages (the automatic mode is none)
  EXPECT_EQ(voices.front(), "Female 1 (Arabic)\tar\tF1");
  EXPECT_NE(std::find(voices.begin(), voices.end(), "Male 5 (English)\ten\tM5"), voices.end());
  std::sort(voices.begin(), voices.end());
  EXPECT_EQ(std::adjacent_find(voices.begin(), voices.end()), voices.end());

  struct Case {
    std::string command, body, reply;
  };
  const std::vector<Case> cases = {
      // What the server sends before every message, and parameters that do not apply: accepted.
      {"SET",
       "pitch=0\npitch_range=0\nrate=0\nvolume=0\npunctuation_mode=none\nspelling_mode=off\ncap_let_recogn=none\n"
       "voice=male1\nlanguage=c\nsynthesis_voice=NULL\nsomething_new=1",
       "203 OK RECEIVING SETTINGS|203 OK SETTINGS RECEIVED"},
      {"SET", "rate=fast", "203 OK RECEIVING SETTINGS|303 ERROR INVALID PARAMETER OR VALUE"},
      {"SET", "rate=101", "203 OK RECEIVING SETTINGS|303 ERROR INVALID PARAMETER OR VALUE"},
      {"SET", "no equals sign", "203 OK RECEIVING SETTINGS|303 ERROR INVALID PARAMETER OR VALUE"},
      {"SET", "voice=robot", "203 OK RECEIVING SETTINGS|303 ERROR INVALID PARAMETER OR VALUE"},
      {"LOGLEVEL", "log_level=4", "207 OK RECEIVING LOGLEVEL SETTINGS|203 OK LOGLEVEL SET"},
      {"AUDIO", "audio_output_method=pulse", "207 OK RECEIVING AUDIO SETTINGS|303 ERROR INVALID PARAMETER OR VALUE"},
  };
  for (const Case& c : cases) EXPECT_EQ(session->command(c.command, c.body), c.reply) << c.command << " " << c.body;

  for (const auto& [line, reply] : std::vector<std::pair<std::string, std::string>>{
           {"HELLO", "300 ERR UNKNOWN COMMAND"},
           {"", "300 ERR UNKNOWN COMMAND"},
           {"speak", "300 ERR UNKNOWN COMMAND"},
           {"DEBUG", "302 ERROR BAD SYNTAX"},
           {"DEBUG ON /tmp/x", "200 OK DEBUGGING ON"},
       }) {
    session->send(line + "\n");
    EXPECT_EQ(session->line(), reply) << line;
  }
  // STOP and PAUSE with nothing to stop answer nothing: the next reply is QUIT's.
  session->send("STOP\nPAUSE\nQUIT\n");
  EXPECT_EQ(session->line(), "210 OK QUIT");
  EXPECT_EQ(session->waitForExit(), 0);
}

TEST_F(SdWendraTest, SpeaksSsmlChunkByChunkWithEachMarkAfterTheAudioBeforeIt) {
  auto session = started();
  EXPECT_EQ(session->command("SPEAK",
                             "<speak>Hi &amp; <mark name=\"first\"/>there.<mark name=\"__spd_0\"/>\n"
                             "..\nSecond line.<mark name=\"__spd_1\"/></speak>"),
            "202 OK RECEIVING MESSAGE|200 OK SPEAKING");
  const std::vector<ModuleEvent> events = session->eventsUntil({"702 END", "703 STOP"});
  EXPECT_EQ(shapeOf(events), (std::vector<std::string>{"701 BEGIN", "AUDIO", "MARK first", "AUDIO", "MARK __spd_0",
                                                       "AUDIO", "MARK __spd_1", "702 END"}));
  // The audio between the marks is the engine's for each piece of text, with the 0.3 s pause
  // before every chunk but the first; the doubled dot line came through as ".".
  std::vector<std::vector<std::int16_t>> between(1);
  for (const ModuleEvent& e : events) {
    if (e.text.rfind("MARK", 0) == 0) between.emplace_back();
    if (e.text == "AUDIO") {
      EXPECT_EQ(e.sampleRate, 8000);
      EXPECT_LE(e.samples.size(), 2048u);
      between.back().insert(between.back().end(), e.samples.begin(), e.samples.end());
    }
  }
  ASSERT_EQ(between.size(), 4u);
  const std::size_t pause = static_cast<std::size_t>(pauseSampleCount(8000));
  auto withPause = [&](std::vector<std::int16_t> audio) {
    audio.insert(audio.begin(), pause, 0);
    return audio;
  };
  EXPECT_EQ(between[0], engineAudio("Hi &"));
  EXPECT_EQ(between[1], withPause(engineAudio("there.")));
  EXPECT_EQ(between[2], withPause(engineAudio(".\nSecond line.")));
  EXPECT_TRUE(between[3].empty());

  // A message with nothing to say still begins and ends, and reports its marks.
  session->command("SPEAK", "<speak><mark name=\"only\"/> 😀 </speak>");
  EXPECT_EQ(shapeOf(session->eventsUntil({"702 END"})),
            (std::vector<std::string>{"701 BEGIN", "MARK only", "702 END"}));
}

TEST_F(SdWendraTest, SetChangesVoiceSpeedAndVolumeOfTheNextMessage) {
  auto session = started();
  auto spoken = [&](const std::string& settings) {
    EXPECT_EQ(session->command("SET", settings), "203 OK RECEIVING SETTINGS|203 OK SETTINGS RECEIVED") << settings;
    session->command("SPEAK", "<speak>Good morning</speak>");
    return audioOf(session->eventsUntil({"702 END"}));
  };
  const std::vector<std::int16_t> plain = engineAudio("Good morning");
  EXPECT_EQ(spoken("rate=0\nvolume=100\nvoice=male1\nlanguage=en"), plain);
  EXPECT_EQ(spoken("voice=female3"), engineAudio("Good morning", "F3"));
  // A voice named in the list wins over the voice type, and so does its language.
  EXPECT_EQ(spoken("voice=male2\nlanguage=en\nsynthesis_voice=Female 4 (German)"),
            engineAudio("Good morning", "F4", kDefaultSpeed, "de"));
  // An unknown name leaves language and voice type in charge.
  EXPECT_EQ(spoken("voice=male2\nlanguage=en-GB\nsynthesis_voice=bleaaaarg"), engineAudio("Good morning", "M2"));
  EXPECT_EQ(spoken("voice=male1\nsynthesis_voice=NULL\nrate=-100"), engineAudio("Good morning", "M1", 0.7f));
  EXPECT_EQ(spoken("rate=100"), engineAudio("Good morning", "M1", 1.5f));

  const std::vector<std::int16_t> half = spoken("rate=0\nvolume=0");
  ASSERT_EQ(half.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_LE(std::abs(half[i] - plain[i] / 2), 1) << i;
  const std::vector<std::int16_t> silent = spoken("volume=-100");
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](std::int16_t s) { return s == 0; }));
}

TEST_F(SdWendraTest, StopEndsTheMessageAtOnceAndTheNextOneStartsCleanly) {
  auto session = started();
  std::string longText;
  for (int i = 0; i < 60; ++i) {
    longText += "This is sentence number " + std::to_string(i) + ".<mark name=\"__spd_" + std::to_string(i) + "\"/> ";
  }
  // Mid-text: after the first audio arrived.
  session->command("SPEAK", "<speak>" + longText + "</speak>");
  EXPECT_EQ(session->line(), "701 BEGIN");
  EXPECT_EQ(session->event().text, "AUDIO");
  session->send("STOP\n");
  EXPECT_EQ(session->eventsUntil({"703 STOP"}).back().text, "703 STOP");
  // Nothing of the old message may follow its end: the next line is the reply to the next SPEAK.
  EXPECT_EQ(session->command("SPEAK", "<speak>Next.</speak>"), "202 OK RECEIVING MESSAGE|200 OK SPEAKING");
  const std::vector<ModuleEvent> next = session->eventsUntil({"702 END", "703 STOP"});
  EXPECT_EQ(shapeOf(next), (std::vector<std::string>{"701 BEGIN", "AUDIO", "702 END"}));
  EXPECT_EQ(audioOf(next), engineAudio("Next."));

  // Before any audio: the STOP is still preceded by a BEGIN.
  session->send("SPEAK\n");
  EXPECT_EQ(session->line(), "202 OK RECEIVING MESSAGE");
  session->send("<speak>" + longText + "</speak>\n.\nSTOP\n");
  EXPECT_EQ(session->line(), "200 OK SPEAKING");
  const std::vector<ModuleEvent> stopped = session->eventsUntil({"703 STOP"});
  EXPECT_EQ(stopped.front().text, "701 BEGIN");
  EXPECT_EQ(stopped.back().text, "703 STOP");
}

TEST_F(SdWendraTest, HostileMarkupIsAnsweredAtOnceAndAStopAfterItEndsTheMessage) {
  // Bodies whose markup a careless reader scans again for every character: references that never
  // end and tags that never close. Each is accepted as soon as it has arrived, a STOP right behind
  // it ends it, and the module goes on with the next message.
  auto session = started();
  std::string openTags;
  for (int i = 0; i < 2'000'000; ++i) openTags += "<a";
  for (const std::string& body : {"<speak>" + std::string(4'000'000, '&') + "</speak>", openTags,
                                  "<speak>" + std::string(2'000'000, '&') + openTags}) {
    session->send("SPEAK\n");
    EXPECT_EQ(session->line(), "202 OK RECEIVING MESSAGE");
    session->send(body + "\n.\nSTOP\n");
    EXPECT_EQ(session->line(), "200 OK SPEAKING");
    EXPECT_EQ(session->eventsUntil({"702 END", "703 STOP"}).back().text, "703 STOP");
    EXPECT_EQ(session->command("SPEAK", "<speak>Next.</speak>"), "202 OK RECEIVING MESSAGE|200 OK SPEAKING");
    const std::vector<ModuleEvent> next = session->eventsUntil({"702 END", "703 STOP"});
    EXPECT_EQ(shapeOf(next), (std::vector<std::string>{"701 BEGIN", "AUDIO", "702 END"}));
  }
}

TEST_F(SdWendraTest, PauseEndsTheMessageAtItsNextServerMark) {
  // speech-dispatcher pauses its playback at the next "__spd_" mark and resends from there, so
  // the module must get that far and no further.
  auto session = started();
  const std::string text =
      "<speak>One two.<mark name=\"mine\"/> Three.<mark name=\"__spd_0\"/> Four.<mark name=\"__spd_1\"/> "
      "Five.</speak>";
  session->send("SPEAK\n");
  EXPECT_EQ(session->line(), "202 OK RECEIVING MESSAGE");
  session->send(text + "\n.\nPAUSE\n");
  EXPECT_EQ(session->line(), "200 OK SPEAKING");
  EXPECT_EQ(shapeOf(session->eventsUntil({"704 PAUSE", "702 END"})),
            (std::vector<std::string>{"701 BEGIN", "AUDIO", "MARK mine", "AUDIO", "MARK __spd_0", "704 PAUSE"}));
  // Resent from the mark, as the server does; a PAUSE with no server mark left is spoken to its end.
  session->send("SPEAK\n");
  EXPECT_EQ(session->line(), "202 OK RECEIVING MESSAGE");
  session->send("<speak>Four. Five.</speak>\n.\nPAUSE\n");
  EXPECT_EQ(session->line(), "200 OK SPEAKING");
  const std::vector<ModuleEvent> rest = session->eventsUntil({"704 PAUSE", "702 END"});
  EXPECT_EQ(shapeOf(rest), (std::vector<std::string>{"701 BEGIN", "AUDIO", "702 END"}));
  EXPECT_EQ(audioOf(rest), engineAudio("Four. Five."));
  // A PAUSE with nothing speaking answers nothing.
  session->send("PAUSE\nLIST VOICES\n");
  EXPECT_EQ(session->line().substr(0, 4), "200-");
}

TEST_F(SdWendraTest, CharactersAndKeysAreSpokenAsWordsAndRepeatsComeFromTheCacheByVoice) {
  auto session = started();
  auto said = [&](const std::string& command, const std::string& body) {
    EXPECT_EQ(session->command(command, body), "202 OK RECEIVING MESSAGE|200 OK SPEAKING");
    const std::vector<ModuleEvent> events = session->eventsUntil({"702 END", "703 STOP"});
    EXPECT_EQ(shapeOf(events), (std::vector<std::string>{"701 BEGIN", "AUDIO", "702 END"})) << body;
    return audioOf(events);
  };
  struct Case {
    std::string command, body, words;
  };
  for (const Case& c : std::vector<Case>{{"CHAR", "a", "a"},
                                         {"CHAR", " ", "space"},
                                         {"CHAR", "(", "left parenthesis"},
                                         {"KEY", "shift_a", "shift a"},
                                         {"KEY", "kp-enter", "kp enter"},
                                         {"KEY", "underscore", "underscore"},
                                         {"SPEAK", "<speak>link</speak>", "link"}}) {
    EXPECT_EQ(said(c.command, c.body), engineAudio(c.words)) << c.command << " " << c.body;
  }
  // The same character in another voice is not the cached one; back in the first voice it is.
  session->command("SET", "voice=female1");
  EXPECT_EQ(said("CHAR", "a"), engineAudio("a", "F1"));
  session->command("SET", "voice=male1\nvolume=0");
  // The cached samples get the volume of the moment they are played.
  const std::vector<std::int16_t> quieter = said("CHAR", "a"), full = engineAudio("a");
  ASSERT_EQ(quieter.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) ASSERT_LE(std::abs(quieter[i] - full[i] / 2), 1) << i;
}

TEST_F(SdWendraTest, MalformedAndHostileInputGetsErrorRepliesAndTheModuleCarriesOn) {
  {
    // Before INIT there is nothing to speak with.
    ModuleSession early(kModule, config_);
    EXPECT_EQ(early.command("SPEAK", "<speak>Hi</speak>"), "202 OK RECEIVING MESSAGE|301 ERROR CANT SPEAK");
  }
  auto session = started();
  // A line far longer than any message, as a command and inside a body: dropped as it arrives (the
  // module's memory does not grow with it), answered with an error, and the next command works.
  const long peakBefore = session->peakResidentKiB();
  const std::string endless(64 << 20, 'x');
  session->send(endless + "\n");
  EXPECT_EQ(session->line(), "300 ERR UNKNOWN COMMAND");
  EXPECT_EQ(session->command("SPEAK", endless), "202 OK RECEIVING MESSAGE|301 ERROR CANT SPEAK");
  EXPECT_EQ(session->command("SET", "rate=10\n" + endless),
            "203 OK RECEIVING SETTINGS|303 ERROR INVALID PARAMETER OR VALUE");
  EXPECT_LT(session->peakResidentKiB() - peakBefore, 40 * 1024) << peakBefore;
  // Bigger than the module takes: read to its end, refused, and the next command works.
  const std::string line(1 << 20, 'a');
  std::string huge;
  for (int i = 0; i < 17; ++i) huge += line + "\n";
  EXPECT_EQ(session->command("SPEAK", huge + "b"), "202 OK RECEIVING MESSAGE|301 ERROR CANT SPEAK");
  // A mark whose name would break the protocol line comes back on one line.
  session->command("SPEAK", "<speak>Hi<mark name=\"a\nb\"/></speak>");
  EXPECT_EQ(shapeOf(session->eventsUntil({"702 END"})),
            (std::vector<std::string>{"701 BEGIN", "AUDIO", "MARK ab", "702 END"}));
  // A voice whose style file is missing fails in the engine: the message stops, the module stays.
  std::filesystem::remove_all(dir_.path() / "models");
  std::filesystem::create_directories(dir_.path() / "models" / "voice_styles");
  std::filesystem::create_directory_symlink(fixtureOnnxDir(), dir_.path() / "models" / "onnx");
  std::filesystem::copy_file(fixtureVoicePath("M1"), dir_.path() / "models" / "voice_styles" / "M1.json");
  {
    ModuleSession partial(kModule,
                          dir_.write("partial.conf", "WendraModelsDirectory \"" + dir_.file("models") + "\"\n"));
    partial.send("INIT\n");
    EXPECT_EQ(partial.line(), "299-Wendra TTS: 310 voices");
    EXPECT_EQ(partial.line(), "299 OK LOADED SUCCESSFULLY");
    partial.command("SET", "voice=female2");
    partial.command("SPEAK", "<speak>Hello there, a sentence long enough to skip the cache.</speak>");
    EXPECT_EQ(shapeOf(partial.eventsUntil({"702 END", "703 STOP"})),
              (std::vector<std::string>{"701 BEGIN", "703 STOP"}));
    partial.command("SET", "voice=male1");
    partial.command("CHAR", "a");
    EXPECT_EQ(shapeOf(partial.eventsUntil({"702 END", "703 STOP"})),
              (std::vector<std::string>{"701 BEGIN", "AUDIO", "702 END"}));
    EXPECT_NE(partial.errors().find("Speech synthesis failed."), std::string::npos) << partial.errors();
  }
  // The end of input in the middle of a message body: no reply, a clean exit.
  session->send("SPEAK\n");
  EXPECT_EQ(session->line(), "202 OK RECEIVING MESSAGE");
  session->send("<speak>Half a mess");
  session->closeInput();
  EXPECT_EQ(session->waitForExit(), 0);
}

TEST_F(SdWendraTest, InitWithoutDownloadedModelsFailsNamingTheCure) {
  TempDir data;
  ModuleSession session(kModule, dir_.write("empty.conf", "# nothing\nWendraSteps lots\n"),
                        {{"XDG_DATA_HOME", data.path().string()}});
  session.send("INIT\n");
  EXPECT_EQ(session.line(), "399-The speech model is not downloaded yet.");
  EXPECT_EQ(session.line(), "399-Open Wendra TTS (wendra-tts) and download the model, or run: wendra download");
  EXPECT_EQ(session.line(), "399 ERR CANT INIT MODULE");
  session.send("QUIT\n");
  EXPECT_EQ(session.line(), "210 OK QUIT");
  EXPECT_EQ(session.waitForExit(), 0);
  EXPECT_NE(session.errors().find("WendraSteps takes a number"), std::string::npos) << session.errors();
}

}  // namespace
}  // namespace wendra::test
