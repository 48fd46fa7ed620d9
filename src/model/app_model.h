#pragma once
// The application model: everything the window shows and edits (the text, the chosen voice,
// language, speed and quality, the state of the current speak job, the last audio, the error slot
// and the history), the three long-lived services (model downloader, audio player, speech engine)
// and the user's actions as operations.
//
// Ownership: one instance per run, created before the window; it owns the downloader, the player
// and the engine for its whole life. Threads: confined to the UI thread: every operation, member
// and change signal lives there. A speak job runs as a coroutine on the UI thread that awaits the
// engine's worker; it holds the model weakly and stops touching it once the model is gone. The
// history file is read at construction and written by a HistoryWriter on its own thread; the
// list itself (`history`) lives on the UI thread like everything else.
// Whenever the downloader finds the model files ready (at start, after a download) the model has
// the engine load them in the background and run one short discarded synthesis, so the first
// Speak neither waits for the load nor pays for the sessions' slow first runs.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include "audio/audio_output.h"
#include "audio/audio_player.h"
#include "documents/document_loader.h"
#include "download/model_downloader.h"
#include "engine/speech_engine.h"
#include "model/audio_export.h"
#include "model/document_opener.h"
#include "model/history.h"
#include "model/history_writer.h"
#include "speech/listening_timeline.h"
#include "speech/speak_job.h"

namespace wendra {

// What the model is built from. The defaults are the application's; tests replace the parts they
// drive (the download plan's folders, the audio output, the save dialog).
// Half an hour of speech is about 300 MB of samples at 44.1 kHz.
inline constexpr double kKeptAudioSeconds = 30 * 60;
inline constexpr const char* kAudioNotKeptTitle = "This speech is too long to save or copy from the window.";
inline constexpr const char* kAudioNotKeptDetails =
    "Only speech of up to 30 minutes is kept for Save WAV and Copy audio. To save a longer text as a WAV file, "
    "use the command-line tool: wendra speak -o speech.wav < text.txt";

struct AppModelSetup {
  DownloadPlan downloadPlan;                                  // also gives the models directory
  std::string applicationDir = ModelStore::applicationDir();  // holds history.json
  std::unique_ptr<AudioOutput> audioOutput;                   // the sound card; PortAudio when empty
  EngineSetup engine = EngineSetup::fromEnvironment();        // threads and the session cache
  // The modal save dialog: the chosen path, or nothing when the user cancelled.
  std::function<std::optional<QString>()> askSavePath;
  // The most audio a job keeps for Save WAV and Copy audio; a longer job keeps none and says so.
  double keptAudioSeconds = kKeptAudioSeconds;
  // The modal open dialog for documents: the chosen file, or nothing when the user cancelled.
  std::function<std::optional<QString>()> askOpenPath;
  // The modal save dialog of "Export Audio…": the chosen file (its suffix names the format), or
  // nothing when the user cancelled.
  std::function<std::optional<QString>()> askExportPath;
};

// A speak job whose sound output cannot be opened (no device, no sound server) goes on without
// playing and keeps its audio; the error slot says so, with the output's own report after this.
inline constexpr const char* kNoSoundTitle = "Wendra can't play sound: no audio output is available.";
inline constexpr const char* kNoSoundDetails =
    "The speech is made all the same: Save WAV, Copy audio and Export Audio work as usual.\n"
    "The sound system said:\n\n";

// The longest text the editor and the model take, in UTF-16 code units: the limit of a document's
// text, so that typing or pasting cannot make what opening a file refuses.
inline constexpr qsizetype kMaxTextLength = static_cast<qsizetype>(kMaxDocumentTextBytes);
inline constexpr const char* kTextTooLongTitle = "The text is too long.";

inline constexpr const char* kLoadingStatus = "Loading speech engine…";

// The time of the speech heard and left, in seconds; `estimated` while parts are still to be made
// (the time left is then an estimate).
struct ListeningTime {
  double elapsedSeconds = 0;
  double remainingSeconds = 0;
  bool estimated = false;
};
// Seconds a character of text takes at speed 1 until the speech's own audio says better (about
// 15 characters a second).
inline constexpr double kEstimatedSecondsPerCharacter = 1.0 / 15;
// "Previous sentence" restarts the sentence heard after this much of it, as a player's "previous"
// restarts a track.
inline constexpr double kRestartSentenceSeconds = 2.0;
inline constexpr const char* kCopyFileName = "Wendra-speech.wav";

class AppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY voiceChanged)
  Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
  Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
  Q_PROPERTY(int steps READ steps WRITE setSteps NOTIFY stepsChanged)
  Q_PROPERTY(bool isSynthesizing READ isSynthesizing NOTIFY isSynthesizingChanged)
  Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
  Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
  Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(QVariant elapsed READ elapsedValue NOTIFY elapsedChanged)                 // null when absent
  Q_PROPERTY(QVariant audioSeconds READ audioSecondsValue NOTIFY audioSecondsChanged)  // null when absent
  Q_PROPERTY(std::vector<float> lastAudio READ lastAudio NOTIFY lastAudioChanged)
  Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY errorTitleChanged)
  Q_PROPERTY(QString errorDetails READ errorDetails NOTIFY errorDetailsChanged)
  Q_PROPERTY(QString documentName READ documentName NOTIFY documentNameChanged)
  Q_PROPERTY(std::vector<wendra::HistoryItem> history READ history NOTIFY historyChanged)

 public:
  explicit AppModel(AppModelSetup setup = {}, QObject* parent = nullptr);
  ~AppModel() override;

  const QString& text() const { return text_; }
  const QString& voice() const { return voice_; }
  const QString& language() const { return language_; }
  double speed() const { return speed_; }
  int steps() const { return steps_; }
  bool isSynthesizing() const { return isSynthesizing_; }
  double progress() const { return progress_; }
  const QString& statusText() const { return statusText_; }
  std::optional<double> elapsed() const { return elapsed_; }
  std::optional<double> audioSeconds() const { return audioSeconds_; }
  const std::vector<float>& lastAudio() const { return lastAudio_; }
  const QString& errorTitle() const { return errorTitle_; }
  const QString& errorDetails() const { return errorDetails_; }
  // The file name of the document whose text the editor holds ("guide.pdf"), for the window's
  // title and the name Export Audio proposes; empty for typed text, after the editor was
  // emptied and when a history entry was brought back.
  const QString& documentName() const { return documentName_; }
  const std::vector<HistoryItem>& history() const { return history_; }
  // Speech is audible or due: the player's session is open (a job runs, or its last pieces are
  // still playing). Paused speech counts.
  bool isPlaying() const { return player_->isPlaying(); }
  bool isPaused() const { return player_->isPaused(); }
  // The part (chunk) of the speech being heard, from 0, by the player's heard reports: present
  // from the moment the first part plays until the speech ends or stops.
  std::optional<std::size_t> heardPart() const { return heardPart_; }
  // How many parts the current (or last) speech has; 0 until its text has been cut.
  std::size_t partCount() const { return partRanges_.size(); }
  // Where the sentence being heard lies in `text` as it was when speaking started (the part of it
  // in the part playing, for a sentence too long for one part): [first, second) in UTF-16 code units.
  std::optional<std::pair<qsizetype, qsizetype>> heardRange() const;

  // Whether `text` still holds, where it was, the text being listened to (no edit since the Speak).
  bool textIsAsListened() const;
  // Listening: from a Speak until its speech has ended or stopped (a job runs or its audio plays).
  // The jumps below restart the speech within the text it started with.
  bool isListening() const;
  // The time heard and the time left of the speech (see ListeningTimeline), while listening.
  std::optional<ListeningTime> listeningTime() const;
  // What the progress bar shows: the part of the speech's time heard while listening, else `progress`.
  double heardProgress() const;
  enum class Jump { previousSentence, nextSentence, previousParagraph, nextParagraph };
  // The sentence a jump would lead to (index into the text's sentences), or none (not listening,
  // nowhere to go). "Previous" restarts the sentence (paragraph) heard when more than
  // kRestartSentenceSeconds of it have been heard.
  std::optional<std::size_t> jumpTarget(Jump jump) const;
  // Restarts the speech at the start of that sentence: what plays stops at once, and the speech
  // goes on from there as soon as its first part is made. Ignored where jumpTarget has none.
  void jump(Jump jump);
  // The same at the sentence under `seconds` from the start of the speech (by listeningTime's clock).
  void seekTo(double seconds);

  ModelDownloader& downloader() { return *downloader_; }
  AudioPlayer& player() { return *player_; }
  SpeechEngine& engine() { return *engine_; }
  AudioExport& audioExport() { return *audioExport_; }
  DocumentOpener& documentOpener() { return *documentOpener_; }
  std::int64_t sampleRate() const { return sampleRate_; }

  void setText(const QString& text);
  // Replaces `removed` UTF-16 code units at `position` of `text` with `added`: one keystroke or
  // paste in the editor, without comparing or copying the whole text. Positions out of range are
  // a caller's fault and change nothing.
  void editText(qsizetype position, qsizetype removed, const QString& added);
  // The editor refused an edit that would have made a text of `length` code units, over `limit`:
  // says so in the error slot.
  void refuseLongText(qsizetype length, qsizetype limit = kMaxTextLength);
  void setVoice(const QString& voice);
  void setLanguage(const QString& language);
  void setSpeed(double speed);
  void setSteps(int steps);
  // Empties the error slot (the window's dismiss button).
  void dismissError();

  // Starts a speak job for `text` with the current choices, or says in the error slot why not.
  void speak();
  // The same for the part of `text` from the start of the sentence that holds UTF-16 offset
  // `offset` (the editor's cursor) to the end.
  void speakFrom(qsizetype offset);
  // Pause and resume the speech being heard (the player fades out and holds; the job starts no
  // further chunk until resumed). Ignored while nothing plays. `stop` works while paused.
  void pause();
  void resume();
  // Resume when paused, pause when playing (Space, the media keys' Play/Pause).
  void togglePause();
  // Cancels the running job (it ends as "Stopped" at its next check point) and silences the
  // player at once.
  void stop();
  // Stops what runs, puts the clipboard's text into `text` and speaks it once the old job ended.
  void speakClipboard();
  // The same with the primary selection (the text selected in any application). Where the
  // platform has none, the clipboard is spoken instead, and the first time selectionUnsupported
  // is emitted so the user can be told.
  void speakSelection();
  // The same with `text` (a request from outside the window).
  void speakText(const QString& text);
  // Appends an expression tag such as "<laugh>" (after a space when needed) and a space.
  void insertTag(const QString& tag);
  // The model files changed: the engine drops what it loaded and the session cache of the models
  // directory (on its own thread) and warms up again when the files are ready; modelFilesChanged
  // tells observers.
  void modelChanged();
  // Saves `lastAudio` as a WAV file where the save dialog says.
  void saveWAV();
  // Puts `lastAudio` on the clipboard as a WAV file (its location and its bytes).
  void copyAudio();
  // Starts reading a document (UTF-8 text, Markdown, HTML, PDF, EPUB; see documents/
  // document_loader.h) on a worker thread and returns at once (documentOpener() says it is busy
  // and can cancel it). Once read, its text replaces `text` and its file name becomes
  // `documentName`; a document that cannot be read leaves `text` alone and says why in the error
  // slot.
  void loadTextFile(const QString& path);
  // Asks for a document with the open dialog and loads it as loadTextFile does.
  void openDocument();
  // Asks where to export and starts exporting `text` with the current choices to that audio file
  // (audioExport() runs it and reports its progress); refuses as `speak` does, into the error slot.
  void exportAudio();

  void use(const HistoryItem& item);
  void deleteHistory(const HistoryItem& item);
  void clearHistory();
  // Blocks until every change of the history made so far is in the file (or failed to get there).
  // The history is written on a thread of its own; the destructor waits for it the same way.
  void flushHistory();

 signals:
  void textChanged(const QString& text);
  void voiceChanged(const QString& voice);
  void languageChanged(const QString& language);
  void speedChanged(double speed);
  void stepsChanged(int steps);
  void isSynthesizingChanged(bool isSynthesizing);
  void isPlayingChanged(bool isPlaying);
  void isPausedChanged(bool isPaused);
  // The heard part or the sentence heard changed (heardPart, heardRange).
  void heardPartChanged();
  // listeningTime, heardProgress or a jump's target may have changed (a tenth of a second heard,
  // a part made, a jump, the end of listening).
  void listeningPositionChanged();
  void progressChanged(double progress);
  void statusTextChanged(const QString& statusText);
  void elapsedChanged();
  void audioSecondsChanged();
  void lastAudioChanged();
  void errorTitleChanged(const QString& errorTitle);
  void errorDetailsChanged(const QString& errorDetails);
  void documentNameChanged(const QString& documentName);
  void historyChanged();
  void modelFilesChanged();
  void selectionUnsupported();

 private:
  // The handle of one speak job: `stop` cancels it; the job reads it at its check points, and the
  // engine ends a chunk's synthesis under way with it.
  struct SpeakTask {
    std::shared_ptr<RunCancellation> cancellation = std::make_shared<RunCancellation>();
  };

  // The request `speak` and `exportAudio` make of the text from UTF-16 offset `from` on and the
  // choices, or nothing (with the reason in the error slot) when there is nothing to say or no model
  // to say it with. `leadingBytes` gets how many UTF-8 bytes of white space the trimmed text skips.
  std::optional<SpeakRequest> requestForText(qsizetype from, std::size_t& leadingBytes);
  static QCoro::Task<> runJob(QPointer<AppModel> self, SpeakRequest request, std::shared_ptr<SpeakTask> task,
                              std::size_t firstSentence);
  static QCoro::Task<> speakWhenIdle(QPointer<AppModel> self);

  void startSpeaking(qsizetype from);
  // Starts a job on the text listened to, from sentence `firstSentence` on (a run).
  void startRun(std::size_t firstSentence);
  void jumpToSentence(std::size_t sentence);
  void followHeardFrames(std::int64_t frames);
  // Tells heardPartChanged when the range heard has changed.
  void followHeardRange();
  void setHeardPart(std::optional<std::size_t> part);

  // Loads the engine in the background when the model files are ready and has it warm up with the
  // current voice, so that the first speak job finds it loaded and warm. Requests made in one pass
  // of the event loop make one load, after every unload they asked for. A failed warm-up reports
  // nothing: the job's own load reports it. A speak job never waits for the warm-up synthesis:
  // the job's first request to the engine ends it.
  void warmUpSoon();
  void warmUpNow();

  void addHistory(const std::string& text, const std::string& voice, const std::string& lang);
  void saveHistory(HistoryChange change);
  // The list the history's writer wrote after change number `change`.
  void takeWrittenHistory(std::vector<HistoryItem> items, std::uint64_t change);
  void setError(const QString& title, const QString& details);
  void setDocumentName(const QString& name);
  void setIsSynthesizing(bool value);
  void setProgress(double value);
  void setStatusText(const QString& value);
  void setElapsed(std::optional<double> value);
  void setAudioSeconds(std::optional<double> value);
  void setLastAudio(std::vector<float> value);
  QVariant elapsedValue() const;
  QVariant audioSecondsValue() const;

  QString text_;
  QString voice_ = QStringLiteral("F1");
  QString language_ = QStringLiteral("en");
  double speed_ = 1.05;
  int steps_ = 8;
  bool isSynthesizing_ = false;
  double progress_ = 0;
  QString statusText_;
  std::optional<double> elapsed_;
  std::optional<double> audioSeconds_;
  std::vector<float> lastAudio_;
  QString errorTitle_;
  QString errorDetails_;
  std::vector<HistoryItem> history_;
  std::uint64_t lastHistoryChange_ = 0;  // the number the writer gave the latest change

  const std::string modelsDir_;
  const std::string historyPath_;
  std::function<std::optional<QString>()> askSavePath_;
  const double keptAudioSeconds_;
  std::function<std::optional<QString>()> askOpenPath_;
  std::function<std::optional<QString>()> askExportPath_;
  std::unique_ptr<HistoryWriter> historyWriter_;
  std::unique_ptr<ModelDownloader> downloader_;
  std::unique_ptr<AudioPlayer> player_;
  std::unique_ptr<SpeechEngine> engine_;
  std::unique_ptr<AudioExport> audioExport_;  // after the engine it uses: destroyed before it
  std::unique_ptr<DocumentOpener> documentOpener_;
  QString documentName_;
  std::int64_t sampleRate_ = 44100;
  std::shared_ptr<SpeakTask> speakTask_;
  // The current speech's parts as ranges of `text` at the time it started, and the one heard.
  std::vector<std::pair<qsizetype, qsizetype>> partRanges_;
  std::optional<std::size_t> heardPart_;
  qsizetype partsBase_ = 0;  // where the spoken part of `text` starts
  // The speech listened to: its request (the trimmed text and the choices it started with), that
  // text, where it starts in `text`, and the map of its sentences to what is heard.
  SpeakRequest listenedRequest_;
  QString listenedText_;
  qsizetype listenedBase_ = 0;
  ListeningTimeline timeline_;
  std::size_t piecesAdded_ = 0;             // of the run, to the player and the timeline
  std::optional<std::size_t> pendingJump_;  // the run to start once the cancelled job has ended
  std::optional<std::pair<qsizetype, qsizetype>> lastHeardRange_;
  bool warmUpPending_ = false;
  bool selectionUnsupportedSaid_ = false;
};

}  // namespace wendra
