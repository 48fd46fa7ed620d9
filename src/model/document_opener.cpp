#include "model/document_opener.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include "documents/document_budget.h"
#include "documents/document_loader.h"

namespace wendra {

namespace {

// What a read gives back to the UI thread: the text, or why there is none.
struct Outcome {
  QString text;
  bool ok = false;
  bool cancelled = false;
  QString details;
};

}  // namespace

DocumentOpener::DocumentOpener(QObject* parent) : QObject(parent) {}

DocumentOpener::~DocumentOpener() {
  // A read still running ends at its next check instead of holding up the exit.
  if (budget_) budget_->cancel();
}

void DocumentOpener::open(const QString& path) {
  if (budget_) budget_->cancel();
  auto budget = std::make_shared<DocumentBudget>();
  budget_ = budget;
  loadingName_ = QFileInfo(path).fileName();
  emit isLoadingChanged(true);
  QPointer<DocumentOpener> self(this);
  QtConcurrent::run([path, budget] {
    Outcome outcome;
    try {
      outcome.text = loadDocument(path, *budget);
      outcome.ok = true;
    } catch (const Error& error) {
      outcome.cancelled =
          error.domain() == "App.DocumentError" && error.code() == static_cast<long long>(DocumentErrorCode::cancelled);
      outcome.details = QString::fromStdString(error.description());
    } catch (const std::exception& error) {
      // Memory running out inside a document's reader ends this read, not the window.
      outcome.details = QStringLiteral("\"%1\" could not be read: %2").arg(QFileInfo(path).fileName(), error.what());
    }
    return outcome;
  }).then(this, [self, path, budget](const Outcome& outcome) {
    if (!self || self->budget_ != budget) return;  // cancelled, or a newer read took its place
    self->finish();
    if (outcome.ok) {
      emit self->loaded(outcome.text, QFileInfo(path).fileName(), path);
    } else if (!outcome.cancelled) {
      emit self->failed(path, outcome.details);
    }
  });
}

void DocumentOpener::cancel() {
  if (!budget_) return;
  budget_->cancel();
  finish();
}

void DocumentOpener::finish() {
  budget_.reset();
  loadingName_.clear();
  emit isLoadingChanged(false);
}

}  // namespace wendra
