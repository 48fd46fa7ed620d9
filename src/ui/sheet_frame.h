#pragma once
// What the history and settings sheets share: a window-modal dialog of fixed size, deleted when
// it closes, with a margin all round, a title row (the title, flexible space, extra buttons and
// "Done", the default button that Return presses unless another button has the focus) and a column
// below it. UI thread only.

#include <QSize>
#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace wendra::ui {

struct SheetFrame {
  QVBoxLayout* column;    // the title row first; the sheet adds its parts below
  QHBoxLayout* titleRow;  // buttons inserted at index 2 go before "Done"
  QPushButton* done;
};

SheetFrame buildSheetFrame(QDialog& sheet, const QString& title, QSize size, int margin, int spacing);

}  // namespace wendra::ui
