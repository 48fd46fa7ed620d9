/*
 * Builds the settings sheet on the shared frame from buildSheetFrame and fills its column with two
 * groups: the speech model's folder and file buttons, then the About text and links. "Re-check
 * files" runs the downloader's check and then the sheet's own completeness test over the plan's
 * files, and only that test decides the message shown below the buttons. "Re-download model" tells
 * the application model, starts the reinstall and accepts the sheet, which the frame's
 * delete-on-close setting then removes.
 */
#include "ui/settings_view.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/model_store.h"
#include "download/download_settings.h"
#include "model/app_model.h"
#include "ui/link_button.h"
#include "ui/look.h"
#include "ui/sheet_frame.h"
#include "ui/ui_texts.h"

namespace wendra::ui {

namespace {

// Fixed sheet size and spacing, handed to buildSheetFrame and to the group columns.
constexpr int kWidth = 520;
constexpr int kHeight = 380;
constexpr int kMargin = 18;
constexpr int kPartsSpacing = 16;
constexpr int kGroupMargin = 4;
constexpr int kModelGroupSpacing = 8;
constexpr int kAboutGroupSpacing = 6;

// Plain text, so a folder name with markup characters shows as written; wrapped, so a long path
// stays inside the fixed width.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// The column is installed on the group box, which owns it; every group gets the same small inner
// margin.
QVBoxLayout* groupColumn(QGroupBox* group, int spacing) {
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(kGroupMargin, kGroupMargin, kGroupMargin, kGroupMargin);
  column->setSpacing(spacing);
  return column;
}

}  // namespace

// Keeps only the host and the path, so scheme, port, query and fragment drop out; trailing slashes
// are chopped one by one, so host h with path /a/b// gives "Based on h/a/b".
QString repositoryLinkLabel(const QString& repositoryAddress) {
  const QUrl url(repositoryAddress);
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  return QStringLiteral("Based on ") + url.host() + path;
}

SettingsView::SettingsView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("settingsSheet"));
  const SheetFrame frame =
      buildSheetFrame(*this, QStringLiteral("Settings"), QSize(kWidth, kHeight), kMargin, kPartsSpacing);
  QVBoxLayout* column = frame.column;

  auto* speechModel = new QGroupBox(QStringLiteral("Speech model"), this);
  auto* modelColumn = groupColumn(speechModel, kModelGroupSpacing);
  const QString modelsDir = QString::fromStdString(model_.downloader().plan().modelsDir);
  auto* storedIn = plainLabel(QStringLiteral("Stored in ") + modelsDir, speechModel);
  storedIn->setObjectName(QStringLiteral("storedIn"));
  storedIn->setFont(styledFont(TextStyle::caption));
  storedIn->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Selectable and a Tab stop, so the folder path can be reached and copied from the keyboard.
  storedIn->setFocusPolicy(Qt::StrongFocus);
  setTextColor(*storedIn, secondaryTextColor(palette()));
  modelColumn->addWidget(storedIn);
  auto* buttons = new QHBoxLayout;
  auto* recheck = new QPushButton(QStringLiteral("Re-check files"), speechModel);
  recheck->setObjectName(QStringLiteral("recheck"));
  // Not auto-default, so giving these buttons the focus never takes the default role from Done.
  recheck->setAutoDefault(false);
  auto* redownload = new QPushButton(QStringLiteral("Re-download model"), speechModel);
  redownload->setObjectName(QStringLiteral("redownload"));
  redownload->setAutoDefault(false);
  markDestructive(*redownload);
  buttons->addWidget(recheck);
  buttons->addWidget(redownload);
  buttons->addStretch(1);
  modelColumn->addLayout(buttons);
  // Hidden until a check gives text: setCheckResult shows it only for a non-empty message.
  result_ = plainLabel(QString(), speechModel);
  result_->setObjectName(QStringLiteral("checkResult"));
  result_->setFont(styledFont(TextStyle::caption));
  result_->hide();
  modelColumn->addWidget(result_);
  column->addWidget(speechModel);
  connect(recheck, &QPushButton::clicked, this, &SettingsView::recheckFiles);
  connect(redownload, &QPushButton::clicked, this, &SettingsView::redownload);

  auto* about = new QGroupBox(QStringLiteral("About"), this);
  auto* aboutColumn = groupColumn(about, kAboutGroupSpacing);
  aboutColumn->addWidget(
      plainLabel(QStringLiteral("Wendra TTS runs entirely on %1.").arg(QString::fromUtf8(kYourComputer)), about));
  aboutColumn->addWidget(
      plainLabel(QStringLiteral("Based on Wendra (MIT license). Model: Wendra 3 (OpenRAIL-M license)"), about));
  auto* modelPage =
      new LinkButton(QStringLiteral("Wendra 3 model page and license"), QString::fromStdString(modelPageURL()), about);
  modelPage->setObjectName(QStringLiteral("modelPageLink"));
  aboutColumn->addWidget(modelPage);
  const QString repository = QString::fromStdString(sourceRepositoryURL());
  auto* source = new LinkButton(repositoryLinkLabel(repository), repository, about);
  source->setObjectName(QStringLiteral("sourceLink"));
  aboutColumn->addWidget(source);
  column->addWidget(about);
  column->addStretch(1);
  // The focus starts on Done, so Return closes the sheet at once.
  frame.done->setFocus();
}

void SettingsView::recheckFiles() {
  ModelDownloader& downloader = model_.downloader();
  downloader.check();  // may leave ready; the window then shows the download screen, sheet and all
  // The message comes from the sheet's own test of every file in the plan, whatever state the
  // check left the downloader in.
  setCheckResult(QString::fromUtf8(ModelStore::allComplete(downloader.plan().modelsDir, downloader.plan().files)
                                       ? kAllFilesPresent
                                       : kSomeFilesMissing));
}

void SettingsView::redownload() {
  // The application model hears of the change before the reinstall starts; accepting then closes
  // the sheet, and it is deleted.
  model_.modelChanged();
  model_.downloader().reinstall();
  accept();
}

void SettingsView::setCheckResult(const QString& text) {
  checkResult_ = text;
  result_->setText(text);
  result_->setVisible(!text.isEmpty());
}

}  // namespace wendra::ui
