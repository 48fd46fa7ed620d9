/*
 * Builds the main window's content from top to bottom (header, editor with find bar and counter,
 * voice, language, quality and speed controls, the speak row, error box, progress and output bar)
 * and keeps it in step with one AppModel. User actions call the model's methods, and the model's
 * change signals drive the refresh methods, which copy the model's state into the widgets.
 * bindModel makes these connections and then runs every refresh once, so the widgets start out
 * showing the model. The editorIsSource_ flag stops an editor's own edit from being written back
 * into it. History, settings and export open as sheets through present, and a palette change
 * re-tints icons and colours through applyColors.
 */
#include "ui/main_view.h"

#include <cmath>

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "audio/audio_player.h"
#include "core/catalog.h"
#include "model/app_model.h"
#include "ui/accessibility.h"
#include "ui/character_counter.h"
#include "ui/document_busy_bar.h"
#include "ui/error_block.h"
#include "ui/export_view.h"
#include "ui/find_bar.h"
#include "ui/follow_along.h"
#include "ui/history_view.h"
#include "ui/look.h"
#include "ui/prominent_button.h"
#include "ui/return_key.h"
#include "ui/segmented_control.h"
#include "ui/settings_view.h"
#include "ui/text_editor.h"
#include "ui/ui_texts.h"

namespace wendra::ui {

namespace {

// Pixel sizes for margins, spacing and fixed widths in the layout below.
constexpr int kSectionSpacing = 14;
constexpr int kMargin = 18;
constexpr int kEditorSpacing = 4;
constexpr int kControlRowsSpacing = 10;
constexpr int kFirstRowSpacing = 16;
constexpr int kSecondRowSpacing = 12;
constexpr int kQualityMaxWidth = 260;
constexpr int kReadoutWidth = 52;
constexpr int kSeparatorHeight = 18;
constexpr int kOutputSpacing = 8;
// The progress bar runs from 0 to this value, so a heard fraction of 0.4567 is shown as 457
// (qRound of 456.7).
constexpr int kProgressScale = 1000;
constexpr int kSpeakBarHeight = 40;

// Each tag becomes one Expression button: its label, part of its object name ("tag <laugh>") and
// the text it asks the model to insert.
const char* const kExpressionTags[] = {"<laugh>", "<breath>", "<sigh>"};

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// Plain-text format, so a status or other text that contains markup characters is shown as written
// and never read as rich text.
QLabel* label(const QString& text, QWidget* parent) {
  auto* made = new QLabel(text, parent);
  made->setTextFormat(Qt::PlainText);
  return made;
}

}  // namespace

// Paused with a known part, for example heardPart 2 of 12, reads "Paused — part 3 of 12" (the part
// is zero-based). While synthesizing, the model's own status is shown. After a job with both times
// known, 12.34 s of audio in 3.456 s reads "Synthesized 12.3 s of audio in 3.46 s". Otherwise it
// falls back to the model's status text.
QString statusLine(const AppModel& model) {
  if (model.isPaused()) {
    if (!model.heardPart() || model.partCount() == 0) return QStringLiteral("Paused");
    return QStringLiteral("Paused — part %1 of %2").arg(*model.heardPart() + 1).arg(model.partCount());
  }
  if (model.isSynthesizing()) return model.statusText();
  if (model.elapsed() && model.audioSeconds()) {
    return QString::asprintf("Synthesized %.1f s of audio in %.2f s", *model.audioSeconds(), *model.elapsed());
  }
  return model.statusText();
}

// Two decimals and a multiplication sign, so 1.05 reads "1.05×".
QString speedReadout(double speed) { return QString::asprintf("%.2f×", speed); }

// Negative input is clamped to 0 and fractions are dropped. Hours appear only from one hour on:
// 3725.9 gives "1:02:05", and 65 gives "1:05" with unpadded minutes.
QString clockText(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long rest = whole % 60;
  if (hours > 0) return QString::asprintf("%lld:%02lld:%02lld", hours, minutes, rest);
  return QString::asprintf("%lld:%02lld", minutes, rest);
}

QString listeningTimeText(const ListeningTime& time) {
  // The time left counts up to the next whole second, so it reaches 0:00 as the speech ends.
  const double left = std::ceil(time.remainingSeconds - 1e-9);
  // With 65 s elapsed and 12.3 s left, estimated, this reads "1:05 heard · about 0:13 left". The
  // 1e-9 keeps a value just above a whole second from rounding noise, such as 13.0000000001, at 13
  // instead of 14.
  return QStringLiteral("%1 heard · %2%3 left")
      .arg(clockText(time.elapsedSeconds), time.estimated ? QStringLiteral("about ") : QString(), clockText(left));
}

MainView::MainView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("mainView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  column->setSpacing(kSectionSpacing);
  column->addWidget(buildHeader());
  column->addWidget(buildEditor(), 1);
  // The busy bar needs the editor, which buildEditor in the line above creates, so this order has
  // to stay.
  column->addWidget(new DocumentBusyBar(model_.documentOpener(), *editor_->editor(), this));
  column->addWidget(buildControls());

  // Starts with no label. refreshSpeakBar, reached through bindModel, gives it its text, icon,
  // font and tint.
  speakButton_ = new ProminentButton(QString(), this);
  speakButton_->setObjectName(QStringLiteral("speakBar"));
  speakButton_->setMinimumHeight(kSpeakBarHeight);
  speakButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  speakButton_->setIconSize(QSize(16, 16));
  // One button serves both actions: it stops while showsStop holds and speaks otherwise.
  connect(speakButton_, &QPushButton::clicked, this, [this] {
    if (showsStop()) {
      model_.stop();
    } else {
      model_.speak();
    }
  });
  pauseButton_ = new QPushButton(this);
  pauseButton_->setObjectName(QStringLiteral("pause"));
  pauseButton_->setMinimumHeight(kSpeakBarHeight);
  pauseButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(pauseButton_, &QPushButton::clicked, &model_, &AppModel::togglePause);
  // The jump buttons carry only an icon, so the accessible name holds their label. The keys appear
  // only in the tool tip; this lambda binds no shortcut.
  auto jumpButton = [this](const char* name, const QString& label, const QString& keys, AppModel::Jump jump) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAccessibleName(label);
    button->setToolTip(QStringLiteral("%1 (%2)").arg(label, keys));
    button->setMinimumHeight(kSpeakBarHeight);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(button, &QPushButton::clicked, &model_, [this, jump] { model_.jump(jump); });
    return button;
  };
  previousButton_ = jumpButton("previousSentence", QStringLiteral("Previous sentence"), QStringLiteral("Alt+Left"),
                               AppModel::Jump::previousSentence);
  nextButton_ = jumpButton("nextSentence", QStringLiteral("Next sentence"), QStringLiteral("Alt+Right"),
                           AppModel::Jump::nextSentence);
  auto* speakRow = new QHBoxLayout;
  // Half the first row's spacing, so the speak row's buttons sit 8 px apart.
  speakRow->setSpacing(kFirstRowSpacing / 2);
  speakRow->addWidget(speakButton_, 1);
  speakRow->addWidget(previousButton_);
  speakRow->addWidget(pauseButton_);
  speakRow->addWidget(nextButton_);
  // Tab goes along the row as it is drawn.
  setTabOrder(speakButton_, previousButton_);
  setTabOrder(previousButton_, pauseButton_);
  setTabOrder(pauseButton_, nextButton_);
  column->addLayout(speakRow);

  // The model's error is shown here by refreshError. Dismissing the box asks the model to clear
  // its error, and the box then follows the change.
  errorBox_ = new ErrorBlock(ErrorBlock::Kind::box, this);
  connect(errorBox_, &ErrorBlock::dismissed, &model_, &AppModel::dismissError);
  column->addWidget(errorBox_);

  column->addWidget(buildOutputBar());

  // Made only after the editor exists, because it works on the editor's text widget.
  followAlong_ = std::make_unique<FollowAlong>(*editor_->editor());
  // bindModel runs after every widget is built, because its first refresh pass touches all of
  // them. applyColors then sets the icons that depend on the palette.
  bindModel();
  applyColors();
  pressFocusedButtonOnReturn(*this);
  // Typing is what comes first; the editor has the focus when the window shows.
  editor_->editor()->setFocus();
}

MainView::~MainView() = default;

// Converts the editor's cursor position into an offset in the model's text with textOffset, then
// starts speaking from that offset.
void MainView::speakFromCursor() {
  model_.speakFrom(textOffset(model_.text(), editor_->editor()->textCursor().position()));
}

// The icon's pixmap is left empty here; applyColors sets it from the palette. Each header button
// opens its sheet through present, passing the flag that marks that sheet as shown.
QWidget* MainView::buildHeader() {
  auto* header = new QWidget(this);
  header->setObjectName(QStringLiteral("header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  headerIcon_ = new QLabel(header);
  headerIcon_->setAccessibleName(QString::fromUtf8(kAppName));
  auto* title = label(QString::fromUtf8(kAppName), header);
  title->setObjectName(QStringLiteral("title"));
  title->setFont(styledFont(TextStyle::title2));
  historyButton_ = new QPushButton(QStringLiteral("History"), header);
  historyButton_->setObjectName(QStringLiteral("history"));
  settingsButton_ = new QPushButton(QStringLiteral("Settings"), header);
  settingsButton_->setObjectName(QStringLiteral("settings"));
  row->addWidget(headerIcon_);
  row->addWidget(title);
  row->addStretch(1);
  row->addWidget(historyButton_);
  row->addWidget(settingsButton_);
  // Each click creates a new dialog parented to this view.
  connect(historyButton_, &QPushButton::clicked, this,
          [this] { present(new HistoryView(model_, this), &MainView::showHistory_); });
  connect(settingsButton_, &QPushButton::clicked, this,
          [this] { present(new SettingsView(model_, this), &MainView::showSettings_); });
  return header;
}

QWidget* MainView::buildEditor() {
  auto* section = new QWidget(this);
  auto* stack = new QVBoxLayout(section);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kEditorSpacing);
  editor_ = new TextEditor(section);
  // The counter reads the model's text through this lambda whenever it counts; refreshText tells
  // it when to count again.
  counter_ = new CharacterCounter([this] { return model_.text(); }, section);
  counter_->setObjectName(QStringLiteral("characterCount"));
  counter_->setFont(styledFont(TextStyle::caption));
  findBar_ = new FindBar(*editor_->editor(), section);
  stack->addWidget(editor_, 1);
  stack->addWidget(findBar_);
  stack->addWidget(counter_, 0, Qt::AlignRight);
  // The editor already shows its own edits: the model's echo of them is not sent back.
  connect(editor_, &TextEditor::textEditedAt, this,
          [this](qsizetype position, qsizetype removed, const QString& added) {
            // The flag is raised around the model call, so if the model emits textChanged during
            // the call, refreshText skips writing the text back into the editor. Lowering it
            // afterwards lets later changes, such as a loaded file, reach the editor again.
            editorIsSource_ = true;
            model_.editText(position, removed, added);
            editorIsSource_ = false;
          });
  connect(editor_, &TextEditor::textEdited, this, [this](const QString& text) {
    editorIsSource_ = true;
    model_.setText(text);
    editorIsSource_ = false;
  });
  // Fires for a text longer than the editor accepts; the model is given both the refused length
  // and the editor's limit.
  connect(editor_, &TextEditor::textRefused, &model_,
          [this](qsizetype length) { model_.refuseLongText(length, editor_->maximumLength()); });
  connect(editor_, &TextEditor::documentDropped, &model_, &AppModel::loadTextFile);
  return section;
}

QWidget* MainView::buildControls() {
  auto* controls = new QWidget(this);
  controls->setObjectName(QStringLiteral("controls"));
  auto* rows = new QVBoxLayout(controls);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(kControlRowsSpacing);

  auto* first = new QHBoxLayout;
  first->setSpacing(kFirstRowSpacing);
  voicePicker_ = new QComboBox(controls);
  voicePicker_->setObjectName(QStringLiteral("voice"));
  makeAccessiblePicker(*voicePicker_);  // named "Voice" by its label
  // Each item shows "name (id)" and stores the id as its data, and refreshVoice looks the item up
  // by that id.
  for (const VoiceOption& voice : Catalog::voices()) {
    voicePicker_->addItem(fromUtf8(voice.name + " (" + voice.id + ")"), fromUtf8(voice.id));
  }
  languagePicker_ = new QComboBox(controls);
  languagePicker_->setObjectName(QStringLiteral("language"));
  makeAccessiblePicker(*languagePicker_);
  languagePicker_->setMaxVisibleItems(16);
  for (const LanguageOption& language : Catalog::languages()) {
    languagePicker_->addItem(fromUtf8(language.name), fromUtf8(language.code));
  }
  quality_ = new SegmentedControl(controls);
  quality_->setObjectName(QStringLiteral("quality"));
  quality_->setAccessibleName(QStringLiteral("Quality"));
  // The segment values are step counts, and setSteps receives them through valueChanged.
  quality_->addSegment(QStringLiteral("Fast (4 steps)"), 4);
  quality_->addSegment(QStringLiteral("Standard (8 steps)"), 8);
  // Never narrower than its labels need, whatever the font's size.
  quality_->setMaximumWidth(qMax(kQualityMaxWidth, quality_->sizeHint().width()));

  // The label becomes the control's buddy, which ties the label to the control it names.
  auto labelled = [&](QHBoxLayout* row, const QString& text, QWidget* control) {
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    QLabel* name = label(text, controls);
    name->setBuddy(control);
    pair->addWidget(name);
    pair->addWidget(control);
    row->addLayout(pair);
  };
  labelled(first, QStringLiteral("Voice"), voicePicker_);
  labelled(first, QStringLiteral("Language"), languagePicker_);
  labelled(first, QStringLiteral("Quality"), quality_);
  first->addStretch(1);
  rows->addLayout(first);

  auto* second = new QHBoxLayout;
  second->setSpacing(kSecondRowSpacing);
  auto* speedLabel = label(QStringLiteral("Speed"), controls);
  speedSlider_ = new QSlider(Qt::Horizontal, controls);
  // Slider positions are integers, and the speed is the position divided by
  // kSpeedSliderStepsPerUnit, both when it is set and when it is displayed.
  setAccessibleValueScale(*speedSlider_, kSpeedSliderStepsPerUnit);  // read as 1.05, not as position 21
  speedSlider_->setObjectName(QStringLiteral("speed"));
  speedSlider_->setAccessibleName(QStringLiteral("Speed"));
  speedSlider_->setRange(kSpeedSliderMinimum, kSpeedSliderMaximum);
  speedSlider_->setSingleStep(1);
  // Arrow keys move the slider by one position and page keys by two.
  speedSlider_->setPageStep(2);
  speedLabel->setBuddy(speedSlider_);
  speedReadout_ = label(QString(), controls);
  speedReadout_->setObjectName(QStringLiteral("speedReadout"));
  speedReadout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* separator = new QFrame(controls);
  separator->setFrameShape(QFrame::VLine);
  separator->setFrameShadow(QFrame::Plain);
  separator->setFixedHeight(kSeparatorHeight);
  separator_ = separator;
  auto* expression = label(QStringLiteral("Expression"), controls);
  second->addWidget(speedLabel);
  second->addWidget(speedSlider_, 1);
  second->addWidget(speedReadout_);
  second->addWidget(separator);
  second->addWidget(expression);
  for (const char* tag : kExpressionTags) {
    auto* button = new QPushButton(QString::fromUtf8(tag), controls);
    button->setObjectName(QStringLiteral("tag ") + QString::fromUtf8(tag));
    button->setAccessibleDescription(QStringLiteral("Adds %1 to the end of the text").arg(QString::fromUtf8(tag)));
    // Each button asks the model to insert its own tag.
    connect(button, &QPushButton::clicked, this, [this, tag] { model_.insertTag(QString::fromUtf8(tag)); });
    second->addWidget(button);
  }
  rows->addLayout(second);

  // QComboBox's activated is emitted only on a user's choice, so refreshVoice and refreshLanguage
  // setting the index never call back into the model.
  connect(voicePicker_, &QComboBox::activated, this,
          [this](int index) { model_.setVoice(voicePicker_->itemData(index).toString()); });
  connect(languagePicker_, &QComboBox::activated, this,
          [this](int index) { model_.setLanguage(languagePicker_->itemData(index).toString()); });
  connect(quality_, &SegmentedControl::valueChanged, &model_, &AppModel::setSteps);
  // valueChanged also fires when the value is set from code, which is why refreshSpeed blocks the
  // slider's signals while it sets the position.
  connect(speedSlider_, &QSlider::valueChanged, this,
          [this](int position) { model_.setSpeed(position / kSpeedSliderStepsPerUnit); });
  return controls;
}

QWidget* MainView::buildOutputBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("outputBar"));
  auto* stack = new QVBoxLayout(bar);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kOutputSpacing);
  progressBar_ = new QProgressBar(bar);
  progressBar_->setObjectName(QStringLiteral("progress"));
  progressBar_->setAccessibleName(QStringLiteral("Speech progress"));
  // The value is the heard fraction scaled to this range by refreshProgress; the bar draws no
  // percentage text.
  progressBar_->setRange(0, kProgressScale);
  progressBar_->setTextVisible(false);
  // The time heard and left, beside the bar while listening. Reached with Tab and read on demand;
  // it changes every second, so it is no notification.
  time_ = label(QString(), bar);
  time_->setObjectName(QStringLiteral("listeningTime"));
  time_->setFont(styledFont(TextStyle::caption));
  // Made selectable by keyboard and focusable by Tab, so a screen reader can reach the time and
  // read it on request.
  time_->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
  time_->setFocusPolicy(Qt::StrongFocus);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progressBar_, 1);
  progressRow->addWidget(time_);
  stack->addLayout(progressRow);

  auto* row = new QHBoxLayout;
  status_ = label(QString(), bar);
  status_->setObjectName(QStringLiteral("statusLine"));
  status_->setFont(styledFont(TextStyle::caption));
  // Given the notification role so that announce, called from bindModel at a job's end and on
  // pause, reads the line aloud.
  setAccessibleRole(*status_, QAccessible::Notification);
  saveButton_ = new QPushButton(QStringLiteral("Save WAV…"), bar);
  saveButton_->setObjectName(QStringLiteral("saveWAV"));
  copyButton_ = new QPushButton(QStringLiteral("Copy audio"), bar);
  copyButton_->setObjectName(QStringLiteral("copyAudio"));
  row->addWidget(status_, 1);
  row->addWidget(saveButton_);
  row->addWidget(copyButton_);
  stack->addLayout(row);
  // Both buttons stay disabled until the model holds audio; see refreshAudioButtons.
  connect(saveButton_, &QPushButton::clicked, &model_, &AppModel::saveWAV);
  connect(copyButton_, &QPushButton::clicked, &model_, &AppModel::copyAudio);
  return bar;
}

// An export sheet opens each time an export starts running. Each model signal is then mapped to
// the refreshes it affects, and the final pass applies the model's current state once.
void MainView::bindModel() {
  connect(&model_.audioExport(), &AudioExport::isRunningChanged, this, [this](bool running) {
    if (running) present(new ExportView(model_.audioExport(), this), &MainView::showExport_);
  });
  connect(&model_, &AppModel::textChanged, this, &MainView::refreshText);
  connect(&model_, &AppModel::voiceChanged, this, &MainView::refreshVoice);
  connect(&model_, &AppModel::languageChanged, this, &MainView::refreshLanguage);
  connect(&model_, &AppModel::stepsChanged, this, &MainView::refreshSteps);
  connect(&model_, &AppModel::speedChanged, this, &MainView::refreshSpeed);
  // following_ is fixed when a job starts: the highlight follows the heard part only if the text
  // shown is still the text being listened to.
  connect(&model_, &AppModel::isSynthesizingChanged, this, [this](bool synthesizing) {
    // A jump restarts the job: after an edit, its ranges no longer fit the text shown.
    if (synthesizing) following_ = model_.textIsAsListened();
    refreshPauseButton();
    refreshSpeakBar();
    refreshProgress();
    refreshStatus();
    // How a job ended ("Synthesized …", "Stopped") is announced; the parts' progress is not.
    if (!model_.isSynthesizing() && !status_->text().isEmpty()) announce(*status_);
  });
  connect(&model_, &AppModel::errorTitleChanged, this, &MainView::refreshError);
  connect(&model_, &AppModel::errorDetailsChanged, this, &MainView::refreshError);
  connect(&model_, &AppModel::progressChanged, this, &MainView::refreshProgress);
  connect(&model_, &AppModel::statusTextChanged, this, &MainView::refreshStatus);
  connect(&model_, &AppModel::elapsedChanged, this, &MainView::refreshStatus);
  connect(&model_, &AppModel::audioSecondsChanged, this, &MainView::refreshStatus);
  connect(&model_, &AppModel::lastAudioChanged, this, &MainView::refreshAudioButtons);
  connect(&model_, &AppModel::isPlayingChanged, this, [this] {
    refreshSpeakBar();
    refreshPauseButton();
  });
  connect(&model_, &AppModel::isPausedChanged, this, [this] {
    refreshPauseButton();
    refreshStatus();
    // "Paused — part 3 of 12" is said; a resume is heard.
    if (model_.isPaused()) announce(*status_);
  });
  connect(&model_, &AppModel::heardPartChanged, this, [this] {
    refreshFollowAlong();
    refreshStatus();
  });
  connect(&model_, &AppModel::listeningPositionChanged, this, [this] {
    refreshProgress();
    refreshTime();
    refreshJumpButtons();
  });
  // The initial pass: without it, the widgets would show their defaults until the model next
  // emitted a change.
  refreshText();
  refreshVoice();
  refreshLanguage();
  refreshSteps();
  refreshSpeed();
  refreshSpeakBar();
  refreshError();
  refreshProgress();
  refreshStatus();
  refreshAudioButtons();
  refreshPauseButton();
  refreshTime();
}

void MainView::refreshText() {
  // The heard part's range belongs to the text that was spoken; an edited text ends the highlight.
  following_ = false;
  followAlong_->clear();
  // Skipped while the edit came from the editor itself, which already shows it and would otherwise
  // have its text replaced.
  if (!editorIsSource_) editor_->setText(model_.text());
  counter_->textChanged();
}

// findData returns -1 for an id not in the list, and that index leaves the picker with no
// selection.
void MainView::refreshVoice() { voicePicker_->setCurrentIndex(voicePicker_->findData(model_.voice())); }

void MainView::refreshLanguage() { languagePicker_->setCurrentIndex(languagePicker_->findData(model_.language())); }

void MainView::refreshSteps() { quality_->setValue(model_.steps()); }

void MainView::refreshSpeed() {
  {
    // Blocked so that moving the slider does not send the rounded position back through setSpeed
    // and replace the model's exact speed.
    const QSignalBlocker blocker(speedSlider_);
    speedSlider_->setValue(qRound(model_.speed() * kSpeedSliderStepsPerUnit));
  }
  speedReadout_->setText(speedReadout(model_.speed()));
  fitSpeedReadout();
}

bool MainView::showsStop() const {
  // The job may be done while its last parts still play: Stop stays until they are heard.
  return model_.isSynthesizing() || model_.isPlaying();
}

// Both states draw a white label on the prominent fill. Stop uses the stop icon, the body font and
// a stopRed tint. Speak uses a bold title3 font and the play icon, and passes an invalid QColor as
// its tint.
void MainView::refreshSpeakBar() {
  const QColor labelColor(Qt::white);
  if (showsStop()) {
    speakButton_->setText(QStringLiteral("Stop"));
    speakButton_->setIcon(tintedIcon(QStringLiteral("stop"), labelColor));
    speakButton_->setFont(styledFont(TextStyle::body));
    speakButton_->setTint(stopRed());
  } else {
    speakButton_->setText(QStringLiteral("Speak"));
    QFont speakFont = styledFont(TextStyle::title3);
    speakFont.setBold(true);
    speakButton_->setIcon(tintedIcon(QStringLiteral("play"), labelColor));
    speakButton_->setFont(speakFont);
    speakButton_->setTint(QColor());
  }
}

void MainView::fitSpeedReadout() {
  // As wide as the widest reading in the label's font (at least the usual box), so that the
  // readout never jumps or clips, even with a large font.
  const QFontMetrics metrics(speedReadout_->font());
  int widest = 0;
  // Measures every reading the slider can produce, so the width fits the widest one. Two pixels
  // are added for slack, and the result is never below kReadoutWidth (52).
  for (int position = kSpeedSliderMinimum; position <= kSpeedSliderMaximum; ++position) {
    widest = qMax(widest, metrics.horizontalAdvance(speedReadout(position / kSpeedSliderStepsPerUnit)));
  }
  speedReadout_->setFixedWidth(qMax(kReadoutWidth, widest + 2));
}

void MainView::refreshError() { errorBox_->setError(model_.errorTitle(), model_.errorDetails()); }

void MainView::refreshProgress() {
  // While listening, what has been heard; afterwards, how far the last job got.
  const int value = qRound(qBound(0.0, model_.heardProgress(), 1.0) * kProgressScale);
  // Set only on a real change, so repeated position updates with the same value trigger no update.
  if (progressBar_->value() != value) progressBar_->setValue(value);
  // Visible while listening or synthesizing, or once a finished job has left any progress.
  progressBar_->setVisible(model_.isListening() || model_.isSynthesizing() || model_.progress() > 0);
}

void MainView::refreshTime() {
  const std::optional<ListeningTime> time = model_.listeningTime();
  // Hidden whenever the model reports no listening time; the text is replaced only when it
  // differs.
  time_->setVisible(time.has_value());
  if (!time) return;
  const QString text = listeningTimeText(*time);
  if (time_->text() != text) time_->setText(text);
}

void MainView::refreshStatus() { status_->setText(statusLine(model_)); }

void MainView::refreshAudioButtons() {
  // Save and Copy work only when the last audio holds samples.
  const bool hasAudio = !model_.lastAudio().empty();
  saveButton_->setEnabled(hasAudio);
  copyButton_->setEnabled(hasAudio);
}

void MainView::refreshPauseButton() {
  // The pause and jump buttons appear only while audio plays or a job runs. The pause icon is
  // tinted with the palette's button text, so this also runs on a palette change.
  const bool listening = model_.isPlaying() || model_.isSynthesizing();
  pauseButton_->setVisible(listening);
  previousButton_->setVisible(listening);
  nextButton_->setVisible(listening);
  refreshJumpButtons();

  const bool paused = model_.isPaused();
  pauseButton_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  // The accessible name follows the visible label, so assistive technology reads "Pause" or
  // "Resume" to match the button.
  pauseButton_->setAccessibleName(pauseButton_->text());
  pauseButton_->setIcon(
      tintedIcon(paused ? QStringLiteral("play") : QStringLiteral("pause"), palette().color(QPalette::ButtonText)));
}

void MainView::refreshJumpButtons() {
  // Each jump button is enabled only while the model has a sentence to jump to in that direction.
  previousButton_->setEnabled(model_.jumpTarget(AppModel::Jump::previousSentence).has_value());
  nextButton_->setEnabled(model_.jumpTarget(AppModel::Jump::nextSentence).has_value());
}

void MainView::refreshFollowAlong() {
  const auto range = model_.heardRange();
  // The highlight is cleared unless the job's text still matches the text shown and a part is
  // being heard. Otherwise that part is drawn in the accent colour at 30% opacity.
  if (!following_ || !range) {
    followAlong_->clear();
    return;
  }
  QColor highlight = accentColor(palette());
  highlight.setAlphaF(0.3f);
  followAlong_->show(model_.text(), *range, highlight);
}

// flag is a pointer to the member bool for this kind of sheet. It is raised here and lowered by
// finished, however the dialog closes. sheet_ remembers the sheet opened most recently, and open()
// shows it window-modal.
void MainView::present(QDialog* sheet, bool MainView::*flag) {
  this->*flag = true;
  sheet_ = sheet;
  // However it closes (Done, Return, Escape, "Speak again"), its flag returns to false.
  connect(sheet, &QDialog::finished, this, [this, flag] { this->*flag = false; });
  sheet->open();
}

// reject closes the sheet, which emits finished and so lowers its flag, and deleteLater then frees
// it.
void MainView::dismissSheets() {
  if (!sheet_) return;
  sheet_->reject();
  sheet_->deleteLater();
}

void MainView::applyColors() {
  const QPalette& colors = palette();
  const QColor buttonText = colors.color(QPalette::ButtonText);
  const QFontMetrics titleMetrics(styledFont(TextStyle::title2));
  // The header icon is sized to the title's line height plus 4 px, so it scales with the user's
  // font.
  const int iconSize = titleMetrics.height() + 4;
  headerIcon_->setPixmap(
      tintedIcon(QStringLiteral("waveform-circle"), accentColor(colors)).pixmap(QSize(iconSize, iconSize)));
  // Every button icon is drawn in the palette's button text colour, so applyColors must run again
  // when the palette changes.
  historyButton_->setIcon(themedIcon(QStringLiteral("document-open-recent"), QStringLiteral("history"), buttonText));
  settingsButton_->setIcon(themedIcon(QStringLiteral("preferences-system"), QStringLiteral("gear"), buttonText));
  previousButton_->setIcon(tintedIcon(QStringLiteral("previous"), buttonText));
  nextButton_->setIcon(tintedIcon(QStringLiteral("next"), buttonText));
  saveButton_->setIcon(themedIcon(QStringLiteral("document-save"), QStringLiteral("save"), buttonText));
  copyButton_->setIcon(themedIcon(QStringLiteral("edit-copy"), QStringLiteral("copy"), buttonText));
  // The separator's plain line is drawn in the text colour set here, which is the secondary text
  // colour at half opacity.
  QColor separatorColor = secondaryTextColor(colors);
  separatorColor.setAlphaF(0.5f);
  setTextColor(*separator_, separatorColor);
  setTextColor(*counter_, secondaryTextColor(colors));
  setTextColor(*status_, secondaryTextColor(colors));
}

// A palette change re-tints everything drawn from the palette, including the speak bar, the pause
// icon and the highlight. A font change refits the speed readout. The event then goes on to
// QWidget.
void MainView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    applyColors();
    refreshSpeakBar();
    refreshPauseButton();
    refreshFollowAlong();
  }
  if (event->type() == QEvent::FontChange) fitSpeedReadout();
  QWidget::changeEvent(event);
}

}  // namespace wendra::ui
