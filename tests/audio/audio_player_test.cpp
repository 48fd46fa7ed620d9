#include "audio/audio_player.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/test_audio_output.h"
#include "core/error.h"
#include "core_application.h"

namespace wendra {
namespace {

// A player on the clocked test device, with every isPlaying notification recorded.
struct Rig {
  Rig() {
    QObject::connect(&player, &AudioPlayer::isPlayingChanged, [this](bool playing) { changes.push_back(playing); });
  }

  // Runs the jobs that heard reports posted to this (the UI) thread.
  static void deliverReports() { QCoreApplication::sendPostedEvents(); }

  // Moves the device clock by `frames` and lets the player see the reports.
  void play(std::int64_t frames) {
    device.advance(frames);
    deliverReports();
  }

  TestAudioOutput& device = *new TestAudioOutput;  // owned by the player
  AudioPlayer player{std::unique_ptr<AudioOutput>(&device)};
  std::vector<bool> changes;
};

std::vector<float> samples(std::size_t count, float value) { return std::vector<float>(count, value); }

TEST(AudioPlayerTest, EnqueueWithoutAnOpenSessionOrAcceptedBufferDoesNothing) {
  struct Case {
    std::string name;
    void (*prepare)(Rig&);
    std::vector<float> buffer;
  };
  const std::vector<Case> cases = {
      {"before any start", [](Rig&) {}, samples(10, 0.5f)},
      {"after stop",
       [](Rig& rig) {
         rig.player.start(44100);
         rig.player.stop();
       },
       samples(10, 0.5f)},
      {"after the session closed by itself",
       [](Rig& rig) {
         rig.player.start(44100);
         rig.player.finishFeeding();
       },
       samples(10, 0.5f)},
      {"empty list", [](Rig& rig) { rig.player.start(44100); }, {}},
      {"buffer refused by the device",
       [](Rig& rig) {
         rig.player.start(44100);
         rig.device.setRefusesBuffers(true);
       },
       samples(10, 0.5f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.prepare(rig);
    rig.player.enqueue(c.buffer);
    EXPECT_EQ(rig.player.pending(), 0);
    EXPECT_TRUE(rig.device.scheduledOnLastStream().empty());
  }
}

TEST(AudioPlayerTest, FinishFeedingWithNothingQueuedClosesAtOnce) {
  Rig rig;
  rig.player.start(44100);
  EXPECT_TRUE(rig.player.isPlaying());
  EXPECT_TRUE(rig.device.isRunning());
  EXPECT_EQ(rig.device.lastFormat()->sampleRate, 44100.0);
  EXPECT_EQ(rig.device.lastFormat()->channelCount, 1);

  rig.player.finishFeeding();
  EXPECT_FALSE(rig.player.isPlaying());
  EXPECT_FALSE(rig.player.feedingDone());
  EXPECT_FALSE(rig.device.isRunning());
  EXPECT_EQ(rig.changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(rig.player.generation(), 1) << "closing by itself is not a stop";
}

TEST(AudioPlayerTest, QueuedBuffersPlayInOrderAndTheSessionClosesAfterTheLastIsHeard) {
  Rig rig;
  rig.player.start(44100);
  const std::vector<std::vector<float>> buffers = {samples(100, 0.1f), samples(200, -0.2f), samples(300, 0.3f)};
  for (const auto& buffer : buffers) rig.player.enqueue(buffer);
  rig.player.finishFeeding();
  EXPECT_TRUE(rig.player.feedingDone());
  EXPECT_EQ(rig.player.pending(), 3);
  EXPECT_EQ(rig.player.unheardFrames(), 600);
  EXPECT_EQ(rig.device.scheduledOnLastStream(), buffers);

  // A report is only posted from the device's thread; the count changes when the UI thread runs it.
  rig.device.advance(100);
  EXPECT_EQ(rig.player.pending(), 3);
  Rig::deliverReports();
  EXPECT_EQ(rig.player.pending(), 2);
  EXPECT_EQ(rig.player.unheardFrames(), 500);

  struct Step {
    std::int64_t frames;
    std::int64_t pending;
    std::int64_t unheardFrames;  // of the buffers not yet reported heard, whole
    bool playing;
  };
  const std::vector<Step> steps = {
      {199, 2, 500, true},  // one frame short of the second buffer's end: played but not yet heard
      {1, 1, 300, true},
      {299, 1, 300, true},
      {1, 0, 0, false},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    rig.play(steps[i].frames);
    EXPECT_EQ(rig.player.pending(), steps[i].pending);
    EXPECT_EQ(rig.player.unheardFrames(), steps[i].unheardFrames);
    EXPECT_EQ(rig.player.isPlaying(), steps[i].playing);
  }
  EXPECT_FALSE(rig.device.isRunning());
  EXPECT_FALSE(rig.player.feedingDone());

  rig.player.stop();
  EXPECT_EQ(rig.changes, (std::vector<bool>{true, false})) << "a stop while Idle notifies nobody";
  EXPECT_EQ(rig.player.generation(), 2);
}

TEST(AudioPlayerTest, StopSilencesAtOnceAndLateReportsChangeNothing) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "a new session started before the reports ran" : "no new session");
    Rig rig;
    rig.player.start(44100);
    for (int i = 0; i < 3; ++i) rig.player.enqueue(samples(100, 0.5f));
    rig.device.advance(100);  // the first buffer's report is posted, not yet run

    rig.player.stop();
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.player.pending(), 0);
    EXPECT_EQ(rig.player.unheardFrames(), 0);
    EXPECT_FALSE(rig.player.feedingDone());
    EXPECT_FALSE(rig.device.isRunning());

    if (restart) {
      rig.player.start(44100);
      rig.player.enqueue(samples(100, 0.5f));
      rig.player.finishFeeding();
    }
    Rig::deliverReports();
    EXPECT_EQ(rig.player.pending(), restart ? 1 : 0);
    EXPECT_EQ(rig.player.unheardFrames(), restart ? 100 : 0);
    EXPECT_EQ(rig.player.isPlaying(), restart);
    EXPECT_EQ(rig.changes, restart ? (std::vector<bool>{true, false, true}) : (std::vector<bool>{true, false}));
  }
}

TEST(AudioPlayerTest, StartWhilePlayingCutsTheOldSessionOff) {
  Rig rig;
  rig.player.start(44100);
  rig.player.enqueue(samples(100, 0.5f));
  rig.player.enqueue(samples(100, 0.5f));
  rig.device.advance(100);

  rig.player.start(22050);
  EXPECT_EQ(rig.device.streamsOpened(), 2);
  EXPECT_EQ(rig.device.lastFormat()->sampleRate, 22050.0);
  EXPECT_TRUE(rig.player.isPlaying());
  EXPECT_EQ(rig.player.pending(), 0);
  EXPECT_EQ(rig.player.generation(), 2);

  rig.player.enqueue(samples(50, 0.5f));
  Rig::deliverReports();  // the old session's report
  EXPECT_EQ(rig.player.pending(), 1);

  rig.player.finishFeeding();
  rig.play(50);
  EXPECT_FALSE(rig.player.isPlaying());
  EXPECT_EQ(rig.changes, (std::vector<bool>{true, false, true, false}));
}

TEST(AudioPlayerTest, FailedStartLeavesThePlayerIdleAndALaterStartWorks) {
  struct Case {
    std::string name;
    std::int64_t sampleRate;
    std::optional<Error> deviceError;  // what the device throws when asked to open
    std::string domain;
    std::string description;
  };
  const Error deviceError("PortAudio", -9985, "Device unavailable", "PaError(code: -9985)");
  const std::vector<Case> cases = {
      {"device cannot start", 44100, deviceError, "PortAudio", "Device unavailable"},
      {"zero sample rate", 0, std::nullopt, "App.SpeechError", kAudioFormatErrorMessage},
      {"negative sample rate", -44100, std::nullopt, "App.SpeechError", kAudioFormatErrorMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.player.start(44100);
    rig.player.enqueue(samples(100, 0.5f));
    rig.device.advance(100);  // a report of the session the failed start cuts off

    if (c.deviceError) rig.device.failNextOpen(*c.deviceError);
    try {
      rig.player.start(c.sampleRate);
      ADD_FAILURE() << "start succeeded";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), c.domain);
      EXPECT_EQ(error.description(), c.description);
      if (c.domain == "App.SpeechError") {
        EXPECT_NE(dynamic_cast<const SpeechError*>(&error), nullptr);
      }
    }
    Rig::deliverReports();
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.player.pending(), 0);
    EXPECT_FALSE(rig.device.isRunning());
    EXPECT_EQ(rig.device.lastFormat()->sampleRate, 44100.0) << "nothing of the failed session remains";

    rig.player.start(16000);
    EXPECT_TRUE(rig.player.isPlaying());
    rig.player.enqueue(samples(100, 0.5f));
    EXPECT_EQ(rig.player.pending(), 1);
    rig.player.finishFeeding();
    rig.play(100);
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.changes, (std::vector<bool>{true, false, true, false}));
  }
}

TEST(AudioPlayerTest, ReportsPostedToADestroyedPlayerAreDropped) {
  auto rig = std::make_unique<Rig>();
  rig->player.start(44100);
  rig->player.enqueue(samples(100, 0.5f));
  rig->device.advance(100);
  rig.reset();
  Rig::deliverReports();  // must not touch the destroyed player
}

// --- Pause and resume -------------------------------------------------------------------------

// At this rate the pause fade is 5 frames long.
constexpr std::int64_t kSlowRate = 1000;
constexpr std::int64_t kFade = 5;

// Samples that are all different and none zero, so a lost, repeated or silenced one shows.
std::vector<float> distinctSamples(std::size_t count, float first) {
  std::vector<float> made(count);
  for (std::size_t i = 0; i < count; ++i) made[i] = first + static_cast<float>(i) * 1e-4f;
  return made;
}

// Compares what the device played with what was scheduled: the played frames without the
// silence (paused, or nothing queued) must be the scheduled samples in order, each exactly once,
// at full level except inside the fades. Returns how many were played softer.
std::size_t expectPlayedOnceInOrder(const TestAudioOutput& device) {
  std::vector<float> scheduled;
  for (const auto& buffer : device.scheduledOnLastStream())
    scheduled.insert(scheduled.end(), buffer.begin(), buffer.end());
  std::vector<float> sounding;
  for (float frame : device.playedOnLastStream()) {
    if (frame != 0.0f) sounding.push_back(frame);
  }
  EXPECT_EQ(sounding.size(), scheduled.size()) << "a sample was lost, repeated or silenced";
  std::size_t softer = 0;
  for (std::size_t i = 0; i < std::min(sounding.size(), scheduled.size()); ++i) {
    const float gain = sounding[i] / scheduled[i];
    EXPECT_GT(gain, 0.0f) << "frame " << i;
    EXPECT_LE(gain, 1.0f + 1e-6f) << "frame " << i << ": another sample than the one due";
    if (gain < 1.0f - 1e-6f) ++softer;
  }
  return softer;
}

TEST(AudioPlayerTest, PauseHoldsWithinTheFadeAndResumeContinuesWithTheNextSample) {
  Rig rig;
  std::vector<std::int64_t> heardCounts;
  QObject::connect(&rig.player, &AudioPlayer::bufferHeard, [&](std::int64_t heard) { heardCounts.push_back(heard); });
  std::vector<bool> pausedChanges;
  QObject::connect(&rig.player, &AudioPlayer::isPausedChanged, [&](bool paused) { pausedChanges.push_back(paused); });
  rig.player.start(kSlowRate);
  rig.player.enqueue(distinctSamples(100, 0.1f));
  rig.player.enqueue(distinctSamples(100, 0.5f));
  rig.player.finishFeeding();

  rig.play(40);
  rig.player.pause();
  EXPECT_TRUE(rig.player.isPaused());
  rig.player.pause();  // a second pause changes nothing
  rig.play(10 * kSlowRate);
  const std::vector<float>& played = rig.device.playedOnLastStream();
  ASSERT_EQ(played.size(), 40 + 10 * kSlowRate);
  for (std::size_t i = 40 + kFade - 1; i < played.size(); ++i) ASSERT_EQ(played[i], 0.0f) << "frame " << i;
  EXPECT_EQ(rig.player.pending(), 2) << "the clock stood still: nothing more was heard";
  EXPECT_TRUE(rig.player.isPlaying());

  rig.player.resume();
  rig.play(60 - (kFade - 1));  // the rest of the first buffer
  EXPECT_EQ(heardCounts, (std::vector<std::int64_t>{1}));
  rig.play(100);
  EXPECT_EQ(heardCounts, (std::vector<std::int64_t>{1, 2}));
  EXPECT_FALSE(rig.player.isPlaying());
  EXPECT_EQ(pausedChanges, (std::vector<bool>{true, false}));
  EXPECT_EQ(expectPlayedOnceInOrder(rig.device), static_cast<std::size_t>(2 * (kFade - 1)));
}

TEST(AudioPlayerTest, EverySampleIsPlayedOnceWhateverThePauses) {
  // Each step plays some frames and then toggles the pause (true) or not (false).
  struct Case {
    std::string name;
    std::vector<std::pair<std::int64_t, bool>> steps;
  };
  const std::vector<Case> cases = {
      {"pause at the last sample of a buffer", {{99, true}, {50, true}}},
      {"pause in the silence before the next buffer arrives", {{200, true}, {20, true}}},
      {"resume in the middle of the fade out", {{30, true}, {2, true}}},
      {"pause in the middle of the fade in", {{30, true}, {50, true}, {2, true}, {40, true}}},
      {"hammered within one period", {{10, true}, {0, true}, {0, true}, {0, true}, {0, true}, {3, true}}},
      {"hammered across periods", {{1, true}, {1, true}, {3, true}, {7, true}, {2, true}, {9, true}, {1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.player.start(kSlowRate);
    rig.player.enqueue(distinctSamples(100, 0.1f));
    bool paused = false;
    for (const auto& [frames, toggle] : c.steps) {
      rig.play(frames);
      if (toggle) paused ? rig.player.resume() : rig.player.pause();
      if (toggle) paused = !paused;
    }
    // A second buffer arrives whatever the state, then everything plays out.
    rig.player.enqueue(distinctSamples(100, 0.5f));
    rig.player.finishFeeding();
    if (paused) {
      rig.play(500);
      EXPECT_TRUE(rig.player.isPlaying()) << "paused with a buffer never started";
      rig.player.resume();
    }
    rig.play(500);
    EXPECT_FALSE(rig.player.isPlaying());
    EXPECT_EQ(rig.player.heard(), 2);
    expectPlayedOnceInOrder(rig.device);
  }
}

TEST(AudioPlayerTest, StopWorksWhilePausedAndTheNextSessionIsNotPaused) {
  Rig rig;
  rig.player.start(kSlowRate);
  rig.player.enqueue(distinctSamples(100, 0.1f));
  rig.play(10);
  rig.player.pause();
  rig.play(10);

  rig.player.stop();
  EXPECT_FALSE(rig.player.isPaused());
  EXPECT_FALSE(rig.player.isPlaying());
  EXPECT_FALSE(rig.device.isRunning());
  rig.player.resume();  // nothing to resume
  EXPECT_FALSE(rig.player.isPaused());
  rig.player.pause();  // no session: ignored
  EXPECT_FALSE(rig.player.isPaused());

  rig.player.start(kSlowRate);
  EXPECT_FALSE(rig.player.isPaused());
  rig.player.enqueue(distinctSamples(10, 0.1f));
  rig.player.finishFeeding();
  rig.play(10);
  EXPECT_FALSE(rig.player.isPlaying());
}

// The position heard moves every tenth of a second of a buffer (100 frames at 1000 Hz) and at
// each buffer's end, stands still while paused, and starts again with each session.
TEST(AudioPlayerTest, TheHeardPositionFollowsTheDeviceClockInsideLongBuffers) {
  Rig rig;
  std::vector<std::int64_t> positions;
  QObject::connect(&rig.player, &AudioPlayer::heardFramesChanged,
                   [&](std::int64_t frames) { positions.push_back(frames); });
  rig.player.start(kSlowRate);
  rig.player.enqueue(distinctSamples(250, 0.1f));
  rig.player.enqueue(distinctSamples(120, 0.5f));
  rig.play(99);
  EXPECT_EQ(rig.player.heardFrames(), 0);
  rig.play(1);
  EXPECT_EQ(rig.player.heardFrames(), 100);
  rig.play(170);  // past the first buffer's end and 20 frames into the second
  EXPECT_EQ(positions, (std::vector<std::int64_t>{100, 200, 250}));
  rig.player.pause();
  rig.play(1000);
  EXPECT_EQ(rig.player.heardFrames(), 250);
  rig.player.resume();
  rig.play(1000);
  EXPECT_EQ(positions, (std::vector<std::int64_t>{100, 200, 250, 350, 370}));
  EXPECT_EQ(rig.player.heard(), 2);
  expectPlayedOnceInOrder(rig.device);

  rig.player.start(kSlowRate);
  EXPECT_EQ(rig.player.heardFrames(), 0);
}

}  // namespace
}  // namespace wendra
