#include "ui/wendra_tts_app.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "documents/document_loader.h"
#include "download/download_settings.h"
#include "ui/about_view.h"
#include "ui/find_bar.h"
#include "ui/look.h"
#include "ui/main_view.h"
#include "ui/root_view.h"
#include "ui/shortcuts_view.h"
#include "ui/space_toggles_pause.h"
#include "ui/ui_texts.h"
#include "ui/window_activation.h"

namespace wendra::ui {

namespace {

// Room for a few paragraphs of text on first start; the root view sets the minimum.
constexpr int kInitialWindowWidth = 880;
constexpr int kInitialWindowHeight = 720;

// How often to look again for a tray that was missing at start (a panel started later).
// How often a window without a tray looks for one: soon after the start, when a panel that starts
// with the session appears, then ever more rarely, so an idle window on a desktop without a tray
// wakes for almost nothing.
constexpr int kTrayWatchMilliseconds = 2000;
constexpr int kTrayWatchLongestMilliseconds = 32000;

// The main window: closing it hides it while the tray item can bring it back, and quits otherwise.
// While the application quits, it closes like any window.
class MainWindow : public QMainWindow {
 public:
  MainWindow(const std::unique_ptr<QSystemTrayIcon>& tray, const bool& quitting) : tray_(tray), quitting_(quitting) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (!quitting_ && tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
      hide();
      event->ignore();
      return;
    }
    QMainWindow::closeEvent(event);
    QCoreApplication::quit();
  }

 private:
  const std::unique_ptr<QSystemTrayIcon>& tray_;
  const bool& quitting_;
};

// An Edit command for whichever text field has the focus (the editor, or a dialog's field).
void invokeOnFocusedText(const char* slot) {
  if (QWidget* focused = QApplication::focusWidget()) {
    QMetaObject::invokeMethod(focused, slot);  // does nothing on widgets without that slot
  }
}

}  // namespace

QString proposedExportName(const QString& documentName, const QString& suffix) {
  const QString base = QFileInfo(documentName).completeBaseName();
  return (base.isEmpty() ? QStringLiteral("speech") : base) + QChar('.') + suffix;
}

QString windowTitle(const QString& documentName) {
  const QString app = QString::fromUtf8(kAppName);
  return documentName.isEmpty() ? app : documentName + QStringLiteral(" — ") + app;
}

WendraTTSApp::WendraTTSApp(AppModelSetup setup, QObject* parent) : QObject(parent) {
  if (!setup.askSavePath) setup.askSavePath = [this] { return askSavePath(); };
  if (!setup.askOpenPath) setup.askOpenPath = [this] { return askOpenPath(); };
  if (!setup.askExportPath) setup.askExportPath = [this] { return askExportPath(); };
  model_ = std::make_unique<AppModel>(std::move(setup));

  window_ = std::make_unique<MainWindow>(trayIcon_, quitting_);
  window_->setWindowTitle(windowTitle(QString()));
  connect(model_.get(), &AppModel::documentNameChanged, window_.get(),
          [this](const QString& name) { window_->setWindowTitle(windowTitle(name)); });
  window_->setWindowIcon(applicationIcon());
  rootView_ = new RootView(*model_, window_.get());
  window_->setCentralWidget(rootView_);
  window_->resize(kInitialWindowWidth, kInitialWindowHeight);

  buildMenus();
  buildTray();
  spaceTogglesPause_ = std::make_unique<SpaceTogglesPause>(*window_, *model_);
  qApp->installEventFilter(spaceTogglesPause_.get());
  connect(model_.get(), &AppModel::selectionUnsupported, this, [this] {
    sayOnce(
        QStringLiteral("This desktop offers no selected text to other applications, so Speak Selection speaks the "
                       "clipboard instead."));
  });
}

WendraTTSApp::~WendraTTSApp() {
  spaceTogglesPause_.reset();  // it refers to the window
  // The window and its views observe the model: they go first.
  trayIcon_.reset();
  window_.reset();
  trayMenu_.reset();
}

void WendraTTSApp::buildMenus() {
  QMenuBar* bar = window_->menuBar();

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("fileMenu"));
  open_ = file->addAction(QStringLiteral("&Open…"), model_.get(), &AppModel::openDocument);
  open_->setShortcut(QKeySequence::Open);
  open_->setObjectName(QStringLiteral("open"));
  export_ = file->addAction(QStringLiteral("&Export Audio…"), model_.get(), &AppModel::exportAudio);
  export_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  export_->setObjectName(QStringLiteral("exportAudio"));
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &WendraTTSApp::quit);
  quit->setShortcut(QKeySequence::Quit);
  quit->setObjectName(QStringLiteral("quit"));

  QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
  const struct {
    const char* label;
    QKeySequence::StandardKey key;
    const char* slot;
  } editCommands[] = {
      {"&Undo", QKeySequence::Undo, "undo"},        {"&Redo", QKeySequence::Redo, "redo"},
      {nullptr, QKeySequence::UnknownKey, nullptr}, {"Cu&t", QKeySequence::Cut, "cut"},
      {"&Copy", QKeySequence::Copy, "copy"},        {"&Paste", QKeySequence::Paste, "paste"},
      {nullptr, QKeySequence::UnknownKey, nullptr}, {"Select &All", QKeySequence::SelectAll, "selectAll"},
  };
  for (const auto& command : editCommands) {
    if (!command.label) {
      edit->addSeparator();
      continue;
    }
    const char* slot = command.slot;
    QAction* action = edit->addAction(QString::fromUtf8(command.label), [slot] { invokeOnFocusedText(slot); });
    action->setShortcut(command.key);
  }
  edit->addSeparator();
  // Find in the editor's text; on the download screen there is no text, and they do nothing.
  auto onFindBar = [this](bool (FindBar::*step)()) {
    return [this, step] {
      if (MainView* view = rootView_->mainView()) (view->findBar().*step)();
    };
  };
  QAction* find = edit->addAction(QStringLiteral("&Find…"), this, [this] {
    if (MainView* view = rootView_->mainView()) view->findBar().open();
  });
  find->setObjectName(QStringLiteral("find"));
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  QAction* findNext = edit->addAction(QStringLiteral("Find &Next"), this, onFindBar(&FindBar::findNext));
  findNext->setObjectName(QStringLiteral("findNext"));
  findNext->setShortcut(QKeySequence(Qt::Key_F3));
  QAction* findPrevious = edit->addAction(QStringLiteral("Find &Previous"), this, onFindBar(&FindBar::findPrevious));
  findPrevious->setObjectName(QStringLiteral("findPrevious"));
  findPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));

  QMenu* speech = bar->addMenu(QStringLiteral("&Speech"));
  speech->setObjectName(QStringLiteral("speechMenu"));
  speak_ = speech->addAction(QStringLiteral("Speak"), model_.get(), &AppModel::speak);
  speak_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  speakFromCursor_ = speech->addAction(QStringLiteral("Speak from Cursor"), this, [this] {
    if (MainView* view = rootView_->mainView()) view->speakFromCursor();
  });
  speakFromCursor_->setShortcuts(
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)});
  pause_ = speech->addAction(QStringLiteral("Pause"), model_.get(), &AppModel::togglePause);
  pause_->setObjectName(QStringLiteral("pauseAction"));
  // Ctrl+P: the editor binds nothing to it, and there is nothing to print.
  pause_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  connect(model_.get(), &AppModel::isPausedChanged, pause_,
          [this](bool paused) { pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause")); });
  // Only speech that is playing can be paused: idle, the item says so by being unavailable.
  pause_->setEnabled(model_->isPlaying());
  connect(model_.get(), &AppModel::isPlayingChanged, pause_, [this](bool playing) { pause_->setEnabled(playing); });
  // Alt with the arrows: the editor binds nothing to them, so they work while typing too.
  const struct {
    AppModel::Jump jump;
    const char* label;
    const char* name;
    QKeyCombination key;
  } jumps[] = {
      {AppModel::Jump::previousSentence, "Previous Sentence", "previousSentenceAction", Qt::ALT | Qt::Key_Left},
      {AppModel::Jump::nextSentence, "Next Sentence", "nextSentenceAction", Qt::ALT | Qt::Key_Right},
      {AppModel::Jump::previousParagraph, "Previous Paragraph", "previousParagraphAction", Qt::ALT | Qt::Key_Up},
      {AppModel::Jump::nextParagraph, "Next Paragraph", "nextParagraphAction", Qt::ALT | Qt::Key_Down},
  };
  for (const auto& entry : jumps) {
    const AppModel::Jump jump = entry.jump;
    QAction* action =
        speech->addAction(QString::fromUtf8(entry.label), model_.get(), [this, jump] { model_->jump(jump); });
    action->setObjectName(QString::fromLatin1(entry.name));
    action->setShortcut(QKeySequence(entry.key));
    action->setShortcutContext(Qt::WindowShortcut);
    jumpActions_.push_back({jump, action});
  }
  // Where a jump leads changes as speech is heard; what leads nowhere is unavailable.
  auto followJumps = [this] {
    for (const auto& [jump, action] : jumpActions_) action->setEnabled(model_->jumpTarget(jump).has_value());
  };
  connect(model_.get(), &AppModel::listeningPositionChanged, this, followJumps);
  connect(model_.get(), &AppModel::isSynthesizingChanged, this, followJumps);
  connect(model_.get(), &AppModel::isPlayingChanged, this, followJumps);
  followJumps();
  stop_ = speech->addAction(QStringLiteral("Stop"), model_.get(), &AppModel::stop);
  stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
  speakClipboard_ = speech->addAction(QStringLiteral("Speak Clipboard"), model_.get(), &AppModel::speakClipboard);
  // The shortcuts work wherever the focus is in the window, the editor included.
  for (QAction* action : {speak_, speakFromCursor_, pause_, stop_, speakClipboard_}) {
    action->setShortcutContext(Qt::WindowShortcut);
  }

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("helpMenu"));
  shortcuts_ = help->addAction(QStringLiteral("&Keyboard Shortcuts"), this, &WendraTTSApp::showShortcuts);
  shortcuts_->setObjectName(QStringLiteral("keyboardShortcuts"));
  shortcuts_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));  // GNOME's key for this window
  about_ = help->addAction(QStringLiteral("&About Wendra TTS"), this, &WendraTTSApp::showAbout);
  about_->setObjectName(QStringLiteral("about"));
}

void WendraTTSApp::showShortcuts() {
  if (helpDialog_) helpDialog_->close();
  std::vector<ShortcutGroup> groups = shortcutsOf(*window_->menuBar());
  groups.push_back(
      {QStringLiteral("Elsewhere"),
       {{QStringLiteral("Pause or resume, outside text fields"),
         QKeySequence(Qt::Key_Space).toString(QKeySequence::NativeText)},
        {QStringLiteral("Find the next or previous match, in the find field"),
         QStringLiteral("%1, %2").arg(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText),
                                      QKeySequence(Qt::SHIFT | Qt::Key_Return).toString(QKeySequence::NativeText))},
        {QStringLiteral("Close the find bar or a dialog"),
         QKeySequence(Qt::Key_Escape).toString(QKeySequence::NativeText)}}});
  helpDialog_ = new ShortcutsView(std::move(groups), window_.get());
  helpDialog_->open();
}

void WendraTTSApp::showAbout() {
  if (helpDialog_) helpDialog_->close();
  helpDialog_ = new AboutView(QString::fromStdString(model_->downloader().plan().baseUrl),
                              QString::fromStdString(model_->downloader().plan().modelsDir), window_.get());
  helpDialog_->open();
}

void WendraTTSApp::buildTray() {
  trayMenu_ = std::make_unique<QMenu>();
  trayMenu_->setObjectName(QStringLiteral("trayMenu"));
  trayMenu_->setTitle(QString::fromUtf8(kAppName));
  trayMenu_->addAction(QStringLiteral("Speak clipboard"), model_.get(), &AppModel::speakClipboard);
  trayMenu_->addAction(QStringLiteral("Speak selection"), model_.get(), &AppModel::speakSelection);
  // The tray's own items: the window's shortcuts do nothing from the tray, so none is shown there.
  QAction* previous = trayMenu_->addAction(QStringLiteral("Previous sentence"), model_.get(),
                                           [this] { model_->jump(AppModel::Jump::previousSentence); });
  QAction* pause = trayMenu_->addAction(QStringLiteral("Pause"), model_.get(), &AppModel::togglePause);
  QAction* next = trayMenu_->addAction(QStringLiteral("Next sentence"), model_.get(),
                                       [this] { model_->jump(AppModel::Jump::nextSentence); });
  QAction* stop = trayMenu_->addAction(QStringLiteral("Stop"), model_.get(), &AppModel::stop);
  previous->setObjectName(QStringLiteral("trayPreviousSentence"));
  pause->setObjectName(QStringLiteral("trayPause"));
  next->setObjectName(QStringLiteral("trayNextSentence"));
  stop->setObjectName(QStringLiteral("trayStop"));
  // What cannot act now is shown unavailable: pausing needs speech playing, stopping a job or
  // speech, a jump somewhere to go.
  auto follow = [this, previous, pause, next, stop] {
    pause->setText(model_->isPaused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause->setEnabled(model_->isPlaying());
    stop->setEnabled(model_->isPlaying() || model_->isSynthesizing());
    previous->setEnabled(model_->jumpTarget(AppModel::Jump::previousSentence).has_value());
    next->setEnabled(model_->jumpTarget(AppModel::Jump::nextSentence).has_value());
  };
  connect(model_.get(), &AppModel::isPausedChanged, trayMenu_.get(), follow);
  connect(model_.get(), &AppModel::isPlayingChanged, trayMenu_.get(), follow);
  connect(model_.get(), &AppModel::isSynthesizingChanged, trayMenu_.get(), follow);
  connect(model_.get(), &AppModel::listeningPositionChanged, trayMenu_.get(), follow);
  follow();
  trayMenu_->addSeparator();
  trayMenu_->addAction(QStringLiteral("Show Wendra TTS"), this, [this] { showWindow(); });
  trayMenu_->addAction(QStringLiteral("Quit"), this, &WendraTTSApp::quit);

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    showTrayIcon();
    return;
  }
  // A panel may start after the app (a session still coming up, a panel restarted): keep looking.
  trayWatch_.setInterval(kTrayWatchMilliseconds);
  connect(&trayWatch_, &QTimer::timeout, this, [this] {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      trayWatch_.setInterval(std::min(trayWatch_.interval() * 2, kTrayWatchLongestMilliseconds));
      return;
    }
    trayWatch_.stop();
    showTrayIcon();
  });
  trayWatch_.start();
}

void WendraTTSApp::showTrayIcon() {
  trayIcon_ = std::make_unique<QSystemTrayIcon>(applicationIcon());
  trayIcon_->setToolTip(QString::fromUtf8(kAppName));
  trayIcon_->setContextMenu(trayMenu_.get());  // the right click
  connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &WendraTTSApp::trayActivated);
  trayIcon_->show();
}

void WendraTTSApp::trayActivated(QSystemTrayIcon::ActivationReason reason) {
  // The desktop's convention: a left click shows the window, or hides it when it is showing.
  if (reason != QSystemTrayIcon::Trigger) return;
  if (window_->isVisible() && !window_->isMinimized()) {
    window_->hide();
  } else {
    showWindow();
  }
}

void WendraTTSApp::quit() {
  // The window would otherwise refuse to close (it hides to the tray), and quit() gives up when a
  // window refuses.
  quitting_ = true;
  QCoreApplication::quit();
}

void WendraTTSApp::showWindow(const QVariantMap& platformData) {
  useActivationToken(platformData);
  window_->show();
  window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  window_->raise();
  window_->activateWindow();
}

void WendraTTSApp::carryOut(const InstanceRequest& request) {
  using Action = InstanceRequest::Action;
  switch (request.action) {
    case Action::show: showWindow(request.platformData); return;
    case Action::open:
      // As a drop does (the first file counts), with the loader's reason when it refuses the file.
      model_->loadTextFile(request.files.value(0));
      showWindow(request.platformData);
      return;
    case Action::speakSelection: model_->speakSelection(); break;
    case Action::speakClipboard: model_->speakClipboard(); break;
    case Action::speakText: model_->speakText(request.text); break;
    case Action::stop: model_->stop(); break;
    case Action::pauseResume: model_->togglePause(); break;
  }
  if (!window_->isVisible() && (!trayIcon_ || !model_->errorTitle().isEmpty())) showWindow(request.platformData);
}

void WendraTTSApp::sayOnce(const QString& message) {
  std::fprintf(stderr, "wendra-tts: %s\n", message.toLocal8Bit().constData());
  if (trayIcon_) trayIcon_->showMessage(QString::fromUtf8(kAppName), message);
}

std::optional<QString> WendraTTSApp::askSavePath() {
  QFileDialog dialog(window_.get(), QStringLiteral("Save WAV"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("WAV audio (*.wav)"));
  dialog.setDefaultSuffix(QStringLiteral("wav"));
  dialog.selectFile(QString::fromUtf8(kProposedWavName));
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

std::optional<QString> WendraTTSApp::askExportPath() {
  QFileDialog dialog(window_.get(), QStringLiteral("Export Audio"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {QStringLiteral("Ogg Opus (*.opus *.ogg)"), QStringLiteral("MP3 (*.mp3)"),
                               QStringLiteral("FLAC (*.flac)"), QStringLiteral("WAV (*.wav)")};
  const QStringList suffixes = {QStringLiteral("opus"), QStringLiteral("mp3"), QStringLiteral("flac"),
                                QStringLiteral("wav")};
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(suffixes.first());
  // Where the last export of this run went, under the open document's name.
  if (!exportFolder_.isEmpty()) dialog.setDirectory(exportFolder_);
  const QString document = model_->documentName();
  dialog.selectFile(proposedExportName(document, suffixes.first()));
  // Another format chosen: the proposed name takes its suffix, and so does a name typed without one.
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
    const QString suffix = suffixes.value(filters.indexOf(filter), suffixes.first());
    dialog.setDefaultSuffix(suffix);
    dialog.selectFile(proposedExportName(document, suffix));
  });
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().first();
  exportFolder_ = QFileInfo(chosen).absolutePath();
  return chosen;
}

std::optional<QString> WendraTTSApp::askOpenPath() {
  QFileDialog dialog(window_.get(), QStringLiteral("Open"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(
      {QStringLiteral("Documents (%1)").arg(documentNameFilters().join(QChar(' '))), QStringLiteral("All files (*)")});
  dialog.setWindowModality(Qt::WindowModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

}  // namespace wendra::ui
