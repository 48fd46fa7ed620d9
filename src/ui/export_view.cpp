/*
 * Builds the export sheet on a shared sheet frame and keeps it in step with an AudioExport through
 * its signals: progressChanged and statusChanged refresh the bar and the status line, and ended
 * decides when the sheet closes. One button serves both states; while the export runs it cancels,
 * and after a saved export it accepts. Cancelling, by the button or by reject(), only asks the
 * export to stop. The sheet closes later, when ended arrives with an outcome other than saved.
 */
#include "ui/export_view.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/sheet_frame.h"

namespace wendra::ui {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 150;
constexpr int kMargin = 18;
constexpr int kSpacing = 10;
// The bar runs from 0 to 1000 so fractional progress moves it in tenths of a percent; progress
// 0.4567 gives 456.7, which is truncated to 456.
constexpr int kProgressSteps = 1000;

}  // namespace

ExportView::ExportView(AudioExport& audioExport, QWidget* parent) : QDialog(parent), export_(audioExport) {
  setObjectName(QStringLiteral("exportSheet"));
  const SheetFrame frame =
      buildSheetFrame(*this, QStringLiteral("Export Audio"), QSize(kWidth, kHeight), kMargin, kSpacing);
  // The frame's "Done" serves as Cancel while the export runs.
  button_ = frame.done;
  button_->setObjectName(QStringLiteral("exportButton"));
  button_->setText(QStringLiteral("Cancel"));
  // Removes every connection from the button's clicked signal to this dialog before adding the one
  // below, so a click does only what isRunning chooses.
  disconnect(button_, &QPushButton::clicked, this, nullptr);
  connect(button_, &QPushButton::clicked, this, [this] {
    if (export_.isRunning()) {
      export_.cancel();
    } else {
      accept();
    }
  });

  // Only the file's name is shown, with the full path in the tooltip; plain text keeps the name
  // literal.
  file_ = new QLabel(QStringLiteral("To “%1”").arg(QFileInfo(export_.path()).fileName()), this);
  file_->setObjectName(QStringLiteral("exportFile"));
  file_->setTextFormat(Qt::PlainText);
  file_->setToolTip(export_.path());
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("exportProgress"));
  progress_->setRange(0, kProgressSteps);
  progress_->setTextVisible(false);
  progress_->setAccessibleName(QStringLiteral("Export progress"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("exportStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setFont(styledFont(TextStyle::caption));
  status_->setWordWrap(true);
  frame.column->addWidget(file_);
  frame.column->addWidget(progress_);
  frame.column->addWidget(status_);
  frame.column->addStretch(1);

  connect(&export_, &AudioExport::progressChanged, this, &ExportView::refreshProgress);
  connect(&export_, &AudioExport::statusChanged, this, &ExportView::refreshStatus);
  connect(&export_, &AudioExport::ended, this,
          [this](AudioExport::Outcome outcome, const QString&, const QString&) { finishWith(outcome); });
  // Reads the export's current state at once, since it may have moved on before these connections
  // existed.
  refreshProgress();
  refreshStatus();
  applyColors();
  button_->setFocus();
}

void ExportView::reject() {
  if (export_.isRunning()) {
    export_.cancel();  // the sheet closes when the export has ended
    return;
  }
  QDialog::reject();
}

void ExportView::refreshProgress() {
  progress_->setValue(static_cast<int>(export_.progress() * kProgressSteps));
  // The accessible text is in whole percent, truncated, so 0.4567 reads "45 %".
  progress_->setAccessibleDescription(QStringLiteral("%1 %").arg(static_cast<int>(export_.progress() * 100)));
}

void ExportView::refreshStatus() {
  status_->setText(export_.status());
  status_->setAccessibleName(export_.status());
}

void ExportView::finishWith(AudioExport::Outcome outcome) {
  if (outcome != AudioExport::Outcome::saved) {
    // Calls the base reject directly, so the override's running check and cancel are not involved.
    QDialog::reject();
    return;
  }
  // A saved export fills the bar even if the last progress report stopped short, and the sheet
  // stays open; once isRunning is false, the button's click takes the accept branch.
  progress_->setValue(kProgressSteps);
  button_->setText(QStringLiteral("Done"));
  button_->setFocus();
}

void ExportView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QDialog::changeEvent(event);
}

void ExportView::applyColors() { setTextColor(*status_, secondaryTextColor(palette())); }

}  // namespace wendra::ui
