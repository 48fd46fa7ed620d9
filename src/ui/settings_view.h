#pragma once
// The settings sheet: where the speech model is stored, "Re-check files" (the downloader's check,
// then the sheet's own walk over the file list, whose outcome it shows) and "Re-download model",
// and the About section with its two links. Holds only the last check's result, empty each time
// the sheet opens. A window-modal dialog of fixed size, created when the main view's "Settings"
// button is pressed and deleted when it closes. The model must outlive the sheet. UI thread only.

#include <QDialog>
#include <QString>

#include "download/model_downloader.h"

class QLabel;

namespace wendra {
class AppModel;
}

namespace wendra::ui {

class SettingsView : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsView(AppModel& model, QWidget* parent = nullptr);

  QString checkResult() const { return checkResult_; }

 private:
  void recheckFiles();
  void redownload();
  void setCheckResult(const QString& text);

  AppModel& model_;
  QString checkResult_;
  QLabel* result_ = nullptr;
};

// "Based on " and the repository's address without its scheme.
QString repositoryLinkLabel(const QString& repositoryAddress);

}  // namespace wendra::ui
