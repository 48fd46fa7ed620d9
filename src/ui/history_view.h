#pragma once
// The history sheet: the texts spoken earlier, newest first, each with its voice, language and
// date, "Speak again" and a delete button; "Clear all" and "Done" above. Follows the model's
// history live; rows are identified by the entries' ids. A window-modal dialog of fixed size,
// created when the main view's "History" button is pressed and deleted when it closes. The model
// must outlive the sheet. UI thread only.

#include <map>

#include <QDialog>
#include <QIcon>
#include <QUuid>

#include "model/history.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace wendra {
class AppModel;
}

namespace wendra::ui {

class HistoryView : public QDialog {
  Q_OBJECT

 public:
  explicit HistoryView(AppModel& model, QWidget* parent = nullptr);

  // The rows' ids, top to bottom.
  std::vector<QUuid> rowIds() const;
  // The row of the entry `id`, or null.
  QWidget* row(const QUuid& id) const;

 private:
  QWidget* makeRow(const HistoryItem& item);
  QIcon deleteIcon_;  // drawn once for all rows
  void refresh();

  AppModel& model_;
  QPushButton* clearAll_ = nullptr;
  QPushButton* done_ = nullptr;
  QLabel* empty_ = nullptr;
  QScrollArea* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::map<QUuid, QWidget*> rowsById_;
  std::vector<QUuid> order_;
};

// An entry's date for the row's caption: abbreviated date and short time in `locale`
// ("Dec 17, 2026, 3:05 AM" in American English).
QString historyDateText(double secondsSinceReferenceDate, const QLocale& locale);

}  // namespace wendra::ui
