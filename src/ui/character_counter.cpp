#include "ui/character_counter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QThreadPool>

namespace wendra::ui {

namespace {

constexpr int kPauseMs = 200;

}  // namespace

qsizetype characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

CharacterCounter::CharacterCounter(std::function<QString()> currentText, QWidget* parent)
    : QLabel(parent), currentText_(std::move(currentText)) {
  setTextFormat(Qt::PlainText);
  pause_.setSingleShot(true);
  pause_.setInterval(kPauseMs);
  connect(&pause_, &QTimer::timeout, this, &CharacterCounter::countInBackground);
}

void CharacterCounter::textChanged() {
  ++asked_;
  const QString text = currentText_();
  if (text.size() <= kCountAtOnceLimit) {
    pause_.stop();
    show(characterCount(text));
    return;
  }
  pause_.start();
}

void CharacterCounter::countInBackground() {
  const std::int64_t asked = asked_;
  QPointer<CharacterCounter> self(this);
  // The copy shares the text's buffer until the next edit; the pool thread only reads it.
  QThreadPool::globalInstance()->start([self, asked, text = currentText_()] {
    const qsizetype count = characterCount(text);
    // The QPointer is read only on the UI thread, inside the posted job.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, asked, count] {
          if (self && self->asked_ == asked) self->show(count);
        },
        Qt::QueuedConnection);
  });
}

void CharacterCounter::show(qsizetype count) { setText(QStringLiteral("%1 characters").arg(count)); }

}  // namespace wendra::ui
