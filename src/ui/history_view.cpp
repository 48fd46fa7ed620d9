/*
 * Builds the history dialog and keeps its rows in step with the model. The constructor lays out
 * the frame, an empty-state label and a scroll list, then connects the model's historyChanged to
 * refresh and runs refresh once. refresh keeps each row whose entry id is still in the model and
 * drops the rest. It creates rows through makeRow for new ids, puts all rows in the model's order,
 * and records that order in order_ for rowIds. Rows keep only an entry id for deletion, so a
 * Delete button acts on the entry the model holds at that moment. Keyboard focus and tab order are
 * rebuilt after every refresh.
 */
#include "ui/history_view.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include "model/app_model.h"
#include "ui/look.h"
#include "ui/sheet_frame.h"
#include "ui/two_line_label.h"

namespace wendra::ui {

namespace {

constexpr int kWidth = 560;
constexpr int kHeight = 420;
constexpr int kMargin = 18;
constexpr int kPartsSpacing = 12;
constexpr int kRowLinesSpacing = 2;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Seconds counted from the reference instant below become local date and time text; NaN,
// infinities and out-of-range values give an empty string.
QString historyDateText(double secondsSinceReferenceDate, const QLocale& locale) {
  // A hand-edited file may hold any number; beyond some three thousand years there is no date to show.
  constexpr double kFarthestSeconds = 1e11;
  if (!std::isfinite(secondsSinceReferenceDate) || std::abs(secondsSinceReferenceDate) > kFarthestSeconds) {
    return QString();
  }
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
  // Seconds become milliseconds before the cast, so fractions down to one millisecond survive: 1.5
  // adds 1500 ms. The bound above keeps the product far inside qint64.
  const QDateTime when = reference.addMSecs(static_cast<qint64>(secondsSinceReferenceDate * 1000.0)).toLocalTime();
  // The locale's long date without the weekday, with the month abbreviated.
  QString format = locale.dateFormat(QLocale::LongFormat);
  // Drops the weekday field with its trailing comma or dot and spaces. A format such as "dddd,
  // MMMM d, yyyy" becomes "MMMM d, yyyy", and the next line shortens it to "MMM d, yyyy".
  format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  // The short time without seconds (some locales, "C" among them, put them in their short format).
  QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
  // Removes the seconds with their separator, so "HH:mm:ss" becomes "HH:mm"; a format without
  // seconds is left as it is.
  timeFormat.remove(QRegularExpression(QStringLiteral("[:.]ss")));
  // trimmed() clears any space left at either end once the weekday is gone.
  return locale.toString(when.date(), format.trimmed()) + QStringLiteral(", ") +
         locale.toString(when.time(), timeFormat);
}

// The historyChanged connection is made before the first refresh. Focus goes to Done only
// afterwards, once refresh has set the tab chain.
HistoryView::HistoryView(AppModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("historySheet"));
  const SheetFrame frame =
      buildSheetFrame(*this, QStringLiteral("History"), QSize(kWidth, kHeight), kMargin, kPartsSpacing);
  QVBoxLayout* column = frame.column;
  clearAll_ = new QPushButton(QStringLiteral("Clear all"), this);
  clearAll_->setObjectName(QStringLiteral("clearAll"));
  clearAll_->setAutoDefault(false);
  markDestructive(*clearAll_);
  // Clear all calls the model directly; the list itself changes only through refresh, when the
  // model reports historyChanged.
  frame.titleRow->insertWidget(2, clearAll_);
  done_ = frame.done;
  connect(clearAll_, &QPushButton::clicked, &model_, &AppModel::clearHistory);

  empty_ = new QLabel(QStringLiteral("Texts you speak will appear here."), this);
  empty_->setObjectName(QStringLiteral("emptyHistory"));
  empty_->setAlignment(Qt::AlignCenter);
  setTextColor(*empty_, secondaryTextColor(palette()));
  // This label and the list below both get stretch factor 1, and refresh shows exactly one of
  // them, so the visible one fills the column.
  column->addWidget(empty_, 1);

  list_ = new QScrollArea(this);
  list_->setObjectName(QStringLiteral("historyList"));
  list_->setWidgetResizable(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the rows' buttons, which scroll into view
  auto* content = new QWidget(list_);
  rows_ = new QVBoxLayout(content);
  rows_->setContentsMargins(8, 4, 8, 4);
  // The stretch stays last: refresh inserts rows at indexes 0 to n-1 ahead of it, so a short list
  // sits at the top instead of spreading out.
  rows_->addStretch(1);
  list_->setWidget(content);
  column->addWidget(list_, 1);

  connect(&model_, &AppModel::historyChanged, this, &HistoryView::refresh);
  refresh();
  frame.done->setFocus();
}

// Returns a copy of the order recorded by the last refresh.
std::vector<QUuid> HistoryView::rowIds() const { return order_; }

// Null for an id that has no row, including one whose row refresh has just removed.
QWidget* HistoryView::row(const QUuid& id) const {
  const auto found = rowsById_.find(id);
  return found == rowsById_.end() ? nullptr : found->second;
}

// Builds one row widget with no parent; refresh adds it to the list layout, which reparents it.
// The text sits on the left above a caption of voice, language and date, with the two buttons on
// the right.
QWidget* HistoryView::makeRow(const HistoryItem& item) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("historyRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 6, 0, 6);

  auto* lines = new QVBoxLayout;
  lines->setSpacing(kRowLinesSpacing);
  const QString fullText = fromUtf8(item.text);  // one copy shared by the label and the buttons
  auto* text = new TwoLineLabel(fullText, row);
  text->setObjectName(QStringLiteral("historyText"));
  // An unreadable date leaves an empty date at the end of the caption.
  const QString captionText = fromUtf8(item.voice) + QStringLiteral(" · ") + fromUtf8(item.lang) +
                              QStringLiteral(" · ") + historyDateText(item.date, QLocale());
  auto* caption = new QLabel(captionText, row);
  caption->setObjectName(QStringLiteral("historyCaption"));
  caption->setTextFormat(Qt::PlainText);
  caption->setFont(styledFont(TextStyle::caption));
  setTextColor(*caption, secondaryTextColor(palette()));
  lines->addWidget(text);
  lines->addWidget(caption);
  layout->addLayout(lines, 1);

  auto* speakAgain = new QPushButton(QStringLiteral("Speak again"), row);
  speakAgain->setObjectName(QStringLiteral("speakAgain"));
  speakAgain->setAutoDefault(false);
  // Both buttons carry the full text as their description, so a screen reader can tell apart the
  // many identical "Speak again" and "Delete" buttons.
  speakAgain->setAccessibleDescription(fullText);
  auto* remove = new QToolButton(row);
  remove->setObjectName(QStringLiteral("delete"));
  // The icon is made for the first row and reused by every later one.
  if (deleteIcon_.isNull()) {
    deleteIcon_ =
        themedIcon(QStringLiteral("edit-delete"), QStringLiteral("trash"), palette().color(QPalette::ButtonText));
  }
  remove->setIcon(deleteIcon_);
  remove->setToolTip(QStringLiteral("Delete"));
  remove->setAccessibleName(QStringLiteral("Delete"));
  remove->setAccessibleDescription(fullText);
  remove->setAutoRaise(true);
  remove->setFocusPolicy(Qt::StrongFocus);
  layout->addWidget(speakAgain);
  layout->addWidget(remove);

  // The item is captured by value, so the lambda stays valid after the model's list changes. The
  // entry is loaded into the model and the sheet closes; only then does speech start.
  connect(speakAgain, &QPushButton::clicked, this, [this, item] {
    model_.use(item);
    accept();
    model_.speak();
  });
  connect(remove, &QToolButton::clicked, this, [this, id = item.id] {
    // The model holds the entry; ask it by id, so a row never deletes another entry's text.
    for (const HistoryItem& entry : model_.history()) {
      // An id no longer in the model leaves the loop without a call.
      if (entry.id == id) {
        model_.deleteHistory(entry);
        break;
      }
    }
  });
  return row;
}

// Runs on every historyChanged. It keeps the widgets of entries that survive, along with their
// focus and place, instead of rebuilding the whole list.
void HistoryView::refresh() {
  const std::vector<HistoryItem>& history = model_.history();
  // Read before any row is removed, so the position of a focused row that is about to vanish can
  // still be found.
  QWidget* focused = focusWidget();
  std::optional<std::size_t> focusedRowRemovedAt;

  // Rows whose entries are gone are removed; the others stay as they are.
  std::map<QUuid, QWidget*> kept;
  for (const HistoryItem& item : history) {
    // Moves surviving rows out of rowsById_ into kept. Whatever remains in rowsById_ afterwards is
    // exactly the rows of entries that are gone.
    if (auto found = rowsById_.find(item.id); found != rowsById_.end()) {
      kept.insert(*found);
      rowsById_.erase(found);
    }
  }
  for (auto& [id, row] : rowsById_) {
    if (focused && row->isAncestorOf(focused)) {
      // The row's index in the previous order, taken before order_ is cleared below; later in this
      // call, whatever row now sits at that index gets focus.
      focusedRowRemovedAt = static_cast<std::size_t>(std::find(order_.begin(), order_.end(), id) - order_.begin());
    }
    // hide takes the row off screen at once; deleteLater frees it once control returns to the
    // event loop, not in the middle of this call.
    row->hide();
    row->deleteLater();
  }
  rowsById_ = std::move(kept);

  // Then every row, new or kept, in the model's order above the closing stretch.
  order_.clear();
  for (std::size_t i = 0; i < history.size(); ++i) {
    const HistoryItem& item = history[i];
    // operator[] adds a null slot for an id seen for the first time, and makeRow then fills it.
    QWidget*& row = rowsById_[item.id];
    if (!row) row = makeRow(item);
    // Removing and then inserting at i moves a kept row to its new place; for a new row the
    // removal does nothing. After the loop the rows hold indexes 0 to size-1, with the stretch
    // after them.
    rows_->removeWidget(row);
    rows_->insertWidget(static_cast<int>(i), row);
    order_.push_back(item.id);
  }

  const bool isEmpty = history.empty();
  empty_->setVisible(isEmpty);
  list_->setVisible(!isEmpty);
  clearAll_->setEnabled(!isEmpty);
  // Tab follows what the eye reads: the rows from the top, then "Clear all", then "Done".
  QWidget* previous = nullptr;
  // Chains Speak again, then Delete, for each row in display order. previous ends as the last
  // row's Delete, or stays null when the list is empty, so that "Clear all" starts the chain.
  for (const QUuid& id : order_) {
    for (QWidget* button : {static_cast<QWidget*>(rowsById_[id]->findChild<QPushButton*>(QStringLiteral("speakAgain"))),
                            static_cast<QWidget*>(rowsById_[id]->findChild<QToolButton*>(QStringLiteral("delete")))}) {
      if (previous) setTabOrder(previous, button);
      previous = button;
    }
  }
  if (previous) setTabOrder(previous, clearAll_);
  setTabOrder(clearAll_, done_);
  if (focusedRowRemovedAt) {
    // Keyboard users stay in the list: the row that took the deleted one's place, else "Done".
    if (isEmpty) {
      done_->setFocus();
    } else {
      // Clamped to the last row. With four rows, deleting the focused row at index 3 leaves three,
      // so index min(3, 2) = 2 gets focus. Deleting index 1 focuses the row that moved up into
      // index 1.
      const QUuid& next = order_[std::min(*focusedRowRemovedAt, order_.size() - 1)];
      rowsById_[next]->findChild<QToolButton*>(QStringLiteral("delete"))->setFocus();
    }
  }
}

}  // namespace wendra::ui
