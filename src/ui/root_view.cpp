#include "ui/root_view.h"

#include <QEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "model/app_model.h"
#include "ui/download_view.h"
#include "ui/main_view.h"

namespace wendra::ui {

RootView::RootView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("rootView"));
  setMinimumSize(kMinimumContentWidth, kMinimumContentHeight);  // until the screen is known
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  showScreenForState();

  // Only changes count: starting in ready tells the model nothing.
  connect(&model_.downloader(), &ModelDownloader::stateChanged, this, [this](ModelDownloader::State state) {
    showScreenForState();
    if (state == ModelDownloader::State::ready) {
      QTimer::singleShot(0, &model_, [model = &model_] { model->modelChanged(); });
    }
  });
}

QSize minimumContentSize(QSize available, QSize chrome, QSize layoutMinimum) {
  const QSize room = available - chrome;
  return QSize(qMin(kMinimumContentWidth, room.width()), qMin(kMinimumContentHeight, room.height()))
      .expandedTo(layoutMinimum);
}

void RootView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (QWindow* handle = window()->windowHandle(); handle && !watchingScreen_) {
    watchingScreen_ = true;
    connect(handle, &QWindow::screenChanged, this, [this](QScreen* screen) {
      if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &RootView::fitToScreen, Qt::UniqueConnection);
      fitToScreen();
    });
    if (QScreen* screen = handle->screen()) {
      connect(screen, &QScreen::availableGeometryChanged, this, &RootView::fitToScreen, Qt::UniqueConnection);
    }
  }
  fitToScreen();
  // The window manager's frame is known only once it has framed the window, some time after the
  // window is mapped: Qt learns of it by the window's moves and resizes, so each of them looks again.
  if (!watchingFrame_) {
    watchingFrame_ = true;
    window()->installEventFilter(this);
  }
  QTimer::singleShot(0, this, &RootView::fitToScreen);
  // Qt may learn the frame's size from the window manager's property later than the move that
  // framed the window: a few looks in the first seconds catch that too.
  for (const int milliseconds : {200, 600, 1500}) QTimer::singleShot(milliseconds, this, &RootView::fitToNewFrame);
}

void RootView::fitToNewFrame() {
  QWidget* top = window();
  const QScreen* screen = top->screen();
  // A resize made before the frame was known may land after the one that allowed for it: a
  // frame still off the screen is fitted again too.
  if (top->frameGeometry().size() - top->geometry().size() != fittedFrame_ ||
      (screen && !screen->availableGeometry().contains(top->frameGeometry()))) {
    fitToScreen();
  }
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    // Only a new frame counts: a window the user moved is left where it is.
    QTimer::singleShot(0, this, &RootView::fitToNewFrame);
  }
  return QWidget::eventFilter(watched, event);
}

void RootView::fitToScreen() {
  QWidget* top = window();
  const QScreen* screen = top->screen();
  if (!screen) return;
  const QSize frame = top->frameGeometry().size() - top->geometry().size();
  fittedFrame_ = frame;
  const QSize chrome = frame + (top->size() - size());  // the frame, and the menu bar above the content
  QSize layoutMinimum = screen_ ? screen_->minimumSizeHint() : QSize();
  const QSize minimum = minimumContentSize(screen->availableGeometry().size(), chrome, layoutMinimum);
  setMinimumSize(minimum);
  // A window larger than the screen (a small screen, or one it moved to) shrinks to fit.
  const QSize room = screen->availableGeometry().size() - frame;
  if (top->width() > room.width() || top->height() > room.height()) top->resize(top->size().boundedTo(room));
  if (!screen->availableGeometry().contains(top->frameGeometry())) {
    QRect moved = top->frameGeometry();
    moved.moveRight(qMin(moved.right(), screen->availableGeometry().right()));
    moved.moveBottom(qMin(moved.bottom(), screen->availableGeometry().bottom()));
    moved.moveLeft(qMax(moved.left(), screen->availableGeometry().left()));
    moved.moveTop(qMax(moved.top(), screen->availableGeometry().top()));
    top->move(moved.topLeft());
  }
}

MainView* RootView::mainView() const { return qobject_cast<MainView*>(screen_.data()); }

void RootView::showScreenForState() {
  const bool ready = model_.downloader().state() == ModelDownloader::State::ready;
  const bool showingMain = mainView() != nullptr;
  if (screen_ && ready == showingMain) return;

  QWidget* next = ready ? static_cast<QWidget*>(new MainView(model_, this))
                        : static_cast<QWidget*>(new DownloadView(model_.downloader(), this));
  if (screen_) {
    // The main view's sheets go with it, at once: none is left over the download screen.
    if (MainView* main = mainView()) main->dismissSheets();
    delete layout()->replaceWidget(screen_, next);  // the layout hands back the old item
    // Deleted later: the old screen may be inside one of its own button handlers right now.
    screen_->hide();
    screen_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  screen_ = next;
  if (isVisible()) fitToScreen();
  if (MainView* main = mainView(); main && isVisible()) main->findChild<QWidget*>(QStringLiteral("editor"))->setFocus();
  emit screenChanged(next);
}

}  // namespace wendra::ui
