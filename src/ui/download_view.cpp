/*
 * Builds the first-run screen that offers the speech-model download and follows its progress: an
 * icon, a title, an introduction, a progress block, an error block, the action buttons and a line
 * naming the source. Every change signal of the ModelDownloader calls refresh, which reads all of
 * its properties again and sets texts, values and which widgets show. The free functions format
 * the introduction, the source line and the percentage. Colours come from the palette through
 * applyColors, which runs at construction and again on every palette change.
 */
#include "ui/download_view.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "download/byte_format.h"
#include "download/model_downloader.h"
#include "ui/error_block.h"
#include "ui/look.h"
#include "ui/prominent_button.h"
#include "ui/return_key.h"
#include "ui/ui_texts.h"

namespace wendra::ui {

namespace {

constexpr int kStackSpacing = 18;
constexpr int kMargin = 32;
constexpr int kColumnWidth = 520;
constexpr int kProgressSpacing = 8;
constexpr int kButtonSpacing = 12;
constexpr int kIconSize = 64;
// Example: overall 0.2934 becomes 2934 on a 0–10000 bar, finer than whole percent steps.
constexpr int kProgressScale = 10000;  // the bar's range: overall in hundredths of a percent

QString bytes(qint64 count) { return QString::fromStdString(formatByteCount(count)); }

// Adds `widget` centred in `column`. A row with stretches on both sides rather than an alignment
// flag: an aligned item gets no height for its width, and wrapped text would be cut off.
void addCentred(QVBoxLayout* column, QWidget* widget) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(widget);
  row->addStretch(1);
  column->addLayout(row);
}

QLabel* captionLabel(TextStyle style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(styledFont(style));
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// The size and offline claims are fixed text; only the computer phrase is inserted.
QString downloadIntroduction() {
  return QStringLiteral(
             "Wendra 3 turns text into natural speech completely on %1, with no cloud. It needs a one-time "
             "download of its speech model (about 400 MB). After that, the app works offline.")
      .arg(QString::fromUtf8(kYourComputer));
}

QString sourceLine(const QString& baseAddress) {
  const QUrl url(baseAddress);
  QString where = url.host();
  if (url.port() != -1) where += QStringLiteral(":%1").arg(url.port());
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  return QStringLiteral("Model files from %1%2").arg(where, path);
}

QString percentageText(double overall) {
  // Truncated, as a progress figure should be; the small allowance keeps 0.29 (28.999… after
  // the multiplication) from reading 28%.
  const long long percent = static_cast<long long>(std::floor(overall * 100.0 + 1e-9));
  // The value is not clamped here, unlike the bar's value in refresh.
  return QString::asprintf("%lld", percent) + u'%';
}

DownloadView::DownloadView(ModelDownloader& downloader, QWidget* parent) : QWidget(parent), downloader_(downloader) {
  setObjectName(QStringLiteral("downloadView"));
  pressFocusedButtonOnReturn(*this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  outer->setSpacing(kStackSpacing);
  outer->addStretch(1);

  icon_ = new QLabel(this);
  icon_->setAlignment(Qt::AlignCenter);
  icon_->setAccessibleName(QString::fromUtf8(kAppName));
  outer->addWidget(icon_, 0, Qt::AlignHCenter);

  auto* title = new QLabel(QStringLiteral("Welcome to Wendra TTS"), this);
  title->setObjectName(QStringLiteral("title"));
  title->setFont(styledFont(TextStyle::largeTitle));
  title->setAlignment(Qt::AlignCenter);
  outer->addWidget(title, 0, Qt::AlignHCenter);

  introduction_ = new QLabel(downloadIntroduction(), this);
  introduction_->setObjectName(QStringLiteral("introduction"));
  introduction_->setFont(styledFont(TextStyle::body));
  introduction_->setWordWrap(true);
  introduction_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Used together with addCentred so that the wrapped introduction gets its full height.
  introduction_->setFixedWidth(kColumnWidth);
  addCentred(outer, introduction_);

  // Progress block: bar, sizes row, current file.
  auto* progress = new QWidget(this);
  progress->setFixedWidth(kColumnWidth);
  auto* progressColumn = new QVBoxLayout(progress);
  progressColumn->setContentsMargins(0, 0, 0, 0);
  progressColumn->setSpacing(kProgressSpacing);
  progressBar_ = new QProgressBar(progress);
  progressBar_->setObjectName(QStringLiteral("downloadProgress"));
  progressBar_->setAccessibleName(QStringLiteral("Download progress"));
  progressBar_->setRange(0, kProgressScale);
  progressBar_->setTextVisible(false);
  progressColumn->addWidget(progressBar_);
  auto* sizesRow = new QHBoxLayout;
  sizes_ = captionLabel(TextStyle::caption, progress);
  sizes_->setObjectName(QStringLiteral("sizes"));
  speed_ = captionLabel(TextStyle::caption, progress);
  speed_->setObjectName(QStringLiteral("speed"));
  percentage_ = captionLabel(TextStyle::caption, progress);
  percentage_->setObjectName(QStringLiteral("percentage"));
  sizesRow->addWidget(sizes_);
  sizesRow->addStretch(1);
  sizesRow->addWidget(speed_);
  sizesRow->addWidget(percentage_);
  progressColumn->addLayout(sizesRow);
  currentFile_ = captionLabel(TextStyle::caption, progress);
  currentFile_->setObjectName(QStringLiteral("currentFile"));
  progressColumn->addWidget(currentFile_);
  // The progress block keeps its space in the column; refresh changes only what its labels show.
  addCentred(outer, progress);

  error_ = new ErrorBlock(ErrorBlock::Kind::plain, this);
  error_->setFixedWidth(kColumnWidth);
  addCentred(outer, error_);

  // Action row: the buttons of the current state.
  auto* actions = new QHBoxLayout;
  actions->setSpacing(kButtonSpacing);
  resume_ = new ProminentButton(QStringLiteral("Resume"), this);
  resume_->setObjectName(QStringLiteral("resume"));
  retry_ = new QPushButton(QStringLiteral("Retry from scratch"), this);
  retry_->setObjectName(QStringLiteral("retryFromScratch"));
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("cancel"));
  download_ = new ProminentButton(QStringLiteral("Download model"), this);
  download_->setObjectName(QStringLiteral("downloadModel"));
  download_->setLarge(true);
  download_->setFont(styledFont(TextStyle::title3));
  actions->addStretch(1);
  // The casts give the initializer list a single element type, QPushButton*.
  for (QPushButton* button :
       {static_cast<QPushButton*>(resume_), retry_, cancel_, static_cast<QPushButton*>(download_)}) {
    actions->addWidget(button, 0, Qt::AlignVCenter);
  }
  actions->addStretch(1);
  outer->addLayout(actions);
  // Resume and Download model both call start; refresh shows at most one of them, depending on the
  // state.
  connect(resume_, &QPushButton::clicked, &downloader_, &ModelDownloader::start);
  connect(download_, &QPushButton::clicked, &downloader_, &ModelDownloader::start);
  connect(retry_, &QPushButton::clicked, &downloader_, &ModelDownloader::retryFromScratch);
  connect(cancel_, &QPushButton::clicked, &downloader_, &ModelDownloader::cancel);

  source_ = captionLabel(TextStyle::caption2, this);
  source_->setObjectName(QStringLiteral("source"));
  source_->setText(sourceLine(QString::fromStdString(downloader_.plan().baseUrl)));
  source_->setAlignment(Qt::AlignCenter);
  outer->addWidget(source_, 0, Qt::AlignHCenter);
  outer->addStretch(1);

  // One slot serves all eight signals: refresh rebuilds the whole view from the downloader, so the
  // order in which the signals arrive does not matter.
  connect(&downloader_, &ModelDownloader::overallChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::stateChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::currentFileChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::speedTextChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::doneBytesChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::totalBytesChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::errorTitleChanged, this, &DownloadView::refresh);
  connect(&downloader_, &ModelDownloader::errorDetailsChanged, this, &DownloadView::refresh);

  applyColors();
  refresh();
}

void DownloadView::refresh() {
  using State = ModelDownloader::State;
  const State state = downloader_.state();
  const bool downloading = state == State::downloading;

  // Rounded, while the percentage text is truncated: overall 0.99996 gives a full bar (9999.6
  // rounds to 10000) but "99%".
  progressBar_->setValue(static_cast<int>(std::lround(qBound(0.0, downloader_.overall(), 1.0) * kProgressScale)));
  sizes_->setText(bytes(downloader_.doneBytes()) + QStringLiteral(" of ") + bytes(downloader_.totalBytes()));
  speed_->setText(downloader_.speedText());
  // The speed shows only during a download, and only when the downloader has a speed text to give.
  speed_->setVisible(downloading && !downloader_.speedText().isEmpty());
  percentage_->setText(percentageText(downloader_.overall()));
  currentFile_->setText(QStringLiteral("Downloading ") + downloader_.currentFile());
  currentFile_->setVisible(downloading && !downloader_.currentFile().isEmpty());
  // The bar hides its own text, so its accessible description carries the percentage instead.
  progressBar_->setAccessibleDescription(percentage_->text());

  error_->setError(downloader_.errorTitle(), downloader_.errorDetails());

  // Failed shows Resume and Retry from scratch; paused shows Resume; downloading shows Cancel;
  // checking and needsDownload show Download model; any other state shows no button.
  resume_->setVisible(state == State::failed || state == State::paused);
  retry_->setVisible(state == State::failed);
  cancel_->setVisible(downloading);
  download_->setVisible(state == State::checking || state == State::needsDownload);
}

// The icon is tinted with the palette's accent colour; the secondary labels and the source line
// take lighter text colours from the same palette.
void DownloadView::applyColors() {
  const QPalette& colors = palette();
  icon_->setPixmap(
      tintedIcon(QStringLiteral("waveform-circle"), accentColor(colors)).pixmap(QSize(kIconSize, kIconSize)));
  for (QLabel* label : {introduction_, sizes_, speed_, percentage_, currentFile_}) {
    setTextColor(*label, secondaryTextColor(colors));
  }
  setTextColor(*source_, tertiaryTextColor(colors));
}

// The colours are applied again before the base handler runs, so they always follow a palette
// change such as a switch between light and dark.
void DownloadView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) applyColors();
  QWidget::changeEvent(event);
}

}  // namespace wendra::ui
