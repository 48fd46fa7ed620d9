#pragma once
// The main window's content once the model files are ready: header (title, "History",
// "Settings"), the text editor with its find bar (hidden until asked for) and character counter, the busy row of a
// document being opened (document_busy_bar.h), the voice, language,
// quality, speed and expression controls, the Speak/Stop bar (Stop while a job runs or its audio still plays) with its
// Pause/Resume button and the previous/next sentence buttons beside it (shown while speech is audible or due), the
// error box and the output bar (progress of what is heard with the time heard and left while listening, status line,
// "Save WAV…", "Copy audio"). While speech plays, the part being heard is highlighted in the editor (follow-along)
// until the text is edited. Every control reads and writes the application model and every button calls one of its
// operations; the view keeps only presentation flags. It opens the history and settings sheets as window-modal dialogs
// that it owns while they are open. The model must outlive the view. UI thread only.

#include <memory>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace wendra {
class AppModel;
struct ListeningTime;
}  // namespace wendra

namespace wendra::ui {

class CharacterCounter;
class ErrorBlock;
class FindBar;
class FollowAlong;
class ProminentButton;
class SegmentedControl;
class TextEditor;

class MainView : public QWidget {
  Q_OBJECT

 public:
  explicit MainView(AppModel& model, QWidget* parent = nullptr);
  ~MainView() override;

  bool showHistory() const { return showHistory_; }
  bool showSettings() const { return showSettings_; }
  bool showExport() const { return showExport_; }
  // The open sheet, if any (the history, settings or export sheet).
  QDialog* sheet() const { return sheet_; }
  // Closes an open sheet at once: the view is going away.
  void dismissSheets();
  // Speaks from the sentence that holds the editor's cursor to the end.
  void speakFromCursor();
  // The find bar under the editor (Edit › Find…, F3, Shift+F3).
  FindBar& findBar() const { return *findBar_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildHeader();
  QWidget* buildEditor();
  QWidget* buildControls();
  QWidget* buildOutputBar();
  void bindModel();
  void refreshText();
  void refreshVoice();
  void refreshLanguage();
  void refreshSteps();
  void refreshSpeed();
  bool showsStop() const;
  void refreshSpeakBar();
  void fitSpeedReadout();
  void refreshError();
  void refreshProgress();
  void refreshTime();
  void refreshStatus();
  void refreshAudioButtons();
  void refreshPauseButton();
  void refreshJumpButtons();
  void refreshFollowAlong();
  void applyColors();
  void present(QDialog* sheet, bool MainView::*flag);

  AppModel& model_;
  bool showHistory_ = false;
  bool showSettings_ = false;
  bool showExport_ = false;
  QPointer<QDialog> sheet_;

  QLabel* headerIcon_ = nullptr;
  QPushButton* historyButton_ = nullptr;
  QPushButton* settingsButton_ = nullptr;
  TextEditor* editor_ = nullptr;
  FindBar* findBar_ = nullptr;
  CharacterCounter* counter_ = nullptr;
  bool editorIsSource_ = false;  // the model's text is changing from the editor's own edit
  QComboBox* voicePicker_ = nullptr;
  QComboBox* languagePicker_ = nullptr;
  SegmentedControl* quality_ = nullptr;
  QSlider* speedSlider_ = nullptr;
  QLabel* speedReadout_ = nullptr;
  QWidget* separator_ = nullptr;
  ProminentButton* speakButton_ = nullptr;
  QPushButton* pauseButton_ = nullptr;
  QPushButton* previousButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  std::unique_ptr<FollowAlong> followAlong_;
  // Whether the editor still shows the text being spoken: set when a job starts, cleared by any
  // change of the text.
  bool following_ = false;
  ErrorBlock* errorBox_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* saveButton_ = nullptr;
  QPushButton* copyButton_ = nullptr;
};

// What the status line says (see MainView): "Paused — part i of n" while paused, the job's status
// while it runs, the synthesis summary after a job that finished, the last status otherwise.
QString statusLine(const AppModel& model);
// The speed readout: two decimals and the multiplication sign ("1.05×").
QString speedReadout(double speed);
// A time as a clock: "4:05", "1:02:03".
QString clockText(double seconds);
// The time beside the progress bar while listening: "1:23 heard · about 11:17 left" ("about" while
// parts are still to be made).
QString listeningTimeText(const ListeningTime& time);

// The slider works in steps of 0.05: speed = position / 20, positions 14 to 30 (0.7 to 1.5).
inline constexpr int kSpeedSliderMinimum = 14;
inline constexpr int kSpeedSliderMaximum = 30;
inline constexpr double kSpeedSliderStepsPerUnit = 20.0;

}  // namespace wendra::ui
