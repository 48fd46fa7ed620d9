/*
 * Builds the About dialog. paragraph makes each line of text a selectable, focusable plain-text
 * label; the constructor stacks the icon, name, version, purpose, licence and model-source lines
 * in the column that buildSheetFrame provides, then gives the frame's Done button the focus.
 */
#include "ui/about_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/download_view.h"
#include "ui/look.h"
#include "ui/sheet_frame.h"
#include "ui/ui_texts.h"

namespace wendra::ui {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 420;
constexpr int kMargin = 20;
constexpr int kSpacing = 10;
constexpr int kIconSize = 64;

// Plain text keeps a folder path or URL from being read as markup.
QLabel* paragraph(const QString& text, const char* name, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Strong focus lets Tab reach each line, so a screen reader reads them one by one.
  label->setFocusPolicy(Qt::StrongFocus);  // read by Orca as the focus moves through the dialog
  return label;
}

}  // namespace

// WENDRA_VERSION must be a string literal supplied by the build, since QStringLiteral only accepts
// literals.
QString versionLine() { return QStringLiteral("Version ") + QStringLiteral(WENDRA_VERSION); }

AboutView::AboutView(const QString& modelBaseUrl, const QString& modelsDir, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("aboutSheet"));
  const QString title = QStringLiteral("About ") + QString::fromUtf8(kAppName);
  // The frame fixes the dialog's size, margins and spacing and supplies the column and the Done
  // button used below.
  const SheetFrame frame = buildSheetFrame(*this, title, QSize(kWidth, kHeight), kMargin, kSpacing);
  QVBoxLayout* column = frame.column;

  auto* icon = new QLabel(this);
  icon->setPixmap(applicationIcon().pixmap(QSize(kIconSize, kIconSize)));
  // The image has no text, so it is given the application's name for assistive tools.
  icon->setAccessibleName(QString::fromUtf8(kAppName));
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = paragraph(QString::fromUtf8(kAppName), "aboutName", this);
  name->setFont(styledFont(TextStyle::title2));
  name->setAlignment(Qt::AlignHCenter);
  column->addWidget(name);
  auto* version = paragraph(versionLine(), "aboutVersion", this);
  version->setAlignment(Qt::AlignHCenter);
  // The secondary colour is taken from this dialog's own palette.
  setTextColor(*version, secondaryTextColor(palette()));
  column->addWidget(version);
  column->addWidget(paragraph(QStringLiteral("Text to speech that runs entirely on %1: no text leaves it.")
                                  .arg(QString::fromUtf8(kYourComputer)),
                              "aboutPurpose", this));
  column->addWidget(paragraph(QStringLiteral("Free software under the MIT License. Copyright © 2026 The Wendra "
                                             "TTS developers."),
                              "aboutLicence", this));
  column->addWidget(
      paragraph(sourceLine(modelBaseUrl) + QStringLiteral(", kept in ") + modelsDir + u'.', "aboutModel", this));
  // The stretch takes the spare height, keeping the text at the top.
  column->addStretch(1);
  // Done gets the focus after every label exists, so the dialog does not open on the first
  // focusable paragraph.
  frame.done->setFocus();
}

}  // namespace wendra::ui
