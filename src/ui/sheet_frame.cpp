/*
 * Turns a dialog into a sheet: title, fixed size, window modality and deletion on close, then a
 * column whose first row holds the heading, a stretch and a default "Done" that accepts the
 * dialog, and finally the Return rule over the whole sheet. The returned pointers point into
 * layouts and widgets that the sheet owns.
 */
#include "ui/sheet_frame.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/look.h"
#include "ui/return_key.h"

namespace wendra::ui {

SheetFrame buildSheetFrame(QDialog& sheet, const QString& title, QSize size, int margin, int spacing) {
  sheet.setWindowTitle(title);
  sheet.setFixedSize(size);
  sheet.setWindowModality(Qt::WindowModal);
  sheet.setAttribute(Qt::WA_DeleteOnClose);

  auto* column = new QVBoxLayout(&sheet);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(spacing);

  auto* titleRow = new QHBoxLayout;
  auto* heading = new QLabel(title, &sheet);
  heading->setFont(styledFont(TextStyle::title2));
  auto* done = new QPushButton(QStringLiteral("Done"), &sheet);
  done->setObjectName(QStringLiteral("done"));
  done->setDefault(true);
  titleRow->addWidget(heading);
  titleRow->addStretch(1);
  titleRow->addWidget(done);
  column->addLayout(titleRow);
  QObject::connect(done, &QPushButton::clicked, &sheet, &QDialog::accept);
  pressFocusedButtonOnReturn(sheet);
  return {column, titleRow, done};
}

}  // namespace wendra::ui
