/*
 * Shows a row with a moving progress bar, a status notice and Cancel whenever the document opener
 * reports a read, and keeps the editor read-only with a busy pointer meanwhile. The constructor
 * builds the row and connects Cancel and Escape to the opener's cancel. Each isLoadingChanged from
 * the opener calls refresh, which sets the row, the shortcut and the editor from isLoading(). A
 * palette change recolours the notice.
 */
#include "ui/document_busy_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>

#include "model/document_opener.h"
#include "ui/accessibility.h"
#include "ui/look.h"

namespace wendra::ui {

// Ends with applyColors and refresh, so that a bar made while no read runs starts hidden, and one
// made during a read starts shown.
DocumentBusyBar::DocumentBusyBar(DocumentOpener& opener, QPlainTextEdit& editor, QWidget* parent)
    : QWidget(parent), opener_(opener), editor_(editor) {
  setObjectName(QStringLiteral("documentBusyBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto* progress = new QProgressBar(this);
  progress->setObjectName(QStringLiteral("documentProgress"));
  progress->setRange(0, 0);  // how long a document takes is not known: a moving bar
  progress->setTextVisible(false);
  progress->setFixedWidth(96);
  progress->setMaximumHeight(8);
  progress->setAccessibleName(QStringLiteral("Opening the document"));
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("documentStatus"));
  label_->setFont(styledFont(TextStyle::caption));
  // Given the notification role here, at construction, so that the announce in refresh has a
  // notice to speak.
  setAccessibleRole(*label_, QAccessible::Notification);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancelDocument"));
  cancel_->setAccessibleName(QStringLiteral("Cancel opening the document"));
  cancel_->setToolTip(QStringLiteral("Stop reading the document (Escape)"));
  row->addWidget(progress);
  row->addWidget(label_, 1);
  row->addWidget(cancel_);
  connect(cancel_, &QPushButton::clicked, &opener_, &DocumentOpener::cancel);
  // Escape cancels wherever the focus is in the window, but only while there is something to cancel.
  escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), parent != nullptr ? parent : this);
  escape_->setContext(Qt::WindowShortcut);
  connect(escape_, &QShortcut::activated, &opener_, &DocumentOpener::cancel);
  connect(&opener_, &DocumentOpener::isLoadingChanged, this, &DocumentBusyBar::refresh);
  applyColors();
  refresh();
}

void DocumentBusyBar::refresh() {
  const bool loading = opener_.isLoading();
  // Taken before setVisible changes isHidden(), so it is true only when a read starts while the
  // row is hidden; later refreshes during the same read announce nothing.
  const bool appears = loading && isHidden();
  label_->setText(loading ? QStringLiteral("Opening “%1”…").arg(opener_.loadingName()) : QString());
  setVisible(loading);
  escape_->setEnabled(loading);
  // The editor takes no typing during the read, and the read-only state is lifted as soon as
  // isLoading() turns false.
  editor_.setReadOnly(loading);
  if (loading) {
    editor_.viewport()->setCursor(Qt::BusyCursor);
  } else {
    editor_.viewport()->unsetCursor();
  }
  if (appears) announce(*label_);
}

// The base handler runs first; the notice colour is then derived again from the new palette.
void DocumentBusyBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColors();
}

void DocumentBusyBar::applyColors() { setTextColor(*label_, secondaryTextColor(palette())); }

}  // namespace wendra::ui
