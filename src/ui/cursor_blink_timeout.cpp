#include "ui/cursor_blink_timeout.h"

#include <QApplication>
#include <QEvent>

namespace wendra::ui {

CursorBlinkTimeout::CursorBlinkTimeout(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), flashTime_(QApplication::cursorFlashTime()) {
  if (flashTime_ <= 0) return;  // the desktop has turned blinking off: nothing to stop
  idle_.setSingleShot(true);
  idle_.setInterval(timeout);
  connect(&idle_, &QTimer::timeout, this, [this] {
    stopped_ = true;
    QApplication::setCursorFlashTime(0);  // a steady cursor, shown where it is
  });
  qApp->installEventFilter(this);
  idle_.start();
}

CursorBlinkTimeout::~CursorBlinkTimeout() {
  if (stopped_) QApplication::setCursorFlashTime(flashTime_);
}

bool CursorBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::FocusIn: resumeBlinking(); break;
    default: break;
  }
  return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::resumeBlinking() {
  if (stopped_) {
    stopped_ = false;
    QApplication::setCursorFlashTime(flashTime_);
  }
  idle_.start();  // every input postpones the stop
}

}  // namespace wendra::ui
