#pragma once
// The export sheet: shown while "Export Audio…" writes its file. The file's name, a progress bar,
// the part being synthesized and "Cancel", which ends the export (Escape too); a cancelled or
// failed export closes the sheet (a failure is reported in the main view's error box). When the
// file is saved the sheet says so and "Cancel" becomes "Done". A window-modal dialog of fixed size,
// opened by the main view when an export starts and deleted when it closes. The export must
// outlive the sheet. UI thread only.

#include <QDialog>

#include "model/audio_export.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace wendra::ui {

class ExportView : public QDialog {
  Q_OBJECT

 public:
  explicit ExportView(AudioExport& audioExport, QWidget* parent = nullptr);

 public slots:
  // Escape and the window's close: while the export runs, they cancel it.
  void reject() override;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refreshProgress();
  void refreshStatus();
  void finishWith(AudioExport::Outcome outcome);
  void applyColors();

  AudioExport& export_;
  QLabel* file_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* button_ = nullptr;  // "Cancel", then "Done"
};

}  // namespace wendra::ui
