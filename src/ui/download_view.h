#pragma once
// The first-run download screen: welcome, what the one-time download is, its progress (bar, byte
// counts, speed, percentage, the file being fetched), its error, the actions that fit the
// downloader's state, and where the files come from. Shows the downloader and calls it; keeps
// nothing but what Qt keeps for the error block's disclosure. The downloader must outlive the
// view. UI thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace wendra {
class ModelDownloader;
}

namespace wendra::ui {

class ErrorBlock;
class ProminentButton;

class DownloadView : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadView(ModelDownloader& downloader, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  void applyColors();

  ModelDownloader& downloader_;
  QLabel* icon_ = nullptr;
  QLabel* introduction_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLabel* sizes_ = nullptr;
  QLabel* speed_ = nullptr;
  QLabel* percentage_ = nullptr;
  QLabel* currentFile_ = nullptr;
  ErrorBlock* error_ = nullptr;
  ProminentButton* resume_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* cancel_ = nullptr;
  ProminentButton* download_ = nullptr;
  QLabel* source_ = nullptr;
};

// The introduction under the title.
QString downloadIntroduction();
// What the source line says for a model base address: its host (and port) and path, no scheme.
QString sourceLine(const QString& baseAddress);
// The percentage shown for `overall` (0…1): truncated, so 0.999 reads "99%".
QString percentageText(double overall);

}  // namespace wendra::ui
